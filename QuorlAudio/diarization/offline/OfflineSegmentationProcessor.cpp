/*
 * Runs the segmentation model over the whole recording in windows that start step samples apart,
 * batching up to 32 windows into one prediction. SegmentationRun keeps one call's state: the
 * reader fills each batch row, the scores are decoded frame by frame into powerset log
 * probabilities and speaker weights, each window goes to the optional handler and into the
 * collected SegmentationOutput, and statistics and timings are logged at the end. Cancellation is
 * checked after warm-up, between preparing and predicting a batch, and after each batch. process
 * refuses audio with no samples with noSpeechDetected.
 */
#include "QuorlAudio/diarization/offline/OfflineSegmentationProcessor.hpp"

#include "QuorlAudio/diarization/offline/OfflineDiarizationError.hpp"
#include "QuorlAudio/diarization/offline/PowersetFrame.hpp"
#include "QuorlAudio/diarization/offline/ProfileLog.hpp"
#include "QuorlAudio/diarization/offline/SegmentationScores.hpp"
#include "QuorlAudio/diarization/offline/SegmentationStatistics.hpp"
#include "QuorlAudio/diarization/offline/SegmentationWindowReader.hpp"
#include "QuorlAudio/diarization/offline/SingleInputPrediction.hpp"
#include "QuorlAudio/foundation/ANEMemoryOptimizer.hpp"
#include "QuorlAudio/foundation/AppLogger.hpp"
#include "platform/core/Concatenated.hpp"
#include "platform/core/Task.hpp"
#include "platform/text/TextPieces.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <exception>
#include <string>
#include <utility>

namespace quorl {
namespace {

using platform::core::concatenated;
using platform::ml::DataType;
using platform::ml::MultiArray;
using Clock = std::chrono::steady_clock;

// Caps the windows per prediction; for example 70 windows run as batches of 32, 32 and 6.
constexpr std::int64_t maxBatchWindows = 32;

const AppLogger& logger() {
    static const AppLogger instance("OfflineSegmentation");
    return instance;
}

// One call of process: the window plan, the reader, the windows collected so far and the statistics.
class SegmentationRun {
public:
    // Holds references to the model, configuration, handler and pool, so those must outlive the
    // run; process builds and runs it in one expression.
    SegmentationRun(const AudioSampleSource& source, const platform::ml::Model& model,
                    const OfflineDiarizerConfig& config, const OfflineSegmentationProcessor::ChunkHandler& handler,
                    ANEMemoryOptimizer& pool)
        : model_(model), config_(config), handler_(handler), pool_(pool), totalSamples_(source.sampleCount()),
          chunkSize_(config.samplesPerWindow()), step_(config.samplesPerStep()), reader_(source, chunkSize_, step_),
          statistics_(config.segmentation.speechOnsetThreshold) {}

    SegmentationOutput run() {
        logger().debug(concatenated({"Offline segmentation: chunkSize=", std::to_string(chunkSize_), ", stepSize=",
                                     std::to_string(step_), ", totalSamples=", std::to_string(totalSamples_)}));
        warmUp();
        platform::core::Task::checkCancellation();
        // Rounds up: 100 samples at a step of 30 give 3 + 1 = 4 windows, starting at 0, 30, 60 and
        // 90.
        const std::int64_t windows = totalSamples_ / step_ + (totalSamples_ % step_ != 0 ? 1 : 0);
        for (std::int64_t first = 0; first < windows; first += maxBatchWindows) {
            processBatch(first, std::min(maxBatchWindows, windows - first));
            platform::core::Task::checkCancellation();
        }
        logSummary();
        // Set from the windows collected, after every batch has been decoded.
        output_.numChunks = static_cast<std::int64_t>(output_.logProbs.size());
        // The collected output is moved out, so run is meant to be called once per
        // SegmentationRun.
        return std::move(output_);
    }

private:
    // A warm-up failure is logged at debug level and swallowed; the real batches still run and
    // report their own errors.
    void warmUp() {
        try {
            const auto audio = pool_.getPooledBuffer(concatenated({"offline_segmentation_warmup_", sizeText()}),
                                                     {1, 1, windowSize()}, DataType::float32);
            // Zeroed explicitly over the whole extent instead of relying on the pooled buffer's
            // previous contents.
            std::fill_n(audio->data<float>(), audio->extent(), 0.0f);
            predictSingleInput(model_, "audio", audio);
        } catch (const std::exception& error) {
            logger().debug(std::string("Segmentation warmup skipped due to error: ") + error.what());
        }
    }

