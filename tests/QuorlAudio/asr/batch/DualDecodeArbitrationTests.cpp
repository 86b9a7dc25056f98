/*
 * Tests dual-decode arbitration for batch recognition. DualDecodeProbe turns token counts,
 * confidence sums and agreement for grids A, B and C into measures, a choice and a log line.
 * DualDecodeArbitration lays out each chunk's read window with an optional warm-up, decodes chunk
 * 0, probes the following steps on all three grids, then decodes the rest of the chosen grid. The
 * unit cases drive it with ScriptedChunks, which records every (start, warm-up) request, and check
 * decode order, progress, logging and where cancellation is noticed. The end-to-end cases run the
 * same path through ChunkProcessor and an AsrManager with arbitration switched on.
 */
#include "AsrManagerTestModels.hpp"
#include "ChunkProcessorTesting.hpp"

#include "QuorlAudio/asr/batch/ASRConfig.hpp"
#include "QuorlAudio/asr/batch/AsrManager.hpp"
#include "QuorlAudio/asr/batch/AsrWindowInference.hpp"
#include "QuorlAudio/asr/batch/ChunkProcessor.hpp"
#include "QuorlAudio/asr/batch/DualDecodeArbitration.hpp"
#include "QuorlAudio/asr/batch/DualDecodeProbe.hpp"
#include "QuorlAudio/foundation/ArrayAudioSampleSource.hpp"

