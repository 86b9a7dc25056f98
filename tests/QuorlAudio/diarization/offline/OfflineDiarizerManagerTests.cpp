/*
 * Runs the offline diarizer manager against scripted pipeline models and checks what it produces
 * and logs: progress reports, empty and silent input, clustering of one or two voices, embedding
 * export, propagation of stage failures, the timing breakdown, temporary-file cleanup, and model
 * preparation from a hub. The fixture writes a model repository under the test folder when it is
 * constructed. A test either hands the manager models it loaded itself through `loaded`, or
 * publishes the repository with `serveRepository` and lets `prepareModels` or the first `process`
 * fetch it. Progress callbacks record into fields guarded by a mutex, because the manager reports
 * from a thread other than the test's. The log helpers read only the "OfflineDiarizer" category.
 */
#include "QuorlAudio/diarization/offline/OfflineDiarizerManager.hpp"

#include "QuorlAudio/diarization/chunked/DiarizationDER.hpp"
#include "QuorlAudio/diarization/offline/OfflineDiarizationError.hpp"
#include "QuorlAudio/models/ModelHub.hpp"
#include "platform/core/CancellationToken.hpp"
#include "platform/core/SystemError.hpp"
#include "tests/QuorlAudio/diarization/offline/PipelineTestModels.hpp"
#include "tests/QuorlAudio/models/ModelHubTest.hpp"
#include "tests/support/ErrorText.hpp"
#include "tests/support/FileContents.hpp"
#include "tests/support/SoundFileWriter.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace quorl {
namespace {

namespace fs = std::filesystem;
using testmodels::PipelineTestModels;

// Two voices taking turns every two seconds over eight seconds.
const std::vector<PipelineTestModels::VoiceSpan> alternating{{1, 0, 2}, {2, 2, 4}, {1, 4, 6}, {2, 6, 8}};

// Its own exception type lets a test check that the run rethrows the failing stage's error
// unchanged rather than a wrapped one.
class StageFailure : public std::runtime_error {
public:
    StageFailure() : std::runtime_error("stage broke") {}
};

class OfflineDiarizerManagerTest : public testing::ModelHubTest {
protected:
    // Writing the bundles here gives every test a repository on disk, whether it loads it directly
    // or serves it through the hub.
    OfflineDiarizerManagerTest() { models.writeRepository(folder / "bundles"); }

    // A manager given models the test loaded itself.
    OfflineDiarizerManager loaded(const OfflineDiarizerConfig& config = PipelineTestModels::config()) const {
        OfflineDiarizerManager manager(config, modelHub);
        // Initializing with models the test loaded skips the hub, and
        // `GivenModelsAreNeverPrewarmed` shows it also skips prewarming, so `process` can run
        // without `prepareModels`.
        manager.initialize(models.load(folder / "bundles"));
        return manager;
    }

    // Publishes the written bundles as the diarizer repository, so hub-backed preparation can
    // download them.
    void serveRepository() { serveFolder(Repo::diarizer, folder / "bundles"); }

    OfflineDiarizerManager::ProgressCallback recordProgress() {
        // Each call appends the (delivered, total) pair and the calling thread's id under the
        // lock, since calls arrive from a worker thread while the test may read the vectors.
        return [this](std::int64_t delivered, std::int64_t total) {
            const std::lock_guard lock(mutex);
            progress.emplace_back(delivered, total);
            progressThreads.push_back(std::this_thread::get_id());
        };
    }

    // `logged` needs an exact line and `loggedStart` a prefix; both search only lines from the
    // "OfflineDiarizer" category.
    std::vector<std::string> diarizerLines() const { return testing::logLines(sink, "OfflineDiarizer"); }
    bool logged(const std::string& line) const { return std::ranges::count(diarizerLines(), line) > 0; }
    bool loggedStart(const std::string& prefix) const {
        return std::ranges::any_of(diarizerLines(), [&prefix](const auto& line) { return line.starts_with(prefix); });
    }

