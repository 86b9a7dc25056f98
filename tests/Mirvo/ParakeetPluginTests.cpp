/*
 * Tests ParakeetPlugin through a ChannelHarness: each test sends method calls on "mirvo/parakeet",
 * drives the harness's main queue until the reply arrives, then checks the reply, the events
 * recorded on "mirvo/parakeet_events", the log lines and what the scripted models received. The
 * plug-in gets its services from the fixture: a counting model preparer, a MicrophoneAccess whose
 * answer the test controls, a ScriptedInputDevice and a recogniser factory. Captured audio is
 * built so each sample encodes its own stream position, letting a test compare exactly which
 * samples reached the recogniser. Two separate suites check the default model loader and how
 * UpdateRelay joins partial text.
 */
#include "ChannelHarness.hpp"
#include "Gate.hpp"
#include "ScriptedInputDevice.hpp"

#include "Mirvo/ParakeetPlugin.hpp"
#include "Mirvo/UpdateRelay.hpp"

#include "QuorlAudio/asr/batch/AsrModelVersion.hpp"
#include "QuorlAudio/asr/streaming/SlidingWindowAsrConfig.hpp"
#include "QuorlAudio/asr/streaming/SlidingWindowAsrManager.hpp"
#include "QuorlAudio/models/DownloadProgress.hpp"
#include "platform/audio/AudioFormat.hpp"
#include "platform/audio/CommonFormat.hpp"
#include "platform/audio/MicrophoneAccess.hpp"
#include "platform/audio/PCMBuffer.hpp"
#include "platform/core/SystemError.hpp"
#include "tests/QuorlAudio/asr/batch/AsrManagerTestModels.hpp"
#include "tests/QuorlAudio/asr/streaming/StreamingTestModels.hpp"
#include "tests/support/ModelBundleWriter.hpp"
#include "tests/support/RecordingLogSink.hpp"
#include "tests/support/ScopedEnvironment.hpp"
#include "tests/support/TemporaryFolder.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace mirvo {
namespace {

namespace fs = std::filesystem;
namespace ui = platform::ui;
using platform::audio::AuthorizationStatus;
using platform::audio::PCMBuffer;
using platform::core::SystemError;
using quorl::AsrModelVersion;
using quorl::JointAnswer;
using quorl::StreamingTestModels;
using testing::errorEvent;
using testing::errorReply;
using testing::Gate;

constexpr const char* channel = "mirvo/parakeet";
constexpr const char* eventChannel = "mirvo/parakeet_events";
// Samples per second of the capture format, so `n * second` is the sample count of n seconds.
constexpr std::int64_t second = 16000;
// The buffer length the plug-in is expected to ask the device for;
// StartCapturesTheDeviceInBuffersOf1024Frames checks it.
constexpr std::uint32_t bufferFrames = 1024;
// Token ids of the scripted vocabulary; `lineBreak` maps to a newline so the trimming of final
// text can be checked.
constexpr int one = 1, two = 2, lineBreak = 3;

// A reply carrying an empty Value, which is how calls with nothing to return are expected to
// answer.
const ui::MethodReply noValue = ui::Value();

// What getSupportedLocales is expected to answer once models are on disk or loaded: each locale
// followed by ":true".
const std::vector<std::string> allLocales = {"bg-BG:true", "hr-HR:true", "cs-CZ:true", "da-DK:true", "nl-NL:true",
                                             "en-US:true", "et-EE:true", "fi-FI:true", "fr-FR:true", "de-DE:true",
                                             "el-GR:true", "hu-HU:true", "it-IT:true", "lv-LV:true", "lt-LT:true",
                                             "mt-MT:true", "pl-PL:true", "pt-PT:true", "ro-RO:true", "ru-RU:true",
                                             "sk-SK:true", "sl-SI:true", "es-ES:true", "sv-SE:true", "uk-UA:true"};

ui::MethodReply textReply(const std::string& text) { return ui::Value(text); }

ui::MethodReply localesReply(const std::vector<std::string>& locales) {
    return ui::Value(ui::ValueList(locales.begin(), locales.end()));
}

ui::Value partialEvent(const std::string& text) { return ui::ValueMap{{"type", "partial"}, {"text", text}}; }

ui::Value progressEvent(double fraction) { return ui::ValueMap{{"type", "progress"}, {"fraction", fraction}}; }

ui::Value prepareArguments(const std::string& locale) { return ui::ValueMap{{"locale", locale}}; }

// Single-channel float32 at 16000 Hz, the rate `second` assumes; the result of make is
// dereferenced directly.
platform::audio::AudioFormat captureFormat() {
    return *platform::audio::AudioFormat::make(platform::audio::CommonFormat::float32, 16000, 1, false);
}

// Capture-format buffers whose sample at stream position i holds i + 1: distinct and never zero, so what the
// models were given tells exactly which samples arrived, and in which order.
std::vector<float> streamSamples(std::int64_t first, std::int64_t count) {
    // Values stay exact in float: the largest stream position used here is 81920, far below 2^24.
    std::vector<float> samples(static_cast<std::size_t>(count));
    for (std::int64_t index = 0; index < count; ++index) {
        // For example streamSamples(1024, 3) gives {1025, 1026, 1027}.
        samples[static_cast<std::size_t>(index)] = static_cast<float>(first + index + 1);
    }
    return samples;
}

std::shared_ptr<PCMBuffer> bufferOf(const std::vector<float>& samples) {
    auto buffer = PCMBuffer::make(captureFormat(), static_cast<std::uint32_t>(samples.size()));
    // The frame length is set to the sample count so the whole buffer counts as filled audio, not
    // only its capacity.
    buffer->setFrameLength(static_cast<std::uint32_t>(samples.size()));
    std::copy(samples.begin(), samples.end(), buffer->floatChannelData()[0]);
    return buffer;
}

// `count` full capture buffers from stream sample `first` on.
std::vector<std::shared_ptr<PCMBuffer>> streamBuffers(std::int64_t first, int count) {
    std::vector<std::shared_ptr<PCMBuffer>> buffers;
    for (int index = 0; index < count; ++index) {
        // Buffer k starts at `first + k * 1024`, so streamBuffers(0, 2) covers samples 1..1024 and
        // 1025..2048 with no gap or overlap.
        buffers.push_back(bufferOf(streamSamples(first + std::int64_t{index} * bufferFrames, bufferFrames)));
    }
    return buffers;
}

// Buffers that cover the first `seconds` of the stream.
int buffersFor(std::int64_t seconds) { return static_cast<int>((seconds * second + bufferFrames - 1) / bufferFrames); }

class ParakeetPluginTests : public ::testing::Test {
protected:
    // TDT_EMISSION_DELAY_FRAMES is cleared and XDG_DATA_HOME points at a temporary folder, so
    // modelFolder() and any model lookups stay inside it.
    ParakeetPluginTests() {
        environment.set("TDT_EMISSION_DELAY_FRAMES", std::nullopt).set("XDG_DATA_HOME", dataHome.path().string());
        harness.listen(eventChannel);
    }

