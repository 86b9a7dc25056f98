/*
 * Wraps the filterbank and embedding models. Construction reads each model's description, throws
 * processingFailed when a named input or output is missing, derives the tensor shapes and counts
 * it will fill, and refuses declared shapes above a fixed value limit. embedSpan turns one time
 * span into an audio tensor and a frame-weight mask, runs the filterbank and then the embedding
 * model, and returns the embedding's floats. The streaming extractEmbeddings hands the work to
 * EmbeddingExtractionRun; the array overload replays a finished SegmentationOutput as a closed
 * stream. Input tensors come from a memory pool owned by the extractor.
 */
#include "QuorlAudio/diarization/offline/OfflineEmbeddingExtractor.hpp"

#include "QuorlAudio/diarization/offline/EmbeddingExtractionRun.hpp"
#include "QuorlAudio/diarization/offline/OfflineDiarizationError.hpp"
#include "QuorlAudio/foundation/ANEMemoryOptimizer.hpp"
#include "QuorlAudio/foundation/AppLogger.hpp"
#include "QuorlAudio/foundation/ArrayAudioSampleSource.hpp"
#include "QuorlAudio/foundation/DecimalText.hpp"
#include "QuorlAudio/foundation/PrefetchToNeuralEngine.hpp"
#include "QuorlAudio/foundation/ZeroCopyDiarizerFeatureProvider.hpp"
#include "platform/core/CheckedProduct.hpp"
#include "platform/core/Concatenated.hpp"
#include "platform/ml/ArrayBatchProvider.hpp"
#include "platform/ml/MultiArrayFloats.hpp"
#include "platform/ml/MultiArrayOutput.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

