/*
 * Exercises the CTC model set used for vocabulary biasing: two compiled bundles (mel spectrogram
 * and audio encoder) plus a vocab.json map from ids to pieces, fetched through a model hub into a
 * per-repository folder and loaded by a scripted kernel. The fixture either puts files on a
 * loopback hub (serve) or writes them straight into the cache folder (cache). Tests then read the
 * hub's requests, the kernel's recorded loads and the "CtcModels" log lines to see what download,
 * load, downloadAndLoad and loadDirect did. The last test ties the set to custom vocabulary terms
 * through loadWithCtcTokens.
 */
#include "QuorlAudio/asr/batch/AsrModelsError.hpp"
#include "QuorlAudio/asr/biasing/CtcModels.hpp"
#include "QuorlAudio/asr/biasing/CustomVocabularyContext.hpp"
#include "QuorlAudio/models/DownloadError.hpp"
#include "tests/QuorlAudio/models/ModelHubTest.hpp"
#include "tests/support/ErrorText.hpp"
#include "tests/support/LoopbackHub.hpp"
#include "tests/support/ScriptedKernel.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace quorl {
namespace {

namespace fs = std::filesystem;
using platform::ml::ComputeUnits;
using platform::sys::LogType;
using testsupport::errorText;

// Keys are read as integer ids, so "+2" becomes id 2 and the non-numeric "x" is dropped. Loading
// therefore yields the three tokens 0, 1 and 2 that later tests expect.
constexpr const char* vocabularyText = R"({"0": "<unk>", "1": "\u2581a", "+2": "b", "x": "c"})";
constexpr const char* tokenizerText = R"({"model": {"type": "BPE", "vocab": {"<unk>": 0, "\u2581": 3, "a": 4,
    "\u2581a": 1, "b": 2}, "merges": ["\u2581 a"]}})";

// Nothing is cached or served until a test calls serve or cache, so each test chooses whether the
// set must come from the hub or is already on disk.
class CtcModelsTest : public testing::ModelHubTest {
protected:
    // The set always lives in the repository's folder under the models root, whatever target a
    // caller passes, as the renamed-target test shows.
    static fs::path folderOf(CtcModelVariant variant) { return modelsRoot() / folderName(quorl::repo(variant)); }

    // Puts both bundles and both JSON files on the loopback hub only. The cache folder stays
    // empty, so the next call must fetch. A test can pass its own vocabulary text in place of the
    // default.
    void serve(CtcModelVariant variant, const std::string& vocabulary = vocabularyText) {
        for (const auto* name : {"MelSpectrogram.mlmodelc", "AudioEncoder.mlmodelc"}) {
            putBundle(quorl::repo(variant), name, kernel.name());
        }
        hub.putFile(remotePath(quorl::repo(variant)), "vocab.json", vocabulary);
        hub.putFile(remotePath(quorl::repo(variant)), "tokenizer.json", tokenizerText);
    }

    // Writes the bundles, and vocab.json unless told not to, straight into the set folder without
    // touching the hub. No tokenizer.json is written here.
    void cache(CtcModelVariant variant, bool withVocabulary = true) {
        for (const auto* name : {"MelSpectrogram.mlmodelc", "AudioEncoder.mlmodelc"}) {
            cacheBundle(folderOf(variant), name, kernel.name());
        }
        if (withVocabulary) {
            writeFile(folderOf(variant) / "vocab.json", vocabularyText);
        }
    }

    // Only lines logged under the "CtcModels" category, in the order they were logged.
    std::vector<std::string> modelSetLines() const { return testing::logLines(sink, "CtcModels"); }

    // Requires exactly one matching line, so a message logged twice fails the check.
    bool logged(const std::string& line) const { return std::ranges::count(modelSetLines(), line) == 1; }

    testsupport::ScriptedKernel kernel{"ctc-models"};
};

