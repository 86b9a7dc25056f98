#include "QuorlAudio/models/RepositoryFiles.hpp"

#include "tests/support/TemporaryFolder.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace quorl {
namespace {

namespace fs = std::filesystem;

TEST(RepositoryFiles, AnythingAtANameCountsAsPresent) {
    testsupport::TemporaryFolder scratch;
    const fs::path folder = scratch.path();
    fs::create_directories(folder / "A.mlmodelc");
    std::ofstream(folder / "vocab.json") << "{}";
    const std::set<std::string> names{"A.mlmodelc", "B.mlmodelc", "vocab.json", "voices/v.bin"};
    EXPECT_EQ(RepositoryFiles::missingNames(folder, names), (std::vector<std::string>{"B.mlmodelc", "voices/v.bin"}));
    EXPECT_FALSE(RepositoryFiles::allPresent(folder, names));
    EXPECT_TRUE(RepositoryFiles::allPresent(folder, {"A.mlmodelc", "vocab.json"}));
}

TEST(RepositoryFiles, AFailedFetchIsWrappedButACancellationPassesAsItIs) {
    const auto wrap = [](const std::string& cause) { return std::runtime_error("wrapped: " + cause); };
    EXPECT_THROW(RepositoryFiles::fetchWrapping([] { throw platform::core::CancellationError(); }, wrap),
                 platform::core::CancellationError);
    try {
        RepositoryFiles::fetchWrapping([] { throw std::logic_error("no route"); }, wrap);
        FAIL() << "the failure was swallowed";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "wrapped: no route");
    }
    bool fetched = false;
    RepositoryFiles::fetchWrapping([&] { fetched = true; }, wrap);
    EXPECT_TRUE(fetched);
}

} // namespace
} // namespace quorl
