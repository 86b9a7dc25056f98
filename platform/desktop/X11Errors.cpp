/*
 * Lets X requests fail, and X connections break, without Xlib ending the process. A protocol error
 * goes to a process-wide handler that keeps the first error code in a per-thread slot, which an
 * X11ErrorTrap clears when it is made and reads after a sync. A broken connection calls its
 * guard's exit handler, which sets the guard's flag. Each process-wide handler is installed once.
 */
#include "platform/desktop/X11Errors.hpp"

#include <X11/Xlib.h>

#include <mutex>

namespace platform::desktop {

namespace {

thread_local int firstError = 0;

int recordError(Display*, XErrorEvent* error) {
    if (firstError == 0) {
        firstError = error->error_code;
    }
    return 0;
}

// Xlib's own handler reports the break and ends the process; here the connection's exit handler decides.
int leaveBreakToExitHandler(Display*) { return 0; }

} // namespace

X11ErrorTrap::X11ErrorTrap() {
    static std::once_flag installed;
    std::call_once(installed, [] { XSetErrorHandler(recordError); });
    // Cleared after installing, so that errors from earlier requests on this thread are not
    // reported by this trap's sync.
    firstError = 0;
}

int X11ErrorTrap::sync(_XDisplay* display) const {
    XSync(display, False);
    return firstError;
}

X11ConnectionGuard::X11ConnectionGuard(_XDisplay* display) {
    static std::once_flag installed;
    std::call_once(installed, [] { XSetIOErrorHandler(leaveBreakToExitHandler); });
    XSetIOErrorExitHandler(display, markBroken, this);
}

void X11ConnectionGuard::markBroken(_XDisplay*, void* guard) {
    static_cast<X11ConnectionGuard*>(guard)->broken_ = true;
}

} // namespace platform::desktop
