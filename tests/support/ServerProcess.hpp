#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

namespace testsupport {

// A server a test starts as a child process, which tells that it is ready by writing a line to one of its
// descriptors. It is ended (SIGTERM) with the object.
class ServerProcess {
public:
    // The executable of that name in a folder of $PATH; none when there is none.
    static std::optional<std::string> find(const std::string& name);

    // Starts the executable `arguments[0]` with the arguments, its descriptor `reportDescriptor` (1 for standard
    // output, or a higher one) writing into a pipe and its other output going nowhere, and waits for the first
    // line written there; throws when the server does not start or does not report.
    ServerProcess(std::vector<std::string> arguments, int reportDescriptor);
    ServerProcess(const ServerProcess&) = delete;
    ServerProcess& operator=(const ServerProcess&) = delete;
    ~ServerProcess();

    // The first line the server wrote, without its line feed.
    const std::string& report() const { return report_; }

private:
    pid_t pid_ = -1;
    std::string report_;
};

} // namespace testsupport
