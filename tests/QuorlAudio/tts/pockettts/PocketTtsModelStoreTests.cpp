/*
 * Checks PocketTtsModelStore, which loads the PocketTTS models, layer keys, constants and voices
 * for one language, precision and placement from a cache folder, fetching from the model hub
 * whatever is missing. A Kernels value records every model load with its bundle, compute units and
 * function name. The tests compare those records and the store's log lines with what each
 * placement should load. They cover the accessors before loading, a pack fetched from the hub and
 * loaded once, and failed loads that leave the store unloaded so the next call retries. They also
 * cover voices cached by the name given and the Mimi encoder fetched on demand for cloning.
 */
#include "QuorlAudio/models/ModelHub.hpp"
#include "QuorlAudio/tts/pockettts/PocketTTSError.hpp"
#include "QuorlAudio/tts/pockettts/PocketTtsLoadError.hpp"
#include "QuorlAudio/tts/pockettts/PocketTtsModelStore.hpp"
#include "platform/ml/StatefulModels.hpp"
#include "tests/QuorlAudio/models/HubTest.hpp"
#include "tests/QuorlAudio/tts/pockettts/PocketTtsFixtures.hpp"
#include "tests/QuorlAudio/tts/pockettts/PocketTtsPackWriter.hpp"
#include "tests/support/ErrorText.hpp"
#include "tests/support/MultiArrayValues.hpp"
#include "tests/support/RecordingLogSink.hpp"
#include "tests/support/ScriptedKernel.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace quorl {
namespace {

namespace fs = std::filesystem;
using platform::ml::ComputeUnits;
using platform::sys::LogType;
using testsupport::errorText;
using testsupport::ScriptedKernel;
using Lines = std::vector<std::string>;
using Kind = PocketTtsLayerKeys::ModelKind;

// A kernel per model of the packs, recording which bundle each load read with which configuration.
struct Kernels {
    // Only the encoder gets scripted outputs here; the other kernels serve to record loads.
    ScriptedKernel conditioner{pocketttspacks::conditionerKernel};
    ScriptedKernel flowlm{pocketttspacks::flowlmKernel};
    ScriptedKernel flowDecoder{pocketttspacks::flowDecoderKernel};
    ScriptedKernel mimiDecoder{pocketttspacks::mimiDecoderKernel};
    ScriptedKernel state{pocketttspacks::stateKernel};
    // Answers every encoder call with a 1 x 125 x 1024 conditioning array of 0.5.
    ScriptedKernel mimiEncoder{
        pocketttspacks::mimiEncoderKernel, [](const ScriptedKernel::Call&) {
            return ScriptedKernel::Outputs{
                {"conditioning", testsupport::makeArray({1, 125, 1024}, std::vector<double>(125 * 1024, 0.5))}};
        }};

    // "<bundle> <units>[ <function>]" for every load, model by model.
    Lines loads() const {
        Lines lines;
        // Loads are listed kernel by kernel in this order, not in the order they happened, and the
        // expected lists follow this order.
        for (const ScriptedKernel* kernel : {&conditioner, &flowlm, &flowDecoder, &mimiDecoder, &state, &mimiEncoder}) {
            for (const auto& load : kernel->loads()) {
                const auto& configuration = load.configuration;
                // Units are written by name through description, whereas the store's own log
                // prints them as numbers.
                lines.push_back(load.bundlePath.filename().string() + " " +
                                platform::ml::description(configuration.computeUnits) +
                                (configuration.functionName ? " " + *configuration.functionName : ""));
            }
        }
        return lines;
    }
};

class PocketTtsModelStoreTest : public testing::HubTest {
protected:
    // One test switches stateful model support off; restoring it here keeps later tests unaffected
    // even when that test stops midway.
    ~PocketTtsModelStoreTest() override { platform::ml::setStatefulModelsSupported(true); }

    // A complete cached English pack of every placement, so that loading asks the hub for nothing.
    void cachePack(std::int64_t layers = 6) {
        // layers sets how many cache layers the pack's models expose, which key discovery compares
        // with what the language expects.
        pocketttspacks::writeLanguagePack(english, layers);
        // Writes bos_before_voice as 1024 floats of 1.0; the first test checks that size through
        // constants().
        pocketttsfixtures::writeFile(english / "constants_bin" / "bos_before_voice.bin",
                                     pocketttsfixtures::floatBytes(std::vector<float>(1024, 1.0F)));
    }

