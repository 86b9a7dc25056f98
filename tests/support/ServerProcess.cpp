/*
 * Starts a server with posix_spawn, wiring one of its descriptors to a close-on-exec pipe, and
 * blocks until a whole line arrives there or 30 seconds pass. That line becomes report. A failed
 * constructor closes the pipe and sends SIGTERM to any started child, reaping it before
 * rethrowing, and the destructor ends the server the same way. find resolves bare names, because
 * posix_spawn does not search PATH.
 */
#include "tests/support/ServerProcess.hpp"

#include "platform/sys/Environment.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <sstream>
#include <stdexcept>

// posix_spawn takes the environment explicitly; passing environ gives the child this process's
// environment.
extern char** environ;

namespace testsupport {

namespace {

// Generous: a loaded machine running sanitised suites side by side starts a server slowly.
constexpr auto startTimeout = std::chrono::seconds(30);

std::string readLine(int fd, const std::string& server) {
    std::string line;
    const auto deadline = std::chrono::steady_clock::now() + startTimeout;
    // Reads accumulate until the text ends in a line feed, and one deadline bounds all the reads
    // together.
    while (line.empty() || line.back() != '\n') {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd ready{.fd = fd, .events = POLLIN, .revents = 0};
        // Zero from poll is a timeout and a negative value an error; both throw.
        if (left.count() <= 0 || ::poll(&ready, 1, static_cast<int>(left.count())) <= 0) {
            throw std::runtime_error(server + " did not report that it is ready");
        }
        char buffer[256];
        const auto count = ::read(fd, buffer, sizeof buffer);
        // The parent has already closed its write end, so end of file means the child closed or
        // lost the descriptor, usually by exiting.
        if (count <= 0) {
            throw std::runtime_error(server + " exited before reporting that it is ready");
        }
        line.append(buffer, static_cast<std::size_t>(count));
    }
    line.pop_back();
    return line;
}

pid_t spawn(std::vector<std::string>& arguments, int reportDescriptor, int reportPipe) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The pipe's end becomes the report descriptor of the server, without close-on-exec.
    posix_spawn_file_actions_adddup2(&actions, reportPipe, reportDescriptor);
    // When the report goes to standard output, that descriptor must not be replaced with
    // /dev/null.
    if (reportDescriptor != 1) {
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    }
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::vector<char*> words;
    for (auto& argument : arguments) {
        words.push_back(argument.data());
    }
    words.push_back(nullptr);
    pid_t pid = -1;
    // posix_spawn uses words[0] as a path and does not look it up on PATH. It returns an error
    // number instead of setting errno.
    const int failure = ::posix_spawn(&pid, words[0], &actions, nullptr, words.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (failure != 0) {
        throw std::runtime_error("cannot start " + arguments[0]);
    }
    return pid;
}

} // namespace

std::optional<std::string> ServerProcess::find(const std::string& name) {
    std::istringstream path(platform::sys::environmentValue("PATH").value_or("/usr/bin:/bin"));
    // The first folder in PATH order with an executable of that name wins.
    for (std::string folder; std::getline(path, folder, ':');) {
        const auto candidate = std::filesystem::path(folder) / name;
        if (::access(candidate.c_str(), X_OK) == 0) {
            return candidate.string();
        }
    }
    return std::nullopt;
}

ServerProcess::ServerProcess(std::vector<std::string> arguments, int reportDescriptor) {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) {
        throw std::runtime_error("cannot make a pipe for " + arguments[0]);
    }
    try {
        pid_ = spawn(arguments, reportDescriptor, ends[1]);
        ::close(ends[1]);
        // Marked closed so that the catch block does not close it twice.
        ends[1] = -1;
        report_ = readLine(ends[0], arguments[0]);
    } catch (...) {
        ::close(ends[0]);
        if (ends[1] >= 0) {
            ::close(ends[1]);
        }
        // pid_ is still -1 when spawn itself threw, so no process gets signalled.
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
        throw;
    }
    ::close(ends[0]);
}

ServerProcess::~ServerProcess() {
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
}

} // namespace testsupport
