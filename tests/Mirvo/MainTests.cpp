/*
 * Runs the built host executable as a child process and checks what it prints, what it leaves in
 * the runtime folder and how it exits. Each test points XDG_RUNTIME_DIR at a temporary folder, so
 * the bridge socket is expected at "<runtime>/mirvo/bridge.sock". It then starts one or more
 * HostProcess instances, waits for given lines in their output, and ends them with SIGTERM or
 * through the tray's Quit entry. The environment is always set before any HostProcess is
 * constructed. Tests that need Xvfb or dbus-daemon skip when the binary is not on the PATH.
 */
#include "tests/Mirvo/HostProcess.hpp"
#include "tests/Mirvo/InterfaceLayer.hpp"
#include "tests/support/PrivateSessionBus.hpp"
#include "tests/support/ScopedEnvironment.hpp"
#include "tests/support/StatusNotifierTray.hpp"
#include "tests/support/TemporaryFolder.hpp"
#include "tests/support/XvfbServer.hpp"

#include <gtest/gtest.h>

#include <signal.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace {

using mirvotest::HostProcess;
using nlohmann::json;

// An empty part always matches, because find returns 0 for it.
bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Counts matches that do not overlap, because each search resumes past the end of the last match:
// "aaaa" with "aa" gives 2.
std::size_t occurrences(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) {
        ++count;
    }
    return count;
}

TEST(MainTests, ASecondCopyHandsOverToTheFirstAndEndsWithoutRegisteringAnything) {
    testsupport::TemporaryFolder runtime;
    testsupport::ScopedEnvironment environment;
    environment.set("XDG_RUNTIME_DIR", runtime.path().string());

    // The second copy starts only after the first reports its bridge, so the first is already
    // running when the second looks for it.
    HostProcess first(MIRVO_EXECUTABLE);
    const auto bridge = runtime.path() / "mirvo" / "bridge.sock";
    ASSERT_TRUE(first.waitForOutput("Mirvo: interface bridge listening on " + bridge.string() + "\n"))
        << first.output();
    EXPECT_TRUE(contains(first.output(), "Mirvo: DictationCuesPlugin registered (windows=1)\n"));

    HostProcess second(MIRVO_EXECUTABLE);
    EXPECT_EQ(second.waitForExit(), 0) << second.output();
    EXPECT_TRUE(contains(second.output(), "Mirvo: another instance is already running (pid " +
                                              std::to_string(first.pid()) + "); handing over\n"))
        << second.output();
    // Matches any registration line, such as the "DictationCuesPlugin registered" line the first
    // copy printed.
    EXPECT_FALSE(contains(second.output(), "registered")) << second.output();
    EXPECT_FALSE(contains(second.output(), "interface bridge")) << second.output();
    // The first copy reports the handover only after the second has asked for it.
    EXPECT_TRUE(first.waitForOutput("Mirvo: activated by another instance (windows=1)\n")) << first.output();

    first.signal(SIGTERM);
    EXPECT_EQ(first.waitForExit(), 0) << first.output();
    EXPECT_TRUE(contains(first.output(), "Mirvo: received SIGTERM, shutting down\n")) << first.output();
}

// In a runtime folder shared with other users, a "mirvo" folder that is not this user's own private folder
// could hand the socket to someone else: the bridge is not started in it.
TEST(MainTests, TheBridgeRefusesAMirvoFolderThatIsNotPrivateToTheUser) {
    // The second folder is the target of a symlink planted as "<runtime>/mirvo", so that path
    // resolves outside the runtime folder.
    testsupport::TemporaryFolder runtime;
    testsupport::TemporaryFolder elsewhere;
    testsupport::ScopedEnvironment environment;
    environment.set("XDG_RUNTIME_DIR", runtime.path().string());
    const auto planted = runtime.path() / "mirvo";
    std::filesystem::create_directory_symlink(elsewhere.path(), planted);

    HostProcess host(MIRVO_EXECUTABLE);
    ASSERT_TRUE(host.waitForOutput("Mirvo: interface bridge not started: The runtime folder " + planted.string() +
                                   " is not a private folder of this user: Operation not permitted\n"))
        << host.output();
    // The refusal must leave no socket in the folder the link points to, and the host must still
    // run until SIGTERM and exit with 0.
    EXPECT_FALSE(std::filesystem::exists(elsewhere.path() / "bridge.sock"));
    host.signal(SIGTERM);
    EXPECT_EQ(host.waitForExit(), 0) << host.output();
}

