/*
 * Drives an X display's keyboard through two connections to it, one for typing and one for the key
 * watcher, and builds the session from them. Posted key-downs are typed under typingMutex_. The
 * typist is dropped when its own connection breaks or when the watcher's thread reports the
 * display lost; from then on, posts go to the base session.
 */
#include "platform/desktop/X11KeyboardSession.hpp"

#include "platform/core/Concatenated.hpp"
#include "platform/desktop/KeyEventRouter.hpp"
#include "platform/desktop/X11KeyWatcher.hpp"
#include "platform/desktop/X11Typist.hpp"
#include "platform/sys/UnifiedLog.hpp"
#include "platform/text/Utf16.hpp"
#include "platform/text/Utf8.hpp"

#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/XTest.h>

namespace platform::desktop {

namespace {

bool offersXInput22(Display* display) {
    int opcode = 0;
    int event = 0;
    int error = 0;
    if (!XQueryExtension(display, "XInputExtension", &opcode, &event, &error)) {
        return false;
    }
    int major = 2;
    int minor = 2;
    // The server answers with the version it supports, which may be lower than the 2.2 asked for.
    // A 2.1 server, for example, fails this check.
    return XIQueryVersion(display, &major, &minor) == Success && (major > 2 || (major == 2 && minor >= 2));
}

bool offersXTest(Display* display) {
    int event = 0;
    int error = 0;
    int major = 0;
    int minor = 0;
    return XTestQueryExtension(display, &event, &error, &major, &minor);
}

} // namespace

std::unique_ptr<X11KeyboardSession> X11KeyboardSession::open(const std::string& displayName) {
    Display* typing = XOpenDisplay(displayName.empty() ? nullptr : displayName.c_str());
    // Opened by the name the first connection resolved, so an empty name (taken from $DISPLAY)
    // reaches the same display twice.
    Display* watching = typing ? XOpenDisplay(DisplayString(typing)) : nullptr;
    if (!watching || !offersXInput22(watching)) {
        sys::systemLog(core::concatenated({"Keyboard session: cannot use the X display \"", displayName,
                                           watching ? "\": it lacks XInput 2.2" : "\": it cannot be opened"}));
        if (watching) {
            XCloseDisplay(watching);
        }
        if (typing) {
            XCloseDisplay(typing);
        }
        return nullptr;
    }
    // Without XTest the session still opens; it only loses the trusted mark.
    const bool xtest = offersXTest(typing);
    return std::make_unique<X11KeyboardSession>(Passkey(), xtest, typing, watching);
}

X11KeyboardSession::X11KeyboardSession(Passkey, bool trusted, _XDisplay* typing, _XDisplay* watching)
    : KeyboardSession(std::make_unique<Accessibility>(false)), typist_(std::make_unique<X11Typist>(typing)),
      watcher_(std::make_unique<X11KeyWatcher>(watching, router(), [this] { dropDisplay(); })) {
    accessibility().setTrusted(trusted && watcher_->grabsAccepted());
    // Each change of the taps regrabs the keys; updateGrabs blocks until the watcher's thread has
    // applied the change.
    router()->onTapsChanged([this] { watcher_->updateGrabs(); });
}

// Cleared before the members go, so a tap change during destruction cannot reach a destroyed
// watcher.
X11KeyboardSession::~X11KeyboardSession() { router()->onTapsChanged({}); }

void X11KeyboardSession::post(const KeyEvent& event) {
    if (!postToDisplay(event)) {
        KeyboardSession::post(event);
    }
}

bool X11KeyboardSession::postToDisplay(const KeyEvent& event) {
    const std::lock_guard lock(typingMutex_);
    if (!typist_) {
        return false;
    }
    // With nothing to type, the event counts as taken and does not reach the base session.
    if (event.type != EventType::keyDown || event.unicodeString.empty()) {
        return true;
    }
    if (typist_->type(text::decodeScalars(text::utf8Of(event.unicodeString)))) {
        return true;
    }
    // A refusal on a live connection is only logged. Only a broken one hands the event to the base
    // session.
    if (typist_->connectionBroken()) {
        dropTypist();
        return false;
    }
    sys::systemLog("Keyboard session: the X display refused some keystrokes");
    return true;
}

void X11KeyboardSession::dropDisplay() {
    // Taken so the typist cannot be reset while a post is typing with it.
    const std::lock_guard lock(typingMutex_);
    if (typist_) {
        dropTypist();
    }
}

void X11KeyboardSession::dropTypist() {
    typist_.reset();
    sys::systemLog("Keyboard session: the X display closed the connection; the keyboard stays in process until "
                   "the host is restarted");
}

} // namespace platform::desktop
