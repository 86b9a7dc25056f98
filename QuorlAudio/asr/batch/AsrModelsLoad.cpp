/*
 * Implements AsrModels::load. Each model of the chosen version is loaded one file at a time
 * through the supplied hub loader, and the front end, decoder and joint must all come back. For
 * tdtCtc110m an optional CTC head is added before the vocabulary is read. SingleFileLoads carries
 * what every per-file hub call shares, so the front-end and CTC-head helpers issue requests with
 * the same root and progress handler. A split front end loads the preprocessor on the CPU alone
 * and the encoder on its own or the configuration's units, while a fused one loads only the
 * preprocessor.
 */
#include "QuorlAudio/asr/batch/AsrModels.hpp"

#include "QuorlAudio/asr/batch/AsrModelsError.hpp"
#include "QuorlAudio/foundation/AppLogger.hpp"
#include "QuorlAudio/models/ModelNamesRecognition.hpp"
#include "QuorlAudio/models/RetryPolicy.hpp"
#include "platform/core/Concatenated.hpp"
#include "platform/core/Error.hpp"

#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

namespace quorl {
namespace {

namespace fs = std::filesystem;
using platform::core::concatenated;
using platform::ml::ComputeUnits;
using platform::ml::Model;

// One model file to load and the processor units to load it for.
struct ModelSpec {
    std::string fileName;
    ComputeUnits computeUnits;
};

// What every single-file load of one `load` call shares.
struct SingleFileLoads {
    AsrModelVersion version;
    ParakeetEncoderPrecision encoderPrecision;
    // modelsRoot of the caller's folder, the same root for every file.
    fs::path root;
    // Derived from version and encoder precision; the CTC head request passes no variant instead.
    std::optional<std::string> variant;
    // Held by reference, so a SingleFileLoads must not outlive the load call that built it.
    const ProgressHandler& progressHandler;
    const AsrModels::ModelHubLoader& loadModels;

    // The model of `fileName` from the version's repository, or null when the hub's answer lacks it.
    std::shared_ptr<Model> load(const std::string& fileName, ComputeUnits computeUnits) const {
        // One file per hub call, so a file missing from the answer shows up as a null for that
        // name alone.
        return modelIn(loadModels(repo(version), {fileName}, root, computeUnits, variant, progressHandler), fileName);
    }

