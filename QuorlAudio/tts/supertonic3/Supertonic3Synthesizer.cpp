/*
 * Turns one chunk of text into mono samples by running the store's models in a fixed order. infer
 * encodes the text into fixed-length ids and a mask, predicts the duration and encodes the text.
 * It then asks the store for an estimator sized to the latent length, draws noise, pads it to that
 * size and refines it for totalSteps. Finally it crops the latent back, vocodes it and trims the
 * audio to the predicted duration. Each stage fetches its model from the store when it runs rather
 * than holding it.
 */
#include "QuorlAudio/tts/supertonic3/Supertonic3Synthesizer.hpp"

#include "QuorlAudio/tts/supertonic3/Supertonic3Constants.hpp"
#include "QuorlAudio/tts/supertonic3/Supertonic3Error.hpp"
#include "platform/core/CancellationToken.hpp"
#include "platform/ml/DictionaryFeatureProvider.hpp"
#include "platform/ml/MessageText.hpp"
#include "platform/ml/ModelError.hpp"
#include "platform/ml/MultiArrayFloats.hpp"
#include "platform/ml/MultiArrayFromValues.hpp"
#include "platform/ml/MultiArrayOutput.hpp"
#include "platform/text/TextPieces.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <limits>
#include <map>
#include <span>
#include <string>
#include <utility>

namespace quorl {
namespace {

namespace sampler = Supertonic3LatentSampler;
using platform::ml::FeatureProvider;
using platform::ml::FeatureValue;
using platform::ml::Model;
using platform::ml::MultiArray;
using Inputs = std::map<std::string, FeatureValue>;
using Shape = std::vector<std::size_t>;

// The text ids and mask are always shaped to this fixed length, so the processor must return
// exactly that many of each or tensor throws.
constexpr auto textLength = static_cast<std::int64_t>(Supertonic3Constants::textTFixed);
// Seconds: the shortest utterance, one latent frame, and the smallest speed divisor.
constexpr float shortest = 0.05F;

// Any of the synthesiser's tensors; a size that does not fit the shape is reported for stage "tensor".
template <class Element>
std::shared_ptr<MultiArray> tensor(std::span<const Element> values, const std::vector<std::int64_t>& shape) {
    const auto failure = [&](const std::string& reason) {
        return Supertonic3Error::invalidTensorShape("tensor", platform::text::bracketedList(shape),
                                                    "len=" + std::to_string(values.size()) + " (" + reason + ")");
    };
    // A negative dimension is rejected before the conversion to size_t below, which would
    // otherwise wrap it into a huge size.
    if (std::ranges::any_of(shape, [](std::int64_t dimension) { return dimension < 0; })) {
        throw failure("negative dimension");
    }
    const Shape dims(shape.begin(), shape.end());
    const std::string builder = std::is_same_v<Element, float> ? "makeFloat32" : "makeInt32";
    const auto sizeFailure = [&](const std::string& expected) {
        return failure(Supertonic3Error::invalidTensorShape(builder,
                                                            expected + " (shape " + platform::ml::shapeText(dims) + ")",
                                                            std::to_string(values.size()))
                           .what());
    };
    std::size_t count = 0;
    // A ModelError from elementCount is reported as an invalidTensorShape for a shape that does
    // not fit, instead of reaching the array builders.
    try {
        count = MultiArray::elementCount(dims);
    } catch (const platform::ml::ModelError&) {
        throw sizeFailure("a shape that fits in memory");
    }
    // Example: shape {1, 1, textLength} takes exactly textLength values; one more or one fewer is
    // rejected with the expected count in the message.
    if (count != values.size()) {
        throw sizeFailure(std::to_string(count));
    }
    if constexpr (std::is_same_v<Element, float>) {
        return platform::ml::float32Array(dims, values);
    } else {
        return platform::ml::int32Array(dims, values);
    }
}

std::shared_ptr<MultiArray> scalar(float value) { return tensor<float>(std::span(&value, 1), {1}); }

// [1] followed by the style's own dims without their first entry.
std::vector<std::int64_t> batchOfOne(const std::vector<std::int64_t>& dims) {
    // Example: style dims {3, 50, 256} give {1, 50, 256}, so the values must then hold exactly
    // 12800 floats or tensor rejects them. Empty dims give {1}.
    std::vector<std::int64_t> shape{1};
    if (!dims.empty()) {
        shape.insert(shape.end(), dims.begin() + 1, dims.end());
    }
    return shape;
}

std::shared_ptr<const FeatureProvider> predict(const std::string& stage, const Model& model, Inputs inputs) {
    const platform::ml::DictionaryFeatureProvider provider(std::move(inputs));
    try {
        return model.predict(provider, platform::ml::PredictionOptions{});
    } catch (const platform::core::CancellationError&) {
        throw;
    } catch (const std::exception&) {
        throw Supertonic3Error::inferenceFailed(stage, platform::core::describe(std::current_exception()));
    }
}

std::shared_ptr<MultiArray> output(const FeatureProvider& outputs, const std::string& name, const std::string& stage) {
    auto array = platform::ml::multiArrayOutput(outputs, name);
    if (!array) {
        throw Supertonic3Error::inferenceFailed(stage, "missing '" + name + "' output");
    }
    return array;
}

// The array itself when it already has the shape as float32; a float32 copy otherwise.
std::shared_ptr<MultiArray> reshaped(std::shared_ptr<MultiArray> array, const Shape& shape) {
    const std::vector<std::int64_t> dims(shape.begin(), shape.end());
    std::size_t count = 1;
    for (const std::size_t dimension : shape) {
        count *= dimension;
    }
    // Only the element count has to match. An output of 800 values is accepted for shape {1, 8,
    // 100} whatever shape the model reported, and 799 values are rejected.
    if (array->count() != count) {
        throw Supertonic3Error::invalidTensorShape("vector_estimator", platform::text::bracketedList(dims),
                                                   "count=" + std::to_string(array->count()));
    }
    // A matching float32 array is passed on without copying; anything else is copied into a new
    // float32 array of the target shape.
    if (array->shape() == shape && array->dataType() == platform::ml::DataType::float32) {
        return array;
    }
    return platform::ml::float32Array(shape, platform::ml::floatElements(*array));
}

// Each channel's first `to` frames of `from`, zeros where it had fewer.
std::vector<float> withFrames(std::span<const float> values, std::size_t channels, std::size_t from, std::size_t to) {
    // Values are laid out channel by channel, `from` frames each. Example: channels 2, from 3, to
    // 5 turn a0 a1 a2 b0 b1 b2 into a0 a1 a2 0 0 b0 b1 b2 0 0. From 5 to 3 keeps each channel's
    // first three frames.
    std::vector<float> result(channels * to, 0.0F);
    const std::size_t kept = std::min(from, to);
    for (std::size_t channel = 0; channel < channels; ++channel) {
        std::copy_n(values.begin() + static_cast<std::ptrdiff_t>(channel * from), kept,
                    result.begin() + static_cast<std::ptrdiff_t>(channel * to));
    }
    return result;
}

std::int32_t clampedId(std::int64_t id) {
    // Ids outside the int32 range saturate instead of wrapping; for example, 3000000000 becomes
    // 2147483647.
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(id, std::numeric_limits<std::int32_t>::min(),
                                                              std::numeric_limits<std::int32_t>::max()));
}

sampler::Geometry geometryOf(const Supertonic3Config& config) {
    return {.sampleRate = config.ae.sampleRate,
            .baseChunkSize = config.ae.baseChunkSize,
            .chunkCompressFactor = config.ttl.chunkCompressFactor,
            .latentDim = config.ttl.latentDim};
}

// The predicted length in samples, unless the vocoder gave fewer or it comes to none.
std::vector<float> trimmed(std::vector<float> samples, float duration, std::int64_t sampleRate) {
    // Example: with 44100 samples expected and 50000 from the vocoder, 44100 are kept. With 40000
    // from the vocoder, all 40000 stay. When expected is 0, nothing is cut.
    const auto expected = static_cast<std::uint64_t>(sampler::sampleCount(duration, sampleRate));
    const std::size_t kept = std::min<std::uint64_t>(expected, samples.size());
    if (kept >= 1) {
        samples.resize(kept);
    }
    return samples;
}

} // namespace