#include "platform/core/CancellationToken.hpp"
#include "platform/core/Task.hpp"
#include "tests/support/RecordingLogSink.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace quorl {
namespace {

using Choice = DualDecodeProbe::Choice;
using Decision = ChunkProcessor::ChunkStartDecision;
using Tokens = std::vector<DecodedToken>;

// Expected log line when no grid has probe tokens. Means of empty readings print as -inf, and the
// ratios and agreement fall back to 1.0, as WithoutTokensInAItAlwaysChoosesA checks, so A is
// chosen.
constexpr const char* emptyProbeLine = "[dual-decode probe] A=(n=0, conf=-inf) B=(n=0, conf=-inf) C=(n=0, conf=-inf) "
                                       "B/A=1.0 C/A=1.0 C-agree=1.0 -> A";

// A start that asks for a warm-up prefix; warmupSamples decides how much of the audio before start
// is actually used.
Decision warmingUp(std::int64_t start) { return Decision{.start = start, .useWarmupPrefix = true}; }

// Turns plain start positions into decisions without warm-up, the form every grid A in these tests
// takes.
std::vector<Decision> starts(const std::vector<std::int64_t>& positions) {
    std::vector<Decision> decisions;
    for (const std::int64_t position : positions) {
        decisions.push_back(Decision{.start = position, .useWarmupPrefix = false});
    }
    return decisions;
}

// Makes count identical tokens of one confidence, so a reading's count and confidence sum are
// exact multiples; for example, tokens(7, 0.75f) gives n=7 and a sum of 5.25.
Tokens tokens(int count, float confidence) {
    return Tokens(static_cast<std::size_t>(count),
                  DecodedToken{.token = 7, .timestamp = 0, .confidence = confidence, .duration = 1});
}

// A's tokens all have confidence 0.5; sums of powers of two are exact, so a confidence can sit on a threshold.
TEST(DualDecodeProbe, ChoosesByCountsConfidencesAndAgreement) {
    constexpr float confidenceA = 0.5f;
    // Each case gives counts and confidence sums for B and C against A's fixed mean of 0.5, and
    // the expected choices bracket the limits. B wins with 60 % or 90 % of A's count but not at 50
    // % or 100 %, and only when its mean is more than 0.001 above A's. C wins with at least 15 %
    // more tokens, at least 0.75 agreement and a mean within 0.03 of A's, and it is preferred over
    // a qualifying B.
    const struct {
        const char* name;
        int countA;
        int countB;
        float confidenceSumB;
        int countC;
        float confidenceSumC;
        float agreementC;
        Choice choice;
    } cases[] = {
        {"all alike", 16, 16, 8, 16, 8, 1.0f, Choice::a},
        {"B finds 60 % at a higher confidence", 10, 6, 6 * 0.75f, 10, 5, 1.0f, Choice::b},
        {"B finds 90 % at a higher confidence", 10, 9, 9 * 0.75f, 10, 5, 1.0f, Choice::b},
        {"B finds 50 %", 10, 5, 5 * 0.75f, 10, 5, 1.0f, Choice::a},
        {"B finds all", 10, 10, 10 * 0.75f, 10, 5, 1.0f, Choice::a},
        {"B exactly 0.001 more confident", 10, 8, 8 * (confidenceA + 0.001f), 10, 5, 1.0f, Choice::a},
        {"B 0.002 more confident", 10, 8, 8 * (confidenceA + 0.002f), 10, 5, 1.0f, Choice::b},
        {"C finds 15 % more, 75 % of A's agree", 20, 20, 10, 23, 23 * 0.52f, 0.75f, Choice::c},
        {"C finds 10 % more", 20, 20, 10, 22, 11, 1.0f, Choice::a},
        {"C agrees on less than 75 %", 16, 16, 8, 32, 16, 0.74f, Choice::a},
        {"C exactly 0.03 more confident", 16, 16, 8, 32, 32 * (confidenceA + 0.03f), 0.75f, Choice::c},
        {"C exactly 0.03 less confident", 16, 16, 8, 32, 32 * (confidenceA - 0.03f), 0.75f, Choice::c},
        {"C 0.04 more confident", 16, 16, 8, 32, 32 * (confidenceA + 0.04f), 1.0f, Choice::a},
        {"C before B", 10, 8, 8 * 0.75f, 20, 10, 1.0f, Choice::c},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        // A's sum is countA × 0.5, so 10 tokens sum to 5, and only B and C vary between cases.
        const auto measures = DualDecodeProbe::measures(
            testCase.countA, static_cast<float>(testCase.countA) * confidenceA, testCase.countB,
            testCase.confidenceSumB, testCase.countC, testCase.confidenceSumC, testCase.agreementC);
        EXPECT_EQ(DualDecodeProbe::decide(measures), testCase.choice);
    }
}

TEST(DualDecodeProbe, WithoutTokensInAItAlwaysChoosesA) {
    // A has no tokens, so no ratio against A can be formed. The ratios fall back to 1.0, the given
    // agreement of 0.9 is replaced by 1.0 too, and nothing can beat A.
    const auto measures = DualDecodeProbe::measures(0, 0, 6, 6, 40, 30, 0.9f);

    EXPECT_EQ(measures.ratioB, 1.0f);
    EXPECT_EQ(measures.ratioC, 1.0f);
    EXPECT_EQ(measures.agreementC, 1.0f);
    EXPECT_EQ(DualDecodeProbe::decide(measures), Choice::a);
}

TEST(DualDecodeProbe, LogsTheMeasuresInTheirShortestForm) {
    // In the second case A's mean is 5 / 6 = 0.8333333, B's is 4.5 / 5 = 0.9 and B/A is 5 / 6. C
    // has no tokens, so C/A prints 0.0 while its conf stays -inf, and B wins with fewer tokens at
    // a higher mean. Whole values keep a trailing .0.
    const struct {
        DualDecodeProbe::Measures measures;
        const char* line;
    } cases[] = {
        {DualDecodeProbe::measures(0, 0, 0, 0, 0, 0, 0.25f), emptyProbeLine},
        {DualDecodeProbe::measures(6, 5, 5, 4.5f, 0, 0, 0.5f),
         "[dual-decode probe] A=(n=6, conf=0.8333333) B=(n=5, conf=0.9) C=(n=0, conf=-inf) B/A=0.8333333 C/A=0.0 "
         "C-agree=0.5 -> B"},
    };
    for (const auto& testCase : cases) {
        EXPECT_EQ(DualDecodeProbe::logLine(testCase.measures, DualDecodeProbe::decide(testCase.measures)),
                  testCase.line);
    }
}

TEST(DualDecodeProbe, CAgreesWithinHalfTheOverlapInTheSameProbeChunk) {
    const auto token = [](int id, int frame) {
        return DecodedToken{.token = id, .timestamp = frame, .confidence = 0.9f, .duration = 1};
    };
    // Each add is one probe chunk, and agreement pairs only tokens of the same id from the same
    // chunk that lie within the tolerance in frames.
    DualDecodeProbe::Reading a;
    a.add({token(7, 100), token(8, 110), token(9, 120)});
    a.add({token(10, 300)});
    DualDecodeProbe::Reading c;
    c.add({token(7, 112), token(8, 123), token(10, 300)});
    c.add({token(9, 120)});

    // A value of 2.0 gives a tolerance of 12 frames, the value passed to agreement below.
    EXPECT_EQ(DualDecodeProbe::agreementTolerance(2.0), 12);
    // Only id 7, 12 frames away, agrees: 8 is 13 frames away, 9 and 10 are in the other probe chunk.
    EXPECT_EQ(DualDecodeProbe::agreement(a, c, 12), 0.25f);
    // Reading a counts the tokens of both adds: 4 tokens, summing 4 × 0.9 = 3.6.
    EXPECT_EQ(a.count, 4);
    EXPECT_FLOAT_EQ(a.confidenceSum, 3.6f);
}

TEST(DualDecodeArbitration, AWarmUpIsDecodedInFrontOfItsChunkWithoutEmitting) {
    using Window = DualDecodeArbitration::ChunkWindow;
    // The expected windows put 1280 samples in a frame and 239360 samples (187 frames) in a chunk.
    // A warm-up takes at most 8960 samples, seven frames, so start 10240 reads from 1280: its
    // global offset is frame 1, and tokens count only after frame 8, its own start. Start 5120 has
    // only 5120 samples before it, so its warm-up is all of them and emission starts after frame
    // 4. The last chunk has 700000 − 622080 = 77920 samples, which rounds up to 61 frames.
    const struct {
        const char* name;
        Decision decision;
        std::int64_t totalSamples;
        std::int64_t warmup;
        std::optional<Window> window;
    } cases[] = {
        {"no warm-up at the start",
         {.start = 0, .useWarmupPrefix = true},
         700000,
         0,
         Window{.readStart = 0,
                .sampleCount = 239360,
                .actualAudioFrames = 187,
                .isLastChunk = false,
                .globalFrameOffset = 0,
                .emitTokensAfterGlobalFrame = std::nullopt,
                .initialTimeIndexOverride = std::nullopt}},
        {"the whole audio before the start",
         {.start = 5120, .useWarmupPrefix = true},
         700000,
         5120,
         Window{.readStart = 0,
                .sampleCount = 239360,
                .actualAudioFrames = 187,
                .isLastChunk = false,
                .globalFrameOffset = 0,
                .emitTokensAfterGlobalFrame = 4,
                .initialTimeIndexOverride = 0}},
        {"at most seven frames",
         {.start = 10240, .useWarmupPrefix = true},
         700000,
         8960,
         Window{.readStart = 1280,
                .sampleCount = 239360,
                .actualAudioFrames = 187,
                .isLastChunk = false,
                .globalFrameOffset = 1,
                .emitTokensAfterGlobalFrame = 8,
                .initialTimeIndexOverride = 0}},
        {"not asked for",
         {.start = 10240, .useWarmupPrefix = false},
         700000,
         0,
         Window{.readStart = 10240,
                .sampleCount = 239360,
                .actualAudioFrames = 187,
                .isLastChunk = false,
                .globalFrameOffset = 8,
                .emitTokensAfterGlobalFrame = std::nullopt,
                .initialTimeIndexOverride = std::nullopt}},
        {"the last chunk",
         {.start = 622080, .useWarmupPrefix = false},
         700000,
         0,
         Window{.readStart = 622080,
                .sampleCount = 77920,
                .actualAudioFrames = 61,
                .isLastChunk = true,
                .globalFrameOffset = 486,
                .emitTokensAfterGlobalFrame = std::nullopt,
                .initialTimeIndexOverride = std::nullopt}},
        {"no audio of its own", {.start = 700000, .useWarmupPrefix = false}, 700000, 0, std::nullopt},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        // chunkWindow gets the warm-up from warmupSamples, the chunk size of 239360 and the total
        // length; a start at the very end of the audio gives no window.
        const std::int64_t warmup = DualDecodeArbitration::warmupSamples(testCase.decision);
        EXPECT_EQ(warmup, testCase.warmup);
        EXPECT_EQ(DualDecodeArbitration::chunkWindow(testCase.decision.start, warmup, 239360, testCase.totalSamples),
                  testCase.window);
    }
}

// A decoder that answers from a table of (start, warm-up) and records what it was asked, in order.
class ScriptedChunks {
public:
    // The default answer, 10 tokens at 0.5, makes every grid read alike, so the probe keeps A.
    std::function<Tokens(const std::pair<std::int64_t, std::int64_t>&)> answer = [](const auto&) {
        return tokens(10, 0.5f);
    };
    // Every decode request in call order; answer is given the newest entry.
    std::vector<std::pair<std::int64_t, std::int64_t>> calls;

