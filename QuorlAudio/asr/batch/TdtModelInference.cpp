/*
 * Runs the transducer's decoder and joint predictions with output backings swapped into shared
 * prediction options, and reads and checks what they return. A joint step copies one encoder frame
 * into the step buffers, then predicts into the reused joint outputs. It then reads the token,
 * probability and duration index, plus the optional top-K pair. A decoder projection of either
 * supported layout is copied through both arrays' strides into a [1, hidden, 1] float array. Every
 * failed check throws ASRError::processingFailed.
 */
#include "QuorlAudio/asr/batch/TdtModelInference.hpp"

#include "QuorlAudio/asr/batch/ASRError.hpp"
#include "QuorlAudio/asr/batch/TdtStrideLimit.hpp"
#include "QuorlAudio/foundation/ANEMemoryUtils.hpp"
#include "QuorlAudio/foundation/ASRConstants.hpp"

#include "platform/dsp/Vector.hpp"
#include "platform/ml/MessageText.hpp"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace quorl {

namespace {

using platform::ml::concat;
using platform::ml::DataType;
using platform::ml::MultiArray;
using platform::ml::shapeText;

constexpr auto projectionSize = static_cast<std::size_t>(ASRConstants::decoderHiddenSize);

// Swaps a backing map into the options for one prediction and back out afterwards.
class LentBackings {
public:
    // Swapping rather than assigning moves the map in without copying it. The destructor's second
    // swap puts both maps back as they were, so the caller's map returns whole even when the
    // prediction throws.
    LentBackings(platform::ml::PredictionOptions& options, TdtStepBuffers::Backings& backings)
        : options_(options), backings_(backings) {
        options_.outputBackings.swap(backings_);
    }
    ~LentBackings() { options_.outputBackings.swap(backings_); }
    // A copy would swap the same two maps once more on its own destruction, so copying is refused.
    LentBackings(const LentBackings&) = delete;
    LentBackings& operator=(const LentBackings&) = delete;

private:
    platform::ml::PredictionOptions& options_;
    TdtStepBuffers::Backings& backings_;
};

// A missing feature and a feature that holds no multi-array both throw, naming the output.
std::shared_ptr<MultiArray> requiredOutput(const platform::ml::FeatureProvider& output, const std::string& name) {
    const auto value = output.featureValue(name);
    auto array = value ? value->multiArrayValue() : nullptr;
    if (array == nullptr) {
        throw ASRError::processingFailed("Joint decision output missing " + name);
    }
    return array;
}

// Every element in logical order into `storage`, read through the array's strides so padded outputs read
// correctly; the storage is reused from step to step.
template <class T, class Element> void readElements(const MultiArray& array, std::vector<Element>& storage) {
    const T* data = array.data<T>();
    // Resizing to a size the vector already reached keeps its capacity, so after the first step of
    // a given count this read allocates nothing.
    storage.resize(array.count());
    for (std::size_t index = 0; index < storage.size(); ++index) {
        storage[index] = data[array.offsetOf(index)];
    }
}

// An absent output yields nullopt rather than an error, while one present with the wrong element
// type throws. The returned span views `storage`, so it holds only until the next read refills
// that vector.
template <class T, class Element>
std::optional<std::span<const Element>> extractArray(const platform::ml::FeatureProvider& output,
                                                     const std::string& key, const char* expectedTypeName,
                                                     std::vector<Element>& storage) {
    const auto value = output.featureValue(key);
    const auto array = value ? value->multiArrayValue() : nullptr;
    if (array == nullptr) {
        return std::nullopt;
    }
    if (array->dataType() != platform::ml::dataTypeOf<T>()) {
        throw ASRError::processingFailed(
            concat({"Expected ", expectedTypeName, " for ", key, ", got ", platform::ml::rawValue(array->dataType())}));
    }
    readElements<T>(*array, storage);
    return std::span<const Element>(storage);
}

std::optional<std::span<const int>> extractInt32Array(const platform::ml::FeatureProvider& output,
                                                      const std::string& key, std::vector<int>& storage) {
    return extractArray<std::int32_t>(output, key, "Int32", storage);
}

std::optional<std::span<const float>> extractFloat32Array(const platform::ml::FeatureProvider& output,
                                                          const std::string& key, std::vector<float>& storage) {
    return extractArray<float>(output, key, "Float32", storage);
}

// Both lists must be present or both absent, and of equal length. A model with neither leaves both
// decision fields empty.
void readTopK(const platform::ml::FeatureProvider& output, TdtStepBuffers::TopKLists& topK,
              TdtJointDecision& decision) {
    decision.topKIds = extractInt32Array(output, "top_k_ids", topK.ids);
    decision.topKLogits = extractFloat32Array(output, "top_k_logits", topK.logits);
    if (decision.topKIds.has_value() != decision.topKLogits.has_value()) {
        throw ASRError::processingFailed(
            "Joint decision top-K outputs must be present as a pair (top_k_ids + top_k_logits)");
    }
    if (decision.topKIds && decision.topKIds->size() != decision.topKLogits->size()) {
        throw ASRError::processingFailed(
            concat({"Joint decision top-K length mismatch: ", std::to_string(decision.topKIds->size()), " vs ",
                    std::to_string(decision.topKLogits->size())}));
    }
}

// Joins the dimensions with "x", so {1, 640, 1} reads "1x640x1" and an empty shape gives an empty
// string.
std::string dimensionsText(const MultiArray::Shape& shape) {
    std::string text;
    for (std::size_t index = 0; index < shape.size(); ++index) {
        text.append(index > 0 ? "x" : "").append(std::to_string(shape[index]));
    }
    return text;
}

// The projection's hidden axis: 2 for [1, 1, 640], 1 for [1, 640, 1].
std::size_t projectionHiddenAxis(const MultiArray& projection) {
    const auto& shape = projection.shape();
    if (shape.size() != 3) {
        throw ASRError::processingFailed("Invalid decoder projection rank: " + shapeText(shape));
    }
    if (shape[0] != 1) {
        throw ASRError::processingFailed("Unsupported decoder batch dimension: " + std::to_string(shape[0]));
    }
    if (projection.dataType() != DataType::float32) {
        throw ASRError::processingFailed(
            concat({"Unsupported decoder projection type: ", platform::ml::rawValue(projection.dataType())}));
    }
    // The last axis is tried first, so a shape whose axes 1 and 2 both match the hidden size
    // counts as hidden on axis 2.
    std::size_t hiddenAxis = 0;
    if (shape[2] == projectionSize) {
        hiddenAxis = 2;
    } else if (shape[1] == projectionSize) {
        hiddenAxis = 1;
    } else {
        throw ASRError::processingFailed("Decoder projection hidden size mismatch: " + shapeText(shape));
    }
    // With rank 3 and batch on axis 0, 3 - hiddenAxis is the remaining axis: 1 when the hidden
    // axis is 2, and 2 when it is 1.
    if (shape[3 - hiddenAxis] != 1) {
        throw ASRError::processingFailed("Decoder projection time axis must be 1: " + shapeText(shape));
    }
    return hiddenAxis;
}

// Compared element by element: this runs before every joint step, and a temporary shape would allocate.
bool isDecoderStepShape(const MultiArray::Shape& shape) {
    return shape.size() == 3 && shape[0] == 1 && shape[1] == projectionSize && shape[2] == 1;
}

// A given destination is reused only if it is 32-bit float with exactly the [1, hidden, 1] step
// shape. A null one is replaced by a new aligned array of that shape.
std::shared_ptr<MultiArray> preparedDestination(std::shared_ptr<MultiArray> destination) {
    if (destination == nullptr) {
        return ANEMemoryUtils::createAlignedArray({1, projectionSize, 1}, DataType::float32, true);
    }
    if (destination->dataType() != DataType::float32 || !isDecoderStepShape(destination->shape())) {
        throw ASRError::processingFailed("Prepared decoder step shape mismatch: " +
                                         dimensionsText(destination->shape()));
    }
    return destination;
}

} // namespace

