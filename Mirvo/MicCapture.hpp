#pragma once

#include "platform/audio/InputDevice.hpp"
#include "platform/audio/PCMBuffer.hpp"

#include <cstdint>
#include <functional>
#include <memory>

namespace platform::audio {
class AudioEngine;
}

namespace mirvo {

class AudioCapturePlugin;

// The microphone capture of a dictation session: one engine at a time, tapping input bus 0 in 1024-frame
// buffers of the device's own format. The tap meters every buffer on the plug-in's level events and hands a
// copy on; a buffer that cannot be copied is dropped.
class MicCapture {
public:
    // Runs on the audio thread with each copy, in capture order; it must only take the copy and return.
    using CopySink = std::function<void(std::shared_ptr<platform::audio::PCMBuffer> copy)>;

    // Where every dictation taps the microphone, and in what buffer size.
    static constexpr int inputBus = 0;
    static constexpr std::uint32_t tapBufferFrames = 1024;

    explicit MicCapture(AudioCapturePlugin& plugin);
    MicCapture(const MicCapture&) = delete;
    MicCapture& operator=(const MicCapture&) = delete;
    ~MicCapture();

    // Ends the running capture and captures `device`; when the engine cannot start, throws and captures nothing.
    void start(std::shared_ptr<platform::audio::InputDevice> device, CopySink sink);
    // Once this returns, the tap is not running and never runs again.
    void stop();
    // The same for an engine tapped at inputBus that a plug-in runs itself; nothing without one.
    static void stopEngine(std::unique_ptr<platform::audio::AudioEngine>& engine);

private:
    AudioCapturePlugin& plugin_;
    std::unique_ptr<platform::audio::AudioEngine> engine_;
};

} // namespace mirvo
