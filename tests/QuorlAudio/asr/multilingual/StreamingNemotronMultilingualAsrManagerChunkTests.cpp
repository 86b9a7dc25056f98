/*
 * Tests how StreamingNemotronMultilingualAsrManager cuts audio into chunks, feeds each chunk's mel
 * frames, prompt and caches to the encoder, and decodes its frames greedily through the decoder
 * paths. A scripted test variant records every model call, so the tests can read the inputs and
 * outputs back. The probe exposes the manager's state, transcript and buffered audio. The fixture
 * turns look-ahead off so encoder calls line up with chunks. Later tests cover the voice gate, the
 * per-frame symbol limit, language tags, argmax over typed and strided arrays, each decode path's
 * error, and that a failed chunk leaves state untouched and is decoded once on retry.
 */
#include "QuorlAudio/asr/multilingual/StreamingNemotronMultilingualAsrManager.hpp"

#include "MultilingualStreamScript.hpp"
#include "StreamingNemotronMultilingualAsrManagerProbe.hpp"
#include "platform/ml/StatefulModels.hpp"
#include "tests/support/ErrorText.hpp"
#include "tests/support/MultiArrayValues.hpp"
#include "tests/support/ScopedEnvironment.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace quorl {
namespace {

using namespace multilingualstream;
using Probe = StreamingNemotronMultilingualAsrManagerProbe;
using Call = testsupport::ScriptedKernel::Call;
using platform::ml::MultiArray;
using testsupport::valuesOf;

// 112 mel frames of 160 samples, the default chunkSamples.
constexpr std::size_t fullChunk = 17920;

// The built-in mel geometry (128 features, 112-frame chunks, 121 encoder columns, 9 cached) with small caches.
nlohmann::json defaultMelMetadata() {
    // Lang tags 2, 3 and 4 sit inside vocab_size 5, and the mel keys stay unset so the built-in
    // defaults apply.
    return {
        {"cache_channel_shape", {1, 1, 2, 2}},
        {"cache_time_shape", {1, 1, 2, 2}},
        {"vocab_size", 5},
        {"encoder_dim", 4},
        {"decoder_hidden", 8},
        {"lang_tag_token_ids", {2, 3, 4}},
    };
}

std::shared_ptr<MultiArray> input(const Call& call, const std::string& name) {
    // at() throws if the call lacks the input, which fails the test instead of reading an absent
    // array.
    return call.inputs.at(name).multiArrayValue();
}

// Columns of feature row `feature` of a [1, F, frames] array.
std::vector<double> melRow(const MultiArray& mel, std::size_t feature, std::size_t first, std::size_t count) {
    std::vector<double> values;
    for (std::size_t frame = first; frame < first + count; ++frame) {
        // Indexes as feature × frames + frame, with shape()[2] as the frame count, which assumes a
        // contiguous layout with frames innermost.
        values.push_back(mel.value(feature * mel.shape()[2] + frame));
    }
    return values;
}

class StreamingNemotronMultilingualAsrManagerChunkTest : public ::testing::Test {
protected:
    StreamingNemotronMultilingualAsrManagerChunkTest() {
        // Clears the switches so tuning defaults apply whatever the surrounding environment holds.
        for (const char* name : {"QUORLAUDIO_ENABLE_SMART_SPECULATIVE", "QUORLAUDIO_DISABLE_TOKEN_PREALLOC"}) {
            environment.set(name, std::nullopt);
        }
    }

    // Plans count chunks by encoder runs, which the look-ahead would bring forward.
    static NemotronMultilingualTuning inlineEncoding() { return {.lookAhead = false}; }