TEST_F(CtcModelsTest, VariantsNameTheirRepositories) {
    // Raw values match case-sensitively: "CTC110M" and the bare "ctc" below map to nullopt.
    EXPECT_EQ(platform::core::fromRawValue<CtcModelVariant>("ctc110m"), CtcModelVariant::ctc110m);
    EXPECT_EQ(platform::core::fromRawValue<CtcModelVariant>("ctc06b"), CtcModelVariant::ctc06b);
    for (const std::string other : {"CTC110M", "ctc", ""}) {
        EXPECT_EQ(platform::core::fromRawValue<CtcModelVariant>(other), std::nullopt) << other;
    }
    // allCases lists ctc110m before ctc06b.
    const auto all = platform::core::allCases<CtcModelVariant>();
    EXPECT_EQ(std::vector(all.begin(), all.end()),
              (std::vector<CtcModelVariant>{CtcModelVariant::ctc110m, CtcModelVariant::ctc06b}));
    EXPECT_EQ(rawValue(CtcModelVariant::ctc06b), "ctc06b");
    EXPECT_EQ(displayName(CtcModelVariant::ctc110m), "Parakeet CTC 110M (hybrid)");
    EXPECT_EQ(displayName(CtcModelVariant::ctc06b), "Parakeet CTC 0.6B (pure)");
    EXPECT_EQ(rawValue(quorl::repo(CtcModelVariant::ctc110m)), "ZirazEvavirivi/parakeet-ctc-110m-coreml");
    EXPECT_EQ(rawValue(quorl::repo(CtcModelVariant::ctc06b)), "ZirazEvavirivi/parakeet-ctc-0.6b-coreml");
    // The default cache directory is the repository's folder under the models root.
    EXPECT_EQ(CtcModels::defaultCacheDirectory(CtcModelVariant::ctc06b), modelsRoot() / "parakeet-ctc-0.6b-coreml");
    // The defaults are the neural engine with the CPU, and low-precision accumulation allowed on
    // the GPU.
    const auto configuration = CtcModels::defaultConfiguration();
    EXPECT_EQ(configuration.computeUnits, ComputeUnits::cpuAndNeuralEngine);
    EXPECT_TRUE(configuration.allowLowPrecisionAccumulationOnGPU);
}

TEST_F(CtcModelsTest, DownloadsFromTheHubAndLoadsWithTheVocabulary) {
    serve(CtcModelVariant::ctc06b);
    const fs::path folder = folderOf(CtcModelVariant::ctc06b);

    // Nothing is cached, so downloadAndLoad fetches first and then loads from the same folder.
    const auto models = CtcModels::downloadAndLoad(std::nullopt, CtcModelVariant::ctc06b, modelHub);

    EXPECT_TRUE(CtcModels::modelsExist(folder));
    EXPECT_TRUE(fs::exists(folder / "tokenizer.json"));
    // Two distinct handles must come back, one for each bundle.
    ASSERT_TRUE(models.melSpectrogram && models.encoder);
    EXPECT_NE(models.melSpectrogram, models.encoder);
    EXPECT_EQ(models.variant, CtcModelVariant::ctc06b);
    EXPECT_EQ(models.configuration.computeUnits, ComputeUnits::cpuAndNeuralEngine);
    // Three entries: "+2" is read as 2 and "x" is dropped.
    EXPECT_EQ(models.vocabulary, (CtcModels::Vocabulary{{0, "<unk>"}, {1, "\u2581a"}, {2, "b"}}));
    // Every recorded load used the default compute units and a bundle inside the set folder.
    for (const auto& load : kernel.loads()) {
        EXPECT_EQ(load.configuration.computeUnits, ComputeUnits::cpuAndNeuralEngine);
        EXPECT_EQ(load.bundlePath.parent_path(), folder);
    }
    // The first and last log lines frame the run, and each check in between demands exactly one
    // occurrence.
    EXPECT_EQ(modelSetLines().front(), "Preparing CTC models (Parakeet CTC 0.6B (pure)) at: " + folder.string());
    EXPECT_TRUE(logged("Successfully downloaded CTC models (Parakeet CTC 0.6B (pure))"));
    EXPECT_TRUE(logged("Loading CTC models (Parakeet CTC 0.6B (pure)) from: " + folder.string()));
    EXPECT_TRUE(logged("Loaded CTC vocabulary with 3 tokens from " + (folder / "vocab.json").string()));
    EXPECT_EQ(modelSetLines().back(), "Successfully loaded CTC models (Parakeet CTC 0.6B (pure)) and vocabulary");
}

