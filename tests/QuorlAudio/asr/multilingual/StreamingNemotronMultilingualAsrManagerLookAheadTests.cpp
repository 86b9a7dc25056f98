/*
 * Tests look-ahead encoding, where a process call that covers several chunks runs the encoder for
 * later chunks before their turn. Each test loads a scripted variant through the stream-script
 * helpers, processes noise, and splits the encoder calls made after loading. Calls whose options
 * back no output count as runs made ahead. The tests check that look-ahead gives the same encoder
 * inputs as inline encoding, is skipped when its result could not be used, and that a failed
 * look-ahead run leaves the chunk to be encoded inline.
 */
#include "QuorlAudio/asr/multilingual/StreamingNemotronMultilingualAsrManager.hpp"

#include "MultilingualStreamScript.hpp"
#include "StreamingNemotronMultilingualAsrManagerProbe.hpp"
#include "platform/ml/StatefulModels.hpp"
#include "tests/support/MultiArrayValues.hpp"
#include "tests/support/RecordingLogSink.hpp"
#include "tests/support/ScopedEnvironment.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace quorl {
namespace {

using namespace multilingualstream;
using Probe = StreamingNemotronMultilingualAsrManagerProbe;
using Call = testsupport::ScriptedKernel::Call;
using testsupport::valuesOf;

// The inputs an encoder run was given, in a comparable form.
std::vector<std::vector<double>> encoderInputs(const Call& call) {
    // The six names are read in a fixed order. A missing input becomes an empty vector, so runs
    // from the two modes stay comparable element by element.
    std::vector<std::vector<double>> inputs;
    for (const char* name : {"mel", "mel_length", "cache_channel", "cache_time", "cache_len", "prompt_id"}) {
        inputs.push_back(call.inputs.contains(name) ? valuesOf(*call.inputs.at(name).multiArrayValue())
                                                    : std::vector<double>{});
    }
    return inputs;
}

// Encoder runs ahead of their chunk are the ones with default options: the stream's own back "encoded".
std::size_t aheadRuns(const std::vector<Call>& calls) {
    return static_cast<std::size_t>(std::count_if(
        calls.begin(), calls.end(), [](const Call& call) { return call.options.outputBackings.empty(); }));
}

class StreamingNemotronMultilingualAsrManagerLookAheadTest : public ::testing::Test {
protected:
    // These variables are unset so the triple-stage, token-preallocation and smart-spec paths run
    // with their defaults in every test.
    StreamingNemotronMultilingualAsrManagerLookAheadTest() {
        for (const char* name : {"QUORLAUDIO_ENABLE_SMART_SPECULATIVE", "QUORLAUDIO_DISABLE_TOKEN_PREALLOC",
                                 "QUORLAUDIO_DISABLE_TRIPLE_STAGE"}) {
            environment.set(name, std::nullopt);
        }
    }

    // Loads a stream whose encoder gives every output, processes the samples in one call and returns the
    // encoder runs it caused.
    std::vector<Call> encode(MultilingualTestVariant& variant, StreamingNemotronMultilingualAsrManager& manager,
                             const std::vector<float>& samples, MultilingualEncoderOutputs outputs = {}) {
        // Calls made while loading, such as the warm-up, are counted first and then cut off, so
        // only this process call's runs are returned.
        loadStream(manager, variant, tripleFusion(), outputs);
        const std::size_t before = encoderCalls(variant);
        manager.process(samples);
        const auto calls = variant.kernel(Model::encoder).calls();
        return {calls.begin() + static_cast<std::ptrdiff_t>(before), calls.end()};
    }

