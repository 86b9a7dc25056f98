/*
 * Lists an X display's monitors and captures them, each call on a connection of its own that is
 * closed when it returns. Listing gathers the RandR monitors of each screen, or the whole screen
 * when there are none. A capture reads the monitor's area of the root window, converts each pixel
 * to RGB through the image's channel masks and can blend the XFixes cursor in. Failures become
 * SystemError codes: 1 for opening, 2 for a missing screen, 3 for a failed read, 4 for a broken
 * connection.
 */
#include "platform/desktop/X11ScreenCapture.hpp"

#include "platform/core/SystemError.hpp"
#include "platform/desktop/X11Errors.hpp"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xfixes.h>
#include <X11/extensions/Xrandr.h>

#include <bit>
#include <memory>

namespace platform::desktop {

namespace {

constexpr const char* errorDomain = "platform.desktop.screencapture";

// A connection of the call's own. The display going away meanwhile fails the call instead of ending the process.
class Connection {
public:
    // guard_ is declared after display_, so it is constructed with the already opened display.
    explicit Connection(const std::optional<std::string>& name) : display_(open(name)), guard_(display_) {}
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    // Closed even when broken; closing is all that is left to do with a broken connection.
    ~Connection() { XCloseDisplay(display_); }

    Display* get() const { return display_; }

    // What was read from a broken connection means nothing.
    void requireUnbroken() const {
        if (guard_.broken()) {
            throw core::SystemError(errorDomain, 4, "The X display closed the connection");
        }
    }

private:
    static Display* open(const std::optional<std::string>& name) {
        Display* display = XOpenDisplay(name ? name->c_str() : nullptr);
        if (!display) {
            throw core::SystemError(errorDomain, 1, "Cannot open the X display " + name.value_or("named by DISPLAY"));
        }
        return display;
    }

