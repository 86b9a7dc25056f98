/*
 * Loads or adopts the models a multilingual stream decodes with. loadModels reads metadata.json
 * and installs its configuration, which empties the previous model set. It then loads the encoder
 * and the decoder-side models in table order, sets the batched joint width, the tokenizer,
 * prediction options and reusable step buffers, and runs a warmup. loadFromShared follows the same
 * order but takes models, tokenizer and configuration from a shared set instead of disk, and skips
 * the warmup. Prediction options and step buffers are always made after the models are in place,
 * because they depend on them.
 */
#include "QuorlAudio/asr/multilingual/NemotronMultilingualModelLoader.hpp"

#include "QuorlAudio/asr/batch/ASRError.hpp"
#include "QuorlAudio/asr/multilingual/NemotronMultilingualModelBundles.hpp"
#include "QuorlAudio/asr/multilingual/NemotronMultilingualWarmup.hpp"
#include "QuorlAudio/foundation/MLModelConfigurationUtils.hpp"
#include "platform/ml/StatefulModels.hpp"
#include "platform/sys/Environment.hpp"
#include "platform/sys/PathPresence.hpp"

#include <array>
#include <exception>
#include <utility>

namespace quorl {
namespace {

namespace fs = std::filesystem;
using platform::ml::DataType;
using platform::ml::MultiArray;
using ModelField = std::shared_ptr<platform::ml::Model> NemotronMultilingualModels::*;

// The width of a projected encoder frame in every model of the family, whatever the metadata says.
constexpr std::size_t projectedWidth = 640;

// A decoder-side model: its file stem, where it goes, the variable choosing its compute units (none: the
// loader's configuration as it is), when it is wanted, and the line that reports it.
struct OptionalModel {
    const char* name;
    ModelField field;
    const char* computeUnitVariable;
    bool (*wanted)(const NemotronMultilingualModels&);
    const char* loadedLine;
};

// Wanted whenever its bundle is present.
bool always(const NemotronMultilingualModels&) { return true; }

// Only the most fused decoder-joint model is loaded: argmax, then the one fed projected frames, then merged.
bool noArgmaxModel(const NemotronMultilingualModels& models) { return !models.decoderJointArgmax; }
// The merged decoder-joint is loaded only if neither other fused model was.
bool noOtherFusedModel(const NemotronMultilingualModels& models) {
    return !models.decoderJointArgmax && !models.decoderJointNoEncProj;
}

// Order matters: each `wanted` check sees the fields filled by earlier entries. Because arg-max
// loads before the others, it shuts out the projection-fed and merged models. The decoder and
// joint are loaded whenever present, alongside any fused model.
const std::array<OptionalModel, 6> optionalModels{{
    {"decoder", &NemotronMultilingualModels::decoder, "QUORLAUDIO_DECODER_CU", always, nullptr},
    {"joint", &NemotronMultilingualModels::joint, "QUORLAUDIO_JOINT_CU", always, nullptr},
    {"decoder_joint_argmax", &NemotronMultilingualModels::decoderJointArgmax, "QUORLAUDIO_DECODERJOINT_CU", always,
     "Loaded decoder_joint_argmax \u2014 using triple-fusion inner-loop path"},
    {"decoder_joint_noencproj", &NemotronMultilingualModels::decoderJointNoEncProj, nullptr, noArgmaxModel,
     "Loaded decoder_joint_noencproj \u2014 using B3+B1 inner-loop path"},
    {"decoder_joint", &NemotronMultilingualModels::decoderJoint, nullptr, noOtherFusedModel,
     "Loaded decoder_joint \u2014 using merged inner-loop path"},
    {"joint_noencproj_batched", &NemotronMultilingualModels::jointNoEncProjBatched, "QUORLAUDIO_JOINT_BATCHED_CU",
     always, "Loaded joint_noencproj_batched \u2014 smart speculative-blank path available"},
}};

// For "joint" these give "joint.mlmodelc" and "joint.mlpackage", the two bundle forms looked for.
std::string compiledName(const std::string& name) { return name + ".mlmodelc"; }
std::string packageName(const std::string& name) { return name + ".mlpackage"; }

// A construction failure yields null instead of an exception. Callers treat null as "allocate per
// step".
std::shared_ptr<MultiArray> makeArrayOrNull(const MultiArray::Shape& shape, DataType dataType) {
    try {
        return std::make_shared<MultiArray>(shape, dataType);
    } catch (const std::exception&) {
        return nullptr;
    }
}

// A shared set has no prediction options; the stream keeps its own until it makes them for the adopted models,
// so a reset that fails in between leaves those of before.
NemotronMultilingualModels withPredictionOptionsOf(NemotronMultilingualModels models,
                                                   const NemotronMultilingualModels& stream) {
    models.encoderPredictionOptions = stream.encoderPredictionOptions;
    models.decoderPredictionOptions = stream.decoderPredictionOptions;
    models.jointPredictionOptions = stream.jointPredictionOptions;
    models.decoderJointPredictionOptions = stream.decoderJointPredictionOptions;
    models.decoderJointArgmaxPredictionOptions = stream.decoderJointArgmaxPredictionOptions;
    models.decoderJointNoEncProjPredictionOptions = stream.decoderJointNoEncProjPredictionOptions;
    models.jointNoEncProjBatchedPredictionOptions = stream.jointNoEncProjBatchedPredictionOptions;
    return models;
}

// Dimension 1 of the batched joint's "encoder_proj" input, when it declares one of at least 1.
std::optional<std::int64_t> batchWidthOf(const std::shared_ptr<platform::ml::Model>& batchedJoint) {
    if (!batchedJoint) {
        return std::nullopt;
    }
    const auto& inputs = batchedJoint->description().inputDescriptionsByName;
    const auto input = inputs.find("encoder_proj");
    if (input == inputs.end() || !input->second.multiArrayConstraint) {
        return std::nullopt;
    }
    const auto& shape = input->second.multiArrayConstraint->shape;
    // A declared shape of [1, 4, 640] gives a width of 4. A shape of rank below 2, or a dimension
    // 1 below 1, gives none.
    if (shape.size() < 2 || shape[1] < 1) {
        return std::nullopt;
    }
    return static_cast<std::int64_t>(shape[1]);
}

} // namespace

// Without a configuration, models run with the default one restricted to CPU and Neural Engine.
NemotronMultilingualModelLoader::NemotronMultilingualModelLoader(
    std::optional<platform::ml::ModelConfiguration> configuration)
    : logger_("NemotronMultilingualStreaming"),
      mlConfiguration_(configuration ? *configuration
                                     : MLModelConfigurationUtils::defaultConfiguration(
                                           platform::ml::ComputeUnits::cpuAndNeuralEngine)) {}

void NemotronMultilingualModelLoader::loadModels(const fs::path& directory, NemotronMultilingualStream& stream) const {
    logger_.info("Loading Nemotron multilingual CoreML models from " + directory.string() + "...");
    const fs::path metadata = directory / "metadata.json";
    // The check runs before installConfiguration, so a missing file leaves the stream's
    // configuration and models untouched.
    if (!platform::sys::isPresent(metadata)) {
        throw ASRError::processingFailed("metadata.json not found at " + metadata.string() +
                                         ". The multilingual variant requires it for prompt_dictionary and "
                                         "lang_tag_token_ids.");
    }
    // Installing the configuration empties the model set. Everything loaded below therefore comes
    // from this directory only.
    installConfiguration(NemotronMultilingualStreamingConfig::read(metadata), stream);
    auto& setup = stream.setup();
    makeFrontEnds(setup);
    loadEncoder(directory, stream);
    loadOptionalModels(directory, setup.models);
    readBatchWidth(setup.models);
    // A stream whose switch is configured does not follow the variable, so there is nothing to report.
    if (!stream.tuning().smartSpeculative) {
        reportSmartSpeculative(setup.models);
    }
    // The tokenizer is given the tag ids from the just-read configuration.
    setup.tokenizer = std::make_shared<const NemotronMultilingualTokenizer>(directory / "tokenizer.json",
                                                                            setup.config.langTagTokenIds);
    stream.resetStates();
    // Options are built only after every model is loaded, since each is made from its own model.
    makePredictionOptions(setup.models);
    makeReusableInputs(setup);
    // Warmup runs last, once models, states, options and step buffers all exist.
    NemotronMultilingualWarmup{
        .models = setup.models, .state = stream.state(), .config = setup.config, .promptId = stream.promptId()}
        .run(logger_);
    logger_.info("Nemotron multilingual models loaded successfully (" + std::to_string(setup.config.chunkMs) +
                 "ms chunks).");
}

void NemotronMultilingualModelLoader::loadFromShared(const SharedNemotronMultilingualModels& shared,
                                                     NemotronMultilingualStream& stream) {
    // Later loadModel calls on this loader use the shared set's configuration as well.
    mlConfiguration_ = shared.mlConfiguration;
    auto& setup = stream.setup();
    setup.config = shared.config;
    // The stream restarts only after the shared configuration is installed.
    stream.restartFromConfiguration();
    makeFrontEnds(setup);
    adoptModels(shared, stream);
    stream.resetStates();
    // Replaces the options carried over in adoptModels with options made for the adopted models.
    makePredictionOptions(setup.models);
    makeReusableInputs(setup);
    logger_.info("Nemotron multilingual manager initialized from shared models (" +
                 std::to_string(setup.config.chunkMs) + "ms chunks).");
}

// Every model field follows the set, so a model of an earlier load cannot outlive it here. An encoder state
// belongs to the encoder that made it: it is made anew from the shared encoder, or dropped.
void NemotronMultilingualModelLoader::adoptModels(const SharedNemotronMultilingualModels& shared,
                                                  NemotronMultilingualStream& stream) const {
    auto& setup = stream.setup();
    auto adopted = withPredictionOptionsOf(shared.models, setup.models);
    // Falls back to the stream's current K when the shared batched joint declares no width.
    adopted.jointNoEncProjBatchedK =
        batchWidthOf(adopted.jointNoEncProjBatched).value_or(setup.models.jointNoEncProjBatchedK);
    setup.models = std::move(adopted);
    setup.tokenizer = shared.tokenizer;
    // A state is made only if the shared set marks its encoder stateful and the platform supports
    // stateful models.
    stream.state().encoderState = shared.encoderIsStateful && platform::ml::statefulModelsSupported()
                                      ? setup.models.encoder->makeState()
                                      : nullptr;
}

// Models of an earlier variant go with its configuration: left in place they would outrank this variant's
// own fused models and pair its encoder with another variant's decoder.
void NemotronMultilingualModelLoader::installConfiguration(const NemotronMultilingualStreamingConfig& config,
                                                           NemotronMultilingualStream& stream) const {
    stream.setup().config = config;
    // Empties every model field and the encoder state that belonged to the old encoder.
    stream.setup().models = {};
    stream.state().encoderState.reset();
    stream.restartFromConfiguration();
    logger_.info("Loaded multilingual config: " + std::to_string(config.chunkMs) +
                 "ms chunks, vocab=" + std::to_string(config.vocabSize) + ", " + std::to_string(config.numPrompts) +
                 " prompts, default=" + std::to_string(config.defaultPromptId));
}

void NemotronMultilingualModelLoader::makeFrontEnds(NemotronMultilingualStreamSetup& setup) const {
    // The decoding path and the lookahead each get their own extractor, so the prefetch never
    // shares a front end with the chunk being decoded.
    setup.melExtractor = NemotronMelExtractor::make(static_cast<int>(setup.config.melFeatures));
    setup.prefetchMelExtractor = NemotronMelExtractor::make(static_cast<int>(setup.config.melFeatures));
}

void NemotronMultilingualModelLoader::loadEncoder(const fs::path& directory, NemotronMultilingualStream& stream) const {
    auto& encoder = stream.setup().models.encoder;
    // Unlike the optional models, the encoder is loaded without checking that a bundle exists.
    encoder = loadModel(directory, "encoder", "QUORLAUDIO_ENCODER_CU");
    // Only a stateful encoder gets a state here; otherwise the state stays as installConfiguration
    // cleared it.
    if (NemotronMultilingualStream::isStateful(encoder)) {
        stream.state().encoderState = encoder->makeState();
        logger_.info("Loaded stateful encoder (MLState cache) \u2014 using ANE-resident cache path");
    }
}

void NemotronMultilingualModelLoader::loadOptionalModels(const fs::path& directory,
                                                         NemotronMultilingualModels& models) const {
    for (const OptionalModel& model : optionalModels) {
        if (!model.wanted(models)) {
            continue;
        }
        // A decoder-side model with neither bundle form is skipped silently.
        if (!platform::sys::isPresent(directory / compiledName(model.name)) &&
            !platform::sys::isPresent(directory / packageName(model.name))) {
            continue;
        }
        // Writes the loaded model into the field the table entry points at.
        models.*model.field = loadModel(directory, model.name, model.computeUnitVariable);
        if (model.loadedLine) {
            logger_.info(model.loadedLine);
        }
    }
}

std::shared_ptr<platform::ml::Model> NemotronMultilingualModelLoader::loadModel(const fs::path& directory,
                                                                                const std::string& name,
                                                                                const char* computeUnitVariable) const {
    const fs::path bundle =
        NemotronMultilingualModelBundles::locateModelBundle(directory, compiledName(name), packageName(name), logger_);
    // Only entries that name a variable can override compute units; the others use the loader's
    // configuration unchanged.
    const auto configuration =
        computeUnitVariable
            ? NemotronMultilingualModelBundles::computeUnitOverride(computeUnitVariable, mlConfiguration_, logger_)
            : mlConfiguration_;
    return platform::ml::Model::load(bundle, configuration);
}

void NemotronMultilingualModelLoader::readBatchWidth(NemotronMultilingualModels& models) const {
    const auto width = batchWidthOf(models.jointNoEncProjBatched);
    // Without a declared width, K keeps whatever value the models already held.
    if (!width) {
        return;
    }
    models.jointNoEncProjBatchedK = *width;
    logger_.info("Smart-spec K = " + std::to_string(models.jointNoEncProjBatchedK) +
                 " (from joint_noencproj_batched encoder_proj input shape)");
}

// Only a report, of the variable a stream without a configured switch follows: each chunk reads it again to
// choose its route.
void NemotronMultilingualModelLoader::reportSmartSpeculative(const NemotronMultilingualModels& models) const {
    constexpr const char* smartSpeculativeVariable = NemotronMultilingualTuning::smartSpeculativeVariable;
    const auto value = platform::sys::environmentValue(smartSpeculativeVariable);
    // An explicit disabling value is reported first, whether or not the batched joint was loaded.
    if (value && NemotronMultilingualTuning::disablesSmartSpeculative(*value)) {
        logger_.info(std::string("Smart-spec: explicitly disabled via ") + smartSpeculativeVariable + "=" + *value);
        return;
    }
    if (!models.jointNoEncProjBatched) {
        const std::string line =
            "Smart-spec: assets missing (joint_noencproj_batched.mlpackage); falling back to legacy inner loop";
        // A set variable that does not disable the feature is reported as a warning when the
        // assets are missing; otherwise it is reported as info.
        value ? logger_.warning(line) : logger_.info(line);
        return;
    }
    logger_.info("Smart-spec: enabled (default-on; assets present; K=" + std::to_string(models.jointNoEncProjBatchedK) +
                 ")");
}

void NemotronMultilingualModelLoader::makePredictionOptions(NemotronMultilingualModels& models) {
    using Bundles = NemotronMultilingualModelBundles;
    models.encoderPredictionOptions = Bundles::makePredictionOptions(models.encoder);
    models.decoderPredictionOptions = Bundles::makePredictionOptions(models.decoder);
    models.jointPredictionOptions = Bundles::makePredictionOptions(models.joint);
    models.decoderJointPredictionOptions = Bundles::makePredictionOptions(models.decoderJoint);
    models.decoderJointArgmaxPredictionOptions = Bundles::makePredictionOptions(models.decoderJointArgmax);
    models.decoderJointNoEncProjPredictionOptions = Bundles::makePredictionOptions(models.decoderJointNoEncProj);
    models.jointNoEncProjBatchedPredictionOptions = Bundles::makePredictionOptions(models.jointNoEncProjBatched);
}

// An input that cannot be made now is made by the decoding step that needs it.
void NemotronMultilingualModelLoader::makeReusableInputs(NemotronMultilingualStreamSetup& setup) {
    auto& buffers = setup.stepBuffers;
    // The buffer width follows the configuration's encoder dimension. The decoder reuses it only
    // when that matches dimension 1 of the encoded chunk.
    buffers.encoderStep = makeArrayOrNull({1, static_cast<std::size_t>(setup.config.encoderDim), 1}, DataType::float32);
    buffers.encoderProjStep = makeArrayOrNull({1, 1, projectedWidth}, DataType::float32);
    // Unlike the encoder buffers, which become null on failure, the token buffer is only replaced
    // when a new one could be made.
    if (auto token = makeArrayOrNull({1, 1}, DataType::int32)) {
        buffers.tokenInput = std::move(token);
    }
    if (auto length = makeArrayOrNull({1}, DataType::int32)) {
        // The length input is preset to 1 once; tokenFeatures hands this buffer over without
        // rewriting it.
        length->data<std::int32_t>()[0] = 1;
        buffers.tokenLength = std::move(length);
    }
}

} // namespace quorl
