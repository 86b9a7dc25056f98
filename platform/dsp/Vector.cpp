/*
 * Elementwise, reduction and matrix routines over float and double arrays, with counts and strides
 * in elements. Sums and dot products go through reduce, which keeps eight interleaved partial sums
 * and adds them in a fixed order, and maxima go through maxOf. Matrix products run on the shared
 * Blas object in row-major order, after the empty cases are settled here so that no zero dimension
 * reaches BLAS. Transpose works in 4×4 tiles built from Float4 shuffles and finishes the ragged
 * edges one element at a time.
 */
#include "platform/dsp/Vector.hpp"

#include "platform/dsp/Blas.hpp"
#include "platform/dsp/Float4.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

namespace platform::dsp {
namespace {

// Reductions keep this many independent partial sums so the compiler can vectorise them without
// reassociating floating-point arithmetic; the partial sums are combined in a fixed order, so a result
// does not depend on the machine.
constexpr std::size_t lanes = 8;

// Transposes one 4×4 block, so source row r becomes destination column r. Each row is read and
// written as four floats, so both blocks must lie wholly inside their arrays.
void transposeTile(const float* source, std::size_t sourceRowStride, float* destination,
                   std::size_t destinationRowStride) {
    const Float4 row0 = load4(source);
    const Float4 row1 = load4(source + sourceRowStride);
    const Float4 row2 = load4(source + 2 * sourceRowStride);
    const Float4 row3 = load4(source + 3 * sourceRowStride);
    // Indices 0–3 pick from the first operand and 4–7 from the second, so low01 = {r0[0], r1[0],
    // r0[1], r1[1]} and high01 = {r0[2], r1[2], r0[3], r1[3]}. Pairing halves of these below gives
    // destination row 0 = {r0[0], r1[0], r2[0], r3[0]}, and so on.
    const Float4 low01 = __builtin_shufflevector(row0, row1, 0, 4, 1, 5);
    const Float4 high01 = __builtin_shufflevector(row0, row1, 2, 6, 3, 7);
    const Float4 low23 = __builtin_shufflevector(row2, row3, 0, 4, 1, 5);
    const Float4 high23 = __builtin_shufflevector(row2, row3, 2, 6, 3, 7);
    store4(destination, __builtin_shufflevector(low01, low23, 0, 1, 4, 5));
    store4(destination + destinationRowStride, __builtin_shufflevector(low01, low23, 2, 3, 6, 7));
    store4(destination + 2 * destinationRowStride, __builtin_shufflevector(high01, high23, 0, 1, 4, 5));
    store4(destination + 3 * destinationRowStride, __builtin_shufflevector(high01, high23, 2, 3, 6, 7));
}

// Adds term(0) through term(count - 1). The tail starts at a multiple of eight with lane 0, so
// term(i) always lands in partial i mod 8. With count 19, indices 0–15 fill two rounds and 16, 17
// and 18 go to partials 0, 1 and 2. An empty count gives zero.
template <class Value, class Term> Value reduce(std::size_t count, Term term) {
    std::array<Value, lanes> partial{};
    std::size_t index = 0;
    for (; index + lanes <= count; index += lanes) {
        for (std::size_t lane = 0; lane < lanes; ++lane) {
            partial[lane] += term(index + lane);
        }
    }
    for (std::size_t lane = 0; index < count; ++index, ++lane) {
        partial[lane] += term(index);
    }
    // The partials are added from 0 to 7 on every call, so the rounding is the same whatever the
    // vector width.
    Value total = 0;
    for (const Value value : partial) {
        total += value;
    }
    return total;
}

// BLAS takes int dimensions.
int blasSize(std::size_t size) { return static_cast<int>(size); }

// Returns the first largest value and its index: {1, 3, 3} gives 3 at index 1. An empty array, or
// one holding only NaN or -infinity, gives -infinity at index 0.
template <class Value, class Result> Result maxOf(const Value* source, std::size_t count) {
    Result best{.value = -std::numeric_limits<Value>::infinity(), .index = 0};
    for (std::size_t index = 0; index < count; ++index) {
        // Strictly greater: an equal later value never displaces the first, and NaN compares false.
        if (source[index] > best.value) {
            best = {.value = source[index], .index = index};
        }
    }
    return best;
}

// Shared by the double-precision products: a product with no row or column writes nothing, one over an
// empty inner dimension is all zeros. Returns whether BLAS still has work to do.
bool prepareProduct(double* c, std::size_t m, std::size_t n, std::size_t k) {
    if (m == 0 || n == 0) {
        return false;
    }
    // Each element of the m × n result is an empty sum.
    if (k == 0) {
        std::fill_n(c, m * n, 0.0);
        return false;
    }
    return true;
}

} // namespace

// memmove lets the two ranges overlap. The count check keeps a possibly null pointer away from
// memmove when there is nothing to copy.
void copy(const float* source, float* destination, std::size_t count) {
    if (count > 0) {
        std::memmove(destination, source, count * sizeof(float));
    }
}

// Element i goes from source[i * sourceStride] to destination[i * destinationStride]. Only the
// case where both strides are one takes the contiguous path.
void copy(const float* source, std::size_t sourceStride, float* destination, std::size_t destinationStride,
          std::size_t count) {
    if (sourceStride == 1 && destinationStride == 1) {
        copy(source, destination, count);
        return;
    }
    for (std::size_t index = 0; index < count; ++index) {
        destination[index * destinationStride] = source[index * sourceStride];
    }
}

// Copies a rows × columns block between two row strides, one row at a time through copy.
void matrixMove(const float* source, std::size_t sourceRowStride, float* destination, std::size_t destinationRowStride,
                std::size_t rows, std::size_t columns) {
    for (std::size_t row = 0; row < rows; ++row) {
        copy(source + row * sourceRowStride, destination + row * destinationRowStride, columns);
    }
}

// Writes destination[c][r] = source[r][c]; the destination has `columns` rows. Whole tiles go
// first. The second loop then covers the rest: the rows inside the tiled band take only columns
// from tileColumns on, and the last rows % 4 rows take every column. With 6 rows and 7 columns,
// one tile covers rows 0–3 and columns 0–3, rows 0–3 then do columns 4–6, and rows 4–5 do columns
// 0–6.
void transpose(const float* source, std::size_t sourceRowStride, float* destination, std::size_t destinationRowStride,
               std::size_t rows, std::size_t columns) {
    // Rounded down to multiples of four: 6 becomes 4 and 3 becomes 0.
    const std::size_t tileRows = rows - rows % 4;
    const std::size_t tileColumns = columns - columns % 4;
    for (std::size_t row = 0; row < tileRows; row += 4) {
        for (std::size_t column = 0; column < tileColumns; column += 4) {
            transposeTile(source + row * sourceRowStride + column, sourceRowStride,
                          destination + column * destinationRowStride + row, destinationRowStride);
        }
    }
    for (std::size_t row = 0; row < rows; ++row) {
        for (std::size_t column = row < tileRows ? tileColumns : 0; column < columns; ++column) {
            destination[column * destinationRowStride + row] = source[row * sourceRowStride + column];
        }
    }
}

void clear(float* destination, std::size_t count) { fill(destination, 0.0f, count); }

void fill(float* destination, float value, std::size_t count) {
    for (std::size_t index = 0; index < count; ++index) {
        destination[index] = value;
    }
}

void addScaled(const float* source, float scale, float* accumulator, std::size_t count) {
    for (std::size_t index = 0; index < count; ++index) {
        accumulator[index] += scale * source[index];
    }
}

void multiply(const float* a, const float* b, float* destination, std::size_t count) {
    for (std::size_t index = 0; index < count; ++index) {
        destination[index] = a[index] * b[index];
    }
}

void multiplyScalar(const float* source, float scalar, float* destination, std::size_t count) {
    for (std::size_t index = 0; index < count; ++index) {
        destination[index] = source[index] * scalar;
    }
}

// Formed through eight partial sums, so the rounding can differ from a plain left-to-right loop.
float dot(const float* a, const float* b, std::size_t count) {
    return reduce<float>(count, [a, b](std::size_t index) { return a[index] * b[index]; });
}

float sum(const float* source, std::size_t count) {
    return reduce<float>(count, [source](std::size_t index) { return source[index]; });
}

// The square root of the mean square: {3, 4} gives sqrt(25 / 2) ≈ 3.54. Empty input gives zero
// instead of 0 / 0.
float rms(const float* source, std::size_t count) {
    if (count == 0) {
        return 0.0f;
    }
    return std::sqrt(dot(source, source, count) / static_cast<float>(count));
}

MaxWithIndex maxWithIndex(const float* source, std::size_t count) { return maxOf<float, MaxWithIndex>(source, count); }

// destination[r] = sum over c of matrix[r * columns + c] * vector[c], with a dense row-major
// matrix whose leading dimension is columns. With beta 0, destination's earlier contents are
// ignored. No rows writes nothing, and no columns writes `rows` zeros.
void matrixVectorProduct(const float* matrix, std::size_t rows, std::size_t columns, const float* vector,
                         float* destination) {
    if (rows == 0) {
        return;
    }
    if (columns == 0) {
        clear(destination, rows);
        return;
    }
    Blas::shared().sgemv(CblasRowMajor, CblasNoTrans, blasSize(rows), blasSize(columns), 1.0f, matrix,
                         blasSize(columns), vector, 1, 0.0f, destination, 1);
}

// c (m × n) = a (m × k) times b (k × n), all dense and row-major, so the leading dimensions are k,
// n and n. With beta 0, c is overwritten.
void matrixProduct(const float* a, const float* b, float* c, std::size_t m, std::size_t n, std::size_t k) {
    if (m == 0 || n == 0) {
        return;
    }
    if (k == 0) {
        clear(c, m * n);
        return;
    }
    Blas::shared().sgemm(CblasRowMajor, CblasNoTrans, CblasNoTrans, blasSize(m), blasSize(n), blasSize(k), 1.0f, a,
                         blasSize(k), b, blasSize(n), 0.0f, c, blasSize(n));
}

void addScaled(const double* source, double scale, double* accumulator, std::size_t count) {
    for (std::size_t index = 0; index < count; ++index) {
        accumulator[index] += scale * source[index];
    }
}

void multiply(const double* a, const double* b, double* destination, std::size_t count) {
    for (std::size_t index = 0; index < count; ++index) {
        destination[index] = a[index] * b[index];
    }
}

void multiplyScalar(const double* source, double scalar, double* destination, std::size_t count) {
    for (std::size_t index = 0; index < count; ++index) {
        destination[index] = source[index] * scalar;
    }
}

double dot(const double* a, const double* b, std::size_t count) {
    return reduce<double>(count, [a, b](std::size_t index) { return a[index] * b[index]; });
}

double sum(const double* source, std::size_t count) {
    return reduce<double>(count, [source](std::size_t index) { return source[index]; });
}

MaxWithIndexDouble maxWithIndex(const double* source, std::size_t count) {
    return maxOf<double, MaxWithIndexDouble>(source, count);
}

// destination[c] = sum over r of matrix[r * columns + c] * vector[r], so destination holds
// `columns` values and vector holds `rows`. prepareProduct sees it as a columns × 1 result over an
// inner dimension of rows.
void transposedMatrixVectorProduct(const double* matrix, std::size_t rows, std::size_t columns, const double* vector,
                                   double* destination) {
    if (!prepareProduct(destination, columns, 1, rows)) {
        return;
    }
    Blas::shared().dgemv(CblasRowMajor, CblasTrans, blasSize(rows), blasSize(columns), 1.0, matrix, blasSize(columns),
                         vector, 1, 0.0, destination, 1);
}

void matrixProduct(const double* a, const double* b, double* c, std::size_t m, std::size_t n, std::size_t k) {
    if (!prepareProduct(c, m, n, k)) {
        return;
    }
    Blas::shared().dgemm(CblasRowMajor, CblasNoTrans, CblasNoTrans, blasSize(m), blasSize(n), blasSize(k), 1.0, a,
                         blasSize(k), b, blasSize(n), 0.0, c, blasSize(n));
}

// c (m × n) = aᵀ b, where a is stored k × m (hence leading dimension m) and b is stored k × n.
void transposedMatrixProduct(const double* a, const double* b, double* c, std::size_t m, std::size_t n, std::size_t k) {
    if (!prepareProduct(c, m, n, k)) {
        return;
    }
    Blas::shared().dgemm(CblasRowMajor, CblasTrans, CblasNoTrans, blasSize(m), blasSize(n), blasSize(k), 1.0, a,
                         blasSize(m), b, blasSize(n), 0.0, c, blasSize(n));
}

// c (m × n) = a bᵀ, where a is stored m × k and b is stored n × k, so both have leading dimension
// k.
void matrixTransposedProduct(const double* a, const double* b, double* c, std::size_t m, std::size_t n, std::size_t k) {
    if (!prepareProduct(c, m, n, k)) {
        return;
    }
    Blas::shared().dgemm(CblasRowMajor, CblasNoTrans, CblasTrans, blasSize(m), blasSize(n), blasSize(k), 1.0, a,
                         blasSize(k), b, blasSize(k), 0.0, c, blasSize(n));
}

} // namespace platform::dsp