    ~ParakeetPluginTests() override {
        // Releasing a window held by holdWindow first lets a recogniser job waiting on it run to
        // its end before the plug-in and the pool are finished.
        models.release();
        plugin.reset();
        // Work the plug-in left on the shared pool ends before what it may touch goes.
        quorl::finishSharedPoolJobs();
    }

    static StreamingTestModels::Vocabulary vocabulary() {
        return {{one, "\u2581one"}, {two, "\u2581two"}, {lineBreak, "\n"}};
    }

    // The lambdas read `preparer` and `recogniser` at call time, so a test may replace either
    // after the plug-in is built and the plug-in uses the new one; each model preparation also
    // bumps `preparations`.
    ParakeetPlugin::Services services() {
        return ParakeetPlugin::Services{
            .prepareModels =
                [this](const quorl::ProgressHandler& progress) {
                    ++preparations;
                    return preparer(progress);
                },
            .microphoneAccess = &access,
            .inputDevice = [this] { return device; },
            .recogniser = [this] { return recogniser(); },
        };
    }

    // Drives the main queue until `done` holds (or a minute has passed, so a broken plug-in fails instead
    // of hanging).
    void runUntil(const std::function<bool()>& done) {
        auto& queue = harness.mainQueue();
        // Deadline for the whole wait, checked on each poll.
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::minutes(1);
        // Polls `done` once per millisecond on the main queue itself, so whatever the plug-in
        // posts there runs between polls; stopping the queue makes `run` return.
        std::function<void()> check = [&] {
            if (done() || std::chrono::steady_clock::now() > giveUp) {
                queue.stop();
            } else {
                queue.asyncAfter(std::chrono::milliseconds(1), check);
            }
        };
        queue.async(check);
        queue.run();
    }

    // Sends the call without waiting for its reply, which lands in the returned slot.
    std::shared_ptr<std::optional<ui::MethodReply>> send(const std::string& method, ui::Value arguments = {}) {
        // Shared so the reply callback can still fill the slot after send has returned.
        auto reply = std::make_shared<std::optional<ui::MethodReply>>();
        harness.messenger().send(channel, ui::MethodCall{.method = method, .arguments = std::move(arguments)},
                                 [reply](const ui::MethodReply& answer) { *reply = answer; });
        // Runs only the work already posted; it does not wait for work the call starts elsewhere.
        harness.runUntilIdle();
        return reply;
    }

