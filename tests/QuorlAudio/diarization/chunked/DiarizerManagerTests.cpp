/*
 * Exercises DiarizerManager end to end against scripted segmentation and embedding kernels, whose
 * bundles are written into a temporary folder and loaded once per fixture. Each test builds a
 * manager with a chosen configuration, initializes it with those models, and runs
 * performCompleteDiarization at 16 kHz while recording every progress fraction. The tests then
 * check the audio each segmentation call received, the segments and speaker ids returned, the
 * speaker manager's state across repeated calls, error kinds and texts, and log messages. ready()
 * replaces the manager, but the kernels' recorded calls and the progress vector persist for the
 * whole test.
 */
#include "QuorlAudio/diarization/chunked/DiarizerManager.hpp"

#include "QuorlAudio/diarization/chunked/DiarizationDER.hpp"
#include "QuorlAudio/foundation/DiarizerError.hpp"
#include "tests/QuorlAudio/diarization/chunked/ChunkedTestModels.hpp"
#include "tests/support/ErrorText.hpp"
#include "tests/support/ModelBundleWriter.hpp"
#include "tests/support/MultiArrayValues.hpp"
#include "tests/support/RecordingLogSink.hpp"
#include "tests/support/TemporaryFolder.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace quorl {
namespace {

using testsupport::ScriptedKernel;
namespace models = testing::ChunkedTestModels;

// Expected times are built as whole multiples of the manager's own frame step and cast to float,
// so they compare exactly with the segment times it reports.
constexpr double step = DiarizerManager::frameStep;
// performCompleteDiarization and extractSpeakerEmbedding must both raise this exact text before
// initialize() and after cleanup().
const std::string notInitialized = "Diarization system not initialized. Call initialize() first.";

// Speaker ids in segment order, used to compare the labelling of separate calls.
std::vector<std::string> speakerIdsOf(const DiarizationResult& result) {
    std::vector<std::string> ids;
    for (const auto& segment : result.segments) {
        ids.push_back(segment.speakerId);
    }
    return ids;
}

// Converts a result into DER segments so it can be scored against a reference labelling.
std::vector<DERSpeakerSegment> hypothesisOf(const DiarizationResult& result) {
    std::vector<DERSpeakerSegment> segments;
    for (const auto& segment : result.segments) {
        segments.push_back({segment.speakerId, segment.startTimeSeconds, segment.endTimeSeconds});
    }
    return segments;
}

class DiarizerManagerTest : public ::testing::Test {
protected:
    // Any earlier manager and its speaker state are discarded here, while the scripted kernels
    // keep every call recorded so far.
    DiarizerManager& ready(const DiarizerConfig& config = {}) {
        manager = std::make_unique<DiarizerManager>(config);
        manager->initialize(loadedModels);
        return *manager;
    }

    // The sample rate is always 16000, atTime shifts every reported segment time, and each
    // progress fraction is appended to progress.
    DiarizationResult diarize(std::span<const float> samples, double atTime = 0) {
        return manager->performCompleteDiarization(samples, 16000, atTime,
                                                   [this](double fraction) { progress.push_back(fraction); });
    }

    // Flattened "audio" input of the given segmentation call; at() throws if that call was never
    // made.
    std::vector<double> segmentationInput(std::size_t call) const {
        return testsupport::valuesOf(*segmentation.calls().at(call).inputs.at("audio").multiArrayValue());
    }