    static std::shared_ptr<Model> modelIn(const AsrModels::LoadedModels& models, const std::string& fileName) {
        const auto found = models.find(fileName);
        return found == models.end() ? nullptr : found->second;
    }
};

// The names of the log lines, including codes outside the four cases.
std::string computeUnitsName(ComputeUnits computeUnits) {
    // A code outside the range from cpuOnly to cpuAndNeuralEngine is shown as "unknown(" plus the
    // number, instead of going through description.
    const int code = platform::ml::rawValue(computeUnits);
    if (code < platform::ml::rawValue(ComputeUnits::cpuOnly) ||
        code > platform::ml::rawValue(ComputeUnits::cpuAndNeuralEngine)) {
        return concatenated({"unknown(", std::to_string(code), ")"});
    }
    return platform::ml::description(computeUnits);
}

// The split front end runs its preprocessor on the CPU alone; the fused one follows the configuration.
std::vector<ModelSpec> frontEndSpecs(const SingleFileLoads& loads, ComputeUnits configurationUnits,
                                     std::optional<ComputeUnits> encoderComputeUnits) {
    const std::string preprocessor = preprocessorFileName(loads.version);
    const auto encoder = encoderFileName(loads.version, loads.encoderPrecision);
    // A version without an encoder file has a fused front end, whose preprocessor uses the
    // configuration's units.
    if (!encoder) {
        return {ModelSpec{.fileName = preprocessor, .computeUnits = configurationUnits}};
    }
    // For example, with encoderComputeUnits absent and a configuration of cpuAndNeuralEngine, the
    // preprocessor loads cpuOnly and the encoder cpuAndNeuralEngine.
    return {ModelSpec{.fileName = preprocessor, .computeUnits = ComputeUnits::cpuOnly},
            ModelSpec{.fileName = *encoder, .computeUnits = encoderComputeUnits.value_or(configurationUnits)}};
}

struct FrontEnd {
    std::shared_ptr<Model> preprocessor;
    // Null for the fused version.
    std::shared_ptr<Model> encoder;
};

FrontEnd loadFrontEnd(const SingleFileLoads& loads, ComputeUnits configurationUnits,
                      std::optional<ComputeUnits> encoderComputeUnits, const AppLogger& logger) {
    // Models are collected by file name; a file absent from the hub's answer is skipped here and
    // caught by the checks below.
    AsrModels::LoadedModels kept;
    for (const auto& spec : frontEndSpecs(loads, configurationUnits, encoderComputeUnits)) {
        if (auto model = loads.load(spec.fileName, spec.computeUnits)) {
            kept.insert_or_assign(spec.fileName, std::move(model));
            logger.info(
                concatenated({"Loaded ", spec.fileName, " with compute units: ", computeUnitsName(spec.computeUnits)}));
        }
    }
    FrontEnd frontEnd{.preprocessor = SingleFileLoads::modelIn(kept, preprocessorFileName(loads.version)),
                      .encoder = nullptr};
    // The preprocessor is required in both shapes of front end.
    if (!frontEnd.preprocessor) {
        throw AsrModelsError::loadingFailed("Failed to load preprocessor model");
    }
    // The encoder is checked only for versions that have one, so a fused front end keeps encoder
    // null.
    if (const auto encoder = encoderFileName(loads.version, loads.encoderPrecision)) {
        frontEnd.encoder = SingleFileLoads::modelIn(kept, *encoder);
        if (!frontEnd.encoder) {
            throw AsrModelsError::loadingFailed("Failed to load encoder model (required for split frontend)");
        }
    }
    return frontEnd;
}

// Looks for the head file directly in the model folder and loads it without the hub, with
// low-precision accumulation off.
std::shared_ptr<Model> localCtcHead(const fs::path& folder, ComputeUnits computeUnits, const AppLogger& logger) {
    const fs::path path = folder / std::string(ModelNames::ASR::ctcHeadFile);
    std::error_code unreadable;
    if (!fs::exists(path, unreadable)) {
        return nullptr;
    }
    try {
        auto model = Model::load(path, platform::ml::ModelConfiguration{.computeUnits = computeUnits,
                                                                        .allowLowPrecisionAccumulationOnGPU = false,
                                                                        .functionName = std::nullopt});
        logger.info("[Beta] Loaded CTC head model from local directory");
        return model;
    } catch (...) {
        logger.warning("CTC head model found but failed to load: " + path.string());
        return nullptr;
    }
}

// The head lives in the CTC repository, which context biasing caches for itself: a hub without the head
// answers with a missing-file error, which the hub does not take for a damaged cache, so that folder stays.
// A cancellation still ends the load; only failures are forgiven.
std::shared_ptr<Model> hubCtcHead(const SingleFileLoads& loads, ComputeUnits computeUnits, const AppLogger& logger) {
    // Requested from the CTC repository with no variant, but under the same root as the other
    // models.
    const std::string fileName(ModelNames::ASR::ctcHeadFile);
    try {
        auto model = SingleFileLoads::modelIn(loads.loadModels(Repo::parakeetCtc110m, {fileName}, loads.root,
                                                               computeUnits, std::nullopt, loads.progressHandler),
                                              fileName);
        if (model) {
            logger.info("[Beta] Loaded CTC head model from HF repo");
        }
        return model;
    } catch (...) {
        const auto failure = std::current_exception();
        // Cancellations are rethrown so the whole load stops; every other failure leaves the head
        // null.
        if (RetryPolicy::isCancellation(failure)) {
            throw;
        }
        logger.warning("CTC head model not available: " + platform::core::describe(failure));
        return nullptr;
    }
}

std::shared_ptr<Model> loadCtcHead(const SingleFileLoads& loads, ComputeUnits computeUnits, const fs::path& from,
                                   const AppLogger& logger) {
    // A local file wins; the hub is asked only when there is none or it fails to load.
    if (auto model = localCtcHead(modelFolder(loads.version, from), computeUnits, logger)) {
        return model;
    }
    return hubCtcHead(loads, computeUnits, logger);
}

std::string missingJointMessage(AsrModelVersion version) {
    const std::string joint = jointFileName(version);
    // Only v3 gets the hint about deleting the models directory.
    if (version != AsrModelVersion::v3) {
        return "Failed to load joint model " + joint;
    }
    return concatenated({"Failed to load joint model ", joint,
                         " (required for v3; delete the models directory to force a fresh download)"});
}

} // namespace

// Loads in a fixed order: front end, decoder, joint, the CTC head for tdtCtc110m only, then the
// vocabulary. The first missing required model or vocabulary problem throws, and no AsrModels is
// returned.
AsrModels AsrModels::load(const fs::path& from, const LoadOptions& options, const ProgressHandler& progressHandler,
                          const ModelHubLoader& loadModels) {
    const auto& [configuration, version, encoderPrecision, encoderComputeUnits] = options;
    logger().info("Loading ASR models from: " + from.string());
    // The defaults apply when options carry no configuration; this value is also what the result
    // records.
    const auto chosen = configuration.value_or(defaultConfiguration());
    // Used for the decoder, joint and CTC head; only the encoder may take its own units.
    const ComputeUnits units = chosen.computeUnits;
    const SingleFileLoads loads{.version = version,
                                .encoderPrecision = encoderPrecision,
                                .root = modelsRoot(from),
                                .variant = modelVariant(version, encoderPrecision),
                                .progressHandler = progressHandler,
                                .loadModels = loadModels};
    auto frontEnd = loadFrontEnd(loads, units, encoderComputeUnits, logger());
    auto decoder = loads.load(decoderFileName(version), units);
    if (!decoder) {
        throw AsrModelsError::loadingFailed("Failed to load decoder model");
    }
    auto joint = loads.load(jointFileName(version), units);
    if (!joint) {
        throw AsrModelsError::loadingFailed(missingJointMessage(version));
    }
    logger().info("Loaded " + jointFileName(version));
    auto head = version == AsrModelVersion::tdtCtc110m ? loadCtcHead(loads, units, from, logger()) : nullptr;
    auto vocabulary = loadVocabulary(from, version);
    logger().info("Successfully loaded all ASR models with optimized compute units");
    // configuration holds the chosen configuration; an encoder units override is not recorded in
    // it.
    return AsrModels{.encoder = std::move(frontEnd.encoder),
                     .preprocessor = std::move(frontEnd.preprocessor),
                     .decoder = std::move(decoder),
                     .joint = std::move(joint),
                     .ctcHead = std::move(head),
                     .configuration = chosen,
                     .vocabulary = std::move(vocabulary),
                     .version = version};
}

AsrModels AsrModels::loadFromCache(const std::optional<platform::ml::ModelConfiguration>& configuration,
                                   AsrModelVersion version, std::optional<ComputeUnits> encoderComputeUnits,
                                   const ProgressHandler& progressHandler, const ModelHub& hub) {
    // The LoadOptions default supplies the int8 encoder precision.
    return load(defaultCacheDirectory(version),
                {.configuration = configuration, .version = version, .encoderComputeUnits = encoderComputeUnits},
                progressHandler, hubLoader(hub));
}

} // namespace quorl
