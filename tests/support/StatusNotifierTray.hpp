#pragma once

#include "tests/support/PrivateSessionBus.hpp"

#include <systemd/sd-bus.h>

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace testsupport {

// A desktop's tray on a session bus of its own (PrivateSessionBus), as a status-notifier watcher and host are to
// the items: it can own the watcher's name and record the items that register with it, and it reads items and
// their menus and clicks them through the bus. Everything runs on the test's thread; waitFor() services the
// connection meanwhile.
class StatusNotifierTray {
public:
    // One entry of a menu layout, its properties written as text ("true"/"false" for Booleans).
    struct MenuNode {
        std::int32_t id = 0;
        std::map<std::string, std::string> properties = {};
        std::vector<MenuNode> children = {};
    };

    struct Pixmap {
        std::int32_t width = 0;
        std::int32_t height = 0;
        std::vector<std::uint8_t> argb = {};
    };

    // Starts the bus; throws when it does not start.
    StatusNotifierTray();
    StatusNotifierTray(const StatusNotifierTray&) = delete;
    StatusNotifierTray& operator=(const StatusNotifierTray&) = delete;
    ~StatusNotifierTray();

    // The address of its bus, for DBUS_SESSION_BUS_ADDRESS.
    const std::string& busAddress() const { return bus_.address(); }

    // Owns "org.kde.StatusNotifierWatcher", which it serves at /StatusNotifierWatcher.
    void becomeWatcher();
    // Gives the watcher's name up, as a tray that quits does.
    void stopWatching();
    // The services that registered, in order.
    const std::vector<std::string>& registrations() const { return registrations_; }

    // Services the connection until `condition` holds; false when it still does not after far longer than
    // anything here takes.
    bool waitFor(const std::function<bool()>& condition);
    // The member names of the signals received from others than the bus itself, in order.
    const std::vector<std::string>& signals() const { return signals_; }
    void clearSignals() { signals_.clear(); }
    // Whether some connection owns the name.
    bool hasOwner(const std::string& name);

    // A property of type "s" or "o" as text, "b" as "true" or "false".
    std::string property(const std::string& service, const std::string& path, const std::string& interface,
                         const std::string& name);
    std::vector<Pixmap> iconPixmaps(const std::string& service);
    // The tool tip's title.
    std::string toolTipTitle(const std::string& service);

    // The labels of the root's entries, "-" for a separator.
    static std::vector<std::string> labels(const MenuNode& root);

    // GetLayout of the whole menu: its revision and its root.
    std::pair<std::uint32_t, MenuNode> menuLayout(const std::string& service, const std::string& path);
    // Calls the method with arguments of type "ii" (Activate) or a menu's Event(id, "clicked"); the error's
    // name, empty when it succeeded.
    std::string activate(const std::string& service);
    std::string clickMenuEntry(const std::string& service, const std::string& path, std::int32_t id);

private:
    static int onRegister(sd_bus_message* call, void* self, sd_bus_error* error);
    static int onSignal(sd_bus_message* signal, void* self, sd_bus_error* error);

    PrivateSessionBus bus_;
    sd_bus* connection_ = nullptr;
    std::vector<std::string> registrations_;
    std::vector<std::string> signals_;
};

} // namespace testsupport
