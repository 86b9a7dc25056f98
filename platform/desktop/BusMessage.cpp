/*
 * These helpers create replies, send them, and read string arrays for sd-bus method handlers.
 */
#include "platform/desktop/BusMessage.hpp"

namespace platform::desktop {

BusMessage busReply(sd_bus_message* call) {
    sd_bus_message* reply = nullptr;
    // The result is not kept. If creation fails, reply stays null and the BusMessage is empty,
    // which sendBusMessage answers with -ENOMEM.
    sd_bus_message_new_method_return(call, &reply);
    return BusMessage(reply);
}

int sendBusMessage(const BusMessage& message) {
    return message ? sd_bus_send(nullptr, message.get(), nullptr) : -ENOMEM;
}

std::vector<std::string> readBusStrings(sd_bus_message* message) {
    std::vector<std::string> strings;
    // A missing argument, or one that is not an "as", yields an empty list rather than an error.
    if (sd_bus_message_enter_container(message, 'a', "s") <= 0) {
        return strings;
    }
    const char* text = nullptr;
    while (sd_bus_message_read(message, "s", &text) > 0) {
        strings.emplace_back(text);
    }
    sd_bus_message_exit_container(message);
    return strings;
}

} // namespace platform::desktop
