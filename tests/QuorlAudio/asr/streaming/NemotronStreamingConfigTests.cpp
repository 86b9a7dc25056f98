/*
 * Checks that NemotronStreamingConfig::read turns a metadata.json file into a streaming geometry.
 * Missing or unusable values fall back quietly. A top level other than an object, or a geometry
 * that cannot be decoded or is too large, is refused with an ASRError of kind processingFailed.
 * Read and parse failures pass through unchanged. The fixture writes each text into metadata.json
 * in a temporary folder and reads it back, so each case starts from a file that holds only that
 * text.
 */
#include "QuorlAudio/asr/streaming/NemotronStreamingConfig.hpp"

#include "QuorlAudio/asr/batch/ASRError.hpp"
#include "tests/support/ErrorText.hpp"
#include "tests/support/TemporaryFolder.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

namespace quorl {
namespace {

class NemotronStreamingConfigTest : public ::testing::Test {
protected:
    NemotronStreamingConfig read(const std::string& text) {
        // The stream is binary and truncating, so the file holds exactly this text and nothing
        // left over from the previous case.
        std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
        return NemotronStreamingConfig::read(path);
    }

    // Runs a read that is expected to throw and returns the error's text, so it can be compared
    // exactly.
    std::string errorOf(const std::string& text) {
        return testsupport::errorText([&] { read(text); });
    }

    testsupport::TemporaryFolder folder;
    const std::filesystem::path path = folder.path() / "metadata.json";
};

TEST_F(NemotronStreamingConfigTest, AnEmptyObjectTakesTheFileReadersFallbacks) {
    // The fallbacks differ from the default-constructed configuration. An empty object gives 112
    // chunk mel frames, 1120 ms and 121 total frames, where the built-in values are 224, 2240 and
    // 233.
    const NemotronStreamingConfig expected{
        .sampleRate = 16000,
        .melFeatures = 128,
        .chunkMelFrames = 112,
        .chunkMs = 1120,
        .preEncodeCache = 9,
        .totalMelFrames = 121,
        .vocabSize = 1024,
        .blankIdx = 1024,
        .encoderDim = 1024,
        .decoderHidden = 640,
        .decoderLayers = 2,
        .cacheChannelShape = {1, 24, 70, 1024},
        .cacheTimeShape = {1, 24, 1024, 8},
    };
    EXPECT_EQ(read("{}"), expected);
}

TEST_F(NemotronStreamingConfigTest, EveryKeyWithTheBuiltInValuesGivesTheBuiltInConfiguration) {
    // Every key is set to its built-in value, plus one unknown key that must be ignored without
    // failing.
    const std::string text = R"({"sample_rate": 16000, "mel_features": 128, "chunk_mel_frames": 224,
        "chunk_ms": 2240, "pre_encode_cache": 9, "total_mel_frames": 233, "vocab_size": 1024, "blank_idx": 1024,
        "encoder_dim": 1024, "decoder_hidden": 640, "decoder_layers": 2, "cache_channel_shape": [1, 24, 70, 1024],
        "cache_time_shape": [1, 24, 1024, 8], "unknown": "ignored"})";
    EXPECT_EQ(read(text), NemotronStreamingConfig{});
}

TEST_F(NemotronStreamingConfigTest, UnusableValuesFallBackWithoutFailing) {
    struct Case {
        std::string text;
        std::int64_t chunkMelFrames;
        std::int64_t totalMelFrames;
        std::int64_t chunkMs;
        std::int64_t blankIdx;
        std::vector<std::int64_t> cacheChannelShape;
        std::vector<std::int64_t> cacheTimeShape;
    };
    const std::vector<std::int64_t> channel{1, 24, 70, 1024};
    const std::vector<std::int64_t> time{1, 24, 1024, 8};
    // Each case changes one key. chunk_mel_frames 56 is taken, but total_mel_frames keeps its
    // fallback of 121. A blank_idx that is a string, a fraction, a boolean or 2^63 (beyond int64)
    // falls back, while 1030.0 is whole and is taken as 1030. A cache shape with any non-integer
    // element, or one given as a scalar, falls back as a whole, but a three-element shape is kept.
    const std::vector<Case> cases{
        {R"({"chunk_mel_frames": 56})", 56, 121, 1120, 1024, channel, time},
        {R"({"blank_idx": "1024"})", 112, 121, 1120, 1024, channel, time},
        {R"({"blank_idx": 1024.5})", 112, 121, 1120, 1024, channel, time},
        {R"({"blank_idx": 1030.0})", 112, 121, 1120, 1030, channel, time},
        {R"({"blank_idx": true})", 112, 121, 1120, 1024, channel, time},
        {R"({"blank_idx": 9223372036854775808})", 112, 121, 1120, 1024, channel, time},
        {R"({"chunk_ms": [560]})", 112, 121, 1120, 1024, channel, time},
        {R"({"cache_time_shape": [1, 24, 1024]})", 112, 121, 1120, 1024, channel, {1, 24, 1024}},
        {R"({"cache_channel_shape": [1, 2.5, 70, 1024]})", 112, 121, 1120, 1024, channel, time},
        {R"({"cache_channel_shape": [1, "24", 70, 1024]})", 112, 121, 1120, 1024, channel, time},
        {R"({"cache_channel_shape": 24})", 112, 121, 1120, 1024, channel, time},
    };
    for (const auto& c : cases) {
        const auto config = read(c.text);
        EXPECT_EQ(config.chunkMelFrames, c.chunkMelFrames) << c.text;
        EXPECT_EQ(config.totalMelFrames, c.totalMelFrames) << c.text;
        EXPECT_EQ(config.chunkMs, c.chunkMs) << c.text;
        EXPECT_EQ(config.blankIdx, c.blankIdx) << c.text;
        EXPECT_EQ(config.cacheChannelShape, c.cacheChannelShape) << c.text;
        EXPECT_EQ(config.cacheTimeShape, c.cacheTimeShape) << c.text;
    }
}