    void processBatch(std::int64_t first, std::int64_t count) {
        // Preparation and prediction are timed separately for the statistics; decoding is not
        // timed.
        const auto preparationStart = Clock::now();
        const auto audio = prepareInput(first, count);
        const auto preparation = Clock::now() - preparationStart;
        platform::core::Task::checkCancellation();
        const auto predictionStart = Clock::now();
        const auto output = predictSingleInput(model_, "audio", audio);
        statistics_.recordBatch(count, preparation, Clock::now() - predictionStart);
        decode(SegmentationScores::read(*output, static_cast<std::size_t>(count)), first, count);
    }

    // Window rows go at the array's own row stride, so any window length fits its padded layout.
    std::shared_ptr<MultiArray> prepareInput(std::int64_t first, std::int64_t count) {
        const auto windows = static_cast<std::size_t>(count);
        // The buffer name carries the window count and size, so a shorter final batch gets its own
        // buffer with its own shape.
        auto audio =
            pool_.getPooledBuffer(concatenated({"offline_segmentation_audio_", std::to_string(count), "_", sizeText()}),
                                  {windows, 1, windowSize()}, DataType::float32);
        float* rows = audio->data<float>();
        for (std::size_t row = 0; row < windows; ++row) {
            const auto window = reader_.read(startOf(first + static_cast<std::int64_t>(row)));
            std::copy(window.begin(), window.end(), rows + row * audio->strides()[0]);
        }
        return audio;
    }

    void decode(const SegmentationScores& scores, std::int64_t first, std::int64_t count) {
        // An excess of classes is only logged; decoding goes on with whatever
        // PowersetFrame::decode does with the frame.
        if (scores.numClasses > PowersetFrame::classCount) {
            logger().error(
                concatenated({"Segmentation model returned ", std::to_string(scores.numClasses), " classes but only ",
                              std::to_string(PowersetFrame::classCount), " powerset entries available"}));
        }
        // Overwritten by each batch, so the last batch's frame count wins. For example, a 10 s
        // window with 589 frames gives about 0.016978 s per frame.
        output_.numFrames = static_cast<std::int64_t>(scores.numFrames);
        output_.frameDuration = config_.segmentation.windowDurationSeconds / static_cast<double>(scores.numFrames);
        for (std::int64_t window = 0; window < count; ++window) {
            deliver(decodeWindow(scores, static_cast<std::size_t>(window), startOf(first + window)));
        }
    }

    SegmentationChunk decodeWindow(const SegmentationScores& scores, std::size_t window, std::int64_t start) {
        // chunkIndex counts the windows collected so far, so indices stay consecutive across
        // batches; the offset is start / sampleRate, for example 480 000 / 16 000 = 30 s.
        SegmentationChunk chunk{
            .chunkIndex = static_cast<std::int64_t>(output_.logProbs.size()),
            .chunkOffsetSeconds = static_cast<double>(start) / static_cast<double>(config_.segmentation.sampleRate),
            .frameDuration = output_.frameDuration,
            .logProbs = {},
            .speakerWeights = {},
        };
        chunk.logProbs.reserve(scores.numFrames);
        chunk.speakerWeights.reserve(scores.numFrames);
        for (std::size_t frameIndex = 0; frameIndex < scores.numFrames; ++frameIndex) {
            auto frame = PowersetFrame::decode(scores.frame(window, frameIndex));
            // Every decoded frame feeds the statistics whatever the handler later answers.
            statistics_.record(frame);
            chunk.logProbs.push_back(std::move(frame.logProbs));
            chunk.speakerWeights.push_back(std::move(frame.speakerWeights));
        }
        return chunk;
    }

