/*
 * Keeps one model set for all its streams, loaded on first use, and holds at most one
 * sliding-window manager and one streaming engine per audio source. createStream and createEngine
 * hand back any existing entry for the source; otherwise they build, load and start a new one and
 * then register it. The mutex guards the two maps and the models, but it is released while models
 * download or load and while streams and engines are cancelled or reset. cleanup stops everything
 * and forgets the models, so the next stream loads them again.
 */
#include "QuorlAudio/asr/streaming/SlidingWindowAsrSession.hpp"

#include "QuorlAudio/asr/streaming/SlidingWindowAsrError.hpp"

#include <string>
#include <utility>

namespace quorl {
namespace {

std::string name(AudioSource source) { return std::string(description(source)); }

// Yields a null mapped value, an empty shared pointer here, when the source has no entry.
template <class Map> typename Map::mapped_type entryFor(const Map& map, AudioSource source) {
    const auto found = map.find(source);
    return found == map.end() ? nullptr : found->second;
}

} // namespace

SlidingWindowAsrSession::SlidingWindowAsrSession(const ModelHub& hub) : logger_("SlidingWindowSession"), hub_(hub) {
    logger_.info("Created new SlidingWindowAsrSession");
}

void SlidingWindowAsrSession::loadModels() {
    {
        const std::lock_guard lock(mutex_);
        if (loadedModels_) {
            logger_.info("Models already loaded, skipping initialization");
            return;
        }
    }
    logger_.info("Loading ASR models for session...");
    // Runs without the lock, so reads of the maps are not blocked by a download; it uses the v3
    // models with the int8 encoder, as the manager's own download does.
    auto models = AsrModels::downloadAndLoad(
        std::nullopt, {.version = AsrModelVersion::v3, .encoderPrecision = ParakeetEncoderPrecision::int8}, nullptr,
        hub_);
    {
        const std::lock_guard lock(mutex_);
        loadedModels_ = std::move(models);
    }
    logger_.info("ASR models loaded successfully");
}

std::shared_ptr<SlidingWindowAsrManager> SlidingWindowAsrSession::createStream(AudioSource source,
                                                                               const SlidingWindowAsrConfig& config) {
    if (auto existing = getStream(source)) {
        logger_.warning("Stream already exists for source: " + name(source) + ". Returning existing stream.");
        return existing;
    }
    // Returns at once when models are already held.
    loadModels();
    std::optional<AsrModels> models;
    {
        const std::lock_guard lock(mutex_);
        // Copies the models out under the lock so the manager is built and bound without holding
        // the mutex.
        models = loadedModels_;
    }
    // Can be empty only if a concurrent cleanup cleared the models after loadModels stored them.
    if (!models) {
        throw SlidingWindowAsrError::modelsNotLoaded();
    }
    logger_.info("Creating new stream for source: " + name(source));
    auto stream = std::make_shared<SlidingWindowAsrManager>(config);
    stream->loadModels(*models);
    // If this throws, for example on an invalid configuration, nothing has been registered for the
    // source.
    stream->startStreaming(source);
    const std::lock_guard lock(mutex_);
    // Registers the stream only after it has started, overwriting any entry for the source.
    streams_[source] = stream;
    return stream;
}

std::shared_ptr<SlidingWindowAsrManager> SlidingWindowAsrSession::getStream(AudioSource source) const {
    const std::lock_guard lock(mutex_);
    return entryFor(streams_, source);
}

void SlidingWindowAsrSession::removeStream(AudioSource source) {
    const std::lock_guard lock(mutex_);
    if (streams_.erase(source) > 0) {
        logger_.info("Removed stream for source: " + name(source));
    }
}

SlidingWindowAsrSession::Streams SlidingWindowAsrSession::activeStreams() const {
    const std::lock_guard lock(mutex_);
    return streams_;
}

std::shared_ptr<StreamingAsrManager> SlidingWindowAsrSession::createEngine(StreamingModelVariant variant,
                                                                           AudioSource source) {
    if (auto existing = getEngine(source)) {
        logger_.warning("Engine already exists for source: " + name(source) + ". Returning existing engine.");
        return existing;
    }
    logger_.info("Creating " + displayName(variant) + " engine for source: " + name(source));
    // The engine loads its own models through the hub; it does not use the shared set.
    std::shared_ptr<StreamingAsrManager> engine = createManager(variant, std::nullopt, hub_);
    engine->loadModels();
    const std::lock_guard lock(mutex_);
    engines_[source] = engine;
    return engine;
}

std::shared_ptr<StreamingAsrManager> SlidingWindowAsrSession::getEngine(AudioSource source) const {
    const std::lock_guard lock(mutex_);
    return entryFor(engines_, source);
}

void SlidingWindowAsrSession::removeEngine(AudioSource source) {
    const std::lock_guard lock(mutex_);
    if (engines_.erase(source) > 0) {
        logger_.info("Removed engine for source: " + name(source));
    }
}

void SlidingWindowAsrSession::cleanup() {
    logger_.info("Cleaning up SlidingWindowAsrSession...");
    Streams streams;
    std::map<AudioSource, std::shared_ptr<StreamingAsrManager>> engines;
    {
        const std::lock_guard lock(mutex_);
        // Copies the maps so that cancelling and resetting run outside the lock.
        streams = streams_;
        engines = engines_;
    }
    for (const auto& [source, stream] : streams) {
        // Only asks the worker to stop; this does not wait for it.
        stream->cancel();
        logger_.info("Cancelled stream for source: " + name(source));
    }
    for (const auto& [source, engine] : engines) {
        try {
            engine->reset();
        } catch (const std::exception&) {
            // A failed reset leaves nothing the session still needs; the engine is forgotten below anyway.
        }
        logger_.info("Reset engine for source: " + name(source));
    }
    const std::lock_guard lock(mutex_);
    streams_.clear();
    engines_.clear();
    // Dropping the models makes the next createStream download or load them again.
    loadedModels_.reset();
    logger_.info("SlidingWindowAsrSession cleanup complete");
}

} // namespace quorl
