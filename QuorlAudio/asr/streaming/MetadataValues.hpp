#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace quorl {

// Reading the integers of a model folder's "metadata.json". An integer is a JSON number with an integral value
// within the signed 64-bit range; anything else reads as absent, so the caller's fallback applies.

std::optional<std::int64_t> integral(const nlohmann::json& value);

// The integer under `key` of the object; none when the key is missing or holds something else.
std::optional<std::int64_t> integerAt(const nlohmann::json& object, const std::string& key);

// The array of integers under `key`; none when the key is missing, is not an array or holds anything but
// integers.
std::optional<std::vector<std::int64_t>> integersAt(const nlohmann::json& object, const std::string& key);

// The largest geometry a streaming model's metadata may describe: far above any model of these families, low
// enough that the filterbank, the mel input and every state or cache array built from the sizes stay
// allocatable and every product of sizes stays within 64 bits.
inline constexpr std::int64_t maximumMelFeatures = 4096;
// A chunk of 164 s; with the most mel bands, the mel input is still one allocatable array.
inline constexpr std::int64_t maximumMelFrames = 1 << 14;
// A width, depth or shape dimension.
inline constexpr std::int64_t maximumModelSize = 1 << 20;
inline constexpr std::int64_t maximumArrayElements = std::int64_t{1} << 26;

// Whether an array of these sizes can be built: some sizes, each at least 1, whose product (multiplied with
// overflow checks) is at most maximumArrayElements.
bool fitsOneArray(std::span<const std::int64_t> sizes);

} // namespace quorl