TdtModelInference::TdtModelInference(std::shared_ptr<platform::ml::PredictionOptions> predictionOptions)
    : predictionOptions(std::move(predictionOptions)) {}

void TdtModelInference::predictInto(const platform::ml::Model& model, const platform::ml::FeatureProvider& input,
                                    TdtStepBuffers::Backings& backings,
                                    platform::ml::DictionaryFeatureProvider& result) const {
    const LentBackings lent(*predictionOptions, backings);
    model.predictInto(input, *predictionOptions, result);
}

TdtJointDecision TdtModelInference::runJointPrepared(const EncoderFrameView& encoderFrames, int timeIndex,
                                                     const platform::ml::Model& model, TdtStepBuffers& buffers,
                                                     bool needsTopK) const {
    // The frame must be written before the prediction, because the joint input provider reads
    // "encoder_step" from these same buffers.
    encoderFrames.copyFrame(timeIndex, buffers.encoderDestPtr, buffers.encoderDestStride);
    predictInto(model, buffers.jointInput, buffers.jointBackings, buffers.jointOutputs);
    // The top-K spans in the returned decision point into buffers.topK, so they last only until
    // the next step refills those lists.
    return readJointDecision(buffers.jointOutputs, needsTopK, buffers.topK);
}

TdtJointDecision TdtModelInference::readJointDecision(const platform::ml::FeatureProvider& output, bool needsTopK,
                                                      TdtStepBuffers::TopKLists& topK) {
    const auto tokenId = requiredOutput(output, "token_id");
    const auto tokenProb = requiredOutput(output, "token_prob");
    const auto duration = requiredOutput(output, "duration");
    // Only the element count is checked, so any rank whose dimensions multiply to one passes, and
    // element 0 is its single value.
    if (tokenId->count() != 1 || tokenProb->count() != 1 || duration->count() != 1) {
        throw ASRError::processingFailed("Joint decision returned unexpected tensor shapes");
    }
    TdtJointDecision decision{
        .token = tokenId->data<std::int32_t>()[0],
        .probability = tokenProb->data<float>()[0],
        .durationIndex = duration->data<std::int32_t>()[0],
        .topKIds = std::nullopt,
        .topKLogits = std::nullopt,
    };
    // Without needsTopK the top-K outputs are not read even when present, and the lists keep their
    // contents from an earlier step.
    if (needsTopK) {
        readTopK(output, topK, decision);
    }
    return decision;
}

