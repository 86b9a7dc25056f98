/*
 * Handles one bridge client's lines. The connection calls post or refuse, which count the line's
 * bytes and pass the line to the shared request queue. A queue thread later calls handle, which
 * uncounts the line, wakes the I/O thread if the count had passed the backlog, and then either
 * answers a refusal or parses the line. "listen" installs an event receiver before forwarding,
 * "cancel" forwards only if this client's receiver is still installed, and anything else is
 * forwarded. One mutex guards the byte count, the closed flag and the receiver map.
 */
#include "platform/ui/BridgeRequestHandler.hpp"

#include "platform/ui/BridgeLines.hpp"
#include "platform/ui/BridgeRequest.hpp"
#include "platform/ui/BridgeRequestError.hpp"

#include <nlohmann/json.hpp>

#include <optional>
#include <utility>

namespace platform::ui {

namespace {

std::string badRequestLine(const nlohmann::json& id, const BridgeRequestError& error) {
    // Refusals carry no details.
    return replyLine(id, MethodError{.code = BridgeRequestError::code, .message = error.what(), .details = {}});
}

} // namespace

BridgeRequestHandler::BridgeRequestHandler(BinaryMessenger& messenger, std::shared_ptr<BridgeOutbox> outbox,
                                           std::shared_ptr<BridgeRequestQueue> queue,
                                           std::shared_ptr<const sys::WakeupSignal> wakeup, std::size_t backlog)
    : messenger_(messenger), outbox_(std::move(outbox)), queue_(std::move(queue)), wakeup_(std::move(wakeup)),
      backlog_(backlog) {}

void BridgeRequestHandler::post(std::string line) { enqueue(Line{.text = std::move(line), .refusal = {}}); }

void BridgeRequestHandler::refuse(BridgeRequestError refusal) {
    // A refusal has empty text, so it adds nothing to the backlog count.
    enqueue(Line{.text = {}, .refusal = std::move(refusal)});
}

bool BridgeRequestHandler::isBacklogged() const {
    std::lock_guard lock(mutex_);
    // The comparison is strict, so exactly `backlog_` waiting bytes still lets the connection
    // read.
    return waitingBytes_ > backlog_;
}

std::vector<std::string> BridgeRequestHandler::listenedChannels() const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> channels;
    // The map is sorted, which gives the name order.
    for (const auto& [channel, receiverId] : receivers_) {
        channels.push_back(channel);
    }
    return channels;
}

void BridgeRequestHandler::close() {
    std::map<std::string, BinaryMessenger::HandlerId> listened;
    {
        std::lock_guard lock(mutex_);
        closed_ = true;
        // Zeroing matters because handle returns early once closed and never subtracts these
        // bytes.
        waitingBytes_ = 0;
        // The receivers are taken out under the lock, and the messenger is called outside it.
        listened = std::exchange(receivers_, {});
    }
    queue_->remove(shared_from_this());
    // A client that goes away stops listening, but only where no later client has taken its place.
    for (const auto& [channel, receiverId] : listened) {
        if (messenger_.removeEventReceiver(channel, receiverId)) {
            // Sent with no reply handler, so the handler's answer is dropped.
            messenger_.send(channel, MethodCall{.method = "cancel", .arguments = {}}, {});
        }
    }
}

void BridgeRequestHandler::enqueue(Line line) {
    {
        std::lock_guard lock(mutex_);
        // The flag and the count share one lock, so a line posted after close is neither counted
        // nor queued.
        if (closed_) {
            return;
        }
        // Counted before queue_->post, so handle, which may run at once on another thread, never
        // subtracts bytes not yet added.
        waitingBytes_ += line.text.size();
    }
    queue_->post(shared_from_this(), std::move(line));
}

void BridgeRequestHandler::handle(const Line& line) {
    bool wasBacklogged = false;
    {
        std::lock_guard lock(mutex_);
        if (closed_) {
            return;
        }
        // Compared before subtracting. With backlog 100, waiting 150 and a line of 60, it was
        // backlogged and is now at 90, so the connection, which had stopped reading, must be
        // woken.
        wasBacklogged = waitingBytes_ > backlog_;
        waitingBytes_ -= line.text.size();
    }
    // The connection stopped reading while the lines piled up; it may read again.
    if (wasBacklogged) {
        wakeup_->signal();
    }
    if (line.refusal) {
        // A refused line was never read whole, so it is answered under a null id.
        outbox_->append(badRequestLine(nullptr, *line.refusal));
    } else {
        handleLine(line.text);
    }
}

