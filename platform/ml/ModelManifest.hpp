#pragma once

#include "platform/ml/ModelDescription.hpp"

#include <cstddef>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

namespace platform::ml {

// The contents of a bundle's "model.json", which stands for the compiled model:
//
//   {
//     "kernel": "decoder",                    the registered implementation (required)
//     "library": "libkernels.so",             a kernel library to open first, relative to the bundle or absolute
//     "inputs": [feature, ...],               the main function's features and states
//     "outputs": [feature, ...],
//     "states": [feature, ...],
//     "functions": {"prefill": {"inputs": [...], "outputs": [...], "states": [...]}, ...},
//     "metadata": {"author": "...", "version": "...", "creatorDefined": {"config": "..."}}
//   }
//
// A feature is {"name": "audio", "type": "multiArray", "dataType": "float32", "shape": [1, 16000],
// "optional": false, "enumeratedShapes": [[1, 16000], [1, 32000]], "shapeRange": [[1, 1], [1, null]]}.
// "type" is one of "multiArray" (the default), "int64", "double", "string", "dictionary"; a multi-array
// needs "dataType" and "shape", the rest is optional. States are multi-array buffers.
//
// A downloaded bundle must not make the runtime overflow or exhaust memory, so every declared array (a
// feature's shape, its enumerated shapes and the smallest shape its ranges allow, a state's padded layout,
// and a function's states together) is refused beyond maximumArrayBytes, and the file beyond
// maximumFileBytes.
struct ModelManifest {
    static constexpr std::size_t maximumFileBytes = std::size_t{64} << 20;
    static constexpr std::size_t maximumArrayBytes = std::size_t{1} << 30;

    std::string kernel;
    std::optional<std::string> library;
    ModelDescription description;
    std::map<std::string, ModelDescription> functions;

    // Reads "model.json" in the folder; throws ModelError naming the folder and what is wrong.
    static ModelManifest read(const std::filesystem::path& bundlePath);

    // The description of the named function, or of the main function for none; throws ModelError for a
    // function the bundle does not have.
    ModelDescription descriptionOf(const std::optional<std::string>& functionName,
                                   const std::filesystem::path& bundlePath) const;
};

} // namespace platform::ml
