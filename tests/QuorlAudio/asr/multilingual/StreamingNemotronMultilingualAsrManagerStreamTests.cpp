/*
 * Tests the manager's streaming front end on each decoding path: audio arrives as float pieces of
 * any length or as 44.1 kHz stereo buffers, is cut into whole chunks and decoded, and results come
 * back through partial callbacks and finish, with language, timings and statistics. Managers are
 * built with inlineEncoding, so each chunk's encoder run happens when that chunk is cut, which
 * keeps the scripted plans in step with encoder runs. Further tests cover calling into the manager
 * from its own callback, holding back partial chunks, finish flushing and padding, a repeated
 * finish, reset, and refusing work before loading and after cleanup.
 */
#include "QuorlAudio/asr/multilingual/StreamingNemotronMultilingualAsrManager.hpp"

#include "MultilingualStreamScript.hpp"
#include "QuorlAudio/asr/batch/ASRError.hpp"
#include "StreamingNemotronMultilingualAsrManagerProbe.hpp"
#include "tests/support/ErrorText.hpp"
#include "tests/support/RecordingLogSink.hpp"
#include "tests/support/ScopedEnvironment.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace quorl {
namespace {

using namespace multilingualstream;
using Probe = StreamingNemotronMultilingualAsrManagerProbe;
using platform::sys::LogType;

// Log category that info() filters on.
constexpr const char* category = "NemotronMultilingualStreaming";

class StreamingNemotronMultilingualAsrManagerStreamTest : public ::testing::Test {
protected:
    StreamingNemotronMultilingualAsrManagerStreamTest() {
        // Clearing these switches keeps every test on the manager's default routes whatever the
        // shell has set.
        for (const char* name : {"QUORLAUDIO_ENABLE_SMART_SPECULATIVE", "QUORLAUDIO_DISABLE_TOKEN_PREALLOC"}) {
            environment.set(name, std::nullopt);
        }
    }

    // Plans count chunks by encoder runs, which the look-ahead would bring forward.
    static NemotronMultilingualTuning inlineEncoding() { return {.lookAhead = false}; }

    std::vector<std::string> info() const { return log.messages(category, LogType::info); }

