/*
 * Converts JSON values to signed 64-bit integers only when they are exactly integral and in range.
 * It also provides the optional key lookups and the array-size check that the metadata readers
 * use. Both JSON integers and floats are accepted, so 3 and 3.0 read the same, while 3.5, 1e30 or
 * a string read as none.
 */
#include "QuorlAudio/asr/streaming/MetadataValues.hpp"

#include <cmath>
#include <limits>

namespace quorl {

std::optional<std::int64_t> integral(const nlohmann::json& value) {
    if (value.is_number_integer()) {
        // An unsigned value above INT64_MAX, such as 2^63, reads as none instead of wrapping
        // negative.
        if (value.is_number_unsigned() && value.get<std::uint64_t>() > std::numeric_limits<std::int64_t>::max()) {
            return std::nullopt;
        }
        return value.get<std::int64_t>();
    }
    if (value.is_number_float()) {
        const double number = value.get<double>();
        // 2^63 itself is out of range; every double below it converts exactly.
        constexpr double limit = 9223372036854775808.0;
        // The lower bound is inclusive, so -2^63 is accepted. NaN and infinities fail isfinite,
        // and 2.5 fails the trunc comparison.
        if (std::isfinite(number) && number == std::trunc(number) && number >= -limit && number < limit) {
            return static_cast<std::int64_t>(number);
        }
    }
    return std::nullopt;
}

std::optional<std::int64_t> integerAt(const nlohmann::json& object, const std::string& key) {
    const auto found = object.find(key);
    if (found == object.end()) {
        return std::nullopt;
    }
    return integral(*found);
}

std::optional<std::vector<std::int64_t>> integersAt(const nlohmann::json& object, const std::string& key) {
    const auto found = object.find(key);
    // A key holding a non-array gives none, not an empty vector.
    if (found == object.end() || !found->is_array()) {
        return std::nullopt;
    }
    std::vector<std::int64_t> values;
    for (const nlohmann::json& element : *found) {
        const auto value = integral(element);
        // One bad element voids the whole array, so the caller's fallback applies instead of a
        // partial shape.
        if (!value) {
            return std::nullopt;
        }
        values.push_back(*value);
    }
    return values;
}

bool fitsOneArray(std::span<const std::int64_t> sizes) {
    if (sizes.empty()) {
        return false;
    }
    std::int64_t elements = 1;
    for (const std::int64_t size : sizes) {
        // Dividing avoids overflow, since size ≤ max/elements exactly when elements × size ≤ max.
        // With the 2^26 limit, {1024, 65536} passes (2^26 / 1024 = 65536) and {1024, 65537} fails.
        if (size < 1 || size > maximumArrayElements / elements) {
            return false;
        }
        elements *= size;
    }
    return true;
}

} // namespace quorl