struct Supertonic3Synthesizer::TextInputs {
    FeatureValue ids;
    FeatureValue mask;
};

struct Supertonic3Synthesizer::StyleInputs {
    FeatureValue ttl;
    FeatureValue dp;
};

struct Supertonic3Synthesizer::Latent {
    std::shared_ptr<Model> estimator;
    // [1, channels, paddedLength]
    std::shared_ptr<MultiArray> noise;
    // [1, 1, paddedLength]
    FeatureValue mask;
    FeatureValue textEmb;
    std::size_t channels = 0;
    std::size_t paddedLength = 0;
};

Supertonic3Synthesizer::Supertonic3Synthesizer(std::shared_ptr<Supertonic3ModelStore> store,
                                               Supertonic3UnicodeProcessor processor,
                                               Supertonic3LatentSampler::RandomSource rng)
    : store_(std::move(store)), processor_(std::move(processor)), rng_(std::move(rng)) {}

Supertonic3Synthesizer::Result Supertonic3Synthesizer::infer(const Request& request) const {
    // The processor is called with a batch of one, and only the first row of ids and the first
    // mask row are used.
    const auto encoded = processor_.encode({std::string(request.text)}, {std::string(request.language)});
    std::vector<std::int32_t> ids(encoded.ids[0].size());
    std::ranges::transform(encoded.ids[0], ids.begin(), clampedId);
    const TextInputs text{.ids = tensor<std::int32_t>(ids, {1, textLength}),
                          .mask = tensor<float>(encoded.mask[0][0], {1, 1, textLength})};
    const StyleInputs style{.ttl = tensor<float>(request.style.ttlValues, batchOfOne(request.style.ttlDims)),
                            .dp = tensor<float>(request.style.dpValues, batchOfOne(request.style.dpDims))};

    // The duration comes first because the latent length, and so the estimator choice, depends on
    // it.
    const float duration = predictDuration(text, style, request.speed);
    const auto textEmb = encodeText(text, style);
    // Read on each call, so a tts.json read by a later load takes effect from the next chunk.
    const auto geometry = geometryOf(store_->config());
    // The estimator is settled before any noise is drawn, so a latent too long for it allocates nothing.
    const auto length = static_cast<std::size_t>(sampler::latentLength(duration, geometry));
    const auto estimator = store_->vectorEstimator(static_cast<std::int64_t>(length));
    const auto noise = sampler::sampleNoisyLatent(std::span(&duration, 1), geometry, rng_);
    const auto channels = static_cast<std::size_t>(noise.dims.channels);
    const auto padded = static_cast<std::size_t>(estimator.paddedLength);
    // Frames past the real length are set to 0 in latent_mask, marking the padding added for a
    // bucket.
    auto mask = noise.latentMask;
    mask.resize(padded, 0.0F);
    // The noise is widened from `length` to `padded` frames per channel with zeros; for the single
    // estimators the two are equal and nothing changes.
    const Latent latent{.estimator = estimator.model,
                        .noise = platform::ml::float32Array({1, channels, padded},
                                                            withFrames(noise.noisyLatent, channels, length, padded)),
                        .mask = platform::ml::float32Array({1, 1, padded}, mask),
                        .textEmb = textEmb,
                        .channels = channels,
                        .paddedLength = padded};

    auto refined = refine(latent, text, style, request.totalSteps);
    // The bucket padding is cut off per channel before vocoding, so the vocoder only receives the
    // real frames.
    if (padded > length) {
        refined = platform::ml::float32Array(
            {1, channels, length}, withFrames(platform::ml::floatElements(*refined), channels, padded, length));
    }
    // The reported duration is the predicted one, not one derived from the sample count.
    return {.samples = trimmed(vocode(refined), duration, geometry.sampleRate), .duration = duration};
}

