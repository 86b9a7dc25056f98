/*
 * Turns a stream of segmentation chunks into timed speaker embeddings. For each chunk, a window of
 * audio is read from the sample source, prepared as an FBANK input, and queued with the chunk's
 * speaker weights. When the queue reaches the batch limit, the FBANK model runs on the whole
 * batch, and each output goes to the speaker stage with its chunk's info. run keeps the order:
 * warm-up, the stream loop, a last partial batch, a flush of pending speaker work, then a summary
 * log. batchInputs_ and batchInfos_ grow and clear together, index for index, and statistics_ is
 * shared with the speaker stage.
 */
#include "QuorlAudio/diarization/offline/EmbeddingExtractionRun.hpp"

#include "QuorlAudio/diarization/offline/OfflineDiarizationError.hpp"
#include "QuorlAudio/diarization/offline/OfflineEmbeddingExtractor.hpp"
#include "QuorlAudio/diarization/offline/ProfileLog.hpp"
#include "QuorlAudio/foundation/AppLogger.hpp"
#include "platform/core/Concatenated.hpp"
#include "platform/core/Task.hpp"

#include <algorithm>
#include <cmath>
#include <exception>
#include <string>
#include <utility>

namespace quorl {
namespace {

using platform::core::concatenated;
using Clock = std::chrono::steady_clock;

// Cap on the FBANK batch size, applied together with the model's own limit: a model limit of 64
// gives batches of 32, one of 8 gives 8.
constexpr std::int64_t maxFbankBatch = 32;

const AppLogger& logger() {
    static const AppLogger instance("OfflineEmbedding");
    return instance;
}

} // namespace

EmbeddingExtractionRun::EmbeddingExtractionRun(const OfflineEmbeddingExtractor& extractor,
                                               const AudioSampleSource& audioSource)
    : extractor_(extractor), audioSource_(audioSource), sampleCount_(audioSource.sampleCount()),
      windowSamples_(extractor.config().samplesPerWindow()),
      fbankBatchLimit_(static_cast<std::size_t>(std::min(extractor.modelBatchLimit(), maxFbankBatch))),
      window_(static_cast<std::size_t>(windowSamples_)),
      speakers_(
          extractor, [&extractor](const auto& embeddings) { return extractor.pldaTransform().transform(embeddings); },
          statistics_) {
    batchInputs_.reserve(fbankBatchLimit_);
    batchInfos_.reserve(fbankBatchLimit_);
}

std::vector<TimedEmbedding> EmbeddingExtractionRun::run(platform::core::AsyncStream<SegmentationChunk>& stream) {
    warmUp();
    // A cancelled task also ends the stream, so the check after the loop tells that apart from its end.
    for (auto& chunk : stream) {
        platform::core::Task::checkCancellation();
        accept(chunk);
    }
    platform::core::Task::checkCancellation();
    // The stream rarely ends on a full batch; without this, chunks queued after the last full
    // batch would never be embedded.
    if (!batchInputs_.empty()) {
        runFbankBatch();
    }
    if (speakers_.hasPending()) {
        speakers_.flush();
    }
    logSummary();
    return speakers_.takeResults();
}

void EmbeddingExtractionRun::warmUp() const {
    try {
        // A failed warm-up is only logged at debug level, so extraction goes on without it.
        extractor_.performEmbeddingWarmup();
    } catch (const std::exception& error) {
        logger().debug(std::string("Embedding warmup skipped due to error: ") + error.what());
    }
}

void EmbeddingExtractionRun::accept(SegmentationChunk& chunk) {
    const std::size_t frames = chunk.speakerWeights.size();
    if (frames == 0) {
        return;
    }
    const double windowDuration = extractor_.config().segmentation.windowDurationSeconds;
    // Without a frame duration, the window is split evenly over the frames: a 10 s window with 500
    // frames gives 0.02 s per frame.
    const double frameDuration =
        chunk.frameDuration > 0 ? chunk.frameDuration : windowDuration / static_cast<double>(frames);
    // A missing or non-finite offset falls back to back-to-back windows: chunk 3 of 10 s windows
    // starts at 30 s.
    const double offset = std::isfinite(chunk.chunkOffsetSeconds)
                              ? chunk.chunkOffsetSeconds
                              : windowDuration * static_cast<double>(chunk.chunkIndex);
    // Clamped while still in floating point, so a far-off window never becomes an integer it cannot hold.
    const double position = std::round(offset * static_cast<double>(extractor_.config().segmentation.sampleRate));
    const auto start = static_cast<std::int64_t>(std::clamp(position, 0.0, static_cast<double>(sampleCount_)));
    // Only the samples left in the audio count: with 100000 samples, a start of 95000 and
    // 160000-sample windows, length is 5000; a start at the very end gives 0 and the chunk is
    // dropped.
    const std::int64_t length = std::min(sampleCount_ - start, windowSamples_);
    if (length <= 0) {
        return;
    }
    // Zeroing each time keeps samples of an earlier chunk out of the part of the window that the
    // copy leaves untouched.
    std::fill(window_.begin(), window_.end(), 0.0f);
    audioSource_.copySamples(window_.data(), start, windowSamples_);
    batchInputs_.push_back(extractor_.prepareFbankInput(window_.data(), length));
    ++statistics_.fbankWindows;
    batchInfos_.push_back(OfflineChunkBatchInfo{
        .chunkIndex = chunk.chunkIndex,
        .chunkOffsetSeconds = offset,
        .frameDuration = frameDuration,
        .speakerWeights = std::move(chunk.speakerWeights),
    });
    if (batchInputs_.size() == fbankBatchLimit_) {
        runFbankBatch();
    }
}

void EmbeddingExtractionRun::runFbankBatch() {
    const auto start = Clock::now();
    const auto features = extractor_.runFbankBatch(batchInputs_);
    statistics_.fbank += Clock::now() - start;
    ++statistics_.fbankBatches;
    // On a count mismatch the batch is not handed over, and the queued inputs stay where they are.
    if (features.size() != batchInfos_.size()) {
        throw OfflineDiarizationError::processingFailed(
            concatenated({"FBANK batch produced mismatched output count (", std::to_string(features.size()), " vs ",
                          std::to_string(batchInfos_.size()), ")"}));
    }
    // Outputs are matched to chunk infos by position, so the FBANK batch must keep its input
    // order.
    for (std::size_t index = 0; index < features.size(); ++index) {
        speakers_.processChunk(batchInfos_[index], features[index]);
    }
    // The speaker stage's skip cache is cleared after each batch has been handed over.
    speakers_.clearSkipCache();
    batchInputs_.clear();
    batchInfos_.clear();
}

void EmbeddingExtractionRun::logSummary() const {
    // Reports the FBANK statistics together with how many embeddings the speaker stage produced.
    logger().debug(statistics_.masksLine(speakers_.results().size()));
    // Timings are only logged when the statistics yield a timings line; the same line also goes to
    // the profile log.
    if (const auto timings = statistics_.timingsLine()) {
        logger().debug(*timings);
        emitProfileLog(*timings, logger());
    }
}

} // namespace quorl
