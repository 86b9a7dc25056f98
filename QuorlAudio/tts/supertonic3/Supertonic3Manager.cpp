/*
 * Owns one lazily loaded Supertonic-3 model set and turns text into one joined clip. initialize
 * builds the store, loads it and reads the Unicode indexer file, and only when all of these
 * succeed does it record them in loaded_ under the mutex. synthesize takes a copy of that state
 * under the lock, cuts the text into chunks, infers each chunk without holding the lock, and joins
 * the results with silence. cleanup unloads the store and clears the state, after which synthesize
 * throws notInitialized until initialize runs again.
 */
#include "QuorlAudio/tts/supertonic3/Supertonic3Manager.hpp"

#include "QuorlAudio/tts/supertonic3/Supertonic3ChunkSplitter.hpp"
#include "QuorlAudio/tts/supertonic3/Supertonic3Error.hpp"
#include "QuorlAudio/tts/supertonic3/Supertonic3LatentSampler.hpp"
#include "QuorlAudio/tts/supertonic3/Supertonic3TextChunker.hpp"
#include "platform/core/Concatenated.hpp"
#include "platform/ml/ComputeUnits.hpp"
#include "platform/sys/WholeFile.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <limits>
#include <stdexcept>
#include <string>
#include <utility>

namespace quorl {
namespace {

namespace fs = std::filesystem;
using platform::core::concatenated;

// One JSON array of integers that fit a signed 64-bit integer; a fraction or a Boolean is not one.
std::vector<std::int64_t> decodedIndexer(const std::string& bytes) {
    // Malformed JSON throws from parse; unicodeProcessor turns that into its own error.
    const auto document = nlohmann::json::parse(bytes);
    if (!document.is_array()) {
        throw std::invalid_argument("expected an array of integers");
    }
    std::vector<std::int64_t> indexer;
    indexer.reserve(document.size());
    for (const auto& entry : document) {
        // An unsigned value above the signed 64-bit maximum, such as 2^63, is refused rather than
        // wrapped to a negative number.
        if (!entry.is_number_integer() ||
            (entry.is_number_unsigned() &&
             entry.get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))) {
            throw std::invalid_argument("entry " + std::to_string(indexer.size()) + " is not a 64-bit integer");
        }
        indexer.push_back(entry.get<std::int64_t>());
    }
    return indexer;
}

Supertonic3UnicodeProcessor unicodeProcessor(const fs::path& indexerFile) {
    // Any failure, whether reading the file, parsing it or from a bad entry, becomes
    // unicodeIndexerLoadFailed, carrying the description of the original exception.
    try {
        return {.indexer = decodedIndexer(platform::sys::wholeFile(indexerFile))};
    } catch (const std::exception&) {
        throw Supertonic3Error::unicodeIndexerLoadFailed(platform::core::describe(std::current_exception()));
    }
}

} // namespace

Supertonic3Manager::Supertonic3Manager(Options options)
    : storeOptions_{.directory = std::move(options.directory),
                    .computeUnits = options.computeUnits,
                    .vectorEstimator = options.vectorEstimator,
                    .hub = options.hub ? options.hub : &ModelHub::shared()} {}

std::shared_ptr<Supertonic3Manager> Supertonic3Manager::downloadAndCreate(Options options) {
    auto manager = std::make_shared<Supertonic3Manager>(std::move(options));
    // A failed initialize propagates, so no manager is returned.
    manager->initialize();
    return manager;
}

bool Supertonic3Manager::isAvailable() const {
    const std::lock_guard lock(mutex_);
    return loaded_.has_value();
}

