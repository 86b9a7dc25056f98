/*
 * Tests the loader for a model family described by a ParakeetLanguageModelConfig. A family has a
 * preprocessor, one or two encoder bundles, a decoder, an optional joint and a vocabulary file;
 * these are fetched through a model hub into the repository folder and loaded by a scripted
 * kernel. The fixture serves the whole set on a loopback hub or caches chosen bundles on disk.
 * Tests then check which bundles the kernel loaded, the hub's requests, the "TestTDT" log lines,
 * the encoder chosen by precision, presence rules and vocabulary parsing.
 */
#include "QuorlAudio/asr/batch/AsrModelsError.hpp"
#include "QuorlAudio/asr/biasing/ParakeetLanguageModels.hpp"
#include "QuorlAudio/models/DownloadError.hpp"
#include "tests/QuorlAudio/models/ModelHubTest.hpp"
#include "tests/support/ErrorText.hpp"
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
using testsupport::errorText;

// A family offering both an int8 encoder (encoderFile) and a full-precision one. The blankId 1024
// comes back on the loaded set, and logCategory decides which lines loaderLines reads.
const ParakeetLanguageModelConfig twoEncoders{.blankId = 1024,
                                              .repo = Repo::parakeetV2,
                                              .displayName = "Test TDT",
                                              .logCategory = "TestTDT",
                                              .preprocessorFile = "Preprocessor.mlmodelc",
                                              .encoderFile = "Encoder.mlmodelc",
                                              .decoderFile = "Decoder.mlmodelc",
                                              .vocabularyFile = "parakeet_vocab.json",
                                              .jointFile = "JointDecision.mlmodelc",
                                              .hasBothEncoders = true,
                                              .fp32EncoderFile = "EncoderFp32.mlmodelc"};

// Takes the config by value, so each call edits a copy and twoEncoders stays unchanged.
ParakeetLanguageModelConfig changed(ParakeetLanguageModelConfig family,
                                    const std::function<void(ParakeetLanguageModelConfig&)>& change) {
    change(family);
    return family;
}

// Every bundle that twoEncoders names; serve and the presence test treat this as the full set.
const std::vector<std::string> allBundles{"Preprocessor.mlmodelc", "Encoder.mlmodelc", "EncoderFp32.mlmodelc",
                                          "Decoder.mlmodelc", "JointDecision.mlmodelc"};

class ParakeetLanguageModelsTest : public testing::ModelHubTest {
protected:
    // The family's folder is the repository's folder under the models root.
    static fs::path setFolder() { return modelsRoot() / folderName(Repo::parakeetV2); }

    void serve() {
        for (const auto& name : allBundles) {
            putBundle(Repo::parakeetV2, name, kernel.name());
        }
        // The vocabulary is served as a JSON array, so the ids are the positions 0 and 1.
        hub.putFile(remotePath(Repo::parakeetV2), "parakeet_vocab.json", R"(["<unk>", "\u2581a"])");
    }

    // Writes only the listed bundles. A nullopt vocabulary leaves the file out; any other text is
    // written as it is.
    void cache(const std::vector<std::string>& bundles, const std::optional<std::string>& vocabulary) {
        for (const auto& name : bundles) {
            cacheBundle(setFolder(), name, kernel.name());
        }
        if (vocabulary) {
            writeFile(setFolder() / "parakeet_vocab.json", *vocabulary);
        }
    }

    // File names of every bundle the fixture kernel loaded, in load order.
    std::vector<std::string> loadedBundles() const {
        std::vector<std::string> names;
        for (const auto& load : kernel.loads()) {
            names.push_back(load.bundlePath.filename().string());
        }
        return names;
    }

    bool loaded(const std::string& bundle) const { return std::ranges::count(loadedBundles(), bundle) > 0; }

    std::vector<std::string> loaderLines() const { return testing::logLines(sink, "TestTDT"); }

    // Requires exactly one matching line, so a repeated message fails the check.
    bool logged(const std::string& line) const { return std::ranges::count(loaderLines(), line) == 1; }

    testsupport::ScriptedKernel kernel{"parakeet-language-models"};
};

