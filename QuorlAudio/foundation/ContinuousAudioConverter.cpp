/*
 * Routes every buffer through convertMonoOrStereo, which either copies channel 0 of a buffer
 * already in the target format or feeds it to the long-lived converter_ through drain. Every path
 * appends to ready_, which each public call hands back and empties with std::exchange. Buffers of
 * more than two channels are first averaged into a mono buffer at their own rate. The converter
 * and its output buffer are made lazily on the first buffer that needs resampling.
 */
#include "QuorlAudio/foundation/ContinuousAudioConverter.hpp"

#include "QuorlAudio/foundation/FormatConversionSteps.hpp"

#include "platform/audio/SingleBufferInput.hpp"

#include <algorithm>
#include <utility>

namespace quorl {

namespace {

using platform::audio::AudioFormat;
using platform::audio::FormatConverter;
using platform::audio::PCMBuffer;

// The capacity of the reused output buffer. Because drain calls the converter repeatedly, input of
// any length passes through in pieces of at most this many frames.
constexpr std::uint32_t outputFrames = 4096;

// An input block that answers every request with end of stream, so the converter gives out the
// samples its filter held back.
FormatConverter::InputBlockResult endOfStream(std::uint32_t) {
    return {.status = FormatConverter::InputStatus::endOfStream, .buffer = nullptr};
}

} // namespace

ContinuousAudioConverter::ContinuousAudioConverter(double sampleRate) : targetFormat_(monoFloat32Target(sampleRate)) {}

ContinuousAudioConverter::~ContinuousAudioConverter() = default;

std::vector<float> ContinuousAudioConverter::convert(const PCMBuffer& buffer) {
    if (buffer.format().channelCount() > 2) {
        const std::vector<float> mono = mixedToMono(buffer);
        const auto mixed = makeConversionBuffer(monoFloat32Format(buffer.format().sampleRate()), mono.size());
        mixed->setFrameLength(static_cast<std::uint32_t>(mono.size()));
        std::ranges::copy(mono, mixed->floatChannelData()[0]);
        convertMonoOrStereo(*mixed);
    } else {
        convertMonoOrStereo(buffer);
    }
    return std::exchange(ready_, {});
}

std::vector<float> ContinuousAudioConverter::convert(std::span<const float> samples, double sampleRate) {
    // With nothing to convert, this hands back what is ready without building a zero-length
    // buffer.
    if (samples.empty()) {
        return std::exchange(ready_, {});
    }
    const auto buffer = makeConversionBuffer(monoFloat32Format(sampleRate), samples.size());
    buffer->setFrameLength(static_cast<std::uint32_t>(samples.size()));
    std::ranges::copy(samples, buffer->floatChannelData()[0]);
    return convert(*buffer);
}

std::vector<float> ContinuousAudioConverter::finish() {
    flushResampler();
    return std::exchange(ready_, {});
}

void ContinuousAudioConverter::reset() {
    converter_.reset();
    ready_.clear();
}

void ContinuousAudioConverter::convertMonoOrStereo(const PCMBuffer& buffer) {
    // The old converter is flushed first, so its tail lands in ready_ ahead of the new buffer's
    // samples and the output stays in order.
    if (converter_ && converter_->inputFormat() != buffer.format()) {
        flushResampler();
    }
    if (buffer.format() == targetFormat_) {
        appendChannelZero(ready_, buffer);
    } else {
        resample(buffer);
    }
}

void ContinuousAudioConverter::resample(const PCMBuffer& buffer) {
    if (!converter_) {
        output_ = makeConversionBuffer(targetFormat_, outputFrames);
        converter_ = makeFormatConverter(buffer.format(), targetFormat_);
    }
    drain(platform::audio::singleBufferInput(buffer), FormatConverter::OutputStatus::inputRanDry);
}

void ContinuousAudioConverter::flushResampler() {
    if (converter_) {
        drain(endOfStream, FormatConverter::OutputStatus::endOfStream);
        converter_.reset();
    }
}

void ContinuousAudioConverter::drain(const FormatConverter::InputBlock& input, FormatConverter::OutputStatus until) {
    try {
        FormatConverter::OutputStatus status;
        // Each pass fills output_ with up to outputFrames frames. Passes repeat until the
        // converter reports `until`, for example inputRanDry once it has taken the whole buffer.
        do {
            status = convertOrThrow(*converter_, *output_, input);
            appendChannelZero(ready_, *output_);
        } while (status != until);
    } catch (...) {
        // A converter that failed part-way holds no state worth keeping; the next buffer starts afresh.
        converter_.reset();
        throw;
    }
}

} // namespace quorl
