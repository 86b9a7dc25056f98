#pragma once

#include "Mirvo/AudioCapturePlugin.hpp"
#include "Mirvo/MicCapture.hpp"
#include "Mirvo/PreparedModels.hpp"
#include "Mirvo/SessionQueueJobs.hpp"

#include "QuorlAudio/asr/batch/AsrModels.hpp"
#include "QuorlAudio/models/DownloadProgress.hpp"

#include "platform/audio/InputDevice.hpp"
#include "platform/audio/MicrophoneAccess.hpp"
#include "platform/ui/BinaryMessenger.hpp"
#include "platform/ui/MethodCall.hpp"
#include "platform/ui/MethodResult.hpp"

#include <array>
#include <functional>
#include <memory>
#include <string>

namespace quorl {
class SlidingWindowAsrManager;
}

namespace mirvo {

class UpdateRelay;

// Live dictation with the toolkit's multilingual transducer models: "prepare" downloads and loads the models
// once, "start" captures the microphone into a new sliding-window recogniser whose updates come back as
// "partial" events, and "stop" replies with the final text.
//
// Handlers run on the main queue. Model preparation runs on the shared pool, and "unload" cancels it; session
// work (start, stop, unload) runs one call at a time, in the order of the calls, on the plug-in's own session
// queue. The capture tap and the update relay reach the plug-in through `this`; the destructor ends both before
// any member goes.
class ParakeetPlugin : public AudioCapturePlugin {
public:
    // Downloads what is missing of the prepared model set and loads it, reporting progress.
    using ModelPreparer = PreparedModels<quorl::AsrModels>::Loader;
    // The device a new capture engine listens to.
    using InputDeviceFactory = std::function<std::shared_ptr<platform::audio::InputDevice>()>;
    // A new recogniser, without models, for each session.
    using RecogniserFactory = std::function<std::shared_ptr<quorl::SlidingWindowAsrManager>()>;

    // What the plug-in takes from its surroundings; tests give their own.
    struct Services {
        // The v3 models with the int8 encoder, in the default model folder.
        ModelPreparer prepareModels = downloadAndLoadModels;
        platform::audio::MicrophoneAccess* microphoneAccess = &platform::audio::MicrophoneAccess::shared();
        InputDeviceFactory inputDevice = platform::audio::defaultInputDevice;
        // With the streaming preset.
        RecogniserFactory recogniser = streamingRecogniser;
    };

    static constexpr std::array<const char*, 25> supportedLocales{
        "bg-BG", "hr-HR", "cs-CZ", "da-DK", "nl-NL", "en-US", "et-EE", "fi-FI", "fr-FR",
        "de-DE", "el-GR", "hu-HU", "it-IT", "lv-LV", "lt-LT", "mt-MT", "pl-PL", "pt-PT",
        "ro-RO", "ru-RU", "sk-SK", "sl-SI", "es-ES", "sv-SE", "uk-UA"};

    explicit ParakeetPlugin(platform::ui::BinaryMessenger& messenger);
    ParakeetPlugin(platform::ui::BinaryMessenger& messenger, Services services);
    // Ends a running session's capture and update relay and drops its recogniser without finishing it.
    ~ParakeetPlugin() override;

    static quorl::AsrModels downloadAndLoadModels(const quorl::ProgressHandler& progress);
    static std::shared_ptr<quorl::SlidingWindowAsrManager> streamingRecogniser();

protected:
    void handle(const platform::ui::MethodCall& call, const platform::ui::MethodResult& result) override;

private:
    friend class SessionQueueJobs<ParakeetPlugin>;

    // Main queue.
    void getSupportedLocales(const platform::ui::MethodResult& result) const;
    void start(const platform::ui::MethodResult& result);
    void startSession(const platform::ui::MethodResult& result);
    void stop(const platform::ui::MethodResult& result);
    void unload(const platform::ui::MethodResult& result);

    // Session queue.
    // Ends the session without its text and drops the models.
    platform::ui::MethodReply unloaded();
    void beginSession();
    // Ends the session: no more partial events, no more capture, and the recogniser's final text, trimmed.
    // A failing finish yields the empty string, and the "stop-failed" event when `emitFinal` is set.
    std::string endSession(bool emitFinal);

    // Any thread.
    static bool modelFolderHasEntries();
    std::weak_ptr<ParakeetPlugin> weakSelf();

    const Services services_;
    // The locale only names the session in the log.
    PreparedModels<quorl::AsrModels> warmModels_;

    // Session queue only, and the destructor.
    MicCapture capture_{*this};
    std::shared_ptr<quorl::SlidingWindowAsrManager> session_;
    std::unique_ptr<UpdateRelay> updatesTask_;
    bool isListening_ = false;

    SessionQueueJobs<ParakeetPlugin> sessionJobs_;
};

} // namespace mirvo
