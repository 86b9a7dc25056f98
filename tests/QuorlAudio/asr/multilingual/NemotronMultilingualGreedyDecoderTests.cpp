/*
 * Runs the greedy multilingual decoder against a recording decoder_joint_argmax kernel and
 * inspects the arrays it feeds at each time step. The frames given to decodeChunk are strided with
 * padding, so a copy that ignores strides would show up. The tests also check when the decoder
 * writes into the caller's step buffers and when it builds fresh arrays instead. The static
 * helpers that cut one time step out of encoder or decoder output are checked on their own at the
 * end.
 */
#include "QuorlAudio/asr/multilingual/NemotronMultilingualGreedyDecoder.hpp"

#include "MultilingualTestVariant.hpp"
#include "tests/support/MultiArrayValues.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace quorl {
namespace {

using Model = MultilingualTestVariant::Model;
using platform::ml::DataType;
using platform::ml::MultiArray;
using testsupport::valuesOf;

// Frames 6 wide, [1, 6, 2], element (0, i, t) = 10 t + i, laid out with padding between rows.
std::shared_ptr<MultiArray> wideFrames(std::vector<float>& storage) {
    // Six rows of four floats, with only the first two of each row used. The other slots stay -1,
    // so a copy that ignores strides would show -1s.
    storage.assign(6 * 4, -1.0F);
    for (std::size_t i = 0; i < 6; ++i) {
        for (std::size_t t = 0; t < 2; ++t) {
            // Element (0, i, t) sits at i * 4 + t; for example, i = 3, t = 1 goes to storage[13]
            // with value 13.
            storage[i * 4 + t] = static_cast<float>(10 * t + i);
        }
    }
    // The deleter does nothing, so storage stays owned by the caller's vector and must outlive the
    // returned array.
    return std::make_shared<MultiArray>(storage.data(), MultiArray::Shape{1, 6, 2}, DataType::float32,
                                        MultiArray::Shape{24, 4, 1}, [](void*) {});
}

TEST(NemotronMultilingualGreedyDecoderTests, AFrameWiderThanItsStepBufferGoesIntoAFreshArray) {
    MultilingualTestVariant variant(
        {{"encoder_dim", 6}, {"vocab_size", 5}, {"decoder_hidden", 8}, {"lang_tag_token_ids", {2, 3, 4}}});
    variant.add(Model::decoderJointArgmax);
    const auto config = NemotronMultilingualStreamingConfig::read(variant.folder() / "metadata.json");
    NemotronMultilingualModels models;
    models.decoderJointArgmax = platform::ml::Model::load(variant.folder() / "decoder_joint_argmax.mlmodelc");
    const NemotronMultilingualTokenizer tokenizer(variant.folder() / "tokenizer.json", config.langTagTokenIds);
    // encoderStep holds 4 values while a frame is 6 wide, so a frame cannot be copied into it.
    const NemotronMultilingualStepBuffers buffers{
        .encoderStep = std::make_shared<MultiArray>(MultiArray::Shape{1, 4, 1}, DataType::float32),
        .encoderProjStep = nullptr,
        .tokenInput = std::make_shared<MultiArray>(MultiArray::Shape{1, 1}, DataType::int32),
        .tokenLength = testsupport::makeArray({1}, {1}, DataType::int32),
    };
    NemotronMultilingualTranscript transcript;
    NemotronMultilingualDecoderState state{
        .token = 5,
        .h = std::make_shared<MultiArray>(MultiArray::Shape{2, 1, 8}, DataType::float32),
        .c = std::make_shared<MultiArray>(MultiArray::Shape{2, 1, 8}, DataType::float32),
    };
    std::vector<float> storage;
    const auto frames = wideFrames(storage);

    NemotronMultilingualGreedyDecoder({models, config, tokenizer, buffers}, transcript)
        .decodeChunk(*frames, nullptr, state);

    const auto calls = variant.kernel(Model::decoderJointArgmax).calls();
    // With two time steps, calls[1] carries the frame at t = 1, read through the padded strides as
    // 10 t + i = 10..15.
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(valuesOf(*calls[1].inputs.at("encoder").multiArrayValue()),
              (std::vector<double>{10, 11, 12, 13, 14, 15}));
    // The too-small buffer keeps its initial zeros, which shows the frame went into a separate
    // array.
    EXPECT_EQ(valuesOf(*buffers.encoderStep), std::vector<double>(4, 0.0));
}

// A reused token input is left holding the last token fed; a fresh one per step leaves the buffer untouched.
TEST(NemotronMultilingualGreedyDecoderTests, TokenInputsAreTheStepBuffersOnlyWhileReuseIsOn) {
    MultilingualTestVariant variant({{"vocab_size", 5}, {"lang_tag_token_ids", {2, 3, 4}}});
    variant.add(Model::decoderJointArgmax);
    const auto config = NemotronMultilingualStreamingConfig::read(variant.folder() / "metadata.json");
    NemotronMultilingualModels models;
    models.decoderJointArgmax = platform::ml::Model::load(variant.folder() / "decoder_joint_argmax.mlmodelc");
    const NemotronMultilingualTokenizer tokenizer(variant.folder() / "tokenizer.json", config.langTagTokenIds);
    // Decoder state arrays are sized layers × 1 × hidden from the metadata.
    const MultiArray::Shape stateShape{static_cast<std::size_t>(config.decoderLayers), 1,
                                       static_cast<std::size_t>(config.decoderHidden)};
    const auto frames = std::make_shared<MultiArray>(
        MultiArray::Shape{1, static_cast<std::size_t>(config.encoderDim), 2}, DataType::float32);
    for (const bool reuse : {true, false}) {
        SCOPED_TRACE(reuse ? "reused" : "fresh");
        // Both buffers start at -1, so any write into them shows up.
        const NemotronMultilingualStepBuffers buffers{
            .encoderStep = nullptr,
            .encoderProjStep = nullptr,
            .tokenInput = testsupport::makeArray({1, 1}, {-1}, DataType::int32),
            .tokenLength = testsupport::makeArray({1}, {-1}, DataType::int32),
        };
        NemotronMultilingualTranscript transcript;
        NemotronMultilingualDecoderState state{
            .token = 5,
            .h = std::make_shared<MultiArray>(stateShape, DataType::float32),
            .c = std::make_shared<MultiArray>(stateShape, DataType::float32),
        };

        NemotronMultilingualGreedyDecoder({models, config, tokenizer, buffers, reuse}, transcript)
            .decodeChunk(*frames, nullptr, state);

        const auto calls = variant.kernel(Model::decoderJointArgmax).calls();
        ASSERT_FALSE(calls.empty());
        EXPECT_EQ(valuesOf(*calls.back().inputs.at("token").multiArrayValue()), std::vector<double>{5});
        // With reuse, the token buffer ends up holding 5, the token fed in the last call; without
        // reuse, it keeps -1.
        EXPECT_EQ(valuesOf(*buffers.tokenInput), std::vector<double>{reuse ? 5.0 : -1.0});
        // With reuse, the token_length buffer is passed as it is, still -1, because the decoder
        // does not refill it; a fresh array holds length 1.
        EXPECT_EQ(valuesOf(*calls.back().inputs.at("token_length").multiArrayValue()),
                  std::vector<double>{reuse ? -1.0 : 1.0});
    }
}

TEST(NemotronMultilingualGreedyDecoderTests, StepArraysCopyOneFrameThroughTheStrides) {
    std::vector<float> storage;
    const auto frames = wideFrames(storage);
    // extractEncoderStep(frames, 1) gathers the t = 1 column through the strides: 10 + i for i =
    // 0..5.
    EXPECT_EQ(valuesOf(*NemotronMultilingualGreedyDecoder::extractEncoderStep(*frames, 1)),
              (std::vector<double>{10, 11, 12, 13, 14, 15}));
    // sliceDecoderOutput keeps only the first time step, so [1, 6, 2] becomes [1, 6, 1] holding
    // 0..5.
    EXPECT_EQ(NemotronMultilingualGreedyDecoder::sliceDecoderOutput(*frames)->shape(), (MultiArray::Shape{1, 6, 1}));
    EXPECT_EQ(valuesOf(*NemotronMultilingualGreedyDecoder::sliceDecoderOutput(*frames)),
              (std::vector<double>{0, 1, 2, 3, 4, 5}));
    // A contiguous [1, 2, 3] array; extractEncoderProjStep indexes the middle axis, so step 1 is
    // the second row, 100..102.
    const auto projected = testsupport::makeArray({1, 2, 3}, {0, 1, 2, 100, 101, 102});
    EXPECT_EQ(valuesOf(*NemotronMultilingualGreedyDecoder::extractEncoderProjStep(*projected, 1)),
              (std::vector<double>{100, 101, 102}));
}

} // namespace
} // namespace quorl
