/*
 * Checks MultiArray's storage and layout rules and the helpers built on it. Owning arrays are
 * dense, zero-filled, row-major and 64-byte aligned. Arrays over caller memory follow the strides
 * given and leave padding untouched. Element access is checked against the declared type and
 * shape, and values convert with per-type rounding, saturation and NaN rules. The helpers copy
 * between layouts, read elements as floats in logical order, build dense arrays from value lists
 * and make dense copies in another precision, each refusing mismatches with ModelError.
 */
#include "platform/dsp/Half.hpp"
#include "platform/ml/MultiArray.hpp"
#include "platform/ml/MultiArrayCopy.hpp"
#include "platform/ml/MultiArrayFloats.hpp"
#include "platform/ml/MultiArrayFromValues.hpp"
#include "tests/support/MultiArrayValues.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <limits>
#include <memory>
#include <vector>

namespace {

using platform::ml::DataType;
using platform::ml::ModelError;
using platform::ml::MultiArray;

TEST(MultiArray, OwningArrayIsDenseZeroFilledAndAligned) {
    MultiArray array({2, 3, 4}, DataType::float32);
    // Row-major strides are products of the later dimensions: for {2, 3, 4}, 3 × 4 = 12, then 4,
    // then 1.
    EXPECT_EQ(array.strides(), (MultiArray::Shape{12, 4, 1}));
    EXPECT_EQ(array.count(), 24u);
    EXPECT_EQ(array.extent(), 24u);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(array.dataPointer()) % 64, 0u);
    for (std::size_t index = 0; index < array.count(); ++index) {
        EXPECT_EQ(array.at<float>(index), 0.0f);
    }
}

TEST(MultiArray, ElementAccessFollowsTheStrides) {
    // 2 x 3 floats in rows padded to 16, the layout of the Neural Engine arrays.
    std::vector<float> memory(32, -1.0f);
    // With strides {16, 1}, logical index 3 is (1, 0) at offset 16 and index 5 is (1, 2) at offset
    // 18. The null deallocator leaves the vector owning the memory.
    MultiArray array(memory.data(), {2, 3}, DataType::float32, {16, 1}, nullptr);
    for (std::size_t index = 0; index < 6; ++index) {
        array.at<float>(index) = static_cast<float>(index);
    }
    EXPECT_EQ(memory[16], 3.0f);
    EXPECT_EQ(memory[18], 5.0f);
    EXPECT_EQ(memory[3], -1.0f) << "padding is not an element";
    EXPECT_EQ(array.at<float>({1, 2}), 5.0f);
    EXPECT_EQ(array.value(4), 4.0);
    // The extent counts the padded span, 2 rows × 16, not the 6 elements.
    EXPECT_EQ(array.extent(), 32u);
    EXPECT_EQ(testsupport::valuesOf(array), (std::vector<double>{0, 1, 2, 3, 4, 5}));
}

TEST(MultiArray, WrongElementTypeOrIndexIsAModelError) {
    MultiArray array({2, 2}, DataType::float16);
    // A float16 array refuses float access, index 4 past its four elements, and column 2 past its
    // width. Null data with one dimension but two strides is refused too.
    EXPECT_THROW(array.data<float>(), ModelError);
    EXPECT_THROW(array.at<platform::dsp::Half>(4), ModelError);
    EXPECT_THROW(array.at<platform::dsp::Half>({0, 2}), ModelError);
    EXPECT_THROW((void)MultiArray(nullptr, {2}, DataType::float32, {1, 1}, nullptr), ModelError);
}

TEST(MultiArray, ValuesConvertToEveryElementType) {
    struct Case {
        DataType dataType;
        double written;
        double read;
    };
    // float16 tops out at 65504, so 65520 rounds up to infinity. int32 truncates toward zero (-2.7
    // gives -2), saturates 1e12 to its maximum and stores NaN as 0.
    const Case cases[] = {
        {DataType::float16, 0.5, 0.5},
        {DataType::float16, 65520.0, std::numeric_limits<double>::infinity()},
        {DataType::float32, 0.1, static_cast<double>(0.1f)},
        {DataType::float64, 0.1, 0.1},
        {DataType::int32, -2.7, -2},
        {DataType::int32, 1e12, std::numeric_limits<std::int32_t>::max()},
        {DataType::int32, std::numeric_limits<double>::quiet_NaN(), 0},
    };
    for (const auto& testCase : cases) {
        MultiArray array({1}, testCase.dataType);
        array.setValue(0, testCase.written);
        EXPECT_EQ(array.value(0), testCase.read)
            << platform::ml::rawValue(testCase.dataType) << " " << testCase.written;
    }
}

