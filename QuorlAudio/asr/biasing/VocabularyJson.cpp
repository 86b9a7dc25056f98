/*
 * Implements the strict readers for custom-vocabulary documents on top of nlohmann::json. present
 * treats an absent or null member as nullptr, checked tests a value against one of the library's
 * type predicates and otherwise throws type_error 302, and the optional readers combine the two.
 * The required readers go through at(), so a missing key throws the library's out_of_range, and a
 * null one fails the type check.
 */
#include "QuorlAudio/asr/biasing/VocabularyJson.hpp"

#include "QuorlAudio/foundation/JsonFields.hpp"
#include "QuorlAudio/foundation/JsonFloat.hpp"

#include <limits>

namespace quorl::vocabularyJson {
namespace {

using Json = nlohmann::json;

[[noreturn]] void wrongType(const Json& value, const char* expected) {
    // Builds the library's own type_error with id 302, so callers that catch
    // nlohmann::json::type_error also catch these.
    throw Json::type_error::create(302, std::string("type must be ") + expected + ", but is " + value.type_name(),
                                   &value);
}

const Json* present(const Json& object, const char* key) {
    const auto found = object.find(key);
    // A null member is treated the same as a missing one.
    return found == object.end() || found->is_null() ? nullptr : &*found;
}

const Json& checked(const Json& value, bool (Json::*test)() const noexcept, const char* expected) {
    if (!(value.*test)()) {
        wrongType(value, expected);
    }
    return value;
}

// An integer within the signed 64-bit range; a larger unsigned one would otherwise wrap to a negative id.
std::int64_t signed64(const Json& value) {
    checked(value, &Json::is_number_integer, "integer");
    // is_number_integer holds for both signed and unsigned values, but not for a Boolean. An
    // unsigned value above the int64 maximum, for example 2^63, gets out_of_range 406.
    if (value.is_number_unsigned() && value.get<std::uint64_t>() > std::numeric_limits<std::int64_t>::max()) {
        throw Json::out_of_range::create(406, "integer is too large: " + value.dump(), &value);
    }
    return value.get<std::int64_t>();
}

std::string text(const Json& value) { return checked(value, &Json::is_string, "string").get<std::string>(); }

template <class Element>
std::optional<std::vector<Element>> optionalList(const Json& object, const char* key, Element (*read)(const Json&)) {
    const Json* list = present(object, key);
    if (!list) {
        return std::nullopt;
    }
    std::vector<Element> elements;
    // The first bad element throws, so no partial list is ever returned.
    for (const auto& element : checked(*list, &Json::is_array, "array")) {
        elements.push_back(read(element));
    }
    return elements;
}

} // namespace

const Json& object(const Json& value) { return checked(value, &Json::is_object, "object"); }

// A present null fails here as "not a string", unlike the optional readers.
std::string requiredString(const Json& object, const char* key) { return text(object.at(key)); }

const Json& requiredArray(const Json& object, const char* key) {
    return checked(object.at(key), &Json::is_array, "array");
}

// A number too large for a float is refused, as for every float the toolkit reads from JSON.
std::optional<float> optionalFloat(const Json& object, const char* key) {
    // The null check comes first, so a null member never reaches readFloat.
    return present(object, key) ? std::optional(JsonFields::readFloat(object, key)) : std::nullopt;
}

std::optional<std::int64_t> optionalInteger(const Json& object, const char* key) {
    const Json* value = present(object, key);
    return value ? std::optional(signed64(*value)) : std::nullopt;
}

std::optional<std::vector<std::string>> optionalStrings(const Json& object, const char* key) {
    return optionalList<std::string>(object, key, text);
}

std::optional<std::vector<std::int64_t>> optionalIntegers(const Json& object, const char* key) {
    return optionalList<std::int64_t>(object, key, signed64);
}

nlohmann::ordered_json number(float value) { return jsonFloat(value).get<double>(); }

} // namespace quorl::vocabularyJson