// Seconds after the speed: every speed at or below 0.05 acts as 0.05, and no duration falls below 0.05.
float Supertonic3Synthesizer::predictDuration(const TextInputs& text, const StyleInputs& style, float speed) const {
    const auto model = store_->durationPredictor();
    const auto outputs = predict("duration_predictor", *model,
                                 {{"text_ids", text.ids}, {"text_mask", text.mask}, {"style_dp", style.dp}});
    const auto durations = platform::ml::floatElements(*output(*outputs, "duration", "duration_predictor"));
    if (durations.empty()) {
        throw Supertonic3Error::inferenceFailed("duration_predictor", "missing 'duration' output");
    }
    if (!std::isfinite(durations[0])) {
        throw Supertonic3Error::inferenceFailed("duration_predictor", "duration is not a finite number");
    }
    // Example: a predicted 2.0 s at speed 1.25 gives 1.6 s. At speed 0 the divisor becomes 0.05,
    // giving 40 s. A predicted 0.01 s at speed 1 rises to 0.05 s.
    return std::max(durations[0] / std::max(shortest, speed), shortest);
}

FeatureValue Supertonic3Synthesizer::encodeText(const TextInputs& text, const StyleInputs& style) const {
    const auto model = store_->textEncoder();
    const auto outputs =
        predict("text_encoder", *model, {{"text_ids", text.ids}, {"text_mask", text.mask}, {"style_ttl", style.ttl}});
    return output(*outputs, "text_emb", "text_encoder");
}

// The estimator makes each step's update itself; the loop only feeds each output back in.
std::shared_ptr<MultiArray> Supertonic3Synthesizer::refine(const Latent& latent, const TextInputs& text,
                                                           const StyleInputs& style, int totalSteps) const {
    const Shape shape{1, latent.channels, latent.paddedLength};
    // total_step stays fixed while current_step runs from 0 to totalSteps - 1, both as one-element
    // float tensors. With totalSteps of 0 or less, the loop never runs and the noise is returned
    // as it is.
    const FeatureValue total = scalar(static_cast<float>(totalSteps));
    auto current = latent.noise;
    for (int step = 0; step < totalSteps; ++step) {
        const auto outputs = predict("vector_estimator", *latent.estimator,
                                     {{"noisy_latent", current},
                                      {"text_emb", latent.textEmb},
                                      {"style_ttl", style.ttl},
                                      {"latent_mask", latent.mask},
                                      {"text_mask", text.mask},
                                      {"current_step", scalar(static_cast<float>(step))},
                                      {"total_step", total}});
        // Each output is brought to [1, channels, paddedLength] float32 before it is fed back as
        // the next noisy_latent.
        current = reshaped(output(*outputs, "denoised_latent", "vector_estimator"), shape);
    }
    return current;
}

std::vector<float> Supertonic3Synthesizer::vocode(const std::shared_ptr<MultiArray>& latent) const {
    const auto model = store_->vocoder();
    const auto outputs = predict("vocoder", *model, {{"latent", latent}});
    // Returns the wav output as floats; trimmed in infer then cuts it to the predicted length.
    return platform::ml::floatElements(*output(*outputs, "wav", "vocoder"));
}

} // namespace quorl
