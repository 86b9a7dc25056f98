#pragma once

#include <chrono>
#include <string>
#include <string_view>

struct _XDisplay;

namespace testsupport {

// A user at an X display's keyboard, pressing keys through XTest on a connection of their own. Each press and
// release has reached the server when the call returns.
class XTestKeyboard {
public:
    // Throws when the display cannot be opened.
    explicit XTestKeyboard(const std::string& display);
    XTestKeyboard(const XTestKeyboard&) = delete;
    XTestKeyboard& operator=(const XTestKeyboard&) = delete;
    ~XTestKeyboard();

    // The keycode of the first key that gives the keysym (an X KeySym, such as XK_space).
    int keycode(unsigned long keysym) const;
    // The keycode of the key with that XKB name (such as "FK13"); 0 when the keymap has none.
    int keycodeNamed(std::string_view xkbName) const;
    void key(int keycode, bool press);
    void tap(int keycode);
    // Turns the display's auto-repeat on: a held key repeats after `delay`, then every `interval`.
    void repeatHeldKeys(std::chrono::milliseconds delay, std::chrono::milliseconds interval);

private:
    _XDisplay* display_;
};

} // namespace testsupport
