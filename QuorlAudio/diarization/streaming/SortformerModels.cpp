/*
 * Loads one Sortformer streaming model and runs single streaming steps on it. A model comes either
 * from a local package, which is compiled and then loaded, or from a bundle fetched through the
 * model hub; either way the compute units are the caller's choice or a memory-based
 * recommendation. The constructor allocates the six input arrays once, and every runMainModel call
 * overwrites all of them before predicting. Outputs are then read by name, trying alternative
 * names in a fixed order, and any missing output throws.
 */
#include "QuorlAudio/diarization/streaming/SortformerModels.hpp"

#include "QuorlAudio/diarization/streaming/config/SortformerError.hpp"
#include "QuorlAudio/foundation/AppLogger.hpp"
#include "QuorlAudio/foundation/DecimalText.hpp"
#include "QuorlAudio/models/ModelHub.hpp"
#include "QuorlAudio/models/ModelNamesDiarization.hpp"
#include "platform/dsp/Vector.hpp"
#include "platform/ml/CompileModel.hpp"
#include "platform/ml/DictionaryFeatureProvider.hpp"
#include "platform/sys/SystemFacts.hpp"
#include "platform/sys/UserFolders.hpp"
#include "platform/text/DecimalInteger.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <limits>
#include <map>
#include <string>

