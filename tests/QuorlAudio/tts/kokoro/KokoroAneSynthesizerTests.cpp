/*
 * Drives the Kokoro ANE synthesizer through a scripted repository whose stage kernels record every
 * call. The tests check how predicted durations become frame counts, and where the chain stops on
 * a bad voice pack, on oversized or non-finite durations, on a missing output, on a failing stage
 * and on cancellation. They also check which data types each stage is fed. repository.durations
 * scripts the durations postAlbert returns, and repository.callCounts() gives the number of calls
 * for each of the seven stages. Since the fixture loads the store in its constructor, those counts
 * come from synthesis alone.
 */
#include "QuorlAudio/tts/kokoro/KokoroAneSynthesizer.hpp"
#include "platform/core/CancellationToken.hpp"
#include "platform/core/Task.hpp"
#include "platform/ml/DataType.hpp"
#include "tests/QuorlAudio/tts/kokoro/KokoroTest.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace quorl::testing {
namespace {

using Kind = KokoroAneError::Kind;
using platform::ml::DataType;
using Counts = std::vector<std::size_t>;

class KokoroAneSynthesizerTest : public KokoroTest {
protected:
    // makeStore serves the scripted repository on the hub before the store is made, and loading
    // here keeps store loading out of every test body.
    KokoroAneSynthesizerTest() : store(makeStore(KokoroAneVariant::english)) { store->loadIfNeeded(); }

    // Five ids by default, which is why results report five encoder tokens and the attention mask
    // holds five ones. A new synthesizer is built on the shared store for each call, and the speed
    // of 1.25 is what postAlbert later receives.
    KokoroAneSynthesisResult synthesize(std::vector<std::int32_t> ids = {0, 1, 2, 3, 0}) {
        return KokoroAneSynthesizer(store).synthesize(
            {.inputIds = std::move(ids), .styleS = styleS, .styleTimbre = styleTimbre, .speed = 1.25F});
    }

    DataType inputType(KokoroAneStage stage, const std::string& name) {
        // Reads the element type of the named input from the stage's first recorded call, so at
        // least one synthesis must have run first.
        return repository.calls(stage).at(0).inputs.at(name).multiArrayValue()->dataType();
    }

