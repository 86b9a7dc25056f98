#pragma once

#include <optional>
#include <string>

namespace platform::sys {

// The value of a process environment variable, read at the moment of the call; absent when unset.
std::optional<std::string> environmentValue(const std::string& name);

// As environmentValue, with an empty value taken as absent too, for settings that an empty value turns off.
std::optional<std::string> nonEmptyEnvironmentValue(const std::string& name);

// A switch from the environment: "1", "true", "yes", "on" turn it on and "0", "false", "no", "off" turn it off,
// in any letter case; absent when unset or any other value, blanks around a word included.
std::optional<bool> environmentSwitch(const std::string& name);

} // namespace platform::sys
