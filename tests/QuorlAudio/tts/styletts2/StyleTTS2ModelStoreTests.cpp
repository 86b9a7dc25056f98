/*
 * Tests StyleTTS2ModelStore and StyleTTS2ResourceDownloader against a loopback hub and scripted
 * kernels that only record loads. The fixture registers one kernel for each of the eight stages.
 * placements() and loadCount() read back which bundles were loaded and with which compute units,
 * and the hub's request list shows what was fetched. The tests cover fixed per-model placements,
 * cold-cache download into root/styletts2, and choosing either the default models or the smallest
 * token bucket, loaded once. They also cover partial failures resumed by a later load, the
 * notInitialized guard, and fetching the lexicon and G2P assets only when absent.
 */
#include "QuorlAudio/models/ModelHub.hpp"
#include "QuorlAudio/models/ModelNames.hpp"
#include "QuorlAudio/tts/styletts2/StyleTTS2Error.hpp"
#include "QuorlAudio/tts/styletts2/StyleTTS2ModelStore.hpp"
#include "QuorlAudio/tts/styletts2/StyleTTS2ResourceDownloader.hpp"
#include "tests/QuorlAudio/models/HubTest.hpp"
#include "tests/QuorlAudio/tts/styletts2/StyleTTS2Fixtures.hpp"
#include "tests/support/FileContents.hpp"
#include "tests/support/RecordingLogSink.hpp"
#include "tests/support/ScriptedKernel.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace quorl {
namespace {

namespace fs = std::filesystem;
namespace fixtures = styletts2fixtures;
using fixtures::kindAndText;
using platform::ml::ComputeUnits;
using platform::sys::LogType;
using testsupport::LoopbackHub;
using testsupport::ScriptedKernel;
using Lines = std::vector<std::string>;
using Placements = std::map<std::string, ComputeUnits>;

// Repository the lexicon and G2P assets are fetched from; the tests serve or refuse files only
// there.
constexpr const char* kokoroRepository = "ZirazEvavirivi/kokoro-82m-coreml";

class StyleTTS2ModelStoreTest : public testing::HubTest {
protected:
    StyleTTS2ModelStoreTest() {
        // HOME matters only for the lexicon, which goes under HOME's cache rather than under root.
        environment.set("HOME", (folder / "home").string());
        for (const auto* stage : {"text_encoder", "bert", "ref_encoder", "fused_diffusion_sampler",
                                  "duration_predictor", "fused_f0n_har_source", "decoder_pre", "decoder_upsample"}) {
            // No script is given: these kernels are only loaded, never run, so only their load
            // records are read.
            kernels.emplace(stage, ScriptedKernel(fixtures::kernelOf(stage)));
        }
    }

    // Puts the eight default bundles in the repository folder so loadIfNeeded finds them without
    // the hub.
    void writeDefaults() { fixtures::writeBundles(repository, ModelNames::StyleTTS2::requiredModels()); }

    void serveBucket(int size) {
        for (const auto& name : ModelNames::StyleTTS2::bucketModels(size)) {
            // Bucket bundles are only served by the hub, never written to disk, so a bucket's
            // first use must download it.
            fixtures::serveBundle(hub, "", name);
        }
    }

    // Every load so far: bundle file name to the compute units it was loaded with (the last load wins).
    Placements placements() const {
        Placements loaded;
        for (const auto& [stage, kernel] : kernels) {
            for (const auto& load : kernel.loads()) {
                loaded[load.bundlePath.filename().string()] = load.configuration.computeUnits;
            }
        }
        return loaded;
    }

    // Total loads across all stages; a call that returns an already loaded model leaves this
    // unchanged.
    std::size_t loadCount() const {
        std::size_t count = 0;
        for (const auto& [stage, kernel] : kernels) {
            count += kernel.loads().size();
        }
        return count;
    }

    Lines lines(const std::string& category) const { return sink.messages(category, LogType::info); }

