/*
 * Ensures that the Kokoro synthesiser's files exist on disk. Whole repository sets, the variant's
 * models and the English G2P assets, go through ModelHub::download only after an all-present check
 * fails. Single files are resolved through ModelRegistry, fetched into memory by AssetDownloader
 * on the hub's session, and then written to their destination. Voice packs and the pinyin
 * dictionaries let every error propagate, while the lexicon, Jieba HMM and g2pW functions catch
 * std::exception, log it and answer none. Functions that take a directory read it as the models
 * root and otherwise fall back to the synthesis cache's Models folder.
 */
#include "QuorlAudio/tts/frontend/KokoroAneResourceDownloader.hpp"

#include "QuorlAudio/foundation/AppLogger.hpp"
#include "QuorlAudio/models/AssetDownloader.hpp"
#include "QuorlAudio/models/ModelNames.hpp"
#include "QuorlAudio/models/ModelRegistry.hpp"
#include "QuorlAudio/models/RepositoryFiles.hpp"
#include "QuorlAudio/tts/frontend/KokoroAneConstants.hpp"
#include "QuorlAudio/tts/frontend/KokoroAneError.hpp"
#include "QuorlAudio/tts/frontend/TtsCacheDirectory.hpp"
#include "platform/core/Concatenated.hpp"
#include "platform/sys/PathPresence.hpp"
#include "platform/text/WordCharacters.hpp"

#include <array>
#include <exception>
#include <set>
#include <string_view>
#include <system_error>

