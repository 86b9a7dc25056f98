/*
 * Tests the Sortformer model wrapper: the shapes of its input arrays, how each main-model step
 * packs and clears its inputs, which output names it accepts, parsing of the geometry embedded in
 * model metadata, the choice of compute units, and loading from a local package or the model hub.
 * Most tests load a recording test model into a temporary folder and inspect the inputs the kernel
 * saw.
 */
#include "QuorlAudio/diarization/streaming/SortformerModels.hpp"

#include "QuorlAudio/diarization/streaming/config/SortformerError.hpp"
#include "QuorlAudio/models/DownloadError.hpp"
#include "tests/QuorlAudio/diarization/streaming/SortformerTestModel.hpp"
#include "tests/QuorlAudio/models/ModelHubTest.hpp"
#include "tests/support/RecordingLogSink.hpp"
#include "tests/support/TemporaryFolder.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace quorl {
namespace {

using platform::ml::ComputeUnits;
using platform::ml::MultiArray;
using testing::SortformerTestModel;
using testing::SortformerTestOutputs;

// Checks every element by flat index, so the result does not depend on the array's shape.
bool allZero(const MultiArray& array) {
    for (std::size_t index = 0; index < array.count(); ++index) {
        if (array.value(index) != 0) {
            return false;
        }
    }
    return true;
}

// Returns the detail of the SortformerError thrown, or the text "no error" so a missing throw
// shows up as a mismatch.
std::string failureDetail(const std::function<void()>& operation) {
    try {
        operation();
    } catch (const SortformerError& error) {
        return error.detail();
    }
    return "no error";
}

class SortformerModelsTest : public ::testing::Test {
protected:
    SortformerModels load(const nlohmann::json& creatorDefined = nullptr) {
        return model.load(folder.path(), creatorDefined);
    }

    // Runs one step with an empty speaker cache and FIFO, both of length 0.
    SortformerModels::MainModelOutput step(const SortformerModels& models, std::vector<float> chunk, int length) {
        return models.runMainModel(chunk, length, {}, 0, {}, 0);
    }