std::shared_ptr<MultiArray> TdtModelInference::normalizeDecoderProjection(const MultiArray& projection,
                                                                          std::shared_ptr<MultiArray> destination) {
    const std::size_t hiddenAxis = projectionHiddenAxis(projection);
    destination = preparedDestination(std::move(destination));
    // The destination's hidden axis is 1 in its [1, hidden, 1] shape, and its stride there is
    // taken from the array itself, whatever layout it was allocated with.
    const std::size_t destinationStride = destination->strides()[1];
    const std::size_t projectionStride = projection.strides()[hiddenAxis];
    // Both strides must fit a signed 32-bit integer before the copy runs.
    if (!fitsInt32(destinationStride)) {
        throw ASRError::processingFailed("Decoder destination stride exceeds supported range");
    }
    if (!fitsInt32(projectionStride)) {
        throw ASRError::processingFailed("Decoder projection stride exceeds supported range");
    }
    // Reads every projectionStride-th source float and writes every destinationStride-th
    // destination float, projectionSize of each. A [1, 1, 640] source with stride 1 and a [1, 640,
    // 1] source therefore land the same way.
    platform::dsp::copy(projection.data<float>(), projectionStride, destination->data<float>(), destinationStride,
                        projectionSize);
    return destination;
}

} // namespace quorl