TEST_F(NemotronStreamingConfigTest, ATopLevelOtherThanAnObjectIsRefused) {
    // Array, string, number and null top levels all fail the same way, and what() adds the
    // processing-failed prefix to message().
    for (const std::string text : {"[16000, 128]", R"("metadata")", "42", "null"}) {
        try {
            read(text);
            ADD_FAILURE() << text;
        } catch (const ASRError& error) {
            EXPECT_EQ(error.kind(), ASRError::Kind::processingFailed) << text;
            EXPECT_EQ(error.message(), "Invalid metadata.json format") << text;
            EXPECT_STREQ(error.what(), "ASR processing failed: Invalid metadata.json format") << text;
        }
    }
}

TEST_F(NemotronStreamingConfigTest, ReadAndParseFailuresComeThroughUnchanged) {
    // A truncated document raises the JSON library's parse_error and a missing file raises
    // filesystem_error; neither is wrapped in an ASRError.
    EXPECT_THROW(read("{\"chunk_ms\": "), nlohmann::json::parse_error);
    EXPECT_THROW(NemotronStreamingConfig::read(folder.path() / "missing.json"), std::filesystem::filesystem_error);
}

// A geometry no chunk can be decoded with is refused where the file is named, not in the decoding loop.
TEST_F(NemotronStreamingConfigTest, GeometriesThatCannotBeDecodedAreRefused) {
    // These cover zero and negative sizes, an empty cache shape, totals of 9 and 4 frames, and a
    // blank_idx of 2^31, one past the int32 range. With the fallback pre_encode_cache of 9, a
    // total of 9 is refused while the total of 10 below is accepted.
    const std::vector<std::string> cases{
        R"({"chunk_mel_frames": 0})",
        R"({"chunk_mel_frames": -112})",
        R"({"pre_encode_cache": 0})",
        R"({"pre_encode_cache": -9})",
        R"({"mel_features": 0})",
        R"({"decoder_hidden": 0})",
        R"({"decoder_layers": -2})",
        R"({"cache_channel_shape": [1, 0, 70, 1024]})",
        R"({"cache_time_shape": [1, 24, -1024, 8]})",
        R"({"cache_time_shape": []})",
        R"({"total_mel_frames": 9})",
        R"({"total_mel_frames": 4})",
        R"({"blank_idx": 2147483648})",
    };
    for (const auto& text : cases) {
        try {
            read(text);
            ADD_FAILURE() << text;
        } catch (const ASRError& error) {
            EXPECT_EQ(error.kind(), ASRError::Kind::processingFailed) << text;
            EXPECT_TRUE(error.message().starts_with("Invalid metadata.json: ")) << error.message();
        }
    }
    EXPECT_EQ(read(R"({"total_mel_frames": 10})").totalMelFrames, 10);
}

// A downloaded file must not make the engine ask for more memory than any model of the family needs, nor
// overflow the sizes it multiplies.
TEST_F(NemotronStreamingConfigTest, SizesBeyondAnyModelAreRefused) {
    // 4294967424 is 2^32 + 128, and its low 32 bits alone would read as 128, yet it must be
    // refused as too large. The pair 65536 x 65536 = 2^32 is refused for its product. Three
    // channel dimensions of 2^32 overflow any 64-bit product. A fifth time dimension makes 24 x
    // 1024 x 8 x 1024, about 201 million elements.
    const std::pair<const char*, const char*> cases[] = {
        {R"({"mel_features": 100000})", R"("mel_features" is too large)"},
        {R"({"mel_features": 4294967424})", R"("mel_features" is too large)"},
        {R"({"chunk_mel_frames": 1000000000000000})", R"("chunk_mel_frames" is too large)"},
        {R"({"total_mel_frames": 9223372036854775807})", R"("total_mel_frames" is too large)"},
        {R"({"encoder_dim": 1099511627776})", R"("encoder_dim" is too large)"},
        {R"({"decoder_hidden": 4294967296})", R"("decoder_hidden" is too large)"},
        {R"({"decoder_layers": 65536, "decoder_hidden": 65536})",
         R"("decoder_layers" x "decoder_hidden" is too large)"},
        {R"({"cache_channel_shape": [4294967296, 4294967296, 4294967296]})", R"("cache_channel_shape" is too large)"},
        {R"({"cache_time_shape": [1, 24, 1024, 8, 1024]})", R"("cache_time_shape" is too large)"},
    };
    for (const auto& [text, reason] : cases) {
        EXPECT_EQ(errorOf(text), std::string("ASR processing failed: Invalid metadata.json: ") + reason) << text;
    }
    // A large but plausible geometry, 4096 mel features and 16384 total frames, still reads.
    EXPECT_EQ(read(R"({"mel_features": 4096, "total_mel_frames": 16384})").totalMelFrames, 16384);
}

} // namespace
} // namespace quorl
