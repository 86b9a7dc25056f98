/*
 * Tests StatusBarController, which answers "setState", "show" and "hide" on "mirvo/status_bar",
 * sets the status item's image, tooltip, title, length and menu, toggles the main panel on clicks
 * and sends menu choices as events on "mirvo/status_bar_events". The first suite uses an
 * in-process StatusBar and Application: a click sets the application's current event, clicks the
 * item and keeps any menu it opened, since the menu stays on the item only while open. The second
 * suite runs the controller over a SessionStatusBar against a tray on a private session bus and
 * checks what the tray reads there; it is skipped when no dbus-daemon is on the PATH. A last test
 * checks panel placement numbers.
 */
#include "ChannelHarness.hpp"

#include "Mirvo/MainWindow.hpp"
#include "Mirvo/PanelPlacement.hpp"
#include "Mirvo/StatusBarController.hpp"

#include "platform/desktop/Application.hpp"
#include "platform/desktop/ApplicationEvent.hpp"
#include "platform/desktop/NotificationCenter.hpp"
#include "platform/desktop/SessionStatusBar.hpp"
#include "platform/desktop/StatusItem.hpp"
#include "platform/desktop/Window.hpp"

#include "tests/support/PrivateSessionBus.hpp"
#include "tests/support/ScopedEnvironment.hpp"
#include "tests/support/StatusNotifierTray.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace mirvo {
namespace {

namespace ui = platform::ui;
namespace desktop = platform::desktop;
using desktop::ApplicationEventType;

constexpr const char* channel = "mirvo/status_bar";
constexpr const char* eventChannel = "mirvo/status_bar_events";

const ui::MethodReply noValue = ui::Value();

// Builds a rectangle from origin and size, as the desktop types take it.
desktop::Rect rect(double x, double y, double width, double height) {
    return {.origin = {.x = x, .y = y}, .size = {.width = width, .height = height}};
}

class StatusBarControllerTests : public ::testing::Test {
protected:
    // The button sits at (1000, 1400) on a 2560 by 1415 visible frame, and the panel is 400 by
    // 600; another window is added before the panel.
    StatusBarControllerTests() {
        harness.listen(eventChannel);
        auto* button = item().button();
        button->frameOnScreen = rect(1000, 1400, 24, 24);
        button->screenVisibleFrame = rect(0, 0, 2560, 1415);
        panel->setFrame(rect(0, 0, 400, 600), false);
        application.addWindow(std::make_shared<desktop::Window>(application, rect(0, 0, 100, 100)));
        application.addWindow(panel);
    }

    // The controller's own item, expected to be the first and only one on the status bar.
    desktop::StatusItem& item() const { return *statusBar->items().at(0); }
    desktop::StatusBarButton& button() const { return *item().button(); }

    void setState(ui::ValueMap state) { ASSERT_EQ(harness.call(channel, "setState", std::move(state)), noValue); }

    // A click on the item as the user makes it: the application handles that event meanwhile. The menu it
    // opens, if any, is kept in lastMenu.
    void click(ApplicationEventType type, bool controlKeyHeld = false) {
        // The current event is set only while the click runs, so the controller can read its type
        // and the control key; it is cleared after.
        application.setCurrentEvent(desktop::ApplicationEvent{.type = type, .controlKeyHeld = controlKeyHeld});
        item().click(type);
        // The menu is taken right after the click because it is detached again once queued work
        // runs.
        if (item().menu()) {
            lastMenu = item().menu();
        }
        application.setCurrentEvent(std::nullopt);
        harness.runUntilIdle();
    }

