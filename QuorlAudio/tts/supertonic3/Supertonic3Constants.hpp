#pragma once

#include <array>
#include <cstdint>
#include <string_view>

// The fixed numbers of the Supertonic-3 models and the languages they speak.
namespace quorl::Supertonic3Constants {

// Hz; also the configuration's default.
inline constexpr int sampleRate = 44100;
// Samples per latent frame before compression.
inline constexpr int baseChunkSize = 512;
inline constexpr int chunkCompressFactor = 6;
// Latent channels before compression.
inline constexpr int latentDim = 24;
// The largest values a "tts.json" may hold, far above any model of the family: the synthesiser sizes its latent
// by them, so a file beyond them is refused rather than trusted. Latent channels bound latentDim ×
// chunkCompressFactor.
inline constexpr std::int64_t maxSampleRate = 384000;
inline constexpr std::int64_t maxBaseChunkSize = 65536;
inline constexpr std::int64_t maxChunkCompressFactor = 64;
inline constexpr std::int64_t maxLatentDim = 4096;
inline constexpr std::int64_t maxLatentChannels = 4096;
// The longest latent, in frames, a vector estimator refines: eight times the largest fixed-length bucket, about
// 285 s of audio at the defaults for one chunk of at most 128 characters.
inline constexpr std::int64_t maxLatentLength = 4096;
// Rows and values per row of the two voice styles, "style_ttl" and "style_dp".
inline constexpr int ttlStyleTokens = 50;
inline constexpr int ttlStyleDim = 256;
inline constexpr int dpStyleTokens = 8;
inline constexpr int dpStyleDim = 16;
// Channels of the text embedding.
inline constexpr int textEmbDim = 256;
// The models' fixed text length, in positions.
inline constexpr int textTFixed = 128;
// Values offered to callers for the vector-estimator steps, the speed and the silence between chunks (seconds).
inline constexpr int defaultTotalSteps = 8;
inline constexpr float defaultSpeed = 1.05F;
inline constexpr float defaultSilenceDuration = 0.05F;
// Chunk limits in characters: Korean and Japanese take the shorter one.
inline constexpr int maxChunkLengthLatin = 70;
inline constexpr int maxChunkLengthCJK = 57;

// The language codes the text processor accepts, in the order messages list them.
inline constexpr std::array<std::string_view, 32> availableLanguages = {
    "en", "ko", "ja", "ar", "bg", "cs", "da", "de", "el", "es", "et", "fi", "fr", "hi", "hr", "hu",
    "id", "it", "lt", "lv", "nl", "pl", "pt", "ro", "ru", "sk", "sl", "sv", "tr", "uk", "vi", "na"};

// The languages chunked with maxChunkLengthCJK.
inline constexpr std::array<std::string_view, 2> cjkLanguages = {"ko", "ja"};

} // namespace quorl::Supertonic3Constants
