/*
 * Checks how a BPE tokenizer.json is read and how the CTC wrapper encodes text with it. The
 * fixture serializes a JSON description into a subfolder of a scratch directory and loads it
 * again, so each test edits description() and reloads, and writing under the same name replaces
 * the earlier file. The cases cover merge order, the word-boundary prefix, NFKC folding, the
 * fallback for unknown pieces, added tokens, how merge strings are split, the exact refusal texts,
 * and the default model folder taken from XDG_DATA_HOME.
 */
#include "QuorlAudio/asr/biasing/BpeTokenizer.hpp"
#include "QuorlAudio/asr/biasing/CtcTokenizer.hpp"
#include "tests/support/ErrorText.hpp"
#include "tests/support/ScopedEnvironment.hpp"
#include "tests/support/TemporaryFolder.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

namespace quorl {
namespace {

namespace fs = std::filesystem;
using Ids = std::vector<std::int64_t>;
using testsupport::errorText;

class TokenizerTest : public ::testing::Test {
protected:
    // vocab {▁: 5, a: 1, b: 2, ab: 3, ▁ab: 4, <unk>: 7}, merges "a b" then "▁ ab".
    static nlohmann::json description() {
        // Merge ranks follow array order, so "a b" (rank 0) is tried before "▁ ab" (rank 1), and
        // "▁ab" can only form once "ab" exists.
        return {{"model",
                 {{"type", "BPE"},
                  {"vocab", {{"\u2581", 5}, {"a", 1}, {"b", 2}, {"ab", 3}, {"\u2581ab", 4}, {"<unk>", 7}}},
                  {"merges", {"a b", "\u2581 ab"}}}}};
    }

    // Creates scratch/name if needed and replaces its tokenizer.json with the compact dump. It
    // returns the folder rather than the file because both loaders take a folder.
    fs::path write(const nlohmann::json& document, const std::string& name = "model") const {
        const fs::path directory = scratch.path() / name;
        fs::create_directories(directory);
        std::ofstream(directory / "tokenizer.json") << document.dump();
        return directory;
    }

    // Each call writes and loads anew, so a test can edit the document and call this again to get
    // a tokenizer for the edited version.
    CtcTokenizer tokenizer(const nlohmann::json& document = description()) const {
        return CtcTokenizer::load(write(document));
    }

