/*
 * Reads and writes a model set's configuration through nlohmann::json's to_json and from_json
 * hooks. Each leaf reader takes each integer through positiveInteger, which bounds it between 1
 * and its maximum. The top-level reader then bounds the product of latent dimension and
 * compression factor before it assigns anything. Any failure is thrown as json out_of_range with
 * error id 406, pointing at the offending object.
 */
#include "QuorlAudio/tts/supertonic3/Supertonic3Config.hpp"

#include "QuorlAudio/foundation/JsonFields.hpp"
#include "platform/core/CheckedProduct.hpp"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <string>

namespace quorl {
namespace {

using nlohmann::json;

// 1 to `largest`; past it the file cannot be of a model of this family.
std::int64_t positiveInteger(const json& object, const char* key, std::int64_t largest) {
    // readInteger takes care of missing keys and non-integer values; this function adds only the
    // range checks.
    const std::int64_t value = JsonFields::readInteger(object, key);
    if (value <= 0) {
        // 406 is the id nlohmann::json uses for out-of-range numbers, so callers catching json
        // errors see these like any other.
        throw json::out_of_range::create(
            406, "value of '" + std::string(key) + "' must be positive, but is " + std::to_string(value), &object);
    }
    if (value > largest) {
        throw json::out_of_range::create(406,
                                         "value of '" + std::string(key) + "' must be at most " +
                                             std::to_string(largest) + ", but is " + std::to_string(value),
                                         &object);
    }
    return value;
}

// Channels of the compressed latent, which every synthesis allocates once per latent frame.
void checkLatentChannels(const json& document, const Supertonic3Config& config) {
    // The two factors are each bounded already, but they are multiplied with an overflow check
    // that throws the same error kind.
    const auto channels = platform::core::checkedProduct(
        static_cast<std::size_t>(config.ttl.latentDim), static_cast<std::size_t>(config.ttl.chunkCompressFactor),
        [&] { return json::out_of_range::create(406, "latent channels overflow", &document); });
    // Each factor may pass its own bound while the product does not; for example, 4096 × 64 =
    // 262144 is refused, while the defaults give 24 × 6 = 144.
    if (channels > static_cast<std::size_t>(Supertonic3Constants::maxLatentChannels)) {
        throw json::out_of_range::create(406,
                                         "latent_dim × chunk_compress_factor must be at most " +
                                             std::to_string(Supertonic3Constants::maxLatentChannels) + ", but is " +
                                             std::to_string(channels),
                                         &document);
    }
}

} // namespace

void to_json(json& document, const Supertonic3Config& config) { document = {{"ae", config.ae}, {"ttl", config.ttl}}; }

// Both sections are read and checked before anything is assigned, so a failure leaves the caller's value as it was.
void from_json(const json& document, Supertonic3Config& config) {
    // Reads into a local first; the leaf readers run the per-field checks.
    const Supertonic3Config read{.ae = document.at("ae").get<Supertonic3Config::AEConfig>(),
                                 .ttl = document.at("ttl").get<Supertonic3Config::TTLConfig>()};
    // The cross-field bound is checked before the assignment, so a failure leaves the caller's
    // value unchanged.
    checkLatentChannels(document, read);
    config = read;
}

void to_json(json& document, const Supertonic3Config::AEConfig& config) {
    document = {{"sample_rate", config.sampleRate}, {"base_chunk_size", config.baseChunkSize}};
}

void from_json(const json& document, Supertonic3Config::AEConfig& config) {
    // Both AE fields are read and checked before config is assigned.
    config = {.sampleRate = positiveInteger(document, "sample_rate", Supertonic3Constants::maxSampleRate),
              .baseChunkSize = positiveInteger(document, "base_chunk_size", Supertonic3Constants::maxBaseChunkSize)};
}

void to_json(json& document, const Supertonic3Config::TTLConfig& config) {
    document = {{"chunk_compress_factor", config.chunkCompressFactor}, {"latent_dim", config.latentDim}};
}

void from_json(const json& document, Supertonic3Config::TTLConfig& config) {
    // chunk_compress_factor and latent_dim are bounded separately here; their product is bounded
    // by the top-level reader.
    config = {.chunkCompressFactor =
                  positiveInteger(document, "chunk_compress_factor", Supertonic3Constants::maxChunkCompressFactor),
              .latentDim = positiveInteger(document, "latent_dim", Supertonic3Constants::maxLatentDim)};
}

} // namespace quorl