    // Scripted models with switches the tests flip: NaN output, a per-call segmentation delay, and
    // injected load or prediction failures.
    PipelineTestModels models;
    // Guards `progress` and `progressThreads`, which the callback writes from another thread.
    std::mutex mutex;
    std::vector<std::pair<std::int64_t, std::int64_t>> progress;
    std::vector<std::thread::id> progressThreads;
};

// Labels each span "voice<N>"; these need not match the result's "S1"/"S2" because the DER
// computation finds its own speaker mapping.
std::vector<DERSpeakerSegment> reference(const std::vector<PipelineTestModels::VoiceSpan>& spans) {
    std::vector<DERSpeakerSegment> segments;
    for (const auto& span : spans) {
        segments.push_back({"voice" + std::to_string(span.voice), span.start, span.end});
    }
    return segments;
}

// Copies the result's segments unchanged into DER form so they can be scored against `reference`.
std::vector<DERSpeakerSegment> hypothesis(const DiarizationResult& result) {
    std::vector<DERSpeakerSegment> segments;
    for (const auto& segment : result.segments) {
        segments.push_back({segment.speakerId, segment.startTimeSeconds, segment.endTimeSeconds});
    }
    return segments;
}

TEST_F(OfflineDiarizerManagerTest, ProgressCountsEveryWindowOnTheSegmentationTask) {
    auto manager = loaded();
    const auto result = manager.process(PipelineTestModels::recording(8, alternating), recordProgress());

    // Eight seconds of 1 s windows stepped by 0.5 s.
    std::vector<std::pair<std::int64_t, std::int64_t>> expected;
    // Each report moves on by exactly one window and keeps the total fixed, so the expected list
    // is (1,16) through (16,16) with no gaps or repeats.
    for (std::int64_t window = 1; window <= 16; ++window) {
        expected.emplace_back(window, 16);
    }
    EXPECT_EQ(progress, expected);
    // None of the reports came from the test thread, so progress is delivered from the
    // segmentation task.
    EXPECT_TRUE(std::ranges::none_of(progressThreads, [](auto id) { return id == std::this_thread::get_id(); }));
    EXPECT_FALSE(result.segments.empty());
}

TEST_F(OfflineDiarizerManagerTest, EmptyAudioHasNoSpeechAndNoProgress) {
    auto manager = loaded();
    EXPECT_EQ(testsupport::errorText([&] { manager.process(std::vector<float>{}, recordProgress()); }),
              "No speech detected in audio");
    // Empty input fails before any window is reported.
    EXPECT_TRUE(progress.empty());
    // Silence segments fine but yields no embedding.
    EXPECT_EQ(testsupport::errorText([&] { manager.process(std::vector<float>(3200, 0.0f)); }),
              "No speech detected in audio");
    // The silent run stops before clustering is announced, so the "No speech" error comes from
    // having no embedding, not from the clusterer.
    EXPECT_FALSE(loggedStart("Clustering will use "));
}

TEST_F(OfflineDiarizerManagerTest, ASingleEmbeddingStillGoesThroughVBx) {
    auto manager = loaded();
    // Half a second of voice 2 yields one embedding, the smallest input that still reaches
    // clustering.
    const auto result = manager.process(PipelineTestModels::recording(0.5, {{2, 0, 0.5}}));

    EXPECT_TRUE(logged("Clustering will use 1/1 embeddings (NaN filtered)"));
    const auto vbx = testing::logLines(sink, "OfflineVBx");
    EXPECT_TRUE(
        std::ranges::any_of(vbx, [](const auto& line) { return line.starts_with("VBx warm start clusters: 1 "); }));
    ASSERT_EQ(result.segments.size(), 1u);
    EXPECT_EQ(result.segments[0].speakerId, "S1");
    // The one speaker's stored vector is exactly voice 2's embedding from the test models.
    EXPECT_EQ(result.speakerDatabase->at("S1"), PipelineTestModels::embeddingOf(2));
}

TEST_F(OfflineDiarizerManagerTest, TwoAlternatingVoicesFromAFileBecomeTwoSpeakersAndAreExported) {
    auto config = PipelineTestModels::config();
    const auto exportPath = folder / "embeddings.json";
    config.exportSettings.embeddingsPath = exportPath.string();
    // Exposing chunk embeddings puts them on the result, so the exported file can be checked entry
    // by entry against them.
    config.exposeChunkEmbeddings = true;
    const auto audioFile = folder / "voices.wav";
    // A float WAV at the models' own sample rate means the file path changes nothing about the
    // samples the pipeline sees.
    testsupport::writeSoundFile(audioFile, SF_FORMAT_WAV | SF_FORMAT_FLOAT, PipelineTestModels::sampleRate, 1,
                                PipelineTestModels::recording(8, alternating));
    auto manager = loaded(config);

    const auto result = manager.process(audioFile);

    const auto score = DiarizationDER::compute(reference(alternating), hypothesis(result), 0.01, 0.0);
    // Zero confusion means each hypothesis speaker maps onto one voice; the DER bound allows only
    // small boundary and miss errors.
    EXPECT_EQ(score.confusion, 0.0);
    EXPECT_LT(score.der, 0.1);
    EXPECT_EQ(score.mapping.size(), 2u);
    std::set<std::string> speakers;
    for (const auto& segment : result.segments) {
        speakers.insert(segment.speakerId);
    }
    EXPECT_EQ(speakers, (std::set<std::string>{"S1", "S2"}));
    ASSERT_TRUE(result.speakerDatabase);
    EXPECT_EQ(result.speakerDatabase->size(), 2u);
    const auto exported = nlohmann::json::parse(testsupport::fileContents(exportPath));
    ASSERT_TRUE(result.chunkEmbeddings);
    ASSERT_EQ(exported.size(), result.chunkEmbeddings->size());
    for (std::size_t index = 0; index < exported.size(); ++index) {
        // Every exported entry is a JSON object with nine fields.
        EXPECT_EQ(exported[index].size(), 9u);
        // Cluster indices in the export are zero-based and speaker ids one-based: cluster 0 is
        // "S1", cluster 1 is "S2".
        EXPECT_EQ("S" + std::to_string(exported[index]["cluster"].get<int>() + 1),
                  (*result.chunkEmbeddings)[index].speakerId);
    }
    EXPECT_TRUE(logged("Exported " + std::to_string(exported.size()) + " embeddings to " + exportPath.string()));
    ASSERT_TRUE(result.timings);
    // Exact equality shows the compilation time is a value carried over from the loaded models,
    // not one measured during the run.
    EXPECT_EQ(result.timings->modelCompilationSeconds(), 0.25);
    // Only a run that reads a file spends measurable time loading audio.
    EXPECT_GT(result.timings->audioLoadingSeconds(), 0.0);
}

TEST_F(OfflineDiarizerManagerTest, AnEmbeddingWithNaNFailsAnExportingRunOnly) {
    auto config = PipelineTestModels::config();
    config.exportSettings.embeddingsPath = (folder / "embeddings.json").string();
    // From here on every embedding the test models produce contains NaN.
    models.notANumber = true;
    const auto recording = PipelineTestModels::recording(4, alternating);

    // Without export, NaN embeddings are filtered and the run still completes.
    EXPECT_NO_THROW(loaded().process(recording));
    auto exporting = loaded(config);
    // With an export path the same embeddings make the run throw, and no partial file is left
    // behind.
    EXPECT_THROW(exporting.process(recording), platform::core::SystemError);
    EXPECT_FALSE(fs::exists(folder / "embeddings.json"));
}

// Noise between the voices gives no usable embedding, so none of its frames is voted for; its second embedding
// is no better, and the run goes on with the tie-break.
TEST_F(OfflineDiarizerManagerTest, AStretchThatCannotBeReembeddedKeepsTheTieBreak) {
    auto config = PipelineTestModels::config();
    // Zero-vote re-embedding is off in the default test config, so it is switched on here.
    config.zeroVoteReembed.enabled = true;
    auto manager = loaded(config);

    // Voice 3 occupies 2–3 s, the stretch that the existing comment calls noise.
    const auto result = manager.process(PipelineTestModels::recording(5, {{1, 0, 2}, {3, 2, 3}, {2, 3, 5}}));

    // The reconstruction's last log line names that exact stretch and keeps the tie-break speaker.
    EXPECT_EQ(testing::logLines(sink, "OfflineReconstruction").back(),
              "Zero-vote re-embed [2.00s\u20133.00s]: embedding failed; keeping tie-break assignment");
    EXPECT_FALSE(result.segments.empty());
}

TEST_F(OfflineDiarizerManagerTest, AFailingStageEndsTheRunWithItsOwnError) {
    for (auto* kernel : {&models.segmentation, &models.embedding}) {
        SCOPED_TRACE(kernel->name());
        auto manager = loaded();
        // Only this iteration's kernel fails; the other kernel predicts normally.
        kernel->failPredictionsWith(std::make_exception_ptr(StageFailure()));
        EXPECT_THROW(manager.process(PipelineTestModels::recording(8, alternating)), StageFailure);
        // Clearing the failure matters because `models` is shared by both iterations; otherwise
        // the embedding iteration would also fail in segmentation.
        kernel->failPredictionsWith(nullptr);
    }
}

TEST_F(OfflineDiarizerManagerTest, AFailedExtractionStopsTheSegmentationEarly) {
    // A 5 ms delay per segmentation call keeps segmentation far from finished when the first
    // embedding fails.
    models.segmentationDelay = std::chrono::milliseconds(5);
    auto manager = loaded();
    models.embedding.failPredictionsWith(std::make_exception_ptr(StageFailure()));

    EXPECT_THROW(manager.process(PipelineTestModels::recording(600, alternating)), StageFailure);

    // Ten minutes in half-second steps are dozens of segmentation batches; the first embedding fails at once.
    EXPECT_LT(models.segmentation.calls().size(), 10U);
}

TEST_F(OfflineDiarizerManagerTest, OverlappingStagesLeaveNoPostProcessingTime) {
    // 30 ms per segmentation call makes extraction wait on segmentation, so the two stages run at
    // the same time.
    models.segmentationDelay = std::chrono::milliseconds(30);
    auto manager = loaded();
    const auto start = std::chrono::steady_clock::now();
    const auto result = manager.process(PipelineTestModels::recording(8, alternating));
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

    // Extraction waits for the slow segmentation, so the stages add up to more than the whole run took.
    ASSERT_TRUE(result.timings);
    const auto& timings = *result.timings;
    // Inference seconds are summed over stages that overlapped, so the sum can exceed the
    // wall-clock time.
    EXPECT_GT(timings.totalInferenceSeconds(), wall);
    EXPECT_EQ(timings.postProcessingSeconds(), 0.0);
    // The total has exactly two parts, compilation and inference, so no post-processing time is
    // counted anywhere.
    EXPECT_DOUBLE_EQ(timings.totalProcessingSeconds(),
                     timings.modelCompilationSeconds() + timings.totalInferenceSeconds());
}

TEST_F(OfflineDiarizerManagerTest, AnAudioFileLeavesNoTemporaryFileWhateverTheOutcome) {
    const auto temporary = folder / "tmp";
    fs::create_directories(temporary);
    // Pointing TMPDIR at an empty folder makes any temporary file the manager leaves behind show
    // up in it.
    environment.set("TMPDIR", temporary.string());
    const auto audioFile = folder / "voices.wav";
    testsupport::writeSoundFile(audioFile, SF_FORMAT_WAV | SF_FORMAT_PCM_16, PipelineTestModels::sampleRate, 1,
                                PipelineTestModels::recording(4, alternating));
    auto manager = loaded();

    // The folder is checked after a success, after a stage failure and after a missing input file,
    // so cleanup is needed on each exit path.
    EXPECT_NO_THROW(manager.process(audioFile));
    EXPECT_TRUE(fs::is_empty(temporary));
    models.segmentation.failPredictionsWith(std::make_exception_ptr(StageFailure()));
    EXPECT_THROW(manager.process(audioFile), StageFailure);
    EXPECT_TRUE(fs::is_empty(temporary));
    EXPECT_THROW(manager.process(folder / "missing.wav"), std::exception);
    EXPECT_TRUE(fs::is_empty(temporary));
}

TEST_F(OfflineDiarizerManagerTest, GivenModelsAreNeverPrewarmed) {
    auto manager = loaded();
    // Initializing with given models runs no segmentation prediction, so no prewarm happened.
    EXPECT_TRUE(models.segmentation.calls().empty());
    EXPECT_TRUE(logged("Offline diarizer models initialized"));
    manager.process(PipelineTestModels::recording(4, alternating));
    EXPECT_FALSE(loggedStart("Segmentation model prewarmed in "));
    EXPECT_FALSE(loggedStart("Embedding stack prewarmed in "));
}

TEST_F(OfflineDiarizerManagerTest, AnInvalidConfigurationFailsBeforeAnyWork) {
    auto config = PipelineTestModels::config();
    // A batch size of 0 is accepted when the manager is built and initialized; the check happens
    // only when `process` starts.
    config.embedding.batchSize = 0;
    auto manager = loaded(config);
    EXPECT_THROW(manager.process(PipelineTestModels::recording(4, alternating)), OfflineDiarizationError);
    // The configuration is rejected before segmentation sees any audio.
    EXPECT_TRUE(models.segmentation.calls().empty());
}

TEST_F(OfflineDiarizerManagerTest, TheFirstRunPreparesTheModelsFromTheHubAndPrewarmsThem) {
    serveRepository();
    // No models are given, so the first `process` has to prepare them from the served repository.
    OfflineDiarizerManager manager(PipelineTestModels::config(), modelHub);

    const auto result = manager.process(PipelineTestModels::recording(4, alternating));

    // Compilation time is taken from the prepared models' `compilationDuration`.
    EXPECT_EQ(result.timings->modelCompilationSeconds(), manager.models()->compilationDuration);
    const auto lines = diarizerLines();
    const auto initialized = std::ranges::find(lines, "Offline diarizer models initialized");
    ASSERT_NE(initialized, lines.end());
    // Right after initialization come the segmentation prewarm, then the embedding prewarm, then
    // the load line naming the default models root.
    EXPECT_TRUE(initialized[1].starts_with("Segmentation model prewarmed in ")) << initialized[1];
    EXPECT_TRUE(initialized[2].starts_with("Embedding stack prewarmed in ")) << initialized[2];
    EXPECT_EQ(initialized[3], "Offline diarizer models loaded from " + modelsRoot().string());

    // A second preparation finds models already present and logs that it skips the load.
    manager.prepareModels();
    EXPECT_TRUE(logged("Offline diarizer models already prepared; skipping load"));
}

TEST_F(OfflineDiarizerManagerTest, AForcedReloadPurgesAndLoadsAgain) {
    serveRepository();
    const auto root = folder / "models";
    OfflineDiarizerManager manager(PipelineTestModels::config(), modelHub);
    manager.prepareModels(root);
    const auto marker = root / "speaker-diarization" / "stale.bin";
    // A file the repository does not list, used to detect whether the folder is purged.
    writeFile(marker, "x");

    // The third argument forces a reload: the folder is purged, so the marker disappears, and the
    // bundles are fetched again.
    manager.prepareModels(root, std::nullopt, true);

    EXPECT_FALSE(fs::exists(marker));
    EXPECT_TRUE(fs::exists(root / "speaker-diarization" / "Segmentation.mlmodelc" / "model.json"));
    // Two load lines for the same root, one from each preparation.
    EXPECT_EQ(std::ranges::count(diarizerLines(), "Offline diarizer models loaded from " + root.string()), 2);
}

TEST_F(OfflineDiarizerManagerTest, ABrokenCacheIsPurgedAndFetchedAgain) {
    serveRepository();
    const auto root = folder / "models";
    // A throwaway manager only fills the cache at `root`.
    OfflineDiarizerManager(PipelineTestModels::config(), modelHub).prepareModels(root);
    // Broken but of the listed size, so the hub keeps the file until the folder is purged.
    const auto parameters = root / "speaker-diarization" / "plda-parameters.json";
    auto text = testsupport::fileContents(parameters);
    // Renaming the key to one of the same length keeps the byte count, but the psi tensor no
    // longer has `data_base64` and cannot be decoded.
    text.replace(text.find("data_base64"), 11, "data_base65");
    writeFile(parameters, text);
    OfflineDiarizerManager manager(PipelineTestModels::config(), modelHub);

    // The first load fails on the parameters; the fallback purges the folder, downloads again and
    // compiles.
    manager.prepareModels(root);

    const auto lines = diarizerLines();
    EXPECT_TRUE(logged("Initial offline diarizer model load failed: Processing failed: Failed to decode PLDA psi "
                       "parameters"));
    EXPECT_TRUE(logged("Attempting fallback download and compilation"));
    EXPECT_TRUE(loggedStart("Fallback download + compile completed in "));
    // The final line reports the fallback's duration in seconds and the root it filled.
    EXPECT_TRUE(lines.back().ends_with("s at " + root.string())) << lines.back();
    // After the fallback, psi is the served repository's 128 ones.
    EXPECT_EQ(manager.models()->pldaPsi, std::vector<double>(128, 1.0));
}

TEST_F(OfflineDiarizerManagerTest, ASecondFailureIsThrown) {
    serveRepository();
    // Every FBank load fails, so the initial attempt and the fallback both throw.
    models.fbank.failLoadsWith(std::make_exception_ptr(StageFailure()));
    OfflineDiarizerManager manager(PipelineTestModels::config(), modelHub);

    EXPECT_THROW(manager.prepareModels(folder / "models"), StageFailure);

    EXPECT_TRUE(logged("Fallback offline diarizer model load failed: stage broke"));
    // After both attempts fail, the manager holds no models.
    EXPECT_FALSE(manager.models());
}

// Neither a cancelled load nor one in offline mode may delete models that cannot be fetched back.
TEST_F(OfflineDiarizerManagerTest, ACancelledOrOfflineLoadKeepsTheCache) {
    serveRepository();
    const auto root = folder / "models";
    OfflineDiarizerManager(PipelineTestModels::config(), modelHub).prepareModels(root);
    const auto cached = root / "speaker-diarization" / "Embedding.mlmodelc" / "model.json";

    // The embedding load now throws a cancellation, which has to come out as-is rather than
    // trigger a purge.
    models.embedding.failLoadsWith(std::make_exception_ptr(platform::core::CancellationError()));
    OfflineDiarizerManager cancelled(PipelineTestModels::config(), modelHub);
    // False means no forced reload, so the cache is used as it stands.
    EXPECT_THROW(cancelled.prepareModels(root, std::nullopt, false), platform::core::CancellationError);
    EXPECT_TRUE(fs::exists(cached));

    models.embedding.failLoadsWith(std::make_exception_ptr(StageFailure()));
    // The offline hub cannot fetch anything, so the cache is kept after a failure.
    OfflineDiarizerManager offline(PipelineTestModels::config(), offlineHub);
    EXPECT_THROW(offline.prepareModels(root), StageFailure);
    EXPECT_TRUE(fs::exists(cached));
    // Neither failure starts a fallback download.
    EXPECT_FALSE(logged("Attempting fallback download and compilation"));
    // Across both failed managers, only one line starting with "Initial offline diarizer" is
    // logged.
    EXPECT_EQ(std::ranges::count_if(diarizerLines(),
                                    [](const auto& line) { return line.starts_with("Initial offline diarizer"); }),
              1);
}

} // namespace
} // namespace quorl