    testsupport::ScopedEnvironment environment;
    StreamingNemotronMultilingualAsrManager manager{std::nullopt, inlineEncoding()};
};

TEST_F(StreamingNemotronMultilingualAsrManagerChunkTest, TheEncoderSeesTheCarriedMelFramesThePromptAndTheCaches) {
    MultilingualTestVariant variant(defaultMelMetadata());
    loadStream(manager, variant, tripleFusion());
    const auto samples = noise(2 * fullChunk);
    // A reference mel for the first chunk alone: 17920 samples give 113 frames, one more than the
    // 112 the encoder takes per chunk.
    const auto firstMel = NemotronMelExtractor::make(128).melSpectrogram(std::span(samples).first(fullChunk));
    ASSERT_EQ(firstMel->shape(), (MultiArray::Shape{1, 128, 113}));
    const auto timeCache = Probe::state(manager).cacheTime;

    manager.process(std::span(samples).first(fullChunk));
    const auto channelAfterFirst = Probe::state(manager).cacheChannel;
    manager.setLanguage("de");
    manager.process(std::span(samples).subspan(fullChunk));

    const auto calls = variant.kernel(Model::encoder).calls();
    // Call 0 comes before the processed audio, so the two chunks' runs are calls 1 and 2.
    ASSERT_EQ(calls.size(), 3u);
    const auto& first = calls[1];
    const auto& second = calls[2];
    EXPECT_EQ(input(first, "mel")->shape(), (MultiArray::Shape{1, 128, 121}));
    for (const std::size_t feature : {0, 77, 127}) {
        // In every row, the first run's 9 carried frames are zeros, followed by the chunk's frames
        // 0 to 111. The second run carries frames 104 to 112 of the first mel, so the carry ends
        // with the frame the first run left out.
        EXPECT_EQ(melRow(*input(first, "mel"), feature, 0, 9), std::vector<double>(9, 0.0));
        EXPECT_EQ(melRow(*input(first, "mel"), feature, 9, 112), melRow(*firstMel, feature, 0, 112));
        EXPECT_EQ(melRow(*input(second, "mel"), feature, 0, 9), melRow(*firstMel, feature, 104, 9));
    }
    EXPECT_EQ(valuesOf(*input(first, "mel_length")), std::vector<double>{121});
    // The prompt stays 101 after setLanguage("de") because the default dictionary holds only
    // "auto", so "de" falls back to the default prompt.
    EXPECT_EQ(valuesOf(*input(first, "prompt_id")), std::vector<double>{101});
    EXPECT_EQ(valuesOf(*input(second, "prompt_id")), std::vector<double>{101});
    EXPECT_EQ(valuesOf(*input(first, "cache_len")), std::vector<double>{1});
    EXPECT_EQ(valuesOf(*input(second, "cache_len")), std::vector<double>{0});
    EXPECT_TRUE(first.inputs.contains("cache_channel") && first.inputs.contains("cache_time"));
    EXPECT_EQ(first.state, nullptr);
    // cacheChannel changes after the first run, while cacheTime still compares equal to its value
    // from before any audio.
    EXPECT_NE(channelAfterFirst, Probe::state(manager).cacheChannel);
    EXPECT_EQ(timeCache, Probe::state(manager).cacheTime);
    EXPECT_EQ(Probe::state(manager).melCache->shape(), (MultiArray::Shape{1, 128, 9}));
    // Two chunks of 14 encoder frames each put the frame base at 28.
    EXPECT_EQ(Probe::transcript(manager).absoluteFrameBase, 28);
}

TEST_F(StreamingNemotronMultilingualAsrManagerChunkTest, AStatefulEncoderGetsItsStateInsteadOfTheCaches) {
    if (!platform::ml::statefulModelsSupported()) {
        GTEST_SKIP() << "stateful models are not supported here";
    }
    MultilingualTestVariant variant(smallMetadata());
    // The caches travel in the model state, so cache_len remains the only cache input.
    variant.addStatefulEncoder({.frames = 14});
    variant.add(Model::decoderJointArgmax);
    manager.loadModels(variant.folder());

    manager.process(noise(chunkSamples));

    const auto call = variant.kernel(Model::encoder).calls().back();
    EXPECT_NE(call.state, nullptr);
    EXPECT_FALSE(call.inputs.contains("cache_channel") || call.inputs.contains("cache_time"));
    EXPECT_TRUE(call.inputs.contains("cache_len"));
}

TEST_F(StreamingNemotronMultilingualAsrManagerChunkTest, TheGateSkipsQuietChunksOnceTheHangoverIsOver) {
    MultilingualTestVariant variant(defaultMelMetadata());
    loadStream(manager, variant, tripleFusion());
    // Three silent chunks then one of noise: 4 chunks are counted, 2 are skipped by the gate and 2
    // are encoded. The skipped chunks still advance the frame base, giving 4 × 14 = 56.
    Probe::setGate(manager, {.rmsThreshold = 0.01F, .hangoverChunks = 2});
    const std::size_t before = encoderCalls(variant);

    manager.process(std::vector<float>(3 * fullChunk, 0.0F));
    manager.process(noise(fullChunk));

    const auto statistics = manager.statistics();
    EXPECT_EQ(statistics.chunkCount, 4);
    EXPECT_EQ(statistics.vadSkipCount, 2);
    EXPECT_EQ(Probe::processedChunks(manager), 2);
    EXPECT_EQ(encoderCalls(variant), before + 2);
    EXPECT_EQ(Probe::transcript(manager).absoluteFrameBase, 4 * 14);
}

TEST_F(StreamingNemotronMultilingualAsrManagerChunkTest, AFrameEndsAfterTenSymbolsWithTheTenthAsTheToken) {
    MultilingualTestVariant variant(smallMetadata());
    loadStream(manager, variant, tripleFusion());
    // Frame 0 always answers token 0, and every later frame answers blank.
    variant.emit(Model::decoderJointArgmax, [](const Call& call) { return frameOf(call) == 0 ? 0 : blank; });
    const std::size_t before = variant.kernel(Model::decoderJointArgmax).calls().size();

    manager.process(noise(chunkSamples));

    const auto calls = variant.kernel(Model::decoderJointArgmax).calls();
    // Frame 0 stops after 10 symbols, all of them tokens, and frames 1 to 13 take one blank step
    // each. That makes 10 + 13 calls over the 14 frames, with call 10 already on frame 1.
    EXPECT_EQ(calls.size() - before, 10u + 13u);
    EXPECT_EQ(frameOf(calls[before + 10]), 1u);
    EXPECT_EQ(Probe::transcript(manager).tokenIds, std::vector<std::int64_t>(10, 0));
    const auto& state = Probe::state(manager);
    EXPECT_EQ(state.lastToken, 0);
    // hState ends at before + 10 although 23 calls ran, so only the 10 emitted tokens advance the
    // decoder state. Blank steps leave it unchanged, and the last call still receives it as h_in.
    EXPECT_EQ(valuesOf(*state.hState)[0], static_cast<double>(before + 10));
    EXPECT_EQ(valuesOf(*input(calls.back(), "h_in"))[0], static_cast<double>(before + 10));
}

TEST_F(StreamingNemotronMultilingualAsrManagerChunkTest, ALanguageTagIsFedBackWithoutATimingAndNamesTheLanguageOnce) {
    MultilingualTestVariant variant(smallMetadata());
    loadStream(manager, variant, tripleFusion());
    emitPlan(variant, Model::decoderJointArgmax, {{{0, 2}, {3, 4, 0}}});

    manager.process(noise(chunkSamples));

    const auto& transcript = Probe::transcript(manager);
    // All three ids are kept in tokenIds but only one gets a timing, and the tag makes "de" the
    // detected language.
    EXPECT_EQ(transcript.tokenIds, (std::vector<std::int64_t>{3, 4, 0}));
    ASSERT_EQ(transcript.tokenTimings.size(), 1u);
    EXPECT_DOUBLE_EQ(transcript.tokenTimings[0].startTime, 0.16);
    EXPECT_EQ(manager.detectedLanguage(), "de");
    const auto calls = variant.kernel(Model::decoderJointArgmax).calls();
    // The call 13 steps from the end received 4 as its token input, so the emitted id is fed back
    // like any other token.
    EXPECT_EQ(valuesOf(*input(calls[calls.size() - 13], "token")), std::vector<double>{4});
}

TEST_F(StreamingNemotronMultilingualAsrManagerChunkTest, TiesGoToTheLowerIdAndScoresAreReadThroughTypeAndStrides) {
    // Scores 0, 2, 2, 1 tie at indices 1 and 2, and the lower index wins.
    EXPECT_EQ(NemotronMultilingualGreedyDecoder::findMaxIndex(*testsupport::makeArray({1, 4}, {0, 2, 2, 1})), 1u);
    std::vector<_Float16> halves{_Float16(0.5F), _Float16(3.0F), _Float16(-1.0F)};
    const MultiArray half(halves.data(), {3}, platform::ml::DataType::float16, {1}, [](void*) {});
    // The float16 values are read as such, so 3.0 at index 1 is the maximum.
    EXPECT_EQ(NemotronMultilingualGreedyDecoder::findMaxIndex(half), 1u);
    std::vector<float> padded{0.1F, 99.0F, 0.7F, 99.0F, 0.3F, 99.0F};
    // Strides {6, 2} read elements 0, 2 and 4, skipping the 99 pads, to get 0.1, 0.7, 0.3 and so
    // index 1. The no-op deleters leave the vectors owning their memory.
    const MultiArray strided(padded.data(), {1, 3}, platform::ml::DataType::float32, {6, 2}, [](void*) {});
    EXPECT_EQ(NemotronMultilingualGreedyDecoder::findMaxIndex(strided), 1u);
}

TEST_F(StreamingNemotronMultilingualAsrManagerChunkTest, EachPathNamesItsFailure) {
    struct Case {
        const char* name;
        std::vector<Model> models;
        bool projected;
        std::optional<std::pair<Model, std::string>> omitted;
        std::int64_t token;
        std::string message;
    };
    // Each case builds a variant whose decode path lacks one output or emits an id outside 0 to
    // vocab_size. The last case pairs decoderJointNoEncProj with projected set false, which leaves
    // no usable path.
    const Case cases[] = {
        {"B3+B1 without h_out",
         {Model::decoderJointNoEncProj},
         true,
         {{Model::decoderJointNoEncProj, "h_out"}},
         0,
         "B3+B1 fused decoder_joint_noencproj failed"},
        {"triple-fusion without c_out",
         {Model::decoderJointArgmax},
         false,
         {{Model::decoderJointArgmax, "c_out"}},
         0,
         "Triple-fused decoder_joint_argmax failed"},
        {"triple-fusion beyond the vocabulary",
         {Model::decoderJointArgmax},
         false,
         std::nullopt,
         6,
         "Triple-fused decoder_joint_argmax failed"},
        {"triple-fusion below zero",
         {Model::decoderJointArgmax},
         false,
         std::nullopt,
         -1,
         "Triple-fused decoder_joint_argmax failed"},
        {"merged without logits",
         {Model::decoderJoint},
         false,
         {{Model::decoderJoint, "logits"}},
         0,
         "Fused decoder_joint failed"},
        {"bare without decoder_out",
         {Model::decoder, Model::joint},
         false,
         {{Model::decoder, "decoder_out"}},
         0,
         "Decoder failed"},
        {"bare without logits", {Model::decoder, Model::joint}, false, {{Model::joint, "logits"}}, 0, "Joint failed"},
        {"projected path without projected frames",
         {Model::decoderJointNoEncProj},
         false,
         std::nullopt,
         0,
         "No decode path: need a fused decoder_joint (B1/B3/B2) or bare decoder+joint"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MultilingualTestVariant variant(smallMetadata());
        if (c.omitted) {
            variant.omitOutput(c.omitted->first, c.omitted->second);
        }
        StreamingNemotronMultilingualAsrManager caseManager;
        loadStream(caseManager, variant, {c.name, c.models, c.projected, c.models.back()}, {.frames = 2});
        variant.emit(c.models.back(), [token = c.token](const Call&) { return token; });

        EXPECT_EQ(testsupport::errorText([&] { caseManager.process(noise(chunkSamples)); }),
                  "ASR processing failed: " + c.message);
        // After any failure, no chunk counts as processed and the whole chunk stays buffered for a
        // retry.
        EXPECT_EQ(Probe::processedChunks(caseManager), 0);
        EXPECT_EQ(Probe::audioBuffer(caseManager).pending(), chunkSamples);
    }
}

// Frame 0 emits "hello", frame 1 "world"; the first "world" step fails once.
void emitHelloWorldFailingOnce(MultilingualTestVariant& variant) {
    // Shared so that every copy of the scripted lambda sees the same flag and fails only once.
    auto failed = std::make_shared<bool>(false);
    variant.emit(Model::decoderJointArgmax, [failed](const Call& call) -> std::int64_t {
        const auto token = static_cast<std::int64_t>(call.inputs.at("token").multiArrayValue()->value(0));
        // A blank token input on frame 0 starts the decoding, and answering 0 gives "hello".
        if (frameOf(call) == 0 && token == blank) {
            return 0;
        }
        // Frame 1 after token 0 fails on the first try and gives "world" afterwards.
        if (frameOf(call) == 1 && token == 0) {
            if (!*failed) {
                *failed = true;
                throw std::runtime_error("decoder gave out");
            }
            return 1;
        }
        return blank;
    });
}

TEST_F(StreamingNemotronMultilingualAsrManagerChunkTest, AFailedChunkIsDecodedExactlyOnceWhenCutAgain) {
    MultilingualTestVariant variant(smallMetadata());
    loadStream(manager, variant, tripleFusion(), {.frames = 2});
    // A first chunk runs before the script is set, so the failing chunk starts from caches that
    // are no longer initial.
    manager.process(noise(chunkSamples));
    emitHelloWorldFailingOnce(variant);
    // A copy of the state, compared field by field after the failure to show that nothing was
    // committed.
    const auto before = Probe::state(manager);
    const std::size_t encoderBefore = encoderCalls(variant);

    EXPECT_EQ(testsupport::errorText([&] { manager.process(noise(chunkSamples)); }), "decoder gave out");

    const auto& after = Probe::state(manager);
    EXPECT_TRUE(Probe::transcript(manager).tokenIds.empty());
    EXPECT_EQ(after.cacheChannel, before.cacheChannel);
    EXPECT_EQ(after.cacheLen, before.cacheLen);
    EXPECT_EQ(after.melCache, before.melCache);
    EXPECT_EQ(after.hState, before.hState);
    // Processing no audio retries the buffered chunk, and the encoder runs again for it.
    manager.process(std::vector<float>{});
    EXPECT_EQ(manager.finish(), "hello world");
    const auto calls = variant.kernel(Model::encoder).calls();
    ASSERT_EQ(calls.size(), encoderBefore + 2);
    // Both encoder runs got identical mel input, so the retry rebuilt the chunk from unchanged
    // carried frames.
    EXPECT_EQ(valuesOf(*input(calls[encoderBefore], "mel")), valuesOf(*input(calls[encoderBefore + 1], "mel")));
}

TEST_F(StreamingNemotronMultilingualAsrManagerChunkTest, AStatefulEncoderKeepsTheFailedChunksEncodingForTheRetry) {
    if (!platform::ml::statefulModelsSupported()) {
        GTEST_SKIP() << "stateful models are not supported here";
    }
    MultilingualTestVariant variant(smallMetadata());
    variant.addStatefulEncoder({.frames = 2});
    variant.add(Model::decoderJointArgmax);
    manager.loadModels(variant.folder());
    emitHelloWorldFailingOnce(variant);
    const std::size_t encoderBefore = encoderCalls(variant);

    EXPECT_THROW(manager.process(noise(chunkSamples)), std::runtime_error);
    manager.process(std::vector<float>{});

    // With a stateful encoder, the retry reuses the kept encoding instead of running the encoder
    // again, and decodes 0 then 1 with a timing for each.
    EXPECT_EQ(encoderCalls(variant), encoderBefore + 1);
    EXPECT_EQ(Probe::transcript(manager).tokenIds, (std::vector<std::int64_t>{0, 1}));
    EXPECT_EQ(Probe::transcript(manager).tokenTimings.size(), 2u);
}

} // namespace
} // namespace quorl
