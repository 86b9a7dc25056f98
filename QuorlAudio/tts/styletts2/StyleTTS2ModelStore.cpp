/*
 * Owns the eight default StyleTTS2 models, stored in slots that follow the Slot enum's order.
 * loadIfNeeded() makes sure the repository folder is cached and loads each empty slot with its
 * fixed placement. BERT and the diffusion sampler also have bucket models keyed by token count;
 * modelForTokens() fetches and loads a bucket on first request and keeps it in its family's map.
 * Every access to the slots, the bucket maps and the repository folder happens under mutex_, and a
 * computeUnits of cpuOnly overrides every placement.
 */
#include "QuorlAudio/tts/styletts2/StyleTTS2ModelStore.hpp"

#include "QuorlAudio/foundation/DecimalText.hpp"
#include "QuorlAudio/models/ModelNames.hpp"
#include "QuorlAudio/tts/styletts2/StyleTTS2Constants.hpp"
#include "QuorlAudio/tts/styletts2/StyleTTS2Error.hpp"
#include "QuorlAudio/tts/styletts2/StyleTTS2ResourceDownloader.hpp"
#include "platform/core/Concatenated.hpp"
#include "platform/core/SecondsSince.hpp"
#include "platform/sys/PathPresence.hpp"

#include <algorithm>
#include <chrono>
#include <exception>
#include <string_view>