    testsupport::TemporaryFolder folder;
    ScriptedKernel segmentation{"chunked-pipeline-segmentation", models::voiceSegments};
    ScriptedKernel embedding{"chunked-pipeline-embedding", models::voiceEmbedding};
    // The bundles name the scripted kernels, so every prediction on either loaded model is served
    // and recorded by segmentation or embedding.
    DiarizerModels loadedModels =
        DiarizerModels::load(models::writeSegmentationBundle(folder.path(), segmentation.name()),
                             models::writeEmbeddingBundle(folder.path(), embedding.name()));
    std::unique_ptr<DiarizerManager> manager;
    std::vector<double> progress;
};

TEST_F(DiarizerManagerTest, ARecordingIsDiarizedInChunksOnTheCallersTimeline) {
    ready();
    const auto samples = models::recording(25, {{1, 1, 5}, {1, 11, 15}, {1, 21, 24}});
    const auto result = diarize(samples, 100);

    // Each chunk reports its end over the 25 s total, 10/25, 20/25 and 25/25, and one further 1.0
    // follows once the whole call finishes.
    EXPECT_EQ(progress, (std::vector<double>{0.4, 0.8, 1.0, 1.0}));
    ASSERT_EQ(segmentation.calls().size(), 3u);
    const auto lastChunk = segmentationInput(2);
    // The last chunk holds only the final 5 s, 80000 samples. Its last real sample is silent
    // because the voice stopped at 24 s, and everything after it is zero padding up to the model's
    // input length.
    EXPECT_EQ(lastChunk[79999], 0.0);
    EXPECT_EQ(std::set<double>(lastChunk.begin() + 80000, lastChunk.end()), std::set<double>{0.0});
    // The voice starts at sample 16000 of each chunk, first heard by frame 60 (sample 16200).
    ASSERT_EQ(result.segments.size(), 3u);
    for (std::size_t chunk = 0; chunk < 3; ++chunk) {
        EXPECT_EQ(result.segments[chunk].speakerId, "1");
        // Start = caller's offset 100 + the chunk's 10 s offset + 60 frames into the chunk.
        EXPECT_EQ(result.segments[chunk].startTimeSeconds, static_cast<float>(100 + 10.0 * chunk + step * 60));
    }
    // End times are counted in frames of their own chunk: the first voice runs 4 s and the last 3
    // s, so they end at different frames.
    EXPECT_EQ(result.segments[0].endTimeSeconds, static_cast<float>(100 + step * 297));
    EXPECT_EQ(result.segments[2].endTimeSeconds, static_cast<float>(120 + step * 238));
    // Without debugMode, none of the optional outputs is filled in.
    EXPECT_FALSE(result.speakerDatabase.has_value());
    EXPECT_FALSE(result.timings.has_value());
    EXPECT_FALSE(result.chunkEmbeddings.has_value());
}

TEST_F(DiarizerManagerTest, ShortChunksAreFedToTheModelAsFullInputs) {
    ready({.chunkDuration = 2.5f, .chunkOverlap = 0.4f});
    diarize(models::recording(10, {{1, 0, 10}}));
    // The assertions show three 48000-sample chunks and a final 16000-sample one covering the 10
    // s. Progress advances by 0.3 per full chunk and ends with the extra completion 1.0.
    EXPECT_EQ(progress, (std::vector<double>{0.3, 0.6, 0.9, 1.0, 1.0}));
    ASSERT_EQ(segmentation.calls().size(), 4u);
    for (std::size_t call = 0; call < 4; ++call) {
        const auto audio = segmentationInput(call);
        // The last real sample of each chunk still carries the voice, and everything past it is
        // zero, so each short chunk is padded to the full model input.
        EXPECT_EQ(audio[call < 3 ? 47999 : 15999], 0.1f);
        EXPECT_EQ(std::set<double>(audio.begin() + (call < 3 ? 48000 : 16000), audio.end()), std::set<double>{0.0});
    }
}

TEST_F(DiarizerManagerTest, SpeakerIdsStayStableAcrossCallsAndMatchTheVoices) {
    ready();
    const std::vector<models::VoiceSpan> spans{{1, 0.5, 4}, {2, 5, 9}, {1, 10.5, 14}, {2, 15, 19.5}};
    const auto samples = models::recording(20, spans);

    const auto first = diarize(samples);
    // The second call reuses the same manager, so its speaker database already holds both voices.
    const auto second = diarize(samples);
    EXPECT_EQ(speakerIdsOf(first), (std::vector<std::string>{"1", "2", "1", "2"}));
    EXPECT_EQ(speakerIdsOf(second), speakerIdsOf(first));
    // Exactly two speakers after both calls: the second call matched the stored speakers rather
    // than adding new ones.
    EXPECT_EQ(manager->speakerManager().speakerIds(), (std::vector<std::string>{"1", "2"}));

    // A voice not heard before gets the next id rather than one of the existing ones.
    const auto third = diarize(models::recording(10, {{3, 1, 6}}));
    EXPECT_EQ(speakerIdsOf(third), (std::vector<std::string>{"3"}));

    std::vector<DERSpeakerSegment> reference;
    for (const auto& [voice, start, end] : spans) {
        reference.push_back({voice == 1 ? "A" : "B", start, end});
    }
    // The two scoring parameters are passed to DiarizationDER::compute unchanged; the test only
    // requires a one-to-one mapping with no confusion and a small total.
    const auto score = DiarizationDER::compute(reference, hypothesisOf(first), 0.01, 0.25);
    EXPECT_EQ(score.mapping, (std::map<std::string, std::string>{{"1", "A"}, {"2", "B"}}));
    EXPECT_EQ(score.confusion, 0.0);
    EXPECT_LT(score.der, 0.02);
}

TEST_F(DiarizerManagerTest, ConfigurationsTheModelCannotServeAreRefusedBeforeAnyChunk) {
    struct Case {
        DiarizerConfig config;
        int sampleRate;
    };
    const auto samples = models::recording(25, {{1, 1, 5}});
    // The cases are a 44.1 kHz rate, a 12 s chunk, a negative overlap and a 10 s overlap; each
    // must fail with processingFailed.
    for (const auto& [config, sampleRate] : {Case{{}, 44100}, Case{{.chunkDuration = 12}, 16000},
                                             Case{{.chunkOverlap = -2}, 16000}, Case{{.chunkOverlap = 10}, 16000}}) {
        // A fresh manager per case, so no case depends on an earlier one.
        auto& diarizer = ready(config);
        try {
            diarizer.performCompleteDiarization(samples, sampleRate, 0,
                                                [this](double fraction) { progress.push_back(fraction); });
            ADD_FAILURE() << "nothing thrown";
        } catch (const DiarizerError& error) {
            EXPECT_EQ(error.kind(), DiarizerError::Kind::processingFailed) << error.what();
        }
    }
    // The kernels and progress are shared by all four cases, so this proves that none of them
    // reached a chunk or reported any progress.
    EXPECT_TRUE(segmentation.calls().empty());
    EXPECT_TRUE(progress.empty());
}

TEST_F(DiarizerManagerTest, NoChunkStillReportsCompletion) {
    // An overlap longer than the chunk produces no chunk and raises no error.
    ready({.chunkDuration = 3, .chunkOverlap = 5});
    EXPECT_TRUE(diarize(models::recording(25, {{1, 1, 5}})).segments.empty());
    ready();
    EXPECT_TRUE(diarize(std::vector<float>{}).segments.empty());
    // Each of the two calls reports completion exactly once, even though neither produced a chunk.
    EXPECT_EQ(progress, (std::vector<double>{1.0, 1.0}));
    EXPECT_TRUE(segmentation.calls().empty());
}

TEST_F(DiarizerManagerTest, DebugModeAddsTheDatabaseAndTheTimings) {
    ready({.debugMode = true});
    // A known speaker seeded before the call; the new voice is then given the following id, "8".
    Speaker known({.id = "7", .currentEmbedding = models::embeddingOf(3)});
    manager->initializeKnownSpeakers({known});
    const auto result = diarize(models::recording(10, {{1, 1, 5}}));
    ASSERT_TRUE(result.speakerDatabase.has_value());
    EXPECT_EQ(*result.speakerDatabase, (std::map<std::string, std::vector<float>>{{"7", models::embeddingOf(3)},
                                                                                  {"8", models::embeddingOf(1)}}));
    ASSERT_TRUE(result.timings.has_value());
    // Loading time stays zero because the samples are passed in directly, and compilation time is
    // the loaded models' own figure.
    EXPECT_EQ(result.timings->audioLoadingSeconds(), 0.0);
    EXPECT_EQ(result.timings->modelCompilationSeconds(), loadedModels.compilationDuration);
    EXPECT_GT(result.timings->segmentationSeconds(), 0.0);
}

TEST_F(DiarizerManagerTest, AFailingChunkEndsTheCallButKeepsEarlierSpeakers) {
    ready();
    const auto samples = models::recording(20, {{1, 1, 5}, {2, 11, 15}});
    EXPECT_EQ(testsupport::errorText([&] {
                  // The callback first fires after the first chunk, by which point that chunk's
                  // speaker is already registered. It then arms the embedding kernel to fail, so
                  // the second chunk throws.
                  manager->performCompleteDiarization(samples, 16000, 0, [this](double) {
                      embedding.failPredictionsWith(std::make_exception_ptr(std::runtime_error("engine stalled")));
                  });
              }),
              "engine stalled");
    // The exception text propagates unchanged, and the speaker found before the failure stays in
    // the speaker manager.
    EXPECT_EQ(manager->speakerManager().speakerIds(), (std::vector<std::string>{"1"}));
}

TEST_F(DiarizerManagerTest, TheLifecycleGuardsEveryCall) {
    testsupport::RecordingLogSink sink;
    // Default-constructed and not yet initialized, so isAvailable() is false and every call must
    // be refused.
    DiarizerManager diarizer;
    EXPECT_FALSE(diarizer.isAvailable());
    EXPECT_EQ(testsupport::errorText([&] { diarizer.performCompleteDiarization(std::vector<float>(16000)); }),
              notInitialized);
    diarizer.initialize(loadedModels);
    EXPECT_TRUE(diarizer.isAvailable());
    EXPECT_EQ(diarizer.segmentationModel(), loadedModels.segmentationModel);
    EXPECT_EQ(diarizer.extractSpeakerEmbedding(models::recording(10, {{2, 0, 10}})), models::embeddingOf(2));
    // The embedding call for a single 10 s clip received a mask of ones over its first 589 frames.
    const auto mask = testsupport::valuesOf(*embedding.calls().at(0).inputs.at("mask").multiArrayValue());
    EXPECT_EQ(std::set<double>(mask.begin(), mask.begin() + 589), std::set<double>{1.0});

    // After cleanup the extractor object still exists, yet calls are refused again.
    diarizer.cleanup();
    EXPECT_FALSE(diarizer.isAvailable());
    EXPECT_NE(diarizer.embeddingExtractor(), nullptr);
    EXPECT_EQ(testsupport::errorText([&] { diarizer.extractSpeakerEmbedding(std::vector<float>(16000)); }),
              notInitialized);
    // Exactly these three Diarizer messages, in this order, across initialize and cleanup.
    EXPECT_EQ(sink.messages("Diarizer"),
              (std::vector<std::string>{"Initializing diarization system",
                                        "EmbeddingExtractor initialized with embedding model",
                                        "Diarization resources cleaned up"}));
}

TEST_F(DiarizerManagerTest, ASingleEmbeddingNeedsAPlausibleDeclaredFrameCount) {
    const struct {
        std::string folder;
        std::vector<std::size_t> segments;
    } cases[] = {{"flat", {589}}, {"absurd", {1, (std::size_t{1} << 20) + 1, 7}}};
    for (const auto& c : cases) {
        const auto declared = testsupport::writeModelBundle(
            folder.path() / c.folder, "pyannote_segmentation.mlmodelc",
            testsupport::modelManifest(segmentation.name(), {testsupport::multiArrayFeature("audio", {1, 1, 160000})},
                                       {testsupport::multiArrayFeature("segments", c.segments)}));
        // A copy of the loaded models with only the segmentation model replaced by one declaring
        // that output shape.
        auto models = loadedModels;
        models.segmentationModel = platform::ml::Model::load(declared);
        DiarizerManager diarizer;
        diarizer.initialize(models);
        EXPECT_EQ(testsupport::errorText([&] { diarizer.extractSpeakerEmbedding(std::vector<float>(16000)); }),
                  "Processing failed: Cannot determine segmentation frame count from model output shape")
            << c.folder;
    }
}

} // namespace
} // namespace quorl
