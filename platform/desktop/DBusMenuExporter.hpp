#pragma once

#include <systemd/sd-bus.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <variant>
#include <vector>

namespace platform::desktop {

// One entry of a menu as a tray shows it.
struct DBusMenuEntry {
    std::string label = {};
    bool enabled = true;
    bool visible = true;
    bool separator = false;
    // Shown with a check mark.
    bool checked = false;
    bool operator==(const DBusMenuEntry&) const = default;
};

using DBusMenuValue = std::variant<std::string, bool, std::int32_t>;
using DBusMenuProperties = std::map<std::string, DBusMenuValue>;

// The properties of an entry in the com.canonical.dbusmenu vocabulary; defaults are left out except the ones
// that trays are known to read without defaulting.
DBusMenuProperties dbusMenuProperties(const DBusMenuEntry& entry);

// Exports a flat menu on a bus connection as com.canonical.dbusmenu, the interface through which trays show a
// status item's menu themselves. The root has id 0; the entry at index i has id i + 1. An entry that changes is
// announced with ItemsPropertiesUpdated, a change in the number of entries with a new layout revision and
// LayoutUpdated. Used on the bus connection's thread only.
class DBusMenuExporter {
public:
    static constexpr const char* interfaceName = "com.canonical.dbusmenu";

    // `onClicked` gets the index of an entry that the tray reports clicked and that can be chosen (enabled,
    // visible, not a separator).
    DBusMenuExporter(sd_bus* bus, std::string objectPath, std::function<void(std::size_t)> onClicked);
    DBusMenuExporter(const DBusMenuExporter&) = delete;
    DBusMenuExporter& operator=(const DBusMenuExporter&) = delete;

    const std::string& objectPath() const { return objectPath_; }
    void update(std::vector<DBusMenuEntry> entries);

private:
    // The properties of the root (id 0) or of an entry; none for an unknown id.
    const DBusMenuProperties* properties(std::int32_t id) const;
    void announcePropertyChanges(const std::vector<DBusMenuProperties>& before) const;
    int appendNode(sd_bus_message* reply, std::int32_t id, bool withChildren,
                   const std::vector<std::string>& names) const;
    void click(std::int32_t id, const std::string& eventId) const;

    static int getLayout(sd_bus_message* call, void* self, sd_bus_error* error);
    static int getGroupProperties(sd_bus_message* call, void* self, sd_bus_error* error);
    static int getProperty(sd_bus_message* call, void* self, sd_bus_error* error);
    static int event(sd_bus_message* call, void* self, sd_bus_error* error);
    static int eventGroup(sd_bus_message* call, void* self, sd_bus_error* error);
    static int aboutToShow(sd_bus_message* call, void* self, sd_bus_error* error);
    static int aboutToShowGroup(sd_bus_message* call, void* self, sd_bus_error* error);

    sd_bus* bus_;
    std::string objectPath_;
    std::function<void(std::size_t)> onClicked_;
    DBusMenuProperties root_;
    std::vector<DBusMenuEntry> entries_;
    std::vector<DBusMenuProperties> properties_;
    std::uint32_t revision_ = 1;
};

} // namespace platform::desktop
