/*
 * Tests the streaming Sortformer diarizer against a scripted test model whose kernel records every
 * prediction call, so tests can read back the inputs it was given. Each test feeds synthetic tone
 * audio through process, addAudio, finalizeSession or processComplete and checks chunk timing,
 * frame counts, timeline contents and logged messages. The numbers follow the default geometry:
 * chunks of 6 core frames with 1 left and 7 right context frames, 8 feature rows per frame, and
 * 0.08 s per frame. The fixture loads the model and initializes the diarizer before each test;
 * reset, cleanup and enrolment are exercised on that same instance.
 */
#include "QuorlAudio/diarization/streaming/SortformerDiarizer.hpp"

#include "QuorlAudio/diarization/streaming/config/SortformerError.hpp"
#include "QuorlAudio/foundation/AudioConverter.hpp"
#include "platform/core/CancellationToken.hpp"
#include "platform/core/Task.hpp"
#include "tests/QuorlAudio/diarization/streaming/SortformerTestModel.hpp"
#include "tests/support/RecordingLogSink.hpp"
#include "tests/support/TemporaryFolder.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <span>
#include <stdexcept>
#include <vector>

namespace quorl {
namespace {

using testing::SortformerTestModel;

// Alternating half-seconds of a loud tone and near silence, so that the stand-in model's speakers take turns.
std::vector<float> turns(std::size_t count, std::size_t rate = 16000) {
    std::vector<float> samples(count);
    for (std::size_t index = 0; index < count; ++index) {
        // With rate 16000 a half-second is 8000 samples, so samples 0–7999 are loud, 8000–15999
        // quiet, and so on.
        const bool loud = (index / (rate / 2)) % 2 == 0;
        samples[index] = static_cast<float>(
            (loud ? 0.5 : 0.001) * std::sin(2 * M_PI * 300 * static_cast<double>(index) / static_cast<double>(rate)));
    }
    return samples;
}

// Returns the kind of the SortformerError the operation throws; if nothing is thrown, a
// logic_error makes the test fail instead of passing on a default kind, and other exception types
// propagate unchanged.
SortformerError::Kind kindOf(const std::function<void()>& operation) {
    try {
        operation();
    } catch (const SortformerError& error) {
        return error.kind();
    }
    throw std::logic_error("no SortformerError");
}

class SortformerDiarizerTest : public ::testing::Test {
protected:
    // Members are built in declaration order, so the folder exists before the model is written
    // into it, and the diarizer is initialized before any test body runs.
    SortformerDiarizerTest() { diarizer.initialize(model.load(folder.path())); }

    // Reads the chunk_lengths input of every recorded model call, which is the number of feature
    // rows in that call's chunk.
    std::vector<double> chunkLengths() const {
        std::vector<double> lengths;
        for (const auto& call : model.kernel.calls()) {
            lengths.push_back(call.inputs.at("chunk_lengths").multiArrayValue()->value(0));
        }
        return lengths;
    }

