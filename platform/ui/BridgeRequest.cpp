/*
 * Turns a parsed request line into a BridgeRequest, checking in a fixed order: valid JSON, the
 * parse bounds, object, channel, method, name lengths, then arguments. The first check that fails
 * picks the BridgeRequestError the client sees. requestId is separate so that a caller can answer
 * even a refused line under its id.
 */
#include "platform/ui/BridgeRequest.hpp"

#include "platform/ui/BridgeRequestError.hpp"
#include "platform/ui/ValueJson.hpp"
#include "platform/ui/ValueJsonError.hpp"

#include <cstddef>
#include <utility>

namespace platform::ui {

namespace {

// No channel or method name comes near this; a longer one is refused rather than kept per client.
constexpr std::size_t maximumNameLength = 1024;

// The field as a non-empty string, or nothing.
const std::string* nonEmptyString(const nlohmann::json& document, const char* key) {
    const auto found = document.find(key);
    // A field that is present but empty or not a string is treated as absent.
    if (found == document.end() || !found->is_string() || found->get_ref<const std::string&>().empty()) {
        return nullptr;
    }
    return &found->get_ref<const std::string&>();
}

Value arguments(const nlohmann::json& document) {
    const auto found = document.find("arguments");
    if (found == document.end()) {
        return {};
    }
    try {
        // A conversion failure becomes invalidArguments carrying the converter's message; a
        // missing field gives a default Value.
        return valueFromJson(*found);
    } catch (const ValueJsonError& error) {
        throw BridgeRequestError::invalidArguments(error.what());
    }
}

} // namespace

BridgeRequest BridgeRequest::parse(const BridgeRequestDocument& parsed) {
    const auto& document = parsed.json;
    // Checked before the bounds, so a line that is not JSON at all is reported as notJson.
    if (document.is_discarded()) {
        throw BridgeRequestError::notJson();
    }
    if (parsed.excess) {
        throw *parsed.excess;
    }
    if (!document.is_object()) {
        throw BridgeRequestError::notObject();
    }
    const auto* channel = nonEmptyString(document, "channel");
    if (!channel) {
        throw BridgeRequestError::invalidChannel();
    }
    const auto* method = nonEmptyString(document, "method");
    if (!method) {
        throw BridgeRequestError::invalidMethod();
    }
    // The names are checked in this order, so a line where both names are too long is refused
    // naming "channel".
    for (const auto& [field, name] : {std::pair{"channel", channel}, std::pair{"method", method}}) {
        if (name->size() > maximumNameLength) {
            throw BridgeRequestError::nameTooLong(field);
        }
    }
    // arguments(document) may still throw here, after every other check has passed.
    return BridgeRequest{.id = requestId(document),
                         .channel = *channel,
                         .call = MethodCall{.method = *method, .arguments = arguments(document)}};
}

nlohmann::json requestId(const nlohmann::json& document) {
    if (!document.is_object()) {
        // A document that is not an object, such as an array, has no id and is answered under
        // null.
        return nullptr;
    }
    const auto found = document.find("id");
    // The id is copied as it stands, whatever its JSON type.
    return found == document.end() ? nlohmann::json() : *found;
}

} // namespace platform::ui
