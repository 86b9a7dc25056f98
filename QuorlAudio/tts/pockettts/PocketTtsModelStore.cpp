/*
 * Loads the PocketTTS models once and hands them out under a lock. loadMutex_ serialises the two
 * load methods; each rechecks its target under mutex_, then fetches and loads without holding
 * mutex_, and publishes the result only when it is complete. mutex_ guards the fields the
 * accessors read. Most accessors find their model, constants or keys in models_ and throw
 * modelNotFound with the text "PocketTTS " plus their own message when it is absent. Shipped
 * voices are fetched once per name and kept in voiceCache_; cloned voices go through the Mimi
 * encoder and are not cached.
 */
#include "QuorlAudio/tts/pockettts/PocketTtsModelStore.hpp"

#include "QuorlAudio/foundation/AppLogger.hpp"
#include "QuorlAudio/foundation/DecimalText.hpp"
#include "QuorlAudio/models/ModelNamesSynthesis.hpp"
#include "QuorlAudio/tts/pockettts/PocketTTSError.hpp"
#include "QuorlAudio/tts/pockettts/PocketTtsModelLoader.hpp"
#include "QuorlAudio/tts/pockettts/PocketTtsResourceDownloader.hpp"
#include "QuorlAudio/tts/pockettts/PocketTtsVoiceCloner.hpp"
#include "platform/core/Concatenated.hpp"
#include "platform/core/SecondsSince.hpp"
#include "platform/sys/PathPresence.hpp"

#include <chrono>
#include <utility>

