#pragma once

#include "platform/ui/BridgeRequestError.hpp"

#include <nlohmann/json.hpp>

#include <optional>
#include <string_view>

namespace platform::ui {

// The JSON of one request line, parsed within bounds that keep any line from exhausting the host: values are
// converted, copied and freed recursively, so nesting deeper than a request needs could exhaust the stack, and
// every value costs memory many times its text. What lies beyond the bounds is left out while the line is
// parsed, and `excess` tells the line is to be refused.
struct BridgeRequestDocument {
    // Discarded when the line is not JSON.
    nlohmann::json json;
    std::optional<BridgeRequestError> excess;

    static BridgeRequestDocument parse(std::string_view line);
};

} // namespace platform::ui
