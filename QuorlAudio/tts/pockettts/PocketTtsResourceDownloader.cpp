/*
 * Makes sure the PocketTTS language pack, the Mimi encoder and shipped voice files are in the
 * local model cache, fetching whatever is missing through a ModelHub. ensureModels treats a pack
 * as cached when every required file for the selected precision and placement is present, and then
 * only backfills bos_before_voice.bin. Otherwise it downloads the whole language subdirectory with
 * a skip filter, deletes the flow-LM step model of the other precision, and checks for the state
 * model when the stateful placement is chosen. ensureVoice loads a voice from disk, or fetches it
 * first and deletes the fetched file if it does not load. All logging goes through one shared
 * logger.
 */
#include "QuorlAudio/tts/pockettts/PocketTtsResourceDownloader.hpp"

#include "QuorlAudio/foundation/AppLogger.hpp"
#include "QuorlAudio/models/AssetDownloader.hpp"
#include "QuorlAudio/models/ModelNamesSynthesis.hpp"
#include "QuorlAudio/models/ModelRegistry.hpp"
#include "QuorlAudio/models/RepositoryFiles.hpp"
#include "QuorlAudio/tts/frontend/TtsCacheDirectory.hpp"
#include "QuorlAudio/tts/pockettts/PocketTTSError.hpp"
#include "QuorlAudio/tts/pockettts/PocketTtsConstants.hpp"
#include "QuorlAudio/tts/pockettts/PocketTtsConstantsLoader.hpp"
#include "platform/core/CancellationToken.hpp"
#include "platform/core/Concatenated.hpp"
#include "platform/sys/AtomicWrite.hpp"
#include "platform/sys/FileRemoval.hpp"
#include "platform/sys/PathPresence.hpp"
#include "platform/text/WordCharacters.hpp"

#include <cstdint>
#include <exception>
#include <set>
#include <string>
#include <system_error>
#include <vector>