namespace quorl::KokoroAneResourceDownloader {
namespace {

namespace fs = std::filesystem;
using platform::core::concatenated;

// The shared English assets, the G2P bundles and the lexicon, live in this folder under the models
// root.
constexpr std::string_view kokoroFolder = "kokoro";
constexpr std::string_view lexiconFile = "us_lexicon_cache.json";

// One file fetched on its own: where it lands, where it comes from, and its name in messages.
struct SingleAsset {
    std::string_view name;
    // Appended after the remote sub-folder and a slash to form the path inside the remote
    // repository.
    std::string_view remoteName;
};

using KokoroAneConstants::g2pPinyinPhrasesFile;
using KokoroAneConstants::g2pPinyinPhrasesRemoteFile;
using KokoroAneConstants::g2pPinyinSingleFile;
using KokoroAneConstants::g2pPinyinSingleRemoteFile;
using KokoroAneConstants::g2pRemoteRepo;
using KokoroAneConstants::g2pRemoteSubdir;
using KokoroAneConstants::g2pSubdir;
using KokoroAneConstants::g2pwModelBundle;
using KokoroAneConstants::g2pwPolyphonicCharsFile;
using KokoroAneConstants::g2pwPolyphonicCharsRemoteFile;
using KokoroAneConstants::g2pwRemoteSubdir;
using KokoroAneConstants::g2pwSubdir;
using KokoroAneConstants::g2pwVocabFile;
using KokoroAneConstants::g2pwVocabRemoteFile;
using KokoroAneConstants::jiebaHmmEmitFile;
using KokoroAneConstants::jiebaHmmEmitRemoteFile;
using KokoroAneConstants::jiebaHmmStartFile;
using KokoroAneConstants::jiebaHmmStartRemoteFile;
using KokoroAneConstants::jiebaHmmTransFile;
using KokoroAneConstants::jiebaHmmTransRemoteFile;

// Fetched in this order from g2pRemoteSubdir into the repository's g2pSubdir; both are required.
constexpr std::array<SingleAsset, 2> mandarinG2PAssets{{
    {g2pPinyinPhrasesFile, g2pPinyinPhrasesRemoteFile},
    {g2pPinyinSingleFile, g2pPinyinSingleRemoteFile},
}};
// Fetched in order; the first one that fails stops the loop, and the ones already written stay for
// the next call.
constexpr std::array<SingleAsset, 3> jiebaHmmAssets{{
    {jiebaHmmStartFile, jiebaHmmStartRemoteFile},
    {jiebaHmmTransFile, jiebaHmmTransRemoteFile},
    {jiebaHmmEmitFile, jiebaHmmEmitRemoteFile},
}};
// Only the text files; the g2pW model bundle is never fetched here, only checked for.
constexpr std::array<SingleAsset, 2> g2pwTextAssets{{
    {g2pwVocabFile, g2pwVocabRemoteFile},
    {g2pwPolyphonicCharsFile, g2pwPolyphonicCharsRemoteFile},
}};

const AppLogger& logger() {
    static const AppLogger instance("KokoroAneResourceDownloader");
    return instance;
}

// The synthesis cache is only touched, through TtsCacheDirectory::ensure, when no directory is
// given.
fs::path baseDirectory(const std::optional<fs::path>& directory) {
    return directory ? *directory : TtsCacheDirectory::ensure() / modelsSubdirectory;
}

// create_directories also makes missing parents and throws std::filesystem::filesystem_error on
// failure, which the Jieba HMM and g2pW functions catch.
void createFolder(const fs::path& folder) {
    if (!platform::sys::isPresent(folder)) {
        fs::create_directories(folder);
    }
}

// Reads std::current_exception, so it only describes something when called inside a catch handler.
std::string describeCurrentError() { return platform::core::describe(std::current_exception()); }

// Fetches one file into memory and writes it in place in one step; returns its size in bytes.
std::size_t fetch(std::string_view repository, const std::string& remotePath, const fs::path& destination,
                  const std::string& description, const ModelHub& hub) {
    // The URL comes from the repository and the remote path; the size returned is used only for
    // the KB log lines.
    const auto url = ModelRegistry::resolveModel(repository, remotePath);
    const auto bytes = AssetDownloader::fetchData(url, description, hub.session(), logger());
    AssetDownloader::defaultDataWriter()(bytes, destination);
    return bytes.size();
}

std::string kilobytes(std::size_t bytes) { return std::to_string(bytes / 1024); }

void fetchAndReport(const SingleAsset& asset, std::string_view remoteFolder, const fs::path& folder,
                    std::string_view descriptionPrefix, const ModelHub& hub) {
    const std::string name(asset.name);
    // For a remote folder "zh" and a remote name "a.json" the remote path is "zh/a.json", always
    // in g2pRemoteRepo; the local file keeps asset.name, and the description is the prefix plus
    // that name.
    const auto size = fetch(g2pRemoteRepo, concatenated({remoteFolder, "/", asset.remoteName}), folder / name,
                            concatenated({descriptionPrefix, name}), hub);
    logger().info(concatenated({"Cached ", name, " (", kilobytes(size), " KB)"}));
}

} // namespace

fs::path ensureModels(KokoroAneVariant variant, const std::optional<fs::path>& directory,
                      const ProgressHandler& progressHandler, ModelHub& hub) {
    const auto base = baseDirectory(directory);
    const Repo repository = repo(variant);
    const auto repoDirectory = base / folderName(repository);
    const std::string logName(rawValue(variant));
    // With every required name present, the cache folder is returned at once and nothing touches
    // the network.
    if (RepositoryFiles::allPresent(repoDirectory, ModelNames::getRequiredModelNames(repository))) {
        logger().info(concatenated({"Kokoro models (", logName, ") found in cache at ", repoDirectory.string()}));
        return repoDirectory;
    }
    logger().info(concatenated({"Downloading Kokoro models (", logName, ") from HuggingFace..."}));
    // The hub writes below base / folderName(repository), which is repoDirectory, and throws if a
    // wanted name is still missing afterwards.
    hub.download({.repo = repository, .to = base}, progressHandler);
    return repoDirectory;
}

void ensureG2PAssets(const std::optional<fs::path>& directory, const ProgressHandler& progressHandler, ModelHub& hub) {
    const auto base = baseDirectory(directory);
    // Checked in the kokoro folder; the download of Repo::kokoro is asked for with the "g2p-only"
    // variant, and progress is passed straight through.
    if (RepositoryFiles::allPresent(base / kokoroFolder, ModelNames::G2P::requiredModels())) {
        return;
    }
    logger().info("Downloading shared kokoro G2P assets from HuggingFace...");
    hub.download({.repo = Repo::kokoro, .to = base, .variant = "g2p-only"}, progressHandler);
}

std::optional<fs::path> ensureEnglishLexicon(const std::optional<fs::path>& directory, ModelHub& hub) {
    // Everything, including folder creation and resolving the cache root, sits inside the try, so
    // any std::exception turns into a warning and none.
    try {
        const auto folder = baseDirectory(directory) / kokoroFolder;
        fs::create_directories(folder);
        const auto file = folder / lexiconFile;
        if (platform::sys::isPresent(file)) {
            return file;
        }
        const AssetDownloader::Descriptor descriptor{
            .description = std::string(lexiconFile),
            .remoteURL = ModelRegistry::resolveModel(g2pRemoteRepo, lexiconFile),
            .destinationURL = file,
            .skipIfExists = true,
            .transferMode = AssetDownloader::TransferMode::data(AssetDownloader::defaultDataWriter()),
        };
        return AssetDownloader::ensure(descriptor, hub.session(), logger());
    } catch (const std::exception&) {
        logger().warning(concatenated(
            {"English lexicon cache unavailable (", describeCurrentError(), ") \u2014 falling back to BART G2P only"}));
        return std::nullopt;
    }
}

fs::path ensureVoicePack(const std::string& voice, const fs::path& repoDirectory, KokoroAneVariant variant,
                         ModelHub& hub) {
    // Only letters, digits and underscores survive, so "../af_bella" becomes "af_bella" and the
    // name cannot add path segments.
    const std::string name = platform::text::keepingWordCharacters(voice);
    if (name.empty()) {
        throw KokoroAneError::downloadFailed("Invalid voice name: " + voice);
    }
    // With the name "af" this is "voices/af.bin" for variants that use the voices sub-folder, and
    // "af.bin" otherwise.
    const std::string relativePath = useVoicesSubdir(variant) ? concatenated({"voices/", name, ".bin"}) : name + ".bin";
    const auto local = repoDirectory / relativePath;
    if (platform::sys::isPresent(local)) {
        return local;
    }
    createFolder(local.parent_path());
    logger().info(concatenated({"Downloading voice pack '", name, "' (", rawValue(variant), ") from HuggingFace..."}));
    const Repo repository = repo(variant);
    const auto folder = subPath(repository);
    // The repository's sub-path, when it has one, is prefixed to the same relative path, so the
    // remote layout matches the local one below that prefix.
    const std::string remote = folder ? concatenated({*folder, "/", relativePath}) : relativePath;
    // Fetched from the variant's own remote repository, not the shared G2P one; errors propagate
    // because the voice is required.
    const auto size = fetch(remotePath(repository), remote, local, name + " voice pack", hub);
    logger().info(concatenated({"Downloaded voice pack '", name, "' (", kilobytes(size), " KB)"}));
    return local;
}

fs::path ensureMandarinG2P(const fs::path& repoDirectory, const ProgressHandler& /*progressHandler*/, ModelHub& hub) {
    const auto folder = repoDirectory / g2pSubdir;
    createFolder(folder);
    // Each file is checked separately, so a later call fetches only those still absent; any
    // failure propagates.
    for (const auto& asset : mandarinG2PAssets) {
        if (platform::sys::isPresent(folder / asset.name)) {
            continue;
        }
        logger().info(concatenated(
            {"Downloading Mandarin G2P asset '", asset.name, "' from ", g2pRemoteRepo, "/", g2pRemoteSubdir, "/..."}));
        fetchAndReport(asset, g2pRemoteSubdir, folder, "Mandarin G2P asset ", hub);
    }
    return folder;
}

std::optional<fs::path> ensureMandarinJiebaHmm(const fs::path& repoDirectory, ModelHub& hub) {
    const auto folder = repoDirectory / g2pSubdir;
    try {
        createFolder(folder);
    } catch (const std::exception&) {
        logger().warning("Could not create jieba HMM cache dir: " + describeCurrentError());
        return std::nullopt;
    }
    for (const auto& asset : jiebaHmmAssets) {
        if (platform::sys::isPresent(folder / asset.name)) {
            continue;
        }
        try {
            logger().info(concatenated(
                {"Downloading jieba HMM asset '", asset.name, "' from ", g2pRemoteRepo, "/", g2pRemoteSubdir, "/..."}));
            fetchAndReport(asset, g2pRemoteSubdir, folder, "jieba HMM asset ", hub);
        } catch (const std::exception&) {
            logger().warning(concatenated({"Jieba HMM asset '", asset.name, "' unavailable (", describeCurrentError(),
                                           "); HMM segmentation disabled."}));
            return std::nullopt;
        }
    }
    return folder;
}

std::optional<fs::path> ensureMandarinG2pw(const fs::path& repoDirectory, ModelHub& hub) {
    const auto folder = repoDirectory / g2pwSubdir;
    try {
        createFolder(folder);
    } catch (const std::exception&) {
        logger().info(
            concatenated({"g2pW assets unavailable (could not create cache dir: ", describeCurrentError(), ")"}));
        return std::nullopt;
    }
    // Same rules as the HMM tables: if any text file fails, the caller gets none and the log says
    // Mandarin G2P runs dictionary-only.
    for (const auto& asset : g2pwTextAssets) {
        if (platform::sys::isPresent(folder / asset.name)) {
            continue;
        }
        try {
            fetchAndReport(asset, g2pwRemoteSubdir, folder, "Mandarin g2pW asset ", hub);
        } catch (const std::exception&) {
            logger().info(concatenated({"g2pW asset '", asset.name, "' unavailable (", describeCurrentError(),
                                        ") \u2014 Mandarin G2P will run dict-only"}));
            return std::nullopt;
        }
    }
    // The bundle is only looked for; without it the text files stay on disk, but none is returned.
    const auto bundle = folder / g2pwModelBundle;
    if (!platform::sys::isPresent(bundle)) {
        logger().info(concatenated(
            {"g2pW CoreML bundle missing at ", bundle.string(), " \u2014 Mandarin G2P will run dict-only"}));
        return std::nullopt;
    }
    return folder;
}

} // namespace quorl::KokoroAneResourceDownloader
