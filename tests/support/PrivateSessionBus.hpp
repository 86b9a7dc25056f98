#pragma once

#include "tests/support/ServerProcess.hpp"
#include "tests/support/TemporaryFolder.hpp"

#include <optional>
#include <string>

namespace testsupport {

// A session bus of the test's own: dbus-daemon with the session configuration, listening on a socket in a
// temporary folder. It accepts connections once constructed and ends with the object.
class PrivateSessionBus {
public:
    // None when there is no dbus-daemon on the PATH (the tests that need it skip).
    static std::optional<std::string> binary();

    // Throws when the daemon does not start.
    PrivateSessionBus();
    PrivateSessionBus(const PrivateSessionBus&) = delete;
    PrivateSessionBus& operator=(const PrivateSessionBus&) = delete;

    // The address to give DBUS_SESSION_BUS_ADDRESS.
    const std::string& address() const { return process_.report(); }

private:
    TemporaryFolder folder_;
    ServerProcess process_;
};

} // namespace testsupport