    // Sends the call and drives the main queue until it is answered.
    std::optional<ui::MethodReply> call(const std::string& method, ui::Value arguments = {}) {
        const auto reply = send(method, std::move(arguments));
        runUntil([&reply] { return reply->has_value(); });
        return *reply;
    }

    // An ASSERT here returns only from this helper, so a failure is reported but the calling test
    // goes on.
    void prepare() { ASSERT_EQ(call("prepare", prepareArguments("en-US")), noValue); }

    void startListening() {
        prepare();
        ASSERT_EQ(call("start"), noValue);
    }

    // Has the device deliver the buffers and waits until the tap has handed each one on.
    void capture(std::vector<std::shared_ptr<PCMBuffer>> buffers) {
        device->hand(std::move(buffers));
        device->waitUntilDelivered();
    }

    std::vector<ui::Value> events() const { return harness.events(eventChannel); }

    // The events after the first `count`.
    std::vector<ui::Value> eventsFrom(std::size_t count) const {
        // `count` must not exceed the number of events recorded.
        const auto all = events();
        return std::vector<ui::Value>(all.begin() + static_cast<std::ptrdiff_t>(count), all.end());
    }

    std::vector<ui::Value> eventsOfType(const std::string& type) const {
        std::vector<ui::Value> found;
        for (const auto& event : events()) {
            // Every event on the channel is assumed to be a map holding a string "type".
            const auto* kind = event.get<ui::ValueMap>()->at("type").get<std::string>();
            if (*kind == type) {
                found.push_back(event);
            }
        }
        return found;
    }

    bool logged(const std::string& line) const {
        // A line counts only when it matches a logged message in full.
        const auto all = log.messages();
        return std::ranges::find(all, line) != all.end();
    }

    // Where the plug-in is expected to look for the v3 model folder under XDG_DATA_HOME.
    fs::path modelFolder() const { return dataHome.path() / "QuorlAudio" / "Models" / "parakeet-tdt-0.6b-v3"; }