TEST_F(ParakeetLanguageModelsTest, DefaultsNameTheRepositoryFolderAndTheNeuralEngine) {
    EXPECT_EQ(ParakeetLanguageModels::defaultCacheDirectory(twoEncoders), setFolder());
    // setFolder ignores the given folder and returns the repository folder. It returns the same
    // folder when it is given that folder.
    EXPECT_EQ(ParakeetLanguageModels::setFolder(modelsRoot() / "elsewhere", twoEncoders), setFolder());
    EXPECT_EQ(ParakeetLanguageModels::setFolder(setFolder(), twoEncoders), setFolder());
    const auto configuration = ParakeetLanguageModels::defaultConfiguration();
    EXPECT_EQ(configuration.computeUnits, ComputeUnits::cpuAndNeuralEngine);
    EXPECT_TRUE(configuration.allowLowPrecisionAccumulationOnGPU);
}

TEST_F(ParakeetLanguageModelsTest, DownloadsAndLoadsTheSetThroughTheHub) {
    serve();

    const auto set = ParakeetLanguageModels::downloadAndLoad(std::nullopt, twoEncoders,
                                                             {.progressHandler = recordProgress()}, modelHub);

    // The joint is expected here because twoEncoders sets jointFile.
    ASSERT_TRUE(set.preprocessor && set.encoder && set.decoder && set.joint);
    EXPECT_EQ(set.blankId, 1024);
    EXPECT_EQ(set.configuration.computeUnits, ComputeUnits::cpuAndNeuralEngine);
    EXPECT_EQ(set.vocabulary, (ParakeetLanguageModels::Vocabulary{{0, "<unk>"}, {1, "\u2581a"}}));
    EXPECT_TRUE(ParakeetLanguageModels::modelsExist(setFolder(), twoEncoders));
    // The int8 encoder is the default, so the full-precision bundle is never loaded.
    EXPECT_FALSE(loaded("EncoderFp32.mlmodelc"));
    // The progress handler is called at least once during the download.
    EXPECT_FALSE(reports().empty());
    const std::string folder = setFolder().string();
    // The whole log of the run, in order: prepare, download, load, the bundle summary tagged int8,
    // the vocabulary count and path, and the final line.
    EXPECT_EQ(loaderLines(),
              (std::vector<std::string>{
                  "Preparing Test TDT models at: " + folder, "Successfully downloaded Test TDT models",
                  "Loading Test TDT models from: " + folder, "Loaded preprocessor, encoder (int8), decoder, and joint",
                  "Loaded Test TDT vocabulary with 2 tokens from " + folder + "/parakeet_vocab.json",
                  "Successfully loaded Test TDT models with 2 tokens"}));
}

// The set is on the loopback hub, yet download, load and downloadAndLoad all throw DownloadError
// through the offline hub. No request reaches the loopback hub.
TEST_F(ParakeetLanguageModelsTest, TheCallersOfflineHubKeepsEveryFetchOffTheNetwork) {
    serve();

    EXPECT_THROW(ParakeetLanguageModels::download(twoEncoders, {}, offlineHub), DownloadError);
    EXPECT_THROW(ParakeetLanguageModels::load(setFolder(), twoEncoders, {}, offlineHub), DownloadError);
    EXPECT_THROW(ParakeetLanguageModels::downloadAndLoad(std::nullopt, twoEncoders, {}, offlineHub), DownloadError);
    EXPECT_TRUE(hub.requests().empty());
}

