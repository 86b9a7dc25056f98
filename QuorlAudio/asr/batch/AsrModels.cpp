/*
 * Holds the AsrModels helpers that keep no download or hub state of their own: the shared logger,
 * the adapter from a ModelHub to a ModelHubLoader, the default and optimised model configurations,
 * the cache folder lookup and vocabulary parsing. loadVocabulary reads the version's vocabulary
 * file from its model folder and hands the parsed array or object to tokenVocabulary. It throws an
 * AsrModelsError for a missing, unparsable or oddly shaped file.
 */
#include "QuorlAudio/asr/batch/AsrModels.hpp"

#include "QuorlAudio/asr/batch/AsrModelsError.hpp"
#include "QuorlAudio/foundation/AppLogger.hpp"
#include "QuorlAudio/foundation/MLModelConfigurationUtils.hpp"
#include "QuorlAudio/foundation/TokenVocabulary.hpp"
#include "QuorlAudio/models/ModelHub.hpp"
#include "QuorlAudio/models/ModelNamesRecognition.hpp"
#include "platform/core/Concatenated.hpp"
#include "platform/sys/Environment.hpp"
#include "platform/sys/WholeFile.hpp"

#include <nlohmann/json.hpp>

#include <optional>
#include <string_view>
#include <system_error>
#include <utility>

namespace quorl {
namespace {

namespace fs = std::filesystem;
using platform::core::concatenated;
using Vocabulary = std::unordered_map<int, std::string>;

} // namespace

const AppLogger& AsrModels::logger() {
    // A function-local static, built on first use and shared by every caller.
    static const AppLogger instance("AsrModels");
    return instance;
}

AsrModels::ModelHubLoader AsrModels::hubLoader(const ModelHub& hub) {
    // Packs the loose arguments into the hub's request struct; the returned function refers to hub
    // and does not own it.
    return [&hub](Repo repo, const std::vector<std::string>& modelNames, const fs::path& directory,
                  platform::ml::ComputeUnits computeUnits, const std::optional<std::string>& variant,
                  const ProgressHandler& progressHandler) {
        return hub.loadModels({.repo = repo,
                               .modelNames = modelNames,
                               .directory = directory,
                               .computeUnits = computeUnits,
                               .variant = variant},
                              progressHandler);
    };
}

const std::set<std::string>& AsrModels::requiredModelNames() { return ModelNames::ASR::requiredModels(); }

platform::ml::ModelConfiguration AsrModels::defaultConfiguration() {
    return MLModelConfigurationUtils::defaultConfiguration(platform::ml::ComputeUnits::cpuAndNeuralEngine);
}

platform::ml::ModelConfiguration AsrModels::optimizedConfiguration(bool enableFP16) {
    // Build machines have no neural engine to offer, so there the CPU alone is the honest choice.
    const bool onBuildMachine = platform::sys::environmentValue("CI").has_value();
    // enableFP16 sets only low-precision accumulation on the GPU; the choice of processing units
    // does not depend on it.
    return platform::ml::ModelConfiguration{
        .computeUnits =
            onBuildMachine ? platform::ml::ComputeUnits::cpuOnly : platform::ml::ComputeUnits::cpuAndNeuralEngine,
        .allowLowPrecisionAccumulationOnGPU = enableFP16,
        .functionName = std::nullopt,
    };
}

platform::ml::PredictionOptions AsrModels::optimizedPredictionOptions() {
    return platform::ml::PredictionOptions{.outputBackings = {}};
}

fs::path AsrModels::defaultCacheDirectory(AsrModelVersion version) {
    return MLModelConfigurationUtils::defaultModelsDirectory(repo(version));
}

Vocabulary AsrModels::loadVocabulary(const fs::path& from, AsrModelVersion version) {
    const fs::path path = modelFolder(version, from) / vocabularyFileName(version);
    // The error_code overload makes an unreadable path count as missing instead of throwing.
    std::error_code unreadable;
    if (!fs::exists(path, unreadable)) {
        logger().warning(concatenated({"Vocabulary file not found at ", path.string(),
                                       ". Please ensure the vocab file is downloaded with the models."}));
        throw AsrModelsError::modelNotFound(vocabularyFileName(version), path);
    }
    // Logs the detailed reason but returns an error with a fixed message, which the caller throws.
    const auto parsingFailed = [&path](std::string_view reason) {
        logger().error(concatenated({"Failed to load or parse vocabulary file at ", path.string(), ": ", reason}));
        return AsrModelsError::loadingFailed("Vocabulary parsing failed");
    };
    nlohmann::json document;
    try {
        // Failures to read the file and failures to parse it both land in the catch below.
        document = nlohmann::json::parse(platform::sys::wholeFile(path));
    } catch (const std::exception& failure) {
        throw parsingFailed(failure.what());
    }
    // A scalar top level is rejected before tokenVocabulary sees it.
    if (!document.is_array() && !document.is_object()) {
        throw parsingFailed("The top level of the document is neither an array nor an object");
    }
    // An empty result means the array or object did not yield a vocabulary.
    auto vocabulary = tokenVocabulary(document);
    if (!vocabulary) {
        throw AsrModelsError::loadingFailed("Vocabulary file has unexpected format");
    }
    logger().info(
        concatenated({"Loaded vocabulary with ", std::to_string(vocabulary->size()), " tokens from ", path.string()}));
    return std::move(*vocabulary);
}

} // namespace quorl
