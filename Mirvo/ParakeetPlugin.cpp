/*
 * Runs live dictation with Parakeet models. `handle` routes each channel method: "prepare" goes to
 * the shared model holder, and start, stop and unload become session-queue jobs that reach the
 * plug-in through a weak pointer. A start first settles microphone permission, which may mean
 * asking and starting later with the granted reply. `beginSession` then gives a fresh recogniser
 * the prepared models, relays its updates as partial events and feeds it captured buffers.
 * `endSession` serves stop, a new start and unload, and it ends the relay and capture before it
 * reads the final text.
 */
#include "Mirvo/ParakeetPlugin.hpp"

#include "Mirvo/HostLog.hpp"
#include "Mirvo/PluginError.hpp"
#include "Mirvo/SessionQueueJobs.hpp"
#include "Mirvo/UpdateRelay.hpp"

#include "QuorlAudio/asr/batch/AsrModelVersion.hpp"
#include "QuorlAudio/asr/streaming/SlidingWindowAsrConfig.hpp"
#include "QuorlAudio/asr/streaming/SlidingWindowAsrManager.hpp"
#include "QuorlAudio/foundation/AudioSource.hpp"
#include "QuorlAudio/models/DownloadProgress.hpp"

#include "platform/core/Concatenated.hpp"
#include "platform/core/Error.hpp"
#include "platform/text/WhiteSpace.hpp"

#include <filesystem>
#include <system_error>
#include <utility>

