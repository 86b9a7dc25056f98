/*
 * Checks X11 screen capture with a window that sets a solid-coloured cursor on a white background,
 * by moving the pointer and reading single pixels of the picture. Table-driven cases cover a whole
 * screen, a cut-off edge, a sub-rectangle and a capture without the cursor. A second test uses two
 * screens to keep the cursor off the screen that does not hold the pointer.
 */
#include "platform/desktop/X11ScreenCapture.hpp"
#include "tests/support/CursorWindow.hpp"
#include "tests/support/XvfbServer.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace {

using namespace platform::desktop;
using testsupport::CursorWindow;

struct Point {
    int x = 0;
    int y = 0;
};

using Rgb = std::array<std::uint8_t, 3>;

constexpr Rgb cursorColour{CursorWindow::red, CursorWindow::green, CursorWindow::blue};
constexpr Rgb white{255, 255, 255};

// The offset is row times rowBytes plus column times bytesPerPixel, and only the first three bytes
// are compared, as red, green and blue.
Rgb pixelAt(const Image& image, Point point) {
    const auto* pixel = image.pixels.data() + static_cast<std::size_t>(point.y) * image.rowBytes() +
                        static_cast<std::size_t>(point.x) * Image::bytesPerPixel;
    return {pixel[0], pixel[1], pixel[2]};
}

struct PointerCase {
    std::string name;
    ShareableDisplay display;
    Point pointer;
    bool showsCursor = true;
    // In the picture's coordinates.
    std::vector<Point> cursorPixels;
    std::vector<Point> windowPixels;
};

TEST(X11ScreenCaptureTests, ThePictureShowsThePointerWhereItIs) {
    if (!testsupport::XvfbServer::binary()) {
        GTEST_SKIP() << "no Xvfb";
    }
    const testsupport::XvfbServer server({"640x480x24"});
    CursorWindow window(server.display());
    X11ScreenCapture capture(server.display());
    const ShareableDisplay screen{.screen = 0, .x = 0, .y = 0, .width = 640, .height = 480};
    // The cursor's square spans from the pointer less the hotspot to seven pixels further on; its last column
    // lets the window through.
    const std::vector<PointerCase> cases{
        {.name = "inside",
         .display = screen,
         .pointer = {100, 100},
         .cursorPixels = {{98, 97}, {104, 104}, {100, 100}},
         .windowPixels = {{97, 97}, {98, 96}, {105, 100}, {104, 105}, {300, 300}}},
        {.name = "cut off at the edge",
         .display = screen,
         .pointer = {639, 479},
         .cursorPixels = {{637, 476}, {639, 479}},
         .windowPixels = {{636, 476}, {637, 475}}},
        {.name = "in part of the screen",
         .display = {.screen = 0, .x = 50, .y = 60, .width = 100, .height = 100},
         .pointer = {100, 100},
         .cursorPixels = {{48, 37}, {54, 44}},
         .windowPixels = {{47, 37}, {55, 44}}},
        {.name = "cursor not asked for",
         .display = screen,
         .pointer = {100, 100},
         .showsCursor = false,
         .cursorPixels = {},
         .windowPixels = {{98, 97}, {100, 100}, {104, 104}}},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        window.movePointer(testCase.pointer.x, testCase.pointer.y);
        const auto image = capture.screenshot(testCase.display, {.showsCursor = testCase.showsCursor});
        for (const auto point : testCase.cursorPixels) {
            EXPECT_EQ(pixelAt(image, point), cursorColour) << point.x << "," << point.y;
        }
        for (const auto point : testCase.windowPixels) {
            EXPECT_EQ(pixelAt(image, point), white) << point.x << "," << point.y;
        }
    }
}

TEST(X11ScreenCaptureTests, ThePointerIsOnlyOnItsOwnScreen) {
    if (!testsupport::XvfbServer::binary()) {
        GTEST_SKIP() << "no Xvfb";
    }
    const testsupport::XvfbServer server({"640x480x24", "640x480x24"});
    CursorWindow window(server.display());
    window.movePointer(100, 100);
    const auto image =
        X11ScreenCapture(server.display()).screenshot({.screen = 1, .x = 0, .y = 0, .width = 640, .height = 480}, {});
    // Capturing screen 1 at the pointer's coordinates must not show the cursor's colour.
    EXPECT_NE(pixelAt(image, {100, 100}), cursorColour);
}

} // namespace
