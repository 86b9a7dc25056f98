/*
 * Opens its own X connection, covers the first screen with a white borderless window and gives it
 * a one-colour cursor made from two bitmaps. The constructor returns only once the window is
 * mapped and every request is handled, movePointer also waits for the server, and the destructor
 * frees window, cursor and connection.
 */
#include "tests/support/CursorWindow.hpp"

#include <X11/Xlib.h>

#include <stdexcept>
#include <vector>

namespace testsupport {

namespace {

// Bitmap rows are one byte here, their first pixel in the lowest bit.
Pixmap bitmap(Display* display, Window window, unsigned char row) {
    // With a width of 8 each bitmap row is exactly one byte, so repeating the byte cursorSize
    // times makes every row alike.
    const std::vector<char> bits(CursorWindow::cursorSize, static_cast<char>(row));
    return XCreateBitmapFromData(display, window, bits.data(), CursorWindow::cursorSize, CursorWindow::cursorSize);
}

// A cursor of one colour, its every pixel in the foreground, all but the last column in the mask.
Cursor squareCursor(Display* display, Window window) {
    // bitmap builds one-byte rows, which cover eight pixels and no more.
    static_assert(CursorWindow::cursorSize == 8);
    const Pixmap shape = bitmap(display, window, 0xff);
    // 0x7f clears the eighth bit of each row, so the rightmost column lies outside the mask.
    const Pixmap mask = bitmap(display, window, 0x7f);
    // Multiplying by 257 widens an 8-bit sample to XColor's 16-bit range: 255 gives 65535 and 0
    // stays 0.
    XColor foreground{.pixel = 0,
                      .red = CursorWindow::red * 257,
                      .green = CursorWindow::green * 257,
                      .blue = CursorWindow::blue * 257,
                      .flags = DoRed | DoGreen | DoBlue,
                      .pad = 0};
    XColor background = foreground;
    const Cursor cursor = XCreatePixmapCursor(display, shape, mask, &foreground, &background, CursorWindow::hotspotX,
                                              CursorWindow::hotspotY);
    XFreePixmap(display, shape);
    XFreePixmap(display, mask);
    return cursor;
}

} // namespace

CursorWindow::CursorWindow(const std::string& display) : display_(XOpenDisplay(display.c_str())) {
    if (!display_) {
        throw std::runtime_error("cannot open " + display);
    }
    const int screen = DefaultScreen(display_);
    window_ = XCreateSimpleWindow(
        display_, RootWindow(display_, screen), 0, 0, static_cast<unsigned>(DisplayWidth(display_, screen)),
        static_cast<unsigned>(DisplayHeight(display_, screen)), 0, 0, WhitePixel(display_, screen));
    cursor_ = squareCursor(display_, window_);
    XDefineCursor(display_, window_, cursor_);
    XSelectInput(display_, window_, StructureNotifyMask);
    XMapWindow(display_, window_);
    // StructureNotifyMask is selected before mapping so that MapNotify cannot be missed; this loop
    // drops other structure events until MapNotify arrives.
    for (XEvent event; XWindowEvent(display_, window_, StructureNotifyMask, &event), event.type != MapNotify;) {}
    XSync(display_, False);
}

CursorWindow::~CursorWindow() {
    XDestroyWindow(display_, window_);
    XFreeCursor(display_, cursor_);
    XCloseDisplay(display_);
}

void CursorWindow::movePointer(int x, int y) {
    // With no source window, x and y are root coordinates.
    XWarpPointer(display_, None, RootWindow(display_, DefaultScreen(display_)), 0, 0, 0, 0, x, y);
    XSync(display_, False);
}

} // namespace testsupport
