/*
 * Exercises Supertonic3ModelStore and Supertonic3ResourceDownloader against a loopback hub and a
 * scripted kernel. Each test first serves a file set through serveSet. It then builds a store
 * rooted at the fixture's Models folder and calls loadIfNeeded before asking for models, because
 * the accessors tested here throw until a load succeeds. Assertions read back three records that
 * the fixture keeps for the whole test: the kernel's list of bundle loads, the hub's request list
 * and the log sink's lines. Counts taken later in a test therefore include the work of every
 * earlier store. The voice tests call the downloader's static functions directly with the same
 * root.
 */
#include "QuorlAudio/models/ModelNamesSynthesis.hpp"
#include "QuorlAudio/tts/supertonic3/Supertonic3Error.hpp"
#include "QuorlAudio/tts/supertonic3/Supertonic3ModelStore.hpp"
#include "QuorlAudio/tts/supertonic3/Supertonic3ResourceDownloader.hpp"
#include "tests/QuorlAudio/models/HubTest.hpp"
#include "tests/support/ErrorText.hpp"
#include "tests/support/ModelBundleWriter.hpp"
#include "tests/support/RecordingLogSink.hpp"
#include "tests/support/ScriptedKernel.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace quorl {
namespace {

namespace fs = std::filesystem;
using platform::ml::ComputeUnits;
using platform::sys::LogType;
using testsupport::errorText;
using testsupport::LoopbackHub;
using Estimator = Supertonic3VectorEstimator;
using Lines = std::vector<std::string>;

// Every file that serveSet and the voice tests put on the hub lives under this repository id, and
// the expectations assume the store and downloader fetch from it.
constexpr const char* repository = "ZirazEvavirivi/supertonic-3-coreml";
// A tts.json with every field present; the configuration test expects exactly these values back
// after a load.
constexpr const char* fullConfig =
    R"({"ae": {"sample_rate": 48000, "base_chunk_size": 256}, "ttl": {"chunk_compress_factor": 4, "latent_dim": 32}})";

class Supertonic3ModelStoreTest : public testing::HubTest {
protected:
    // Points HOME into the test folder so any path the code under test derives from HOME stays
    // inside it.
    Supertonic3ModelStoreTest() { environment.set("HOME", (folder / "home").string()); }

    // The hub holds the set a download of `variant` asks for, every bundle run by the test's kernel.
    void serveSet(const std::optional<std::string>& variant, const std::string& config = fullConfig) {
        // requiredFiles lists the variant's paths. Only the .mlmodelc entries become bundles here,
        // each a coremldata.bin plus a model.json manifest naming the scripted kernel, so that
        // kernel is the one that loads it.
        for (const auto& path : ModelNames::Supertonic3::requiredFiles(variant)) {
            if (path.ends_with(".mlmodelc")) {
                hub.putFile(repository, path + "/coremldata.bin", "compiled");
                hub.putFile(repository, path + "/model.json", testsupport::modelManifest(kernel.name(), {}, {}).dump());
            }
        }
        // tts.json and unicode_indexer.json are served for every variant. The configuration test
        // later overwrites the cached tts.json on disk, and the next store reads that copy.
        hub.putFile(repository, "tts.json", config);
        hub.putFile(repository, "unicode_indexer.json", "[0, 1, 2]");
    }

    // Builds a store over the fixture root, by default on cpuAndNeuralEngine, the units the bucket
    // expectations are written for.
    Supertonic3ModelStore store(Estimator estimator, ComputeUnits units = ComputeUnits::cpuAndNeuralEngine) const {
        return {root, units, estimator};
    }

    // Where each load read its bundle, relative to the repository folder, and on which units.
    std::vector<std::pair<std::string, ComputeUnits>> loads() const {
        std::vector<std::pair<std::string, ComputeUnits>> result;
        for (const auto& load : kernel.loads()) {
            result.emplace_back(fs::relative(load.bundlePath, repoDir).string(), load.configuration.computeUnits);
        }
        return result;
    }

    // Counts only file downloads, the requests whose path contains /resolve/main/; any other hub
    // request is left out.
    std::size_t fileRequests() const {
        std::size_t count = 0;
        for (const auto& request : hub.requests()) {
            count += request.path.find("/resolve/main/") != std::string::npos ? 1 : 0;
        }
        return count;
    }

    Lines lines(const std::string& category, LogType type) const { return sink.messages(category, type); }

