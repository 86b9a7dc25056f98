/*
 * Checks that a SlidingWindowAsrSession keeps one stream and one engine per audio source and loads
 * its transducer models once for all streams. It also checks that the session fetches only through
 * the ModelHub it was built with, and that streams and engines it hands out keep working after the
 * session drops them. ModelHubTest supplies the environment, the recording hub and log sink, and
 * an offline hub. cacheTransducerModels writes a scripted v3 model set into the default cache
 * folder, so stream creation needs no download, while engines come from UnifiedTestModels served
 * over the hub. SlidingWindowSession log lines are compared exactly, so their order is part of
 * what is checked.
 */
#include "QuorlAudio/asr/streaming/SlidingWindowAsrSession.hpp"

#include "QuorlAudio/asr/batch/AsrModelVersion.hpp"
#include "QuorlAudio/asr/streaming/SlidingWindowAsrError.hpp"
#include "QuorlAudio/asr/streaming/StreamingUnifiedAsrManager.hpp"
#include "QuorlAudio/asr/streaming/UnifiedAsrManager.hpp"
#include "QuorlAudio/models/DownloadError.hpp"
#include "StreamingTestAudio.hpp"
#include "UnifiedTestModels.hpp"
#include "tests/QuorlAudio/asr/batch/AsrManagerTestModels.hpp"
#include "tests/QuorlAudio/models/ModelHubTest.hpp"
#include "tests/support/ModelBundleWriter.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

namespace quorl::testing {
namespace {

using V = StreamingModelVariant;
// Samples per second of audio at 16 kHz.
constexpr int second = 16000;

class SlidingWindowAsrSessionTest : public ModelHubTest {
protected:
    // Unset, so the tests behave the same whatever value the surrounding environment holds.
    SlidingWindowAsrSessionTest() { environment.set("TDT_EMISSION_DELAY_FRAMES", std::nullopt); }

    // The scripted v3 set in the default cache folder, so the session finds it without downloading. Every window
    // answers "one" at its frame 10 and "two" at its frame 40.
    void cacheTransducerModels() {
        const auto manifests = transducer.manifests(AsrModelVersion::v3);
        const auto folder = AsrModels::defaultCacheDirectory(AsrModelVersion::v3);
        testsupport::writeModelBundle(folder, preprocessorFileName(AsrModelVersion::v3), manifests.preprocessor);
        // Only the int8 encoder is written; the empty request lists in the tests show that the
        // session needs no other.
        testsupport::writeModelBundle(folder, *encoderFileName(AsrModelVersion::v3, ParakeetEncoderPrecision::int8),
                                      *manifests.encoder);
        testsupport::writeModelBundle(folder, decoderFileName(AsrModelVersion::v3), manifests.decoder);
        testsupport::writeModelBundle(folder, jointFileName(AsrModelVersion::v3), manifests.joint);
        // Ids 1 and 2 are the only vocabulary entries, matching the tokens the scripted joint
        // emits.
        std::ofstream(folder / vocabularyFileName(AsrModelVersion::v3)) << R"({"1": "\u2581one", "2": "\u2581two"})";
        transducer.jointAnswers = {{10, JointAnswer{.token = 1}}, {40, JointAnswer{.token = 2}}};
    }

    std::vector<std::string> sessionLines() const { return logLines(sink, "SlidingWindowSession"); }

    // Counts how often one exact line appears among the session's log lines.
    std::size_t count(const std::string& line) const {
        return static_cast<std::size_t>(std::ranges::count(sessionLines(), line));
    }