    testsupport::ScopedEnvironment environment;
    testsupport::TemporaryFolder dataHome;
    testsupport::RecordingLogSink log;
    StreamingTestModels models{vocabulary()};
    platform::audio::MicrophoneAccess access;
    std::shared_ptr<testing::ScriptedInputDevice> device =
        std::make_shared<testing::ScriptedInputDevice>(captureFormat());
    // Atomic because it is bumped inside the plug-in's prepareModels and read by the test through
    // its implicit load.
    std::atomic<int> preparations = 0;
    // By default preparation reports no progress and returns the scripted models at once.
    ParakeetPlugin::ModelPreparer preparer = [this](const quorl::ProgressHandler&) { return models.modelSet(); };
    ParakeetPlugin::RecogniserFactory recogniser = ParakeetPlugin::streamingRecogniser;
    testing::ChannelHarness harness;
    // Declared last, so the harness, device and members the services capture already exist when
    // the plug-in is built, and it is destroyed before them.
    std::shared_ptr<ParakeetPlugin> plugin = std::make_shared<ParakeetPlugin>(harness.messenger(), services());
};

TEST_F(ParakeetPluginTests, MethodsOutsideTheChannelsOwnAreNotImplemented) {
    // Method names are matched exactly: a different case, another name or the empty name gets
    // NotImplemented.
    for (const char* method : {"Start", "STOP", "prepareModels", ""}) {
        EXPECT_EQ(harness.call(channel, method), ui::MethodReply(ui::NotImplemented{})) << method;
    }
}

TEST_F(ParakeetPluginTests, PrepareRefusesAMissingOrEmptyLocaleAndChangesNothing) {
    // In turn: no arguments, a list, a map without "locale", a non-string locale and an empty one.
    const ui::Value arguments[] = {
        ui::Value(),
        ui::ValueList{ui::Value("en-US")},
        ui::ValueMap{{"language", "en-US"}},
        ui::ValueMap{{"locale", 5}},
        ui::ValueMap{{"locale", ""}},
    };
    for (const auto& argument : arguments) {
        EXPECT_EQ(harness.call(channel, "prepare", argument), errorReply("bad_args", "locale is required"));
    }
    // None of them reaches the preparer, sends an event or makes any locale appear.
    EXPECT_EQ(preparations, 0);
    EXPECT_TRUE(events().empty());
    EXPECT_EQ(harness.call(channel, "getSupportedLocales"), localesReply({}));
}

TEST_F(ParakeetPluginTests, PrepareForwardsEachProgressReportAndAnswersOnceTheModelsAreLoaded) {
    // Two progress reports in order; each must become one progress event with the same fraction.
    preparer = [this](const quorl::ProgressHandler& progress) {
        progress(quorl::DownloadProgress{.fractionCompleted = 0.25, .phase = quorl::DownloadPhase::listing()});
        progress(quorl::DownloadProgress{.fractionCompleted = 0.75, .phase = quorl::DownloadPhase::compiling("x")});
        return models.modelSet();
    };
    // An unknown extra key does not stop the prepare.
    EXPECT_EQ(call("prepare", ui::ValueMap{{"locale", "en-US"}, {"contextualPhrases", 3}}), noValue);
    EXPECT_EQ(events(), (std::vector<ui::Value>{progressEvent(0.25), progressEvent(0.75)}));
    EXPECT_TRUE(logged("Mirvo: Parakeet models loaded (v3)"));

    // Ready: answered at once, nothing prepared again, only the locale taken.
    EXPECT_EQ(harness.call(channel, "prepare", prepareArguments("de-DE")), noValue);
    EXPECT_EQ(preparations, 1);
    EXPECT_EQ(events().size(), 2u);
    EXPECT_EQ(call("start"), noValue);
    // The session uses the locale of the latest prepare, not the one the models were loaded with.
    EXPECT_TRUE(logged("Mirvo: Parakeet session started (locale=de-DE)"));
}

TEST_F(ParakeetPluginTests, AFailedPrepareIsReportedAndTheNextPrepareStartsAfresh) {
    // The thrown message becomes both the reply and one error event, both coded "prepare-failed".
    preparer = [](const quorl::ProgressHandler&) -> quorl::AsrModels {
        throw SystemError("test.hub", 7, "The model hub could not be reached");
    };
    EXPECT_EQ(call("prepare", prepareArguments("en-US")),
              errorReply("prepare-failed", "The model hub could not be reached"));
    EXPECT_EQ(events(), (std::vector<ui::Value>{errorEvent("prepare-failed", "The model hub could not be reached")}));
    EXPECT_FALSE(logged("Mirvo: Parakeet models loaded (v3)"));
    // A failed prepare leaves no models, so start still asks for prepare.
    EXPECT_EQ(call("start"), errorReply("1", "Call prepare before start"));

    preparer = [this](const quorl::ProgressHandler&) { return models.modelSet(); };
    prepare();
    // The second prepare runs the preparer again instead of reusing the failure.
    EXPECT_EQ(preparations, 2);
}

// The locales are listed only when the model folder exists as a directory with at least one entry,
// file or folder.
TEST_F(ParakeetPluginTests, SupportedLocalesNeedModelsOnDiskOrLoaded) {
    const struct {
        const char* name;
        std::function<void(const fs::path& folder)> arrange;
        std::vector<std::string> expected;
    } cases[] = {
        {.name = "no model folder", .arrange = [](const fs::path&) {}, .expected = {}},
        {.name = "empty model folder",
         .arrange = [](const fs::path& folder) { fs::create_directories(folder); },
         .expected = {}},
        {.name = "a file in the folder",
         .arrange =
             [](const fs::path& folder) {
                 fs::create_directories(folder);
                 std::ofstream(folder / "anything.txt") << "x";
             },
         .expected = allLocales},
        {.name = "a folder in the folder",
         .arrange = [](const fs::path& folder) { fs::create_directories(folder / "Encoder.mlmodelc"); },
         .expected = allLocales},
        {.name = "a file where the folder should be",
         .arrange =
             [](const fs::path& folder) {
                 fs::create_directories(folder.parent_path());
                 std::ofstream(folder) << "x";
             },
         .expected = {}},
    };
    for (const auto& c : cases) {
        // Each case starts from an empty data home, so one case's files do not leak into the next.
        fs::remove_all(dataHome.path() / "QuorlAudio");
        c.arrange(modelFolder());
        EXPECT_EQ(harness.call(channel, "getSupportedLocales"), localesReply(c.expected)) << c.name;
    }
}

TEST_F(ParakeetPluginTests, SupportedLocalesFollowTheLoadedModels) {
    // The scripted preparer writes nothing to disk, so after unload no folder is there and the
    // list is empty again.
    prepare();
    EXPECT_EQ(harness.call(channel, "getSupportedLocales"), localesReply(allLocales));
    EXPECT_EQ(call("unload"), noValue);
    EXPECT_EQ(harness.call(channel, "getSupportedLocales"), localesReply({}));
}

TEST_F(ParakeetPluginTests, ARefusedMicrophoneIsToldByAnEventAndStartsNothing) {
    // Both refusals answer the start with no value and report the refusal only through one event.
    for (const auto status : {AuthorizationStatus::restricted, AuthorizationStatus::denied}) {
        access.setAuthorizationStatus(status);
        prepare();
        const auto eventsBefore = events().size();
        EXPECT_EQ(harness.call(channel, "start"), noValue);
        EXPECT_EQ(eventsFrom(eventsBefore),
                  std::vector<ui::Value>{errorEvent("permission-denied", "Microphone denied")});
    }
    // A refused microphone is never asked for again, and capture never starts.
    EXPECT_EQ(access.pendingRequests(), 0u);
    EXPECT_EQ(device->startCount(), 0);
    // No session was begun, so stop answers the empty text.
    EXPECT_EQ(call("stop"), textReply(""));
}

TEST_F(ParakeetPluginTests, AnUndecidedMicrophoneIsAskedForAndTheStartAnsweredAfterTheUser) {
    const struct {
        bool granted;
        std::vector<ui::Value> expectedEvents;
        int deviceStarts;
    } cases[] = {
        {.granted = true,
         .expectedEvents = {errorEvent("permission-pending", "Waiting for you to allow the microphone")},
         .deviceStarts = 1},
        {.granted = false,
         .expectedEvents = {errorEvent("permission-pending", "Waiting for you to allow the microphone"),
                            errorEvent("permission-denied", "Microphone denied")},
         .deviceStarts = 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.granted);
        // The reply is held back until the user answers, after a permission-pending event.
        access.setAuthorizationStatus(AuthorizationStatus::notDetermined);
        prepare();
        const auto eventsBefore = events().size();
        const auto startsBefore = device->startCount();
        const auto reply = send("start");
        EXPECT_FALSE(reply->has_value());
        EXPECT_EQ(access.pendingRequests(), 1u);
        EXPECT_EQ(eventsFrom(eventsBefore),
                  std::vector<ui::Value>{errorEvent("permission-pending", "Waiting for you to allow the microphone")});

        // A grant starts the device; a refusal adds a permission-denied event, yet the reply is no
        // value either way.
        access.answer(c.granted);
        runUntil([&reply] { return reply->has_value(); });
        EXPECT_EQ(*reply, noValue);
        EXPECT_EQ(eventsFrom(eventsBefore), c.expectedEvents);
        EXPECT_EQ(device->startCount() - startsBefore, c.deviceStarts);
        // Ends the session so the next case starts fresh; its prepare is answered at once as
        // models are already loaded.
        EXPECT_EQ(call("stop"), textReply(""));
    }
}

TEST_F(ParakeetPluginTests, StartBeforePrepareFailsWithCodeOne) {
    // The error code is the string "1"; the same error also goes out as an event, and the device
    // is never started.
    EXPECT_EQ(call("start"), errorReply("1", "Call prepare before start"));
    EXPECT_EQ(events(), std::vector<ui::Value>{errorEvent("1", "Call prepare before start")});
    EXPECT_EQ(device->startCount(), 0);
}

TEST_F(ParakeetPluginTests, StartCapturesTheDeviceInBuffersOf1024Frames) {
    startListening();
    EXPECT_TRUE(device->isRunning());
    EXPECT_EQ(device->bufferFrames(), 1024u);
    EXPECT_TRUE(logged("Mirvo: Parakeet session started (locale=en-US)"));
    EXPECT_TRUE(events().empty());
}

TEST_F(ParakeetPluginTests, EveryCapturedBufferReachesTheRecogniserInOrderBeforeStopFinishes) {
    // One scripted window with answers keyed 10 and 20, giving the text "one two".
    models.scriptWindows({{{10, JointAnswer{.token = one}}, {20, JointAnswer{.token = two}}}});
    startListening();
    // 40 buffers are 40960 samples, 2.56 seconds.
    capture(streamBuffers(0, 40));

    EXPECT_EQ(call("stop"), textReply("one two"));
    EXPECT_FALSE(device->isRunning());
    const auto windows = models.windows();
    ASSERT_EQ(windows.size(), 1u);
    // Because each sample encodes its position, equality shows no buffer was lost, repeated or
    // reordered, and that stop waited for all of them.
    EXPECT_EQ(windows[0].samples, streamSamples(0, 40 * bufferFrames));
    EXPECT_TRUE(eventsOfType("error").empty());
}

TEST_F(ParakeetPluginTests, CapturedBuffersAreMetered) {
    startListening();
    // A constant buffer of 0.0625 is expected to produce exactly one level event with level 0.5.
    capture({bufferOf(std::vector<float>(bufferFrames, 0.0625F))});
    runUntil([this] { return !eventsOfType("level").empty(); });
    const ui::Value level = ui::ValueMap{{"type", "level"}, {"level", 0.5}};
    EXPECT_EQ(eventsOfType("level"), std::vector<ui::Value>{level});
}

TEST_F(ParakeetPluginTests, EachUpdateBecomesAPartialWithTheConfirmedAndTheVolatileText) {
    // The second window waits until the first one's partial has gone out, so each partial shows the
    // transcript of its own window.
    models.scriptWindows({{{10, JointAnswer{.token = one}}}, {{100, JointAnswer{.token = two}}}});
    // Holds the second window until release, so the first partial can be observed before the
    // second window's text exists.
    models.holdWindow(1);
    startListening();
    // 24 seconds are 375 buffers, enough audio for the two scripted windows.
    capture(streamBuffers(0, buffersFor(24)));
    // Waiting here ensures the first window has been processed and the second is blocked.
    models.waitUntilHeld();
    runUntil([this] { return !eventsOfType("partial").empty(); });
    models.release();
    runUntil([this] { return eventsOfType("partial").size() == 2; });

    EXPECT_EQ(eventsOfType("partial"), (std::vector<ui::Value>{partialEvent("one"), partialEvent("one two")}));
    EXPECT_EQ(call("stop"), textReply("one two"));
}

TEST_F(ParakeetPluginTests, AnUpdateWithoutTextSendsNoPartial) {
    // The first window yields no token; only the second yields "two".
    models.scriptWindows({{}, {{100, JointAnswer{.token = two}}}});
    startListening();
    capture(streamBuffers(0, buffersFor(24)));
    runUntil([this] { return !eventsOfType("partial").empty(); });
    EXPECT_EQ(call("stop"), textReply("two"));

    // The first window's update comes while the transcript is still empty; it may read the second window's
    // transcript if that is already there, but never sends an empty one.
    const auto partials = eventsOfType("partial");
    // Also true if no partial came, but runUntil above already waited for at least one.
    EXPECT_TRUE(std::ranges::all_of(partials, [](const ui::Value& event) { return event == partialEvent("two"); }));
}

TEST_F(ParakeetPluginTests, StopWithoutASessionAnswersTheEmptyText) {
    // Stop answers the empty text with no session, right after a start with no audio, and a second
    // time after the session has ended; none of these sends an event.
    EXPECT_EQ(call("stop"), textReply(""));
    startListening();
    EXPECT_EQ(call("stop"), textReply(""));
    EXPECT_EQ(call("stop"), textReply(""));
    EXPECT_TRUE(events().empty());
}

TEST_F(ParakeetPluginTests, StopAnswersTheFinalTextWithoutWhiteSpaceOrLineBreaksAtEitherEnd) {
    const struct {
        // Each case gives the window its session sees and the final text expected after trimming.
        std::map<int, JointAnswer> window;
        const char* expected;
    } cases[] = {
        {.window = {{10, JointAnswer{.token = two}}, {20, JointAnswer{.token = lineBreak}}}, .expected = "two"},
        {.window = {{10, JointAnswer{.token = lineBreak}}}, .expected = ""},
    };
    // One window per session, counted across sessions.
    std::vector<std::map<int, JointAnswer>> windows;
    for (const auto& c : cases) {
        windows.push_back(c.window);
    }
    models.scriptWindows(windows);
    prepare();
    for (const auto& c : cases) {
        ASSERT_EQ(call("start"), noValue);
        // Each session starts its stream at sample 0 again.
        capture(streamBuffers(0, 40));
        EXPECT_EQ(call("stop"), textReply(c.expected));
    }
}

TEST_F(ParakeetPluginTests, AFailedFinishIsReportedAndTheStopAnswersTheEmptyText) {
    // Makes the first window throw when it is processed.
    models.failWindow(0, std::make_exception_ptr(std::runtime_error("scripted window failure")));
    startListening();
    capture(streamBuffers(0, 40));

    // The failure comes out on stop: an empty text reply plus one "stop-failed" event with the
    // message after "Model processing failed: ".
    EXPECT_EQ(call("stop"), textReply(""));
    const auto errors = eventsOfType("error");
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0], errorEvent("stop-failed", "Model processing failed: scripted window failure"));
    // The session is gone after the failed stop, so a second stop sends no further error.
    EXPECT_EQ(call("stop"), textReply(""));
    EXPECT_EQ(eventsOfType("error").size(), 1u);
}

