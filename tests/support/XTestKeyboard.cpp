/*
 * Each keyboard holds its own X connection, opened by the constructor (which throws on failure)
 * and closed by the destructor. Key events go through XTest, and each is followed by XSync so the
 * server has processed it when the call returns. keycodeNamed reads the XKB keymap's key names and
 * scans them.
 */
#include "tests/support/XTestKeyboard.hpp"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <cstring>
#include <stdexcept>

namespace testsupport {

XTestKeyboard::XTestKeyboard(const std::string& display) : display_(XOpenDisplay(display.c_str())) {
    if (!display_) {
        throw std::runtime_error("cannot open " + display);
    }
}

XTestKeyboard::~XTestKeyboard() { XCloseDisplay(display_); }

int XTestKeyboard::keycode(unsigned long keysym) const { return XKeysymToKeycode(display_, keysym); }

int XTestKeyboard::keycodeNamed(std::string_view xkbName) const {
    XkbDescPtr keyboard = XkbGetMap(display_, 0, XkbUseCoreKbd);
    if (!keyboard) {
        return 0;
    }
    int found = 0;
    if (XkbGetNames(display_, XkbKeyNamesMask, keyboard) == Success && keyboard->names && keyboard->names->keys) {
        // Scans keycodes from min to max and stops at the first match, so the lowest matching
        // keycode wins.
        for (int keycode = keyboard->min_key_code; keycode <= keyboard->max_key_code && found == 0; ++keycode) {
            const char* name = keyboard->names->keys[keycode].name;
            // XKB key names fill a fixed array and need not end in a NUL, so the length is capped.
            if (std::string_view(name, ::strnlen(name, XkbKeyNameLength)) == xkbName) {
                found = keycode;
            }
        }
    }
    // Frees the map and its names on every path once XkbGetMap succeeded.
    XkbFreeKeyboard(keyboard, 0, True);
    return found;
}

void XTestKeyboard::key(int keycode, bool press) {
    XTestFakeKeyEvent(display_, static_cast<unsigned>(keycode), press ? True : False, CurrentTime);
    // Waits until the server has processed the event.
    XSync(display_, False);
}

void XTestKeyboard::tap(int keycode) {
    key(keycode, true);
    key(keycode, false);
}

void XTestKeyboard::repeatHeldKeys(std::chrono::milliseconds delay, std::chrono::milliseconds interval) {
    XAutoRepeatOn(display_);
    XkbSetAutoRepeatRate(display_, XkbUseCoreKbd, static_cast<unsigned>(delay.count()),
                         static_cast<unsigned>(interval.count()));
    XSync(display_, False);
}

} // namespace testsupport
