/*
 * Accumulates a live stream's recognition output. startStream clears the tokens and failures but
 * keeps the transcripts and the decoded-window count, while reset clears everything.
 */
#include "QuorlAudio/asr/streaming/SlidingWindowTranscriptState.hpp"

#include "platform/core/Concatenated.hpp"

#include <utility>

namespace quorl {

std::optional<SlidingWindowAsrError> SlidingWindowTranscriptState::errorOfEveryWindow() const {
    // processedChunks_ survives startStream, so an error is reported only if no window was ever
    // decoded, even across streams.
    return processedChunks_ == 0 ? lastWindowError_ : std::nullopt;
}

std::int64_t SlidingWindowTranscriptState::keepWindow(std::span<const int> tokens) {
    tokens_.insert(tokens_.end(), tokens.begin(), tokens.end());
    return ++processedChunks_;
}

void SlidingWindowTranscriptState::recordText(const std::string& text, bool confirmed) {
    // Promotion happens before the overwrite: recordText("a", false) then recordText("b", true)
    // leaves confirmed "a" and volatile "b", and windowTranscripts joins both.
    if (confirmed && !volatileTranscript_.empty()) {
        confirmedTranscript_ = platform::core::joinedNonEmpty(confirmedTranscript_, volatileTranscript_);
    }
    volatileTranscript_ = text;
    windowTranscripts_ = platform::core::joinedNonEmpty(windowTranscripts_, text);
}

std::int64_t SlidingWindowTranscriptState::recordFailure(SlidingWindowAsrError error) {
    lastWindowError_ = std::move(error);
    return ++failedWindowCount_;
}

void SlidingWindowTranscriptState::startStream() {
    tokens_.clear();
    failedWindowCount_ = 0;
    lastWindowError_.reset();
}

void SlidingWindowTranscriptState::reset() { *this = {}; }

} // namespace quorl
