/*
 * Tracks one preparation run and the replies waiting on it. wait queues every reply and creates a
 * run only when none is active; finish returns the replies only for the current run; cancel fires
 * the run's source and returns them.
 */
#include "Mirvo/ModelPreparation.hpp"

#include <utility>

namespace mirvo {

std::optional<ModelPreparation::Run> ModelPreparation::wait(const platform::ui::MethodResult& result) {
    waiting_.push_back(result);
    if (running_) {
        return std::nullopt;
    }
    running_ = std::make_shared<platform::core::CancellationSource>();
    return running_;
}

std::vector<platform::ui::MethodResult> ModelPreparation::finish(const Run& run) {
    // A run that cancel has cleared no longer matches, so its late finish hands back nothing.
    if (run != running_) {
        return {};
    }
    running_.reset();
    return std::exchange(waiting_, {});
}

std::vector<platform::ui::MethodResult> ModelPreparation::cancel() {
    if (!running_) {
        return {};
    }
    std::exchange(running_, nullptr)->cancel();
    return std::exchange(waiting_, {});
}

} // namespace mirvo
