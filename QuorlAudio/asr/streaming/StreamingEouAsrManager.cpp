/*
 * Runs a cache-carrying streaming encoder and an RNN-T decoder with end-of-utterance detection
 * over 16 kHz audio that arrives in arbitrary buffers. Audio is converted into audioBuffer_ and
 * decoded in overlapping chunks that advance by the shift size. Each chunk's encoder outputs
 * replace the caches fed to the next, and tokens, their millisecond timestamps and raw pieces
 * accumulate until finish or reset. One mutex guards all state, but partial and EOU callbacks are
 * queued and invoked after it is released, so a callback may call back into the manager. Models
 * must be loaded first, or decoding throws.
 */
#include "QuorlAudio/asr/streaming/StreamingEouAsrManager.hpp"

#include "QuorlAudio/asr/batch/ASRError.hpp"
#include "QuorlAudio/asr/streaming/EncoderCacheManager.hpp"
#include "QuorlAudio/asr/streaming/StreamingAsrUtils.hpp"
#include "QuorlAudio/foundation/JsonFloat.hpp"
#include "QuorlAudio/foundation/MLModelConfigurationUtils.hpp"
#include "QuorlAudio/models/ModelHub.hpp"
#include "QuorlAudio/models/ModelNames.hpp"
#include "QuorlAudio/models/ModelNamesRecognition.hpp"
#include "QuorlAudio/models/RepositoryFiles.hpp"
#include "platform/ml/DictionaryFeatureProvider.hpp"
#include "platform/sys/Environment.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <fstream>
#include <system_error>
#include <utility>

