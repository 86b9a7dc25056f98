/*
 * Runs chunked speaker diarization over a whole recording. initialize supplies the segmentation
 * and embedding models. performCompleteDiarization then cuts the samples into chunks by
 * ChunkGeometry and segments each chunk into per-frame speaker activity. It extracts embeddings
 * for the chunk's local speakers and lets the speaker manager map them to global speaker ids
 * before building timed segments. The speaker manager lives as long as this object, so known
 * speakers and earlier chunks stay in its database. Stage timings are summed over chunks and, in
 * debugMode, returned with that database.
 */
#include "QuorlAudio/diarization/chunked/DiarizerManager.hpp"

#include "QuorlAudio/diarization/chunked/LocalSpeakerActivity.hpp"
#include "QuorlAudio/diarization/chunked/PermanentSpeakers.hpp"
#include "QuorlAudio/diarization/chunked/SpeakerInitializationMode.hpp"
#include "QuorlAudio/foundation/DiarizerError.hpp"
#include "platform/dsp/Vector.hpp"

#include <algorithm>
#include <chrono>
#include <map>
#include <string>

namespace quorl {
namespace {

using Clock = std::chrono::steady_clock;

double secondsBetween(Clock::time_point start, Clock::time_point end) {
    return std::chrono::duration<double>(end - start).count();
}

SpeakerManagerConfig speakerManagerConfig(const DiarizerConfig& config) {
    // Both speaker thresholds come from the one clustering threshold: 0.7 gives 0.84 for
    // speakerThreshold and 0.56 for embeddingThreshold.
    return SpeakerManagerConfig{.speakerThreshold = config.clusteringThreshold * 1.2f,
                                .embeddingThreshold = config.clusteringThreshold * 0.8f,
                                .minSpeechDuration = config.minSpeechDuration,
                                .minEmbeddingUpdateDuration = config.minEmbeddingUpdateDuration};
}

// Far more frames than any segmentation window has (a 10 s window has 589), yet a mask of them stays small.
constexpr std::size_t frameCountLimit = std::size_t{1} << 20;

// The frame count the segmentation model declares for its output "segments"; a count beyond any plausible
// window is no count at all.
std::size_t declaredFrameCount(const platform::ml::Model& segmentationModel) {
    const auto& outputs = segmentationModel.description().outputDescriptionsByName;
    const auto segments = outputs.find("segments");
    // Throws on a missing output, a missing multi-array constraint, a shape of rank under 2 or a
    // second dimension above frameCountLimit. Otherwise the second dimension is the frame count,
    // so shape [1, 589, ...] gives 589.
    if (segments == outputs.end() || !segments->second.multiArrayConstraint ||
        segments->second.multiArrayConstraint->shape.size() < 2 ||
        segments->second.multiArrayConstraint->shape[1] > frameCountLimit) {
        throw DiarizerError::processingFailed("Cannot determine segmentation frame count from model output shape");
    }
    return segments->second.multiArrayConstraint->shape[1];
}

// Zeroes the buffer and copies the chunk to its start, so a short last chunk is padded with silence.
void loadChunk(std::span<const float> chunk, std::vector<float>& buffer, std::size_t chunkSize) {
    // Reallocates only on a size mismatch. processChunkWithSpeakerTracking passes the buffer's own
    // size, so one buffer is reused for every chunk.
    if (buffer.size() != chunkSize) {
        buffer.assign(chunkSize, 0.0f);
    }
    platform::dsp::clear(buffer.data(), buffer.size());
    platform::dsp::copy(chunk.data(), buffer.data(), std::min(chunkSize, chunk.size()));
}

} // namespace

DiarizerManager::DiarizerManager(const DiarizerConfig& config)
    : config_(config),
      speakerManager_(speakerManagerConfig(config)), segmentBuilder_{.minActiveFramesCount =
                                                                         config.minActiveFramesCount,
                                                                     .minSpeechDuration = config.minSpeechDuration} {}

std::shared_ptr<platform::ml::Model> DiarizerManager::segmentationModel() const {
    // Null until initialize and again after cleanup.
    return models_ ? models_->segmentationModel : nullptr;
}

void DiarizerManager::setEmbeddingExtractor(std::shared_ptr<EmbeddingExtractor> extractor) {
    // initialize builds a new extractor from the embedding model and replaces this one, so a
    // custom extractor must be set after initialize.
    embeddingExtractor_ = std::move(extractor);
}

void DiarizerManager::initialize(DiarizerModels models) {
    logger_.info("Initializing diarization system");
    embeddingExtractor_ = std::make_shared<EmbeddingExtractor>(models.embeddingModel);
    logger_.info("EmbeddingExtractor initialized with embedding model");
    models_ = std::move(models);
}

void DiarizerManager::cleanup() {
    // Only the models are dropped; the embedding extractor and the speaker manager's database
    // stay. Every call that checks models_ throws notInitialized until initialize runs again.
    models_.reset();
    logger_.info("Diarization resources cleaned up");
}

AudioValidationResult DiarizerManager::validateAudio(std::span<const float> samples) const {
    return audioValidation_.validateAudio(samples);
}

bool DiarizerManager::validateEmbedding(std::span<const float> embedding) const {
    return audioValidation_.validateEmbedding(embedding);
}

void DiarizerManager::initializeKnownSpeakers(const std::vector<Speaker>& speakers) {
    speakerManager_.initializeKnownSpeakers(speakers, SpeakerInitializationMode::skip, PermanentSpeakers::protect);
}

std::vector<float> DiarizerManager::extractSpeakerEmbedding(std::span<const float> samples) {
    if (!embeddingExtractor_ || !models_) {
        throw DiarizerError::notInitialized();
    }
    // A single mask of ones over every frame the segmentation model declares treats the whole clip
    // as one active speaker. The first embedding returned stands for the clip.
    const std::vector<std::vector<float>> masks{
        std::vector<float>(declaredFrameCount(*models_->segmentationModel), 1.0f)};
    auto embeddings = embeddingExtractor_->getEmbeddings(samples, masks, 10.0f);
    if (embeddings.empty()) {
        throw DiarizerError::embeddingExtractionFailed();
    }
    return std::move(embeddings.front());
}

DiarizationResult DiarizerManager::performCompleteDiarization(std::span<const float> samples, int sampleRate,
                                                              double atTime, const ProgressHandler& progressHandler) {
    if (!models_) {
        throw DiarizerError::notInitialized();
    }
    const ChunkGeometry geometry = ChunkGeometry::of(config_, sampleRate);
    // Clamped to at least one sample, so the buffer is never empty.
    const auto chunkSize = static_cast<std::size_t>(std::max<std::int64_t>(geometry.chunkSize, 1));
    std::vector<float> chunkBuffer(chunkSize, 0.0f);
    std::vector<TimedSpeakerSegment> segments;
    PipelineTimings::Stages stages{.modelCompilationSeconds = models_->compilationDuration};
    const double total = static_cast<double>(samples.size());
    for (const std::size_t start : geometry.chunkStarts(samples.size())) {
        // The last chunk may be shorter than chunkSize; loadChunk pads it with zeros.
        const auto chunk = samples.subspan(start, std::min(chunkSize, samples.size() - start));
        // Chunk start in seconds on the caller's timeline: start 160000 at 16000 Hz with atTime 5
        // gives 15 s.
        const double offset = atTime + static_cast<double>(start) / sampleRate;
        auto result = processChunkWithSpeakerTracking(chunk, offset, *models_, chunkBuffer);
        segments.insert(segments.end(), result.segments.begin(), result.segments.end());
        if (progressHandler) {
            // A chunk is counted as covering one step past its start, capped at the total. With
            // 480000 samples and a step of 80000, the chunk at 400000 reports 1.0.
            progressHandler(std::min(total, static_cast<double>(start) + static_cast<double>(geometry.chunkStep)) /
                            total);
        }
        stages.segmentationSeconds += result.segmentationSeconds;
        stages.embeddingExtractionSeconds += result.embeddingSeconds;
        stages.speakerClusteringSeconds += result.clusteringSeconds;
    }
    if (progressHandler) {
        // Always ends on 1.0, so the handler can see 1.0 twice when the last chunk already reached
        // it.
        progressHandler(1.0);
    }
    const auto postProcessingStart = Clock::now();
    stages.postProcessingSeconds = secondsBetween(postProcessingStart, Clock::now());
    return resultOf(std::move(segments), stages);
}

DiarizerManager::ChunkResult DiarizerManager::processChunkWithSpeakerTracking(std::span<const float> chunk,
                                                                              double chunkOffset,
                                                                              const DiarizerModels& models,
                                                                              std::vector<float>& chunkBuffer) {
    const auto segmentationStart = Clock::now();
    loadChunk(chunk, chunkBuffer, chunkBuffer.size());
    // Segmentation always sees the full padded buffer, and only the first entry of the returned
    // segments is used as this chunk's frame activity.
    auto frames = segmentationProcessor_
                      .getSegments(chunkBuffer, *models.segmentationModel,
                                   static_cast<std::size_t>(ChunkGeometry::segmentationInputLength))
                      .segments.front();
    const auto embeddingStart = Clock::now();
    if (!embeddingExtractor_) {
        throw DiarizerError::notInitialized();
    }
    // trackSpeakers pairs embeddings with activities by index, so both must come from the same
    // frames.
    auto embeddings = embeddingExtractor_->getEmbeddings(chunkBuffer, LocalSpeakerActivity::cleanSpeechMasks(frames),
                                                         config_.minActiveFramesCount);
    const auto clusteringStart = Clock::now();
    auto activities = LocalSpeakerActivity::calculateSpeakerActivities(frames);
    auto speakerIds = trackSpeakers(embeddings, activities);
    const auto clusteringEnd = Clock::now();
    // Each stage's time runs from its own start mark to the next one, so the embedding time
    // includes the extractor check.
    return {.segments = segmentBuilder_.createTimedSegments(
                {.frames = std::move(frames),
                 .slidingWindow = {.start = chunkOffset, .duration = frameDuration, .step = frameStep},
                 .embeddings = std::move(embeddings),
                 .speakerIds = std::move(speakerIds),
                 .speakerActivities = std::move(activities)}),
            .segmentationSeconds = secondsBetween(segmentationStart, embeddingStart),
            .embeddingSeconds = secondsBetween(embeddingStart, clusteringStart),
            .clusteringSeconds = secondsBetween(clusteringStart, clusteringEnd)};
}

std::vector<std::string> DiarizerManager::trackSpeakers(const std::vector<std::vector<float>>& embeddings,
                                                        const std::vector<float>& activities) {
    // One id per local speaker, left empty when unassigned. ids stay aligned with activities even
    // when there are fewer embeddings than speakers.
    std::vector<std::string> ids(activities.size());
    for (std::size_t speaker = 0; speaker < activities.size() && speaker < embeddings.size(); ++speaker) {
        // A speaker needs strictly more active frames than minActiveFramesCount: with a minimum of
        // 10, exactly 10 frames is skipped. Speakers whose embedding fails validation are skipped
        // too.
        if (activities[speaker] <= config_.minActiveFramesCount ||
            !audioValidation_.validateEmbedding(embeddings[speaker])) {
            continue;
        }
        const auto assigned =
            speakerManager_.assignSpeaker(embeddings[speaker], activities[speaker] * static_cast<float>(frameStep));
        // An empty answer from the speaker manager leaves the id empty.
        if (assigned) {
            ids[speaker] = assigned->id();
        }
    }
    return ids;
}

DiarizationResult DiarizerManager::resultOf(std::vector<TimedSpeakerSegment> segments,
                                            const PipelineTimings::Stages& stages) const {
    DiarizationResult result{.segments = std::move(segments)};
    // Outside debugMode only the segments are returned, and the stage timings and the database are
    // dropped.
    if (config_.debugMode) {
        std::map<std::string, std::vector<float>> database;
        // The map orders speakers by id and keeps only each one's current embedding.
        for (const auto& [id, speaker] : speakerManager_.speakerDatabase()) {
            database.emplace(id, speaker.currentEmbedding);
        }
        result.speakerDatabase = std::move(database);
        result.timings = PipelineTimings(stages);
    }
    return result;
}

} // namespace quorl
