// The recognisers' tokenizer files: the byte-pair "tokenizer.json" of context biasing and the streaming
// recognisers' id-to-piece vocabularies (English and multilingual), each loaded and then used once.
#include "fuzz/FuzzScratch.hpp"

#include "QuorlAudio/asr/biasing/BpeTokenizer.hpp"
#include "QuorlAudio/asr/multilingual/NemotronMultilingualTokenizer.hpp"
#include "QuorlAudio/asr/streaming/Tokenizer.hpp"
#include "QuorlAudio/asr/streaming/TokenizerError.hpp"

#include <nlohmann/json.hpp>

#include <array>

namespace {

// These are ids that a loaded vocabulary may or may not hold: small ones, a larger one and a
// negative one. Both decode calls below use them.
constexpr std::array<std::int64_t, 6> someIds{0, 1, 2, 3, 1024, -1};

void bytePair(const std::uint8_t* data, std::size_t size) {
    // The tokenizer loads from the folder that holds tokenizer.json, so the file is written into
    // its own subfolder.
    const auto file = fuzz::writeScratch("bpe/tokenizer.json", data, size);
    try {
        const auto tokenizer = quorl::BpeTokenizer::load(file.parent_path());
        // Both encode options are set to true, so they take part along with the plain encoding of
        // the fixed text.
        tokenizer.encode("hello world, x\xC3\xA9", {.addSpecialTokens = true, .prependWordBoundary = true});
    } catch (const quorl::BpeTokenizerError&) {
    } catch (const nlohmann::json::exception&) {}
}

void streaming(const std::uint8_t* data, std::size_t size) {
    const auto file = fuzz::writeScratch("streaming/tokenizer.json", data, size);
    try {
        // Three fixed ids go to the constructor. The same ids are then decoded by this tokenizer
        // and by the one base() returns, and a language tag is looked up.
        const quorl::NemotronMultilingualTokenizer tokenizer(file, {0, 2, 3});
        tokenizer.decode(someIds);
        tokenizer.base().decode(someIds);
        tokenizer.langTagTokenId("en");
    } catch (const quorl::TokenizerError&) {
    } catch (const nlohmann::json::exception&) {}
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    bytePair(data, size);
    streaming(data, size);
    return 0;
}
