/*
 * Runs Session against in-process LoopbackServer instances. Each test registers httplib routes,
 * starts the server, builds a request with get(), and compares what data() or download() returns
 * with what the server recorded in requests(). Thrown failures are caught with failureOf and
 * classified with urlErrorCode, so every transport problem is checked as a UrlError code.
 * Environment variables are set through a ScopedEnvironment held for the length of the test.
 */
#include "LoopbackServer.hpp"
#include "Requests.hpp"
#include "ReservedPort.hpp"
#include "StandardRoutes.hpp"
#include "UrlErrorCode.hpp"

#include "platform/core/CancellationToken.hpp"
#include "platform/core/Task.hpp"
#include "platform/net/Session.hpp"
#include "tests/support/ScopedEnvironment.hpp"
#include "tests/support/TemporaryFolder.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace {

using nettest::failureOf;
using nettest::get;
using nettest::LoopbackServer;
using nettest::text;
using nettest::urlErrorCode;
using platform::net::Proxy;
using platform::net::ProxySettings;
using platform::net::Session;
using platform::net::SessionConfiguration;
using platform::net::UrlError;

// The route serves all ten bytes, and the server slices them by Range, so bytes=4- yields 4 to 9.
// That gives body "456789", status 206, "bytes 4-9/10" and an expected length of 6. If-Range
// carries the same ETag the route sends, so the range is honoured rather than the whole body being
// returned.
TEST(Session, DataReturnsTheBodyAndHeadAndSendsTheRequestHeaders) {
    LoopbackServer server;
    server.http().Get("/file", [](const httplib::Request&, httplib::Response& response) {
        response.set_header("ETag", "\"v1\"");
        response.set_content("0123456789", "application/octet-stream");
    });
    server.start();
    auto request = get(server.url("/file"));
    request.headers.set("Range", "bytes=4-");
    request.headers.set("If-Range", "\"v1\"");

    const auto [body, response] = Session::make()->data(request);

    EXPECT_EQ(text(body), "456789");
    EXPECT_EQ(response.statusCode, 206);
    EXPECT_EQ(response.url, request.url);
    // The names are looked up in lower case although "ETag" was set in mixed case, which shows
    // that header lookup ignores case.
    EXPECT_EQ(response.headers.value("content-range"), "bytes 4-9/10");
    EXPECT_EQ(response.headers.value("etag"), "\"v1\"");
    EXPECT_EQ(response.expectedContentLength(), 6);
    // at(0) is the only request the server saw, so its headers show what the session put on the
    // wire.
    const auto received = server.requests().at(0).headers;
    EXPECT_EQ(received.find("Range")->second, "bytes=4-");
    EXPECT_EQ(received.find("If-Range")->second, "\"v1\"");
}

// Checks both sides of the limit: a maximum equal to the 100000-byte body passes, and one byte
// less fails.
TEST(Session, DataStopsABodyLongerThanTheRequestAllows) {
    LoopbackServer server;
    server.http().Get("/file", [](const httplib::Request&, httplib::Response& response) {
        response.set_content(std::string(100000, 'x'), "application/octet-stream");
    });
    server.start();
    const auto session = Session::make();
    auto request = get(server.url("/file"));
    request.maximumBodyBytes = 100000;
    EXPECT_EQ(session->data(request).first.size(), 100000u);

    request.maximumBodyBytes = 99999;
    // The same session is reused, so the failure comes from the lowered maximumBodyBytes alone.
    const auto error = failureOf([&] { session->data(request); });
    EXPECT_EQ(urlErrorCode(error), UrlError::Code::dataLengthExceedsMaximum);
}

TEST(Session, SendsTheRequestsMethod) {
    LoopbackServer server;
    server.http().Get("/item", [](const httplib::Request&, httplib::Response& response) {
        response.set_content("item", "text/plain");
    });
    server.http().Delete("/item", [](const httplib::Request&, httplib::Response& response) {
        response.set_content("deleted", "text/plain");
    });
    server.start();
    // HEAD has no route of its own. The expected 200 with an empty body shows the server answers
    // it from the GET route without sending content.
    const std::pair<std::string, std::string> cases[] = {{"GET", "item"}, {"HEAD", ""}, {"DELETE", "deleted"}};
    const auto session = Session::make();
    for (const auto& [method, expectedBody] : cases) {
        auto request = get(server.url("/item"));
        request.method = method;
        const auto [body, response] = session->data(request);
        // back() is the request this iteration just sent, so the check sees the method actually
        // transmitted.
        EXPECT_EQ(server.requests().back().method, method);
        EXPECT_EQ(response.statusCode, 200) << method;
        EXPECT_EQ(text(body), expectedBody) << method;
    }
}