namespace quorl {
namespace {

namespace fs = std::filesystem;
namespace names = ModelNames::StyleTTS2;
using platform::core::concatenated;
using platform::ml::ComputeUnits;

// One default model: its bundle file name and the compute units it loads with unless the store is
// cpuOnly.
struct DefaultBundle {
    std::string_view file;
    ComputeUnits placement;
};

// In load order, one per slot.
constexpr DefaultBundle defaultBundles[] = {
    {names::textEncoderFile, ComputeUnits::cpuOnly},           {names::bertFile, ComputeUnits::all},
    {names::refEncoderFile, ComputeUnits::cpuAndGPU},          {names::fusedDiffusionSamplerFile, ComputeUnits::all},
    {names::durationPredictorFile, ComputeUnits::cpuOnly},     {names::fusedF0nHarSourceFile, ComputeUnits::cpuOnly},
    {names::decoderPreFile, ComputeUnits::cpuAndNeuralEngine}, {names::decoderUpsampleFile, ComputeUnits::cpuOnly},
};

} // namespace

// A given hub pointer is dereferenced and kept as a reference; otherwise the process-wide hub is
// used.
StyleTTS2ModelStore::StyleTTS2ModelStore(Options options)
    : directory_(std::move(options.directory)), computeUnits_(options.computeUnits),
      hub_(options.hub ? *options.hub : ModelHub::shared()) {}

void StyleTTS2ModelStore::loadIfNeeded() {
    const std::lock_guard lock(mutex_);
    // Complete only with all eight: a load that failed part-way is taken up where it stopped.
    if (std::ranges::all_of(models_, [](const ModelPointer& loaded) { return loaded != nullptr; })) {
        return;
    }
    // The cache check or download runs on every incomplete call. repoDirectory_ is set before any
    // load, because loadBundle() builds its paths from it.
    repoDirectory_ = StyleTTS2ResourceDownloader::ensureDefaultModels(directory_, {}, hub_);
    logger_.info(concatenated({"Loading StyleTTS2 CoreML models from ", repoDirectory_->string(), "\u2026"}));
    const auto start = std::chrono::steady_clock::now();
    // Filled slots are skipped, so models loaded by an earlier failed call are not loaded again.
    for (std::size_t slot = 0; slot < slotCount; ++slot) {
        if (!models_[slot]) {
            const auto& bundle = defaultBundles[slot];
            models_[slot] = loadBundle(std::string(bundle.file), placement(bundle.placement));
        }
    }
    logger_.info(concatenated(
        {"StyleTTS2 default models loaded in ", fixedDecimalText(platform::core::secondsSince(start), 2), "s"}));
}

StyleTTS2ModelStore::ModelPointer StyleTTS2ModelStore::textEncoder() const { return model(Slot::textEncoder); }
StyleTTS2ModelStore::ModelPointer StyleTTS2ModelStore::bert() const { return model(Slot::bert); }
StyleTTS2ModelStore::ModelPointer StyleTTS2ModelStore::refEncoder() const { return model(Slot::refEncoder); }
StyleTTS2ModelStore::ModelPointer StyleTTS2ModelStore::fusedDiffusionSampler() const {
    return model(Slot::fusedDiffusionSampler);
}
StyleTTS2ModelStore::ModelPointer StyleTTS2ModelStore::durationPredictor() const {
    return model(Slot::durationPredictor);
}
StyleTTS2ModelStore::ModelPointer StyleTTS2ModelStore::fusedF0nHarSource() const {
    return model(Slot::fusedF0nHarSource);
}
StyleTTS2ModelStore::ModelPointer StyleTTS2ModelStore::decoderPre() const { return model(Slot::decoderPre); }
StyleTTS2ModelStore::ModelPointer StyleTTS2ModelStore::decoderUpsample() const { return model(Slot::decoderUpsample); }

// Token counts up to defaultBertTokens return the default BERT slot; larger ones return a bucket
// model.
StyleTTS2ModelStore::ModelPointer StyleTTS2ModelStore::bert(int forTokenCount) {
    return modelForTokens(bertBuckets_, forTokenCount);
}

// Uses the same defaultBertTokens threshold as bert(int) to choose between the default sampler and
// a bucket.
StyleTTS2ModelStore::ModelPointer StyleTTS2ModelStore::sampler(int forTokenCount) {
    return modelForTokens(samplerBuckets_, forTokenCount);
}

// Returns the first entry of bucketTokenSizes, in table order, that is at least tokenCount.
int StyleTTS2ModelStore::resolveBucket(int tokenCount) {
    for (const int bucket : StyleTTS2Constants::bucketTokenSizes) {
        if (bucket >= tokenCount) {
            return bucket;
        }
    }
    throw StyleTTS2Error::noBucketAvailable(tokenCount);
}

fs::path StyleTTS2ModelStore::repoDir() const {
    const std::lock_guard lock(mutex_);
    if (!repoDirectory_) {
        throw StyleTTS2Error::notInitialized();
    }
    return *repoDirectory_;
}

// Clears the bucket maps too, so the next large request checks the cache and loads its bucket
// again. repoDirectory_ is kept.
void StyleTTS2ModelStore::unload() {
    const std::lock_guard lock(mutex_);
    models_ = {};
    bertBuckets_.buckets.clear();
    samplerBuckets_.buckets.clear();
}

StyleTTS2ModelStore::ModelPointer StyleTTS2ModelStore::model(Slot slot) const {
    const std::lock_guard lock(mutex_);
    const auto& loaded = models_[static_cast<std::size_t>(slot)];
    if (!loaded) {
        throw StyleTTS2Error::notInitialized();
    }
    return loaded;
}

// The bucket is resolved before the lock because resolveBucket() reads no store state. Token
// counts that share a bucket share one cached model.
StyleTTS2ModelStore::ModelPointer StyleTTS2ModelStore::modelForTokens(BucketFamily& family, int tokenCount) {
    if (tokenCount <= StyleTTS2Constants::defaultBertTokens) {
        return model(family.defaultSlot);
    }
    const int bucket = resolveBucket(tokenCount);
    // The lock stays held through the download and the load, so concurrent first requests for one
    // bucket do the work once and other store calls wait.
    const std::lock_guard lock(mutex_);
    if (const auto found = family.buckets.find(bucket); found != family.buckets.end()) {
        return found->second;
    }
    if (!repoDirectory_) {
        throw StyleTTS2Error::notInitialized();
    }
    StyleTTS2ResourceDownloader::ensureBucket(bucket, *repoDirectory_, hub_);
    // A bucket N gives the name prefix + N + ".mlmodelc", for example bert_fp16_tN.mlmodelc. The
    // placement is all unless the store is cpuOnly.
    auto loaded = loadBundle(concatenated({family.bundlePrefix, std::to_string(bucket), ".mlmodelc"}),
                             placement(ComputeUnits::all));
    family.buckets[bucket] = loaded;
    return loaded;
}

// Both callers hold mutex_ and have set repoDirectory_. A missing bundle gives modelFileNotFound;
// a bundle that is present but fails to load gives corruptedModel.
StyleTTS2ModelStore::ModelPointer StyleTTS2ModelStore::loadBundle(const std::string& name,
                                                                  ComputeUnits placement) const {
    const auto path = *repoDirectory_ / name;
    if (!platform::sys::isPresent(path)) {
        throw StyleTTS2Error::modelFileNotFound(name);
    }
    platform::ml::ModelConfiguration configuration;
    configuration.computeUnits = placement;
    ModelPointer loaded;
    try {
        loaded = platform::ml::Model::load(path, configuration);
    } catch (const std::exception&) {
        throw StyleTTS2Error::corruptedModel(name, platform::core::describe(std::current_exception()));
    }
    logger_.info("Loaded " + name);
    return loaded;
}

// cpuOnly wins over every fixed placement; any other setting uses the bundle's own placement.
ComputeUnits StyleTTS2ModelStore::placement(ComputeUnits fixed) const {
    return computeUnits_ == ComputeUnits::cpuOnly ? ComputeUnits::cpuOnly : fixed;
}

} // namespace quorl