    // The decoder captures this, so the ScriptedChunks must outlive every arbitration built from
    // it.
    DualDecodeArbitration::DecodeChunk decoder() {
        return [this](std::int64_t start, std::int64_t warmup) {
            calls.emplace_back(start, warmup);
            return answer(calls.back());
        };
    }
};

DualDecodeArbitration arbitration(DualDecodeArbitration::Grids grids, ScriptedChunks& chunks) {
    // Logs under the ChunkProcessor name, where the tests' RecordingLogSink looks for the probe
    // line.
    return DualDecodeArbitration(std::move(grids), 12, chunks.decoder(), AppLogger("ChunkProcessor"));
}

TEST(DualDecodeArbitration, TheProbeDecodesOnlyTheChunksWhoseInputDiffersFromA) {
    ScriptedChunks chunks;
    // B asks for warm-ups at 5120 (all 5120 samples before it) and 10240 (the full 8960), so B's
    // input differs from A's at those steps. C matches A at 5120 and has its own 15000. Equal
    // inputs are decoded only once.
    const auto run = arbitration({.a = starts({0, 5120, 10240, 20480, 30720}),
                                  .b = {starts({0})[0], warmingUp(5120), warmingUp(10240), starts({20480})[0]},
                                  .c = starts({0, 5120, 15000})},
                                 chunks);

    // The run is given no progress callback; all answers are alike, so A is kept and its 30720
    // chunk follows the probe.
    const auto results = run.run({});

    // Chunk 0; probe step 1 (C equals A); step 2; step 3 (B equals A, C has no chunk 3); the rest of grid A.
    const std::vector<std::pair<std::int64_t, std::int64_t>> expected{
        {0, 0}, {5120, 0}, {5120, 5120}, {10240, 0}, {10240, 8960}, {15000, 0}, {20480, 0}, {30720, 0},
    };
    EXPECT_EQ(chunks.calls, expected);
    // Five results, one per chunk of the chosen grid A.
    EXPECT_EQ(results.size(), 5u);
}

// A finds 10 tokens per probe chunk at confidence 0.5, B (decoded with warm-ups) 7 at 0.75: B is chosen. Its probe
// chunks are taken as decoded and its fifth chunk follows; progress counts grid A's four chunks.
TEST(DualDecodeArbitration, ProgressCountsGridAWhateverGridIsChosen) {
    // B repeats A's starts and adds 800000, giving five chunks to A's four. Its warm-ups make its
    // input differ from A's at every probe step.
    const DualDecodeArbitration::Grids grids{
        .a = starts({0, 200000, 400000, 600000}),
        .b = {starts({0})[0], warmingUp(200000), warmingUp(400000), warmingUp(600000), warmingUp(800000)},
        .c = starts({0, 200000, 400000, 600000}),
    };
    // Any request with a warm-up is one of B's, so B reads 7 tokens at 0.75 and A and C read 10 at
    // 0.5.
    const auto answer = [](const std::pair<std::int64_t, std::int64_t>& call) {
        return call.second > 0 ? tokens(7, 0.75f) : tokens(10, 0.5f);
    };
    const testsupport::RecordingLogSink sink;
    ScriptedChunks withProgress;
    withProgress.answer = answer;
    std::vector<double> progress;

    const auto results = arbitration(grids, withProgress).run([&](double value) { progress.push_back(value); });

    // 0.25 after chunk 0, one of A's four; 1.0 after the three probe steps; 1.0 again after B's
    // fifth chunk.
    EXPECT_EQ(progress, (std::vector<double>{0.25, 1.0, 1.0}));
    ASSERT_EQ(results.size(), 5u);
    EXPECT_EQ(results[0].size(), 10u);
    for (std::size_t chunk = 1; chunk < results.size(); ++chunk) {
        EXPECT_EQ(results[chunk].size(), 7u) << chunk;
    }
    // The last decode is B's fifth chunk, with the full 8960-sample warm-up.
    EXPECT_EQ(withProgress.calls.back(), (std::pair<std::int64_t, std::int64_t>{800000, 8960}));
    // Over three probe chunks A and C each read 30 tokens and B reads 21, so B/A = 0.7.
    EXPECT_EQ(sink.messages("ChunkProcessor"),
              std::vector<std::string>{"[dual-decode probe] A=(n=30, conf=0.5) B=(n=21, conf=0.75) C=(n=30, conf=0.5) "
                                       "B/A=0.7 C/A=1.0 C-agree=1.0 -> B"});
    // A run without a callback must make the same requests and give the same results, so progress
    // reporting does not change the work done.
    ScriptedChunks withoutProgress;
    withoutProgress.answer = answer;
    EXPECT_EQ(arbitration(grids, withoutProgress).run({}), results);
    EXPECT_EQ(withoutProgress.calls, withProgress.calls);
}

TEST(DualDecodeArbitration, GridAOfOneChunkNeedsNoProbe) {
    const testsupport::RecordingLogSink sink;
    ScriptedChunks chunks;
    std::vector<double> progress;
    platform::core::CancellationSource cancelled;
    // The token is cancelled before the run, yet with one chunk in A the run returns normally
    // after its single decode, and C's second chunk is never read.
    cancelled.cancel();
    const platform::core::Task::Scope scope(cancelled.token());

    const auto results =
        arbitration({.a = starts({0}), .b = starts({0}), .c = starts({0, 207360})}, chunks).run([&](double value) {
            progress.push_back(value);
        });

    EXPECT_EQ(results, std::vector<Tokens>{tokens(10, 0.5f)});
    EXPECT_EQ(chunks.calls, (std::vector<std::pair<std::int64_t, std::int64_t>>{{0, 0}}));
    EXPECT_EQ(progress, std::vector<double>{1.0});
    // No probe runs, but the empty probe line is still logged.
    EXPECT_EQ(sink.messages("ChunkProcessor"), std::vector<std::string>{emptyProbeLine});
}

// Grid A of six chunks, which B and C repeat, so every decode is one of A's.
TEST(DualDecodeArbitration, CancellationIsNoticedBeforeTheProbeBetweenItsStepsAndBeforeEveryLaterChunk) {
    // cancelledDuring is the zero-based decode that cancels the token; decodes is how many
    // requests were made before the run stopped.
    const struct {
        const char* name;
        std::size_t cancelledDuring;
        std::size_t decodes;
        bool throws;
    } cases[] = {
        {"chunk 0", 0, 1, true},       {"the first probe step", 1, 2, true}, {"the last probe step", 3, 4, true},
        {"a later chunk", 4, 5, true}, {"the last chunk", 5, 6, false},
    };
    const auto grid = starts({0, 200000, 400000, 600000, 800000, 1000000});
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        platform::core::CancellationSource source;
        const platform::core::Task::Scope scope(source.token());
        ScriptedChunks chunks;
        // Cancels inside decode number cancelledDuring + 1, so the check after that decode decides
        // whether any further decode happens.
        chunks.answer = [&](const auto&) {
            if (chunks.calls.size() == testCase.cancelledDuring + 1) {
                source.cancel();
            }
            return tokens(10, 0.5f);
        };
        const auto run = arbitration({.a = grid, .b = grid, .c = grid}, chunks);

        // Cancelling during the last chunk leaves no later check to throw, so all six results come
        // back.
        if (testCase.throws) {
            EXPECT_THROW(run.run({}), platform::core::CancellationError);
        } else {
            EXPECT_EQ(run.run({}).size(), 6u);
        }
        EXPECT_EQ(chunks.calls.size(), testCase.decodes);
    }
}

