/*
 * Tests `PocketTtsSession` on the scripted English pack, over both roads: the KV-cache road (gpu
 * placement) and the stateful road (aneState placement). A session is made with a tracked voice,
 * fed texts by `enqueue`, closed by `finish` or `cancel`, and read through `frames()`. The tests
 * check frame order and count from the frames' utterance, chunk and frame indices. They check
 * model calls from the kernels' recorded calls and behaviour from the session's log lines. The
 * `logit`, `gate` and `edit` hooks of the base fixture set where speech ends, hold a chosen step,
 * or remove an output.
 */
#include "QuorlAudio/tts/pockettts/PocketTtsSession.hpp"

#include "QuorlAudio/models/ModelNamesSynthesis.hpp"
#include "QuorlAudio/tts/pockettts/PocketTtsSessionConstruction.hpp"
#include "QuorlAudio/tts/pockettts/PocketTtsSynthesis.hpp"
#include "platform/core/CancellationToken.hpp"
#include "platform/core/Task.hpp"
#include "tests/QuorlAudio/tts/pockettts/PocketTtsFixtures.hpp"
#include "tests/QuorlAudio/tts/pockettts/PocketTtsScriptedPack.hpp"
#include "tests/support/ErrorText.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace quorl::PocketTtsSynthesizer {
namespace {

using platform::sys::LogType;
using testsupport::errorText;
using testsupport::ScriptedKernel;
using Placement = PocketTtsModelPlacement;
using Lines = std::vector<std::string>;

// "<utterance>/<chunk>/<frame>" for every frame, in order.
std::vector<std::string> places(const std::vector<AudioFrame>& frames) {
    std::vector<std::string> all;
    for (const auto& frame : frames) {
        // A frame with no utterance index prints as -1.
        all.push_back(std::to_string(frame.utteranceIndex.value_or(-1)) + "/" + std::to_string(frame.chunkIndex) + "/" +
                      std::to_string(frame.frameIndex));
    }
    return all;
}

// "<utterance>/0/0" … "<utterance>/0/<count - 1>": one chunk's frames.
std::vector<std::string> chunkPlaces(std::int64_t utterance, std::int64_t count) {
    std::vector<std::string> all;
    for (std::int64_t frame = 0; frame < count; ++frame) {
        all.push_back(std::to_string(utterance) + "/0/" + std::to_string(frame));
    }
    return all;
}

std::vector<std::string> joined(std::vector<std::string> first, const std::vector<std::string>& second) {
    // Takes `first` by value, so neither argument is changed.
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

// Holds the model call of one index until released, and says when it has been reached.
class Hold {
public:
    explicit Hold(std::size_t index) : index_(index) {}

    void operator()(std::size_t call) {
        // Blocks only the chosen call: it signals that the call arrived, then waits for `release`.
        // Each promise can be set once, so each Hold serves one call.
        if (call == index_) {
            reached_.set_value();
            released_.wait();
        }
    }

    void waitUntilReached() { reachedFuture_.wait(); }
    void release() { release_.set_value(); }

private:
    std::size_t index_;
    std::promise<void> reached_;
    std::shared_future<void> reachedFuture_ = reached_.get_future().share();
    std::promise<void> release_;
    std::shared_future<void> released_ = release_.get_future().share();
};

class PocketTtsSessionTest : public PocketTtsScriptedPackTest {
protected:
    explicit PocketTtsSessionTest(Placement placement) : PocketTtsScriptedPackTest(placement) {}

    std::shared_ptr<PocketTtsSession> session(std::optional<std::uint64_t> seed = 1,
                                              std::shared_ptr<const PocketTtsVoiceData> voice = nullptr) {
        // By default, a tracked copy of the "alba" voice, so the fixture's destructor can check
        // that the generation released it.
        return makeSession(voice ? std::move(voice) : trackedVoice(),
                           {.temperature = 0.7F, .seed = seed, .language = PocketTtsLanguage::english});
    }

    static std::vector<AudioFrame> drain(const PocketTtsSession& session) {
        std::vector<AudioFrame> all;
        // Reads until the stream ends. It returns only after `finish`, `cancel` or an error ends
        // the frames.
        for (auto& frame : session.frames()) {
            all.push_back(std::move(frame));
        }
        return all;
    }

    std::vector<AudioFrame> spoken(const std::vector<std::string>& texts, std::optional<std::uint64_t> seed = 1) {
        const auto running = session(seed);
        for (const auto& text : texts) {
            running->enqueue(text);
        }
        running->finish();
        return drain(*running);
    }

    // The flow-LM steps, or the stateful model's frame calls.
    std::vector<ScriptedKernel::Call> steps() const {
        // On the cache road every flow-LM call is a step. On the stateful road only the state
        // model's generate calls are, and its prefill calls are left out.
        if (!isStateful()) {
            return flowlm.calls();
        }
        std::vector<ScriptedKernel::Call> frames;
        for (auto& call : state.calls()) {
            if (call.configuration.functionName == ModelNames::PocketTTS::StateFunction::generate) {
                frames.push_back(std::move(call));
            }
        }
        return frames;
    }

    // The noise of every decoded frame (every step on the stateful road), in order.
    std::vector<std::vector<double>> noise() const {
        std::vector<std::vector<double>> all;
        // On the stateful road the noise goes into the step itself. On the cache road it goes into
        // the flow decoder, which runs once per decoded frame.
        for (const auto& call : isStateful() ? steps() : flowDecoder.calls()) {
            all.push_back(valuesOf(call, "latent_init"));
        }
        return all;
    }

    Lines sessionLines(LogType type = LogType::info) const { return lines("PocketTtsSession", type); }

    bool isStateful() const { return store->placement() == Placement::aneState; }
};

class PocketTtsSessionRoadTest : public PocketTtsSessionTest, public ::testing::WithParamInterface<Placement> {
protected:
    PocketTtsSessionRoadTest() : PocketTtsSessionTest(GetParam()) {}
};

class PocketTtsCacheSessionTest : public PocketTtsSessionTest {
protected:
    PocketTtsCacheSessionTest() : PocketTtsSessionTest(Placement::gpu) {}
};

class PocketTtsStateSessionTest : public PocketTtsSessionTest {
protected:
    PocketTtsStateSessionTest() : PocketTtsSessionTest(Placement::aneState) {}
};

INSTANTIATE_TEST_SUITE_P(BothRoads, PocketTtsSessionRoadTest, ::testing::Values(Placement::gpu, Placement::aneState),
                         [](const auto& info) {
                             // Test names get the suffix "cache" for the gpu placement and "state"
                             // for every other.
                             return std::string(rawValue(info.param) == "gpu" ? "cache" : "state");
                         });

TEST_P(PocketTtsSessionRoadTest, FinishingWithNothingEnqueuedEndsTheFramesAtOnce) {
    const auto running = session();
    running->finish();
    EXPECT_TRUE(drain(*running).empty());
    // No model step runs when nothing was enqueued.
    EXPECT_TRUE(steps().empty());
}

// Blank texts are no utterances; each utterance's chunks and each chunk's frames count from 0.
TEST_P(PocketTtsSessionRoadTest, UtterancesAreSpokenInOrderAndBlankTextsSkipped) {
    // A logit of 0 ends speech at each chunk's first step, so each short chunk yields its 5-frame
    // allowance.
    logit = [](std::size_t) { return 0.0; };
    const auto frames = spoken({" \n ", "Hi.", "\t", "Yo."});
    // " \n " and "\t" add no utterance, so "Hi." is utterance 0 and "Yo." is utterance 1, each
    // with one chunk of frames 0–4.
    EXPECT_EQ(places(frames), joined(chunkPlaces(0, 5), chunkPlaces(1, 5)));
    EXPECT_EQ(frames.front().chunkCount, 1);
    EXPECT_EQ(frames.front().samples.size(), 1920U);
    const auto info = sessionLines();
    // Only the two non-blank texts are logged as enqueued.
    EXPECT_EQ(std::ranges::count_if(info, [](const auto& line) { return line.starts_with("Session enqueued"); }), 2);
    EXPECT_NE(std::ranges::find(info, "Session enqueued 'Yo.', 1 chunk(s)"), info.end());
}

// A long chunk keeps 1 + 2 frames after the step that ends speech, a short one 3 + 2; the step after them is
// taken but not decoded.
TEST_P(PocketTtsSessionRoadTest, AChunkEndsItsAllowanceAfterEndOfSpeech) {
    // Chunk 0 gives 10 frames before its end-of-speech step at call 10, plus its allowance of 3,
    // making 13 frames and one undecoded step (14 steps, calls 0–13). Call 24 is therefore chunk
    // 1's step 10, giving 10 + 5 = 15 frames and 16 steps.
    logit = [](std::size_t call) { return call == 10 || call == 24 ? 0.0 : -10.0; };
    const auto frames = spoken({"One two three four five six.", "One two three."});
    EXPECT_EQ(places(frames), joined(chunkPlaces(0, 13), chunkPlaces(1, 15)));
    EXPECT_EQ(steps().size(), 14U + 16U);
    // The Mimi decoder runs once per frame: 13 + 15 = 28.
    EXPECT_EQ(mimiDecoder.calls().size(), 28U);
    const auto info = sessionLines();
    const std::string road = isStateful() ? " (state)" : "";
    // The same line appears for both chunks, because each ended at its own step 10.
    EXPECT_EQ(std::ranges::count(info, "Session chunk 0" + road + " EOS at step 10"), 2);
}

TEST_P(PocketTtsSessionRoadTest, TextsAfterFinishOrCancelAreNeverSpoken) {
    const auto finished = session();
    finished->enqueue("Hi.");
    finished->finish();
    // Enqueued after `finish`, "Yo." adds nothing, so only utterance 0 is heard.
    finished->enqueue("Yo.");
    // With the default logit of -10, speech never ends, and "Hi." yields 37 frames.
    EXPECT_EQ(places(drain(*finished)), chunkPlaces(0, 37));

    const auto cancelled = session();
    cancelled->cancel();
    cancelled->enqueue("Hi.");
    EXPECT_TRUE(drain(*cancelled).empty());
    // The cancelled session adds no step, so all 37 recorded steps belong to the first session.
    EXPECT_EQ(steps().size(), 37U);
}

TEST_P(PocketTtsSessionRoadTest, OneSeedGivesTheSameNoiseAndFrames) {
    logit = [](std::size_t) { return 0.0; };
    const auto first = spoken({"Hi."}, 7);
    const auto firstNoise = noise();
    // Kernel calls accumulate across sessions, so the second run's noise is the second half of
    // `bothNoise`.
    const auto second = spoken({"Hi."}, 7);
    const auto bothNoise = noise();
    ASSERT_EQ(bothNoise.size(), 2 * firstNoise.size());
    EXPECT_TRUE(std::equal(firstNoise.begin(), firstNoise.end(), bothNoise.begin() + firstNoise.size()));
    ASSERT_EQ(first.size(), second.size());
    for (std::size_t index = 0; index < first.size(); ++index) {
        EXPECT_EQ(first[index].samples, second[index].samples);
    }
    // A different seed changes at least the last frame's noise.
    spoken({"Hi."}, 8);
    EXPECT_NE(noise().back(), bothNoise.back());
}

// Cancelled while its third step runs, the session lets that step finish and decode, and returns only once the
// generation has ended.
TEST_P(PocketTtsSessionRoadTest, CancellingMidChunkFinishesTheStepAndWaitsForTheGeneration) {
    // Index 2 is the third step. It blocks inside the model until `release`.
    Hold hold(2);
    gate = [&hold](std::size_t call) { hold(call); };
    const auto running = session();
    running->enqueue("One two three.");
    running->enqueue("Four five.");
    hold.waitUntilReached();
    std::atomic<bool> returned = false;
    // `cancel` runs on another thread because it must block while the held step is still running.
    auto cancelling = std::async(std::launch::async, [&] {
        running->cancel();
        returned = true;
    });
    // 50 ms gives `cancel` the chance to return too early, which the next check would catch.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(returned) << "cancel returned while a step was still running";
    hold.release();
    cancelling.get();
    // The held step finishes and is decoded, but no further step starts, and "Four five." is never
    // spoken.
    EXPECT_EQ(steps().size(), 3U);
    EXPECT_EQ(places(drain(*running)), chunkPlaces(0, 3));
}

// The flow-LM step answers no end-of-speech logit, or the stateful model no "is_eos", at the third step.
TEST_P(PocketTtsSessionRoadTest, AMissingOutputEndsTheFramesWithItsErrorAndDropsLaterTexts) {
    // Removes both names, so the same edit breaks whichever road is running. Each road reads only
    // one of them.
    edit = [](std::size_t call, ScriptedKernel::Outputs& outputs) {
        if (call == 2) {
            outputs.erase("eos_logit");
            outputs.erase("is_eos");
        }
    };
    const auto running = session();
    running->enqueue("Hi.");
    auto frames = running->frames();
    EXPECT_TRUE(frames.next());
    // Steps 0 and 1 yield frames. The error of step 2 is thrown from the third `next`.
    EXPECT_TRUE(frames.next());
    EXPECT_EQ(errorText([&] { frames.next(); }),
              isStateful() ? "missingOutput(is_eos)" : "Processing failed: Missing flowlm_step EOS logit");
    // This text comes after the failure, so it is dropped. The step count stays at 3.
    running->enqueue("Yo.");
    running->cancel();
    EXPECT_EQ(steps().size(), 3U);
}

// A voice of 480 prompt frames leaves the chunk 31 positions or fewer: the chunk ends when the cache is full.
TEST_P(PocketTtsSessionRoadTest, AChunkEndsWhenTheCacheIsFull) {
    // A prompt of 480 frames leaves the chunk at most the rest of the cache's 512 positions.
    const auto voice = std::make_shared<const PocketTtsVoiceData>(PocketTtsVoiceData{
        .audioPrompt = std::vector<float>(480 * 1024, 0.5F), .promptLength = 480, .cacheSnapshot = std::nullopt});
    const auto running = session(1, voice);
    running->enqueue("Hi.");
    running->finish();
    const auto frames = drain(*running);
    // The first step's position is where generation starts. The frame count then equals 512 minus
    // that position, with one frame per remaining position.
    const auto start = valuesOf(steps().front(), isStateful() ? "position" : "position0").front();
    ASSERT_EQ(static_cast<double>(frames.size()), 512 - start);
    const std::string road = isStateful() ? " (state)" : "";
    EXPECT_EQ(sessionLines(LogType::error),
              Lines{"Session chunk 0" + road + " filled the KV cache's 512 positions at step " +
                    std::to_string(frames.size())});
}

TEST_F(PocketTtsCacheSessionTest, AShippedVoiceIsPrefilledWithoutAModelAndAClonedOneInOneCall) {
    // A shipped voice needs no conditioner call and is prefilled without a model.
    session()->cancel();
    EXPECT_TRUE(conditioner.calls().empty());
    const auto cloned = std::make_shared<const PocketTtsVoiceData>(PocketTtsVoiceData{
        .audioPrompt = std::vector<float>(125 * 1024, 0.5F), .promptLength = 125, .cacheSnapshot = std::nullopt});
    session(1, cloned)->cancel();
    // The cloned voice is prefilled in exactly one conditioner call.
    ASSERT_EQ(conditioner.calls().size(), 1U);
    const auto prefill = conditioner.calls().front();
    // 126 is 1 start-embedding row plus the 125 prompt rows.
    EXPECT_EQ(valuesOf(prefill, "valid_len"), std::vector<double>{126});
    const auto conditioning = valuesOf(prefill, "conditioning");
    // Index 1023 ends the start embedding's row of 1.0 values, and index 1024 begins the prompt's
    // 0.5 values.
    EXPECT_EQ(conditioning[1023], 1.0);
    EXPECT_EQ(conditioning[1024], 0.5);
    EXPECT_EQ(lines("PocketTtsSynthesizer", LogType::info),
              (Lines{"Session voice prefill at position 10", "Session voice prefill at position 126"}));
}

// Every chunk restores the voice converted once, then prefills only its own text.
TEST_F(PocketTtsStateSessionTest, TheVoiceSnapshotIsMadeOnceAndRestoredForEveryChunk) {
    logit = [](std::size_t) { return 0.0; };
    spoken({"Hi.", "Yo."});
    const auto info = sessionLines();
    // The snapshot is made once per session, not once per chunk.
    EXPECT_EQ(std::ranges::count(info, "Session state voice snapshot ready at position 10"), 1);
    std::vector<double> prefillStarts;
    for (const auto& call : state.calls()) {
        if (call.configuration.functionName == ModelNames::PocketTTS::StateFunction::prefill) {
            prefillStarts.push_back(valuesOf(call, "position").front());
        }
    }
    // Each chunk's text prefill starts at 10, the position where the restored snapshot leaves off.
    EXPECT_EQ(prefillStarts, (std::vector<double>{10, 10}));
    EXPECT_NE(std::ranges::find_if(
                  info, [](const auto& line) { return line.starts_with("State KV prefilled to position "); }),
              info.end());
}

// The stateful road builds a cloned voice's cache on the first chunk: without the start embedding that
// chunk fails, where the cache road refuses the session outright.
TEST_F(PocketTtsStateSessionTest, AClonedVoiceWithoutItsStartEmbeddingFailsOnItsFirstChunk) {
    // Removed before the store is built, so the fresh store below loads a pack with no start
    // embedding.
    std::filesystem::remove(english / "constants_bin" / "bos_before_voice.bin");
    const auto bare = std::make_shared<PocketTtsModelStore>(PocketTtsModelSelection{
        .language = PocketTtsLanguage::english, .directory = folder / "cache", .placement = Placement::aneState});
    bare->loadIfNeeded();
    // This binding replaces the fixture's own while it lives, so the session below uses the bare
    // store.
    const Context::Binding inner(bare);
    const auto cloned = std::make_shared<const PocketTtsVoiceData>(PocketTtsVoiceData{
        .audioPrompt = std::vector<float>(3 * 1024, 0.5F), .promptLength = 3, .cacheSnapshot = std::nullopt});
    const auto running = session(1, cloned);
    running->enqueue("Hi.");
    EXPECT_EQ(errorText([&] { drain(*running); }),
              "Processing failed: PocketTTS cloned-voice prefill requires bos_before_voice constant. Re-download the "
              "language pack.");
    // The failure comes before any generate call.
    EXPECT_TRUE(steps().empty());
}

// Cancelling its reading, or dropping the stream with the session, stops the generation as `cancel` would.
TEST_F(PocketTtsStateSessionTest, AConsumerThatStopsReadingStopsTheGeneration) {
    for (const bool dropSession : {false, true}) {
        // One pass cancels the reading through the current task at step 1. The other drops the
        // session at step 4.
        HoldUntilCancelled hold(dropSession ? 4 : 1);
        gate = [&hold](std::size_t call) { hold(call); };
        auto running = session();
        running->enqueue("One two three.");
        {
            auto frames = running->frames();
            EXPECT_TRUE(frames.next());
            hold.waitUntilReached();
            if (dropSession) {
                // Dropping the only session handle ends its generation while the stream is still
                // held.
                running.reset();
            } else {
                platform::core::CancellationSource cancellation;
                cancellation.cancel();
                // `next` runs inside a task whose token is already cancelled, so it returns no
                // frame and stops the generation.
                const platform::core::Task::Scope scope(cancellation.token());
                EXPECT_EQ(frames.next(), std::nullopt);
            }
        }
        ASSERT_TRUE(tracedGenerationsEnded()) << "the generation never stopped";
        // The generation ends with the held step: 2 steps when held at index 1, and 5 when held at
        // index 4.
        EXPECT_EQ(steps().size(), dropSession ? 5U : 2U);
        // The gate refers to `hold`, which dies at the end of this pass, so it is cleared before
        // that happens.
        gate = nullptr;
    }
}

// The drop returns only once the generation has let go of its held step; the frames made before it stay readable.
TEST_P(PocketTtsSessionRoadTest, DroppingAnUnfinishedSessionEndsItsGenerationBeforeReturning) {
    // Shared with the gate, which a generation that outlives the test would still call.
    const auto hold = std::make_shared<HoldUntilCancelled>(2);
    // The gate captures its own shared pointer, so the hold stays alive as long as anything can
    // still call it.
    gate = [hold](std::size_t call) { (*hold)(call); };
    auto running = session();
    auto frames = running->frames();
    running->enqueue("One two three.");
    hold->waitUntilReached();
    // Destroying the session must wait until the held step's cancellation returned, so
    // `wasReleased` is already true on the next line.
    running.reset();
    ASSERT_TRUE(hold->wasReleased()) << "the generation outlived its session";
    std::vector<AudioFrame> made;
    for (auto& frame : frames) {
        made.push_back(std::move(frame));
    }
    // The frames of steps 0–2 are still read after the session is gone.
    EXPECT_EQ(places(made), chunkPlaces(0, 3));
}

TEST_F(PocketTtsStateSessionTest, StreamingSynthesisSpeaksTheTextThroughASession) {
    logit = [](std::size_t) { return 0.0; };
    std::vector<AudioFrame> frames;
    for (auto& frame :
         synthesizeStreaming({.text = "Hi.", .seed = 3, .language = PocketTtsLanguage::english}, trackedVoice())) {
        frames.push_back(std::move(frame));
    }
    EXPECT_EQ(places(frames), chunkPlaces(0, 5));
    // The stateful placement never calls the flow-LM step model.
    EXPECT_TRUE(flowlm.calls().empty());
    // Batch synthesis by voice name gives the same 5 frames as the streamed call.
    EXPECT_EQ(synthesize({.text = "Hi.", .seed = 3, .language = PocketTtsLanguage::english}, "alba").frameCount, 5);
}

} // namespace
} // namespace quorl::PocketTtsSynthesizer
