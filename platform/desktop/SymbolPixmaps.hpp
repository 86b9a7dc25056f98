#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace platform::desktop {

// A square picture in ARGB32, four bytes a pixel in network byte order (alpha, red, green, blue), row by row.
struct IconPixmap {
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::vector<std::uint8_t> argb = {};
    bool operator==(const IconPixmap&) const = default;
};

// The system symbol drawn at the sizes trays ask for most (16, 22, 32 and 48 pixels), in the neutral grey of a
// template image, for trays that cannot find the symbol's themed icon. None for a symbol it does not know.
const std::vector<IconPixmap>& symbolPixmaps(const std::string& symbolName);

} // namespace platform::desktop