    // The name goes into every served manifest, tying each bundle to this kernel.
    testsupport::ScriptedKernel kernel{"supertonic3-test-kernel"};
    testsupport::RecordingLogSink sink;
    // root is what stores and the downloader receive; repoDir is the supertonic-3 folder under it,
    // where the set is cached and where tests edit files directly.
    const fs::path root = folder / "Models";
    const fs::path repoDir = root / "supertonic-3";
};

using Loads = std::vector<std::pair<std::string, ComputeUnits>>;

TEST_F(Supertonic3ModelStoreTest, BucketModelsLoadWhenALengthFirstNeedsThem) {
    // With the ane-int4 set and the default estimator, loadIfNeeded loads only the three fixed
    // models; no estimator bucket is loaded until a length asks for one.
    serveSet("ane-int4");
    auto bucketed = store(Estimator::defaultEstimator());
    bucketed.loadIfNeeded();
    EXPECT_EQ(loads(), (Loads{{"TextEncoder.mlmodelc", ComputeUnits::cpuAndNeuralEngine},
                              {"DurationPredictor.mlmodelc", ComputeUnits::cpuAndNeuralEngine},
                              {"Vocoder.mlmodelc", ComputeUnits::cpuAndNeuralEngine}}));

    // Each length maps to the smallest bucket at least that long: 1 and 128 both take 128, 129
    // moves up to 256, and 512 fits 512 exactly.
    const struct {
        std::int64_t length;
        std::int64_t bucket;
    } cases[] = {{1, 128}, {128, 128}, {129, 256}, {512, 512}};
    for (const auto& c : cases) {
        const auto chosen = bucketed.vectorEstimator(c.length);
        EXPECT_EQ(chosen.paddedLength, c.bucket) << c.length;
        EXPECT_NE(chosen.model, nullptr) << c.length;
    }
    // Length 100 reuses the L128 model loaded for length 1 rather than loading it again.
    EXPECT_EQ(bucketed.vectorEstimator(100).model, bucketed.vectorEstimator(1).model);
    const Loads all = loads();
    // Skipping the three fixed loads leaves one load per bucket, in the order the cases first
    // needed them, so L128 was loaded once although lengths 1, 128 and 100 all used it.
    const Loads buckets(all.begin() + 3, all.end());
    EXPECT_EQ(
        buckets,
        (Loads{{"VectorEstimatorVariants/VectorEstimator_L128_int4.mlmodelc", ComputeUnits::cpuAndNeuralEngine},
               {"VectorEstimatorVariants/VectorEstimator_L256_int4.mlmodelc", ComputeUnits::cpuAndNeuralEngine},
               {"VectorEstimatorVariants/VectorEstimator_L512_int4.mlmodelc", ComputeUnits::cpuAndNeuralEngine}}));

    // 513 is one past the largest bucket, so no bucket fits and the store throws instead of
    // loading.
    try {
        bucketed.vectorEstimator(513);
        FAIL() << "513 accepted";
    } catch (const Supertonic3Error& error) {
        EXPECT_EQ(error.kind(), Supertonic3Error::Kind::inferenceFailed);
        EXPECT_EQ(std::string(error.what()), "Supertonic3 vector_estimator inference failed: latent length 513 exceeds "
                                             "largest ANE bucket 512; use a dynamic VectorEstimator");
    }
}

TEST_F(Supertonic3ModelStoreTest, EstimatorsRunOnTheUnitsOfTheirKind) {
    const struct {
        std::string name;
        Estimator estimator;
        ComputeUnits storeUnits;
        std::string file;
        ComputeUnits estimatorUnits;
    } cases[] = {
        {"quantised dynamic", Estimator::dynamic(Supertonic3Quantization::int8), ComputeUnits::cpuAndNeuralEngine,
         "VectorEstimatorVariants/VectorEstimator_int8.mlmodelc", ComputeUnits::cpuAndGPU},
        {"quantised dynamic on the CPU", Estimator::dynamic(Supertonic3Quantization::int8), ComputeUnits::cpuOnly,
         "VectorEstimatorVariants/VectorEstimator_int8.mlmodelc", ComputeUnits::cpuOnly},
        {"half precision", Estimator::fp16Dynamic(), ComputeUnits::all, "VectorEstimator.mlmodelc", ComputeUnits::all},
        {"bucket on the CPU", Estimator::aneBucketed(Supertonic3Quantization::int6), ComputeUnits::cpuOnly,
         "VectorEstimatorVariants/VectorEstimator_L128_int6.mlmodelc", ComputeUnits::cpuOnly},
    };
    // Each case serves its estimator's own variant into the same repository; loads accumulate
    // across cases, so counts are taken relative to before.
    for (const auto& c : cases) {
        serveSet(c.estimator.downloadVariant());
        const auto before = kernel.loads().size();
        auto subject = store(c.estimator, c.storeUnits);
        subject.loadIfNeeded();
        subject.vectorEstimator(4);
        const auto all = loads();
        // Length 4 forces the estimator load: three fixed models plus one estimator gives before +
        // 4.
        ASSERT_EQ(all.size(), before + 4) << c.name;
        // The last load shows the estimator's units: the int8 dynamic estimator moves from
        // cpuAndNeuralEngine to cpuAndGPU, while under cpuOnly, and for the fp16 and bucket
        // estimators, it keeps the store's units.
        EXPECT_EQ(all.back(), std::pair(c.file, c.estimatorUnits)) << c.name;
        // The first load of each case, the text encoder, runs on the store's own units.
        EXPECT_EQ(all[before].second, c.storeUnits) << c.name;
    }
}

TEST_F(Supertonic3ModelStoreTest, SingleEstimatorsServeAnyLengthAsItIs) {
    serveSet(std::nullopt);
    auto single = store(Estimator::fp16Dynamic());
    single.loadIfNeeded();
    // A single estimator pads nothing: the padded length equals the requested one and every length
    // shares one model, up to 4096.
    const auto chosen = single.vectorEstimator(900);
    EXPECT_EQ(chosen.paddedLength, 900);
    EXPECT_EQ(chosen.model, single.vectorEstimator(1).model);
    EXPECT_EQ(single.vectorEstimator(4096).paddedLength, 4096);
    EXPECT_EQ(errorText([&] { single.vectorEstimator(4097); }),
              "Supertonic3 vector_estimator inference failed: latent length 4097 exceeds the longest latent 4096 a "
              "VectorEstimator refines");
    // Three lengths were asked for, yet only one estimator load came on top of the three fixed
    // models.
    EXPECT_EQ(kernel.loads().size(), 4U);
}

TEST_F(Supertonic3ModelStoreTest, ReadsTheSetsConfigurationOrKeepsTheDefaultsWithOneWarning) {
    serveSet(std::nullopt);
    auto configured = store(Estimator::fp16Dynamic());
    // Until loadIfNeeded reads tts.json, the store reports the compile-time defaults.
    EXPECT_EQ(configured.config(), Supertonic3Config::defaults());
    configured.loadIfNeeded();
    EXPECT_EQ(configured.config(), (Supertonic3Config{.ae = {.sampleRate = 48000, .baseChunkSize = 256},
                                                      .ttl = {.chunkCompressFactor = 4, .latentDim = 32}}));
    EXPECT_TRUE(lines("Supertonic3ModelStore", LogType::error).empty());

    // This file lacks ttl.latent_dim. The new store reads it from the cache, fails to decode it
    // and keeps all defaults, taking none of the values the file does hold.
    std::ofstream(repoDir / "tts.json")
        << R"({"ae": {"sample_rate": 22050, "base_chunk_size": 512}, "ttl": {"chunk_compress_factor": 6}})";
    auto defaulted = store(Estimator::fp16Dynamic());
    defaulted.loadIfNeeded();
    EXPECT_EQ(defaulted.config(), Supertonic3Config::defaults());
    const Lines warnings = lines("Supertonic3ModelStore", LogType::error);
    // Exactly one error-type line comes from the failed decode; since the sink keeps lines from
    // earlier stores, the first store's load logged none.
    ASSERT_EQ(warnings.size(), 1U);
    EXPECT_TRUE(warnings[0].starts_with("Failed to decode tts.json (")) << warnings[0];
    EXPECT_TRUE(warnings[0].ends_with("); using compile-time defaults")) << warnings[0];

    // Sizes no model of the family has are refused the same way, so no synthesis sizes its latent by them.
    std::ofstream(repoDir / "tts.json")
        << R"({"ae":{"sample_rate":1,"base_chunk_size":1},"ttl":{"chunk_compress_factor":1,"latent_dim":1000000000000}})";
    auto bounded = store(Estimator::fp16Dynamic());
    bounded.loadIfNeeded();
    EXPECT_EQ(bounded.config(), Supertonic3Config::defaults());
    const Lines both = lines("Supertonic3ModelStore", LogType::error);
    // The sink now holds the earlier warning and this one, so the bound message is the second
    // line.
    ASSERT_EQ(both.size(), 2U);
    EXPECT_NE(both[1].find("value of 'latent_dim' must be at most 4096, but is 1000000000000"), std::string::npos)
        << both[1];
}

TEST_F(Supertonic3ModelStoreTest, ACachedSetMakesNoHubCallAndUnloadKeepsTheRepository) {
    serveSet(std::nullopt);
    auto subject = store(Estimator::fp16Dynamic());
    // Before any load the store refuses both paths and models.
    EXPECT_EQ(errorText([&] { subject.unicodeIndexerURL(); }),
              "Supertonic3 manager has not been initialized. Call initialize() first.");
    EXPECT_THROW(subject.textEncoder(), Supertonic3Error);
    subject.loadIfNeeded();
    // Request total after the first load; the reload must leave it unchanged.
    const auto requests = hub.requests().size();
    EXPECT_GT(fileRequests(), 0U);

    // unload drops the models while the repository folder and indexer path stay answerable; model
    // accessors throw again.
    subject.unload();
    EXPECT_EQ(subject.unicodeIndexerURL(), repoDir / "unicode_indexer.json");
    EXPECT_EQ(subject.repoDir(), repoDir);
    EXPECT_EQ(errorText([&] { subject.vocoder(); }),
              "Supertonic3 manager has not been initialized. Call initialize() first.");
    EXPECT_THROW(subject.vectorEstimator(10), Supertonic3Error);

    // The reload finds the set in the cache: no new hub request, and four more kernel loads for
    // eight in all.
    subject.loadIfNeeded();
    EXPECT_NE(subject.vocoder(), nullptr);
    EXPECT_EQ(hub.requests().size(), requests);
    EXPECT_EQ(kernel.loads().size(), 8U);
    // The downloader logs one download line for the first load and one cache line for the second.
    const Lines info = lines("Supertonic3ResourceDownloader", LogType::info);
    EXPECT_EQ(info, (Lines{"Downloading Supertonic-3 CoreML assets from HuggingFace\u2026",
                           "Supertonic-3 assets found in cache at " + repoDir.string()}));
    const Lines storeInfo = lines("Supertonic3ModelStore", LogType::info);
    // Each load logs six store lines (start, four loaded bundles, timing), twelve for the two; the
    // first six are checked.
    ASSERT_EQ(storeInfo.size(), 12U);
    EXPECT_EQ(storeInfo[0], "Loading Supertonic-3 CoreML models from " + repoDir.string() + "\u2026");
    EXPECT_EQ(Lines(storeInfo.begin() + 1, storeInfo.begin() + 5),
              (Lines{"Loaded TextEncoder.mlmodelc", "Loaded DurationPredictor.mlmodelc", "Loaded Vocoder.mlmodelc",
                     "Loaded VectorEstimator.mlmodelc"}));
    EXPECT_TRUE(storeInfo[5].starts_with("Supertonic-3 models loaded in ")) << storeInfo[5];
    EXPECT_TRUE(storeInfo[5].ends_with("s")) << storeInfo[5];
}

TEST_F(Supertonic3ModelStoreTest, MissingAndBrokenBundlesAreNamed) {
    serveSet("ane-int4");
    auto subject = store(Estimator::defaultEstimator());
    subject.loadIfNeeded();
    // The L256 bundle is deleted after load, so the store names the missing path, relative to the
    // repository, when length 200 first needs it.
    fs::remove_all(repoDir / "VectorEstimatorVariants/VectorEstimator_L256_int4.mlmodelc");
    EXPECT_EQ(errorText([&] { subject.vectorEstimator(200); }),
              "Supertonic3 model file not found: VectorEstimatorVariants/VectorEstimator_L256_int4.mlmodelc");

    // Length 300 needs L512, not yet loaded. The kernel failure is reported as a corrupted bundle,
    // with the kernel's message in parentheses.
    kernel.failLoadsWith(std::make_exception_ptr(std::runtime_error("weights unreadable")));
    EXPECT_EQ(errorText([&] { subject.vectorEstimator(300); }),
              "Supertonic3 model appears corrupted: VectorEstimatorVariants/VectorEstimator_L512_int4.mlmodelc "
              "(weights unreadable)");
    // Once loads succeed again the same length loads L512, so the failed attempt was not kept as
    // loaded.
    kernel.failLoadsWith(nullptr);
    EXPECT_EQ(subject.vectorEstimator(300).paddedLength, 512);
}

TEST_F(Supertonic3ModelStoreTest, AFailedDownloadIsReportedAsSuch) {
    // Nothing is served, so the download fails. The store stays uninitialised afterwards, and
    // repoDir throws too.
    auto subject = store(Estimator::fp16Dynamic());
    const std::string text = errorText([&] { subject.loadIfNeeded(); });
    EXPECT_TRUE(text.starts_with("Supertonic3 download failed: ")) << text;
    EXPECT_EQ(errorText([&] { subject.repoDir(); }),
              "Supertonic3 manager has not been initialized. Call initialize() first.");
}

class Supertonic3VoiceDownloadTest : public Supertonic3ModelStoreTest {
protected:
    // Builds a voice style JSON whose style_ttl holds ttlRows rows of 256 values while its dims
    // always claim [1, 50, 256], so a short row count gives data that does not fill its shape;
    // style_dp is a full 8 × 16.
    static std::string styleDocument(std::size_t ttlRows) {
        nlohmann::json rows = nlohmann::json::array();
        for (std::size_t row = 0; row < ttlRows; ++row) {
            rows.push_back(std::vector<float>(256, 0.25F));
        }
        // Each data array is wrapped in one more array for the leading dimension of 1.
        return nlohmann::json{
            {"style_ttl", {{"data", {rows}}, {"dims", {1, 50, 256}}, {"type", "float32"}}},
            {"style_dp",
             {{"data", {std::vector<std::vector<float>>(8, std::vector<float>(16, 0.5F))}},
              {"dims", {1, 8, 16}},
              {"type", "float32"}}},
        }
            .dump();
    }
};

TEST_F(Supertonic3VoiceDownloadTest, ACachedVoiceMakesNoHubCall) {
    // A voice file already in repoDir/voice_styles is returned from the cache with no hub request.
    fs::create_directories(repoDir / "voice_styles");
    std::ofstream(repoDir / "voice_styles/F2.json") << styleDocument(50);

    EXPECT_EQ(Supertonic3ResourceDownloader::downloadVoiceStyle(Supertonic3Voice::f2, root),
              repoDir / "voice_styles/F2.json");
    EXPECT_TRUE(hub.requests().empty());
    EXPECT_EQ(lines("Supertonic3ResourceDownloader", LogType::info), Lines{"Supertonic-3 voice F2 found in cache"});
}

TEST_F(Supertonic3VoiceDownloadTest, AnUncachedVoiceFetchesOnlyItsOwnFile) {
    hub.putFile(repository, "voice_styles/F1.json", styleDocument(50));
    hub.putFile(repository, "voice_styles/M1.json", styleDocument(49));

    // M1 was served with 49 rows, so its values number 49 × 256 = 12544. Loading takes the data as
    // given, without checking it against the declared dims.
    const auto style = Supertonic3ResourceDownloader::loadVoiceStyle(Supertonic3Voice::m1, root);

    EXPECT_EQ(style.name, "M1");
    EXPECT_EQ(style.ttlValues.size(), 12544U);
    // Only M1 is requested and written; F1 is on the hub but untouched.
    EXPECT_TRUE(hub.requestsFor(LoopbackHub::filePath(repository, "voice_styles/F1.json")).empty());
    EXPECT_EQ(hub.requestsFor(LoopbackHub::filePath(repository, "voice_styles/M1.json")).size(), 1U);
    EXPECT_FALSE(fs::exists(repoDir / "voice_styles/F1.json"));
    EXPECT_EQ(lines("Supertonic3ResourceDownloader", LogType::info).front(),
              "Downloading Supertonic-3 voice M1 from HuggingFace\u2026");
}

TEST_F(Supertonic3VoiceDownloadTest, AVoiceTheHubLacksIsADownloadFailure) {
    hub.putFile(repository, "voice_styles/F1.json", styleDocument(50));
    // M3 is not on the hub at all, so the download runs, finds no file and reports that.
    EXPECT_EQ(errorText([&] { Supertonic3ResourceDownloader::downloadVoiceStyle(Supertonic3Voice::m3, root); }),
              "Supertonic3 download failed: voice M3 missing after download");

    // With the voice_styles listing answering 404, the failure comes from the hub instead and is
    // reported under the voice's name.
    hub.failPath(LoopbackHub::treePath(repository, "voice_styles"), LoopbackHub::Fault::answer(404), 10);
    const std::string text =
        errorText([&] { Supertonic3ResourceDownloader::downloadVoiceStyle(Supertonic3Voice::m3, root); });
    EXPECT_TRUE(text.starts_with("Supertonic3 download failed: voice M3: ")) << text;
}

} // namespace
} // namespace quorl
