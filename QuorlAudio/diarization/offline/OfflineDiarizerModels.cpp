/*
 * Loads the offline diarizer's model set through the model hub in two requests, then reads the
 * PLDA psi vector from the same root. The first request fetches segmentation, embedding and PLDA
 * rho with the caller's compute units; the second fetches the filterbank on the CPU only.
 * loadGroup turns each request's name-keyed result back into a vector in request order, so load
 * can take the models out by index. One clock spans both requests and the psi read; that time is
 * logged and kept as compilationDuration.
 */
#include "QuorlAudio/diarization/offline/OfflineDiarizerModels.hpp"

#include "QuorlAudio/diarization/offline/OfflineDiarizationError.hpp"
#include "QuorlAudio/diarization/offline/PldaPsiFile.hpp"
#include "QuorlAudio/foundation/AppLogger.hpp"
#include "QuorlAudio/foundation/DecimalText.hpp"
#include "QuorlAudio/foundation/MLModelConfigurationUtils.hpp"
#include "QuorlAudio/models/ModelHub.hpp"
#include "QuorlAudio/models/ModelNamesDiarization.hpp"
#include "platform/core/Concatenated.hpp"
#include "platform/core/SecondsSince.hpp"

#include <chrono>
#include <string>
#include <utility>

namespace quorl {
namespace {

namespace fs = std::filesystem;
namespace Names = ModelNames::OfflineDiarizer;
using platform::ml::ComputeUnits;
using platform::ml::Model;

// Sent as the variant of every hub request made here, so both groups are asked for under the same
// variant.
constexpr const char* variant = "offline";

// A function-local static: the logger is built on the first call and shared by every later load.
const AppLogger& logger() {
    static const AppLogger instance("OfflineDiarizerModels");
    return instance;
}

// Pairs the file name the hub is asked for with the short name that modelNotLoaded reports when
// that file does not come back.
struct NamedModel {
    std::string_view file;
    std::string_view shortName;
};

// Prefixes a dot to the units' description, for the summary line that load logs.
std::string unitsName(ComputeUnits units) {
    return platform::core::concatenated({".", platform::ml::description(units)});
}

// The models of one hub load, in the order named; the first the hub did not return is modelNotLoaded.
std::vector<std::shared_ptr<Model>> loadGroup(const std::vector<NamedModel>& group, const fs::path& directory,
                                              ComputeUnits units, const ProgressHandler& progressHandler,
                                              const ModelHub& hub) {
    // Collects every file name of the group so the whole group goes to the hub in one call.
    std::vector<std::string> files;
    for (const auto& model : group) {
        files.emplace_back(model.file);
    }
    auto loaded = hub.loadModels({.repo = Repo::diarizer,
                                  .modelNames = files,
                                  .directory = directory,
                                  .computeUnits = units,
                                  .variant = variant},
                                 progressHandler);
    // Walking `group` instead of `loaded` keeps the result in request order, which load's main[0],
    // main[1] and main[2] rely on.
    std::vector<std::shared_ptr<Model>> models;
    for (const auto& model : group) {
        const auto found = loaded.find(std::string(model.file));
        // A missing key and a null model are refused alike, so every returned pointer is non-null.
        if (found == loaded.end() || !found->second) {
            throw OfflineDiarizationError::modelNotLoaded(std::string(model.shortName));
        }
        models.push_back(found->second);
    }
    return models;
}

} // namespace

fs::path OfflineDiarizerModels::defaultModelsDirectory() { return MLModelConfigurationUtils::defaultModelsDirectory(); }

OfflineDiarizerModels OfflineDiarizerModels::load(const std::optional<fs::path>& directory,
                                                  const std::optional<platform::ml::ModelConfiguration>& configuration,
                                                  const ProgressHandler& progressHandler, const ModelHub& hub) {
    const fs::path root = directory ? *directory : defaultModelsDirectory();
    logger().info("Loading offline diarization models from " + root.string());
    const auto start = std::chrono::steady_clock::now();
    const ComputeUnits units = configuration ? configuration->computeUnits : ComputeUnits::all;
    // The order here fixes the indices read below: 0 is segmentation, 1 is embedding, 2 is PLDA
    // rho.
    const auto main = loadGroup({{Names::segmentationFile, Names::segmentation},
                                 {Names::embeddingFile, Names::embedding},
                                 {Names::pldaRhoFile, Names::pldaRho}},
                                root, units, progressHandler, hub);
    // A failure in the main group throws before this request is made, so the filterbank is never
    // fetched then.
    const auto fbank = loadGroup({{Names::fbankFile, Names::fbank}}, root, ComputeUnits::cpuOnly, progressHandler, hub);
    // Read only after both model groups have loaded; its errors propagate unchanged.
    auto psi = PldaPsiFile::load(root);
    const double duration = platform::core::secondsSince(start);
    logger().info(
        platform::core::concatenated({"Offline diarization models ready (compile: ", fixedDecimalText(duration, 3),
                                      "s, computeUnits: segmentation/embedding/plda=", unitsName(units),
                                      ", fbank=", unitsName(ComputeUnits::cpuOnly), ")"}));
    return OfflineDiarizerModels{.segmentationModel = main[0],
                                 .fbankModel = fbank[0],
                                 .embeddingModel = main[1],
                                 .pldaRhoModel = main[2],
                                 .pldaPsi = std::move(psi),
                                 .compilationDuration = duration};
}

} // namespace quorl
