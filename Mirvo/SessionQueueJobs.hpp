#pragma once

#include "Mirvo/ChannelPlugin.hpp"

#include "platform/core/SerialQueue.hpp"
#include "platform/ui/MethodResult.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace mirvo {

// The reply of a session start: no value once `begin` has returned; when it throws, its failure told by an error
// event and the error reply, both with the platform error's code in decimal and its description.
platform::ui::MethodReply sessionStartReply(ChannelPlugin& plugin, const std::function<void()>& begin);

// Lets a plug-in's destructor give up its session queue. When a job of that very queue dropped the last
// reference, the queue cannot wait for its own thread, so another thread lets it finish.
void releaseSessionQueue(std::unique_ptr<platform::core::SerialQueue> queue);

// A dictation plug-in's session work (start, stop, unload), run one call at a time, in the order of the calls, on
// the plug-in's own queue. A job runs only while the plug-in is still there, and its reply is given once the job
// has let go of the plug-in, so whoever waits for it may drop the plug-in at once without a queue thread holding
// it still.
//
// `Plugin` has `beginSession()`, which throws when the session cannot start, `endSession(bool emitFinal)`, which
// returns the session's text, and `unloaded()`, which returns the unload's reply.
template <class Plugin> class SessionQueueJobs {
public:
    explicit SessionQueueJobs(const std::string& label)
        : queue_(std::make_unique<platform::core::SerialQueue>(label)) {}
    SessionQueueJobs(const SessionQueueJobs&) = delete;
    SessionQueueJobs& operator=(const SessionQueueJobs&) = delete;
    ~SessionQueueJobs() { releaseSessionQueue(std::move(queue_)); }

    // Nothing answers when the plug-in has gone.
    void start(std::weak_ptr<Plugin> plugin, const platform::ui::MethodResult& result) {
        answer(
            std::move(plugin), result,
            [](Plugin& self) { return sessionStartReply(self, [&self] { self.beginSession(); }); }, std::nullopt);
    }

    // Answers the session's text; no value when the plug-in has gone.
    void stop(std::weak_ptr<Plugin> plugin, const platform::ui::MethodResult& result) {
        answer(
            std::move(plugin), result,
            [](Plugin& self) { return platform::ui::MethodReply(platform::ui::Value(self.endSession(true))); },
            platform::ui::Value());
    }

    // Answers no value also when the plug-in has gone.
    void unload(std::weak_ptr<Plugin> plugin, const platform::ui::MethodResult& result) {
        answer(
            std::move(plugin), result, [](Plugin& self) { return self.unloaded(); }, platform::ui::Value());
    }

private:
    using Job = std::function<platform::ui::MethodReply(Plugin& plugin)>;

    // `whenGone` answers when the plug-in has gone meanwhile, and nothing answers when that is absent.
    void answer(std::weak_ptr<Plugin> plugin, const platform::ui::MethodResult& result, Job job,
                std::optional<platform::ui::MethodReply> whenGone) {
        queue_->async([plugin = std::move(plugin), result, job = std::move(job), whenGone = std::move(whenGone)] {
            std::optional<platform::ui::MethodReply> reply = whenGone;
            if (auto self = plugin.lock()) {
                reply = job(*self);
            }
            if (reply) {
                result.reply(std::move(*reply));
            }
        });
    }

    std::unique_ptr<platform::core::SerialQueue> queue_;
};

} // namespace mirvo
