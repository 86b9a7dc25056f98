/*
 * Exercises Model end to end: each test writes a compiled bundle into a temporary folder, loads
 * it, and checks what the loaded model describes, accepts, refuses and returns. The fixture's
 * ScriptedKernel is built with the kernel name "plus-one" that most manifests here name, and it
 * records every load and call, so tests can check the configuration, inputs and state that reached
 * the kernel. Other tests register their own kernels under new names before loading bundles that
 * name them. Errors are checked by their ModelError kind and by the exact text or a fragment of
 * their message.
 */
#include "platform/ml/ArrayBatchProvider.hpp"
#include "platform/ml/DictionaryFeatureProvider.hpp"
#include "platform/ml/KernelRegistry.hpp"
#include "platform/ml/Model.hpp"
#include "platform/ml/ModelError.hpp"
#include "platform/ml/StatefulModels.hpp"
#include "tests/support/ModelBundleWriter.hpp"
#include "tests/support/MultiArrayValues.hpp"
#include "tests/support/ScriptedKernel.hpp"
#include "tests/support/TemporaryFolder.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <stdexcept>

namespace {

using namespace platform::ml;
using ::testing::HasSubstr;
using testsupport::makeArray;
using testsupport::multiArrayFeature;
using testsupport::ScriptedKernel;
using testsupport::valuesOf;

// "y" = "x" + 1, for float arrays.
ScriptedKernel::Outputs plusOne(const ScriptedKernel::Call& call) {
    // Reads "x" by logical index through at<float>, so any stride layout of the input works, and
    // writes a fresh dense float32 array of the same shape: [1, 2, 3] gives [2, 3, 4]. It ignores
    // any output backing passed in the options, so a backing only receives these values if Model
    // writes them there.
    const auto x = call.inputs.at("x").multiArrayValue();
    auto y = std::make_shared<MultiArray>(x->shape(), DataType::float32);
    for (std::size_t index = 0; index < x->count(); ++index) {
        y->at<float>(index) = x->at<float>(index) + 1;
    }
    return {{"y", FeatureValue(y)}};
}

// Wraps an array as the single feature "x" that the plus-one manifests declare.
DictionaryFeatureProvider inputX(std::shared_ptr<MultiArray> x) {
    return DictionaryFeatureProvider({{"x", FeatureValue(std::move(x))}});
}

class ModelTest : public ::testing::Test {
protected:
    // Each call writes a separate bundle directory under the fixture's folder, named by name.
    // Tests that damage a bundle pass their own name, so the default bundle stays as written.
    std::filesystem::path writePlusOneBundle(const std::string& name = "PlusOne.mlmodelc") {
        auto manifest =
            testsupport::modelManifest("plus-one", {multiArrayFeature("x", {1, 3})}, {multiArrayFeature("y", {1, 3})});
        // The creator-defined "config" value is JSON text stored as a string; the first test
        // expects it back character for character, not parsed.
        manifest["metadata"] = {{"author", "tests"}, {"creatorDefined", {{"config", "{\"chunk_size\": 8}"}}}};
        return testsupport::writeModelBundle(folder.path(), name, manifest);
    }

