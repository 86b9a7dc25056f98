/*
 * Reads environment variables through getenv and interprets them. environmentValue copies the
 * value out at once, nonEmptyEnvironmentValue folds an empty value into absent, and
 * environmentSwitch maps a fixed set of lowercased words to on or off.
 */
#include "platform/sys/Environment.hpp"

#include "platform/core/AsciiCase.hpp"

#include <cstdlib>

namespace platform::sys {

std::optional<std::string> environmentValue(const std::string& name) {
    const char* value = std::getenv(name.c_str());
    if (value == nullptr) {
        return std::nullopt;
    }
    // Copied at once, since a later change to the environment may invalidate the pointer getenv
    // returned.
    return std::string(value);
}

std::optional<std::string> nonEmptyEnvironmentValue(const std::string& name) {
    auto value = environmentValue(name);
    if (value && value->empty()) {
        return std::nullopt;
    }
    return value;
}

std::optional<bool> environmentSwitch(const std::string& name) {
    const auto value = environmentValue(name);
    if (!value) {
        return std::nullopt;
    }
    // Lowercasing lets "TRUE" or "On" match. Nothing is trimmed, so " on" yields absent.
    const std::string word = core::asciiLowercased(*value);
    if (word == "1" || word == "true" || word == "yes" || word == "on") {
        return true;
    }
    if (word == "0" || word == "false" || word == "no" || word == "off") {
        return false;
    }
    return std::nullopt;
}

} // namespace platform::sys