namespace mirvo {

namespace ui = platform::ui;
using platform::core::concatenated;
using quorl::AsrModels;
using quorl::AsrModelVersion;
using quorl::ParakeetEncoderPrecision;
using quorl::SlidingWindowAsrManager;

namespace {

constexpr const char* permissionPendingMessage = "Waiting for you to allow the microphone";

} // namespace

ParakeetPlugin::ParakeetPlugin(ui::BinaryMessenger& messenger) : ParakeetPlugin(messenger, Services{}) {}

ParakeetPlugin::ParakeetPlugin(ui::BinaryMessenger& messenger, Services services)
    : AudioCapturePlugin(messenger, "mirvo/parakeet", "mirvo/parakeet_events"), services_(std::move(services)),
      warmModels_(*this, mainQueue(),
                  {.load = services_.prepareModels, .locale = "en-US", .loadedLogLine = "Parakeet models loaded (v3)"}),
      sessionJobs_("mirvo.parakeet") {}

ParakeetPlugin::~ParakeetPlugin() {
    // The relay and the tap hold no reference to the plug-in, so this never runs on their threads.
    updatesTask_.reset();
    capture_.stop();
    // The recogniser is dropped without `finish`, so the unfinished utterance's text is lost.
    session_.reset();
}

// Loading reads the folder the download returns, with the same version and precision, so both
// steps must name the same model set; both report to one progress handler.
AsrModels ParakeetPlugin::downloadAndLoadModels(const quorl::ProgressHandler& progress) {
    const auto folder = AsrModels::download(
        {.version = AsrModelVersion::v3, .encoderPrecision = ParakeetEncoderPrecision::int8}, progress);
    return AsrModels::load(folder, {.version = AsrModelVersion::v3, .encoderPrecision = ParakeetEncoderPrecision::int8},
                           progress);
}

// Each call gives a new recogniser without models; `beginSession` loads the prepared ones into it.
std::shared_ptr<SlidingWindowAsrManager> ParakeetPlugin::streamingRecogniser() {
    return std::make_shared<SlidingWindowAsrManager>(quorl::SlidingWindowAsrConfig::streaming());
}

void ParakeetPlugin::handle(const ui::MethodCall& call, const ui::MethodResult& result) {
    if (call.method == "getSupportedLocales") {
        getSupportedLocales(result);
    } else if (call.method == "prepare") {
        warmModels_.prepare(call, result);
    } else if (call.method == "start") {
        start(result);
    } else if (call.method == "stop") {
        stop(result);
    } else if (call.method == "unload") {
        unload(result);
    } else {
        // Methods not named above are left to the base class.
        AudioCapturePlugin::handle(call, result);
    }
}

// Each locale is listed as "locale:true", but only when models are loaded or the v3 cache folder
// has an entry; otherwise the list is empty, so a fresh install answers [].
void ParakeetPlugin::getSupportedLocales(const ui::MethodResult& result) const {
    ui::ValueList locales;
    if (warmModels_.isReady() || modelFolderHasEntries()) {
        for (const char* locale : supportedLocales) {
            locales.emplace_back(concatenated({locale, ":true"}));
        }
    }
    result.success(std::move(locales));
}

void ParakeetPlugin::start(const ui::MethodResult& result) {
    using platform::audio::AuthorizationStatus;
    switch (services_.microphoneAccess->authorizationStatus()) {
    // A refusal answers the call with no value and reports the denial only as an error event.
    case AuthorizationStatus::restricted:
    case AuthorizationStatus::denied:
        emitError("permission-denied", microphoneDenied);
        result.success();
        return;
    case AuthorizationStatus::notDetermined:
        emitError("permission-pending", permissionPendingMessage);
        // This is given how to ask, the pending reply, and what to run once access is granted; the
        // session then starts with the reply it is handed.
        requestMicrophoneAccess(
            [access = services_.microphoneAccess](AccessAnswer answer) { access->requestAccess(std::move(answer)); },
            result, [this](const ui::MethodResult& granted) { startSession(granted); });
        return;
    case AuthorizationStatus::authorized: startSession(result); return;
    }
}

// The weak pointer lets a queued job skip a plug-in that was destroyed in the meantime.
void ParakeetPlugin::startSession(const ui::MethodResult& result) { sessionJobs_.start(weakSelf(), result); }

void ParakeetPlugin::stop(const ui::MethodResult& result) { sessionJobs_.stop(weakSelf(), result); }

void ParakeetPlugin::unload(const ui::MethodResult& result) {
    // A cancelled run installs no models when it finishes, so a late download cannot bring models
    // back after this unload.
    warmModels_.cancelPreparation();
    sessionJobs_.unload(weakSelf(), result);
}

ui::MethodReply ParakeetPlugin::unloaded() {
    endSession(false);
    if (session_) {
        // `cleanup` only reaches a recogniser that `endSession` left in place, which happens when
        // it was not listening.
        session_->cleanup();
    }
    session_.reset();
    warmModels_.drop();
    hostLog("Parakeet models unloaded");
    return ui::Value();
}

void ParakeetPlugin::beginSession() {
    const auto models = warmModels_.models();
    if (!models) {
        // `sessionStartReply` turns this into an error event and an error reply.
        throw PluginError::notPrepared(PluginError::parakeetDomain);
    }
    // The earlier session's text is dropped, and so is a failure to finish it.
    endSession(false);
    const auto recogniser = services_.recogniser();
    // If loading or starting throws, `session_` and `isListening_` stay as `endSession` cleared
    // them.
    recogniser->loadModels(*models);
    recogniser->startStreaming(quorl::AudioSource::microphone);
    session_ = recogniser;
    isListening_ = true;
    // The relay lambda holds `this`; the destructor resets the relay before anything else.
    updatesTask_ = std::make_unique<UpdateRelay>(recogniser, [this](const std::string& text) {
        emit({{"type", "partial"}, {"text", text}});
    });
    // The recogniser's ordered queue only takes each copy and returns, so buffers reach it in capture order.
    capture_.start(services_.inputDevice(), [recogniser](std::shared_ptr<platform::audio::PCMBuffer> copy) {
        recogniser->streamAudio(std::move(copy));
    });
    hostLog(concatenated({"Parakeet session started (locale=", warmModels_.locale(), ")"}));
}

std::string ParakeetPlugin::endSession(bool emitFinal) {
    // Relay and capture end first, even with no session, so no partial event or buffer arrives
    // while `finish` runs.
    updatesTask_.reset();
    capture_.stop();
    // A second call returns the empty string, because the first call clears `isListening_`.
    if (!isListening_ || !session_) {
        isListening_ = false;
        return "";
    }
    isListening_ = false;
    std::string text;
    try {
        text = platform::text::trimmingWhiteSpaceAndLineBreaks(session_->finish());
    } catch (...) {
        // With `emitFinal` false, as for a new start or an unload, a failing finish is dropped
        // silently and the text stays empty.
        if (emitFinal) {
            emitError("stop-failed", platform::core::describe(std::current_exception()));
        }
    }
    session_.reset();
    return text;
}

// Returns true only when the v3 cache folder opens and has at least one entry; a missing or
// unreadable folder counts as no models.
bool ParakeetPlugin::modelFolderHasEntries() {
    std::filesystem::path folder;
    try {
        folder = AsrModels::defaultCacheDirectory(AsrModelVersion::v3);
    } catch (const platform::core::Error&) {
        // No Application Support folder: no models either.
        return false;
    }
    std::error_code unreadable;
    const std::filesystem::directory_iterator entries(folder, unreadable);
    return !unreadable && entries != std::filesystem::directory_iterator();
}

std::weak_ptr<ParakeetPlugin> ParakeetPlugin::weakSelf() {
    // This is empty when no `shared_ptr` owns the plug-in, and then every queued job finds it
    // gone.
    return std::static_pointer_cast<ParakeetPlugin>(weak_from_this().lock());
}

} // namespace mirvo
