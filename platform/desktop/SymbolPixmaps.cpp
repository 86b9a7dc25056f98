/*
 * Renders built-in symbols as grey ARGB pixmaps for the tray. A symbol is a predicate over the
 * unit square; draw() supersamples it per pixel into an alpha value, and drawAtTraySizes renders
 * it at 16, 22, 32 and 48 pixels. symbolPixmaps renders the microphone once, on first use, and
 * returns an empty list for any other name.
 */
#include "platform/desktop/SymbolPixmaps.hpp"

#include <algorithm>
#include <cmath>
#include <functional>

namespace platform::desktop {

namespace {

// Whether a point of the unit square (y growing downwards) lies inside a shape.
using Shape = std::function<bool(double x, double y)>;

bool inCapsule(double x, double y, double left, double top, double right, double bottom) {
    const double radius = (right - left) / 2;
    const double centreX = left + radius;
    // The nearest point on the capsule's centre line. The microphone's capsule (left 0.36, right
    // 0.64) has radius 0.14, so y is clamped to [top + 0.14, bottom − 0.14], which makes both ends
    // half-discs.
    const double nearestY = std::clamp(y, top + radius, bottom - radius);
    return std::hypot(x - centreX, y - nearestY) <= radius;
}

// A microphone: the capsule, the cradle under it, the stem and the foot.
bool inMicrophone(double x, double y) {
    const double fromCradleCentre = std::hypot(x - 0.5, y - 0.42);
    // y >= 0.42 keeps only the lower half of the ring with radii 0.24 to 0.31 around (0.5, 0.42).
    const bool cradle = y >= 0.42 && fromCradleCentre >= 0.24 && fromCradleCentre <= 0.31;
    const bool stem = std::abs(x - 0.5) <= 0.035 && y >= 0.72 && y <= 0.88;
    const bool foot = std::abs(x - 0.5) <= 0.2 && y >= 0.84 && y <= 0.92;
    return inCapsule(x, y, 0.36, 0.06, 0.64, 0.6) || cradle || stem || foot;
}

// Each pixel's alpha is the share of 4 x 4 samples inside the shape, so edges are smooth.
IconPixmap draw(const Shape& shape, std::int32_t size) {
    constexpr int samples = 4;
    constexpr std::uint8_t grey = 0x9e;
    IconPixmap pixmap{.width = size, .height = size, .argb = {}};
    pixmap.argb.reserve(static_cast<std::size_t>(size) * static_cast<std::size_t>(size) * 4);
    for (std::int32_t row = 0; row < size; ++row) {
        for (std::int32_t column = 0; column < size; ++column) {
            int inside = 0;
            for (int sample = 0; sample < samples * samples; ++sample) {
                // Sample centres on a 4 x 4 grid: sample 5 of column 2 at size 16 has x = (2 +
                // 1.5/4) / 16 ≈ 0.148.
                const double x = (column + (sample % samples + 0.5) / samples) / size;
                const double y = (row + (sample / samples + 0.5) / samples) / size;
                inside += shape(x, y) ? 1 : 0;
            }
            // For example, 10 of 16 samples inside gives 10 * 255 / 16 = 159.
            const auto alpha = static_cast<std::uint8_t>(inside * 255 / (samples * samples));
            // Four bytes per pixel: alpha first, then equal red, green and blue.
            pixmap.argb.insert(pixmap.argb.end(), {alpha, grey, grey, grey});
        }
    }
    return pixmap;
}

std::vector<IconPixmap> drawAtTraySizes(const Shape& shape) {
    std::vector<IconPixmap> pixmaps;
    for (const std::int32_t size : {16, 22, 32, 48}) {
        pixmaps.push_back(draw(shape, size));
    }
    return pixmaps;
}

} // namespace

const std::vector<IconPixmap>& symbolPixmaps(const std::string& symbolName) {
    // Function-local statics are initialised once, on the first call, and C++ makes that
    // initialisation thread-safe.
    static const std::vector<IconPixmap> microphone = drawAtTraySizes(inMicrophone);
    static const std::vector<IconPixmap> none;
    return symbolName == "mic" ? microphone : none;
}

} // namespace platform::desktop