    // The store is given this root directly, so its bundles live in root/styletts2.
    const fs::path root = folder / "Models";
    const fs::path repository = root / "styletts2";
    testsupport::RecordingLogSink sink;
    std::map<std::string, ScriptedKernel> kernels;
    // Built on the fixture's session and sleeper, so every download goes through the loopback hub.
    ModelHub modelHub{{.session = session, .sleeper = &sleeper}};
};

// Each default bundle's compute units whenever the store is asked for anything other than cpuOnly.
const Placements fixedPlacements = {
    {"text_encoder_fp16.mlmodelc", ComputeUnits::cpuOnly},
    {"bert_fp16.mlmodelc", ComputeUnits::all},
    {"ref_encoder_fp16.mlmodelc", ComputeUnits::cpuAndGPU},
    {"fused_diffusion_sampler_fp16.mlmodelc", ComputeUnits::all},
    {"duration_predictor_fp16.mlmodelc", ComputeUnits::cpuOnly},
    {"fused_f0n_har_source.mlmodelc", ComputeUnits::cpuOnly},
    {"decoder_pre_fp16.mlmodelc", ComputeUnits::cpuAndNeuralEngine},
    {"decoder_upsample_fp16.mlmodelc", ComputeUnits::cpuOnly},
};

TEST_F(StyleTTS2ModelStoreTest, AWarmCacheLoadsTheEightWithTheirFixedPlacementsAndNoHubCall) {
    writeDefaults();
    // A fresh store for each requested setting yields the same placements, so the requested units
    // do not change them.
    for (const auto units : {ComputeUnits::cpuAndGPU, ComputeUnits::all, ComputeUnits::cpuAndNeuralEngine}) {
        SCOPED_TRACE(description(units));
        StyleTTS2ModelStore store({.directory = root, .computeUnits = units, .hub = &modelHub});
        store.loadIfNeeded();
        EXPECT_EQ(placements(), fixedPlacements);
    }
    EXPECT_TRUE(hub.requests().empty());

    const auto loadLines = lines("StyleTTS2ModelStore");
    // Each of the three stores logs 10 lines (a header, 8 Loaded lines and a timing line), so 3 ×
    // 10 = 30.
    ASSERT_EQ(loadLines.size(), 30u);
    EXPECT_EQ(loadLines[0], "Loading StyleTTS2 CoreML models from " + repository.string() + "\u2026");
    EXPECT_EQ(loadLines[1], "Loaded text_encoder_fp16.mlmodelc");
    EXPECT_EQ(loadLines[8], "Loaded decoder_upsample_fp16.mlmodelc");
    EXPECT_TRUE(loadLines[9].starts_with("StyleTTS2 default models loaded in ")) << loadLines[9];
    // The timing line holds a decimal seconds value, hence the '.' and the trailing "s".
    EXPECT_TRUE(loadLines[9].ends_with("s") && loadLines[9].find('.') != std::string::npos) << loadLines[9];
    EXPECT_EQ(lines("StyleTTS2ResourceDownloader").front(),
              "StyleTTS2 default models found in cache at " + repository.string());
}

TEST_F(StyleTTS2ModelStoreTest, CpuOnlyPutsEveryModelDefaultAndBucketOnTheProcessor) {
    writeDefaults();
    serveBucket(128);
    StyleTTS2ModelStore store({.directory = root, .computeUnits = ComputeUnits::cpuOnly, .hub = &modelHub});
    store.loadIfNeeded();
    // bert(100) resolves to bucket 128, the only one served, and sampler(128) uses the same
    // bucket, adding 2 bundles to the 8 defaults.
    store.bert(100);
    store.sampler(128);
    const auto loaded = placements();
    EXPECT_EQ(loaded.size(), 10u);
    for (const auto& [bundle, units] : loaded) {
        // cpuOnly overrides the fixed placements, for defaults and buckets alike.
        EXPECT_EQ(units, ComputeUnits::cpuOnly) << bundle;
    }
}

TEST_F(StyleTTS2ModelStoreTest, AColdCacheIsFetchedThroughTheHubIntoTheRepositoryFolder) {
    for (const auto& name : ModelNames::StyleTTS2::requiredModels()) {
        fixtures::serveBundle(hub, fixtures::hubModelFolder, name);
    }
    StyleTTS2ModelStore store({.directory = root, .computeUnits = ComputeUnits::all, .hub = &modelHub});
    store.loadIfNeeded();

    EXPECT_EQ(store.repoDir(), repository);
    EXPECT_EQ(placements(), fixedPlacements);
    EXPECT_TRUE(fs::exists(repository / "decoder_pre_fp16.mlmodelc" / "model.json"));
    EXPECT_EQ(lines("StyleTTS2ResourceDownloader").front(),
              "Downloading StyleTTS2 LibriTTS models (iteration_3) from HuggingFace\u2026");
}

TEST_F(StyleTTS2ModelStoreTest, TokenCountsPickTheDefaultModelsOrTheSmallestBucketLoadedOnce) {
    writeDefaults();
    serveBucket(64);
    serveBucket(128);
    serveBucket(256);
    StyleTTS2ModelStore store({.directory = root, .computeUnits = ComputeUnits::cpuAndGPU, .hub = &modelHub});
    store.loadIfNeeded();
    // Token counts up to 57 reuse the default models, so nothing is fetched even though buckets
    // are served.
    EXPECT_EQ(store.bert(57), store.bert());
    EXPECT_EQ(store.sampler(1), store.fusedDiffusionSampler());
    EXPECT_TRUE(hub.requests().empty());

    // Each case takes the smallest bucket at least as large as the token count: 58 and 64 go to
    // 64, 65 goes to 128, 256 goes to 256.
    const struct {
        int tokens;
        const char* bert;
        const char* sampler;
    } cases[] = {{58, "bert_fp16_t64.mlmodelc", "fused_diffusion_sampler_fp16_t64.mlmodelc"},
                 {64, "bert_fp16_t64.mlmodelc", "fused_diffusion_sampler_fp16_t64.mlmodelc"},
                 {65, "bert_fp16_t128.mlmodelc", "fused_diffusion_sampler_fp16_t128.mlmodelc"},
                 {256, "bert_fp16_t256.mlmodelc", "fused_diffusion_sampler_fp16_t256.mlmodelc"}};
    for (const auto& example : cases) {
        SCOPED_TRACE(example.tokens);
        const auto bert = store.bert(example.tokens);
        EXPECT_EQ(kernels.at("bert").loads().back().bundlePath, repository / example.bert);
        const auto sampler = store.sampler(example.tokens);
        EXPECT_EQ(kernels.at("fused_diffusion_sampler").loads().back().bundlePath, repository / example.sampler);
        // A bucket bert is loaded with all, although the store was asked for cpuAndGPU, matching
        // the default bert's fixed placement.
        EXPECT_EQ(placements().at(example.bert), ComputeUnits::all);

        // Asking again for the same count must return the same models with no new request or load,
        // because each bucket is fetched and loaded once.
        const auto requests = hub.requests().size();
        const auto loads = loadCount();
        EXPECT_EQ(store.bert(example.tokens), bert);
        EXPECT_EQ(store.sampler(example.tokens), sampler);
        EXPECT_EQ(hub.requests().size(), requests);
        EXPECT_EQ(loadCount(), loads);
    }
    // 257 exceeds the largest bucket, 256.
    EXPECT_EQ(kindAndText([&] { store.bert(257); }, StyleTTS2Error::Kind::noBucketAvailable),
              "No StyleTTS2 token-axis bucket fits 257 tokens (max bucket = 256).");
    EXPECT_EQ(StyleTTS2ModelStore::resolveBucket(58), 64);
}

TEST_F(StyleTTS2ModelStoreTest, OnlyTheMissingBundleOfABucketIsFetched) {
    writeDefaults();
    // One of the two bucket-64 bundles is already on disk.
    fixtures::writeBundles(repository, {"bert_fp16_t64.mlmodelc"});
    serveBucket(64);
    StyleTTS2ModelStore store({.directory = root, .computeUnits = ComputeUnits::all, .hub = &modelHub});
    store.loadIfNeeded();

    store.bert(60);
    // bert(60) fetches bucket 64 but only its absent sampler bundle; no request names the bert
    // bundle.
    EXPECT_EQ(lines("StyleTTS2ResourceDownloader").back(), "Fetching StyleTTS2 bucket T=64 (1 bundles)");
    for (const auto& request : hub.requests()) {
        EXPECT_EQ(request.path.find("bert_fp16_t64"), std::string::npos) << request.path;
    }
    EXPECT_TRUE(fs::exists(repository / "fused_diffusion_sampler_fp16_t64.mlmodelc" / "model.json"));
    const auto requests = hub.requests().size();
    // The sampler arrived with bert's fetch, so sampler(60) needs no new request.
    store.sampler(60);
    EXPECT_EQ(hub.requests().size(), requests);
}

TEST_F(StyleTTS2ModelStoreTest, NothingCanBeHadBeforeLoadingOrAfterUnloading) {
    using Kind = StyleTTS2Error::Kind;
    const std::string notInitialized = "StyleTTS2 manager has not been initialized. Call initialize() first.";
    StyleTTS2ModelStore store({.directory = root, .computeUnits = ComputeUnits::all, .hub = &modelHub});
    // Before the first load, the accessors and even repoDir fail with the same text the manager
    // uses.
    EXPECT_EQ(kindAndText([&] { store.textEncoder(); }, Kind::notInitialized), notInitialized);
    EXPECT_EQ(kindAndText([&] { store.bert(100); }, Kind::notInitialized), notInitialized);
    EXPECT_EQ(kindAndText([&] { store.repoDir(); }, Kind::notInitialized), notInitialized);

    writeDefaults();
    store.loadIfNeeded();
    // A second loadIfNeeded on a loaded store loads nothing more: 8 loads, one per default bundle.
    store.loadIfNeeded();
    EXPECT_EQ(loadCount(), 8u);
    store.unload();
    // After unload, every accessor fails again, the bucketed sampler included.
    for (const auto& accessor : std::vector<std::function<void()>>{
             [&] { store.textEncoder(); }, [&] { store.bert(); }, [&] { store.refEncoder(); },
             [&] { store.fusedDiffusionSampler(); }, [&] { store.durationPredictor(); },
             [&] { store.fusedF0nHarSource(); }, [&] { store.decoderPre(); }, [&] { store.decoderUpsample(); },
             [&] { store.sampler(3); }}) {
        EXPECT_EQ(kindAndText(accessor, Kind::notInitialized), notInitialized);
    }
    // repoDir keeps its value after unload.
    EXPECT_EQ(store.repoDir(), repository);
    store.loadIfNeeded();
    // Reloading loads all 8 again, for 16 in total.
    EXPECT_EQ(loadCount(), 16u);
    EXPECT_NE(store.decoderUpsample(), nullptr);
}

TEST_F(StyleTTS2ModelStoreTest, ALoadThatFailsPartWayIsTakenUpAgainByTheNextLoad) {
    writeDefaults();
    // Every ref_encoder load now throws; the store must report this as corruptedModel, naming the
    // bundle and the reason.
    kernels.at("ref_encoder").failLoadsWith(std::make_exception_ptr(std::runtime_error("weights unreadable")));
    StyleTTS2ModelStore store({.directory = root, .computeUnits = ComputeUnits::all, .hub = &modelHub});

    EXPECT_EQ(kindAndText([&] { store.loadIfNeeded(); }, StyleTTS2Error::Kind::corruptedModel),
              "StyleTTS2 model appears corrupted: ref_encoder_fp16.mlmodelc (weights unreadable)");
    // Models loaded before the failing one stay available; the failing one does not.
    EXPECT_NE(store.textEncoder(), nullptr);
    EXPECT_THROW(store.refEncoder(), StyleTTS2Error);

    kernels.at("ref_encoder").failLoadsWith(nullptr);
    // Deleting decoder_pre from disk and serving it shows that the next load goes back through the
    // download step.
    fs::remove_all(repository / "decoder_pre_fp16.mlmodelc");
    fixtures::serveBundle(hub, fixtures::hubModelFolder, "decoder_pre_fp16.mlmodelc");
    const auto textEncoder = store.textEncoder();
    store.loadIfNeeded();
    // The next load keeps the text encoder already loaded and fills in only what it lacks.
    EXPECT_EQ(store.textEncoder(), textEncoder);
    EXPECT_NE(store.refEncoder(), nullptr);
    EXPECT_NE(store.decoderPre(), nullptr);
}

TEST_F(StyleTTS2ModelStoreTest, DownloadFailuresNameWhatCouldNotBeHad) {
    using Kind = StyleTTS2Error::Kind;
    StyleTTS2ModelStore cold({.directory = root, .computeUnits = ComputeUnits::all, .hub = &modelHub});
    // Nothing is served, so a cold load fails as downloadFailed.
    EXPECT_TRUE(
        kindAndText([&] { cold.loadIfNeeded(); }, Kind::downloadFailed).starts_with("StyleTTS2 download failed: "));

    writeDefaults();
    StyleTTS2ModelStore store({.directory = root, .computeUnits = ComputeUnits::all, .hub = &modelHub});
    store.loadIfNeeded();
    // Only bucket 64's bert bundle is refused with 403; the error names the bucket and the bundle
    // before the reason.
    hub.failPath(LoopbackHub::treePath(fixtures::hubRepository, "bert_fp16_t64.mlmodelc"),
                 LoopbackHub::Fault::answer(403, "forbidden"));
    const auto text = kindAndText([&] { store.bert(60); }, Kind::downloadFailed);
    EXPECT_TRUE(text.starts_with("StyleTTS2 download failed: bucket T=64 bundle bert_fp16_t64.mlmodelc \u2014 "))
        << text;
    // Bucket 128 is not served at all, so it fails the same way.
    EXPECT_TRUE(kindAndText([&] { store.bert(100); }, Kind::downloadFailed)
                    .starts_with("StyleTTS2 download failed: bucket T=128 bundle bert_fp16_t128.mlmodelc \u2014 "));
    // ensureBucket takes a bucket size rather than a token count: 100 is none of 64, 128 or 256,
    // so it fails with noBucketAvailable even though store.bert(100) resolves to 128.
    EXPECT_EQ(kindAndText([&] { StyleTTS2ResourceDownloader::ensureBucket(100, repository, modelHub); },
                          Kind::noBucketAvailable),
              "No StyleTTS2 token-axis bucket fits 100 tokens (max bucket = 256).");
}

TEST_F(StyleTTS2ModelStoreTest, TheLexiconGoesToTheSharedKokoroFolderOnce) {
    // The lexicon goes to the Kokoro folder under HOME's cache, not under the store's root.
    const auto kokoro = folder / "home" / ".cache" / "quorlaudio" / "Models" / "kokoro";
    // Nothing is served yet, so the 404 is wrapped in downloadFailed together with the file name.
    EXPECT_EQ(kindAndText([&] { StyleTTS2ResourceDownloader::ensureLexiconCache(modelHub); },
                          StyleTTS2Error::Kind::downloadFailed),
              "StyleTTS2 download failed: us_lexicon_cache.json: Unexpected response (status 404) while "
              "downloading us_lexicon_cache.json");

    hub.putFile(kokoroRepository, "us_lexicon_cache.json", "{}");
    EXPECT_EQ(StyleTTS2ResourceDownloader::ensureLexiconCache(modelHub), kokoro);
    EXPECT_EQ(testsupport::fileContents(kokoro / "us_lexicon_cache.json"), "{}");
    const auto requests = hub.requests().size();
    // Once the file exists, the call returns the folder with no request.
    EXPECT_EQ(StyleTTS2ResourceDownloader::ensureLexiconCache(modelHub), kokoro);
    EXPECT_EQ(hub.requests().size(), requests);
}

TEST_F(StyleTTS2ModelStoreTest, G2PAssetsAreFetchedOnlyWhenOneIsMissing) {
    for (const auto& name : ModelNames::G2P::requiredModels()) {
        // Directories bearing every G2P asset name count as present; only existence is checked.
        fs::create_directories(root / "kokoro" / name);
    }
    StyleTTS2ResourceDownloader::ensureG2PAssets(root, {}, modelHub);
    EXPECT_TRUE(hub.requests().empty());
    EXPECT_TRUE(lines("StyleTTS2ResourceDownloader").empty());

    // With one asset gone, the downloader fetches it and logs the download.
    fs::remove_all(root / "kokoro" / "g2p_vocab.json");
    hub.putFile(kokoroRepository, "g2p_vocab.json", "{}");
    StyleTTS2ResourceDownloader::ensureG2PAssets(root, {}, modelHub);
    EXPECT_EQ(testsupport::fileContents(root / "kokoro" / "g2p_vocab.json"), "{}");
    EXPECT_EQ(lines("StyleTTS2ResourceDownloader").front(),
              "Downloading kokoro G2P assets (g2p-only variant) from HuggingFace\u2026");

    fs::remove_all(root / "kokoro" / "G2PEncoder.mlmodelc");
    // Tree requests for the Kokoro repository now answer 403, so the deleted encoder cannot be
    // fetched and the error names the G2P assets.
    hub.failPath(LoopbackHub::treePath(kokoroRepository), LoopbackHub::Fault::answer(403, "forbidden"), 100);
    EXPECT_TRUE(kindAndText([&] { StyleTTS2ResourceDownloader::ensureG2PAssets(root, {}, modelHub); },
                            StyleTTS2Error::Kind::downloadFailed)
                    .starts_with("StyleTTS2 download failed: kokoro G2P assets: "));
}

} // namespace
} // namespace quorl
