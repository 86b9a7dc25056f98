#include "ChannelHarness.hpp"
#include "ScriptedInputDevice.hpp"

#include "Mirvo/DictationPlugin.hpp"

#include "platform/audio/AudioFormat.hpp"
#include "platform/audio/CommonFormat.hpp"
#include "platform/audio/MicrophoneAccess.hpp"
#include "platform/audio/PCMBuffer.hpp"
#include "platform/core/Clock.hpp"
#include "platform/core/SystemError.hpp"
#include "platform/speech/ScriptedSpeechService.hpp"
#include "tests/support/RecordingLogSink.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace mirvo {
namespace {

namespace ui = platform::ui;
namespace speech = platform::speech;
using platform::audio::AuthorizationStatus;
using platform::audio::PCMBuffer;
using platform::core::SystemError;
using speech::SpeechAuthorizationStatus;
using speech::SpeechRecognitionResult;
using testing::errorEvent;
using testing::errorReply;
using namespace std::chrono_literals;

constexpr const char* channel = "mirvo/dictation";
constexpr const char* eventChannel = "mirvo/dictation_events";
// Frames in each tone buffer; at 48 kHz one buffer lasts 1024 / 48000 ≈ 21.3 ms.
constexpr std::uint32_t bufferFrames = 1024;

// The reply the tests expect from a method that succeeds without a result.
const ui::MethodReply noValue = ui::Value();

ui::MethodReply textReply(const std::string& text) { return ui::Value(text); }

// The only argument shape prepare accepts in these tests; the malformed-locale test shows the
// shapes it refuses.
ui::Value prepareArguments(const std::string& locale) { return ui::ValueMap{{"locale", locale}}; }

SpeechRecognitionResult partial(const std::string& text) { return {.formattedString = text, .isFinal = false}; }

SpeechRecognitionResult final(const std::string& text) { return {.formattedString = text, .isFinal = true}; }

// Dereferences make's result unchecked; the 0.001 Hz test relies on a format being made even at
// that rate.
platform::audio::AudioFormat monoFloat(double rate) {
    return *platform::audio::AudioFormat::make(platform::audio::CommonFormat::float32, rate, 1, false);
}

// Full buffers of a 440 Hz tone at `rate`, continuing from buffer to buffer.
std::vector<std::shared_ptr<PCMBuffer>> toneBuffers(double rate, int count) {
    std::vector<std::shared_ptr<PCMBuffer>> buffers;
    for (int index = 0; index < count; ++index) {
        auto buffer = PCMBuffer::make(monoFloat(rate), bufferFrames);
        buffer->setFrameLength(bufferFrames);
        for (std::uint32_t frame = 0; frame < bufferFrames; ++frame) {
            // Time comes from the frame's index in the whole sequence, not within its buffer, so
            // the phase runs on from one buffer to the next: buffer 1, frame 0 at 48 kHz is at
            // 1024 / 48000 ≈ 0.0213 s.
            const double time = (double(index) * bufferFrames + frame) / rate;
            buffer->floatChannelData()[0][frame] = static_cast<float>(0.25 * std::sin(2 * M_PI * 440 * time));
        }
        buffers.push_back(std::move(buffer));
    }
    return buffers;
}

// Whole seconds of silence at 48 kHz, one buffer per second.
std::vector<std::shared_ptr<PCMBuffer>> secondsOfSilence(int seconds) {
    std::vector<std::shared_ptr<PCMBuffer>> buffers;
    for (int index = 0; index < seconds; ++index) {
        // 48000 frames at 48 kHz is one second. Only the frame length is set, because these tests
        // count seconds of audio and not the sample values.
        auto buffer = PCMBuffer::make(monoFloat(48000), 48000);
        buffer->setFrameLength(48000);
        buffers.push_back(std::move(buffer));
    }
    return buffers;
}

class DictationPluginTests : public ::testing::Test {
protected:
    // Events on the event channel are recorded from construction on; replacePlugin has to listen
    // again after making a new plugin.
    DictationPluginTests() { harness.listen(eventChannel); }

    // Releases the plugin first, while the harness, device, access and speech service it was given
    // still exist.
    ~DictationPluginTests() override { plugin.reset(); }

