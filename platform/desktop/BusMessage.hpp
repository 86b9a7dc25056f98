#pragma once

#include <systemd/sd-bus.h>

#include <memory>
#include <string>
#include <vector>

namespace platform::desktop {

// A message of sd-bus that is released with its owner.
struct BusMessageRelease {
    void operator()(sd_bus_message* message) const { sd_bus_message_unref(message); }
};
using BusMessage = std::unique_ptr<sd_bus_message, BusMessageRelease>;

// A new reply to `call`, to be filled and sent with sendBusMessage. Appending fails quietly: a message that
// failed once is refused when sent.
BusMessage busReply(sd_bus_message* call);
// Sends the message on the connection it was made for; a negative errno when it was refused.
int sendBusMessage(const BusMessage& message);

// Reads an "as" argument.
std::vector<std::string> readBusStrings(sd_bus_message* message);

} // namespace platform::desktop
