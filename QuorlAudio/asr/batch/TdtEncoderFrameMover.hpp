#pragma once

#include <cstddef>
#include <vector>

namespace quorl {

struct EncoderFrameView;

// Moves frames out of one window's encoder output with as few cache misses as its layout allows. In a
// [1, H, T] output the values of one frame lie a whole row apart, one per cache line, so frames are first
// staged sixteen at a time, frame after frame: each line is then read once for the sixteen frames it holds.
class EncoderFrameMover {
public:
    // Copies frame `index` of the view, already checked, into `destination`, one float every
    // `destinationStride` elements.
    void copyFrame(const EncoderFrameView& view, int index, float* destination, std::size_t destinationStride);

private:
    // Frame `index` as `hiddenSize` adjacent values in the stage, staging its group of frames first.
    const float* stagedFrame(const EncoderFrameView& view, int index);

    std::vector<float> staged_;
    // The first frame in the stage; -1 before any.
    int stagedFirst_ = -1;
};

} // namespace quorl
