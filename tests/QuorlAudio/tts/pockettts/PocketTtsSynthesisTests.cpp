/*
 * Runs PocketTTS streaming and one-shot synthesis against the scripted kernels of
 * PocketTtsScriptedPackTest, then checks frame counts, kernel call counts, log lines and errors.
 * The fixture's logit hook scripts the end-of-speech logit for each step. Its gate hook receives
 * each step call's index and can block or throw there. Tests read the recorded calls of flowlm,
 * mimiDecoder and conditioner to see which state each chunk starts from.
 */
#include "QuorlAudio/tts/pockettts/PocketTtsSynthesis.hpp"

#include "QuorlAudio/foundation/AudioWAV.hpp"
#include "QuorlAudio/tts/frontend/AudioPostProcessor.hpp"
#include "QuorlAudio/tts/pockettts/PocketTTSError.hpp"
#include "QuorlAudio/tts/pockettts/PocketTtsModelStore.hpp"
#include "platform/core/CancellationToken.hpp"
#include "platform/core/Task.hpp"
#include "tests/QuorlAudio/tts/pockettts/PocketTtsScriptedPack.hpp"
#include "tests/support/ErrorText.hpp"
#include "tests/support/MultiArrayValues.hpp"
#include "tests/support/ScriptedKernel.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <future>
#include <thread>
#include <vector>

namespace quorl::PocketTtsSynthesizer {
namespace {

using platform::sys::LogType;
using testsupport::errorText;
using testsupport::ScriptedKernel;

class PocketTtsSynthesisTest : public PocketTtsScriptedPackTest {
protected:
    // Drains the whole stream, across every chunk, in the order it yields frames.
    std::vector<AudioFrame> frames(const SynthesisRequest& request) {
        std::vector<AudioFrame> all;
        for (auto& frame : synthesizeStreaming(request, trackedVoice())) {
            all.push_back(std::move(frame));
        }
        return all;
    }

    // Frame indices restart with each chunk, so this keeps only the indices of one chunk.
    std::vector<std::int64_t> frameIndices(const std::vector<AudioFrame>& all, std::int64_t chunk) const {
        std::vector<std::int64_t> indices;
        for (const auto& frame : all) {
            if (frame.chunkIndex == chunk) {
                indices.push_back(frame.frameIndex);
            }
        }
        return indices;
    }

