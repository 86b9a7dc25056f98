/*
 * Drives SocketBridge end to end over its Unix socket. The fixture runs the main queue on a thread
 * of its own and registers three channels: an echo channel, a held channel whose results the test
 * answers, and an event channel backed by a RecordingStreamHandler. It then starts the bridge on a
 * path inside a temporary folder. BridgeClient writes JSON lines and reads the replies. Replies
 * carry the request's id with result, error or notImplemented, and events carry the channel name
 * with event, error or endOfStream.
 */
#include "BridgeClient.hpp"
#include "RecordingStreamHandler.hpp"
#include "ValuePrinting.hpp"

#include "platform/core/MainQueue.hpp"
#include "platform/core/SystemError.hpp"
#include "platform/sys/UnifiedLog.hpp"
#include "platform/ui/EventChannel.hpp"
#include "platform/ui/MethodChannel.hpp"
#include "platform/ui/SocketBridge.hpp"
#include "tests/support/RecordingLogSink.hpp"
#include "tests/support/TemporaryFolder.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using nlohmann::json;
using platform::core::MainQueue;
using platform::core::SystemError;
using platform::ui::BinaryMessenger;
using platform::ui::BridgeLimits;
using platform::ui::EndOfStream;
using platform::ui::EventChannel;
using platform::ui::MethodCall;
using platform::ui::MethodChannel;
using platform::ui::MethodError;
using platform::ui::MethodResult;
using platform::ui::SocketBridge;
using platform::ui::Value;
using platform::ui::ValueMap;
using uitest::BridgeClient;
using Call = uitest::RecordingStreamHandler::Call;

constexpr const char* eventChannelName = "test/events";

// arguments is always present, null by default, so the echo of an argument-less call is null.
json request(const json& id, const std::string& channel, const std::string& method, const json& arguments = nullptr) {
    return {{"id", id}, {"channel", channel}, {"method", method}, {"arguments", arguments}};
}

json successReply(const json& id, const json& result = nullptr) { return {{"id", id}, {"result", result}}; }

json eventLine(const json& event) { return {{"channel", eventChannelName}, {"event", event}}; }

// The shape of every refusal the bridge reports itself: code "bad_request", details null.
json badRequest(const json& id, const std::string& message) {
    return {{"id", id}, {"error", {{"code", "bad_request"}, {"message", message}, {"details", nullptr}}}};
}

// A call the test answers itself, whenever it chooses and on its own thread.
class HeldCall {
public:
    // Stores the caller's MethodResult without answering it and wakes any waiter.
    void hold(const MethodResult& result) {
        std::lock_guard lock(mutex_);
        result_ = result;
        changed_.notify_all();
    }

    // Waits for the held call; nothing when the guard time runs out first.
    std::optional<MethodResult> wait() {
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, std::chrono::seconds(20), [this] { return result_.has_value(); });
        return result_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::optional<MethodResult> result_;
};

// A host with an echoing method channel, a held-call channel and an event channel, served by a bridge whose
// main queue runs on its own thread, as in the host.
class SocketBridgeTest : public testing::Test {
protected:
    SocketBridgeTest() {
        // Method names are compared exactly, so "Echo" is not implemented. "fail" answers with an
        // error whose details are a map.
        echo.setMethodCallHandler([](const MethodCall& call, const MethodResult& result) {
            if (call.method == "echo") {
                result.success(call.arguments);
            } else if (call.method == "fail") {
                result.error("bad_args", "text is required", ValueMap{{"key", "text"}});
            } else {
                result.notImplemented();
            }
        });
        // The held channel keeps its result for the test to answer later, from any thread.
        held.setMethodCallHandler([this](const MethodCall&, const MethodResult& result) { heldCall.hold(result); });
        events.setStreamHandler(&handler);
        // The handlers and the stream handler are set before the bridge starts accepting clients.
        bridge.start();
        mainThread = std::thread([this] { queue.run(); });
    }

    // The bridge is stopped while the main queue still runs. The queue must be stopped before the
    // join, since run() returns only then.
    ~SocketBridgeTest() override {
        bridge.stop();
        queue.stop();
        mainThread.join();
    }

    // Waits until everything posted to the main queue so far has run.
    void drainMainQueue() {
        std::promise<void> done;
        queue.async([&done] { done.set_value(); });
        done.get_future().wait();
    }

    // Assumes the next line from the client is the reply. A pending event line would be read
    // instead.
    json roundTrip(BridgeClient& client, const json& message) {
        client.writeJson(message);
        return client.readJson();
    }