    testsupport::ScopedEnvironment environment;
};

// Three chunks go in at once. With look-ahead, the first chunk runs inline and the next two run
// ahead. absoluteFrameBase 42 is 3 chunks times 14 frames.
TEST_F(StreamingNemotronMultilingualAsrManagerLookAheadTest, BufferedChunksAreEncodedAheadWithTheSameInputs) {
    const auto samples = noise(3 * chunkSamples);
    // Indexed by the bool, so inputs[true] holds the look-ahead runs and inputs[false] the inline
    // ones.
    std::vector<std::vector<std::vector<double>>> inputs[2];
    for (const bool ahead : {true, false}) {
        SCOPED_TRACE(ahead ? "look-ahead" : "inline");
        MultilingualTestVariant variant(smallMetadata());
        StreamingNemotronMultilingualAsrManager manager(std::nullopt, {.lookAhead = ahead});
        const auto calls = encode(variant, manager, samples, {.frames = 14, .projected = false, .timeCache = true});
        ASSERT_EQ(calls.size(), 3u);
        EXPECT_EQ(aheadRuns(calls), ahead ? 2u : 0u);
        for (const auto& call : calls) {
            inputs[ahead].push_back(encoderInputs(call));
        }
        EXPECT_EQ(Probe::processedChunks(manager), 3);
        EXPECT_EQ(Probe::transcript(manager).absoluteFrameBase, 42);
        // No prefetched result is left over once every buffered chunk has been consumed.
        EXPECT_EQ(Probe::state(manager).prefetchedEncoded, nullptr);
    }
    // Look-ahead must feed the encoder exactly what inline encoding would, including the caches
    // and prompt id.
    EXPECT_EQ(inputs[true], inputs[false]);
}

TEST_F(StreamingNemotronMultilingualAsrManagerLookAheadTest, NothingIsTakenAheadThatCouldNotBeUsed) {
    {
        SCOPED_TRACE("an encoder without a time cache output");
        MultilingualTestVariant variant(smallMetadata());
        StreamingNemotronMultilingualAsrManager manager;
        // Without a time-cache output the ahead runs cannot be used. The two ahead runs are
        // followed by inline runs for all three chunks, giving five calls.
        const auto calls = encode(variant, manager, noise(3 * chunkSamples), {.frames = 14});
        EXPECT_EQ(calls.size(), 5u);
        EXPECT_EQ(aheadRuns(calls), 2u);
    }
    {
        SCOPED_TRACE("a quiet next chunk with the gate on");
        MultilingualTestVariant variant(smallMetadata());
        StreamingNemotronMultilingualAsrManager manager;
        auto samples = noise(3 * chunkSamples);
        // The middle chunk is silent. With the gate on, only one run goes ahead and the total
        // stays at three, so no run is repeated.
        std::fill_n(samples.begin() + chunkSamples, chunkSamples, 0.0F);
        loadStream(manager, variant, tripleFusion(), {.frames = 14, .projected = false, .timeCache = true});
        Probe::setGate(manager, {.rmsThreshold = 0.01F, .hangoverChunks = 2});
        const std::size_t before = encoderCalls(variant);
        manager.process(samples);
        const auto calls = variant.kernel(Model::encoder).calls();
        EXPECT_EQ(calls.size() - before, 3u);
        EXPECT_EQ(aheadRuns({calls.begin() + static_cast<std::ptrdiff_t>(before), calls.end()}), 1u);
        EXPECT_EQ(Probe::processedChunks(manager), 3);
    }
    // A stateful encoder keeps its cache inside the model state, so every chunk runs inline. This
    // case runs only where stateful models are supported.
    if (platform::ml::statefulModelsSupported()) {
        SCOPED_TRACE("a stateful encoder");
        MultilingualTestVariant variant(smallMetadata());
        variant.addStatefulEncoder({.frames = 14, .projected = false, .timeCache = true});
        variant.add(Model::decoderJointArgmax);
        StreamingNemotronMultilingualAsrManager manager;
        manager.loadModels(variant.folder());
        const std::size_t before = encoderCalls(variant);
        manager.process(noise(3 * chunkSamples));
        EXPECT_EQ(encoderCalls(variant) - before, 3u);
        const auto calls = variant.kernel(Model::encoder).calls();
        EXPECT_EQ(aheadRuns({calls.begin() + static_cast<std::ptrdiff_t>(before), calls.end()}), 0u);
    }
}

TEST_F(StreamingNemotronMultilingualAsrManagerLookAheadTest, AFailedLookAheadLeavesTheDecodedChunkStanding) {
    testsupport::RecordingLogSink log;
    MultilingualTestVariant variant(smallMetadata());
    StreamingNemotronMultilingualAsrManager manager;
    loadStream(manager, variant, tripleFusion(), {.frames = 14, .projected = false, .timeCache = true});
    const std::size_t first = encoderCalls(variant);
    // call.index equal to first + 1 is the second encoder run of this process call, which is the
    // ahead run for chunk two.
    variant.emit(Model::encoder, [first](const Call& call) -> std::int64_t {
        if (call.index == first + 1) {
            throw std::runtime_error("encoder gave out");
        }
        return 0;
    });
    // Emits token 0 at frame 0 when fed blank, and blank otherwise. Once 0 is fed back the loop
    // moves on, so the transcript holds exactly {0}.
    variant.emit(Model::decoderJointArgmax, [](const Call& call) -> std::int64_t {
        const auto fed = static_cast<std::int64_t>(call.inputs.at("token").multiArrayValue()->value(0));
        return frameOf(call) == 0 && fed == blank ? 0 : blank;
    });

    manager.process(noise(2 * chunkSamples));

    // Both chunks are still processed, so the base reaches 28, which is 2 chunks times 14 frames.
    EXPECT_EQ(Probe::processedChunks(manager), 2);
    EXPECT_EQ(Probe::transcript(manager).absoluteFrameBase, 28);
    EXPECT_EQ(Probe::transcript(manager).tokenIds, std::vector<std::int64_t>{0});
    const auto calls = variant.kernel(Model::encoder).calls();
    ASSERT_EQ(calls.size(), first + 3);
    // The third run carries output backings, which means chunk two was re-encoded inline after the
    // look-ahead failed.
    EXPECT_FALSE(calls[first + 2].options.outputBackings.empty());
    // The failure is logged once as an error and is not thrown out of process.
    EXPECT_EQ(log.messages("NemotronMultilingualStreaming", platform::sys::LogType::error),
              std::vector<std::string>{"Look-ahead encoding failed: encoder gave out"});
}

} // namespace
} // namespace quorl
