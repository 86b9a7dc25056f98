/*
 * Builds the named Sortformer streaming presets and derives sizes from a configuration. Each
 * preset accessor returns a reference to a function-local static, built once from one of three
 * geometry helpers, or written inline for the efficient model. clamped() bounds three fields, and
 * the frame helpers turn output frames into mel frames through subsamplingFactor.
 */
#include "QuorlAudio/diarization/streaming/config/SortformerConfig.hpp"

#include <algorithm>

namespace quorl {
namespace {

// The low-latency models: a core chunk of 0.48 s with 0.56 s of look-ahead.
SortformerConfig fastPreset(SortformerVariant variant) { return SortformerConfig{.modelVariant = variant}; }

// The low-latency geometry with a FIFO as long as the speaker cache.
SortformerConfig balancedPreset(SortformerVariant variant) {
    return SortformerConfig{.modelVariant = variant, .fifoLen = 188, .spkcacheUpdatePeriod = 144};
}

// A core chunk of 27.2 s with 3.2 s of look-ahead.
SortformerConfig highContextPreset(SortformerVariant variant) {
    return SortformerConfig{
        .modelVariant = variant, .chunkLen = 340, .chunkRightContext = 40, .spkcacheUpdatePeriod = 340};
}

} // namespace

SortformerConfig SortformerConfig::clamped() const {
    SortformerConfig result = *this;
    result.chunkLen = std::max(chunkLen, 1);
    // With 4 speakers and 3 silence slots each, the cache is raised to at least 4 * (3 + 1) = 16
    // frames.
    result.spkcacheLen = std::max(spkcacheLen, numSpeakers * (spkcacheSilFramesPerSpk + 1));
    // The already-clamped chunkLen is used, so the lower bound wins when fifoLen + chunkLen falls
    // below it; the defaults give max(6, min(31, 40 + 6)) = 31.
    result.spkcacheUpdatePeriod = std::max(result.chunkLen, std::min(spkcacheUpdatePeriod, fifoLen + result.chunkLen));
    return result;
}

float SortformerConfig::frameDurationSeconds() const {
    // 8 * 160 / 16000 = 0.08 s.
    return static_cast<float>(subsamplingFactor) * static_cast<float>(melStride) / static_cast<float>(sampleRate);
}

int SortformerConfig::chunkMelFrames() const {
    // With the defaults: (6 + 1 + 7) * 8 = 112 mel frames.
    return (chunkLen + chunkLeftContext + chunkRightContext) * subsamplingFactor;
}

int SortformerConfig::coreFrames() const { return chunkLen * subsamplingFactor; }

bool SortformerConfig::isCompatible(const SortformerConfig& other) const {
    // Variant, precision and thresholds are ignored, so fastV2 and fastV2_1 compare compatible,
    // while the balanced presets differ from them in fifoLen.
    return chunkMelFrames() == other.chunkMelFrames() && fifoLen == other.fifoLen && spkcacheLen == other.spkcacheLen;
}

const SortformerConfig& SortformerConfig::defaultConfig() {
    // A separate static object: equal in value to fastV2_1(), but not the same reference.
    static const SortformerConfig preset = fastPreset(SortformerVariant::fastV2_1);
    return preset;
}

const SortformerConfig& SortformerConfig::fastV2() {
    static const SortformerConfig preset = fastPreset(SortformerVariant::fastV2);
    return preset;
}

const SortformerConfig& SortformerConfig::fastV2_1() {
    static const SortformerConfig preset = fastPreset(SortformerVariant::fastV2_1);
    return preset;
}

const SortformerConfig& SortformerConfig::balancedV2() {
    static const SortformerConfig preset = balancedPreset(SortformerVariant::balancedV2);
    return preset;
}

const SortformerConfig& SortformerConfig::balancedV2_1() {
    static const SortformerConfig preset = balancedPreset(SortformerVariant::balancedV2_1);
    return preset;
}

const SortformerConfig& SortformerConfig::highContextV2() {
    static const SortformerConfig preset = highContextPreset(SortformerVariant::highContextV2);
    return preset;
}

const SortformerConfig& SortformerConfig::highContextV2_1() {
    static const SortformerConfig preset = highContextPreset(SortformerVariant::highContextV2_1);
    return preset;
}

const SortformerConfig& SortformerConfig::efficientV2_1() {
    // A core chunk of 2.0 s with 0.56 s of look-ahead.
    static const SortformerConfig preset{.modelVariant = SortformerVariant::efficientV2_1, .chunkLen = 25};
    return preset;
}

} // namespace quorl