    // The handler sees each window once, until it answers stop; every window is collected regardless.
    void deliver(SegmentationChunk chunk) {
        // The offset is recorded before the handler runs, so chunkOffsets stays aligned with
        // logProbs and speakerWeights.
        output_.chunkOffsets.push_back(chunk.chunkOffsetSeconds);
        if (handler_ && handlerActive_ && handler_(chunk) == SegmentationChunkContinuation::stop) {
            handlerActive_ = false;
        }
        // Only the run's first window is logged, with the same onset threshold the statistics use.
        if (chunk.chunkIndex == 0) {
            logFirstChunk(chunk);
        }
        output_.logProbs.push_back(std::move(chunk.logProbs));
        output_.speakerWeights.push_back(std::move(chunk.speakerWeights));
    }

    void logFirstChunk(const SegmentationChunk& chunk) const {
        // One counter per powerset speaker, counting frames whose weight is at or above the onset
        // threshold.
        std::array<std::int64_t, PowersetFrame::speakerCount> counts{};
        for (const auto& weights : chunk.speakerWeights) {
            for (std::size_t speaker = 0; speaker < counts.size(); ++speaker) {
                counts[speaker] += weights[speaker] >= config_.segmentation.speechOnsetThreshold ? 1 : 0;
            }
        }
        logger().debug("Chunk 0 speaker frame counts: " + platform::text::bracketedList(counts));
    }

    void logSummary() const {
        for (const auto& line : statistics_.summary(
                 output_.numFrames, static_cast<std::int64_t>(output_.logProbs.size()), output_.frameDuration)) {
            logger().debug(line);
        }
        if (const auto timings = statistics_.timings()) {
            logger().debug(*timings);
            emitProfileLog(*timings, logger());
        }
    }

    // Window n starts n × step samples in; for example window 3 at a step of 30 starts at sample
    // 90.
    std::int64_t startOf(std::int64_t window) const { return window * step_; }
    std::size_t windowSize() const { return static_cast<std::size_t>(chunkSize_); }
    std::string sizeText() const { return std::to_string(chunkSize_); }

    const platform::ml::Model& model_;
    const OfflineDiarizerConfig& config_;
    const OfflineSegmentationProcessor::ChunkHandler& handler_;
    ANEMemoryOptimizer& pool_;
    std::int64_t totalSamples_;
    std::int64_t chunkSize_;
    std::int64_t step_;
    SegmentationWindowReader reader_;
    SegmentationStatistics statistics_;
    SegmentationOutput output_;
    // Cleared once the handler answers stop, and never set again within the run.
    bool handlerActive_ = true;
};

} // namespace

// Each processor owns one memory pool, shared by all its process calls.
OfflineSegmentationProcessor::OfflineSegmentationProcessor()
    : memoryOptimizer_(std::make_shared<ANEMemoryOptimizer>()) {}

SegmentationOutput OfflineSegmentationProcessor::process(const AudioSampleSource& audioSource,
                                                         const platform::ml::Model& segmentationModel,
                                                         const OfflineDiarizerConfig& config,
                                                         const ChunkHandler& chunkHandler) const {
    // An empty source is refused before any model call, with the same error as audio that yields
    // no speech.
    if (audioSource.sampleCount() < 1) {
        throw OfflineDiarizationError::noSpeechDetected();
    }
    return SegmentationRun(audioSource, segmentationModel, config, chunkHandler, *memoryOptimizer_).run();
}

} // namespace quorl