TEST(MultiArray, ViewsKeepTheirSourceStorageAliveAndTheDeallocatorRunsOnce) {
    int released = 0;
    auto* memory = static_cast<float*>(std::calloc(8, sizeof(float)));
    std::shared_ptr<MultiArray> view;
    {
        // The source owns memory through a deallocator that counts its runs and frees it.
        auto source = std::make_shared<MultiArray>(memory, MultiArray::Shape{8}, DataType::float32,
                                                   MultiArray::Shape{1}, [&released](void* data) {
                                                       ++released;
                                                       std::free(data);
                                                   });
        // The view shares the source's storage and starts four floats in, so its index 3 is
        // memory[7]. The source itself goes out of scope at the closing brace.
        view = std::make_shared<MultiArray>(source->storage(), memory + 4, MultiArray::Shape{4}, DataType::float32,
                                            MultiArray::Shape{1});
    }
    EXPECT_EQ(released, 0);
    view->at<float>(3) = 7.0f;
    EXPECT_EQ(memory[7], 7.0f);
    view.reset();
    // Releasing the last holder of the storage runs the deallocator exactly once.
    EXPECT_EQ(released, 1);
}

TEST(MultiArray, CopyElementsMovesValuesBetweenLayoutsWithoutTouchingPadding) {
    std::vector<float> padded(32, -1.0f);
    MultiArray source(padded.data(), {2, 3}, DataType::float32, {16, 1}, nullptr);
    for (std::size_t index = 0; index < 6; ++index) {
        source.at<float>(index) = static_cast<float>(index + 1);
    }
    // snapshotOf yields a dense copy with strides {3, 1}.
    auto dense = testsupport::snapshotOf(source);
    EXPECT_EQ(dense->strides(), (MultiArray::Shape{3, 1}));
    EXPECT_EQ(testsupport::valuesOf(*dense), (std::vector<double>{1, 2, 3, 4, 5, 6}));

    std::vector<float> transposedMemory(6, 0.0f);
    // Strides {1, 2} are column-major, with element (r, c) at r + 2c, so rows 1 2 3 and 4 5 6 land
    // as 1, 4, 2, 5, 3, 6.
    MultiArray transposed(transposedMemory.data(), {2, 3}, DataType::float32, {1, 2}, nullptr);
    platform::ml::copyElements(*dense, transposed);
    EXPECT_EQ(transposedMemory, (std::vector<float>{1, 4, 2, 5, 3, 6}));

    // Copying back into the padded layout writes only the six elements; the padding at memory[3]
    // stays -1.
    platform::ml::copyElements(*dense, source);
    EXPECT_EQ(padded[3], -1.0f);
    MultiArray otherType({2, 3}, DataType::int32);
    // copyElements does not convert between element types.
    EXPECT_THROW(platform::ml::copyElements(*dense, otherType), ModelError);
}

TEST(MultiArray, FloatElementsReadAnyLayoutAndTypeInLogicalOrder) {
    for (const DataType type : {DataType::float16, DataType::float32, DataType::float64, DataType::int32}) {
        // A 2 x 3 view in column-major order over a padded 4 x 2 block.
        const auto backing = std::make_shared<MultiArray>(MultiArray::Shape{4, 2}, type);
        for (std::size_t index = 0; index < backing->count(); ++index) {
            backing->setValue(index, 99);
        }
        // The view reads column-major (strides {1, 2}) over an eight-element backing filled with
        // 99. Its last element, (1, 2), sits at 1 + 4 = 5, inside the block.
        MultiArray view(backing->storage(), backing->dataPointer(), {2, 3}, type, {1, 2});
        for (std::size_t index = 0; index < view.count(); ++index) {
            view.setValue(index, static_cast<double>(index) - 2);
        }
        // floatElements walks the view in row-major logical order, so values written as index - 2
        // come back as -2 through 3 for every type.
        EXPECT_EQ(platform::ml::floatElements(view), (std::vector<float>{-2, -1, 0, 1, 2, 3}))
            << platform::ml::rawValue(type);
    }
    // A shape with a zero dimension yields no elements.
    EXPECT_TRUE(platform::ml::floatElements(MultiArray({0, 3}, DataType::float32)).empty());
}

