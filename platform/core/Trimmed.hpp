#pragma once

#include <string_view>

namespace platform::core {

// The bytes of `text` without any of `characters` at either end, a view of the text as given.
std::string_view trimmed(std::string_view text, std::string_view characters);

} // namespace platform::core