    testsupport::TemporaryFolder folder;
    SortformerTestModel model;
    SortformerDiarizer diarizer;
};

// 16880 samples is the threshold: one sample short gives no update and no model call. The first
// chunk has no left context, so it is 104 rows (13 frames × 8): the 6 core frames are finalized
// and the 7 right-context frames stay tentative.
TEST_F(SortformerDiarizerTest, TheFirstChunkRunsOnceItsCoreAndRightContextAreHeard) {
    const auto audio = turns(16880);
    EXPECT_EQ(diarizer.process(std::span(audio).first(16879), std::nullopt), std::nullopt);
    EXPECT_TRUE(model.kernel.calls().empty());

    const auto update = diarizer.process(std::span(audio).last(1), std::nullopt);
    ASSERT_TRUE(update.has_value());
    EXPECT_EQ(update->chunkResult.startFrame, 0);
    EXPECT_EQ(update->chunkResult.finalizedFrameCount, 6);
    EXPECT_EQ(update->chunkResult.tentativeFrameCount, 7);
    EXPECT_EQ(chunkLengths(), std::vector<double>{104});
    EXPECT_EQ(diarizer.numFramesProcessed(), 6);
}

// Later chunks add one left-context frame, giving 112 rows. Each chunk advances 6 frames (7680
// samples), so chunk k needs 16880 + 7680·k samples; 48000 samples covers k = 0 to 4, five chunks
// and 30 frames.
TEST_F(SortformerDiarizerTest, LaterChunksCarryTheirLeftContext) {
    diarizer.process(turns(16000 * 3), std::nullopt);
    EXPECT_EQ(chunkLengths(), (std::vector<double>{104, 112, 112, 112, 112}));
    EXPECT_EQ(diarizer.numFramesProcessed(), 30);
}

// The piece sizes cycle, and the last piece is clipped to what remains, so chunk boundaries fall
// at arbitrary points within process calls.
TEST_F(SortformerDiarizerTest, TheTimelineIsTheSameHoweverTheAudioIsFed) {
    const auto audio = turns(160000);
    diarizer.process(audio, std::nullopt);
    diarizer.finalizeSession();
    const auto whole = diarizer.timeline()->finalizedPredictions();

    diarizer.reset();
    const std::vector<std::size_t> pieces{1, 399, 1601, 7, 16000, 160, 3333};
    for (std::size_t position = 0, piece = 0; position < audio.size(); ++piece) {
        const std::size_t count = std::min(pieces[piece % pieces.size()], audio.size() - position);
        diarizer.process(std::span(audio).subspan(position, count), std::nullopt);
        position += count;
    }
    diarizer.finalizeSession();
    EXPECT_EQ(diarizer.timeline()->finalizedPredictions(), whole);
}

// Finalizing flushes the tentative tail, so every frame ends up finalized. Ten seconds gives 126
// frames, one more than 10 / 0.08. A single short piece still gives 1 frame, and empty audio gives
// none.
TEST_F(SortformerDiarizerTest, FinalizingCoversExactlyTheFramesOfTheAudio) {
    struct Case {
        std::size_t samples;
        std::int64_t frames;
    };
    for (const auto& [samples, frames] : {Case{160000, 126}, Case{16000, 13}, Case{400, 1}, Case{0, 0}}) {
        diarizer.reset();
        diarizer.process(turns(samples), std::nullopt);
        diarizer.finalizeSession();
        EXPECT_EQ(diarizer.numFramesProcessed(), frames) << samples;
        EXPECT_EQ(diarizer.timeline()->numFinalizedFrames(), frames) << samples;
        EXPECT_EQ(diarizer.timeline()->numTentativeFrames(), 0) << samples;
    }
}

// The kernel fails on the third call (index 2). The first two chunks, 12 frames, must already be
// committed to the timeline when the exception propagates.
TEST_F(SortformerDiarizerTest, AFailingChunkLosesNoneOfTheChunksBeforeIt) {
    model.beforePrediction = [](std::size_t index) {
        if (index == 2) {
            throw std::runtime_error("the model failed");
        }
    };
    EXPECT_THROW(diarizer.process(turns(16000 * 3), std::nullopt), std::runtime_error);
    EXPECT_EQ(diarizer.numFramesProcessed(), 12);
    EXPECT_EQ(diarizer.timeline()->numFinalizedFrames(), 12);
}

// Cancelling during the second call does not interrupt that call. Its 6 frames are kept, and the
// cancellation is raised before the third call starts.
TEST_F(SortformerDiarizerTest, CancellationEndsProcessingBetweenChunks) {
    platform::core::CancellationSource source;
    model.beforePrediction = [&](std::size_t index) {
        if (index == 1) {
            source.cancel();
        }
    };
    // The scope makes the source's token the current one for the diarizer's work inside this test.
    platform::core::Task::Scope scope(source.token());
    EXPECT_THROW(diarizer.process(turns(16000 * 3), std::nullopt), platform::core::CancellationError);
    EXPECT_EQ(model.kernel.calls().size(), 2u);
    EXPECT_EQ(diarizer.numFramesProcessed(), 12);
}

// The timeline config supplied by the caller keeps its own thresholds, but its speaker count (2)
// and frame duration (0.5 s) are replaced by the model's 4 speakers and 0.08 s. 1 / 0.08 gives the
// 12.5 Hz frame rate.
TEST_F(SortformerDiarizerTest, TheTimelineTakesTheModelsSpeakersAndFrameDuration) {
    DiarizerTimelineConfig timelineConfig = DiarizerTimelineConfig::defaultConfig(2, 0.5f);
    timelineConfig.onsetThreshold = 0.7f;
    const SortformerDiarizer other(SortformerConfig::defaultConfig(), timelineConfig);
    const auto& used = other.timeline()->config();
    EXPECT_EQ(used.numSpeakers, 4);
    EXPECT_FLOAT_EQ(used.frameDurationSeconds, 0.08f);
    EXPECT_FLOAT_EQ(used.onsetThreshold, 0.7f);
    EXPECT_NEAR(*other.modelFrameHz(), 12.5, 1e-5);
}

// Out-of-range fields are clamped when the diarizer is constructed rather than rejected. These
// three inputs pin the resulting values 1, 16 and 41.
TEST_F(SortformerDiarizerTest, RunsOnTheClampedValuesOfAWrittenConfiguration) {
    const SortformerDiarizer written(SortformerConfig{.chunkLen = 0, .spkcacheLen = 2, .spkcacheUpdatePeriod = 100});
    EXPECT_EQ(written.config().chunkLen, 1);
    EXPECT_EQ(written.config().spkcacheLen, 16);
    EXPECT_EQ(written.config().spkcacheUpdatePeriod, 41);
}

// The embedded geometry differs from the diarizer's default only in fifo_len (188 against 40).
// Loading still succeeds, and exactly one error line names both geometries.
TEST_F(SortformerDiarizerTest, AModelOfAnotherGeometryIsInstalledWithOneErrorLine) {
    testsupport::RecordingLogSink sink;
    testsupport::TemporaryFolder scratch;
    const nlohmann::json geometry{{"chunk_len", "6"},
                                  {"chunk_left_context", "1"},
                                  {"chunk_right_context", "7"},
                                  {"fifo_len", "188"},
                                  {"spkcache_len", "188"}};
    SortformerDiarizer mismatched;
    mismatched.initialize(model.load(scratch.path(), geometry));
    EXPECT_TRUE(mismatched.isAvailable());
    const auto errors = sink.messages("SortformerDiarizerPipeline", platform::sys::LogType::error);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0], "Sortformer config mismatch — diarizer config does not match the loaded model. This "
                         "produces incorrect and much slower diarization. diarizer(chunkLen=6, leftCtx=1, "
                         "rightCtx=7, fifoLen=40, spkcacheLen=188) vs model(chunkLen=6, leftCtx=1, rightCtx=7, "
                         "fifoLen=188, spkcacheLen=188). Construct SortformerDiarizer with the SortformerConfig "
                         "matching the model variant.");
}

