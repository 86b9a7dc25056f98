#pragma once

#include "platform/speech/PocketsphinxDecoder.hpp"
#include "platform/speech/PocketsphinxModel.hpp"

#include <memory>
#include <mutex>

namespace platform::speech {

// The decoder of one model, loaded by the first task that needs it and used by one task at a time: the tasks
// of the recognisers of one locale follow each other, so they take turns instead of each loading the model
// again.
class SharedPocketsphinxDecoder {
public:
    SharedPocketsphinxDecoder(PocketsphinxModel model, PocketsphinxDecoderLoader load)
        : model_(std::move(model)), load_(std::move(load)) {}

    // Held for as long as a task decodes.
    std::mutex& mutex() { return mutex_; }
    // Loads the model at the first call. The mutex must be held. Throws core::SystemError.
    PocketsphinxDecoder& decoder();

private:
    const PocketsphinxModel model_;
    const PocketsphinxDecoderLoader load_;
    std::mutex mutex_;
    std::shared_ptr<PocketsphinxDecoder> decoder_;
};

} // namespace platform::speech
