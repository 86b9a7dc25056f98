/*
 * Checks that managers adopting one preloaded shared set share models, tokenizer and config by
 * pointer while keeping their own mutable state: mel extractors, encoder caches, decoder hidden
 * state, step buffers and output backings. The fixture builds a small scripted variant whose
 * argmax model emits the hello-world tokens for each chunk. It adopts the set with an energy gate
 * whose threshold is zero and feeds noise in 1000-sample pieces before finishing. Later tests run
 * two streams on one set at once and check that reset, finish and cleanup on one stream leave the
 * other decoding.
 */
#include "QuorlAudio/asr/multilingual/StreamingNemotronMultilingualAsrManager.hpp"

#include "MultilingualStreamScript.hpp"
#include "StreamingNemotronMultilingualAsrManagerProbe.hpp"
#include "platform/ml/StatefulModels.hpp"
#include "tests/support/RecordingLogSink.hpp"
#include "tests/support/ScopedEnvironment.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

namespace quorl {
namespace {

using namespace multilingualstream;
using Probe = StreamingNemotronMultilingualAsrManagerProbe;
using Manager = StreamingNemotronMultilingualAsrManager;
using platform::sys::LogType;
using Shape = std::vector<std::size_t>;

// Log category that info() filters on when tests count initialization lines.
constexpr const char* category = "NemotronMultilingualStreaming";

class StreamingNemotronMultilingualAsrManagerSharedTest : public ::testing::Test {
protected:
    StreamingNemotronMultilingualAsrManagerSharedTest() : variant(smallMetadata()) {
        // Clearing these switches keeps every test on the manager's default routes whatever the
        // shell has set.
        for (const char* name : {"QUORLAUDIO_ENABLE_SMART_SPECULATIVE", "QUORLAUDIO_DISABLE_TOKEN_PREALLOC",
                                 "QUORLAUDIO_JOINT_BATCHED_CU"}) {
            environment.set(name, std::nullopt);
        }
    }

    // Adds models to the fixture's variant: an encoder giving 14 frames per chunk and an argmax
    // model scripted to emit the hello-world tokens for each chunk.
    SharedNemotronMultilingualModels helloWorldSet() {
        variant.addEncoder({.frames = 14});
        variant.add(Model::decoderJointArgmax);
        variant.emit(Model::decoderJointArgmax, helloWorldPerChunk);
        return Manager::preloadShared(variant.folder());
    }

    static void adopt(Manager& manager, const SharedNemotronMultilingualModels& set) {
        manager.loadFromShared(set);
        // A zero RMS threshold keeps the random noise from being judged silent, so every chunk
        // reaches the decoder and adds its hello-world.
        Probe::setGate(manager, {.rmsThreshold = 0, .hangoverChunks = 2});
    }

    // Feeds the chunks in pieces of 1000 samples, then finishes.
    static std::string transcribe(Manager& manager, std::size_t chunks) {
        const auto samples = noise(chunks * chunkSamples);
        for (std::size_t start = 0; start < samples.size(); start += 1000) {
            // The min clips the last piece to what remains when the total is not a multiple of
            // 1000.
            manager.process(std::span(samples).subspan(start, std::min<std::size_t>(1000, samples.size() - start)));
        }
        // finish decodes whatever audio is still pending and returns the whole transcript.
        return manager.finish();
    }

    std::vector<std::string> info() const { return log.messages(category, LogType::info); }

