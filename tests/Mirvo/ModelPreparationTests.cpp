/*
 * Checks, for the Parakeet and Paraformer plug-ins alike, how "prepare" calls share a preparation,
 * fail, are cancelled by "unload", and are answered. Each family builds its plug-in with an
 * injected preparation that runs the fixture's current `step` and yields empty models, so each
 * test controls progress, blocking and failure by assigning `step`. Calls go to the family's
 * channel through ChannelHarness, the test thread drives the main queue until replies arrive, and
 * events are read back from the family's event channel. A Gate holds a preparation open while
 * further calls arrive.
 */
#include "ChannelHarness.hpp"
#include "Gate.hpp"

#include "Mirvo/ParaformerPlugin.hpp"
#include "Mirvo/ParakeetPlugin.hpp"

#include "QuorlAudio/asr/other/ParaformerManager.hpp"
#include "QuorlAudio/models/DownloadProgress.hpp"
#include "platform/core/CancellationToken.hpp"
#include "platform/core/Sleeper.hpp"
#include "platform/core/Task.hpp"
#include "tests/QuorlAudio/asr/batch/AsrManagerTestModels.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

namespace mirvo {
namespace {

namespace ui = platform::ui;
using testing::errorEvent;
using testing::errorReply;
using testing::Gate;

// A successful reply carrying an empty Value, which is what "prepare" and "unload" answer on
// success.
const ui::MethodReply noValue = ui::Value();

// What a test has a preparation do before it yields its models: report progress, wait, or throw.
using PreparationStep = std::function<void(const quorl::ProgressHandler& progress)>;

// A dictation plug-in whose models are prepared the same way as the others'. The tests run no session, so the
// models it yields hold nothing.
struct DictationFamily {
    // Used as the test-name suffix and by PrintTo.
    const char* name;
    const char* channel;
    const char* eventChannel;
    // Builds the plug-in on the given messenger, with a preparation hook that runs `step` first.
    std::function<std::shared_ptr<ChannelPlugin>(ui::BinaryMessenger& messenger, PreparationStep step)> make;
};

const DictationFamily families[] = {
    {.name = "Parakeet",
     .channel = "mirvo/parakeet",
     .eventChannel = "mirvo/parakeet_events",
     .make =
         [](ui::BinaryMessenger& messenger, PreparationStep step) {
             // The step runs inside the prepareModels hook, and the hook then yields empty
             // AsrModels.
             return std::make_shared<ParakeetPlugin>(
                 messenger, ParakeetPlugin::Services{.prepareModels = [step](const quorl::ProgressHandler& progress) {
                     step(progress);
                     return quorl::AsrModels{};
                 }});
         }},
    {.name = "Paraformer",
     .channel = "mirvo/paraformer",
     .eventChannel = "mirvo/paraformer_events",
     .make =
         [](ui::BinaryMessenger& messenger, PreparationStep step) {
             // Here the step runs inside loadManager, which then yields a ParaformerManager over
             // empty models.
             return std::make_shared<ParaformerPlugin>(
                 messenger, ParaformerPlugin::Services{.loadManager = [step](const quorl::ProgressHandler& progress) {
                     step(progress);
                     return std::make_shared<quorl::ParaformerManager>(quorl::ParaformerModels{});
                 }});
         }},
};

// Lets gtest print a parameter by its family name.
void PrintTo(const DictationFamily& family, std::ostream* out) { *out << family.name; }

ui::Value progressEvent(double fraction) { return ui::ValueMap{{"type", "progress"}, {"fraction", fraction}}; }

ui::Value prepareArguments(const std::string& locale) { return ui::ValueMap{{"locale", locale}}; }

class ModelPreparationTests : public ::testing::TestWithParam<DictationFamily> {
protected:
    // From here on, events on the family's event channel are recorded.
    ModelPreparationTests() { harness.listen(GetParam().eventChannel); }

    ~ModelPreparationTests() override {
        plugin.reset();
        // Work the plug-in left on the shared pool ends before what it may touch goes.
        quorl::finishSharedPoolJobs();
    }

    // The lambda captures `this`, so each preparation counts itself and then runs whatever `step`
    // holds at that moment. Assigning `step` later therefore changes what an existing plug-in
    // does. A preparation can run while the test thread is blocked waiting for it, which is why
    // the counter is atomic.
    std::shared_ptr<ChannelPlugin> makePlugin() {
        return GetParam().make(harness.messenger(), [this](const quorl::ProgressHandler& progress) {
            ++preparations;
            step(progress);
        });
    }

    // Returns at once with a holder that the reply fills later; tests check has_value after
    // driving the queue.
    std::shared_ptr<std::optional<ui::MethodReply>> send(const std::string& method, ui::Value arguments = {}) {
        return harness.send(GetParam().channel, method, std::move(arguments));
    }

    std::optional<ui::MethodReply> call(const std::string& method, ui::Value arguments = {}) {
        return harness.callAndWait(GetParam().channel, method, std::move(arguments));
    }

    std::vector<ui::Value> events() const { return harness.events(GetParam().eventChannel); }

    // The events after the first `count`.
    std::vector<ui::Value> eventsFrom(std::size_t count) const {
        // `count` must not exceed the number of recorded events.
        const auto all = events();
        return std::vector<ui::Value>(all.begin() + static_cast<std::ptrdiff_t>(count), all.end());
    }

