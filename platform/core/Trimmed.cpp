/*
 * The first and last bytes not in the set are found, and the span between them is returned. A text
 * that is empty, or made only of trimmed characters, gives an empty view.
 */
#include "platform/core/Trimmed.hpp"

namespace platform::core {

std::string_view trimmed(std::string_view text, std::string_view characters) {
    const auto first = text.find_first_not_of(characters);
    if (first == std::string_view::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(characters) - first + 1);
}

} // namespace platform::core