TEST_F(ParakeetPluginTests, StartWhileListeningDropsTheEarlierSessionSilently) {
    // The earlier session's finish fails; that is not reported either.
    models.failWindow(0, std::make_exception_ptr(std::runtime_error("scripted window failure")));
    // The first session's window is empty and fails; the second session's window yields "two".
    models.scriptWindows({{}, {{10, JointAnswer{.token = two}}}});
    startListening();
    capture(streamBuffers(0, 40));
    // A start while listening restarts the device, so it counts two starts.
    EXPECT_EQ(call("start"), noValue);
    capture(streamBuffers(40 * bufferFrames, 40));

    EXPECT_EQ(call("stop"), textReply("two"));
    EXPECT_EQ(device->startCount(), 2);
    const auto windows = models.windows();
    ASSERT_EQ(windows.size(), 2u);
    // The second session's window holds exactly the second capture, from sample 40960 on, with
    // nothing left over from the first.
    EXPECT_EQ(windows[1].samples, streamSamples(40 * bufferFrames, 40 * bufferFrames));
    EXPECT_TRUE(eventsOfType("error").empty());
}

TEST_F(ParakeetPluginTests, UnloadEndsTheSessionAndDropsTheModels) {
    startListening();
    capture(streamBuffers(0, 40));

    // Unload stops capture; afterwards stop answers the empty text and start asks for prepare
    // without touching the device.
    EXPECT_EQ(call("unload"), noValue);
    EXPECT_TRUE(logged("Mirvo: Parakeet models unloaded"));
    EXPECT_FALSE(device->isRunning());
    EXPECT_EQ(call("stop"), textReply(""));
    EXPECT_EQ(call("start"), errorReply("1", "Call prepare before start"));
    EXPECT_EQ(device->startCount(), 1);

    startListening();
    // Preparing again after unload runs the preparer a second time.
    EXPECT_EQ(preparations, 2);
    EXPECT_TRUE(device->isRunning());
}