namespace quorl::PocketTtsResourceDownloader {
namespace {

namespace fs = std::filesystem;
namespace names = ModelNames::PocketTTS;
using platform::core::concatenated;

constexpr std::string_view repositoryFolderName = "pocket-tts";
constexpr std::string_view bosBeforeVoiceFile = "bos_before_voice.bin";
// The 1024 floats the constants loader accepts; any other body is an error page or a cut transfer.
constexpr std::size_t bosBeforeVoiceBytes = 1024 * sizeof(float);

// Built once on first use; C++11 makes that first initialisation thread-safe, so every call shares
// one instance.
const AppLogger& logger() {
    static const AppLogger instance("PocketTtsResourceDownloader");
    return instance;
}

// Resolves a path inside the repository against the remote location of the pocketTts repository.
platform::net::Url hubURL(const std::string& repositoryPath) {
    return ModelRegistry::resolveModel(remotePath(Repo::pocketTts), repositoryPath);
}

std::vector<std::uint8_t> fetchFile(const platform::net::Url& url, const std::string& description,
                                    const ModelHub& hub) {
    return AssetDownloader::fetchData(url, description, hub.session(), logger());
}

// With an explicit directory the cache is "<directory>/<defaultModelsSubdirectory>/pocket-tts";
// without one it is the shared TTS models folder plus "pocket-tts".
fs::path repositoryFolder(const std::optional<fs::path>& directory) {
    const auto models =
        directory ? *directory / PocketTtsConstants::defaultModelsSubdirectory : TtsCacheDirectory::ensureModels();
    return models / repositoryFolderName;
}

std::string constantsPath(PocketTtsLanguage language, std::string_view file) {
    return concatenated({repoSubdirectory(language), "/", names::constantsBinDir, "/", file});
}

// Compares whole '/'-separated segments, so "constants_bin" does not match "constants". Because
// the loop runs while start <= size, the empty segment after a trailing '/' is checked too, and a
// missing '/' (npos) is clamped to the end of the path.
bool hasComponent(std::string_view path, std::string_view component) {
    std::size_t start = 0;
    while (start <= path.size()) {
        const std::size_t end = std::min(path.find('/', start), path.size());
        if (path.substr(start, end - start) == component) {
            return true;
        }
        start = end + 1;
    }
    return false;
}

// Folder metadata, reference audio, uncompiled packages and the raw "constants" export are never fetched.
bool shouldSkipAsset(const std::string& path) {
    // With no '/', rfind gives npos and npos + 1 wraps to 0, so the whole path is taken as its
    // last segment.
    const std::string_view last = std::string_view(path).substr(path.rfind('/') + 1);
    return last == ".DS_Store" || last == "verify.wav" || last.ends_with(".mlpackage") ||
           path.find(".mlpackage/") != std::string::npos || hasComponent(path, "constants");
}

void removeUnusedFlowlmVariant(const fs::path& languageRoot, PocketTtsPrecision keeping) {
    // Only two precisions exist here, so the variant to delete is simply the one not kept.
    const auto other = keeping == PocketTtsPrecision::int8 ? PocketTtsPrecision::fp16 : PocketTtsPrecision::int8;
    const std::string name(names::flowlmStepFile(other));
    if (!platform::sys::isPresent(languageRoot / name)) {
        return;
    }
    // The non-throwing overload means a failed removal is only logged, and the download still
    // counts as a success.
    std::error_code error;
    fs::remove_all(languageRoot / name, error);
    if (error) {
        logger().warning(concatenated({"Failed to remove unused PocketTTS variant ", name, ": ", error.message()}));
    } else {
        logger().info("Removed unused PocketTTS variant on disk: " + name);
    }
}

void ensureBosBeforeVoice(PocketTtsLanguage language, const fs::path& languageRoot, const ModelHub& hub) {
    const auto target = languageRoot / names::constantsBinDir / bosBeforeVoiceFile;
    // An existing file is trusted as it is, with no size check; only an absent file is fetched.
    if (platform::sys::isPresent(target)) {
        return;
    }
    // This throwing overload's filesystem error is caught as a std::exception by
    // backfillBosBeforeVoice and becomes a warning.
    fs::create_directories(target.parent_path());
    const auto url = hubURL(constantsPath(language, bosBeforeVoiceFile));
    const std::string languageName(rawValue(language));
    logger().info(concatenated({"Backfilling bos_before_voice.bin for cached ", languageName, " pack..."}));
    const std::string description = concatenated({bosBeforeVoiceFile, " (", languageName, ")"});
    const auto body = fetchFile(url, description, hub);
    // The check runs before anything is written, so a body of the wrong size never reaches disk.
    // With 4-byte floats, the expected size is 4096 bytes.
    if (body.size() != bosBeforeVoiceBytes) {
        throw PocketTTSError::downloadFailed(concatenated({description, " has ", std::to_string(body.size()),
                                                           " bytes instead of ", std::to_string(bosBeforeVoiceBytes)}));
    }
    platform::sys::writeAtomically(body, target);
    logger().info(concatenated({"Wrote bos_before_voice.bin (", std::to_string(body.size()), " bytes)"}));
}

void backfillBosBeforeVoice(PocketTtsLanguage language, const fs::path& languageRoot, const ModelHub& hub) {
    try {
        ensureBosBeforeVoice(language, languageRoot, hub);
    } catch (const platform::core::CancellationError&) {
        throw;
    } catch (const std::exception&) {
        logger().warning(concatenated({"Failed to backfill bos_before_voice.bin for ", rawValue(language), ": ",
                                       platform::core::describe(std::current_exception()),
                                       ". Cloned-voice v1 prefill will fail until this file is available; shipped "
                                       "snapshot voices are unaffected."}));
    }
}

// Runs only after a fresh download. A cached pack passes through requiredModels instead.
void requireStateModel(const fs::path& languageRoot) {
    const auto bundle = languageRoot / names::pocketStateFile;
    if (!platform::sys::isPresent(bundle)) {
        throw PocketTTSError::modelNotFound(
            concatenated({"pocket_state.mlmodelc is required for the `.aneState` placement but is not published "
                          "upstream. Install the multifunction artifact (pocket_flowlm_mf_state.mlmodelc) at ",
                          bundle.string(), "."}));
    }
}

// The local file name doubles as the remote file name. The body is written unchecked, and
// loadDownloadedVoice is what validates it.
void downloadVoice(const std::string& name, PocketTtsLanguage language, const fs::path& local, const ModelHub& hub) {
    const std::string fileName = local.filename().string();
    const auto url = hubURL(constantsPath(language, fileName));
    const std::string languageName(rawValue(language));
    logger().info(
        concatenated({"Downloading voice '", name, "' for ", languageName, " from HuggingFace (", fileName, ")..."}));
    const auto body = fetchFile(url, concatenated({name, " voice prompt (", languageName, ")"}), hub);
    platform::sys::writeAtomically(body, local);
    logger().info(concatenated({"Downloaded voice '", name, "' (", std::to_string(body.size() / 1024), " KB)"}));
}

// A fetched voice that does not load is deleted, so that a corrected file on the hub is picked up next time.
PocketTtsVoiceData loadDownloadedVoice(std::string_view voice, const fs::path& languageRoot, const fs::path& local) {
    // The exception is rethrown unchanged after the file is deleted, so callers see the loader's
    // own error.
    try {
        return PocketTtsConstantsLoader::loadVoice(voice, languageRoot);
    } catch (...) {
        platform::sys::removeIgnoringFailure(local);
        throw;
    }
}

} // namespace

fs::path ensureModels(const PocketTtsModelSelection& selection, const ProgressHandler& progressHandler, ModelHub& hub) {
    const auto repository = repositoryFolder(selection.directory);
    const auto languageRoot = repository / repoSubdirectory(selection.language);
    const std::string languageName(rawValue(selection.language));
    const std::string precisionName(description(selection.precision));
    // This cache hit skips both the precision cleanup and requireStateModel. A missing bos file
    // does not make the pack count as incomplete.
    if (RepositoryFiles::allPresent(languageRoot, names::requiredModels(selection.precision, selection.placement))) {
        logger().info(concatenated({"PocketTTS ", languageName, " (", precisionName, ") models found in cache"}));
        backfillBosBeforeVoice(selection.language, languageRoot, hub);
        return languageRoot;
    }
    logger().info(concatenated({"Downloading PocketTTS ", languageName, " (", precisionName,
                                ") language pack from HuggingFace (", repoSubdirectory(selection.language), ")..."}));
    // The subdirectory is mirrored under `repository`, so its files land under languageRoot.
    // shouldSkipAsset keeps out metadata, reference audio, .mlpackage sources and any "constants"
    // segment.
    hub.download(Repo::pocketTts, repoSubdirectory(selection.language), repository, progressHandler, shouldSkipAsset);
    // Runs only after a download, so a pack that is already cached keeps both variants if both are
    // present.
    removeUnusedFlowlmVariant(languageRoot, selection.precision);
    if (selection.placement == PocketTtsModelPlacement::aneState) {
        requireStateModel(languageRoot);
    }
    return languageRoot;
}

fs::path ensureMimiEncoder(const std::optional<fs::path>& directory, ModelHub& hub) {
    const auto repository = repositoryFolder(directory);
    const auto encoder = repository / names::mimiEncoderFile;
    // Only the presence of the encoder is checked, not whether the bundle is complete.
    if (platform::sys::isPresent(encoder)) {
        logger().info("Mimi encoder found in cache");
        return encoder;
    }
    // The folder must exist before the download. On the cached path above it may never have been
    // created.
    fs::create_directories(repository);
    logger().info("Downloading Mimi encoder for voice cloning...");
    hub.download(Repo::pocketTts, std::string(names::mimiEncoderFile), repository);
    // The download can return normally without producing the encoder, so it is checked again here.
    if (!platform::sys::isPresent(encoder)) {
        throw PocketTTSError::downloadFailed("Failed to download Mimi encoder model");
    }
    return encoder;
}

PocketTtsVoiceData ensureVoice(std::string_view voice, PocketTtsLanguage language, const fs::path& languageRoot,
                               ModelHub& hub) {
    // The cleaned name forms the file name, while the loader still receives the caller's original
    // `voice`.
    const std::string name = platform::text::keepingWordCharacters(voice);
    // A name with no word characters left, for example "../", is rejected before any path is built
    // from it.
    if (name.empty()) {
        throw PocketTTSError::processingFailed(concatenated({"Invalid voice name: ", voice}));
    }
    const auto local = languageRoot / names::constantsBinDir / (name + ".safetensors");
    if (platform::sys::isPresent(local)) {
        // A cached file that fails to load is not deleted. Only freshly fetched files get that
        // treatment.
        return PocketTtsConstantsLoader::loadVoice(voice, languageRoot);
    }
    downloadVoice(name, language, local, hub);
    return loadDownloadedVoice(voice, languageRoot, local);
}

} // namespace quorl::PocketTtsResourceDownloader
