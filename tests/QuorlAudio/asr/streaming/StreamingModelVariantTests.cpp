/*
 * Tests the StreamingModelVariant catalogue and the factory that turns each variant into an
 * engine. A hand-written table of expected rows is compared index by index against allCases,
 * covering raw value, display name, repository, engine family, chunk size and unified geometry.
 * Raw-value parsing is checked to accept only exact strings. The factory tests build each variant
 * through createManager, downcast the result to the expected manager type, and check its compute
 * units, geometry and encoder precision. They also check that every engine downloads through the
 * hub it was given.
 */
#include "QuorlAudio/asr/streaming/StreamingModelVariant.hpp"

#include "QuorlAudio/asr/streaming/StreamingEouAsrManager.hpp"
#include "QuorlAudio/asr/streaming/StreamingNemotronAsrManager.hpp"
#include "QuorlAudio/asr/streaming/StreamingUnifiedAsrManager.hpp"
#include "QuorlAudio/asr/streaming/UnifiedAsrManager.hpp"
#include "QuorlAudio/models/DownloadError.hpp"
#include "tests/QuorlAudio/models/ModelHubTest.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>

namespace quorl {
namespace {

using platform::core::allCases;
using platform::core::fromRawValue;
using platform::ml::ComputeUnits;
using V = StreamingModelVariant;

// One expected catalogue entry. Of eou, nemotron and unified, each row sets at most one, matching
// its engine family, and the offline variant sets none of them.
struct Row {
    V variant;
    std::string rawValue;
    std::string displayName;
    Repo repo;
    EngineFamily family;
    std::optional<StreamingChunkSize> eou;
    std::optional<NemotronChunkSize> nemotron;
    // Chunk and right-context frames; every geometry has 70 frames of left context.
    std::optional<std::pair<std::int64_t, std::int64_t>> unified;
};

// Built once as a function-local static. The order of the rows must match allCases<V>(), because
// the test pairs them by index.
const std::vector<Row>& catalogue() {
    static const std::vector<Row> rows{
        {V::parakeetEou160ms, "parakeet-eou-160ms", "Parakeet EOU 120M (160ms)", Repo::parakeetEou160,
         EngineFamily::parakeetEou, StreamingChunkSize::ms160, std::nullopt, std::nullopt},
        {V::parakeetEou320ms, "parakeet-eou-320ms", "Parakeet EOU 120M (320ms)", Repo::parakeetEou320,
         EngineFamily::parakeetEou, StreamingChunkSize::ms320, std::nullopt, std::nullopt},
        {V::parakeetEou1280ms, "parakeet-eou-1280ms", "Parakeet EOU 120M (1280ms)", Repo::parakeetEou1280,
         EngineFamily::parakeetEou, StreamingChunkSize::ms1280, std::nullopt, std::nullopt},
        {V::nemotron2240ms, "nemotron-2240ms", "Nemotron 0.6B (2240ms)", Repo::nemotronStreaming2240,
         EngineFamily::nemotron, std::nullopt, NemotronChunkSize::ms2240, std::nullopt},
        {V::nemotron1120ms, "nemotron-1120ms", "Nemotron 0.6B (1120ms)", Repo::nemotronStreaming1120,
         EngineFamily::nemotron, std::nullopt, NemotronChunkSize::ms1120, std::nullopt},
        {V::nemotron560ms, "nemotron-560ms", "Nemotron 0.6B (560ms)", Repo::nemotronStreaming560,
         EngineFamily::nemotron, std::nullopt, NemotronChunkSize::ms560, std::nullopt},
        {V::parakeetUnified2080ms, "parakeet-unified-2080ms", "Parakeet Unified 0.6B (2080ms)", Repo::parakeetUnified,
         EngineFamily::parakeetUnified, std::nullopt, std::nullopt, std::pair{13, 13}},
        {V::parakeetUnified1120ms, "parakeet-unified-1120ms", "Parakeet Unified 0.6B (1120ms)", Repo::parakeetUnified,
         EngineFamily::parakeetUnified, std::nullopt, std::nullopt, std::pair{7, 7}},
        {V::parakeetUnified320ms, "parakeet-unified-320ms", "Parakeet Unified 0.6B (320ms)", Repo::parakeetUnified,
         EngineFamily::parakeetUnified, std::nullopt, std::nullopt, std::pair{2, 2}},
        {V::parakeetUnified640ms, "parakeet-unified-640ms", "Parakeet Unified 0.6B (640ms)", Repo::parakeetUnified,
         EngineFamily::parakeetUnified, std::nullopt, std::nullopt, std::pair{7, 1}},
        {V::parakeetUnifiedOffline15s, "parakeet-unified-offline-15s", "Parakeet Unified 0.6B (offline 15s batch)",
         Repo::parakeetUnified, EngineFamily::parakeetUnified, std::nullopt, std::nullopt, std::nullopt},
    };
    return rows;
}

// For unified rows the display names fit (chunk + right) frames × 80 ms, since a 1280-sample frame
// at 16000 Hz is 80 ms. For example, (13 + 13) × 80 = 2080 and (7 + 1) × 80 = 640.
TEST(StreamingModelVariantTest, EveryVariantHasTheCatalogueProperties) {
    const auto cases = allCases<V>();
    // Stops before the loop if the counts differ, so catalogue()[i] never reads past the table.
    ASSERT_EQ(cases.size(), catalogue().size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const auto& row = catalogue()[i];
        SCOPED_TRACE(row.rawValue);
        EXPECT_EQ(cases[i], row.variant);
        EXPECT_EQ(rawValue(row.variant), row.rawValue);
        // Checks the round trip: parsing each raw value gives back the same variant.
        EXPECT_EQ(fromRawValue<V>(row.rawValue), row.variant);
        EXPECT_EQ(displayName(row.variant), row.displayName);
        EXPECT_EQ(repo(row.variant), row.repo);
        EXPECT_EQ(engineFamily(row.variant), row.family);
        EXPECT_EQ(eouChunkSize(row.variant), row.eou);
        EXPECT_EQ(nemotronChunkSize(row.variant), row.nemotron);
        const auto config = unifiedConfig(row.variant);
        // ASSERT rather than EXPECT, so that row.unified is only dereferenced below when the
        // engine also reports a config.
        ASSERT_EQ(config.has_value(), row.unified.has_value());
        if (config) {
            // Every unified geometry shares these fixed fields, including 70 left frames. Only the
            // chunk and right-context frames vary by variant.
            EXPECT_EQ(*config, (UnifiedConfig{.leftFrames = 70,
                                              .chunkFrames = row.unified->first,
                                              .rightFrames = row.unified->second,
                                              .sampleRate = 16000,
                                              .frameSamples = 1280,
                                              .melFeatures = 128,
                                              .decoderLayers = 2,
                                              .decoderHidden = 640,
                                              .blankIdx = 1024,
                                              .maxSymbolsPerFrame = 10}));
            // Ties the display name to the config's computed latency, so a geometry change that is
            // not reflected in the name fails here.
            EXPECT_EQ(row.displayName, "Parakeet Unified 0.6B (" + std::to_string(config->latencyMs()) + "ms)");
        }
    }
}

TEST(StreamingModelVariantTest, RawValuesMatchExactly) {
    // Parsing is exact: it rejects a different letter case, a missing "ms" suffix, a trailing
    // space, the empty string and a bare family name.
    for (const auto* text : {"PARAKEET-EOU-160MS", "parakeet-eou-160", "parakeet-eou-160ms ", "", "nemotron"}) {
        EXPECT_EQ(fromRawValue<V>(text), std::nullopt) << text;
    }
    // Every engine family must also round-trip through rawValue and fromRawValue.
    for (const auto family : {EngineFamily::parakeetEou, EngineFamily::nemotron, EngineFamily::parakeetUnified}) {
        EXPECT_EQ(fromRawValue<EngineFamily>(rawValue(family)), family);
    }
    EXPECT_EQ(rawValue(EngineFamily::parakeetUnified), "parakeet-unified");
    EXPECT_EQ(fromRawValue<EngineFamily>("Nemotron"), std::nullopt);
}

// Uses the modelHub, offlineHub and hub members of ModelHubTest, where hub records the requests it
// receives.
class StreamingModelVariantFactoryTest : public testing::ModelHubTest {};

// An explicit configuration that is passed to createManager in each factory test, to show that it
// replaces the default compute units.
const platform::ml::ModelConfiguration cpuOnly{
    .computeUnits = ComputeUnits::cpuOnly, .allowLowPrecisionAccumulationOnGPU = true, .functionName = std::nullopt};

// With no configuration given, EOU engines default to ComputeUnits::all, a 1280 ms debounce
// whatever the chunk size, and debug features off.
TEST_F(StreamingModelVariantFactoryTest, EndOfUtteranceVariantsGetTheirGeometryAndAFixedDebounce) {
    for (const auto variant : {V::parakeetEou160ms, V::parakeetEou320ms, V::parakeetEou1280ms}) {
        const auto engine = createManager(variant, std::nullopt, modelHub);
        const auto* eou = dynamic_cast<const StreamingEouAsrManager*>(engine.get());
        ASSERT_NE(eou, nullptr) << rawValue(variant);
        EXPECT_EQ(eou->chunkSize(), eouChunkSize(variant));
        EXPECT_EQ(eou->eouDebounceMs(), 1280);
        EXPECT_FALSE(eou->debugFeatures());
        EXPECT_EQ(eou->configuration().computeUnits, ComputeUnits::all);
    }
    const auto given = createManager(V::parakeetEou320ms, cpuOnly, modelHub);
    EXPECT_EQ(dynamic_cast<const StreamingEouAsrManager&>(*given).configuration().computeUnits, ComputeUnits::cpuOnly);
    // The engine reports its own display name, which for this variant differs from the catalogue's
    // "(320ms)".
    EXPECT_EQ(given->displayName(), "Parakeet EOU 120M (630ms)");
}

// Nemotron engines default to ComputeUnits::all with low-precision GPU accumulation off. Each one
// must fetch from its own repository.
TEST_F(StreamingModelVariantFactoryTest, EnglishCacheAwareVariantsFetchTheirOwnChunkSizesRepository) {
    for (const auto variant : {V::nemotron2240ms, V::nemotron1120ms, V::nemotron560ms}) {
        const auto engine = createManager(variant, std::nullopt, modelHub);
        const auto* nemotron = dynamic_cast<const StreamingNemotronAsrManager*>(engine.get());
        ASSERT_NE(nemotron, nullptr) << rawValue(variant);
        EXPECT_EQ(nemotron->mlConfiguration().computeUnits, ComputeUnits::all);
        EXPECT_FALSE(nemotron->mlConfiguration().allowLowPrecisionAccumulationOnGPU);
        // Loading is expected to fail here; only the request it made on the way is inspected.
        EXPECT_ANY_THROW(engine->loadModels());
        // The expected listing is the tree path of the variant's remote path, with an empty
        // sub-path when the repository has none.
        const auto listing = testsupport::LoopbackHub::treePath(remotePath(quorl::repo(variant)),
                                                                subPath(quorl::repo(variant)).value_or(""));
        EXPECT_EQ(hub.requests().back().path, listing);
    }
    const auto given = createManager(V::nemotron560ms, cpuOnly, modelHub);
    EXPECT_EQ(dynamic_cast<const StreamingNemotronAsrManager&>(*given).mlConfiguration().computeUnits,
              ComputeUnits::cpuOnly);
}

// Every streaming unified variant gets its catalogue geometry, the int8 encoder and
// ComputeUnits::all by default. The engine's name matches the catalogue's.
TEST_F(StreamingModelVariantFactoryTest, UnifiedVariantsGetTheirGeometryWithTheEightBitEncoder) {
    for (const auto variant :
         {V::parakeetUnified2080ms, V::parakeetUnified1120ms, V::parakeetUnified320ms, V::parakeetUnified640ms}) {
        const auto engine = createManager(variant, std::nullopt, modelHub);
        const auto* unified = dynamic_cast<const StreamingUnifiedAsrManager*>(engine.get());
        ASSERT_NE(unified, nullptr) << rawValue(variant);
        EXPECT_EQ(unified->config(), unifiedConfig(variant));
        EXPECT_EQ(unified->encoderPrecision(), UnifiedEncoderPrecision::int8);
        EXPECT_EQ(unified->mlConfiguration().computeUnits, ComputeUnits::all);
        EXPECT_EQ(engine->displayName(), displayName(variant));
    }
    const auto given = createManager(V::parakeetUnified320ms, cpuOnly, modelHub);
    EXPECT_EQ(dynamic_cast<const StreamingUnifiedAsrManager&>(*given).mlConfiguration().computeUnits,
              ComputeUnits::cpuOnly);
}

// offlineHub makes each load fail with DownloadError. The recording hub staying empty shows that
// no engine falls back to another hub.
TEST_F(StreamingModelVariantFactoryTest, EveryEngineFetchesThroughTheHubItWasMadeWith) {
    for (const auto variant : allCases<V>()) {
        EXPECT_THROW(createManager(variant, std::nullopt, offlineHub)->loadModels(), DownloadError)
            << rawValue(variant);
    }
    EXPECT_TRUE(hub.requests().empty());
}

// The offline variant yields the batch recogniser with the default UnifiedConfig. The explicit
// CPU-only configuration is kept.
TEST_F(StreamingModelVariantFactoryTest, TheOfflineVariantIsTheOfflineRecogniserThatDecodesNothingWhileStreaming) {
    const auto engine = createManager(V::parakeetUnifiedOffline15s, cpuOnly, modelHub);
    const auto* offline = dynamic_cast<const UnifiedAsrManager*>(engine.get());
    ASSERT_NE(offline, nullptr);
    EXPECT_EQ(offline->config(), UnifiedConfig{});
    EXPECT_EQ(offline->encoderPrecision(), UnifiedEncoderPrecision::int8);
    EXPECT_EQ(offline->mlConfiguration().computeUnits, ComputeUnits::cpuOnly);
    EXPECT_EQ(engine->displayName(), "Parakeet Unified 0.6B (offline 15s batch)");
    // processBufferedAudio must not throw here, even though loadModels was never called.
    EXPECT_NO_THROW(engine->processBufferedAudio());
}

} // namespace
} // namespace quorl
