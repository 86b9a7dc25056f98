#pragma once

#include "platform/ml/MultiArray.hpp"

#include <cstdint>
#include <memory>

namespace platform::ml {

// A zero-filled 32-bit integer array whose first element is `value`: the token, length and id inputs that
// recurrent models take one at a time.
std::shared_ptr<MultiArray> int32Array(MultiArray::Shape shape, std::int32_t value);
// A one-element 32-bit integer array.
std::shared_ptr<MultiArray> int32Scalar(std::int32_t value);

} // namespace platform::ml
