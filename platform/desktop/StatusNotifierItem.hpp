#pragma once

#include "platform/desktop/DBusMenuExporter.hpp"
#include "platform/desktop/SymbolPixmaps.hpp"

#include <systemd/sd-bus.h>

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform::core {
class MainQueue;
}

namespace platform::desktop {

class SessionBus;

// What the desktop's tray shows of a status item.
struct StatusNotifierItemState {
    // The item's name, or the text it shows beside its icon.
    std::string title = {};
    // "Passive", "Active" or "NeedsAttention".
    std::string status = {};
    // A name of the icon theme; the pixmaps stand in where the theme lacks it.
    std::string iconName = {};
    std::vector<IconPixmap> iconPixmaps = {};
    std::string toolTip = {};
    std::vector<DBusMenuEntry> menu = {};
    bool operator==(const StatusNotifierItemState&) const = default;
};

// A status item in the desktop session's tray: the org.kde.StatusNotifierItem object at /StatusNotifierItem
// with its menu at /MenuBar (com.canonical.dbusmenu), on a session-bus connection of its own that owns the name
// "org.kde.StatusNotifierItem-<pid>-<n>". Once it has a state to show, it registers that name with the
// status-notifier watcher, whose host draws the item; it registers again whenever a watcher appears. While no
// watcher has it (none on the bus, the watcher left, or the bus closed the connection) the item is only in
// process, which is logged once each time it happens. Clicks and menu choices reach the handlers as jobs on the
// main queue.
class StatusNotifierItem {
public:
    struct Options {
        core::MainQueue& mainQueue;
        // The application's name, constant across sessions.
        std::string id;
        // The user clicked the item (primary activation).
        std::function<void()> activate;
        // The user chose the menu entry at the index.
        std::function<void(std::size_t)> chooseMenuEntry;
    };

    static constexpr const char* objectPath = "/StatusNotifierItem";
    static constexpr const char* menuPath = "/MenuBar";

    // Connects to the session bus; throws core::SystemError when it cannot be reached.
    explicit StatusNotifierItem(Options options);
    StatusNotifierItem(const StatusNotifierItem&) = delete;
    StatusNotifierItem& operator=(const StatusNotifierItem&) = delete;
    // Leaves the tray: the connection closes, which the watcher sees as the item's name going away.
    ~StatusNotifierItem();

    // The bus name the item registers.
    const std::string& serviceName() const { return serviceName_; }

    // From any thread: the tray shows `state` and is told what changed.
    void show(StatusNotifierItemState state);

private:
    // Of the bus thread.
    void apply(StatusNotifierItemState state);
    void announceChanges(const StatusNotifierItemState& before) const;
    void registerWithWatcher();
    void setInTray(bool inTray);
    void loseBus() const;

    static int onRegistered(sd_bus_message* reply, void* self, sd_bus_error* error);
    static int onWatcherOwnerChanged(sd_bus_message* signal, void* self, sd_bus_error* error);
    static int property(sd_bus* bus, const char* path, const char* interface, const char* property,
                        sd_bus_message* reply, void* self, sd_bus_error* error);
    static int activated(sd_bus_message* call, void* self, sd_bus_error* error);
    static int ignored(sd_bus_message* call, void* self, sd_bus_error* error);

    Options options_;
    std::string serviceName_;
    std::optional<StatusNotifierItemState> state_;
    // Whether a watcher took the registration; none before the first attempt.
    std::optional<bool> inTray_;
    std::unique_ptr<DBusMenuExporter> menu_;
    std::unique_ptr<SessionBus> bus_;
};

} // namespace platform::desktop
