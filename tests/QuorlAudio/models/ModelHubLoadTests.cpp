/*
 * Runs ModelHub::loadModels end to end for the voice-activity repository. A loopback hub serves
 * the files and counts requests, and a scripted kernel records each model load with its
 * configuration. The tests cover cache hits in both online and offline mode, and completeness
 * judged by the recorded listing or by presence. They also cover resuming transfers from
 * `.partial` files and their `.etag` validators, a single purge-and-retry when a bundle is corrupt
 * or refused, concurrent loads, sharing of models still in use, and cache clearing. Outcomes are
 * read from the progress reports, the log lines, hub request counts and files left on disk.
 */
#include "ModelHubTest.hpp"
#include "QuorlAudio/models/DownloadError.hpp"
#include "QuorlAudio/models/FileError.hpp"
#include "QuorlAudio/models/ModelHub.hpp"
#include "QuorlAudio/models/ModelNames.hpp"
#include "QuorlAudio/models/RetryPolicy.hpp"
#include "platform/core/CancellationToken.hpp"
#include "platform/core/Task.hpp"
#include "platform/ml/ModelError.hpp"
#include "platform/net/UrlError.hpp"
#include "tests/support/ErrorText.hpp"
#include "tests/support/FileContents.hpp"
#include "tests/support/ScriptedKernel.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <future>
#include <latch>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace quorl {
namespace {

namespace fs = std::filesystem;
using platform::ml::ComputeUnits;
using testsupport::errorText;
using testsupport::fileContents;
using testsupport::LoopbackHub;

// Whether `expected` appears in `lines` in this order, other lines allowed in between.
bool containsInOrder(const std::vector<std::string>& lines, const std::vector<std::string>& expected) {
    // Each search starts just past the previous match, which enforces the order. A repeated
    // expected line needs two separate occurrences. For example, lines {a, b, a} contain {b, a}
    // and {a, a}, but not {b, b}.
    auto position = lines.begin();
    for (const auto& line : expected) {
        position = std::find(position, lines.end(), line);
        if (position == lines.end()) {
            return false;
        }
        ++position;
    }
    return true;
}

// The voice-activity repository: one required bundle, no sub-folder.
class ModelHubLoadTest : public testing::ModelHubTest {
protected:
    static constexpr Repo repository = Repo::vad;

    // Progress goes through `recordProgress()`, so every report of the load can be read back with
    // `reports()`.
    ModelHub::LoadedModels load(const std::vector<std::string>& names, ComputeUnits units = ComputeUnits::cpuAndGPU) {
        return modelHub.loadModels(
            {.repo = repository, .modelNames = names, .directory = modelsRoot(), .computeUnits = units},
            recordProgress());
    }

    void putRequiredBundle(bool withCompiledData = true,
                           const std::vector<std::pair<std::string, std::string>>& extraFiles = {}) {
        putBundle(repository, bundle, kernel.name(), withCompiledData, extraFiles);
    }

    // The required bundle in the cache with its "model.json" but without "coremldata.bin".
    void cacheCorruptedBundle() {
        // This leaves model.json in the bundle, so the cache passes a presence check and fails
        // only when the layout is validated.
        cacheBundle(cacheFolder, bundle, kernel.name());
        fs::remove(cacheFolder / bundle / "coremldata.bin");
    }

    std::size_t requestsFor(const std::string& path) const {
        // Counts the hub requests for one file of this repository's remote tree. `path` is
        // relative to the repository.
        return hub.requestsFor(LoopbackHub::filePath(remotePath(repository), path)).size();
    }

    std::size_t linesCalled(const std::string& text) const {
        // Counts only exact whole-line matches.
        return static_cast<std::size_t>(std::ranges::count(lines(), text));
    }

