/*
 * Makes sure the StyleTTS2 model bundles, the bucket bundles, the lexicon file and the G2P assets
 * are present in the local cache, downloading through a ModelHub whatever is missing. Each
 * function first checks the files on disk and returns early when they are present. Fetch failures
 * other than cancellation are rethrown as downloadFailed, with a prefix naming what was being
 * fetched.
 */
#include "QuorlAudio/tts/styletts2/StyleTTS2ResourceDownloader.hpp"

#include "QuorlAudio/foundation/AppLogger.hpp"
#include "QuorlAudio/models/AssetDownloader.hpp"
#include "QuorlAudio/models/ModelNames.hpp"
#include "QuorlAudio/models/ModelRegistry.hpp"
#include "QuorlAudio/models/RepositoryFiles.hpp"
#include "QuorlAudio/tts/frontend/TtsCacheDirectory.hpp"
#include "QuorlAudio/tts/styletts2/StyleTTS2Error.hpp"
#include "platform/core/Concatenated.hpp"
#include "platform/sys/PathPresence.hpp"

#include <exception>
#include <set>
#include <string>
#include <vector>

namespace quorl::StyleTTS2ResourceDownloader {
namespace {

namespace fs = std::filesystem;
using platform::core::concatenated;

constexpr const char* lexiconFile = "us_lexicon_cache.json";

const AppLogger& logger() {
    static const AppLogger instance("StyleTTS2ResourceDownloader");
    return instance;
}

// An explicit directory is used as given; otherwise the synthesis cache's models folder is used.
fs::path cacheRoot(const std::optional<fs::path>& directory) {
    return directory ? *directory : TtsCacheDirectory::ensureModels();
}

// Runs a fetch; any failure but cancellation becomes downloadFailed with the prefix and the cause.
template <class Fetch> void wrappingFailures(const std::string& prefix, Fetch fetch) {
    // The prefix is joined to the cause, giving messages such as "bucket T=N bundle X — cause".
    RepositoryFiles::fetchWrapping(
        fetch, [&](const std::string& cause) { return StyleTTS2Error::downloadFailed(prefix + cause); });
}

} // namespace

fs::path ensureDefaultModels(const std::optional<fs::path>& directory, const ProgressHandler& progressHandler,
                             ModelHub& hub) {
    // The repository downloads into root and the models land in root's styletts2 folder, which is
    // returned. After a download the folder's contents are not checked again.
    const auto root = cacheRoot(directory);
    const auto folder = root / folderName(Repo::styletts2);
    if (RepositoryFiles::allPresent(folder, ModelNames::StyleTTS2::requiredModels())) {
        logger().info("StyleTTS2 default models found in cache at " + folder.string());
        return folder;
    }
    logger().info("Downloading StyleTTS2 LibriTTS models (iteration_3) from HuggingFace\u2026");
    wrappingFailures("", [&] { hub.download({.repo = Repo::styletts2, .to = root}, progressHandler); });
    return folder;
}

void ensureBucket(int forT, const fs::path& folder, ModelHub& hub) {
    const auto names = ModelNames::StyleTTS2::bucketModels(forT);
    // A count with no bucket bundle names fails before any file is checked.
    if (names.empty()) {
        throw StyleTTS2Error::noBucketAvailable(forT);
    }
    const auto missing = RepositoryFiles::missingNames(folder, names);
    if (missing.empty()) {
        return;
    }
    const auto size = std::to_string(forT);
    logger().info(
        concatenated({"Fetching StyleTTS2 bucket T=", size, " (", std::to_string(missing.size()), " bundles)"}));
    // Only the missing bundles are fetched, one at a time. If one fails, the bundles fetched
    // before it stay on disk for the next call.
    for (const auto& name : missing) {
        wrappingFailures(concatenated({"bucket T=", size, " bundle ", name, " \u2014 "}),
                         [&] { hub.download(Repo::styletts2, name, folder); });
    }
}

fs::path ensureLexiconCache(ModelHub& hub) {
    // Always uses the default models folder, whatever directory the store or manager was given,
    // and creates it first.
    const auto folder = TtsCacheDirectory::ensureModels() / folderName(Repo::kokoro);
    fs::create_directories(folder);
    if (platform::sys::isPresent(folder / lexiconFile)) {
        return folder;
    }
    wrappingFailures(concatenated({lexiconFile, ": "}), [&] {
        const AssetDownloader::Descriptor descriptor{
            .description = lexiconFile,
            .remoteURL = ModelRegistry::resolveModel(remotePath(Repo::kokoro), lexiconFile),
            .destinationURL = folder / lexiconFile,
            .skipIfExists = true,
            .transferMode = AssetDownloader::TransferMode::data(AssetDownloader::defaultDataWriter()),
        };
        AssetDownloader::ensure(descriptor, hub.session(), logger());
    });
    return folder;
}

void ensureG2PAssets(const std::optional<fs::path>& directory, const ProgressHandler& progressHandler, ModelHub& hub) {
    const auto root = cacheRoot(directory);
    // Presence is checked in the kokoro folder under the chosen root; only the g2p-only variant is
    // downloaded.
    if (RepositoryFiles::allPresent(root / folderName(Repo::kokoro), ModelNames::G2P::requiredModels())) {
        return;
    }
    logger().info("Downloading kokoro G2P assets (g2p-only variant) from HuggingFace\u2026");
    wrappingFailures("kokoro G2P assets: ",
                     [&] { hub.download({.repo = Repo::kokoro, .to = root, .variant = "g2p-only"}, progressHandler); });
}

} // namespace quorl::StyleTTS2ResourceDownloader