    testsupport::TemporaryFolder folder;
    // Records every load and prediction that reaches the "plus-one" kernel during one test; tests
    // read kernel.loads() and kernel.calls() to see what Model passed on.
    ScriptedKernel kernel{"plus-one", plusOne};
};

TEST_F(ModelTest, LoadsABundleAndPredictsThroughItsKernel) {
    const auto bundle = writePlusOneBundle();
    // Designated initializers must follow the declaration order of ModelConfiguration's fields.
    // The compute units chosen here are checked below, both at load and on each call.
    auto model = Model::load(bundle, ModelConfiguration{.computeUnits = ComputeUnits::cpuAndNeuralEngine,
                                                        .allowLowPrecisionAccumulationOnGPU = true,
                                                        .functionName = std::nullopt});

    const auto& description = model->description();
    EXPECT_EQ(description.inputDescriptionsByName.at("x").multiArrayConstraint->shape,
              (std::vector<std::size_t>{1, 3}));
    EXPECT_EQ(description.outputDescriptionsByName.at("y").multiArrayConstraint->dataType, DataType::float32);
    EXPECT_EQ(description.metadata.at("author"), "tests");
    EXPECT_EQ(description.creatorDefinedMetadata.at("config"), "{\"chunk_size\": 8}");

    auto output = model->predict(inputX(makeArray({1, 3}, {1, 2, 3})));
    // Only the declared output "y" appears in the result.
    EXPECT_EQ(output->featureNames(), (std::set<std::string>{"y"}));
    EXPECT_EQ(valuesOf(*output->featureValue("y")->multiArrayValue()), (std::vector<double>{2, 3, 4}));

    ASSERT_EQ(kernel.loads().size(), 1u);
    EXPECT_EQ(kernel.loads()[0].bundlePath, bundle);
    EXPECT_EQ(kernel.loads()[0].configuration.computeUnits, ComputeUnits::cpuAndNeuralEngine);
    ASSERT_EQ(kernel.calls().size(), 1u);
    EXPECT_EQ(kernel.calls()[0].inputs.at("x").multiArrayValue()->shape(), (std::vector<std::size_t>{1, 3}));
    EXPECT_EQ(kernel.calls()[0].configuration.computeUnits, ComputeUnits::cpuAndNeuralEngine);
    // The manifest declares no states, so the kernel receives a null state pointer.
    EXPECT_EQ(kernel.calls()[0].state, nullptr);
}

TEST_F(ModelTest, OutputBackingsReceiveTheOutputAndAreReturnedAsTheSameObject) {
    auto model = Model::load(writePlusOneBundle());
    auto backing = std::make_shared<MultiArray>(MultiArray::Shape{1, 3}, DataType::float32);
    auto input = makeArray({1, 3}, {0, 10, 20});

    // plusOne returns its own array, yet the result must be backing itself holding [0, 10, 20] +
    // 1. So Model writes the kernel's values into the backing and returns that same shared
    // pointer.
    auto output = model->predict(inputX(input), PredictionOptions{.outputBackings = {{"y", backing}}});

    EXPECT_EQ(output->featureValue("y")->multiArrayValue(), backing);
    EXPECT_EQ(valuesOf(*backing), (std::vector<double>{1, 11, 21}));
    // The backing is also handed to the kernel in its options, so a kernel may write into it
    // directly.
    EXPECT_EQ(kernel.calls()[0].options.outputBackings.at("y"), backing);

    // Writing the new value over the array that was read, as recurrent state updates do.
    auto inPlace = model->predict(inputX(input), PredictionOptions{.outputBackings = {{"y", input}}});
    EXPECT_EQ(inPlace->featureValue("y")->multiArrayValue(), input);
    // The caller's input array now holds the outputs, so any later use of input sees [1, 11, 21],
    // not [0, 10, 20].
    EXPECT_EQ(valuesOf(*input), (std::vector<double>{1, 11, 21}));
}

// Hands each input back unchanged as the other's output, as a model may pass a state tensor through.
class CrossingKernel : public Kernel {
public:
    // Each output value refers to the other input's array, with no copy of its own. With backings
    // a_new→a and b_new→b, every output's source is another output's destination.
    std::map<std::string, FeatureValue> predict(const FeatureProvider& input, ModelState*,
                                                const PredictionOptions&) override {
        return {{"a_new", *input.featureValue("b")}, {"b_new", *input.featureValue("a")}};
    }
};

// If a_new were written into a before b_new was read, b_new (which is a) would already hold [4, 5,
// 6], and b would end as [4, 5, 6] too. Expecting a = [4, 5, 6] and b = [1, 2, 3] shows that Model
// reads every output before it writes any backing.
TEST_F(ModelTest, OutputsBackedByTheirOwnInputsAreAllReadBeforeAnyIsWritten) {
    // Registers a factory under a new kernel name before any bundle naming it is loaded; the
    // factory ignores its KernelContext.
    registerKernel("crossing", [](const KernelContext&) { return std::make_unique<CrossingKernel>(); });
    const auto manifest =
        testsupport::modelManifest("crossing", {multiArrayFeature("a", {1, 3}), multiArrayFeature("b", {1, 3})},
                                   {multiArrayFeature("a_new", {1, 3}), multiArrayFeature("b_new", {1, 3})});
    auto model = Model::load(testsupport::writeModelBundle(folder.path(), "Crossing.mlmodelc", manifest));
    auto a = makeArray({1, 3}, {1, 2, 3});
    auto b = makeArray({1, 3}, {4, 5, 6});

    const auto output = model->predict(DictionaryFeatureProvider({{"a", FeatureValue(a)}, {"b", FeatureValue(b)}}),
                                       PredictionOptions{.outputBackings = {{"a_new", a}, {"b_new", b}}});

    EXPECT_EQ(output->featureValue("a_new")->multiArrayValue(), a);
    EXPECT_EQ(output->featureValue("b_new")->multiArrayValue(), b);
    EXPECT_EQ(valuesOf(*a), (std::vector<double>{4, 5, 6}));
    EXPECT_EQ(valuesOf(*b), (std::vector<double>{1, 2, 3}));
}

// Writes "y" = "x" + 1 straight into the caller's backing of "y" and hands it back over the reused entry.
class InPlaceKernel : public Kernel {
public:
    // Builds a fresh map and fills it through predictInto, so both entry points compute the same
    // way.
    std::map<std::string, FeatureValue> predict(const FeatureProvider& input, ModelState* state,
                                                const PredictionOptions& options) override {
        std::map<std::string, FeatureValue> outputs;
        predictInto(input, state, options, outputs);
        return outputs;
    }

