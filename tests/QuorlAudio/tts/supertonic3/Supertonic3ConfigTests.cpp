/*
 * Checks how Supertonic3Config reads the four sizes held in a JSON document's ae and ttl objects,
 * ignoring other keys, writes them back and round-trips. Any missing, mistyped, fractional, zero,
 * negative or too large value must throw a json exception and leave the target config exactly as
 * it was before the call.
 */
#include "QuorlAudio/tts/supertonic3/Supertonic3Config.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>

namespace quorl {
namespace {

using nlohmann::json;

TEST(Supertonic3ConfigTests, ReadsAllFourValuesIgnoringOtherKeysAndWritesThemBack) {
    // The extra and version keys are not part of the config and must not affect it.
    const auto document = json::parse(R"({"ae": {"sample_rate": 48000, "base_chunk_size": 256, "extra": true},
                                          "ttl": {"chunk_compress_factor": 4, "latent_dim": 32}, "version": "3"})");
    const auto config = document.get<Supertonic3Config>();
    EXPECT_EQ(config, (Supertonic3Config{.ae = {.sampleRate = 48000, .baseChunkSize = 256},
                                         .ttl = {.chunkCompressFactor = 4, .latentDim = 32}}));
    // Writing a config to JSON and reading it back gives an equal config.
    EXPECT_EQ(json(config).get<Supertonic3Config>(), config);
    // The defaults are 44100, 512, 6 and 24; nlohmann::json's default object keeps keys sorted,
    // which fixes the dumped order.
    EXPECT_EQ(
        json(Supertonic3Config::defaults()).dump(),
        R"({"ae":{"base_chunk_size":512,"sample_rate":44100},"ttl":{"chunk_compress_factor":6,"latent_dim":24}})");
}

TEST(Supertonic3ConfigTests, AFileLackingOrMisstatingOneValueIsRefusedAsAWhole) {
    // In order: missing base_chunk_size, missing latent_dim, missing ttl, a fractional rate, a
    // rate given as a string, a zero factor, a negative rate, and an array instead of an object.
    const char* documents[] = {
        R"({"ae": {"sample_rate": 44100}, "ttl": {"chunk_compress_factor": 6, "latent_dim": 24}})",
        R"({"ae": {"sample_rate": 44100, "base_chunk_size": 512}, "ttl": {"chunk_compress_factor": 6}})",
        R"({"ae": {"sample_rate": 44100, "base_chunk_size": 512}})",
        R"({"ae": {"sample_rate": 44100.5, "base_chunk_size": 512}, "ttl": {"chunk_compress_factor": 6, "latent_dim": 24}})",
        R"({"ae": {"sample_rate": "44100", "base_chunk_size": 512}, "ttl": {"chunk_compress_factor": 6, "latent_dim": 24}})",
        R"({"ae": {"sample_rate": 44100, "base_chunk_size": 512}, "ttl": {"chunk_compress_factor": 0, "latent_dim": 24}})",
        R"({"ae": {"sample_rate": -1, "base_chunk_size": 512}, "ttl": {"chunk_compress_factor": 6, "latent_dim": 24}})",
        R"([44100, 512, 6, 24])",
    };
    const Supertonic3Config earlier{.ae = {.sampleRate = 8000, .baseChunkSize = 1},
                                    .ttl = {.chunkCompressFactor = 2, .latentDim = 3}};
    for (const char* document : documents) {
        Supertonic3Config config = earlier;
        // Reads into a config already holding other values, so a partial write on failure would
        // show in the next check.
        EXPECT_THROW(from_json(json::parse(document), config), json::exception) << document;
        EXPECT_EQ(config, earlier) << document;
    }
}

// Each size up to a bound far above any model of the family, and the channels of the compressed latent too.
TEST(Supertonic3ConfigTests, SizesNoModelOfTheFamilyHasAreRefused) {
    // 4294967296 is 2^32, and 384001, 65537 and 65 are each one past the accepted maximum. The
    // last two cases bound latent_dim × chunk_compress_factor: 64 × 65 = 4160 and 1 × 4097 both
    // exceed 4096, which the accepted 64 × 64 reaches exactly.
    const char* refused[] = {
        R"({"ae":{"sample_rate":1,"base_chunk_size":1},"ttl":{"chunk_compress_factor":1,"latent_dim":1000000000000}})",
        R"({"ae":{"sample_rate":44100,"base_chunk_size":4294967296},"ttl":{"chunk_compress_factor":4294967296,"latent_dim":24}})",
        R"({"ae":{"sample_rate":44100,"base_chunk_size":4294967296},"ttl":{"chunk_compress_factor":6,"latent_dim":24}})",
        R"({"ae":{"sample_rate":44100,"base_chunk_size":512},"ttl":{"chunk_compress_factor":4294967296,"latent_dim":24}})",
        R"({"ae":{"sample_rate":384001,"base_chunk_size":512},"ttl":{"chunk_compress_factor":6,"latent_dim":24}})",
        R"({"ae":{"sample_rate":44100,"base_chunk_size":65537},"ttl":{"chunk_compress_factor":6,"latent_dim":24}})",
        R"({"ae":{"sample_rate":44100,"base_chunk_size":512},"ttl":{"chunk_compress_factor":65,"latent_dim":24}})",
        R"({"ae":{"sample_rate":44100,"base_chunk_size":512},"ttl":{"chunk_compress_factor":64,"latent_dim":65}})",
        R"({"ae":{"sample_rate":44100,"base_chunk_size":512},"ttl":{"chunk_compress_factor":1,"latent_dim":4097}})",
    };
    for (const char* document : refused) {
        // A default-built config must still equal defaults() after a refused read.
        Supertonic3Config config;
        // These must throw json::out_of_range specifically, not just any json::exception.
        EXPECT_THROW(from_json(json::parse(document), config), json::out_of_range) << document;
        EXPECT_EQ(config, Supertonic3Config::defaults()) << document;
    }
    const auto largest =
        json::parse(
            R"({"ae":{"sample_rate":384000,"base_chunk_size":65536},"ttl":{"chunk_compress_factor":64,"latent_dim":64}})")
            .get<Supertonic3Config>();
    EXPECT_EQ(largest, (Supertonic3Config{.ae = {.sampleRate = 384000, .baseChunkSize = 65536},
                                          .ttl = {.chunkCompressFactor = 64, .latentDim = 64}}));
}

} // namespace
} // namespace quorl
