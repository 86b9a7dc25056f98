#pragma once

#include "QuorlAudio/diarization/streaming/config/SortformerModelPrecision.hpp"
#include "QuorlAudio/diarization/streaming/config/SortformerVariant.hpp"

#include <optional>

namespace quorl {

// Everything about one Sortformer streaming set-up: the model bundle, the geometry of a streaming step
// (core chunk, left and right context, FIFO and speaker cache, all in model output frames of 0.08 s), the
// fixed front-end constants and the constants of the speaker-cache compression. Written with designated
// initialisers; the declared defaults are those of the default preset, without a model variant.
struct SortformerConfig {
    // The bundle this configuration belongs to; none for a hand-made configuration.
    std::optional<SortformerVariant> modelVariant = std::nullopt;
    SortformerModelPrecision precision = SortformerModelPrecision::fp16;
    // Speaker slots of the model output: the columns of every prediction matrix.
    static constexpr int numSpeakers = 4;
    // Width of one pre-encoder embedding frame, the row width of FIFO and speaker cache.
    static constexpr int preEncoderDims = 512;
    // Mel frames per output frame.
    static constexpr int subsamplingFactor = 8;
    int chunkLen = 6;
    int chunkLeftContext = 1;
    // Look-ahead fed after the core chunk.
    int chunkRightContext = 7;
    int fifoLen = 40;
    int spkcacheLen = 188;
    // Fewest frames moved from the FIFO into the speaker cache when the FIFO overflows.
    int spkcacheUpdatePeriod = 31;
    // Silence slots reserved per speaker in a compressed speaker cache.
    int spkcacheSilFramesPerSpk = 3;
    bool debugMode = false;
    static constexpr int sampleRate = 16000;
    // Mel analysis window (25 ms) and hop (10 ms), in samples.
    static constexpr int melWindow = 400;
    static constexpr int melStride = 160;
    static constexpr int melFeatures = 128;
    // A frame whose speaker probabilities sum to less than this counts as silence.
    float silenceThreshold = 0.2F;
    // Probability floor, and one minus the ceiling, of the cache-frame score.
    float predScoreThreshold = 0.25F;
    // Score bonus of the newest cache frames, those beyond spkcacheLen.
    float scoresBoostLatest = 0.05F;
    // Shares of a speaker's non-silence cache slots that receive the strong and the weak boost.
    float strongBoostRate = 0.75F;
    float weakBoostRate = 1.5F;
    // Share of a speaker's non-silence slots that must score positive before its other frames are dropped.
    float minPosScoresRate = 0.5F;
    // Marks an empty slot in the cache-frame selection.
    static constexpr int maxIndex = 99999;

    // Seconds per output frame, in single precision: 0.08.
    float frameDurationSeconds() const;
    // Mel frames of one full model input window: core chunk and both contexts.
    int chunkMelFrames() const;
    // Mel frames of the core chunk alone.
    int coreFrames() const;

    // This configuration with three values clamped so that the streaming state updates stay well formed: the
    // core chunk holds at least one frame, every speaker keeps a non-silence slot after compression, and one
    // update moves at least a chunk and at most the FIFO plus a chunk. The diarizer runs on the clamped values;
    // a configuration that is already within them comes back unchanged.
    SortformerConfig clamped() const;

    // Whether both configurations give the model inputs the same shapes; no other field matters.
    bool isCompatible(const SortformerConfig& other) const;

    // The presets, one per published model; the default one equals fastV2_1.
    static const SortformerConfig& defaultConfig();
    static const SortformerConfig& fastV2();
    static const SortformerConfig& fastV2_1();
    static const SortformerConfig& balancedV2();
    static const SortformerConfig& balancedV2_1();
    static const SortformerConfig& highContextV2();
    static const SortformerConfig& highContextV2_1();
    static const SortformerConfig& efficientV2_1();
};

} // namespace quorl