    // The first required name of the repository. The test at 261 asserts that it is the only one.
    const std::string bundle = *ModelNames::getRequiredModelNames(repository).begin();
    const std::string folderText = folderName(repository);
    // Declared after `folderText`, which it depends on, because members are initialized in
    // declaration order.
    const fs::path cacheFolder = modelsRoot() / folderText;
    testsupport::ScriptedKernel kernel{"hub-load"};
};

using ModelHubLoadDeathTest = ModelHubLoadTest;

// The line is written once per process, so the case runs in a child process of its own.
TEST_F(ModelHubLoadDeathTest, DescribesTheHostOnceForTheFirstLoadOfTheProcess) {
    // The "threadsafe" style re-runs the test binary for the child. The child therefore starts
    // with no host line written yet, even if earlier tests in this process already loaded.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    cacheBundle(cacheFolder, bundle, kernel.name());
    // The child exits with 0 only when exactly one host line was logged across two loads, and that
    // line was the very first one.
    EXPECT_EXIT(
        {
            load({bundle});
            load({bundle});
            const auto logged = testing::logLines(sink);
            const auto hostLines = std::ranges::count_if(
                logged, [](const std::string& line) { return line.starts_with("Host environment: "); });
            std::exit(hostLines == 1 && logged.front().starts_with("Host environment: ") ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(ModelHubLoadTest, DownloadsChecksAndLoadsEachBundleWithTheRequestedComputeUnits) {
    // With one required bundle, the load covers exactly `bundle` plus the optional Extra.
    ASSERT_EQ(ModelNames::getRequiredModelNames(repository).size(), 1u);
    putRequiredBundle();
    putBundle(repository, "Extra.mlmodelc", kernel.name());

    const auto models = load({bundle, "Extra.mlmodelc"});

    EXPECT_EQ(models.size(), 2u);
    EXPECT_TRUE(models.contains(bundle) && models.contains("Extra.mlmodelc"));
    const auto loads = kernel.loads();
    ASSERT_EQ(loads.size(), 2u);
    // Application Support / "QuorlAudio" / "Models" / the repository's folder name.
    EXPECT_EQ(cacheFolder, folder / "data" / "QuorlAudio" / "Models" / "silero-vad");
    EXPECT_EQ(loads[0].bundlePath, cacheFolder / bundle);
    EXPECT_EQ(loads[1].bundlePath, cacheFolder / "Extra.mlmodelc");
    for (const auto& loaded : loads) {
        EXPECT_EQ(loaded.configuration.computeUnits, ComputeUnits::cpuAndGPU);
        EXPECT_TRUE(loaded.configuration.allowLowPrecisionAccumulationOnGPU);
    }
    const auto progress = reports();
    // The report sequence starts with listing at 0 and then downloads 4 of 4 files at 0.5. The
    // compile phase covers the second half: each of the two bundles adds 0.25, so `bundle` reports
    // 0.5, Extra 0.75, and an empty name closes at 1.0.
    ASSERT_GE(progress.size(), 5u);
    EXPECT_EQ(progress.front(), (DownloadProgress{.fractionCompleted = 0, .phase = DownloadPhase::listing()}));
    EXPECT_EQ(std::vector(progress.end() - 4, progress.end()),
              (std::vector<DownloadProgress>{
                  {.fractionCompleted = 0.5, .phase = DownloadPhase::downloading(4, 4)},
                  {.fractionCompleted = 0.5, .phase = DownloadPhase::compiling(bundle)},
                  {.fractionCompleted = 0.75, .phase = DownloadPhase::compiling("Extra.mlmodelc")},
                  {.fractionCompleted = 1.0, .phase = DownloadPhase::compiling("")},
              }));
    // Fractions never go down, even across phase changes.
    EXPECT_TRUE(std::ranges::is_sorted(progress, {}, &DownloadProgress::fractionCompleted));
    const auto logged = lines();
    EXPECT_TRUE(containsInOrder(logged, {"Models not found in cache at " + cacheFolder.string(),
                                         "Downloading " + folderText + " from HuggingFace...",
                                         "Downloaded all required models for " + folderText}));
    // The prefix matches only the required bundle. Its compile line must carry a timing in
    // milliseconds.
    EXPECT_EQ(std::ranges::count_if(logged,
                                    [&](const std::string& line) {
                                        return line.starts_with("Compiled model " + bundle + " in ") &&
                                               line.find(" ms :: ") != std::string::npos;
                                    }),
              1);
}

TEST_F(ModelHubLoadTest, ServesACompleteCacheWithoutTheNetworkOnlineAndOffline) {
    cacheBundle(cacheFolder, bundle, kernel.name());
    // Leftovers that no wanted file waits for: another bundle's interrupted transfer, and a partial file
    // beside a file that is already in place.
    writeFile(cacheFolder / "Other.mlmodelc" / "weights.bin.partial", "other");
    writeFile(cacheFolder / bundle / "model.json.partial", "stale");
    for (const bool offline : {false, true}) {
        modelHub.setOfflineMode(offline);
        // Counts the earlier reports so that each iteration compares only its own reports.
        const auto reportsBefore = reports().size();

        EXPECT_EQ(load({bundle}, ComputeUnits::cpuOnly).size(), 1u) << offline;

        const auto progress = reports();
        // A cache hit reports zero files to download. With one bundle, compiling goes straight
        // from 0.5 to 1.0.
        EXPECT_EQ(std::vector(progress.begin() + static_cast<std::ptrdiff_t>(reportsBefore), progress.end()),
                  (std::vector<DownloadProgress>{
                      {.fractionCompleted = 0.5, .phase = DownloadPhase::downloading(0, 0)},
                      {.fractionCompleted = 0.5, .phase = DownloadPhase::compiling(bundle)},
                      {.fractionCompleted = 1.0, .phase = DownloadPhase::compiling("")},
                  }))
            << offline;
    }
    // Neither the online nor the offline pass touched the hub.
    EXPECT_TRUE(hub.requests().empty());
    EXPECT_EQ(linesCalled("Found " + folderText + " locally, no download needed"), 2u);
    // The cached bundle was loaded with the units asked for, not the default.
    EXPECT_EQ(kernel.loads().back().configuration.computeUnits, ComputeUnits::cpuOnly);
}

// What one download brought in whole is loaded from the cache alone; only a file that is gone or of
// another size than listed sends the load to the hub again.
TEST_F(ModelHubLoadTest, LoadsADownloadedRepositoryWithoutTheHubUntilAFileIsMissingOrDamaged) {
    putRequiredBundle(true, {{"weights/weight.bin", testsupport::letterPattern(5000)}});
    // A file outside the bundle, so the recorded listing covers more than the requested bundle.
    hub.putFile(remotePath(repository), "config.json", "{}");
    const std::string notCached = "Models not found in cache at " + cacheFolder.string();
    ASSERT_EQ(load({bundle}).size(), 1u);
    ASSERT_EQ(linesCalled(notCached), 1u);
    const auto firstRequests = hub.requests().size();
    // The leftover of a transfer cut off before the hub renamed its file: no listed file waits for it.
    writeFile(cacheFolder / bundle / "weights" / "renamed.bin.partial", "stale");

    // This load is served from the cache because the first download recorded the listing. A stale
    // partial with no listed file behind it does not count.
    EXPECT_EQ(load({bundle}).size(), 1u);

    EXPECT_EQ(hub.requests().size(), firstRequests);
    EXPECT_EQ(linesCalled(notCached), 1u);
    EXPECT_EQ(linesCalled("Found " + folderText + " locally, no download needed"), 1u);

    // The damages are applied one after the other. Each load repairs the previous damage, so each
    // iteration starts from a whole cache plus its own damage.
    const std::vector<std::pair<std::string, std::function<void()>>> damages = {
        {"a file gone", [&] { fs::remove(cacheFolder / bundle / "model.json"); }},
        {"a file cut", [&] { fs::resize_file(cacheFolder / bundle / "weights" / "weight.bin", 100); }},
    };
    for (const auto& [damage, apply] : damages) {
        apply();
        const auto before = hub.requests().size();

        EXPECT_EQ(load({bundle}).size(), 1u) << damage;

        EXPECT_GT(hub.requests().size(), before) << damage;
        // After either damage the weights end at the listed 5000 bytes: kept intact in the first
        // case, fetched again in the second.
        EXPECT_EQ(fs::file_size(cacheFolder / bundle / "weights" / "weight.bin"), 5000u) << damage;
    }
    // The first load plus one per damage.
    EXPECT_EQ(linesCalled(notCached), 3u);
}

// A cache from before the listing was recorded is judged by presence, so a transfer left half-way in it is
// what sends the load to the hub; once, since that download records the listing.
TEST_F(ModelHubLoadTest, AnInterruptedTransferInACacheWithoutARecordIsResumedOnce) {
    const std::string weights = testsupport::letterPattern(5000);
    putRequiredBundle(true, {{"weights.bin", weights}});
    cacheBundle(cacheFolder, bundle, kernel.name());
    // The cache has no recorded listing here. The 100-byte partial is what marks the bundle as
    // unfinished.
    writeFile(cacheFolder / bundle / "weights.bin.partial", weights.substr(0, 100));

    EXPECT_EQ(load({bundle}).size(), 1u);
    EXPECT_EQ(load({bundle}).size(), 1u);

    EXPECT_EQ(fileContents(cacheFolder / bundle / "weights.bin"), weights);
    // Across both loads the weights are requested once, so the second load trusts the listing the
    // first one recorded.
    EXPECT_EQ(requestsFor(bundle + "/weights.bin"), 1u);
    EXPECT_EQ(linesCalled("Resuming an interrupted download in " + cacheFolder.string()), 1u);
    // A resumption is logged as such, not as a missing cache.
    EXPECT_EQ(linesCalled("Models not found in cache at " + cacheFolder.string()), 0u);
    EXPECT_EQ(linesCalled("Found " + folderText + " locally, no download needed"), 1u);
}

TEST_F(ModelHubLoadTest, PurgesOnlyTheCorruptedBundleAndDownloadsItOnce) {
    cacheCorruptedBundle();
    cacheBundle(cacheFolder, "Extra.mlmodelc", kernel.name());
    // An unrelated file that the purge must keep, because only the damaged bundle's folder is
    // removed.
    writeFile(cacheFolder / "stale.txt", "left over");
    putRequiredBundle();
    putBundle(repository, "Extra.mlmodelc", kernel.name());

    // Extra is named first, so it is loaded before the corrupt bundle is validated.
    EXPECT_EQ(load({"Extra.mlmodelc", bundle}).size(), 2u);

    // The cache passes the presence check, then fails validation. Only the bundle's folder is
    // purged and downloaded again.
    EXPECT_TRUE(
        containsInOrder(lines(), {
                                     "Found " + folderText + " locally, no download needed",
                                     "Missing coremldata.bin in " + bundle,
                                     "First load failed: Missing coremldata.bin in model: " + bundle,
                                     "Deleting cache and re-downloading\u2026",
                                     "Successfully deleted corrupted cache at " + (cacheFolder / bundle).string(),
                                     "Models not found in cache at " + cacheFolder.string(),
                                 }));
    // The undamaged bundle and the other files are kept, and nothing of them is fetched again.
    EXPECT_TRUE(fs::exists(cacheFolder / "stale.txt"));
    EXPECT_EQ(requestsFor("Extra.mlmodelc/coremldata.bin"), 0u);
    EXPECT_EQ(requestsFor("Extra.mlmodelc/model.json"), 0u);
    EXPECT_EQ(requestsFor(bundle + "/coremldata.bin"), 1u);
    // Extra, then Extra again and the fresh bundle in the second attempt.
    EXPECT_EQ(kernel.loads().size(), 3u);
    // The second attempt reports from the start again.
    const auto progress = reports();
    // The first attempt made two reports before the bundle failed. The retry's listing report is
    // therefore the third.
    EXPECT_EQ(progress.front(),
              (DownloadProgress{.fractionCompleted = 0.5, .phase = DownloadPhase::downloading(0, 0)}));
    EXPECT_EQ(progress[2], (DownloadProgress{.fractionCompleted = 0, .phase = DownloadPhase::listing()}));
}

TEST_F(ModelHubLoadTest, ABundleWhoseFilesWereNotAllFetchedIsCompletedByTheNextLoad) {
    const std::string weights = testsupport::letterPattern(200000);
    putRequiredBundle(true, {{"weights/weight.bin", weights}});
    const std::string weightPath = bundle + "/weights/weight.bin";
    // Four HTTP 500 answers exhaust the first load's attempts on the weights.
    hub.failPath(LoopbackHub::filePath(remotePath(repository), weightPath), LoopbackHub::Fault::answer(500), 4);

    EXPECT_THROW(load({bundle}), DownloadError);
    // Files fetched before the failure stay in the cache.
    ASSERT_TRUE(fs::exists(cacheFolder / bundle / "coremldata.bin"));
    ASSERT_FALSE(fs::exists(cacheFolder / weightPath));

    EXPECT_EQ(load({bundle}).size(), 1u);

    EXPECT_EQ(fileContents(cacheFolder / weightPath), weights);
    // Four failed requests in the first load and one successful request in the second.
    EXPECT_EQ(requestsFor(weightPath), 5u);
    // The second load fetches only what the first did not finish.
    EXPECT_EQ(requestsFor(bundle + "/coremldata.bin"), 1u);
    EXPECT_EQ(linesCalled("Models not found in cache at " + cacheFolder.string()), 2u);
}

TEST_F(ModelHubLoadTest, ACachedFileOfAnotherSizeThanListedIsMissingOfflineAndFetchedAgainOnline) {
    const std::string weights = testsupport::letterPattern(200000);
    putRequiredBundle(true, {{"weights/weight.bin", weights}});
    const std::string weightPath = bundle + "/weights/weight.bin";
    ASSERT_EQ(load({bundle}).size(), 1u);
    // The listing records 200000 bytes, so this 1000-byte file counts as missing.
    fs::resize_file(cacheFolder / weightPath, 1000);

    modelHub.setOfflineMode(true);
    // Offline, a size mismatch is reported as a missing model rather than loaded.
    const std::string offlineError = errorText([this] { load({bundle}); });
    modelHub.setOfflineMode(false);
    EXPECT_EQ(offlineError, "QuorlAudio offline mode: required models missing for " + folderText + ": " + bundle);

    EXPECT_EQ(load({bundle}).size(), 1u);
    EXPECT_EQ(fileContents(cacheFolder / weightPath), weights);
    // The original fetch and one refetch after the mismatch.
    EXPECT_EQ(requestsFor(weightPath), 2u);
    EXPECT_EQ(requestsFor(bundle + "/coremldata.bin"), 1u);
}

// A load stopped in the middle of a file leaves the cache as a killed process would (cancellation cleans
// nothing up): finished files, the partial file and its validator. The next load fetches none of the
// finished files and none of the bytes the partial file holds.
TEST_F(ModelHubLoadTest, ALoadStoppedMidFileIsContinuedByTheNextWithoutFetchingAnyByteTwice) {
    const std::string weights = testsupport::letterPattern(300000);
    putRequiredBundle(true, {{"weights/weight.bin", weights}});
    const std::string weightPath = bundle + "/weights/weight.bin";
    const fs::path partial = cacheFolder / (weightPath + ".partial");
    // The hub sends 100000 bytes of the weights and then holds the rest back.
    hub.failPath(LoopbackHub::filePath(remotePath(repository), weightPath), LoopbackHub::Fault::stallAfter(100000));

    platform::core::CancellationSource source;
    std::promise<void> halfWay;
    std::once_flag once;
    // Progress can be reported more than once after the partial reaches 100000 bytes. `call_once`
    // keeps the promise from being fulfilled twice, which would throw.
    const ProgressHandler progress = [&](const DownloadProgress&) {
        std::error_code unreadable;
        if (fs::file_size(partial, unreadable) == 100000) {
            std::call_once(once, [&] { halfWay.set_value(); });
        }
    };
    // The load runs on another thread. Its Task scope ties it to the token, so `source.cancel()`
    // stops it from here.
    auto stopped = std::async(std::launch::async, [&] {
        const platform::core::Task::Scope scope(source.token());
        modelHub.loadModels({.repo = repository,
                             .modelNames = {bundle},
                             .directory = modelsRoot(),
                             .computeUnits = ComputeUnits::cpuAndGPU},
                            progress);
    });
    // The 60-second wait bounds the test if the hub never reaches the stall.
    ASSERT_EQ(halfWay.get_future().wait_for(std::chrono::seconds(60)), std::future_status::ready);
    source.cancel();
    // A cancel in the middle of a transfer surfaces from the load as a UrlError.
    EXPECT_THROW(stopped.get(), platform::net::UrlError);
    ASSERT_EQ(fs::file_size(partial), 100000u);
    ASSERT_TRUE(fs::exists(cacheFolder / (weightPath + ".partial.etag")));

    EXPECT_EQ(load({bundle}).size(), 1u);

    EXPECT_EQ(fileContents(cacheFolder / weightPath), weights);
    const auto weightRequests = hub.requestsFor(LoopbackHub::filePath(remotePath(repository), weightPath));
    ASSERT_EQ(weightRequests.size(), 2u);
    // The second request asks only for the bytes after the 100000 the partial file already holds.
    EXPECT_EQ(weightRequests[1].header("Range"), "bytes=100000-");
    // Finished files of the stopped load are not fetched again.
    EXPECT_EQ(requestsFor(bundle + "/coremldata.bin"), 1u);
    EXPECT_EQ(requestsFor(bundle + "/model.json"), 1u);
}

TEST_F(ModelHubLoadTest, ReportsASecondCorruptionInsteadOfTryingAgain) {
    // The hub's bundle lacks coremldata.bin, so the retry downloads the same corrupt bundle.
    putRequiredBundle(false);

    EXPECT_EQ(errorText([this] { load({bundle}); }), "Missing coremldata.bin in model: " + bundle);

    // model.json is fetched once by each of the two attempts. There is no third attempt.
    EXPECT_EQ(requestsFor(bundle + "/model.json"), 2u);
    EXPECT_EQ(linesCalled("First load failed: Missing coremldata.bin in model: " + bundle), 1u);
    // Validation fails before the kernel is ever asked to load.
    EXPECT_TRUE(kernel.loads().empty());
}

TEST_F(ModelHubLoadTest, AFileInPlaceOfTheRepositoryFolderIsReplaced) {
    // A plain file sits where the repository's folder must go.
    writeFile(cacheFolder, "stray");
    putRequiredBundle();

    EXPECT_EQ(load({bundle}).size(), 1u);

    EXPECT_EQ(linesCalled("Removing file blocking directory creation: " + cacheFolder.string()), 1u);
}

TEST_F(ModelHubLoadTest, ABundleTheRuntimeRefusesIsDownloadedAgainOnce) {
    cacheBundle(cacheFolder, bundle, kernel.name());
    putRequiredBundle();
    // Every kernel load is refused, including the one after the re-download.
    kernel.failLoadsWith(std::make_exception_ptr(platform::ml::ModelError::invalidBundle(bundle, "broken weights")));

    try {
        load({bundle});
        FAIL() << "expected the runtime's refusal";
    } catch (const platform::ml::ModelError& error) {
        EXPECT_EQ(error.kind(), platform::ml::ModelError::Kind::invalidBundle);
    }

    // One load from the cache and one after the single re-download. After that the refusal is
    // rethrown.
    EXPECT_EQ(kernel.loads().size(), 2u);
    EXPECT_EQ(requestsFor(bundle + "/coremldata.bin"), 1u);
}

TEST_F(ModelHubLoadTest, ANetworkOutageKeepsGoodFilesAndThePartialFileForTheNextLoad) {
    const std::string weights(100000, 'w');
    putRequiredBundle(true, {{"weights.bin", weights}});
    const std::string weightsPath = LoopbackHub::filePath(remotePath(repository), bundle + "/weights.bin");
    // Each of the four attempts loses its connection after 10000 more bytes.
    hub.failPath(weightsPath, LoopbackHub::Fault::dropAfter(10000), 4);

    try {
        load({bundle});
        FAIL() << "expected the lost connection";
    } catch (const platform::net::UrlError& error) {
        EXPECT_EQ(error.urlCode(), platform::net::UrlError::Code::networkConnectionLost);
    }
    EXPECT_TRUE(fs::exists(cacheFolder / bundle / "coremldata.bin"));
    EXPECT_TRUE(fs::exists(cacheFolder / bundle / "model.json"));
    // Each attempt appends to the partial file: 4 × 10000 = 40000 bytes.
    EXPECT_EQ(fs::file_size(cacheFolder / bundle / "weights.bin.partial"), 40000u);
    EXPECT_TRUE(fs::exists(cacheFolder / bundle / "weights.bin.partial.etag"));
    // The waits before the second, third and fourth attempts double each time.
    EXPECT_EQ(sleeper.waits(), (std::vector<double>{1, 2, 4}));
    // A network failure does not purge the cache.
    EXPECT_EQ(linesCalled("Deleting cache and re-downloading\u2026"), 0u);

    EXPECT_EQ(load({bundle}).size(), 1u);

    EXPECT_EQ(fileContents(cacheFolder / bundle / "weights.bin"), weights);
    const auto weightsRequests = hub.requestsFor(weightsPath);
    // Four dropped attempts and then the resumed request that completes the file.
    ASSERT_EQ(weightsRequests.size(), 5u);
    EXPECT_EQ(weightsRequests.back().header("Range"), "bytes=40000-");
    EXPECT_EQ(requestsFor(bundle + "/coremldata.bin"), 1u);
    // The first load never reached the kernel.
    EXPECT_EQ(kernel.loads().size(), 1u);
}

TEST_F(ModelHubLoadTest, ARateLimitKeepsTheFilesAlreadyInTheCache) {
    putRequiredBundle();
    // Four 429 answers exhaust the attempts on model.json. The error text includes the path and
    // status.
    hub.failPath(LoopbackHub::filePath(remotePath(repository), bundle + "/model.json"),
                 LoopbackHub::Fault::answer(429, "slow down"), 4);

    EXPECT_EQ(errorText([this] { load({bundle}); }),
              "Hugging Face rate limit encountered: Rate limited while downloading " + bundle +
                  "/model.json (HTTP 429)");

    // Files already fetched are kept, and the bundle is not purged.
    EXPECT_TRUE(fs::exists(cacheFolder / bundle / "coremldata.bin"));
    EXPECT_EQ(linesCalled("Deleting cache and re-downloading\u2026"), 0u);
    EXPECT_EQ(requestsFor(bundle + "/coremldata.bin"), 1u);
}

TEST_F(ModelHubLoadTest, ACancelledLoadKeepsTheCacheAndItsPartialFile) {
    putRequiredBundle(true, {{"weights.bin", std::string(100000, 'w')}});
    hub.failPath(LoopbackHub::filePath(remotePath(repository), bundle + "/weights.bin"),
                 LoopbackHub::Fault::stallAfter(1000));
    const fs::path partial = cacheFolder / bundle / "weights.bin.partial";
    platform::core::CancellationSource source;
    // The scope binds the token to this thread for the call below.
    const platform::core::Task::Scope scope(source.token());

    try {
        modelHub.loadModels(
            {.repo = repository, .modelNames = {bundle}, .directory = modelsRoot(), .computeUnits = ComputeUnits::all},
            [&](const DownloadProgress&) {
                // Once the weights are under way, and the hub holds the rest back.
                std::error_code absent;
                // Cancels once the weights have some bytes on disk. The hub holds back everything
                // after the first 1000 bytes, so the cancel lands while the transfer waits.
                if (fs::file_size(partial, absent) > 0 && !absent) {
                    source.cancel();
                }
            });
        FAIL() << "expected the cancellation";
    } catch (...) {
        // Only the kind of exception matters here. RetryPolicy must classify it as a cancellation.
        EXPECT_TRUE(RetryPolicy::isCancellation(std::current_exception()));
    }

    EXPECT_GT(fs::file_size(partial), 0u);
    EXPECT_TRUE(fs::exists(cacheFolder / bundle / "coremldata.bin"));
    const auto logged = lines();
    // Exactly one line announces that the cache is kept.
    EXPECT_EQ(std::ranges::count_if(
                  logged,
                  [](const std::string& line) { return line.starts_with("Load cancelled; preserving model cache. "); }),
              1);
    EXPECT_EQ(linesCalled("Deleting cache and re-downloading\u2026"), 0u);
}

TEST_F(ModelHubLoadTest, OfflineMissingModelsAreNamedAndNothingIsFetched) {
    modelHub.setOfflineMode(true);
    // The error names the requested bundle and the required bundle, which was not asked for.
    const std::string description =
        "QuorlAudio offline mode: required models missing for " + folderText + ": Extra.mlmodelc, " + bundle;

    EXPECT_EQ(errorText([this] { load({"Extra.mlmodelc"}); }), description);

    EXPECT_TRUE(hub.requests().empty());
    // Offline, exactly these two lines are logged: the missing names, then the blocked
    // re-download.
    EXPECT_EQ(lines(), (std::vector<std::string>{
                           "Offline mode: required models missing at " + cacheFolder.string() +
                               ": [\"Extra.mlmodelc\", \"" + bundle + "\"]",
                           "Offline mode: load failed and re-download blocked. " + description,
                       }));
}

TEST_F(ModelHubLoadTest, OfflineACorruptedCacheIsReportedAndKept) {
    cacheCorruptedBundle();
    modelHub.setOfflineMode(true);

    // Offline, a corrupt bundle is neither purged nor fetched. The validation error is rethrown.
    EXPECT_THROW(load({bundle}), FileError);

    EXPECT_TRUE(fs::exists(cacheFolder / bundle / "model.json"));
    EXPECT_EQ(
        linesCalled("Offline mode: load failed and re-download blocked. Missing coremldata.bin in model: " + bundle),
        1u);
    EXPECT_TRUE(hub.requests().empty());
}

TEST_F(ModelHubLoadTest, SimultaneousLoadsOfOneRepositoryRepairItOnceAndAllSucceed) {
    cacheCorruptedBundle();
    putRequiredBundle();
    constexpr int loaders = 4;
    // The latch releases all four loaders together, so they race on the same corrupt cache.
    std::latch start(loaders);
    std::vector<std::future<std::size_t>> results;
    for (int index = 0; index < loaders; ++index) {
        results.push_back(std::async(std::launch::async, [&] {
            start.arrive_and_wait();
            return modelHub
                .loadModels({.repo = repository,
                             .modelNames = {bundle},
                             .directory = modelsRoot(),
                             .computeUnits = ComputeUnits::all})
                .size();
        }));
    }
    for (auto& result : results) {
        EXPECT_EQ(result.get(), 1u);
    }
    // Only one of the racing loaders purges and downloads. The others succeed with its result.
    EXPECT_EQ(requestsFor(bundle + "/coremldata.bin"), 1u);
    EXPECT_EQ(linesCalled("Deleting cache and re-downloading\u2026"), 1u);
}

TEST_F(ModelHubLoadTest, ALoadOfBundlesStillInUseSharesThemUnlessTheComputeUnitsDiffer) {
    cacheBundle(cacheFolder, bundle, kernel.name());
    cacheBundle(cacheFolder, "Extra.mlmodelc", kernel.name());
    // `first` keeps both models alive during the next loads.
    const auto first = load({bundle, "Extra.mlmodelc"});

    const auto second = load({bundle, "Extra.mlmodelc"});

    // Bundles still in use with the same compute units are shared. The cache check still runs, but
    // the kernel is not called again.
    EXPECT_EQ(second, first);
    EXPECT_EQ(kernel.loads().size(), 2u);
    EXPECT_EQ(linesCalled("Found " + folderText + " locally, no download needed"), 2u);

    // A different compute-unit setting needs its own model, so the kernel loads the bundle a third
    // time.
    const auto onTheCpu = load({bundle}, ComputeUnits::cpuOnly);

    EXPECT_NE(onTheCpu.at(bundle), first.at(bundle));
    ASSERT_EQ(kernel.loads().size(), 3u);
    EXPECT_EQ(kernel.loads().back().configuration.computeUnits, ComputeUnits::cpuOnly);
}

TEST_F(ModelHubLoadTest, ThePurgeAndRetryKeepsAnUndamagedBundleAndItsLiveModel) {
    cacheBundle(cacheFolder, bundle, kernel.name());
    // Keeps the required bundle's model alive through the purge and retry below.
    const auto inUse = load({bundle});
    putRequiredBundle();
    putBundle(repository, "Extra.mlmodelc", kernel.name());
    cacheBundle(cacheFolder, "Extra.mlmodelc", kernel.name());
    // Extra is corrupt in the cache, so the load fails on it and retries.
    fs::remove(cacheFolder / "Extra.mlmodelc" / "coremldata.bin");

    const auto retried = load({bundle, "Extra.mlmodelc"});

    EXPECT_EQ(linesCalled("First load failed: Missing coremldata.bin in model: Extra.mlmodelc"), 1u);
    // The retry reuses the live model of the undamaged bundle. The only new kernel load is
    // Extra's.
    EXPECT_EQ(retried.at(bundle), inUse.at(bundle));
    ASSERT_EQ(kernel.loads().size(), 2u);
    EXPECT_EQ(kernel.loads()[1].bundlePath, cacheFolder / "Extra.mlmodelc");
    EXPECT_EQ(requestsFor(bundle + "/coremldata.bin"), 0u);
}

TEST_F(ModelHubLoadTest, ClearingTheCachesForgetsTheModelsLoadedFromThem) {
    // Both ways of clearing must drop the shared models. Each iteration adds two kernel loads, for
    // four in all.
    const std::vector<std::pair<std::string, std::function<void()>>> clearings = {
        {"one repository", [] { ModelHub::clearCache(repository, modelsRoot()); }},
        {"every cache", [] { ModelHub::clearAllCaches(); }},
    };
    for (const auto& [name, clear] : clearings) {
        cacheBundle(cacheFolder, bundle, kernel.name());
        // `inUse` keeps the model alive across the clear. If the load after the clear returned the
        // same model, the check would catch it.
        const auto inUse = load({bundle});

        clear();
        cacheBundle(cacheFolder, bundle, kernel.name());

        EXPECT_NE(load({bundle}).at(bundle), inUse.at(bundle)) << name;
    }
    EXPECT_EQ(kernel.loads().size(), 4u);
}

TEST_F(ModelHubLoadTest, ClearsOneRepositoryOrEveryCacheIgnoringWhatIsAbsent) {
    cacheBundle(cacheFolder, bundle, kernel.name());
    ModelHub::clearCache(repository, modelsRoot());
    // Clearing a folder that is already gone must not throw.
    ModelHub::clearCache(repository, modelsRoot());
    EXPECT_FALSE(fs::exists(cacheFolder));

    writeFile(modelsRoot() / "other" / "file", "x");
    // A file under the home cache folder, which clearAllCaches also removes.
    writeFile(folder / "home" / ".cache" / "quorlaudio" / "voice.bin", "x");
    ModelHub::clearAllCaches();
    ModelHub::clearAllCaches();

    EXPECT_FALSE(fs::exists(modelsRoot()));
    EXPECT_FALSE(fs::exists(folder / "home" / ".cache" / "quorlaudio"));
    // Only the Models folder under the data folder is removed. The data folder itself stays.
    EXPECT_TRUE(fs::exists(folder / "data" / "QuorlAudio"));
    // The line is logged on each call, even when there is nothing left to clear.
    EXPECT_EQ(linesCalled("All model caches cleared"), 2u);
}

} // namespace
} // namespace quorl