// With the bundles and vocabulary already cached, download returns the folder without a hub
// request and without loading any bundle.
TEST_F(CtcModelsTest, APresentSetIsNeitherFetchedNorLoaded) {
    cache(CtcModelVariant::ctc110m);
    const fs::path folder = folderOf(CtcModelVariant::ctc110m);

    EXPECT_EQ(CtcModels::download({.variant = CtcModelVariant::ctc110m}, modelHub), folder);

    EXPECT_TRUE(logged("CTC models already present at: " + folder.string()));
    EXPECT_TRUE(hub.requests().empty());
    EXPECT_TRUE(kernel.loads().empty());
}

// A target whose name differs from the repository folder is replaced by the repository folder
// under the same parent. The given path is never created, and download, downloadAndLoad and load
// all resolve to the repository folder.
TEST_F(CtcModelsTest, ATargetNamedOtherwiseUsesTheRepositoryFolderBesideItThroughout) {
    serve(CtcModelVariant::ctc110m);
    const fs::path given = modelsRoot() / "mine";
    const fs::path folder = folderOf(CtcModelVariant::ctc110m);

    EXPECT_EQ(CtcModels::download({.to = given, .variant = CtcModelVariant::ctc110m}, modelHub), folder);
    EXPECT_TRUE(CtcModels::modelsExist(folder));
    EXPECT_FALSE(fs::exists(given));

    // The first download already filled the folder, so this call logs the present set instead of
    // fetching.
    const auto models = CtcModels::downloadAndLoad(given, CtcModelVariant::ctc110m, modelHub);
    EXPECT_EQ(models.vocabulary.size(), 3u);
    EXPECT_TRUE(logged("CTC models already present at: " + folder.string()));
    // load with the same target reads the same folder, and so returns the same vocabulary.
    EXPECT_EQ(CtcModels::load(given, CtcModelVariant::ctc110m, modelHub).vocabulary, models.vocabulary);
}

TEST_F(CtcModelsTest, ForceReplacesTheSetFolder) {
    serve(CtcModelVariant::ctc110m);
    const fs::path folder = folderOf(CtcModelVariant::ctc110m);
    // Forcing with nothing there yet simply fetches.
    CtcModels::download({.variant = CtcModelVariant::ctc110m, .force = true}, modelHub);
    EXPECT_TRUE(CtcModels::modelsExist(folder));
    // A file the hub does not serve stands for stale contents of the old folder.
    writeFile(folder / "stale.bin", "old");
    // Request count taken before the second forced call, so the check below proves that call
    // fetched again.
    const auto before = hub.requests().size();

    EXPECT_EQ(CtcModels::download({.variant = CtcModelVariant::ctc110m, .force = true}, modelHub), folder);

    // Forcing clears the folder's existing contents before fetching, so the marker file is gone.
    EXPECT_FALSE(fs::exists(folder / "stale.bin"));
    EXPECT_TRUE(CtcModels::modelsExist(folder));
    EXPECT_GT(hub.requests().size(), before);
}

// The files sit on the loopback hub, yet every call given the offline hub throws DownloadError.
// The loopback hub records no request.
TEST_F(CtcModelsTest, TheCallersOfflineHubKeepsEveryFetchOffTheNetwork) {
    const auto variant = CtcModelVariant::ctc110m;
    serve(variant);
    writeFile(folder / "terms.txt", "A\n");

    EXPECT_THROW(CtcModels::download({.variant = variant}, offlineHub), DownloadError);
    // Nothing is cached for this variant, so load has to go through the hub and fails there.
    EXPECT_THROW(CtcModels::load(folderOf(variant), variant, offlineHub), DownloadError);
    // Term loading fails the same way, because it needs the CTC set first.
    EXPECT_THROW(CustomVocabularyContext::loadWithCtcTokens((folder / "terms.txt").string(), variant, offlineHub),
                 DownloadError);
    EXPECT_TRUE(hub.requests().empty());
}

