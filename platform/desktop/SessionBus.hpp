#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

struct sd_bus;

namespace platform::desktop {

// A connection of this process to the desktop session's message bus, serviced by a thread of its own so that
// the main queue never waits for the bus. The connection is not thread-safe: objects and matches are set up on
// it before start(); from then on only the bus thread touches it, and other threads hand it work through post().
class SessionBus {
public:
    // The bus that $DBUS_SESSION_BUS_ADDRESS names, or else the user's own bus; throws core::SystemError when
    // neither can be reached.
    SessionBus();
    SessionBus(const SessionBus&) = delete;
    SessionBus& operator=(const SessionBus&) = delete;
    // Stops the thread, sends what is still queued and closes the connection, which gives up every name it owns.
    ~SessionBus();

    sd_bus* connection() const { return bus_; }
    // The process's name on the bus that others reach it by.
    std::string uniqueName() const;

    // Starts servicing the connection. `onLost` runs on the bus thread when the bus closes the connection;
    // nothing is serviced after that.
    void start(std::function<void()> onLost);
    // Runs `job` on the bus thread; dropped once the connection is lost.
    void post(std::function<void()> job);

private:
    void run();
    // Runs the posted jobs; false once stopping.
    bool runPostedJobs();
    void waitForTraffic() const;

    sd_bus* bus_ = nullptr;
    // Wakes the bus thread for a posted job or for stopping.
    int wakeUp_ = -1;
    std::function<void()> onLost_;
    std::mutex mutex_;
    std::deque<std::function<void()>> jobs_;
    bool stopping_ = false;
    bool lost_ = false;
    std::thread thread_;
};

} // namespace platform::desktop