// process with no arguments only drains audio that was already buffered, so on an empty stream it
// returns nothing. finalizeSession yields an update only once per session.
TEST_F(SortformerDiarizerTest, TheStreamCanBeFinishedResetAndReleased) {
    EXPECT_EQ(diarizer.process(), std::nullopt);
    EXPECT_EQ(diarizer.numFramesProcessed(), 0);

    diarizer.process(turns(16000 * 2), std::nullopt);
    EXPECT_TRUE(diarizer.finalizeSession().has_value());
    EXPECT_EQ(diarizer.finalizeSession(), std::nullopt);

    // reset clears the stream and speakers but keeps the loaded model. cleanup releases the model,
    // after which both calls throw notInitialized.
    diarizer.reset();
    EXPECT_TRUE(diarizer.timeline()->speakers().empty());
    EXPECT_EQ(diarizer.numFramesProcessed(), 0);
    EXPECT_TRUE(diarizer.isAvailable());

    diarizer.cleanup();
    EXPECT_FALSE(diarizer.isAvailable());
    EXPECT_EQ(kindOf([&] { diarizer.process(); }), SortformerError::Kind::notInitialized);
    EXPECT_EQ(kindOf([&] { diarizer.finalizeSession(); }), SortformerError::Kind::notInitialized);
}

// Two seconds at 48 kHz resample to 32000 samples, enough for the chunks needing 16880 and 24560
// samples, hence 12 finalized frames. Passing the rate to process and buffering with addAudio
// first must give the same result.
TEST_F(SortformerDiarizerTest, AudioAtAnotherRateGivesTheSameUpdateEitherWay) {
    const auto audio = turns(48000 * 2);
    const auto together = diarizer.process(audio, 48000.0);
    diarizer.reset();
    diarizer.addAudio(audio, 48000.0);
    const auto apart = diarizer.process();
    ASSERT_TRUE(together.has_value() && apart.has_value());
    EXPECT_EQ(together->chunkResult.finalizedPredictions, apart->chunkResult.finalizedPredictions);
    EXPECT_EQ(together->chunkResult.finalizedFrameCount, 12);
}

