/*
 * Runs one AudioEngine tap for a plug-in. start replaces any running engine, installs a tap that
 * meters each buffer and hands on a copy, and keeps the engine only once it has started.
 * stopEngine removes the tap before it stops and releases an engine, and it also serves plug-ins
 * that hold their own engine.
 */
#include "Mirvo/MicCapture.hpp"

#include "Mirvo/AudioCapturePlugin.hpp"
#include "Mirvo/ClonePCMBuffer.hpp"

#include "platform/audio/AudioEngine.hpp"

#include <utility>

namespace mirvo {

MicCapture::MicCapture(AudioCapturePlugin& plugin) : plugin_(plugin) {}

MicCapture::~MicCapture() { stop(); }

void MicCapture::start(std::shared_ptr<platform::audio::InputDevice> device, CopySink sink) {
    stop();
    auto engine = std::make_unique<platform::audio::AudioEngine>(std::move(device));
    auto& input = engine->inputNode();
    // Each copy is handed on before the tap returns, so once the tap is removed nothing captured is still on
    // its way.
    input.installTap(inputBus, tapBufferFrames, input.outputFormat(inputBus),
                     [&plugin = plugin_, sink = std::move(sink)](const platform::audio::PCMBuffer& buffer) {
                         plugin.emitLevel(buffer);
                         if (auto copy = clonePCMBuffer(buffer)) {
                             sink(std::move(copy));
                         }
                     });
    engine->start();
    // Stored only after a successful start; if start throws, the local engine and its tap are
    // destroyed.
    engine_ = std::move(engine);
}

void MicCapture::stop() { stopEngine(engine_); }

void MicCapture::stopEngine(std::unique_ptr<platform::audio::AudioEngine>& engine) {
    if (!engine) {
        return;
    }
    // The tap goes first, so no callback runs while the engine stops or after it is released.
    engine->inputNode().removeTap(inputBus);
    engine->stop();
    engine.reset();
}

} // namespace mirvo
