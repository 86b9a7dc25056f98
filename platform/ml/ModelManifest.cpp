/*
 * Reads a bundle directory's JSON manifest into a ModelManifest and checks it while reading.
 * documentAt limits the file's size and parses it. manifestFrom then requires a kernel name, reads
 * the shared metadata, and builds one ModelDescription for the top level and one for each entry of
 * "functions", each from its inputs, outputs and states. Every declared shape, enumerated shape,
 * range minimum and state layout is bounded by maximumArrayBytes, as are a function's states
 * together. Problems are thrown as ManifestProblem or as nlohmann exceptions, and read turns both
 * into a ModelError naming the bundle.
 */
#include "platform/ml/ModelManifest.hpp"

#include "platform/core/CheckedProduct.hpp"
#include "platform/ml/MessageText.hpp"
#include "platform/ml/ModelError.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>
#include <system_error>

namespace platform::ml {

namespace {

using nlohmann::json;

constexpr const char* manifestName = "model.json";

// Thrown while reading the document; becomes a ModelError naming the bundle.
struct ManifestProblem {
    // Carries only the reason; read adds the bundle path.
    std::string reason;
};

// A value as a message shows it. Lists and objects are only named: writing out one nested without end
// would take as deep a recursion.
std::string valueText(const json& value) {
    // A scalar shows as its JSON text, such as -3 or "x" with its quotes; a list shows as "an
    // array" and an object as "an object".
    return value.is_structured() ? concat({"an ", value.type_name()}) : value.dump();
}

// A dimension of a shape or shape range: a whole number from 0 up to the largest size. A float beyond that
// range or a negative number would convert unchecked, so anything else is refused.
std::size_t sizeFrom(const json& value, const std::string& name, const char* field) {
    // A parsed non-negative integer is stored as unsigned. A negative one is signed, so it falls
    // through and is refused.
    if (value.is_number_unsigned()) {
        return value.get<std::size_t>();
    }
    if (value.is_number_float()) {
        const double number = value.get<double>();
        // 2^64. A whole number below it, such as 3.0, converts; 2.5, -1.0 and 1e30 are refused.
        constexpr double sizeLimit = 0x1p64;
        if (number >= 0 && number < sizeLimit && number == std::floor(number)) {
            return static_cast<std::size_t>(number);
        }
    }
    throw ManifestProblem{
        concat({"\"", name, "\" has an invalid \"", field, "\": ", valueText(value), " is not a size"})};
}

// Anything but a list is refused. An empty list gives an empty shape.
std::vector<std::size_t> shapeFrom(const json& value, const std::string& name, const char* field) {
    if (!value.is_array()) {
        throw ManifestProblem{concat({"\"", name, "\" has an invalid \"", field, "\": not a list of sizes"})};
    }
    std::vector<std::size_t> shape;
    for (const auto& dimension : value) {
        shape.push_back(sizeFrom(dimension, name, field));
    }
    return shape;
}

// One message serves both an overflowing product and a total above the limit.
ManifestProblem tooLarge(const std::string& name, const char* field) {
    return ManifestProblem{concat({"\"", name, "\" needs more than ", std::to_string(ModelManifest::maximumArrayBytes),
                                   " bytes for its \"", field, "\""})};
}

// The bytes of `elements` elements, refused beyond what one array may take.
std::size_t arrayBytes(std::size_t elements, DataType dataType, const std::string& name, const char* field) {
    const std::size_t bytes =
        core::checkedProduct(elements, elementSize(dataType), [&] { return tooLarge(name, field); });
    if (bytes > ModelManifest::maximumArrayBytes) {
        throw tooLarge(name, field);
    }
    return bytes;
}

// The elements a dense array of the shape spans; an empty dimension counts as one, as in its strides.
std::size_t denseSpan(const std::vector<std::size_t>& shape, const std::string& name, const char* field) {
    // Shape {2, 0, 3} spans 6 elements, and an empty shape spans 1.
    std::size_t span = 1;
    for (const auto dimension : shape) {
        span = core::checkedProduct(span, std::max<std::size_t>(dimension, 1), [&] { return tooLarge(name, field); });
    }
    return span;
}

// A shape whose array could be made, which is why every declared one is checked when it is read: a
// runtime or a caller may allocate it, and a downloaded bundle must not make that overflow or exhaust memory.
std::vector<std::size_t> boundedShapeFrom(const json& value, const std::string& name, const char* field,
                                          DataType dataType) {
    // The byte count is only checked; the shape is returned as written.
    auto shape = shapeFrom(value, name, field);
    arrayBytes(denseSpan(shape, name, field), dataType, name, field);
    return shape;
}

// Each entry is [lower, upper], and a null upper bound means unbounded. An entry that is too short
// or not a list throws a json exception, which read reports as a bad manifest. Only lower bounds
// are bounded, by the caller.
std::vector<SizeRange> rangesFrom(const json& value, const std::string& name) {
    constexpr const char* field = "shapeRange";
    std::vector<SizeRange> ranges;
    for (const auto& range : value) {
        ranges.push_back(SizeRange{
            .lowerBound = sizeFrom(range.at(0), name, field),
            .upperBound = range.at(1).is_null() ? std::nullopt : std::optional(sizeFrom(range.at(1), name, field)),
        });
    }
    return ranges;
}

MultiArrayConstraint constraintFrom(const json& feature, const std::string& name) {
    if (!feature.contains("dataType") || !feature.contains("shape")) {
        throw ManifestProblem{concat({"multi-array \"", name, "\" needs \"dataType\" and \"shape\""})};
    }
    // A data type that is not a string throws a json type error here.
    const auto dataTypeName = feature.at("dataType").get<std::string>();
    const auto dataType = core::fromRawValue<DataType>(dataTypeName);
    if (!dataType) {
        throw ManifestProblem{concat({"\"", name, "\" has unknown data type \"", dataTypeName, "\""})};
    }
    MultiArrayConstraint constraint{
        .shape = boundedShapeFrom(feature.at("shape"), name, "shape", *dataType),
        .dataType = *dataType,
        .shapeConstraint = {},
    };
    if (feature.contains("enumeratedShapes")) {
        for (const auto& shape : feature.at("enumeratedShapes")) {
            constraint.shapeConstraint.enumeratedShapes.push_back(
                boundedShapeFrom(shape, name, "enumeratedShapes", *dataType));
        }
    }
    if (feature.contains("shapeRange")) {
        constraint.shapeConstraint.sizeRangeForDimension = rangesFrom(feature.at("shapeRange"), name);
        // The smallest array the ranges accept, which a caller without a shape may make.
        std::vector<std::size_t> smallest;
        for (const auto& range : constraint.shapeConstraint.sizeRangeForDimension) {
            smallest.push_back(range.lowerBound);
        }
        arrayBytes(denseSpan(smallest, name, "shapeRange"), *dataType, name, "shapeRange");
    }
    return constraint;
}

// An entry of "states" is always a state, whatever its "type" says. Any other feature defaults to
// multiArray, and one that names "state" itself is refused, so states come only from "states".
FeatureType featureTypeFrom(const json& feature, const std::string& name, bool isState) {
    if (isState) {
        return FeatureType::state;
    }
    const auto typeName = feature.value("type", std::string("multiArray"));
    const auto type = core::fromRawValue<FeatureType>(typeName);
    if (!type || *type == FeatureType::state) {
        throw ManifestProblem{concat({"\"", name, "\" has unknown feature type \"", typeName, "\""})};
    }
    return *type;
}

// A padded layout gives every dimension a stride at least as long as what lies inside it; the buffer it
// lays out is bounded like any array.
std::vector<std::size_t> stateStridesFrom(const json& feature, const std::string& name,
                                          const MultiArrayConstraint& constraint) {
    constexpr const char* field = "strides";
    if (!feature.contains(field)) {
        return {};
    }
    // The strides must have the shape's rank. They are walked from the innermost dimension out,
    // each at least as long as everything inside it. With shape {2, 3}, strides {4, 1} pass (1 ≥
    // 1, then 4 ≥ 3) and leave inner = 4 × 2 = 8 elements, while strides {2, 1} fail because 2 <
    // 3. A dimension of zero counts as one.
    auto strides = shapeFrom(feature.at(field), name, field);
    const auto& shape = constraint.shape;
    bool laysOut = strides.size() == shape.size();
    std::size_t inner = 1;
    for (std::size_t index = strides.size(); laysOut && index-- > 0;) {
        laysOut = strides[index] >= inner;
        inner = core::checkedProduct(strides[index], std::max<std::size_t>(shape[index], 1),
                                     [&] { return tooLarge(name, field); });
    }
    if (!laysOut) {
        throw ManifestProblem{concat({"\"", name, "\" has \"strides\" that do not lay out its shape"})};
    }
    // inner now holds the outermost stride times the outermost size, the elements of the padded
    // buffer.
    arrayBytes(inner, constraint.dataType, name, field);
    return strides;
}

// The bytes of the buffer a state keeps: the outermost stride spans a padded one.
std::size_t stateBytes(const std::string& name, const MultiArrayConstraint& constraint) {
    // Both counts were already checked against the limit with this data type, either as the shape
    // when it was read or as the strides, so this product stays within it.
    const std::size_t elements =
        constraint.stateStrides.empty()
            ? denseSpan(constraint.shape, name, "shape")
            : constraint.stateStrides.front() * std::max<std::size_t>(constraint.shape.front(), 1);
    return elements * elementSize(constraint.dataType);
}

// A state of a function holds all its buffers at once, so together they are bounded like one array.
void checkStatesTogether(const std::map<std::string, FeatureDescription>& states) {
    // Stops at the first state that takes the running total past the limit. Every state has a
    // constraint, because featureFrom makes one for each state.
    std::size_t total = 0;
    for (const auto& [name, state] : states) {
        total += stateBytes(name, *state.multiArrayConstraint);
        if (total > ModelManifest::maximumArrayBytes) {
            throw ManifestProblem{concat(
                {"\"states\" take more than ", std::to_string(ModelManifest::maximumArrayBytes), " bytes together"})};
        }
    }
}

// The name must be a string. "optional" defaults to false, and a non-boolean value throws a json
// type error.
FeatureDescription featureFrom(const json& feature, bool isState) {
    if (!feature.contains("name") || !feature.at("name").is_string()) {
        throw ManifestProblem{"a feature has no \"name\""};
    }
    const auto name = feature.at("name").get<std::string>();
    const auto type = featureTypeFrom(feature, name, isState);
    const bool hasArray = type == FeatureType::multiArray || type == FeatureType::state;
    auto constraint = hasArray ? std::optional(constraintFrom(feature, name)) : std::nullopt;
    if (isState) {
        constraint->stateStrides = stateStridesFrom(feature, name, *constraint);
    }
    return FeatureDescription{
        .name = name,
        .type = type,
        .isOptional = feature.value("optional", false),
        .multiArrayConstraint = std::move(constraint),
    };
}

// A missing key gives no features. Features are keyed by name, so a name listed twice is refused
// rather than silently replaced.
std::map<std::string, FeatureDescription> featuresFrom(const json& function, const char* key) {
    std::map<std::string, FeatureDescription> features;
    if (!function.contains(key)) {
        return features;
    }
    for (const auto& entry : function.at(key)) {
        auto feature = featureFrom(entry, std::string_view(key) == "states");
        const auto name = feature.name;
        if (!features.emplace(name, std::move(feature)).second) {
            throw ManifestProblem{concat({"\"", key, "\" lists \"", name, "\" twice"})};
        }
    }
    return features;
}

// Each function starts from a copy of the shared metadata and gets its own inputs, outputs and
// states.
ModelDescription functionFrom(const json& function, const ModelDescription& shared) {
    ModelDescription description = shared;
    description.inputDescriptionsByName = featuresFrom(function, "inputs");
    description.outputDescriptionsByName = featuresFrom(function, "outputs");
    description.stateDescriptionsByName = featuresFrom(function, "states");
    checkStatesTogether(description.stateDescriptionsByName);
    return description;
}

// Every metadata entry must be a string, except "creatorDefined", which must be an object of
// strings; anything else throws a json type error.
ModelDescription metadataFrom(const json& document) {
    ModelDescription description;
    if (!document.contains("metadata")) {
        return description;
    }
    for (const auto& [key, value] : document.at("metadata").items()) {
        if (key == "creatorDefined") {
            description.creatorDefinedMetadata = value.get<std::map<std::string, std::string>>();
        } else {
            description.metadata[key] = value.get<std::string>();
        }
    }
    return description;
}

// The top level is read as a function itself: its inputs, outputs and states become the default
// description. "library" is optional.
ModelManifest manifestFrom(const json& document) {
    if (!document.is_object() || !document.contains("kernel") || !document.at("kernel").is_string()) {
        throw ManifestProblem{concat({"\"", manifestName, "\" names no \"kernel\""})};
    }
    const auto shared = metadataFrom(document);
    ModelManifest manifest{
        .kernel = document.at("kernel").get<std::string>(),
        .library =
            document.contains("library") ? std::optional(document.at("library").get<std::string>()) : std::nullopt,
        .description = functionFrom(document, shared),
        .functions = {},
    };
    if (document.contains("functions")) {
        for (const auto& [name, function] : document.at("functions").items()) {
            manifest.functions.emplace(name, functionFrom(function, shared));
        }
    }
    return manifest;
}

// When the size cannot be read, the file is read without the size check. Malformed JSON throws a
// json parse error.
json documentAt(const std::filesystem::path& bundlePath) {
    const auto path = bundlePath / manifestName;
    std::ifstream file(path);
    if (!file) {
        throw ManifestProblem{concat({"missing \"", manifestName, "\""})};
    }
    std::error_code unreadable;
    if (const auto size = std::filesystem::file_size(path, unreadable);
        !unreadable && size > ModelManifest::maximumFileBytes) {
        throw ManifestProblem{concat(
            {"\"", manifestName, "\" is larger than ", std::to_string(ModelManifest::maximumFileBytes), " bytes"})};
    }
    std::stringstream contents;
    contents << file.rdbuf();
    return json::parse(contents.str());
}

} // namespace

// Both kinds of problem become invalidBundle with the bundle path; other exceptions pass through
// unchanged.
ModelManifest ModelManifest::read(const std::filesystem::path& bundlePath) {
    try {
        return manifestFrom(documentAt(bundlePath));
    } catch (const ManifestProblem& problem) {
        throw ModelError::invalidBundle(bundlePath.string(), problem.reason);
    } catch (const json::exception& error) {
        throw ModelError::invalidBundle(bundlePath.string(), concat({"bad \"", manifestName, "\": ", error.what()}));
    }
}

// No function name gives the top-level description. A name missing from "functions" throws
// unknownFunction.
ModelDescription ModelManifest::descriptionOf(const std::optional<std::string>& functionName,
                                              const std::filesystem::path& bundlePath) const {
    if (!functionName) {
        return description;
    }
    auto found = functions.find(*functionName);
    if (found == functions.end()) {
        throw ModelError::unknownFunction(*functionName, bundlePath.string());
    }
    return found->second;
}

} // namespace platform::ml