TEST_F(ParakeetPluginTests, ACaptureDeviceThatCannotStartFailsTheStartWithItsCode) {
    prepare();
    // Only the next start of the device fails; its code is answered as a decimal string, as reply
    // and as event.
    device->failNextStart(SystemError("test.audio", 560557684, "The input device is unavailable"));
    EXPECT_EQ(call("start"), errorReply("560557684", "The input device is unavailable"));
    EXPECT_EQ(events(), std::vector<ui::Value>{errorEvent("560557684", "The input device is unavailable")});
    EXPECT_FALSE(logged("Mirvo: Parakeet session started (locale=en-US)"));

    // The failed start leaves no session, and the following start runs the device.
    EXPECT_EQ(call("stop"), textReply(""));
    EXPECT_EQ(call("start"), noValue);
    EXPECT_TRUE(device->isRunning());
}

TEST_F(ParakeetPluginTests, ARecogniserThatCannotStartFailsTheStartBeforeCapturing) {
    recogniser = [] {
        // A chunk of 12 seconds makes the total window exceed the model's 15-second input, so the
        // recogniser refuses to start.
        return std::make_shared<quorl::SlidingWindowAsrManager>(
            quorl::SlidingWindowAsrConfig::custom({.chunkDuration = 12.0, .confirmationThreshold = 0.8}));
    };
    prepare();
    const std::string message = "Invalid configuration: leftContextSeconds + chunkSeconds + rightContextSeconds = "
                                "16.0s (256000 samples) exceeds the model's maximum input of 15.0s (240000 samples "
                                "at 16 kHz)";
    EXPECT_EQ(call("start"), errorReply("1", message));
    EXPECT_EQ(events(), std::vector<ui::Value>{errorEvent("1", message)});
    // The recogniser is checked before capture, so the device never starts, and there is no
    // session for stop to end.
    EXPECT_EQ(device->startCount(), 0);
    EXPECT_EQ(call("stop"), textReply(""));
}

