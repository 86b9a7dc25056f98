#pragma once

#include "Mirvo/ChannelPlugin.hpp"
#include "Mirvo/HostLog.hpp"
#include "Mirvo/MethodArguments.hpp"
#include "Mirvo/ModelPreparation.hpp"

#include "QuorlAudio/models/DownloadProgress.hpp"

#include "platform/core/Error.hpp"
#include "platform/core/MainQueue.hpp"
#include "platform/core/Task.hpp"
#include "platform/core/ThreadPool.hpp"
#include "platform/ui/MethodCall.hpp"
#include "platform/ui/MethodResult.hpp"

#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace mirvo {

// A dictation plug-in's models and the locale it was prepared for, with the "prepare" that fills them: the
// first prepare downloads and loads the models on the shared pool, forwarding progress as events; prepares that
// come meanwhile wait for that same preparation, so two loads never write the model folder at once, and all are
// answered on the main queue when it ends. An unload cancels a running preparation and then drops the models.
//
// A member of its plug-in. The preparation holds the plug-in weakly: once the plug-in is gone nothing is posted,
// and nothing holds it while posting, so whoever waits for the replies may drop the plug-in at once.
template <class Models> class PreparedModels {
public:
    // Downloads what is missing of the models and loads them, reporting progress; throws on failure.
    using Loader = std::function<Models(const quorl::ProgressHandler& progress)>;

    struct Options {
        Loader load;
        // The locale before any prepare.
        std::string locale;
        // Logged once the models are loaded.
        std::string loadedLogLine;
    };

    PreparedModels(ChannelPlugin& plugin, platform::core::MainQueue& mainQueue, Options options)
        : plugin_(plugin), mainQueue_(mainQueue), options_(std::move(options)), locale_(options_.locale) {}

    // Main queue. Takes the call's "locale", then answers at once when the models are ready, else once they are.
    void prepare(const platform::ui::MethodCall& call, const platform::ui::MethodResult& result) {
        const auto locale = MethodArguments(call.arguments).requiredString("locale", "locale is required", result);
        if (!locale) {
            return;
        }
        bool ready = false;
        {
            std::lock_guard lock(mutex_);
            locale_ = *locale;
            ready = models_.has_value();
        }
        if (ready) {
            result.success();
        } else if (const auto run = preparation_.wait(result)) {
            startPreparation(*run);
        }
    }

    // Main queue. Stops a running preparation, whose download would otherwise go on for nothing, and answers
    // the prepares that wait for it.
    void cancelPreparation() {
        for (const auto& result : preparation_.cancel()) {
            result.error("prepare-failed", cancelledMessage);
        }
    }

    // Any thread.
    std::optional<Models> models() const {
        std::lock_guard lock(mutex_);
        return models_;
    }

    bool isReady() const {
        std::lock_guard lock(mutex_);
        return models_.has_value();
    }

    // The locale last given to prepare.
    std::string locale() const {
        std::lock_guard lock(mutex_);
        return locale_;
    }

    void drop() {
        std::lock_guard lock(mutex_);
        models_.reset();
    }

private:
    static constexpr const char* cancelledMessage = "Model preparation was cancelled by unload";

    void startPreparation(const ModelPreparation::Run& run) {
        platform::core::ThreadPool::shared().submit(
            [weakSelf = weakSelf(), &mainQueue = mainQueue_, load = options_.load, run] {
                // Downloads and back-offs read the running task's token, so cancelling it stops them.
                const platform::core::Task::Scope cancellable(run->token());
                const quorl::ProgressHandler progress = [weakSelf](const quorl::DownloadProgress& report) {
                    if (const auto self = weakSelf.lock()) {
                        self->plugin_.emit({{"type", "progress"}, {"fraction", report.fractionCompleted}});
                    }
                };
                std::optional<Models> models;
                std::exception_ptr failure;
                try {
                    models = load(progress);
                } catch (...) {
                    failure = std::current_exception();
                }
                // The host ends its main queue after its plug-ins, and a download may outlast both.
                if (weakSelf.expired()) {
                    return;
                }
                mainQueue.async([weakSelf, run, models = std::move(models), failure] {
                    if (const auto self = weakSelf.lock()) {
                        self->finishPreparation(run, models, failure);
                    }
                });
            });
    }

    void finishPreparation(const ModelPreparation::Run& run, const std::optional<Models>& models,
                           const std::exception_ptr& failure) {
        const auto waiting = preparation_.finish(run);
        if (waiting.empty()) {
            // Cancelled by an unload, which has answered its calls already.
            return;
        }
        if (failure) {
            const auto message = platform::core::describe(failure);
            plugin_.emitError("prepare-failed", message);
            for (const auto& result : waiting) {
                result.error("prepare-failed", message);
            }
            return;
        }
        {
            std::lock_guard lock(mutex_);
            models_ = models;
        }
        hostLog(options_.loadedLogLine);
        for (const auto& result : waiting) {
            result.success();
        }
    }

    // Lives exactly as long as the plug-in it is a member of.
    std::weak_ptr<PreparedModels> weakSelf() {
        return std::shared_ptr<PreparedModels>(plugin_.weak_from_this().lock(), this);
    }

    ChannelPlugin& plugin_;
    platform::core::MainQueue& mainQueue_;
    const Options options_;

    mutable std::mutex mutex_;
    std::string locale_;
    std::optional<Models> models_;

    // Main queue only.
    ModelPreparation preparation_;
};

} // namespace mirvo
