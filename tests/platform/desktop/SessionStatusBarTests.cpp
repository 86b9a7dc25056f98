/*
 * Drives a status item through a private session bus, where a test tray acts as the
 * status-notifier watcher and the menu host, and checks what the tray reads, the signals it
 * receives and the lines the item logs. SetUp points DBUS_SESSION_BUS_ADDRESS at the tray's bus
 * before any test builds the bar, so the bar connects there. makeItem then builds the item and its
 * menu and displays them. Clicks and menu choices sent from the tray take effect only once the
 * test runs the main queue. The last two tests use no fixture and check the single log line
 * written when no bus can be reached.
 */
#include "platform/core/MainQueue.hpp"
#include "platform/desktop/Menu.hpp"
#include "platform/desktop/SessionStatusBar.hpp"
#include "platform/desktop/StatusItem.hpp"

#include "tests/support/PrivateSessionBus.hpp"
#include "tests/support/RecordingLogSink.hpp"
#include "tests/support/ScopedEnvironment.hpp"
#include "tests/support/StatusNotifierTray.hpp"
#include "tests/support/TemporaryFolder.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace platform::desktop {
namespace {

using testsupport::StatusNotifierTray;

constexpr const char* itemPath = "/StatusNotifierItem";
constexpr const char* itemInterface = "org.kde.StatusNotifierItem";
constexpr const char* menuPath = "/MenuBar";
// Compared verbatim with the log, and counted, because the item writes it each time it finds no
// watcher.
constexpr const char* noWatcher =
    "Status item: no status-notifier watcher on the session bus; the item stays in process until one appears";

// Plays the host's controller: a microphone item with a menu, whose clicks and choices it records.
class SessionStatusBarTests : public ::testing::Test {
protected:
    void SetUp() override {
        if (!testsupport::PrivateSessionBus::binary()) {
            GTEST_SKIP() << "no dbus-daemon on the PATH (scripts/install-deps installs it)";
        }
        // The tray is made first because the environment variable takes its bus address.
        tray.emplace();
        environment.set("DBUS_SESSION_BUS_ADDRESS", tray->busAddress());
    }

    // Each call replaces the bar, item and menu the fixture holds, so a test calls it once, after
    // becomeWatcher except where the watcher comes later.
    void makeItem() {
        statusBar = std::make_shared<SessionStatusBar>(mainQueue, "Mirvo");
        item = statusBar->statusItem(StatusItem::variableLength);
        auto& button = *item->button();
        button.image = SymbolImage{.symbolName = "mic", .accessibilityDescription = "Mirvo", .isTemplate = true};
        button.toolTip = "Mirvo";
        // Every action appends to chosen, so tests compare both which actions ran and in what
        // order.
        button.action = [this] { chosen.emplace_back("click"); };
        menu = std::make_shared<Menu>();
        // Clock_in carries an underscore so the layout can show how the menu escapes it.
        for (const auto* title : {"Dictate", "Clock_in"}) {
            menu->addItem({.title = title, .action = [this, title] { chosen.emplace_back(title); }});
        }
        menu->addItem(MenuItem::separator());
        // Quit starts disabled, so its entry cannot be chosen until a test enables it and displays
        // again.
        menu->addItem({.title = "Quit", .action = [this] { chosen.emplace_back("Quit"); }, .isEnabled = false});
        item->setContextMenu(menu);
        item->display();
    }

    // With pid 1234 this gives "org.kde.StatusNotifierItem-1234-", the prefix the registered bus
    // name must start with.
    std::string service() const { return "org.kde.StatusNotifierItem-" + std::to_string(::getpid()) + "-"; }
    std::string itemProperty(const std::string& name) {
        // Reads from the newest registration, so after the item registers again the current one
        // answers.
        return tray->property(tray->registrations().back(), itemPath, itemInterface, name);
    }
    StatusNotifierTray::MenuNode layout() { return tray->menuLayout(tray->registrations().back(), menuPath).second; }
    bool signalled(const std::string& member) const {
        return std::count(tray->signals().begin(), tray->signals().end(), member) > 0;
    }
    // Returns a count rather than a bool, so the watcher test can see a line logged once per lost
    // watcher and no more.
    std::size_t logged(const std::string& line) const {
        const auto messages = log.messages();
        return static_cast<std::size_t>(std::count(messages.begin(), messages.end(), line));
    }

