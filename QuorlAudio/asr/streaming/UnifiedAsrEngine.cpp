/*
 * Implements the shared state and loading of the unified recognisers. Every method here takes
 * mutex_, so configuration changes, loads and callback replacement are serialised against each
 * other. Loading delegates to the subclass's loader(), filling models_ with the current
 * mlConfiguration_.
 */
#include "QuorlAudio/asr/streaming/UnifiedAsrEngine.hpp"

#include "QuorlAudio/foundation/MLModelConfigurationUtils.hpp"

#include <utility>

namespace quorl {

// Without a given configuration, the default for CPU and Neural Engine is used.
UnifiedAsrEngine::UnifiedAsrEngine(const Options& options)
    : config_(options.config), encoderPrecision_(options.encoderPrecision),
      mlConfiguration_(options.configuration ? *options.configuration
                                             : MLModelConfigurationUtils::defaultConfiguration(
                                                   platform::ml::ComputeUnits::cpuAndNeuralEngine)),
      hub_(options.hub) {}

platform::ml::ModelConfiguration UnifiedAsrEngine::mlConfiguration() const {
    const std::lock_guard lock(mutex_);
    return mlConfiguration_;
}

void UnifiedAsrEngine::setMlConfiguration(platform::ml::ModelConfiguration configuration) {
    const std::lock_guard lock(mutex_);
    mlConfiguration_ = std::move(configuration);
}

void UnifiedAsrEngine::loadModels(const std::filesystem::path& from) {
    const std::lock_guard lock(mutex_);
    loader().loadFrom(models_, from, mlConfiguration_);
}

void UnifiedAsrEngine::loadModels(const std::optional<std::filesystem::path>& to,
                                  const std::optional<platform::ml::ModelConfiguration>& configuration,
                                  const ProgressHandler& progressHandler) {
    const std::lock_guard lock(mutex_);
    // The new configuration is stored before loading, so it stays in effect even when the load
    // throws.
    if (configuration) {
        mlConfiguration_ = *configuration;
    }
    loader().load(models_, to, mlConfiguration_, progressHandler, hub_);
}

// No folder, no configuration and an empty progress handler: the default folder and the current
// configuration are used.
void UnifiedAsrEngine::loadModels() { loadModels(std::nullopt, std::nullopt, {}); }

void UnifiedAsrEngine::setPartialTranscriptCallback(PartialTranscriptCallback callback) {
    const std::lock_guard lock(mutex_);
    partialCallback_ = std::move(callback);
}

} // namespace quorl
