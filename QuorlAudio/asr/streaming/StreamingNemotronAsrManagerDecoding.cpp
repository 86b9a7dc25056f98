/*
 * Decodes the streaming Nemotron recogniser's buffered 16 kHz audio one chunk at a time. Public
 * entry points take the mutex, directly or through decodeThenNotify. decodeCompleteChunks or
 * finishLocked then cuts the buffer into chunkSamples-long pieces for processChunk. processChunk
 * turns a piece into mel frames and makes one encoder call through encode, which prepends the
 * carried mel cache and swaps in the new encoder caches. It then greedily decodes each encoder
 * frame with decodeStep, and emit records every token with its time. The encoder caches, mel
 * cache, recurrent states, last token and frame base all carry across chunks and across finish.
 */
#include "QuorlAudio/asr/batch/ASRError.hpp"
#include "QuorlAudio/asr/streaming/StreamingAsrUtils.hpp"
#include "QuorlAudio/asr/streaming/StreamingNemotronAsrManager.hpp"
#include "QuorlAudio/asr/streaming/TimeColumn.hpp"
#include "platform/dsp/Vector.hpp"
#include "platform/ml/DictionaryFeatureProvider.hpp"
#include "platform/ml/MultiArrayFromValues.hpp"

#include <algorithm>
#include <exception>
#include <map>
#include <string>
#include <utility>

