/*
 * Runs streaming recognition for one stream. Samples are buffered, and each whole chunk is
 * energy-gated, then encoded (or taken from the encoding a look-ahead made during the previous
 * chunk), then decoded greedily or speculatively into transcript tokens. Finish decodes the padded
 * remainder and turns the tokens into text. The models and tokenizer live in setup_; state_ holds
 * the encoder caches, the decoder's h and c, the last token and any prefetched encoding. A failed
 * chunk restores what it changed, so resubmitting the same audio decodes it exactly once.
 */
#include "QuorlAudio/asr/multilingual/NemotronMultilingualStream.hpp"

#include "QuorlAudio/asr/batch/ASRError.hpp"
#include "QuorlAudio/asr/multilingual/NemotronMultilingualChunkEncoder.hpp"
#include "QuorlAudio/asr/multilingual/NemotronMultilingualSpeculativeDecoder.hpp"
#include "QuorlAudio/asr/multilingual/NemotronMultilingualTerminalPunctuation.hpp"
#include "QuorlAudio/asr/streaming/EncoderCacheManager.hpp"
#include "platform/core/TaskGroup.hpp"
#include "platform/ml/DictionaryFeatureProvider.hpp"
#include "platform/ml/MultiArrayOutput.hpp"
#include "platform/ml/StatefulModels.hpp"

#include <chrono>
#include <exception>
#include <limits>
#include <utility>

