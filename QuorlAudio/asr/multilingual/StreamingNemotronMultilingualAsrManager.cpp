/*
 * Wraps one loader and one stream behind a single mutex: each instance operation takes the lock
 * and forwards to NemotronMultilingualModelLoader or NemotronMultilingualStream, while the static
 * helpers forward to the downloader, the preloader and the punctuation tidier without touching any
 * instance. Conversion of a PCM buffer to samples runs before the lock is taken, so one caller's
 * resampling does not block another's operation. process and finish gather partial transcripts
 * into a Partials object while locked and hand them out only after unlocking, whether the
 * operation returned or threw.
 */
#include "QuorlAudio/asr/multilingual/StreamingNemotronMultilingualAsrManager.hpp"

#include "QuorlAudio/asr/multilingual/NemotronMultilingualSharedPreloader.hpp"
#include "QuorlAudio/asr/multilingual/NemotronMultilingualTerminalPunctuation.hpp"
#include "QuorlAudio/asr/multilingual/NemotronMultilingualVariantDownloader.hpp"

#include <utility>

namespace quorl {

namespace fs = std::filesystem;

StreamingNemotronMultilingualAsrManager::StreamingNemotronMultilingualAsrManager(
    std::optional<platform::ml::ModelConfiguration> configuration, NemotronMultilingualTuning tuning)
    : logger_("NemotronMultilingualStreaming"), loader_(std::move(configuration)), stream_(tuning) {}

NemotronMultilingualStreamingConfig StreamingNemotronMultilingualAsrManager::config() const {
    const std::lock_guard lock(mutex_);
    return stream_.setup().config;
}

platform::ml::ModelConfiguration StreamingNemotronMultilingualAsrManager::mlConfiguration() const {
    const std::lock_guard lock(mutex_);
    return loader_.mlConfiguration();
}

// Loading

void StreamingNemotronMultilingualAsrManager::loadModels(const fs::path& directory) {
    const std::lock_guard lock(mutex_);
    // The loader fills stream_ in place, so the lock is held for the whole load and every other
    // operation waits until it ends.
    loader_.loadModels(directory, stream_);
}

void StreamingNemotronMultilingualAsrManager::loadFromShared(const SharedNemotronMultilingualModels& shared) {
    const std::lock_guard lock(mutex_);
    loader_.loadFromShared(shared, stream_);
}

SharedNemotronMultilingualModels StreamingNemotronMultilingualAsrManager::preloadShared(
    const fs::path& directory, const std::optional<platform::ml::ModelConfiguration>& configuration) {
    // Static and lock-free: preloading touches no instance, so its result can later be adopted by
    // any number of managers.
    return NemotronMultilingualSharedPreloader::preload(directory, configuration);
}

std::string StreamingNemotronMultilingualAsrManager::languageDirectory(const std::string& languageCode) {
    return NemotronMultilingualVariantDownloader::languageDirectory(languageCode);
}

fs::path StreamingNemotronMultilingualAsrManager::downloadVariant(const NemotronMultilingualVariantRequest& request,
                                                                  const ModelHub& hub) {
    return NemotronMultilingualVariantDownloader::download(request, hub);
}

SharedNemotronMultilingualModels StreamingNemotronMultilingualAsrManager::downloadAndPreloadShared(
    const NemotronMultilingualVariantRequest& request,
    const std::optional<platform::ml::ModelConfiguration>& configuration, const ModelHub& hub) {
    // A failed download throws before any preload is tried; the preload receives whatever folder
    // the downloader returned, cached or freshly fetched.
    return preloadShared(downloadVariant(request, hub), configuration);
}

void StreamingNemotronMultilingualAsrManager::resetStates() {
    const std::lock_guard lock(mutex_);
    stream_.resetStates();
}

// Streaming

template <class Operation> auto StreamingNemotronMultilingualAsrManager::deliveringPartials(Operation operation) {
    // Filled by the operation while the lock is held, and emptied by deliver after it is released.
    NemotronMultilingualStream::Partials partials;
    try {
        // The lambda scopes the lock_guard, so the mutex is free before deliver runs; a callback
        // calling back into the manager would otherwise block on this non-recursive mutex.
        auto result = [&] {
            const std::lock_guard lock(mutex_);
            return operation(partials);
        }();
        partials.deliver();
        return result;
    } catch (...) {
        // Partials gathered before a chunk failed are still handed out, then the same exception
        // continues to the caller.
        partials.deliver();
        throw;
    }
}

void StreamingNemotronMultilingualAsrManager::setPartialCallback(PartialCallback callback) {
    const std::lock_guard lock(mutex_);
    stream_.setPartialCallback(std::move(callback));
}

bool StreamingNemotronMultilingualAsrManager::appendTerminalPunctuation() const {
    const std::lock_guard lock(mutex_);
    return stream_.appendTerminalPunctuation();
}

void StreamingNemotronMultilingualAsrManager::setAppendTerminalPunctuation(bool append) {
    const std::lock_guard lock(mutex_);
    stream_.setAppendTerminalPunctuation(append);
}

NemotronMultilingualStatistics StreamingNemotronMultilingualAsrManager::statistics() const {
    const std::lock_guard lock(mutex_);
    return stream_.statistics();
}

void StreamingNemotronMultilingualAsrManager::appendAudio(const platform::audio::PCMBuffer& buffer) {
    // Resampling runs outside the lock; when it throws, the lock is never taken and the stream is
    // left as it was.
    const std::vector<float> samples = audioConverter_.resampleBuffer(buffer);
    const std::lock_guard lock(mutex_);
    stream_.appendAudio(samples);
}

std::string StreamingNemotronMultilingualAsrManager::process(const platform::audio::PCMBuffer& audioBuffer) {
    return process(audioConverter_.resampleBuffer(audioBuffer));
}

std::string StreamingNemotronMultilingualAsrManager::process(std::span<const float> samples) {
    return deliveringPartials([&](NemotronMultilingualStream::Partials& partials) {
        stream_.process(samples, partials);
        // Text reaches the caller only through the partial callback, so this path always returns
        // an empty string.
        return std::string();
    });
}

// Keeps only the text of the timed result, dropping its timings and language.
std::string StreamingNemotronMultilingualAsrManager::finish() { return finishWithTokenTimings().text; }

StreamingNemotronMultilingualAsrManager::TimedText StreamingNemotronMultilingualAsrManager::finishWithTokenTimings() {
    return deliveringPartials([&](NemotronMultilingualStream::Partials& partials) { return stream_.finish(partials); });
}

NemotronMultilingualDecodeStats StreamingNemotronMultilingualAsrManager::lastDecodeStats() const {
    const std::lock_guard lock(mutex_);
    return stream_.lastDecodeStats();
}

std::string StreamingNemotronMultilingualAsrManager::getPartialTranscript() {
    const std::lock_guard lock(mutex_);
    return stream_.partialTranscript();
}

std::vector<TokenTiming> StreamingNemotronMultilingualAsrManager::getTokenTimings() const {
    const std::lock_guard lock(mutex_);
    return stream_.tokenTimings();
}

std::string
StreamingNemotronMultilingualAsrManager::tidyTerminalPunctuation(const std::string& text,
                                                                 const std::optional<std::string>& language) {
    // Qualified with the namespace so the call reaches the free function instead of recursing into
    // this static member of the same name.
    return quorl::tidyTerminalPunctuation(text, language);
}

// Language

void StreamingNemotronMultilingualAsrManager::setLanguage(const std::optional<std::string>& language) {
    const std::lock_guard lock(mutex_);
    stream_.setLanguage(language);
}

void StreamingNemotronMultilingualAsrManager::setPromptId(std::int64_t promptId) {
    const std::lock_guard lock(mutex_);
    stream_.setPromptId(promptId);
}

// Widens the stored 32-bit prompt id to 64 bits; it takes the same lock as currentPromptIdValue.
std::int64_t StreamingNemotronMultilingualAsrManager::promptId() const { return currentPromptIdValue(); }

std::int32_t StreamingNemotronMultilingualAsrManager::currentPromptIdValue() const {
    const std::lock_guard lock(mutex_);
    return stream_.promptId();
}

void StreamingNemotronMultilingualAsrManager::setForcedPrefix(bool enabled) {
    const std::lock_guard lock(mutex_);
    stream_.setForcedPrefix(enabled);
}

bool StreamingNemotronMultilingualAsrManager::forcedPrefixEnabled() const {
    const std::lock_guard lock(mutex_);
    return stream_.forcedPrefixEnabled();
}

std::optional<std::string> StreamingNemotronMultilingualAsrManager::detectedLanguage() const {
    const std::lock_guard lock(mutex_);
    return stream_.detectedLanguage();
}

void StreamingNemotronMultilingualAsrManager::recordDetectedLanguage(const std::string& language) {
    const std::lock_guard lock(mutex_);
    stream_.recordDetectedLanguage(language);
}

// Reset and cleanup

void StreamingNemotronMultilingualAsrManager::reset() {
    const std::lock_guard lock(mutex_);
    stream_.reset();
}

void StreamingNemotronMultilingualAsrManager::cleanup() {
    const std::lock_guard lock(mutex_);
    // Runs under the same lock as process and finish, so the release cannot interleave with a
    // chunk being decoded.
    stream_.release();
    logger_.info("StreamingNemotronMultilingualAsrManager resources cleaned up");
}

} // namespace quorl