TEST(MultiArray, ArraysFromValuesHoldThemDenseInRowMajorOrder) {
    const std::vector<float> floats{1.5f, 2.5f, 3.5f, 4.5f, 5.5f, 6.5f};
    const auto single = platform::ml::float32Array({1, 2, 3}, floats);
    EXPECT_EQ(single->dataType(), DataType::float32);
    // Arrays built from values are dense row-major: strides {6, 3, 1} for {1, 2, 3}.
    EXPECT_EQ(single->strides(), (MultiArray::Shape{6, 3, 1}));
    EXPECT_EQ(platform::ml::floatElements(*single), floats);

    const std::vector<float> unrounded{1.0f / 3.0f, 65520.0f};
    // float16Array rounds each value to half precision, so 65520 becomes infinity.
    const auto half = platform::ml::float16Array({2}, unrounded);
    EXPECT_EQ(half->dataType(), DataType::float16);
    EXPECT_EQ(platform::ml::floatElements(*half),
              (std::vector<float>{static_cast<float>(platform::dsp::Half(1.0f / 3.0f)),
                                  std::numeric_limits<float>::infinity()}));

    const std::vector<std::int32_t> ids{7, -8};
    const auto integers = platform::ml::int32Array({2}, ids);
    EXPECT_EQ(integers->dataType(), DataType::int32);
    EXPECT_EQ(testsupport::valuesOf(*integers), (std::vector<double>{7, -8}));
}

TEST(MultiArray, AShapeThatDoesNotHoldTheValuesIsAModelError) {
    const std::vector<float> floats{1, 2, 3};
    const std::vector<std::int32_t> ids{1};
    // The shape's element count must equal the number of values: {1, 2} holds 2, not 3; {2, 2}
    // holds 4; {1, 3} holds 3, not 1.
    EXPECT_THROW(platform::ml::float32Array({1, 2}, floats), ModelError);
    EXPECT_THROW(platform::ml::float16Array({2, 2}, floats), ModelError);
    EXPECT_THROW(platform::ml::int32Array({1, 3}, ids), ModelError);
    // An empty shape holds no values.
    EXPECT_THROW(platform::ml::int32Array({}, ids), ModelError);
    EXPECT_EQ(platform::ml::float32Array({}, {})->count(), 0u);
    // Refused before anything is allocated: the shape alone would ask for terabytes.
    EXPECT_THROW(platform::ml::float32Array({std::size_t{1} << 40, 3}, floats), ModelError);
}

TEST(MultiArray, DenseCopyKeepsTheShapeAndConvertsThePrecision) {
    // Two rows of two values padded to a stride of three: the padding is not data.
    std::vector<float> memory{1.5f, -2.0f, -1.0f, 0.1f, 70000.0f, -1.0f};
    const MultiArray padded(memory.data(), {2, 2}, DataType::float32, {3, 1}, nullptr);
    // The dense copy drops the row padding of stride 3, leaving strides {2, 1} and the four real
    // values.
    const auto same = platform::ml::denseCopy(padded, DataType::float32);
    EXPECT_EQ(same->strides(), (MultiArray::Shape{2, 1}));
    EXPECT_EQ(platform::ml::floatElements(*same), (std::vector<float>{1.5f, -2.0f, 0.1f, 70000.0f}));

    // Narrowing to float16 rounds 0.1, and turns 70000, beyond half range, into infinity.
    const auto half = platform::ml::denseCopy(padded, DataType::float16);
    EXPECT_EQ(half->dataType(), DataType::float16);
    EXPECT_EQ(half->shape(), padded.shape());
    const std::vector<float> rounded{1.5f, -2.0f, static_cast<float>(platform::dsp::Half(0.1f)),
                                     std::numeric_limits<float>::infinity()};
    EXPECT_EQ(platform::ml::floatElements(*half), rounded);

    // Widening back to float32 keeps the rounded values; it does not recover the originals.
    const auto widened = platform::ml::denseCopy(*half, DataType::float32);
    EXPECT_EQ(widened->dataType(), DataType::float32);
    EXPECT_EQ(platform::ml::floatElements(*widened), rounded);
    // Small int32 values convert to float16 exactly.
    EXPECT_EQ(testsupport::valuesOf(
                  *platform::ml::denseCopy(*testsupport::makeArray({2}, {3, -4}, DataType::int32), DataType::float16)),
              (std::vector<double>{3, -4}));
}

} // namespace
