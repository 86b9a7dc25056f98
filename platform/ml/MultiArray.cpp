/*
 * Implements the strided n-dimensional array: the dense constructor sizes and zero-fills
 * 64-byte-aligned memory, and all constructors funnel into the storage-sharing one, which checks
 * rank and memory. Every element access turns a linear or multi-index into an element offset
 * through the strides. value and setValue then convert between double and the stored element type.
 * Sizes are multiplied through checkedProduct, so an overflowing shape throws ModelError instead
 * of wrapping.
 */
#include "platform/ml/MultiArray.hpp"

#include "platform/core/CheckedProduct.hpp"
#include "platform/ml/MessageText.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <utility>

namespace platform::ml {

namespace {

constexpr std::size_t alignment = 64;

// Passed to checkedProduct as the error to throw when a product overflows.
ModelError sizeOverflow() { return ModelError::invalidArray("size overflows"); }

std::shared_ptr<void> allocateZeroed(std::size_t bytes) {
    // Rounds up to a whole number of 64-byte blocks, as aligned_alloc requires, with at least one
    // block: 100 bytes become 128, 0 become 64.
    const std::size_t rounded = std::max(alignment, (bytes + alignment - 1) / alignment * alignment);
    // Near the top of size_t the addition wraps and the rounded size comes out smaller than asked,
    // which is caught here.
    if (rounded < bytes) {
        throw ModelError::invalidArray("size overflows");
    }
    void* memory = std::aligned_alloc(alignment, rounded);
    if (memory == nullptr) {
        throw ModelError::invalidArray(concat({"cannot allocate ", std::to_string(rounded), " bytes"}));
    }
    // The whole rounded block is cleared, padding included, so a new array reads as zeros.
    std::memset(memory, 0, rounded);
    // std::free releases aligned_alloc memory once the last array sharing this storage goes.
    return std::shared_ptr<void>(memory, std::free);
}

// Converts a double to an integer type without undefined behaviour: NaN gives 0 and out-of-range
// values saturate, so for int32 1e12 gives 2147483647. Otherwise the cast truncates toward zero,
// so -2.7 gives -2.
template <class T> T toInteger(double value) {
    if (std::isnan(value)) {
        return 0;
    }
    const double clamped = std::clamp(value, static_cast<double>(std::numeric_limits<T>::lowest()),
                                      static_cast<double>(std::numeric_limits<T>::max()));
    return static_cast<T>(clamped);
}

} // namespace

std::size_t MultiArray::elementCount(const Shape& shape) {
    // A shape of rank 0 counts as no elements rather than the one element an empty product would
    // give.
    if (shape.empty()) {
        return 0;
    }
    std::size_t count = 1;
    for (auto dimension : shape) {
        // Any zero dimension makes the count 0.
        count = core::checkedProduct(count, dimension, sizeOverflow);
    }
    return count;
}

// Walks from the innermost dimension outward, so [2, 3, 4] gets strides [12, 4, 1].
MultiArray::Shape denseStrides(const MultiArray::Shape& shape) {
    MultiArray::Shape strides(shape.size());
    std::size_t stride = 1;
    for (std::size_t index = shape.size(); index-- > 0;) {
        strides[index] = stride;
        // A zero dimension counts as 1 here, so [2, 0, 4] gets [4, 4, 1] and no stride becomes 0.
        stride = core::checkedProduct(stride, std::max<std::size_t>(shape[index], 1), sizeOverflow);
    }
    return strides;
}

// The byte size is count times element size, checked for overflow. Data is null, so the delegated
// constructor takes the start of the new storage.
MultiArray::MultiArray(Shape shape, DataType dataType)
    : MultiArray(allocateZeroed(core::checkedProduct(elementCount(shape), elementSize(dataType), sizeOverflow)),
                 nullptr, shape, dataType, denseStrides(shape)) {}

MultiArray::MultiArray(void* data, Shape shape, DataType dataType, Shape strides, Deallocator deallocator)
    : MultiArray(std::shared_ptr<void>(data,
                                       [deallocator = std::move(deallocator)](void* memory) {
                                           // An empty deallocator leaves caller memory alone when
                                           // the last owner goes.
                                           if (deallocator) {
                                               deallocator(memory);
                                           }
                                       }),
                 data, std::move(shape), dataType, std::move(strides)) {}

// Members are built in declaration order, so count_ sees shape_ after it was moved in.
MultiArray::MultiArray(std::shared_ptr<void> storage, void* data, Shape shape, DataType dataType, Shape strides)
    : storage_(std::move(storage)), data_(data != nullptr ? data : storage_.get()), shape_(std::move(shape)),
      strides_(std::move(strides)), dataType_(dataType), count_(elementCount(shape_)) {
    if (strides_.size() != shape_.size()) {
        throw ModelError::invalidArray(
            concat({"shape ", shapeText(shape_), " and strides ", shapeText(strides_), " differ in rank"}));
    }
    if (data_ == nullptr && count_ > 0) {
        throw ModelError::invalidArray(concat({"no memory for shape ", shapeText(shape_)}));
    }
}

// With shape [2, 3] and strides [4, 1] the last element sits at 4 + 2 = 6, and the result is
// max(8, 7) = 8, padding after the last row included.
std::size_t MultiArray::extent() const {
    if (count_ == 0) {
        return 0;
    }
    std::size_t lastElement = 0;
    for (std::size_t index = 0; index < shape_.size(); ++index) {
        lastElement += (shape_[index] - 1) * strides_[index];
    }
    // shape_ is non-empty here because count_ is positive.
    return std::max(strides_[0] * shape_[0], lastElement + 1);
}

// Peels digits off the row-major index from the innermost dimension. With shape [2, 3] and strides
// [4, 1], index 4 gives 1 × 1 + 1 × 4 = 5.
std::size_t MultiArray::offsetOf(std::size_t linearIndex) const {
    // Also rejects every index when the array has no elements, so a zero dimension never reaches
    // the modulo.
    if (linearIndex >= count_) {
        throw ModelError::invalidArray(
            concat({"index ", std::to_string(linearIndex), " is outside shape ", shapeText(shape_)}));
    }
    std::size_t offset = 0;
    for (std::size_t index = shape_.size(); index-- > 0;) {
        offset += (linearIndex % shape_[index]) * strides_[index];
        linearIndex /= shape_[index];
    }
    return offset;
}

std::size_t MultiArray::offsetOf(std::span<const std::size_t> indices) const {
    if (indices.size() != shape_.size()) {
        throw ModelError::invalidArray(concat(
            {"an index of rank ", std::to_string(indices.size()), " does not address shape ", shapeText(shape_)}));
    }
    std::size_t offset = 0;
    for (std::size_t index = 0; index < indices.size(); ++index) {
        if (indices[index] >= shape_[index]) {
            throw ModelError::invalidArray(concat({"index ", std::to_string(indices[index]), " of dimension ",
                                                   std::to_string(index), " is outside shape ", shapeText(shape_)}));
        }
        // Each component is checked before it is scaled by its stride.
        offset += indices[index] * strides_[index];
    }
    return offset;
}

double MultiArray::value(std::size_t linearIndex) const {
    const std::size_t offset = offsetOf(linearIndex);
    switch (dataType_) {
    // Half precision is widened to double through dsp::Half's conversion.
    case DataType::float16: return static_cast<double>(static_cast<const dsp::Half*>(data_)[offset]);
    case DataType::float32: return static_cast<const float*>(data_)[offset];
    case DataType::float64: return static_cast<const double*>(data_)[offset];
    case DataType::int32: return static_cast<const std::int32_t*>(data_)[offset];
    }
    // Reached only for a DataType value outside the four handled cases.
    return 0;
}

void MultiArray::setValue(std::size_t linearIndex, double value) {
    const std::size_t offset = offsetOf(linearIndex);
    switch (dataType_) {
    case DataType::float16: static_cast<dsp::Half*>(data_)[offset] = static_cast<dsp::Half>(value); break;
    case DataType::float32: static_cast<float*>(data_)[offset] = static_cast<float>(value); break;
    case DataType::float64: static_cast<double*>(data_)[offset] = value; break;
    // int32 goes through toInteger, so out-of-range values saturate.
    case DataType::int32: static_cast<std::int32_t*>(data_)[offset] = toInteger<std::int32_t>(value); break;
    }
}

void MultiArray::checkElementType(DataType requested) const {
    if (requested != dataType_) {
        throw ModelError::invalidArray(concat({"elements are ", rawValue(dataType_), ", not ", rawValue(requested)}));
    }
}

} // namespace platform::ml
