#pragma once

#include "platform/speech/PocketsphinxDecoder.hpp"
#include "platform/speech/SharedPocketsphinxDecoder.hpp"
#include "platform/speech/SpeechRecognitionService.hpp"

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace platform::core {
class MainQueue;
}

namespace platform::speech {

struct PocketsphinxServiceConfig {
    // Where the pocketsphinx language packages put their models.
    std::filesystem::path modelFolder = "/usr/share/pocketsphinx/model";
    // Loads a locale's model when its first dictation needs it; tests count the loads.
    PocketsphinxDecoderLoader loadDecoder = PocketsphinxDecoder::load;
};

// Linux has no speech recogniser of its own; this one is backed by pocketsphinx, and its locales are the
// models installed (the pocketsphinx-en-us package installs "en-US"). A model is loaded once and kept for as
// long as a recogniser of its locale lives, so preparing the same locale again reuses it, and the last
// recogniser of a locale takes its model with it. Nothing asks the user for permission here, so authorisation
// is always granted.
class PocketsphinxService final : public SpeechRecognitionService {
public:
    // Results are delivered on `mainQueue`.
    explicit PocketsphinxService(core::MainQueue& mainQueue, PocketsphinxServiceConfig config = {});

    std::vector<std::string> supportedLocales() const override;
    std::shared_ptr<SpeechRecognizer> makeRecognizer(const std::string& locale) override;
    void requestAuthorization(AuthorizationHandler handler) override;

private:
    core::MainQueue& mainQueue_;
    const PocketsphinxServiceConfig config_;
    // By locale; main queue only.
    std::map<std::string, std::weak_ptr<SharedPocketsphinxDecoder>> decoders_;
};

} // namespace platform::speech