namespace quorl {
namespace {

using platform::ml::DataType;
using platform::ml::MultiArray;

} // namespace

// A null encoder counts as stateless.
bool NemotronMultilingualStream::isStateful(const std::shared_ptr<platform::ml::Model>& encoder) {
    return platform::ml::statefulModelsSupported() && encoder &&
           !encoder->description().stateDescriptionsByName.empty();
}

// The prompt id and last token come from setup_.config as it stands at construction.
// restartFromConfiguration sets the same two values again from the current configuration.
NemotronMultilingualStream::NemotronMultilingualStream(NemotronMultilingualTuning tuning)
    : logger_("NemotronMultilingualStreaming"), tuning_(tuning),
      currentPromptId_(static_cast<std::int32_t>(setup_.config.defaultPromptId)), gate_(tuning.energyGate) {
    state_.lastToken = static_cast<std::int32_t>(setup_.config.blankIdx);
}

void NemotronMultilingualStream::restartFromConfiguration() {
    state_.lastToken = static_cast<std::int32_t>(setup_.config.blankIdx);
    currentPromptId_ = static_cast<std::int32_t>(setup_.config.defaultPromptId);
}

// Partials are only collected during processing. They reach the callback when the caller calls
// deliver, once per text, in order.
void NemotronMultilingualStream::Partials::deliver() const {
    for (const std::string& text : texts) {
        callback(text);
    }
}

// Audio and finishing

void NemotronMultilingualStream::process(std::span<const float> samples, Partials& partials) {
    // Audio is accepted before any tokenizer exists. The tokenizer is demanded by checkChunkReady
    // only once a whole chunk is processed, and a failed check appends nothing.
    checkReady(false);
    audioBuffer_.append(samples);
    decodeWholeChunks(partials);
}

// Whole chunks appended but never processed are decoded first: only the remainder is padded.
NemotronMultilingualStream::TimedText NemotronMultilingualStream::finish(Partials& partials) {
    checkReady(true);
    decodeWholeChunks(partials);
    // For example, with 1.5 chunks pending, decodeWholeChunks takes one. The half chunk left is
    // padded to a full chunk and decoded with no next chunk, so no look-ahead starts.
    const auto chunkSamples = static_cast<std::size_t>(setup_.config.chunkSamples());
    if (audioBuffer_.pending() > 0) {
        audioBuffer_.padToChunk(chunkSamples);
        processChunk(audioBuffer_.chunk(chunkSamples), std::nullopt, partials);
        audioBuffer_.clear();
    }
    TimedText result;
    result.text = finishTranscript();
    // The timings are the ones finishTranscript has just moved out of the transcript.
    result.timings = lastFinishTokenTimings_;
    return result;
}

std::string NemotronMultilingualStream::partialTranscript() {
    if (!setup_.tokenizer) {
        return {};
    }
    // A partial decode also passes any detected language to the transcript, before finish does so.
    const auto decoded = setup_.tokenizer->decode(transcript_.tokenIds);
    if (decoded.detectedLanguage) {
        transcript_.recordDetectedLanguage(*decoded.detectedLanguage);
    }
    return decoded.text;
}

// Token ids and timings are cleared, so the next utterance starts empty. Encoder caches and
// decoder state are left as they are; only reset rebuilds them.
std::string NemotronMultilingualStream::finishTranscript() {
    const auto decoded = setup_.tokenizer->decode(transcript_.tokenIds);
    if (decoded.detectedLanguage) {
        transcript_.recordDetectedLanguage(*decoded.detectedLanguage);
    }
    lastFinish_ = {
        .tokenCount = static_cast<std::int64_t>(transcript_.tokenIds.size()),
        .detectedLanguage = transcript_.firstDetectedLanguage,
        .processedChunks = processedChunks_,
    };
    lastFinishTokenTimings_ = std::move(transcript_.tokenTimings);
    transcript_.tokenIds.clear();
    transcript_.tokenTimings.clear();
    return appendTerminalPunctuation_ ? quorl::tidyTerminalPunctuation(decoded.text, lastFinish_.detectedLanguage)
                                      : decoded.text;
}

// Rebuilds every model input of an utterance: fresh encoder caches, a new encoder state when the
// encoder is stateful, zeroed h and c of shape [layers, 1, hidden], and the blank as the last
// token. No mel cache or prefetched encoding survives.
void NemotronMultilingualStream::resetStates() {
    auto caches = EncoderCacheManager::createInitialCaches({
        .channelShape = {setup_.config.cacheChannelShape.begin(), setup_.config.cacheChannelShape.end()},
        .timeShape = {setup_.config.cacheTimeShape.begin(), setup_.config.cacheTimeShape.end()},
        .lenShape = {1},
    });
    state_.cacheChannel = std::move(caches.channel);
    state_.cacheTime = std::move(caches.time);
    state_.cacheLen = std::move(caches.len);
    if (isStateful(setup_.models.encoder)) {
        state_.encoderState = setup_.models.encoder->makeState();
    }
    state_.cacheLen->data<std::int32_t>()[0] = 1;
    state_.melCache.reset();
    state_.prefetchedEncoded.reset();
    state_.prefetchedEncoderProj.reset();
    const MultiArray::Shape stateShape{static_cast<std::size_t>(setup_.config.decoderLayers), 1,
                                       static_cast<std::size_t>(setup_.config.decoderHidden)};
    state_.hState = EncoderCacheManager::createZeroArray(stateShape, DataType::float32);
    state_.cState = EncoderCacheManager::createZeroArray(stateShape, DataType::float32);
    state_.lastToken = static_cast<std::int32_t>(setup_.config.blankIdx);
}

// Chunks

void NemotronMultilingualStream::checkReady(bool needsTokenizer) const {
    // Decodable means at least one fused decoder-joint or the bare pair, the same rule the
    // preloader enforces.
    const bool decodable = setup_.models.decoderJoint || setup_.models.decoderJointNoEncProj ||
                           setup_.models.decoderJointArgmax || (setup_.models.decoder && setup_.models.joint);
    if (!setup_.melExtractor || !setup_.models.encoder || !decodable || (needsTokenizer && !setup_.tokenizer)) {
        throw ASRError::notInitialized();
    }
}

// Each whole chunk gets the following chunk as look-ahead only when that chunk is fully buffered
// too. For example, with 2.5 chunks pending, chunk 1 gets chunk 2 and chunk 2 gets none. A chunk
// is consumed only after processChunk returns, so a throw leaves it buffered for a retry.
void NemotronMultilingualStream::decodeWholeChunks(Partials& partials) {
    const auto chunkSamples = static_cast<std::size_t>(setup_.config.chunkSamples());
    while (audioBuffer_.pending() >= chunkSamples) {
        NextChunk next;
        if (audioBuffer_.pending() >= 2 * chunkSamples) {
            next = audioBuffer_.chunk(2 * chunkSamples).subspan(chunkSamples);
        }
        processChunk(audioBuffer_.chunk(chunkSamples), next, partials);
        audioBuffer_.advance(chunkSamples);
    }
}

// What a chunk may change before it fails, kept so that the chunk, cut again, is decoded exactly once.
struct NemotronMultilingualStream::ChunkAttempt {
    NemotronMultilingualEnergyGate gate;
    NemotronMultilingualStreamState state;
    NemotronMultilingualTranscript::Mark transcript;
    // Set once the chunk is encoded, so rollBack can tell whether a stateful encoder has already
    // advanced.
    std::optional<NemotronMultilingualEncoding> encoding;
};

void NemotronMultilingualStream::processChunk(std::span<const float> samples, NextChunk nextChunk, Partials& partials) {
    checkChunkReady();
    ++statistics_.chunkCount;
    // The snapshot is taken before the gate sees the samples, since rollBack restores the gate as
    // it was.
    ChunkAttempt attempt{.gate = gate_, .state = state_, .transcript = transcript_.mark(), .encoding = {}};
    // A skipped chunk runs no model and leaves the caches and decoder state alone. It still
    // advances the frame base, so later token times stay in step with the audio.
    if (gate_.skips(samples)) {
        ++statistics_.vadSkipCount;
        transcript_.absoluteFrameBase += static_cast<std::int64_t>(samples.size() / 1280);
        return;
    }
    try {
        encodeAndDecode(samples, nextChunk, partials, attempt);
    } catch (...) {
        // The snapshot is restored before rethrowing, so the caller can present the same chunk
        // again.
        rollBack(attempt);
        throw;
    }
}

void NemotronMultilingualStream::checkChunkReady() const {
    // Stricter than checkReady: it also needs the caches, h and c that resetStates makes, and
    // always the tokenizer.
    if (!setup_.melExtractor || !setup_.models.encoder || !state_.cacheChannel || !state_.cacheTime ||
        !state_.cacheLen || !state_.hState || !state_.cState || !setup_.tokenizer) {
        throw ASRError::notInitialized();
    }
}

// The next chunk is encoded on the shared pool while this one is decoded. The look-ahead is always joined
// before the chunk ends: on a decoding failure by the group's destructor, its result discarded. The switches
// are read once, for the whole chunk.
void NemotronMultilingualStream::encodeAndDecode(std::span<const float> samples, NextChunk nextChunk,
                                                 Partials& partials, ChunkAttempt& attempt) {
    const NemotronMultilingualTuning tuning = tuning_.resolved();
    const auto t0 = std::chrono::steady_clock::now();
    // A prefetched encoding is used as it is. The caches already stand after it, because they were
    // installed together with it, and only the time to take it is counted as preparation.
    if (state_.prefetchedEncoded) {
        attempt.encoding = {.encoded = std::exchange(state_.prefetchedEncoded, nullptr),
                            .encoderProj = std::exchange(state_.prefetchedEncoderProj, nullptr)};
        statistics_.prepNanos += static_cast<std::uint64_t>((std::chrono::steady_clock::now() - t0).count());
    } else {
        attempt.encoding = NemotronMultilingualChunkEncoder{.models = setup_.models,
                                                            .config = setup_.config,
                                                            .melExtractor = *setup_.melExtractor,
                                                            .promptId = currentPromptId_}
                               .encode(samples, state_, statistics_);
    }
    std::optional<NemotronMultilingualPrefetchedChunk> prefetched;
    std::exception_ptr lookAheadFailure;
    platform::core::TaskGroup lookAheads;
    // The request built by lookAhead holds the current caches and mel cache. The task stores a
    // failure instead of throwing on the pool.
    if (nextChunk && *tuning.lookAhead) {
        lookAheads.spawn([&prefetched, &lookAheadFailure, request = lookAhead(nextChunk)] {
            try {
                prefetched = request.prefetchNextChunk();
            } catch (...) {
                lookAheadFailure = std::current_exception();
            }
        });
    }
    const auto t2 = std::chrono::steady_clock::now();
    // The decoder works on a copy of h, c and the token. They are written back only after decoding
    // succeeds.
    NemotronMultilingualDecoderState decoder{.token = state_.lastToken, .h = state_.hState, .c = state_.cState};
    const auto emitted = decodeEncoding(decoder, attempt, tuning);
    statistics_.decNanos += static_cast<std::uint64_t>((std::chrono::steady_clock::now() - t2).count());
    state_.lastToken = decoder.token;
    state_.hState = decoder.h;
    state_.cState = decoder.c;
    // A partial is queued only when this chunk emitted tokens, and it carries the text of the
    // whole transcript so far.
    if (!emitted.empty() && partialCallback_) {
        partials.callback = partialCallback_;
        partials.texts.push_back(setup_.tokenizer->decode(transcript_.tokenIds).text);
    }
    // The look-ahead must finish before its caches replace the ones this chunk left.
    lookAheads.waitAll();
    installLookAhead(std::move(prefetched), lookAheadFailure);
    const auto& shape = attempt.encoding->encoded->shape();
    transcript_.absoluteFrameBase += shape.size() == 3 ? static_cast<std::int64_t>(shape[2]) : 0;
    ++processedChunks_;
}

// The speculative route needs the bare decoder, the batched joint and projected frames, and its switch on.
std::vector<std::int64_t> NemotronMultilingualStream::decodeEncoding(NemotronMultilingualDecoderState& decoder,
                                                                     const ChunkAttempt& attempt,
                                                                     const NemotronMultilingualTuning& tuning) {
    const auto& encoding = *attempt.encoding;
    // The speculative decoder is also given encProjBatchReusable_ as its batch buffer, so the
    // buffer is reused from chunk to chunk.
    const NemotronMultilingualGreedyDecoder::Context context{setup_.models, setup_.config, *setup_.tokenizer,
                                                             setup_.stepBuffers, *tuning.tokenPreallocation};
    if (*tuning.smartSpeculative && setup_.models.jointNoEncProjBatched && setup_.models.decoder &&
        encoding.encoderProj) {
        return NemotronMultilingualSpeculativeDecoder({context, encProjBatchReusable_, statistics_}, transcript_)
            .decodeChunk(*encoding.encoded, *encoding.encoderProj, decoder);
    }
    return NemotronMultilingualGreedyDecoder(context, transcript_)
        .decodeChunk(*encoding.encoded, encoding.encoderProj.get(), decoder);
}

// Gathers what encoding the next chunk needs: the caches, mel cache, prompt, geometry, encoder and
// a copy of the gate. A stateful encoder is flagged only once its state exists. The separate
// prefetch mel extractor is passed when set, and null otherwise.
NemotronMultilingualLookAhead NemotronMultilingualStream::lookAhead(NextChunk nextChunk) const {
    return {
        .nextChunkSamples = nextChunk,
        .statefulEncoder = platform::ml::statefulModelsSupported() && state_.encoderState != nullptr,
        .cacheChannel = state_.cacheChannel,
        .cacheTime = state_.cacheTime,
        .cacheLen = state_.cacheLen,
        .melCache = state_.melCache,
        .promptId = currentPromptId_,
        .melExtractor = setup_.prefetchMelExtractor ? &*setup_.prefetchMelExtractor : nullptr,
        .geometry = {.totalMelFrames = setup_.config.totalMelFrames,
                     .melFeatures = setup_.config.melFeatures,
                     .preEncodeCache = setup_.config.preEncodeCache},
        .encoder = setup_.models.encoder,
        .gate = gate_,
    };
}

// A failed look-ahead costs only the head start: the chunk it was for is encoded in turn by the next call,
// while the decoded chunk stands.
void NemotronMultilingualStream::installLookAhead(std::optional<NemotronMultilingualPrefetchedChunk> prefetched,
                                                  std::exception_ptr failure) {
    // A failure is logged, not thrown, and nothing is installed: the caches stay as this chunk
    // left them.
    if (failure) {
        try {
            std::rethrow_exception(failure);
        } catch (const std::exception& error) {
            logger_.error(std::string("Look-ahead encoding failed: ") + error.what());
        } catch (...) {
            logger_.error("Look-ahead encoding failed");
        }
        return;
    }
    if (!prefetched) {
        return;
    }
    // The prefetched encoding and the caches after it are installed together, so the next chunk
    // uses both or neither.
    state_.prefetchedEncoded = std::move(prefetched->encoded);
    state_.prefetchedEncoderProj = std::move(prefetched->encoderProj);
    state_.cacheChannel = std::move(prefetched->cacheChannel);
    state_.cacheTime = std::move(prefetched->cacheTime);
    state_.cacheLen = std::move(prefetched->cacheLen);
    state_.melCache = std::move(prefetched->newMelCache);
}

// A stateful encoder has advanced its state in place and cannot go back: its finished encoding is kept for
// the retry, with the caches and mel cache that stand after it. Otherwise everything goes back.
void NemotronMultilingualStream::rollBack(const ChunkAttempt& attempt) {
    gate_ = attempt.gate;
    transcript_.rollBack(attempt.transcript);
    // The gate, transcript and decoder state always go back, whatever the encoder did.
    state_.lastToken = attempt.state.lastToken;
    state_.hState = attempt.state.hState;
    state_.cState = attempt.state.cState;
    if (attempt.encoding && attempt.encoding->advancedEncoderState) {
        state_.prefetchedEncoded = attempt.encoding->encoded;
        state_.prefetchedEncoderProj = attempt.encoding->encoderProj;
        return;
    }
    state_.cacheChannel = attempt.state.cacheChannel;
    state_.cacheTime = attempt.state.cacheTime;
    state_.cacheLen = attempt.state.cacheLen;
    state_.melCache = attempt.state.melCache;
    state_.prefetchedEncoded = attempt.state.prefetchedEncoded;
    state_.prefetchedEncoderProj = attempt.state.prefetchedEncoderProj;
}

// Language

void NemotronMultilingualStream::setLanguage(const std::optional<std::string>& language) {
    // The prompt id comes from the configuration's mapping for the language, and is used from the
    // next encoded chunk on.
    const std::int64_t promptId = setup_.config.promptId(language);
    currentPromptId_ = static_cast<std::int32_t>(promptId);
    currentLanguageCode_ = language;
    logger_.info("Prompt id set to " + std::to_string(promptId) + " for language " + language.value_or("auto"));
    // With the forced prefix on, the decoder is seeded at once with the new language's tag.
    // Failures are only logged.
    if (useForcedPrefix_) {
        seedLogged();
    }
}

void NemotronMultilingualStream::setPromptId(std::int64_t promptId) {
    // Out-of-range ids are refused with a warning and leave the prompt as it was. This setter
    // changes neither the language code nor the seed.
    if (promptId < std::numeric_limits<std::int32_t>::min() || promptId > std::numeric_limits<std::int32_t>::max()) {
        logger_.warning("Prompt id out of range: " + std::to_string(promptId));
        return;
    }
    currentPromptId_ = static_cast<std::int32_t>(promptId);
}

void NemotronMultilingualStream::setForcedPrefix(bool enabled) {
    useForcedPrefix_ = enabled;
    logger_.info(std::string("Forced prefix ") + (enabled ? "enabled" : "disabled"));
    if (enabled) {
        seedLogged();
    }
}

// Failures derived from std::exception are logged and swallowed, so setLanguage, setForcedPrefix
// and reset do not throw them.
void NemotronMultilingualStream::seedLogged() {
    try {
        applyForcedPrefixIfNeeded();
    } catch (const std::exception& error) {
        logger_.error(std::string("Forced prefix seeding failed: ") + error.what());
    }
}

// The decoder consumes the language's tag as if the model had emitted it; nothing is added to the transcript.
void NemotronMultilingualStream::applyForcedPrefixIfNeeded() {
    // Does nothing without a language code, a tokenizer, a bare decoder, or h and c. So with only
    // fused models, no seed ever happens.
    if (!useForcedPrefix_ || !currentLanguageCode_ || !setup_.tokenizer || !setup_.models.decoder || !state_.hState ||
        !state_.cState) {
        return;
    }
    const std::string& code = *currentLanguageCode_;
    const auto tag = setup_.tokenizer->langTagTokenId(code);
    if (!tag) {
        logger_.info("Forced prefix: no lang-tag token for " + code + "; skipping seed");
        return;
    }
    auto token = std::make_shared<MultiArray>(MultiArray::Shape{1, 1}, DataType::int32);
    token->data<std::int32_t>()[0] = static_cast<std::int32_t>(*tag);
    auto length = std::make_shared<MultiArray>(MultiArray::Shape{1}, DataType::int32);
    length->data<std::int32_t>()[0] = 1;
    const auto outputs = setup_.models.decoder->predict(platform::ml::DictionaryFeatureProvider({
        {"token", platform::ml::FeatureValue(token)},
        {"token_length", platform::ml::FeatureValue(length)},
        {"h_in", platform::ml::FeatureValue(state_.hState)},
        {"c_in", platform::ml::FeatureValue(state_.cState)},
    }));
    auto h = platform::ml::multiArrayOutput(*outputs, "h_out");
    auto c = platform::ml::multiArrayOutput(*outputs, "c_out");
    // When the outputs are missing, the decoder state is left untouched.
    if (!h || !c) {
        logger_.warning("Forced prefix: decoder did not return h_out/c_out; skipping");
        return;
    }
    state_.hState = std::move(h);
    state_.cState = std::move(c);
    // The tag becomes the last token that the next decode starts from.
    state_.lastToken = static_cast<std::int32_t>(*tag);
    transcript_.recordDetectedLanguage(code);
    logger_.info("Forced prefix: seeded decoder with lang-tag token id " + std::to_string(*tag) + " for " + code);
}

void NemotronMultilingualStream::reset() {
    audioBuffer_.clear();
    transcript_ = {};
    lastFinishTokenTimings_.clear();
    processedChunks_ = 0;
    // A failed rebuild is logged rather than thrown. Any inputs it had not yet replaced stay as
    // they were.
    try {
        resetStates();
    } catch (const std::exception& error) {
        logger_.error(std::string("Failed to reset states: ") + error.what());
    }
    if (useForcedPrefix_) {
        seedLogged();
    }
}

// Resets the stream, then drops models, front ends, tokenizer and state. checkReady and
// checkChunkReady then fail until the stream is made ready again.
void NemotronMultilingualStream::release() {
    reset();
    setup_.melExtractor.reset();
    setup_.prefetchMelExtractor.reset();
    for (auto* model : {&setup_.models.encoder, &setup_.models.decoder, &setup_.models.joint,
                        &setup_.models.decoderJoint, &setup_.models.decoderJointArgmax,
                        &setup_.models.decoderJointNoEncProj, &setup_.models.jointNoEncProjBatched}) {
        model->reset();
    }
    setup_.tokenizer.reset();
    state_.cacheChannel.reset();
    state_.cacheTime.reset();
    state_.cacheLen.reset();
    state_.melCache.reset();
    state_.hState.reset();
    state_.cState.reset();
}

} // namespace quorl
