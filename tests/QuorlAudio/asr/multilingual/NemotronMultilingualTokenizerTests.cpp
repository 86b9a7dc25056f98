/*
 * Tests NemotronMultilingualTokenizer, which loads a JSON vocabulary of decimal ids to pieces
 * together with a list of language-tag ids. decode turns ids into text with the tags removed, and
 * reports the language named by the first tag it can read. The lookup methods return a tag's id by
 * its code, and a piece either raw or cleaned.
 */
#include "QuorlAudio/asr/multilingual/NemotronMultilingualTokenizer.hpp"

#include "tests/support/TemporaryFolder.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <vector>

namespace quorl {
namespace {

TEST(NemotronMultilingualTokenizerText, IdsDecodeToTextWithoutTagsAndTheFirstTagsLanguage) {
    testsupport::TemporaryFolder folder;
    // Ids 20, 21, 22 and 10 are tags with pieces; 23 is a tag with no vocabulary entry, and 99 is
    // no id at all.
    std::ofstream(folder.path() / "tokenizer.json") << nlohmann::json{
        {"1", "\u2581hello"}, {"2", "\u2581world"}, {"3", "a"},       {"4", "\u2581\u2581\u2581"},
        {"5", "b"},           {"6", "\u2581\u2581a"}, {"7", "end\n"},  {"8", "\tstart"},
        {"9", "\u2581"},      {"20", "<en>"},        {"21", "<fr>"},  {"22", "de"},
        {"10", "<>"},         {"11", "x  \u2581 y "}, {"12", "a\t\tb"},
    }.dump();
    const NemotronMultilingualTokenizer tokenizer(folder.path() / "tokenizer.json", {10, 20, 21, 22, 23});
    struct Case {
        std::vector<std::int64_t> ids;
        NemotronMultilingualDecoded expected;
    };
    // The cases show '▁' becoming a space, runs of spaces collapsing and spaces at the ends
    // dropped, while tabs inside a piece and a trailing newline stay. A bracketed tag gives its
    // code, the bare tag "de" its whole text and "<>" an empty code. An id without an entry, like
    // 23 or 99, is skipped, and the next tag decides.
    const Case cases[] = {
        {{}, {"", std::nullopt}},
        {{1, 20, 2}, {"hello world", "en"}},
        {{3, 4, 5}, {"a b", std::nullopt}},
        {{6}, {"a", std::nullopt}},
        {{20, 21}, {"", "en"}},
        {{23, 21, 1}, {"hello", "fr"}},
        {{21, 1, 20, 2}, {"hello world", "fr"}},
        {{22, 1}, {"hello", "de"}},
        {{10, 1}, {"hello", ""}},
        {{8, 7}, {"startend\n", std::nullopt}},
        {{1, 99, 2}, {"hello world", std::nullopt}},
        {{9, 9, 9}, {"", std::nullopt}},
        {{11, 11}, {"x y x y", std::nullopt}},
        {{12, 9, 12}, {"a\t\tb a\t\tb", std::nullopt}},
    };
    for (const auto& testCase : cases) {
        EXPECT_EQ(tokenizer.decode(testCase.ids), testCase.expected) << testing::PrintToString(testCase.ids);
    }
}

TEST(NemotronMultilingualTokenizerText, TagsAreFoundByTheirExactCode) {
    testsupport::TemporaryFolder folder;
    std::ofstream(folder.path() / "tokenizer.json")
        << nlohmann::json{{"1", "\u2581the"}, {"20", "<en>"}, {"21", "fr"}, {"24", "<EN>"}, {"25", "\u2581"}}.dump();
    // Tag ids are 20, 21 and 23; 24 holds "<EN>" but is not a tag, so the code lookup cannot reach
    // it.
    const NemotronMultilingualTokenizer tokenizer(folder.path() / "tokenizer.json", {20, 21, 23});
    // The lookup matches the exact "<code>" piece: "EN" misses, and "fr" misses because id 21
    // holds "fr" without brackets.
    EXPECT_EQ(tokenizer.langTagTokenId("en"), 20);
    EXPECT_EQ(tokenizer.langTagTokenId("EN"), std::nullopt);
    EXPECT_EQ(tokenizer.langTagTokenId("fr"), std::nullopt);
    EXPECT_EQ(tokenizer.rawToken(1), "\u2581the");
    EXPECT_EQ(tokenizer.rawToken(2), std::nullopt);

    // tokenizerPiece strips '▁' and shows tag pieces in brackets, so 21's "fr" reads "<fr>". A
    // piece left empty by stripping, like 25, and ids without an entry give nullopt.
    EXPECT_EQ(tokenizer.tokenizerPiece(1), "the");
    EXPECT_EQ(tokenizer.tokenizerPiece(20), "<en>");
    EXPECT_EQ(tokenizer.tokenizerPiece(21), "<fr>");
    EXPECT_EQ(tokenizer.tokenizerPiece(23), std::nullopt);
    EXPECT_EQ(tokenizer.tokenizerPiece(25), std::nullopt);
    EXPECT_EQ(tokenizer.tokenizerPiece(99), std::nullopt);
}

TEST(NemotronMultilingualTokenizerText, AnUnreadableVocabularyFailsConstruction) {
    testsupport::TemporaryFolder folder;
    // No tokenizer.json was written, so the constructor's read throws the filesystem error
    // directly.
    EXPECT_THROW(NemotronMultilingualTokenizer(folder.path() / "tokenizer.json", {}),
                 std::filesystem::filesystem_error);
}

} // namespace
} // namespace quorl
