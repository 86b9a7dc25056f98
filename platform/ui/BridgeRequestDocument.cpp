#include "platform/ui/BridgeRequestDocument.hpp"

#include <cstddef>

namespace platform::ui {

namespace {

constexpr int maximumNesting = 256;

// Far more than any request needs, and few enough that a line's values, parsed and then converted to channel
// values, take tens of megabytes rather than the gigabyte a line of zeros as long as the bridge accepts would.
constexpr std::size_t maximumValues = 262'144;

} // namespace

BridgeRequestDocument BridgeRequestDocument::parse(std::string_view line) {
    using Event = nlohmann::json::parse_event_t;
    bool tooDeep = false;
    std::size_t values = 0;
    auto json = nlohmann::json::parse(
        line,
        [&tooDeep, &values](int depth, Event event, nlohmann::json&) {
            // Only containers that were kept end, and keeping them keeps the document whole.
            if (event == Event::object_end || event == Event::array_end) {
                return true;
            }
            if (depth > maximumNesting) {
                tooDeep = true;
                return false;
            }
            // A key comes with its value, which is counted.
            if (event != Event::key) {
                ++values;
            }
            return values <= maximumValues;
        },
        false);
    std::optional<BridgeRequestError> excess;
    if (tooDeep) {
        excess = BridgeRequestError::nestedTooDeeply();
    } else if (values > maximumValues) {
        excess = BridgeRequestError::tooManyValues();
    }
    return BridgeRequestDocument{.json = std::move(json), .excess = std::move(excess)};
}

} // namespace platform::ui
