#pragma once

#include "QuorlAudio/asr/streaming/SlidingWindowAsrConfig.hpp"

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace quorl {

// The live recogniser's 16 kHz samples, from the first one a later window still needs, cut into overlapping
// windows of left context, centre and look-ahead. A reset starts a new timeline, so that a window cut before
// it cannot move the new stream on. Not synchronised: its owner guards it.
class SlidingWindowSampleBuffer {
public:
    // A window cut from the buffer, and how far the next window's centre moves once it is done.
    struct Window {
        std::vector<float> samples;
        std::int64_t start;
        bool isLastChunk;
        std::int64_t advance;
        // The stream timeline the window belongs to; a reset starts a new one.
        std::uint64_t timeline;
    };

    explicit SlidingWindowSampleBuffer(const SlidingWindowAsrConfig& config);

    void append(std::span<const float> samples);
    // The next whole window, once its look-ahead has arrived.
    std::optional<Window> cutStreamingWindow() const;
    // The next window of what remains at the end of the stream, without a look-ahead.
    std::optional<Window> cutFlushWindow() const;
    // Moves the next window's centre on and drops the samples no later window needs, unless a reset has
    // started a new timeline meanwhile.
    void advancePast(const Window& window);
    // Index one past the last buffered sample, counted from the start of the stream.
    std::int64_t end() const;
    // Empties the buffer and starts a new timeline at sample 0.
    void reset();

private:
    const std::int64_t chunkSamples_;
    const std::int64_t leftContextSamples_;
    const std::int64_t rightContextSamples_;
    std::vector<float> samples_;
    std::int64_t startIndex_ = 0;
    std::int64_t nextWindowCenterStart_ = 0;
    std::uint64_t timeline_ = 0;
};

} // namespace quorl
