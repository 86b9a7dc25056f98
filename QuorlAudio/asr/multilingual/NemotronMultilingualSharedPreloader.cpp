/*
 * Builds one set of loaded models, configuration and tokenizer from a variant folder, for many
 * streams to share. The static preload takes the given configuration, or a CPU and Neural Engine
 * default, and runs a one-shot preloader. Its run reads "metadata.json", loads the required
 * encoder and then the decoder-side models, checks that some decoding path exists, and builds the
 * tokenizer. Each model is taken from its compiled ".mlmodelc" form when that is present;
 * otherwise it is compiled from its ".mlpackage" and the temporary compiled copy is deleted. Any
 * failure is thrown as a processing error, so no partial set is ever returned.
 */
#include "QuorlAudio/asr/multilingual/NemotronMultilingualSharedPreloader.hpp"

#include "QuorlAudio/asr/batch/ASRError.hpp"
#include "QuorlAudio/asr/multilingual/NemotronMultilingualModelBundles.hpp"
#include "QuorlAudio/foundation/MLModelConfigurationUtils.hpp"
#include "platform/ml/CompileModel.hpp"
#include "platform/ml/StatefulModels.hpp"
#include "platform/sys/FileRemoval.hpp"
#include "platform/sys/PathPresence.hpp"

#include <utility>

