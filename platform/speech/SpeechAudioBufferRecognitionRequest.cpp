/*
 * Carries audio from a capture side to a recogniser through an async stream. append copies each
 * lent buffer and yields the copy into the stream's continuation, endAudio finishes that
 * continuation, and nextBuffer takes buffers from the stream in order. The running length grows
 * only for buffers the stream accepted.
 */
#include "platform/speech/SpeechAudioBufferRecognitionRequest.hpp"

#include <algorithm>
#include <utility>

namespace platform::speech {

namespace {

// Copies frameLength frames' worth of bytes from each of the buffer's data blocks: 1024 frames at
// 4 bytes per frame copy 4096 bytes from each. A null result makes append drop the buffer.
std::shared_ptr<const audio::PCMBuffer> copyOf(const audio::PCMBuffer& buffer) {
    auto copy = audio::PCMBuffer::make(buffer.format(), buffer.frameLength());
    if (!copy) {
        return nullptr;
    }
    copy->setFrameLength(buffer.frameLength());
    const auto bytes = std::size_t{buffer.frameLength()} * buffer.format().bytesPerFrame();
    for (std::size_t index = 0; index < buffer.bufferCount(); ++index) {
        std::copy_n(buffer.bufferData(index).begin(), bytes, copy->bufferData(index).begin());
    }
    return copy;
}

} // namespace

SpeechAudioBufferRecognitionRequest::SpeechAudioBufferRecognitionRequest(SpeechRecognitionRequestOptions options)
    : options_(std::move(options)), input_(buffers_.continuation()) {}

void SpeechAudioBufferRecognitionRequest::append(const audio::PCMBuffer& buffer) {
    if (auto copy = copyOf(buffer); copy && input_.yield(std::move(copy))) {
        audioSeconds_ += buffer.frameLength() / buffer.format().sampleRate();
    }
}

void SpeechAudioBufferRecognitionRequest::endAudio() { input_.finish(); }

std::optional<std::shared_ptr<const audio::PCMBuffer>> SpeechAudioBufferRecognitionRequest::nextBuffer() {
    return buffers_.next();
}

} // namespace platform::speech
