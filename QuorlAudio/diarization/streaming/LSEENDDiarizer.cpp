/*
 * Drives streaming LS-EEND diarization: audio goes into the feature provider, flush pulls every
 * ready chunk through the model and hands all resulting frames to the timeline in a single call.
 * framesFedToModel_ counts the frames of the current stream so the first convDelay of them are
 * marked as warm-up, and restartStream zeroes it together with the provider. A model must be
 * attached by a constructor or initialize first; requireSession throws notInitialized otherwise.
 * Complete runs reset stream and timeline, feed all audio, then optionally drain and finalize.
 * Enrolment snapshots the provider and timeline and restores both on failure.
 */
#include "QuorlAudio/diarization/streaming/LSEENDDiarizer.hpp"

#include "QuorlAudio/diarization/streaming/LSEENDError.hpp"

#include <algorithm>

namespace quorl {
namespace {

// With no configuration: one speaker and 0.1 s frames, which initialize later replaces with the
// model's values.
DiarizerTimelineConfig configOrDefault(std::optional<DiarizerTimelineConfig> config) {
    return config ? *config : DiarizerTimelineConfig{.numSpeakers = 1, .frameDurationSeconds = 0.1f};
}

// Only the speaker count and frame duration come from the model; every other caller setting is
// kept.
DiarizerTimelineConfig forModel(DiarizerTimelineConfig config, const LSEENDMetadata& metadata) {
    config.numSpeakers = metadata.maxSpeakers;
    config.frameDurationSeconds = metadata.frameDurationSeconds;
    return config;
}

// Builds the hub request with CPU-only compute units regardless of the caller's config.
std::shared_ptr<LSEENDModel> cpuOnlyModel(ModelNames::LSEEND::Variant variant, ModelNames::LSEEND::StepSize step,
                                          const ModelHub& hub) {
    return LSEENDModel::loadFromHuggingFace(
        LSEENDModel::HubRequest{
            .variant = variant, .stepSize = step, .computeUnits = platform::ml::ComputeUnits::cpuOnly},
        hub);
}

} // namespace

// A timeline exists even before any model is attached, so timeline() and numFramesProcessed never
// see a null pointer.
LSEENDDiarizer::LSEENDDiarizer(std::optional<DiarizerTimelineConfig> timelineConfig)
    : timelineConfig_(configOrDefault(timelineConfig)) {
    timeline_ = std::make_shared<DiarizerTimeline>(timelineConfig_);
}

LSEENDDiarizer::LSEENDDiarizer(std::shared_ptr<LSEENDModel> model, std::optional<DiarizerTimelineConfig> timelineConfig)
    : LSEENDDiarizer(timelineConfig) {
    initialize(std::move(model));
}

LSEENDDiarizer::LSEENDDiarizer(ModelNames::LSEEND::Variant variant, ModelNames::LSEEND::StepSize stepSize,
                               std::optional<DiarizerTimelineConfig> timelineConfig, const ModelHub& hub)
    : LSEENDDiarizer(cpuOnlyModel(variant, stepSize, hub), timelineConfig) {}

void LSEENDDiarizer::initialize(std::shared_ptr<LSEENDModel> model) {
    // The provider (whose constructor validates the metadata), the config and the timeline are all
    // built into locals before any member changes, so an exception leaves the previous model,
    // stream and timeline in place.
    const auto& metadata = model->metadata();
    auto session = std::make_unique<LSEENDFeatureProvider>(metadata);
    auto config = forModel(timelineConfig_, metadata);
    auto timeline = std::make_shared<DiarizerTimeline>(config);
    // Commit point: only moves and plain assignments follow, so no partial swap is visible.
    model_ = std::move(model);
    session_ = std::move(session);
    timelineConfig_ = config;
    timeline_ = std::move(timeline);
    framesFedToModel_ = 0;
    finalized_ = false;
}

void LSEENDDiarizer::initialize(const LSEENDModel::HubRequest& request, const ModelHub& hub) {
    initialize(LSEENDModel::loadFromHuggingFace(request, hub));
}

// nullopt until a model is attached, and again after cleanup.
std::optional<std::int64_t> LSEENDDiarizer::targetSampleRate() const {
    return model_ ? std::optional<std::int64_t>(model_->metadata().sampleRate) : std::nullopt;
}

// The reciprocal of the frame duration, e.g. 0.1 s frames give 10 Hz.
std::optional<double> LSEENDDiarizer::modelFrameHz() const {
    return model_ ? std::optional<double>(1.0 / static_cast<double>(model_->metadata().frameDurationSeconds))
                  : std::nullopt;
}

std::optional<std::int64_t> LSEENDDiarizer::numSpeakers() const {
    return model_ ? std::optional<std::int64_t>(model_->metadata().maxSpeakers) : std::nullopt;
}

// Both pointers are checked because cleanup clears both; callers chain on the returned provider.
LSEENDFeatureProvider& LSEENDDiarizer::requireSession() const {
    if (!session_ || !model_) {
        throw LSEENDError::notInitialized();
    }
    return *session_;
}

void LSEENDDiarizer::addAudio(std::span<const float> samples, std::optional<double> sourceSampleRate) {
    // Returns before requireSession, so empty input is accepted even without a model.
    if (samples.empty()) {
        return;
    }
    // Eager preprocessing turns the audio into mel features now, so readyChunks already counts
    // them at the next flush.
    requireSession().enqueueAudio(samples, sourceSampleRate, true);
}

// Runs every chunk that is ready, with warm-up counting on.
std::optional<DiarizerTimelineUpdate> LSEENDDiarizer::process() { return flush(true); }

std::optional<DiarizerTimelineUpdate> LSEENDDiarizer::process(std::span<const float> samples,
                                                              std::optional<double> sourceSampleRate) {
    addAudio(samples, sourceSampleRate);
    return process();
}

// The chunks that did run have consumed their audio and moved the model state on; their frames must reach the
// timeline even when a later chunk fails, or they are lost for good. The first error is the one reported.
std::optional<DiarizerTimelineUpdate> LSEENDDiarizer::flush(bool recordFrames,
                                                            const ProgressCallback& progressCallback) {
    // Must run before model_ is dereferenced on the next line.
    requireSession();
    const auto& metadata = model_->metadata();
    std::vector<float> predictions;
    // A capacity hint only, sized as chunkSize frames of maxSpeakers values per ready chunk, e.g.
    // 3 × 4 × 10 = 120 floats.
    predictions.reserve(static_cast<std::size_t>(session_->readyChunks() * metadata.maxSpeakers * metadata.chunkSize));
    try {
        runChunks(recordFrames, progressCallback, predictions);
    } catch (...) {
        try {
            deliver(predictions);
        } catch (...) {}
        // Rethrows the runChunks exception, which is still the active one inside this handler; a
        // delivery error was swallowed just above.
        throw;
    }
    return deliver(predictions);
}

void LSEENDDiarizer::runChunks(bool recordFrames, const ProgressCallback& progressCallback,
                               std::vector<float>& predictions) {
    const auto& metadata = model_->metadata();
    const std::int64_t samplesPerChunk = session_->samplesPerChunk();
    // The total is fixed from the chunks ready at the start, while emitNextChunk preprocesses
    // pending audio first, so the reported count can pass this total.
    const std::int64_t total = session_->readyChunks() * samplesPerChunk;
    std::int64_t chunks = 0;
    while (LSEENDInput* chunk = session_->emitNextChunk()) {
        // Enrolment passes false: the chunk keeps the warm-up the provider loaded, and the
        // stream's frame count does not advance.
        if (recordFrames) {
            // With convDelay 13 and chunkSize 10 the first chunk gets 10 warm-up frames, the
            // second 3, every later one 0.
            const auto warmup = std::clamp<std::int64_t>(metadata.convDelay - framesFedToModel_, 0, metadata.chunkSize);
            chunk->setWarmupFrames(static_cast<int>(warmup));
            framesFedToModel_ += metadata.chunkSize;
        }
        const auto frames = model_->predict(*chunk);
        // Predictions of all chunks are concatenated so one deliver call carries them to the
        // timeline.
        predictions.insert(predictions.end(), frames.begin(), frames.end());
        ++chunks;
        if (progressCallback) {
            // Arguments are samples processed so far, the starting total and the number of chunks
            // run.
            progressCallback(chunks * samplesPerChunk, total, chunks);
        }
    }
}

std::optional<DiarizerTimelineUpdate> LSEENDDiarizer::deliver(const std::vector<float>& predictions) {
    // No chunk ran, so the timeline is left untouched and there is no update.
    if (predictions.empty()) {
        return std::nullopt;
    }
    return timeline_->addPredictions(predictions, {});
}

std::optional<DiarizerTimelineUpdate> LSEENDDiarizer::finalizeSession() {
    // A second call returns nullopt without adding silence or running chunks.
    if (finalized_) {
        return std::nullopt;
    }
    requireSession().drainRightContextWithSilence(true);
    auto update = flush(true);
    timeline_->finalize();
    // Set only after both flush and finalize succeed, so a throw leaves the session open to
    // another attempt.
    finalized_ = true;
    return update;
}

// Clears only the stream side; the model, timeline and speakers stay.
void LSEENDDiarizer::restartStream() {
    if (session_) {
        session_->reset();
    }
    framesFedToModel_ = 0;
    finalized_ = false;
}

void LSEENDDiarizer::startCompleteRun(const CompleteOptions& options) {
    requireSession();
    // Read before the reset: with no explicit choice, enrolled speakers are kept only when the
    // timeline has no segments yet.
    const bool keep = options.keepingEnrolledSpeakers.value_or(!timeline_->hasSegments());
    restartStream();
    timeline_->reset(keep);
}

std::shared_ptr<DiarizerTimeline> LSEENDDiarizer::finishCompleteRun(const CompleteOptions& options) {
    if (options.finalizeOnCompletion) {
        // Relies on startCompleteRun having already required a session.
        session_->drainRightContextWithSilence(true);
    }
    // The update is discarded; results are read from the returned timeline.
    flush(true, options.progressCallback);
    if (options.finalizeOnCompletion) {
        timeline_->finalize();
        finalized_ = true;
    }
    return timeline_;
}

std::shared_ptr<DiarizerTimeline> LSEENDDiarizer::processComplete(std::span<const float> samples,
                                                                  std::optional<double> sourceSampleRate,
                                                                  const CompleteOptions& options) {
    startCompleteRun(options);
    addAudio(samples, sourceSampleRate);
    return finishCompleteRun(options);
}

std::shared_ptr<DiarizerTimeline> LSEENDDiarizer::processComplete(const std::filesystem::path& audioFile,
                                                                  const CompleteOptions& options) {
    startCompleteRun(options);
    // The file is resampled and preprocessed at once; the returned sample count is not used.
    session_->enqueueAudioFile(audioFile);
    return finishCompleteRun(options);
}

void LSEENDDiarizer::reset() {
    restartStream();
    // Unlike a complete run, this also drops every speaker, enrolled ones included.
    timeline_->reset(false);
}

void LSEENDDiarizer::cleanup() {
    restartStream();
    model_.reset();
    // The timeline is kept, so segments and speakers stay readable after the model is gone.
    session_.reset();
}

std::shared_ptr<DiarizerSpeaker> LSEENDDiarizer::enrollSpeaker(std::span<const float> audio,
                                                               std::optional<double> sourceSampleRate,
                                                               std::optional<std::string> name,
                                                               bool overwritingAssignedSpeakerName) {
    // Captures provider queues, CMN statistics, mask position and a copy of the recurrent state,
    // plus the timeline and warm-up count, before anything is consumed.
    auto providerSnapshot = requireSession().takeSnapshot();
    const auto timelineSnapshot = timeline_->takeSnapshot();
    const std::int64_t framesBefore = framesFedToModel_;
    // Passing false to rollback restores the recurrent model state as well; the provider snapshot
    // is moved, so restore can run only once.
    const auto restore = [&] {
        session_->rollback(std::move(providerSnapshot), false);
        timeline_->rollback(timelineSnapshot, false);
        framesFedToModel_ = framesBefore;
    };
    if (timeline_->hasSegments()) {
        logger_.warning("Enrolling speaker mid session. The timeline will be reset if successful.");
    }
    std::shared_ptr<DiarizerSpeaker> speaker;
    try {
        std::set<std::int64_t> taken;
        const auto update = runEnrolment(audio, sourceSampleRate, name, taken);
        speaker = nameMostActive(update, taken, name, overwritingAssignedSpeakerName);
    } catch (...) {
        restore();
        throw;
    }
    if (!speaker) {
        restore();
        return nullptr;
    }
    // On success the provider keeps the state reached after the enrolment audio, the timeline
    // loses its segments but keeps its speakers, and warm-up counting starts over.
    timeline_->reset(true);
    framesFedToModel_ = 0;
    return speaker;
}

// Closes the running stream, so its frames reach the timeline, then runs the enrolment audio with the
// provider's own warm-up and without advancing the stream's frame count.
std::optional<DiarizerTimelineUpdate> LSEENDDiarizer::runEnrolment(std::span<const float> audio,
                                                                   std::optional<double> sourceSampleRate,
                                                                   const std::optional<std::string>& name,
                                                                   std::set<std::int64_t>& taken) {
    // Drains and flushes with recording first, so the running stream's last audio lands on the
    // timeline before enrolment audio follows it.
    session_->drainRightContextWithSilence(true);
    flush(true);
    // Computed after that flush, so speakers created by the closing frames count as taken.
    taken = takenSlots(name);
    // Without eager preprocessing the features are computed when emitNextChunk pops them during
    // the flush below.
    session_->enqueueAudio(audio, sourceSampleRate, false);
    session_->drainRightContextWithSilence(true);
    return flush(false);
}

// Without a name every slot that has a speaker is taken; with a name only slots whose speaker
// already carries one.
std::set<std::int64_t> LSEENDDiarizer::takenSlots(const std::optional<std::string>& name) const {
    std::set<std::int64_t> taken;
    for (const auto& [slot, speaker] : timeline_->speakers()) {
        if (!name || speaker->name()) {
            taken.insert(slot);
        }
    }
    return taken;
}

std::shared_ptr<DiarizerSpeaker> LSEENDDiarizer::nameMostActive(const std::optional<DiarizerTimelineUpdate>& update,
                                                                const std::set<std::int64_t>& taken,
                                                                const std::optional<std::string>& name,
                                                                bool overwriting) {
    // An update with only tentative segments also counts as no enrolment.
    if (!update || update->finalizedSegments.empty()) {
        return nullptr;
    }
    const auto best = bestEnrolmentSlot(enrolmentActivity(*update), taken);
    // A named enrolment refuses a taken slot unless overwriting is allowed; an unnamed one accepts
    // a taken slot when no free slot was active.
    if (!best || (name && !overwriting && taken.contains(*best))) {
        return nullptr;
    }
    return timeline_->upsertSpeaker(name, *best);
}

std::map<std::int64_t, float> enrolmentActivity(const DiarizerTimelineUpdate& update) {
    std::map<std::int64_t, float> activity;
    for (const auto* segments : {&update.finalizedSegments, &update.tentativeSegments}) {
        for (const auto& segment : *segments) {
            // A segment over frames 10 to 30 with activity 0.5 adds 0.5 × 20 = 10 to its slot.
            activity[segment.speakerIndex] +=
                segment.activity * static_cast<float>(segment.endFrame - segment.startFrame);
        }
    }
    return activity;
}

// With activity {0: 5, 2: 8} and taken {2}, slot 0 wins: the free slot beats the taken one despite
// less activity.
std::optional<std::int64_t> bestEnrolmentSlot(const std::map<std::int64_t, float>& activity,
                                              const std::set<std::int64_t>& taken) {
    std::optional<std::int64_t> best;
    float bestTotal = 0;
    for (const auto& [slot, total] : activity) {
        const bool free = !taken.contains(slot);
        const bool bestFree = best && !taken.contains(*best);
        // Replace when nothing is chosen yet, when a free slot meets a taken best, or when both
        // share freedom and the total is strictly higher.
        if (!best || (free && !bestFree) || (free == bestFree && total > bestTotal)) {
            best = slot;
            bestTotal = total;
        }
    }
    return best;
}

} // namespace quorl