    testsupport::ScopedEnvironment environment;
    testsupport::RecordingLogSink log;
};

TEST_F(StreamingNemotronMultilingualAsrManagerStreamTest, EveryPathTurnsPiecesOfAnyFormatIntoTextLanguageAndTimings) {
    for (const DecodingPath& path : decodingPaths()) {
        for (const bool asBuffers : {false, true}) {
            SCOPED_TRACE(std::string(path.name) + (asBuffers ? ", 44.1 kHz stereo" : ", 16 kHz floats"));
            MultilingualTestVariant variant(smallMetadata());
            StreamingNemotronMultilingualAsrManager manager(std::nullopt, inlineEncoding());
            loadStream(manager, variant, path);
            emitPlan(variant, path.chooser, {{{0, 0}, {3, 0}}, {{10, 3}, {1}}});
            std::vector<std::string> partials;
            manager.setPartialCallback([&](const std::string& text) { partials.push_back(text); });

            if (asBuffers) {
                // 101430 samples at 44.1 kHz last 2.3 s, the same length as the float feed of
                // eleven and a half chunks.
                manager.appendAudio(*buffer(44100, 2, 50000));
                EXPECT_EQ(manager.process(*buffer(44100, 2, 51430)), "");
            } else {
                const auto samples = noise(11 * chunkSamples + chunkSamples / 2);
                // Piece sizes grow 1, 10, 37, 118 and so on (times 3 plus 7), so chunk boundaries
                // fall at varying offsets inside pieces.
                for (std::size_t start = 0, piece = 1; start < samples.size(); start += piece, piece = piece * 3 + 7) {
                    const auto count = std::min(piece, samples.size() - start);
                    // process returns empty text while streaming; text arrives through the partial
                    // callback.
                    EXPECT_EQ(manager.process(std::span(samples).subspan(start, count)), "");
                }
            }
            // A partial arrives only when a chunk adds a token, here the first chunk and the
            // eleventh.
            EXPECT_EQ(partials, (std::vector<std::string>{"hello", "hello world"}));
            const auto finished = manager.finishWithTokenTimings();

            EXPECT_EQ(finished.text, "hello world");
            EXPECT_EQ(manager.detectedLanguage(), "de");
            ASSERT_EQ(finished.timings.size(), 2u);
            // Frames last 0.08 s, as the first token's end time shows.
            EXPECT_EQ(finished.timings[0], (TokenTiming{"\u2581hello", 0, 0.0, 0.08, 1.0F}));
            EXPECT_EQ(finished.timings[1].token, "\u2581world");
            // 11.44 s is frame 143 at 0.08 s per frame, and the token ends one frame later.
            EXPECT_DOUBLE_EQ(finished.timings[1].startTime, 11.44);
            EXPECT_DOUBLE_EQ(finished.timings[1].endTime, 11.52);
            EXPECT_EQ(manager.lastDecodeStats(), (NemotronMultilingualDecodeStats{3, "de", 12}));
            // Eleven whole chunks come from streaming, and finish pads the pending half into a
            // twelfth.
            EXPECT_EQ(manager.statistics().chunkCount, 12);
        }
    }
}

// The callback reads the transcript and language from the manager that is calling it, so the
// manager must allow those calls from inside a callback.
TEST_F(StreamingNemotronMultilingualAsrManagerStreamTest, APartialCallbackMayCallIntoItsManager) {
    MultilingualTestVariant variant(smallMetadata());
    StreamingNemotronMultilingualAsrManager manager(std::nullopt, inlineEncoding());
    loadStream(manager, variant, tripleFusion());
    emitPlan(variant, Model::decoderJointArgmax, {{{0, 1}, {4, 1}}, {{1, 0}, {0}}});
    std::vector<std::string> seen;
    manager.setPartialCallback([&](const std::string& text) {
        seen.push_back(text + " | " + manager.getPartialTranscript() + " | " +
                       manager.detectedLanguage().value_or("none"));
    });

    manager.process(noise(2 * chunkSamples));

    // The first callback already sees both tokens in the transcript, so callbacks fire only after
    // the whole process call has decoded both chunks.
    EXPECT_EQ(seen, (std::vector<std::string>{"world | world hello | fr", "world hello | world hello | fr"}));
}

TEST_F(StreamingNemotronMultilingualAsrManagerStreamTest, OnlyWholeChunksAreCutAndTheRestWaits) {
    MultilingualTestVariant variant(smallMetadata());
    StreamingNemotronMultilingualAsrManager manager(std::nullopt, inlineEncoding());
    loadStream(manager, variant, tripleFusion());
    const std::size_t before = encoderCalls(variant);

    // One sample short of a chunk cuts nothing.
    manager.process(noise(chunkSamples - 1));
    EXPECT_EQ(encoderCalls(variant), before);
    // Together with the earlier samples this makes two and a half chunks: two are cut and half a
    // chunk waits.
    manager.process(noise(chunkSamples + chunkSamples / 2 + 1));
    EXPECT_EQ(encoderCalls(variant), before + 2);
    EXPECT_EQ(Probe::audioBuffer(manager).pending(), chunkSamples / 2);

    // appendAudio only buffers, so no encoder run happens until the next process call.
    manager.appendAudio(*buffer(16000, 1, chunkSamples));
    EXPECT_EQ(encoderCalls(variant), before + 2);
    // An empty call still cuts the chunk that the buffered half and the appended chunk complete,
    // leaving half a chunk pending.
    manager.process(std::vector<float>{});
    EXPECT_EQ(encoderCalls(variant), before + 3);
    EXPECT_EQ(Probe::processedChunks(manager), 3);
}

TEST_F(StreamingNemotronMultilingualAsrManagerStreamTest, FinishDecodesEveryPendingChunkThenPadsTheRest) {
    MultilingualTestVariant variant(smallMetadata());
    StreamingNemotronMultilingualAsrManager manager(std::nullopt, inlineEncoding());
    loadStream(manager, variant, tripleFusion());
    emitPlan(variant, Model::decoderJointArgmax, {{{1, 0}, {0}}, {{2, 0}, {1}}});
    // Two whole chunks and one extra sample are buffered without running the encoder.
    manager.appendAudio(*buffer(16000, 1, 2 * chunkSamples + 1));
    const std::size_t before = encoderCalls(variant);

    EXPECT_EQ(manager.finish(), "hello world");

    // finish decodes both whole chunks, then pads the single leftover sample into a third chunk.
    EXPECT_EQ(encoderCalls(variant), before + 3);
    EXPECT_EQ(Probe::audioBuffer(manager).size(), 0u);
    EXPECT_EQ(manager.lastDecodeStats().processedChunks, 3);
    EXPECT_EQ(manager.finish(), "");
    // A second finish with an empty buffer runs no encoder.
    EXPECT_EQ(encoderCalls(variant), before + 3);
}

TEST_F(StreamingNemotronMultilingualAsrManagerStreamTest, ASecondFinishGivesNothingAndResetForgetsTheLanguage) {
    MultilingualTestVariant variant(smallMetadata());
    StreamingNemotronMultilingualAsrManager manager(std::nullopt, inlineEncoding());
    loadStream(manager, variant, tripleFusion());
    emitPlan(variant, Model::decoderJointArgmax, {{{0, 0}, {3, 0}}});
    manager.setAppendTerminalPunctuation(true);
    manager.process(noise(chunkSamples));

    // The option capitalizes the text and appends a full stop.
    EXPECT_EQ(manager.finish(), "Hello.");
    EXPECT_EQ(manager.finish(), "");
    // The second finish decoded no chunks but still reports the language and chunk count.
    EXPECT_EQ(manager.lastDecodeStats(), (NemotronMultilingualDecodeStats{0, "de", 1}));
    EXPECT_TRUE(manager.getTokenTimings().empty());

    manager.reset();
    // reset forgets the language and the frame base but keeps the last decode stats and the chunk
    // count.
    EXPECT_EQ(manager.detectedLanguage(), std::nullopt);
    EXPECT_EQ(manager.lastDecodeStats(), (NemotronMultilingualDecodeStats{0, "de", 1}));
    EXPECT_EQ(Probe::transcript(manager).absoluteFrameBase, 0);
    EXPECT_EQ(manager.statistics().chunkCount, 1);
}

TEST_F(StreamingNemotronMultilingualAsrManagerStreamTest, NothingRunsBeforeLoadingOrAfterCleanup) {
    StreamingNemotronMultilingualAsrManager manager(std::nullopt, inlineEncoding());
    const std::string notInitialized = "AsrManager not initialized. Call initialize() first.";
    // Each entry point refuses to run before models are loaded, while reading the partial
    // transcript just gives empty text.
    EXPECT_EQ(testsupport::errorText([&] { manager.process(noise(10)); }), notInitialized);
    EXPECT_EQ(testsupport::errorText([&] { manager.process(*buffer(44100, 2, 10)); }), notInitialized);
    EXPECT_EQ(testsupport::errorText([&] { manager.finish(); }), notInitialized);
    EXPECT_EQ(manager.getPartialTranscript(), "");
    EXPECT_EQ(Probe::audioBuffer(manager).size(), 0u);

    MultilingualTestVariant variant(smallMetadata());
    loadStream(manager, variant, tripleFusion());
    manager.cleanup();
    // cleanup returns the manager to its unloaded state with the same error.
    EXPECT_EQ(testsupport::errorText([&] { manager.process(noise(10)); }), notInitialized);
    EXPECT_EQ(info().back(), "StreamingNemotronMultilingualAsrManager resources cleaned up");

    // Loading again after cleanup makes the manager usable once more.
    manager.loadModels(variant.folder());
    EXPECT_NO_THROW(manager.process(noise(chunkSamples)));
}

} // namespace
} // namespace quorl
