/*
 * Opens the user's session bus with sd-bus and services it on a thread of its own. start()
 * launches run(), which takes turns between running the jobs that post() queued under the mutex
 * and letting sd_bus_process handle pending traffic. When nothing is pending, it polls the bus
 * descriptor together with an eventfd that post() and the destructor write to, so either can wake
 * it. A processing failure marks the connection lost, drops queued jobs and calls the onLost
 * handler. The destructor sets stopping_, wakes and joins the thread, and only then flushes and
 * closes the connection.
 */
#include "platform/desktop/SessionBus.hpp"

#include "platform/core/SystemError.hpp"

#include <systemd/sd-bus.h>

#include <poll.h>
#include <sys/eventfd.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <limits>
#include <string>
#include <utility>

namespace platform::desktop {

namespace {

// Milliseconds until sd-bus's absolute monotonic deadline, for poll(); -1 for none.
int pollTimeout(std::uint64_t deadlineMicroseconds) {
    // sd_bus_get_timeout reports "no deadline" as UINT64_MAX, and poll waits without limit on -1.
    if (deadlineMicroseconds == std::numeric_limits<std::uint64_t>::max()) {
        return -1;
    }
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    const auto nowMicroseconds =
        static_cast<std::uint64_t>(now.tv_sec) * 1000000 + static_cast<std::uint64_t>(now.tv_nsec) / 1000;
    if (deadlineMicroseconds <= nowMicroseconds) {
        return 0;
    }
    // Rounded up, so that the deadline has passed when poll returns.
    const auto milliseconds = (deadlineMicroseconds - nowMicroseconds + 999) / 1000;
    // Clamped so that a far deadline cannot overflow int; poll then only wakes early, and the next
    // pass of run() computes a fresh timeout.
    return static_cast<int>(std::min<std::uint64_t>(milliseconds, std::numeric_limits<int>::max()));
}

} // namespace

SessionBus::SessionBus() {
    if (const int failure = sd_bus_open_user(&bus_); failure < 0) {
        // sd-bus reports a session without any bus address as "No medium found", which tells a user nothing.
        if (failure == -ENOMEDIUM) {
            throw core::SystemError("POSIX", ENOMEDIUM,
                                    "Cannot connect to the session bus: neither DBUS_SESSION_BUS_ADDRESS nor "
                                    "XDG_RUNTIME_DIR is set");
        }
        throw core::SystemError::fromErrno(-failure, "Cannot connect to the session bus");
    }
    // Nonblocking, so neither the writes nor the read that drains the counter can block;
    // close-on-exec keeps it out of child processes.
    wakeUp_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wakeUp_ < 0) {
        const int failure = errno;
        // The bus is already open, and a throwing constructor runs no destructor, so it has to be
        // closed here.
        sd_bus_flush_close_unref(bus_);
        throw core::SystemError::fromErrno(failure, "Cannot service the session bus");
    }
}

SessionBus::~SessionBus() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    // Wakes a thread blocked in poll so that it sees stopping_; when start() was never called,
    // nothing is joinable and the write only bumps the counter.
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto written = ::write(wakeUp_, &one, sizeof one);
    if (thread_.joinable()) {
        thread_.join();
    }
    sd_bus_flush_close_unref(bus_);
    ::close(wakeUp_);
}

std::string SessionBus::uniqueName() const {
    const char* name = nullptr;
    return sd_bus_get_unique_name(bus_, &name) >= 0 ? name : "";
}

void SessionBus::start(std::function<void()> onLost) {
    onLost_ = std::move(onLost);
    thread_ = std::thread([this] { run(); });
}

void SessionBus::post(std::function<void()> job) {
    {
        std::lock_guard lock(mutex_);
        if (lost_ || stopping_) {
            return;
        }
        jobs_.push_back(std::move(job));
    }
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto written = ::write(wakeUp_, &one, sizeof one);
}

void SessionBus::run() {
    while (runPostedJobs()) {
        // A positive result means more may be pending, so the loop goes round again without
        // waiting; only 0 leads to poll.
        const int processed = sd_bus_process(bus_, nullptr);
        if (processed < 0) {
            {
                std::lock_guard lock(mutex_);
                lost_ = true;
                jobs_.clear();
            }
            // Called after the lock is released, so the handler may call post(), which now returns
            // at once.
            onLost_();
            return;
        }
        if (processed == 0) {
            waitForTraffic();
        }
    }
}

bool SessionBus::runPostedJobs() {
    std::deque<std::function<void()>> jobs;
    {
        std::lock_guard lock(mutex_);
        if (stopping_) {
            return false;
        }
        // Swapped out so that the jobs run without the lock and may post further jobs, which run
        // on the next pass.
        jobs.swap(jobs_);
    }
    for (auto& job : jobs) {
        job();
    }
    return true;
}

void SessionBus::waitForTraffic() const {
    std::uint64_t deadline = std::numeric_limits<std::uint64_t>::max();
    sd_bus_get_timeout(bus_, &deadline);
    const int events = sd_bus_get_events(bus_);
    pollfd ready[] = {
        {.fd = sd_bus_get_fd(bus_), .events = static_cast<short>(events < 0 ? POLLIN : events), .revents = 0},
        {.fd = wakeUp_, .events = POLLIN, .revents = 0},
    };
    // Reading the eventfd resets its counter, so the next poll blocks again; several posts since
    // the last read cost a single wake-up.
    if (::poll(ready, 2, pollTimeout(deadline)) > 0 && (ready[1].revents & POLLIN) != 0) {
        std::uint64_t count = 0;
        [[maybe_unused]] const auto read = ::read(wakeUp_, &count, sizeof count);
    }
}

} // namespace platform::desktop