    // Precision defaults to fp16, and every store shares the cache base and the test's hub.
    PocketTtsModelStore::Options selection(PocketTtsModelPlacement placement,
                                           PocketTtsPrecision precision = PocketTtsPrecision::fp16) {
        return {.language = PocketTtsLanguage::english,
                .directory = base,
                .precision = precision,
                .placement = placement,
                .hub = &modelHub};
    }

    // Messages the store logged at the given level, info by default.
    Lines lines(LogType type = LogType::info) const { return sink.messages("PocketTtsModelStore", type); }

    const fs::path base = folder / "cache";
    const fs::path repositoryFolder = base / "Models" / "pocket-tts";
    // The store's repoDir for English, under the v2.1 folder of the pocket-tts repository.
    const fs::path english = repositoryFolder / "v2.1" / "english";
    testsupport::RecordingLogSink sink;
    ModelHub modelHub{{.session = session, .sleeper = &sleeper}};
};

TEST_F(PocketTtsModelStoreTest, EachPlacementLoadsItsModelsWithTheirUnits) {
    struct Case {
        const char* name;
        PocketTtsModelPlacement placement;
        PocketTtsPrecision precision;
        Lines loads;
    };
    // Choosing int8 on gpu swaps flowlm_step for flowlm_stepv2, and ane uses the _ane bundles for
    // cond and flowlm. aneState loads pocket_state twice, once per function, instead of the cache
    // models. The mimi decoder is cpuOnly in every case.
    const std::vector<Case> cases{
        {"gpu fp16",
         PocketTtsModelPlacement::gpu,
         PocketTtsPrecision::fp16,
         {"cond_prefill.mlmodelc all", "flowlm_step.mlmodelc all", "flow_decoder_fused.mlmodelc all",
          "mimi_decoder.mlmodelc cpuOnly"}},
        {"gpu int8",
         PocketTtsModelPlacement::gpu,
         PocketTtsPrecision::int8,
         {"cond_prefill.mlmodelc all", "flowlm_stepv2.mlmodelc all", "flow_decoder_fused.mlmodelc all",
          "mimi_decoder.mlmodelc cpuOnly"}},
        {"ane",
         PocketTtsModelPlacement::ane,
         PocketTtsPrecision::int8,
         {"cond_prefill_ane.mlmodelc all", "flowlm_step_ane.mlmodelc cpuAndNeuralEngine",
          "flow_decoder_fused.mlmodelc all", "mimi_decoder.mlmodelc cpuOnly"}},
        {"ane-state",
         PocketTtsModelPlacement::aneState,
         PocketTtsPrecision::fp16,
         {"mimi_decoder.mlmodelc cpuOnly", "pocket_state.mlmodelc cpuAndNeuralEngine prefill",
          "pocket_state.mlmodelc cpuAndNeuralEngine generate"}},
    };
    cachePack();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Fresh kernels for each case, so each list holds only this store's loads.
        const Kernels kernels;
        PocketTtsModelStore store(selection(c.placement, c.precision));

        store.loadIfNeeded();

        EXPECT_EQ(kernels.loads(), c.loads);
        // The mimi decoder's audio output key is "audio" on every placement.
        EXPECT_EQ(store.mimiDecoderKeys().audioOutput, "audio");
        EXPECT_EQ(store.constants()->bosBeforeVoice->size(), 1024u);
        EXPECT_EQ(store.repoDir(), english);
    }
    // The pack was complete in the cache, so no placement asked the hub for anything.
    EXPECT_TRUE(hub.requests().empty());
}