TEST_F(ParakeetPluginTests, DroppingThePluginWhileListeningEndsTheCapture) {
    startListening();
    capture(streamBuffers(0, 40));
    const std::weak_ptr<ParakeetPlugin> weak = plugin;
    // The weak pointer expiring shows nothing else, such as the capture tap, still holds the
    // plug-in, and dropping it stops the device.
    plugin.reset();
    EXPECT_TRUE(weak.expired());
    EXPECT_FALSE(device->isRunning());
}

TEST_F(ParakeetPluginTests, ThePluginLetGoOfOnItsSessionQueueEndsItsSessionThere) {
    prepare();
    const std::weak_ptr<ParakeetPlugin> weak = plugin;
    // Drops the test's reference while the start runs, so the start's own reference is the last one.
    recogniser = [this] {
        // Runs inside the start, after prepare, so the start completes holding the only reference.
        plugin.reset();
        return ParakeetPlugin::streamingRecogniser();
    };
    const auto reply = send("start");
    runUntil([&reply] { return reply->has_value(); });

    EXPECT_EQ(*reply, noValue);
    EXPECT_TRUE(weak.expired());
    EXPECT_EQ(device->startCount(), 1);
    // The device started once and was stopped when the plug-in went away at the end of that start,
    // yet the start still answered no value.
    EXPECT_FALSE(device->isRunning());
}