TEST_F(CtcModelsTest, AMissingVocabularyFailsEveryLoad) {
    cache(CtcModelVariant::ctc110m, false);
    const fs::path folder = folderOf(CtcModelVariant::ctc110m);
    // Without vocab.json, modelsExist reports the set as missing even though both bundles are on
    // disk.
    EXPECT_FALSE(CtcModels::modelsExist(folder));

    // The hub finds both models and fetches nothing, so the vocabulary stays missing.
    EXPECT_EQ(CtcModels::download({.variant = CtcModelVariant::ctc110m}, modelHub), folder);
    EXPECT_TRUE(hub.requests().empty());
    // The message names 'vocab.json' and gives its full path.
    const std::string missing = "ASR model 'vocab.json' not found at: " + (folder / "vocab.json").string();
    // load and loadDirect fail with identical text.
    EXPECT_EQ(errorText([&] { CtcModels::load(folder, CtcModelVariant::ctc110m, modelHub); }), missing);
    EXPECT_EQ(errorText([&] { CtcModels::loadDirect(folder, CtcModelVariant::ctc110m); }), missing);
}

TEST_F(CtcModelsTest, VocabularyPiecesThatAreNotTextAreSkippedAndAnEmptyVocabularyFails) {
    cache(CtcModelVariant::ctc110m, false);
    const fs::path folder = folderOf(CtcModelVariant::ctc110m);
    // Only "0" survives: entries 1 and 2 hold a number and null, and "z" is not an integer key.
    writeFile(folder / "vocab.json", R"({"0": "a", "1": 5, "2": null, "z": 1})");

    EXPECT_EQ(CtcModels::loadDirect(folder, CtcModelVariant::ctc110m).vocabulary, (CtcModels::Vocabulary{{0, "a"}}));
    // Each non-string piece gets one error line. The non-numeric key "z" is skipped silently,
    // since only two messages appear.
    EXPECT_EQ(sink.messages("CtcModels", LogType::error),
              (std::vector<std::string>{"Skipping CTC vocabulary entry '1': its piece is not a string",
                                        "Skipping CTC vocabulary entry '2': its piece is not a string"}));

    // This failure text is shared by every document below that yields no usable piece.
    const std::string empty =
        "Failed to load ASR models: CTC vocabulary at " + (folder / "vocab.json").string() + " holds no token pieces";
    // Cases: only a non-string piece, an empty object, a JSON array, and only non-numeric keys.
    for (const std::string document : {R"({"1": 5})", R"({})", R"(["a", "b"])", R"({"x": "a"})"}) {
        writeFile(folder / "vocab.json", document);
        EXPECT_EQ(errorText([&] { CtcModels::loadDirect(folder, CtcModelVariant::ctc110m); }), empty) << document;
    }
    writeFile(folder / "vocab.json", "{broken");
    // Malformed JSON is not wrapped, so nlohmann's parse_error reaches the caller.
    EXPECT_THROW(CtcModels::loadDirect(folder, CtcModelVariant::ctc110m), nlohmann::json::parse_error);
}

