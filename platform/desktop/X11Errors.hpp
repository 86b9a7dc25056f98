#pragma once

#include <atomic>

struct _XDisplay;

namespace platform::desktop {

// Xlib's default error handler ends the process; the X11 session reports failed requests instead. Each
// connection is used by one thread, which is also the one that receives its errors.
class X11ErrorTrap {
public:
    // Installs the process's handler on first use and starts counting this thread's errors afresh.
    X11ErrorTrap();
    X11ErrorTrap(const X11ErrorTrap&) = delete;
    X11ErrorTrap& operator=(const X11ErrorTrap&) = delete;

    // Waits for the server to answer every request sent so far; the code of the first error among them, or 0.
    int sync(_XDisplay* display) const;
};

// Xlib also ends the process when a connection breaks (the server went away), from whichever thread was using
// it. A connection given to this guard is marked broken instead: its calls return without reading anything
// (XPending says none), and all that is left to do with it is to close it. The guard must stay in place, at
// the same address, until the connection is closed.
class X11ConnectionGuard {
public:
    // Installs the process's handler on first use.
    explicit X11ConnectionGuard(_XDisplay* display);
    X11ConnectionGuard(const X11ConnectionGuard&) = delete;
    X11ConnectionGuard& operator=(const X11ConnectionGuard&) = delete;

    bool broken() const { return broken_; }

private:
    static void markBroken(_XDisplay* display, void* guard);

    std::atomic<bool> broken_ = false;
};

} // namespace platform::desktop
