// The streaming recognisers' "metadata.json": the English cache-aware geometry and a multilingual variant's.
#include "fuzz/FuzzScratch.hpp"

#include "QuorlAudio/asr/batch/ASRError.hpp"
#include "QuorlAudio/asr/multilingual/NemotronMultilingualStreamingConfig.hpp"
#include "QuorlAudio/asr/streaming/NemotronStreamingConfig.hpp"

#include <nlohmann/json.hpp>

// The same file goes to both readers, each in its own try block, so if the English reader fails
// the multilingual one still runs. ASRError and nlohmann JSON exceptions are the only ones caught.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto file = fuzz::writeScratch("metadata.json", data, size);
    try {
        quorl::NemotronStreamingConfig::read(file);
    } catch (const quorl::ASRError&) {
    } catch (const nlohmann::json::exception&) {}
    try {
        const auto config = quorl::NemotronMultilingualStreamingConfig::read(file);
        // Looking up a prompt id uses the parsed configuration, not just its reading.
        config.promptId("en-US");
    } catch (const quorl::ASRError&) {
    } catch (const nlohmann::json::exception&) {}
    return 0;
}
