// The recognisers' "vocab.json" files: Cohere's and Paraformer's (which SenseVoice shares); every reader of
// one goes through the same vocabulary decoding.
#include "fuzz/FuzzScratch.hpp"

#include "QuorlAudio/asr/batch/ASRError.hpp"
#include "QuorlAudio/asr/other/CohereAsrError.hpp"
#include "QuorlAudio/asr/other/CohereLoadedModels.hpp"
#include "QuorlAudio/asr/other/ParaformerModels.hpp"

#include <nlohmann/json.hpp>

namespace {

void cohere(const std::uint8_t* data, std::size_t size) {
    fuzz::writeScratch("cohere/vocab.json", data, size);
    try {
        quorl::CohereLoadedModels::loadVocabulary(fuzz::scratchFolder() / "cohere");
    } catch (const quorl::CohereAsrError&) {
    } catch (const nlohmann::json::exception&) {}
}

void paraformer(const std::uint8_t* data, std::size_t size) {
    fuzz::writeScratch("paraformer/vocab.json", data, size);
    try {
        quorl::ParaformerModels::loadVocabulary(fuzz::scratchFolder() / "paraformer");
    } catch (const quorl::ASRError&) {}
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    cohere(data, size);
    paraformer(data, size);
    return 0;
}