class DualDecodeEndToEndTest : public ::testing::Test {
protected:
    // Builds an AsrManager with dual-decode arbitration on, no mel chunk context and no emission
    // delay, over recording models whose decoded windows can be read back through
    // recordingWindows.
    std::shared_ptr<AsrManager> arbitratingManager(const AsrManagerTestModels::Vocabulary& vocabulary) {
        ASRConfig config;
        config.melChunkContext = false;
        config.dualDecodeArbitration = true;
        config.emissionDelayFrames = 0;
        return AsrManager::create(config, models_.recordingModelSet(AsrModelVersion::v3, vocabulary));
    }

    // Wraps the audio in an ArrayAudioSampleSource and uses its length as the total sample count.
    static ChunkProcessor chunker(std::vector<float> audio) {
        const auto totalSamples = static_cast<std::int64_t>(audio.size());
        return standardChunkProcessor(std::make_shared<const ArrayAudioSampleSource>(std::move(audio)), totalSamples);
    }

    AsrManagerTestModels models_;
};

TEST_F(DualDecodeEndToEndTest, ARecordingOfOneChunkIsDecodedOnceAndOnlySorted) {
    const auto script = models_.scriptWords(5, 120, 9);
    const auto recogniser = arbitratingManager(script.vocabulary);
    const testsupport::RecordingLogSink sink;
    std::vector<double> progress;

    const ASRResult result = chunker(AsrManagerTestModels::recording(160000))
                                 .process(
                                     recogniser, std::chrono::steady_clock::now(),
                                     [&](double value) { progress.push_back(value); }, std::nullopt);

    EXPECT_EQ(result.text, script.text);
    // 160000 samples give a duration of 10.0 seconds, so the recording runs at 16000 samples a
    // second.
    EXPECT_DOUBLE_EQ(result.duration, 10.0);
    EXPECT_EQ(progress, std::vector<double>{1.0});
    // The empty probe line is logged even though a single chunk needs no probe.
    EXPECT_EQ(sink.messages("ChunkProcessor"),
              (std::vector<std::string>{"ChunkProcessor using worker pool of size 4", emptyProbeLine}));
    // One window covering all 160000 samples shows the chunk was decoded once.
    const auto windows = models_.recordingWindows();
    ASSERT_EQ(windows.size(), 1u);
    EXPECT_EQ(windows[0].audioLength, 160000);
}

