/*
 * Routes the dictation channel's calls and runs one of two microphone captures on an AudioEngine.
 * In recognition, the tap appends each buffer to the current request, and recognitionHandler turns
 * results into partial and final events; after each final result it starts a fresh request on the
 * same engine. In audio-only capture, the tap converts buffers and emits them as audio events. A
 * stop ends the request's audio, stops the engine and holds the reply in pendingStop_ until a
 * final result, an error or a time-out answers it. The tap and the main queue share request_ under
 * requestMutex_, and endRecognition tears everything down before each start and in the destructor.
 */
#include "Mirvo/DictationPlugin.hpp"

#include "Mirvo/AudioOnlyConversion.hpp"
#include "Mirvo/HostLog.hpp"
#include "Mirvo/MethodArguments.hpp"
#include "Mirvo/MicCapture.hpp"
#include "Mirvo/PluginError.hpp"
#include "Mirvo/SystemErrorReport.hpp"

#include "QuorlAudio/foundation/DecimalText.hpp"

#include "platform/audio/AudioEngine.hpp"
#include "platform/audio/AudioFormat.hpp"
#include "platform/audio/CommonFormat.hpp"
#include "platform/core/Concatenated.hpp"
#include "platform/core/MainQueue.hpp"
#include "platform/speech/PocketsphinxService.hpp"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <utility>

