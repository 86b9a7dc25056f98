/*
 * Checks how SenseVoice models are found, fetched and loaded, with XDG_DATA_HOME pointed at a
 * temporary folder so that every call resolves to the sensevoice-small folder under it.
 * SenseVoiceTestModels writes bundle folders from its manifests, serves the same repository over a
 * loopback hub and records each load of the preprocessor and the encoder. The hub records every
 * request, so an empty request list shows that nothing reached the network. Log lines are
 * collected per category and compared exactly. A test that fetches must call serveRepository
 * first.
 */
#include "tests/QuorlAudio/asr/other/SenseVoiceTestModels.hpp"

#include "QuorlAudio/asr/other/SenseVoiceModels.hpp"
#include "QuorlAudio/models/DownloadError.hpp"
#include "QuorlAudio/models/DownloadProgress.hpp"
#include "QuorlAudio/models/ModelHub.hpp"

#include "platform/ml/ComputeUnits.hpp"
#include "platform/net/Session.hpp"
#include "tests/support/ErrorText.hpp"
#include "tests/support/HubEnvironment.hpp"
#include "tests/support/LoopbackHub.hpp"
#include "tests/support/ModelBundleWriter.hpp"
#include "tests/support/RecordingLogSink.hpp"
#include "tests/support/ScopedEnvironment.hpp"
#include "tests/support/TemporaryFolder.hpp"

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
using Precision = SenseVoiceEncoderPrecision;

class SenseVoiceModelsTests : public ::testing::Test {
protected:
    // Every path the code under test derives from the data home lands in the temporary folder,
    // which is why download() returns modelFolder() below.
    SenseVoiceModelsTests() { environment.set("XDG_DATA_HOME", dataHome.path().string()); }

    // The folder that modelsExist, download and load are checked against; nothing creates it until
    // a test writes bundles.
    fs::path modelFolder() const { return dataHome.path() / "QuorlAudio" / "Models" / "sensevoice-small"; }

    // Serving alone is not enough: useLoopbackHub must also point the environment at the loopback
    // hub before a download can reach it.
    void serveRepository() {
        models.serve(hub);
        testsupport::useLoopbackHub(environment, hub);
    }

    testsupport::ScopedEnvironment environment;
    testsupport::TemporaryFolder dataHome;
    testsupport::RecordingLogSink log;
    testsupport::LoopbackHub hub;
    // The hub the test drives, on a session of its own.
    const ModelHub modelHub{{.session = platform::net::Session::make()}};
    // A two-entry vocabulary with ids 3 and 4, which load() must return unchanged and which its
    // log reports as vocab: 2.
    SenseVoiceTestModels models{{{3, "\u4f60"}, {4, "\u597d"}}};
};

TEST_F(SenseVoiceModelsTests, ModelsExistOnlyWithThePreprocessorThePrecisionsEncoderAndTheVocabulary) {
    // At first only the preprocessor and the int8 encoder exist, with no vocab.json, so the check
    // fails.
    fs::create_directories(modelFolder());
    testsupport::writeModelBundle(modelFolder(), "SenseVoicePreprocessor.mlmodelc",
                                  models.manifests().at("SenseVoicePreprocessor"));
    testsupport::writeModelBundle(modelFolder(), "SenseVoiceSmall_int8.mlmodelc",
                                  models.manifests().at("SenseVoiceSmall_int8"));
    EXPECT_FALSE(SenseVoiceModels::modelsExist(modelFolder(), Precision::int8));
    // writeModelFolder adds every bundle and the vocabulary. Removing the unsuffixed fp16 encoder
    // and the fp32 one leaves just the int8 set.
    models.writeModelFolder(modelFolder());
    fs::remove_all(modelFolder() / "SenseVoiceSmall.mlmodelc");
    fs::remove_all(modelFolder() / "SenseVoiceSmall_fp32.mlmodelc");
    EXPECT_TRUE(SenseVoiceModels::modelsExist(modelFolder(), Precision::int8));
    EXPECT_FALSE(SenseVoiceModels::modelsExist(modelFolder(), Precision::fp16));
    EXPECT_FALSE(SenseVoiceModels::modelsExist(modelFolder(), Precision::fp32));

    // A package does not count.
    fs::rename(modelFolder() / "SenseVoicePreprocessor.mlmodelc", modelFolder() / "SenseVoicePreprocessor.mlpackage");
    EXPECT_FALSE(SenseVoiceModels::modelsExist(modelFolder(), Precision::int8));
}

TEST_F(SenseVoiceModelsTests, ACompleteFolderIsNotFetchedAgain) {
    serveRepository();
    models.writeModelFolder(modelFolder());
    // Even an fp32 request is met by the full folder, so the call makes no hub request and logs
    // only that the models are present.
    EXPECT_EQ(SenseVoiceModels::download({.precision = Precision::fp32}, {}, modelHub), modelFolder());
    EXPECT_TRUE(hub.requests().empty());
    EXPECT_EQ(log.messages("SenseVoiceModels"),
              std::vector<std::string>{"SenseVoice models already present at: " + modelFolder().string()});
}

