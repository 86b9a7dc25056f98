/*
 * Streams audio through a batch ASR manager in windows, on a dedicated worker task. Callers push
 * buffers into inputSequence_ through inputBuilder_. The worker started by startStreaming
 * resamples them with one continuous converter, appends the samples to samples_, and cuts every
 * window that is ready. Each window is decoded with the stored TDT decoder state and the tokens so
 * far, then merged into transcript_. It is marked confirmed when both confidence and received
 * context are high enough, optionally rescored, and published to the current update stream. mutex_
 * guards all shared state but is released around model calls. loadModels must precede
 * startStreaming; finish ends the input, waits and returns the text, while cancel stops without
 * flushing.
 */
#include "QuorlAudio/asr/streaming/SlidingWindowAsrManager.hpp"

#include "QuorlAudio/asr/batch/ASRError.hpp"
#include "QuorlAudio/asr/batch/AsrManager.hpp"
#include "QuorlAudio/asr/batch/AsrModelVersion.hpp"
#include "QuorlAudio/asr/batch/AsrModels.hpp"
#include "QuorlAudio/asr/batch/AsrWindowInference.hpp"
#include "QuorlAudio/foundation/ASRConstants.hpp"
#include "QuorlAudio/foundation/ContinuousAudioConverter.hpp"
#include "QuorlAudio/foundation/DecimalText.hpp"

#include "platform/core/CancellationToken.hpp"
#include "platform/core/Concatenated.hpp"
#include "platform/core/Task.hpp"
#include "platform/text/GraphemeClusters.hpp"

#include <chrono>
#include <functional>
#include <utility>

