#pragma once

#include <string>

struct _XDisplay;

namespace testsupport {

// A white window over the whole of an X display's first screen that shows a square cursor of one colour whose
// rightmost column is see-through, on a connection of its own.
class CursorWindow {
public:
    static constexpr int cursorSize = 8;
    static constexpr int hotspotX = 2;
    static constexpr int hotspotY = 3;
    // The cursor's colour, the same in every sample of its 8-bit red, green and blue.
    static constexpr int red = 255;
    static constexpr int green = 0;
    static constexpr int blue = 0;

    // Throws when the display cannot be opened.
    explicit CursorWindow(const std::string& display);
    CursorWindow(const CursorWindow&) = delete;
    CursorWindow& operator=(const CursorWindow&) = delete;
    ~CursorWindow();

    // Warps the pointer to the screen's point; it is there when the call returns.
    void movePointer(int x, int y);

private:
    _XDisplay* display_;
    unsigned long window_ = 0;
    unsigned long cursor_ = 0;
};

} // namespace testsupport
