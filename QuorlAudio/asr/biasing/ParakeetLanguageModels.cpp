/*
 * Fetches a Parakeet-style model set through the model hub, loads it and reads its vocabulary.
 * download works out the set folder, returns early when modelsExist finds the files, and otherwise
 * asks the hub to load the names from downloadNames, which makes it fetch them. load asks the hub
 * for the preprocessor, the chosen encoder, the decoder and any joint, checks that each one came
 * back, then parses the vocabulary. modelsRoot and setFolder make the hub's root and the folder
 * this code checks and reads point at the same files. downloadAndLoad runs download, then load.
 */
#include "QuorlAudio/asr/biasing/ParakeetLanguageModels.hpp"

#include "QuorlAudio/asr/batch/AsrModelsError.hpp"
#include "QuorlAudio/foundation/AppLogger.hpp"
#include "QuorlAudio/foundation/MLModelConfigurationUtils.hpp"
#include "QuorlAudio/models/ModelHub.hpp"
#include "platform/core/Concatenated.hpp"
#include "platform/sys/PathPresence.hpp"
#include "platform/sys/WholeFile.hpp"
#include "platform/text/DecimalInteger.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <limits>
#include <system_error>
#include <utility>
#include <vector>

namespace quorl {
namespace {

namespace fs = std::filesystem;
using platform::core::concatenated;
using platform::ml::ComputeUnits;
using platform::ml::ModelConfiguration;
using Family = ParakeetLanguageModelConfig;

// Each call builds a fresh logger under the family's category.
AppLogger logger(const Family& family) { return AppLogger(family.logCategory); }

// The full-precision encoder only when asked for and offered; the int8 (or only) one otherwise.
const std::string& chosenEncoder(const Family& family, bool useInt8Encoder) {
    // The fp32 encoder needs all three conditions: for example, useInt8Encoder false on a
    // two-encoder family that names an fp32 file. A two-encoder family with no fp32 file falls
    // back to encoderFile.
    if (family.hasBothEncoders && !useInt8Encoder && family.fp32EncoderFile) {
        return *family.fp32EncoderFile;
    }
    return family.encoderFile;
}

std::vector<std::string> downloadNames(const Family& family, const ParakeetLanguageModels::DownloadRequest& request) {
    // The order is preprocessor, decoder, chosen encoder, optionally the other encoder, then any
    // joint.
    std::vector<std::string> names{family.preprocessorFile, family.decoderFile};
    if (family.hasBothEncoders) {
        const std::string& chosen = chosenEncoder(family, request.useInt8Encoder);
        names.push_back(chosen);
        if (request.downloadBothEncoders && family.fp32EncoderFile) {
            // The second encoder is whichever one was not chosen: with int8 chosen, the fp32 file
            // is added.
            names.push_back(chosen == family.encoderFile ? *family.fp32EncoderFile : family.encoderFile);
        }
    } else {
        names.push_back(family.encoderFile);
    }
    if (family.jointFile) {
        names.push_back(*family.jointFile);
    }
    return names;
}

std::string encoderTag(const Family& family, bool useInt8Encoder) {
    if (!family.hasBothEncoders) {
        // Used only in the load log line.
        return "default";
    }
    return useInt8Encoder ? "int8" : "fp32";
}

// The models root that holds the set's folder: `folder` less the repository's folder name (which may span
// two levels) when it ends with it, else its parent.
fs::path modelsRoot(const fs::path& folder, const Family& family) {
    const fs::path name(folderName(family.repo));
    std::vector<fs::path> tail(name.begin(), name.end());
    fs::path root = folder.lexically_normal();
    // A trailing separator leaves an empty filename; dropping it lets the loop compare the last
    // real component.
    if (!root.has_filename()) {
        root = root.parent_path();
    }
    // Walks the name's components from the end. With a name "a/b", "/m/a/b" gives "/m", while
    // "/m/other" fails on "b" and gives "/m". A partial match such as "/m/b" also falls back to
    // the parent, "/m".
    for (auto part = tail.rbegin(); part != tail.rend(); ++part) {
        if (root.filename() != *part) {
            return folder.lexically_normal().parent_path();
        }
        root = root.parent_path();
    }
    return root;
}

ParakeetLanguageModels::Vocabulary arrayVocabulary(const nlohmann::json& document) {
    ParakeetLanguageModels::Vocabulary vocabulary;
    for (std::size_t id = 0; id < document.size(); ++id) {
        // Ids are array positions 0 to n-1; get<std::string> cannot throw because the caller
        // checked allStrings first.
        vocabulary.emplace(static_cast<int>(id), document[id].get<std::string>());
    }
    return vocabulary;
}

// Keys that are not decimal integers in the range of token ids are skipped.
ParakeetLanguageModels::Vocabulary objectVocabulary(const nlohmann::json& document) {
    ParakeetLanguageModels::Vocabulary vocabulary;
    for (const auto& [key, piece] : document.items()) {
        const auto id = platform::text::decimalInteger(key);
        // The id is range-checked before narrowing to int; when two keys give the same id, the one
        // later in the object's key order wins.
        if (id && *id >= std::numeric_limits<int>::min() && *id <= std::numeric_limits<int>::max()) {
            vocabulary.insert_or_assign(static_cast<int>(*id), piece.get<std::string>());
        }
    }
    return vocabulary;
}

bool allStrings(const nlohmann::json& document) {
    // Works on the values of both arrays and objects; an empty document passes, giving an empty
    // vocabulary.
    return std::all_of(document.begin(), document.end(), [](const nlohmann::json& value) { return value.is_string(); });
}

} // namespace

ModelConfiguration ParakeetLanguageModels::defaultConfiguration() {
    return MLModelConfigurationUtils::defaultConfiguration(ComputeUnits::cpuAndNeuralEngine);
}

fs::path ParakeetLanguageModels::defaultCacheDirectory(const Family& family) {
    return MLModelConfigurationUtils::defaultModelsDirectory(family.repo);
}

fs::path ParakeetLanguageModels::setFolder(const fs::path& directory, const Family& family) {
    // For example, "/m/other" gives "/m/" plus the repository's folder name, and a folder already
    // ending in that name gives itself.
    return modelsRoot(directory, family) / folderName(family.repo);
}

bool ParakeetLanguageModels::modelsExist(const fs::path& at, const Family& family) {
    std::vector<std::string> bundles{family.preprocessorFile, family.decoderFile};
    // A two-encoder family needs just one of its encoders; one without an fp32 file falls to the
    // else branch, where encoderFile is required.
    if (family.hasBothEncoders && family.fp32EncoderFile) {
        if (!platform::sys::isPresent(at / family.encoderFile) &&
            !platform::sys::isPresent(at / *family.fp32EncoderFile)) {
            return false;
        }
    } else {
        bundles.push_back(family.encoderFile);
    }
    if (family.jointFile) {
        bundles.push_back(*family.jointFile);
    }
    // Only checks presence; unlike download, it does not prove that the bundles load.
    return std::all_of(bundles.begin(), bundles.end(),
                       [&](const std::string& name) { return platform::sys::isPresent(at / name); }) &&
           platform::sys::isPresent(at / family.vocabularyFile);
}

fs::path ParakeetLanguageModels::download(const Family& family, const DownloadRequest& request, const ModelHub& hub) {
    // With `to` absent the default cache directory is used, and either way it is mapped to the set
    // folder.
    const fs::path folder = setFolder(request.to ? *request.to : defaultCacheDirectory(family), family);
    logger(family).info(concatenated({"Preparing ", family.displayName, " models at: ", folder.string()}));
    if (request.force) {
        // remove_all returns quietly when the folder is missing and throws filesystem_error on
        // failure; force then always fetches, whatever modelsExist would say.
        fs::remove_all(folder);
    } else if (modelsExist(folder, family)) {
        logger(family).info(concatenated({family.displayName, " models already present at: ", folder.string()}));
        return folder;
    }
    // The loaded models are dropped: loading serves to fetch the set and to prove that it loads.
    hub.loadModels({.repo = family.repo,
                    .modelNames = downloadNames(family, request),
                    .directory = modelsRoot(folder, family),
                    .computeUnits = ComputeUnits::cpuAndNeuralEngine},
                   request.progressHandler);
    logger(family).info(concatenated({"Successfully downloaded ", family.displayName, " models"}));
    return folder;
}

ParakeetLanguageModels ParakeetLanguageModels::load(const fs::path& from, const Family& family,
                                                    const LoadRequest& request, const ModelHub& hub) {
    // Mapping again is harmless for a folder that download returned, since setFolder gives such a
    // folder back unchanged.
    const fs::path folder = setFolder(from, family);
    logger(family).info(concatenated({"Loading ", family.displayName, " models from: ", folder.string()}));
    // Only the configuration's compute units reach the hub; the whole configuration is stored in
    // the set.
    const ModelConfiguration configuration = request.configuration.value_or(defaultConfiguration());
    const std::string& encoderFile = chosenEncoder(family, request.useInt8Encoder);
    // Only the chosen encoder is loaded, even when both are on disk.
    std::vector<std::string> names{family.preprocessorFile, encoderFile, family.decoderFile};
    if (family.jointFile) {
        names.push_back(*family.jointFile);
    }
    auto models = hub.loadModels({.repo = family.repo,
                                  .modelNames = names,
                                  .directory = modelsRoot(folder, family),
                                  .computeUnits = configuration.computeUnits},
                                 request.progressHandler);
    ParakeetLanguageModels set{.preprocessor = models[family.preprocessorFile],
                               .encoder = models[encoderFile],
                               .decoder = models[family.decoderFile],
                               .configuration = configuration,
                               .blankId = family.blankId};
    // The three core models are checked before the joint, so a missing core model is reported
    // first.
    if (!set.preprocessor || !set.encoder || !set.decoder) {
        throw AsrModelsError::loadingFailed(concatenated(
            {"Failed to load ", family.displayName, " models (preprocessor, encoder, or decoder missing)"}));
    }
    if (family.jointFile) {
        set.joint = models[*family.jointFile];
        if (!set.joint) {
            throw AsrModelsError::loadingFailed(concatenated({"Failed to load ", family.displayName, " joint model"}));
        }
    }
    logger(family).info(concatenated({"Loaded preprocessor, encoder (", encoderTag(family, request.useInt8Encoder),
                                      "), decoder", set.joint ? ", and joint" : ""}));
    // The vocabulary is read from the set folder, not from the models root given to the hub.
    set.vocabulary = loadVocabulary(folder, family);
    logger(family).info(concatenated({"Successfully loaded ", family.displayName, " models with ",
                                      std::to_string(set.vocabulary.size()), " tokens"}));
    return set;
}

ParakeetLanguageModels ParakeetLanguageModels::downloadAndLoad(const std::optional<fs::path>& to, const Family& family,
                                                               const LoadRequest& request, const ModelHub& hub) {
    // Passing load's encoder choice makes the encoder that is fetched the one that load then asks
    // for.
    const fs::path folder = download(family,
                                     {.to = to,
                                      .useInt8Encoder = request.useInt8Encoder,
                                      .downloadBothEncoders = false,
                                      .force = false,
                                      .progressHandler = request.progressHandler},
                                     hub);
    return load(folder, family, request, hub);
}

ParakeetLanguageModels::Vocabulary ParakeetLanguageModels::loadVocabulary(const fs::path& from, const Family& family) {
    const fs::path path = from / family.vocabularyFile;
    if (!platform::sys::isPresent(path)) {
        throw AsrModelsError::modelNotFound("vocab.json", path);
    }
    // With exceptions off, malformed JSON parses to a discarded value, which is neither array nor
    // object, so it ends in the format error below instead of a parse exception.
    const auto document = nlohmann::json::parse(platform::sys::wholeFile(path), nullptr, false);
    Vocabulary vocabulary;
    // Any element that is not a string, as in ["a", 1], rejects the whole file.
    if (document.is_array() && allStrings(document)) {
        vocabulary = arrayVocabulary(document);
    } else if (document.is_object() && allStrings(document)) {
        vocabulary = objectVocabulary(document);
    } else {
        throw AsrModelsError::loadingFailed("Failed to parse vocab.json - expected array or dictionary format");
    }
    logger(family).info(concatenated({"Loaded ", family.displayName, " vocabulary with ",
                                      std::to_string(vocabulary.size()), " tokens from ", path.string()}));
    return vocabulary;
}

} // namespace quorl
