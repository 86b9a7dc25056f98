/*
 * Tests the offline embedding extractor, which sends a window of audio through an FBANK model,
 * passes the resulting features and a per-frame weight vector to an embedding model, and returns
 * that model's embedding. The construction tests build extractors from models with declared
 * feature shapes and check the sample and frame counts, input shapes and batch limit derived from
 * them, including fallbacks for open dimensions. Other construction tests check the refusal and
 * the logged error when a feature is missing or a declared input is too large. The fixture's
 * extractor uses a 160000-sample audio input and 589 weights; the span tests read the inputs the
 * scripted kernels received to check sample placement, zero padding, weights, clamping, and the
 * refusal of empty or non-finite spans.
 */
#include "QuorlAudio/diarization/offline/OfflineEmbeddingExtractor.hpp"

#include "QuorlAudio/diarization/offline/OfflineDiarizationError.hpp"
#include "QuorlAudio/foundation/ArrayAudioSampleSource.hpp"
#include "tests/QuorlAudio/diarization/offline/EmbeddingTestModels.hpp"
#include "tests/support/ErrorText.hpp"
#include "tests/support/ModelBundleWriter.hpp"
#include "tests/support/MultiArrayValues.hpp"
#include "tests/support/RecordingLogSink.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <string>
#include <vector>

