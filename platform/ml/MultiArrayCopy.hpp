#pragma once

#include "platform/ml/MultiArray.hpp"

#include <memory>

namespace platform::ml {

// Copies every element of `source` into `destination`, each array addressed through its own strides, so
// padding is neither read as data nor written. Throws ModelError unless both have the same shape and type.
void copyElements(const MultiArray& source, MultiArray& destination);

// A fresh dense array of the source's shape holding its elements in row-major order as `dataType`: an exact copy
// for the same type, otherwise each element read as a 32-bit float and stored as the new type, as a stage
// output becomes the input of a stage that takes another precision.
std::shared_ptr<MultiArray> denseCopy(const MultiArray& source, DataType dataType);

} // namespace platform::ml
