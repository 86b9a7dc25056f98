/*
 * Tests VadManager on blocks of 4096 samples against VadTestModel, whose scripted kernel records
 * every prediction's inputs. As these tests read it, the model's probability follows the block's
 * audio, and it returns the hidden state plus 1 and the cell state plus 2, so chained blocks show
 * how state is carried. Each block goes to the model as 64 context samples followed by 4096 audio
 * samples, with hidden and cell states of 128 values each, and the returned state feeds the next
 * block. The last two tests build the manager from a base folder and a hub instead, covering the
 * download and an offline hub.
 */
#include "tests/QuorlAudio/vad/VadTestModel.hpp"

#include "QuorlAudio/models/DownloadError.hpp"
#include "QuorlAudio/models/ModelHub.hpp"
#include "QuorlAudio/vad/VadError.hpp"
#include "QuorlAudio/vad/VadManager.hpp"

#include "tests/support/ErrorText.hpp"
#include "tests/support/HubEnvironment.hpp"
#include "tests/support/LoopbackHub.hpp"
#include "tests/support/MultiArrayValues.hpp"
#include "tests/support/RecordingLogSink.hpp"
#include "tests/support/ScopedEnvironment.hpp"
#include "tests/support/TemporaryFolder.hpp"

#include <gtest/gtest.h>

#include "platform/audio/AudioFormat.hpp"
#include "platform/audio/PCMBuffer.hpp"
#include "platform/net/Session.hpp"