    testsupport::TemporaryFolder folder;
    std::filesystem::path socketPath = folder.path() / "run" / "bridge.sock";
    MainQueue queue;
    BinaryMessenger messenger{queue};
    uitest::RecordingStreamHandler handler;
    HeldCall heldCall;
    MethodChannel echo{"test/echo", messenger};
    MethodChannel held{"test/held", messenger};
    EventChannel events{eventChannelName, messenger};
    SocketBridge bridge{messenger, socketPath};
    std::thread mainThread;
};

// Replies are compared as raw text. Keys come out in alphabetical order, 1.0 keeps its decimal
// point, and integers stay integers. Ids of any JSON type are echoed back, and a missing id is
// answered as null. Unknown channels, and an event channel asked for anything but listen or
// cancel, answer notImplemented.
TEST_F(SocketBridgeTest, RequestsAreAnsweredUnderTheirIdInTheDocumentedShapes) {
    const std::vector<std::pair<json, std::string>> cases = {
        {request("a", "test/echo", "echo",
                 json::parse(R"({"i":1,"d":1.0,"b":{"$bytes":"AAH/"},"f":{"$float32":[0.5]},"l":[null,true,"s"]})")),
         R"({"id":"a","result":{"b":{"$bytes":"AAH/"},"d":1.0,"f":{"$float32":[0.5]},"i":1,"l":[null,true,"s"]}})"},
        {request(json::array({1, 2}), "test/echo", "fail"),
         R"({"error":{"code":"bad_args","details":{"key":"text"},"message":"text is required"},"id":[1,2]})"},
        {request(3, "test/echo", "Echo"), R"({"id":3,"notImplemented":true})"},
        {request(4, "test/nobody", "start"), R"({"id":4,"notImplemented":true})"},
        {request(5, eventChannelName, "start"), R"({"id":5,"notImplemented":true})"},
        {{{"channel", "test/echo"}, {"method", "echo"}}, R"({"id":null,"result":null})"},
    };
    BridgeClient client(socketPath);
    for (const auto& [message, reply] : cases) {
        client.writeJson(message);
        EXPECT_EQ(client.readLine(), reply) << message;
    }
}

// The id appears in the reply only when the line is an object that carries one. A million nested
// brackets are refused as too deep rather than parsed. The final echo shows the connection still
// serves requests after every refusal.
TEST_F(SocketBridgeTest, MalformedLinesAreAnsweredAsBadRequestsAndTheConnectionStaysOpen) {
    const std::vector<std::pair<std::string, json>> cases = {
        {"{\"id\": 1, \"channel\": ", badRequest(nullptr, "the line is not valid JSON")},
        {"", badRequest(nullptr, "the line is not valid JSON")},
        {"[1, 2]", badRequest(nullptr, "the request is not a JSON object")},
        {R"({"id": 7, "method": "echo"})", badRequest(7, "\"channel\" must be a non-empty string")},
        {R"({"id": 8, "channel": "", "method": "echo"})", badRequest(8, "\"channel\" must be a non-empty string")},
        {R"({"id": "x", "channel": "test/echo", "method": 5})",
         badRequest("x", "\"method\" must be a non-empty string")},
        {R"({"id": 9, "channel": "test/echo", "method": "echo", "arguments": {"$bytes": "!!"}})",
         badRequest(9, "\"arguments\" is invalid: \"$bytes\" must hold canonical base64 text")},
        {R"({"id": 10, "channel": "test/echo", "method": "echo", "arguments": )" + std::string(1'000'000, '[') +
             std::string(1'000'000, ']') + "}",
         badRequest(10, "the line nests deeper than the bridge accepts")},
    };
    BridgeClient client(socketPath);
    for (const auto& [line, reply] : cases) {
        client.writeLine(line);
        EXPECT_EQ(client.readJson(), reply) << line;
    }
    EXPECT_EQ(roundTrip(client, request(11, "test/echo", "echo", "still here")), successReply(11, "still here"));
}

