/*
 * Checks the Sortformer configuration: the named presets and their frame geometry, the constants
 * and tuning values the presets share, clamping of chunk, cache and update period, and which
 * configurations count as compatible. Preset accessors return the same object on every call, which
 * lets PresetRow hold a reference and lets tests compare addresses. Derived sizes count mel
 * frames, 8 per encoder frame.
 */
#include "QuorlAudio/diarization/streaming/config/SortformerConfig.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace quorl {
namespace {

using Precision = SortformerModelPrecision;
using Variant = SortformerVariant;

// The geometry every preset is published with, written out by hand.
struct PresetRow {
    std::string preset;
    // Holds a reference rather than a copy, since each preset accessor returns one shared object.
    const SortformerConfig& config;
    Variant modelVariant;
    int chunkLen;
    int chunkLeftContext;
    int chunkRightContext;
    int fifoLen;
    int spkcacheLen;
    int spkcacheUpdatePeriod;
    // The whole window times 8: (6 + 1 + 7) × 8 = 112, (340 + 1 + 40) × 8 = 3048 and (25 + 1 + 7)
    // × 8 = 264.
    int chunkMelFrames;
    // Only the chunk times 8: 6 × 8 = 48, 340 × 8 = 2720 and 25 × 8 = 200.
    int coreFrames;
};

const std::vector<PresetRow>& presetRows() {
    // Built on first use. The default row repeats fastV2_1 in every number and in its variant; the
    // balanced presets differ from fast only in FIFO length 188 and update period 144.
    static const std::vector<PresetRow> rows = {
        {"default", SortformerConfig::defaultConfig(), Variant::fastV2_1, 6, 1, 7, 40, 188, 31, 112, 48},
        {"fastV2", SortformerConfig::fastV2(), Variant::fastV2, 6, 1, 7, 40, 188, 31, 112, 48},
        {"fastV2_1", SortformerConfig::fastV2_1(), Variant::fastV2_1, 6, 1, 7, 40, 188, 31, 112, 48},
        {"balancedV2", SortformerConfig::balancedV2(), Variant::balancedV2, 6, 1, 7, 188, 188, 144, 112, 48},
        {"balancedV2_1", SortformerConfig::balancedV2_1(), Variant::balancedV2_1, 6, 1, 7, 188, 188, 144, 112, 48},
        {"highContextV2", SortformerConfig::highContextV2(), Variant::highContextV2, 340, 1, 40, 40, 188, 340, 3048,
         2720},
        {"highContextV2_1", SortformerConfig::highContextV2_1(), Variant::highContextV2_1, 340, 1, 40, 40, 188, 340,
         3048, 2720},
        {"efficientV2_1", SortformerConfig::efficientV2_1(), Variant::efficientV2_1, 25, 1, 7, 40, 188, 31, 264, 200},
    };
    return rows;
}

// Values that no preset changes: precision, silence slots per speaker, thresholds and boost rates.
void expectSharedValues(const SortformerConfig& config) {
    EXPECT_EQ(config.precision, Precision::fp16);
    EXPECT_EQ(config.spkcacheSilFramesPerSpk, 3);
    EXPECT_FALSE(config.debugMode);
    EXPECT_FLOAT_EQ(config.silenceThreshold, 0.2F);
    EXPECT_FLOAT_EQ(config.predScoreThreshold, 0.25F);
    EXPECT_FLOAT_EQ(config.scoresBoostLatest, 0.05F);
    EXPECT_FLOAT_EQ(config.strongBoostRate, 0.75F);
    EXPECT_FLOAT_EQ(config.weakBoostRate, 1.5F);
    EXPECT_FLOAT_EQ(config.minPosScoresRate, 0.5F);
}

TEST(SortformerConfigTests, PresetsCarryThePublishedGeometry) {
    for (const auto& row : presetRows()) {
        // Names the preset in any failure inside the loop.
        SCOPED_TRACE(row.preset);
        const auto& config = row.config;
        EXPECT_EQ(config.modelVariant, row.modelVariant);
        EXPECT_EQ(config.chunkLen, row.chunkLen);
        EXPECT_EQ(config.chunkLeftContext, row.chunkLeftContext);
        EXPECT_EQ(config.chunkRightContext, row.chunkRightContext);
        EXPECT_EQ(config.fifoLen, row.fifoLen);
        EXPECT_EQ(config.spkcacheLen, row.spkcacheLen);
        EXPECT_EQ(config.spkcacheUpdatePeriod, row.spkcacheUpdatePeriod);
        EXPECT_EQ(config.chunkMelFrames(), row.chunkMelFrames);
        EXPECT_EQ(config.coreFrames(), row.coreFrames);
        expectSharedValues(config);
    }
}

// Repeated calls yield the same address, so each preset exists once.
TEST(SortformerConfigTests, PresetsAreBuiltOnceAndShared) {
    EXPECT_EQ(&SortformerConfig::fastV2(), &SortformerConfig::fastV2());
    EXPECT_EQ(&SortformerConfig::defaultConfig(), &SortformerConfig::defaultConfig());
}

TEST(SortformerConfigTests, ConstantsAndFrameDuration) {
    const SortformerConfig config{.precision = Precision::palettized};
    EXPECT_EQ(config.numSpeakers, 4);
    EXPECT_EQ(config.preEncoderDims, 512);
    EXPECT_EQ(config.subsamplingFactor, 8);
    EXPECT_EQ(config.sampleRate, 16000);
    EXPECT_EQ(config.melWindow, 400);
    EXPECT_EQ(config.melStride, 160);
    EXPECT_EQ(config.melFeatures, 128);
    EXPECT_EQ(config.maxIndex, 99999);
    // Each output frame spans melStride × subsamplingFactor = 1280 samples, 0.08 s at 16000
    // samples per second.
    EXPECT_EQ(config.frameDurationSeconds(), 1280.0F / 16000.0F);
}

TEST(SortformerConfigTests, DeclaredDefaultsAreThoseOfTheDefaultPreset) {
    // With only precision named, every other field keeps its declared default.
    const SortformerConfig config{.precision = Precision::palettized};
    // No variant is set unless one is named, although the other defaults match the default preset.
    EXPECT_EQ(config.modelVariant, std::nullopt);
    EXPECT_EQ(config.precision, Precision::palettized);
    const auto& preset = SortformerConfig::defaultConfig();
    EXPECT_EQ(config.chunkLen, preset.chunkLen);
    EXPECT_EQ(config.chunkLeftContext, preset.chunkLeftContext);
    EXPECT_EQ(config.chunkRightContext, preset.chunkRightContext);
    EXPECT_EQ(config.fifoLen, preset.fifoLen);
    EXPECT_EQ(config.spkcacheLen, preset.spkcacheLen);
    EXPECT_EQ(config.spkcacheUpdatePeriod, preset.spkcacheUpdatePeriod);
    EXPECT_EQ(config.spkcacheSilFramesPerSpk, 3);
    EXPECT_FALSE(config.debugMode);
}

TEST(SortformerConfigTests, FieldsAreStoredAsWritten) {
    // Every field differs from the defaults, so each expectation shows its own field stored
    // unchanged.
    const SortformerConfig config{.modelVariant = Variant::balancedV2,
                                  .precision = Precision::palettized,
                                  .chunkLen = 10,
                                  .chunkLeftContext = 2,
                                  .chunkRightContext = 3,
                                  .fifoLen = 50,
                                  .spkcacheLen = 200,
                                  .spkcacheUpdatePeriod = 20,
                                  .spkcacheSilFramesPerSpk = 4,
                                  .debugMode = true,
                                  .silenceThreshold = 0.3F,
                                  .predScoreThreshold = 0.35F,
                                  .scoresBoostLatest = 0.06F,
                                  .strongBoostRate = 0.7F,
                                  .weakBoostRate = 1.4F,
                                  .minPosScoresRate = 0.45F};
    EXPECT_EQ(config.modelVariant, Variant::balancedV2);
    EXPECT_EQ(config.chunkLen, 10);
    EXPECT_EQ(config.chunkLeftContext, 2);
    EXPECT_EQ(config.chunkRightContext, 3);
    EXPECT_EQ(config.fifoLen, 50);
    EXPECT_EQ(config.spkcacheLen, 200);
    EXPECT_EQ(config.spkcacheUpdatePeriod, 20);
    EXPECT_FLOAT_EQ(config.silenceThreshold, 0.3F);
    EXPECT_EQ(config.spkcacheSilFramesPerSpk, 4);
    EXPECT_FLOAT_EQ(config.predScoreThreshold, 0.35F);
    EXPECT_FLOAT_EQ(config.scoresBoostLatest, 0.06F);
    EXPECT_FLOAT_EQ(config.strongBoostRate, 0.7F);
    EXPECT_FLOAT_EQ(config.weakBoostRate, 1.4F);
    EXPECT_FLOAT_EQ(config.minPosScoresRate, 0.45F);
    EXPECT_TRUE(config.debugMode);
}

// Clamping raises chunkLen to at least 1, raises spkcacheLen to at least numSpeakers × (1 +
// spkcacheSilFramesPerSpk), and keeps the update period between the clamped chunkLen and fifoLen +
// chunkLen.
TEST(SortformerConfigTests, ClampingKeepsChunkCacheAndUpdatePeriodWellFormed) {
    struct Case {
        const char* label;
        int chunkLen;
        int fifoLen;
        int spkcacheLen;
        int spkcacheUpdatePeriod;
        int spkcacheSilFramesPerSpk;
        int storedChunkLen;
        int storedSpkcacheLen;
        int storedUpdatePeriod;
    };
    // Worked floors and ceilings: 4 × (1 + 3) = 16, 4 × (1 + 5) = 24 and 40 + 6 = 46. With chunk 0
    // raised to 1, a period of 0 becomes 1 and a period of 100 becomes 10 + 1 = 11.
    const Case cases[] = {
        {"empty chunk holds one frame", 0, 40, 188, 31, 3, 1, 188, 31},
        {"negative chunk holds one frame", -5, 40, 188, 31, 3, 1, 188, 31},
        {"cache keeps a non-silence slot per speaker", 6, 40, 10, 31, 3, 6, 16, 31},
        {"cache floor follows the silence slots", 6, 40, 10, 31, 5, 6, 24, 31},
        {"cache at its floor is kept", 6, 40, 16, 31, 3, 6, 16, 31},
        {"update period at most FIFO plus chunk", 6, 40, 188, 100, 3, 6, 188, 46},
        {"update period at least a chunk", 6, 40, 188, 2, 3, 6, 188, 6},
        {"update period floor uses the clamped chunk", 0, 40, 188, 0, 3, 1, 188, 1},
        {"update period ceiling uses the clamped chunk", 0, 10, 188, 100, 3, 1, 188, 11},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.label);
        const auto config = SortformerConfig{.chunkLen = testCase.chunkLen,
                                             .fifoLen = testCase.fifoLen,
                                             .spkcacheLen = testCase.spkcacheLen,
                                             .spkcacheUpdatePeriod = testCase.spkcacheUpdatePeriod,
                                             .spkcacheSilFramesPerSpk = testCase.spkcacheSilFramesPerSpk}
                                .clamped();
        EXPECT_EQ(config.chunkLen, testCase.storedChunkLen);
        EXPECT_EQ(config.spkcacheLen, testCase.storedSpkcacheLen);
        EXPECT_EQ(config.spkcacheUpdatePeriod, testCase.storedUpdatePeriod);
    }
}

