#pragma once

#include <cstring>

namespace platform::dsp {

// Four floats as one value, for loops that must run on four lanes at once whatever the compiler's vectoriser
// decides; a lane's result never depends on its neighbours. Loads and stores go through memcpy, so no
// alignment is assumed.
using Float4 = float __attribute__((vector_size(16)));

inline Float4 splat4(float value) { return Float4{value, value, value, value}; }

inline Float4 load4(const float* source) {
    Float4 value;
    std::memcpy(&value, source, sizeof value);
    return value;
}

inline void store4(float* destination, Float4 value) { std::memcpy(destination, &value, sizeof value); }

} // namespace platform::dsp