    testsupport::TemporaryFolder scratch;
};

TEST_F(TokenizerTest, EncodesByMergingTheLowestRankFirst) {
    const auto ctc = tokenizer();
    // Trace for "AB": it encodes like "ab". The boundary variant starts as ▁ a b, rank 0 merges a
    // b into ab, then rank 1 merges ▁ ab into 4; without the boundary only a b → 3 happens. In "a
    // b" the space becomes ▁ (5) between a and b, so no listed pair is adjacent and nothing
    // merges. Empty text keeps only the boundary, and "x" falls back to "<unk>" (7).
    const struct {
        std::string text;
        Ids withBoundary;
        Ids withoutBoundary;
    } cases[] = {
        {"AB", {4}, {3}},
        {"a b", {5, 1, 5, 2}, {1, 5, 2}},
        {"", {5}, {}},
        {"x", {5, 7}, {7}},
        // NFKC: the full-width letters are the plain ones.
        {"\uFF21\uFF22", {4}, {3}},
        // Every occurrence of the chosen pair merges in one pass.
        {"abab", {4, 3}, {3, 3}},
    };
    // Streaming the text into each expectation names the failing case.
    for (const auto& testCase : cases) {
        EXPECT_EQ(ctc.encode(testCase.text), testCase.withBoundary) << testCase.text;
        EXPECT_EQ(ctc.encodeWithoutBoundary(testCase.text), testCase.withoutBoundary) << testCase.text;
    }
    // encodeVariants lists the boundary encoding first and the one without it second; they differ
    // here, so both are kept.
    EXPECT_EQ(ctc.encodeVariants("AB"), (std::vector<Ids>{{4}, {3}}));
    // The underlying BpeTokenizer with both options on gives the same ids as CtcTokenizer::encode.
    EXPECT_EQ(ctc.bpeTokenizer().encode("AB", {.addSpecialTokens = true, .prependWordBoundary = true}), Ids{4});
}

TEST_F(TokenizerTest, VariantsCollapseWhenBothEncodingsAgree) {
    auto document = description();
    document["model"]["merges"].push_back("\u2581 x");
    const auto ctc = tokenizer(document);
    // "▁x" is unknown like "x", so both spellings are the id of "<unk>".
    EXPECT_EQ(ctc.encodeVariants("x"), std::vector<Ids>{{7}});
    // Erasing changes only the JSON; tokenizer(document) then rewrites the same folder, so the
    // next load sees a vocab without "<unk>".
    document["model"]["vocab"].erase("<unk>");
    // With no "<unk>" anywhere an unknown piece takes 0.
    EXPECT_EQ(tokenizer(document).encode("y"), (Ids{5, 0}));
}

TEST_F(TokenizerTest, AddedTokensComeFirstForUnmergedPieces) {
    auto document = description();
    // Entries without a text, or without an id a signed 64-bit integer holds, are skipped.
    document["added_tokens"] = {{{"content", "a"}, {"id", 9}},
                                {{"content", 3}, {"id", 1}},
                                {{"id", 4}},
                                {{"content", "b"}, {"id", std::numeric_limits<std::uint64_t>::max()}}};
    const auto ctc = tokenizer(document);
    // The added token "a" (9) is used instead of the vocab id 1 for the lone piece.
    EXPECT_EQ(ctc.encodeWithoutBoundary("a"), Ids{9});
    // Once a and b merge into "ab" the vocab id 3 is used, so added tokens only affect pieces left
    // unmerged.
    EXPECT_EQ(ctc.encodeWithoutBoundary("ab"), Ids{3});
    // Of the four entries only the first has both a string content and an id that fits in int64.
    EXPECT_EQ(ctc.bpeTokenizer().addedTokens().size(), 1u);
}

TEST_F(TokenizerTest, MergeEntriesSplitAtTheFirstSpaceAfterTheLeftPart) {
    auto document = description();
    // Expected outcome per entry: "a b" gives (a, b); "a  b" keeps the second space in the right
    // part; " a b" gives (a, b); "a b c" keeps "b c" whole on the right; "ab", "a ", "" and "   "
    // give no merge and are dropped.
    document["model"]["merges"] = {"a b", "a  b", " a b", "a b c", "ab", "a ", "", "   "};
    const auto bpe = BpeTokenizer::load(write(document));
    EXPECT_EQ(bpe.merges(), (std::vector<BpeTokenizer::Merge>{{"a", "b"}, {"a", " b"}, {"a", "b"}, {"a", "b c"}}));
}

TEST_F(TokenizerTest, RefusedDescriptionsHaveTheirExactTexts) {
    // Loads through BpeTokenizer directly, so the texts are the bare ones without the CTC
    // wrapper's prefix.
    const auto refused = [this](const nlohmann::json& document) {
        return errorText([&] { BpeTokenizer::load(write(document)); });
    };
    auto unigram = description();
    unigram["model"]["type"] = "Unigram";
    auto noMerges = description();
    noMerges["model"].erase("merges");
    auto pairMerges = description();
    // Merges given as [left, right] arrays instead of single strings are refused as if the field
    // were missing.
    pairMerges["model"]["merges"] = {{"a", "b"}};
    auto noType = description();
    noType["model"].erase("type");
    auto textIds = description();
    // A string id, or an id beyond int64, makes the whole vocab count as missing, not just that
    // entry.
    textIds["model"]["vocab"]["a"] = "1";
    auto hugeIds = description();
    hugeIds["model"]["vocab"]["a"] = std::numeric_limits<std::uint64_t>::max();

    EXPECT_EQ(refused(unigram), "Unsupported tokenizer type: Unigram. Only 'BPE' is supported.");
    EXPECT_EQ(refused(noMerges), "Missing required field: model.merges");
    EXPECT_EQ(refused(pairMerges), "Missing required field: model.merges");
    EXPECT_EQ(refused(nlohmann::json::array({1})), "Invalid JSON: Root is not a dictionary");
    EXPECT_EQ(refused({{"other", 1}}), "Missing required field: model");
    EXPECT_EQ(refused(noType), "Missing required field: model.type");
    EXPECT_EQ(refused(textIds), "Missing required field: model.vocab");
    EXPECT_EQ(refused(hugeIds), "Missing required field: model.vocab");
    // The vocabulary is read before the merges, so it is the field named when both are missing.
    EXPECT_EQ(refused({{"model", {{"type", "BPE"}}}}), "Missing required field: model.vocab");
    // BpeTokenizer names the full file path it looked for.
    EXPECT_EQ(errorText([this] { BpeTokenizer::load(scratch.path()); }),
              "tokenizer.json not found at " + (scratch.path() / "tokenizer.json").string());
}

TEST_F(TokenizerTest, CtcLoadingWrapsWhatTheDescriptionThrows) {
    // CtcTokenizer's message names only the folder, unlike the BpeTokenizer message above.
    EXPECT_EQ(errorText([this] { CtcTokenizer::load(scratch.path()); }),
              "tokenizer.json not found at " + scratch.path().string());
    // A root without "model" gets past the file check, so the refusal comes from reading the
    // description.
    const fs::path broken = write({{"other", 1}});
    try {
        CtcTokenizer::load(broken);
        FAIL() << "expected a refusal";
    } catch (const CtcTokenizer::Error& error) {
        // The wrapper prefixes the inner text and keeps the original exception in underlying().
        EXPECT_EQ(error.kind(), CtcTokenizerError::Kind::initializationFailed);
        EXPECT_STREQ(error.what(), "Failed to initialize HuggingFace tokenizer: Missing required field: model");
        EXPECT_THROW(std::rethrow_exception(error.underlying()), BpeTokenizer::Error);
    }
    // Malformed JSON surfaces from BpeTokenizer::load as the JSON library's parse_error, not as
    // BpeTokenizer::Error.
    std::ofstream(broken / "tokenizer.json") << "{not json";
    EXPECT_THROW(BpeTokenizer::load(broken), nlohmann::json::parse_error);
}

TEST_F(TokenizerTest, TheDefaultFolderIsThe110MModelsFolder) {
    testsupport::ScopedEnvironment environment;
    environment.set("XDG_DATA_HOME", scratch.path().string());
    const fs::path expected = scratch.path() / "QuorlAudio" / "Models" / "parakeet-ctc-110m-coreml";
    EXPECT_EQ(CtcTokenizer::getCtcModelDirectory(), expected);
    // Asking for the default directory does not create it.
    EXPECT_FALSE(fs::exists(expected));
    fs::create_directories(expected);
    std::ofstream(expected / "tokenizer.json") << description().dump();
    // load() without arguments reads from that default folder.
    EXPECT_EQ(CtcTokenizer::load().encode("AB"), Ids{4});
    EXPECT_STREQ(CtcTokenizerError::applicationSupportNotFound().what(), "Application Support directory not found");
    EXPECT_STREQ(CtcTokenizerError::missingFile("vocab.json", "/models").what(),
                 "Missing required file 'vocab.json' in /models");
}

} // namespace
} // namespace quorl