    // The speech factory stores the service it builds in speechService, so tests can reach its
    // tasks and counters. inputDevice returns whatever device holds when it is called, so swapping
    // device before replacePlugin gives the new plugin the new device.
    DictationPlugin::Services services() {
        return DictationPlugin::Services{
            .speechRecognition =
                [this](platform::core::MainQueue& mainQueue) {
                    speechService = std::make_shared<speech::ScriptedSpeechService>(mainQueue, speechConfig);
                    return speechService;
                },
            .microphoneAccess = &access,
            .inputDevice = [this] { return device; },
        };
    }

    // Builds a fresh plugin from services(), so that changes made since to speechConfig, access or
    // device take effect; each case of a table-driven test starts from a new plugin this way.
    void replacePlugin() {
        plugin.reset();
        plugin = std::make_shared<DictationPlugin>(harness.messenger(), services());
        harness.listen(eventChannel);
    }

    std::optional<ui::MethodReply> call(const std::string& method, ui::Value arguments = {}) {
        return harness.call(channel, method, std::move(arguments));
    }

    // For calls answered after the microphone's answer, which comes from another thread.
    std::optional<ui::MethodReply> callAcrossThreads(const std::string& method,
                                                     const std::function<void()>& meanwhile = {}) {
        // meanwhile runs while the call waits for its answer; tests use it to answer the
        // microphone request from the test thread.
        return harness.callUntilAnswered(channel, method, {}, meanwhile);
    }

    // Assumes speechService is set by then and requires exactly one recognition task after a
    // successful prepare and start.
    void startRecognising() {
        ASSERT_EQ(call("prepare", prepareArguments("en-US")), noValue);
        ASSERT_EQ(callAcrossThreads("start"), noValue);
        ASSERT_EQ(speechService->tasks().size(), 1U);
    }

    std::shared_ptr<speech::ScriptedRecognitionTask> task(std::size_t index) const {
        return speechService->tasks().at(index);
    }

    // Fires whatever became due on the virtual clock by running the harness until nothing is left
    // to do.
    void advance(std::chrono::milliseconds duration) {
        clock.advance(duration);
        harness.runUntilIdle();
    }

    // Waits until the device has handed every buffer over on its own thread, then lets the main
    // queue process what the plugin queued.
    void capture(std::vector<std::shared_ptr<PCMBuffer>> buffers) {
        device->hand(std::move(buffers));
        device->waitUntilDelivered();
        harness.runUntilIdle();
    }

    std::vector<ui::Value> eventsOfType(const std::string& type) const {
        std::vector<ui::Value> found;
        for (const auto& event : harness.events(eventChannel)) {
            // Assumes every event is a map holding a string "type"; any other event would fail the
            // dereference.
            if (*event.get<ui::ValueMap>()->at("type").get<std::string>() == type) {
                found.push_back(event);
            }
        }
        return found;
    }

    std::vector<ui::Value> textEvents() const {
        std::vector<ui::Value> found;
        for (const auto& event : harness.events(eventChannel)) {
            const auto type = *event.get<ui::ValueMap>()->at("type").get<std::string>();
            if (type == "partial" || type == "final" || type == "error") {
                found.push_back(event);
            }
        }
        return found;
    }

    // The sample counts of the "audio" events, in order.
    std::vector<std::size_t> audioBlockSizes() const {
        std::vector<std::size_t> sizes;
        for (const auto& event : eventsOfType("audio")) {
            // Audio events carry raw float samples, so the byte count over sizeof(float) is the
            // sample count: 4096 bytes give 1024 samples.
            sizes.push_back(event.get<ui::ValueMap>()->at("bytes").get<ui::Bytes>()->data.size() / sizeof(float));
        }
        return sizes;
    }

    bool logged(const std::string& line) const {
        const auto all = log.messages();
        return std::ranges::find(all, line) != all.end();
    }