// 300 events, an error and the end of stream are sent from a worker thread, and all arrive in
// order. After cancel, an event pushed into the handler's latest sink must not reach the client.
// The next line read is the echo reply, which would otherwise be that event.
TEST_F(SocketBridgeTest, AListenerReceivesEventsFromOtherThreadsInOrderUntilItCancels) {
    BridgeClient client(socketPath);
    EXPECT_EQ(roundTrip(client, request(1, eventChannelName, "listen", {{"locale", "en"}})), successReply(1));

    std::thread worker([this] {
        for (int index = 0; index < 300; ++index) {
            handler.emit(ValueMap{{"type", "partial"}, {"index", index}});
        }
        messenger.sendEvent(eventChannelName,
                            MethodError{.code = "1", .message = "Call prepare before start", .details = {}});
        messenger.sendEvent(eventChannelName, EndOfStream{});
    });
    // The worker has finished sending before anything is read, so every event line is buffered by
    // then.
    worker.join();
    for (int index = 0; index < 300; ++index) {
        ASSERT_EQ(client.readJson(), eventLine({{"type", "partial"}, {"index", index}})) << index;
    }
    EXPECT_EQ(client.readLine(),
              R"({"channel":"test/events","error":{"code":"1","details":null,"message":"Call prepare before start"}})");
    EXPECT_EQ(client.readLine(), R"({"channel":"test/events","endOfStream":true})");

    EXPECT_EQ(roundTrip(client, request(2, eventChannelName, "cancel")), successReply(2));
    handler.latestSink()(ValueMap{{"type", "partial"}, {"index", -1}});
    EXPECT_EQ(roundTrip(client, request(3, "test/echo", "echo", 3)), successReply(3, 3));
    EXPECT_EQ(handler.calls(), (std::vector<Call>{{.method = "listen", .arguments = ValueMap{{"locale", "en"}}},
                                                  {.method = "cancel", .arguments = nullptr}}));
}

// A refused listen answers the handler's error under the request id. The sink it handed out
// delivers nothing, since the next line is the echo reply.
TEST_F(SocketBridgeTest, ARefusedListenIsAnsweredWithTheErrorAndDeliversNothing) {
    handler.refuseListening(MethodError{.code = "permission-denied", .message = "Microphone denied", .details = {}});
    BridgeClient client(socketPath);
    client.writeJson(request(1, eventChannelName, "listen"));
    EXPECT_EQ(client.readLine(),
              R"({"error":{"code":"permission-denied","details":null,"message":"Microphone denied"},"id":1})");
    handler.latestSink()("dropped");
    EXPECT_EQ(roundTrip(client, request(2, "test/echo", "echo")), successReply(2));
}

// 1025 characters are refused, while exactly 1024 pass the length check and reach the channel
// lookup.
TEST_F(SocketBridgeTest, ChannelAndMethodNamesBeyondOneKibibyteAreBadRequests) {
    BridgeClient client(socketPath);
    const std::string longName(1025, 'c');
    EXPECT_EQ(roundTrip(client, request(1, longName, "listen")),
              badRequest(1, "\"channel\" is longer than the bridge accepts"));
    EXPECT_EQ(roundTrip(client, request(2, "test/echo", longName)),
              badRequest(2, "\"method\" is longer than the bridge accepts"));
    EXPECT_EQ(roundTrip(client, request(3, std::string(1024, 'c'), "echo")),
              (json{{"id", 3}, {"notImplemented", true}}));
}

// Takes every descriptor the process may still open, under a lowered limit; gives them back when it goes.
class DescriptorExhaustion {
public:
    // The soft limit is lowered to at most 4096, which bounds the dup() loop. The loop then takes
    // descriptors until dup() fails.
    DescriptorExhaustion() {
        ::getrlimit(RLIMIT_NOFILE, &saved_);
        rlimit lowered = saved_;
        lowered.rlim_cur = std::min<rlim_t>(saved_.rlim_cur, 4096);
        ::setrlimit(RLIMIT_NOFILE, &lowered);
        for (int descriptor = ::dup(0); descriptor >= 0; descriptor = ::dup(0)) {
            taken_.push_back(descriptor);
        }
    }

    // The saved limit is put back only after every taken descriptor is closed.
    ~DescriptorExhaustion() {
        giveOne();
        for (int descriptor : taken_) {
            ::close(descriptor);
        }
        ::setrlimit(RLIMIT_NOFILE, &saved_);
    }

    // Frees exactly one descriptor. Client and bridge share this process, so the next socket the
    // test opens takes it.
    void giveOne() {
        if (!taken_.empty()) {
            ::close(taken_.back());
            taken_.pop_back();
        }
    }

private:
    rlimit saved_{};
    std::vector<int> taken_;
};

