#pragma once

#include "QuorlAudio/tts/pockettts/PocketTtsSessionSetup.hpp"
#include "QuorlAudio/tts/pockettts/PocketTtsStreamingGenerator.hpp"
#include "platform/core/AsyncStream.hpp"

#include <memory>
#include <string>

namespace quorl {

// Speaks texts handed in one by one, in one voice, as one continuous stream of frames in the order the texts
// arrived. One generation task takes each non-empty text as an utterance, cuts it into chunks and speaks each
// chunk from the prefilled voice, so the voice is conditioned once per session; the codec state and the noise
// run on across all chunks and utterances. Frames carry their utterance's index.
//
// `frames` ends normally once the input is finished and spoken, or after a cancellation; it ends with the
// error of a chunk that fails, and later texts are then dropped. A consumer that cancels its reading or drops
// the stream (every copy, the session's own included) cancels the session. Dropping the last reference to a
// session that was never finished cancels it as `cancel` does, so no generation outlives its session; one that
// was finished goes on speaking what it was given while a copy of `frames` is held. The generation's thread is
// joined by whoever lets it go last, never by itself. Safe to use from any thread.
class PocketTtsSession {
public:
    using TextStream = platform::core::AsyncStream<std::string>;

    // A running session, its task already waiting for text.
    static std::shared_ptr<PocketTtsSession> start(PocketTtsSessionSetup setup);

    ~PocketTtsSession();
    PocketTtsSession(const PocketTtsSession&) = delete;
    PocketTtsSession& operator=(const PocketTtsSession&) = delete;

    PocketTtsSynthesizer::FrameStream frames() const { return frames_; }

    // Texts after `finish` or `cancel` are dropped without notice.
    void enqueue(std::string text) const;
    // Texts already enqueued are still spoken, then `frames` ends. Later calls do nothing.
    void finish() const;
    // Stops at the next step, drops what is enqueued and returns once the generation has ended: no frame
    // follows, and `frames` has ended.
    void cancel() const;

private:
    class Generation;

    PocketTtsSession(PocketTtsSynthesizer::FrameStream frames, std::shared_ptr<Generation> generation);

    const PocketTtsSynthesizer::FrameStream frames_;
    // Shared with the frames' termination handler, so a finished session's generation lives on with its frames.
    const std::shared_ptr<Generation> generation_;
};

} // namespace quorl
