/*
 * Holds a growing run of samples indexed from the stream start, where startIndex_ is the stream
 * index of samples_[0]. Windows are cut from nextWindowCenterStart_ by const calls, so cutting
 * twice yields the same window. Only advancePast moves the centre on and trims the front. reset
 * bumps timeline_, so a window cut before it is ignored when handed back.
 */
#include "QuorlAudio/asr/streaming/SlidingWindowSampleBuffer.hpp"

#include <algorithm>

namespace quorl {

SlidingWindowSampleBuffer::SlidingWindowSampleBuffer(const SlidingWindowAsrConfig& config)
    : chunkSamples_(config.chunkSamples()), leftContextSamples_(config.leftContextSamples()),
      rightContextSamples_(config.rightContextSamples()) {}

void SlidingWindowSampleBuffer::append(std::span<const float> samples) {
    samples_.insert(samples_.end(), samples.begin(), samples.end());
}

std::optional<SlidingWindowSampleBuffer::Window> SlidingWindowSampleBuffer::cutStreamingWindow() const {
    const std::int64_t centre = nextWindowCenterStart_;
    // A streaming window waits for its whole centre and look-ahead; e.g. centre 32000, chunk 16000
    // and right context 4000 need end() to reach 52000.
    const std::int64_t windowEnd = centre + chunkSamples_ + rightContextSamples_;
    if (end() < windowEnd) {
        return std::nullopt;
    }
    // At the stream start the left context is shortened rather than going below sample 0.
    const std::int64_t start = std::max<std::int64_t>(0, centre - leftContextSamples_);
    const auto first = samples_.begin() + std::max<std::int64_t>(0, start - startIndex_);
    return Window{.samples = std::vector<float>(first, samples_.begin() + (windowEnd - startIndex_)),
                  .start = start,
                  .isLastChunk = false,
                  .advance = chunkSamples_,
                  .timeline = timeline_};
}

std::optional<SlidingWindowSampleBuffer::Window> SlidingWindowSampleBuffer::cutFlushWindow() const {
    const std::int64_t centre = nextWindowCenterStart_;
    const std::int64_t bufferEnd = end();
    if (centre >= bufferEnd) {
        return std::nullopt;
    }
    // The last centre may be shorter than a chunk: 6000 samples left with chunk 16000 give advance
    // 6000, and isLastChunk is true once it reaches the buffer end.
    const std::int64_t centreLength = std::min(bufferEnd - centre, chunkSamples_);
    const std::int64_t start = std::max<std::int64_t>(0, centre - leftContextSamples_);
    const std::int64_t from = std::max<std::int64_t>(0, start - startIndex_);
    const std::int64_t to = centre + centreLength - startIndex_;
    // Nothing to cut when the range is empty after clamping to the buffered samples.
    if (to <= from) {
        return std::nullopt;
    }
    return Window{.samples = std::vector<float>(samples_.begin() + from, samples_.begin() + to),
                  .start = start,
                  .isLastChunk = centre + centreLength >= bufferEnd,
                  .advance = centreLength,
                  .timeline = timeline_};
}

void SlidingWindowSampleBuffer::advancePast(const Window& window) {
    // After a reset the window belonged to the previous timeline: the new one starts at its own beginning.
    if (window.timeline != timeline_) {
        return;
    }
    nextWindowCenterStart_ += window.advance;
    // Keeps only the left context of the next centre; e.g. after advancing to 48000 with left
    // context 8000, everything before stream sample 40000 goes. The drop applies only when it fits
    // within what is buffered.
    const std::int64_t drop = std::max<std::int64_t>(0, nextWindowCenterStart_ - leftContextSamples_) - startIndex_;
    if (drop > 0 && static_cast<std::int64_t>(samples_.size()) >= drop) {
        samples_.erase(samples_.begin(), samples_.begin() + drop);
        startIndex_ += drop;
    }
}

std::int64_t SlidingWindowSampleBuffer::end() const { return startIndex_ + static_cast<std::int64_t>(samples_.size()); }

void SlidingWindowSampleBuffer::reset() {
    samples_.clear();
    startIndex_ = 0;
    nextWindowCenterStart_ = 0;
    ++timeline_;
}

} // namespace quorl