namespace mirvo {

namespace ui = platform::ui;
namespace speech = platform::speech;
using platform::audio::PCMBuffer;
using platform::core::concatenated;

namespace {

// Same bus and buffer size as MicCapture, because MicCapture::stopEngine removes the tap at
// inputBus when this plug-in's engine stops.
constexpr std::uint32_t tapBufferFrames = MicCapture::tapBufferFrames;
constexpr int inputBus = MicCapture::inputBus;

// One message covers both refusals, because start's access question folds both answers into a
// single true or false.
constexpr const char* bothDeniedMessage = "Microphone or speech recognition denied";

// Code 2 in the dictation domain, thrown before any engine or tap exists.
PluginError formatNotBuilt() {
    return PluginError(PluginError::dictationDomain, 2, "Failed to build 16 kHz mono format");
}

} // namespace

// The default Services use pocketsphinx, the shared microphone access and the default input
// device.
DictationPlugin::DictationPlugin(ui::BinaryMessenger& messenger) : DictationPlugin(messenger, Services{}) {}

// speech_ is built from services_, which the header declares first, so the moved-in factory is
// already in place here.
DictationPlugin::DictationPlugin(ui::BinaryMessenger& messenger, Services services)
    : AudioCapturePlugin(messenger, "mirvo/dictation", "mirvo/dictation_events"), services_(std::move(services)),
      speech_(services_.speechRecognition(mainQueue())) {}

// endRecognition(true) cancels the task, drops the request and removes the tap before any member
// is destroyed.
DictationPlugin::~DictationPlugin() { endRecognition(true); }

std::shared_ptr<speech::SpeechRecognitionService>
DictationPlugin::pocketsphinxRecognition(platform::core::MainQueue& mainQueue) {
    return std::make_shared<speech::PocketsphinxService>(mainQueue);
}

// Any other method, and any unknown name, goes to the base class.
void DictationPlugin::handle(const ui::MethodCall& call, const ui::MethodResult& result) {
    if (call.method == "getSupportedLocales") {
        getSupportedLocales(result);
    } else if (call.method == "prepare") {
        prepare(call, result);
    } else if (call.method == "start") {
        start(result);
    } else if (call.method == "startAudioOnly") {
        startAudioOnly(result);
    } else if (call.method == "stop") {
        stop(result);
    } else {
        AudioCapturePlugin::handle(call, result);
    }
}

// Builds one recognizer per locale only to ask about on-device support; a locale whose recognizer
// cannot be made reports false, e.g. "en-US:false".
void DictationPlugin::getSupportedLocales(const ui::MethodResult& result) const {
    std::vector<std::string> entries;
    for (const auto& locale : speech_->supportedLocales()) {
        const auto recognizer = speech_->makeRecognizer(locale);
        const bool onDevice = recognizer && recognizer->supportsOnDeviceRecognition();
        entries.push_back(concatenated({locale, onDevice ? ":true" : ":false"}));
    }
    // The whole strings are sorted, so the order follows the locale text.
    std::ranges::sort(entries);
    result.success(ui::ValueList(entries.begin(), entries.end()));
}

// On a missing locale, requiredString is handed `result` and this method replies nothing more.
void DictationPlugin::prepare(const ui::MethodCall& call, const ui::MethodResult& result) {
    const MethodArguments arguments(call.arguments);
    const auto locale = arguments.requiredString("locale", "locale is required", result);
    if (!locale) {
        return;
    }
    // The phrases are replaced even when the locale then turns out unsupported.
    contextualPhrases_ = arguments.stringList("contextualPhrases");
    recognizer_ = speech_->makeRecognizer(*locale);
    // An unsupported locale leaves recognizer_ null, so a later start throws notPrepared.
    if (!recognizer_) {
        result.error("unsupported-locale", concatenated({"No SFSpeechRecognizer for ", *locale}));
        return;
    }
    result.success();
}

void DictationPlugin::start(const ui::MethodResult& result) {
    // Both questions are asked every time, in this order, whatever the first answer.
    requestMicrophoneAccess(
        [speech = speech_, microphone = services_.microphoneAccess](AccessAnswer answer) {
            speech->requestAuthorization([microphone, answer](speech::SpeechAuthorizationStatus status) {
                microphone->requestAccess([status, answer](bool granted) {
                    answer(granted && status == speech::SpeechAuthorizationStatus::authorized);
                });
            });
        },
        result,
        [this](const ui::MethodResult& granted) { answerOrReport(granted, &DictationPlugin::beginRecognition); },
        bothDeniedMessage);
}

// Only the microphone is asked, because audio-only capture never uses the recogniser.
void DictationPlugin::startAudioOnly(const ui::MethodResult& result) {
    requestMicrophoneAccess(
        [microphone = services_.microphoneAccess](AccessAnswer answer) {
            microphone->requestAccess(std::move(answer));
        },
        result,
        [this](const ui::MethodResult& granted) { answerOrReport(granted, &DictationPlugin::beginAudioOnlyCapture); });
}

// Replies exactly once: an error if `begin` throws anything, success only when it returns.
void DictationPlugin::answerOrReport(const ui::MethodResult& result, void (DictationPlugin::*begin)()) {
    try {
        (this->*begin)();
    } catch (...) {
        reportFailure(result, std::current_exception());
        return;
    }
    result.success();
}

void DictationPlugin::beginRecognition() {
    // A second start replaces the running engine, task and request rather than adding to them.
    endRecognition(true);
    if (!recognizer_) {
        throw PluginError::notPrepared(PluginError::dictationDomain);
    }
    // The engine stays local until it has started; if start throws, the unique_ptr destroys it
    // along with its tap.
    auto engine = std::make_unique<platform::audio::AudioEngine>(services_.inputDevice());
    auto request = makeRequest();
    auto& input = engine->inputNode();
    // Runs on the audio thread; appendToRequest takes requestMutex_ because the main queue can
    // swap request_ at any time.
    input.installTap(inputBus, tapBufferFrames, input.outputFormat(inputBus), [this](const PCMBuffer& buffer) {
        appendToRequest(buffer);
        emitLevel(buffer);
    });
    // The request takes the tap's buffers before the device starts: a device may deliver its first buffers
    // before start() returns, and those would otherwise be dropped. A failed start drops the new engine and
    // request, leaving no request behind.
    setRequest(request);
    try {
        engine->start();
    } catch (...) {
        setRequest(nullptr);
        throw;
    }
    // The task starts only once the engine runs.
    task_ = startTask(request);
    audioEngine_ = std::move(engine);
}

void DictationPlugin::recognitionHandler(const std::optional<speech::SpeechRecognitionResult>& result,
                                         const std::exception_ptr& error) {
    // An error during a stop still answers it, with the text recognised so far, instead of
    // emitting an error event.
    if (error) {
        if (pendingStop_) {
            answerPendingStop(currentUtterance_);
            return;
        }
        const auto report = SystemErrorReport::of(error);
        emitError(report.code, report.message);
        endRecognition(true);
        return;
    }
    // A call with neither result nor error changes nothing.
    if (!result) {
        return;
    }
    currentUtterance_ = result->formattedString;
    // For example, a partial "hello" and then a final "hello world" without a stop emit a final
    // event, clear the text and open a new request on the same engine, so dictation continues
    // across utterances.
    if (!result->isFinal) {
        emit({{"type", "partial"}, {"text", currentUtterance_}});
    } else if (pendingStop_) {
        answerPendingStop(currentUtterance_);
    } else {
        emit({{"type", "final"}, {"text", currentUtterance_}});
        currentUtterance_.clear();
        restartRecognition();
    }
}

void DictationPlugin::restartRecognition() {
    // After endRecognition audioEngine_ is null, so a final result arriving late opens no new
    // request.
    if (!recognizer_ || !audioEngine_) {
        return;
    }
    auto request = makeRequest();
    // The tap's next buffers go to the new request; replacing task_ releases this plug-in's hold
    // on the old task.
    setRequest(request);
    task_ = startTask(request);
}

void DictationPlugin::endRecognition(bool cancelTask) {
    // The request is copied under the lock and ended outside it, so endAudio never runs while the
    // tap waits on the mutex.
    std::shared_ptr<speech::SpeechAudioBufferRecognitionRequest> request;
    {
        const std::lock_guard lock(requestMutex_);
        request = request_;
    }
    if (request) {
        request->endAudio();
    }
    // With false, the task and request stay, so a running task can still deliver.
    if (cancelTask) {
        if (task_) {
            task_->cancel();
        }
        task_.reset();
        setRequest(nullptr);
    }
    stopEngine();
    // Cleared only after stopEngine has removed the tap, which keeps the rule that the tap alone
    // uses conversion_ while capture runs.
    conversion_.reset();
}

// Each request reports partial results, must run on the device, and carries the phrases from the
// latest prepare.
std::shared_ptr<speech::SpeechAudioBufferRecognitionRequest> DictationPlugin::makeRequest() const {
    return std::make_shared<speech::SpeechAudioBufferRecognitionRequest>(
        speech::SpeechRecognitionRequestOptions{.shouldReportPartialResults = true,
                                                .requiresOnDeviceRecognition = true,
                                                .contextualStrings = contextualPhrases_});
}

std::shared_ptr<speech::SpeechRecognitionTask>
DictationPlugin::startTask(const std::shared_ptr<speech::SpeechAudioBufferRecognitionRequest>& request) {
    // Weakly held: a task that outlives the plug-in delivers to nobody.
    return recognizer_->recognitionTask(
        request, [weakSelf = weak_from_this()](const std::optional<speech::SpeechRecognitionResult>& result,
                                               const std::exception_ptr& error) {
            if (const auto self = weakSelf.lock()) {
                // The locked pointer has a base type, hence the cast.
                static_cast<DictationPlugin&>(*self).recognitionHandler(result, error);
            }
        });
}

void DictationPlugin::setRequest(std::shared_ptr<speech::SpeechAudioBufferRecognitionRequest> request) {
    const std::lock_guard lock(requestMutex_);
    request_ = std::move(request);
}

void DictationPlugin::stopEngine() { MicCapture::stopEngine(audioEngine_); }

void DictationPlugin::stop(const ui::MethodResult& result) {
    // With no task, as in audio-only capture or when nothing runs, the engine is stopped and the
    // reply is an empty string at once.
    if (!task_) {
        endRecognition(false);
        result.success(std::string());
        return;
    }
    if (pendingStop_) {
        // The earlier caller gets the text so far rather than no answer at all.
        std::exchange(pendingStop_, std::nullopt)->success(currentUtterance_);
    }
    pendingStop_ = result;
    // Each stop gets its own number, so only the newest stop's timer can answer.
    const auto stopNumber = ++stopCount_;
    double audioSeconds = 0;
    {
        const std::lock_guard lock(requestMutex_);
        if (request_) {
            request_->endAudio();
            // Read under the lock because the tap appends to the same request.
            audioSeconds = request_->audioSeconds();
        }
    }
    // The task goes on, to deliver its final result once it has decoded every buffer it was given.
    stopEngine();
    // For example, 10 s of audio waits 3 + 2 × 10 = 23 s, while 40 s of audio would wait 83 s and
    // is capped at 60 s.
    const auto waitSeconds = std::min(stopWaitSeconds + stopWaitPerAudioSecond * audioSeconds, stopWaitCapSeconds);
    mainQueue().asyncAfter(
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::duration<double>(waitSeconds)),
        [weakSelf = weak_from_this(), stopNumber, waitSeconds, audioSeconds] {
            if (const auto self = weakSelf.lock()) {
                static_cast<DictationPlugin&>(*self).answerStopAfterWait(stopNumber, waitSeconds, audioSeconds);
            }
        });
}

