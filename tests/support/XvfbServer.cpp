#include "tests/support/XvfbServer.hpp"

#include <X11/Xlib.h>

#include <chrono>
#include <stdexcept>
#include <thread>

namespace testsupport {

namespace {

// Generous: a loaded machine running sanitised suites side by side starts a server slowly.
constexpr auto startTimeout = std::chrono::seconds(30);

// Xvfb writes its display number, with a line feed, to descriptor 3 once it listens.
std::vector<std::string> serverArguments(const std::vector<std::string>& screens) {
    const auto executable = XvfbServer::binary();
    if (!executable) {
        throw std::runtime_error("no Xvfb binary");
    }
    // Without -noreset the server resets, refusing connections for a moment, each time its last client leaves.
    std::vector<std::string> words{*executable, "-displayfd", "3", "-nolisten", "tcp", "-noreset"};
    for (std::size_t screen = 0; screen < screens.size(); ++screen) {
        words.insert(words.end(), {"-screen", std::to_string(screen), screens[screen]});
    }
    return words;
}

void waitUntilConnectable(const std::string& display) {
    const auto deadline = std::chrono::steady_clock::now() + startTimeout;
    while (std::chrono::steady_clock::now() < deadline) {
        if (Display* connection = XOpenDisplay(display.c_str())) {
            XCloseDisplay(connection);
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    throw std::runtime_error("Xvfb does not accept connections on " + display);
}

} // namespace

std::optional<std::string> XvfbServer::binary() { return ServerProcess::find("Xvfb"); }

XvfbServer::XvfbServer(const std::vector<std::string>& screens)
    : process_(serverArguments(screens), 3), display_(':' + process_.report()) {
    waitUntilConnectable(display_);
}

} // namespace testsupport
