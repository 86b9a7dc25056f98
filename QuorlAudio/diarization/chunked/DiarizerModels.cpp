/*
 * Obtains the chunked diarizer's segmentation and embedding models and records how long that took.
 * The models come either through ModelHub, which fetches and loads the diarizer repository, or
 * from two local compiled model paths. All hub-backed entry points run the same download path, and
 * the hub receives only the compute units. The local load passes the whole configuration.
 */
#include "QuorlAudio/diarization/chunked/DiarizerModels.hpp"

#include "QuorlAudio/foundation/AppLogger.hpp"
#include "QuorlAudio/foundation/DiarizerError.hpp"
#include "QuorlAudio/foundation/MLModelConfigurationUtils.hpp"
#include "QuorlAudio/models/ModelHub.hpp"
#include "QuorlAudio/models/ModelNamesDiarization.hpp"
#include "platform/sys/Environment.hpp"

#include <chrono>
#include <vector>

namespace quorl {
namespace {

namespace fs = std::filesystem;
using platform::ml::ComputeUnits;
using platform::ml::ModelConfiguration;

double secondsFrom(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The folder holding the given one: "/data/models/diarizer" and "/data/models/diarizer/" both give "/data/models".
fs::path modelsRootOf(const fs::path& directory) {
    return directory.has_filename() ? directory.parent_path() : directory.parent_path().parent_path();
}

std::shared_ptr<platform::ml::Model> modelNamed(const ModelHub::LoadedModels& models, std::string_view name) {
    // A name missing from the hub's answer, or mapped to a null model, is reported as a failed
    // download.
    const auto found = models.find(std::string(name));
    if (found == models.end() || !found->second) {
        throw DiarizerError::modelDownloadFailed();
    }
    return found->second;
}

} // namespace

DiarizerModels DiarizerModels::download(const std::optional<fs::path>& to,
                                        const std::optional<ModelConfiguration>& configuration,
                                        const ProgressHandler& progressHandler, const ModelHub& hub) {
    AppLogger("DiarizerModels").info("Checking for diarizer models...");
    // The clock starts before the hub call, so compilationDuration includes any download as well
    // as loading.
    const auto start = std::chrono::steady_clock::now();
    const fs::path directory = to ? *to : defaultModelsDirectory();
    // Only computeUnits survive from the configuration; the low-precision and function settings
    // never reach the hub.
    const ComputeUnits computeUnits = (configuration ? *configuration : defaultConfiguration()).computeUnits;
    // The names come from a std::set, so the hub receives them in sorted order.
    const auto& names = requiredModelNames();
    const auto models = hub.loadModels({.repo = Repo::diarizer,
                                        .modelNames = std::vector<std::string>(names.begin(), names.end()),
                                        .directory = modelsRootOf(directory),
                                        .computeUnits = computeUnits},
                                       progressHandler);
    auto segmentation = modelNamed(models, ModelNames::Diarizer::segmentationFile);
    auto embedding = modelNamed(models, ModelNames::Diarizer::embeddingFile);
    return {.segmentationModel = std::move(segmentation),
            .embeddingModel = std::move(embedding),
            .compilationDuration = secondsFrom(start)};
}

DiarizerModels DiarizerModels::load(const std::optional<fs::path>& from,
                                    const std::optional<ModelConfiguration>& configuration,
                                    const ProgressHandler& progressHandler, const ModelHub& hub) {
    // Identical to download; whether anything is fetched is left to the hub call.
    return download(from, configuration, progressHandler, hub);
}

DiarizerModels DiarizerModels::downloadIfNeeded(const std::optional<fs::path>& to,
                                                const std::optional<ModelConfiguration>& configuration,
                                                const ProgressHandler& progressHandler, const ModelHub& hub) {
    // Also identical to download.
    return download(to, configuration, progressHandler, hub);
}

DiarizerModels DiarizerModels::load(const fs::path& localSegmentationModel, const fs::path& localEmbeddingModel,
                                    const std::optional<ModelConfiguration>& configuration) {
    AppLogger("DiarizerModels").info("Loading predownloaded models");
    const ModelConfiguration resolved = configuration ? *configuration : defaultConfiguration();
    // Timing starts after logging and configuration resolution, so it covers only the two model
    // loads.
    const auto start = std::chrono::steady_clock::now();
    // The segmentation model loads first; if that throws, the embedding model is never loaded.
    auto segmentation = platform::ml::Model::load(localSegmentationModel, resolved);
    auto embedding = platform::ml::Model::load(localEmbeddingModel, resolved);
    return {.segmentationModel = std::move(segmentation),
            .embeddingModel = std::move(embedding),
            .compilationDuration = secondsFrom(start)};
}

fs::path DiarizerModels::defaultModelsDirectory() {
    // The diarizer's folder under the shared models directory. modelsRootOf turns it back into
    // that directory before it reaches the hub.
    return MLModelConfigurationUtils::defaultModelsDirectory(Repo::diarizer);
}

ModelConfiguration DiarizerModels::defaultConfiguration() {
    // A build machine, told apart by "CI", runs on the neural engine and the CPU.
    const bool onBuildMachine = platform::sys::environmentValue("CI").has_value();
    // Off a build machine every compute unit is allowed. Low-precision GPU accumulation is on in
    // both cases.
    return ModelConfiguration{.computeUnits = onBuildMachine ? ComputeUnits::cpuAndNeuralEngine : ComputeUnits::all,
                              .allowLowPrecisionAccumulationOnGPU = true,
                              .functionName = std::nullopt};
}

const std::set<std::string>& DiarizerModels::requiredModelNames() { return ModelNames::Diarizer::requiredModels(); }

} // namespace quorl
