// A model bundle's "model.json" and a repository's cache record.
#include "fuzz/FuzzScratch.hpp"

#include "QuorlAudio/models/ListingRecord.hpp"
#include "platform/ml/ModelError.hpp"
#include "platform/ml/ModelManifest.hpp"

namespace {

void manifest(const std::uint8_t* data, std::size_t size) {
    // The manifest is read from the folder that holds model.json, which is why parent_path is
    // passed below.
    const auto file = fuzz::writeScratch("Model.mlmodelc/model.json", data, size);
    try {
        const auto manifest = platform::ml::ModelManifest::read(file.parent_path());
        // Each function the manifest names is described, and then the description with no name
        // (std::nullopt), so both the named and the unnamed lookups run on the parsed data.
        for (const auto& [name, function] : manifest.functions) {
            manifest.descriptionOf(name, file.parent_path());
        }
        manifest.descriptionOf(std::nullopt, file.parent_path());
    } catch (const platform::ml::ModelError&) {}
}

void listing(const std::uint8_t* data, std::size_t size) {
    // The file name is taken from ListingRecord::fileName, so the bytes land where read looks
    // inside the repository folder.
    fuzz::writeScratch(std::string("repository/") + quorl::ListingRecord::fileName, data, size);
    quorl::ListingRecord::read(fuzz::scratchFolder() / "repository");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    manifest(data, size);
    listing(data, size);
    return 0;
}
