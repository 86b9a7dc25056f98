/*
 * Case changes by the fixed distance between 'A' and 'a', and only when a byte lies in one of the
 * two letter ranges. The string form copies the text and maps each byte, and the comparison lowers
 * both sides byte by byte.
 */
#include "platform/core/AsciiCase.hpp"

#include <algorithm>

namespace platform::core {

char asciiLowercased(char character) {
    return character >= 'A' && character <= 'Z' ? static_cast<char>(character - 'A' + 'a') : character;
}

char asciiUppercased(char character) {
    return character >= 'a' && character <= 'z' ? static_cast<char>(character - 'a' + 'A') : character;
}

std::string asciiLowercased(std::string_view text) {
    std::string result(text);
    std::ranges::transform(result, result.begin(), [](char character) { return asciiLowercased(character); });
    return result;
}

bool equalIgnoringAsciiCase(std::string_view left, std::string_view right) {
    // Texts of different lengths compare unequal.
    return std::ranges::equal(left, right, [](char a, char b) { return asciiLowercased(a) == asciiLowercased(b); });
}

} // namespace platform::core
