// An ARPA language model file, loaded and scored.
#include "fuzz/FuzzScratch.hpp"

#include "QuorlAudio/asr/biasing/ARPAError.hpp"
#include "QuorlAudio/asr/biasing/ARPALanguageModel.hpp"

// Each input is written to disk as the model file, because the load reads from a path. Only an
// ARPAError from loading or scoring ends the run quietly.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto file = fuzz::writeScratch("model.arpa", data, size);
    try {
        const auto model = quorl::ARPALanguageModel::load(file);
        model.score("the", std::string("of"));
        model.score("a", std::nullopt);
    } catch (const quorl::ARPAError&) {}
    return 0;
}