namespace quorl {
namespace {

using platform::ml::MultiArray;
using testmodels::EmbeddingTestModels;
using testsupport::flexibleFeature;
using testsupport::multiArrayFeature;

// Samples numbered from 1, so a zero always means padding.
ArrayAudioSampleSource numbered(std::size_t count) {
    std::vector<float> samples(count);
    // Sample i holds i + 1, so a value read from a model input shows which source sample landed
    // there.
    std::iota(samples.begin(), samples.end(), 1.0f);
    return ArrayAudioSampleSource(std::move(samples));
}

// Reads the named multiarray input of a recorded call as doubles; `at` throws if the call or input
// does not exist.
std::vector<double> inputOf(const testsupport::ScriptedKernel& kernel, std::size_t call, const std::string& name) {
    return testsupport::valuesOf(*kernel.calls().at(call).inputs.at(name).multiArrayValue());
}

// Returns a double so the result compares directly with the double literals used in the
// assertions.
double countOf(const std::vector<double>& values, double value) {
    return static_cast<double>(std::ranges::count(values, value));
}

class OfflineEmbeddingExtractorTest : public ::testing::Test {
protected:
    testsupport::RecordingLogSink sink;
    // Audio input [1, 1, 160000] and weight input [1, 589], used by the span tests.
    EmbeddingTestModels models{{1, 1, 160000}, {1, 589}};
    OfflineEmbeddingExtractor extractor = models.extractor(OfflineDiarizerConfig::defaultConfig());
};

TEST_F(OfflineEmbeddingExtractorTest, ShapesAreReadFromTheModelsWithFallbacksForWhatTheyLeaveOpen) {
    struct Case {
        const char* name;
        nlohmann::json audio;
        nlohmann::json weights;
        std::int64_t batchSize;
        std::int64_t audioSampleCount;
        std::int64_t weightFrameCount;
        MultiArray::Shape fbankInputShape;
        MultiArray::Shape weightInputShape;
        // As the cases show, the batch limit follows the configured size but stays between 1 and
        // 32: 100 gives 32 and 0 gives 1.
        std::int64_t modelBatchLimit;
    };
    auto ranged = flexibleFeature("audio", {1, 1, 0});
    // The shape is left empty, so only `shapeRange` describes the input, with no upper bound on
    // the last dimension.
    ranged["shape"] = nlohmann::json::array();
    ranged["shapeRange"] = {{0, 1}, {1, 1}, {0, nullptr}};
    const std::vector<Case> cases{
        {"fixed shapes",
         multiArrayFeature("audio", {1, 1, 160000}),
         multiArrayFeature("weights", {1, 589}),
         32,
         160000,
         589,
         {1, 1, 160000},
         {1, 589},
         32},
        {"last dimension 0 takes the one before",
         multiArrayFeature("audio", {1, 8000, 0}),
         multiArrayFeature("weights", {300, 0}),
         100,
         8000,
         300,
         {1, 8000, 8000},
         {300, 300},
         32},
        {"two trailing zeros and empty shapes fall back",
         multiArrayFeature("audio", {2, 0, 0}),
         multiArrayFeature("weights", {}),
         0,
         160000,
         589,
         {2, 1, 160000},
         {1, 589},
         1},
        {"more samples than a window are capped; ranges give their lower bounds",
         ranged,
         multiArrayFeature("weights", {1, 320000}),
         5,
         160000,
         320000,
         {1, 1, 160000},
         {1, 320000},
         5},
        {"a constraint above the window is capped",
         multiArrayFeature("audio", {1, 1, 320000}),
         multiArrayFeature("weights", {1, 589}),
         32,
         160000,
         589,
         {1, 1, 320000},
         {1, 589},
         32},
    };
    for (const auto& test : cases) {
        auto config = OfflineDiarizerConfig::defaultConfig();
        config.embedding.batchSize = test.batchSize;
        const OfflineEmbeddingExtractor built(
            models.fbankModel({test.audio}, {multiArrayFeature("fbank_features", {1, 3})}),
            models.embeddingModel({multiArrayFeature("fbank_features", {1, 3}), test.weights},
                                  {multiArrayFeature("embedding", {1, 256})}),
            models.pldaTransform(), config);
        EXPECT_EQ(built.audioSampleCount(), test.audioSampleCount) << test.name;
        EXPECT_EQ(built.weightFrameCount(), test.weightFrameCount) << test.name;
        EXPECT_EQ(built.fbankInputShape(), test.fbankInputShape) << test.name;
        EXPECT_EQ(built.weightInputShape(), test.weightInputShape) << test.name;
        EXPECT_EQ(built.modelBatchLimit(), test.modelBatchLimit) << test.name;
    }
    // The first debug line describes the fixed-shape extractor: the FBANK audio shape, the weight
    // shape, 589 frames and a batch limit of 32.
    EXPECT_EQ(sink.messages("OfflineEmbedding", platform::sys::LogType::debug).front(),
              "Offline embedding configured with FBANK input audio[1\u00D71\u00D7160000] \u2192 fbank_features; "
              "embedding consumes fbank_features + weights[1\u00D7589] (frames=589), maxBatch=32, output=embedding");
}

TEST_F(OfflineEmbeddingExtractorTest, AModelLackingAFeatureOrDeclaringAnImplausibleInputLogsAnErrorAndRefuses) {
    const auto audio = multiArrayFeature("audio", {1, 1, 160000});
    const auto features = multiArrayFeature("fbank_features", {1, 3});
    const auto weights = multiArrayFeature("weights", {1, 589});
    const auto embedding = multiArrayFeature("embedding", {1, 256});
    // Named correctly but declared as a scalar double, so it does not count as a multiarray
    // output.
    nlohmann::json scalarFeatures{{"name", "fbank_features"}, {"type", "double"}};
    struct Case {
        std::vector<nlohmann::json> fbankInputs, fbankOutputs, embeddingInputs, embeddingOutputs;
        std::string message;
    };
    // Declared sizes are checked against 134217728 values: 1×3×2^26 and 2^14×12288 are both
    // 201326592, and the third case is one value over the cap.
    const std::vector<Case> cases{
        {{},
         {features},
         {features, weights},
         {embedding},
         "FBANK model is missing `audio` multiarray input; required for offline pipeline"},
        {{audio},
         {scalarFeatures},
         {features, weights},
         {embedding},
         "FBANK model missing `fbank_features` multiarray output"},
        {{audio}, {features}, {weights}, {embedding}, "Embedding model missing `fbank_features` multiarray input"},
        {{audio}, {features}, {features}, {embedding}, "Embedding model missing `weights` multiarray input"},
        {{audio}, {features}, {features, weights}, {}, "Embedding model missing `embedding` multiarray output"},
        {{multiArrayFeature("audio", {1, 3, 1u << 26})},
         {features},
         {features, weights},
         {embedding},
         "FBANK model `audio` input declares 1\u00D73\u00D767108864 values, more than 134217728"},
        {{audio},
         {features},
         {features, multiArrayFeature("weights", {1, (std::size_t{1} << 27) + 1})},
         {embedding},
         "Embedding model `weights` input declares 134217729 values, more than 134217728"},
        {{audio},
         {features},
         {features, multiArrayFeature("weights", {1u << 14, 3u << 12})},
         {embedding},
         "Embedding model `weights` input declares 16384\u00D712288 values, more than 134217728"},
    };
    for (const auto& test : cases) {
        const auto fbank = models.fbankModel(test.fbankInputs, test.fbankOutputs);
        const auto embeddingModel = models.embeddingModel(test.embeddingInputs, test.embeddingOutputs);
        try {
            OfflineEmbeddingExtractor(fbank, embeddingModel, models.pldaTransform(),
                                      OfflineDiarizerConfig::defaultConfig());
            // Reached only if construction accepted a model it should have refused.
            ADD_FAILURE() << test.message;
        } catch (const OfflineDiarizationError& error) {
            EXPECT_EQ(error.kind(), OfflineDiarizationError::Kind::processingFailed);
            EXPECT_EQ(error.detail(), test.message);
        }
        // Each refusal also logs its detail as an error in the "OfflineEmbedding" category.
        EXPECT_EQ(sink.messages("OfflineEmbedding", platform::sys::LogType::error).back(), test.message);
    }
}

TEST_F(OfflineEmbeddingExtractorTest, FiveSecondsFillHalfTheWindowAndSetTheWeightsOfTheirFrames) {
    // Five seconds of the 400000-sample source fill 80000 of the window's 160000 samples.
    const auto embedding = extractor.embedSpan(numbered(400000), 0.0, 5.0);

    ASSERT_EQ(models.fbank.calls().size(), 1u);
    const auto audio = inputOf(models.fbank, 0, "audio");
    EXPECT_EQ(audio[0], 1.0);
    EXPECT_EQ(audio[79999], 80000.0);
    // The remaining 80000 positions are zero padding, which the 1-based samples can never produce.
    EXPECT_EQ(countOf(audio, 0.0), 80000.0);
    const auto weights = inputOf(models.embedding, 0, "weights");
    // Half of the 589 frames, rounded up, is 295 frames weighted 1 (indices 0 to 294); the rest
    // are 0.
    EXPECT_EQ(countOf(weights, 1.0), 295.0);
    EXPECT_EQ(weights[294], 1.0);
    EXPECT_EQ(weights[295], 0.0);
    // The filterbank output reaches the embedding model as it left the FBANK model.
    EXPECT_EQ(inputOf(models.embedding, 0, "fbank_features"), (std::vector<double>{1, 80000, 0}));
    ASSERT_EQ(embedding.size(), 256u);
    EXPECT_EQ(embedding[3], 295.0f);
}

TEST_F(OfflineEmbeddingExtractorTest, ASpanLongerThanAWindowEmbedsItsFirstWindow) {
    // The span 10–40 s is longer than one window, so only the window starting at 10 s is embedded.
    extractor.embedSpan(numbered(800000), 10.0, 40.0);

    const auto audio = inputOf(models.fbank, 0, "audio");
    // That window holds samples 160000 to 319999, whose values are 160001 through 320000.
    EXPECT_EQ(audio.front(), 160001.0);
    EXPECT_EQ(audio.back(), 320000.0);
    // A full window sets all 589 weights.
    EXPECT_EQ(countOf(inputOf(models.embedding, 0, "weights"), 1.0), 589.0);
}

TEST_F(OfflineEmbeddingExtractorTest, SpansWithoutSamplesOrWithBoundsThatAreNotFiniteFail) {
    const auto source = numbered(400000);
    const double infinity = std::numeric_limits<double>::infinity();
    // Equal bounds, reversed bounds and a span starting past the 400000 samples are all empty; NaN
    // and infinite bounds are refused as not finite.
    const std::vector<std::tuple<double, double, std::string>> cases{
        {12.0, 12.0, "Processing failed: embedSpan: empty span [12.0s, 12.0s)"},
        {12.5, 3.0, "Processing failed: embedSpan: empty span [12.5s, 3.0s)"},
        {30.0, 40.0, "Processing failed: embedSpan: empty span [30.0s, 40.0s)"},
        {std::nan(""), 4.0, "Processing failed: embedSpan: span bounds must be finite, got [nans, 4.0s)"},
        {0.0, infinity, "Processing failed: embedSpan: span bounds must be finite, got [0.0s, infs)"},
        {-infinity, 1e300, "Processing failed: embedSpan: span bounds must be finite, got [-infs, 1e+300s)"},
    };
    for (const auto& [start, end, description] : cases) {
        EXPECT_EQ(testsupport::errorText([&] { extractor.embedSpan(source, start, end); }), description);
    }
    // Every refused span fails before any FBANK prediction.
    EXPECT_TRUE(models.fbank.calls().empty());
    // Far-off finite bounds are clamped to the recording.
    extractor.embedSpan(source, -1e300, 1e300);
    // A start of -1e300 clamps to the first sample, whose value is 1.
    EXPECT_EQ(inputOf(models.fbank, 0, "audio").front(), 1.0);
}

TEST_F(OfflineEmbeddingExtractorTest, AnEmptyFbankBatchRunsNoPrediction) {
    // An empty batch returns no results without calling the FBANK model.
    EXPECT_TRUE(extractor.runFbankBatch({}).empty());
    EXPECT_TRUE(models.fbank.calls().empty());
}

} // namespace
} // namespace quorl