    testing::ChannelHarness harness;
    desktop::NotificationCenter notificationCenter{harness.mainQueue()};
    desktop::Application application{harness.mainQueue(), notificationCenter,
                                     desktop::Bundle{.bundleIdentifier = std::nullopt, .name = "Mirvo"}};
    // The controller is declared last, so the status bar and application it is given already
    // exist.
    std::shared_ptr<desktop::Window> panel = std::make_shared<MainWindow>(application, rect(0, 0, 400, 600));
    std::shared_ptr<desktop::StatusBar> statusBar = std::make_shared<desktop::StatusBar>();
    std::shared_ptr<desktop::Menu> lastMenu;
    std::shared_ptr<StatusBarController> controller = std::make_shared<StatusBarController>(
        harness.messenger(), StatusBarController::Services{.statusBar = statusBar, .application = &application});
};

TEST_F(StatusBarControllerTests, TheItemStartsAsAQuietMicrophoneWithItsMenuApart) {
    // At rest the item is a square template "mic" image with no menu attached, acting on both left
    // and right mouse-up.
    EXPECT_EQ(button().image,
              (desktop::SymbolImage{.symbolName = "mic", .accessibilityDescription = "Mirvo", .isTemplate = true}));
    EXPECT_EQ(button().toolTip, "Mirvo");
    EXPECT_EQ(button().title, "");
    EXPECT_EQ(item().length(), desktop::StatusItem::squareLength);
    EXPECT_EQ(item().menu(), nullptr);
    EXPECT_EQ(button().sendsActionOn,
              (std::set<ApplicationEventType>{ApplicationEventType::leftMouseUp, ApplicationEventType::rightMouseUp}));
    // Method names are matched exactly.
    EXPECT_EQ(harness.call(channel, "SetState"), ui::MethodReply(ui::NotImplemented{}));
}

TEST_F(StatusBarControllerTests, SetStateChangesOnlyWhatItNames) {
    // Each step applies to the state left by the steps before; a key absent from the map leaves
    // its setting alone.
    const struct {
        ui::Value state;
        std::string toolTip;
        std::string description;
        std::string title;
        double length;
        std::string clockEntry;
    } steps[] = {
        {ui::ValueMap{{"listening", true}}, "Mirvo is listening \u2014 hold Fn, or click to open", "Mirvo listening",
         "", desktop::StatusItem::squareLength, "Clock in"},
        {ui::ValueMap{{"clockRunning", true}, {"elapsed", "1:05"}},
         "Mirvo is listening \u2014 hold Fn, or click to open", "Mirvo listening", " 1:05",
         desktop::StatusItem::variableLength, "Clock out"},
        {ui::ValueMap{{"elapsed", ""}}, "Mirvo is listening \u2014 hold Fn, or click to open", "Mirvo listening", "",
         desktop::StatusItem::squareLength, "Clock out"},
        {ui::ValueMap{{"listening", "yes"}, {"elapsed", "2:00"}}, "Mirvo is listening \u2014 hold Fn, or click to open",
         "Mirvo listening", " 2:00", desktop::StatusItem::variableLength, "Clock out"},
        {ui::ValueMap{{"clockRunning", false}, {"listening", false}}, "Mirvo", "Mirvo", "",
         desktop::StatusItem::squareLength, "Clock in"},
        {ui::ValueMap{{"clockRunning", true}, {"elapsed", 65}}, "Mirvo", "Mirvo", "", desktop::StatusItem::squareLength,
         "Clock out"},
        {ui::ValueList{ui::Value("listening")}, "Mirvo", "Mirvo", "", desktop::StatusItem::squareLength, "Clock out"},
    };
    for (const auto& step : steps) {
        EXPECT_EQ(harness.call(channel, "setState", step.state), noValue);
        EXPECT_EQ(button().toolTip, step.toolTip);
        EXPECT_EQ(button().image->accessibilityDescription, step.description);
        EXPECT_EQ(button().title, step.title);
        // The item is variable length exactly in the steps where the title is non-empty, square
        // otherwise.
        EXPECT_EQ(item().length(), step.length);
        EXPECT_FALSE(button().contentTintColor);
        // A right click opens the menu, whose second entry names the clock action.
        click(ApplicationEventType::rightMouseUp);
        EXPECT_EQ(lastMenu->items().at(1).title, step.clockEntry);
    }
}

TEST_F(StatusBarControllerTests, TheMenuListsItsEntriesAndItsClockEntryFollowsTheClock) {
    setState({{"clockRunning", true}});
    // The menu is on the item only while it is open.
    application.setCurrentEvent(desktop::ApplicationEvent{.type = ApplicationEventType::rightMouseUp});
    button().action();
    ASSERT_NE(item().menu(), nullptr);
    EXPECT_EQ(item().menuOpenCount(), 1);
    const auto& entries = item().menu()->items();
    ASSERT_EQ(entries.size(), 5U);
    EXPECT_EQ(entries[0].title, "Dictate");
    EXPECT_EQ(entries[1].title, "Clock out");
    EXPECT_EQ(entries[2].title, "Open Mirvo on the web");
    EXPECT_TRUE(entries[3].isSeparator);
    EXPECT_EQ(entries[4].title, "Quit");
    EXPECT_EQ(entries[4].keyEquivalent, "q");
    harness.runUntilIdle();
    EXPECT_EQ(item().menu(), nullptr);
}

TEST_F(StatusBarControllerTests, MenuChoicesGoToTheSinkAtOnceAndQuitEndsTheApplication) {
    // Control with a left click opens the menu, as a right click does.
    application.setCurrentEvent(
        desktop::ApplicationEvent{.type = ApplicationEventType::leftMouseUp, .controlKeyHeld = true});
    button().action();
    const auto menu = item().menu();
    ASSERT_NE(menu, nullptr);
    for (std::size_t entry = 0; entry < 3; ++entry) {
        // The first three entries are chosen in order and become the events dictate, clock and
        // openWeb.
        menu->choose(entry);
    }
    harness.runUntilIdle();
    EXPECT_EQ(harness.events(eventChannel),
              (std::vector<ui::Value>{ui::ValueMap{{"type", "dictate"}}, ui::ValueMap{{"type", "clock"}},
                                      ui::ValueMap{{"type", "openWeb"}}}));
    // After the channel is cancelled a choice sends nothing, so the count stays at 3.
    harness.cancel(eventChannel);
    menu->choose(0);
    harness.runUntilIdle();
    EXPECT_EQ(harness.events(eventChannel).size(), 3U);
    EXPECT_FALSE(application.isTerminated());
    // Quit terminates the application at once, without the queue being run.
    menu->choose(4);
    EXPECT_TRUE(application.isTerminated());
}

TEST_F(StatusBarControllerTests, LeftClicksTogglePanelAndTheMenuDoesNotStayOnTheItem) {
    click(ApplicationEventType::leftMouseUp);
    // The panel starts visible, so the first left click hides it and the second shows it again,
    // activating the application once.
    EXPECT_FALSE(panel->isVisible());
    click(ApplicationEventType::leftMouseUp);
    EXPECT_TRUE(panel->isVisible());
    EXPECT_EQ(application.userActivations(), 1);
    // 812 is the button's centre 1012 minus half the panel width, 200; 794 is the button's bottom
    // 1400 less the panel height 600 and a further 6.
    EXPECT_EQ(panel->frame().origin, (desktop::Point{.x = 812, .y = 794}));

    // With control held the click opens the menu instead of toggling the panel, and the menu is
    // not left on the item.
    click(ApplicationEventType::leftMouseUp, true);
    EXPECT_EQ(item().menuOpenCount(), 1);
    EXPECT_TRUE(panel->isVisible());
    EXPECT_EQ(item().menu(), nullptr);
    click(ApplicationEventType::leftMouseUp);
    EXPECT_FALSE(panel->isVisible());
    EXPECT_EQ(item().menuOpenCount(), 1);
}

TEST_F(StatusBarControllerTests, ShowAndHideMoveThePanelAndAlwaysReplyNoValue) {
    EXPECT_EQ(harness.call(channel, "hide"), noValue);
    EXPECT_FALSE(panel->isVisible());
    EXPECT_EQ(harness.call(channel, "show"), noValue);
    EXPECT_TRUE(panel->isVisible());
    // Show keeps the panel at its 400 by 600 size.
    EXPECT_EQ(panel->frame().size, (desktop::Size{.width = 400, .height = 600}));

    // Even with the panel closed, show and hide still answer no value.
    application.closeWindow(*panel);
    EXPECT_EQ(harness.call(channel, "show"), noValue);
    EXPECT_EQ(harness.call(channel, "hide"), noValue);
}

// The controller's item in a tray of the session bus, as a desktop shows it.
class StatusBarTrayTests : public ::testing::Test {
protected:
    void SetUp() override {
        // Skips the suite, before any bus is started, when dbus-daemon cannot be found.
        if (!testsupport::PrivateSessionBus::binary()) {
            GTEST_SKIP() << "no dbus-daemon on the PATH (scripts/install-deps installs it)";
        }
        // The tray exists only after the skip check, hence the optional.
        tray.emplace();
        // The session bus address and the tray's watcher role are in place before the controller's
        // SessionStatusBar is built; the test then waits for its registration and keeps the
        // service name.
        environment.set("DBUS_SESSION_BUS_ADDRESS", tray->busAddress());
        tray->becomeWatcher();
        application.addWindow(panel);
        controller = std::make_shared<StatusBarController>(
            harness.messenger(), StatusBarController::Services{.statusBar = std::make_shared<desktop::SessionStatusBar>(
                                                                   harness.mainQueue(), "Mirvo"),
                                                               .application = &application});
        harness.listen(eventChannel);
        ASSERT_TRUE(tray->waitFor([&] { return !tray->registrations().empty(); }));
        service = tray->registrations().front();
    }

