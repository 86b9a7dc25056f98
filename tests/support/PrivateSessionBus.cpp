#include "tests/support/PrivateSessionBus.hpp"

#include "platform/sys/Environment.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <sstream>
#include <stdexcept>
#include <vector>

extern char** environ;

namespace testsupport {

namespace {

// Generous: a loaded machine running sanitised suites side by side starts a daemon slowly.
constexpr int startTimeoutMilliseconds = 30000;

// The first line the daemon prints: its address, printed once it listens.
std::string readAddress(int fd) {
    std::string line;
    while (line.empty() || line.back() != '\n') {
        pollfd ready{.fd = fd, .events = POLLIN, .revents = 0};
        if (::poll(&ready, 1, startTimeoutMilliseconds) <= 0) {
            throw std::runtime_error("dbus-daemon did not print its address");
        }
        char buffer[256];
        const auto count = ::read(fd, buffer, sizeof buffer);
        if (count <= 0) {
            throw std::runtime_error("dbus-daemon exited before printing its address");
        }
        line.append(buffer, static_cast<std::size_t>(count));
    }
    line.pop_back();
    return line;
}

} // namespace

std::optional<std::string> PrivateSessionBus::binary() {
    std::istringstream path(platform::sys::environmentValue("PATH").value_or("/usr/bin:/bin"));
    for (std::string folder; std::getline(path, folder, ':');) {
        const auto candidate = std::filesystem::path(folder) / "dbus-daemon";
        if (::access(candidate.c_str(), X_OK) == 0) {
            return candidate.string();
        }
    }
    return std::nullopt;
}

PrivateSessionBus::PrivateSessionBus() {
    const auto executable = binary();
    if (!executable) {
        throw std::runtime_error("no dbus-daemon binary");
    }
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) {
        throw std::runtime_error("cannot make a pipe for dbus-daemon");
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, ends[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::vector<std::string> words{*executable, "--session", "--nofork", "--print-address",
                                   "--address=unix:path=" + (folder_.path() / "bus").string()};
    std::vector<char*> arguments;
    for (auto& word : words) {
        arguments.push_back(word.data());
    }
    arguments.push_back(nullptr);
    const int failure = ::posix_spawn(&pid_, executable->c_str(), &actions, nullptr, arguments.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(ends[1]);
    try {
        if (failure != 0) {
            throw std::runtime_error("cannot start dbus-daemon");
        }
        address_ = readAddress(ends[0]);
    } catch (...) {
        ::close(ends[0]);
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
        throw;
    }
    ::close(ends[0]);
}

PrivateSessionBus::~PrivateSessionBus() {
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
}

} // namespace testsupport
