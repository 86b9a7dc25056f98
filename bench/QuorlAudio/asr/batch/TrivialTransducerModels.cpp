/*
 * Builds model sets from kernels that do almost no work, and loads them through the ordinary
 * bundle path. For each role, a kernel factory is registered under "<set name>-<role>". A bundle
 * of the same name with ".mlmodelc" added is then written into a BundleFolder and loaded.
 * trivialModels drives the process: frontEnd picks either a separate preprocessor and encoder or
 * one fused front end, according to the version, and the decoder and joint follow. The
 * preprocessor and encoder hand back arrays built once in their constructors. The decoder and
 * joint go through InPlaceKernel and answer in the caller's output backings.
 */
#include "TrivialTransducerModels.hpp"

#include "QuorlAudio/foundation/ANEMemoryUtils.hpp"

#include "platform/core/Concatenated.hpp"
#include "platform/ml/KernelRegistry.hpp"

#include <cstdint>
#include <fstream>
#include <thread>
#include <unistd.h>
#include <utility>

namespace benchsupport {

using platform::ml::DataType;
using platform::ml::FeatureValue;
using platform::ml::MultiArray;

namespace {

// The mel array of a window is much smaller than a real one: its content is never read.
const std::vector<std::size_t> melShape{1, 128, 16};
// The length every TrivialPreprocessor result declares as "mel_length". It is kept apart from
// melShape's 16 columns.
constexpr int melLength = 1500;

// A one-element Int32 array holding the length.
std::shared_ptr<MultiArray> lengthArray(int length) {
    auto array = std::make_shared<MultiArray>(MultiArray::Shape{1}, DataType::int32);
    // Int32 matches the DataType::int32 that the manifests declare for "mel_length" and
    // "encoder_length".
    array->at<std::int32_t>(0) = length;
    return array;
}

// Binds the kernel name to the factory and loads the bundle named after it.
std::shared_ptr<platform::ml::Model> loadKernel(const BundleFolder& folder, const std::string& kernel,
                                                platform::ml::KernelFactory factory, const nlohmann::json& manifest) {
    // The name is registered before the load, and the bundle's manifest carries the same string
    // under "kernel".
    platform::ml::registerKernel(kernel, std::move(factory));
    // For kernel "fast-joint" the bundle folder is "fast-joint.mlmodelc".
    return folder.load(platform::core::concatenated({kernel, ".mlmodelc"}), manifest);
}

// A set named "fast" with role "joint" gives "fast-joint". Sets with different names therefore
// register and write under different names.
std::string kernelName(const TrivialModelSet& set, const std::string& role) {
    return platform::core::concatenated({set.name, "-", role});
}

std::size_t frameWidth(const TrivialModelSet& set) {
    // The version's encoder hidden size. It serves as the encoder output's channel count and as
    // the joint's "encoder_step" width, so the two stay equal.
    return static_cast<std::size_t>(quorl::encoderHiddenSize(set.version));
}

// The encoder is null when the version has a fused front end.
struct FrontEnd {
    std::shared_ptr<platform::ml::Model> preprocessor;
    std::shared_ptr<platform::ml::Model> encoder;
};

// The set's preprocessor and encoder, or its fused front end in the preprocessor's place.
FrontEnd frontEnd(const BundleFolder& folder, const TrivialModelSet& set) {
    // Captures folder and set by reference, which is enough because it runs only inside frontEnd.
    // Building the manifest from the same kernel name keeps registration and bundle in step.
    const auto load = [&](const std::string& role, platform::ml::KernelFactory factory, const nlohmann::json& inputs,
                          const nlohmann::json& outputs) {
        const std::string kernel = kernelName(set, role);
        return loadKernel(folder, kernel, std::move(factory), manifest(kernel, inputs, outputs));
    };
    // One window of windowSamples float32 samples, with its length as a one-element int32.
    const nlohmann::json audio{feature("audio_signal", {1, windowSamples}),
                               feature("audio_length", {1}, DataType::int32)};
    // Shape {1, width, windowFrames}, the same as the array TrivialEncoder returns.
    const nlohmann::json frames{feature("encoder", {1, frameWidth(set), windowFrames}),
                                feature("encoder_length", {1}, DataType::int32)};
    // Captures the set by value, so the factory stays valid after frontEnd returns. Every kernel
    // it makes gets the set's width, valid frames and delay.
    const platform::ml::KernelFactory encoder = [set](const auto&) {
        return std::make_unique<TrivialEncoder>(frameWidth(set), set.validFrames, set.encoderDelay);
    };
    if (quorl::hasFusedEncoder(set.version)) {
        // The fused case registers the same encoder factory as "<name>-front-end", taking audio
        // straight to frames. The preprocessor slot holds it and the encoder slot stays empty.
        return {.preprocessor = load("front-end", encoder, audio, frames), .encoder = nullptr};
    }
    // The mel feature uses melShape, so the manifest matches the array TrivialPreprocessor hands
    // on to the separate encoder.
    const nlohmann::json mel{feature("mel", melShape), feature("mel_length", {1}, DataType::int32)};
    return {
        .preprocessor = load(
            "preprocessor", [](const auto&) { return std::make_unique<TrivialPreprocessor>(); }, audio, mel),
        .encoder = load("encoder", encoder, mel, frames),
    };
}

} // namespace

// Both arrays are allocated once here, and every predict returns these same shared arrays.
TrivialPreprocessor::TrivialPreprocessor()
    : mel_(std::make_shared<MultiArray>(melShape, DataType::float32)), melLength_(lengthArray(melLength)) {}

std::map<std::string, FeatureValue> TrivialPreprocessor::predict(const platform::ml::FeatureProvider&,
                                                                 platform::ml::ModelState*,
                                                                 const platform::ml::PredictionOptions&) {
    // The input is ignored, so any audio gives the same two features.
    return {{"mel", FeatureValue(mel_)}, {"mel_length", FeatureValue(melLength_)}};
}

TrivialEncoder::TrivialEncoder(std::size_t hiddenSize, int validFrames, std::chrono::milliseconds delay)
    : encoder_(quorl::ANEMemoryUtils::createAlignedArray({1, hiddenSize, windowFrames}, DataType::float32, true)),
      length_(lengthArray(validFrames)), delay_(delay) {}

std::map<std::string, FeatureValue> TrivialEncoder::predict(const platform::ml::FeatureProvider&,
                                                            platform::ml::ModelState*,
                                                            const platform::ml::PredictionOptions&) {
    // A zero or negative delay skips the sleep, so only the call itself is timed.
    if (delay_.count() > 0) {
        std::this_thread::sleep_for(delay_);
    }
    return {{"encoder", FeatureValue(encoder_)}, {"encoder_length", FeatureValue(length_)}};
}

// A fresh prediction starts from an empty map that predictInto fills. Because predict is final,
// subclasses supply only predictInto.
std::map<std::string, FeatureValue> InPlaceKernel::predict(const platform::ml::FeatureProvider& input,
                                                           platform::ml::ModelState* state,
                                                           const platform::ml::PredictionOptions& options) {
    std::map<std::string, FeatureValue> outputs;
    predictInto(input, state, options, outputs);
    return outputs;
}

void TrivialDecoder::predictInto(const platform::ml::FeatureProvider&, platform::ml::ModelState*,
                                 const platform::ml::PredictionOptions& options,
                                 std::map<std::string, FeatureValue>& outputs) {
    // insert_or_assign replaces the entries of a reused map rather than failing on keys already
    // present. h_out and c_out give back the caller's own backings unchanged, so the caller must
    // supply both.
    outputs.insert_or_assign("decoder", FeatureValue(projection_));
    outputs.insert_or_assign("h_out", FeatureValue(options.outputBackings.at("h_out")));
    outputs.insert_or_assign("c_out", FeatureValue(options.outputBackings.at("c_out")));
}

void TrivialJoint::predictInto(const platform::ml::FeatureProvider&, platform::ml::ModelState*,
                               const platform::ml::PredictionOptions& options,
                               std::map<std::string, FeatureValue>& outputs) {
    // All three backings must be supplied by the caller. Only element 0 of each is written.
    const auto& tokenId = options.outputBackings.at("token_id");
    const auto& tokenProb = options.outputBackings.at("token_prob");
    const auto& duration = options.outputBackings.at("duration");
    // In trivialModels token_ is the version's blank id, so every step answers blank with
    // probability 0.9 and duration 1.
    tokenId->at<std::int32_t>(0) = token_;
    tokenProb->at<float>(0) = 0.9f;
    duration->at<std::int32_t>(0) = 1;
    outputs.insert_or_assign("token_id", FeatureValue(tokenId));
    outputs.insert_or_assign("token_prob", FeatureValue(tokenProb));
    outputs.insert_or_assign("duration", FeatureValue(duration));
}

// For example, feature("audio_length", {1}, DataType::int32) gives {"name": "audio_length",
// "type": "multiArray", "dataType": rawValue(int32), "shape": [1]}.
nlohmann::json feature(const std::string& name, const std::vector<std::size_t>& shape, DataType dataType) {
    return {{"name", name}, {"type", "multiArray"}, {"dataType", platform::ml::rawValue(dataType)}, {"shape", shape}};
}

nlohmann::json manifest(const std::string& kernel, const nlohmann::json& inputs, const nlohmann::json& outputs) {
    return {{"kernel", kernel}, {"inputs", inputs}, {"outputs", outputs}};
}

nlohmann::json decoderManifest(const std::string& kernel, std::size_t layers) {
    // With two layers, the recurrent state shape is [2, 1, 640].
    const std::vector<std::size_t> recurrent{layers, 1, projectionSize};
    return manifest(
        kernel,
        {feature("targets", {1, 1}, DataType::int32), feature("target_length", {1}, DataType::int32),
         feature("h_in", recurrent), feature("c_in", recurrent)},
        {feature("decoder", {1, 1, projectionSize}), feature("h_out", recurrent), feature("c_out", recurrent)});
}

nlohmann::json jointManifest(const std::string& kernel, std::size_t encoderHiddenSize) {
    return manifest(
        kernel, {feature("encoder_step", {1, encoderHiddenSize, 1}), feature("decoder_step", {1, projectionSize, 1})},
        {feature("token_id", {1, 1, 1}, DataType::int32), feature("token_prob", {1, 1, 1}),
         feature("duration", {1, 1, 1}, DataType::int32)});
}

BundleFolder::BundleFolder(const std::string& prefix)
    : path_(std::filesystem::temp_directory_path() /
            platform::core::concatenated({prefix, "-", std::to_string(getpid())})) {}

BundleFolder::~BundleFolder() {
    // The error_code overload keeps the destructor from throwing when the folder is missing or
    // cannot be removed.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

std::shared_ptr<platform::ml::Model> BundleFolder::load(const std::string& name, const nlohmann::json& manifest) const {
    const auto bundle = path_ / name;
    // Creates the folder and any missing parents. ofstream truncates, so loading the same name
    // again rewrites both files.
    std::filesystem::create_directories(bundle);
    std::ofstream(bundle / "coremldata.bin") << "compiled";
    std::ofstream(bundle / "model.json") << manifest.dump();
    return platform::ml::Model::load(bundle);
}

quorl::AsrModels trivialModels(const BundleFolder& folder, const TrivialModelSet& set) {
    // The front end is built first. Its encoder is null for fused versions and goes into AsrModels
    // as it is.
    const auto [preprocessor, encoder] = frontEnd(folder, set);
    const std::string decoder = kernelName(set, "decoder");
    const std::string joint = kernelName(set, "joint");
    // The blank id is captured by value into the joint factory, so each TrivialJoint answers it.
    const int blankId = quorl::blankId(set.version);
    // The decoder depth sets the first dimension of the h and c shapes in the decoder manifest.
    const auto layers = static_cast<std::size_t>(quorl::decoderLayers(set.version));
    return quorl::AsrModels{
        .encoder = encoder,
        .preprocessor = preprocessor,
        .decoder = loadKernel(
            folder, decoder, [](const auto&) { return std::make_unique<TrivialDecoder>(); },
            decoderManifest(decoder, layers)),
        .joint = loadKernel(
            folder, joint, [blankId](const auto&) { return std::make_unique<TrivialJoint>(blankId); },
            jointManifest(joint, frameWidth(set))),
        .ctcHead = nullptr,
        .configuration = {},
        .vocabulary = {},
        .version = set.version,
    };
}

} // namespace benchsupport