    // Members are destroyed in reverse order, so the menu, item and bar go before the main queue,
    // the tray and the log sink.
    testsupport::RecordingLogSink log;
    testsupport::ScopedEnvironment environment;
    std::optional<StatusNotifierTray> tray;
    core::MainQueue mainQueue;
    std::shared_ptr<SessionStatusBar> statusBar;
    std::shared_ptr<StatusItem> item;
    std::shared_ptr<Menu> menu;
    std::vector<std::string> chosen;
};

TEST_F(SessionStatusBarTests, TheItemRegistersAndShowsItsPropertiesAndMenuToTheTray) {
    tray->becomeWatcher();
    makeItem();
    ASSERT_TRUE(tray->waitFor([&] { return !tray->registrations().empty(); }));
    const auto name = tray->registrations().front();
    // rfind at position 0 matches only when the name starts with the prefix.
    EXPECT_EQ(name.rfind(service(), 0), 0U) << name;
    ASSERT_TRUE(tray->waitFor([&] { return logged("Status item: shown by the session's status-notifier watcher"); }));

    // The symbol "mic" is expected to reach the tray as the icon name "audio-input-microphone".
    const std::pair<const char*, const char*> properties[] = {
        {"Category", "ApplicationStatus"},      {"Id", "Mirvo"},         {"Title", "Mirvo"}, {"Status", "Active"},
        {"IconName", "audio-input-microphone"}, {"ItemIsMenu", "false"}, {"Menu", menuPath},
    };
    for (const auto& [property, value] : properties) {
        EXPECT_EQ(itemProperty(property), value) << property;
    }
    EXPECT_EQ(tray->toolTipTitle(name), "Mirvo");
    const auto pixmaps = tray->iconPixmaps(name);
    ASSERT_EQ(pixmaps.size(), 4U);
    for (const auto& pixmap : pixmaps) {
        // Four bytes per pixel, so a 16 by 16 pixmap holds 1024 bytes.
        ASSERT_EQ(pixmap.argb.size(), static_cast<std::size_t>(pixmap.width * pixmap.height * 4));
        // Byte 0 is the alpha of the top-left pixel in ARGB order.
        EXPECT_EQ(pixmap.argb[0], 0) << "a transparent corner at " << pixmap.width;
        // The alpha byte of the pixel a quarter of the way down, in the middle column: for 16 by
        // 16 it is (4 * 16 + 8) * 4 = 288.
        const auto centre = static_cast<std::size_t>((pixmap.height / 4 * pixmap.width + pixmap.width / 2) * 4);
        EXPECT_EQ(pixmap.argb[centre], 255) << "an opaque capsule at " << pixmap.width;
    }
    EXPECT_EQ(tray->property(name, menuPath, "com.canonical.dbusmenu", "Version"), "3");

    const auto root = layout();
    EXPECT_EQ(root.id, 0);
    EXPECT_EQ(root.properties.at("children-display"), "submenu");
    ASSERT_EQ(root.children.size(), 4U);
    // Under the dbusmenu convention a single underscore marks an access key, so the label doubles
    // it to keep it literal.
    EXPECT_EQ(StatusNotifierTray::labels(root), (std::vector<std::string>{"Dictate", "Clock__in", "-", "Quit"}));
    EXPECT_EQ(root.children[1].properties,
              (std::map<std::string, std::string>{{"label", "Clock__in"}, {"enabled", "true"}, {"visible", "true"}}));
    EXPECT_EQ(root.children[2].properties,
              (std::map<std::string, std::string>{{"type", "separator"}, {"visible", "true"}}));
    EXPECT_EQ(root.children[3].properties.at("enabled"), "false");
    // Entries are numbered from 1 in menu order with the separator counted, which gives Quit the
    // id 4.
    EXPECT_EQ(root.children[3].id, 4);

    // Both the bar and the item must be dropped before the item leaves the bus.
    statusBar.reset();
    item.reset();
    EXPECT_TRUE(tray->waitFor([&] { return !tray->hasOwner(name); })) << "the item leaves the bus with its bar";
}

TEST_F(SessionStatusBarTests, WhatTheControllerChangesIsSignalledAndReadAnew) {
    tray->becomeWatcher();
    makeItem();
    ASSERT_TRUE(tray->waitFor([&] { return !tray->registrations().empty(); }));
    // The revision is kept so the later layout change can be shown to raise it.
    const auto [firstRevision, firstLayout] = tray->menuLayout(tray->registrations().back(), menuPath);

    tray->clearSignals();
    auto& button = *item->button();
    // The leading space is expected to be trimmed from the Title the tray reads.
    button.title = " 1:05";
    button.toolTip = "Mirvo is listening";
    menu->items()[1].title = "Clock out";
    menu->items()[0].isChecked = true;
    menu->items()[3].isEnabled = true;
    item->display();
    // The menu's signal comes last.
    ASSERT_TRUE(tray->waitFor([&] { return signalled("ItemsPropertiesUpdated"); }));
    EXPECT_TRUE(signalled("NewTitle"));
    EXPECT_TRUE(signalled("NewToolTip"));
    // The image is untouched in this round, so no icon signal may come.
    EXPECT_FALSE(signalled("NewIcon"));
    // Labels, checks and enabling change properties of the same four entries, so the layout keeps
    // its shape.
    EXPECT_FALSE(signalled("LayoutUpdated"));
    EXPECT_EQ(itemProperty("Title"), "1:05");
    EXPECT_EQ(tray->toolTipTitle(tray->registrations().back()), "Mirvo is listening");
    auto root = layout();
    EXPECT_EQ(StatusNotifierTray::labels(root), (std::vector<std::string>{"Dictate", "Clock out", "-", "Quit"}));
    EXPECT_EQ(root.children[0].properties.at("toggle-type"), "checkmark");
    EXPECT_EQ(root.children[0].properties.at("toggle-state"), "1");
    EXPECT_EQ(root.children[3].properties.at("enabled"), "true");

    // This round adds an entry, which changes the layout's shape and the icon.
    tray->clearSignals();
    menu->items()[0].isChecked = false;
    menu->items()[3].isHidden = true;
    button.image->symbolName = "mic.fill";
    menu->addItem({.title = "Help"});
    item->display();
    ASSERT_TRUE(tray->waitFor([&] { return signalled("LayoutUpdated"); }));
    EXPECT_TRUE(signalled("NewIcon"));
    const auto [revision, changed] = tray->menuLayout(tray->registrations().back(), menuPath);
    EXPECT_GT(revision, firstRevision);
    EXPECT_EQ(StatusNotifierTray::labels(changed),
              (std::vector<std::string>{"Dictate", "Clock out", "-", "Quit", "Help"}));
    // An unchecked entry drops toggle-type altogether rather than reporting a state of 0.
    EXPECT_FALSE(changed.children[0].properties.contains("toggle-type"));
    EXPECT_EQ(changed.children[3].properties.at("visible"), "false");
    EXPECT_EQ(itemProperty("IconName"), "mic.fill");
}

TEST_F(SessionStatusBarTests, ClicksAndMenuChoicesReachTheItemOnTheMainQueue) {
    tray->becomeWatcher();
    makeItem();
    ASSERT_TRUE(tray->waitFor([&] { return !tray->registrations().empty(); }));
    const auto name = tray->registrations().back();

    // An empty string means the call returned no D-Bus error.
    EXPECT_EQ(tray->activate(name), "");
    EXPECT_TRUE(chosen.empty()) << "nothing runs off the main queue";
    mainQueue.runUntilIdle();
    EXPECT_EQ(chosen, (std::vector<std::string>{"click"}));

    // The separator and the disabled Quit cannot be chosen.
    chosen.clear();
    // Ids 1 to 4 are Dictate, Clock_in, the separator and the disabled Quit.
    for (std::int32_t id = 1; id <= 4; ++id) {
        EXPECT_EQ(tray->clickMenuEntry(name, menuPath, id), "") << id;
        mainQueue.runUntilIdle();
    }
    EXPECT_EQ(chosen, (std::vector<std::string>{"Dictate", "Clock_in"}));
    // No entry has id 9, so the call fails instead of being ignored.
    EXPECT_EQ(tray->clickMenuEntry(name, menuPath, 9), "org.freedesktop.DBus.Error.InvalidArgs");

    menu->items()[3].isEnabled = true;
    // Enabling Quit has effect only after display publishes it.
    item->display();
    EXPECT_EQ(tray->clickMenuEntry(name, menuPath, 4), "");
    mainQueue.runUntilIdle();
    EXPECT_EQ(chosen.back(), "Quit");
}

TEST_F(SessionStatusBarTests, AWatcherThatComesLaterGetsTheItemAndOneThatLeavesIsLoggedOnce) {
    makeItem();
    // With no watcher yet, the item logs once and keeps running.
    ASSERT_TRUE(tray->waitFor([&] { return logged(noWatcher) == 1; }));
    EXPECT_TRUE(item->button()) << "the item stays in process";

    tray->becomeWatcher();
    ASSERT_TRUE(tray->waitFor([&] { return tray->registrations().size() == 1; }));
    tray->stopWatching();
    ASSERT_TRUE(tray->waitFor([&] { return logged(noWatcher) == 2; }));
    item->button()->toolTip = "changed while no tray shows it";
    // The change is made while no watcher shows the item; the tooltip check after re-registration
    // proves it was kept.
    item->display();

    tray->becomeWatcher();
    ASSERT_TRUE(tray->waitFor([&] { return tray->registrations().size() == 2; }));
    // The item registers again under the same bus name.
    EXPECT_EQ(tray->registrations()[0], tray->registrations()[1]);
    EXPECT_EQ(tray->toolTipTitle(tray->registrations().back()), "changed while no tray shows it");
    EXPECT_EQ(logged(noWatcher), 2U);
    EXPECT_EQ(logged("Status item: shown by the session's status-notifier watcher"), 2U);
}

TEST_F(SessionStatusBarTests, AnItemWhoseBusGoesAwayStaysInProcessAndSaysSo) {
    tray->becomeWatcher();
    makeItem();
    ASSERT_TRUE(tray->waitFor([&] { return !tray->registrations().empty(); }));

    // Destroying the tray closes the private bus under the item's connection.
    tray.reset();
    const std::string lost = "Status item: the session bus closed the connection; the item stays in process";
    // Polls for up to 3000 × 10 ms, about 30 seconds.
    for (int attempt = 0; attempt < 3000 && logged(lost) == 0; ++attempt) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(logged(lost), 1U);
    item->button()->toolTip = "changed after the bus went away";
    item->display();
    // With the bus gone, the click runs the action at once, without the main queue.
    item->click(ApplicationEventType::leftMouseUp);
    EXPECT_EQ(chosen, (std::vector<std::string>{"click"}));
}

TEST(SessionStatusBarWithoutBusTests, TheItemStaysInProcessAndSaysSoOnce) {
    testsupport::RecordingLogSink log;
    testsupport::TemporaryFolder folder;
    testsupport::ScopedEnvironment environment;
    // Names a socket in an empty temporary folder, so connecting fails with "No such file or
    // directory".
    environment.set("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (folder.path() / "nothing").string());
    core::MainQueue mainQueue;
    SessionStatusBar statusBar(mainQueue, "Mirvo");

    const auto item = statusBar.statusItem(StatusItem::squareLength);
    int clicks = 0;
    item->button()->action = [&clicks] { ++clicks; };
    Menu menu;
    menu.addItem({.title = "Disabled", .action = [&clicks] { ++clicks; }, .isEnabled = false});
    menu.addItem({.title = "Hidden", .action = [&clicks] { ++clicks; }, .isHidden = true});
    item->display();
    item->click(ApplicationEventType::leftMouseUp);
    // Entry 0 is disabled and entry 1 hidden, so neither choice runs its action.
    menu.choose(0);
    menu.choose(1);

    EXPECT_EQ(clicks, 1) << "only the click; entries that cannot be chosen do nothing";
    EXPECT_EQ(statusBar.items().size(), 1U);
    // Exactly one line, even though display, click and both choices came after the failure.
    EXPECT_EQ(log.messages(), (std::vector<std::string>{"Status item: Cannot connect to the session bus: No such file "
                                                        "or directory; the item stays in process"}));
}

TEST(SessionStatusBarWithoutBusTests, ASessionWithoutAnyBusAddressIsNamedForWhatItLacks) {
    testsupport::RecordingLogSink log;
    testsupport::ScopedEnvironment environment;
    // With both variables unset there is no address to connect to.
    environment.set("DBUS_SESSION_BUS_ADDRESS", std::nullopt).set("XDG_RUNTIME_DIR", std::nullopt);
    core::MainQueue mainQueue;
    SessionStatusBar statusBar(mainQueue, "Mirvo");

    statusBar.statusItem(StatusItem::squareLength)->display();

    EXPECT_EQ(log.messages(), (std::vector<std::string>{"Status item: Cannot connect to the session bus: neither "
                                                        "DBUS_SESSION_BUS_ADDRESS nor XDG_RUNTIME_DIR is set; the "
                                                        "item stays in process"}));
}

} // namespace
} // namespace platform::desktop
