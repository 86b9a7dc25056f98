#pragma once

#include "QuorlAudio/asr/batch/TokenTiming.hpp"
#include "QuorlAudio/asr/multilingual/NemotronMultilingualModelLoader.hpp"
#include "QuorlAudio/asr/multilingual/NemotronMultilingualStatistics.hpp"
#include "QuorlAudio/asr/multilingual/NemotronMultilingualStream.hpp"
#include "QuorlAudio/asr/multilingual/NemotronMultilingualStreamingConfig.hpp"
#include "QuorlAudio/asr/multilingual/NemotronMultilingualVariantRequest.hpp"
#include "QuorlAudio/asr/multilingual/SharedNemotronMultilingualModels.hpp"
#include "QuorlAudio/foundation/AppLogger.hpp"
#include "QuorlAudio/foundation/AudioConverter.hpp"
#include "QuorlAudio/models/ModelHub.hpp"
#include "platform/audio/PCMBuffer.hpp"
#include "platform/ml/ModelConfiguration.hpp"

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace quorl {

// The multilingual streaming recogniser of one audio stream. It is made ready from a variant folder: the
// configuration, two log-mel front ends (one for the chunk, one for the look-ahead), the encoder and every
// decoder-side model the variant provides, the tokenizer, fresh stream state, preallocated outputs and a
// warm-up. Audio of any format arrives in pieces of any size and is cut into fixed chunks, each encoded with
// the language prompt and decoded greedily; partial transcripts go to a callback, and finishing gives the
// text, the language and token timings. It composes the loading side (NemotronMultilingualModelLoader) and the
// streaming side (NemotronMultilingualStream). Its operations run one at a time under one mutex; the callback
// runs after the operation has released it, on the caller's thread, so it may call back into the manager.
class StreamingNemotronMultilingualAsrManager {
public:
    using PartialCallback = NemotronMultilingualStream::PartialCallback;
    using TimedText = NemotronMultilingualStream::TimedText;

    // Loads nothing. Without a configuration, models run on the CPU and the Neural Engine with low-precision
    // accumulation on the GPU allowed. The tuning's switches left empty follow the environment.
    explicit StreamingNemotronMultilingualAsrManager(
        std::optional<platform::ml::ModelConfiguration> configuration = std::nullopt,
        NemotronMultilingualTuning tuning = {});

    NemotronMultilingualStreamingConfig config() const;
    platform::ml::ModelConfiguration mlConfiguration() const;

    // As NemotronMultilingualModelLoader makes this manager's stream ready.
    void loadModels(const std::filesystem::path& directory);
    void loadFromShared(const SharedNemotronMultilingualModels& shared);

    // Loads a variant folder once for any number of streams (see NemotronMultilingualSharedPreloader).
    static SharedNemotronMultilingualModels
    preloadShared(const std::filesystem::path& directory,
                  const std::optional<platform::ml::ModelConfiguration>& configuration = std::nullopt);
    // "latin" or "multilingual", the repository folder of a language code's variants.
    static std::string languageDirectory(const std::string& languageCode);
    // Fetches the variant through `hub` into the model cache unless it is there (see
    // NemotronMultilingualVariantDownloader) and returns its folder.
    static std::filesystem::path downloadVariant(const NemotronMultilingualVariantRequest& request,
                                                 const ModelHub& hub = ModelHub::shared());
    // Fetches the variant, then preloads it; the first failure is thrown.
    static SharedNemotronMultilingualModels
    downloadAndPreloadShared(const NemotronMultilingualVariantRequest& request,
                             const std::optional<platform::ml::ModelConfiguration>& configuration = std::nullopt,
                             const ModelHub& hub = ModelHub::shared());

    // Fresh stream state: zero encoder caches with a cache length of 1, a new state for a stateful encoder,
    // no mel cache or look-ahead, separate zero recurrent states, the blank as the last token. Throws when
    // the arrays cannot be made.
    void resetStates();

    // Called with the whole transcript so far (without language tags) after each chunk that emitted a
    // token; replaces any earlier callback.
    void setPartialCallback(PartialCallback callback);
    bool appendTerminalPunctuation() const;
    void setAppendTerminalPunctuation(bool append);
    NemotronMultilingualStatistics statistics() const;

    // Audio in any format, converted to 16 kHz mono and buffered; only a later process call cuts it into
    // chunks. The converter's error propagates and nothing is appended.
    void appendAudio(const platform::audio::PCMBuffer& buffer);
    // Converts the buffer, then processes it as samples.
    std::string process(const platform::audio::PCMBuffer& audioBuffer);
    // Buffers 16 kHz mono samples and decodes every whole chunk; always returns "". Throws
    // ASRError::notInitialized before loading; a chunk that fails is thrown and stays buffered, with
    // everything it changed put back, so the next call decodes it once.
    std::string process(std::span<const float> samples);
    // Decodes every pending chunk, then the rest padded with zeros to a chunk, and returns the text of the
    // tokens since the last finish (tidied when terminal punctuation is asked for). The stream's context
    // (caches, decoder state, language, counters) stays for a following utterance.
    std::string finish();
    TimedText finishWithTokenTimings();
    NemotronMultilingualDecodeStats lastDecodeStats() const;
    // The text so far, untidied; "" without a tokenizer. Records the language it names when none was.
    std::string getPartialTranscript();
    // The timings since the last finish or reset.
    std::vector<TokenTiming> getTokenTimings() const;

    // Chooses the prompt of a language (none: automatic detection) and seeds the decoder with its tag
    // when the forced prefix is on. Failures of the seed are logged, not thrown.
    void setLanguage(const std::optional<std::string>& language);
    // Sets the prompt id directly; an id beyond 32 bits is refused with a warning.
    void setPromptId(std::int64_t promptId);
    std::int64_t promptId() const;
    std::int32_t currentPromptIdValue() const;
    void setForcedPrefix(bool enabled);
    bool forcedPrefixEnabled() const;
    std::optional<std::string> detectedLanguage() const;
    void recordDetectedLanguage(const std::string& language);

    // Starts an independent utterance: buffers, tokens, timings, frame base, chunk count and language
    // cleared, fresh states, the forced prefix seeded again. Never throws; failures are logged.
    void reset();
    // Resets, then releases the models, mel front ends, tokenizer, caches and decoder state.
    void cleanup();

    static std::string tidyTerminalPunctuation(const std::string& text, const std::optional<std::string>& language);

private:
    friend class StreamingNemotronMultilingualAsrManagerProbe;

    // Partial transcripts are handed out once the lock is released, so a callback may call into the manager.
    template <class Operation> auto deliveringPartials(Operation operation);

    const AppLogger logger_;
    const AudioConverter audioConverter_;
    mutable std::mutex mutex_;
    NemotronMultilingualModelLoader loader_;
    NemotronMultilingualStream stream_;
};

} // namespace quorl