// Streaming 5000 samples and then resetting checks that reset also drops any resampler state. The
// full stream in 1024-sample blocks must then match resampling the whole recording in one call.
TEST_F(SortformerDiarizerTest, AStreamAtAnotherRateIsResampledAsOneRecording) {
    const auto audio = turns(48000 * 3 + 700, 48000);
    const auto stream = [&](std::size_t length) {
        for (std::size_t start = 0; start < length; start += 1024) {
            diarizer.process(std::span<const float>(audio).subspan(start, std::min<std::size_t>(1024, length - start)),
                             48000.0);
        }
    };
    stream(5000);
    diarizer.reset();
    stream(audio.size());
    diarizer.finalizeSession();
    const auto streamed = diarizer.timeline()->finalizedPredictions();

    diarizer.reset();
    diarizer.process(AudioConverter(16000).resample(audio, 48000), std::nullopt);
    diarizer.finalizeSession();
    // The finalized predictions are stored flat, frame by frame, with one value per speaker, so 38
    // frames give 38 × numSpeakers values.
    EXPECT_EQ(streamed.size(), 38u * SortformerConfig::numSpeakers);
    EXPECT_EQ(streamed, diarizer.timeline()->finalizedPredictions());
}

// Keeps only this component's log lines that report a failed enrolment, in the order they were
// logged.
std::vector<std::string> failures(const testsupport::RecordingLogSink& sink) {
    auto lines = sink.messages("SortformerDiarizerPipeline");
    std::erase_if(lines, [](const std::string& line) { return !line.starts_with("Failed to enroll"); });
    return lines;
}

// A steady loud tone at 16 kHz, with none of the quiet stretches that turns() inserts.
std::vector<float> loudTone(std::size_t count) {
    std::vector<float> samples(count);
    for (std::size_t index = 0; index < count; ++index) {
        samples[index] = 0.5f * static_cast<float>(std::sin(2 * M_PI * 300 * static_cast<double>(index) / 16000));
    }
    return samples;
}

TEST_F(SortformerDiarizerTest, AWholeRecordingGivesWhatStreamingAndFinalizingGive) {
    const auto audio = turns(160000);
    diarizer.process(audio, std::nullopt);
    diarizer.finalizeSession();
    const auto streamed = diarizer.timeline()->finalizedPredictions();

    // processComplete replaces the previous stream's state here. It returns the diarizer's own
    // timeline object, not a copy, and finalizes by default, so it matches streaming followed by
    // finalizeSession.
    const auto timeline = diarizer.processComplete(audio, std::nullopt, {.keepingEnrolledSpeakers = false});
    EXPECT_EQ(timeline, diarizer.timeline());
    EXPECT_EQ(timeline->finalizedPredictions(), streamed);
    EXPECT_EQ(timeline->numFinalizedFrames(), 126);
    EXPECT_EQ(diarizer.numFramesProcessed(), 126);
}

// One second is below the 16880 samples the first chunk needs, yet completion still produces all
// 13 frames.
TEST_F(SortformerDiarizerTest, AWholeRecordingShorterThanOneChunkStillGetsItsFrames) {
    const auto timeline = diarizer.processComplete(turns(16000), std::nullopt, {});
    EXPECT_EQ(timeline->numFinalizedFrames(), 13);
}

TEST_F(SortformerDiarizerTest, WithoutFinalizingTheLastLookAheadStaysTentative) {
    const auto timeline = diarizer.processComplete(turns(160000), std::nullopt, {.finalizeOnCompletion = false});
    EXPECT_GT(timeline->numTentativeFrames(), 0);
    EXPECT_EQ(timeline->numFinalizedFrames() + timeline->numTentativeFrames(), 126);
}

// There is one report per model call. processed grows by 7680 samples per chunk and is capped at
// the total of 80000, so the eleventh report (84480 uncapped) reads 80000.
TEST_F(SortformerDiarizerTest, ProgressCountsEveryChunkAndNeverPassesTheTotal) {
    std::vector<std::array<std::int64_t, 3>> reports;
    diarizer.processComplete(turns(80000), std::nullopt,
                             {.progressCallback = [&](std::int64_t processed, std::int64_t total, std::int64_t chunks) {
                                 reports.push_back({processed, total, chunks});
                             }});
    ASSERT_EQ(reports.size(), model.kernel.calls().size());
    for (std::size_t index = 0; index < reports.size(); ++index) {
        EXPECT_EQ(reports[index][2], static_cast<std::int64_t>(index) + 1);
        EXPECT_EQ(reports[index][1], 80000);
        EXPECT_EQ(reports[index][0], std::min<std::int64_t>(80000, (static_cast<std::int64_t>(index) + 1) * 7680));
    }
}