TEST_F(ParakeetLanguageModelsTest, TheEncoderIsChosenByPrecision) {
    serve();
    struct Case {
        const char* name;
        ParakeetLanguageModelConfig family;
        bool useInt8Encoder;
        std::string encoder;
        std::string tag;
    };
    // If int8 is asked for, the encoder is Encoder. If fp32 is asked for and an fp32 file exists,
    // it is EncoderFp32. If fp32 is asked for without that file, it falls back to Encoder but
    // still logs "fp32". A single-encoder family uses Encoder and logs "default".
    const std::vector<Case> cases{
        {"int8 of two", twoEncoders, true, "Encoder.mlmodelc", "int8"},
        {"fp32 of two", twoEncoders, false, "EncoderFp32.mlmodelc", "fp32"},
        {"fp32 asked but not offered", changed(twoEncoders, [](auto& f) { f.fp32EncoderFile.reset(); }), false,
         "Encoder.mlmodelc", "fp32"},
        {"one encoder", changed(twoEncoders, [](auto& f) { f.hasBothEncoders = false; }), false, "Encoder.mlmodelc",
         "default"},
    };
    for (const auto& test : cases) {
        // The kernel and sink are created per case, and the checks below read only these two.
        testsupport::ScriptedKernel own{"parakeet-language-models"};
        testsupport::RecordingLogSink lines;
        // The first case fetches the set into the folder, and later cases find it present.
        const auto set =
            ParakeetLanguageModels::load(setFolder(), test.family, {.useInt8Encoder = test.useInt8Encoder}, modelHub);
        ASSERT_TRUE(set.encoder) << test.name;
        EXPECT_EQ(std::ranges::count(testing::logLines(lines, "TestTDT"),
                                     "Loaded preprocessor, encoder (" + test.tag + "), decoder, and joint"),
                  1)
            << test.name;
        // Only bundles whose names start with "Encoder" are collected, which includes EncoderFp32.
        // Exactly one encoder bundle must therefore be loaded in each case.
        std::vector<std::string> encoders;
        for (const auto& load : own.loads()) {
            if (load.bundlePath.filename().string().starts_with("Encoder")) {
                encoders.push_back(load.bundlePath.filename().string());
            }
        }
        EXPECT_EQ(encoders, std::vector<std::string>{test.encoder}) << test.name;
    }
}

TEST_F(ParakeetLanguageModelsTest, DownloadingBothEncodersFetchesTheOtherOneToo) {
    serve();

    // downloadBothEncoders makes the download also load the encoder that useInt8Encoder did not
    // select, so both encoder bundles appear among the kernel's loads.
    ParakeetLanguageModels::download(twoEncoders, {.useInt8Encoder = false, .downloadBothEncoders = true}, modelHub);

    EXPECT_TRUE(loaded("EncoderFp32.mlmodelc"));
    EXPECT_TRUE(loaded("Encoder.mlmodelc"));
}

TEST_F(ParakeetLanguageModelsTest, APresentSetIsNotFetchedUnlessForced) {
    serve();
    // The whole set and a vocabulary are cached, together with a file the hub does not serve.
    cache(allBundles, R"(["x"])");
    writeFile(setFolder() / "stale.bin", "old");

    // A present set is returned as it is, with no request and no bundle load.
    EXPECT_EQ(ParakeetLanguageModels::download(twoEncoders, {}, modelHub), setFolder());
    EXPECT_TRUE(logged("Test TDT models already present at: " + setFolder().string()));
    EXPECT_TRUE(hub.requests().empty());
    EXPECT_TRUE(kernel.loads().empty());

    // Forcing clears the folder, so the marker file is gone, and then fetches the set again.
    EXPECT_EQ(ParakeetLanguageModels::download(twoEncoders, {.force = true}, modelHub), setFolder());
    EXPECT_FALSE(fs::exists(setFolder() / "stale.bin"));
    EXPECT_FALSE(hub.requests().empty());
    EXPECT_TRUE(ParakeetLanguageModels::modelsExist(setFolder(), twoEncoders));
}