namespace quorl {
namespace {

namespace fs = std::filesystem;
using platform::core::concatenated;
using platform::ml::Model;

// A function-local static, built on first use, so the logger exists before any store logs.
const AppLogger& logger() {
    static const AppLogger instance("rev.ararerezod.evi", "PocketTtsModelStore");
    return instance;
}

// The accessors' "not loaded" texts all start alike.
PocketTTSError missing(const std::string& what) { return PocketTTSError::modelNotFound("PocketTTS " + what); }

// Passed to modelNotFound directly, so unlike the other messages it lacks the "PocketTTS " prefix.
const char* const mimiEncoderMissing = "Mimi encoder not loaded. Call loadMimiEncoderIfNeeded() first.";

// Returns a reference into the optional it is given. The accessors return by value and copy it out
// within the same expression.
template <class Value> const Value& present(const std::optional<Value>& value, const std::string& what) {
    if (!value) {
        throw missing(what);
    }
    return *value;
}

// The accessors pass the model or nullptr from a conditional, and the copy they return is taken
// before that temporary ends.
const std::shared_ptr<Model>& present(const std::shared_ptr<Model>& model, const std::string& what) {
    if (model == nullptr) {
        throw missing(what);
    }
    return model;
}

} // namespace

PocketTtsModelStore::PocketTtsModelStore(Options options)
    : selection_{.language = options.language,
                 .directory = std::move(options.directory),
                 .precision = options.precision,
                 .placement = options.placement},
      hub_(options.hub ? *options.hub : ModelHub::shared()) {}

// loadMutex_ is held for the whole load, so a second caller waits, then returns at the check
// below.
void PocketTtsModelStore::loadIfNeeded() {
    const std::lock_guard loading(loadMutex_);
    if (const std::lock_guard lock(mutex_); models_) {
        return;
    }
    const auto root = PocketTtsResourceDownloader::ensureModels(selection_, {}, hub_);
    {
        const std::lock_guard lock(mutex_);
        // The root is published before the models load, so voiceData and isMimiEncoderAvailable
        // work once the download is done, even if model loading then throws. models_ is set only
        // after load returns.
        languageRootDirectory_ = root;
    }
    logger().info(concatenated({"Loading PocketTTS CoreML models (language=", rawValue(selection_.language),
                                ", precision=", description(selection_.precision), ")..."}));
    auto models = PocketTtsModelLoader::load(selection_, root, logger());
    const std::lock_guard lock(mutex_);
    models_ = std::move(models);
}

// The fetch runs outside mutex_, so two callers asking at once for the same uncached name may both
// fetch. insert_or_assign keeps the later result, and each caller returns the data it fetched
// itself.
std::shared_ptr<const PocketTtsVoiceData> PocketTtsModelStore::voiceData(const std::string& voice) {
    fs::path root;
    {
        const std::lock_guard lock(mutex_);
        if (const auto cached = voiceCache_.find(voice); cached != voiceCache_.end()) {
            return cached->second;
        }
        // Throws until a load has published the root, i.e. until ensureModels has returned once.
        root = present(languageRootDirectory_, "repository not loaded");
    }
    auto data = std::make_shared<const PocketTtsVoiceData>(
        PocketTtsResourceDownloader::ensureVoice(voice, selection_.language, root, hub_));
    const std::lock_guard lock(mutex_);
    voiceCache_.insert_or_assign(voice, data);
    return data;
}

// Uses selection_.directory rather than the language root, so the encoder can be loaded before, or
// without, loadIfNeeded.
void PocketTtsModelStore::loadMimiEncoderIfNeeded() {
    const std::lock_guard loading(loadMutex_);
    if (const std::lock_guard lock(mutex_); mimiEncoderModel_ != nullptr) {
        return;
    }
    const auto bundle = PocketTtsResourceDownloader::ensureMimiEncoder(selection_.directory, hub_);
    logger().info("Loading Mimi encoder for voice cloning...");
    // The timing covers only the model load; the fetch above is not counted.
    const auto start = std::chrono::steady_clock::now();
    auto encoder = PocketTtsModelLoader::loadMimiEncoder(bundle);
    {
        const std::lock_guard lock(mutex_);
        mimiEncoderModel_ = std::move(encoder);
    }
    logger().info(
        concatenated({"Mimi encoder loaded in ", fixedDecimalText(platform::core::secondsSince(start), 2), "s"}));
}

const PocketTtsLoadedModels& PocketTtsModelStore::loaded(const std::string& what) const {
    return present(models_, what);
}

// condStep and condPrefill both hand out the conditioner model; only their error texts differ.
std::shared_ptr<Model> PocketTtsModelStore::condStep() const {
    const std::lock_guard lock(mutex_);
    return present(models_ ? models_->conditioner : nullptr, "cond_step model not loaded");
}

std::shared_ptr<Model> PocketTtsModelStore::condPrefill() const {
    const std::lock_guard lock(mutex_);
    return present(models_ ? models_->conditioner : nullptr, "cond_prefill model not loaded");
}

// True exactly when condPrefill would return without throwing.
bool PocketTtsModelStore::hasCondPrefill() const {
    const std::lock_guard lock(mutex_);
    return models_ && models_->conditioner != nullptr;
}

std::shared_ptr<Model> PocketTtsModelStore::flowlmStep() const {
    const std::lock_guard lock(mutex_);
    return present(models_ ? models_->flowlmStep : nullptr, "flowlm_step model not loaded");
}

std::shared_ptr<Model> PocketTtsModelStore::flowDecoder() const {
    const std::lock_guard lock(mutex_);
    return present(models_ ? models_->flowDecoder : nullptr, "flow_decoder model not loaded");
}

std::shared_ptr<Model> PocketTtsModelStore::mimiDecoder() const {
    const std::lock_guard lock(mutex_);
    return present(models_ ? models_->mimiDecoder : nullptr, "mimi_decoder model not loaded");
}

std::shared_ptr<const PocketTtsConstantsBundle> PocketTtsModelStore::constants() const {
    const std::lock_guard lock(mutex_);
    return loaded("constants not loaded").constants;
}

PocketTtsStateModels PocketTtsModelStore::stateModels() const {
    const std::lock_guard lock(mutex_);
    return present(models_ ? models_->stateModels : std::nullopt, "state models not loaded");
}

PocketTtsLayerKeys PocketTtsModelStore::condStepLayerKeys() const {
    const std::lock_guard lock(mutex_);
    return present(models_ ? models_->condLayerKeys : std::nullopt, "cond_step layer keys not discovered");
}

// Unlike the other key accessors, this gives nullopt instead of throwing when the models are not
// loaded.
std::optional<PocketTtsLayerKeys> PocketTtsModelStore::condPrefillStepLayerKeys() const {
    const std::lock_guard lock(mutex_);
    return models_ ? models_->condLayerKeys : std::nullopt;
}

PocketTtsLayerKeys PocketTtsModelStore::flowLMStepLayerKeys() const {
    const std::lock_guard lock(mutex_);
    return present(models_ ? models_->flowlmLayerKeys : std::nullopt, "flowlm_step layer keys not discovered");
}

PocketTtsMimiKeys PocketTtsModelStore::mimiDecoderKeys() const {
    const std::lock_guard lock(mutex_);
    return loaded("mimi_decoder keys not discovered").mimiDecoderKeys;
}

fs::path PocketTtsModelStore::repoDir() const {
    const std::lock_guard lock(mutex_);
    return present(languageRootDirectory_, "repository not loaded");
}

std::shared_ptr<Model> PocketTtsModelStore::mimiEncoder() const {
    const std::lock_guard lock(mutex_);
    if (mimiEncoderModel_ == nullptr) {
        throw PocketTTSError::modelNotFound(mimiEncoderMissing);
    }
    return mimiEncoderModel_;
}

// The encoder file is looked for two levels above the language root. For example, a root of
// /cache/pocket/en gives /cache followed by the encoder file name. The result is false while no
// root is known.
bool PocketTtsModelStore::isMimiEncoderAvailable() const {
    const auto root = languageRoot();
    return root && platform::sys::isPresent(root->parent_path().parent_path() / ModelNames::PocketTTS::mimiEncoderFile);
}

std::optional<fs::path> PocketTtsModelStore::languageRoot() const {
    const std::lock_guard lock(mutex_);
    return languageRootDirectory_;
}

// mimiEncoder throws the "not loaded" error before any cloning starts, and the model pointer it
// returns lives until the cloner returns.
PocketTtsVoiceData PocketTtsModelStore::cloneVoice(const fs::path& from) const {
    return PocketTtsVoiceCloner::cloneVoice(from, *mimiEncoder());
}

PocketTtsVoiceData PocketTtsModelStore::cloneVoice(std::span<const float> from) const {
    return PocketTtsVoiceCloner::cloneVoice(from, *mimiEncoder());
}

} // namespace quorl
