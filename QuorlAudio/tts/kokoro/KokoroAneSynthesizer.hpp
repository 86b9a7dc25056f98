#pragma once

#include "QuorlAudio/tts/frontend/KokoroAneConstants.hpp"
#include "QuorlAudio/tts/kokoro/KokoroAneModelStore.hpp"
#include "QuorlAudio/tts/kokoro/KokoroAneSynthesisResult.hpp"

#include <cstdint>
#include <memory>
#include <vector>

namespace quorl {

// One encoded phoneme sequence and one voice-pack row to 24 kHz audio through the seven stage models of its
// store, in chain order. Between the stages it turns the predicted durations into frame counts and copies each
// output that a later stage takes into a fresh dense array of the type that stage expects. It keeps nothing
// between calls; calls from several threads share only the store, which it keeps alive.
class KokoroAneSynthesizer {
public:
    struct Request {
        // The phoneme ids, framed by the two framing ids.
        std::vector<std::int32_t> inputIds;
        // 128 values each.
        std::vector<float> styleS;
        std::vector<float> styleTimbre;
        // The duration stage's own speed input; not checked.
        float speed = KokoroAneConstants::defaultSpeed;
    };

    explicit KokoroAneSynthesizer(std::shared_ptr<const KokoroAneModelStore> store);

    // Throws KokoroAneError invalidVoicePack for a style vector that is not 128 long (before any model runs),
    // modelNotLoaded for a stage the store lacks, predictionFailed for a failing stage, unexpectedOutputShape for
    // a missing output, acousticFramesExceedCap before the alignment stage; cancellation of the current task is
    // honoured between the stages.
    KokoroAneSynthesisResult synthesize(const Request& request) const;

private:
    std::shared_ptr<const KokoroAneModelStore> store_;
};

} // namespace quorl
