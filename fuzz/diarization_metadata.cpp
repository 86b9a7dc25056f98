// The diarizers' downloaded descriptions: an LS-EEND model's metadata (checked and sized as a load does) and the
// offline pipeline's PLDA parameters.
#include "fuzz/FuzzScratch.hpp"

#include "QuorlAudio/diarization/offline/OfflineDiarizationError.hpp"
#include "QuorlAudio/diarization/offline/PldaPsiFile.hpp"
#include "QuorlAudio/diarization/streaming/LSEENDError.hpp"
#include "QuorlAudio/diarization/streaming/LSEENDMetadata.hpp"

#include <nlohmann/json.hpp>

namespace {

void lseend(const std::uint8_t* data, std::size_t size) {
    try {
        const auto metadata = quorl::LSEENDMetadata::decode(nlohmann::json::parse(data, data + size));
        metadata.validate();
        // The sizes a load derives from checked metadata.
        metadata.melFrames();
        metadata.nFFT();
        metadata.headDim();
    } catch (const quorl::LSEENDError&) {
    } catch (const nlohmann::json::exception&) {}
}

void plda(const std::uint8_t* data, std::size_t size) {
    const auto name = quorl::PldaPsiFile::candidates().front();
    fuzz::writeScratch(name.string(), data, size);
    try {
        quorl::PldaPsiFile::load(fuzz::scratchFolder());
    } catch (const quorl::OfflineDiarizationError&) {
    } catch (const nlohmann::json::exception&) {}
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    lseend(data, size);
    plda(data, size);
    return 0;
}