void Supertonic3Manager::initialize() {
    // The whole load runs under the lock, so concurrent callers wait and the second one finds
    // loaded_ set.
    const std::lock_guard lock(mutex_);
    if (loaded_) {
        return;
    }
    auto store = std::make_shared<Supertonic3ModelStore>(storeOptions_);
    store->loadIfNeeded();
    // The store is loaded before the indexer path is read.
    auto processor = unicodeProcessor(store->unicodeIndexerURL());
    // Set only after the store and the processor both succeeded, so a throw above leaves the
    // manager unloaded.
    loaded_.emplace(Loaded{.store = store, .synthesizer = Supertonic3Synthesizer(store, std::move(processor))});
    logger_.info(concatenated(
        {"Supertonic-3 ready (compute units: ", platform::ml::description(storeOptions_.computeUnits), ")"}));
}

Supertonic3Manager::Result Supertonic3Manager::synthesize(const Request& request) const {
    const auto loaded = currentlyLoaded();
    // Checked before chunking. A negative but finite value is clamped to zero below, while NaN or
    // infinity is refused.
    if (!std::isfinite(request.silenceDuration)) {
        throw std::invalid_argument("Supertonic3 silence duration must be a finite number");
    }
    const auto chunks = chunksOf(request.text, request.language);
    if (chunks.empty()) {
        throw Supertonic3Error::emptyText();
    }
    const float gap = std::max(request.silenceDuration, 0.0F);
    // Built once, at the loaded store's sample rate, and reused between chunks.
    const std::vector<float> silence(
        static_cast<std::size_t>(Supertonic3LatentSampler::sampleCount(gap, loaded.store->config().ae.sampleRate)));
    Result result;
    for (std::size_t index = 0; index < chunks.size(); ++index) {
        const auto piece = loaded.synthesizer.infer({.text = chunks[index],
                                                     .language = request.language,
                                                     .style = request.style,
                                                     .totalSteps = request.totalSteps,
                                                     .speed = request.speed});
        // Silence goes only between chunks, so three chunks get two gaps and their duration gains
        // 2 × gap.
        if (index > 0) {
            result.samples.insert(result.samples.end(), silence.begin(), silence.end());
            result.duration += gap;
        }
        result.samples.insert(result.samples.end(), piece.samples.begin(), piece.samples.end());
        result.duration += piece.duration;
    }
    return result;
}

// Unloads the store before dropping it.
void Supertonic3Manager::cleanup() {
    const std::lock_guard lock(mutex_);
    if (loaded_) {
        loaded_->store->unload();
    }
    loaded_.reset();
}

int Supertonic3Manager::chunkLimit(std::string_view language) {
    const bool cjk =
        std::ranges::find(Supertonic3Constants::cjkLanguages, language) != Supertonic3Constants::cjkLanguages.end();
    // Only "ko" and "ja" take the shorter limit; every other code, including ones the processor
    // does not know, takes the Latin limit.
    return cjk ? Supertonic3Constants::maxChunkLengthCJK : Supertonic3Constants::maxChunkLengthLatin;
}

// A copy, so that the synthesis runs without the lock.
Supertonic3Manager::Loaded Supertonic3Manager::currentlyLoaded() const {
    const std::lock_guard lock(mutex_);
    if (!loaded_) {
        throw Supertonic3Error::notInitialized();
    }
    // Returns a copy of loaded_, which holds the store's shared pointer, so the caller keeps using
    // that state after the lock is released.
    return *loaded_;
}

// The chunker's chunks, cut further where the encoder could not take one whole.
std::vector<std::string> Supertonic3Manager::chunksOf(std::string_view text, std::string_view language) const {
    // The chunker cuts by character limit first, and the splitter then cuts again wherever a chunk
    // would not fit the encoder's fixed text length.
    auto split =
        Supertonic3ChunkSplitter::fitToEncoder(Supertonic3TextChunker::chunk(text, chunkLimit(language)), language);
    // Words too long for the encoder are kept in the chunks but are only partly spoken, so each
    // one is logged.
    for (const auto& word : split.overlongWords) {
        logger_.warning(
            concatenated({"A word does not fit the text encoder's ", std::to_string(Supertonic3Constants::textTFixed),
                          " positions; its end will not be spoken: ", word}));
    }
    return std::move(split.chunks);
}

} // namespace quorl