void DictationPlugin::answerStopAfterWait(std::uint64_t stopNumber, double waitSeconds, double audioSeconds) {
    // Does nothing if a final result or an error has already answered, or if a later stop has
    // taken over.
    if (pendingStop_ && stopNumber == stopCount_) {
        hostLog(concatenated({"dictation stop waited ", quorl::fixedDecimalText(waitSeconds, 1),
                              " s for the final result of ", quorl::fixedDecimalText(audioSeconds, 1),
                              " s of audio in vain; replying with the last partial text"}));
        answerPendingStop(currentUtterance_);
    }
}

void DictationPlugin::answerPendingStop(const std::string& text) {
    // The reply is taken first, so any result or time-out that comes later finds no pending stop.
    const auto reply = std::exchange(pendingStop_, std::nullopt);
    // Copied because callers pass currentUtterance_ itself, which is cleared below.
    const auto answer = text;
    endRecognition(true);
    currentUtterance_.clear();
    reply->success(answer);
}

void DictationPlugin::beginAudioOnlyCapture() {
    // Ends any recognition or earlier capture before building the new engine.
    endRecognition(true);
    auto engine = std::make_unique<platform::audio::AudioEngine>(services_.inputDevice());
    auto& input = engine->inputNode();
    const auto inputFormat = input.outputFormat(inputBus);
    // Checked before any converter or tap exists, so a failure leaves nothing running.
    if (!platform::audio::AudioFormat::make(platform::audio::CommonFormat::float32, AudioOnlyConversion::targetRate, 1,
                                            false)) {
        throw formatNotBuilt();
    }
    // May be null; emitAudioBuffer then sends the device's own samples.
    conversion_ = AudioOnlyConversion::make(inputFormat);
    // Reset so that each capture logs its first buffer once.
    firstBufferLogged_ = false;
    input.installTap(inputBus, tapBufferFrames, inputFormat, [this](const PCMBuffer& buffer) {
        logFirstBuffer(buffer);
        emitLevel(buffer);
        emitAudioBuffer(buffer);
    });
    // If start throws, the local engine is destroyed and audioEngine_ stays empty.
    engine->start();
    audioEngine_ = std::move(engine);
    hostLog(concatenated({"audioOnly capture started, input=", quorl::decimalText(inputFormat.sampleRate()),
                          "Hz ch=", std::to_string(inputFormat.channelCount())}));
}

