/*
 * Turns one sliding window of live audio into kept tokens and stream-timeline frames, and then
 * into an ASRResult. decode pads the window to the model's fixed input length and runs the batch
 * inference with the decoder state the caller carries between windows. It then strips the leading
 * tokens that repeat the tail of previousTokens, along with their frames and confidences, and
 * shifts the surviving frames by the window's start. result reads text, confidence, duration and
 * timings from that DecodedWindow, so the two run in that order for each window.
 */
#include "QuorlAudio/asr/streaming/SlidingWindowDecoder.hpp"

#include "QuorlAudio/asr/batch/AsrTokenText.hpp"
#include "QuorlAudio/asr/batch/AsrWindowInference.hpp"
#include "QuorlAudio/foundation/ASRConstants.hpp"

#include "platform/text/WhiteSpace.hpp"

#include <algorithm>
#include <utility>

namespace quorl {

namespace {

// Tokens of a window that may repeat the end of the tokens before it.
constexpr int maxDuplicateOverlap = 12;

// The first `count` elements, or all of them when there are fewer.
template <class Element> void dropLeading(std::vector<Element>& elements, int count) {
    // Clamping stops a negative count from dropping anything and a large count from running past
    // the end; e.g. count 5 on 3 elements erases all 3.
    const std::ptrdiff_t dropped = std::clamp<std::ptrdiff_t>(count, 0, std::ssize(elements));
    elements.erase(elements.begin(), elements.begin() + dropped);
}

} // namespace

SlidingWindowDecoder::DecodedWindow SlidingWindowDecoder::decode(AsrWindowInference& inference, Window window,
                                                                 const std::vector<int>& previousTokens,
                                                                 TdtDecoderState& decoderState) {
    // Taken before the move and the padding, so the duration covers only real audio: 32000 samples
    // at sampleRate 16000 give 2.0 seconds however much zero padding follows.
    const std::size_t sampleCount = window.samples.size();
    // Frame alignment only while nothing has been kept: later windows go to the models as they are.
    auto aligned = AsrWindowInference::frameAlignedAudio(std::move(window.samples), previousTokens.empty());
    // Short windows are zero-filled up to the model's fixed input size; longer ones are left as
    // they are. The aligned length goes in separately as originalLength.
    if (aligned.samples.size() < static_cast<std::size_t>(ASRConstants::maxModelSamples)) {
        aligned.samples.resize(ASRConstants::maxModelSamples, 0.0f);
    }
    // Both offsets stay 0 here because the window's frames are moved onto the stream timeline
    // afterwards, by applyGlobalFrameOffset.
    auto result = inference.executeMLInferenceWithTimings({
        .samples = aligned.samples,
        .originalLength = aligned.frameAlignedLength,
        .context = {.decoderState = decoderState,
                    .contextFrameAdjustment = 0,
                    .isLastChunk = window.isLastChunk,
                    .globalFrameOffset = 0},
    });
    TdtHypothesis& hypothesis = result.hypothesis;
    DecodedWindow decoded{
        .tokens = std::move(hypothesis.ySequence),
        .frames = std::move(hypothesis.timestamps),
        .confidences = std::move(hypothesis.tokenConfidences),
        .sampleCount = sampleCount,
    };
    // The first window has nothing kept to repeat, and an empty window has nothing to strip.
    // removedCount leading frames and confidences go with the removed tokens to keep the three
    // vectors aligned; e.g. removing 3 of 10 tokens leaves 7 of each.
    if (!previousTokens.empty() && !decoded.tokens.empty()) {
        auto deduplicated =
            inference.tokenText().removeDuplicateTokenSequence(previousTokens, decoded.tokens, maxDuplicateOverlap);
        decoded.tokens = std::move(deduplicated.deduped);
        dropLeading(decoded.frames, deduplicated.removedCount);
        dropLeading(decoded.confidences, deduplicated.removedCount);
    }
    // Runs after deduplication, so only the frames of kept tokens are shifted.
    decoded.frames = applyGlobalFrameOffset(std::move(decoded.frames), window.startSample);
    return decoded;
}

// The confidence calculation is told whether the text is blank, and the duration divides the
// pre-padding sample count by sampleRate.
ASRResult SlidingWindowDecoder::result(const AsrTokenText& tokenText, int sampleRate, const DecodedWindow& decoded,
                                       double processingTime) {
    std::string text = tokenText.convertTokensToText(decoded.tokens);
    const bool isEmpty = platform::text::isAllWhiteSpaceAndLineBreaks(text);
    return ASRResult{
        .text = std::move(text),
        .confidence =
            tokenText.calculateConfidence(static_cast<int>(decoded.tokens.size()), isEmpty, decoded.confidences),
        .duration = static_cast<double>(decoded.sampleCount) / sampleRate,
        .processingTime = processingTime,
        .tokenTimings = tokenText.createTokenTimings(decoded.tokens, decoded.frames, decoded.confidences, {}),
        .performanceMetrics = std::nullopt,
        .ctcDetectedTerms = std::nullopt,
        .ctcAppliedTerms = std::nullopt,
    };
}

std::vector<int> SlidingWindowDecoder::applyGlobalFrameOffset(std::vector<int> frames, std::int64_t windowStartSample) {
    // Integer division truncates: with 1280 samples per frame, a window starting at sample 4000
    // moves frames by 3, not 3.125.
    const auto offset = static_cast<int>(windowStartSample / ASRConstants::samplesPerEncoderFrame);
    // A window starting inside the first frame gives offset 0, and the frames come back untouched.
    if (offset != 0) {
        for (int& frame : frames) {
            frame += offset;
        }
    }
    return frames;
}

} // namespace quorl
