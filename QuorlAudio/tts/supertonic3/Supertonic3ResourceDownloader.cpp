/*
 * Finds where the Supertonic-3 assets live and fetches them from the model hub when they are
 * missing. Both entry points derive the repository folder through cacheRoot and
 * repositoryDirectory and check the disk first, returning at once on a hit. Every hub call goes
 * through downloading, so hub failures surface as Supertonic3Error::downloadFailed.
 */
#include "QuorlAudio/tts/supertonic3/Supertonic3ResourceDownloader.hpp"

#include "QuorlAudio/foundation/AppLogger.hpp"
#include "QuorlAudio/models/ModelNamesSynthesis.hpp"
#include "QuorlAudio/models/RepositoryFiles.hpp"
#include "QuorlAudio/models/repo/Repo.hpp"
#include "QuorlAudio/tts/frontend/TtsCacheDirectory.hpp"
#include "QuorlAudio/tts/supertonic3/Supertonic3Error.hpp"
#include "platform/core/CancellationToken.hpp"
#include "platform/core/Concatenated.hpp"
#include "platform/sys/PathPresence.hpp"

#include <exception>
#include <functional>

namespace quorl::Supertonic3ResourceDownloader {
namespace {

namespace fs = std::filesystem;
using platform::core::concatenated;

constexpr const char* voiceStylesFolder = "voice_styles";

const AppLogger& logger() {
    static const AppLogger instance("Supertonic3ResourceDownloader");
    return instance;
}

// A given directory is used as it is; only the default root goes through
// TtsCacheDirectory::ensureModels.
fs::path cacheRoot(const std::optional<fs::path>& directory) {
    return directory ? *directory : TtsCacheDirectory::ensureModels();
}

fs::path repositoryDirectory(const fs::path& root) { return root / folderName(Repo::supertonic3); }

// Runs one hub download; any failure but cancellation becomes downloadFailed with the prefix and the cause.
void downloading(const std::string& prefix, const std::function<void()>& download) {
    // The mapping lambda prepends the prefix, so a voice failure reads "voice " plus the raw name
    // and a colon before the cause, while a model failure is the bare cause.
    RepositoryFiles::fetchWrapping(
        download, [&](const std::string& cause) { return Supertonic3Error::downloadFailed(prefix + cause); });
}

} // namespace

fs::path ensureModels(const std::optional<fs::path>& directory, const std::optional<std::string>& veVariant,
                      const ProgressHandler& progressHandler, ModelHub& hub) {
    const fs::path root = cacheRoot(directory);
    const fs::path repoDirectory = repositoryDirectory(root);
    // One missing file triggers a request for the whole repository with the variant, not just the
    // absent file. The folder is returned without a second presence check; a file the hub did not
    // deliver surfaces later as modelFileNotFound when the store loads.
    if (RepositoryFiles::allPresent(repoDirectory, ModelNames::Supertonic3::requiredFiles(veVariant))) {
        logger().info("Supertonic-3 assets found in cache at " + repoDirectory.string());
        return repoDirectory;
    }
    logger().info("Downloading Supertonic-3 CoreML assets from HuggingFace\u2026");
    downloading("",
                [&] { hub.download({.repo = Repo::supertonic3, .to = root, .variant = veVariant}, progressHandler); });
    return repoDirectory;
}

fs::path downloadVoiceStyle(Supertonic3Voice voice, const std::optional<fs::path>& directory,
                            const ProgressHandler& progressHandler, ModelHub& hub) {
    const fs::path repoDirectory = repositoryDirectory(cacheRoot(directory));
    const std::string raw(rawValue(voice));
    const std::string wanted = fileName(voice);
    const fs::path file = repoDirectory / wanted;
    if (platform::sys::isPresent(file)) {
        logger().info(concatenated({"Supertonic-3 voice ", raw, " found in cache"}));
        return file;
    }
    logger().info(concatenated({"Downloading Supertonic-3 voice ", raw, " from HuggingFace\u2026"}));
    downloading(concatenated({"voice ", raw, ": "}), [&] {
        // Only the voice_styles folder is requested, and the filter is true for every path other
        // than the wanted file name.
        hub.download(Repo::supertonic3, voiceStylesFolder, repoDirectory, progressHandler,
                     [&](const std::string& path) { return path != wanted; });
    });
    // The filtered download can succeed without delivering the file, so presence is checked again
    // and its absence becomes downloadFailed.
    if (!platform::sys::isPresent(file)) {
        throw Supertonic3Error::downloadFailed(concatenated({"voice ", raw, " missing after download"}));
    }
    return file;
}

Supertonic3VoiceStyle loadVoiceStyle(Supertonic3Voice voice, const std::optional<fs::path>& directory,
                                     const ProgressHandler& progressHandler, ModelHub& hub) {
    return Supertonic3VoiceStyle::load(downloadVoiceStyle(voice, directory, progressHandler, hub));
}

} // namespace quorl::Supertonic3ResourceDownloader
