/*
 * Finds, fetches and loads the SenseVoice model set. download checks modelsExist to see whether
 * the folder under the models root already holds the precision's compiled bundles and vocabulary.
 * If it does not, or when forced after deleting the folder, it asks the hub for the repository
 * variant named by the precision. load opens the preprocessor on the CPU and the encoder on units
 * chosen by the precision, and reuses the Paraformer vocabulary reader. downloadAndLoad chains the
 * two without force.
 */
#include "QuorlAudio/asr/other/SenseVoiceModels.hpp"

#include "QuorlAudio/asr/other/ModelFolder.hpp"
#include "QuorlAudio/asr/other/ParaformerModels.hpp"
#include "QuorlAudio/foundation/AppLogger.hpp"
#include "QuorlAudio/models/ModelHub.hpp"
#include "QuorlAudio/models/ModelNamesRecognition.hpp"
#include "QuorlAudio/models/repo/Repo.hpp"

#include "platform/core/Concatenated.hpp"
#include "platform/sys/PathPresence.hpp"

#include <optional>
#include <string>
#include <system_error>

namespace quorl {
namespace {

namespace fs = std::filesystem;
namespace names = ModelNames::SenseVoice;
using platform::core::concatenated;
using platform::ml::ComputeUnits;
using platform::ml::ModelConfiguration;

// Delegates to the shared folder loader, labelled with the family name.
std::shared_ptr<platform::ml::Model> loadModel(std::string_view named, const fs::path& from,
                                               const ModelConfiguration& configuration) {
    return loadFolderModel("SenseVoice", named, from, configuration);
}

} // namespace

const AppLogger& SenseVoiceModels::logger() {
    static const AppLogger instance("SenseVoiceModels");
    return instance;
}

fs::path SenseVoiceModels::download(const DownloadRequest& request, const ProgressHandler& progressHandler,
                                    const ModelHub& hub) {
    const auto [precision, force] = request;
    const fs::path root = modelsRootDirectory();
    const fs::path folder = root / folderName(Repo::senseVoiceSmall);
    if (force) {
        // Removal errors are ignored, so a folder that is missing or cannot be removed still goes
        // on to the download.
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    } else if (modelsExist(folder, precision)) {
        logger().info(concatenated({"SenseVoice models already present at: ", folder.string()}));
        return folder;
    }
    logger().info("Downloading SenseVoice models from HuggingFace...");
    // The hub writes into the root, and the folder is named after the same repository. The
    // precision's raw value is passed as the variant to choose its files.
    hub.download({.repo = Repo::senseVoiceSmall, .to = root, .variant = std::string(rawValue(precision))},
                 progressHandler);
    logger().info("Successfully downloaded SenseVoice models");
    return folder;
}

SenseVoiceModels SenseVoiceModels::load(const fs::path& from, SenseVoiceEncoderPrecision precision) {
    // A configuration with no function name; the preprocessor is pinned to the CPU.
    const ModelConfiguration cpuOnly{.computeUnits = ComputeUnits::cpuOnly, .functionName = std::nullopt};
    // The encoder's compute units depend on the precision.
    const ModelConfiguration encoderUnits{.computeUnits = encoderComputeUnits(precision), .functionName = std::nullopt};
    // Members load in declaration order: preprocessor, then encoder, then vocabulary. A throw from
    // any of them returns no set.
    SenseVoiceModels models{
        .preprocessor = loadModel(names::preprocessor, from, cpuOnly),
        .encoder = loadModel(encoderBaseName(precision), from, encoderUnits),
        .vocabulary = ParaformerModels::loadVocabulary(from),
    };
    logger().info(concatenated({"Loaded SenseVoice (encoder: ", rawValue(precision),
                                ", vocab: ", std::to_string(models.vocabulary.size()), ")"}));
    return models;
}

SenseVoiceModels SenseVoiceModels::downloadAndLoad(SenseVoiceEncoderPrecision precision,
                                                   const ProgressHandler& progressHandler, const ModelHub& hub) {
    return load(download({.precision = precision}, progressHandler, hub), precision);
}

// Only compiled bundles count, so a folder holding only ".mlpackage" forms is downloaded again.
bool SenseVoiceModels::modelsExist(const fs::path& at, SenseVoiceEncoderPrecision precision) {
    return compiledModelExists(at, names::preprocessor) && compiledModelExists(at, encoderBaseName(precision)) &&
           platform::sys::isPresent(at / std::string(names::vocabularyFile));
}

} // namespace quorl