// A pause at frames 150 to 155 draws grid A's second start to frame 151, while grid C starts it at frame 162;
// later starts agree. Every chunk is decoded by the recogniser passed in, one after another.
TEST_F(DualDecodeEndToEndTest, TheProbeReadsGridsAAndCAndTheChosenGridIsMerged) {
    auto audio = AsrManagerTestModels::recording(700000);
    std::fill(audio.begin() + 150 * 1280, audio.begin() + 156 * 1280, 0.0f);
    auto script = models_.scriptWords(5, 149, 9);
    const auto rest = models_.scriptWords(158, 530, 9);
    // The vocabulary covers the words before and after the pause, so the expected text is both
    // scripts joined by a space.
    script.vocabulary.insert(rest.vocabulary.begin(), rest.vocabulary.end());
    const auto recogniser = arbitratingManager(script.vocabulary);
    const testsupport::RecordingLogSink sink;
    std::vector<double> progress;

    const ASRResult result = chunker(std::move(audio))
                                 .process(
                                     recogniser, std::chrono::steady_clock::now(),
                                     [&](double value) { progress.push_back(value); }, std::nullopt);

    EXPECT_EQ(result.text, script.text + " " + rest.text);
    // Grid A has four chunks (frames 0, 151, 324 and 486): progress is 0.25 after chunk 0 and 1.0
    // after the probe.
    EXPECT_EQ(progress, (std::vector<double>{0.25, 1.0}));
    std::vector<int> firstFrames;
    for (const auto& window : models_.recordingWindows()) {
        firstFrames.push_back(window.firstFrame);
        EXPECT_EQ(window.recogniser, recogniser->windowInference().predictionOptions().get());
    }
    // Five windows: A's four starts plus C's differing start at 162; no separate window for B
    // appears.
    EXPECT_EQ(firstFrames, (std::vector<int>{0, 151, 162, 324, 486}));
    const auto messages = sink.messages("ChunkProcessor");
    ASSERT_EQ(messages.size(), 2u);
    // The measures depend on the models, so only the start of the line and the choice of A are
    // checked.
    EXPECT_TRUE(messages[1].starts_with("[dual-decode probe] A=(n=")) << messages[1];
    EXPECT_TRUE(messages[1].ends_with(" -> A")) << messages[1];
}

} // namespace
} // namespace quorl
