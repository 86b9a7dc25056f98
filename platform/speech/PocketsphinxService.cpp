/*
 * Lists and prepares recognisers from the models in the configured folder. makeRecognizer looks up
 * a model by locale and reuses the decoder cached for it while any recogniser still holds that
 * decoder. The cache keeps only weak pointers, so after the last holder goes, the next call builds
 * a new SharedPocketsphinxDecoder.
 */
#include "platform/speech/PocketsphinxService.hpp"

#include "platform/speech/PocketsphinxModel.hpp"
#include "platform/speech/PocketsphinxRecognizer.hpp"
#include "platform/speech/SharedPocketsphinxDecoder.hpp"

#include <utility>

namespace platform::speech {

PocketsphinxService::PocketsphinxService(core::MainQueue& mainQueue, PocketsphinxServiceConfig config)
    : mainQueue_(mainQueue), config_(std::move(config)) {}

std::vector<std::string> PocketsphinxService::supportedLocales() const {
    std::vector<std::string> locales;
    // Each call asks for the installed models again, so models added while running are listed.
    for (const auto& model : PocketsphinxModel::installed(config_.modelFolder)) {
        locales.push_back(model.locale);
    }
    return locales;
}

std::shared_ptr<SpeechRecognizer> PocketsphinxService::makeRecognizer(const std::string& locale) {
    auto model = PocketsphinxModel::find(config_.modelFolder, locale);
    if (!model) {
        return nullptr;
    }
    // operator[] inserts an empty weak pointer for a locale seen first, and lock() gives null both
    // then and after expiry, so both cases build a decoder. The key is the found model's locale
    // rather than the argument.
    auto& cached = decoders_[model->locale];
    auto decoder = cached.lock();
    if (!decoder) {
        decoder = std::make_shared<SharedPocketsphinxDecoder>(std::move(*model), config_.loadDecoder);
        cached = decoder;
    }
    return std::make_shared<PocketsphinxRecognizer>(std::move(decoder), mainQueue_);
}

void PocketsphinxService::requestAuthorization(AuthorizationHandler handler) {
    handler(SpeechAuthorizationStatus::authorized);
}

} // namespace platform::speech