TEST_F(PocketTtsModelStoreTest, TheCacheRoadsServeDiscoveredOrFixedKeys) {
    cachePack();
    const Kernels kernels;
    PocketTtsModelStore gpu(selection(PocketTtsModelPlacement::gpu));
    PocketTtsModelStore ane(selection(PocketTtsModelPlacement::ane));

    gpu.loadIfNeeded();
    ane.loadIfNeeded();

    // The gpu store discovers its keys from the models' outputs, while the ane store's keys equal
    // the fixed keys for 6 layers.
    EXPECT_EQ(gpu.condStepLayerKeys().cacheKeys.front(), "new_cache_1_out");
    EXPECT_EQ(gpu.flowLMStepLayerKeys().transformerOut, "transformer_out");
    // On gpu, the cond prefill keys and cond step keys coincide, and condStep is the prefill model
    // itself.
    EXPECT_EQ(gpu.condPrefillStepLayerKeys(), gpu.condStepLayerKeys());
    EXPECT_EQ(ane.condStepLayerKeys(), PocketTtsLayerKeys::aneKeys(6, Kind::cond));
    EXPECT_EQ(ane.flowLMStepLayerKeys(), PocketTtsLayerKeys::aneKeys(6, Kind::flowlm));
    EXPECT_EQ(gpu.condStep(), gpu.condPrefill());
    EXPECT_TRUE(gpu.hasCondPrefill());
    EXPECT_EQ(gpu.flowDecoder()->configuration().computeUnits, ComputeUnits::all);
    // The stateful models exist only on the aneState road.
    EXPECT_EQ(errorText([&] { gpu.stateModels(); }), "Model PocketTTS state models not loaded not found");
}

TEST_F(PocketTtsModelStoreTest, TheStatefulRoadServesOnlyItsModels) {
    cachePack();
    const Kernels kernels;
    PocketTtsModelStore store(selection(PocketTtsModelPlacement::aneState));

    store.loadIfNeeded();

    EXPECT_FALSE(store.hasCondPrefill());
    // The aneState store serves none of the cache-road models or keys, and each accessor fails
    // with its own text.
    EXPECT_EQ(errorText([&] { store.condStep(); }), "Model PocketTTS cond_step model not loaded not found");
    EXPECT_EQ(errorText([&] { store.flowLMStepLayerKeys(); }),
              "Model PocketTTS flowlm_step layer keys not discovered not found");
    EXPECT_EQ(store.stateModels().prefill->configuration().functionName, "prefill");
    EXPECT_EQ(store.stateModels().generate->configuration().functionName, "generate");
    EXPECT_EQ(store.mimiDecoderKeys().stateMapping.size(), 2u);
    EXPECT_EQ(store.mimiDecoder()->configuration().computeUnits, ComputeUnits::cpuOnly);
    // Here pocket_state loads before mimi_decoder. The fourth line carries an elapsed time, so it
    // is compared to itself here and checked by its prefix below.
    EXPECT_EQ(
        lines(),
        (Lines{"Loading PocketTTS CoreML models (language=english, precision=fp16)...",
               "Loaded pocket_state.mlmodelc (functions: prefill, generate; computeUnits=cpuAndNeuralEngine)",
               "Loaded mimi_decoder.mlmodelc (computeUnits=cpuOnly)", lines().at(3), "PocketTTS constants loaded"}));
    EXPECT_TRUE(lines().at(3).starts_with("PocketTTS state-pipeline models loaded in "));
}

TEST_F(PocketTtsModelStoreTest, BeforeLoadingEveryAccessorFailsWithItsText) {
    PocketTtsModelStore store(selection(PocketTtsModelPlacement::gpu));
    // Each payload is wrapped as "Model <payload> not found". voiceData needs the repository just
    // as repoDir does, and both encoder accessors name loadMimiEncoderIfNeeded.
    const std::vector<std::pair<std::function<void()>, std::string>> cases{
        {[&] { store.condStep(); }, "PocketTTS cond_step model not loaded"},
        {[&] { store.condPrefill(); }, "PocketTTS cond_prefill model not loaded"},
        {[&] { store.flowlmStep(); }, "PocketTTS flowlm_step model not loaded"},
        {[&] { store.flowDecoder(); }, "PocketTTS flow_decoder model not loaded"},
        {[&] { store.mimiDecoder(); }, "PocketTTS mimi_decoder model not loaded"},
        {[&] { store.constants(); }, "PocketTTS constants not loaded"},
        {[&] { store.stateModels(); }, "PocketTTS state models not loaded"},
        {[&] { store.condStepLayerKeys(); }, "PocketTTS cond_step layer keys not discovered"},
        {[&] { store.flowLMStepLayerKeys(); }, "PocketTTS flowlm_step layer keys not discovered"},
        {[&] { store.mimiDecoderKeys(); }, "PocketTTS mimi_decoder keys not discovered"},
        {[&] { store.repoDir(); }, "PocketTTS repository not loaded"},
        {[&] { store.voiceData("alba"); }, "PocketTTS repository not loaded"},
        {[&] { store.mimiEncoder(); }, "Mimi encoder not loaded. Call loadMimiEncoderIfNeeded() first."},
        {[&] { store.cloneVoice(std::vector<float>(24000)); },
         "Mimi encoder not loaded. Call loadMimiEncoderIfNeeded() first."},
    };
    for (const auto& [operation, payload] : cases) {
        EXPECT_EQ(errorText(operation), "Model " + payload + " not found");
    }
    // The optional accessors report absence instead of throwing.
    EXPECT_FALSE(store.hasCondPrefill());
    EXPECT_FALSE(store.condPrefillStepLayerKeys());
    EXPECT_FALSE(store.isMimiEncoderAvailable());
}

