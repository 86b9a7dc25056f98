#pragma once

#include "platform/ml/MultiArray.hpp"

#include <cstdint>
#include <memory>
#include <span>

namespace platform::ml {

// Dense arrays holding flat row-major values: the fixed inputs a model chain builds from plain numbers. Each
// throws ModelError::invalidArray when the shape does not hold exactly that many values; an empty shape holds
// none.
std::shared_ptr<MultiArray> float32Array(MultiArray::Shape shape, std::span<const float> values);
// The values rounded to half precision.
std::shared_ptr<MultiArray> float16Array(MultiArray::Shape shape, std::span<const float> values);
std::shared_ptr<MultiArray> int32Array(MultiArray::Shape shape, std::span<const std::int32_t> values);

// A zero-filled 32-bit integer array whose first element is `value`: the token, length and id inputs that
// recurrent models take one at a time.
std::shared_ptr<MultiArray> int32Array(MultiArray::Shape shape, std::int32_t value);
// A one-element 32-bit integer array.
std::shared_ptr<MultiArray> int32Scalar(std::int32_t value);

} // namespace platform::ml
