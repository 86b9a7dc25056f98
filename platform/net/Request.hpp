#pragma once

#include "platform/net/HttpHeaders.hpp"
#include "platform/net/Url.hpp"

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>

namespace platform::net {

struct Request {
    Url url;
    std::string method = "GET";
    HttpHeaders headers;
    // How long the transfer may stay idle (no connection progress, no byte received) before it fails with
    // UrlError::Code::timedOut.
    std::chrono::duration<double> timeout = std::chrono::seconds(60);
    // Session::data fails with UrlError::Code::dataLengthExceedsMaximum as soon as the body would grow
    // past this many bytes, so an answer of any length costs no more memory than that.
    std::optional<std::size_t> maximumBodyBytes = std::nullopt;
};

} // namespace platform::net