TEST_F(PocketTtsModelStoreTest, APackFetchedFromTheHubIsLoadedOnce) {
    pocketttspacks::writeLanguagePack(folder / "upstream");
    // The pack is published under v2.1/english/, so the store fetches it into the English folder.
    pocketttspacks::publish(hub, folder / "upstream", "v2.1/english/");
    const Kernels kernels;
    PocketTtsModelStore store(selection(PocketTtsModelPlacement::gpu, PocketTtsPrecision::int8));

    store.loadIfNeeded();
    const auto requests = hub.requests().size();
    // A second loadIfNeeded sends no hub request and loads nothing more.
    store.loadIfNeeded();

    EXPECT_EQ(hub.requests().size(), requests);
    // Four loads for gpu int8: cond prefill, flowlm_stepv2, flow decoder and mimi decoder.
    EXPECT_EQ(kernels.loads().size(), 4u);
    // The step model that the int8 selection does not use is never downloaded.
    EXPECT_FALSE(fs::exists(english / "flowlm_step.mlmodelc"));
    const auto info = lines();
    ASSERT_EQ(info.size(), 7u);
    EXPECT_EQ(info[0], "Loading PocketTTS CoreML models (language=english, precision=int8)...");
    EXPECT_EQ(info[2], "Loaded flowlm_stepv2.mlmodelc (computeUnits=2)");
    EXPECT_EQ(info[4], "Loaded mimi_decoder.mlmodelc (computeUnits=0)");
    // The total time varies, so only the prefix is fixed.
    EXPECT_TRUE(info[5].starts_with("All PocketTTS models loaded in ")) << info[5];
    EXPECT_EQ(info[6], "PocketTTS constants loaded");
}

TEST_F(PocketTtsModelStoreTest, AFailedLoadLeavesTheStoreUnloadedAndTheNextCallRetries) {
    struct Case {
        const char* name;
        PocketTtsLanguage language;
        PocketTtsModelPlacement placement;
        std::function<void()> breakIt;
        std::function<void()> mendIt;
        std::string failure;
        std::function<std::string(const PocketTtsModelStore&)> served;
    };
    // The German 24-layer pack folder, which the key discovery case first writes with too few
    // layers.
    const auto root24 = repositoryFolder / "v2.1" / "german_24l";
    const std::vector<Case> cases{
        {"constants", PocketTtsLanguage::english, PocketTtsModelPlacement::gpu,
         [&] { fs::remove(english / "constants_bin" / "tokenizer.model"); },
         [&] { pocketttspacks::writeConstants(english); }, "File not found: tokenizer.model",
         [](const PocketTtsModelStore& store) { return store.condStepLayerKeys().cacheKeys.front(); }},
        {"key discovery", PocketTtsLanguage::german24L, PocketTtsModelPlacement::gpu,
         [&] {
             // Written with the default layer count, which the failure text shows as 6, while
             // german24L expects 24.
             pocketttspacks::writeLanguagePack(root24);
             // Supplies the bos_before_voice file for this pack, so the load gets as far as key
             // discovery.
             pocketttsfixtures::writeFile(root24 / "constants_bin" / "bos_before_voice.bin", std::string(4096, '\0'));
         },
         [&] { pocketttspacks::writeLanguagePack(root24, 24); },
         "PocketTTS layer-key discovery on cond_prefill: expected 24 cache outputs, found 6",
         [](const PocketTtsModelStore& store) { return store.condStepLayerKeys().cacheKeys.back(); }},
        {"stateful models unsupported", PocketTtsLanguage::english, PocketTtsModelPlacement::aneState,
         [] { platform::ml::setStatefulModelsSupported(false); },
         [] { platform::ml::setStatefulModelsSupported(true); },
         "Processing failed: PocketTTS `.aneState` placement requires macOS 15+/iOS 18+ (MLState and multifunction "
         "CoreML models).",
         [](const PocketTtsModelStore& store) {
             // The prefill model's function name shows that the stateful models loaded on the
             // retry.
             return store.stateModels().prefill->configuration().functionName.value();
         }},
    };
    // All cases share one cached English pack, and each case breaks and mends its own part.
    cachePack();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Kernels kernels;
        PocketTtsModelStore store(
            {.language = c.language, .directory = base, .precision = {}, .placement = c.placement, .hub = &modelHub});
        // Broken after the store is made but before it loads.
        c.breakIt();

        EXPECT_EQ(errorText([&] { store.loadIfNeeded(); }), c.failure);
        // After the failure, even the mimi decoder and the constants are reported as unloaded.
        EXPECT_EQ(errorText([&] { store.mimiDecoder(); }), "Model PocketTTS mimi_decoder model not loaded not found");
        EXPECT_EQ(errorText([&] { store.constants(); }), "Model PocketTTS constants not loaded not found");

        c.mendIt();
        // The same store retries on the next call and now succeeds.
        store.loadIfNeeded();
        // Each case reads something that only a complete load provides.
        EXPECT_FALSE(c.served(store).empty());
        EXPECT_NE(store.constants(), nullptr);
    }
}

