/*
 * Routes the paraformer channel and runs its dictation sessions. warmManager_ loads and holds the
 * int8 models, start, stop and unload go through sessionJobs_, and capture_ taps the microphone.
 * Each copy goes to a serial audio queue that resamples it into chunker_. A ready chunk is
 * transcribed on the shared thread pool, and finishChunk commits its text, emits a partial and
 * hands over the next chunk. endSession stops capture, waits up to flushWaitLimit for the chunk in
 * flight and transcribes the rest; pcmMutex_ guards chunker_ across these threads, and
 * chunkFinished_ wakes the waiting end.
 */
#include "Mirvo/ParaformerPlugin.hpp"

#include "Mirvo/HostLog.hpp"
#include "Mirvo/PluginError.hpp"
#include "Mirvo/SessionQueueJobs.hpp"
#include "Mirvo/TaiwanConverter.hpp"

#include "QuorlAudio/asr/other/ParaformerManager.hpp"
#include "QuorlAudio/models/DownloadProgress.hpp"

#include "platform/core/Concatenated.hpp"
#include "platform/core/Error.hpp"
#include "platform/core/SerialQueue.hpp"
#include "platform/core/ThreadPool.hpp"
#include "platform/text/WhiteSpace.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>

namespace mirvo {

namespace ui = platform::ui;
using platform::core::concatenated;

ParaformerPlugin::ParaformerPlugin(ui::BinaryMessenger& messenger) : ParaformerPlugin(messenger, Services{}) {}

ParaformerPlugin::ParaformerPlugin(ui::BinaryMessenger& messenger, Services services)
    : AudioCapturePlugin(messenger, "mirvo/paraformer", "mirvo/paraformer_events"), services_(std::move(services)),
      warmManager_(
          *this, mainQueue(),
          {.load = services_.loadManager, .locale = "zh-TW", .loadedLogLine = "Paraformer models loaded (int8, zh)"}),
      audioQueue_(std::make_unique<platform::core::SerialQueue>("mirvo.paraformer.audio")),
      sessionJobs_("mirvo.paraformer") {}

ParaformerPlugin::~ParaformerPlugin() {
    // Neither the tap nor the audio queue holds a reference to the plug-in, so this never runs on their threads.
    capture_.stop();
    audioQueue_.reset();
}

std::shared_ptr<quorl::ParaformerManager> ParaformerPlugin::loadInt8Manager(const quorl::ProgressHandler& progress) {
    return quorl::ParaformerManager::load(quorl::ParaformerPrecision::int8, progress);
}

std::unique_ptr<TaiwanConverter> ParaformerPlugin::openTaiwanConverter() { return std::make_unique<TaiwanConverter>(); }

void ParaformerPlugin::handle(const ui::MethodCall& call, const ui::MethodResult& result) {
    if (call.method == "getSupportedLocales") {
        getSupportedLocales(result);
    } else if (call.method == "prepare") {
        warmManager_.prepare(call, result);
    } else if (call.method == "start") {
        start(result);
    } else if (call.method == "stop") {
        stop(result);
    } else if (call.method == "unload") {
        unload(result);
    } else {
        AudioCapturePlugin::handle(call, result);
    }
}

// Every entry is marked ":true", without asking any recogniser.
void ParaformerPlugin::getSupportedLocales(const ui::MethodResult& result) const {
    ui::ValueList locales;
    for (const char* locale : supportedLocales) {
        locales.emplace_back(concatenated({locale, ":true"}));
    }
    result.success(std::move(locales));
}

void ParaformerPlugin::start(const ui::MethodResult& result) {
    // Only microphone access is asked; a grant passes the reply to sessionJobs_ with a weak self.
    requestMicrophoneAccess(
        [access = services_.microphoneAccess](AccessAnswer answer) { access->requestAccess(std::move(answer)); },
        result, [this](const ui::MethodResult& granted) { sessionJobs_.start(weakSelf(), granted); });
}

void ParaformerPlugin::stop(const ui::MethodResult& result) { sessionJobs_.stop(weakSelf(), result); }

void ParaformerPlugin::unload(const ui::MethodResult& result) {
    // The running preparation is cancelled before the unload job is queued.
    warmManager_.cancelPreparation();
    sessionJobs_.unload(weakSelf(), result);
}

ui::MethodReply ParaformerPlugin::unloaded() {
    // false: the session ends without emitting errors, and the reply is a null value.
    endSession(false);
    warmManager_.drop();
    hostLog("Paraformer models unloaded");
    return ui::Value();
}

void ParaformerPlugin::beginSession() {
    // Throws when the models are not loaded, before any capture starts.
    if (!warmManager()) {
        throw PluginError::notPrepared(PluginError::paraformerDomain);
    }
    // The earlier session's buffers and text are dropped without being transcribed.
    stopMicCapture();
    {
        std::lock_guard lock(pcmMutex_);
        chunker_.begin();
    }
    // The one audio queue gathers the copies in capture order.
    capture_.start(services_.inputDevice(), [this](std::shared_ptr<platform::audio::PCMBuffer> copy) {
        audioQueue_->async([this, copy = std::move(copy)] { gather(*copy); });
    });
    hostLog(concatenated({"Paraformer session started (locale=", warmManager_.locale(), ")"}));
}

void ParaformerPlugin::stopMicCapture() {
    capture_.stop();
    // The empty sync returns only after every queued gather has run, so none runs after this.
    audioQueue_->sync([] {});
}

void ParaformerPlugin::gather(const platform::audio::PCMBuffer& buffer) {
    std::vector<float> samples;
    try {
        samples = audioConverter_.resampleBuffer(buffer);
    } catch (...) {
        // A buffer that cannot be converted is dropped; capture goes on.
        return;
    }
    // Resampling happens outside the lock; only the chunker update holds it.
    std::lock_guard lock(pcmMutex_);
    if (auto chunk = chunker_.append(samples)) {
        handOver(std::move(*chunk));
    }
}

// Called with pcmMutex_ held, from gather and finishChunk.
void ParaformerPlugin::handOver(ParaformerChunker::Chunk chunk) {
    platform::core::ThreadPool::shared().submit(
        [weakSelf = weakSelf(), manager = warmManager(), chunk = std::move(chunk)] {
            // An empty chunk or missing models transcribes nothing, yet finishChunk still runs so
            // the chunker moves on.
            const bool transcribes = manager && !chunk.samples.empty();
            std::optional<std::string> recognised;
            if (transcribes) {
                try {
                    recognised = manager->transcribe(chunk.samples);
                } catch (...) {
                    hostLog(concatenated(
                        {"Paraformer chunk flush failed: ", platform::core::describe(std::current_exception())}));
                }
            }
            const auto self = weakSelf.lock();
            // If the plug-in is gone, the text is dropped.
            if (!self) {
                return;
            }
            std::optional<std::string> text;
            if (recognised) {
                text = self->sessionText(*recognised);
            }
            self->finishChunk(chunk.generation, text, transcribes);
        });
}

void ParaformerPlugin::finishChunk(std::uint64_t generation, const std::optional<std::string>& text, bool announce) {
    {
        std::lock_guard lock(pcmMutex_);
        if (generation != chunker_.generation()) {
            // A newer session has begun; its text and its chunk are not this one's.
            return;
        }
        // Commits the text, and returns the next chunk if more audio has gathered meanwhile.
        auto next = chunker_.finishChunk(generation, text);
        const std::string committed = chunker_.committedText();
        if (next) {
            handOver(std::move(*next));
        }
        // Posted before a waiting stop can see the chunk finished, so the partial always precedes its reply.
        if (announce && !committed.empty()) {
            emit({{"type", "partial"}, {"text", committed}});
        }
    }
    // Notified after the lock is released, to wake endSession's wait.
    chunkFinished_.notify_all();
}

std::string ParaformerPlugin::endSession(bool emitFinal) {
    stopMicCapture();
    ParaformerChunker::Ending ending;
    {
        std::unique_lock lock(pcmMutex_);
        // Waits until no chunk is in flight or the limit passes; on time-out the chunker ends
        // anyway.
        chunkFinished_.wait_for(lock, services_.flushWaitLimit, [this] { return !chunker_.isFlushing(); });
        ending = chunker_.end();
    }
    const auto manager = warmManager();
    // The committed text alone comes back when nothing was listening, no models are loaded or no
    // audio remains.
    if (!ending.wasListening || !manager || ending.remainder.empty()) {
        return ending.committedText;
    }
    // For example, committed "你好" and a remainder that reads "世界" are joined into one utterance.
    return ParaformerChunker::joinUtterance(ending.committedText,
                                            transcribeRemainder(manager, ending.remainder, emitFinal));
}

std::string ParaformerPlugin::transcribeRemainder(const Manager& manager, const std::vector<float>& remainder,
                                                  bool emitFinal) {
    // The recogniser takes at most one chunk per call, so a remainder that grew past it goes in pieces.
    std::string text;
    for (const auto piece : ParaformerChunker::pieces(remainder)) {
        try {
            text = ParaformerChunker::joinUtterance(text, sessionText(manager->transcribe(piece)));
        } catch (...) {
            // Text from the earlier pieces is kept; an error is emitted only when the session ends
            // with a final, not on unload.
            if (emitFinal) {
                emitError("stop-failed", platform::core::describe(std::current_exception()));
            }
            break;
        }
    }
    return text;
}

std::string ParaformerPlugin::sessionText(const std::string& recognised) {
    auto text = platform::text::trimmingWhiteSpaceAndLineBreaks(recognised);
    // Whitespace-only text stays empty and skips the conversion.
    if (text.empty()) {
        return text;
    }
    const auto* converter = taiwanConverter();
    return converter ? converter->convert(text) : text;
}

const TaiwanConverter* ParaformerPlugin::taiwanConverter() {
    // The exception is caught inside, so call_once completes: a failure is logged once and every
    // later call gets null without retrying.
    std::call_once(converterCreation_, [this] {
        try {
            taiwanConverter_ = services_.taiwanConverter();
        } catch (...) {
            hostLog(concatenated({"OpenCC s2twp converter unavailable (",
                                  platform::core::describe(std::current_exception()),
                                  "); Mandarin text stays Simplified"}));
        }
    });
    return taiwanConverter_.get();
}

// Null while no models are loaded.
ParaformerPlugin::Manager ParaformerPlugin::warmManager() const { return warmManager_.models().value_or(nullptr); }

std::weak_ptr<ParaformerPlugin> ParaformerPlugin::weakSelf() {
    // With no owning shared_ptr the lock yields null, and the weak pointer is empty.
    return std::static_pointer_cast<ParaformerPlugin>(weak_from_this().lock());
}

} // namespace mirvo