namespace quorl {
namespace {

namespace fs = std::filesystem;

// These are the folder names of a model's two on-disk forms. For example, stem "joint" gives
// "joint.mlmodelc" and "joint.mlpackage".
std::string compiledName(const std::string& stem) { return stem + ".mlmodelc"; }
std::string packageName(const std::string& stem) { return stem + ".mlpackage"; }

// An encoder counts as stateful only when the platform supports stateful models and its
// description declares at least one state. Each stream then makes its own state from it.
bool hasState(const platform::ml::Model& encoder) {
    return platform::ml::statefulModelsSupported() && !encoder.description().stateDescriptionsByName.empty();
}

// Any one of the three fused decoder-joint variants is enough to decode. The bare decoder and
// joint pair is checked separately by checkDecodePath.
bool hasFusedModel(const SharedNemotronMultilingualModels& set) {
    return set.models.decoderJoint || set.models.decoderJointArgmax || set.models.decoderJointNoEncProj;
}

} // namespace

SharedNemotronMultilingualModels
NemotronMultilingualSharedPreloader::preload(const fs::path& directory,
                                             const std::optional<platform::ml::ModelConfiguration>& configuration) {
    // With no configuration given, the CPU and Neural Engine default is used. The preloader object
    // lives only for this one call.
    return NemotronMultilingualSharedPreloader(directory, configuration
                                                              ? *configuration
                                                              : MLModelConfigurationUtils::defaultConfiguration(
                                                                    platform::ml::ComputeUnits::cpuAndNeuralEngine))
        .run();
}

NemotronMultilingualSharedPreloader::NemotronMultilingualSharedPreloader(fs::path directory,
                                                                         platform::ml::ModelConfiguration configuration)
    : logger_("NemotronMultilingualStreaming"), directory_(std::move(directory)),
      configuration_(std::move(configuration)) {}

SharedNemotronMultilingualModels NemotronMultilingualSharedPreloader::run() {
    logger_.info("Preloading shared Nemotron multilingual models from " + directory_.string() + "...");
    // Checked before anything is loaded, so a folder without metadata fails at once, with the path
    // in the message.
    const fs::path metadata = directory_ / "metadata.json";
    if (!platform::sys::isPresent(metadata)) {
        throw ASRError::processingFailed("metadata.json not found at " + metadata.string() + ".");
    }
    SharedNemotronMultilingualModels set;
    // The metadata read here gives the chunk size, vocabulary and prompt count logged below, and
    // the language tag ids the tokenizer needs.
    set.config = NemotronMultilingualStreamingConfig::read(metadata);
    set.mlConfiguration = configuration_;
    logger_.info("Loaded multilingual config: " + std::to_string(set.config.chunkMs) + "ms chunks, vocab=" +
                 std::to_string(set.config.vocabSize) + ", " + std::to_string(set.config.numPrompts) + " prompts");
    // The encoder is the only required model: if neither form is present, loadShared throws.
    set.models.encoder = loadShared("encoder.mlmodelc", "encoder.mlpackage", configuration_);
    set.encoderIsStateful = hasState(*set.models.encoder);
    if (set.encoderIsStateful) {
        logger_.info("Encoder has MLState \u2014 per-stream state will be allocated on consumer init");
    }
    // The decode path is checked only after every decoder-side model has had its chance to load,
    // because the check weighs them together.
    loadDecoderSide(set);
    checkDecodePath(set);
    set.tokenizer = std::make_shared<const NemotronMultilingualTokenizer>(directory_ / "tokenizer.json",
                                                                          set.config.langTagTokenIds);
    logger_.info("Shared models preload complete \u2014 ready for N consumers");
    return set;
}

// Only the most fused decoder-joint model is loaded: argmax, then the one fed projected frames, then merged.
void NemotronMultilingualSharedPreloader::loadDecoderSide(SharedNemotronMultilingualModels& set) const {
    // The bare decoder and joint load on their own, independently of the fused variants, and may
    // sit beside any of them.
    set.models.decoder = loadOptional("decoder", configuration_);
    set.models.joint = loadOptional("joint", configuration_);
    set.models.decoderJointArgmax = loadOptional("decoder_joint_argmax", configuration_);
    if (!set.models.decoderJointArgmax) {
        set.models.decoderJointNoEncProj = loadOptional("decoder_joint_noencproj", configuration_);
    }
    if (!set.models.decoderJointArgmax && !set.models.decoderJointNoEncProj) {
        set.models.decoderJoint = loadOptional("decoder_joint", configuration_);
    }
    // The batched joint is loaded with a configuration that computeUnitOverride derives from the
    // named variable and the base configuration. This lets it differ from the other models.
    const auto batchedConfiguration =
        NemotronMultilingualModelBundles::computeUnitOverride("QUORLAUDIO_JOINT_BATCHED_CU", configuration_, logger_);
    set.models.jointNoEncProjBatched = loadOptional("joint_noencproj_batched", batchedConfiguration);
}

// Enforces two rules. First, some decode path must exist. Second, the batched joint needs both
// bare models beside it. For example, a folder holding only decoder_joint_argmax passes and logs
// the fused-only message, while one with joint_noencproj_batched and only a bare decoder is
// rejected.
void NemotronMultilingualSharedPreloader::checkDecodePath(const SharedNemotronMultilingualModels& set) const {
    const bool barePair = set.models.decoder && set.models.joint;
    if (!hasFusedModel(set) && !barePair) {
        throw ASRError::processingFailed("No decode path in " + directory_.string() +
                                         ": provide a fused decoder_joint (B1/B3) "
                                         "or both bare decoder.mlmodelc + joint.mlmodelc.");
    }
    if (set.models.jointNoEncProjBatched && !barePair) {
        throw ASRError::processingFailed(
            "Smart-spec asset joint_noencproj_batched present but bare decoder/joint missing \u2014 K=4 needs "
            "both. Either add them or remove the smart-spec asset.");
    }
    // A single bare decoder or joint next to a fused model passes without any message.
    if (!set.models.jointNoEncProjBatched && !set.models.decoder && !set.models.joint) {
        logger_.info("Lean B1 ship: bare decoder/joint omitted; using fused decode path only.");
    }
}

std::shared_ptr<platform::ml::Model>
NemotronMultilingualSharedPreloader::loadShared(const std::string& compiledName, const std::string& packageName,
                                                const platform::ml::ModelConfiguration& configuration) const {
    // When both forms exist, the compiled form wins and no compilation takes place.
    if (platform::sys::isPresent(directory_ / compiledName)) {
        return platform::ml::Model::load(directory_ / compiledName, configuration);
    }
    if (platform::sys::isPresent(directory_ / packageName)) {
        return loadCompiledPackage(directory_ / packageName, configuration);
    }
    throw ASRError::processingFailed("Neither " + compiledName + " nor " + packageName + " found in " +
                                     directory_.string());
}

std::shared_ptr<platform::ml::Model>
NemotronMultilingualSharedPreloader::loadOptional(const std::string& stem,
                                                  const platform::ml::ModelConfiguration& configuration) const {
    // The same precedence as loadShared applies, but absence is not an error: null is returned and
    // callers test the pointer.
    if (platform::sys::isPresent(directory_ / compiledName(stem))) {
        auto model = platform::ml::Model::load(directory_ / compiledName(stem), configuration);
        logger_.info("Loaded shared " + compiledName(stem));
        return model;
    }
    if (platform::sys::isPresent(directory_ / packageName(stem))) {
        auto model = loadCompiledPackage(directory_ / packageName(stem), configuration);
        logger_.info("Compiled + loaded shared " + packageName(stem));
        return model;
    }
    return nullptr;
}

// The loaded model no longer needs its compiled copy, which the compiler puts beside the package: left there,
// every preload would add one more.
std::shared_ptr<platform::ml::Model>
NemotronMultilingualSharedPreloader::loadCompiledPackage(const fs::path& package,
                                                         const platform::ml::ModelConfiguration& configuration) {
    // The compiled copy is written beside the package, and its path is returned.
    const fs::path compiled = platform::ml::compileModel(package);
    try {
        auto model = platform::ml::Model::load(compiled, configuration);
        platform::sys::removeIgnoringFailure(compiled);
        return model;
    } catch (...) {
        platform::sys::removeIgnoringFailure(compiled);
        throw;
    }
}

} // namespace quorl
