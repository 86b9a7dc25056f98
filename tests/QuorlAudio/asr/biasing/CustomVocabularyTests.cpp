/*
 * Tests custom vocabulary loading for biasing. It covers a term sanitizer that drops control
 * characters and returns warnings, a plain-text reader of "term: alias, alias" lines, and a JSON
 * reader that clamps values and logs warnings. It also covers a format chooser keyed on the first
 * significant byte, JSON round-tripping of the config, and per-term clamping and lowercasing. Each
 * test writes a file into a temporary folder, loads it, and compares term texts, aliases,
 * thresholds and the error-level "CustomVocabulary" log lines.
 */
#include "QuorlAudio/asr/biasing/CustomVocabularyConfig.hpp"
#include "QuorlAudio/asr/biasing/CustomVocabularyContext.hpp"
#include "QuorlAudio/asr/biasing/VocabularyTermSanitizer.hpp"
#include "tests/support/RecordingLogSink.hpp"
#include "tests/support/TemporaryFolder.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace quorl {
namespace {

namespace fs = std::filesystem;
using Aliases = std::optional<std::vector<std::string>>;
using platform::sys::LogType;

class CustomVocabularyTest : public ::testing::Test {
protected:
    // Writes the bytes unchanged: binary mode means no newline translation. The default name means
    // repeated calls overwrite one file.
    fs::path write(const std::string& contents, const std::string& name = "vocabulary") {
        const fs::path path = scratch.path() / name;
        std::ofstream(path, std::ios::binary) << contents;
        return path;
    }

    // Term texts in load order, after cleaning and skipping.
    std::vector<std::string> texts(const CustomVocabularyContext& context) {
        std::vector<std::string> found;
        for (const auto& term : context.terms) {
            found.push_back(term.text());
        }
        return found;
    }

    // Sanitizer warnings only appear here when a loader logs them, at error level.
    std::vector<std::string> warnings() const { return sink.messages("CustomVocabulary", LogType::error); }

    // The thresholds a context holds when its file sets none: plain text, empty files, and JSON
    // without those keys.
    static void expectDefaultThresholds(const CustomVocabularyContext& context) {
        EXPECT_EQ(context.alpha, 0.5f);
        EXPECT_EQ(context.minCtcScore, -12.0f);
        EXPECT_EQ(context.minSimilarity, 0.52f);
        EXPECT_EQ(context.minCombinedConfidence, 0.54f);
        EXPECT_EQ(context.minTermLength, 3);
    }

