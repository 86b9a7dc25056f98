/*
 * Tests loading the offline diarizer's four compiled models and its PLDA psi vector from a
 * hub-backed folder, and the psi file parser on its own. The helpers build parameter files the way
 * the parser reads them: float32 values packed as little-endian bytes, base64-encoded under
 * `tensors.psi.data_base64`. `OfflineDiarizerModelsTest` serves every bundle through a scripted
 * kernel that records each load, so tests can check bundle paths, compute units, progress reports,
 * log lines, the offline hub, and cache handling on cancellation. `PldaPsiFileTest` writes files
 * into a temporary folder to check the order of candidate paths, the not-found message, base64
 * with line breaks and partial floats, and the refusal of malformed or oversized tensors.
 */
#include "QuorlAudio/diarization/offline/OfflineDiarizerModels.hpp"

#include "QuorlAudio/diarization/offline/OfflineDiarizationError.hpp"
#include "QuorlAudio/diarization/offline/PldaPsiFile.hpp"
#include "QuorlAudio/models/DownloadError.hpp"
#include "platform/core/Base64.hpp"
#include "platform/core/CancellationToken.hpp"
#include "tests/QuorlAudio/models/ModelHubTest.hpp"
#include "tests/support/ErrorText.hpp"
#include "tests/support/ScriptedKernel.hpp"
#include "tests/support/TemporaryFolder.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace quorl {
namespace {

namespace fs = std::filesystem;
using platform::ml::ComputeUnits;

// The bytes of the floats, little-endian, as the parameters file packs them.
std::vector<std::uint8_t> packed(const std::vector<float>& values) {
    std::vector<std::uint8_t> bytes;
    for (const float value : values) {
        // Shifts of 0, 8, 16 and 24 emit the low byte first; for example 1.0f (bits 0x3F800000)
        // becomes 00 00 80 3F.
        const auto bits = std::bit_cast<std::uint32_t>(value);
        for (int shift = 0; shift < 32; shift += 8) {
            bytes.push_back(static_cast<std::uint8_t>(bits >> shift));
        }
    }
    return bytes;
}

std::string parametersWithText(const std::string& base64) {
    // Only `psi` carries data; `mu` is present but empty, and the dtype is float32.
    return nlohmann::json{{"tensors", {{"psi", {{"data_base64", base64}, {"dtype", "float32"}}}, {"mu", {}}}}}.dump();
}

std::string parametersFile(const std::vector<float>& psi) {
    return parametersWithText(platform::core::base64Encode(packed(psi)));
}

class OfflineDiarizerModelsTest : public testing::ModelHubTest {
protected:
    // These are listed in the order the loader is expected to load them.
    static constexpr const char* modelFiles[] = {"Segmentation.mlmodelc", "Embedding.mlmodelc", "PldaRho.mlmodelc",
                                                 "FBank.mlmodelc"};

    void serveModels(const std::vector<float>& psi) {
        for (const char* file : modelFiles) {
            // Each bundle is tagged with the kernel's name, so loading any of them goes through
            // `kernel` and is recorded.
            putBundle(Repo::diarizer, file, kernel.name());
        }
        hub.putFile(remotePath(Repo::diarizer), "plda-parameters.json", parametersFile(psi));
    }

    std::vector<std::string> modelLines() const { return testing::logLines(sink, "OfflineDiarizerModels"); }

