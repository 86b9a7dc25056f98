/*
 * Checks the static helpers of ModelCache against real files in a scratch folder: which requested
 * names are missing (and how a `.listing.json` record changes that), whether a compiled bundle has
 * the required layout, purging a cache folder, and creating a directory chain while clearing
 * blockers. Each test builds its own layout under `root`, which no test finds made for it. The log
 * lines captured by the fixture's sink are part of what is checked. Most tests also check what the
 * helpers leave alone: files above the root, or files reached through a link.
 */
#include "LogLines.hpp"
#include "QuorlAudio/models/FileError.hpp"
#include "QuorlAudio/models/ModelCache.hpp"
#include "tests/support/RecordingLogSink.hpp"
#include "tests/support/TemporaryFolder.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace quorl {
namespace {

namespace fs = std::filesystem;
using testing::logLines;

// Parent folders are created first, so any nested path can be written in one call. The default
// text gives a one-byte file for tests where only its presence matters.
void writeFile(const fs::path& path, const std::string& text = "x") {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

class ModelCacheTest : public ::testing::Test {
protected:
    testsupport::TemporaryFolder scratch;
    // This is initialized after `scratch` because members are initialized in declaration order.
    // The folder is not created here.
    const fs::path root = scratch.path() / "Models";
    testsupport::RecordingLogSink sink;
};

TEST_F(ModelCacheTest, ListsTheMissingNamesInAscendingOrderCountingAnyEntryAsPresent) {
    fs::create_directories(root / "Encoder.mlmodelc");
    writeFile(root / "encoder_int8.mlmodelc");

    // A folder counts as present. The file at the root does not satisfy the nested name
    // "encoder/encoder_int8.mlmodelc". The result is sorted by byte order, so uppercase "Alpha"
    // and "Zeta" come before lowercase "encoder/...".
    EXPECT_EQ(ModelCache::missingModels(
                  root, {"Zeta.mlmodelc", "Encoder.mlmodelc", "Alpha.json", "encoder/encoder_int8.mlmodelc"}),
              (std::vector<std::string>{"Alpha.json", "Zeta.mlmodelc", "encoder/encoder_int8.mlmodelc"}));
    // An empty request gives an empty result, even though the root exists.
    EXPECT_TRUE(ModelCache::missingModels(root, {}).empty());
}

// A record that cannot be trusted is no record: the cache is judged by presence, as before there was one.
TEST_F(ModelCacheTest, AnUnreadableOrOverlongListingRecordCountsPresenceAlone) {
    // The bundle folder holds its compiled data but no weights.bin.
    writeFile(root / "Encoder.mlmodelc" / "coremldata.bin");
    // A well-formed record that lists a weights file the cache does not hold.
    const std::string missingWeights = R"({"files": {"Encoder.mlmodelc/weights.bin": 5}})";
    // The three records must each be discarded. One is truncated JSON, one gives the size as a
    // string, and one is the valid record padded with 64 MiB (64 << 20) of spaces.
    const struct {
        const char* label;
        std::string record;
    } cases[] = {
        {"malformed", R"({"files": {"Encoder.mlmodelc/weights.bin": )"},
        {"a size that is no integer", R"({"files": {"Encoder.mlmodelc/weights.bin": "5"}})"},
        {"longer than the bound", missingWeights + std::string(64 << 20, ' ')},
    };
    writeFile(root / ".listing.json", missingWeights);
    // With the valid record in place, the absent listed file makes the bundle missing. This shows
    // the record is honoured, so the empty results in the loop come from discarding it.
    ASSERT_EQ(ModelCache::missingModels(root, {"Encoder.mlmodelc"}), std::vector<std::string>{"Encoder.mlmodelc"});
    for (const auto& c : cases) {
        writeFile(root / ".listing.json", c.record);
        EXPECT_TRUE(ModelCache::missingModels(root, {"Encoder.mlmodelc"}).empty()) << c.label;
    }
}

// One way a bundle path can be wrong, with the FileError it must raise. `pathIsTheMarker` says
// whether the error names the missing coremldata.bin rather than the bundle itself.
struct LayoutCase {
    std::string name;
    // Makes what lies at the bundle's path.
    void (*prepare)(const fs::path& bundle);
    FileError::Kind kind;
    std::string description;
    bool pathIsTheMarker;
};

TEST_F(ModelCacheTest, RefusesABundleThatIsAbsentNotAFolderOrWithoutItsCompiledData) {
    const std::vector<LayoutCase> cases = {
        {"absent", [](const fs::path&) {}, FileError::Kind::fileNoSuchFile, "Model file not found: Encoder.mlmodelc",
         false},
        {"a file", [](const fs::path& bundle) { writeFile(bundle); }, FileError::Kind::fileReadCorruptFile,
         "Model path is not a directory: Encoder.mlmodelc", false},
        {"an empty folder", [](const fs::path& bundle) { fs::create_directories(bundle); },
         FileError::Kind::fileReadCorruptFile, "Missing coremldata.bin in model: Encoder.mlmodelc", true},
    };
    for (const auto& [name, prepare, kind, description, pathIsTheMarker] : cases) {
        // Each case gets its own sub-folder named after it, so the cases cannot see each other's
        // files. The "absent" case creates nothing.
        const fs::path bundle = root / name / "Encoder.mlmodelc";
        prepare(bundle);
        try {
            ModelCache::validateCompiledModelLayout(bundle, "Encoder.mlmodelc");
            // Reached only if validation did not throw.
            ADD_FAILURE() << name << ": accepted";
        } catch (const FileError& error) {
            EXPECT_EQ(error.kind(), kind) << name;
            EXPECT_EQ(error.domain(), "NSCocoaErrorDomain") << name;
            EXPECT_EQ(error.what(), description) << name;
            EXPECT_EQ(error.filePath(), pathIsTheMarker ? bundle / "coremldata.bin" : bundle) << name;
        }
    }
    // Only the empty-folder case logs. The absent path and the plain file fail without any log
    // line.
    EXPECT_EQ(logLines(sink), std::vector<std::string>{"Missing coremldata.bin in Encoder.mlmodelc"});
}

TEST_F(ModelCacheTest, AcceptsAFolderHoldingCompiledData) {
    writeFile(root / "Encoder.mlmodelc" / "coremldata.bin");
    EXPECT_NO_THROW(ModelCache::validateCompiledModelLayout(root / "Encoder.mlmodelc", "Encoder.mlmodelc"));
}

TEST_F(ModelCacheTest, PurgesAFolderWithEverythingInItAndIsSilentWhenItIsAlreadyGone) {
    const fs::path folder = root / "silero-vad";
    writeFile(folder / "Encoder.mlmodelc" / "coremldata.bin");

    ModelCache::purgeCorruptedCache(folder);
    // The second call finds the folder gone. It must neither throw nor log, which the single
    // expected line confirms.
    ModelCache::purgeCorruptedCache(folder);

    EXPECT_FALSE(fs::exists(folder));
    EXPECT_EQ(logLines(sink), std::vector<std::string>{"Successfully deleted corrupted cache at " + folder.string()});
}

TEST_F(ModelCacheTest, ReplacesAFileBlockingTheFolderPathBelowTheRoot) {
    // A plain file sits where an intermediate directory of the target must go.
    writeFile(root / "nemotron-streaming");
    const fs::path target = root / "nemotron-streaming" / "2240ms" / "encoder";

    ModelCache::createDirectoryRobustly(target, root);

    EXPECT_TRUE(fs::is_directory(target));
    EXPECT_EQ(logLines(sink), std::vector<std::string>{"Removing file blocking directory creation: " +
                                                       (root / "nemotron-streaming").string()});
}

TEST_F(ModelCacheTest, LeavesAnExistingFolderAlone) {
    fs::create_directories(root / "a" / "b");
    // An existing folder needs no repair, so nothing is logged.
    ModelCache::createDirectoryRobustly(root / "a" / "b", root);
    EXPECT_TRUE(logLines(sink).empty());
}

TEST_F(ModelCacheTest, NeverRemovesAFileOutsideTheRoot) {
    // A file where the root's own parent should be: repairing from "/" down would delete it.
    const fs::path blocker = scratch.path() / "QuorlAudio";
    // The blocker is above the root, so the call must fail with filesystem_error instead of
    // deleting it.
    writeFile(blocker, "user data");
    const fs::path blockedRoot = blocker / "Models";

    EXPECT_THROW(ModelCache::createDirectoryRobustly(blockedRoot / "silero-vad", blockedRoot), fs::filesystem_error);

    EXPECT_TRUE(fs::is_regular_file(blocker));
    EXPECT_TRUE(logLines(sink).empty());
}

TEST_F(ModelCacheTest, StopsRepairingAtALinkThatLeadsOutOfTheCache) {
    const fs::path elsewhere = scratch.path() / "elsewhere";
    writeFile(elsewhere / "notes");
    fs::create_directories(root);
    // A link inside the root leads outside it. There, "notes" is a file in the way of the target's
    // parent, and it must survive the failed call.
    fs::create_directory_symlink(elsewhere, root / "linked");

    EXPECT_THROW(ModelCache::createDirectoryRobustly(root / "linked" / "notes" / "x", root), fs::filesystem_error);

    EXPECT_TRUE(fs::is_regular_file(elsewhere / "notes"));
}

} // namespace
} // namespace quorl
