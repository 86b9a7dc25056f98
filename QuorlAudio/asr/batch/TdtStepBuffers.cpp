/*
 * Allocates once per window every array a decoding step reuses, and builds the joint input
 * provider, the feature dictionaries and the backing maps over them. Later steps then only rewrite
 * contents. The constructor relies on members being initialised in declaration order. The joint
 * input provider, the frame pointer and its stride, and the joint backing map each read arrays
 * initialised before them.
 */
#include "QuorlAudio/asr/batch/TdtStepBuffers.hpp"

#include "QuorlAudio/foundation/ANEMemoryUtils.hpp"
#include "QuorlAudio/foundation/ASRConstants.hpp"

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace quorl {

namespace {

using platform::ml::DataType;

std::shared_ptr<platform::ml::MultiArray> aligned(const std::vector<std::size_t>& shape, DataType dataType) {
    return ANEMemoryUtils::createAlignedArray(shape, dataType, true);
}

// The runtime's dense layout: zero-filled and 64-byte aligned like the padded arrays, without their padding.
std::shared_ptr<platform::ml::MultiArray> unpadded(platform::ml::MultiArray::Shape shape) {
    return std::make_shared<platform::ml::MultiArray>(std::move(shape), DataType::float32);
}

// The decoder's length input is set to 1 here, once, at construction.
std::shared_ptr<platform::ml::MultiArray> lengthOfOne() {
    auto array = aligned({1}, DataType::int32);
    array->at<std::int32_t>(0) = 1;
    return array;
}

} // namespace

// "h_in", "c_in", "h_out" and "c_out" start with null arrays, but their keys exist from the start,
// so each run only replaces values. The frame stride is read from encoderStep's own strides rather
// than assumed.
TdtStepBuffers::TdtStepBuffers(int encoderHiddenSize)
    : targets(aligned({1, 1}, DataType::int32)), targetLength(lengthOfOne()),
      encoderStep(unpadded({1, static_cast<std::size_t>(encoderHiddenSize), 1})),
      decoderStep(unpadded({1, static_cast<std::size_t>(ASRConstants::decoderHiddenSize), 1})),
      jointInput(encoderStep, decoderStep), encoderDestPtr(encoderStep->data<float>()),
      encoderDestStride(encoderStep->strides()[1]), tokenIdBacking(aligned({1, 1, 1}, DataType::int32)),
      tokenProbBacking(aligned({1, 1, 1}, DataType::float32)),
      durationBacking(aligned({1, 1, 1}, DataType::int32)), jointBackings{{"token_id", tokenIdBacking},
                                                                          {"token_prob", tokenProbBacking},
                                                                          {"duration", durationBacking}},
      jointOutputs(std::map<std::string, platform::ml::FeatureValue>()),
      decoderInput({{"targets", targets},
                    {"target_length", targetLength},
                    {"h_in", std::shared_ptr<platform::ml::MultiArray>()},
                    {"c_in", std::shared_ptr<platform::ml::MultiArray>()}}),
      decoderBackings{{"h_out", nullptr}, {"c_out", nullptr}},
      decoderOutputs(std::map<std::string, platform::ml::FeatureValue>()), topK{} {}

} // namespace quorl