    testsupport::TemporaryFolder scratch;
    testsupport::RecordingLogSink sink;
};

// Each case lists the cleaned text and the warnings in the order they come back. Tab, CR and LF
// are removed, so a lone tab cleans to an empty string. Diacritics, digits and unusual characters
// only add warnings.
TEST_F(CustomVocabularyTest, CleaningWarnsInOrderAndRewritesOnlyControlCharacters) {
    const struct {
        std::string term;
        std::string sanitized;
        std::vector<std::string> warnings;
    } cases[] = {
        {"Kubernetes", "Kubernetes", {}},
        {"rock 'n' roll-over", "rock 'n' roll-over", {}},
        {"Caf\u00E9", "Caf\u00E9", {"contains diacritics - consider adding ASCII alias"}},
        {"R2-D2", "R2-D2", {"contains numbers", "contains unusual characters"}},
        {"C#", "C#", {"contains unusual characters"}},
        {"\t", "", {"contains control characters"}},
        {"a\tb\u00A0c d\r\ne\u200Bf", "abc de\u200Bf", {"contains control characters", "contains unusual characters"}},
        {"no\u00A0break", "no\u00A0break", {}},
    };
    // In the mixed case the zero-width space is kept, but it adds "contains unusual characters"
    // after the control-character warning.
    for (const auto& testCase : cases) {
        // Returns the cleaned text and its warnings as a pair.
        const auto [sanitized, warnings] = sanitizeVocabularyTerm(testCase.term);
        EXPECT_EQ(sanitized, testCase.sanitized) << testCase.term;
        EXPECT_EQ(warnings, testCase.warnings) << testCase.term;
    }
}

// Lines are split at LF and CR LF, and also at \v, \f, U+0085 and U+2028. The last physical line
// therefore yields one, two, three, PostgreSQL and the accented term.
TEST_F(CustomVocabularyTest, PlainTextLinesGiveTermsWithAliasesAndDefaultThresholds) {
    const auto context = CustomVocabularyContext::loadFromSimpleFormat(
        write("# team names\n\n  Kubernetes : k8s , kube ,, \r\nC#\n  # C#\na:b:c, d\n: x\nterm:\n\t\n"
              "one\u2028two\vthree\fPostgreSQL: Postgres,\tpg\u0085\u00C9t\u00E9\n"));

    // Comment lines (a # after optional spaces), blank and tab-only lines, and lines with empty
    // text such as ": x" give no term.
    EXPECT_EQ(texts(context), (std::vector<std::string>{"Kubernetes", "C#", "a", "term", "one", "two", "three",
                                                        "PostgreSQL", "\u00C9t\u00E9"}));
    // Text and aliases are trimmed, and empty aliases from ",," are dropped.
    EXPECT_EQ(context.terms[0].aliases(), (Aliases{{"k8s", "kube"}}));
    // Only the first colon splits: "a:b:c, d" is term "a" with aliases "b:c" and "d".
    EXPECT_EQ(context.terms[2].aliases(), (Aliases{{"b:c", "d"}}));
    // A trailing colon with nothing after it gives no aliases rather than an empty list.
    EXPECT_EQ(context.terms[3].aliases(), std::nullopt);
    // A tab after the comma is trimmed like a space.
    EXPECT_EQ(context.terms[7].aliases(), (Aliases{{"Postgres", "pg"}}));
    // Every plain-text term gets weight 10 and carries no ids or per-term similarity.
    for (const auto& term : context.terms) {
        EXPECT_EQ(term.weight(), 10.0f);
        EXPECT_FALSE(term.tokenIds() || term.ctcTokenIds() || term.minSimilarity());
    }
    EXPECT_EQ(context.terms[0].textLowercased(), "kubernetes");
    expectDefaultThresholds(context);
    // Cleaning warnings of plain text are not logged.
    EXPECT_TRUE(warnings().empty());
}

TEST_F(CustomVocabularyTest, PlainTextMustBeUtf8) {
    // Bytes that are not valid UTF-8, and a missing file, both surface as
    // std::filesystem::filesystem_error.
    EXPECT_THROW(CustomVocabularyContext::loadFromSimpleFormat(write("ok\n\xFF\xFE\n")), fs::filesystem_error);
    EXPECT_THROW(CustomVocabularyContext::loadFromSimpleFormat(scratch.path() / "absent"), fs::filesystem_error);
}

// Top-level thresholds override the defaults, and the unknown "extra" key is ignored.
TEST_F(CustomVocabularyTest, JsonTermsAreCleanedClampedAndLogged) {
    const auto context = CustomVocabularyContext::load(write(R"({
        "alpha": 0.7, "minCtcScore": -9, "minSimilarity": 0.6, "minCombinedConfidence": 0.4, "minTermLength": 2,
        "extra": true,
        "terms": [
            {"text": "Caf\u00e9", "minSimilarity": 1.7, "aliases": ["cafe", " \t ", "ca\tfe"]},
            {"text": "R2-D2", "weight": -3, "minSimilarity": -0.2, "tokenIds": [1, 2], "ctcTokenIds": [3]},
            {"text": "\t"},
            {"text": "Opal", "aliases": [], "minSimilarity": null}
        ]})"));

    EXPECT_EQ(texts(context), (std::vector<std::string>{"Caf\u00E9", "R2-D2", "Opal"}));
    // A per-term minSimilarity of 1.7 clamps to 1.
    EXPECT_EQ(context.terms[0].minSimilarity(), 1.0f);
    // A tab is a control character, so cleaning removes it; a cleaned alias is never trimmed.
    EXPECT_EQ(context.terms[0].aliases(), (Aliases{{"cafe", "  ", "cafe"}}));
    // -0.2 clamps to 0, while the weight -3 is kept as given.
    EXPECT_EQ(context.terms[1].minSimilarity(), 0.0f);
    EXPECT_EQ(context.terms[1].weight(), -3.0f);
    EXPECT_EQ(context.terms[1].tokenIds(), (std::vector<std::int64_t>{1, 2}));
    EXPECT_EQ(context.terms[1].ctcTokenIds(), (std::vector<std::int64_t>{3}));
    // terms[2] is Opal, because the tab-only term was skipped. An empty alias array and a null
    // minSimilarity both read as absent.
    EXPECT_EQ(context.terms[2].aliases(), std::nullopt);
    EXPECT_EQ(context.terms[2].minSimilarity(), std::nullopt);
    EXPECT_EQ(context.alpha, 0.7f);
    EXPECT_EQ(context.minCtcScore, -9.0f);
    EXPECT_EQ(context.minSimilarity, 0.6f);
    EXPECT_EQ(context.minCombinedConfidence, 0.4f);
    EXPECT_EQ(context.minTermLength, 2);
    // Warnings are joined with ", " behind "Term '<original text>': ". The tab-only term also logs
    // a skip line after its warning.
    EXPECT_EQ(warnings(), (std::vector<std::string>{
                              "Term 'Caf\u00E9': contains diacritics - consider adding ASCII alias",
                              "Term 'R2-D2': contains numbers, contains unusual characters",
                              "Term '\t': contains control characters",
                              "Term '\t' is empty after sanitization, skipping",
                          }));
}

TEST_F(CustomVocabularyTest, AliasesWithControlCharactersAreCleanedAndEmptyOnesDropped) {
    const auto context = CustomVocabularyContext::load(
        write(R"({"terms": [{"text": "Opal", "aliases": ["o\u0000pal", "\n", "op al"]}]})"));
    // The newline-only alias cleans to nothing and is dropped. The other aliases keep their bytes,
    // including the escaped NUL, and alias cleaning logs no warning.
    EXPECT_EQ(context.terms[0].aliases(), (Aliases{{std::string("o\0pal", 5), "op al"}}));
    EXPECT_TRUE(warnings().empty());
}

// Each document breaks a rule: no terms key, a term without string text, a wrongly typed weight or
// aliases, a fractional minTermLength, terms as an object, truncated JSON, or a number out of
// range for its field.
TEST_F(CustomVocabularyTest, MalformedJsonDocumentsFailTheLoad) {
    for (const std::string document :
         {R"({"alpha": 1})", R"({"terms": [{"weight": 1}]})", R"({"terms": [{"text": 5}]})",
          R"({"terms": [{"text": "a", "weight": true}]})", R"({"terms": [{"text": "a", "aliases": "b"}]})",
          R"({"terms": [{"text": "a"}], "minTermLength": 2.5})", R"({"terms": {}})", R"({"terms": [)",
          // Numbers the fields cannot hold: past a 32-bit float, past the signed 64-bit range.
          R"({"alpha": 1e39, "terms": []})", R"({"terms": [{"text": "a", "weight": -1e300}]})",
          R"({"terms": [{"text": "a", "tokenIds": [18446744073709551615]}]})",
          R"({"terms": [{"text": "a", "ctcTokenIds": [9223372036854775808]}]})",
          R"({"terms": [{"text": "a"}], "minTermLength": 18446744073709551615})"}) {
        // Every case throws an nlohmann::json exception rather than returning a context.
        EXPECT_THROW(CustomVocabularyContext::load(write(document)), nlohmann::json::exception) << document;
    }
}

// Leading whitespace and a leading byte-order mark are skipped; then "{" selects JSON and anything
// else selects plain text. A "[" is therefore read as plain text, so the whole line is one term.
// An empty or blank file yields no terms and the default thresholds.
TEST_F(CustomVocabularyTest, TheFirstSignificantByteChoosesTheFormat) {
    const std::string json = R"({"terms": [{"text": "Opal", "aliases": ["o pal"]}]})";
    const struct {
        std::string contents;
        std::vector<std::string> terms;
    } cases[] = {
        {" \r\n\t" + json, {"Opal"}},
        // The byte-order mark is skipped before the format is chosen and before the JSON is read.
        {"\xEF\xBB\xBF" + json, {"Opal"}},
        {"\xEF\xBB\xBF  \n" + json, {"Opal"}},
        {"\xEF\xBB\xBFOpal: o pal\n", {"Opal"}},
        {"[\"Opal\"]", {"[\"Opal\"]"}},
        {"", {}},
        {" \n\t", {}},
    };
    for (const auto& testCase : cases) {
        const auto context = CustomVocabularyContext::loadVocabularyFile(write(testCase.contents));
        EXPECT_EQ(texts(context), testCase.terms) << testCase.contents;
        expectDefaultThresholds(context);
    }
    // Unlike plain text, a JSON term without a weight keeps none instead of 10.
    EXPECT_EQ(CustomVocabularyContext::loadVocabularyFile(write(json)).terms[0].weight(), std::nullopt);
    // A file without the leading brace is read as plain text, so the colon line gives an alias.
    EXPECT_EQ(CustomVocabularyContext::loadVocabularyFile(write("Opal: o pal")).terms[0].aliases(), Aliases{{"o pal"}});
}

TEST_F(CustomVocabularyTest, DocumentsEncodeTheirKeysInOrderAndDecodeBack) {
    const CustomVocabularyConfig config{.alpha = 0.7f,
                                        .terms = {CustomVocabularyTerm({.text = "Opal",
                                                                        .weight = 1.5f,
                                                                        .aliases = std::vector<std::string>{"o pal"},
                                                                        .tokenIds = std::vector<std::int64_t>{1},
                                                                        .ctcTokenIds = std::vector<std::int64_t>{2, 3},
                                                                        .minSimilarity = 0.8f}),
                                                  CustomVocabularyTerm({.text = "Kube"})},
                                        .minCtcScore = std::nullopt,
                                        .minSimilarity = 0.6f,
                                        .minCombinedConfidence = std::nullopt,
                                        .minTermLength = 4};

    // toJson writes keys in declaration order and omits every nullopt field, as the missing
    // minCtcScore, minCombinedConfidence and Kube's optional keys show.
    EXPECT_EQ(config.toJson().dump(),
              R"({"alpha":0.7,"terms":[{"text":"Opal","weight":1.5,"aliases":["o pal"],"tokenIds":[1],)"
              R"("ctcTokenIds":[2,3],"minSimilarity":0.8},{"text":"Kube"}],"minSimilarity":0.6,"minTermLength":4})");
    // Parsing the dump back yields a config equal to the original.
    EXPECT_EQ(CustomVocabularyConfig::fromJson(nlohmann::json::parse(config.toJson().dump())), config);
}

// The term constructor clamps minSimilarity to [0, 1]: NaN becomes 0 and nullopt stays absent.
TEST_F(CustomVocabularyTest, TermsClampTheirSimilarityAndLowerTheirText) {
    const struct {
        std::optional<float> given;
        std::optional<float> held;
    } cases[] = {{std::nullopt, std::nullopt},
                 {1.7f, 1.0f},
                 {-0.2f, 0.0f},
                 {0.4f, 0.4f},
                 {std::numeric_limits<float>::quiet_NaN(), 0.0f}};
    for (const auto& testCase : cases) {
        EXPECT_EQ(CustomVocabularyTerm({.text = "x", .minSimilarity = testCase.given}).minSimilarity(), testCase.held);
    }
    EXPECT_EQ(CustomVocabularyTerm({.text = "\u0130STANBUL \u03A3"}).textLowercased(), "i\u0307stanbul \u03C3");
}

} // namespace
} // namespace quorl
