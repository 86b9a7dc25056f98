#include "QuorlAudio/asr/batch/TdtEncoderFrameMover.hpp"

#include "QuorlAudio/asr/batch/TdtEncoderFrameView.hpp"

#include "platform/dsp/Vector.hpp"

#include <algorithm>

namespace quorl {

namespace {

// The rows of a padded output start at 16-float boundaries, so sixteen frames take whole cache lines.
constexpr int framesPerStage = 16;
// Staged frames lie this much further apart than their width, so that the four frames one transposed tile
// writes fall in different cache sets, not in the same one as they would 4 KB apart (H = 1024).
constexpr std::size_t stagePadding = 16;

// Frames whose values share rows, adjacent within each row: the layout staging pays off for.
bool interleavesFrames(const EncoderFrameView& view) { return view.timeStride == 1 && view.hiddenStride > 1; }

} // namespace

void EncoderFrameMover::copyFrame(const EncoderFrameView& view, int index, float* destination,
                                  std::size_t destinationStride) {
    const bool staging = interleavesFrames(view);
    const float* source =
        staging ? stagedFrame(view, index) : view.basePointer + static_cast<std::size_t>(index) * view.timeStride;
    platform::dsp::copy(source, staging ? 1 : view.hiddenStride, destination, destinationStride,
                        static_cast<std::size_t>(view.hiddenSize));
}

const float* EncoderFrameMover::stagedFrame(const EncoderFrameView& view, int index) {
    const std::size_t stageStride = static_cast<std::size_t>(view.hiddenSize) + stagePadding;
    if (stagedFirst_ < 0 || index < stagedFirst_ || index >= stagedFirst_ + framesPerStage) {
        stagedFirst_ = index / framesPerStage * framesPerStage;
        const int frames = std::min(framesPerStage, view.count - stagedFirst_);
        staged_.resize(framesPerStage * stageStride);
        platform::dsp::transpose(view.basePointer + stagedFirst_, view.hiddenStride, staged_.data(), stageStride,
                                 static_cast<std::size_t>(view.hiddenSize), static_cast<std::size_t>(frames));
    }
    return staged_.data() + static_cast<std::size_t>(index - stagedFirst_) * stageStride;
}

} // namespace quorl