// loadDirect takes the given folder as it is, with no hub and no repository-folder rewrite.
TEST_F(CtcModelsTest, DirectLoadingReadsTheFolderAsItIs) {
    const fs::path own = folder / "own";
    cacheBundle(own, "MelSpectrogram.mlmodelc", kernel.name());
    writeFile(own / "vocab.json", vocabularyText);

    // The mel bundle loads first, so one load is recorded before the missing AudioEncoder bundle
    // is reported with its full path.
    EXPECT_EQ(errorText([&] { CtcModels::loadDirect(own, CtcModelVariant::ctc06b); }),
              "ASR model 'AudioEncoder' not found at: " + (own / "AudioEncoder.mlmodelc").string());
    EXPECT_EQ(kernel.loads().size(), 1u);

    // Once the second bundle is present the same folder loads.
    cacheBundle(own, "AudioEncoder.mlmodelc", kernel.name());
    const auto models = CtcModels::loadDirect(own, CtcModelVariant::ctc06b);
    EXPECT_EQ(models.variant, CtcModelVariant::ctc06b);
    EXPECT_TRUE(logged("Loaded AudioEncoder directly from: " + (own / "AudioEncoder.mlmodelc").string()));
    EXPECT_TRUE(logged("CTC models loaded with computeUnits: cpuAndNeuralEngine"));
    // The last line reports the vocabulary count: 3 for the default vocabulary text.
    EXPECT_EQ(modelSetLines().back(), "Successfully loaded CTC models directly (3 vocab tokens)");
    // No hub request is made at any point during direct loading.
    EXPECT_TRUE(hub.requests().empty());
}

// Every kernel load fails here. loadDirect logs that it falls back to compiling, and a ModelError
// reaches the caller in place of the kernel's runtime_error.
TEST_F(CtcModelsTest, ABundleThatDoesNotLoadIsCompiledAndTheCompilerErrorPassesThrough) {
    const fs::path own = folder / "own";
    cacheBundle(own, "MelSpectrogram.mlmodelc", kernel.name());
    kernel.failLoadsWith(std::make_exception_ptr(std::runtime_error("broken bundle")));

    EXPECT_THROW(CtcModels::loadDirect(own, CtcModelVariant::ctc110m), platform::ml::ModelError);
    EXPECT_TRUE(logged("Direct load failed, attempting compilation..."));
}

// Plain-text and JSON term files both get CTC ids from the served tokenizer.
TEST_F(CtcModelsTest, VocabularyTermsGetTheirCtcTokens) {
    serve(CtcModelVariant::ctc110m);
    writeFile(folder / "terms.txt", "A\nab: x\n");
    // The tokenIds [9, 9] in this file are not used as CTC ids. The term is tokenized afresh, and
    // tokenIds() is empty afterwards.
    writeFile(folder / "terms.json", R"({"terms": [{"text": "A b", "tokenIds": [9, 9]}], "alpha": 0.9})");

    const auto variant = CtcModelVariant::ctc110m;
    // The CTC set is fetched on the first call, so the second call finds it present.
    const auto plain = CustomVocabularyContext::loadWithCtcTokens((folder / "terms.txt").string(), variant, modelHub);
    const auto json = CustomVocabularyContext::loadWithCtcTokens((folder / "terms.json").string(), variant, modelHub);

    ASSERT_EQ(plain.vocab.terms.size(), 2u);
    EXPECT_EQ(plain.vocab.terms[0].ctcTokenIds(), (std::vector<std::int64_t>{1}));
    EXPECT_EQ(plain.vocab.terms[1].ctcTokenIds(), (std::vector<std::int64_t>{1, 2}));
    EXPECT_EQ(plain.vocab.terms[1].aliases(), (std::optional<std::vector<std::string>>{{"x"}}));
    // Plain-text terms get weight 10.
    EXPECT_EQ(plain.vocab.terms[1].weight(), 10.0f);
    EXPECT_EQ(json.vocab.terms[0].ctcTokenIds(), (std::vector<std::int64_t>{1, 3, 2}));
    EXPECT_EQ(json.vocab.terms[0].tokenIds(), std::nullopt);
    EXPECT_EQ(json.vocab.terms[0].textLowercased(), "a b");
    // The JSON alpha is kept through tokenizing.
    EXPECT_EQ(json.vocab.alpha, 0.9f);
    // The returned context also carries the loaded CTC set.
    EXPECT_EQ(json.models.vocabulary.size(), 3u);
    EXPECT_EQ(json.models.variant, CtcModelVariant::ctc110m);
}

} // namespace
} // namespace quorl