// Authorization survives only a redirect to the very host of the request. The same server reached
// under the name localhost counts as a different host, so host names are compared rather than
// addresses. A 307 to another port drops the header as well.
TEST(Session, FollowsRedirectsAndSendsAuthorizationToTheRequestsHostOnly) {
    LoopbackServer server;
    LoopbackServer other;
    // The handlers capture the servers by reference, so both servers must outlive every request
    // made in this test.
    server.http().Get("/to-same", [&](const httplib::Request&, httplib::Response& response) {
        response.set_redirect(server.url("/landing"));
    });
    server.http().Get("/to-localhost", [&](const httplib::Request&, httplib::Response& response) {
        response.set_redirect(server.url("/landing", "localhost"));
    });
    server.http().Get("/to-other", [&](const httplib::Request&, httplib::Response& response) {
        response.set_redirect(other.url("/landing", "localhost"), 307);
    });
    for (auto* landing : {&server, &other}) {
        landing->http().Get("/landing", [](const httplib::Request&, httplib::Response& response) {
            response.set_content("landed", "text/plain");
        });
    }
    server.start();
    other.start();
    struct Case {
        std::string start;
        LoopbackServer* landingServer;
        std::string landing;
        bool authorizationKept;
    };
    const Case cases[] = {
        {.start = "/to-same", .landingServer = &server, .landing = server.url("/landing"), .authorizationKept = true},
        {.start = "/to-localhost",
         .landingServer = &server,
         .landing = server.url("/landing", "localhost"),
         .authorizationKept = false},
        {.start = "/to-other",
         .landingServer = &other,
         .landing = other.url("/landing", "localhost"),
         .authorizationKept = false},
    };
    const auto session = Session::make();
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.start);
        auto request = get(server.url(testCase.start));
        request.headers.set("Authorization", "Bearer secret");

        const auto [body, response] = session->data(request);

        EXPECT_EQ(text(body), "landed");
        EXPECT_EQ(response.statusCode, 200);
        // After redirects, response.url is the final landing URL, not the one requested.
        EXPECT_EQ(response.url.absoluteString(), testCase.landing);
        // The landing server's latest request is the redirected one, whose headers show whether
        // Authorization was forwarded.
        const auto landingRequest = testCase.landingServer->requests().back();
        EXPECT_EQ(landingRequest.target, "/landing");
        EXPECT_EQ(landingRequest.headers.count("Authorization"), testCase.authorizationKept ? 1u : 0u);
    }
}

// The configuration is the only source of proxies. Unset proxies go direct, and an https-only
// proxy is not used for an http URL.
TEST(Session, TakesProxiesFromItsConfigurationOnlyChosenByTheUrlsScheme) {
    LoopbackServer origin;
    origin.http().Get("/resource", [](const httplib::Request&, httplib::Response& response) {
        response.set_content("direct", "text/plain");
    });
    LoopbackServer proxy;
    proxy.http().Get(".*", [](const httplib::Request&, httplib::Response& response) {
        response.set_content("proxied", "text/plain");
    });
    origin.start();
    proxy.start();
    // Every variable curl would consult on its own points elsewhere; none of them may matter.
    testsupport::ScopedEnvironment environment;
    // no_proxy lists the origin's host, yet the third case still expects the proxy. That shows the
    // configured proxy is applied regardless of no_proxy.
    environment.set("http_proxy", proxy.url("")).set("all_proxy", proxy.url("")).set("no_proxy", "127.0.0.1,localhost");
    const Proxy viaProxy{.host = "127.0.0.1", .port = proxy.port()};
    const std::pair<SessionConfiguration, std::string> cases[] = {
        {SessionConfiguration{.proxies = std::nullopt}, "direct"},
        {SessionConfiguration{.proxies = ProxySettings{.https = viaProxy, .http = std::nullopt}}, "direct"},
        {SessionConfiguration{.proxies = ProxySettings{.https = std::nullopt, .http = viaProxy}}, "proxied"},
    };
    for (const auto& [configuration, expected] : cases) {
        EXPECT_EQ(text(Session::make(configuration)->data(get(origin.url("/resource"))).first), expected);
    }
    const auto proxied = proxy.requests();
    // Exactly one request reached the proxy, the one from the http-proxy case.
    ASSERT_EQ(proxied.size(), 1u);
    // A proxied request carries the absolute URL as its target, not just the path.
    EXPECT_EQ(proxied[0].target, origin.url("/resource"));
}