TEST_F(SenseVoiceModelsTests, AFolderLackingTheVocabularyOrForcedIsFetchedFromTheHub) {
    serveRepository();
    // The first pass drops only vocab.json from a complete folder. The second starts with no
    // folder at all and forces the fetch.
    for (const bool force : {false, true}) {
        SCOPED_TRACE(force ? "forced without a folder" : "vocabulary missing");
        // Clearing the whole data tree on each pass keeps the forced pass from finding the first
        // pass's download.
        fs::remove_all(dataHome.path() / "QuorlAudio");
        if (!force) {
            models.writeModelFolder(modelFolder());
            fs::remove(modelFolder() / "vocab.json");
        }
        // The hub keeps its requests across passes, so each pass compares against its own starting
        // count.
        const auto requestsBefore = hub.requests().size();
        std::vector<double> fractions;
        const auto folder = SenseVoiceModels::download(
            {.precision = Precision::int8, .force = force},
            [&](const DownloadProgress& report) { fractions.push_back(report.fractionCompleted); }, modelHub);
        EXPECT_EQ(folder, modelFolder());
        EXPECT_GT(hub.requests().size(), requestsBefore);
        EXPECT_TRUE(SenseVoiceModels::modelsExist(folder, Precision::int8));
        // The progress callback must have been called at least once.
        EXPECT_FALSE(fractions.empty());
    }
    const auto lines = log.messages("SenseVoiceModels");
    // One start line and one success line per pass, and there are two passes.
    EXPECT_EQ(std::ranges::count(lines, "Downloading SenseVoice models from HuggingFace..."), 2);
    EXPECT_EQ(std::ranges::count(lines, "Successfully downloaded SenseVoice models"), 2);
}

TEST_F(SenseVoiceModelsTests, TheCallersOfflineHubKeepsTheDownloadOffTheNetwork) {
    serveRepository();
    // The repository is served, yet a hub marked offline must refuse before making any request.
    // The fixture's online modelHub is not used here.
    const ModelHub offlineHub({.session = platform::net::Session::make(), .offline = true});

    EXPECT_THROW(SenseVoiceModels::download({.precision = Precision::int8}, {}, offlineHub), DownloadError);
    // downloadAndLoad goes through the same offline hub and fails in the same way.
    EXPECT_THROW(SenseVoiceModels::downloadAndLoad(Precision::int8, {}, offlineHub), DownloadError);
    EXPECT_TRUE(hub.requests().empty());
}

TEST_F(SenseVoiceModelsTests, LoadTakesThePrecisionsEncoderWithItsComputeUnitsAndTheVocabulary) {
    models.writeModelFolder(modelFolder());
    // fp16 and int8 encoders run on the CPU and Neural Engine and fp32 on all units. The
    // preprocessor is loaded CPU-only for every precision.
    const struct {
        Precision precision;
        const char* bundle;
        ComputeUnits units;
    } cases[] = {
        {Precision::fp16, "SenseVoiceSmall.mlmodelc", ComputeUnits::cpuAndNeuralEngine},
        {Precision::int8, "SenseVoiceSmall_int8.mlmodelc", ComputeUnits::cpuAndNeuralEngine},
        {Precision::fp32, "SenseVoiceSmall_fp32.mlmodelc", ComputeUnits::all},
    };
    for (const auto& c : cases) {
        const auto loaded = SenseVoiceModels::load(modelFolder(), c.precision);
        // loads() records each bundle load in order, so back() is the load caused by this
        // iteration.
        EXPECT_EQ(models.encoder.loads().back().bundlePath.filename(), c.bundle);
        EXPECT_EQ(models.encoder.loads().back().configuration.computeUnits, c.units);
        EXPECT_EQ(models.preprocessor.loads().back().configuration.computeUnits, ComputeUnits::cpuOnly);
        EXPECT_EQ(loaded.vocabulary, (TokenVocabulary{{3, "\u4f60"}, {4, "\u597d"}}));
    }
    EXPECT_EQ(log.messages("SenseVoiceModels"),
              (std::vector<std::string>{"Loaded SenseVoice (encoder: fp16, vocab: 2)",
                                        "Loaded SenseVoice (encoder: int8, vocab: 2)",
                                        "Loaded SenseVoice (encoder: fp32, vocab: 2)"}));
}

TEST_F(SenseVoiceModelsTests, APackageIsCompiledAtEveryLoadAndNothingStaysInTheFolder) {
    models.writeModelFolder(modelFolder());
    fs::remove_all(modelFolder() / "SenseVoicePreprocessor.mlmodelc");
    testsupport::writeModelBundle(modelFolder(), "SenseVoicePreprocessor.mlpackage",
                                  models.manifests().at("SenseVoicePreprocessor"));
    // Entry count before the loads; compiling the package must leave nothing behind in the folder.
    const auto entriesBefore = std::distance(fs::directory_iterator(modelFolder()), fs::directory_iterator());
    for (int load = 0; load < 2; ++load) {
        EXPECT_NE(SenseVoiceModels::load(modelFolder(), Precision::fp16).preprocessor, nullptr);
    }
    // Two loads mean two compilations, so no compiled preprocessor is kept between loads.
    EXPECT_EQ(models.preprocessor.loads().size(), 2u);
    EXPECT_EQ(std::distance(fs::directory_iterator(modelFolder()), fs::directory_iterator()), entriesBefore);
}

TEST_F(SenseVoiceModelsTests, AModelMissingInBothFormsFailsTheLoad) {
    models.writeModelFolder(modelFolder());
    fs::remove_all(modelFolder() / "SenseVoiceSmall_int8.mlmodelc");
    // The int8 encoder is missing both as .mlmodelc and as a package, so load throws. errorText
    // renders the ASR error with its processing-failed prefix.
    EXPECT_EQ(errorText([&] { SenseVoiceModels::load(modelFolder(), Precision::int8); }),
              "ASR processing failed: SenseVoice model not found: SenseVoiceSmall_int8");
}

} // namespace
} // namespace quorl