    testsupport::ScopedEnvironment environment;
    testsupport::RecordingLogSink log;
    MultilingualTestVariant variant;
};

// Both managers adopt the same set, so shared members must compare equal by pointer, while every
// per-stream member must differ between the two.
TEST_F(StreamingNemotronMultilingualAsrManagerSharedTest, AdoptionSharesModelsAndTokenizerButNoStreamState) {
    variant.addStatefulEncoder({.frames = 14});
    variant.add(Model::decoderJointArgmax);
    const auto set = Manager::preloadShared(variant.folder());
    Manager first;
    Manager second;

    first.loadFromShared(set);
    second.loadFromShared(set);

    for (const Manager* manager : {&first, &second}) {
        EXPECT_EQ(Probe::models(*manager).encoder, set.models.encoder);
        EXPECT_EQ(Probe::models(*manager).decoderJointArgmax, set.models.decoderJointArgmax);
        EXPECT_EQ(Probe::tokenizer(*manager), set.tokenizer);
        EXPECT_EQ(manager->config(), set.config);
        // A new stream starts with the blank as its last token and prompt id 7 for this variant.
        EXPECT_EQ(Probe::state(*manager).lastToken, blank);
        EXPECT_EQ(Probe::currentPromptId(*manager), 7);
        // Step buffers hold one frame: the encoder step is [1, 4, 1], the projected step [1, 1,
        // 640], the token input [1, 1], and the token length holds 1.
        EXPECT_EQ(Probe::encoderStepBuf(*manager)->shape(), (Shape{1, 4, 1}));
        EXPECT_EQ(Probe::encoderProjStepBuf(*manager)->shape(), (Shape{1, 1, 640}));
        EXPECT_EQ(Probe::tokenInputBuf(*manager)->shape(), (Shape{1, 1}));
        EXPECT_EQ(Probe::tokenLenBuf(*manager)->value(0), 1.0);
    }
    EXPECT_NE(Probe::melExtractor(first)->mel, Probe::melExtractor(second)->mel);
    // The prefetch extractor also has its own mel model, so look-ahead work does not share state
    // with the main extractor of the same manager.
    EXPECT_NE(Probe::melExtractor(first)->mel, Probe::prefetchMelExtractor(first)->mel);
    EXPECT_NE(Probe::prefetchMelExtractor(first)->mel, Probe::prefetchMelExtractor(second)->mel);
    EXPECT_NE(Probe::state(first).cacheChannel, Probe::state(second).cacheChannel);
    EXPECT_NE(Probe::state(first).hState, Probe::state(second).hState);
    EXPECT_NE(Probe::encoderStepBuf(first), Probe::encoderStepBuf(second));
    EXPECT_NE(Probe::tokenInputBuf(first), Probe::tokenInputBuf(second));
    // Each manager gets its own backing for token_id, so two streams predicting at once do not
    // write into one buffer.
    EXPECT_NE(Probe::models(first).decoderJointArgmaxPredictionOptions->outputBackings.at("token_id"),
              Probe::models(second).decoderJointArgmaxPredictionOptions->outputBackings.at("token_id"));
    // An encoder state exists only where the platform supports stateful models, so the check is
    // skipped elsewhere.
    if (platform::ml::statefulModelsSupported()) {
        ASSERT_TRUE(Probe::state(first).encoderState);
        EXPECT_NE(Probe::state(first).encoderState, Probe::state(second).encoderState);
    }
    // An empty prediction order shows adoption ran no warm-up predictions.
    EXPECT_TRUE(variant.predictionOrder().empty()) << "adoption warms nothing up";
    // Each adoption logs this line once, hence two.
    EXPECT_EQ(
        std::ranges::count(info(), "Nemotron multilingual manager initialized from shared models (200ms chunks)."), 2);
}

// Loading the older layout first leaves decoder, joint and decoderJoint models in place; adopting
// a set without them must clear them along with the decoder's prediction options.
TEST_F(StreamingNemotronMultilingualAsrManagerSharedTest, AdoptionDropsModelsTheSetLacks) {
    MultilingualTestVariant earlier(smallMetadata());
    earlier.addEncoder({.frames = 14});
    earlier.add(Model::decoder);
    earlier.add(Model::joint);
    earlier.add(Model::decoderJoint);
    Manager manager;
    manager.loadModels(earlier.folder());

    manager.loadFromShared(helloWorldSet());

    const auto& models = Probe::models(manager);
    EXPECT_FALSE(models.decoder || models.joint || models.decoderJoint);
    EXPECT_TRUE(models.decoderJointArgmax);
    EXPECT_FALSE(models.decoderPredictionOptions);
}

// The batch width K is read from the batched joint's encoder_proj input: a rank-3 shape [1, 4,
// 640] gives 4, and a rank-1 shape [640] gives 8.
TEST_F(StreamingNemotronMultilingualAsrManagerSharedTest, TheBatchWidthComesSilentlyFromTheBatchedJointsInput) {
    struct Case {
        Shape encoderProjShape;
        std::int64_t width;
    };
    for (const Case& c : {Case{{1, 4, 640}, 4}, Case{{640}, 8}}) {
        MultilingualTestVariant caseVariant(smallMetadata());
        caseVariant.addEncoder({.frames = 14});
        caseVariant.add(Model::decoder);
        caseVariant.add(Model::joint);
        caseVariant.addBatchedJoint(c.encoderProjShape);
        Manager manager;

        manager.loadFromShared(Manager::preloadShared(caseVariant.folder()));

        // The trace prints the shape's rank to tell the two cases apart.
        EXPECT_EQ(Probe::models(manager).jointNoEncProjBatchedK, c.width) << c.encoderProjShape.size();
    }
    // No line starting with Smart-spec may be logged while the width is read.
    EXPECT_TRUE(std::ranges::none_of(info(), [](const std::string& line) { return line.starts_with("Smart-spec"); }));
}

// A lone stream sets the baseline, then two streams of different lengths run on separate threads;
// each must get exactly its own count of hello-world, so no decoding state passes through the
// shared models.
TEST_F(StreamingNemotronMultilingualAsrManagerSharedTest, StreamsOnOneSetRunAtOnceAndEachGetsItsOwnText) {
    const auto set = helloWorldSet();
    Manager alone;
    adopt(alone, set);
    EXPECT_EQ(transcribe(alone, 2), helloWorldTimes(2));

    Manager first;
    Manager second;
    adopt(first, set);
    adopt(second, set);
    std::string firstText;
    std::string secondText;
    std::thread firstThread([&] { firstText = transcribe(first, 2); });
    std::thread secondThread([&] { secondText = transcribe(second, 7); });
    // Both threads write through captured references, so they are joined before the strings are
    // read.
    firstThread.join();
    secondThread.join();

    EXPECT_EQ(firstText, helloWorldTimes(2));
    EXPECT_EQ(secondText, helloWorldTimes(7));
}

// second is reset after one chunk while first keeps going, and first's two chunks still give two
// repetitions. first is then cleaned up mid-stream while second transcribes three fresh chunks.
TEST_F(StreamingNemotronMultilingualAsrManagerSharedTest, ResettingOrCleaningUpOneStreamLeavesTheOtherStreaming) {
    const auto set = helloWorldSet();
    Manager first;
    Manager second;
    adopt(first, set);
    adopt(second, set);
    const auto chunk = noise(chunkSamples);

    first.process(chunk);
    second.process(chunk);
    second.reset();
    first.process(chunk);
    EXPECT_EQ(first.finish(), helloWorldTimes(2));

    first.process(chunk);
    // cleanup drops only this manager's reference: the set and second still hold the same encoder
    // afterwards.
    first.cleanup();
    EXPECT_FALSE(Probe::models(first).encoder);
    EXPECT_EQ(transcribe(second, 3), helloWorldTimes(3));
    EXPECT_EQ(Probe::models(second).encoder, set.models.encoder);
}

} // namespace
} // namespace quorl
