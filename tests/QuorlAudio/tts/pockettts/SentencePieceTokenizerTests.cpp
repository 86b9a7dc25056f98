/*
 * Exercises the SentencePiece model parser and the tokenizer built on it. Parsing keeps only the
 * pieces field and reports malformed bytes as typed ParseError values. Encoding picks the
 * segmentation with the best total score, with pieces matched under canonical equivalence. Model
 * bytes are assembled by hand from the fixture's protobuf helpers.
 */
#include "QuorlAudio/tts/pockettts/SentencePieceTokenizer.hpp"

#include "tests/QuorlAudio/tts/pockettts/PocketTtsFixtures.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace quorl {
namespace {

using namespace pocketttsfixtures;
using Pieces = std::vector<std::pair<std::string, float>>;

// Turns a parse into its error kind, or into nullopt when the bytes parse.
std::optional<SentencePieceProto::ParseError> parseError(const std::string& bytes) {
    try {
        SentencePieceProto::parse(bytes);
    } catch (const SentencePieceProto::ParseFailure& failure) {
        return failure.error();
    }
    return std::nullopt;
}

TEST(SentencePieceTokenizerTests, ReadsOnlyThePiecesField) {
    // Fields 2 and 3 are length-delimited, field 4 is a varint, and the two field-5 entries are
    // fixed64 and fixed32. Each is skipped by its wire type, which leaves just the two pieces.
    const std::string model = lengthDelimited(2, "trainer") + lengthDelimited(1, pieceMessage("\u2581the", -1.5F)) +
                              lengthDelimited(3, "normalizer") + varint(4 << 3) + varint(300) + varint((5 << 3) | 1) +
                              std::string(8, 'x') + varint((5 << 3) | 5) + std::string(4, 'y') +
                              lengthDelimited(1, pieceMessage("a", 2.25F));
    const auto pieces = SentencePieceProto::parse(model);
    ASSERT_EQ(pieces.size(), 2U);
    EXPECT_EQ(pieces[0], (SentencePieceProto::Piece{.piece = "\u2581the", .score = -1.5F}));
    EXPECT_EQ(pieces[1], (SentencePieceProto::Piece{.piece = "a", .score = 2.25F}));
}

TEST(SentencePieceTokenizerTests, FillsMissingFieldsAndKeepsTheLastOfARepeatedOne) {
    // A piece message that holds only its score field and no text.
    const std::string scoreOnly = "\x15" + std::string("\x00\x00\x80\x3F", 4);
    // The text field is given twice and the last one is kept; the unknown field 7 is skipped.
    const std::string repeated = lengthDelimited(1, "first") + lengthDelimited(1, "last") + lengthDelimited(7, "z");
    const auto pieces = SentencePieceProto::parse(lengthDelimited(1, scoreOnly) + lengthDelimited(1, repeated));
    ASSERT_EQ(pieces.size(), 2U);
    // A missing text becomes empty and a missing score becomes 0.
    EXPECT_EQ(pieces[0], (SentencePieceProto::Piece{.piece = "", .score = 1.0F}));
    EXPECT_EQ(pieces[1], (SentencePieceProto::Piece{.piece = "last", .score = 0.0F}));
    EXPECT_TRUE(SentencePieceProto::parse("").empty());
    EXPECT_EQ(SentencePieceTokenizer("").maxPieceLength(), 0U);
}

TEST(SentencePieceTokenizerTests, RefusesMalformedModels) {
    using enum SentencePieceProto::ParseError;
    // A tag, nine continuation bytes and a tenth byte that still continues make a varint longer
    // than the ten bytes allowed.
    const std::string tenBytesOpen = "\x08" + std::string(9, '\xFF') + "\x81";
    // The piece's varint runs to the end of its own message while the outer message goes on.
    const std::string cutVarint = lengthDelimited(1, std::string("\x18\x80", 2)) + lengthDelimited(1, "\x18\x01");
    // A length too large for the data is reported as unexpectedEnd, not as invalid data. A score
    // whose bytes run past the end of its piece fails even though the outer data still holds them,
    // so each message is bounded by its own length.
    const struct {
        std::string name;
        std::string bytes;
        std::optional<SentencePieceProto::ParseError> error;
    } cases[] = {
        {"tenth varint byte continues", tenBytesOpen, invalidData},
        {"tenth varint byte ends", "\x08" + std::string(9, '\xFF') + "\x01", std::nullopt},
        {"varint cut by its piece", cutVarint, unexpectedEnd},
        {"varint cut by the data", "\x08\x80", unexpectedEnd},
        {"lone continuation byte", lengthDelimited(1, lengthDelimited(1, "a\x80")), invalidUtf8},
        {"wire type 3", "\x0B", invalidData},
        {"wire type 7 in a piece", lengthDelimited(1, "\x0F"), invalidData},
        {"length past the end",
         "\x0A\x05"
         "ab",
         unexpectedEnd},
        {"huge length", "\x12" + std::string(9, '\xFF') + "\x01", unexpectedEnd},
        {"fixed64 past the end",
         "\x09"
         "abc",
         unexpectedEnd},
        {"score past its piece", lengthDelimited(1, std::string("\x15\x00\x00", 3)) + std::string(2, '\0'),
         unexpectedEnd},
    };
    for (const auto& testCase : cases) {
        EXPECT_EQ(parseError(testCase.bytes), testCase.error) << testCase.name;
    }
}

TEST(SentencePieceTokenizerTests, EncodesTheBestScoringSegmentation) {
    // The same 300-letter word, built once precomposed and once decomposed.
    std::string longComposedWord;
    std::string longDecomposedWord;
    for (int letter = 0; letter < 300; ++letter) {
        longComposedWord += "\u00E9";
        longDecomposedWord += "e\u0301";
    }
    // Text gets a leading ▁ marker. For example, 'hi there' scores -4 as ▁hi, ▁t, he, re, against
    // -5 with ▁the. The -2 tie between ▁ab and ▁ plus ab goes to ▁ab, whose last piece starts
    // earlier. Characters with no piece, such as # or a tab, yield no id, and a space becomes
    // another marker.
    const struct {
        std::string name;
        Pieces pieces;
        std::string text;
        std::vector<std::int64_t> ids;
    } cases[] = {
        {"one piece beats two", {{"\u2581a", -1}, {"\u2581", -1}, {"a", -1}}, "a", {0}},
        {"an earlier start wins a tie", {{"\u2581ab", -2}, {"\u2581", -1}, {"ab", -1}}, "ab", {0}},
        {"the later of two equal pieces", {{"\u2581", -1}, {"x", -1}, {"x", -1}}, "x", {0, 2}},
        {"a better split of two words",
         {{"\u2581", -1},
          {"\u2581hi", -1},
          {"\u2581the", -3},
          {"re", -1},
          {"\u2581t", -1},
          {"he", -1},
          {"h", -1},
          {"e", -1},
          {"r", -1}},
         "hi there",
         {1, 4, 5, 3}},
        {"a decomposed letter matches a precomposed piece",
         {{"\u2581", -1}, {"\u00E9", -1}, {"xyz", -1}},
         "e\u0301",
         {0, 1}},
        {"a decomposed word matches a precomposed piece",
         {{"\u2581caf\u00E9", -1}, {"\u2581", -1}, {"123456", -1}},
         "cafe\u0301",
         {0}},
        {"a decomposed letter longer than every piece", {{"\u2581", -1}, {"\u00E9", -1}}, "e\u0301", {0, 1}},
        {"a long decomposed word matches its precomposed piece",
         {{"\u2581", -1}, {longComposedWord, -1}, {"e", -1}, {"\u0301", -1}},
         longDecomposedWord,
         {0, 1}},
        // U+0344 composes to two scalars, more than the longest piece as written.
        {"a piece longer once composed", {{"\u2581", -1}, {"\u0344", -1}}, "\u0344", {0, 1}},
        {"a space is a marker", {{"\u2581", -1}}, " ", {0, 0}},
        {"empty text", {{"\u2581", -1}}, "", {}},
        {"uncovered text falls back per character", {{"\u2581", -1}, {"a", -1}, {"b", -1}}, "a#b", {0, 1, 2}},
        {"tabs are not spaces", {{"\u2581", -1}, {"a", -1}}, "a\ta", {0, 1, 1}},
        {"no pieces", {}, "abc", {}},
    };
    // Each case builds its own model, so ids are piece positions in that model, and a duplicated
    // piece resolves to its later position.
    for (const auto& testCase : cases) {
        const SentencePieceTokenizer tokenizer(modelBytes(testCase.pieces));
        EXPECT_EQ(tokenizer.encode(testCase.text), testCase.ids) << testCase.name;
    }
}

TEST(SentencePieceTokenizerTests, MeasuresPiecesInScalars) {
    // maxPieceLength counts Unicode scalars, not bytes: ▁héllo is six.
    const SentencePieceTokenizer tokenizer(modelBytes({{"\u2581h\u00E9llo", -1}, {"e\u0301", -1}, {"ab", -1}}));
    EXPECT_EQ(tokenizer.maxPieceLength(), 6U);
    EXPECT_EQ(tokenizer.id("ab"), 2);
    EXPECT_EQ(tokenizer.id("zz"), -1);
    // A lookup needs a whole piece; a prefix of a piece is not found.
    EXPECT_EQ(tokenizer.id("h\u00E9"), -1);
    // Pieces are found under canonical equivalence, whichever form asks.
    EXPECT_EQ(tokenizer.id("\u00E9"), 1);
    EXPECT_EQ(tokenizer.id("\u2581he\u0301llo"), 0);
}

} // namespace
} // namespace quorl