    testsupport::RecordingLogSink log;
    platform::core::VirtualClock clock;
    testing::ChannelHarness harness{clock};
    platform::audio::MicrophoneAccess access;
    // The locales are listed out of order, and only de-DE lacks on-device support; the locales
    // test expects them sorted and tagged with that flag.
    speech::ScriptedSpeechService::Config speechConfig{
        .locales = {{.identifier = "fr-FR"},
                    {.identifier = "de-DE", .supportsOnDeviceRecognition = false},
                    {.identifier = "en-US"}}};
    std::shared_ptr<speech::ScriptedSpeechService> speechService;
    std::shared_ptr<testing::ScriptedInputDevice> device =
        std::make_shared<testing::ScriptedInputDevice>(monoFloat(48000));
    std::shared_ptr<DictationPlugin> plugin = std::make_shared<DictationPlugin>(harness.messenger(), services());
};

ui::Value partialEvent(const std::string& text) { return ui::ValueMap{{"type", "partial"}, {"text", text}}; }

ui::Value finalEvent(const std::string& text) { return ui::ValueMap{{"type", "final"}, {"text", text}}; }

TEST_F(DictationPluginTests, LocalesAreSortedAndTellOnDeviceSupport) {
    // Each entry is "identifier:onDevice", sorted by identifier.
    const ui::Value locales = ui::ValueList{ui::Value("de-DE:false"), ui::Value("en-US:true"), ui::Value("fr-FR:true")};
    EXPECT_EQ(call("getSupportedLocales"), ui::MethodReply(locales));
    // Method names are case-sensitive: "Stop" is not the "stop" method.
    EXPECT_EQ(call("Stop"), ui::MethodReply(ui::NotImplemented{}));
}

TEST_F(DictationPluginTests, PrepareRefusesAMissingOrMalformedLocale) {
    // Four refused shapes: no value, a list, a non-string locale and an empty string.
    const std::vector<ui::Value> arguments{ui::Value(), ui::ValueList{ui::Value("en-US")}, ui::ValueMap{{"locale", 7}},
                                           ui::ValueMap{{"locale", ""}}};
    for (const auto& argument : arguments) {
        EXPECT_EQ(call("prepare", argument), errorReply("bad_args", "locale is required"));
    }
}

// A failed prepare removes the recogniser an earlier prepare made, so start then answers error "1"
// both as its reply and as an event, and never starts the device.
TEST_F(DictationPluginTests, AnUnsupportedLocaleLeavesNoRecogniserSoStartFails) {
    ASSERT_EQ(call("prepare", prepareArguments("en-US")), noValue);
    EXPECT_EQ(call("prepare", prepareArguments("xx-XX")),
              errorReply("unsupported-locale", "No SFSpeechRecognizer for xx-XX"));
    EXPECT_EQ(callAcrossThreads("start"), errorReply("1", "Call prepare before start"));
    EXPECT_EQ(textEvents(), std::vector<ui::Value>{errorEvent("1", "Call prepare before start")});
    EXPECT_FALSE(device->isRunning());
}

TEST_F(DictationPluginTests, RequestsAreOnDeviceWithPartialResultsAndThePreparedPhrases) {
    const struct {
        ui::Value phrases;
        std::vector<std::string> contextualStrings;
    } cases[] = {
        {ui::ValueList{ui::Value("Mirvo"), ui::Value("Quorl")}, {"Mirvo", "Quorl"}},
        {ui::Value("Mirvo"), {}},
    };
    for (const auto& example : cases) {
        ASSERT_EQ(call("prepare", ui::ValueMap{{"locale", "en-US"}, {"contextualPhrases", example.phrases}}), noValue);
        ASSERT_EQ(callAcrossThreads("start"), noValue);
        const auto& options = speechService->tasks().back()->request()->options();
        EXPECT_TRUE(options.shouldReportPartialResults);
        EXPECT_TRUE(options.requiresOnDeviceRecognition);
        EXPECT_EQ(options.contextualStrings, example.contextualStrings);
    }
}

// In each case one permission is refused. Start still replies with no value, and the refusal
// arrives as a permission-denied event without any recognition task.
TEST_F(DictationPluginTests, StartNeedsBothPermissionsAndAsksForBoth) {
    const struct {
        SpeechAuthorizationStatus speech;
        bool microphone;
    } cases[] = {
        {SpeechAuthorizationStatus::denied, true},
        {SpeechAuthorizationStatus::restricted, true},
        {SpeechAuthorizationStatus::authorized, false},
    };
    for (const auto& example : cases) {
        speechConfig.authorization = example.speech;
        access.setAuthorizationStatus(AuthorizationStatus::notDetermined);
        replacePlugin();
        ASSERT_EQ(call("prepare", prepareArguments("en-US")), noValue);
        const auto reply = callAcrossThreads("start", [&] {
            // The microphone is asked whatever the speech answer was.
            EXPECT_EQ(access.pendingRequests(), 1U);
            access.answer(example.microphone);
        });
        EXPECT_EQ(reply, noValue);
        EXPECT_EQ(speechService->authorizationRequests(), 1);
        EXPECT_TRUE(speechService->tasks().empty());
        EXPECT_EQ(harness.events(eventChannel).back(),
                  errorEvent("permission-denied", "Microphone or speech recognition denied"));
    }
}

// A final result ends that task's request, and a new task with its own request starts while the
// device keeps running.
TEST_F(DictationPluginTests, AFinalResultWithoutAStopStartsTheNextUtterance) {
    startRecognising();
    task(0)->deliver(partial("go"));
    task(0)->deliver(final("go forward"));
    harness.runUntilIdle();
    ASSERT_EQ(speechService->tasks().size(), 2U);
    EXPECT_NE(task(1)->request(), task(0)->request());
    task(1)->deliver(partial("ten"));
    harness.runUntilIdle();
    EXPECT_EQ(textEvents(),
              (std::vector<ui::Value>{partialEvent("go"), finalEvent("go forward"), partialEvent("ten")}));
    EXPECT_TRUE(device->isRunning());
}

// The device stops at once, but the reply waits for the final text; that text goes into the reply,
// not into an event.
TEST_F(DictationPluginTests, StopRepliesWithTheFinalResultAsSoonAsItComes) {
    startRecognising();
    task(0)->deliver(partial("go"));
    const auto reply = harness.send(channel, "stop");
    EXPECT_FALSE(reply->has_value());
    EXPECT_FALSE(device->isRunning());
    task(0)->deliver(final("go forward"));
    harness.runUntilIdle();
    EXPECT_EQ(*reply, textReply("go forward"));
    EXPECT_EQ(textEvents(), std::vector<ui::Value>{partialEvent("go")});
    EXPECT_EQ(speechService->tasks().size(), 1U);
}

TEST_F(DictationPluginTests, BuffersCapturedBeforeTheDeviceStartReturnsReachTheRequest) {
    device->hand(toneBuffers(48000, 3));
    // The handed buffers arrive during the device's start, before start returns; all three must
    // still reach the request.
    device->deliverHandedBuffersWithinNextStart();
    startRecognising();
    const auto& request = task(0)->request();
    // Ending the audio lets the loop stop once the queued buffers are drained.
    request->endAudio();
    int buffers = 0;
    while (request->nextBuffer()) {
        ++buffers;
    }
    EXPECT_EQ(buffers, 3);
}

// With no final result, stop replies after 3000 ms of clock time with the last partial, or with an
// empty text when there was none, and it cancels the task.
TEST_F(DictationPluginTests, WithoutAFinalResultStopRepliesWithTheLastPartialAfterThreeSeconds) {
    const struct {
        std::vector<std::string> partials;
        std::string reply;
    } cases[] = {{{"go", "go forward"}, "go forward"}, {{}, ""}};
    for (const auto& example : cases) {
        startRecognising();
        for (const auto& text : example.partials) {
            task(0)->deliver(partial(text));
        }
        const auto reply = harness.send(channel, "stop");
        advance(2999ms);
        EXPECT_FALSE(reply->has_value());
        advance(1ms);
        EXPECT_EQ(*reply, textReply(example.reply));
        EXPECT_TRUE(task(0)->isCancelled());
        replacePlugin();
    }
}

TEST_F(DictationPluginTests, StopWaitsLongerForTheFinalResultOfLongerAudioAndLogsWhenItGivesUp) {
    // A recogniser still decoding ten seconds of audio well after the least wait is still heard out.
    startRecognising();
    capture(secondsOfSilence(10));
    task(0)->deliver(partial("the little"));
    const auto slow = harness.send(channel, "stop");
    // 20 s is below the 23 s wait that 10 s of audio earns, so the reply is still open.
    advance(20000ms);
    ASSERT_FALSE(slow->has_value());
    task(0)->deliver(final("the little lamb followed her"));
    harness.runUntilIdle();
    EXPECT_EQ(*slow, textReply("the little lamb followed her"));

    // Worked waits: 10 s of audio gives up after 23 s and 40 s after 60 s, each logging the line
    // and cancelling the task.
    const struct {
        int audioSeconds;
        std::chrono::milliseconds wait;
        std::string line;
    } cases[] = {
        {10, 23000ms,
         "Mirvo: dictation stop waited 23.0 s for the final result of 10.0 s of audio in vain; replying with the "
         "last partial text"},
        {40, 60000ms,
         "Mirvo: dictation stop waited 60.0 s for the final result of 40.0 s of audio in vain; replying with the "
         "last partial text"},
    };
    for (const auto& example : cases) {
        replacePlugin();
        startRecognising();
        capture(secondsOfSilence(example.audioSeconds));
        task(0)->deliver(partial("the little"));
        const auto reply = harness.send(channel, "stop");
        advance(example.wait - 1ms);
        EXPECT_FALSE(reply->has_value());
        EXPECT_FALSE(logged(example.line));
        advance(1ms);
        EXPECT_EQ(*reply, textReply("the little"));
        EXPECT_TRUE(logged(example.line));
        EXPECT_TRUE(task(0)->isCancelled());
    }
}

// Without a waiting stop, an error is sent as an event, cancels the task, stops the device and
// starts no new task.
TEST_F(DictationPluginTests, ARecognitionErrorEndsTheSessionOrAnswersTheWaitingStop) {
    startRecognising();
    task(0)->fail(SystemError("kAFAssistantErrorDomain", 1110, "No speech detected"));
    harness.runUntilIdle();
    EXPECT_EQ(textEvents(), std::vector<ui::Value>{errorEvent("1110", "No speech detected")});
    EXPECT_TRUE(task(0)->isCancelled());
    EXPECT_FALSE(device->isRunning());
    EXPECT_EQ(speechService->tasks().size(), 1U);

    ASSERT_EQ(callAcrossThreads("start"), noValue);
    task(1)->deliver(partial("go"));
    const auto reply = harness.send(channel, "stop");
    task(1)->fail(SystemError("kAFAssistantErrorDomain", 1110, "No speech detected"));
    harness.runUntilIdle();
    // With a stop waiting, the error answers it with the last partial instead. The two text events
    // are the first error and partial "go", so this second error sends no event.
    EXPECT_EQ(*reply, textReply("go"));
    EXPECT_EQ(textEvents().size(), 2U);
}

// Stop answers at once with an empty text when nothing is recognising, and it also ends audio-only
// capture.
TEST_F(DictationPluginTests, StopWithoutRecognitionRepliesAtOnce) {
    EXPECT_EQ(call("stop"), textReply(""));
    ASSERT_EQ(callAcrossThreads("startAudioOnly"), noValue);
    EXPECT_EQ(call("stop"), textReply(""));
    EXPECT_FALSE(device->isRunning());
}

// A second stop answers the first with the partial text so far, then waits for the final text
// itself.
TEST_F(DictationPluginTests, ASecondStopAnswersTheFirstWithTheTextSoFar) {
    startRecognising();
    task(0)->deliver(partial("go"));
    const auto first = harness.send(channel, "stop");
    const auto second = harness.send(channel, "stop");
    EXPECT_EQ(*first, textReply("go"));
    EXPECT_FALSE(second->has_value());
    task(0)->deliver(final("go forward"));
    harness.runUntilIdle();
    EXPECT_EQ(*second, textReply("go forward"));
}

// Timeline: the first stop is sent at 0 ms and its 3000 ms end would fall at 3000 ms. The second
// stop is sent at 2500 ms and is still open at 3000 ms. It is answered at 5500 ms, its own 3000 ms
// later.
TEST_F(DictationPluginTests, TheTimeOutOfAnEarlierStopLeavesALaterStopWaiting) {
    startRecognising();
    const auto first = harness.send(channel, "stop");
    advance(1000ms);
    task(0)->deliver(final("go"));
    harness.runUntilIdle();
    ASSERT_EQ(*first, textReply("go"));

    ASSERT_EQ(callAcrossThreads("start"), noValue);
    advance(1500ms);
    task(1)->deliver(partial("ten"));
    const auto second = harness.send(channel, "stop");
    // The first stop's three seconds are up now.
    advance(500ms);
    EXPECT_FALSE(second->has_value());
    advance(2500ms);
    EXPECT_EQ(*second, textReply("ten"));
}

TEST_F(DictationPluginTests, AFailingEngineIsReportedWithItsCode) {
    // The engine's negative error code becomes the string code of both the reply and the event,
    // and no recognition task is made.
    device->failNextStart(SystemError("com.apple.coreaudio.avfaudio", -10868, "The device is unavailable"));
    ASSERT_EQ(call("prepare", prepareArguments("en-US")), noValue);
    EXPECT_EQ(callAcrossThreads("start"), errorReply("-10868", "The device is unavailable"));
    EXPECT_EQ(textEvents(), std::vector<ui::Value>{errorEvent("-10868", "The device is unavailable")});
    EXPECT_TRUE(speechService->tasks().empty());
}

TEST_F(DictationPluginTests, AudioOnlyCaptureSendsSixteenKilohertzBlocks) {
    // A refused microphone still gives startAudioOnly a no-value reply, with the refusal sent as
    // an event.
    access.setAuthorizationStatus(AuthorizationStatus::denied);
    EXPECT_EQ(callAcrossThreads("startAudioOnly"), noValue);
    EXPECT_EQ(harness.events(eventChannel),
              std::vector<ui::Value>{errorEvent("permission-denied", "Microphone denied")});

    access.setAuthorizationStatus(AuthorizationStatus::authorized);
    ASSERT_EQ(callAcrossThreads("startAudioOnly"), noValue);
    EXPECT_TRUE(logged("Mirvo: audioOnly capture started, input=48000.0Hz ch=1"));
    const int buffers = 48;
    capture(toneBuffers(48000, buffers));
    EXPECT_TRUE(logged("Mirvo: audio tap ALIVE frames=1024 sink=true"));
    // 48 buffers of about 21 ms each, roughly one second in all, yield exactly one level event.
    EXPECT_EQ(eventsOfType("level").size(), 1U);

    // The resampler works in blocks of its own, so a block comes every few buffers; one converter for the whole
    // capture keeps every sample but the filter's delay, where a converter per buffer would lose it each time.
    std::size_t total = 0;
    for (const auto size : audioBlockSizes()) {
        EXPECT_GT(size, 0U);
        total += size;
    }
    // 48 × 1024 = 49152 frames at 48 kHz become 16384 samples at 16 kHz. Up to 1100 fewer are
    // allowed for the filter's delay.
    const std::size_t expected = std::size_t{buffers} * bufferFrames / 3;
    EXPECT_LE(total, expected);
    EXPECT_GE(total, expected - 1100);
}

TEST_F(DictationPluginTests, ABufferWhoseRateCannotBeConvertedIsDroppedWithALogLine) {
    // The device is swapped before replacePlugin because the new plugin takes whatever device
    // holds.
    device = std::make_shared<testing::ScriptedInputDevice>(monoFloat(0.001));
    replacePlugin();
    ASSERT_EQ(callAcrossThreads("startAudioOnly"), noValue);
    capture(toneBuffers(0.001, 2));
    EXPECT_TRUE(audioBlockSizes().empty());
    EXPECT_TRUE(logged("Mirvo: audioOnly buffer dropped, input rate 0.001Hz cannot be converted"));
}

TEST_F(DictationPluginTests, StartingOneModeEndsTheOther) {
    ASSERT_EQ(call("prepare", prepareArguments("en-US")), noValue);
    ASSERT_EQ(callAcrossThreads("startAudioOnly"), noValue);
    capture(toneBuffers(48000, 16));
    // Starting recognition ends audio-only capture: the next captured buffers add no audio blocks.
    ASSERT_EQ(callAcrossThreads("start"), noValue);
    const auto audioBlocks = audioBlockSizes().size();
    ASSERT_GT(audioBlocks, 0U);
    capture(toneBuffers(48000, 16));
    EXPECT_EQ(audioBlockSizes().size(), audioBlocks);
    ASSERT_EQ(speechService->tasks().size(), 1U);

    // Starting audio-only capture again cancels the recognition task, and audio blocks resume.
    ASSERT_EQ(callAcrossThreads("startAudioOnly"), noValue);
    EXPECT_TRUE(task(0)->isCancelled());
    capture(toneBuffers(48000, 16));
    EXPECT_GT(audioBlockSizes().size(), audioBlocks);
}

} // namespace
} // namespace mirvo