void BridgeRequestHandler::handleLine(std::string_view line) {
    // Parsed outside the try, because the catch needs its JSON to find the id.
    const auto document = BridgeRequestDocument::parse(line);
    try {
        handleRequest(BridgeRequest::parse(document));
    } catch (const BridgeRequestError& error) {
        outbox_->append(badRequestLine(requestId(document.json), error));
    }
}

void BridgeRequestHandler::handleRequest(BridgeRequest request) {
    if (request.call.method == "listen") {
        listen(std::move(request));
    } else if (request.call.method == "cancel") {
        cancel(std::move(request));
    } else {
        forward(std::move(request));
    }
}

// The client becomes the receiver before the handler hears of it, so that no event sent right after the
// handler's answer can miss it; if the handler refuses, the receiver is taken away again, and so is the
// client's entry, so that refused listens cannot grow the host's memory.
void BridgeRequestHandler::listen(BridgeRequest request) {
    // Copied because the request is moved into forward.
    const auto channel = request.channel;
    BinaryMessenger::HandlerId receiverId = 0;
    {
        std::lock_guard lock(mutex_);
        if (closed_) {
            return;
        }
        // Installed under the same lock as the closed check, so a close either finds the entry and
        // removes the receiver, or comes first and nothing is installed.
        receiverId = messenger_.setEventReceiver(channel, [outbox = outbox_, channel](const EventMessage& message) {
            outbox->append(eventLine(channel, message));
        });
        receivers_[channel] = receiverId;
    }
    // A weak pointer, so a pending reply does not keep the handler alive; a closed client has
    // already dropped its receivers.
    forward(std::move(request), [weakSelf = weak_from_this(), channel, receiverId](const MethodReply& reply) {
        const auto self = weakSelf.lock();
        // Any reply that is not a Value counts as a refusal.
        if (self && !std::holds_alternative<Value>(reply)) {
            self->forgetRefusedListen(channel, receiverId);
        }
    });
}

void BridgeRequestHandler::forgetRefusedListen(const std::string& channel, BinaryMessenger::HandlerId receiverId) {
    messenger_.removeEventReceiver(channel, receiverId);
    std::lock_guard lock(mutex_);
    const auto found = receivers_.find(channel);
    // Erased only while the entry still holds this id, so a later listen on the same channel keeps
    // its entry.
    if (found != receivers_.end() && found->second == receiverId) {
        receivers_.erase(found);
    }
}

// Only the current listener's "cancel" reaches the handler: a client that is not listening (any more) must
// not end the stream of the client that is.
void BridgeRequestHandler::cancel(BridgeRequest request) {
    std::optional<BinaryMessenger::HandlerId> receiverId;
    {
        std::lock_guard lock(mutex_);
        if (const auto found = receivers_.find(request.channel); found != receivers_.end()) {
            receiverId = found->second;
            // Erased before asking the messenger, so a second "cancel" finds nothing and is
            // answered locally.
            receivers_.erase(found);
        }
    }
    const bool isListening = receiverId && messenger_.removeEventReceiver(request.channel, *receiverId);
    if (isListening) {
        forward(std::move(request));
    } else if (messenger_.hasMessageHandler(request.channel)) {
        // The channel exists but this client is not its listener: answered with a null success,
        // without reaching the handler.
        outbox_->append(replyLine(request.id, Value()));
    } else {
        outbox_->append(replyLine(request.id, NotImplemented{}));
    }
}

void BridgeRequestHandler::forward(BridgeRequest request, BinaryMessenger::ReplyHandler afterReply) {
    messenger_.send(
        request.channel, std::move(request.call),
        [outbox = outbox_, id = std::move(request.id), afterReply = std::move(afterReply)](const MethodReply& reply) {
            // Runs before the reply line is appended, so a refused listen's receiver is gone
            // before the client reads the error.
            if (afterReply) {
                afterReply(reply);
            }
            outbox->append(replyLine(id, reply));
        });
}

} // namespace platform::ui
