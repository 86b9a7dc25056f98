#pragma once

#include "platform/speech/SharedPocketsphinxDecoder.hpp"
#include "platform/speech/SpeechRecognizer.hpp"

#include <memory>

namespace platform::core {
class MainQueue;
}

namespace platform::speech {

// A recogniser for one installed pocketsphinx model, whose decoder it may share with other recognisers of the
// same model. Everything runs on this machine.
class PocketsphinxRecognizer final : public SpeechRecognizer {
public:
    PocketsphinxRecognizer(std::shared_ptr<SharedPocketsphinxDecoder> decoder, core::MainQueue& mainQueue);

    bool supportsOnDeviceRecognition() const override { return true; }
    std::shared_ptr<SpeechRecognitionTask> recognitionTask(std::shared_ptr<SpeechAudioBufferRecognitionRequest> request,
                                                           RecognitionHandler handler) override;

private:
    core::MainQueue& mainQueue_;
    const std::shared_ptr<SharedPocketsphinxDecoder> decoder_;
};

} // namespace platform::speech