    std::vector<std::string> lines(LogType type = LogType::info) const {
        return PocketTtsScriptedPackTest::lines("PocketTtsSynthesizer", type);
    }
};

// "-4.0" itself does not end speech; the first logit above it does, and the chunk keeps 1 + 2 frames more.
TEST_F(PocketTtsSynthesisTest, ChunkEndsTwoFramesAfterItsEndOfSpeechAllowance) {
    logit = [](std::size_t step) { return step == 4 ? -4.0 : (step >= 10 ? -3.9 : -10.0); };
    const auto all = frames({.text = "One two three four five six.", .seed = 1});
    // Step 10 is the end-of-speech step, so frames run to 10 + 1 + 2 = 12, which makes 13 frames.
    EXPECT_EQ(frameIndices(all, 0), (std::vector<std::int64_t>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}));
    EXPECT_EQ(all.front().chunkCount, 1);
    EXPECT_FALSE(all.front().utteranceIndex);
    // 1920 samples per frame at 24000 Hz is 80 ms.
    EXPECT_EQ(all.front().samples.size(), 1920U);
    // The step model runs once more than the decoder, and the decoder runs once per yielded frame.
    EXPECT_EQ(flowlm.calls().size(), 14U);
    EXPECT_EQ(mimiDecoder.calls().size(), 13U);
    const auto info = lines();
    EXPECT_NE(std::ranges::find(info, "Stream chunk 1 EOS at step 10"), info.end());
    EXPECT_NE(std::ranges::find(info, "Stream chunk 1/1: 'One two three four five six.'"), info.end());
}

// Each chunk starts a fresh cache from the voice; the codec's state runs on from the chunk before.
TEST_F(PocketTtsSynthesisTest, ChunkThatNeverEndsYieldsItsBudgetAndOnlyTheCodecStateCarriesOver) {
    // Two sentences with a five-token limit become two chunks. Neither chunk ends on its own, so
    // each yields 37 frames, the figure estimateMaxFrames gives for one word.
    const auto all = frames({.text = "Hi. Yo.", .seed = 1, .maxTokensPerChunk = 5});
    ASSERT_EQ(all.size(), 74U);
    EXPECT_EQ(frameIndices(all, 0).size(), 37U);
    EXPECT_EQ(frameIndices(all, 1).front(), 0);
    EXPECT_EQ(all.back().chunkIndex, 1);
    EXPECT_EQ(all.back().chunkCount, 2);
    const auto steps = flowlm.calls();
    const auto decodes = mimiDecoder.calls();
    // Step 37 opens chunk 2 at the same position as step 0, so the cache was rebuilt from the
    // voice.
    EXPECT_EQ(valuesOf(steps[37], "position0"), valuesOf(steps[0], "position0"));
    // The decoder's offset counts on from chunk 1's 37 frames instead of restarting at zero.
    EXPECT_EQ(valuesOf(decodes[37], "attn0_offset"), std::vector<double>{37});
    // The conditioner runs once per chunk.
    EXPECT_EQ(conditioner.calls().size(), 2U);
}

TEST_F(PocketTtsSynthesisTest, StreamsOfOneSeedGiveTheSameFrames) {
    // A constant logit makes every step's scripted value the same, so only the seed can change the
    // samples.
    logit = [](std::size_t) { return 0.0; };
    const auto first = frames({.text = "Hi.", .seed = 42});
    const auto second = frames({.text = "Hi.", .seed = 42});
    const auto other = frames({.text = "Hi.", .seed = 43});
    ASSERT_EQ(first.size(), 5U);
    for (std::size_t index = 0; index < first.size(); ++index) {
        EXPECT_EQ(first[index].samples, second[index].samples);
    }
    EXPECT_NE(first.front().samples, other.front().samples);
}

// The cache holds 512 positions: a chunk that reaches them ends there with a warning.
TEST_F(PocketTtsSynthesisTest, ChunkEndsWhenTheCacheIsFull) {
    // A 480-position prompt takes most of the 512-position cache, so running out of positions ends
    // the chunk instead of its budget.
    const auto voice = std::make_shared<const PocketTtsVoiceData>(PocketTtsVoiceData{
        .audioPrompt = std::vector<float>(480 * 1024, 0.5F), .promptLength = 480, .cacheSnapshot = std::nullopt});
    std::size_t count = 0;
    for (const auto& frame : synthesizeStreaming({.text = "Hi.", .seed = 1}, voice)) {
        EXPECT_EQ(frame.frameIndex, static_cast<std::int64_t>(count++));
    }
    const double start = valuesOf(flowlm.calls().front(), "position0").front();
    // The frames produced equal the positions left after the first step's position; a start of 480
    // would leave 32.
    EXPECT_EQ(static_cast<double>(count), 512 - start);
    EXPECT_EQ(lines(LogType::error),
              std::vector<std::string>{"Stream chunk 1 filled the KV cache's 512 positions at step " +
                                       std::to_string(count)});
}

// The stream is dropped while the second step runs, so the step after it is never started.
TEST_F(PocketTtsSynthesisTest, DroppingTheStreamCancelsItsGeneration) {
    auto entered = std::make_shared<std::promise<void>>();
    std::promise<void> dropped;
    auto released = dropped.get_future().share();
    // Call 1 signals the test and then blocks until the stream has been destroyed, so the drop
    // happens in the middle of a step.
    gate = [entered, released](std::size_t call) {
        if (call == 1) {
            entered->set_value();
            released.wait();
        }
    };
    {
        auto stream = synthesizeStreaming({.text = "One two three.", .seed = 1}, trackedVoice());
        EXPECT_TRUE(stream.next());
        // Wait until the second step is running before the stream leaves scope.
        entered->get_future().wait();
    }
    dropped.set_value();
    ASSERT_TRUE(tracedGenerationsEnded()) << "the generation never stopped";
    // Only the two started steps ran; the third step was never called.
    EXPECT_EQ(flowlm.calls().size(), 2U);
}

TEST_F(PocketTtsSynthesisTest, ACancelledConsumerEndsTheStreamNormally) {
    platform::core::CancellationSource cancellation;
    auto stream = synthesizeStreaming({.text = "Hi.", .seed = 1}, trackedVoice());
    // The token is already cancelled when the scope binds it, so next() ends the stream with
    // nullopt rather than throwing.
    cancellation.cancel();
    const platform::core::Task::Scope scope(cancellation.token());
    EXPECT_EQ(stream.next(), std::nullopt);
}

TEST_F(PocketTtsSynthesisTest, SynthesizeJoinsTheFramesAndEncodesWav) {
    logit = [](std::size_t) { return 0.0; };
    const auto all = frames({.text = "Hi.", .seed = 5});
    std::vector<float> joined;
    for (const auto& frame : all) {
        joined.insert(joined.end(), frame.samples.begin(), frame.samples.end());
    }
    // The one-shot call must give the streamed frames joined end to end.
    const auto plain = synthesize({.text = "Hi.", .seed = 5}, "alba");
    EXPECT_EQ(plain.samples, joined);
    EXPECT_EQ(plain.frameCount, 5);
    EXPECT_FALSE(plain.eosStep);
    // The WAV is built from those same samples at 24000 Hz.
    EXPECT_EQ(plain.audio, AudioWAV::data(joined, 24000, true));
    const auto deEssed = synthesize({.text = "Hi.", .seed = 5, .deEss = true}, "alba");
    // With deEss set, the expected samples go through the TTS post-processing with the -3.0 and
    // false passed here.
    AudioPostProcessor::applyTtsPostProcessing(joined, 24000, -3.0F, false);
    EXPECT_EQ(deEssed.samples, joined);
    const auto info = lines();
    // Five 1920-sample frames make 9600 samples, which at 24000 Hz is 0.40 s.
    EXPECT_NE(std::ranges::find(info, "Audio duration: 0.40s"), info.end());
}

TEST_F(PocketTtsSynthesisTest, AFailingStepEndsTheStreamWithItsErrorAfterTheFramesBefore) {
    gate = [](std::size_t call) {
        // Calls 0 and 1 succeed, so two frames arrive before the third call throws.
        if (call >= 2) {
            throw PocketTTSError::processingFailed("step broke");
        }
    };
    auto stream = synthesizeStreaming({.text = "Hi.", .seed = 1}, trackedVoice());
    EXPECT_TRUE(stream.next());
    EXPECT_TRUE(stream.next());
    // The step's error reaches the consumer with its text unchanged, and the one-shot call reports
    // the same text.
    EXPECT_EQ(errorText([&] { stream.next(); }), "Processing failed: step broke");
    EXPECT_EQ(errorText([&] { synthesize({.text = "Hi.", .seed = 1}, "alba"); }), "Processing failed: step broke");
}

TEST(PocketTtsSynthesisWithoutStore, EveryOperationNeedsTheBoundStore) {
    const SynthesisRequest request{.text = "Hi."};
    const auto voice = std::make_shared<const PocketTtsVoiceData>();
    // Both entry points, with the voice given by name or by data, fail when no store is bound.
    const std::vector<std::function<void()>> operations{
        [&] { synthesizeStreaming(request, "alba"); },
        [&] { synthesizeStreaming(request, voice); },
        [&] { synthesize(request, "alba"); },
        [&] { synthesize(request, voice); },
    };
    for (const auto& operation : operations) {
        EXPECT_EQ(errorText(operation), "Processing failed: PocketTtsSynthesizer requires a model store context.");
    }
}

TEST(PocketTtsSynthesisWithoutStore, AnUnloadedStoreIsRefusedAtSetup) {
    // A store built from default options has no constants loaded, so setup refuses it.
    const Context::Binding binding(std::make_shared<PocketTtsModelStore>(PocketTtsModelStore::Options{}));
    EXPECT_EQ(errorText([] { synthesizeStreaming({.text = "Hi."}, std::make_shared<const PocketTtsVoiceData>()); }),
              "Model PocketTTS constants not loaded not found");
}

} // namespace
} // namespace quorl::PocketTtsSynthesizer