TEST(SortformerConfigTests, LaterAssignmentsAreNotClamped) {
    SortformerConfig config{.precision = Precision::fp16};
    // Assigning after construction stores the value as given, so a zero chunk and a cache below
    // its floor stay.
    config.chunkLen = 0;
    config.spkcacheLen = 2;
    EXPECT_EQ(config.chunkLen, 0);
    EXPECT_EQ(config.spkcacheLen, 2);
    // Derived sizes use the stored chunk: (0 + 1 + 7) × 8 = 64.
    EXPECT_EQ(config.chunkMelFrames(), 64);
}

TEST(SortformerConfigTests, CompatibilityComparesInputShapesOnly) {
    const auto& fast = SortformerConfig::fastV2_1();
    // The default preset shares fastV2's geometry, differing only in variant.
    EXPECT_TRUE(SortformerConfig::defaultConfig().isCompatible(SortformerConfig::fastV2()));
    // Fast and balanced differ in FIFO length (40 against 188), and fast and efficient differ in
    // window (14 against 33 frames).
    EXPECT_FALSE(fast.isCompatible(SortformerConfig::balancedV2_1()));
    EXPECT_FALSE(fast.isCompatible(SortformerConfig::efficientV2_1()));

    // Chunk 5 with left context 2 and the default right context 7 spans 14 frames like fast's 6 +
    // 1 + 7, with the same default FIFO and cache lengths, while precision and every tuning value
    // differ.
    const SortformerConfig sameWindow{.precision = Precision::palettized,
                                      .chunkLen = 5,
                                      .chunkLeftContext = 2,
                                      .spkcacheUpdatePeriod = 10,
                                      .debugMode = true,
                                      .silenceThreshold = 0.9F,
                                      .predScoreThreshold = 0.1F,
                                      .scoresBoostLatest = 0.2F,
                                      .strongBoostRate = 0.3F,
                                      .weakBoostRate = 0.4F,
                                      .minPosScoresRate = 0.6F};
    EXPECT_TRUE(fast.isCompatible(sameWindow));
    // The check gives the same answer in both directions.
    EXPECT_TRUE(sameWindow.isCompatible(fast));

    // One extra cache slot is enough to break compatibility, even under the same variant.
    const SortformerConfig otherCache{.modelVariant = Variant::fastV2_1, .spkcacheLen = 189};
    EXPECT_FALSE(fast.isCompatible(otherCache));
}

} // namespace
} // namespace quorl