    // Needs a backing named "y": options.outputBackings.at throws std::out_of_range without one,
    // which is why the test only runs this kernel with backed options. insert_or_assign overwrites
    // a "y" entry left in a reused map, where insert would keep the old value.
    void predictInto(const FeatureProvider& input, ModelState*, const PredictionOptions& options,
                     std::map<std::string, FeatureValue>& outputs) override {
        const auto x = input.featureValue("x")->multiArrayValue();
        const auto& y = options.outputBackings.at("y");
        for (std::size_t index = 0; index < x->count(); ++index) {
            y->at<float>(index) = x->at<float>(index) + 1;
        }
        outputs.insert_or_assign("y", FeatureValue(y));
    }
};

TEST_F(ModelTest, PredictionsIntoAReusedResultReplaceItsOutputs) {
    auto plusOne = Model::load(writePlusOneBundle());
    // The result starts with an unrelated "stale" entry; predictInto must replace the provider's
    // contents rather than merge into them.
    DictionaryFeatureProvider result({{"stale", FeatureValue(std::int64_t{1})}});
    // {} is default PredictionOptions, with no output backings.
    plusOne->predictInto(inputX(makeArray({1, 3}, {1, 2, 3})), {}, result);
    EXPECT_EQ(result.featureNames(), (std::set<std::string>{"y"}));
    EXPECT_EQ(valuesOf(*result.featureValue("y")->multiArrayValue()), (std::vector<double>{2, 3, 4}));

    auto backing = std::make_shared<MultiArray>(MultiArray::Shape{1, 3}, DataType::float32);
    const PredictionOptions backed{.outputBackings = {{"y", backing}}};
    plusOne->predictInto(inputX(makeArray({1, 3}, {0, 10, 20})), backed, result);
    EXPECT_EQ(result.featureValue("y")->multiArrayValue(), backing);
    EXPECT_EQ(valuesOf(*backing), (std::vector<double>{1, 11, 21}));
    // An input without "x" still throws ModelError when predicting into a reused result with a
    // backing.
    EXPECT_THROW(plusOne->predictInto(DictionaryFeatureProvider({}), backed, result), ModelError);

    registerKernel("in-place", [](const KernelContext&) { return std::make_unique<InPlaceKernel>(); });
    auto inPlace = Model::load(testsupport::writeModelBundle(
        folder.path(), "InPlace.mlmodelc",
        testsupport::modelManifest("in-place", {multiArrayFeature("x", {1, 3})}, {multiArrayFeature("y", {1, 3})})));
    // Two rounds into the same result and backing: 5 gives [6, 6, 6], then 7 must give [8, 8, 8].
    // This shows the second round overwrote the first instead of leaving it.
    for (const double start : {5.0, 7.0}) {
        inPlace->predictInto(inputX(makeArray({1, 3}, {start, start, start})), backed, result);
        EXPECT_EQ(result.featureValue("y")->multiArrayValue(), backing);
        EXPECT_EQ(valuesOf(*backing), (std::vector<double>{start + 1, start + 1, start + 1}));
    }
}

TEST_F(ModelTest, AMismatchedOrUnknownOutputBackingIsAModelError) {
    auto model = Model::load(writePlusOneBundle());
    // Each backing is wrong in one way. Shape {3} holds the same three elements as the declared
    // {1, 3} but has a different rank; float16 differs from the declared float32; and "z" names no
    // output. So shapes are compared by more than their element count.
    const std::pair<std::string, std::shared_ptr<MultiArray>> backings[] = {
        {"y", std::make_shared<MultiArray>(MultiArray::Shape{3}, DataType::float32)},
        {"y", std::make_shared<MultiArray>(MultiArray::Shape{1, 3}, DataType::float16)},
        {"z", std::make_shared<MultiArray>(MultiArray::Shape{1, 3}, DataType::float32)},
    };
    for (const auto& [name, backing] : backings) {
        try {
            model->predict(inputX(makeArray({1, 3}, {1, 2, 3})),
                           PredictionOptions{.outputBackings = {{name, backing}}});
            // Reached only if predict returned; the data type's raw value tells which case was
            // accepted.
            ADD_FAILURE() << "no error for " << name << " " << rawValue(backing->dataType());
        } catch (const ModelError& error) {
            EXPECT_EQ(error.kind(), ModelError::Kind::invalidOutputBacking);
            // The message quotes the backing's name.
            EXPECT_THAT(error.what(), HasSubstr("\"" + name + "\""));
        }
    }
}

TEST_F(ModelTest, InputsAreCheckedAgainstTheDescription) {
    auto model = Model::load(writePlusOneBundle());
    // Messages are compared in full: a missing feature, a shape off in one dimension and a value
    // of the wrong kind each have their own wording.
    const std::pair<DictionaryFeatureProvider, std::string> cases[] = {
        {DictionaryFeatureProvider({}), "Model input \"x\" is missing"},
        {inputX(makeArray({1, 4}, {1, 2, 3, 4})), "Model input \"x\" has shape [1, 4], the model expects [1, 3]"},
        {DictionaryFeatureProvider({{"x", FeatureValue(std::int64_t{3})}}),
         "Model input \"x\" is a int64, the model expects a multiArray"},
    };
    for (const auto& [input, message] : cases) {
        try {
            model->predict(input);
            ADD_FAILURE() << "accepted: " << message;
        } catch (const ModelError& error) {
            EXPECT_EQ(error.kind(), ModelError::Kind::invalidInput);
            EXPECT_EQ(std::string(error.what()), message);
        }
    }
    // No case reached the kernel, so inputs are checked before the kernel runs.
    EXPECT_TRUE(kernel.calls().empty());
}

TEST_F(ModelTest, FlexibleShapesAcceptWhatTheirConstraintAllows) {
    auto feature = multiArrayFeature("x", {1, 3});
    // The first dimension ranges from 1 to 1, and the second from 1 with a null upper end. The
    // declared shape [1, 3] is then not the only one accepted.
    feature["shapeRange"] = {{1, 1}, {1, nullptr}};
    const auto bundle = testsupport::writeModelBundle(
        folder.path(), "Flexible.mlmodelc",
        testsupport::modelManifest("plus-one", {feature}, {multiArrayFeature("y", {1, 3})}));
    auto model = Model::load(bundle);
    // [1, 5] lies inside both ranges, and plusOne keeps the input's shape, so five elements come
    // back.
    auto output = model->predict(inputX(makeArray({1, 5}, {1, 1, 1, 1, 1})));
    EXPECT_EQ(output->featureValue("y")->multiArrayValue()->count(), 5u);
    // [2, 1] fails the first range, which allows only 1.
    EXPECT_THROW(model->predict(inputX(makeArray({2, 1}, {1, 1}))), ModelError);
}

TEST_F(ModelTest, SizesThatAreNotWholeNonNegativeNumbersAreRefusedNamingTheirField) {
    // Each case replaces one field of feature "x" with a value that is not a whole non-negative
    // number. The cases are a value too large for a size (1e30), a negative, a fraction, a string
    // in place of a list, and a bad entry inside enumeratedShapes or shapeRange.
    const struct {
        const char* field;
        nlohmann::json value;
        std::string fragment;
    } cases[] = {
        {"shape", {1e30}, "\"x\" has an invalid \"shape\": 1e+30 is not a size"},
        {"shape", {1, -3}, "\"x\" has an invalid \"shape\": -3 is not a size"},
        {"shape", {2.5}, "\"x\" has an invalid \"shape\": 2.5 is not a size"},
        {"shape", "3", "\"x\" has an invalid \"shape\": not a list of sizes"},
        {"enumeratedShapes", {{1, 1e30}}, "\"x\" has an invalid \"enumeratedShapes\": 1e+30 is not a size"},
        {"shapeRange", {{1, 1}, {1, 1e300}}, "\"x\" has an invalid \"shapeRange\": 1e+300 is not a size"},
        {"shapeRange", {{-1, nullptr}, {1, 3}}, "\"x\" has an invalid \"shapeRange\": -1 is not a size"},
    };
    for (const auto& c : cases) {
        auto feature = multiArrayFeature("x", {1, 3});
        // Overwrites the field on a fresh copy of the valid feature, so each case carries only its
        // own fault.
        feature[c.field] = c.value;
        const auto bundle = testsupport::writeModelBundle(
            folder.path(), "Sizes.mlmodelc",
            testsupport::modelManifest("plus-one", {feature}, {multiArrayFeature("y", {1, 3})}));
        try {
            Model::load(bundle);
            ADD_FAILURE() << "loaded " << c.value.dump();
        } catch (const ModelError& error) {
            EXPECT_EQ(error.kind(), ModelError::Kind::invalidBundle) << error.what();
            EXPECT_THAT(error.what(), HasSubstr(c.fragment));
        }
    }
    // Whole numbers written as floats, 1.0 and 3.0, are accepted, so the check is on the value,
    // not on the JSON number type.
    auto whole = multiArrayFeature("x", {1, 3});
    whole["shape"] = {1.0, 3.0};
    EXPECT_NO_THROW(Model::load(testsupport::writeModelBundle(
        folder.path(), "Whole.mlmodelc",
        testsupport::modelManifest("plus-one", {whole}, {multiArrayFeature("y", {1, 3})}))));
}

// A downloaded bundle may declare any numbers; what no array could hold is refused when it is read, before
// anything is allocated from it.
TEST_F(ModelTest, DeclaredArraysBeyondWhatMemoryHoldsAreRefusedWhenRead) {
    // The bound the messages name: 1073741824 bytes, 1 GiB.
    constexpr std::size_t gib = std::size_t{1} << 30;
    // Builds a one-entry "states" list, adding "strides" only when a list of them is given.
    const auto withState = [](nlohmann::json state, const std::vector<std::size_t>& strides) {
        if (!strides.empty()) {
            state["strides"] = strides;
        }
        return std::vector<nlohmann::json>{std::move(state)};
    };
    // Worked cases against the 1 GiB bound. For inputs: 2^32 × 2^32 × 2 elements overflow a 64-bit
    // size before bytes are counted; 2^62 float64 elements are 2^65 bytes; a zero dimension does
    // not excuse 2^63 × 4; and gib / 2 + 1 float16 elements are gib + 2 bytes. For states: strides
    // of 2^63 overflow; strides of gib over four rows span several GiB; and a (gib / 2 bytes) and
    // b (gib / 2 + 4 bytes as default float32) pass alone but not together.
    const struct {
        const char* label;
        std::vector<nlohmann::json> inputs;
        std::vector<nlohmann::json> states;
        std::string fragment;
    } cases[] = {
        {"element count overflows",
         {multiArrayFeature("x", {std::size_t{1} << 32, std::size_t{1} << 32, 2})},
         {},
         "\"x\" needs more than 1073741824 bytes for its \"shape\""},
        {"bytes overflow",
         {multiArrayFeature("x", {std::size_t{1} << 62}, DataType::float64)},
         {},
         "bytes for its \"shape\""},
        {"an empty dimension hides a huge one",
         {multiArrayFeature("x", {0, std::size_t{1} << 63, 4})},
         {},
         "bytes for its \"shape\""},
        {"one element past the bound",
         {multiArrayFeature("x", {gib / 2 + 1}, DataType::float16)},
         {},
         "bytes for its \"shape\""},
        {"state strides overflow",
         {},
         withState(multiArrayFeature("s", {2, 2}), {std::size_t{1} << 63, 1}),
         "\"s\" needs more than 1073741824 bytes for its \"strides\""},
        {"state padding past the bound",
         {},
         withState(multiArrayFeature("s", {4, 4}), {gib, 1}),
         "\"s\" needs more than 1073741824 bytes for its \"strides\""},
        {"states together",
         {},
         {multiArrayFeature("a", {gib / 8}, DataType::float32), multiArrayFeature("b", {gib / 8 + 1})},
         "\"states\" take more than 1073741824 bytes together"},
    };
    // Every case rewrites the same bundle name. Load must refuse it as an invalid bundle, with a
    // message naming the feature and the field whose sizes are too large.
    for (const auto& c : cases) {
        auto manifest = testsupport::modelManifest("plus-one", c.inputs, {multiArrayFeature("y", {1, 3})}, c.states);
        const auto bundle = testsupport::writeModelBundle(folder.path(), "Huge.mlmodelc", manifest);
        try {
            Model::load(bundle);
            ADD_FAILURE() << c.label;
        } catch (const ModelError& error) {
            EXPECT_EQ(error.kind(), ModelError::Kind::invalidBundle) << c.label;
            EXPECT_THAT(error.what(), HasSubstr(c.fragment)) << c.label;
        }
    }
    // The shapes a flexible feature accepts: each enumerated one, and the smallest its ranges allow.
    const std::pair<const char*, nlohmann::json> flexible[] = {
        {"enumeratedShapes", {{1, 3}, {gib, 3}}},
        {"shapeRange", {{gib, nullptr}, {3, 3}}},
    };
    // Here the enumerated [gib, 3] and the range's smallest shape [gib, 3] are each gib × 3
    // float32 elements, 12 GiB. Both loads fail even though [1, 3] alone would fit.
    for (const auto& [field, value] : flexible) {
        auto feature = multiArrayFeature("x", {1, 3});
        feature[field] = value;
        const auto bundle = testsupport::writeModelBundle(
            folder.path(), "Flexible.mlmodelc",
            testsupport::modelManifest("plus-one", {feature}, {multiArrayFeature("y", {1, 3})}));
        EXPECT_THAT([&] { Model::load(bundle); },
                    ::testing::ThrowsMessage<ModelError>(HasSubstr(std::string("bytes for its \"") + field + "\"")))
            << field;
    }
    // Exactly the bound is a shape like any other.
    EXPECT_NO_THROW(Model::load(testsupport::writeModelBundle(
        folder.path(), "AtTheBound.mlmodelc",
        testsupport::modelManifest("plus-one", {multiArrayFeature("x", {gib / 2}, DataType::float16)},
                                   {multiArrayFeature("y", {1, 3})}))));
}

// Neither a dimension nested without end nor a file of any length is taken in whole.
TEST_F(ModelTest, AManifestNestedWithoutEndOrTooLongIsRefused) {
    // Starts from a valid bundle, then replaces its manifest.
    const auto nested = writePlusOneBundle("Nested.mlmodelc");
    // The shape's only entry is an array nested this deep; load must still end in the ordinary
    // invalid-shape error rather than any other failure.
    const std::size_t depth = 200'000;
    std::ofstream(nested / "model.json")
        << R"({"kernel": "plus-one", "inputs": [{"name": "x", "dataType": "float32", "shape": [)"
        << std::string(depth, '[') << std::string(depth, ']') << "]}]}";
    EXPECT_THAT([&] { Model::load(nested); }, ::testing::ThrowsMessage<ModelError>(
                                                  HasSubstr("\"x\" has an invalid \"shape\": an array is not a size")));
    const auto longer = writePlusOneBundle("Long.mlmodelc");
    // resize_file pads the file with zero bytes to one byte past 64 MiB, the 67108864 bytes the
    // error names.
    std::filesystem::resize_file(longer / "model.json", (std::size_t{64} << 20) + 1);
    EXPECT_THAT([&] { Model::load(longer); },
                ::testing::ThrowsMessage<ModelError>(HasSubstr("\"model.json\" is larger than 67108864 bytes")));
}

TEST_F(ModelTest, BatchPredictionsAnswerInOrderAndRefuseOutputBackings) {
    auto model = Model::load(writePlusOneBundle());
    // Two inputs, starting at 0 and 10. Results keep the order of the batch, so the second holds
    // 10 + 1 in each element.
    std::vector<std::shared_ptr<const FeatureProvider>> providers;
    for (double start : {0.0, 10.0}) {
        providers.push_back(std::make_shared<DictionaryFeatureProvider>(
            std::map<std::string, FeatureValue>{{"x", FeatureValue(makeArray({1, 3}, {start, start, start}))}}));
    }
    ArrayBatchProvider batch(providers);
    auto results = model->predictions(batch);
    ASSERT_EQ(results->count(), 2u);
    EXPECT_EQ(valuesOf(*results->features(1)->featureValue("y")->multiArrayValue()), (std::vector<double>{11, 11, 11}));

    auto backing = std::make_shared<MultiArray>(MultiArray::Shape{1, 3}, DataType::float32);
    EXPECT_THROW(model->predictions(batch, PredictionOptions{.outputBackings = {{"y", backing}}}), ModelError);
}

TEST_F(ModelTest, KernelFailuresReachTheCallerUnchanged) {
    const auto bundle = writePlusOneBundle();
    // Loads fail with this exception until failLoadsWith(nullptr) clears it.
    kernel.failLoadsWith(std::make_exception_ptr(std::runtime_error("weights are corrupt")));
    // The inner catch checks the message and rethrows, so EXPECT_THROW sees the kernel's own
    // std::runtime_error, not a ModelError in its place.
    EXPECT_THROW(
        {
            try {
                Model::load(bundle);
            } catch (const std::runtime_error& error) {
                EXPECT_STREQ(error.what(), "weights are corrupt");
                throw;
            }
        },
        std::runtime_error);

    kernel.failLoadsWith(nullptr);
    auto model = Model::load(bundle);
    // A ModelError thrown during prediction keeps its own message: the "Invalid model state: "
    // prefix plus the scripted text.
    kernel.failPredictionsWith(std::make_exception_ptr(ModelError::invalidState("scripted")));
    try {
        model->predict(inputX(makeArray({1, 3}, {1, 2, 3})));
        ADD_FAILURE() << "no error";
    } catch (const ModelError& error) {
        EXPECT_EQ(std::string(error.what()), "Invalid model state: scripted");
    }
}

TEST_F(ModelTest, LoadingABrokenBundleNamesWhatIsWrong) {
    const auto bundle = writePlusOneBundle();
    const auto noData = writePlusOneBundle("NoData.mlmodelc");
    std::filesystem::remove(noData / "coremldata.bin");
    const auto noManifest = writePlusOneBundle("NoManifest.mlmodelc");
    std::filesystem::remove(noManifest / "model.json");
    const auto badJson = writePlusOneBundle("BadJson.mlmodelc");
    // Truncated JSON: the manifest ends right after "kernel":.
    std::ofstream(badJson / "model.json") << "{\"kernel\": ";
    const auto unknownKernel = testsupport::writeModelBundle(folder.path(), "Unknown.mlmodelc",
                                                             testsupport::modelManifest("no-such-kernel", {}, {}));
    // Same contents as the valid bundle with only the .mlpackage suffix changed, and it is refused
    // as not compiled.
    const auto package = writePlusOneBundle("PlusOne.mlpackage");

    struct Case {
        std::filesystem::path path;
        ModelConfiguration configuration;
        ModelError::Kind kind;
        std::string fragment;
    };
    // Each case expects one ModelError kind and a message fragment. The last case loads the valid
    // bundle but asks for function "prefill", which load refuses as unknown.
    const Case cases[] = {
        {folder.path() / "Missing.mlmodelc", {}, ModelError::Kind::bundleNotFound, "Missing.mlmodelc"},
        {noData, {}, ModelError::Kind::invalidBundle, "missing \"coremldata.bin\""},
        {noManifest, {}, ModelError::Kind::invalidBundle, "missing \"model.json\""},
        {badJson, {}, ModelError::Kind::invalidBundle, "bad \"model.json\""},
        {unknownKernel, {}, ModelError::Kind::unknownKernel, "No model kernel named \"no-such-kernel\""},
        {package, {}, ModelError::Kind::invalidBundle, "must be compiled"},
        {bundle,
         ModelConfiguration{
             .computeUnits = ComputeUnits::all, .allowLowPrecisionAccumulationOnGPU = false, .functionName = "prefill"},
         ModelError::Kind::unknownFunction, "no function named \"prefill\""},
    };
    for (const auto& testCase : cases) {
        try {
            Model::load(testCase.path, testCase.configuration);
            ADD_FAILURE() << "loaded " << testCase.path;
        } catch (const ModelError& error) {
            EXPECT_EQ(error.kind(), testCase.kind) << error.what();
            EXPECT_THAT(error.what(), HasSubstr(testCase.fragment));
        }
    }
}

TEST_F(ModelTest, AKernelLibraryNamedByTheBundleRegistersItsKernels) {
    auto manifest =
        testsupport::modelManifest("library-doubler", {multiArrayFeature("x", {2})}, {multiArrayFeature("y", {2})});
    // The manifest names a shared library instead of a kernel registered in the test; loading it
    // must make "library-doubler" available.
    manifest["library"] = TEST_KERNEL_LIBRARY;
    auto first = Model::load(testsupport::writeModelBundle(folder.path(), "A.mlmodelc", manifest));
    EXPECT_EQ(first->description().outputDescriptionsByName.count("y"), 1u);
    // A second bundle naming the same library loads too, and its kernel doubles: [1.5, -2] gives
    // [3, -4].
    auto second = Model::load(testsupport::writeModelBundle(folder.path(), "B.mlmodelc", manifest));
    auto output = second->predict(inputX(makeArray({2}, {1.5, -2})));
    EXPECT_EQ(valuesOf(*output->featureValue("y")->multiArrayValue()), (std::vector<double>{3, -4}));

    // A relative library path is resolved inside the bundle.
    const auto bundled = folder.path() / "Bundled.mlmodelc";
    std::filesystem::create_directories(bundled / "lib");
    // The symlink puts the library inside the bundle directory before the bundle files are written
    // there.
    std::filesystem::create_symlink(TEST_KERNEL_LIBRARY, bundled / "lib" / "libkernels.so");
    manifest["library"] = "lib/libkernels.so";
    Model::load(testsupport::writeModelBundle(folder.path(), "Bundled.mlmodelc", manifest));

    // A library name that cannot be loaded fails with kernelLibraryFailed, and the message
    // includes that name.
    manifest["library"] = "libmissing-kernels.so";
    try {
        Model::load(testsupport::writeModelBundle(folder.path(), "C.mlmodelc", manifest));
        ADD_FAILURE() << "loaded without its library";
    } catch (const ModelError& error) {
        EXPECT_EQ(error.kind(), ModelError::Kind::kernelLibraryFailed);
        EXPECT_THAT(error.what(), HasSubstr("libmissing-kernels.so"));
    }
}

} // namespace
