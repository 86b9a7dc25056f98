/*
 * Parses metadata.json into a NemotronStreamingConfig. Each key is read through the tolerant
 * integer readers with a fallback, and geometries the streaming engine cannot use are then
 * refused. The scalar fallbacks here describe the 1120 ms model (112 frames per chunk, 121 in
 * total). The shape fallbacks are taken from the struct's defaults. validate runs once every field
 * is read, and the first check that fails throws with its key named in the message.
 */
#include "QuorlAudio/asr/streaming/NemotronStreamingConfig.hpp"

#include "QuorlAudio/asr/batch/ASRError.hpp"
#include "QuorlAudio/asr/streaming/MetadataValues.hpp"
#include "platform/sys/WholeFile.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <limits>
#include <string>
#include <utility>

namespace quorl {
namespace {

using nlohmann::json;

// A key that is missing or not integral takes the fallback.
std::int64_t scalar(const json& object, const char* key, std::int64_t fallback) {
    return integerAt(object, key).value_or(fallback);
}

// A missing key, a non-array or any non-integral element takes the whole fallback shape.
std::vector<std::int64_t> shape(const json& object, const char* key, std::vector<std::int64_t> fallback) {
    return integersAt(object, key).value_or(std::move(fallback));
}

void requirePositive(std::int64_t value, const std::string& key) {
    if (value <= 0) {
        throw ASRError::processingFailed("Invalid metadata.json: \"" + key + "\" must be positive");
    }
}

void requireAtMost(std::int64_t value, std::int64_t largest, const std::string& key) {
    if (value > largest) {
        throw ASRError::processingFailed("Invalid metadata.json: \"" + key + "\" is too large");
    }
}

// Checks both ends of the range: above 0 and at most `largest`.
void requireSize(std::int64_t value, std::int64_t largest, const std::string& key) {
    requirePositive(value, key);
    requireAtMost(value, largest, key);
}

// Positivity is checked first, so an empty or non-positive shape gets its own message. The default
// channel shape {1, 24, 70, 1024} holds 1,720,320 elements, well below 2^26.
void requirePositiveShape(const std::vector<std::int64_t>& values, const std::string& key) {
    if (values.empty() || std::ranges::any_of(values, [](std::int64_t value) { return value <= 0; })) {
        throw ASRError::processingFailed("Invalid metadata.json: \"" + key + "\" must hold positive sizes");
    }
    if (!fitsOneArray(values)) {
        throw ASRError::processingFailed("Invalid metadata.json: \"" + key + "\" is too large");
    }
}

// A geometry the engine could not decode with would hang the chunk loop, fail deep inside array creation or
// ask for more memory than any model needs; it is refused here instead, where the file is named.
void validate(const NemotronStreamingConfig& config) {
    requireSize(config.melFeatures, maximumMelFeatures, "mel_features");
    requireSize(config.chunkMelFrames, maximumMelFrames, "chunk_mel_frames");
    // Checked only for being positive; its upper bound comes from the comparison with
    // total_mel_frames below.
    requirePositive(config.preEncodeCache, "pre_encode_cache");
    requireSize(config.encoderDim, maximumModelSize, "encoder_dim");
    requireSize(config.decoderHidden, maximumModelSize, "decoder_hidden");
    requireSize(config.decoderLayers, maximumModelSize, "decoder_layers");
    requirePositiveShape(config.cacheChannelShape, "cache_channel_shape");
    requirePositiveShape(config.cacheTimeShape, "cache_time_shape");
    // Leaves at least one frame of new input; the defaults give 121 > 9.
    if (config.totalMelFrames <= config.preEncodeCache) {
        throw ASRError::processingFailed(
            "Invalid metadata.json: \"total_mel_frames\" must be larger than \"pre_encode_cache\"");
    }
    // Checked after the comparison, so the total is bounded by maximumMelFrames (16384) as well.
    requireAtMost(config.totalMelFrames, maximumMelFrames, "total_mel_frames");
    // The product of the two sizes must fit one array as well, even though each passed alone; 2 ×
    // 640 = 1280.
    if (!fitsOneArray(std::array{config.decoderLayers, config.decoderHidden})) {
        throw ASRError::processingFailed("Invalid metadata.json: \"decoder_layers\" x \"decoder_hidden\" is too large");
    }
    // Stored as 64 bits but must fit a 32-bit token id.
    if (config.blankIdx < std::numeric_limits<std::int32_t>::min() ||
        config.blankIdx > std::numeric_limits<std::int32_t>::max()) {
        throw ASRError::processingFailed("Invalid metadata.json: \"blank_idx\" must fit in 32 bits");
    }
}

} // namespace

NemotronStreamingConfig NemotronStreamingConfig::read(const std::filesystem::path& url) {
    // wholeFile's read errors and the JSON parser's syntax errors propagate unchanged.
    const json document = json::parse(platform::sys::wholeFile(url));
    if (!document.is_object()) {
        throw ASRError::processingFailed("Invalid metadata.json format");
    }
    // A default-built config supplies only the shape fallbacks.
    const NemotronStreamingConfig defaults;
    // sample_rate, chunk_ms and vocab_size are not checked by validate; they are taken as read.
    NemotronStreamingConfig config{
        .sampleRate = scalar(document, "sample_rate", 16000),
        .melFeatures = scalar(document, "mel_features", 128),
        .chunkMelFrames = scalar(document, "chunk_mel_frames", 112),
        .chunkMs = scalar(document, "chunk_ms", 1120),
        .preEncodeCache = scalar(document, "pre_encode_cache", 9),
        .totalMelFrames = scalar(document, "total_mel_frames", 121),
        .vocabSize = scalar(document, "vocab_size", 1024),
        .blankIdx = scalar(document, "blank_idx", 1024),
        .encoderDim = scalar(document, "encoder_dim", 1024),
        .decoderHidden = scalar(document, "decoder_hidden", 640),
        .decoderLayers = scalar(document, "decoder_layers", 2),
        .cacheChannelShape = shape(document, "cache_channel_shape", defaults.cacheChannelShape),
        .cacheTimeShape = shape(document, "cache_time_shape", defaults.cacheTimeShape),
    };
    validate(config);
    return config;
}

} // namespace quorl
