/*
 * Builds dense arrays from flat row-major values in float32, float16 or int32. Each checks the
 * value count against the shape before allocating. A single-value form also exists: a zero-filled
 * integer array with only element 0 set, and a one-element scalar.
 */
#include "platform/ml/MultiArrayFromValues.hpp"

#include "platform/dsp/Half.hpp"
#include "platform/ml/MessageText.hpp"

#include <algorithm>
#include <string>
#include <utility>

namespace platform::ml {
namespace {

// Refused before anything is allocated, so a shape far larger than its values costs nothing.
std::shared_ptr<MultiArray> arrayFor(MultiArray::Shape shape, DataType dataType, std::size_t values) {
    const std::size_t count = MultiArray::elementCount(shape);
    // Shape [2, 3] with 5 values throws "a shape of 6 elements cannot hold 5 values". An empty
    // shape accepts only an empty span.
    if (count != values) {
        throw ModelError::invalidArray(concat(
            {"a shape of ", std::to_string(count), " elements cannot hold ", std::to_string(values), " values"}));
    }
    return std::make_shared<MultiArray>(std::move(shape), dataType);
}

} // namespace

std::shared_ptr<MultiArray> float32Array(MultiArray::Shape shape, std::span<const float> values) {
    auto array = arrayFor(std::move(shape), DataType::float32, values.size());
    std::ranges::copy(values, array->data<float>());
    return array;
}

std::shared_ptr<MultiArray> float16Array(MultiArray::Shape shape, std::span<const float> values) {
    auto array = arrayFor(std::move(shape), DataType::float16, values.size());
    // Each float is rounded to half precision while it is stored.
    dsp::floatToHalf(values.data(), array->data<dsp::Half>(), values.size());
    return array;
}

std::shared_ptr<MultiArray> int32Array(MultiArray::Shape shape, std::span<const std::int32_t> values) {
    auto array = arrayFor(std::move(shape), DataType::int32, values.size());
    std::ranges::copy(values, array->data<std::int32_t>());
    return array;
}

std::shared_ptr<MultiArray> int32Array(MultiArray::Shape shape, std::int32_t value) {
    // The new memory is zero-filled, so only element 0 needs writing.
    auto array = std::make_shared<MultiArray>(std::move(shape), DataType::int32);
    array->data<std::int32_t>()[0] = value;
    return array;
}

std::shared_ptr<MultiArray> int32Scalar(std::int32_t value) { return int32Array(MultiArray::Shape{1}, value); }

} // namespace platform::ml
