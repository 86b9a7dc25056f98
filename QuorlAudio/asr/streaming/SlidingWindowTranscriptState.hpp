#pragma once

#include "QuorlAudio/asr/streaming/SlidingWindowAsrError.hpp"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace quorl {

// What the windows of a live stream have left: the tokens kept, the confirmed text, the volatile text a later
// window may still replace, every window's text in order, and the counts of decoded and failed windows. Not
// synchronised: its owner guards it.
class SlidingWindowTranscriptState {
public:
    const std::string& confirmedTranscript() const { return confirmedTranscript_; }
    const std::string& volatileTranscript() const { return volatileTranscript_; }
    // Every window's text in order, rescored where it was: the final text under boosting. The confirmed and
    // volatile texts alone would lose all but the last of a run of unconfirmed windows.
    const std::string& windowTranscripts() const { return windowTranscripts_; }
    const std::vector<int>& tokens() const { return tokens_; }
    std::int64_t failedWindowCount() const { return failedWindowCount_; }
    // The last window error when no window was decoded at all.
    std::optional<SlidingWindowAsrError> errorOfEveryWindow() const;

    // Keeps a decoded window's tokens; returns the number of windows decoded so far.
    std::int64_t keepWindow(std::span<const int> tokens);
    // A confirmed window promotes the text of the window before it; its own text stays volatile until the next
    // window.
    void recordText(const std::string& text, bool confirmed);
    // Returns the number of windows failed so far.
    std::int64_t recordFailure(SlidingWindowAsrError error);

    // A new stream over the same transcripts: no tokens, no failures.
    void startStream();
    // Everything cleared.
    void reset();

private:
    std::vector<int> tokens_;
    std::string volatileTranscript_;
    std::string confirmedTranscript_;
    std::string windowTranscripts_;
    std::int64_t processedChunks_ = 0;
    std::int64_t failedWindowCount_ = 0;
    std::optional<SlidingWindowAsrError> lastWindowError_;
};

} // namespace quorl
