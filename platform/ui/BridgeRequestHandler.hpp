#pragma once

#include "platform/sys/WakeupSignal.hpp"
#include "platform/ui/BinaryMessenger.hpp"
#include "platform/ui/BridgeOutbox.hpp"
#include "platform/ui/BridgeRequestError.hpp"
#include "platform/ui/BridgeRequestQueue.hpp"

#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace platform::ui {

struct BridgeRequest;

// Handles the request lines of one bridge client away from the bridge's I/O thread: parsing a long line takes
// long, and must not hold up the other clients. The lines wait in the request queue the bridge's clients share,
// which hands them to its threads one at a time and in arrival order for each client; their replies and events
// go to the client's outbox.
class BridgeRequestHandler : public std::enable_shared_from_this<BridgeRequestHandler> {
public:
    using Line = BridgeRequestQueue::Line;

    // `backlog`: bytes of this client's lines that may wait; the connection stops reading while more do.
    BridgeRequestHandler(BinaryMessenger& messenger, std::shared_ptr<BridgeOutbox> outbox,
                         std::shared_ptr<BridgeRequestQueue> queue, std::shared_ptr<const sys::WakeupSignal> wakeup,
                         std::size_t backlog);

    // Queues a line, without its newline.
    void post(std::string line);
    // Queues the "bad_request" answer to a line refused before it was read whole.
    void refuse(BridgeRequestError refusal);
    bool isBacklogged() const;
    // Handles one of the lines this client posted, on a thread of the request queue.
    void handle(const Line& line);

    // The event channels this client listens to, in name order.
    std::vector<std::string> listenedChannels() const;

    // Drops the lines still waiting and cancels the streams the client still listens to.
    void close();

private:
    void enqueue(Line line);
    void handleLine(std::string_view line);
    void handleRequest(BridgeRequest request);
    void listen(BridgeRequest request);
    void cancel(BridgeRequest request);
    void forward(BridgeRequest request, BinaryMessenger::ReplyHandler afterReply = {});
    void forgetRefusedListen(const std::string& channel, BinaryMessenger::HandlerId receiverId);

    BinaryMessenger& messenger_;
    const std::shared_ptr<BridgeOutbox> outbox_;
    const std::shared_ptr<BridgeRequestQueue> queue_;
    const std::shared_ptr<const sys::WakeupSignal> wakeup_;
    const std::size_t backlog_;

    mutable std::mutex mutex_;
    std::size_t waitingBytes_ = 0;
    bool closed_ = false;
    // The event channels this client listens to, with the id of the receiver installed for it.
    std::map<std::string, BinaryMessenger::HandlerId> receivers_;
};

} // namespace platform::ui