TEST_F(PocketTtsModelStoreTest, VoicesAreReadOnceForEachNameAsGiven) {
    cachePack();
    // Only alba has a voice file here.
    pocketttsfixtures::writeFile(english / "constants_bin" / "alba.safetensors", pocketttspacks::voiceFile());
    const Kernels kernels;
    PocketTtsModelStore store(selection(PocketTtsModelPlacement::gpu));
    store.loadIfNeeded();

    const auto first = store.voiceData("alba");
    // The same name returns the same shared data without reading the file again.
    EXPECT_EQ(store.voiceData("alba"), first);
    // "al-ba" is cached as its own entry, yet the log below shows it read from the alba file. The
    // name is matched to a file, but the cache is keyed by the name as given.
    EXPECT_NE(store.voiceData("al-ba"), first);
    EXPECT_EQ(store.voiceData("al-ba")->cacheSnapshot->layers.size(), 6u);

    const Lines reads = sink.messages("PocketTtsConstantsLoader", LogType::info);
    EXPECT_EQ(
        std::count(reads.begin(), reads.end(), "Loaded PocketTTS voice 'alba' from safetensors (6 layers, seq=4)"), 2);
    // Voices come from the cached pack, not from the hub.
    EXPECT_TRUE(hub.requests().empty());
}

TEST_F(PocketTtsModelStoreTest, VoicesAreClonedWithTheEncoderFetchedOnDemand) {
    cachePack();
    pocketttspacks::writeMimiEncoder(folder / "upstream");
    // Only the encoder is published, at the root of the hub repository; the rest of the pack is
    // already cached.
    pocketttspacks::publish(hub, folder / "upstream", "");
    const Kernels kernels;
    PocketTtsModelStore store(selection(PocketTtsModelPlacement::gpu));
    store.loadIfNeeded();
    // Loading the synthesis models does not load the encoder.
    EXPECT_FALSE(store.isMimiEncoderAvailable());

    store.loadMimiEncoderIfNeeded();
    // The second call finds the encoder already loaded and loads nothing.
    store.loadMimiEncoderIfNeeded();

    EXPECT_TRUE(store.isMimiEncoderAvailable());
    EXPECT_EQ(kernels.mimiEncoder.loads().size(), 1u);
    // The encoder loads for cpuAndGPU, unlike the mimi decoder's cpuOnly.
    EXPECT_EQ(kernels.mimiEncoder.loads().front().configuration.computeUnits, ComputeUnits::cpuAndGPU);
    // 24000 samples give a prompt length of 13, through a single encoder call.
    EXPECT_EQ(store.cloneVoice(std::vector<float>(24000, 0.1F)).promptLength, 13);
    EXPECT_EQ(kernels.mimiEncoder.calls().size(), 1u);
}

} // namespace
} // namespace quorl