namespace quorl {
namespace {

namespace fs = std::filesystem;
using platform::ml::ComputeUnits;
using platform::ml::DataType;
using platform::ml::FeatureProvider;
using platform::ml::MultiArray;

// Built on first use and shared by every free function and static method here.
const AppLogger& logger() {
    static const AppLogger instance("SortformerModels");
    return instance;
}

// Uses the steady clock, so changes to the wall clock during a load do not distort the reported
// duration.
double secondsFrom(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Absent when the key is missing, the text is not a decimal integer, or the value falls outside
// int's range: a value such as 3000000000 is rejected rather than wrapped.
std::optional<int> metadataInteger(const std::map<std::string, std::string>& metadata, const std::string& key) {
    const auto entry = metadata.find(key);
    if (entry == metadata.end()) {
        return std::nullopt;
    }
    const auto value = platform::text::decimalInteger(entry->second);
    if (!value || *value < std::numeric_limits<int>::min() || *value > std::numeric_limits<int>::max()) {
        return std::nullopt;
    }
    return static_cast<int>(*value);
}

// Copies as much of `values` as fits to the start of a float array and zeroes the rest, so nothing of an
// earlier step survives.
void fill(MultiArray& array, std::span<const float> values) {
    // An array of any other type is left as it was.
    if (array.dataType() != DataType::float32) {
        return;
    }
    float* destination = array.data<float>();
    // With 10 values and an 8-element array, 8 are copied and nothing is cleared; with 5 values, 5
    // are copied and the last 3 are zeroed.
    const std::size_t copied = std::min(values.size(), array.count());
    platform::dsp::copy(values.data(), destination, copied);
    platform::dsp::clear(destination + copied, array.count() - copied);
}

// Writes only the first element, which is all the one-element length arrays hold.
void setLength(MultiArray& array, int length) { array.at<std::int32_t>(0) = static_cast<std::int32_t>(length); }

// Null when the output is missing, is not a multi-array, or has a different element type; callers
// use the null to try another name or type.
std::shared_ptr<MultiArray> outputArray(const FeatureProvider& outputs, const std::string& name, DataType type) {
    const auto value = outputs.featureValue(name);
    auto array = value ? value->multiArrayValue() : nullptr;
    return array && array->dataType() == type ? array : nullptr;
}

// The elements of a float output in logical order, widened from half precision when it is one.
std::optional<std::vector<float>> floatValues(const FeatureProvider& outputs, const std::string& name, DataType type) {
    const auto array = outputArray(outputs, name, type);
    if (!array) {
        return std::nullopt;
    }
    // value(index) reads by logical index, so a strided layout or a half-precision array still
    // comes out as contiguous floats.
    std::vector<float> values(array->count());
    for (std::size_t index = 0; index < values.size(); ++index) {
        values[index] = static_cast<float>(array->value(index));
    }
    return values;
}

std::optional<int> firstInteger(const FeatureProvider& outputs, const std::string& name) {
    const auto array = outputArray(outputs, name, DataType::int32);
    // An empty int32 output counts as absent, so the next name is tried.
    if (!array || array->count() == 0) {
        return std::nullopt;
    }
    return array->at<std::int32_t>(0);
}

std::vector<float> predictionsOf(const FeatureProvider& outputs) {
    // The "_out" name is tried first; the first name present as float32 wins.
    for (const char* name : {"speaker_preds_out", "speaker_preds"}) {
        if (auto values = floatValues(outputs, name, DataType::float32)) {
            return std::move(*values);
        }
    }
    throw SortformerError::inferenceFailed("Missing speaker_preds or speaker_preds_out");
}

int chunkLengthOf(const FeatureProvider& outputs) {
    // Same order as the predictions: "_out" first, then the plain name.
    for (const char* name : {"chunk_pre_encoder_lengths_out", "chunk_pre_encoder_lengths"}) {
        if (const auto length = firstInteger(outputs, name)) {
            return *length;
        }
    }
    throw SortformerError::inferenceFailed("Missing chunk_pre_encoder_lengths or chunk_pre_encoder_lengths_out");
}

std::vector<float> chunkEmbeddingsOf(const FeatureProvider& outputs) {
    // Float32 under either name is preferred; half precision is accepted only under the "_out"
    // name.
    if (auto values = floatValues(outputs, "chunk_pre_encoder_embs_out", DataType::float32)) {
        return std::move(*values);
    }
    if (auto values = floatValues(outputs, "chunk_pre_encoder_embs", DataType::float32)) {
        return std::move(*values);
    }
    if (auto values = floatValues(outputs, "chunk_pre_encoder_embs_out", DataType::float16)) {
        return std::move(*values);
    }
    throw SortformerError::inferenceFailed("Missing chunk_pre_encoder_embs_out");
}

ComputeUnits chosenUnits(const SortformerConfig& config, std::optional<ComputeUnits> computeUnits) {
    // An explicit choice always overrides the recommendation.
    return computeUnits ? *computeUnits : SortformerModels::recommendedComputeUnits(config);
}

} // namespace

SortformerModels::SortformerModels(const SortformerConfig& config, std::shared_ptr<platform::ml::Model> main,
                                   double compilationDuration)
    : mainModel_(std::move(main)), compilationDuration_(compilationDuration),
      memoryOptimizer_(std::make_shared<ANEMemoryOptimizer>()) {
    // Converts the configuration's int counts into the size_t extents the array shapes take.
    const auto frames = [](int count) { return static_cast<std::size_t>(count); };
    // Shapes come from this configuration, so runMainModel cuts or zero-pads inputs to these sizes
    // whatever the caller passes.
    chunkArray_ = memoryOptimizer_->createAlignedArray(
        {1, frames(config.chunkMelFrames()), frames(SortformerConfig::melFeatures)}, DataType::float32);
    fifoArray_ = memoryOptimizer_->createAlignedArray(
        {1, frames(config.fifoLen), frames(SortformerConfig::preEncoderDims)}, DataType::float32);
    spkcacheArray_ = memoryOptimizer_->createAlignedArray(
        {1, frames(config.spkcacheLen), frames(SortformerConfig::preEncoderDims)}, DataType::float32);
    // The three length arrays are one int32 each; setLength writes element 0.
    chunkLengthArray_ = memoryOptimizer_->createAlignedArray({1}, DataType::int32);
    fifoLengthArray_ = memoryOptimizer_->createAlignedArray({1}, DataType::int32);
    spkcacheLengthArray_ = memoryOptimizer_->createAlignedArray({1}, DataType::int32);
}

std::optional<SortformerModels::EmbeddedConfig> SortformerModels::embeddedConfig() const {
    const auto& metadata = mainModel_->description().creatorDefinedMetadata;
    // All five keys must parse; the first one that is missing or malformed returns nothing, so
    // partial metadata never yields a half-filled config.
    std::array<int, 5> values{};
    const std::array<const char*, 5> keys{"chunk_len", "chunk_left_context", "chunk_right_context", "fifo_len",
                                          "spkcache_len"};
    for (std::size_t index = 0; index < keys.size(); ++index) {
        const auto value = metadataInteger(metadata, keys[index]);
        if (!value) {
            return std::nullopt;
        }
        values[index] = *value;
    }
    // The indices follow the order of the keys array above.
    return EmbeddedConfig{.chunkLen = values[0],
                          .chunkLeftContext = values[1],
                          .chunkRightContext = values[2],
                          .fifoLen = values[3],
                          .spkcacheLen = values[4]};
}

ComputeUnits SortformerModels::recommendedComputeUnits(const SortformerConfig& config) {
    return recommendedComputeUnits(config, platform::sys::SystemFacts::physicalMemoryBytes());
}

ComputeUnits SortformerModels::recommendedComputeUnits(const SortformerConfig& config,
                                                       std::uint64_t physicalMemoryBytes) {
    // Only the two high-context v2 variants in fp16 can fall back; every other combination gets
    // all units.
    const bool largeVariant = config.modelVariant == SortformerVariant::highContextV2 ||
                              config.modelVariant == SortformerVariant::highContextV2_1;
    if (!largeVariant || config.precision != SortformerModelPrecision::fp16) {
        return ComputeUnits::all;
    }
    // Bytes to GiB: 8589934592 bytes is 8.0 and keeps all units, while 6442450944 bytes is 6.0 and
    // falls through to CPU only.
    const double gibibytes = static_cast<double>(physicalMemoryBytes) / static_cast<double>(1ULL << 30);
    if (gibibytes >= 8.0) {
        return ComputeUnits::all;
    }
    // The optional modelVariant is dereferenced safely here, because largeVariant is only true
    // when it compared equal to a value.
    logger().warning("Loading large fp16 " + std::string(caseName(*config.modelVariant)) + " head on a " +
                     fixedDecimalText(gibibytes, 1) +
                     "GB device with .cpuOnly to avoid the multi-minute ANE compile hang. Use "
                     "SortformerConfig.precision = .palettized for an ANE-friendly ~330MB build, or pass "
                     "computeUnits explicitly to override.");
    return ComputeUnits::cpuOnly;
}

SortformerModels SortformerModels::load(const SortformerConfig& config, const fs::path& mainModelPath,
                                        std::optional<ComputeUnits> computeUnits) {
    logger().info("Loading Sortformer models from local paths (combined pipeline mode)");
    const auto start = std::chrono::steady_clock::now();
    logger().info("Compiling main model...");
    // Compiles first, so the measured duration covers both compiling and loading.
    const fs::path compiled = platform::ml::compileModel(mainModelPath);
    platform::ml::ModelConfiguration configuration;
    configuration.computeUnits = chosenUnits(config, computeUnits);
    auto model = platform::ml::Model::load(compiled, configuration);
    logger().info("Loaded main Sortformer model (computeUnits=" +
                  std::to_string(platform::ml::rawValue(configuration.computeUnits)) + ")");
    // Passed on as the models' compilationDuration.
    const double duration = secondsFrom(start);
    logger().info("Models loaded in " + fixedDecimalText(duration, 2) + "s");
    return SortformerModels(config, std::move(model), duration);
}

SortformerModels SortformerModels::loadFromHuggingFace(const SortformerConfig& config,
                                                       const std::optional<fs::path>& cacheDirectory,
                                                       std::optional<ComputeUnits> computeUnits,
                                                       const ProgressHandler& progressHandler, const ModelHub& hub) {
    logger().info("Loading Sortformer models from HuggingFace...");
    const auto start = std::chrono::steady_clock::now();
    // Falls back to the QuorlAudio/Models folder under the user's application-support directory
    // when no cache directory is given.
    const fs::path directory =
        cacheDirectory ? *cacheDirectory : platform::sys::UserFolders::applicationSupport() / "QuorlAudio" / "Models";
    const auto bundle = ModelNames::Sortformer::bundle(config);
    // No bundle name exists for this configuration, so there is nothing to fetch.
    if (!bundle) {
        throw SortformerError::modelLoadFailed("Unsupported Sortformer configuration");
    }
    logger().info("Downloading Sortformer models from HuggingFace from bundle: " + *bundle + "...");
    const auto models = hub.loadModels({.repo = Repo::sortformer,
                                        .modelNames = {*bundle},
                                        .directory = directory,
                                        .computeUnits = chosenUnits(config, computeUnits),
                                        .variant = *bundle},
                                       progressHandler);
    const auto model = models.find(*bundle);
    // Either the hub returned no entry for the bundle or the entry holds a null model; both are
    // load failures.
    if (model == models.end() || !model->second) {
        throw SortformerError::modelLoadFailed("Failed to load Sortformer models from HuggingFace");
    }
    const double duration = secondsFrom(start);
    logger().info("Sortformer models loaded from HuggingFace in " + fixedDecimalText(duration, 2) + "s");
    return SortformerModels(config, model->second, duration);
}

SortformerModels::MainModelOutput SortformerModels::runMainModel(std::span<const float> chunk, int chunkLength,
                                                                 std::span<const float> spkcache, int spkcacheLength,
                                                                 std::span<const float> fifo, int fifoLength) const {
    // The arrays are shared and reused, so all three data arrays and all three lengths are
    // rewritten before every predict; the zeroed tails keep a shorter input from inheriting an
    // earlier step's frames.
    fill(*chunkArray_, chunk);
    fill(*fifoArray_, fifo);
    fill(*spkcacheArray_, spkcache);
    setLength(*chunkLengthArray_, chunkLength);
    setLength(*fifoLengthArray_, fifoLength);
    setLength(*spkcacheLengthArray_, spkcacheLength);
    // The model reads its inputs by these names.
    const platform::ml::DictionaryFeatureProvider inputs({{"chunk", chunkArray_},
                                                          {"chunk_lengths", chunkLengthArray_},
                                                          {"spkcache", spkcacheArray_},
                                                          {"spkcache_lengths", spkcacheLengthArray_},
                                                          {"fifo", fifoArray_},
                                                          {"fifo_lengths", fifoLengthArray_}});
    const auto outputs = mainModel_->predict(inputs);
    // Each extraction throws inferenceFailed when its output is missing, so a step either returns
    // predictions, length and embeddings together or nothing at all.
    auto predictions = predictionsOf(*outputs);
    const int length = chunkLengthOf(*outputs);
    // Braced-initializer elements are evaluated left to right, so the embeddings are read after
    // the predictions and the chunk length.
    return {
        .predictions = std::move(predictions), .chunkEmbeddings = chunkEmbeddingsOf(*outputs), .chunkLength = length};
}

} // namespace quorl