    std::shared_ptr<KokoroAneModelStore> store;
    // Both style vectors must hold 128 values; shortening either one makes synthesis fail with
    // invalidVoicePack before any stage runs.
    std::vector<float> styleS = std::vector<float>(128, 0.5F);
    std::vector<float> styleTimbre = std::vector<float>(128, 0.25F);
};

TEST_F(KokoroAneSynthesizerTest, RoundsDurationsHalfAwayFromZeroWithAtLeastOneFrame) {
    // Each duration is rounded half away from zero and then raised to at least one. So 0.4 becomes
    // 0 then 1, 0.5 becomes 1, 1.5 becomes 2, 2.5 becomes 3, and -3.0 becomes -3 then 1. Alignment
    // therefore gets {1,1,2,3,1}, and the frames sum to 8.
    repository.durations = [](std::size_t) { return std::vector<float>{0.4F, 0.5F, 1.5F, 2.5F, -3.0F}; };

    const auto result = synthesize();

    EXPECT_EQ(inputValues(repository.calls(KokoroAneStage::alignment).at(0), "pred_dur"),
              (std::vector<double>{1, 1, 2, 3, 1}));
    EXPECT_EQ(result.acousticFrames, 8);
    EXPECT_EQ(result.encoderTokens, 5);
    EXPECT_EQ(result.sampleRate, 24000);
    // Eight frames of samplesPerFrame each; the expected duration of 32 samples at 24000 Hz below
    // ties that to four samples per frame.
    EXPECT_EQ(result.samples, std::vector<float>(8 * KokoroTestRepository::samplesPerFrame, 0.5F));
    EXPECT_EQ(result.durationSeconds(), 32.0 / 24000.0);
    // One call per stage: a single pass through the whole chain.
    EXPECT_EQ(repository.callCounts(), (Counts{1, 1, 1, 1, 1, 1, 1}));
    EXPECT_GT(result.timings.tail, 0.0);
}

TEST_F(KokoroAneSynthesizerTest, TwoThousandFramesPassAndOneMoreStopsBeforeTheAlignment) {
    // 1000 + 1000 is exactly the 2000-frame cap, which is still allowed.
    repository.durations = [](std::size_t) { return std::vector<float>{1000.0F, 1000.0F}; };
    EXPECT_EQ(synthesize().acousticFrames, 2000);

    // 1000.6 rounds to 1001, giving 2001 frames, one over the cap.
    repository.durations = [](std::size_t) { return std::vector<float>{1000.0F, 1000.6F}; };
    EXPECT_EQ(kokoroError([&] { synthesize(); }),
              kind(Kind::acousticFramesExceedCap,
                   "KokoroAne PostAlbert produced T_a=2001 frames > MAX_FRAMES=2000. Chunk the input."));
    // The first two counts grow to two while the rest stay at one, so the refused run made no call
    // past postAlbert.
    EXPECT_EQ(repository.callCounts(), (Counts{2, 2, 1, 1, 1, 1, 1}));
}

TEST_F(KokoroAneSynthesizerTest, DurationsThatAreNoFrameCountAreRefused) {
    // NaN, infinity and 3.0e9, which lies beyond the largest 32-bit signed integer, all fail the
    // same check.
    for (const float duration :
         {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(), 3.0e9F}) {
        repository.durations = [duration](std::size_t) { return std::vector<float>{1.0F, duration}; };
        const auto error = kokoroError([&] { synthesize(); });
        // rfind at position 0 tests that the message starts with this prefix, since the rest of
        // the message quotes the offending values.
        EXPECT_EQ(error.rfind(kind(Kind::unexpectedOutputShape, "KokoroAne stage 'postAlbert' returned unexpected "
                                                                "shape (expected finite durations within the 32-bit "
                                                                "range, got "),
                              0),
                  0u)
            << error;
    }
    // None of the refused runs reached alignment.
    EXPECT_TRUE(repository.calls(KokoroAneStage::alignment).empty());
}

TEST_F(KokoroAneSynthesizerTest, StyleVectorsOfTheWrongLengthFailBeforeAnyModel) {
    // Both vectors are 127 long, yet only style_s is named, so style_s is checked first.
    styleS.pop_back();
    styleTimbre.pop_back();
    EXPECT_EQ(kokoroError([&] { synthesize(); }),
              kind(Kind::invalidVoicePack, "KokoroAne voice pack is invalid: style_s must be length 128, got 127"));
    // With style_s back at 128, the style_timbre check is reached.
    styleS.push_back(0);
    EXPECT_EQ(
        kokoroError([&] { synthesize(); }),
        kind(Kind::invalidVoicePack, "KokoroAne voice pack is invalid: style_timbre must be length 128, got 127"));
    // The length checks run before any model call.
    EXPECT_EQ(repository.callCounts(), (Counts{0, 0, 0, 0, 0, 0, 0}));
}

TEST_F(KokoroAneSynthesizerTest, ATailWithoutAudioAndAFailingStageAreNamed) {
    // A tail that answers with no audio array is reported as a shape error naming the stage and
    // the missing output.
    repository.tailAnswersAudio = false;
    EXPECT_EQ(kokoroError([&] { synthesize(); }),
              kind(Kind::unexpectedOutputShape,
                   "KokoroAne stage 'tail' returned unexpected shape (expected MLMultiArray for 'audio', got nil)."));

    // Prediction errors are wrapped as predictionFailed, carrying the stage name and the original
    // message.
    repository.kernel(KokoroAneStage::prosody)
        .failPredictionsWith(std::make_exception_ptr(std::runtime_error("prosody broke")));
    EXPECT_EQ(kokoroError([&] { synthesize(); }),
              kind(Kind::predictionFailed, "KokoroAne stage 'prosody' failed: prosody broke"));
}

TEST_F(KokoroAneSynthesizerTest, CancellationStopsTheChainAndIsNeverAPredictionFailure) {
    platform::core::CancellationSource source;
    // The scope makes this token the current one for synthesis run on this thread, so cancelling
    // the source is seen by the synthesizer.
    const platform::core::Task::Scope scope(source.token());
    // Cancels from inside postAlbert's duration prediction, so the chain stops before alignment.
    repository.durations = [&source](std::size_t tokens) {
        source.cancel();
        return std::vector<float>(tokens, 1.0F);
    };
    EXPECT_THROW(synthesize(), platform::core::CancellationError);
    // Only the first two stages ran before the cancellation was noticed.
    EXPECT_EQ(repository.callCounts(), (Counts{1, 1, 0, 0, 0, 0, 0}));

    // A nested scope with a default token, so this run is not affected by the earlier cancelled
    // source.
    const platform::core::Task::Scope uncancelled{platform::core::CancellationToken()};
    repository.kernel(KokoroAneStage::noise)
        .failPredictionsWith(std::make_exception_ptr(platform::core::CancellationError()));
    EXPECT_THROW(synthesize(), platform::core::CancellationError);
    // The new run adds one call to each of the first five counters and none to the last two, so
    // the chain ends where the kernel threw.
    EXPECT_EQ(repository.callCounts(), (Counts{2, 2, 1, 1, 1, 0, 0}));
}

TEST_F(KokoroAneSynthesizerTest, EveryStageReceivesDenseArraysOfItsContractTypes) {
    synthesize();

    struct Expected {
        KokoroAneStage stage;
        const char* input;
        DataType type;
    };
    // Most inputs are float16, while the noise inputs and the tail's x_pre are float32. The same
    // style_timbre is float32 for noise but float16 for the vocoder.
    const std::vector<Expected> table{
        {KokoroAneStage::postAlbert, "bert_dur", DataType::float16},
        {KokoroAneStage::postAlbert, "speed", DataType::float16},
        {KokoroAneStage::alignment, "d", DataType::float16},
        {KokoroAneStage::alignment, "t_en", DataType::float16},
        {KokoroAneStage::prosody, "en", DataType::float16},
        {KokoroAneStage::noise, "F0_curve", DataType::float32},
        {KokoroAneStage::noise, "style_timbre", DataType::float32},
        {KokoroAneStage::vocoder, "N_pred", DataType::float16},
        {KokoroAneStage::vocoder, "style_timbre", DataType::float16},
        {KokoroAneStage::tail, "x_pre", DataType::float32},
    };
    for (const auto& [stage, input, type] : table) {
        EXPECT_EQ(inputType(stage, input), type) << rawValue(stage) << " " << input;
    }
    const auto alignment = repository.calls(KokoroAneStage::alignment).at(0);
    EXPECT_EQ(inputValues(alignment, "d"), (std::vector<double>{0, 1, 10, 11, 20, 21, 30, 31, 40, 41}));
    EXPECT_EQ(inputValues(repository.calls(KokoroAneStage::prosody).at(0), "en"),
              (std::vector<double>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
    // 1.25 is exact in float16, so the speed compares equal after conversion.
    EXPECT_EQ(inputValues(repository.calls(KokoroAneStage::postAlbert).at(0), "speed"), std::vector<double>{1.25});
    // One mask value for each input id.
    EXPECT_EQ(inputValues(repository.calls(KokoroAneStage::albert).at(0), "attention_mask"),
              std::vector<double>(5, 1.0));
}

} // namespace
} // namespace quorl::testing
