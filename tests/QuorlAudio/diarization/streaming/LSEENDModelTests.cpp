/*
 * Checks the LS-EEND model layer: metadata decoding and derived sizes, state arrays, per-chunk
 * inputs, predictions, bundle loading and hub download. LSEENDMetadata is decoded from a JSON
 * config with snake or camel keys, and it sizes LSEENDState and LSEENDInput. An input holds a
 * state whose arrays are both fed to the model and named as output backings, so a prediction
 * updates that state in place. LSEENDModel reads the config from a bundle's metadata and refuses
 * implausible sizes at load, and loadFromHuggingFace fetches only when the bundle is missing from
 * the cache. Errors are checked by kind and exact message, so rewording any of them breaks these
 * tests.
 */
#include "QuorlAudio/diarization/streaming/LSEENDError.hpp"
#include "QuorlAudio/diarization/streaming/LSEENDInput.hpp"
#include "QuorlAudio/diarization/streaming/LSEENDModel.hpp"
#include "QuorlAudio/diarization/streaming/LSEENDState.hpp"
#include "QuorlAudio/foundation/ANEMemoryUtils.hpp"
#include "QuorlAudio/models/DownloadError.hpp"
#include "tests/QuorlAudio/diarization/streaming/LSEENDTestModel.hpp"
#include "tests/QuorlAudio/models/ModelHubTest.hpp"
#include "tests/support/ErrorText.hpp"
#include "tests/support/MultiArrayValues.hpp"
#include "tests/support/TemporaryFolder.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace quorl {
namespace {

using platform::ml::DataType;
using platform::ml::MultiArray;
using testing::LSEENDTestModel;
using testing::smallLSEENDMetadata;
using testsupport::errorText;

std::vector<float> ones(std::size_t count) { return std::vector<float>(count, 1.0f); }

TEST(LSEENDMetadataTest, DerivedSizes) {
    const LSEENDMetadata metadata{.chunkSize = 8, .contextSize = 7, .subsampling = 10};
    EXPECT_EQ(metadata.melFrames(), 85);
    // nFFT rounds winLength up to a power of two, and 0 and 1 stay as they are. headDim is 256 / 4
    // = 64.
    for (const auto& [window, fft] :
         std::vector<std::pair<int, int>>{{400, 512}, {512, 512}, {513, 1024}, {1, 1}, {0, 0}}) {
        EXPECT_EQ(LSEENDMetadata{.winLength = window}.nFFT(), fft) << window;
    }
    EXPECT_EQ((LSEENDMetadata{.nUnits = 256, .nHeads = 4}.headDim()), 64);
}

TEST(LSEENDMetadataTest, SnakeAndCamelKeysDecodeAndEveryKeyIsRequired) {
    const auto metadata = smallLSEENDMetadata();
    // Both the snake_case config and a round trip through encode and dump must give back equal
    // metadata.
    EXPECT_EQ(LSEENDMetadata::decode(testing::snakeCaseConfig(metadata)), metadata);
    EXPECT_EQ(LSEENDMetadata::decode(nlohmann::json::parse(metadata.encode().dump())), metadata);
    const auto encoded = metadata.encode();
    // The key order is part of the expected output, so adding or renaming a field shows up here as
    // well as in the count.
    EXPECT_EQ(encoded.begin().key(), "chunkSize");
    EXPECT_EQ(std::next(encoded.begin()).key(), "frameDurationSeconds");
    EXPECT_EQ(encoded.size(), 16u);

    const auto config = testing::snakeCaseConfig(metadata);
    // Dropping any single key must make decode throw, so no field falls back to a default. A
    // fractional chunk_size must also throw rather than be truncated.
    for (const auto& [key, value] : config.items()) {
        auto missing = config;
        missing.erase(key);
        EXPECT_THROW(LSEENDMetadata::decode(missing), nlohmann::json::exception) << key;
    }
    auto fraction = config;
    fraction["chunk_size"] = 4.5;
    EXPECT_THROW(LSEENDMetadata::decode(fraction), nlohmann::json::exception);
}

TEST(LSEENDMetadataTest, SnakeCaseKeysBecomeFieldNames) {
    // An underscore is dropped and the letter after it upper-cased, but leading and trailing
    // underscores stay. A doubled underscore acts as one, a key in capitals is lowered first, and
    // a key of only underscores is kept unchanged.
    const std::pair<std::string, std::string> cases[] = {
        {"enc_n_layers", "encNLayers"},
        {"chunkSize", "chunkSize"},
        {"_conv_delay_", "_convDelay_"},
        {"MAX_SPEAKERS", "maxSpeakers"},
        {"a__b", "aB"},
        {"__", "__"},
    };
    for (const auto& [key, field] : cases) {
        EXPECT_EQ(camelCaseKey(key), field) << key;
    }
}

TEST(LSEENDStateTest, MetadataWithoutHeadsOrWithANegativeSizeIsRefused) {
    // Both LSEENDState and LSEENDInput must refuse such metadata; the state does so with
    // initializationFailed and an exact message.
    auto noHeads = smallLSEENDMetadata();
    noHeads.nHeads = 0;
    auto negative = smallLSEENDMetadata();
    negative.convDelay = -1;
    for (const auto& [metadata, text] :
         std::vector<std::pair<LSEENDMetadata, std::string>>{{noHeads, "Model metadata needs a positive nHeads"},
                                                             {negative, "Model metadata has a negative convDelay"}}) {
        try {
            LSEENDState state(metadata);
            ADD_FAILURE() << "no error for " << text;
        } catch (const LSEENDError& error) {
            EXPECT_EQ(error.kind(), LSEENDError::Kind::initializationFailed);
            EXPECT_EQ(error.what(), text);
        }
        EXPECT_THROW(LSEENDInput input(metadata), LSEENDError);
    }
}

TEST(LSEENDStateTest, ShapesCopiesAndResets) {
    const auto metadata = smallLSEENDMetadata();
    LSEENDState state(metadata);
    // Six state arrays are listed in order, with shapes that follow from smallLSEENDMetadata. Each
    // must be contiguous in its last dimension.
    const std::vector<MultiArray::Shape> shapes{{2, 1, 2, 2, 2}, {2, 1},          {2, 1, 3, 4},
                                                {1, 4, 6},       {1, 3, 2, 2, 2}, {1, 1}};
    for (std::size_t index = 0; index < shapes.size(); ++index) {
        EXPECT_EQ(state.arrays()[index]->shape(), shapes[index]);
        EXPECT_EQ(state.arrays()[index]->strides().back(), 1u);
    }
    state.cnnWindow()->setValue(5, 7);
    // copy makes new arrays, so a later change to either side stays apart. reset zeroes the
    // original only.
    auto copy = state.copy();
    EXPECT_NE(copy.cnnWindow(), state.cnnWindow());
    EXPECT_EQ(copy.cnnWindow()->value(5), 7);
    state.reset();
    EXPECT_EQ(state.cnnWindow()->value(5), 0);
    EXPECT_EQ(copy.cnnWindow()->value(5), 7);
    // copy(other) writes this state's values into the argument, here restoring 7 into state.
    copy.copy(state);
    EXPECT_EQ(state.cnnWindow()->value(5), 7);
}

TEST(LSEENDInputTest, LoadsInputsCountsWarmupAndChecksSizes) {
    // With these sizes the input expects 8 mel values and a 4-value decoder mask, which the errors
    // below confirm.
    const auto metadata = LSEENDMetadata{.chunkSize = 4,
                                         .maxSpeakers = 2,
                                         .sampleRate = 8000,
                                         .hopLength = 1,
                                         .winLength = 1,
                                         .nMels = 2,
                                         .subsampling = 1,
                                         .nUnits = 2,
                                         .nHeads = 1};
    LSEENDInput input(metadata);
    // Without an explicit count, the warm-up frames are the zero entries of the mask, negative
    // zero included, so {0, -0, 1, 1} gives 2. A third argument overrides the count.
    input.loadInputs(ones(8), std::vector<float>{0, -0.0f, 1, 1});
    EXPECT_EQ(input.warmupFrames(), 2);
    input.loadInputs(ones(8), std::vector<float>{0, 0, 1, 1}, 1);
    EXPECT_EQ(input.warmupFrames(), 1);

    EXPECT_EQ(errorText([&] { input.loadInputs(ones(8), ones(3)); }), "Input size mismatch: new=3 expected=4");
    // The mask is checked and stored before the mel values, so a call that fails on the mel size
    // still leaves {1, 1, 1, 0} in the mask.
    try {
        input.loadInputs(ones(7), std::vector<float>{1, 1, 1, 0});
        ADD_FAILURE();
    } catch (const LSEENDError& error) {
        EXPECT_EQ(error.kind(), LSEENDError::Kind::invalidInputSize);
        EXPECT_EQ(error.what(), std::string("Input size mismatch: new=7 expected=8"));
    }
    EXPECT_EQ(input.decoderMask()->value(3), 0) << "the mask is replaced before the mel frames are checked";
}

TEST(LSEENDInputTest, ProvidesTheInputsAndBacksEveryOutputWithTheArrayItReads) {
    // Eight inputs are readable by name. Outputs such as probs or the _new state names are not
    // readable as features; they are bound through outputBackings instead, seven in all.
    LSEENDInput input(smallLSEENDMetadata());
    EXPECT_EQ(input.featureNames(), (std::set<std::string>{"features", "enc_kv", "enc_scale", "enc_conv_cache",
                                                           "cnn_window", "dec_kv", "dec_scale", "valid_mask"}));
    EXPECT_FALSE(input.featureValue("probs"));
    EXPECT_FALSE(input.featureValue("enc_kv_new"));
    EXPECT_EQ(input.featureValue("features")->multiArrayValue(), input.melFeatures());
    EXPECT_EQ(input.predictionOptions().outputBackings.at("probs"), input.outputProbs());
    EXPECT_EQ(input.predictionOptions().outputBackings.size(), 7u);

    // Replacing the state rebinds both the dec_kv input and the dec_kv_new backing to the new
    // state's array, so model reads and writes stay on the same memory.
    input.setState(LSEENDState(smallLSEENDMetadata()));
    EXPECT_EQ(input.predictionOptions().outputBackings.at("dec_kv_new"), input.state().decRetKv());
    EXPECT_EQ(input.featureValue("dec_kv")->multiArrayValue(), input.state().decRetKv());
}

class LSEENDModelTest : public ::testing::Test {
protected:
    // Each test gets its own temporary folder and a test model that writes bundles into it.
    testsupport::TemporaryFolder folder;
    LSEENDTestModel model{"ls-eend-model"};
};

TEST_F(LSEENDModelTest, PredictionsCarryTheStateInPlaceAndDropWarmupFrames) {
    // Six values after one warm-up frame, and none after four, fit a chunk of four output frames
    // with two slots each, every frame reporting the two set probabilities.
    model.slotProbabilities = {0.25f, 0.75f};
    const auto loaded = model.load(folder.path());
    EXPECT_EQ(loaded->metadata(), smallLSEENDMetadata());
    LSEENDInput input(loaded->metadata());
    const auto kv = input.state().encRetKv();

    input.setWarmupFrames(1);
    EXPECT_EQ(loaded->predict(input), (std::vector<float>{0.25f, 0.75f, 0.25f, 0.75f, 0.25f, 0.75f}));
    input.setWarmupFrames(4);
    EXPECT_TRUE(loaded->predict(input).empty());

    // The state arrays keep their identity across predictions. After two calls every one of them
    // holds 2, while the second call saw 1 in enc_kv, so each call's output became the next call's
    // input in place.
    EXPECT_EQ(input.state().encRetKv(), kv);
    for (const auto& array : input.state().arrays()) {
        EXPECT_EQ(testsupport::valuesOf(*array), std::vector<double>(array->count(), 2.0));
    }
    ASSERT_EQ(model.kernel.calls().size(), 2u);
    EXPECT_EQ(model.kernel.calls()[1].inputs.at("enc_kv").multiArrayValue()->value(0), 1.0);
}

TEST_F(LSEENDModelTest, AProbabilityLayoutWithoutUnitInnermostStrideIsRefused) {
    // A {1, 4, 2} float array with strides {16, 4, 2} has an innermost stride of 2, so validFrames
    // must refuse it instead of reading it as packed.
    auto probs =
        std::make_shared<MultiArray>(std::shared_ptr<void>(new float[16](), std::default_delete<float[]>()), nullptr,
                                     MultiArray::Shape{1, 4, 2}, DataType::float32, MultiArray::Shape{16, 4, 2});
    try {
        LSEENDModel::validFrames(*probs, 0, 4, 2);
        ADD_FAILURE();
    } catch (const LSEENDError& error) {
        EXPECT_EQ(error.kind(), LSEENDError::Kind::inferenceFailed);
        EXPECT_EQ(error.what(),
                  std::string("Probs innermost stride must be 1. CoreML model produced strides: [16, 4, 2]."));
    }
}

TEST_F(LSEENDModelTest, BundlesLoadFromPackagesAndNeedTheirConfig) {
    // A .mlpackage bundle loads as well as a compiled one.
    EXPECT_EQ(LSEENDModel(model.write(folder.path(), "P.mlpackage"), platform::ml::ComputeUnits::all).metadata(),
              smallLSEENDMetadata());
    // Metadata without a config key fails with the same message whether it holds other keys or is
    // empty.
    for (const auto& metadata : {nlohmann::json{{"author", "x"}}, nlohmann::json::object()}) {
        const auto bundle = model.write(folder.path(), "NoConfig.mlmodelc", metadata);
        try {
            LSEENDModel loaded(bundle, platform::ml::ComputeUnits::cpuOnly);
            ADD_FAILURE();
        } catch (const LSEENDError& error) {
            EXPECT_EQ(error.kind(), LSEENDError::Kind::initializationFailed);
            EXPECT_EQ(error.what(), std::string("No `config` found in model metadata"));
        }
    }
    // A config holding only chunk_size gets past the config lookup and throws from JSON decoding
    // instead.
    const auto broken = model.write(folder.path(), "Broken.mlmodelc", {{"config", "{\"chunk_size\": 4}"}});
    EXPECT_THROW(LSEENDModel(broken, platform::ml::ComputeUnits::cpuOnly), nlohmann::json::exception);
}

TEST_F(LSEENDModelTest, ImplausibleSizesInTheConfigAreRefusedWhenTheBundleLoads) {
    // Each case edits a valid config so that a size check fails with the listed message. The
    // numbers are large enough to overflow 32-bit arithmetic or the listed limits.
    const struct {
        nlohmann::json changes;
        std::string error;
    } cases[] = {
        {{{"win_length", 1073741825}}, "Model metadata has a winLength above 65536"},
        {{{"chunk_size", 1073741825}, {"subsampling", 2}}, "Model metadata has a chunkSize above 10000"},
        {{{"n_units", 4294967296}}, "Model metadata has an out-of-range nUnits"},
        {{{"hop_length", -4294967296}}, "Model metadata has an out-of-range hopLength"},
        {{{"frame_duration_seconds", 1e300}}, "Model metadata has an out-of-range frameDurationSeconds"},
        {{{"sample_rate", 0}}, "Model metadata needs a positive sampleRate"},
        {{{"chunk_size", 10000}, {"subsampling", 1024}},
         "Model metadata makes features hold more than 67108864 values"},
        {{{"chunk_size", 1000}, {"hop_length", 65536}},
         "Model metadata makes an audio chunk hold more than 67108864 values"},
        {{{"n_units", 65536}, {"n_heads", 1}}, "Model metadata makes enc_kv hold more than 67108864 values"},
        {{{"chunk_size", 1}, {"subsampling", 1024}, {"hop_length", 64}, {"conv_delay", 10000}},
         "Model metadata makes the end-of-stream silence hold more than 67108864 values"},
    };
    // The counter gives each case its own bundle name in the shared folder.
    int bundles = 0;
    for (const auto& c : cases) {
        auto config = testing::snakeCaseConfig(smallLSEENDMetadata());
        config.update(c.changes);
        const auto bundle = model.write(folder.path(), "Implausible" + std::to_string(++bundles) + ".mlmodelc",
                                        {{"config", config.dump()}});
        try {
            LSEENDModel loaded(bundle, platform::ml::ComputeUnits::cpuOnly);
            ADD_FAILURE() << "no error for " << c.error;
        } catch (const LSEENDError& error) {
            EXPECT_EQ(error.kind(), LSEENDError::Kind::initializationFailed);
            EXPECT_EQ(error.what(), c.error);
        }
    }
}

class LSEENDHubTest : public testing::ModelHubTest {
protected:
    // Asks for the ami variant at 100 ms steps, with the cache under the test folder.
    LSEENDModel::HubRequest request() const {
        return {.variant = ModelNames::LSEEND::Variant::ami,
                .stepSize = ModelNames::LSEEND::StepSize::step100ms,
                .cacheDirectory = folder / "cache"};
    }

