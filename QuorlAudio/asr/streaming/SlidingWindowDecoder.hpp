#pragma once

#include "QuorlAudio/asr/batch/ASRResult.hpp"
#include "QuorlAudio/asr/batch/TdtDecoderState.hpp"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace quorl {

class AsrTokenText;
class AsrWindowInference;

// Decodes one window of the live recogniser with the batch recogniser, from the decoder state carried from the
// window before, removes the tokens that repeat the end of those kept before it and moves its frames onto the
// stream's timeline.
struct SlidingWindowDecoder {
    // What a window's decoding kept: the tokens that do not repeat earlier windows, their stream frames and
    // their confidences, and the number of window samples before padding.
    struct DecodedWindow {
        std::vector<int> tokens;
        std::vector<int> frames;
        std::vector<float> confidences;
        std::size_t sampleCount;
    };

    struct Window {
        std::vector<float> samples;
        std::int64_t startSample;
        bool isLastChunk;
    };

    // Runs the models over the window, leaving the decoder state the window ends in; the models' errors
    // propagate.
    static DecodedWindow decode(AsrWindowInference& inference, Window window, const std::vector<int>& previousTokens,
                                TdtDecoderState& decoderState);
    // The window's text, confidence and token timings in stream seconds.
    static ASRResult result(const AsrTokenText& tokenText, int sampleRate, const DecodedWindow& decoded,
                            double processingTime);
    // The frames moved by the window start in encoder frames (1280 samples, truncated); unchanged when that
    // is 0 or there are no frames.
    static std::vector<int> applyGlobalFrameOffset(std::vector<int> frames, std::int64_t windowStartSample);
};

} // namespace quorl