namespace quorl {
namespace {

namespace fs = std::filesystem;
using platform::ml::DataType;
using platform::ml::MultiArray;

// The encoder's input rate, also used to turn sample counts into milliseconds for EOU timestamps.
constexpr std::int64_t sampleRate = 16000;
namespace files = ModelNames::ParakeetEOU;
// Optional, and not part of the download.
constexpr const char* fusedFile = "decoder_joint_decision_fused.mlmodelc";
constexpr const char* defaultBaseFolder = "parakeet-eou-streaming";

// The starting shapes of the three encoder caches that resetStates builds.
const EncoderCacheManager::CacheConfig encoderCaches{
    .channelShape = {17, 1, 70, 512},
    .timeShape = {17, 1, 512, 8},
    .lenShape = {1},
};

// Milliseconds per encoder frame: the shift spread over the frames decoded, rounded half away from zero.
std::int64_t frameDurationMs(StreamingChunkSize chunkSize) {
    // E.g. a shift of 2560 samples over 2 valid frames gives 2560·1000/(2·16000) = 80 ms per
    // frame.
    return std::llround(static_cast<double>(shiftSamples(chunkSize)) * 1000.0 /
                        (static_cast<double>(validOutputLen(chunkSize)) * sampleRate));
}

// The encoder's audio_length input: a one-element int32 array holding the mel frame count.
std::shared_ptr<MultiArray> lengthArray(std::size_t frames) {
    auto array = std::make_shared<MultiArray>(MultiArray::Shape{1}, DataType::int32);
    array->data<std::int32_t>()[0] = static_cast<std::int32_t>(frames);
    return array;
}

// The output under the name when it is an array; `current` otherwise.
std::shared_ptr<MultiArray> updated(const platform::ml::FeatureProvider& output, const std::string& name,
                                    std::shared_ptr<MultiArray> current) {
    // A missing output, or one that is not an array, keeps the previous array, so the next chunk
    // reuses the old cache.
    const auto value = output.featureValue(name);
    auto array = value ? value->multiArrayValue() : nullptr;
    return array ? array : current;
}

} // namespace

StreamingEouAsrManager::StreamingEouAsrManager() : StreamingEouAsrManager(Config{}) {}

StreamingEouAsrManager::StreamingEouAsrManager(Config config)
    : logger_("StreamingEOU"), melProcessor_(NemotronMelExtractor::make()), config_(std::move(config)) {
    logger_.info("Initialized with chunk size: " + std::to_string(durationMs(config_.chunkSize)) +
                 "ms, EOU debounce: " + std::to_string(config_.eouDebounceMs) + "ms");
}

std::string StreamingEouAsrManager::displayName() const {
    return "Parakeet EOU 120M (" + std::to_string(durationMs(chunkSize())) + "ms)";
}

StreamingChunkSize StreamingEouAsrManager::chunkSize() const {
    const std::lock_guard lock(mutex_);
    return config_.chunkSize;
}

bool StreamingEouAsrManager::eouDetected() const {
    const std::lock_guard lock(mutex_);
    return debouncer_.eouDetected();
}

std::int64_t StreamingEouAsrManager::eouDebounceMs() const {
    const std::lock_guard lock(mutex_);
    return config_.eouDebounceMs;
}

// The debouncer receives debounceMs on every chunk, so a change applies from the next decoded
// chunk.
void StreamingEouAsrManager::setEouDebounceMs(std::int64_t milliseconds) {
    const std::lock_guard lock(mutex_);
    config_.eouDebounceMs = milliseconds;
}

platform::ml::ModelConfiguration StreamingEouAsrManager::configuration() const {
    const std::lock_guard lock(mutex_);
    return config_.configuration;
}

bool StreamingEouAsrManager::debugFeatures() const {
    const std::lock_guard lock(mutex_);
    return config_.debugFeatures;
}

void StreamingEouAsrManager::setEouCallback(TextCallback callback) {
    const std::lock_guard lock(mutex_);
    eouCallback_ = std::move(callback);
}

void StreamingEouAsrManager::setPartialCallback(TextCallback callback) {
    const std::lock_guard lock(mutex_);
    partialCallback_ = std::move(callback);
}

void StreamingEouAsrManager::setPartialTranscriptCallback(PartialTranscriptCallback callback) {
    // Both setters fill the same slot, so setting either one replaces the other.
    setPartialCallback(std::move(callback));
}

// Returns a copy taken under the lock, so it does not change as later chunks are decoded.
std::vector<std::int64_t> StreamingEouAsrManager::getTokenTimestampsMs() const {
    const std::lock_guard lock(mutex_);
    return accumulatedTokenTimestampsMs_;
}

std::vector<std::string> StreamingEouAsrManager::getRawTokenStrings() const {
    const std::lock_guard lock(mutex_);
    return accumulatedRawTokenStrings_;
}

std::vector<std::int64_t> StreamingEouAsrManager::getEouTimestampsMs() const {
    const std::lock_guard lock(mutex_);
    return accumulatedEouTimestampsMs_;
}

// Loading

void StreamingEouAsrManager::loadModels(const fs::path& from) {
    const std::lock_guard lock(mutex_);
    loadModelsLocked(from);
}

// A given configuration replaces the stored one before anything loads. The cached folder is used
// only when every required file is present; otherwise the repo is downloaded into base. The lock
// is held throughout, so other calls wait for the download.
void StreamingEouAsrManager::loadModels(const std::optional<fs::path>& to,
                                        const std::optional<platform::ml::ModelConfiguration>& configuration,
                                        const ProgressHandler& progressHandler) {
    const std::lock_guard lock(mutex_);
    if (configuration) {
        config_.configuration = *configuration;
    }
    const Repo modelRepo = repo(config_.chunkSize);
    const fs::path base = to ? *to : MLModelConfigurationUtils::defaultModelsDirectory() / defaultBaseFolder;
    const fs::path modelFolder = base / folderName(modelRepo);
    if (RepositoryFiles::allPresent(modelFolder, ModelNames::getRequiredModelNames(modelRepo))) {
        logger_.info("Using cached Parakeet EOU models at " + modelFolder.string());
    } else {
        logger_.info("Downloading Parakeet EOU models to " + base.string() + "...");
        config_.hub.get().download({.repo = modelRepo, .to = base}, progressHandler);
    }
    loadModelsLocked(modelFolder);
}

void StreamingEouAsrManager::loadModels() { loadModels(std::nullopt, std::nullopt, {}); }

void StreamingEouAsrManager::loadModelsLocked(const fs::path& from) {
    // resetStates and the buffer clear come after the loads, so a new model set starts from fresh
    // caches with no leftover audio.
    logger_.info("Loading CoreML models from " + from.string() + "...");
    streamingEncoder_ = platform::ml::Model::load(from / files::encoderFile, config_.configuration);
    decoder_ = platform::ml::Model::load(from / files::decoderFile, config_.configuration);
    joint_ = platform::ml::Model::load(from / files::jointFile, config_.configuration);
    tokenizer_ = std::make_shared<const Tokenizer>(from / files::vocab);
    // A null fused model makes the decoder use the separate decoder and joint models.
    rnntDecoder_ = std::make_unique<RnntDecoder>(decoder_, joint_, loadFusedModelIfAsked(from));
    resetStates();
    audioBuffer_.clear();
    logger_.info("Models loaded successfully.");
}

std::shared_ptr<platform::ml::Model> StreamingEouAsrManager::loadFusedModelIfAsked(const fs::path& from) const {
    // An explicit config_.fusedDecoder wins whether true or false; only when it is unset does
    // QUORL_EOU_FUSED decide, and only the exact value "1" turns it on.
    const bool asked =
        config_.fusedDecoder ? *config_.fusedDecoder : platform::sys::environmentValue("QUORL_EOU_FUSED") == "1";
    if (!asked) {
        return nullptr;
    }
    // A missing fused model falls back to the separate models instead of failing the load.
    if (!fs::exists(from / fusedFile)) {
        logger_.warning(std::string("QUORL_EOU_FUSED=1 set but ") + fusedFile + " not found in " + from.string() +
                        "; using reference decoder+joint path");
        return nullptr;
    }
    auto fused = platform::ml::Model::load(from / fusedFile, config_.configuration);
    logger_.info("QUORL_EOU_FUSED=1: using fused decoder+joint_decision (1 dispatch per RNNT step)");
    return fused;
}

void StreamingEouAsrManager::resetStates() {
    // The pre-cache's last dimension follows the configured chunk size.
    preCache_ = EncoderCacheManager::createZeroArray(
        {1, 128, static_cast<std::size_t>(preCacheSize(config_.chunkSize))}, DataType::float32);
    auto caches = EncoderCacheManager::createInitialCaches(encoderCaches);
    cacheLastChannel_ = std::move(caches.channel);
    cacheLastTime_ = std::move(caches.time);
    cacheLastChannelLen_ = std::move(caches.len);
}

// Audio intake

void StreamingEouAsrManager::appendAudio(const platform::audio::PCMBuffer& buffer) {
    const std::lock_guard lock(mutex_);
    StreamingAsrUtils::appendAudio(buffer, audioConverter_, audioBuffer_);
}

// Always returns an empty string: text reaches callers through the callbacks, getPartialTranscript
// or finish.
std::string StreamingEouAsrManager::process(const platform::audio::PCMBuffer& audioBuffer) {
    appendAudio(audioBuffer);
    processBufferedAudio();
    return {};
}

void StreamingEouAsrManager::injectSilence(double seconds) {
    // NaN, infinite, zero or negative durations add nothing; 0.25 s adds 4000 zero samples,
    // truncating any fraction of a sample.
    if (!std::isfinite(seconds) || seconds <= 0) {
        return;
    }
    const std::lock_guard lock(mutex_);
    // The resampler's held samples belong before the silence.
    appendSamplesLocked(audioConverter_.finish());
    audioBuffer_.resize(audioBuffer_.size() + static_cast<std::size_t>(seconds * sampleRate), 0.0f);
}

void StreamingEouAsrManager::appendSamplesLocked(std::vector<float> samples) {
    audioBuffer_.insert(audioBuffer_.end(), samples.begin(), samples.end());
}

// Decoding

template <class Decode> auto StreamingEouAsrManager::decodeAndNotify(Decode&& decode) {
    // Decodes under the lock and captures any exception, then fires the queued callbacks outside
    // the lock, and only then rethrows, so notifications from chunks decoded before a failure are
    // still delivered. The result is default-constructed first, so decode must return a
    // default-constructible type.
    Notifications notifications;
    std::exception_ptr error;
    decltype(decode(notifications)) result{};
    {
        const std::lock_guard lock(mutex_);
        try {
            result = decode(notifications);
        } catch (...) {
            error = std::current_exception();
        }
    }
    for (const auto& notification : notifications) {
        notification.callback(notification.text);
    }
    if (error) {
        std::rethrow_exception(error);
    }
    return result;
}

void StreamingEouAsrManager::processBufferedAudio() {
    decodeAndNotify([this](Notifications& notifications) {
        // Returns true only so that decodeAndNotify has a non-void result to hold.
        decodeCompleteChunks(notifications);
        return true;
    });
}

std::string StreamingEouAsrManager::finish() {
    return decodeAndNotify([this](Notifications& notifications) { return finishLocked(notifications); });
}

// Flushes the resampler, decodes the full chunks, then decodes the remainder in chunk-sized
// pieces. Without a tokenizer it returns empty and keeps the accumulated tokens. The caches,
// processedChunks_ and the debouncer are left for reset.
std::string StreamingEouAsrManager::finishLocked(Notifications& notifications) {
    appendSamplesLocked(audioConverter_.finish());
    decodeCompleteChunks(notifications);
    StreamingAsrUtils::processRemainingAudio(audioBuffer_, static_cast<std::size_t>(chunkSamples(config_.chunkSize)),
                                             [&](std::span<const float> chunk) { decodeChunk(chunk, notifications); });
    if (!tokenizer_) {
        return {};
    }
    std::string text = tokenizer_->decode(accumulatedTokenIds_);
    accumulatedTokenIds_.clear();
    accumulatedTokenTimestampsMs_.clear();
    accumulatedRawTokenStrings_.clear();
    accumulatedEouTimestampsMs_.clear();
    return text;
}

void StreamingEouAsrManager::decodeCompleteChunks(Notifications& notifications) {
    const auto chunk = static_cast<std::size_t>(chunkSamples(config_.chunkSize));
    const auto shift = static_cast<std::size_t>(shiftSamples(config_.chunkSize));
    // Chunks overlap: each decode reads chunk samples but drops only shift. E.g. with chunk 4800
    // and shift 2560, a 10000-sample buffer decodes at offsets 0, 2560 and 5120 and keeps 2320
    // samples.
    while (audioBuffer_.size() >= chunk) {
        decodeChunk(std::span(audioBuffer_).first(chunk), notifications);
        audioBuffer_.erase(audioBuffer_.begin(),
                           audioBuffer_.begin() + static_cast<std::ptrdiff_t>(std::min(shift, audioBuffer_.size())));
    }
}

void StreamingEouAsrManager::decodeChunk(std::span<const float> chunk, Notifications& notifications) {
    // Before loading or after cleanup, some of these are null, and every chunk throws.
    if (!streamingEncoder_ || !preCache_ || !cacheLastChannel_ || !cacheLastTime_ || !cacheLastChannelLen_ ||
        !rnntDecoder_) {
        throw ASRError::notInitialized();
    }
    const auto encoded = encode(chunk);
    const auto result = rnntDecoder_->decodeWithEOU(*encoded, 0, 0, validOutputLen(config_.chunkSize));
    recordTokens(result, notifications);
    // The count advances by the shift, matching what decodeCompleteChunks drops, and it is updated
    // before the debouncer reads it.
    totalSamplesProcessed_ += shiftSamples(config_.chunkSize);
    updateEndOfUtterance(result, notifications);
    // Incremented after recordTokens, so a chunk's tokens are timed from the count of chunks
    // before it.
    ++processedChunks_;
}

std::shared_ptr<MultiArray> StreamingEouAsrManager::encode(std::span<const float> chunk) {
    const auto features = melProcessor_.melSpectrogram(chunk);
    // The mel frame count becomes the encoder's audio_length input.
    const std::size_t frames = features->shape()[2];
    if (config_.debugFeatures) {
        const float* values = features->data<float>();
        debugFeatureBuffer_.insert(debugFeatureBuffer_.end(), values, values + features->count());
    }
    const auto output = streamingEncoder_->predict(platform::ml::DictionaryFeatureProvider({
        {"audio_signal", features},
        {"audio_length", lengthArray(frames)},
        {"pre_cache", preCache_},
        {"cache_last_channel", cacheLastChannel_},
        {"cache_last_time", cacheLastTime_},
        {"cache_last_channel_len", cacheLastChannelLen_},
    }));
    // Each cache output feeds the next chunk's encode; this order keeps the caches matched to the
    // chunks decoded.
    preCache_ = updated(*output, "new_pre_cache", preCache_);
    cacheLastChannel_ = updated(*output, "new_cache_last_channel", cacheLastChannel_);
    cacheLastTime_ = updated(*output, "new_cache_last_time", cacheLastTime_);
    cacheLastChannelLen_ = updated(*output, "new_cache_last_channel_len", cacheLastChannelLen_);
    const auto encodedOutput = output->featureValue("encoded_output");
    auto encoded = encodedOutput ? encodedOutput->multiArrayValue() : nullptr;
    if (!encoded) {
        throw ASRError::processingFailed("Missing encoder output");
    }
    return encoded;
}

void StreamingEouAsrManager::recordTokens(const RnntDecoder::DecodeResult& result, Notifications& notifications) {
    accumulatedTokenIds_.insert(accumulatedTokenIds_.end(), result.tokenIds.begin(), result.tokenIds.end());
    if (result.tokenIds.empty()) {
        return;
    }
    if (tokenizer_) {
        for (const std::int64_t id : result.tokenIds) {
            const auto piece = tokenizer_->rawToken(id);
            // Unknown ids appear as "<id:N>". Raw strings are recorded only when a tokenizer is
            // loaded, so this list can be shorter than the token ids.
            accumulatedRawTokenStrings_.push_back(piece ? *piece : "<id:" + std::to_string(id) + ">");
        }
    }
    // E.g. chunk index 3 with 2 valid frames per chunk and a token at frame 1 at 80 ms per frame
    // gives (6 + 1)·80 = 560 ms.
    const std::int64_t baseFrame = static_cast<std::int64_t>(processedChunks_) * validOutputLen(config_.chunkSize);
    const auto times = computeTokenTimestampsMs(baseFrame, result.tokenFrames, frameDurationMs(config_.chunkSize));
    accumulatedTokenTimestampsMs_.insert(accumulatedTokenTimestampsMs_.end(), times.begin(), times.end());
    // The callback gets the whole accumulated transcript, not only the new tokens, and is queued
    // only for chunks that produced tokens.
    if (partialCallback_ && tokenizer_) {
        notifications.push_back({.callback = partialCallback_, .text = tokenizer_->decode(accumulatedTokenIds_)});
    }
}

void StreamingEouAsrManager::updateEndOfUtterance(const RnntDecoder::DecodeResult& result,
                                                  Notifications& notifications) {
    // The debouncer sees this chunk's EOU flag, whether tokens were produced and the stream
    // position, and decides when a candidate starts and when it is confirmed.
    const auto outcome = debouncer_.observe({
        .eouReported = result.eouDetected,
        .producedTokens = !result.tokenIds.empty(),
        .totalSamplesProcessed = totalSamplesProcessed_,
        .debounceMs = config_.eouDebounceMs,
    });
    if (outcome.candidateStarted) {
        logger_.debug("EOU candidate at chunk " + std::to_string(processedChunks_) + ", starting debounce timer");
    }
    if (!outcome.confirmed) {
        return;
    }
    logger_.info("EOU confirmed at chunk " + std::to_string(processedChunks_) + " after " +
                 std::to_string(outcome.elapsedMs) + "ms silence");
    // The stream position in milliseconds, truncated; e.g. 40960 samples give 2560 ms.
    accumulatedEouTimestampsMs_.push_back(totalSamplesProcessed_ * 1000 / sampleRate);
    if (eouCallback_ && tokenizer_) {
        notifications.push_back({.callback = eouCallback_, .text = tokenizer_->decode(accumulatedTokenIds_)});
    }
}

std::vector<std::int64_t> StreamingEouAsrManager::computeTokenTimestampsMs(std::int64_t baseFrame,
                                                                           std::span<const int> tokenFrames,
                                                                           std::int64_t frameDurationMs) {
    std::vector<std::int64_t> times;
    times.reserve(tokenFrames.size());
    for (const int frame : tokenFrames) {
        // The chunk's base frame plus each token's frame, scaled by the frame duration.
        times.push_back((baseFrame + frame) * frameDurationMs);
    }
    return times;
}

// Transcript and lifecycle

std::string StreamingEouAsrManager::getPartialTranscript() const {
    const std::lock_guard lock(mutex_);
    return transcriptLocked();
}

std::string StreamingEouAsrManager::transcriptLocked() const {
    return tokenizer_ ? tokenizer_->decode(accumulatedTokenIds_) : std::string();
}

void StreamingEouAsrManager::reset() {
    const std::lock_guard lock(mutex_);
    resetLocked();
}

void StreamingEouAsrManager::resetLocked() {
    // Models, tokenizer and callbacks survive; a failure to rebuild the caches is only logged, so
    // reset does not throw from it.
    StreamingAsrUtils::resetSharedState(audioBuffer_, accumulatedTokenIds_, processedChunks_);
    accumulatedTokenTimestampsMs_.clear();
    accumulatedRawTokenStrings_.clear();
    accumulatedEouTimestampsMs_.clear();
    debugFeatureBuffer_.clear();
    debouncer_.reset();
    totalSamplesProcessed_ = 0;
    audioConverter_.reset();
    try {
        resetStates();
    } catch (...) {
        logger_.warning("Could not recreate the encoder caches on reset");
    }
    if (rnntDecoder_) {
        rnntDecoder_->resetState();
    }
}

// Afterwards decodeChunk throws notInitialized until models are loaded again.
void StreamingEouAsrManager::cleanup() {
    const std::lock_guard lock(mutex_);
    resetLocked();
    streamingEncoder_.reset();
    decoder_.reset();
    joint_.reset();
    rnntDecoder_.reset();
    tokenizer_.reset();
    preCache_.reset();
    cacheLastChannel_.reset();
    cacheLastTime_.reset();
    cacheLastChannelLen_.reset();
    logger_.info("StreamingEouAsrManager resources cleaned up");
}

void StreamingEouAsrManager::saveDebugFeatures(const fs::path& path) const {
    const std::lock_guard lock(mutex_);
    nlohmann::json features = nlohmann::json::array();
    for (const float value : debugFeatureBuffer_) {
        // Each value goes through jsonFloat, and "count" records the number of values written.
        features.push_back(jsonFloat(value));
    }
    const nlohmann::json document{{"mel_features", std::move(features)}, {"count", debugFeatureBuffer_.size()}};
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << document.dump(2);
    file.close();
    // Checked after close so that open, write and flush failures all raise the filesystem_error.
    if (!file) {
        throw fs::filesystem_error("Cannot write the debug features", path,
                                   std::error_code(errno, std::generic_category()));
    }
    logger_.info("Dumped " + std::to_string(debugFeatureBuffer_.size()) + " features to " + path.string());
}

} // namespace quorl