TEST_F(ParakeetLanguageModelsTest, PresenceNeedsEveryBundleAndTheVocabulary) {
    const auto oneEncoder = changed(twoEncoders, [](auto& f) { f.hasBothEncoders = false; });
    const auto noJoint = changed(twoEncoders, [](auto& f) { f.jointFile.reset(); });
    struct Case {
        const char* name;
        std::vector<std::string> bundles;
        bool withVocabulary;
        ParakeetLanguageModelConfig family;
        bool exists;
    };
    // With two encoders, either one satisfies presence; with one, only Encoder.mlmodelc counts.
    // The joint is needed only while jointFile is set. The vocabulary file is always needed.
    const std::vector<Case> cases{
        {"everything", allBundles, true, twoEncoders, true},
        {"only the full-precision encoder",
         {"Preprocessor.mlmodelc", "EncoderFp32.mlmodelc", "Decoder.mlmodelc", "JointDecision.mlmodelc"},
         true,
         twoEncoders,
         true},
        {"no encoder",
         {"Preprocessor.mlmodelc", "Decoder.mlmodelc", "JointDecision.mlmodelc"},
         true,
         twoEncoders,
         false},
        {"the single encoder must be the int8 one",
         {"Preprocessor.mlmodelc", "EncoderFp32.mlmodelc", "Decoder.mlmodelc", "JointDecision.mlmodelc"},
         true,
         oneEncoder,
         false},
        {"no joint", {"Preprocessor.mlmodelc", "Encoder.mlmodelc", "Decoder.mlmodelc"}, true, twoEncoders, false},
        {"no joint needed", {"Preprocessor.mlmodelc", "Encoder.mlmodelc", "Decoder.mlmodelc"}, true, noJoint, true},
        {"no vocabulary", allBundles, false, twoEncoders, false},
    };
    for (const auto& test : cases) {
        // Clearing the folder stops one case's bundles from satisfying the next case.
        fs::remove_all(setFolder());
        // "[]" is enough content for the vocabulary to count as present.
        cache(test.bundles, test.withVocabulary ? std::optional<std::string>("[]") : std::nullopt);
        EXPECT_EQ(ParakeetLanguageModels::modelsExist(setFolder(), test.family), test.exists) << test.name;
    }
}

TEST_F(ParakeetLanguageModelsTest, ASetWithoutAJointLoadsNone) {
    const auto noJoint = changed(twoEncoders, [](auto& f) { f.jointFile.reset(); });
    // JointDecision.mlmodelc is on disk on purpose, to show that an unset jointFile keeps it from
    // loading.
    cache({"Preprocessor.mlmodelc", "Encoder.mlmodelc", "Decoder.mlmodelc", "JointDecision.mlmodelc"}, "[]");

    const auto set = ParakeetLanguageModels::load(setFolder(), noJoint, {}, modelHub);

    EXPECT_FALSE(set.joint);
    EXPECT_FALSE(loaded("JointDecision.mlmodelc"));
    // The log line drops the joint when none is loaded.
    EXPECT_TRUE(logged("Loaded preprocessor, encoder (int8), decoder"));
    // An empty array vocabulary loads as an empty map without error.
    EXPECT_TRUE(set.vocabulary.empty());
}

TEST_F(ParakeetLanguageModelsTest, TheVocabularyIsAnArrayOrAnObjectOfPieces) {
    cache(allBundles, std::nullopt);
    // Every rejected document gives this same text.
    const std::string parseFailure =
        "Failed to load ASR models: Failed to parse vocab.json - expected array or dictionary format";
    struct Case {
        const char* document;
        ParakeetLanguageModels::Vocabulary vocabulary;
        std::string error;
    };
    // Arrays map each position to an id. Objects take integer keys ("+7" reads as 7) and drop the
    // others, such as "y" and the eleven-digit key. A scalar, a non-string piece in either form,
    // or invalid JSON all fail.
    const std::vector<Case> cases{
        {R"(["a", "b"])", {{0, "a"}, {1, "b"}}, ""},
        {R"({"5": "a", "y": "b", "+7": "c", "99999999999": "d"})", {{5, "a"}, {7, "c"}}, ""},
        {"42", {}, parseFailure},
        {R"(["a", 1])", {}, parseFailure},
        {R"({"1": "a", "2": null})", {}, parseFailure},
        {"not json", {}, parseFailure},
    };
    for (const auto& test : cases) {
        writeFile(setFolder() / "parakeet_vocab.json", test.document);
        if (test.error.empty()) {
            EXPECT_EQ(ParakeetLanguageModels::load(setFolder(), twoEncoders, {}, modelHub).vocabulary, test.vocabulary)
                << test.document;
        } else {
            EXPECT_EQ(errorText([&] { ParakeetLanguageModels::load(setFolder(), twoEncoders, {}, modelHub); }),
                      test.error)
                << test.document;
        }
    }
    // With the file removed, the error names 'vocab.json' while giving the configured file's path.
    fs::remove(setFolder() / "parakeet_vocab.json");
    EXPECT_EQ(errorText([&] { ParakeetLanguageModels::load(setFolder(), twoEncoders, {}, modelHub); }),
              "ASR model 'vocab.json' not found at: " + (setFolder() / "parakeet_vocab.json").string());
}

} // namespace
} // namespace quorl