#include <algorithm>
#include <cstddef>
#include <exception>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace quorl {
namespace {

using testsupport::errorText;
using testsupport::valuesOf;

// Reads one recorded call's named multi-array input as doubles.
std::vector<double> inputValues(const testsupport::ScriptedKernel::Call& call, const std::string& name) {
    return valuesOf(*call.inputs.at(name).multiArrayValue());
}

std::vector<double> repeated(std::size_t count, double value) { return std::vector<double>(count, value); }

// A block of `size` ramp samples (sample k is k / 10000) ending in `last`.
std::vector<float> rampEndingIn(std::size_t size, float last) {
    std::vector<float> block(size);
    for (std::size_t index = 0; index < size; ++index) {
        block[index] = static_cast<float>(index) / 10000.0f;
    }
    block.back() = last;
    return block;
}

class VadManagerTests : public ::testing::Test {
protected:
    testsupport::RecordingLogSink log;
    VadTestModel vad;
    // Built with the default config, whose threshold the threshold test expects at 0.85, and the
    // test model's already loaded model.
    VadManager manager{VadConfig::defaultConfig(), vad.model()};
};

TEST_F(VadManagerTests, TheFirstBlockSeesZeroContextAndStatesAndAShortBlockRepeatsItsLastSample) {
    const auto result = manager.processChunk(rampEndingIn(4000, 0.25f));

    const auto call = vad.kernel.calls().at(0);
    const auto audio = inputValues(call, "audio_input");
    // 4160 = 64 context samples + 4096 audio samples; the first block's context is all zero.
    ASSERT_EQ(audio.size(), 4160u);
    EXPECT_EQ(std::vector<double>(audio.begin(), audio.begin() + 64), repeated(64, 0.0));
    EXPECT_FLOAT_EQ(audio[64 + 3999], 0.25);
    // 4000 samples fall 96 short of 4096, so the last sample, 0.25, fills the rest.
    EXPECT_EQ(std::vector<double>(audio.begin() + 64 + 4000, audio.end()), repeated(96, 0.25));
    EXPECT_EQ(inputValues(call, "hidden_state"), repeated(128, 0.0));
    EXPECT_EQ(inputValues(call, "cell_state"), repeated(128, 0.0));
    // The new context is the last 64 samples sent, here all padding and so all 0.25; the states
    // come back as 0 + 1 and 0 + 2.
    EXPECT_EQ(result.outputState.context, std::vector<float>(64, 0.25f));
    EXPECT_EQ(result.outputState.hiddenState, std::vector<float>(128, 1.0f));
    EXPECT_EQ(result.outputState.cellState, std::vector<float>(128, 2.0f));
}

TEST_F(VadManagerTests, ALongBlockIsCutToItsFirst4096SamplesAndTheStateGoesIn) {
    // Only the first 4096 of 5000 samples are used, so index 4095 becomes the block's last sample.
    std::vector<float> block(5000, 0.5f);
    block[4095] = 0.75f;
    const VadState state{.hiddenState = std::vector<float>(128, 3.0f),
                         .cellState = std::vector<float>(128, 4.0f),
                         .context = std::vector<float>(64, 0.125f)};
    const auto result = manager.processChunk(block, state);

    const auto call = vad.kernel.calls().at(0);
    const auto audio = inputValues(call, "audio_input");
    EXPECT_EQ(std::vector<double>(audio.begin(), audio.begin() + 64), repeated(64, 0.125));
    EXPECT_EQ(audio.back(), 0.75);
    // The given state goes in as it is, and the hidden state returns as 3 + 1.
    EXPECT_EQ(inputValues(call, "hidden_state"), repeated(128, 3.0));
    EXPECT_EQ(inputValues(call, "cell_state"), repeated(128, 4.0));
    EXPECT_EQ(result.outputState.context.back(), 0.75f);
    EXPECT_EQ(result.outputState.hiddenState, std::vector<float>(128, 4.0f));
}

TEST_F(VadManagerTests, ABlockIsVoiceFromTheThresholdOn) {
    const struct {
        float probability;
        bool voice;
    } cases[] = {{0.84f, false}, {0.85f, true}, {0.9f, true}};
    for (const auto& c : cases) {
        const auto result = manager.processChunk(std::vector<float>(4096, c.probability));
        EXPECT_EQ(result.probability, c.probability);
        EXPECT_EQ(result.isVoiceActive, c.voice) << c.probability;
    }
}

TEST_F(VadManagerTests, ARecordingIsCutIntoBlocksThatCarryTheStateOn) {
    const struct {
        std::size_t samples;
        std::size_t blocks;
    } cases[] = {{10000, 3}, {4096, 1}, {0, 0}};
    for (const auto& c : cases) {
        EXPECT_EQ(manager.processAudioSamples(std::vector<float>(c.samples, 0.5f)).size(), c.blocks) << c.samples;
    }
    std::vector<float> samples(10000, 0.0f);
    // These samples start blocks two and three, and each block's probability follows its own
    // audio.
    samples[4096] = 0.6f;
    samples[8192] = 0.9f;
    const auto results = manager.process(std::span<const float>(samples));
    ASSERT_EQ(results.size(), 3u);
    EXPECT_EQ(results[1].probability, 0.6f);
    EXPECT_EQ(results[2].probability, 0.9f);
    // Three blocks carry the state on: hidden goes 0 → 1 → 2 → 3, and the last call received cell
    // 2 + 2 = 4.
    EXPECT_EQ(results[2].outputState.hiddenState, std::vector<float>(128, 3.0f));
    const auto calls = vad.kernel.calls();
    EXPECT_EQ(inputValues(calls.back(), "cell_state"), repeated(128, 4.0));
    // The last block's context is samples 8128 to 8191 of the recording, all zero.
    EXPECT_EQ(inputValues(calls.back(), "audio_input")[0], 0.0);
}

TEST_F(VadManagerTests, ABufferAlreadyAt16kHzMonoIsTakenAsItIs) {
    // Float32, 16 kHz, one channel, not interleaved: the 5000 frames are taken without conversion
    // and split into two blocks.
    const auto format = platform::audio::AudioFormat::make(platform::audio::CommonFormat::float32, 16000, 1, false);
    const auto buffer = platform::audio::PCMBuffer::make(*format, 5000);
    buffer->setFrameLength(5000);
    std::fill_n(buffer->floatChannelData()[0], 5000, 0.0f);
    buffer->floatChannelData()[0][4096] = 0.75f;
    const auto results = manager.process(*buffer);
    ASSERT_EQ(results.size(), 2u);
    EXPECT_EQ(results[1].probability, 0.75f);
}

TEST_F(VadManagerTests, OutputsAreFoundByTheirExactNameOrByALowerCaseSubstring) {
    // None of these names is the plain output name, but each holds it once lower-cased, for
    // example var_vad_output_7 contains vad_output.
    vad.probabilityOutput = "Var_VAD_Output_7";
    vad.hiddenOutput = "xNEW_HIDDEN_STATE";
    vad.cellOutput = "new_cell_state_out";
    const auto result = manager.processChunk(std::vector<float>(4096, 0.5f));
    EXPECT_EQ(result.probability, 0.5f);
    EXPECT_EQ(result.outputState.hiddenState, std::vector<float>(128, 1.0f));
    EXPECT_EQ(result.outputState.cellState, std::vector<float>(128, 2.0f));
}

TEST_F(VadManagerTests, AMissingOutputFailsTheBlockWithItsMessageAndLeavesTheManagerUsable) {
    const struct {
        const char* omitted;
        const char* log;
        const char* message;
    } cases[] = {
        {"vad_output", "No vad output found", "Model processing failed: Model processing failed: No VAD output"},
        {"new_hidden_state", "No new hidden state output found",
         "Model processing failed: Model processing failed: No new hidden state output"},
        {"new_cell_state", "No new cell state output found",
         "Model processing failed: Model processing failed: No new cell state output"},
    };
    for (const auto& c : cases) {
        // Each missing output logs its own line and then the thrown message, whose prefix appears
        // twice.
        vad.omittedOutputs = {c.omitted};
        EXPECT_EQ(errorText([&] { manager.processChunk(std::vector<float>(4096, 0.5f)); }), c.message);
        const auto lines = log.messages("VadManager");
        ASSERT_GE(lines.size(), 2u);
        EXPECT_EQ(lines[lines.size() - 2], c.log);
        EXPECT_EQ(lines.back(), c.message);
    }
    // After the failures an intact output set works again, so no failure left the manager stuck.
    vad.omittedOutputs = {};
    EXPECT_EQ(manager.processChunk(std::vector<float>(4096, 0.5f)).probability, 0.5f);
}

TEST_F(VadManagerTests, ShortStateOutputsAreReadAsFarAsTheyGoAndTheRestIsZero) {
    // Only 100 state values are returned, so the first 100 are read and the other 28 of the 128
    // stay 0.
    vad.stateWidth = 100;
    const auto result = manager.processChunk(std::vector<float>(4096, 0.5f));
    std::vector<float> hidden(128, 0.0f);
    std::fill_n(hidden.begin(), 100, 1.0f);
    EXPECT_EQ(result.outputState.hiddenState, hidden);
    EXPECT_EQ(result.outputState.cellState.size(), 128u);
}

TEST_F(VadManagerTests, APredictionFailureBecomesAProcessingFailure) {
    // The kernel's exception becomes a VadError of kind modelProcessingFailed carrying the
    // kernel's message unchanged.
    vad.kernel.failPredictionsWith(std::make_exception_ptr(std::runtime_error("kernel broke")));
    try {
        manager.processChunk(std::vector<float>(4096, 0.5f));
        FAIL() << "nothing thrown";
    } catch (const VadError& error) {
        EXPECT_EQ(error.kind(), VadError::Kind::modelProcessingFailed);
        EXPECT_EQ(error.message(), "kernel broke");
    }
}

TEST_F(VadManagerTests, AManagerWithoutAModelIsNotInitialized) {
    // A null model leaves the manager unavailable, and processChunk refuses instead of predicting.
    VadManager empty(VadConfig::defaultConfig(), std::shared_ptr<platform::ml::Model>());
    EXPECT_FALSE(empty.isAvailable());
    EXPECT_TRUE(manager.isAvailable());
    EXPECT_EQ(errorText([&] { empty.processChunk(std::vector<float>(10, 0.0f)); }), "VAD system not initialized");
    // The fixture's manager logged its construction with a model first.
    EXPECT_EQ(log.messages("VadManager").front(), "VAD initialized with provided model");
}

TEST(VadManagerLoadTests, TheModelIsFetchedIntoTheModelsFolderOfTheBaseFolder) {
    testsupport::ScopedEnvironment environment;
    testsupport::TemporaryFolder base;
    testsupport::LoopbackHub hub;
    testsupport::RecordingLogSink log;
    VadTestModel vad;
    // serve puts the model on the loopback hub and useLoopbackHub points the environment at it, so
    // ModelHub downloads come from there.
    VadTestModel::serve(hub);
    testsupport::useLoopbackHub(environment, hub);

    const ModelHub modelHub({.session = platform::net::Session::make()});

    // Constructing from a base folder downloads the bundle into base/Models/silero-vad and loads
    // it on the configured units.
    const VadManager manager(VadConfig{.computeUnits = platform::ml::ComputeUnits::cpuOnly}, base.path(), {}, modelHub);
    EXPECT_TRUE(manager.isAvailable());
    EXPECT_TRUE(std::filesystem::exists(base.path() / "Models" / "silero-vad" /
                                        "silero-vad-unified-256ms-v6.2.1.mlmodelc" / "model.json"));
    EXPECT_EQ(vad.kernel.loads().back().configuration.computeUnits, platform::ml::ComputeUnits::cpuOnly);
    const auto lines = log.messages("VadManager");
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "VAD model loaded successfully");
    EXPECT_TRUE(lines[1].starts_with("VAD system initialized in ")) << lines[1];
    EXPECT_TRUE(lines[1].ends_with("s")) << lines[1];
}

TEST(VadManagerLoadTests, TheCallersOfflineHubKeepsTheDownloadOffTheNetwork) {
    testsupport::ScopedEnvironment environment;
    testsupport::TemporaryFolder base;
    testsupport::LoopbackHub hub;
    VadTestModel::serve(hub);
    testsupport::useLoopbackHub(environment, hub);
    // With offline set, the constructor throws DownloadError without sending any request, even
    // though the files are served.
    const ModelHub offlineHub({.session = platform::net::Session::make(), .offline = true});

    EXPECT_THROW(VadManager(VadConfig::defaultConfig(), base.path(), {}, offlineHub), DownloadError);
    EXPECT_TRUE(hub.requests().empty());
}

} // namespace
} // namespace quorl
