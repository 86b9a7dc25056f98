/*
 * Builds the dbus-daemon command line for a socket named bus inside the object's own temporary
 * folder, then starts the daemon as a ServerProcess.
 */
#include "tests/support/PrivateSessionBus.hpp"

#include <stdexcept>
#include <vector>

namespace testsupport {

namespace {

// The daemon prints its address once it listens.
std::vector<std::string> daemonArguments(const TemporaryFolder& folder) {
    const auto executable = PrivateSessionBus::binary();
    if (!executable) {
        throw std::runtime_error("no dbus-daemon binary");
    }
    return {*executable, "--session", "--nofork", "--print-address",
            "--address=unix:path=" + (folder.path() / "bus").string()};
}

} // namespace

std::optional<std::string> PrivateSessionBus::binary() { return ServerProcess::find("dbus-daemon"); }

// folder_ is declared before process_, so it exists when its path is read. Descriptor 1 takes the
// address that --print-address writes.
PrivateSessionBus::PrivateSessionBus() : process_(daemonArguments(folder_), 1) {}

} // namespace testsupport