    LSEENDTestModel model{"ls-eend-hub"};
};

TEST_F(LSEENDHubTest, AnEmptyCacheFetchesTheBundleOnceAndACachedOneLoadsWithoutTheHub) {
    const auto source = folder / "source";
    // The hub serves the bundle under a 100ms folder, which appears as optimized/ami/100ms in the
    // cache path checked below.
    model.write(source / "100ms", "ls_eend_ami_100ms.mlmodelc");
    serveFolder(Repo::lseendAmi, source);

    const auto loaded = LSEENDModel::loadFromHuggingFace(request(), modelHub);
    EXPECT_EQ(loaded->metadata(), smallLSEENDMetadata());
    const auto path = folder / "cache/ls-eend/ami/optimized/ami/100ms/ls_eend_ami_100ms.mlmodelc";
    EXPECT_TRUE(std::filesystem::exists(path / "model.json"));
    EXPECT_THAT(testing::logLines(sink, "LS-EEND Model"),
                ::testing::ElementsAre("Models not found in cache at " + path.string() +
                                       "; downloading optimized/ami/100ms/ls_eend_ami_100ms.mlmodelc\u2026"));

    // A second load finds the cached bundle: the hub sees no new requests, but the kernel still
    // loads the model a second time.
    const auto requests = hub.requests().size();
    EXPECT_GT(requests, 0u);
    LSEENDModel::loadFromHuggingFace(request(), modelHub);
    EXPECT_EQ(hub.requests().size(), requests);
    EXPECT_EQ(model.kernel.loads().size(), 2u);
}

TEST_F(LSEENDHubTest, TheCallersOfflineHubKeepsTheDownloadOffTheNetwork) {
    // offlineHub must fail with DownloadError before any request reaches the served hub.
    model.write(folder / "source" / "100ms", "ls_eend_ami_100ms.mlmodelc");
    serveFolder(Repo::lseendAmi, folder / "source");
    EXPECT_THROW(LSEENDModel::loadFromHuggingFace(request(), offlineHub), DownloadError);
    EXPECT_TRUE(hub.requests().empty());
}

} // namespace
} // namespace quorl