    AsrManagerTestModels transducer;
    SlidingWindowAsrSession session{modelHub};
};

TEST_F(SlidingWindowAsrSessionTest, TwoSourcesRunAtOnceOnModelsLoadedOnce) {
    cacheTransducerModels();
    const auto microphone = session.createStream(AudioSource::microphone, SlidingWindowAsrConfig::streaming());
    const auto system = session.createStream(AudioSource::system, SlidingWindowAsrConfig::streaming());
    ASSERT_NE(microphone, system);
    EXPECT_EQ(microphone->source(), AudioSource::microphone);
    EXPECT_EQ(system->source(), AudioSource::system);
    const auto microphoneUpdates = microphone->transcriptionUpdates();
    const auto systemUpdates = system->transcriptionUpdates();

    // The system stream gets four seconds and the microphone two. Two seconds yield only the first
    // word here, and four seconds yield both.
    streamRange(*system, 0, 4 * second);
    streamRange(*microphone, 0, 2 * second);
    EXPECT_EQ(microphone->finish(), "one");
    EXPECT_EQ(system->finish(), "one two");
    const auto heard = drained(microphoneUpdates);
    // Exactly one update reaches the microphone's subscriber, and it holds the final text.
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(heard[0].text, "one");
    EXPECT_EQ(drained(systemUpdates).at(0).text, "one two");

    EXPECT_EQ(session.activeStreams(),
              (SlidingWindowAsrSession::Streams{{AudioSource::microphone, microphone}, {AudioSource::system, system}}));
    // There are two streams, but the models are loaded only the first time, and the cache spares
    // any hub request.
    EXPECT_EQ(count("Loading ASR models for session..."), 1u);
    EXPECT_EQ(count("Creating new stream for source: system"), 1u);
    EXPECT_TRUE(hub.requests().empty());
}

TEST_F(SlidingWindowAsrSessionTest, ASecondStreamForASourceIsTheFirstWhateverItsConfiguration) {
    cacheTransducerModels();
    // The second loadModels and the one inside the first createStream each log a skip instead of
    // loading again.
    session.loadModels();
    session.loadModels();
    const auto first = session.createStream(AudioSource::microphone, SlidingWindowAsrConfig::streaming());
    // The next test shows that a fresh stream refuses this custom configuration. Here the existing
    // stream is returned before the configuration is ever checked.
    const auto again = session.createStream(
        AudioSource::microphone, SlidingWindowAsrConfig::custom({.chunkDuration = 12.0, .confirmationThreshold = 0.8}));
    EXPECT_EQ(again, first);
    EXPECT_EQ(sessionLines(), (std::vector<std::string>{
                                  "Created new SlidingWindowAsrSession",
                                  "Loading ASR models for session...",
                                  "ASR models loaded successfully",
                                  "Models already loaded, skipping initialization",
                                  "Models already loaded, skipping initialization",
                                  "Creating new stream for source: microphone",
                                  "Stream already exists for source: microphone. Returning existing stream.",
                              }));
}

TEST_F(SlidingWindowAsrSessionTest, AStreamThatCannotStartOrLoadIsNeverRegistered) {
    // No models are cached yet, so creation fails and must leave no stream behind and no load
    // logged.
    EXPECT_ANY_THROW(session.createStream(AudioSource::microphone, SlidingWindowAsrConfig::streaming()));
    EXPECT_EQ(session.getStream(AudioSource::microphone), nullptr);
    EXPECT_EQ(count("ASR models loaded successfully"), 0u);

    cacheTransducerModels();
    try {
        // With models present, the custom configuration fails as invalidConfiguration, again
        // leaving no stream registered.
        session.createStream(AudioSource::system,
                             SlidingWindowAsrConfig::custom({.chunkDuration = 12.0, .confirmationThreshold = 0.8}));
        FAIL() << "created";
    } catch (const SlidingWindowAsrError& error) {
        EXPECT_EQ(error.kind(), SlidingWindowAsrError::Kind::invalidConfiguration);
    }
    EXPECT_TRUE(session.activeStreams().empty());
}

TEST_F(SlidingWindowAsrSessionTest, TheSessionAndItsRecognisersFetchThroughTheHubTheyAreGiven) {
    // Every path that could download fails on the offline hub without a request: the session's
    // streams, its engines and a standalone manager's loadModels.
    SlidingWindowAsrSession offline(offlineHub);
    EXPECT_THROW(offline.createStream(AudioSource::microphone, SlidingWindowAsrConfig::streaming()), DownloadError);
    EXPECT_THROW(offline.createEngine(V::parakeetUnified2080ms, AudioSource::system), DownloadError);
    SlidingWindowAsrManager manager(SlidingWindowAsrConfig::streaming());
    EXPECT_THROW(manager.loadModels(std::nullopt, {}, offlineHub), DownloadError);
    EXPECT_TRUE(hub.requests().empty());
}

TEST_F(SlidingWindowAsrSessionTest, ARemovedStreamGoesOnForWhoeverHoldsIt) {
    cacheTransducerModels();
    const auto stream = session.createStream(AudioSource::microphone, SlidingWindowAsrConfig::streaming());
    // Removing an absent source logs nothing, and a second removal of the microphone logs nothing
    // more.
    session.removeStream(AudioSource::system);
    session.removeStream(AudioSource::microphone);
    session.removeStream(AudioSource::microphone);
    EXPECT_EQ(session.getStream(AudioSource::microphone), nullptr);
    EXPECT_EQ(count("Removed stream for source: microphone"), 1u);
    EXPECT_EQ(count("Removed stream for source: system"), 0u);
    // The caller's shared pointer keeps the stream alive and decoding after the session has let go
    // of it.
    streamRange(*stream, 0, 2 * second);
    EXPECT_EQ(stream->finish(), "one");
}

TEST_F(SlidingWindowAsrSessionTest, EachSourceKeepsTheEngineItWasFirstGiven) {
    UnifiedTestModels unified;
    // The unified repository is served over the hub, so engines download when they are created.
    serveFolder(Repo::parakeetUnified, unified.folder());
    const auto microphone = session.createEngine(V::parakeetUnified2080ms, AudioSource::microphone);
    // A different variant for the same source still yields the first engine, while the system
    // source gets its own.
    const auto again = session.createEngine(V::parakeetUnifiedOffline15s, AudioSource::microphone);
    const auto system = session.createEngine(V::parakeetUnifiedOffline15s, AudioSource::system);
    EXPECT_EQ(again, microphone);
    // The 2080ms variant makes a streaming engine and the offline 15s variant makes a batch one.
    EXPECT_NE(dynamic_cast<StreamingUnifiedAsrManager*>(microphone.get()), nullptr);
    EXPECT_NE(dynamic_cast<UnifiedAsrManager*>(system.get()), nullptr);
    EXPECT_EQ(session.getEngine(AudioSource::system), system);

    // Only the system engine is fed; the microphone engine's empty partial shows that the two
    // share no transcript.
    unified.script(0, 1, {3});
    system->appendAudio(*monoBuffer(std::vector<float>(second, 0.1f)));
    EXPECT_EQ(system->finish(), "world");
    EXPECT_EQ(microphone->getPartialTranscript(), "");

    session.removeEngine(AudioSource::system);
    // The second removal logs nothing, and the removed engine keeps its transcript.
    session.removeEngine(AudioSource::system);
    EXPECT_EQ(session.getEngine(AudioSource::system), nullptr);
    EXPECT_EQ(system->getPartialTranscript(), "world");
    EXPECT_EQ(sessionLines(), (std::vector<std::string>{
                                  "Created new SlidingWindowAsrSession",
                                  "Creating Parakeet Unified 0.6B (2080ms) engine for source: microphone",
                                  "Engine already exists for source: microphone. Returning existing engine.",
                                  "Creating Parakeet Unified 0.6B (offline 15s batch) engine for source: system",
                                  "Removed engine for source: system",
                              }));
    // Only the unified repository is served. The nemotron560ms engine cannot be created, and the
    // failure leaves the system source empty.
    EXPECT_ANY_THROW(session.createEngine(V::nemotron560ms, AudioSource::system));
    EXPECT_EQ(session.getEngine(AudioSource::system), nullptr);
}

TEST_F(SlidingWindowAsrSessionTest, CleanupCancelsStreamsResetsEnginesAndForgetsTheModels) {
    cacheTransducerModels();
    UnifiedTestModels unified;
    serveFolder(Repo::parakeetUnified, unified.folder());
    const auto stream = session.createStream(AudioSource::microphone, SlidingWindowAsrConfig::streaming());
    const auto updates = stream->transcriptionUpdates();
    const auto engine = session.createEngine(V::parakeetUnifiedOffline15s, AudioSource::system);
    unified.script(0, 1, {3});
    engine->appendAudio(*monoBuffer(std::vector<float>(second, 0.1f)));
    ASSERT_EQ(engine->finish(), "world");

    // cleanup cancels the stream, so its subscriber gets nothing and finish returns empty. It
    // resets the engine, which clears its transcript, and both sources end up unregistered.
    session.cleanup();
    EXPECT_TRUE(drained(updates).empty());
    EXPECT_EQ(stream->finish(), "");
    EXPECT_EQ(engine->getPartialTranscript(), "");
    for (const auto source : {AudioSource::microphone, AudioSource::system}) {
        EXPECT_EQ(session.getStream(source), nullptr);
        EXPECT_EQ(session.getEngine(source), nullptr);
    }
    const auto lines = sessionLines();
    // The last four lines: one for the cancelled stream and one for the reset engine, between the
    // start and the end of cleanup.
    EXPECT_EQ(
        std::vector<std::string>(lines.end() - 4, lines.end()),
        (std::vector<std::string>{"Cleaning up SlidingWindowAsrSession...", "Cancelled stream for source: microphone",
                                  "Reset engine for source: system", "SlidingWindowAsrSession cleanup complete"}));

    // The engine keeps its models; the session loads its own again.
    engine->appendAudio(*monoBuffer(std::vector<float>(second, 0.1f)));
    unified.script(1, 1, {1});
    EXPECT_EQ(engine->finish(), "he");
    // The session forgot its models, so a new stream loads them a second time.
    session.createStream(AudioSource::microphone, SlidingWindowAsrConfig::streaming());
    EXPECT_EQ(count("Loading ASR models for session..."), 2u);
}

} // namespace
} // namespace quorl::testing