namespace quorl {
namespace {

using platform::core::concatenated;
using platform::ml::DataType;
using platform::ml::FeatureType;
using platform::ml::FeatureValue;
using platform::ml::MultiArray;

// These names must match the models' feature names exactly; discovery throws when one is absent.
const std::string fbankInputName = "audio";
const std::string fbankOutputName = "fbank_features";
const std::string fbankFeatureName = "fbank_features";
const std::string weightInputName = "weights";
const std::string embeddingOutputName = "embedding";
// Used as the weight frame count when the weights constraint does not resolve one.
constexpr std::int64_t defaultWeightFrames = 589;
// modelBatchLimit_ is the configured batch size clamped to between 1 and this value.
constexpr std::int64_t maxModelBatch = 32;

const AppLogger& logger() {
    static const AppLogger instance("OfflineEmbedding");
    return instance;
}

// Never returns: it logs and then throws processingFailed, so the discover functions need no code
// after a failed check.
[[noreturn]] void missingFeature(const std::string& message) {
    logger().error(message);
    throw OfflineDiarizationError::processingFailed(message);
}

// Returns null instead of throwing, so each caller can fold absence into the same test as its type
// check.
const platform::ml::FeatureDescription* find(const std::map<std::string, platform::ml::FeatureDescription>& features,
                                             const std::string& name) {
    const auto found = features.find(name);
    return found == features.end() ? nullptr : &found->second;
}

// Joins the dimensions with a multiplication sign, for example {1, 1, 160000} gives "1×1×160000";
// an empty shape gives an empty string.
std::string shapeText(const EmbeddingInputShape::Shape& shape) {
    std::string text;
    for (const auto dimension : shape) {
        text += (text.empty() ? "" : "\u00D7") + std::to_string(dimension);
    }
    return text;
}

// Far more values than an input of these models holds (10 s of audio is 160 000 samples, a window's weights
// 589), yet few enough to be allocated: 512 MiB of 32-bit floats.
constexpr std::size_t declaredValueLimit = std::size_t{1} << 27;

// Refuses an input shape read from a model that would hold more than declaredValueLimit values.
void checkDeclaredValues(const std::string& model, const std::string& input, const EmbeddingInputShape::Shape& shape) {
    // The message is built only when a refusal happens, and the same error serves both
    // checkedProduct's failure path and the limit test below.
    const auto refusal = [&] {
        const auto message = concatenated({model, " model `", input, "` input declares ", shapeText(shape),
                                           " values, more than ", std::to_string(declaredValueLimit)});
        logger().error(message);
        return OfflineDiarizationError::processingFailed(message);
    };
    // Multiplies dimension by dimension and throws at the first product over the limit. For
    // example {1, 1, 160000} ends at 160 000 and passes; an empty shape stays at 1 and passes.
    std::size_t values = 1;
    for (const auto dimension : shape) {
        values = platform::core::checkedProduct(values, dimension, refusal);
        if (values > declaredValueLimit) {
            throw refusal();
        }
    }
}

// A zero-filled tensor of `shape` whose first elements are the first `count` values.
std::shared_ptr<MultiArray> filledTensor(ANEMemoryOptimizer& pool, const EmbeddingInputShape::Shape& shape,
                                         const float* values, std::size_t count) {
    auto tensor = pool.createAlignedArray(shape, DataType::float32);
    // Copies the smaller of `count` and the tensor's element count, so values beyond the tensor's
    // size are dropped rather than written past it.
    std::copy_n(values, std::min(count, tensor->count()), tensor->data<float>());
    return tensor;
}

} // namespace

// Both discovery steps run before logging because logConfiguration prints the shapes and counts
// they set; a discovery failure throws from the constructor.
OfflineEmbeddingExtractor::OfflineEmbeddingExtractor(std::shared_ptr<platform::ml::Model> fbankModel,
                                                     std::shared_ptr<platform::ml::Model> embeddingModel,
                                                     PLDATransform pldaTransform, OfflineDiarizerConfig config)
    : fbankModel_(std::move(fbankModel)), embeddingModel_(std::move(embeddingModel)),
      pldaTransform_(std::move(pldaTransform)), config_(std::move(config)),
      memoryOptimizer_(std::make_shared<ANEMemoryOptimizer>()) {
    discoverFbankModel();
    discoverEmbeddingModel();
    logConfiguration();
}

void OfflineEmbeddingExtractor::discoverFbankModel() {
    const auto& description = fbankModel_->description();
    const auto* audio = find(description.inputDescriptionsByName, fbankInputName);
    if (audio == nullptr || !audio->multiArrayConstraint) {
        missingFeature("FBANK model is missing `audio` multiarray input; required for offline pipeline");
    }
    const auto& constraint = *audio->multiArrayConstraint;
    // The count the constraint resolves, with one window of samples as its default, is capped at
    // one window and raised to at least 1. For example, a constraint resolving 320 000 against a
    // 160 000-sample window gives 160 000.
    const std::int64_t windowSamples = config_.samplesPerWindow();
    audioSampleCount_ = std::max<std::int64_t>(
        1, std::min(EmbeddingInputShape::resolveElementCount(constraint, windowSamples), windowSamples));
    // The audio input is given at least rank 3, for example batch, channel and samples.
    const auto rank = std::max<std::size_t>(3, EmbeddingInputShape::dimensionHint(constraint));
    fbankInputShape_ =
        EmbeddingInputShape::sanitizedShape(constraint, EmbeddingInputShape::fallbackShape(rank, audioSampleCount_));
    // The checked shape is the one later allocated for every filterbank input, so an oversized
    // declaration fails here and not at allocation.
    checkDeclaredValues("FBANK", fbankInputName, fbankInputShape_);
    const auto* features = find(description.outputDescriptionsByName, fbankOutputName);
    if (features == nullptr || features->type != FeatureType::multiArray) {
        missingFeature("FBANK model missing `fbank_features` multiarray output");
    }
}

void OfflineEmbeddingExtractor::discoverEmbeddingModel() {
    const auto& description = embeddingModel_->description();
    const auto* features = find(description.inputDescriptionsByName, fbankFeatureName);
    if (features == nullptr || features->type != FeatureType::multiArray) {
        missingFeature("Embedding model missing `fbank_features` multiarray input");
    }
    const auto* weights = find(description.inputDescriptionsByName, weightInputName);
    if (weights == nullptr || !weights->multiArrayConstraint) {
        missingFeature("Embedding model missing `weights` multiarray input");
    }
    const auto& constraint = *weights->multiArrayConstraint;
    // Unlike the audio count, this has no upper cap from the configuration; only the value limit
    // below bounds it.
    weightFrameCount_ =
        std::max<std::int64_t>(1, EmbeddingInputShape::resolveElementCount(constraint, defaultWeightFrames));
    const auto rank = std::max<std::size_t>(2, EmbeddingInputShape::dimensionHint(constraint));
    // The frame count is checked on its own first, so an oversized count is refused before
    // fallbackShape builds a shape from it.
    checkDeclaredValues("Embedding", weightInputName, {static_cast<std::size_t>(weightFrameCount_)});
    weightInputShape_ =
        EmbeddingInputShape::sanitizedShape(constraint, EmbeddingInputShape::fallbackShape(rank, weightFrameCount_));
    // Checked again in full, because the sanitized shape can carry more dimensions than the frame
    // count alone.
    checkDeclaredValues("Embedding", weightInputName, weightInputShape_);
    // For example, a configured batch size of 0 becomes 1 and one of 64 becomes 32.
    modelBatchLimit_ = std::min(std::max<std::int64_t>(1, config_.embedding.batchSize), maxModelBatch);
    // Only the output's presence is checked here, not its type.
    if (find(description.outputDescriptionsByName, embeddingOutputName) == nullptr) {
        missingFeature("Embedding model missing `embedding` multiarray output");
    }
}

void OfflineEmbeddingExtractor::logConfiguration() const {
    logger().debug(concatenated({"Offline embedding configured with FBANK input ", fbankInputName, "[",
                                 shapeText(fbankInputShape_), "] \u2192 ", fbankOutputName, "; embedding consumes ",
                                 fbankFeatureName, " + ", weightInputName, "[", shapeText(weightInputShape_),
                                 "] (frames=", std::to_string(weightFrameCount_),
                                 "), maxBatch=", std::to_string(modelBatchLimit_), ", output=", embeddingOutputName}));
}

std::shared_ptr<MultiArray> OfflineEmbeddingExtractor::prepareFbankInput(const float* chunkPointer,
                                                                         std::int64_t length) const {
    // A negative length copies nothing and one over audioSampleCount_ is cut to it; positions not
    // copied to are left as the tensor was created.
    const auto count = std::min(std::max<std::int64_t>(0, length), audioSampleCount_);
    return filledTensor(*memoryOptimizer_, fbankInputShape_, chunkPointer, static_cast<std::size_t>(count));
}

std::vector<std::shared_ptr<MultiArray>>
OfflineEmbeddingExtractor::runFbankBatch(const std::vector<std::shared_ptr<MultiArray>>& audioArrays) const {
    // An empty batch returns without calling the model.
    if (audioArrays.empty()) {
        return {};
    }
    std::vector<std::shared_ptr<const platform::ml::FeatureProvider>> providers;
    for (const auto& audio : audioArrays) {
        prefetchToNeuralEngine(*audio);
        providers.push_back(std::make_shared<ZeroCopyDiarizerFeatureProvider>(
            std::map<std::string, FeatureValue>{{fbankInputName, FeatureValue(audio)}}));
    }
    // One batched prediction for all inputs; the count check below is what lets index i of the
    // results stand for input i.
    const auto results = fbankModel_->predictions(platform::ml::ArrayBatchProvider(std::move(providers)));
    if (results->count() != audioArrays.size()) {
        throw OfflineDiarizationError::processingFailed(
            concatenated({"FBANK batch produced ", std::to_string(results->count()), " outputs for ",
                          std::to_string(audioArrays.size()), " inputs"}));
    }
    std::vector<std::shared_ptr<MultiArray>> features;
    for (std::size_t index = 0; index < results->count(); ++index) {
        auto output = platform::ml::multiArrayOutput(*results->features(index), fbankOutputName);
        if (!output) {
            throw OfflineDiarizationError::processingFailed(concatenated(
                {"FBANK model missing ", fbankOutputName, " output at batch index ", std::to_string(index)}));
        }
        features.push_back(std::move(output));
    }
    return features;
}

std::shared_ptr<MultiArray>
OfflineEmbeddingExtractor::runFbankModel(const std::shared_ptr<MultiArray>& audioArray) const {
    // Runs a batch of one, so single calls share the batch path's checks.
    auto features = runFbankBatch({audioArray});
    if (features.empty()) {
        throw OfflineDiarizationError::processingFailed("FBANK model produced no output");
    }
    return std::move(features.front());
}

std::shared_ptr<MultiArray> OfflineEmbeddingExtractor::prepareWeightsInput(std::span<const float> weights) const {
    // Weights beyond weightFrameCount_ are dropped; a shorter span copies only what it has.
    const auto count = std::min(weights.size(), static_cast<std::size_t>(weightFrameCount_));
    return filledTensor(*memoryOptimizer_, weightInputShape_, weights.data(), count);
}

std::vector<float> OfflineEmbeddingExtractor::runEmbeddingModel(const std::shared_ptr<MultiArray>& fbankFeatures,
                                                                const std::shared_ptr<MultiArray>& weightsArray) const {
    const ZeroCopyDiarizerFeatureProvider provider(
        {{fbankFeatureName, FeatureValue(fbankFeatures)}, {weightInputName, FeatureValue(weightsArray)}});
    // One prediction with default options; the named output is converted to a flat vector of
    // floats.
    const auto output = platform::ml::multiArrayOutput(
        *embeddingModel_->predict(provider, platform::ml::PredictionOptions{}), embeddingOutputName);
    if (!output) {
        throw OfflineDiarizationError::processingFailed(
            concatenated({"Embedding model missing ", embeddingOutputName, " output"}));
    }
    return platform::ml::floatElements(*output);
}

void OfflineEmbeddingExtractor::performEmbeddingWarmup() const {
    // Runs both models once on a fresh pooled tensor and all-zero weights; the embedding is
    // discarded.
    const auto features = runFbankModel(memoryOptimizer_->createAlignedArray(fbankInputShape_, DataType::float32));
    const std::vector<float> silence(static_cast<std::size_t>(weightFrameCount_), 0.0f);
    runEmbeddingModel(features, prepareWeightsInput(silence));
}

std::vector<float> OfflineEmbeddingExtractor::embedSpan(const AudioSampleSource& audioSource, double startSeconds,
                                                        double endSeconds) const {
    const auto bounds = [&] {
        return concatenated({"[", decimalText(startSeconds), "s, ", decimalText(endSeconds), "s)"});
    };
    // Non-finite bounds are refused before any arithmetic, so the rounding and clamping below see
    // only finite values.
    if (!std::isfinite(startSeconds) || !std::isfinite(endSeconds)) {
        throw OfflineDiarizationError::processingFailed("embedSpan: span bounds must be finite, got " + bounds());
    }
    // Clamped while still in floating point, so no time turns into an integer it cannot hold.
    const auto sampleRate = static_cast<double>(config_.segmentation.sampleRate);
    const auto windowSamples = static_cast<double>(config_.samplesPerWindow());
    // For example, at 16 000 Hz with a 160 000-sample window, a span [1.25 s, 3.0 s) over 100 000
    // samples gives first 20 000, end 48 000 and length 28 000; a span longer than a window is cut
    // to one window.
    const double first = std::max(0.0, std::round(startSeconds * sampleRate));
    const double end = std::min(static_cast<double>(audioSource.sampleCount()), std::round(endSeconds * sampleRate));
    const double length = std::min(end - first, windowSamples);
    // Written as a negated test, so a span ending at or before its start, or one starting past the
    // audio's end, is refused.
    if (!(length >= 1)) {
        throw OfflineDiarizationError::processingFailed("embedSpan: empty span " + bounds());
    }
    std::vector<float> samples(static_cast<std::size_t>(length), 0.0f);
    audioSource.copySamples(samples.data(), static_cast<std::int64_t>(first), static_cast<std::int64_t>(length));
    const auto features = runFbankModel(prepareFbankInput(samples.data(), static_cast<std::int64_t>(length)));
    const auto frames = static_cast<double>(weightFrameCount_);
    // Active frames are proportional to the share of a window the span fills, clamped to between 1
    // and all frames. For the example above, 28 000 / 160 000 × 589 = 103.075, rounded to 103.
    const auto active =
        static_cast<std::size_t>(std::max(1.0, std::min(frames, std::round(length / windowSamples * frames))));
    // Only the leading `active` frames are weighted 1 and the rest 0, matching the samples sitting
    // at the start of the audio tensor.
    std::vector<float> weights(static_cast<std::size_t>(weightFrameCount_), 0.0f);
    std::fill_n(weights.begin(), active, 1.0f);
    return runEmbeddingModel(features, prepareWeightsInput(weights));
}

std::vector<TimedEmbedding>
OfflineEmbeddingExtractor::extractEmbeddings(const AudioSampleSource& audioSource,
                                             platform::core::AsyncStream<SegmentationChunk>& segmentationStream) const {
    // The run borrows this extractor and the source for its whole duration and consumes the stream
    // until it ends.
    return EmbeddingExtractionRun(*this, audioSource).run(segmentationStream);
}

std::vector<TimedEmbedding> OfflineEmbeddingExtractor::extractEmbeddings(std::vector<float> audio,
                                                                         const SegmentationOutput& segmentation) const {
    // The source takes ownership of the samples, so they live until the extraction below returns.
    const ArrayAudioSampleSource source(std::move(audio));
    auto [stream, continuation] = platform::core::AsyncStream<SegmentationChunk>::makeStream();
    // Windows without speaker weights are skipped, but chunkIndex keeps the original index, so
    // skipped windows leave gaps in the indices.
    for (std::int64_t index = 0; index < segmentation.numChunks; ++index) {
        const auto window = static_cast<std::size_t>(index);
        if (window >= segmentation.speakerWeights.size() || segmentation.speakerWeights[window].empty()) {
            continue;
        }
        continuation.yield(SegmentationChunk{
            .chunkIndex = index,
            .chunkOffsetSeconds = window < segmentation.chunkOffsets.size()
                                      ? segmentation.chunkOffsets[window]
                                      : config_.segmentation.windowDurationSeconds * static_cast<double>(index),
            .frameDuration = segmentation.frameDuration,
            .logProbs = window < segmentation.logProbs.size() ? segmentation.logProbs[window]
                                                              : std::vector<std::vector<float>>{},
            .speakerWeights = segmentation.speakerWeights[window],
        });
    }
    // The stream is closed before extraction starts, so the run sees every chunk and then the end
    // of the stream.
    continuation.finish();
    return extractEmbeddings(source, stream);
}

} // namespace quorl