namespace quorl {
namespace {

using platform::ml::DataType;
using platform::ml::FeatureProvider;
using platform::ml::int32Array;
using platform::ml::MultiArray;

// Samples per mel frame, 10 ms at 16 kHz. For example, 224 mel frames per chunk give 224 * 160 =
// 35,840 samples, which is 2.24 s.
constexpr std::size_t melHop = 160;
// Duration of one encoder frame, used for token times. For example, frame 3 of a chunk whose base
// is 100 starts at 103 * 0.08 = 8.24 s.
constexpr double frameSeconds = 0.08;
// Emissions allowed on one encoder frame before decoding moves on without a blank.
constexpr int maxSymbolsPerFrame = 10;

// Null when the result has no such feature, so callers test the pointer before use.
std::shared_ptr<MultiArray> output(const FeatureProvider& result, const std::string& name) {
    const auto value = result.featureValue(name);
    return value ? value->multiArrayValue() : nullptr;
}

// Frames [from, from + count) of every band of a [1, bands, frames] array into frames [to, to + count) of
// another, each addressed through its own strides.
void copyFrames(const MultiArray& source, std::size_t from, MultiArray& destination, std::size_t to,
                std::size_t count) {
    // The band count comes from the destination, so the source must have at least as many bands
    // and must hold frames [from, from + count). The batch index is always 0, so stride 0 is never
    // used.
    const std::size_t bands = destination.shape()[1];
    const float* in = source.data<float>();
    float* out = destination.data<float>();
    const auto& inStrides = source.strides();
    const auto& outStrides = destination.strides();
    for (std::size_t band = 0; band < bands; ++band) {
        for (std::size_t frame = 0; frame < count; ++frame) {
            out[band * outStrides[1] + (to + frame) * outStrides[2]] =
                in[band * inStrides[1] + (from + frame) * inStrides[2]];
        }
    }
}

// The greatest logit's position over the array's storage; the lowest position wins a tie.
std::int64_t argmax(const MultiArray& logits) {
    // The storage position is taken as the token id.
    return static_cast<std::int64_t>(platform::dsp::maxWithIndex(logits.data<float>(), logits.count()).index);
}

} // namespace

// The result is value-initialised so there is something to return even when decode throws. The
// callback is copied under the lock but invoked after the lock is released. Because std::mutex is
// not recursive, this lets a callback call getPartialTranscript without deadlocking. Partials
// gathered before a throw are still delivered, and then the error is rethrown.
template <class Decode> auto StreamingNemotronAsrManager::decodeThenNotify(Decode&& decode) {
    std::vector<std::string> partials;
    TextCallback callback;
    std::exception_ptr error;
    decltype(decode(partials)) result{};
    {
        const std::lock_guard lock(mutex_);
        try {
            result = decode(partials);
        } catch (...) {
            error = std::current_exception();
        }
        callback = partialCallback_;
    }
    for (const auto& transcript : partials) {
        callback(transcript);
    }
    if (error) {
        std::rethrow_exception(error);
    }
    return result;
}

// Audio intake

void StreamingNemotronAsrManager::appendAudio(const platform::audio::PCMBuffer& buffer) {
    // Takes the lock only to serialise access to the converter and the buffer; no models are
    // checked.
    const std::lock_guard lock(mutex_);
    StreamingAsrUtils::appendAudio(buffer, audioConverter_, audioBuffer_);
}

std::string StreamingNemotronAsrManager::process(const platform::audio::PCMBuffer& audioBuffer) {
    {
        const std::lock_guard lock(mutex_);
        requireModels();
        StreamingAsrUtils::appendAudio(audioBuffer, audioConverter_, audioBuffer_);
    }
    // The lock is dropped first because processBufferedAudio takes the same non-recursive mutex.
    processBufferedAudio();
    return {};
}

void StreamingNemotronAsrManager::processBufferedAudio() {
    decodeThenNotify([this](std::vector<std::string>& partials) {
        requireModels();
        decodeCompleteChunks(partials);
        // The return value is a dummy, needed because decodeThenNotify declares a variable of the
        // lambda's result type, which cannot be void.
        return true;
    });
}

void StreamingNemotronAsrManager::requireModels() const {
    // The fused decoder-joint and the tokenizer are optional here; decoding runs without either.
    if (!melExtractor_ || !encoder_ || !decoder_ || !joint_) {
        throw ASRError::notInitialized();
    }
}

std::size_t StreamingNemotronAsrManager::chunkSamples() const {
    return static_cast<std::size_t>(config_.chunkMelFrames) * melHop;
}

void StreamingNemotronAsrManager::decodeCompleteChunks(std::vector<std::string>& partials) {
    const std::size_t chunk = chunkSamples();
    while (audioBuffer_.size() >= chunk) {
        processChunk(std::span(audioBuffer_).first(chunk), partials);
        // The chunk is erased only after processChunk returns, so a throw leaves those samples
        // buffered for the next attempt.
        audioBuffer_.erase(audioBuffer_.begin(), audioBuffer_.begin() + static_cast<std::ptrdiff_t>(chunk));
    }
}

// Finishing

std::string StreamingNemotronAsrManager::finish() {
    return decodeThenNotify([this](std::vector<std::string>& partials) { return finishLocked(partials); });
}

StreamingNemotronAsrManager::TranscriptWithTimings StreamingNemotronAsrManager::finishWithTokenTimings() {
    std::string text = finish();
    // finish has already released the mutex, so the timings it moved into lastFinishTokenTimings_
    // are read under a fresh lock.
    const std::lock_guard lock(mutex_);
    return {.text = std::move(text), .timings = lastFinishTokenTimings_};
}

// Every sample handed in is decoded: the complete chunks first, then the remainder padded to one chunk.
std::string StreamingNemotronAsrManager::finishLocked(std::vector<std::string>& partials) {
    // Unlike chunk decoding, finishing needs the tokenizer, because it returns decoded text.
    if (!tokenizer_) {
        throw ASRError::notInitialized();
    }
    requireModels();
    // Flushes the samples the resampler still holds, so they are decoded with the remainder.
    const auto held = audioConverter_.finish();
    audioBuffer_.insert(audioBuffer_.end(), held.begin(), held.end());
    StreamingAsrUtils::processRemainingAudio(audioBuffer_, chunkSamples(),
                                             [&](std::span<const float> chunk) { processChunk(chunk, partials); });
    std::string text = transcriptLocked();
    // A moved-from vector is valid but unspecified, so clear() makes it empty. Only the ids and
    // timings restart; absoluteFrameBase_ keeps counting, so later timings stay absolute.
    lastFinishTokenTimings_ = std::move(accumulatedTokenTimings_);
    accumulatedTokenTimings_.clear();
    accumulatedTokenIds_.clear();
    return text;
}

// One chunk

void StreamingNemotronAsrManager::processChunk(std::span<const float> chunk, std::vector<std::string>& partials) {
    // The caches and states come from resetStates. melCache_ is not checked because it is null
    // before the first chunk.
    if (!melExtractor_ || !encoder_ || !decoder_ || !joint_ || !cacheChannel_ || !cacheTime_ || !cacheLen_ ||
        !hState_ || !cState_) {
        throw ASRError::notInitialized();
    }
    const auto mel = melExtractor_->melSpectrogram(chunk);
    // encode must run before melCache_ is replaced, because prependMelCache reads the previous
    // chunk's tail.
    const auto encoded = encode(*mel);
    melCache_ = extractMelCache(*mel);
    const std::size_t frames = encoded->shape()[2];

    // State is advanced on local copies and stored only at the end. A throw mid-chunk leaves the
    // states, last token and frame base unchanged, even though the encoder caches, mel cache and
    // tokens already emitted have moved on.
    auto h = hState_;
    auto c = cState_;
    std::int32_t last = lastToken_;
    std::vector<std::int64_t> chunkTokens;
    for (std::size_t t = 0; t < frames; ++t) {
        const auto step = timeColumn(*encoded, t);
        // A non-blank token advances the state and decodes the same frame again with that token as
        // `last`. A blank's output state is discarded. After ten emissions the loop moves to the
        // next frame.
        for (int symbols = 0; symbols < maxSymbolsPerFrame; ++symbols) {
            auto next = decodeStep(step, last, h, c);
            if (next.token == config_.blankIdx) {
                break;
            }
            emit(next.token, static_cast<std::int64_t>(t), chunkTokens);
            h = std::move(next.h);
            c = std::move(next.c);
            last = static_cast<std::int32_t>(next.token);
        }
    }
    // Advancing by the encoder frame count keeps token times continuous across chunks.
    absoluteFrameBase_ += static_cast<std::int64_t>(frames);
    lastToken_ = last;
    hState_ = std::move(h);
    cState_ = std::move(c);
    // A transcript is queued only for chunks that emitted something and only while a callback is
    // set.
    if (!chunkTokens.empty() && partialCallback_ && tokenizer_) {
        partials.push_back(transcriptLocked());
    }
    ++processedChunks_;
}

// One encoder call; its cache outputs replace the carried caches before anything else is looked at.
std::shared_ptr<MultiArray> StreamingNemotronAsrManager::encode(const MultiArray& mel) {
    // mel_length is always the full padded frame count, including the zero frames of the first
    // chunk.
    const auto result = encoder_->predict(platform::ml::DictionaryFeatureProvider({
        {"mel", prependMelCache(mel)},
        {"mel_length", int32Array({1}, config_.totalMelFrames)},
        {"cache_channel", cacheChannel_},
        {"cache_time", cacheTime_},
        {"cache_len", cacheLen_},
    }));
    // A cache output that is absent keeps the old cache. The caches are replaced before "encoded"
    // is checked, so that error is thrown with the caches already advanced.
    if (auto next = output(*result, "cache_channel_out")) {
        cacheChannel_ = std::move(next);
    }
    if (auto next = output(*result, "cache_time_out")) {
        cacheTime_ = std::move(next);
    }
    if (auto next = output(*result, "cache_len_out")) {
        cacheLen_ = std::move(next);
    }
    auto encoded = output(*result, "encoded");
    if (!encoded) {
        throw ASRError::processingFailed("Encoder failed to produce output");
    }
    return encoded;
}

std::shared_ptr<MultiArray> StreamingNemotronAsrManager::prependMelCache(const MultiArray& mel) const {
    // The first preEncodeCache frames hold the previous tail and the new mel follows. For example,
    // with a cache of 9 and 233 total frames, the mel fills frames 9 to 232.
    const auto total = static_cast<std::size_t>(config_.totalMelFrames);
    const auto cached = static_cast<std::size_t>(config_.preEncodeCache);
    auto input = std::make_shared<MultiArray>(
        MultiArray::Shape{1, static_cast<std::size_t>(config_.melFeatures), total}, DataType::float32);
    // Zeroing covers the first chunk, which has no cache, and a mel shorter than the space left.
    std::fill_n(input->data<float>(), input->count(), 0.0f);
    if (melCache_) {
        copyFrames(*melCache_, 0, *input, 0, std::min(melCache_->shape()[2], total));
    }
    // A mel longer than total - cached frames is truncated.
    copyFrames(mel, 0, *input, cached, std::min(total - cached, mel.shape()[2]));
    return input;
}

std::shared_ptr<MultiArray> StreamingNemotronAsrManager::extractMelCache(const MultiArray& mel) const {
    const std::size_t frames = mel.shape()[2];
    // A mel shorter than the cache size is kept whole. prependMelCache then places it at frame 0,
    // and the remaining cached frames stay zero.
    const std::size_t kept = std::min(frames, static_cast<std::size_t>(config_.preEncodeCache));
    auto cache = std::make_shared<MultiArray>(MultiArray::Shape{1, mel.shape()[1], kept}, DataType::float32);
    copyFrames(mel, frames - kept, *cache, 0, kept);
    return cache;
}

// Greedy transducer decoding of one step: the fused model when loaded, else the decoder then the joint.
StreamingNemotronAsrManager::DecoderStep
StreamingNemotronAsrManager::decodeStep(const std::shared_ptr<MultiArray>& step, std::int32_t last,
                                        const std::shared_ptr<MultiArray>& h,
                                        const std::shared_ptr<MultiArray>& c) const {
    // `last` is the previous emitted token, or blank at the start; token_length is always 1.
    std::map<std::string, platform::ml::FeatureValue> inputs{
        {"token", int32Array({1, 1}, last)},
        {"token_length", int32Array({1}, 1)},
        {"h_in", h},
        {"c_in", c},
    };
    if (decoderJoint_) {
        // The fused model takes the same inputs plus this encoder frame.
        inputs.emplace("encoder", step);
        const auto result = decoderJoint_->predict(platform::ml::DictionaryFeatureProvider(std::move(inputs)));
        auto logits = output(*result, "logits");
        auto hOut = output(*result, "h_out");
        auto cOut = output(*result, "c_out");
        if (!logits || !hOut || !cOut) {
            throw ASRError::processingFailed("Fused decoder_joint failed");
        }
        return {.token = argmax(*logits), .h = std::move(hOut), .c = std::move(cOut)};
    }
    const auto prediction = decoder_->predict(platform::ml::DictionaryFeatureProvider(std::move(inputs)));
    const auto decoderOut = output(*prediction, "decoder_out");
    auto hOut = output(*prediction, "h_out");
    auto cOut = output(*prediction, "c_out");
    if (!decoderOut || !hOut || !cOut) {
        throw ASRError::processingFailed("Decoder failed");
    }
    // The joint combines the encoder frame with column 0 of the decoder output.
    const auto joint = joint_->predict(platform::ml::DictionaryFeatureProvider({
        {"encoder", step},
        {"decoder", timeColumn(*decoderOut, 0)},
    }));
    const auto logits = output(*joint, "logits");
    if (!logits) {
        throw ASRError::processingFailed("Joint failed");
    }
    return {.token = argmax(*logits), .h = std::move(hOut), .c = std::move(cOut)};
}

void StreamingNemotronAsrManager::emit(std::int64_t token, std::int64_t frame, std::vector<std::int64_t>& chunkTokens) {
    accumulatedTokenIds_.push_back(token);
    chunkTokens.push_back(token);
    // For example, frame 5 with a base of 40 gives a start of 45 * 0.08 = 3.6 s and an end of 3.68
    // s. Confidence is always 1.0, because greedy argmax computes no probability.
    const double start = static_cast<double>(absoluteFrameBase_ + frame) * frameSeconds;
    const auto piece = tokenizer_ ? tokenizer_->rawToken(token) : std::nullopt;
    accumulatedTokenTimings_.push_back({
        .token = piece.value_or(""),
        .tokenId = static_cast<int>(token),
        .startTime = start,
        .endTime = start + frameSeconds,
        .confidence = 1.0f,
    });
}

// Transcript

std::string StreamingNemotronAsrManager::getPartialTranscript() const {
    const std::lock_guard lock(mutex_);
    return transcriptLocked();
}

std::string StreamingNemotronAsrManager::transcriptLocked() const {
    // Decodes every id since the last finish or reset, so each partial holds the whole running
    // text.
    return tokenizer_ ? tokenizer_->decode(accumulatedTokenIds_) : std::string();
}

std::vector<TokenTiming> StreamingNemotronAsrManager::getTokenTimings() const {
    const std::lock_guard lock(mutex_);
    // Returned by copy, so the caller's vector does not change as decoding goes on.
    return accumulatedTokenTimings_;
}

} // namespace quorl