    testsupport::ScriptedKernel kernel{"offline-diarizer-models"};
};

TEST_F(OfflineDiarizerModelsTest, TheMainModelsFollowTheCallerAndTheFilterbankStaysOnTheCpu) {
    serveModels({0.5f, -2.0f, 3.25f});
    const fs::path root = folder / "models";

    // The caller asks for CPU and Neural Engine; only the three main models follow that request.
    const auto models = OfflineDiarizerModels::load(
        root, MLModelConfigurationUtils::defaultConfiguration(ComputeUnits::cpuAndNeuralEngine), recordProgress(),
        modelHub);

    const auto loads = kernel.loads();
    ASSERT_EQ(loads.size(), 4u);
    const std::vector<std::pair<std::string, ComputeUnits>> expected{
        {"Segmentation.mlmodelc", ComputeUnits::cpuAndNeuralEngine},
        {"Embedding.mlmodelc", ComputeUnits::cpuAndNeuralEngine},
        {"PldaRho.mlmodelc", ComputeUnits::cpuAndNeuralEngine},
        {"FBank.mlmodelc", ComputeUnits::cpuOnly},
    };
    for (std::size_t index = 0; index < expected.size(); ++index) {
        // Loads happen in the listed order from the `speaker-diarization` subfolder of the given
        // root.
        EXPECT_EQ(loads[index].bundlePath, root / "speaker-diarization" / expected[index].first);
        EXPECT_EQ(loads[index].configuration.computeUnits, expected[index].second) << expected[index].first;
    }
    EXPECT_EQ(models.segmentationModel->configuration().computeUnits, ComputeUnits::cpuAndNeuralEngine);
    EXPECT_EQ(models.fbankModel->configuration().computeUnits, ComputeUnits::cpuOnly);
    // Embedding and PLDA-rho are separate model objects even though both are loaded through the
    // same kernel.
    EXPECT_NE(models.embeddingModel, models.pldaRhoModel);
    // The chosen floats are exact in float32, so widening them to double compares exactly.
    EXPECT_EQ(models.pldaPsi, (std::vector<double>{0.5, -2.0, 3.25}));
    EXPECT_GE(models.compilationDuration, 0.0);
    // Both hub loads report to the caller's handler, each up to its end.
    EXPECT_EQ(std::ranges::count_if(reports(), [](const auto& report) { return report.fractionCompleted == 1.0; }), 2);
    const auto logged = modelLines();
    // A successful load logs exactly two lines: the source folder, then a summary with compile
    // time and the compute units of each model.
    ASSERT_EQ(logged.size(), 2u);
    EXPECT_EQ(logged[0], "Loading offline diarization models from " + root.string());
    EXPECT_TRUE(logged[1].starts_with("Offline diarization models ready (compile: ")) << logged[1];
    EXPECT_TRUE(
        logged[1].ends_with("s, computeUnits: segmentation/embedding/plda=.cpuAndNeuralEngine, fbank=.cpuOnly)"))
        << logged[1];
}

TEST_F(OfflineDiarizerModelsTest, WithoutArgumentsTheModelsRootAndAllUnitsAreUsed) {
    serveModels({1.0f});

    // With no root and no configuration, the loader uses the hub's models root and all compute
    // units; FBank still stays on the CPU.
    const auto models = OfflineDiarizerModels::load(std::nullopt, std::nullopt, {}, modelHub);

    EXPECT_EQ(OfflineDiarizerModels::defaultModelsDirectory(), modelsRoot());
    EXPECT_TRUE(fs::exists(modelsRoot() / "speaker-diarization" / "PldaRho.mlmodelc" / "model.json"));
    EXPECT_EQ(models.pldaRhoModel->configuration().computeUnits, ComputeUnits::all);
    EXPECT_TRUE(modelLines().back().ends_with("plda=.all, fbank=.cpuOnly)")) << modelLines().back();
}

TEST_F(OfflineDiarizerModelsTest, TheCallersOfflineHubKeepsTheLoadOffTheNetwork) {
    serveModels({1.0f});
    // The offline hub refuses with `DownloadError` before any request reaches the served hub.
    EXPECT_THROW(OfflineDiarizerModels::load(folder / "models", std::nullopt, {}, offlineHub), DownloadError);
    EXPECT_TRUE(hub.requests().empty());
}

TEST_F(OfflineDiarizerModelsTest, ACancelledFirstLoadKeepsTheCache) {
    serveModels({1.0f});
    const fs::path root = folder / "models";
    // The first load only fills the cache.
    OfflineDiarizerModels::load(root, std::nullopt, {}, modelHub);
    // From now on every bundle load through the kernel throws a cancellation.
    kernel.failLoadsWith(std::make_exception_ptr(platform::core::CancellationError()));

    EXPECT_THROW(OfflineDiarizerModels::load(
                     root, MLModelConfigurationUtils::defaultConfiguration(ComputeUnits::cpuAndGPU), {}, modelHub),
                 platform::core::CancellationError);

    for (const char* file : modelFiles) {
        // Each bundle's compiled data is still on disk, so the cancellation purged nothing.
        EXPECT_TRUE(fs::exists(root / "speaker-diarization" / file / "coremldata.bin")) << file;
    }
    EXPECT_EQ(std::ranges::count_if(
                  lines(),
                  [](const std::string& line) { return line.starts_with("Load cancelled; preserving model cache. "); }),
              1);
    // The cancellation logs its own line once and never the delete-and-redownload line.
    EXPECT_EQ(std::ranges::count(lines(), "Deleting cache and re-downloading\u2026"), 0);
}

class PldaPsiFileTest : public ::testing::Test {
protected:
    // Parent folders are created so candidate paths in subfolders can be written, and binary mode
    // keeps "\r\n" exactly as given.
    void write(const fs::path& relative, const std::string& text) const {
        fs::create_directories((scratch.path() / relative).parent_path());
        std::ofstream(scratch.path() / relative, std::ios::binary) << text;
    }