// Takes the X display away while the host holds the X keyboard. The loss must be reported once,
// the bridge must keep answering, and the socket must be removed on exit.
TEST(MainTests, AHostWhoseXDisplayGoesAwayKeepsServingWithTheInProcessKeyboardAndEndsCleanly) {
    if (!testsupport::XvfbServer::binary()) {
        GTEST_SKIP() << "no Xvfb binary on the PATH (scripts/install-deps installs it)";
    }
    testsupport::TemporaryFolder runtime;
    // Held in an optional built in place, so the server can be reset in the middle of the test to
    // close the display.
    std::optional<testsupport::XvfbServer> server(std::in_place);
    testsupport::ScopedEnvironment environment;
    environment.set("XDG_RUNTIME_DIR", runtime.path().string())
        .set("DISPLAY", server->display())
        .set("MIRVO_KEYBOARD", "x11");
    const auto bridge = runtime.path() / "mirvo" / "bridge.sock";

    HostProcess host(MIRVO_EXECUTABLE);
    ASSERT_TRUE(host.waitForOutput("Mirvo: interface bridge listening on ")) << host.output();
    mirvotest::InterfaceLayer ui(bridge);
    // The hotkey is started before the display goes, so the X keyboard is in use when the
    // connection drops.
    ASSERT_EQ(ui.call("mirvo/hotkey", "start"), json({{"result", true}})) << host.output();

    server.reset();
    const std::string dropped = "Keyboard session: the X display closed the connection; the keyboard stays in process "
                                "until the host is restarted\n";
    ASSERT_TRUE(host.waitForOutput(dropped)) << host.output();
    EXPECT_EQ(ui.call("mirvo/insert_text", "insert", {{"text", "still here"}}), json({{"result", true}}));
    EXPECT_EQ(ui.call("mirvo/hotkey", "stop"), json({{"result", nullptr}}));
    EXPECT_EQ(ui.call("mirvo/hotkey", "start"), json({{"result", true}}));

    host.signal(SIGTERM);
    EXPECT_EQ(host.waitForExit(), 0) << host.output();
    // Exactly one report, even though the hotkey was stopped and started again after the drop.
    EXPECT_EQ(occurrences(host.output(), dropped), 1U) << host.output();
    EXPECT_FALSE(std::filesystem::exists(bridge));
}

// Uses a private session bus on which the test's tray is the status-notifier watcher. The host's
// item must register under a name that carries the host's pid, expose its properties and menu, and
// quit when the menu's last entry is clicked.
TEST(MainTests, TheHostsItemIsInTheSessionsTrayAndItsQuitEntryEndsTheHost) {
    if (!testsupport::PrivateSessionBus::binary()) {
        GTEST_SKIP() << "no dbus-daemon on the PATH (scripts/install-deps installs it)";
    }
    testsupport::TemporaryFolder runtime;
    testsupport::StatusNotifierTray tray;
    tray.becomeWatcher();
    testsupport::ScopedEnvironment environment;
    environment.set("XDG_RUNTIME_DIR", runtime.path().string()).set("DBUS_SESSION_BUS_ADDRESS", tray.busAddress());

    HostProcess host(MIRVO_EXECUTABLE);
    ASSERT_TRUE(tray.waitFor([&] { return !tray.registrations().empty(); })) << host.output();
    const auto service = tray.registrations().front();
    EXPECT_EQ(service, "org.kde.StatusNotifierItem-" + std::to_string(host.pid()) + "-1");
    const auto property = [&](const std::string& name) {
        return tray.property(service, "/StatusNotifierItem", "org.kde.StatusNotifierItem", name);
    };
    EXPECT_EQ(property("Id"), "Mirvo");
    EXPECT_EQ(property("Title"), "Mirvo");
    EXPECT_EQ(property("IconName"), "audio-input-microphone");
    EXPECT_EQ(tray.toolTipTitle(service), "Mirvo");
    EXPECT_FALSE(tray.iconPixmaps(service).empty());
    // The "Menu" property gives the object path whose layout is read; the separator shows up as
    // the label "-".
    const auto [revision, menu] = tray.menuLayout(service, property("Menu"));
    ASSERT_EQ(testsupport::StatusNotifierTray::labels(menu),
              (std::vector<std::string>{"Dictate", "Clock in", "Open Mirvo on the web", "-", "Quit"}));

    // The last child is "Quit", as the labels assertion just above establishes; an empty string is
    // the expected result of the click.
    EXPECT_EQ(tray.clickMenuEntry(service, "/MenuBar", menu.children.back().id), "");
    EXPECT_EQ(host.waitForExit(), 0) << host.output();
    EXPECT_TRUE(contains(host.output(), "Status item: shown by the session's status-notifier watcher\n"))
        << host.output();
    // Once the host has exited, nothing owns the item's bus name any more.
    EXPECT_FALSE(tray.hasOwner(service));
}

} // namespace
