/*
 * Copies array elements between layouts that may differ in strides, and builds dense copies in a
 * chosen element type. copyElements checks that shape and type match, then copies row by row,
 * taking a single memmove per row when both innermost strides are 1. Otherwise it moves one
 * element at a time. denseCopy uses copyElements for the same type and otherwise converts through
 * float values into a fresh dense array.
 */
#include "platform/ml/MultiArrayCopy.hpp"

#include "platform/dsp/Half.hpp"
#include "platform/ml/MessageText.hpp"
#include "platform/ml/MultiArrayFloats.hpp"
#include "platform/ml/MultiArrayRows.hpp"

#include <algorithm>
#include <cstring>

namespace platform::ml {

namespace {

void checkSameLayout(const MultiArray& source, const MultiArray& destination) {
    // Only shape and type must match; the strides may differ.
    if (source.shape() != destination.shape() || source.dataType() != destination.dataType()) {
        throw ModelError::invalidArray(
            concat({"cannot copy ", rawValue(source.dataType()), " ", shapeText(source.shape()), " into ",
                    rawValue(destination.dataType()), " ", shapeText(destination.shape())}));
    }
}

// The values are in row-major order and the destination is a fresh dense array, so value index and
// linear index agree.
void storeFloats(const std::vector<float>& values, MultiArray& destination) {
    switch (destination.dataType()) {
    case DataType::float16: dsp::floatToHalf(values.data(), destination.data<dsp::Half>(), values.size()); return;
    case DataType::float32: std::ranges::copy(values, destination.data<float>()); return;
    case DataType::float64:
    // These types convert through setValue: doubles widen and int32 saturates.
    case DataType::int32:
        for (std::size_t index = 0; index < values.size(); ++index) {
            destination.setValue(index, values[index]);
        }
        return;
    }
}

} // namespace

void copyElements(const MultiArray& source, MultiArray& destination) {
    checkSameLayout(source, destination);
    // Having elements guarantees a non-empty shape for back() below. Arrays starting at the same
    // address are treated as already holding the data.
    if (source.count() == 0 || source.dataPointer() == destination.dataPointer()) {
        return;
    }
    const std::size_t size = elementSize(source.dataType());
    const auto* from = static_cast<const unsigned char*>(source.dataPointer());
    auto* to = static_cast<unsigned char*>(destination.dataPointer());
    const std::size_t columns = source.shape().back();
    const std::size_t sourceStep = source.strides().back() * size;
    const std::size_t destinationStep = destination.strides().back() * size;
    // Whole rows move in one call only when both arrays are dense in their innermost dimension.
    const bool contiguousRows = source.strides().back() == 1 && destination.strides().back() == 1;
    forEachRow(source.shape(), source.strides(), destination.strides(),
               [&](std::size_t sourceOffset, std::size_t destinationOffset) {
                   // Offsets are in elements, so they are scaled by the element size to reach
                   // bytes.
                   const unsigned char* rowFrom = from + sourceOffset * size;
                   unsigned char* rowTo = to + destinationOffset * size;
                   if (contiguousRows) {
                       // memmove rather than memcpy, since views of one storage may overlap.
                       std::memmove(rowTo, rowFrom, columns * size);
                       return;
                   }
                   for (std::size_t column = 0; column < columns; ++column) {
                       std::memmove(rowTo + column * destinationStep, rowFrom + column * sourceStep, size);
                   }
               });
}

std::shared_ptr<MultiArray> denseCopy(const MultiArray& source, DataType dataType) {
    auto copy = std::make_shared<MultiArray>(source.shape(), dataType);
    if (source.dataType() == dataType) {
        copyElements(source, *copy);
    } else {
        // Different types go through 32-bit floats, so float64 values lose precision on the way.
        storeFloats(floatElements(source), *copy);
    }
    return copy;
}

} // namespace platform::ml
