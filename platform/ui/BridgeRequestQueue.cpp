#include "platform/ui/BridgeRequestQueue.hpp"

#include "platform/ui/BridgeRequestHandler.hpp"

#include <utility>

namespace platform::ui {

BridgeRequestQueue::BridgeRequestQueue(core::ThreadPool& pool, std::shared_ptr<const sys::WakeupSignal> wakeup,
                                       std::size_t inputCap)
    : pool_(pool), wakeup_(std::move(wakeup)), inputCap_(inputCap) {}

void BridgeRequestQueue::post(const std::shared_ptr<BridgeRequestHandler>& client, Line line) {
    bool becameReady = false;
    {
        std::lock_guard lock(mutex_);
        waitingBytes_ += line.text.size();
        becameReady = lines_.push(client, std::move(line));
    }
    if (becameReady) {
        submitTurn();
    }
}

void BridgeRequestQueue::remove(const std::shared_ptr<BridgeRequestHandler>& client) {
    std::lock_guard lock(mutex_);
    for (const auto& line : lines_.remove(client)) {
        waitingBytes_ -= line.text.size();
    }
}

void BridgeRequestQueue::unfinishedChanged(std::size_t before, std::size_t after) {
    std::lock_guard lock(mutex_);
    unfinishedBytes_ = unfinishedBytes_ - before + after;
}

bool BridgeRequestQueue::isFull() const {
    std::lock_guard lock(mutex_);
    return isFullLocked();
}

bool BridgeRequestQueue::isStuck() const {
    std::lock_guard lock(mutex_);
    return isFullLocked() && waitingBytes_ == 0;
}

bool BridgeRequestQueue::isFullLocked() const { return waitingBytes_ + unfinishedBytes_ >= inputCap_; }

// One job per client that became ready, each taking one turn: a job may take another client's turn than the one
// it was submitted for, but there are never fewer jobs waiting than clients ready.
void BridgeRequestQueue::submitTurn() {
    pool_.submit([self = shared_from_this()] { self->handleNext(); });
}

void BridgeRequestQueue::handleNext() {
    std::optional<decltype(lines_)::Turn> turn;
    bool wasFull = false;
    {
        std::lock_guard lock(mutex_);
        turn = lines_.take();
        if (!turn) {
            return;
        }
        wasFull = isFullLocked();
        waitingBytes_ -= turn->item.text.size();
    }
    // The connections stopped reading, or the bridge may have to refuse an unfinished line: it looks again.
    if (wasFull) {
        wakeup_->signal();
    }
    turn->client->handle(turn->item);
    bool readyAgain = false;
    {
        std::lock_guard lock(mutex_);
        readyAgain = lines_.finish(turn->client);
    }
    if (readyAgain) {
        submitTurn();
    }
}

} // namespace platform::ui
