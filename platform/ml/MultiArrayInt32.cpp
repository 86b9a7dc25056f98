/*
 * Builds zero-filled 32-bit integer arrays whose element 0 holds a given value, plus a one-element
 * scalar built through the same function.
 */
#include "platform/ml/MultiArrayInt32.hpp"

#include "platform/ml/DataType.hpp"

#include <utility>

namespace platform::ml {

std::shared_ptr<MultiArray> int32Array(MultiArray::Shape shape, std::int32_t value) {
    auto array = std::make_shared<MultiArray>(std::move(shape), DataType::int32);
    array->data<std::int32_t>()[0] = value;
    return array;
}

std::shared_ptr<MultiArray> int32Scalar(std::int32_t value) { return int32Array(MultiArray::Shape{1}, value); }

} // namespace platform::ml