    // The parser is given the scratch root and looks for the candidate paths beneath it.
    std::vector<double> load() const { return PldaPsiFile::load(scratch.path()); }
    std::string failure() const {
        return testsupport::errorText([this] { load(); });
    }

    testsupport::TemporaryFolder scratch;
};

TEST_F(PldaPsiFileTest, TheCandidatesAreTriedInOrder) {
    const auto& candidates = PldaPsiFile::candidates();
    ASSERT_EQ(candidates.size(), 4u);
    for (std::size_t index = 0; index < candidates.size(); ++index) {
        // Each candidate holds a single float equal to its index, so the value read back shows
        // which file won.
        write(candidates[index], parametersFile({static_cast<float>(index)}));
    }
    for (std::size_t index = 0; index < candidates.size(); ++index) {
        // Removing the winning file after each check exposes the next candidate, proving that
        // index order is the search order.
        EXPECT_EQ(load(), std::vector<double>{static_cast<double>(index)}) << candidates[index];
        fs::remove(scratch.path() / candidates[index]);
    }
    EXPECT_EQ(candidates[3], fs::path("speaker-diarization-offline/plda-parameters.json"));
}

TEST_F(PldaPsiFileTest, AFolderWithoutParametersIsNamed) {
    // A JSON file in the right folder under another name does not count, and the error names the
    // searched root.
    write("speaker-diarization/other.json", parametersFile({1.0f}));

    EXPECT_EQ(failure(), "Processing failed: PLDA parameters file not found in " + scratch.path().string());
}

TEST_F(PldaPsiFileTest, TheBase64TextDecodesIntoWholeFloats) {
    const auto tenBytes = packed({1.5f, -0.25f, 7.0f});
    // Ten bytes are two whole floats plus two spare bytes.
    const std::string text = platform::core::base64Encode({tenBytes.begin(), tenBytes.begin() + 10});
    // A line break in the middle and a trailing CRLF are ignored, and the two spare bytes are
    // dropped, leaving 1.5 and -0.25.
    write("plda-parameters.json", parametersWithText(text.substr(0, 6) + "\n" + text.substr(6) + "\r\n"));

    EXPECT_EQ(load(), (std::vector<double>{1.5, -0.25}));
}

TEST_F(PldaPsiFileTest, BrokenParametersAreRefused) {
    const std::string undecodable = "Processing failed: Failed to decode PLDA psi parameters";
    const std::string empty = "Processing failed: PLDA psi tensor is empty";
    // Fewer than four decoded bytes, such as 3 or 0, give an empty tensor; a wrong type, a missing
    // key, the wrong JSON shape or padding in the middle of the text cannot be decoded; 65537
    // floats exceed the 65536 cap.
    const std::vector<std::pair<std::string, std::string>> cases{
        {parametersWithText(platform::core::base64Encode({1, 2, 3})), empty},
        {parametersWithText(""), empty},
        {R"({"tensors": {"psi": {"data_base64": 5}}})", undecodable},
        {R"({"tensors": {"psi": {}}})", undecodable},
        {R"({"tensors": []})", undecodable},
        {R"([1, 2])", undecodable},
        {parametersWithText("AAAA=AAA"), undecodable},
        {parametersFile(std::vector<float>(65537, 1.0f)),
         "Processing failed: PLDA psi tensor holds more than 65536 values"},
    };
    for (const auto& [file, description] : cases) {
        write("plda-parameters.json", file);
        EXPECT_EQ(failure(), description) << file;
    }
    write("plda-parameters.json", "{not json");
    // Text that is not JSON at all surfaces as the JSON library's own `parse_error`, unwrapped.
    EXPECT_THROW(load(), nlohmann::json::parse_error);
}

} // namespace
} // namespace quorl