    std::string itemProperty(const std::string& name) {
        return tray->property(service, "/StatusNotifierItem", "org.kde.StatusNotifierItem", name);
    }
    std::vector<std::string> menuLabels() {
        return testsupport::StatusNotifierTray::labels(tray->menuLayout(service, "/MenuBar").second);
    }
    void setState(ui::ValueMap state) { ASSERT_EQ(harness.call(channel, "setState", std::move(state)), noValue); }
    void clickMenuEntry(std::int32_t id) {
        // The tray returns an empty string when the click succeeds.
        ASSERT_EQ(tray->clickMenuEntry(service, "/MenuBar", id), "");
        harness.runUntilIdle();
    }

    std::optional<testsupport::StatusNotifierTray> tray;
    testsupport::ScopedEnvironment environment;
    testing::ChannelHarness harness;
    desktop::NotificationCenter notificationCenter{harness.mainQueue()};
    desktop::Application application{harness.mainQueue(), notificationCenter,
                                     desktop::Bundle{.bundleIdentifier = std::nullopt, .name = "Mirvo"}};
    std::shared_ptr<desktop::Window> panel = std::make_shared<MainWindow>(application, rect(0, 0, 400, 600));
    std::shared_ptr<StatusBarController> controller;
    std::string service;
};

TEST_F(StatusBarTrayTests, TheTrayFollowsTheStateTheInterfaceLayerSets) {
    EXPECT_EQ(itemProperty("Title"), "Mirvo");
    EXPECT_EQ(tray->toolTipTitle(service), "Mirvo");
    EXPECT_EQ(itemProperty("IconName"), "audio-input-microphone");
    // Over the bus the separator reads as "-".
    EXPECT_EQ(menuLabels(), (std::vector<std::string>{"Dictate", "Clock in", "Open Mirvo on the web", "-", "Quit"}));

    tray->clearSignals();
    // One call changing title, tooltip and clock entry; the tray is expected to see NewTitle,
    // NewToolTip and ItemsPropertiesUpdated in that order, so the test waits for the last.
    setState({{"listening", true}, {"clockRunning", true}, {"elapsed", "1:05"}});
    ASSERT_TRUE(tray->waitFor([&] {
        const auto& signals = tray->signals();
        return std::find(signals.begin(), signals.end(), "ItemsPropertiesUpdated") != signals.end();
    }));
    EXPECT_EQ(tray->signals(), (std::vector<std::string>{"NewTitle", "NewToolTip", "ItemsPropertiesUpdated"}));
    // The tray title is the elapsed text without the leading space the button title gets.
    EXPECT_EQ(itemProperty("Title"), "1:05");
    EXPECT_EQ(tray->toolTipTitle(service), "Mirvo is listening \u2014 hold Fn, or click to open");
    EXPECT_EQ(menuLabels()[1], "Clock out");

    setState({{"clockRunning", false}, {"listening", false}});
    ASSERT_TRUE(tray->waitFor([&] { return tray->toolTipTitle(service) == "Mirvo"; }));
    EXPECT_EQ(itemProperty("Title"), "Mirvo");
    EXPECT_EQ(menuLabels()[1], "Clock in");
}

TEST_F(StatusBarTrayTests, ClicksInTheTrayToggleThePanelAndMenuChoicesBecomeEvents) {
    // Activating the item toggles the panel as a left click does: first hidden, then shown with
    // one activation.
    ASSERT_EQ(tray->activate(service), "");
    harness.runUntilIdle();
    EXPECT_FALSE(panel->isVisible());
    ASSERT_EQ(tray->activate(service), "");
    harness.runUntilIdle();
    EXPECT_TRUE(panel->isVisible());
    EXPECT_EQ(application.userActivations(), 1);

    // Menu ids start at 1, unlike the menu indices 0 to 4; id 4 is the separator and sends no
    // event.
    for (std::int32_t id = 1; id <= 4; ++id) {
        clickMenuEntry(id);
    }
    EXPECT_EQ(harness.events(eventChannel),
              (std::vector<ui::Value>{ui::ValueMap{{"type", "dictate"}}, ui::ValueMap{{"type", "clock"}},
                                      ui::ValueMap{{"type", "openWeb"}}}));
    EXPECT_FALSE(application.isTerminated());
    // Id 5 is Quit, which terminates the application.
    clickMenuEntry(5);
    EXPECT_TRUE(application.isTerminated());
}

TEST(PanelPlacementTests, ThePanelHangsUnderTheItemInsideTheVisibleFrame) {
    // A 1440 by 875 visible frame for the cases that have a screen.
    const auto visible = rect(0, 0, 1440, 875);
    const struct {
        const char* name;
        desktop::Rect button;
        desktop::Size panel;
        std::optional<desktop::Rect> visibleFrame;
        desktop::Point origin;
    } cases[] = {
        {"centred under the item", rect(700, 876, 24, 24), {400, 600}, visible, {512, 270}},
        {"near the right edge", rect(1400, 876, 24, 24), {400, 600}, visible, {1034, 270}},
        {"near the left edge", rect(10, 876, 24, 24), {400, 600}, visible, {6, 270}},
        {"taller than the room below", rect(700, 876, 24, 24), {400, 900}, visible, {512, 906}},
        {"wider than the frame", rect(700, 876, 24, 24), {1500, 600}, visible, {-66, 270}},
        {"without a screen", rect(1400, 876, 24, 24), {400, 900}, std::nullopt, {1212, -30}},
    };
    for (const auto& example : cases) {
        EXPECT_EQ(panelOrigin(example.button, example.panel, example.visibleFrame), example.origin) << example.name;
    }
}

} // namespace
} // namespace mirvo