TEST_F(ParakeetPluginTests, CallsQueuedBehindTheLastReferenceAreAnsweredAsForAPluginThatIsGone) {
    prepare();
    const std::weak_ptr<ParakeetPlugin> weak = plugin;
    // The first start holds the plug-in while the test queues the other calls behind it and lets go of its
    // own reference; once that start is done nothing holds the plug-in any more.
    Gate reached;
    Gate release;
    recogniser = [&reached, &release] {
        reached.open();
        release.pass();
        return ParakeetPlugin::streamingRecogniser();
    };
    const auto start = send("start");
    reached.pass();
    const auto secondStart = send("start");
    const auto stop = send("stop");
    const auto unload = send("unload");
    // Drops the test's reference while the first start still holds the plug-in.
    plugin.reset();
    release.open();
    runUntil([&] { return start->has_value() && stop->has_value() && unload->has_value(); });

    EXPECT_EQ(*start, noValue);
    // Its job ran before the stop's, whose reply has come.
    EXPECT_FALSE(secondStart->has_value());
    // No value, not the empty text of a stop without a session.
    EXPECT_EQ(*stop, noValue);
    EXPECT_EQ(*unload, noValue);
    EXPECT_TRUE(weak.expired());
    EXPECT_FALSE(device->isRunning());
    // The unload found no plug-in, so nothing was unloaded or logged.
    EXPECT_FALSE(logged("Mirvo: Parakeet models unloaded"));
}

TEST(ParakeetDefaultModelsTests, TheV3ModelsWithTheInt8EncoderAreLoadedFromTheApplicationSupportFolder) {
    testsupport::ScopedEnvironment environment;
    const testsupport::TemporaryFolder dataHome;
    // Nothing may be fetched: a hub request would fail at once.
    environment.set("XDG_DATA_HOME", dataHome.path().string()).set("REGISTRY_URL", "http://127.0.0.1:9");
    quorl::AsrManagerTestModels scripted;
    const auto manifests = scripted.manifests(AsrModelVersion::v3);
    // The same folder the fixture's modelFolder() names, under this test's own data home.
    const fs::path folder = dataHome.path() / "QuorlAudio" / "Models" / "parakeet-tdt-0.6b-v3";
    testsupport::writeModelBundle(folder, "Preprocessor.mlmodelc", manifests.preprocessor);
    testsupport::writeModelBundle(folder, "Encoder.mlmodelc", *manifests.encoder);
    testsupport::writeModelBundle(folder, quorl::decoderFileName(AsrModelVersion::v3), manifests.decoder);
    testsupport::writeModelBundle(folder, quorl::jointFileName(AsrModelVersion::v3), manifests.joint);
    // The vocabulary's string key "1" must come back as the integer token 1.
    std::ofstream(folder / quorl::vocabularyFileName(AsrModelVersion::v3)) << R"({"1": "\u2581one"})";

    std::vector<double> fractions;
    const auto models = ParakeetPlugin::downloadAndLoadModels(
        [&fractions](const quorl::DownloadProgress& progress) { fractions.push_back(progress.fractionCompleted); });

    EXPECT_EQ(models.version, AsrModelVersion::v3);
    EXPECT_NE(models.encoder, nullptr);
    EXPECT_EQ(models.vocabulary, (std::unordered_map<int, std::string>{{1, "\u2581one"}}));
    ASSERT_FALSE(fractions.empty());
    // The last progress report is expected to be complete, 1.0.
    EXPECT_EQ(fractions.back(), 1.0);
}

// Confirmed and volatile text are joined with a space when both are non-empty, one alone is used
// as it is, and the update's own text is used only when both are empty; e.g. "one two" and "three"
// give "one two three", ignoring the update text.
TEST(ParakeetPartialTextTests, ConfirmedAndVolatileTextAreJoinedElseTheUpdatesOwnTextIsUsed) {
    const struct {
        const char* confirmed;
        const char* volatileText;
        const char* updateText;
        const char* expected;
    } cases[] = {
        {.confirmed = "one two", .volatileText = "three", .updateText = "three", .expected = "one two three"},
        {.confirmed = "one", .volatileText = "", .updateText = "x", .expected = "one"},
        {.confirmed = "", .volatileText = "two", .updateText = "x", .expected = "two"},
        {.confirmed = "", .volatileText = "", .updateText = "window", .expected = "window"},
        {.confirmed = "", .volatileText = "", .updateText = "", .expected = ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(UpdateRelay::partialText(c.confirmed, c.volatileText, c.updateText), c.expected)
            << c.confirmed << " | " << c.volatileText << " | " << c.updateText;
    }
}

} // namespace
} // namespace mirvo
