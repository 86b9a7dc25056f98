/*
 * Loads the decoder lazily at first use and keeps it for every later caller.
 */
#include "platform/speech/SharedPocketsphinxDecoder.hpp"

namespace platform::speech {

PocketsphinxDecoder& SharedPocketsphinxDecoder::decoder() {
    // If load_ throws, decoder_ stays empty and the next call tries again.
    if (!decoder_) {
        decoder_ = load_(model_);
    }
    return *decoder_;
}

} // namespace platform::speech
