#pragma once

#include "QuorlAudio/asr/batch/ASRResult.hpp"
#include "QuorlAudio/asr/biasing/ContextBiasingConstants.hpp"
#include "QuorlAudio/asr/biasing/CtcKeywordSpotter.hpp"
#include "QuorlAudio/asr/biasing/CtcModels.hpp"
#include "QuorlAudio/asr/biasing/CustomVocabularyContext.hpp"
#include "QuorlAudio/asr/biasing/VocabularyRescorer.hpp"
#include "QuorlAudio/foundation/AppLogger.hpp"

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace quorl {

// Rescores confirmed windows of the live recogniser toward a custom vocabulary, over the CTC log-probabilities
// of the window's own samples. Active once both the vocabulary and the rescorer are present. Thread-safe: its
// mutex is held only to swap or copy the parts, never while a window is rescored.
class SlidingWindowVocabularyBoost {
public:
    SlidingWindowVocabularyBoost();

    // A keyword spotter over the CTC models and the CTC tokenizer of their default folder; `config` tunes the
    // rescorer (the process default when absent). The tokenizer's errors propagate, leaving an earlier rescorer
    // in place. A later call replaces all.
    void configure(CustomVocabularyContext vocabulary, const CtcModels& ctcModels,
                   std::optional<VocabularyRescorer::Config> config);
    bool isActive() const;

    // The window's result with its text rescored toward the vocabulary, when boosting is configured and changes
    // it; unchanged otherwise.
    ASRResult apply(ASRResult result, std::span<const float> windowSamples, std::int64_t windowStartSample) const;

private:
    // The rescoring of one window; nothing when boosting is not configured, there are no tokens, the spotter
    // fails or nothing was replaced. The token timings are in seconds from the window's first sample, as the
    // log-probabilities are.
    std::optional<VocabularyRescorer::RescoreOutput> rescore(const std::string& text,
                                                             const std::vector<TokenTiming>& tokenTimings,
                                                             std::span<const float> windowSamples) const;

    const AppLogger logger_;
    mutable std::mutex mutex_;
    std::shared_ptr<const CustomVocabularyContext> customVocabulary_;
    std::shared_ptr<const CtcKeywordSpotter> ctcSpotter_;
    std::shared_ptr<const VocabularyRescorer> vocabularyRescorer_;
    std::optional<ContextBiasingConstants::VocabSizeConfig> vocabSizeConfig_;
};

} // namespace quorl