    std::atomic<int> preparations = 0;
    PreparationStep step = [](const quorl::ProgressHandler&) {};
    testing::ChannelHarness harness;
    // Declared after `preparations`, `step` and `harness`, because makePlugin uses all three
    // during member initialisation.
    std::shared_ptr<ChannelPlugin> plugin = makePlugin();
};

// Two prepares with different locales overlap one blocked preparation. Both must get the same
// reply, only one preparation may run, and its progress (and error) must be sent once. A later
// prepare reuses loaded models (count stays 1) but retries after a failure (count becomes 2).
TEST_P(ModelPreparationTests, PreparesThatOverlapShareOnePreparationAndAreAllAnswered) {
    const struct {
        const char* name;
        bool fails;
        std::optional<ui::MethodReply> expectedReply;
        std::vector<ui::Value> expectedEvents;
        // Preparations once a further prepare has come after the shared one.
        int preparationsAfterLaterPrepare;
    } cases[] = {
        {.name = "loaded",
         .fails = false,
         .expectedReply = noValue,
         .expectedEvents = {progressEvent(0.5)},
         .preparationsAfterLaterPrepare = 1},
        {.name = "failed",
         .fails = true,
         .expectedReply = errorReply("prepare-failed", "Download failed"),
         .expectedEvents = {progressEvent(0.5), errorEvent("prepare-failed", "Download failed")},
         .preparationsAfterLaterPrepare = 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh plug-in for each case, so no models are loaded from the case before; its event
        // channel is listened to again below.
        plugin.reset();
        plugin = makePlugin();
        harness.listen(GetParam().eventChannel);
        preparations = 0;
        Gate gate;
        // The gate is captured by reference; `step` is replaced below, before the gate goes out of
        // scope.
        step = [&gate, fails = c.fails](const quorl::ProgressHandler& progress) {
            progress(quorl::DownloadProgress{.fractionCompleted = 0.5, .phase = quorl::DownloadPhase::listing()});
            gate.pass();
            if (fails) {
                throw std::runtime_error("Download failed");
            }
        };
        // Counts events already recorded, so only this case's events are compared.
        const auto eventsBefore = events().size();
        const auto first = send("prepare", prepareArguments("en-US"));
        const auto second = send("prepare", prepareArguments("fr-FR"));
        // Opened only after both sends, so the second prepare arrives while the first preparation
        // is still blocked.
        gate.open();
        harness.runUntil([&] { return first->has_value() && second->has_value(); });

        EXPECT_EQ(*first, c.expectedReply);
        EXPECT_EQ(*second, c.expectedReply);
        EXPECT_EQ(preparations, 1);
        EXPECT_EQ(eventsFrom(eventsBefore), c.expectedEvents);

        step = [](const quorl::ProgressHandler&) {};
        EXPECT_EQ(call("prepare", prepareArguments("en-US")), noValue);
        EXPECT_EQ(preparations, c.preparationsAfterLaterPrepare);
    }
}

// A preparation that sleeps until its task is cancelled. "unload" must answer, fail the pending
// prepare with a cancellation error, and send no event. A later prepare then runs a new
// preparation.
TEST_P(ModelPreparationTests, UnloadCancelsARunningPreparationAndAnswersItsPrepares) {
    std::promise<void> started;
    std::atomic<bool> cancelled = false;
    // A download that stalls until its task is cancelled.
    step = [&](const quorl::ProgressHandler&) {
        started.set_value();
        try {
            platform::core::sleepFor(std::chrono::minutes(10), platform::core::Task::current());
        } catch (const platform::core::CancellationError&) {
            cancelled = true;
            throw;
        }
    };
    const auto reply = send("prepare", prepareArguments("en-US"));
    // Waits until the preparation is running, so "unload" reaches it mid-way.
    started.get_future().wait();

    EXPECT_EQ(call("unload"), noValue);
    // The pending prepare is expected to be answered by the time the unload reply has arrived,
    // without driving the queue further.
    EXPECT_EQ(*reply, errorReply("prepare-failed", "Model preparation was cancelled by unload"));
    // The cancelled flag is set on the pool thread, so the pool's jobs are finished before the
    // flag is read.
    quorl::finishSharedPoolJobs();
    EXPECT_TRUE(cancelled);
    harness.runUntilIdle();
    // Unlike a preparation that throws on its own, a cancelled one sends no error event.
    EXPECT_TRUE(events().empty());

    step = [](const quorl::ProgressHandler&) {};
    EXPECT_EQ(call("prepare", prepareArguments("en-US")), noValue);
    EXPECT_EQ(preparations, 2);
}

// The plug-in is dropped while its preparation is blocked. Once the gate opens and the pool's jobs
// are finished, nothing may reach the main queue and the reply must stay empty.
TEST_P(ModelPreparationTests, APrepareWhosePluginIsGoneIsNeverAnswered) {
    Gate gate;
    step = [&gate](const quorl::ProgressHandler&) { gate.pass(); };
    const auto reply = send("prepare", prepareArguments("en-US"));
    plugin.reset();
    gate.open();
    quorl::finishSharedPoolJobs();
    // Not even posted: the host's main queue may have gone with the plug-in.
    EXPECT_EQ(harness.mainQueue().runUntilIdle(), 0u);
    EXPECT_FALSE(reply->has_value());
}

// Tests are named by family, for example
// "DictationPlugins/ModelPreparationTests.PreparesThatOverlap.../Parakeet".
INSTANTIATE_TEST_SUITE_P(DictationPlugins, ModelPreparationTests, ::testing::ValuesIn(families),
                         [](const ::testing::TestParamInfo<DictationFamily>& info) { return info.param.name; });

} // namespace
} // namespace mirvo
