/*
 * Runs the lifecycle of the English cache-aware streaming engine: loading its models, probing the
 * encoder, and resetting its caches, decoder state and transcript. Each public method takes the
 * one mutex and delegates to a *Locked helper, so no helper may call a locking method. Loading
 * reads the folder's metadata into config_, then loads the encoder, decoder, joint, optional fused
 * decoder-joint and tokenizer. It builds zero caches sized from config_ and accepts the encoder
 * only after a probe run. resetLocked clears the stream but keeps the models; cleanup also drops
 * the models, so loadModels must run again before any decoding.
 */
#include "QuorlAudio/asr/streaming/StreamingNemotronAsrManager.hpp"

#include "QuorlAudio/asr/batch/ASRError.hpp"
#include "QuorlAudio/asr/streaming/EncoderCacheManager.hpp"
#include "QuorlAudio/foundation/MLModelConfigurationUtils.hpp"
#include "QuorlAudio/models/ModelHub.hpp"
#include "QuorlAudio/models/ModelNamesRecognition.hpp"
#include "platform/ml/DictionaryFeatureProvider.hpp"
#include "platform/ml/MultiArrayFromValues.hpp"

#include <utility>

namespace quorl {
namespace {

namespace fs = std::filesystem;
namespace files = ModelNames::NemotronStreaming;
using platform::ml::DataType;
using platform::ml::int32Scalar;
using platform::ml::MultiArray;

// The message of the encoderInstantiationFailed error that loading throws when the probe sees only
// zeros.
constexpr const char* probeFailure =
    "Nemotron int8 encoder returned all-zero output on a load-time probe — the ANE program did not instantiate "
    "(see CoreML ANEProgramProcessRequestDirect status=0x12). This is a known cold-start failure of the encoder; "
    "re-download or update the encoder model.";

// Converts a signed metadata shape to the size type the cache manager takes.
std::vector<std::size_t> sizes(const std::vector<std::int64_t>& shape) { return {shape.begin(), shape.end()}; }

} // namespace

StreamingNemotronAsrManager::StreamingNemotronAsrManager() : StreamingNemotronAsrManager(Options{}) {}

// Without a configuration, the models run on CPU and Neural Engine. lastToken_ starts at the blank
// index of the default config_, and loading resets it from whatever config_ it ends up with.
StreamingNemotronAsrManager::StreamingNemotronAsrManager(Options options)
    : logger_("NemotronStreaming"), lastToken_(static_cast<std::int32_t>(config_.blankIdx)),
      requestedChunkSize_(options.requestedChunkSize), hub_(options.hub),
      mlConfiguration_(options.configuration ? *options.configuration
                                             : MLModelConfigurationUtils::defaultConfiguration(
                                                   platform::ml::ComputeUnits::cpuAndNeuralEngine)) {}

std::string StreamingNemotronAsrManager::displayName() const {
    // Goes through config(), which takes the mutex, so calling displayName while already holding
    // that mutex would deadlock.
    return "Nemotron 0.6B (" + std::to_string(config().chunkMs) + "ms)";
}

NemotronStreamingConfig StreamingNemotronAsrManager::config() const {
    const std::lock_guard lock(mutex_);
    return config_;
}

platform::ml::ModelConfiguration StreamingNemotronAsrManager::mlConfiguration() const {
    const std::lock_guard lock(mutex_);
    return mlConfiguration_;
}

void StreamingNemotronAsrManager::setPartialCallback(TextCallback callback) {
    const std::lock_guard lock(mutex_);
    partialCallback_ = std::move(callback);
}

void StreamingNemotronAsrManager::setPartialTranscriptCallback(PartialTranscriptCallback callback) {
    // Forwards to setPartialCallback, so both setters replace the same single callback.
    setPartialCallback(std::move(callback));
}

// Loading

void StreamingNemotronAsrManager::loadModels(const fs::path& from) {
    const std::lock_guard lock(mutex_);
    loadModelsLocked(from);
}

void StreamingNemotronAsrManager::loadModels(const std::optional<fs::path>& to,
                                             const std::optional<platform::ml::ModelConfiguration>& configuration,
                                             const ProgressHandler& progressHandler) {
    // The mutex stays held through any download, so every other call on this engine waits until
    // loading has finished or thrown.
    const std::lock_guard lock(mutex_);
    if (configuration) {
        // A given configuration replaces the stored one before anything loads, so later reloads
        // use it as well.
        mlConfiguration_ = *configuration;
    }
    const fs::path base = to ? *to : MLModelConfigurationUtils::defaultModelsDirectory();
    // Without a requested chunk size, the 2240 ms repository is used.
    const Repo modelRepo = repo(requestedChunkSize_.value_or(NemotronChunkSize::ms2240));
    const fs::path modelFolder = base / folderName(modelRepo);
    // Only the encoder decides: a folder that has it but misses another file fails in loading, not here.
    if (fs::exists(modelFolder / files::encoderInt8File)) {
        logger_.info("Using cached Nemotron models at " + modelFolder.string());
    } else {
        logger_.info("Downloading Nemotron models to " + base.string() + "...");
        // The hub downloads into base, and the files are then loaded from base / folderName(repo).
        hub_.download({.repo = modelRepo, .to = base}, progressHandler);
    }
    loadModelsLocked(modelFolder);
}

void StreamingNemotronAsrManager::loadModels() { loadModels(std::nullopt, std::nullopt, {}); }

void StreamingNemotronAsrManager::loadModelsLocked(const fs::path& from) {
    logger_.info("Loading Nemotron CoreML models from " + from.string() + "...");
    // Without metadata, config_ keeps its current values (the defaults or those of an earlier
    // load), and every shape and size below comes from them.
    if (fs::exists(from / files::metadata)) {
        config_ = NemotronStreamingConfig::read(from / files::metadata);
        logger_.info("Loaded config: " + std::to_string(config_.chunkMs) + "ms chunks, " +
                     std::to_string(config_.chunkMelFrames) + " mel frames");
    }
    melExtractor_ = NemotronMelExtractor::make(static_cast<int>(config_.melFeatures));
    encoder_ = platform::ml::Model::load(from / files::encoderInt8File, mlConfiguration_);
    decoder_ = platform::ml::Model::load(from / files::decoderFile, mlConfiguration_);
    joint_ = platform::ml::Model::load(from / files::jointFile, mlConfiguration_);
    if (fs::exists(from / files::decoderJointFile)) {
        decoderJoint_ = platform::ml::Model::load(from / files::decoderJointFile, mlConfiguration_);
        logger_.info("Loaded fused decoder_joint (B1) — merged inner-loop path enabled");
    }
    tokenizer_ = std::make_shared<const Tokenizer>(from / files::tokenizer);
    // The probe throws notInitialized without caches, so they are built first, from the config_
    // just read.
    resetStatesLocked();
    // The probe failure is thrown after all models have been assigned, so they stay loaded while
    // the caller sees the error.
    if (!encoderProbe()) {
        throw ASRError::encoderInstantiationFailed(probeFailure);
    }
    // Rebuilds the caches and decoder state after the probe's encoder call, so the first real
    // chunk starts from fresh state whatever that call left behind.
    resetStatesLocked();
    logger_.info("Nemotron models loaded successfully (" + std::to_string(config_.chunkMs) + "ms chunks).");
}

// An encoder whose accelerator program did not come up answers zeros instead of failing; a patterned input
// on fresh caches shows it at load time rather than as a silent stream.
bool StreamingNemotronAsrManager::encoderProbe() {
    if (!encoder_ || !cacheChannel_ || !cacheTime_ || !cacheLen_) {
        throw ASRError::notInitialized();
    }
    // Input of shape [1, melFeatures, totalMelFrames], both taken from config_, with mel_length
    // set to the full frame count below.
    auto mel = std::make_shared<MultiArray>(MultiArray::Shape{1, static_cast<std::size_t>(config_.melFeatures),
                                                              static_cast<std::size_t>(config_.totalMelFrames)},
                                            DataType::float32);
    float* values = mel->data<float>();
    for (std::size_t index = 0; index < mel->count(); ++index) {
        // A repeating non-zero pattern: for example, index 18 gives 1 × 0.01 + 0.1 = 0.11. Every
        // value lies between 0.1 and 0.26, so an all-zero output cannot simply echo a zero input.
        values[index] = static_cast<float>(index % 17) * 0.01f + 0.1f;
    }
    const auto output = encoder_->predict(platform::ml::DictionaryFeatureProvider({
        {"mel", mel},
        {"mel_length", int32Scalar(config_.totalMelFrames)},
        {"cache_channel", cacheChannel_},
        {"cache_time", cacheTime_},
        {"cache_len", cacheLen_},
    }));
    const auto encodedValue = output->featureValue("encoded");
    const auto encoded = encodedValue ? encodedValue->multiArrayValue() : nullptr;
    if (!encoded) {
        throw ASRError::processingFailed("Encoder probe produced no `encoded` output");
    }
    // One non-zero element is enough; false only when every element is exactly zero, and also when
    // the output is empty.
    for (std::size_t index = 0; index < encoded->count(); ++index) {
        if (encoded->at<float>(index) != 0.0f) {
            return true;
        }
    }
    return false;
}

// States

void StreamingNemotronAsrManager::resetStates() {
    const std::lock_guard lock(mutex_);
    resetStatesLocked();
}

void StreamingNemotronAsrManager::resetStatesLocked() {
    auto caches = EncoderCacheManager::createInitialCaches({
        .channelShape = sizes(config_.cacheChannelShape),
        .timeShape = sizes(config_.cacheTimeShape),
        .lenShape = {1},
    });
    cacheChannel_ = std::move(caches.channel);
    cacheTime_ = std::move(caches.time);
    cacheLen_ = std::move(caches.len);
    cacheLen_->data<std::int32_t>()[0] = 1;
    melCache_.reset();
    const std::vector<std::size_t> stateShape{static_cast<std::size_t>(config_.decoderLayers), 1,
                                              static_cast<std::size_t>(config_.decoderHidden)};
    // Both decoder states are zero arrays of shape [decoderLayers, 1, decoderHidden]; for example,
    // 2 layers and hidden size 640 give 1280 floats each.
    hState_ = EncoderCacheManager::createZeroArray(stateShape, DataType::float32);
    cState_ = EncoderCacheManager::createZeroArray(stateShape, DataType::float32);
    // The decoder's next step starts from the blank token, as at the start of a stream.
    lastToken_ = static_cast<std::int32_t>(config_.blankIdx);
}

void StreamingNemotronAsrManager::reset() {
    const std::lock_guard lock(mutex_);
    resetLocked();
}

void StreamingNemotronAsrManager::resetLocked() {
    audioBuffer_.clear();
    accumulatedTokenIds_.clear();
    processedChunks_ = 0;
    accumulatedTokenTimings_.clear();
    absoluteFrameBase_ = 0;
    lastFinishTokenTimings_.clear();
    audioConverter_.reset();
    // Errors while rebuilding the caches and states are logged, not thrown, so reset never fails
    // for its caller once the buffers and timeline have been cleared.
    try {
        resetStatesLocked();
    } catch (...) {
        logger_.error("Failed to reset states: " + platform::core::describe(std::current_exception()));
    }
}

void StreamingNemotronAsrManager::cleanup() {
    const std::lock_guard lock(mutex_);
    // resetLocked clears the stream and rebuilds the caches first; the lines below then drop those
    // caches along with the models, so decoding needs loadModels again.
    resetLocked();
    melExtractor_.reset();
    encoder_.reset();
    decoder_.reset();
    joint_.reset();
    decoderJoint_.reset();
    tokenizer_.reset();
    cacheChannel_.reset();
    cacheTime_.reset();
    cacheLen_.reset();
    melCache_.reset();
    hState_.reset();
    cState_.reset();
    logger_.info("StreamingNemotronAsrManager resources cleaned up");
}

} // namespace quorl