// Waits for the line to be logged, for far longer than it takes.
bool waitForLog(const testsupport::RecordingLogSink& sink, const std::string& line) {
    // Polls every 10 ms up to 2000 times, about 20 seconds in all.
    for (int attempt = 0; attempt < 2000; ++attempt) {
        if (std::ranges::count(sink.messages(), line) > 0) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

TEST_F(SocketBridgeTest, WithoutADescriptorToSpareTheBridgeWaitsLogsOnceAndKeepsServingItsClients) {
    testsupport::RecordingLogSink sink;
    // Held in an optional so that the connection can be closed with reset() later.
    std::optional<BridgeClient> connected(std::in_place, socketPath);
    EXPECT_EQ(roundTrip(*connected, request(1, "test/echo", "echo", 1)), successReply(1, 1));
    std::optional<BridgeClient> waiting;
    // The sanitizers look at unfamiliar objects through a pipe, which cannot be made once the descriptors have
    // run out: a line logged first makes the log sink familiar.
    platform::sys::systemLog("about to run out of descriptors");
    {
        DescriptorExhaustion exhaustion;
        // The one freed descriptor goes to the waiting client's socket, which leaves the bridge
        // none to accept it with.
        exhaustion.giveOne();
        waiting.emplace(socketPath);
        const std::string line = "Socket bridge cannot accept clients for now: Too many open files";
        ASSERT_TRUE(waitForLog(sink, line));
        EXPECT_EQ(roundTrip(*connected, request(2, "test/echo", "echo", 2)), successReply(2, 2));
        // The failure is logged once even though the bridge keeps trying to accept.
        EXPECT_EQ(std::ranges::count(sink.messages(), line), 1);
    }
    // A connection that closes frees a descriptor, and the waiting client is taken in.
    connected.reset();
    EXPECT_EQ(roundTrip(*waiting, request(3, "test/echo", "echo", 3)), successReply(3, 3));
}

// A line that takes long to parse holds up its own client only: another client is answered meanwhile.
TEST_F(SocketBridgeTest, ALongLineBeingParsedDoesNotHoldUpOtherClients) {
    BridgeClient slow(socketPath);
    BridgeClient quick(socketPath);
    std::string line = R"({"id":1,"channel":"test/echo","padding":[)";
    for (int index = 0; index < 3000000; ++index) {
        line += index == 0 ? "0" : ",0";
    }
    line += "]}";
    std::atomic<int> answered{0};
    int slowAnswer = -1;
    std::thread reader([&] {
        // answered is incremented by whichever reply is read first. The quick client expects 0 and
        // the slow one 1.
        slowAnswer = slow.readJson() == badRequest(1, "the line holds more JSON values than the bridge accepts")
                         ? answered++
                         : -1;
    });
    slow.writeLine(line);
    EXPECT_EQ(roundTrip(quick, request(2, "test/echo", "echo", 2)), successReply(2, 2));
    const int quickAnswer = answered++;
    reader.join();
    EXPECT_EQ(quickAnswer, 0);
    EXPECT_EQ(slowAnswer, 1);
}

// A request of `count` JSON values in all: the object, its id, channel and method, and a list of zeros.
std::string requestOfValues(int id, int count) {
    std::string line = R"({"id":)" + std::to_string(id) + R"(,"channel":"test/echo","method":"echo","arguments":[)";
    for (int index = 0; index < count - 5; ++index) {
        line += index == 0 ? "0" : ",0";
    }
    return line + "]}";
}

// Exactly 262144 values are accepted and echoed with budget - 5 zeros, while one more is refused.
TEST_F(SocketBridgeTest, ALineOfMoreJsonValuesThanTheBridgeTakesIsABadRequest) {
    constexpr int budget = 262'144;
    BridgeClient client(socketPath);
    client.writeLine(requestOfValues(1, budget));
    // Only the size of the long reply is compared, so that a failure does not print it.
    EXPECT_EQ(client.readJson().value("result", json()).size(), static_cast<std::size_t>(budget - 5));
    client.writeLine(requestOfValues(2, budget + 1));
    EXPECT_EQ(client.readJson(), badRequest(2, "the line holds more JSON values than the bridge accepts"));
}

// Destroying the client closes its connection, and the handler then records cancel as its second
// call.
TEST_F(SocketBridgeTest, AClientThatDisconnectsWhileListeningCancelsItsStream) {
    {
        BridgeClient client(socketPath);
        EXPECT_EQ(roundTrip(client, request(1, eventChannelName, "listen")), successReply(1));
    }
    ASSERT_TRUE(handler.waitForCalls(2));
    EXPECT_EQ(handler.calls()[1], (Call{.method = "cancel", .arguments = nullptr}));
}

// The second listen takes over the stream. The first client's cancel is acknowledged yet does not
// end it, so events keep reaching the second client. Ids are per connection, so both may use 1.
// Only one cancel is recorded after both disconnects and stop, and draining the queue ensures it
// has run before the calls are read.
TEST_F(SocketBridgeTest, TheLatestListenerGetsTheEventsAndAnEarlierOneCannotEndItsStream) {
    BridgeClient first(socketPath);
    BridgeClient second(socketPath);
    EXPECT_EQ(roundTrip(first, request(1, eventChannelName, "listen")), successReply(1));
    EXPECT_EQ(roundTrip(second, request(1, eventChannelName, "listen")), successReply(1));

    handler.emit("to the second");
    EXPECT_EQ(second.readJson(), eventLine("to the second"));
    EXPECT_EQ(roundTrip(first, request(2, eventChannelName, "cancel")), successReply(2));
    EXPECT_EQ(roundTrip(first, request(3, "test/nobody", "cancel")), json({{"id", 3}, {"notImplemented", true}}));
    handler.emit("still to the second");
    EXPECT_EQ(second.readJson(), eventLine("still to the second"));

    first.disconnect();
    second.disconnect();
    bridge.stop();
    drainMainQueue();
    EXPECT_EQ(handler.calls(), (std::vector<Call>{{.method = "listen", .arguments = nullptr},
                                                  {.method = "listen", .arguments = nullptr},
                                                  {.method = "cancel", .arguments = nullptr}}));
}

// The held call is answered after its client has gone, from a thread other than the main queue's.
// That reply is dropped, and the other client is still served.
TEST_F(SocketBridgeTest, AClientThatDisconnectsMidCallLosesItsReplyWhileAnotherKeepsWorking) {
    BridgeClient leaving(socketPath);
    BridgeClient staying(socketPath);
    leaving.writeJson(request(1, "test/held", "wait"));
    const auto pending = heldCall.wait();
    ASSERT_TRUE(pending.has_value());
    leaving.disconnect();
    std::thread([&pending] { pending->success("too late"); }).join();

    EXPECT_EQ(roundTrip(staying, request(2, "test/echo", "echo", "hello")), successReply(2, "hello"));
}

// A second stop is expected to return quietly. Stopping closes the client, removes the socket file
// and leads to a cancel once the queue has drained.
TEST_F(SocketBridgeTest, StopClosesEveryClientCancelsTheirStreamsAndRemovesTheSocket) {
    BridgeClient client(socketPath);
    EXPECT_EQ(roundTrip(client, request(1, eventChannelName, "listen")), successReply(1));
    bridge.stop();
    bridge.stop();

    EXPECT_TRUE(client.readUntilClosed());
    EXPECT_FALSE(std::filesystem::exists(socketPath));
    drainMainQueue();
    EXPECT_EQ(handler.calls().back(), (Call{.method = "cancel", .arguments = nullptr}));
}

TEST_F(SocketBridgeTest, OnlyThisUserMayConnect) {
    struct stat status {};
    // lstat examines the path itself without following a link.
    ASSERT_EQ(::lstat(socketPath.c_str(), &status), 0);
    EXPECT_TRUE(S_ISSOCK(status.st_mode));
    EXPECT_EQ(status.st_mode & 0777, 0600u);
}

// A socket file that is bound but no longer listened on is replaced. The fixture's live socket and
// a regular file are both refused with EADDRINUSE, the regular file keeps its content, and the
// fixture's bridge keeps serving.
TEST_F(SocketBridgeTest, AStaleSocketFileIsReplacedButALiveOrForeignOneIsRefused) {
    const auto stalePath = folder.path() / "stale.sock";
    {
        const int leftOver = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // The address is zero-initialised and at most size - 1 bytes are copied, so sun_path stays
        // terminated.
        std::strncpy(address.sun_path, stalePath.c_str(), sizeof address.sun_path - 1);
        ASSERT_EQ(::bind(leftOver, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
        ::close(leftOver);
    }
    SocketBridge replacing(messenger, stalePath);
    replacing.start();
    BridgeClient client(stalePath);
    EXPECT_EQ(roundTrip(client, request(1, "test/echo", "echo", 1)), successReply(1, 1));

    const auto regularPath = folder.path() / "notes.txt";
    std::ofstream(regularPath) << "keep me";
    for (const auto& path : {socketPath, regularPath}) {
        SocketBridge refused(messenger, path);
        try {
            refused.start();
            ADD_FAILURE() << "started at " << path;
        } catch (const SystemError& error) {
            EXPECT_EQ(error.code(), EADDRINUSE);
            EXPECT_EQ(std::string(error.what()),
                      "Cannot listen on the Unix socket at " + path.string() + ": Address already in use");
        }
    }
    EXPECT_TRUE(std::filesystem::is_regular_file(regularPath));
    BridgeClient stillServed(socketPath);
    EXPECT_EQ(roundTrip(stillServed, request(2, "test/echo", "echo", 2)), successReply(2, 2));
}

TEST_F(SocketBridgeTest, AnOverlongLineIsRefusedAndSkippedToItsEnd) {
    const auto path = folder.path() / "short.sock";
    // With lineLength 100, the 300-character line is refused under a null id, and the request
    // after its newline is still handled.
    SocketBridge strict(messenger, path, BridgeLimits{.lineLength = 100, .backlog = 1 << 20});
    strict.start();
    BridgeClient client(path);
    const auto overlong = badRequest(nullptr, "the line is longer than the bridge accepts");
    client.writeLine(std::string(300, 'x') + "\n" + request(1, "test/echo", "echo", 1).dump());
    EXPECT_EQ(client.readJson(), overlong);
    EXPECT_EQ(client.readJson(), successReply(1, 1));

    const std::string longRequest = request(2, "test/echo", "echo", std::string(150, 'y')).dump();
    // 120 bytes without a newline already exceed 100, so the refusal comes before the line ends.
    // The tail written next is skipped up to its newline rather than parsed, so the next reply
    // read is that for id 3.
    client.write(longRequest.substr(0, 120));
    EXPECT_EQ(client.readJson(), overlong);
    client.writeLine(longRequest.substr(120));
    EXPECT_EQ(roundTrip(client, request(3, "test/echo", "echo", 3)), successReply(3, 3));
}

// Unfinished lines cannot be waited out: when they alone fill the input the bridge holds, the longest is refused
// and skipped to its end, and both clients go on.
TEST_F(SocketBridgeTest, WhenUnfinishedLinesFillTheInputTheLongestIsRefused) {
    const auto path = folder.path() / "full.sock";
    // Each prefix alone is under lineLength 100, but 85 + 70 = 155 exceeds input 150, so the
    // longer unfinished line is the one refused.
    SocketBridge strict(messenger, path, BridgeLimits{.lineLength = 100, .backlog = 1 << 20, .input = 150});
    strict.start();
    BridgeClient longer(path);
    BridgeClient shorter(path);
    const std::string longerLine = request(1, "test/echo", "echo", std::string(30, 'l')).dump();
    const std::string shorterLine = request(2, "test/echo", "echo", std::string(10, 's')).dump();
    longer.write(longerLine.substr(0, 85));
    shorter.write(shorterLine.substr(0, 70));
    EXPECT_EQ(longer.readJson(),
              badRequest(nullptr, "the bridge ran out of room for unfinished lines and dropped this one"));
    // The rest of the refused line is skipped to its newline, while the shorter line completes and
    // is answered normally.
    longer.writeLine(longerLine.substr(85));
    shorter.writeLine(shorterLine.substr(70));
    EXPECT_EQ(shorter.readJson(), successReply(2, std::string(10, 's')));
    EXPECT_EQ(roundTrip(longer, request(3, "test/echo", "echo", 3)), successReply(3, 3));
}

TEST_F(SocketBridgeTest, AClientThatStopsReadingIsDroppedWithoutHoldingUpTheOthers) {
    const auto path = folder.path() / "small.sock";
    // The backlog allows 64 KiB of unsent output per client, while 4000 events of 1 KiB amount to
    // far more. The listener that never reads is closed, and the worker's emits still return.
    SocketBridge strict(messenger, path, BridgeLimits{.lineLength = 1 << 20, .backlog = 64 * 1024});
    strict.start();
    BridgeClient stalled(path);
    BridgeClient reading(path);
    EXPECT_EQ(roundTrip(stalled, request(1, eventChannelName, "listen")), successReply(1));

    const std::string payload(1024, 'z');
    std::thread worker([this, &payload] {
        for (int index = 0; index < 4000; ++index) {
            handler.emit(payload);
        }
    });
    // The reading client is answered while the events pile up for the stalled one.
    EXPECT_EQ(roundTrip(reading, request(2, "test/echo", "echo", 2)), successReply(2, 2));
    worker.join();
    EXPECT_TRUE(stalled.readUntilClosed());
    EXPECT_EQ(roundTrip(reading, request(3, "test/echo", "echo", 3)), successReply(3, 3));
}

} // namespace
