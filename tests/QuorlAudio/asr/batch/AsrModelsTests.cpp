/*
 * Checks the batch ASR model set from its presets to loading: the compute-unit presets and how a
 * CI variable changes them, the per-version constants and file names, where a version's folder is
 * resolved, and how the vocabulary file is read. The fixture tests cache a version's files under a
 * temporary folder, load them through a hub loader, and inspect both the returned vocabulary and
 * the lines the model set logged. The vocabulary cases run in sequence over one file, so each case
 * overwrites the text the previous one left.
 */
#include "AsrModelsTest.hpp"
#include "QuorlAudio/asr/batch/AsrModels.hpp"
#include "QuorlAudio/asr/batch/AsrModelsError.hpp"
#include "QuorlAudio/models/ModelNames.hpp"
#include "tests/support/ErrorText.hpp"
#include "tests/support/ScopedEnvironment.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace quorl {
namespace {

namespace fs = std::filesystem;
using platform::ml::ComputeUnits;
using testsupport::errorText;

TEST(AsrModelsPresetTests, DefaultsToTheNeuralEngineAndTakesTheCpuAloneWhenCIIsPresent) {
    testsupport::ScopedEnvironment environment;
    // CI is unset first, so the first three presets are read without it.
    environment.set("CI", std::nullopt);

    const auto standard = AsrModels::defaultConfiguration();
    EXPECT_EQ(standard.computeUnits, ComputeUnits::cpuAndNeuralEngine);
    EXPECT_TRUE(standard.allowLowPrecisionAccumulationOnGPU);
    const auto optimized = AsrModels::optimizedConfiguration(true);
    EXPECT_EQ(optimized.computeUnits, ComputeUnits::cpuAndNeuralEngine);
    EXPECT_TRUE(optimized.allowLowPrecisionAccumulationOnGPU);

    // From here CI is present and the optimized preset is asked for with false, which falls back
    // to the CPU alone and turns low-precision GPU accumulation off.
    environment.set("CI", "");
    const auto onBuildMachine = AsrModels::optimizedConfiguration(false);
    EXPECT_EQ(onBuildMachine.computeUnits, ComputeUnits::cpuOnly);
    EXPECT_FALSE(onBuildMachine.allowLowPrecisionAccumulationOnGPU);
    // The optimized prediction options carry no preset output backings.
    EXPECT_TRUE(AsrModels::optimizedPredictionOptions().outputBackings.empty());
}

TEST(AsrModelVersionTests, EachVersionHasItsNumbersAndFiles) {
    const struct {
        AsrModelVersion version;
        int blankId;
        int decoderLayers;
        int encoderHiddenSize;
        std::vector<std::string> files; // preprocessor, the int4 encoder if any, decoder, joint, vocabulary
    } cases[] = {
        {AsrModelVersion::v2,
         1024,
         2,
         1024,
         {"Preprocessor.mlmodelc", "Encoder.mlmodelc", "Decoder.mlmodelc", "JointDecision.mlmodelc",
          "parakeet_vocab.json"}},
        {AsrModelVersion::v3,
         8192,
         2,
         1024,
         {"Preprocessor.mlmodelc", "EncoderInt4.mlmodelc", "Decoder.mlmodelc", "JointDecisionv3.mlmodelc",
          "parakeet_vocab.json"}},
        {AsrModelVersion::tdtCtc110m,
         1024,
         1,
         512,
         {"Preprocessor.mlmodelc", "Decoder.mlmodelc", "JointDecision.mlmodelc", "parakeet_vocab.json"}},
        {AsrModelVersion::tdtJa,
         3072,
         2,
         1024,
         {"Preprocessor.mlmodelc", "Encoder.mlmodelc", "Decoderv2.mlmodelc", "Jointerv2.mlmodelc", "vocab.json"}},
    };
    // Each version's constants and file list are checked in one pass; the version's description is
    // streamed with each failure so the failing row can be told apart.
    for (const auto& c : cases) {
        const std::string name(description(c.version));
        EXPECT_EQ(blankId(c.version), c.blankId) << name;
        EXPECT_EQ(decoderLayers(c.version), c.decoderLayers) << name;
        EXPECT_EQ(encoderHiddenSize(c.version), c.encoderHiddenSize) << name;
        // Only tdtCtc110m reports a fused encoder, which matches its row listing no encoder file.
        EXPECT_EQ(hasFusedEncoder(c.version), c.version == AsrModelVersion::tdtCtc110m) << name;
        std::vector<std::string> files{preprocessorFileName(c.version)};
        // encoderFileName returns an optional that is empty for tdtCtc110m, so that version's list
        // goes straight from preprocessor to decoder.
        if (const auto encoder = encoderFileName(c.version, ParakeetEncoderPrecision::int4)) {
            files.push_back(*encoder);
        }
        files.insert(files.end(),
                     {decoderFileName(c.version), jointFileName(c.version), vocabularyFileName(c.version)});
        EXPECT_EQ(files, c.files) << name;
        // Only v3 has an int4 variant; the other three versions give no variant for the same
        // precision.
        EXPECT_EQ(modelVariant(c.version, ParakeetEncoderPrecision::int4),
                  c.version == AsrModelVersion::v3 ? std::optional<std::string>("int4") : std::nullopt)
            << name;
    }
    // With int8, v3 gives the plain Encoder.mlmodelc rather than EncoderInt4.mlmodelc.
    EXPECT_EQ(encoderFileName(AsrModelVersion::v3, ParakeetEncoderPrecision::int8), "Encoder.mlmodelc");
    EXPECT_EQ(AsrModels::requiredModelNames(), ModelNames::ASR::requiredModels());
}

TEST(AsrModelVersionTests, TheModelFolderLiesBesideTheGivenDirectory) {
    const fs::path models = "/data/QuorlAudio/Models";
    // Whatever the given directory is called, even with a trailing slash, the version's folder is
    // looked for beside it in its parent, not inside it.
    for (const fs::path& given : {models / "parakeet-tdt-0.6b-v3", models / "mine", models / "mine/"}) {
        EXPECT_EQ(modelFolder(AsrModelVersion::v3, given), models / "parakeet-tdt-0.6b-v3") << given;
        EXPECT_EQ(modelFolder(AsrModelVersion::tdtJa, given), models / "parakeet-ja") << given;
    }
}

using AsrModelsSetTest = testing::AsrModelsTest;

TEST_F(AsrModelsSetTest, TheDefaultCacheDirectoryIsTheRepositoryFolderUnderApplicationSupport) {
    // The version's repository folder name is appended under data/QuorlAudio/Models in the
    // fixture's root.
    EXPECT_EQ(AsrModels::defaultCacheDirectory(AsrModelVersion::v3),
              folder / "data" / "QuorlAudio" / "Models" / "parakeet-tdt-0.6b-v3");
    EXPECT_EQ(AsrModels::defaultCacheDirectory(AsrModelVersion::tdtCtc110m),
              folder / "data" / "QuorlAudio" / "Models" / "parakeet-tdt-ctc-110m");
}

// Arrays map position to token. Objects keep only keys that read as whole numbers within int
// range, sign included, and drop the rest, as the second and third cases show. Non-string entries
// give the format error without a logged line. Text that is not JSON, or JSON that is neither an
// array nor an object, gives the parsing error and logs a line naming the path.
TEST_F(AsrModelsSetTest, ReadsArraysAndObjectsAndRefusesOtherShapes) {
    using Vocabulary = std::unordered_map<int, std::string>;
    const std::string formatError = "Failed to load ASR models: Vocabulary file has unexpected format";
    const std::string parsingError = "Failed to load ASR models: Vocabulary parsing failed";
    const struct {
        std::string text;
        Vocabulary vocabulary;
        std::string error; // empty when the file reads
        bool errorLogged;
    } cases[] = {
        {R"(["\u2581a", "b"])", {{0, "\u2581a"}, {1, "b"}}, "", false},
        {R"({"0": "a", "x": "b", "-1": "c"})", {{0, "a"}, {-1, "c"}}, "", false},
        {R"({"+7": "p", "": "e", "1.0": "f", "2 ": "g", "-": "h", "99999999999": "i"})", {{7, "p"}}, "", false},
        {"[]", {}, "", false},
        {"[1, 2]", {}, formatError, false},
        {R"({"0": "a", "1": null})", {}, formatError, false},
        {R"(["a")", {}, parsingError, true},
        {R"("a")", {}, parsingError, true},
        {"", {}, parsingError, true},
    };
    // Only v2 is cached, and every case below rewrites its vocabulary file before loading again.
    cacheVersion(AsrModelVersion::v2);
    const fs::path path = folderOf(AsrModelVersion::v2) / "parakeet_vocab.json";
    for (const auto& c : cases) {
        writeFile(path, c.text);
        const auto failurePrefix = "Failed to load or parse vocabulary file at " + path.string() + ": ";
        if (c.error.empty()) {
            const auto models =
                AsrModels::load(modelsRoot() / "v2",
                                {.version = AsrModelVersion::v2, .encoderPrecision = ParakeetEncoderPrecision::int8},
                                {}, AsrModels::hubLoader(modelHub));
            EXPECT_EQ(models.vocabulary, c.vocabulary) << c.text;
            // On success the last logged line announces the loaded set, and the line before it
            // counts the tokens: for example 2 for the array case and 0 for the empty array.
            EXPECT_EQ(modelSetLines().back(), "Successfully loaded all ASR models with optimized compute units");
            EXPECT_EQ(modelSetLines().end()[-2], "Loaded vocabulary with " + std::to_string(c.vocabulary.size()) +
                                                     " tokens from " + path.string());
            continue;
        }
        EXPECT_EQ(errorText([&] {
                      AsrModels::load(
                          modelsRoot() / "v2",
                          {.version = AsrModelVersion::v2, .encoderPrecision = ParakeetEncoderPrecision::int8}, {},
                          AsrModels::hubLoader(modelHub));
                  }),
                  c.error)
            << c.text;
        // Only parsing failures log the failure prefix with the path; format errors leave some
        // other line last.
        EXPECT_EQ(modelSetLines().back().starts_with(failurePrefix), c.errorLogged) << c.text;
    }
}

TEST_F(AsrModelsSetTest, AMissingOrUnreadableFileIsNamed) {
    for (const auto version : {AsrModelVersion::v3, AsrModelVersion::tdtJa}) {
        // The false argument leaves the vocabulary out of the cache, as the failure below expects.
        cacheVersion(version, ParakeetEncoderPrecision::int8, false);
        const fs::path path = folderOf(version) / vocabularyFileName(version);
        const auto load = [&] {
            AsrModels::load(folderOf(version), {.version = version, .encoderPrecision = ParakeetEncoderPrecision::int8},
                            {}, AsrModels::hubLoader(modelHub));
        };

        try {
            load();
            ADD_FAILURE() << "expected the missing vocabulary";
        } catch (const AsrModelsError& error) {
            // A missing vocabulary is reported as modelNotFound with the file name and full path,
            // not as a parsing failure.
            EXPECT_EQ(error.kind(), AsrModelsError::Kind::modelNotFound);
            EXPECT_EQ(std::string(error.what()),
                      "ASR model '" + vocabularyFileName(version) + "' not found at: " + path.string());
        }
        EXPECT_EQ(modelSetLines().back(), "Vocabulary file not found at " + path.string() +
                                              ". Please ensure the vocab file is downloaded with the models.");

        // A directory at the vocabulary path makes the path exist but be unreadable as a file,
        // which turns the error into the parsing failure instead of not found.
        fs::create_directories(path);
        EXPECT_EQ(errorText(load), "Failed to load ASR models: Vocabulary parsing failed");
    }
}

} // namespace
} // namespace quorl
