#pragma once

#include "platform/core/ThreadPool.hpp"
#include "platform/sys/WakeupSignal.hpp"
#include "platform/ui/BridgeRequestError.hpp"
#include "platform/ui/RoundRobinQueue.hpp"

#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace platform::ui {

class BridgeRequestHandler;

// The request lines of all of a bridge's clients on their way to the bridge's request threads, and the count of
// all the request input the bridge holds.
//
// A thread handles one line of a client, then takes the next client's: the clients with lines waiting take
// turns, so a client that sends long lines without pause holds one thread at most, and a line waits for the
// lines under way and at most one line of each client ahead of it. Each client's lines are handled one at a time
// and in the order they came.
//
// The input held, the lines waiting here and the unfinished lines the connections are still reading, stays under
// one cap: the connections stop reading while it is full, and handling a line makes room again. Unfinished lines
// do not shrink by waiting, so when they fill it alone, the bridge must refuse one of them.
class BridgeRequestQueue : public std::enable_shared_from_this<BridgeRequestQueue> {
public:
    struct Line {
        std::string text;
        // The answer to a line refused before it was read whole; its text is empty.
        std::optional<BridgeRequestError> refusal;
    };

    // `inputCap` is in bytes; the wake-up is signalled when room is made while the input held is full.
    BridgeRequestQueue(core::ThreadPool& pool, std::shared_ptr<const sys::WakeupSignal> wakeup, std::size_t inputCap);

    void post(const std::shared_ptr<BridgeRequestHandler>& client, Line line);
    // Drops the client's waiting lines; one under way still ends.
    void remove(const std::shared_ptr<BridgeRequestHandler>& client);

    // A connection's unfinished line went from `before` to `after` bytes.
    void unfinishedChanged(std::size_t before, std::size_t after);
    bool isFull() const;
    // Full with no line waiting to be handled: only refusing an unfinished line makes room.
    bool isStuck() const;

private:
    void handleNext();
    void submitTurn();
    bool isFullLocked() const;

    core::ThreadPool& pool_;
    const std::shared_ptr<const sys::WakeupSignal> wakeup_;
    const std::size_t inputCap_;

    mutable std::mutex mutex_;
    RoundRobinQueue<std::shared_ptr<BridgeRequestHandler>, Line> lines_;
    std::size_t waitingBytes_ = 0;
    std::size_t unfinishedBytes_ = 0;
};

} // namespace platform::ui
