/*
 * Runs one streaming chunk through the multilingual encoder. It computes mel features for the
 * samples, puts the mel frames kept from the previous chunk in front of them, and runs the encoder
 * with the stream's caches and prompt id. It then stores the returned caches and the new mel tail
 * in the stream state. The channel and time caches either stay inside state.encoderState, when
 * stateful prediction is used, or are passed in and read back as arrays; takeCaches covers both
 * cases. Each call depends on the caches left by the one before, so chunks of a stream must be
 * encoded in order.
 */
#include "QuorlAudio/asr/multilingual/NemotronMultilingualChunkEncoder.hpp"

#include "QuorlAudio/asr/batch/ASRError.hpp"
#include "QuorlAudio/asr/multilingual/NemotronMultilingualMelCache.hpp"
#include "platform/ml/DictionaryFeatureProvider.hpp"
#include "platform/ml/MultiArrayFromValues.hpp"
#include "platform/ml/MultiArrayOutput.hpp"
#include "platform/ml/StatefulModels.hpp"

#include <chrono>
#include <map>
#include <string>

namespace quorl {
namespace {

using platform::ml::DataType;
using platform::ml::FeatureValue;
using platform::ml::int32Scalar;
using platform::ml::MultiArray;

std::uint64_t now() {
    // The steady clock keeps measured durations from going wrong when the wall clock is adjusted.
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
}

void replaceIfPresent(std::shared_ptr<MultiArray>& stored, const platform::ml::FeatureProvider& outputs,
                      const std::string& name) {
    if (auto array = platform::ml::multiArrayOutput(outputs, name)) {
        stored = std::move(array);
    }
}

} // namespace

NemotronMultilingualEncoding
NemotronMultilingualChunkEncoder::encode(std::span<const float> samples, NemotronMultilingualStreamState& state,
                                         NemotronMultilingualStatistics& statistics) const {
    const std::uint64_t t0 = now();
    // prepNanos covers only mel extraction; all later work, including the prepend, counts toward
    // encNanos.
    const auto mel = melExtractor.melSpectrogram(samples);
    statistics.prepNanos += now() - t0;

    const std::uint64_t t1 = now();
    const NemotronMultilingualMelCache::Geometry geometry{
        .totalMelFrames = config.totalMelFrames,
        .melFeatures = config.melFeatures,
        .preEncodeCache = config.preEncodeCache,
    };
    std::map<std::string, FeatureValue> inputs{
        {"mel", FeatureValue(NemotronMultilingualMelCache::prepend(state.melCache.get(), *mel, geometry))},
        {"mel_length", FeatureValue(int32Scalar(config.totalMelFrames))},
        {"cache_len", FeatureValue(state.cacheLen)},
        {"prompt_id", FeatureValue(int32Scalar(promptId))},
    };
    // Stateful prediction needs both runtime support and an encoder state on the stream; otherwise
    // the two caches are fed as explicit inputs.
    const bool stateful = platform::ml::statefulModelsSupported() && state.encoderState;
    if (!stateful) {
        inputs.emplace("cache_channel", FeatureValue(state.cacheChannel));
        inputs.emplace("cache_time", FeatureValue(state.cacheTime));
    }
    const platform::ml::DictionaryFeatureProvider provider(std::move(inputs));
    const auto options = models.encoderPredictionOptions.value_or(platform::ml::PredictionOptions{});
    const auto outputs = stateful ? models.encoder->predict(provider, *state.encoderState, options)
                                  : models.encoder->predict(provider, options);
    takeCaches(*outputs, stateful, state);
    NemotronMultilingualEncoding encoding{
        .encoded = platform::ml::multiArrayOutput(*outputs, "encoded"),
        .encoderProj = platform::ml::multiArrayOutput(*outputs, "encoder_proj"),
        .advancedEncoderState = stateful,
    };
    // Only "encoded" is required; encoderProj may come back null.
    if (!encoding.encoded) {
        throw ASRError::processingFailed("Encoder failed to produce output");
    }
    // A failed chunk throws before this point, so encNanos and the mel cache stay as they were.
    statistics.encNanos += now() - t1;
    // The tail is cut from this chunk's own mel, not from the prepended input, and it is stored
    // last so the next chunk finds it.
    state.melCache = NemotronMultilingualMelCache::extract(*mel, geometry);
    return encoding;
}

// A cache output the encoder did not give leaves the stored cache to be fed again.
void NemotronMultilingualChunkEncoder::takeCaches(const platform::ml::FeatureProvider& outputs, bool stateful,
                                                  NemotronMultilingualStreamState& state) const {
    // In stateful mode the channel and time caches live in encoderState, so only their arrays are
    // replaced here.
    if (!stateful) {
        replaceIfPresent(state.cacheChannel, outputs, "cache_channel_out");
        replaceIfPresent(state.cacheTime, outputs, "cache_time_out");
    }
    // The cache length is taken in both modes because it is always fed as an explicit input.
    replaceIfPresent(state.cacheLen, outputs, "cache_len_out");
}

} // namespace quorl
