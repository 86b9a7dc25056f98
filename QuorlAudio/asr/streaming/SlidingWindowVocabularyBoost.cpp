/*
 * Holds a custom vocabulary, a CTC keyword spotter and a rescorer as shared pointers that are
 * swapped under the mutex, and rewrites a window's ASRResult text through them. configure builds
 * the spotter and size tier and publishes them under one lock, builds the rescorer outside the
 * lock, then publishes it under a second lock. apply checks that boosting is active and shifts the
 * token timings into the window's own seconds. rescore copies the pointers under the lock, then
 * runs the spotter and a word- or term-centric rescorer unlocked; it returns output only when
 * words changed.
 */
#include "QuorlAudio/asr/streaming/SlidingWindowVocabularyBoost.hpp"

#include "QuorlAudio/foundation/ASRConstants.hpp"

#include "platform/core/Concatenated.hpp"
#include "platform/core/Error.hpp"

#include <algorithm>
#include <utility>

namespace quorl {

namespace {

using platform::core::concatenated;

// Seconds searched on either side of a word, and the rescoring settings while no size tier is known.
constexpr double marginSeconds = 0.5;
// Used when vocabSizeConfig_ is empty; the vocabulary's own minSimilarity can only raise the
// similarity floor, never lower it.
constexpr float fallbackCbw = 4.5f;
constexpr float fallbackMinSimilarity = 0.5f;

// The replacement words of the results that pass the filter; absent when there are none.
template <class Filter>
std::optional<std::vector<std::string>> replacementWords(const VocabularyRescorer::RescoreOutput& output,
                                                         Filter filter) {
    // Replacements without a word are skipped, and an empty list becomes nullopt, so callers see
    // absence rather than an empty vector.
    std::vector<std::string> words;
    for (const auto& replacement : output.replacements) {
        if (replacement.replacementWord && filter(replacement)) {
            words.push_back(*replacement.replacementWord);
        }
    }
    return words.empty() ? std::nullopt : std::optional(std::move(words));
}

// The timings moved from stream seconds to seconds from the window's first sample.
std::vector<TokenTiming> inWindowSeconds(std::vector<TokenTiming> timings, std::int64_t windowStartSample) {
    // E.g. a window starting at sample 48000 at 16000 samples per second shifts timings back by
    // 3.0 s, so a token at 3.4 s in the stream becomes 0.4 s.
    const double offset = static_cast<double>(windowStartSample) / ASRConstants::sampleRate;
    for (auto& timing : timings) {
        timing.startTime -= offset;
        timing.endTime -= offset;
    }
    return timings;
}

} // namespace

SlidingWindowVocabularyBoost::SlidingWindowVocabularyBoost() : logger_("SlidingWindowASR") {}

void SlidingWindowVocabularyBoost::configure(CustomVocabularyContext vocabulary, const CtcModels& ctcModels,
                                             std::optional<VocabularyRescorer::Config> config) {
    // Built before the lock is taken, so the mutex is held only for the pointer swaps.
    auto shared = std::make_shared<const CustomVocabularyContext>(std::move(vocabulary));
    auto spotter =
        std::make_shared<const CtcKeywordSpotter>(ctcModels, static_cast<std::int64_t>(ctcModels.vocabulary.size()));
    const auto termCount = static_cast<std::int64_t>(shared->terms.size());
    {
        std::lock_guard lock(mutex_);
        customVocabulary_ = shared;
        ctcSpotter_ = spotter;
        // The rescoring tier follows the number of terms and is read later by rescore in place of
        // the fallback values.
        vocabSizeConfig_ = ContextBiasingConstants::rescorerConfig(termCount);
    }
    // If create throws, the new vocabulary and spotter stored above remain alongside the earlier
    // rescorer.
    auto rescorer = std::make_shared<const VocabularyRescorer>(
        VocabularyRescorer::create(*spotter, *shared, config.value_or(VocabularyRescorer::Config::defaultConfig()),
                                   CtcModels::defaultCacheDirectory(ctcModels.variant)));
    {
        std::lock_guard lock(mutex_);
        vocabularyRescorer_ = std::move(rescorer);
    }
    const bool isLargeVocab = termCount > ContextBiasingConstants::largeVocabThreshold;
    logger_.info(concatenated({"Vocabulary boosting configured with ", std::to_string(termCount),
                               " terms (isLargeVocab: ", isLargeVocab ? "true" : "false", ")"}));
}

bool SlidingWindowVocabularyBoost::isActive() const {
    std::lock_guard lock(mutex_);
    return customVocabulary_ && vocabularyRescorer_;
}

ASRResult SlidingWindowVocabularyBoost::apply(ASRResult result, std::span<const float> windowSamples,
                                              std::int64_t windowStartSample) const {
    // Without token timings there are no word positions to rescore, so the result passes through
    // unchanged.
    if (!isActive() || !result.tokenTimings) {
        return result;
    }
    const auto output = rescore(result.text, inWindowSeconds(*result.tokenTimings, windowStartSample), windowSamples);
    if (!output) {
        return result;
    }
    // The first list holds every replacement word found, the second only those marked
    // shouldReplace.
    return result.withRescoring(output->text, replacementWords(*output, [](const auto&) { return true; }),
                                replacementWords(*output, [](const auto& r) { return r.shouldReplace; }));
}

std::optional<VocabularyRescorer::RescoreOutput>
SlidingWindowVocabularyBoost::rescore(const std::string& text, const std::vector<TokenTiming>& tokenTimings,
                                      std::span<const float> windowSamples) const {
    // Local copies keep the parts alive for the whole rescoring even if configure swaps them
    // meanwhile.
    std::shared_ptr<const CustomVocabularyContext> vocabulary;
    std::shared_ptr<const CtcKeywordSpotter> spotter;
    std::shared_ptr<const VocabularyRescorer> rescorer;
    std::optional<ContextBiasingConstants::VocabSizeConfig> sizeConfig;
    {
        std::lock_guard lock(mutex_);
        vocabulary = customVocabulary_;
        spotter = ctcSpotter_;
        rescorer = vocabularyRescorer_;
        sizeConfig = vocabSizeConfig_;
    }
    if (!vocabulary || !spotter || !rescorer || tokenTimings.empty()) {
        return std::nullopt;
    }
    CtcKeywordSpotter::SpotKeywordsResult spotted;
    // A spotter failure is logged and treated as no rescoring, so apply returns the result
    // unchanged.
    try {
        spotted = spotter->spotKeywordsWithLogProbs(windowSamples, *vocabulary, std::nullopt);
    } catch (...) {
        logger_.warning(
            concatenated({"Vocabulary rescoring failed: ", platform::core::describe(std::current_exception())}));
        return std::nullopt;
    }
    if (spotted.logProbs.empty()) {
        logger_.debug("Vocabulary rescoring skipped: no log probs from CTC");
        return std::nullopt;
    }
    // minSimilarity takes the larger value: a vocabulary asking 0.3 under the fallback gets 0.5,
    // while one asking 0.7 keeps 0.7.
    const VocabularyRescorer::Scoring scoring{
        .logProbs = spotted.logProbs,
        .frameDuration = spotted.frameDuration,
        .cbw = sizeConfig ? sizeConfig->cbw : fallbackCbw,
        .marginSeconds = marginSeconds,
        .minSimilarity =
            std::max(vocabulary->minSimilarity, sizeConfig ? sizeConfig->minSimilarity : fallbackMinSimilarity)};
    const auto wordTimings = VocabularyRescorer::buildWordTimings(tokenTimings);
    // useBKTree selects the word-centric search; otherwise the search goes term by term.
    auto output = rescorer->useBKTree() ? rescorer->rescoreWithConstrainedCTCWordCentric(text, wordTimings, scoring)
                                        : rescorer->rescoreWithConstrainedCTCTermCentric(text, wordTimings, scoring);
    // An unmodified output is dropped, so apply keeps the original result rather than rebuilding
    // it.
    if (!output.wasModified) {
        return std::nullopt;
    }
    logger_.info(concatenated({"Vocabulary rescoring applied ", std::to_string(output.replacements.size()),
                               " replacement(s) in streaming chunk"}));
    for (const auto& replacement : output.replacements) {
        if (replacement.shouldReplace) {
            logger_.debug(concatenated(
                {"  '", replacement.originalWord, "' \u2192 '", replacement.replacementWord.value_or(""), "'"}));
        }
    }
    return output;
}

} // namespace quorl