    Display* display_;
    X11ConnectionGuard guard_;
};

struct ImageDestroyer {
    void operator()(XImage* image) const { XDestroyImage(image); }
};

std::vector<ShareableDisplay> monitorsOf(Display* connection, int screen) {
    std::vector<ShareableDisplay> displays;
    int eventBase = 0;
    int errorBase = 0;
    if (XRRQueryExtension(connection, &eventBase, &errorBase)) {
        int count = 0;
        // True asks for active monitors only. The count may come back 0.
        XRRMonitorInfo* monitors = XRRGetMonitors(connection, RootWindow(connection, screen), True, &count);
        for (int index = 0; index < count; ++index) {
            const auto& monitor = monitors[index];
            displays.push_back({.screen = screen,
                                .x = monitor.x,
                                .y = monitor.y,
                                .width = static_cast<std::uint32_t>(monitor.width),
                                .height = static_cast<std::uint32_t>(monitor.height)});
        }
        XRRFreeMonitors(monitors);
    }
    // Used when RandR is missing or lists nothing: the screen at its origin, in full.
    if (displays.empty()) {
        displays.push_back({.screen = screen,
                            .x = 0,
                            .y = 0,
                            .width = static_cast<std::uint32_t>(DisplayWidth(connection, screen)),
                            .height = static_cast<std::uint32_t>(DisplayHeight(connection, screen))});
    }
    return displays;
}

// One 8-bit sample of a pixel from its channel mask.
std::uint8_t sample(unsigned long pixel, unsigned long mask) {
    // A zero mask would make maximum zero and the division below divide by zero.
    if (mask == 0) {
        return 0;
    }
    const auto shift = std::countr_zero(mask);
    const auto bits = std::popcount(mask);
    const auto value = (pixel & mask) >> shift;
    // Example: a 565 red mask 0xF800 gives shift 11 and 5 bits, so maximum is 31; a field of 16
    // becomes 16 * 255 / 31 = 131, and 31 becomes 255.
    const auto maximum = (1UL << bits) - 1;
    return static_cast<std::uint8_t>(value * 255 / maximum);
}

Image rgbOf(XImage& picture) {
    // Filled three bytes a pixel (red, green, blue), row after row, in the same order as the
    // loops.
    Image image = Image::black(static_cast<std::uint32_t>(picture.width), static_cast<std::uint32_t>(picture.height));
    auto* target = image.pixels.data();
    for (int y = 0; y < picture.height; ++y) {
        for (int x = 0; x < picture.width; ++x) {
            // XGetPixel copes with any depth and byte order, at the cost of one call per pixel.
            const unsigned long pixel = XGetPixel(&picture, x, y);
            *target++ = sample(pixel, picture.red_mask);
            *target++ = sample(pixel, picture.green_mask);
            *target++ = sample(pixel, picture.blue_mask);
        }
    }
    return image;
}

struct CursorImageDestroyer {
    void operator()(XFixesCursorImage* cursor) const { XFree(cursor); }
};

// The pointer's image blended into the picture of the display, clipped to it. XFixes gives premultiplied ARGB,
// one pixel in the low 32 bits of each long.
void drawCursor(Image& image, const XFixesCursorImage& cursor, int left, int top) {
    for (int row = 0; row < cursor.height; ++row) {
        const int y = top + row;
        if (y < 0 || y >= static_cast<int>(image.height)) {
            continue;
        }
        for (int column = 0; column < cursor.width; ++column) {
            const int x = left + column;
            if (x < 0 || x >= static_cast<int>(image.width)) {
                continue;
            }
            // The cast keeps the low 32 bits of the long, where XFixes puts the pixel.
            const auto argb = static_cast<std::uint32_t>(cursor.pixels[row * cursor.width + column]);
            // Premultiplied blend: target = source + target * (255 - alpha) / 255, rounded.
            // Example: alpha 128, source 64, target 200 gives 64 + (200 * 127 + 127) / 255 = 64 +
            // 100 = 164.
            const std::uint32_t transparency = 255 - (argb >> 24);
            auto* target = image.pixels.data() + static_cast<std::size_t>(y) * image.rowBytes() +
                           static_cast<std::size_t>(x) * Image::bytesPerPixel;
            // Shifts 16, 8 and 0 take red, green and blue, the order of the image's bytes.
            for (const int shift : {16, 8, 0}) {
                const std::uint32_t source = (argb >> shift) & 0xff;
                *target = static_cast<std::uint8_t>(source + (*target * transparency + 127) / 255);
                ++target;
            }
        }
    }
}

// A root window's image leaves the pointer out; it is drawn in when it is on the display's screen.
void drawPointer(Display* connection, const ShareableDisplay& display, Image& image) {
    int eventBase = 0;
    int errorBase = 0;
    if (!XFixesQueryExtension(connection, &eventBase, &errorBase)) {
        return;
    }
    Window root = 0;
    Window child = 0;
    int rootX = 0;
    int rootY = 0;
    int windowX = 0;
    int windowY = 0;
    unsigned int buttons = 0;
    // XQueryPointer returns false when the pointer is on another screen, so the cursor is drawn
    // only on the screen that has it.
    if (!XQueryPointer(connection, RootWindow(connection, display.screen), &root, &child, &rootX, &rootY, &windowX,
                       &windowY, &buttons)) {
        return;
    }
    const std::unique_ptr<XFixesCursorImage, CursorImageDestroyer> cursor(XFixesGetCursorImage(connection));
    if (!cursor) {
        return;
    }
    // The cursor image's x and y are the pointer's root position. Removing the hotspot gives the
    // image's top-left corner, and removing the monitor's origin gives its place in the picture.
    // Example: pointer at 1930, hotspot 1, monitor at x 1920 gives left 9.
    drawCursor(image, *cursor, cursor->x - cursor->xhot - display.x, cursor->y - cursor->yhot - display.y);
}

} // namespace

X11ScreenCapture::X11ScreenCapture(std::optional<std::string> displayName) : displayName_(std::move(displayName)) {}

std::vector<ShareableDisplay> X11ScreenCapture::shareableDisplays() {
    const Connection connection(displayName_);
    std::vector<ShareableDisplay> displays;
    for (int screen = 0; screen < ScreenCount(connection.get()); ++screen) {
        const auto monitors = monitorsOf(connection.get(), screen);
        displays.insert(displays.end(), monitors.begin(), monitors.end());
    }
    // Checked once all reads are done, since values read from a broken connection mean nothing.
    connection.requireUnbroken();
    return displays;
}

Image X11ScreenCapture::screenshot(const ShareableDisplay& display, const ScreenshotConfiguration& configuration) {
    const Connection connection(displayName_);
    // The screen index was taken from an earlier listing and may no longer exist.
    if (display.screen >= ScreenCount(connection.get())) {
        throw core::SystemError(errorDomain, 2, "The display is no longer there");
    }
    // A display that has shrunk since it was listed makes the request fail instead of ending the process.
    const X11ErrorTrap trap;
    const std::unique_ptr<XImage, ImageDestroyer> picture(
        XGetImage(connection.get(), RootWindow(connection.get(), display.screen), display.x, display.y, display.width,
                  display.height, AllPlanes, ZPixmap));
    // Checked before the null test, so a lost display reports code 4 rather than 3.
    connection.requireUnbroken();
    if (!picture) {
        throw core::SystemError(errorDomain, 3, "Cannot read the screen's image");
    }
    auto image = rgbOf(*picture);
    if (configuration.showsCursor) {
        drawPointer(connection.get(), display, image);
        connection.requireUnbroken();
    }
    return image;
}

} // namespace platform::desktop
