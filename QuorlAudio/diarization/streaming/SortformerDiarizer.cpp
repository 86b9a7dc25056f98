/*
 * Runs the Sortformer model on audio in chunks, either as a live stream or over a whole recording,
 * and feeds the speaker predictions into a shared DiarizerTimeline. Streamed audio passes through
 * a resampling converter into a mel stream, and complete mel frames gather in a frame-major
 * feature buffer. nextChunkLocked cuts chunks of core frames with left and right context from that
 * buffer and trims it as it goes. Each chunk goes through the main model and the state updater,
 * which advance the speaker cache and fifo and return confirmed and tentative predictions for
 * deliverLocked to add to the timeline. finalizeSession and processComplete finish the last chunk
 * with silence, and enrollSpeaker runs enrolment audio to name the slot that spoke most. One mutex
 * guards all of this; methods ending in Locked expect it held.
 */
#include "QuorlAudio/diarization/streaming/SortformerDiarizer.hpp"

#include "QuorlAudio/diarization/streaming/config/SortformerError.hpp"
#include "QuorlAudio/foundation/AudioConverter.hpp"
#include "QuorlAudio/foundation/DecimalText.hpp"
#include "platform/core/Task.hpp"

#include <algorithm>
#include <cstdio>
#include <string>

namespace quorl {
namespace {

// Values per mel frame and per output frame. Feature and prediction vectors are flat and
// frame-major, so their sizes divide by these.
constexpr std::int64_t mels = SortformerConfig::melFeatures;
constexpr std::int64_t speakers = SortformerConfig::numSpeakers;

// The timeline's speaker count and frame duration always follow the model, whatever the caller
// passed.
DiarizerTimelineConfig withModelGeometry(DiarizerTimelineConfig timelineConfig, const SortformerConfig& config) {
    timelineConfig.numSpeakers = SortformerConfig::numSpeakers;
    timelineConfig.frameDurationSeconds = config.frameDurationSeconds();
    return timelineConfig;
}

// Formats one chunking geometry for the mismatch error.
std::string geometryText(int chunkLen, int leftContext, int rightContext, int fifoLen, int spkcacheLen) {
    return "(chunkLen=" + std::to_string(chunkLen) + ", leftCtx=" + std::to_string(leftContext) +
           ", rightCtx=" + std::to_string(rightContext) + ", fifoLen=" + std::to_string(fifoLen) +
           ", spkcacheLen=" + std::to_string(spkcacheLen) + ")";
}

// A state whose speaker cache, fifo and mean silence embedding are empty; cleanup uses it so their
// contents are dropped.
SortformerStreamingState emptiedState(const SortformerConfig& config) {
    SortformerStreamingState state(config);
    state.spkcache = {};
    state.fifo = {};
    state.meanSilenceEmbedding = {};
    return state;
}

// Ceiling division by the subsampling factor f. For example, f mel frames need 1 output frame and
// f + 1 need 2, so a partial last output frame still counts.
std::int64_t outputFramesCovering(std::int64_t melFrames) {
    return (melFrames + SortformerConfig::subsamplingFactor - 1) / SortformerConfig::subsamplingFactor;
}

template <class T> void append(std::vector<T>& to, const std::vector<T>& values) {
    to.insert(to.end(), values.begin(), values.end());
}

} // namespace

SortformerDiarizer::SortformerDiarizer(const SortformerConfig& config, DiarizerTimelineConfig timelineConfig)
    : config_(config.clamped()),
      timeline_(std::make_shared<DiarizerTimeline>(withModelGeometry(std::move(timelineConfig), config_))),
      state_(config_), stateUpdater_(config_) {}

void SortformerDiarizer::initialize(const std::filesystem::path& mainModelPath,
                                    std::optional<platform::ml::ComputeUnits> computeUnits) {
    logger_.info("Initializing Sortformer diarizer (combined pipeline mode)");
    // The load runs before install takes the lock. A failed load throws with the earlier models,
    // state and timeline untouched.
    const auto models = SortformerModels::load(config_, mainModelPath, computeUnits);
    install(models);
    logger_.info("Sortformer initialized in " + fixedDecimalText(models.compilationDuration(), 2) + "s");
}

void SortformerDiarizer::initialize(const SortformerModels& models) {
    install(models);
    logger_.info("Sortformer initialized with pre-loaded models");
}

void SortformerDiarizer::install(const SortformerModels& models) {
    // The check only reads the config and the models' embedded geometry, so it runs outside the
    // lock. New models then restart the streaming state and drop the timeline's speakers.
    logMismatch(models);
    std::lock_guard lock(mutex_);
    models_ = models;
    state_ = SortformerStreamingState(config_);
    resetBuffersLocked(false);
}

void SortformerDiarizer::logMismatch(const SortformerModels& models) const {
    const auto embedded = models.embeddedConfig();
    const SortformerModels::EmbeddedConfig ours{.chunkLen = config_.chunkLen,
                                                .chunkLeftContext = config_.chunkLeftContext,
                                                .chunkRightContext = config_.chunkRightContext,
                                                .fifoLen = config_.fifoLen,
                                                .spkcacheLen = config_.spkcacheLen};
    // A model without an embedded config cannot be checked and passes silently.
    if (!embedded || *embedded == ours) {
        return;
    }
    logger_.error(
        "Sortformer config mismatch — diarizer config does not match the loaded model. This produces "
        "incorrect and much slower diarization. diarizer" +
        geometryText(ours.chunkLen, ours.chunkLeftContext, ours.chunkRightContext, ours.fifoLen, ours.spkcacheLen) +
        " vs model" +
        geometryText(embedded->chunkLen, embedded->chunkLeftContext, embedded->chunkRightContext, embedded->fifoLen,
                     embedded->spkcacheLen) +
        ". Construct SortformerDiarizer with the SortformerConfig matching the model variant.");
}

bool SortformerDiarizer::isAvailable() const {
    std::lock_guard lock(mutex_);
    return models_.has_value();
}

std::int64_t SortformerDiarizer::numFramesProcessed() const {
    std::lock_guard lock(mutex_);
    return numFramesProcessed_;
}

std::optional<double> SortformerDiarizer::modelFrameHz() const {
    // Seconds per output frame: subsamplingFactor mel hops of melStride samples at the model rate.
    // It is computed in float and inverted in double, so a value is always returned.
    const float frameSeconds = static_cast<float>(SortformerConfig::subsamplingFactor * SortformerConfig::melStride) /
                               static_cast<float>(SortformerConfig::sampleRate);
    return 1.0 / static_cast<double>(frameSeconds);
}

std::shared_ptr<DiarizerTimeline> SortformerDiarizer::timeline() const {
    std::lock_guard lock(mutex_);
    // Returns the shared timeline itself, which later processing updates and processComplete
    // rebuilds in place. state() instead returns a copy.
    return timeline_;
}

SortformerStreamingState SortformerDiarizer::state() const {
    std::lock_guard lock(mutex_);
    return state_;
}

std::vector<float> SortformerDiarizer::atModelRate(std::span<const float> samples,
                                                   std::optional<double> sourceSampleRate) const {
    // A missing rate, or the model rate, needs no conversion. Otherwise a fresh converter is used,
    // so unlike streamed audio nothing from earlier calls carries over.
    if (!sourceSampleRate || *sourceSampleRate == static_cast<double>(SortformerConfig::sampleRate)) {
        return {samples.begin(), samples.end()};
    }
    return AudioConverter(SortformerConfig::sampleRate).resample(samples, *sourceSampleRate);
}

void SortformerDiarizer::addAudio(std::span<const float> samples, std::optional<double> sourceSampleRate) {
    std::lock_guard lock(mutex_);
    // Only buffers audio and mel features; no model runs until process is called.
    appendStreamAudioLocked(samples, sourceSampleRate);
}

void SortformerDiarizer::addAudio(std::span<const float> samples) { addAudio(samples, std::nullopt); }

// Audio at the model rate goes through the stream's converter too, so that a resampler still holding the tail
// of earlier audio at another rate hands it over first.
void SortformerDiarizer::appendStreamAudioLocked(std::span<const float> samples,
                                                 std::optional<double> sourceSampleRate) {
    melStream_.append(streamConverter_.convert(
        samples, sourceSampleRate.value_or(static_cast<double>(SortformerConfig::sampleRate))));
    produceFeaturesLocked();
}

std::optional<DiarizerTimelineUpdate> SortformerDiarizer::process() {
    std::lock_guard lock(mutex_);
    return processLocked();
}

std::optional<DiarizerTimelineUpdate> SortformerDiarizer::process(std::span<const float> samples,
                                                                  std::optional<double> sourceSampleRate) {
    std::lock_guard lock(mutex_);
    appendStreamAudioLocked(samples, sourceSampleRate);
    return processLocked();
}

std::optional<DiarizerTimelineUpdate> SortformerDiarizer::processLocked() {
    // Every chunk the buffered features allow is run, and all their confirmed frames reach the
    // timeline as one update.
    requireModelsLocked();
    ChunkRun run;
    keepingCompletedChunksLocked(run, [&] { runChunksLocked(run); });
    return deliverLocked(run);
}

void SortformerDiarizer::keepingCompletedChunksLocked(ChunkRun& run, const std::function<void()>& work) {
    try {
        work();
    } catch (...) {
        // The chunks that did run have moved the streaming state on; their frames must reach the timeline or
        // they are lost for good. The first error is the one reported.
        try {
            deliverLocked(run);
        } catch (...) {}
        throw;
    }
}

const SortformerModels& SortformerDiarizer::requireModelsLocked() const {
    // notInitialized until initialize installs models, and again after cleanup.
    if (!models_) {
        throw SortformerError::notInitialized();
    }
    return *models_;
}

std::int64_t SortformerDiarizer::featureFramesLocked() const {
    // Counts whole frames in the buffer. Only whole frames and whole silence frames are ever
    // added, so the size stays a multiple of mels.
    return static_cast<std::int64_t>(featureBuffer_.size()) / mels;
}

// Frames are made only once the audio reaches the next chunk's last frame, counted the way a window of
// melWindow samples every melStride samples would reach it; then every complete frame is taken.
void SortformerDiarizer::produceFeaturesLocked() {
    // Buffer-local frame count the next chunk needs: its core plus the right context in mel
    // frames.
    const std::int64_t target = startFeat_ + config_.coreFrames() +
                                std::int64_t{SortformerConfig::subsamplingFactor} * config_.chunkRightContext;
    if (target - featureFramesLocked() < 1) {
        return;
    }
    // featureBufferFirstFrame_ turns this into a frame count for the whole stream. Frame n - 1
    // ends at melWindow + (n - 1) * melStride samples, so n = 1 needs melWindow samples and n = 3
    // needs melWindow + 2 * melStride.
    const std::int64_t streamTarget = featureBufferFirstFrame_ + target;
    const std::int64_t required = SortformerConfig::melWindow + (streamTarget - 1) * SortformerConfig::melStride;
    if (melStream_.samplesReceived() < required) {
        return;
    }
    // All complete frames are taken at once, which can be more than this chunk needs;
    // nextChunkLocked keeps the surplus for later chunks.
    appendFeaturesLocked(melStream_.takeCompleteFrames());
}

void SortformerDiarizer::appendFeaturesLocked(const std::vector<float>& frames) { append(featureBuffer_, frames); }

std::optional<std::vector<float>> SortformerDiarizer::nextChunkLocked() {
    const std::int64_t core = config_.coreFrames();
    // Contexts are given in output frames and become mel frames here.
    const std::int64_t left = std::int64_t{SortformerConfig::subsamplingFactor} * config_.chunkLeftContext;
    const std::int64_t right = std::int64_t{SortformerConfig::subsamplingFactor} * config_.chunkRightContext;
    const std::int64_t frames = featureFramesLocked();
    const std::int64_t end = std::min(frames, startFeat_ + core);
    // No chunk when no frame lies past startFeat_, or when the right context of its core has not
    // arrived.
    if (startFeat_ >= end || end + right > frames) {
        return std::nullopt;
    }
    // Up to left frames before the core, fewer at the start of the stream.
    const std::int64_t windowStart = startFeat_ - std::min(startFeat_, left);
    std::vector<float> chunk(featureBuffer_.begin() + windowStart * mels,
                             featureBuffer_.begin() + (end + right) * mels);
    // Example: with startFeat_ 0, core 100, left 20, right 10 and 115 buffered frames, the chunk
    // is frames 0 to 110. Then 80 frames are dropped, the buffer holds 20 frames of left context
    // and 15 new ones, and startFeat_ becomes 20.
    startFeat_ = end;
    // Everything before the next chunk's left context is dropped and counted into
    // featureBufferFirstFrame_, which keeps stream positions right.
    if (end - left >= 1) {
        featureBuffer_.erase(featureBuffer_.begin(), featureBuffer_.begin() + (end - left) * mels);
        featureBufferFirstFrame_ += end - left;
        startFeat_ = left;
    }
    return chunk;
}

void SortformerDiarizer::runChunksLocked(ChunkRun& run, const std::function<void()>& afterChunk) {
    while (auto chunk = nextChunkLocked()) {
        // The first chunk of a stream has no frames before it, so it reports no left context.
        // chunkFrames includes both contexts.
        const int leftContext = diarizerChunkIndex_ == 0 ? 0 : config_.chunkLeftContext;
        runStepLocked(*chunk, static_cast<int>(static_cast<std::int64_t>(chunk->size()) / mels), leftContext,
                      config_.chunkRightContext, run);
        if (afterChunk) {
            afterChunk();
        }
    }
}

void SortformerDiarizer::runStepLocked(std::span<const float> chunk, int chunkFrames, int leftContext, int rightContext,
                                       ChunkRun& run) {
    // Cancellation is checked once per chunk, before the model call.
    platform::core::Task::checkCancellation();
    auto output = requireModelsLocked().runMainModel(chunk, chunkFrames, state_.spkcache, state_.spkcacheLength,
                                                     state_.fifo, state_.fifoLength);
    // Embeddings past the valid chunk length are cut off. A negative length keeps none, and the
    // vector is never grown.
    const auto kept =
        std::min(output.chunkEmbeddings.size(),
                 static_cast<std::size_t>(std::max(output.chunkLength, 0)) * SortformerConfig::preEncoderDims);
    output.chunkEmbeddings.resize(kept);
    // The update advances state_'s speaker cache and fifo, so the predictions of a chunk that got
    // this far must not be lost.
    auto result =
        stateUpdater_.streamingUpdate(state_, output.chunkEmbeddings, output.predictions, leftContext, rightContext);
    // Confirmed predictions accumulate over the run, while the tentative ones are replaced by the
    // latest chunk's.
    append(run.confirmed, result.confirmed);
    run.confirmedFrames += static_cast<std::int64_t>(result.confirmed.size()) / speakers;
    run.tentative = std::move(result.tentative);
    ++run.chunks;
    ++diarizerChunkIndex_;
}

std::optional<DiarizerTimelineUpdate> SortformerDiarizer::deliverLocked(const ChunkRun& run) {
    // Tentative predictions alone produce no update.
    if (run.confirmed.empty()) {
        return std::nullopt;
    }
    const DiarizerChunkResult result{.finalizedPredictions = run.confirmed,
                                     .finalizedFrameCount = run.confirmedFrames,
                                     .startFrame = numFramesProcessed_,
                                     .tentativePredictions = run.tentative,
                                     .tentativeFrameCount = static_cast<std::int64_t>(run.tentative.size()) / speakers};
    auto update = timeline_->addChunk(result);
    numFramesProcessed_ += run.confirmedFrames;
    return update;
}

std::optional<DiarizerTimelineUpdate> SortformerDiarizer::finalizeSession() {
    std::lock_guard lock(mutex_);
    requireModelsLocked();
    // finalized_ stays set until resetBuffersLocked runs (install, reset, cleanup or
    // processComplete), so repeated calls return nothing.
    if (finalized_) {
        return std::nullopt;
    }
    // The converter's tail is flushed first, then complete frames and the partial final frames are
    // taken, keeping stream order.
    melStream_.append(streamConverter_.finish());
    appendFeaturesLocked(melStream_.takeCompleteFrames());
    appendFeaturesLocked(melStream_.takeFinalFrames());
    // Output frames for all audio the stream received, counted from the stream start.
    const std::int64_t audioFrames = outputFramesCovering(featureBufferFirstFrame_ + featureFramesLocked());
    // The timeline's tentative frames are already predicted, so they count toward audioFrames; any
    // chunk that runs replaces them.
    ChunkRun run{.tentative = timeline_->tentativePredictions()};
    auto ending = completeWithSilenceLocked(run, audioFrames, {});
    // At session end nothing stays tentative: tentative frames are appended and finalized with the
    // rest.
    append(ending.finalized, ending.tentative);
    std::optional<DiarizerTimelineUpdate> update;
    if (!ending.finalized.empty()) {
        update = timeline_->addPredictions(ending.finalized, {});
        numFramesProcessed_ += static_cast<std::int64_t>(ending.finalized.size()) / speakers;
    }
    timeline_->finalize();
    finalized_ = true;
    // The silence that completed the last chunk is no audio: whatever comes next starts chunking afresh, with
    // the speaker cache of this stream.
    clearBuffersLocked();
    return update;
}

// Runs what the features allow, then completes the last core and its right context with silence until every
// output frame the audio covers has a prediction; predictions beyond the audio are dropped. When a chunk
// fails, the chunks before it still reach the timeline.
SortformerDiarizer::Ending SortformerDiarizer::completeWithSilenceLocked(ChunkRun& run, std::int64_t audioFrames,
                                                                         const std::function<void()>& afterChunk) {
    // Frames predicted so far: those delivered, plus this run's confirmed frames and its latest
    // tentative ones.
    const auto covered = [&] {
        return numFramesProcessed_ + run.confirmedFrames + static_cast<std::int64_t>(run.tentative.size()) / speakers;
    };
    keepingCompletedChunksLocked(run, [&] {
        runChunksLocked(run, afterChunk);
        while (covered() < audioFrames) {
            const int chunksBefore = run.chunks;
            padWithSilenceLocked();
            runChunksLocked(run, afterChunk);
            // Padding that yields no chunk ends the loop, so it cannot spin forever.
            if (run.chunks == chunksBefore) {
                break;
            }
        }
    });
    // Example: audioFrames 50 with 40 already delivered allows 10 frames. With 6 finalized and 8
    // tentative, the tentative part is cut to 4.
    const auto wanted =
        static_cast<std::size_t>(std::max<std::int64_t>(audioFrames - numFramesProcessed_, 0)) * speakers;
    Ending ending{.finalized = std::move(run.confirmed), .tentative = std::move(run.tentative)};
    ending.finalized.resize(std::min(ending.finalized.size(), wanted));
    ending.tentative.resize(std::min(ending.tentative.size(), wanted - ending.finalized.size()));
    return ending;
}

void SortformerDiarizer::padWithSilenceLocked() {
    // Pads the buffer up to the next chunk's core and right context, and does nothing when enough
    // frames are already there.
    const std::int64_t wanted = startFeat_ + config_.coreFrames() +
                                std::int64_t{SortformerConfig::subsamplingFactor} * config_.chunkRightContext;
    const std::int64_t missing = wanted - featureFramesLocked();
    if (missing > 0) {
        featureBuffer_.resize(featureBuffer_.size() + static_cast<std::size_t>(missing * mels),
                              SortformerMelStream::silenceValue());
    }
}

void SortformerDiarizer::reset() {
    std::lock_guard lock(mutex_);
    // Models stay; state, buffers and timeline start over, speakers included.
    state_ = SortformerStreamingState(config_);
    resetBuffersLocked(false);
    logger_.debug("Sortformer state reset");
}

void SortformerDiarizer::cleanup() {
    std::lock_guard lock(mutex_);
    // Drops the models, so processing throws notInitialized until initialize runs again.
    models_.reset();
    state_ = emptiedState(config_);
    resetBuffersLocked(false);
    logger_.info("Sortformer resources cleaned up");
}

void SortformerDiarizer::clearBuffersLocked() {
    // Leaves numFramesProcessed_, finalized_, the timeline and state_ alone, so the speaker cache
    // survives.
    streamConverter_.reset();
    melStream_.reset();
    featureBuffer_.clear();
    featureBufferFirstFrame_ = 0;
    startFeat_ = 0;
    diarizerChunkIndex_ = 0;
}

void SortformerDiarizer::resetBuffersLocked(bool keepingSpeakers) {
    clearBuffersLocked();
    numFramesProcessed_ = 0;
    finalized_ = false;
    timeline_->reset(keepingSpeakers);
    // Reserves room for two chunk lengths plus both contexts, converted to mel frames of mels
    // values.
    featureBuffer_.reserve(static_cast<std::size_t>(
        (std::int64_t{config_.chunkLen} + config_.chunkLeftContext + config_.chunkRightContext + config_.chunkLen) *
        SortformerConfig::subsamplingFactor * mels));
}

std::shared_ptr<DiarizerTimeline> SortformerDiarizer::processComplete(std::span<const float> samples,
                                                                      std::optional<double> sourceSampleRate,
                                                                      const CompleteOptions& options) {
    // Resampling runs outside the lock.
    const auto converted = atModelRate(samples, sourceSampleRate);
    std::lock_guard lock(mutex_);
    return processCompleteLocked(converted, options);
}

std::shared_ptr<DiarizerTimeline> SortformerDiarizer::processComplete(const std::filesystem::path& audioFile,
                                                                      const CompleteOptions& options) {
    const auto samples = AudioConverter(SortformerConfig::sampleRate).resampleAudioFile(audioFile);
    std::lock_guard lock(mutex_);
    return processCompleteLocked(samples, options);
}

// The recording's windows come from the feature loader; the frames after its last window are completed with
// silence as the end of a stream is, so the whole recording is diarized.
std::shared_ptr<DiarizerTimeline> SortformerDiarizer::processCompleteLocked(std::span<const float> samples,
                                                                            const CompleteOptions& options) {
    requireModelsLocked();
    // With nothing streamed since the last reset, install or enrolment, speakers kept by then are
    // kept by default. After streaming, the default is a fresh start.
    const bool nothingStreamed =
        featureBuffer_.empty() && melStream_.samplesReceived() == 0 && diarizerChunkIndex_ == 0;
    const bool keep = options.keepingEnrolledSpeakers.value_or(nothingStreamed);
    // Dropping the state clears the speaker cache built so far; resetBuffersLocked then keeps or
    // drops the timeline's speakers to match.
    if (!keep) {
        state_ = SortformerStreamingState(config_);
    }
    resetBuffersLocked(keep);
    SortformerFeatureLoader loader(config_, samples);
    const auto total = static_cast<std::int64_t>(samples.size());
    ChunkRun run;
    const auto report = [&] {
        if (options.progressCallback) {
            // Progress in samples: chunks run times core frames times melStride, capped at the
            // recording length. Three chunks of core c report 3 * c * melStride.
            const std::int64_t covered = diarizerChunkIndex_ * config_.coreFrames() * SortformerConfig::melStride;
            options.progressCallback(std::min(total, covered), total, run.chunks);
        }
    };
    Ending ending;
    try {
        runLoaderWindowsLocked(loader, run, report);
        // The loader's unused frames, from the left context of its next core onward, become the
        // stream buffer. completeWithSilenceLocked can then finish the recording the way
        // finalizeSession finishes a stream.
        const int tailStart = std::max(0, loader.startFeat() - loader.lc());
        featureBuffer_.assign(loader.featSeq().begin() + static_cast<std::ptrdiff_t>(tailStart) * mels,
                              loader.featSeq().end());
        featureBufferFirstFrame_ = tailStart;
        startFeat_ = loader.startFeat() - tailStart;
        // The loader's feature length sets how many output frames need predictions.
        ending = completeWithSilenceLocked(run, outputFramesCovering(loader.featLength()), report);
    } catch (...) {
        // On failure the copied features are released before the error passes on.
        featureBuffer_.clear();
        throw;
    }
    featureBuffer_.clear();
    featureBufferFirstFrame_ = 0;
    startFeat_ = 0;
    // Everything predicted counts as processed, tentative frames included.
    numFramesProcessed_ = static_cast<std::int64_t>(ending.finalized.size() + ending.tentative.size()) / speakers;
    if (config_.debugMode) {
        std::printf("[DEBUG] Phase 2 complete: diarizerChunks=%lld, totalProbs=%zu, totalFrames=%lld\n",
                    static_cast<long long>(diarizerChunkIndex_), ending.finalized.size() + ending.tentative.size(),
                    static_cast<long long>(numFramesProcessed_));
        std::fflush(stdout);
    }
    // The timeline is rebuilt from the whole result rather than added to, and it is marked
    // complete only when finalizeOnCompletion asks for it.
    timeline_->rebuild({.finalizedPredictions = ending.finalized,
                        .tentativePredictions = ending.tentative,
                        .keepingSpeakers = keep,
                        .isComplete = options.finalizeOnCompletion});
    return timeline_;
}

void SortformerDiarizer::runLoaderWindowsLocked(SortformerFeatureLoader& loader, ChunkRun& run,
                                                const std::function<void()>& afterChunk) {
    constexpr int subsampling = SortformerConfig::subsamplingFactor;
    while (auto window = loader.next()) {
        // Loader offsets in mel frames become output frames: the left one rounds to nearest, the
        // right one rounds up. With factor f, a left offset of 3f/2 gives 2, and a right offset of
        // f + 1 gives 2.
        runStepLocked(window->chunkFeatures, window->chunkLength, (window->leftOffset + subsampling / 2) / subsampling,
                      (window->rightOffset + subsampling - 1) / subsampling, run);
        // afterChunk is called unconditionally here, so unlike in runChunksLocked it must hold a
        // target.
        afterChunk();
    }
}

std::shared_ptr<DiarizerSpeaker> SortformerDiarizer::enrollSpeaker(std::span<const float> audio,
                                                                   std::optional<double> sourceSampleRate,
                                                                   std::optional<std::string> name,
                                                                   bool overwritingAssignedSpeakerName) {
    const std::string who = name ? "named '" + *name + "'" : "(no name)";
    // Empty audio is refused before any resampling or locking.
    if (audio.empty()) {
        logger_.warning("Failed to enroll speaker " + who + " because no speech detected");
        return nullptr;
    }
    const auto samples = atModelRate(audio, sourceSampleRate);
    std::lock_guard lock(mutex_);
    requireModelsLocked();
    if (timeline_->hasSegments()) {
        logger_.warning("Trying to enroll a speaker while timeline has segments; timeline will be reset");
    }
    // Segments are cleared but speakers stay. Their indexes are noted so that only they and the
    // enrolled slot survive the cleanup below.
    timeline_->reset(true);
    std::set<std::int64_t> kept;
    for (const auto& [index, speaker] : timeline_->speakers()) {
        kept.insert(index);
    }
    // The enrolment audio forms its own stream: buffers start empty, and all its frames, the
    // partial last ones included, are added at once.
    clearBuffersLocked();
    melStream_.append(samples);
    appendFeaturesLocked(melStream_.takeFinalFrames());
    std::map<std::int64_t, std::int64_t> activity;
    try {
        // state_ is not reset, so the speaker cache and fifo keep what the enrolment audio adds.
        activity = enrolmentActivityLocked();
    } catch (...) {
        // No enrolment audio may reach the stream that follows.
        clearBuffersLocked();
        throw;
    }
    // No chunk ran, so the audio was shorter than one chunk's core and right context; the message
    // converts that length to seconds.
    if (diarizerChunkIndex_ == 0) {
        clearBuffersLocked();
        const float seconds = static_cast<float>(SortformerConfig::subsamplingFactor * SortformerConfig::melStride) /
                              static_cast<float>(SortformerConfig::sampleRate) *
                              static_cast<float>(config_.chunkLen + config_.chunkRightContext);
        logger_.warning("Failed to enroll speaker " + who +
                        ": not enough audio was provided. Please provide at least " + fixedDecimalText(seconds, 2) +
                        " seconds of speech.");
        return nullptr;
    }
    const auto choice = nameMostActiveLocked(activity, name, who, overwritingAssignedSpeakerName);
    if (choice.speaker) {
        kept.insert(choice.speaker->index());
    }
    // Speakers the enrolment run created are dropped; the earlier ones and the chosen slot remain.
    timeline_->resetKeepingSpeakersWhere(
        [&](const DiarizerSpeaker& speaker) { return kept.contains(speaker.index()); });
    // The enrolment frames leave no trace in the frame count or the buffers.
    numFramesProcessed_ = 0;
    clearBuffersLocked();
    // A refusal returns only after this cleanup, so buffers and timeline are reset either way.
    if (choice.refused) {
        return nullptr;
    }
    const float seconds = static_cast<float>(samples.size()) / static_cast<float>(SortformerConfig::sampleRate);
    logger_.info("Enrolled speaker " + who + " with " + std::to_string(samples.size()) + " samples (" +
                 fixedDecimalText(seconds, 1) + "s), spkcache=" + std::to_string(state_.spkcacheLength) +
                 ", fifo=" + std::to_string(state_.fifoLength));
    return choice.speaker;
}

// Names the slot that spoke most. A slot that already has a name keeps it unless overwriting is asked for.
SortformerDiarizer::EnrolmentChoice
SortformerDiarizer::nameMostActiveLocked(const std::map<std::int64_t, std::int64_t>& activity,
                                         const std::optional<std::string>& name, const std::string& who,
                                         bool overwriting) {
    // Ties go to the lowest slot index, since the map is ordered and max_element returns the first
    // maximum.
    const auto best = std::ranges::max_element(activity, {}, [](const auto& entry) { return entry.second; });
    if (best == activity.end() || best->second <= 0) {
        logger_.warning("Failed to enroll speaker " + who + " because no speech detected");
        return {};
    }
    const std::int64_t index = best->first;
    const auto speakers = timeline_->speakers();
    const auto existing = speakers.find(index);
    // Only an existing slot with a name counts as taken.
    const auto oldName = existing != speakers.end() && existing->second ? existing->second->name() : std::nullopt;
    if (oldName && !overwriting) {
        logger_.warning("Failed to enroll speaker " + who + ": diarizer matched existing speaker '" + *oldName +
                        "' at index " + std::to_string(index) + " and overwritingAssignedSpeakerName=false");
        return {.speaker = nullptr, .refused = true};
    }
    if (oldName) {
        logger_.warning("Newly-enrolled speaker " + who + " will overwrite the old one named " + *oldName +
                        " at index " + std::to_string(index));
    }
    // The chosen slot gets the given name, which may be absent.
    return {.speaker = timeline_->upsertSpeaker(name, index), .refused = false};
}

// Frames of speech per slot over the enrolment audio: the finalized segments of every step, then the
// tentative segments of the last.
std::map<std::int64_t, std::int64_t> SortformerDiarizer::enrolmentActivityLocked() {
    std::map<std::int64_t, std::int64_t> activity;
    std::optional<DiarizerTimelineUpdate> last;
    // Each processLocked call runs every ready chunk, so the loop ends at the first call with
    // nothing confirmed.
    while (auto update = processLocked()) {
        for (const auto& segment : update->finalizedSegments) {
            activity[segment.speakerIndex] += segment.endFrame - segment.startFrame;
        }
        last = std::move(update);
    }
    // Each update's tentative segments replace the previous ones, so only the last update's are
    // counted, which avoids counting frames twice.
    if (last) {
        for (const auto& segment : last->tentativeSegments) {
            activity[segment.speakerIndex] += segment.endFrame - segment.startFrame;
        }
    }
    return activity;
}
} // namespace quorl
