/*
 * Provides one named factory per Kind. Each pairs the kind with the fixed description that becomes
 * the message of the client's "bad_request" reply. The constructor is private, so these factories
 * are the only way to make one. invalidArguments appends the converter's reason, and nameTooLong
 * names the field.
 */
#include "platform/ui/BridgeRequestError.hpp"

#include "platform/core/Concatenated.hpp"

namespace platform::ui {

// The description is passed to core::Error, and the request handler reads it back through what().
BridgeRequestError::BridgeRequestError(Kind kind, const std::string& description) : Error(description), kind_(kind) {}

BridgeRequestError BridgeRequestError::notJson() {
    return BridgeRequestError(Kind::notJson, "the line is not valid JSON");
}

BridgeRequestError BridgeRequestError::notObject() {
    return BridgeRequestError(Kind::notObject, "the request is not a JSON object");
}

BridgeRequestError BridgeRequestError::invalidChannel() {
    return BridgeRequestError(Kind::invalidChannel, "\"channel\" must be a non-empty string");
}

BridgeRequestError BridgeRequestError::invalidMethod() {
    return BridgeRequestError(Kind::invalidMethod, "\"method\" must be a non-empty string");
}

BridgeRequestError BridgeRequestError::invalidArguments(const std::string& reason) {
    // A reason of "x" gives the message "arguments" is invalid: x, with the word arguments in
    // quotes.
    return BridgeRequestError(Kind::invalidArguments, core::concatenated({"\"arguments\" is invalid: ", reason}));
}

BridgeRequestError BridgeRequestError::lineTooLong() {
    return BridgeRequestError(Kind::lineTooLong, "the line is longer than the bridge accepts");
}

BridgeRequestError BridgeRequestError::nameTooLong(const std::string& field) {
    // The field "method" gives "method" is longer than the bridge accepts, with the field name in
    // quotes.
    return BridgeRequestError(Kind::nameTooLong,
                              core::concatenated({"\"", field, "\" is longer than the bridge accepts"}));
}

BridgeRequestError BridgeRequestError::nestedTooDeeply() {
    return BridgeRequestError(Kind::nestedTooDeeply, "the line nests deeper than the bridge accepts");
}

BridgeRequestError BridgeRequestError::tooManyValues() {
    return BridgeRequestError(Kind::tooManyValues, "the line holds more JSON values than the bridge accepts");
}

BridgeRequestError BridgeRequestError::noRoom() {
    // Made when the connection gives up its unfinished line to free room for all clients.
    return BridgeRequestError(Kind::noRoom, "the bridge ran out of room for unfinished lines and dropped this one");
}

} // namespace platform::ui