namespace quorl {

namespace {

using platform::core::concatenated;

} // namespace

SlidingWindowAsrManager::SlidingWindowAsrManager(SlidingWindowAsrConfig config)
    : logger_("SlidingWindowASR"), config_(std::move(config)), inputBuilder_(inputSequence_.continuation()),
      samples_(config_) {
    // Logs the window geometry once, at construction.
    logger_.info(concatenated({"Initialized SlidingWindowAsrManager with config: chunk=",
                               decimalText(config_.chunkSeconds), "s left=", decimalText(config_.leftContextSeconds),
                               "s right=", decimalText(config_.rightContextSeconds), "s"}));
}

SlidingWindowAsrManager::~SlidingWindowAsrManager() {
    // Collects the current worker and every worker replaced by earlier startStreaming calls, under
    // the lock.
    std::vector<std::shared_ptr<platform::core::DedicatedTask>> tasks;
    {
        std::lock_guard lock(mutex_);
        tasks = std::move(replacedTasks_);
        if (recognizerTask_) {
            tasks.push_back(std::move(recognizerTask_));
        }
    }
    // Cancelling before the input ends keeps the workers from flushing during destruction.
    for (const auto& task : tasks) {
        task->cancel();
    }
    // Ending the input wakes a worker blocked in next(), and ending the updates releases any
    // consumer.
    inputBuilder_.finish();
    finishUpdates();
    // The workers are joined here, without the mutex, which they may still need to end their window.
    tasks.clear();
}

std::string SlidingWindowAsrManager::volatileTranscript() const {
    std::lock_guard lock(mutex_);
    return transcript_.volatileTranscript();
}

std::string SlidingWindowAsrManager::confirmedTranscript() const {
    std::lock_guard lock(mutex_);
    return transcript_.confirmedTranscript();
}

AudioSource SlidingWindowAsrManager::source() const {
    std::lock_guard lock(mutex_);
    return audioSource_;
}

void SlidingWindowAsrManager::loadModels(const std::optional<std::filesystem::path>& to,
                                         const ProgressHandler& progressHandler, const ModelHub& hub) {
    logger_.info("Loading ASR models...");
    // Defaults to model version v3 with an int8 encoder; `to` optionally names the folder.
    loadModels(AsrModels::downloadAndLoad(
        to, {.version = AsrModelVersion::v3, .encoderPrecision = ParakeetEncoderPrecision::int8}, progressHandler,
        hub));
}

void SlidingWindowAsrManager::loadModels(const AsrModels& models) {
    logger_.info("Loading SlidingWindowAsrManager with provided models");
    // The new manager is published under the lock and then loaded outside it, so the mutex is not
    // held during model loading.
    auto manager = AsrManager::create(config_.asrConfig());
    {
        std::lock_guard lock(mutex_);
        asrManager_ = manager;
    }
    manager->loadModels(models);
    logger_.info("SlidingWindowAsrManager loaded successfully");
}

void SlidingWindowAsrManager::startStreaming(AudioSource source) {
    // An invalid configuration throws here, before any state changes.
    config_.validate();
    std::shared_ptr<AsrManager> manager;
    {
        std::lock_guard lock(mutex_);
        manager = asrManager_;
    }
    // Thrown when loadModels was never called or cleanup has cleared the manager.
    if (manager == nullptr) {
        throw ASRError::notInitialized();
    }
    logger_.info(concatenated({"Starting sliding-window ASR engine for source: ", description(source), "..."}));
    // Built outside the lock and sized by the model's decoder layer count.
    TdtDecoderState decoderState = TdtDecoderState::make(manager->windowInference().decoderLayerCount());
    {
        std::lock_guard lock(mutex_);
        audioSource_ = source;
        decoderState_ = std::move(decoderState);
        transcript_.startStream();
        // The earlier worker is neither cancelled nor joined here. It is kept in replacedTasks_
        // until the destructor cancels and joins it.
        if (recognizerTask_) {
            replacedTasks_.push_back(std::move(recognizerTask_));
        }
        // The worker captures `this`, which is why the destructor joins every task before the
        // members go away.
        recognizerTask_ = std::make_shared<platform::core::DedicatedTask>([this] { recognize(); });
    }
    logger_.info("Sliding-window ASR engine started successfully");
}

void SlidingWindowAsrManager::streamAudio(AudioBuffer buffer) {
    // Null buffers are dropped rather than ending the input.
    if (buffer != nullptr) {
        inputBuilder_.yield(std::move(buffer));
    }
}

void SlidingWindowAsrManager::configureVocabularyBoosting(CustomVocabularyContext vocabulary,
                                                          const CtcModels& ctcModels,
                                                          std::optional<VocabularyRescorer::Config> config) {
    vocabularyBoost_.configure(std::move(vocabulary), ctcModels, std::move(config));
}

SlidingWindowAsrManager::Updates SlidingWindowAsrManager::transcriptionUpdates() {
    // Only one update stream is live at a time; asking again redirects every later update to the
    // new stream.
    auto [stream, continuation] = Updates::makeStream();
    std::optional<Updates::Continuation> replaced;
    {
        std::lock_guard lock(mutex_);
        replaced = std::exchange(updateContinuation_, continuation);
    }
    // Nothing reaches the earlier stream any more; ending it releases its consumer.
    if (replaced) {
        replaced->finish();
    }
    return stream;
}

std::string SlidingWindowAsrManager::finish() {
    logger_.info("Finishing sliding-window ASR...");
    inputBuilder_.finish();
    // Waits for the worker first, so every window has been processed; a worker error is logged and
    // rethrown.
    if (const std::exception_ptr taskError = waitForRecognitionTask()) {
        logger_.error(concatenated({"Recognition task failed: ", platform::core::describe(taskError)}));
        std::rethrow_exception(taskError);
    }
    std::shared_ptr<AsrManager> manager;
    std::vector<int> tokens;
    std::string transcripts;
    std::int64_t failed = 0;
    std::optional<SlidingWindowAsrError> failure;
    const bool boosted = vocabularyBoost_.isActive();
    {
        std::lock_guard lock(mutex_);
        manager = asrManager_;
        tokens = transcript_.tokens();
        transcripts = transcript_.windowTranscripts();
        failed = transcript_.failedWindowCount();
        failure = transcript_.errorOfEveryWindow();
    }
    // A failure comes back only when transcript_ reports every window as failed; it is thrown so
    // that an empty transcript is not mistaken for silence.
    if (failure) {
        logger_.error(concatenated({"All ", std::to_string(failed),
                                    " window(s) failed to process; throwing last error instead of returning an empty "
                                    "transcript"}));
        throw *failure;
    }
    if (failed > 0) {
        logger_.warning(concatenated(
            {std::to_string(failed), " window(s) failed during streaming; transcript may be missing segments"}));
    }
    // Rescored words live only in the transcripts: decoding the tokens again would undo them.
    std::string text = !tokens.empty() && manager && !boosted
                           ? manager->windowInference().tokenText().convertTokensToText(tokens)
                           : std::move(transcripts);
    // Counts grapheme clusters rather than bytes, so multi-byte characters count once.
    logger_.info(concatenated(
        {"Final transcription: ", std::to_string(platform::text::graphemeClusters(text).size()), " characters"}));
    return text;
}

std::exception_ptr SlidingWindowAsrManager::waitForRecognitionTask() {
    std::shared_ptr<platform::core::DedicatedTask> task;
    {
        std::lock_guard lock(mutex_);
        task = recognizerTask_;
    }
    std::exception_ptr error;
    if (task) {
        try {
            // wait rethrows the worker's exception, which is captured here and returned rather
            // than thrown.
            task->wait();
        } catch (...) {
            error = std::current_exception();
        }
    }
    // With the input ended and the worker done, no window can follow: the update stream ends too.
    finishUpdates();
    return error;
}

void SlidingWindowAsrManager::finishUpdates() {
    std::optional<Updates::Continuation> updates;
    {
        std::lock_guard lock(mutex_);
        updates = std::exchange(updateContinuation_, std::nullopt);
    }
    if (updates) {
        updates->finish();
    }
}

void SlidingWindowAsrManager::reset() {
    // Does not stop the worker or end the update stream. It clears transcript and samples, and it
    // replaces the decoder state only while a manager is loaded.
    std::shared_ptr<AsrManager> manager;
    {
        std::lock_guard lock(mutex_);
        manager = asrManager_;
    }
    std::optional<TdtDecoderState> decoderState;
    if (manager) {
        decoderState = TdtDecoderState::make(manager->windowInference().decoderLayerCount());
    }
    AudioSource source = AudioSource::microphone;
    {
        std::lock_guard lock(mutex_);
        transcript_.reset();
        samples_.reset();
        if (decoderState) {
            decoderState_ = std::move(decoderState);
        }
        source = audioSource_;
    }
    logger_.info(concatenated({"SlidingWindowAsrManager reset for source: ", description(source)}));
}

void SlidingWindowAsrManager::cancel() {
    std::shared_ptr<platform::core::DedicatedTask> task;
    {
        std::lock_guard lock(mutex_);
        // A snapshot of the task; it stays in recognizerTask_ so a later finish can still wait on
        // it.
        task = recognizerTask_;
    }
    // Cancelled before its input ends, so the worker never mistakes the end for a finish and flushes.
    if (task) {
        task->cancel();
    }
    inputBuilder_.finish();
    finishUpdates();
    logger_.info("SlidingWindowAsrManager cancelled");
}

void SlidingWindowAsrManager::cleanup() {
    // Cancels first so the worker stops using the manager, then detaches the manager under the
    // lock and cleans it up outside.
    cancel();
    std::shared_ptr<AsrManager> manager;
    {
        std::lock_guard lock(mutex_);
        manager = std::exchange(asrManager_, nullptr);
    }
    if (manager) {
        manager->cleanup();
    }
    logger_.info("SlidingWindowAsrManager resources cleaned up");
}

// The worker

void SlidingWindowAsrManager::recognize() {
    logger_.info("Recognition task started, waiting for audio...");
    // One resampler for the whole stream: converting buffer by buffer would lose a fraction of a sample and
    // pad a seam with every buffer.
    ContinuousAudioConverter converter(ASRConstants::sampleRate);
    auto input = inputSequence_;
    // next() yields each buffer until the input ends; an empty result ends the loop.
    while (const auto buffer = input.next()) {
        // A false result means conversion was cancelled, and the worker returns without flushing.
        if (!convertAndProcess([&converter, &buffer] { return converter.convert(**buffer); })) {
            return;
        }
    }
    // A cancelled task stops taking input without flushing: every window it tried would end silently.
    if (platform::core::Task::isCancelled() || !convertAndProcess([&converter] { return converter.finish(); })) {
        return;
    }
    // Cuts flush windows from whatever samples remain, until samples_ gives none.
    flushRemaining();
    logger_.info("Recognition task completed");
}

bool SlidingWindowAsrManager::convertAndProcess(const std::function<std::vector<float>()>& conversion) {
    std::vector<float> samples;
    try {
        // A conversion error either stops the worker (cancellation) or goes to recovery, after
        // which the worker continues with the next buffer.
        samples = conversion();
    } catch (...) {
        return recoverFromConversionFailure(std::current_exception());
    }
    appendSamplesAndProcess(samples);
    return true;
}

bool SlidingWindowAsrManager::recoverFromConversionFailure(const std::exception_ptr& error) {
    if (isCancellation(error)) {
        return false;
    }
    const auto wrapped = SlidingWindowAsrError::audioBufferProcessingFailed(error);
    logger_.error(concatenated({"Audio buffer processing error: ", wrapped.what()}));
    // For audio buffer failures recovery only logs; returning true keeps the worker reading, and
    // the failed buffer's samples are lost.
    attemptErrorRecovery(wrapped);
    return true;
}

void SlidingWindowAsrManager::appendSamplesAndProcess(std::span<const float> samples) {
    {
        std::lock_guard lock(mutex_);
        // Appending and each cut take the lock separately; processing runs unlocked, so getters
        // and reset are not blocked by model calls.
        samples_.append(samples);
    }
    while (auto window = cutStreamingWindow()) {
        processWindow(std::move(window->samples), window->start, window->isLastChunk);
        // The window is consumed only after it is processed.
        advancePast(*window);
    }
}

void SlidingWindowAsrManager::flushRemaining() {
    while (auto window = cutFlushWindow()) {
        processWindow(std::move(window->samples), window->start, window->isLastChunk);
        advancePast(*window);
    }
}

std::optional<SlidingWindowAsrManager::Window> SlidingWindowAsrManager::cutStreamingWindow() {
    std::lock_guard lock(mutex_);
    return samples_.cutStreamingWindow();
}

std::optional<SlidingWindowAsrManager::Window> SlidingWindowAsrManager::cutFlushWindow() {
    std::lock_guard lock(mutex_);
    return samples_.cutFlushWindow();
}

void SlidingWindowAsrManager::advancePast(const Window& window) {
    std::lock_guard lock(mutex_);
    samples_.advancePast(window);
}

// Windows

void SlidingWindowAsrManager::processWindow(std::vector<float> windowSamples, std::int64_t windowStartSample,
                                            bool isLastChunk) {
    const auto started = std::chrono::steady_clock::now();
    // The measured time covers decoding only, not merging or publishing.
    auto decoded = decodeWindow(windowSamples, windowStartSample, isLastChunk);
    const double processingTime = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    std::shared_ptr<AsrManager> manager;
    {
        std::lock_guard lock(mutex_);
        manager = asrManager_;
    }
    // A failed window, a missing decoder state or a missing manager skips the window, and nothing
    // is published for it.
    if (!decoded || manager == nullptr) {
        return;
    }

    ASRResult result = SlidingWindowDecoder::result(manager->windowInference().tokenText(),
                                                    manager->config().sampleRate, *decoded, processingTime);
    std::int64_t processed = 0;
    {
        std::lock_guard lock(mutex_);
        // keepWindow merges the tokens and returns a running count, used as the chunk number in
        // the log below.
        processed = transcript_.keepWindow(decoded->tokens);
    }
    logger_.debug(concatenated({"Chunk ", std::to_string(processed), ": '", result.text,
                                "', time: ", fixedDecimalText(processingTime, 3), "s)"}));

    // Both conditions must hold. With a threshold of 0.8, a confidence of 0.9 still stays volatile
    // after 3 s of audio if the minimum context is 10 s.
    const bool shouldConfirm = static_cast<double>(result.confidence) >= config_.confirmationThreshold &&
                               receivedSeconds() >= config_.minContextForConfirmation;
    if (shouldConfirm) {
        // Vocabulary rescoring runs only on confirmed windows and uses this window's samples and
        // start offset.
        result = vocabularyBoost_.apply(std::move(result), windowSamples, windowStartSample);
    }
    updateTranscriptionState(result, shouldConfirm);
    // The tokens are moved in only after keepWindow has used them.
    publish(SlidingWindowTranscriptionUpdate{
        .text = result.text,
        .isConfirmed = shouldConfirm,
        .confidence = result.confidence,
        .timestamp = std::chrono::system_clock::now(),
        .tokenIds = std::move(decoded->tokens),
        .tokenTimings = *result.tokenTimings,
    });
}

std::optional<SlidingWindowDecoder::DecodedWindow>
SlidingWindowAsrManager::decodeWindow(std::vector<float> windowSamples, std::int64_t windowStartSample,
                                      bool isLastChunk) {
    // Snapshots the state, manager and tokens under the lock; decoding then runs on the copy
    // without holding it.
    std::optional<TdtDecoderState> decoderState;
    std::shared_ptr<AsrManager> manager;
    std::vector<int> previousTokens;
    {
        std::lock_guard lock(mutex_);
        decoderState = decoderState_;
        manager = asrManager_;
        previousTokens = transcript_.tokens();
    }
    if (!decoderState) {
        logger_.error("Decoder state not initialized");
        return std::nullopt;
    }
    if (manager == nullptr) {
        return std::nullopt;
    }
    std::optional<SlidingWindowDecoder::DecodedWindow> decoded;
    try {
        decoded = SlidingWindowDecoder::decode(
            manager->windowInference(),
            {.samples = std::move(windowSamples), .startSample = windowStartSample, .isLastChunk = isLastChunk},
            previousTokens, *decoderState);
    } catch (...) {
        recordWindowFailure(std::current_exception());
        return std::nullopt;
    }
    {
        // The copy passed to decode is stored back only on success; after a failure the stored
        // state stays unless recovery replaces it.
        std::lock_guard lock(mutex_);
        decoderState_ = std::move(decoderState);
    }
    return decoded;
}

void SlidingWindowAsrManager::recordWindowFailure(const std::exception_ptr& error) {
    // Cancellations are neither counted nor recovered from.
    if (isCancellation(error)) {
        return;
    }
    const auto wrapped = SlidingWindowAsrError::modelProcessingFailed(error);
    std::int64_t failures = 0;
    {
        std::lock_guard lock(mutex_);
        // recordFailure returns the running failure count.
        failures = transcript_.recordFailure(wrapped);
    }
    logger_.error(
        concatenated({"Model processing error (window failure #", std::to_string(failures), "): ", wrapped.what()}));
    // For a model processing failure, recovery replaces the decoder state with a fresh one.
    attemptErrorRecovery(wrapped);
}

void SlidingWindowAsrManager::publish(SlidingWindowTranscriptionUpdate update) {
    std::lock_guard lock(mutex_);
    // A stream whose consumer has stopped takes nothing more; forget it until the next one is asked for.
    if (updateContinuation_ && !updateContinuation_->yield(std::move(update))) {
        updateContinuation_.reset();
    }
}

std::vector<int> SlidingWindowAsrManager::applyGlobalFrameOffset(std::vector<int> frames,
                                                                 std::int64_t windowStartSample) {
    return SlidingWindowDecoder::applyGlobalFrameOffset(std::move(frames), windowStartSample);
}

// Confirmation and recovery

void SlidingWindowAsrManager::updateTranscriptionState(const ASRResult& result, bool shouldConfirm) {
    // Read before taking the lock, since receivedSeconds takes it itself.
    const double received = receivedSeconds();
    {
        std::lock_guard lock(mutex_);
        transcript_.recordText(result.text, shouldConfirm);
    }
    const std::string confidence = floatDecimalText(result.confidence);
    const std::string seconds = fixedDecimalText(received, 1);
    if (shouldConfirm) {
        logger_.debug(concatenated({"CONFIRMED (", confidence, ", ", seconds,
                                    "s context): promoted to confirmed; new volatile '", result.text, "'"}));
        return;
    }
    // "Insufficient context" is reported only when the received audio is below the minimum;
    // otherwise the confidence was too low.
    const std::string reason = received >= config_.minContextForConfirmation
                                   ? std::string("low confidence")
                                   : concatenated({"insufficient context (", seconds, "s)"});
    logger_.debug(concatenated({"VOLATILE (", confidence, "): ", reason, " - updated volatile '", result.text, "'"}));
}

void SlidingWindowAsrManager::attemptErrorRecovery(const std::exception& error) {
    logger_.warning(concatenated({"Attempting error recovery for: ", error.what()}));
    // Any exception that is not a SlidingWindowAsrError resets the decoder.
    const auto* known = dynamic_cast<const SlidingWindowAsrError*>(&error);
    if (known == nullptr) {
        resetDecoderForRecovery();
        return;
    }
    using Kind = SlidingWindowAsrError::Kind;
    // Of the known kinds, only model processing failures reset the decoder; every other kind only
    // logs.
    switch (known->kind()) {
    case Kind::streamAlreadyExists: logger_.error("Stream already exists - cannot recover automatically"); return;
    case Kind::audioBufferProcessingFailed: logger_.info("Recovering from audio buffer error"); return;
    case Kind::audioConversionFailed: logger_.info("Recovering from audio conversion error"); return;
    case Kind::modelProcessingFailed:
        logger_.info("Recovering from model processing error - resetting decoder state");
        resetDecoderForRecovery();
        return;
    case Kind::invalidConfiguration: logger_.error("Configuration error cannot be recovered automatically"); return;
    case Kind::modelsNotLoaded: logger_.error("Models not loaded - cannot recover automatically"); return;
    case Kind::bufferOverflow: logger_.info("Buffer overflow handled automatically"); return;
    }
}

void SlidingWindowAsrManager::resetDecoderForRecovery() {
    std::shared_ptr<AsrManager> manager;
    {
        std::lock_guard lock(mutex_);
        manager = asrManager_;
    }
    if (manager == nullptr) {
        return;
    }
    // Built outside the lock and swapped in under it.
    TdtDecoderState fresh = TdtDecoderState::make(manager->windowInference().decoderLayerCount());
    {
        std::lock_guard lock(mutex_);
        decoderState_ = std::move(fresh);
    }
    logger_.info("Successfully reset decoder state during error recovery");
}

double SlidingWindowAsrManager::receivedSeconds() const {
    std::lock_guard lock(mutex_);
    // samples_.end() is the count of samples appended so far; 48000 at 16000 Hz gives 3.0 s.
    return static_cast<double>(samples_.end()) / ASRConstants::sampleRate;
}

bool SlidingWindowAsrManager::isCancellation(const std::exception_ptr& error) {
    // Inside a cancelled task, any error counts as cancellation.
    if (platform::core::Task::isCancelled()) {
        return true;
    }
    try {
        std::rethrow_exception(error);
    } catch (const platform::core::CancellationError&) {
        return true;
    } catch (...) {
        return false;
    }
}

} // namespace quorl