void DictationPlugin::appendToRequest(const PCMBuffer& buffer) {
    const std::lock_guard lock(requestMutex_);
    // A buffer that arrives while no request is set is dropped.
    if (request_) {
        request_->append(buffer);
    }
}

void DictationPlugin::logFirstBuffer(const PCMBuffer& buffer) {
    // exchange returns the earlier value, so only the first buffer after a reset reaches the log.
    if (firstBufferLogged_.exchange(true)) {
        return;
    }
    hostLog(concatenated({"audio tap ALIVE frames=", std::to_string(buffer.frameLength()),
                          " sink=", hasEventSink() ? "true" : "false"}));
}

void DictationPlugin::emitAudioBuffer(const PCMBuffer& buffer) {
    if (!conversion_) {
        // No conversion possible: the device's own samples, at its own rate.
        emitFloat32Buffer(buffer);
        return;
    }
    const auto capacity = AudioOnlyConversion::capacity(buffer.format().sampleRate(), buffer.frameLength());
    // When no capacity can be computed for this rate, each such buffer is dropped and logged.
    if (!capacity) {
        hostLog(concatenated({"audioOnly buffer dropped, input rate ", quorl::decimalText(buffer.format().sampleRate()),
                              "Hz cannot be converted"}));
        return;
    }
    // A conversion that yields nothing, or only an empty block, emits no event.
    if (const auto samples = conversion_->convert(buffer, *capacity); samples && !samples->empty()) {
        emitAudio(*samples);
    }
}

void DictationPlugin::emitFloat32Buffer(const PCMBuffer& buffer) {
    const float* const* channels = buffer.floatChannelData();
    // A buffer that does not hold floats has no float channel data and is skipped.
    if (channels == nullptr || buffer.frameLength() == 0) {
        return;
    }
    // An interleaved buffer holds its first channel every stride() samples.
    std::vector<float> samples(buffer.frameLength());
    for (std::uint32_t frame = 0; frame < buffer.frameLength(); ++frame) {
        // With stride 2, frame 3 reads index 6; a non-interleaved buffer has stride 1.
        samples[frame] = channels[0][std::size_t{frame} * buffer.stride()];
    }
    emitAudio(samples);
}

void DictationPlugin::emitAudio(const std::vector<float>& samples) {
    ui::Bytes bytes;
    // sizeof(float) bytes per sample in the host's byte order, so 1024 samples give 1024 ×
    // sizeof(float) bytes.
    bytes.data.resize(samples.size() * sizeof(float));
    std::memcpy(bytes.data.data(), samples.data(), bytes.data.size());
    emit({{"type", "audio"}, {"bytes", std::move(bytes)}});
}

} // namespace mirvo