    testsupport::TemporaryFolder folder;
    SortformerTestModel model;
};

// The defaults are 112 feature rows of 128 values per chunk, 40 FIFO rows and 188 speaker-cache
// rows of 512 values, plus one-element length arrays.
TEST_F(SortformerModelsTest, TheInputArraysHaveTheDefaultShapesAndStartAtZero) {
    const auto models = load();
    const std::vector<std::pair<std::shared_ptr<MultiArray>, MultiArray::Shape>> expected{
        {models.chunkArray(), {1, 112, 128}},    {models.fifoArray(), {1, 40, 512}},
        {models.spkcacheArray(), {1, 188, 512}}, {models.chunkLengthArray(), {1}},
        {models.fifoLengthArray(), {1}},         {models.spkcacheLengthArray(), {1}}};
    for (const auto& [array, shape] : expected) {
        EXPECT_EQ(array->shape(), shape);
        EXPECT_TRUE(allZero(*array));
    }
}

// The arguments run as chunk, chunk length, speaker cache, cache length, FIFO and FIFO length. The
// 200-row chunk is cut to 112 rows and the 50-row FIFO to 40 rows. The 10 cache values are copied
// and zero-padded, even though the cache length says 3.
TEST_F(SortformerModelsTest, AStepPadsShortInputsWithZerosCutsLongOnesAndLeavesNothingBehind) {
    const auto models = load();
    models.runMainModel(std::vector<float>(200 * 128, 1.0f), 112, std::vector<float>(10, 2.0f), 3,
                        std::vector<float>(50 * 512, 3.0f), 40);
    const auto calls = model.kernel.calls();
    const auto& first = calls.at(0).inputs;
    EXPECT_EQ(first.at("chunk").multiArrayValue()->value(112 * 128 - 1), 1.0);
    EXPECT_EQ(first.at("spkcache").multiArrayValue()->value(9), 2.0);
    EXPECT_EQ(first.at("spkcache").multiArrayValue()->value(10), 0.0);
    EXPECT_EQ(first.at("spkcache_lengths").multiArrayValue()->value(0), 3.0);
    EXPECT_EQ(first.at("fifo").multiArrayValue()->value(40 * 512 - 1), 3.0);

    // A second, shorter step must zero everything past its 5 rows and must not carry the first
    // step's FIFO or cache data forward.
    step(models, std::vector<float>(5 * 128, 4.0f), 5);
    const auto later = model.kernel.calls();
    const auto& second = later.at(1).inputs;
    EXPECT_EQ(second.at("chunk").multiArrayValue()->value(5 * 128 - 1), 4.0);
    EXPECT_EQ(second.at("chunk").multiArrayValue()->value(5 * 128), 0.0);
    EXPECT_EQ(second.at("chunk_lengths").multiArrayValue()->value(0), 5.0);
    EXPECT_TRUE(allZero(*second.at("fifo").multiArrayValue()));
    EXPECT_TRUE(allZero(*second.at("spkcache").multiArrayValue()));
}

// Each case gets its own model name and scratch folder. Outputs are accepted under either the
// plain or the _out name, and half-precision embeddings are accepted too. A missing output fails
// with the detail text shown.
TEST_F(SortformerModelsTest, OutputsAreReadUnderEitherNameInOrder) {
    struct Case {
        SortformerTestOutputs outputs;
        std::string failure;
    };
    const std::vector<Case> cases{
        {{.predictionsOut = false,
          .predictions = true,
          .lengthsOut = false,
          .lengths = true,
          .embeddingsOut = false,
          .embeddings = true},
         ""},
        {{.halfPrecisionEmbeddings = true}, ""},
        {{.predictionsOut = false, .lengthsOut = false, .embeddingsOut = false},
         "Missing speaker_preds or speaker_preds_out"},
        {{.lengthsOut = false, .emptyLengthsOut = true},
         "Missing chunk_pre_encoder_lengths or chunk_pre_encoder_lengths_out"},
        {{.embeddingsOut = false}, "Missing chunk_pre_encoder_embs_out"},
    };
    int index = 0;
    for (const auto& [outputs, failure] : cases) {
        testsupport::TemporaryFolder scratch;
        SortformerTestModel variant("sortformer-outputs-" + std::to_string(index++), outputs);
        const auto models = variant.load(scratch.path());
        if (failure.empty()) {
            // 104 feature rows reduce to 13 frames, 8 rows per frame. The first embedding value
            // matches the loudness of the first 8 rows.
            const auto output = step(models, std::vector<float>(104 * 128, -16.0f), 104);
            EXPECT_EQ(output.chunkLength, 13);
            EXPECT_EQ(output.predictions.size(), 13u * 4);
            EXPECT_EQ(output.chunkEmbeddings.size(), 13u * 512);
            EXPECT_NEAR(output.chunkEmbeddings[0],
                        SortformerTestModel::loudness(std::vector<float>(8 * 128, -16.0f).data(), 8), 1e-3);
        } else {
            EXPECT_EQ(failureDetail([&] { step(models, std::vector<float>(104 * 128), 104); }), failure);
        }
    }
}

// A leading plus sign still parses as a plain integer (+6 gives 6). A trailing space, a missing
// key or no metadata at all gives no embedded config.
TEST_F(SortformerModelsTest, TheEmbeddedGeometryNeedsEveryKeyAsAPlainInteger) {
    const nlohmann::json geometry{{"chunk_len", "+6"},
                                  {"chunk_left_context", "1"},
                                  {"chunk_right_context", "7"},
                                  {"fifo_len", "40"},
                                  {"spkcache_len", "188"}};
    const auto parsed = load(geometry).embeddedConfig();
    ASSERT_TRUE(parsed.has_value());
    EXPECT_EQ(*parsed, (SortformerModels::EmbeddedConfig{6, 1, 7, 40, 188}));

    auto trailingSpace = geometry;
    trailingSpace["fifo_len"] = "40 ";
    auto missing = geometry;
    missing.erase("spkcache_len");
    for (const auto& metadata : {trailingSpace, missing, nlohmann::json()}) {
        testsupport::TemporaryFolder scratch;
        EXPECT_EQ(model.load(scratch.path(), metadata).embeddedConfig(), std::nullopt) << metadata.dump();
    }
}

// Only fp16 high-context variants on machines below 8 GiB fall back to CPU. 7.9 GiB is cpuOnly but
// exactly 8 GiB uses all units; palettized or fast variants always use all. Each fallback logs one
// warning, hence two.
TEST(SortformerComputeUnitsTest, OnlyLargeHalfPrecisionModelsOnSmallMachinesRunOnTheCpu) {
    constexpr std::uint64_t gib = 1ULL << 30;
    const auto config = [](SortformerVariant variant, SortformerModelPrecision precision) {
        SortformerConfig result = defaultConfiguration(variant);
        result.precision = precision;
        return result;
    };
    struct Case {
        SortformerVariant variant;
        SortformerModelPrecision precision;
        std::uint64_t memory;
        ComputeUnits expected;
    };
    const std::vector<Case> cases{
        {SortformerVariant::highContextV2_1, SortformerModelPrecision::fp16, gib * 79 / 10, ComputeUnits::cpuOnly},
        {SortformerVariant::highContextV2, SortformerModelPrecision::fp16, gib * 4, ComputeUnits::cpuOnly},
        {SortformerVariant::highContextV2_1, SortformerModelPrecision::fp16, gib * 8, ComputeUnits::all},
        {SortformerVariant::highContextV2, SortformerModelPrecision::palettized, gib * 4, ComputeUnits::all},
        {SortformerVariant::fastV2_1, SortformerModelPrecision::fp16, gib * 4, ComputeUnits::all},
    };
    testsupport::RecordingLogSink sink;
    for (const auto& [variant, precision, memory, expected] : cases) {
        EXPECT_EQ(SortformerModels::recommendedComputeUnits(config(variant, precision), memory), expected)
            << caseName(variant);
    }
    const auto warnings = sink.messages("SortformerModels");
    ASSERT_EQ(warnings.size(), 2u);
    EXPECT_EQ(warnings[0], "Loading large fp16 highContextV2_1 head on a 7.9GB device with .cpuOnly to avoid the "
                           "multi-minute ANE compile hang. Use SortformerConfig.precision = .palettized for an "
                           "ANE-friendly ~330MB build, or pass computeUnits explicitly to override.");
}

// The explicitly chosen compute units reach the kernel's load configuration unchanged. Four log
// lines are expected, and the second one is not checked.
TEST_F(SortformerModelsTest, ALocalPackageIsCompiledAndLoadedWithTheChosenUnits) {
    testsupport::RecordingLogSink sink;
    const auto models = SortformerModels::load(SortformerConfig::defaultConfig(), model.writePackage(folder.path()),
                                               ComputeUnits::cpuAndNeuralEngine);
    EXPECT_EQ(model.kernel.loads().at(0).configuration.computeUnits, ComputeUnits::cpuAndNeuralEngine);
    const auto lines = sink.messages("SortformerModels");
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0], "Loading Sortformer models from local paths (combined pipeline mode)");
    EXPECT_EQ(lines[2], "Loaded main Sortformer model (computeUnits=3)");
    EXPECT_TRUE(lines[3].starts_with("Models loaded in "));
    EXPECT_GE(models.compilationDuration(), 0.0);
}