// Each case pairs a URL with the expected code and a text its message must contain. An empty
// mentions is always found, because find("") returns 0, so those cases check the code only.
TEST(Session, TransportFailuresBecomeUrlErrorsWithTheirCodes) {
    LoopbackServer server;
    nettest::addStandardRoutes(server);
    server.http().Get("/loop",
                      [](const httplib::Request&, httplib::Response& response) { response.set_redirect("/loop"); });
    server.start();
    // Connections to this reserved port are expected to be refused, and the message must name the
    // port.
    const nettest::ReservedPort refusing;
    const auto refusingUrl = std::string("http://127.0.0.1:").append(std::to_string(refusing.port())).append("/x");
    struct Case {
        std::string url;
        double timeout;
        UrlError::Code code;
        std::string mentions;
    };
    // Only /stall gets a 0.5 timeout, since it is the case that waits for the timeout to run out.
    // /loop redirects to itself, so the session gives up with httpTooManyRedirects. A scheme other
    // than http, a relative URL and a URL without a host are each rejected before any connection
    // is made.
    const Case cases[] = {
        {.url = refusingUrl,
         .timeout = 10,
         .code = UrlError::Code::cannotConnectToHost,
         .mentions = std::to_string(refusing.port())},
        {.url = server.url("/drop"), .timeout = 10, .code = UrlError::Code::networkConnectionLost, .mentions = ""},
        {.url = server.url("/stall"), .timeout = 0.5, .code = UrlError::Code::timedOut, .mentions = "Nothing received"},
        {.url = server.url("/loop"), .timeout = 10, .code = UrlError::Code::httpTooManyRedirects, .mentions = "20"},
        {.url = "ftp://127.0.0.1/x", .timeout = 10, .code = UrlError::Code::unsupportedURL, .mentions = "ftp:"},
        {.url = "/relative", .timeout = 10, .code = UrlError::Code::unsupportedURL, .mentions = ""},
        {.url = "http:/no-host", .timeout = 10, .code = UrlError::Code::badURL, .mentions = ""},
    };
    const auto session = Session::make();
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.url);
        const auto error = failureOf([&] { session->data(get(testCase.url, testCase.timeout)); });
        EXPECT_EQ(urlErrorCode(error), testCase.code);
        // The captured exception is rethrown only to read its what() text.
        try {
            std::rethrow_exception(error);
        } catch (const std::exception& failure) {
            EXPECT_NE(std::string(failure.what()).find(testCase.mentions), std::string::npos) << failure.what();
        }
    }
}

// A token cancelled beforehand fails with cancelled. The final count of one request shows that
// call never reached the server.
TEST(Session, CancellingTheTokenAbortsData) {
    LoopbackServer server;
    nettest::addStandardRoutes(server);
    server.start();
    const auto session = Session::make();

    platform::core::CancellationSource alreadyCancelled;
    alreadyCancelled.cancel();
    EXPECT_EQ(urlErrorCode(failureOf([&] { session->data(get(server.url("/held")), alreadyCancelled.token()); })),
              UrlError::Code::cancelled);

    // Without an explicit token, data() follows the current task's.
    platform::core::CancellationSource source;
    // The canceller waits until the server has recorded the /held request, so cancellation lands
    // while the response is still outstanding.
    std::thread canceller([&] {
        server.waitForRequests(1);
        source.cancel();
    });
    const auto error = failureOf([&] {
        // Task::Scope makes the token current for this thread, and data() without a token argument
        // picks it up.
        const platform::core::Task::Scope scope(source.token());
        session->data(get(server.url("/held")));
    });
    // The canceller is joined before the checks, so it cannot outlive source or server.
    canceller.join();
    EXPECT_EQ(urlErrorCode(error), UrlError::Code::cancelled);
    EXPECT_EQ(server.requests().size(), 1u);
}

// TMPDIR points at an empty folder, so the temporary file's location and any leftover can be seen
// there.
TEST(Session, DownloadWritesANewTemporaryFileAndRemovesItOnFailure) {
    const testsupport::TemporaryFolder folder;
    testsupport::ScopedEnvironment environment;
    environment.set("TMPDIR", folder.path().string());
    LoopbackServer server;
    nettest::addStandardRoutes(server);
    server.start();
    const auto session = Session::make();

    const auto [path, response] = session->download(get(server.url("/chunks")));

    EXPECT_EQ(path.parent_path(), folder.path());
    std::ostringstream content;
    content << std::ifstream(path).rdbuf();
    // The /chunks route's five pieces arrive concatenated, each ending in ';'.
    EXPECT_EQ(content.str(), "chunk0;chunk1;chunk2;chunk3;chunk4;");
    EXPECT_EQ(response.statusCode, 200);
    // The successful download's file is removed here. The emptiness check below then sees only
    // what the failed download left behind.
    std::filesystem::remove(path);

    EXPECT_EQ(urlErrorCode(failureOf([&] { session->download(get(server.url("/drop"))); })),
              UrlError::Code::networkConnectionLost);
    // The failed download leaves no file in the temporary folder.
    EXPECT_TRUE(std::filesystem::is_empty(folder.path()));
}

} // namespace
