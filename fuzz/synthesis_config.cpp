// The synthesisers' configuration and vocabulary files: Supertonic-3's "tts.json", the grapheme-to-phoneme
// vocabulary and Kokoro's phoneme vocabulary.
#include "fuzz/FuzzScratch.hpp"

#include "QuorlAudio/tts/frontend/G2PModelError.hpp"
#include "QuorlAudio/tts/frontend/G2PVocabulary.hpp"
#include "QuorlAudio/tts/frontend/KokoroAneError.hpp"
#include "QuorlAudio/tts/frontend/KokoroAneVocab.hpp"
#include "QuorlAudio/tts/supertonic3/Supertonic3Config.hpp"
#include "QuorlAudio/tts/supertonic3/Supertonic3Error.hpp"
#include "QuorlAudio/tts/supertonic3/Supertonic3LatentSampler.hpp"

#include <nlohmann/json.hpp>

#include <array>
#include <string_view>

namespace {

// The raw bytes are parsed as JSON and converted to a Supertonic3Config. A failure in either step
// ends the attempt through one of the two caught exception types.
void supertonic(std::string_view text) {
    try {
        const auto config = nlohmann::json::parse(text).get<quorl::Supertonic3Config>();
        // The latent of one second, as a synthesis sizes it from the configuration.
        quorl::Supertonic3LatentSampler::latentLength(1.0F, {.sampleRate = config.ae.sampleRate,
                                                             .baseChunkSize = config.ae.baseChunkSize,
                                                             .chunkCompressFactor = config.ttl.chunkCompressFactor,
                                                             .latentDim = config.ttl.latentDim});
    } catch (const quorl::Supertonic3Error&) {
    } catch (const nlohmann::json::exception&) {}
}

void graphemeToPhoneme(std::string_view text) {
    try {
        // The vocabulary is parsed from the text itself, with no file. Its ids for a fixed word
        // are then mapped back to phonemes, a round trip through both lookups.
        const auto vocabulary = quorl::G2PVocabulary::parse(text);
        const auto ids = vocabulary.inputIds("word");
        vocabulary.phonemes(ids);
        // These ids are chosen without regard to the vocabulary, and one of them is negative, so
        // phonemes also gets ids it may not hold.
        constexpr std::array<std::int32_t, 5> someIds{0, 1, 4, 5, -1};
        vocabulary.phonemes(someIds);
    } catch (const quorl::G2PModelError&) {
    } catch (const nlohmann::json::exception&) {}
}

void kokoro(const std::uint8_t* data, std::size_t size) {
    // Kokoro's vocabulary loads from a path, so unlike the two readers above it gets the bytes
    // written into the scratch folder first.
    const auto file = fuzz::writeScratch("vocab.json", data, size);
    try {
        quorl::KokoroAneVocab::load(file).encode("h\xC9\x99l\xCB\x88o\xCA\x8A");
    } catch (const quorl::KokoroAneError&) {
    } catch (const nlohmann::json::exception&) {}
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // This is one view, not a copy, of the fuzzer's buffer, and it serves both in-memory parsers.
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    supertonic(text);
    graphemeToPhoneme(text);
    kokoro(data, size);
    return 0;
}