class SortformerHubTest : public testing::ModelHubTest {};

// The bundle is fetched and loaded once, with the default chunk shape. A config with only its
// precision set has no variant, so it fails before making any hub request.
TEST_F(SortformerHubTest, TheConfigurationsBundleIsFetchedAndAConfigurationWithoutVariantNeverFetches) {
    SortformerTestModel model("sortformer-hub");
    putBundle(Repo::sortformer, "v3/fp16/Sortformer_v2.1.mlmodelc", model.kernel.name());
    const auto models =
        SortformerModels::loadFromHuggingFace(SortformerConfig::defaultConfig(), folder / "models", {}, {}, modelHub);
    EXPECT_EQ(model.kernel.loads().size(), 1u);
    EXPECT_EQ(models.chunkArray()->shape(), (MultiArray::Shape{1, 112, 128}));

    const auto requests = hub.requests().size();
    const SortformerConfig handMade{.precision = SortformerModelPrecision::fp16};
    EXPECT_EQ(
        failureDetail([&] { SortformerModels::loadFromHuggingFace(handMade, folder / "other", {}, {}, modelHub); }),
        "Unsupported Sortformer configuration");
    EXPECT_EQ(hub.requests().size(), requests);
}

// The offline hub throws DownloadError rather than fetching, and no request reaches the hub.
TEST_F(SortformerHubTest, TheCallersOfflineHubKeepsTheLoadOffTheNetwork) {
    SortformerTestModel model("sortformer-offline-hub");
    putBundle(Repo::sortformer, "v3/fp16/Sortformer_v2.1.mlmodelc", model.kernel.name());
    EXPECT_THROW(
        SortformerModels::loadFromHuggingFace(SortformerConfig::defaultConfig(), folder / "models", {}, {}, offlineHub),
        DownloadError);
    EXPECT_TRUE(hub.requests().empty());
}

} // namespace
} // namespace quorl
