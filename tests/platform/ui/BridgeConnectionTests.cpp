#include "RecordingStreamHandler.hpp"
#include "ValuePrinting.hpp"

#include "platform/core/MainQueue.hpp"
#include "platform/core/ThreadPool.hpp"
#include "platform/sys/FileDescriptor.hpp"
#include "platform/sys/WakeupSignal.hpp"
#include "platform/ui/BinaryMessenger.hpp"
#include "platform/ui/BridgeConnection.hpp"
#include "platform/ui/BridgeRequestQueue.hpp"
#include "platform/ui/EventChannel.hpp"
#include "platform/ui/MethodChannel.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using platform::ui::BridgeConnection;
using platform::ui::MethodError;
using platform::ui::Value;

// The arguments of the calls a channel received, in the order the main queue handled them.
class CallOrder {
public:
    void record(const Value& arguments) {
        std::lock_guard lock(mutex_);
        arguments_.push_back(arguments);
        changed_.notify_all();
    }

    // Waits for `count` calls; fewer when the guard time runs out first.
    std::vector<Value> waitFor(std::size_t count) {
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, std::chrono::seconds(60), [&] { return arguments_.size() >= count; });
        return arguments_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Value> arguments_;
};

// Connections over socket pairs sharing one request queue and its single request thread, which the test may
// hold; the main queue runs on a thread of its own.
class BridgeConnectionTest : public testing::Test {
protected:
    struct Connected {
        platform::sys::FileDescriptor client;
        std::unique_ptr<BridgeConnection> connection;
    };

    // The input all connections may hold: room for a few short requests.
    static constexpr std::size_t inputCap = 256;

    BridgeConnectionTest() {
        events.setStreamHandler(&handler);
        ordered.setMethodCallHandler(
            [this](const platform::ui::MethodCall& call, const platform::ui::MethodResult& result) {
                order.record(call.arguments);
                result.success(nullptr);
            });
        mainThread = std::thread([this] { queue.run(); });
    }

    ~BridgeConnectionTest() override {
        openGate();
        for (auto* each : {&first, &second}) {
            each->connection->close();
        }
        queue.stop();
        mainThread.join();
    }

    Connected connect() {
        int ends[2] = {-1, -1};
        EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, ends), 0);
        return Connected{.client = platform::sys::FileDescriptor(ends[0]),
                         .connection =
                             std::make_unique<BridgeConnection>(platform::sys::FileDescriptor(ends[1]), messenger,
                                                                requests, wakeup, platform::ui::BridgeLimits{})};
    }

    static void write(const Connected& connected, const std::string& text) {
        ASSERT_EQ(::write(connected.client.get(), text.data(), text.size()), static_cast<ssize_t>(text.size()));
    }

    static std::string orderedLine(const std::string& argument) {
        return nlohmann::json{{"channel", "test/order"}, {"method", "call"}, {"arguments", argument}}.dump() + "\n";
    }

    // Writes the request, lets the connection read it, and waits until its reply can be written back.
    void send(const nlohmann::json& request) {
        write(first, request.dump() + "\n");
        ASSERT_TRUE(first.connection->service(POLLIN));
        // The reply, written to the connection's outbox once the main queue has handled the request, wakes
        // the bridge.
        ASSERT_TRUE(awaitWakeup());
    }

    bool awaitWakeup() {
        pollfd woken{.fd = wakeup->descriptor(), .events = POLLIN, .revents = 0};
        if (::poll(&woken, 1, 60000) != 1) {
            return false;
        }
        wakeup->drain();
        return true;
    }

    // Keeps the request thread busy until the gate opens, so that the lines read meanwhile wait in the queue.
    void holdRequestThread() {
        pool.submit([opened = gate.get_future().share()] { opened.wait(); });
    }

    void openGate() {
        if (!gateOpened) {
            gateOpened = true;
            gate.set_value();
        }
    }

    platform::core::ThreadPool pool{1};
    std::promise<void> gate;
    bool gateOpened = false;
    std::shared_ptr<const platform::sys::WakeupSignal> wakeup = std::make_shared<const platform::sys::WakeupSignal>();
    std::shared_ptr<platform::ui::BridgeRequestQueue> requests =
        std::make_shared<platform::ui::BridgeRequestQueue>(pool, wakeup, inputCap);
    platform::core::MainQueue queue;
    platform::ui::BinaryMessenger messenger{queue};
    uitest::RecordingStreamHandler handler;
    platform::ui::EventChannel events{"test/events", messenger};
    CallOrder order;
    platform::ui::MethodChannel ordered{"test/order", messenger};
    Connected first = connect();
    Connected second = connect();
    std::thread mainThread;
};

TEST_F(BridgeConnectionTest, AListenThatIsRefusedOrUnansweredLeavesNoEntryBehind) {
    handler.refuseListening(MethodError{.code = "denied", .message = "no", .details = {}});
    send({{"id", 1}, {"channel", "test/events"}, {"method", "listen"}});
    send({{"id", 2}, {"channel", "test/nobody"}, {"method", "listen"}});
    EXPECT_TRUE(first.connection->listenedChannels().empty());
}

TEST_F(BridgeConnectionTest, AnAcceptedListenIsKeptUntilCancelled) {
    send({{"id", 1}, {"channel", "test/events"}, {"method", "listen"}});
    EXPECT_EQ(first.connection->listenedChannels(), std::vector<std::string>{"test/events"});
    send({{"id", 2}, {"channel", "test/events"}, {"method", "cancel"}});
    EXPECT_TRUE(first.connection->listenedChannels().empty());
}

// A client that has sent several lines holds the request thread for one of them, then another client's line
// goes; each client's own lines keep their order.
TEST_F(BridgeConnectionTest, ClientsTakeTurnsLineByLine) {
    holdRequestThread();
    write(first, orderedLine("a1") + orderedLine("a2") + orderedLine("a3"));
    ASSERT_TRUE(first.connection->service(POLLIN));
    write(second, orderedLine("b1"));
    ASSERT_TRUE(second.connection->service(POLLIN));
    openGate();
    EXPECT_EQ(order.waitFor(4), (std::vector<Value>{"a1", "b1", "a2", "a3"}));
}

// Lines waiting to be handled fill the input the connections share: no connection reads until one is handled.
TEST_F(BridgeConnectionTest, WhileTheInputHeldIsFullNoConnectionReads) {
    holdRequestThread();
    const std::string filling(inputCap, 'f');
    write(first, orderedLine(filling));
    ASSERT_TRUE(first.connection->service(POLLIN));
    write(second, orderedLine("waited"));
    for (const auto* each : {&first, &second}) {
        EXPECT_EQ(each->connection->wantedEvents() & POLLIN, 0);
    }
    // Told the socket is readable all the same, the connection leaves the line unread.
    ASSERT_TRUE(second.connection->service(POLLIN));
    EXPECT_EQ(second.connection->unfinishedLength(), 0u);

    openGate();
    while (requests->isFull()) {
        ASSERT_TRUE(awaitWakeup());
    }
    EXPECT_NE(second.connection->wantedEvents() & POLLIN, 0);
    ASSERT_TRUE(second.connection->service(POLLIN));
    EXPECT_EQ(order.waitFor(2), (std::vector<Value>{filling, "waited"}));
}

} // namespace
