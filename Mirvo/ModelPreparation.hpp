#pragma once

#include "platform/core/CancellationToken.hpp"
#include "platform/ui/MethodResult.hpp"

#include <memory>
#include <optional>
#include <vector>

namespace mirvo {

// Who waits for a dictation plug-in's model preparation, as a plain value without threads: at most one
// preparation runs, every "prepare" that comes while the models are not ready waits for it, and an unload
// cancels it. The caller runs the preparation and answers the calls handed back to it.
class ModelPreparation {
public:
    // One run of the preparation; an unload cancels its token.
    using Run = std::shared_ptr<platform::core::CancellationSource>;

    // A "prepare" while the models are not ready: it waits for the running preparation, or for a new one, which
    // is returned when this call is the one to start it.
    std::optional<Run> wait(const platform::ui::MethodResult& result);
    // The calls that waited for `run`, which has ended; none when an unload cancelled it, having taken them.
    std::vector<platform::ui::MethodResult> finish(const Run& run);
    // Cancels the running preparation; the calls that waited for it.
    std::vector<platform::ui::MethodResult> cancel();

private:
    // Empty and null when no preparation runs.
    std::vector<platform::ui::MethodResult> waiting_;
    Run running_;
};

} // namespace mirvo
