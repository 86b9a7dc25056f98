#pragma once

#include "QuorlAudio/asr/batch/TokenTiming.hpp"
#include "QuorlAudio/asr/multilingual/NemotronMultilingualAudioBuffer.hpp"
#include "QuorlAudio/asr/multilingual/NemotronMultilingualEnergyGate.hpp"
#include "QuorlAudio/asr/multilingual/NemotronMultilingualGreedyDecoder.hpp"
#include "QuorlAudio/asr/multilingual/NemotronMultilingualLookAhead.hpp"
#include "QuorlAudio/asr/multilingual/NemotronMultilingualModels.hpp"
#include "QuorlAudio/asr/multilingual/NemotronMultilingualStatistics.hpp"
#include "QuorlAudio/asr/multilingual/NemotronMultilingualStreamState.hpp"
#include "QuorlAudio/asr/multilingual/NemotronMultilingualStreamingConfig.hpp"
#include "QuorlAudio/asr/multilingual/NemotronMultilingualTokenizer.hpp"
#include "QuorlAudio/asr/multilingual/NemotronMultilingualTranscript.hpp"
#include "QuorlAudio/asr/multilingual/NemotronMultilingualTuning.hpp"
#include "QuorlAudio/asr/streaming/NemotronMelExtractor.hpp"
#include "QuorlAudio/foundation/AppLogger.hpp"
#include "platform/ml/Model.hpp"
#include "platform/ml/MultiArray.hpp"

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace quorl {

// What the last finish reported.
struct NemotronMultilingualDecodeStats {
    std::int64_t tokenCount = 0;
    std::optional<std::string> detectedLanguage;
    std::int64_t processedChunks = 0;

    bool operator==(const NemotronMultilingualDecodeStats&) const = default;
};

// What a stream decodes with, made by the model loader: the configuration, two log-mel front ends (one for the
// chunk, one for the look-ahead), the models with their prediction options, the tokenizer and the inputs the
// decoding steps refill.
struct NemotronMultilingualStreamSetup {
    NemotronMultilingualStreamingConfig config;
    std::optional<NemotronMelExtractor> melExtractor;
    std::optional<NemotronMelExtractor> prefetchMelExtractor;
    NemotronMultilingualModels models;
    std::shared_ptr<const NemotronMultilingualTokenizer> tokenizer;
    NemotronMultilingualStepBuffers stepBuffers;
};

// The streaming side of the multilingual recogniser: 16 kHz mono audio is buffered and cut into fixed chunks,
// each encoded with the language prompt and decoded greedily (or speculatively over batches of blank frames)
// while the next chunk is encoded ahead; finishing gives the text, the language and token timings. Not
// synchronised: its owner serialises the calls, and delivers the partial transcripts a call collects once it
// has released its lock.
class NemotronMultilingualStream {
public:
    using PartialCallback = std::function<void(const std::string& text)>;
    struct TimedText {
        std::string text;
        std::vector<TokenTiming> timings;
    };
    // Partial transcripts of a call, to be handed to the callback after the call.
    struct Partials {
        PartialCallback callback;
        std::vector<std::string> texts;

        void deliver() const;
    };

    explicit NemotronMultilingualStream(NemotronMultilingualTuning tuning = {});

    // Whether the encoder keeps its caches in a state of its own, where the runtime supports such states.
    static bool isStateful(const std::shared_ptr<platform::ml::Model>& encoder);

    NemotronMultilingualStreamSetup& setup() { return setup_; }
    const NemotronMultilingualStreamSetup& setup() const { return setup_; }
    NemotronMultilingualStreamState& state() { return state_; }
    const NemotronMultilingualStreamState& state() const { return state_; }

    // After a new configuration: the blank as the last token, the configuration's default prompt.
    void restartFromConfiguration();
    // Fresh stream state: zero encoder caches with a cache length of 1, a new state for a stateful encoder,
    // no mel cache or look-ahead, separate zero recurrent states, the blank as the last token. Throws when
    // the arrays cannot be made.
    void resetStates();

    void setPartialCallback(PartialCallback callback) { partialCallback_ = std::move(callback); }
    bool appendTerminalPunctuation() const { return appendTerminalPunctuation_; }
    void setAppendTerminalPunctuation(bool append) { appendTerminalPunctuation_ = append; }
    const NemotronMultilingualStatistics& statistics() const { return statistics_; }
    const NemotronMultilingualTuning& tuning() const { return tuning_; }

    void appendAudio(std::span<const float> samples) { audioBuffer_.append(samples); }
    // Buffers the samples and decodes every whole chunk. Throws ASRError::notInitialized before loading; a
    // chunk that fails is thrown and stays buffered, with everything it changed put back.
    void process(std::span<const float> samples, Partials& partials);
    // Decodes every pending chunk, then the rest padded with zeros to a chunk, and returns the text of the
    // tokens since the last finish (tidied when terminal punctuation is asked for).
    TimedText finish(Partials& partials);
    const NemotronMultilingualDecodeStats& lastDecodeStats() const { return lastFinish_; }
    // The text so far, untidied; "" without a tokenizer. Records the language it names when none was.
    std::string partialTranscript();
    const std::vector<TokenTiming>& tokenTimings() const { return transcript_.tokenTimings; }

    // Chooses the prompt of a language (none: automatic detection) and seeds the decoder with its tag when the
    // forced prefix is on. Failures of the seed are logged, not thrown.
    void setLanguage(const std::optional<std::string>& language);
    // An id beyond 32 bits is refused with a warning.
    void setPromptId(std::int64_t promptId);
    std::int32_t promptId() const { return currentPromptId_; }
    void setForcedPrefix(bool enabled);
    bool forcedPrefixEnabled() const { return useForcedPrefix_; }
    const std::optional<std::string>& detectedLanguage() const { return transcript_.firstDetectedLanguage; }
    void recordDetectedLanguage(const std::string& language) { transcript_.recordDetectedLanguage(language); }

    // Starts an independent utterance: buffers, tokens, timings, frame base, chunk count and language cleared,
    // fresh states, the forced prefix seeded again. Never throws; failures are logged.
    void reset();
    // Resets, then releases the models, mel front ends, tokenizer, caches and decoder state.
    void release();

private:
    friend class StreamingNemotronMultilingualAsrManagerProbe;

    struct ChunkAttempt;
    using NextChunk = std::optional<std::span<const float>>;
    void checkReady(bool needsTokenizer) const;
    void decodeWholeChunks(Partials& partials);
    void processChunk(std::span<const float> samples, NextChunk nextChunk, Partials& partials);
    void checkChunkReady() const;
    void encodeAndDecode(std::span<const float> samples, NextChunk nextChunk, Partials& partials,
                         ChunkAttempt& attempt);
    std::vector<std::int64_t> decodeEncoding(NemotronMultilingualDecoderState& decoder, const ChunkAttempt& attempt,
                                             const NemotronMultilingualTuning& tuning);
    NemotronMultilingualLookAhead lookAhead(NextChunk nextChunk) const;
    void installLookAhead(std::optional<NemotronMultilingualPrefetchedChunk> prefetched, std::exception_ptr failure);
    void rollBack(const ChunkAttempt& attempt);
    std::string finishTranscript();
    void applyForcedPrefixIfNeeded();
    void seedLogged();

    const AppLogger logger_;
    const NemotronMultilingualTuning tuning_;
    NemotronMultilingualStreamSetup setup_;
    NemotronMultilingualStreamState state_;
    // The speculative route's batch of projected frames, kept from chunk to chunk.
    std::shared_ptr<platform::ml::MultiArray> encProjBatchReusable_;
    std::int32_t currentPromptId_;
    std::optional<std::string> currentLanguageCode_;
    bool useForcedPrefix_ = false;
    bool appendTerminalPunctuation_ = false;
    PartialCallback partialCallback_;
    NemotronMultilingualAudioBuffer audioBuffer_;
    NemotronMultilingualTranscript transcript_;
    NemotronMultilingualEnergyGate gate_;
    NemotronMultilingualStatistics statistics_;
    std::int64_t processedChunks_ = 0;
    NemotronMultilingualDecodeStats lastFinish_;
    std::vector<TokenTiming> lastFinishTokenTimings_;
};

} // namespace quorl