TEST_F(SortformerDiarizerTest, AWholeRecordingKeepsTheStreamingStateOnlyWhenNothingWasStreamed) {
    // Returns the fifo_lengths input of the first model call made after the given call count.
    const auto firstFifoLength = [&](std::size_t from) {
        return model.kernel.calls().at(from).inputs.at("fifo_lengths").multiArrayValue()->value(0);
    };
    // After an enrolment with nothing streamed, processComplete keeps the enrolled state. Its
    // first call has a non-empty FIFO and the slot keeps Alice's name. After a real stream it
    // starts fresh with an empty FIFO.
    const auto alice = diarizer.enrollSpeaker(loudTone(48000), std::nullopt, "Alice", false);
    ASSERT_TRUE(alice);
    auto calls = model.kernel.calls().size();
    diarizer.processComplete(turns(48000), std::nullopt, {});
    EXPECT_GT(firstFifoLength(calls), 0);
    EXPECT_EQ(diarizer.timeline()->speakers().at(alice->index())->name(), "Alice");

    diarizer.reset();
    diarizer.process(turns(32000), std::nullopt);
    calls = model.kernel.calls().size();
    diarizer.processComplete(turns(48000), std::nullopt, {});
    EXPECT_EQ(firstFifoLength(calls), 0);
}

TEST_F(SortformerDiarizerTest, EnrolmentNamesTheMostActiveSlotAndTheStreamThenStartsAtFrameZero) {
    testsupport::RecordingLogSink sink;
    const auto alice = diarizer.enrollSpeaker(loudTone(48000), std::nullopt, "Alice", false);
    ASSERT_TRUE(alice);
    const auto slot = alice->index();
    // Bob's tone lands in Alice's slot. Without the overwrite flag this returns null and logs a
    // warning. With the flag set, the name is replaced.
    EXPECT_EQ(diarizer.enrollSpeaker(loudTone(48000), std::nullopt, "Bob", false), nullptr);
    EXPECT_EQ(diarizer.timeline()->speakers().at(slot)->name(), "Alice");
    EXPECT_EQ(diarizer.enrollSpeaker(loudTone(48000), std::nullopt, "Bob", true)->name(), "Bob");

    // Enrolment audio does not count toward the stream: the first real chunk still starts at frame
    // 0 and needs the full 16880 samples.
    const auto update = diarizer.process(turns(16880), std::nullopt);
    ASSERT_TRUE(update.has_value());
    EXPECT_EQ(update->chunkResult.startFrame, 0);
    EXPECT_EQ(diarizer.timeline()->speakers().at(slot)->name(), "Bob");
    const auto warnings = failures(sink);
    EXPECT_EQ(warnings.at(0), "Failed to enroll speaker named 'Bob': diarizer matched existing speaker 'Alice' at "
                              "index " +
                                  std::to_string(slot) + " and overwritingAssignedSpeakerName=false");
}

// Covers three failed enrolments: one on a diarizer with no model, one with half a second of
// audio, and one whose model call throws. None may leave buffered audio behind.
TEST_F(SortformerDiarizerTest, AFailedEnrolmentLeavesNoAudioForTheNextStream) {
    testsupport::RecordingLogSink sink;
    SortformerDiarizer unloaded;
    EXPECT_EQ(unloaded.enrollSpeaker({}, std::nullopt, std::nullopt, false), nullptr);
    EXPECT_EQ(diarizer.enrollSpeaker(loudTone(8000), std::nullopt, std::nullopt, false), nullptr);
    model.beforePrediction = [](std::size_t) { throw std::runtime_error("the model failed"); };
    EXPECT_THROW(diarizer.enrollSpeaker(loudTone(48000), std::nullopt, "Carol", false), std::runtime_error);
    model.beforePrediction = {};

    // The stream still needs exactly 16880 samples before the first chunk, and that chunk starts
    // at frame 0, which shows that no enrolment audio was carried over.
    EXPECT_EQ(diarizer.process(turns(16879), std::nullopt), std::nullopt);
    EXPECT_EQ(diarizer.process(turns(1), std::nullopt)->chunkResult.startFrame, 0);
    const auto warnings = failures(sink);
    ASSERT_GE(warnings.size(), 2u);
    EXPECT_EQ(warnings[0], "Failed to enroll speaker (no name) because no speech detected");
    EXPECT_EQ(warnings[1], "Failed to enroll speaker (no name): not enough audio was provided. Please provide at "
                           "least 1.04 seconds of speech.");
}

} // namespace
} // namespace quorl
