/*
 * Provides two helpers for the session-queue template: one turns a throwing `begin` into an error
 * event and a matching error reply, the other keeps a serial queue from being destroyed on its own
 * thread.
 */
#include "Mirvo/SessionQueueJobs.hpp"

#include "Mirvo/SystemErrorReport.hpp"

#include "platform/core/ThreadPool.hpp"

namespace mirvo {

platform::ui::MethodReply sessionStartReply(ChannelPlugin& plugin, const std::function<void()>& begin) {
    try {
        begin();
        return platform::ui::Value();
    } catch (...) {
        const auto report = SystemErrorReport::of(std::current_exception());
        plugin.emitError(report.code, report.message);
        return platform::ui::MethodError{.code = report.code, .message = report.message, .details = {}};
    }
}

void releaseSessionQueue(std::unique_ptr<platform::core::SerialQueue> queue) {
    // Off its own thread, the queue is destroyed here when `queue` goes out of scope.
    if (queue && queue->isCurrent()) {
        platform::core::ThreadPool::shared().submit(
            [released = std::shared_ptr<platform::core::SerialQueue>(std::move(queue))] {});
    }
}

} // namespace mirvo
