/*
 * Encodes the next audio chunk ahead of time. applies decides whether to try at all.
 * prefetchNextChunk then turns the samples into mel frames, prepends the cached mel tail, and runs
 * the encoder once with the given caches and prompt id. It collects the outputs into a prefetched
 * chunk that also carries the mel tail for the chunk after.
 */
#include "QuorlAudio/asr/multilingual/NemotronMultilingualLookAhead.hpp"

#include "platform/ml/DictionaryFeatureProvider.hpp"
#include "platform/ml/MultiArrayFromValues.hpp"
#include "platform/ml/MultiArrayOutput.hpp"

namespace quorl {
namespace {

using platform::ml::DataType;
using platform::ml::FeatureValue;
using platform::ml::int32Scalar;
using platform::ml::MultiArray;

} // namespace

std::optional<NemotronMultilingualPrefetchedChunk> NemotronMultilingualLookAhead::prefetchNextChunk() const {
    if (!applies()) {
        return std::nullopt;
    }
    // The lookahead's own extractor is used, so the mel front end of the chunk being decoded is
    // never touched.
    const auto mel = melExtractor->melSpectrogram(*nextChunkSamples);
    // A plain prediction with default options: the stream's own options back outputs the current chunk still
    // holds.
    const auto outputs = encoder->predict(platform::ml::DictionaryFeatureProvider({
        {"mel", FeatureValue(NemotronMultilingualMelCache::prepend(melCache.get(), *mel, geometry))},
        {"mel_length", FeatureValue(int32Scalar(geometry.totalMelFrames))},
        {"cache_channel", FeatureValue(cacheChannel)},
        {"cache_time", FeatureValue(cacheTime)},
        {"cache_len", FeatureValue(cacheLen)},
        {"prompt_id", FeatureValue(int32Scalar(promptId))},
    }));
    NemotronMultilingualPrefetchedChunk chunk{
        .encoded = platform::ml::multiArrayOutput(*outputs, "encoded"),
        .encoderProj = nullptr,
        .cacheChannel = platform::ml::multiArrayOutput(*outputs, "cache_channel_out"),
        .cacheTime = platform::ml::multiArrayOutput(*outputs, "cache_time_out"),
        .cacheLen = platform::ml::multiArrayOutput(*outputs, "cache_len_out"),
        .newMelCache = nullptr,
    };
    // Only the projected output is optional. Any other missing output gives up the prefetch rather
    // than returning a partial chunk.
    if (!chunk.encoded || !chunk.cacheChannel || !chunk.cacheTime || !chunk.cacheLen) {
        return std::nullopt;
    }
    chunk.encoderProj = platform::ml::multiArrayOutput(*outputs, "encoder_proj");
    // The mel tail is cut from the new chunk's mel, ready to prepend to the chunk after it.
    chunk.newMelCache = NemotronMultilingualMelCache::extract(*mel, geometry);
    return chunk;
}

bool NemotronMultilingualLookAhead::applies() const {
    if (!nextChunkSamples || statefulEncoder || !cacheChannel || !cacheTime || !cacheLen || !melExtractor || !encoder) {
        return false;
    }
    // The gate is consulted only when enabled; a quiet next chunk is not prefetched.
    return !(gate.enabled() && gate.quiet(*nextChunkSamples));
}

} // namespace quorl
