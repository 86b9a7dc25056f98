/*
 * Serves a flat menu over sd-bus with the com.canonical.dbusmenu interface. update turns each
 * entry into a property map, keeps both, and signals what changed. The static vtable handlers
 * answer the tray's calls from those maps. Each handler casts the userdata registered in the
 * constructor back to the exporter. properties resolves a wire id to the root's map or an entry's
 * map and is the id check every handler uses. Replies are built with busReply and sent with
 * sendBusMessage.
 */
#include "platform/desktop/DBusMenuExporter.hpp"

#include "platform/desktop/BusMessage.hpp"

#include <algorithm>
#include <utility>

namespace platform::desktop {

namespace {

// The tray reads one underscore as the mark of the mnemonic letter that follows it.
std::string escapedLabel(const std::string& label) {
    // For "Save_As" the result is "Save__As", so the underscore is shown rather than taken as a
    // mnemonic mark.
    std::string escaped;
    for (const char character : label) {
        escaped += character == '_' ? "__" : std::string(1, character);
    }
    return escaped;
}

// The value is appended as a variant whose D-Bus type matches the alternative held: a string as s,
// a bool as b, an int32 as i.
void appendValue(sd_bus_message* message, const DBusMenuValue& value) {
    if (const auto* text = std::get_if<std::string>(&value)) {
        sd_bus_message_append(message, "v", "s", text->c_str());
    } else if (const auto* flag = std::get_if<bool>(&value)) {
        // sd-bus reads a "b" argument as an int from the variadic arguments, hence the cast.
        sd_bus_message_append(message, "v", "b", static_cast<int>(*flag));
    } else {
        sd_bus_message_append(message, "v", "i", std::get<std::int32_t>(value));
    }
}

// An empty list selects every property. This is how GetLayout and GetGroupProperties treat an
// empty property-name filter.
bool wanted(const std::vector<std::string>& names, const std::string& name) {
    return names.empty() || std::find(names.begin(), names.end(), name) != names.end();
}

// An "a{sv}" of the properties that `names` asks for (all when empty).
void appendProperties(sd_bus_message* message, const DBusMenuProperties& properties,
                      const std::vector<std::string>& names = {}) {
    sd_bus_message_open_container(message, 'a', "{sv}");
    for (const auto& [name, value] : properties) {
        if (wanted(names, name)) {
            // Each property becomes one dict entry: its name, then its value as a variant.
            sd_bus_message_open_container(message, 'e', "sv");
            sd_bus_message_append(message, "s", name.c_str());
            appendValue(message, value);
            sd_bus_message_close_container(message);
        }
    }
    sd_bus_message_close_container(message);
}

// An "a(ia{sv})" of the properties of each entry that are new or have a new value; whether there are any.
bool appendUpdatedProperties(sd_bus_message* message, const std::vector<DBusMenuProperties>& before,
                             const std::vector<DBusMenuProperties>& after) {
    bool any = false;
    sd_bus_message_open_container(message, 'a', "(ia{sv})");
    // before is indexed with after's indices, so the two lists must have the same length. update
    // only calls this when they do.
    for (std::size_t index = 0; index < after.size(); ++index) {
        DBusMenuProperties updated;
        for (const auto& [name, value] : after[index]) {
            // A property counts as updated when it is new or its value differs. For example, a
            // label going from "Open" to "Close" puts only label in this entry's map.
            if (const auto earlier = before[index].find(name);
                earlier == before[index].end() || earlier->second != value) {
                updated.emplace(name, value);
            }
        }
        if (!updated.empty()) {
            any = true;
            sd_bus_message_open_container(message, 'r', "ia{sv}");
            // The wire id is the index plus one because id 0 is the root, so index 2 goes out as
            // id 3.
            sd_bus_message_append(message, "i", static_cast<std::int32_t>(index + 1));
            appendProperties(message, updated);
            sd_bus_message_close_container(message);
        }
    }
    sd_bus_message_close_container(message);
    return any;
}

// An "a(ias)" of the names of each entry's properties that are gone; whether there are any.
bool appendRemovedProperties(sd_bus_message* message, const std::vector<DBusMenuProperties>& before,
                             const std::vector<DBusMenuProperties>& after) {
    bool any = false;
    sd_bus_message_open_container(message, 'a', "(ias)");
    for (std::size_t index = 0; index < after.size(); ++index) {
        std::vector<const char*> removed;
        // The names come from before and are the ones after lacks. Their c_str pointers stay valid
        // while before is alive, which covers the appends below.
        for (const auto& [name, value] : before[index]) {
            if (!after[index].contains(name)) {
                removed.push_back(name.c_str());
            }
        }
        // Only entries with removals get a record, so a menu with no removals produces an empty
        // array.
        if (!removed.empty()) {
            any = true;
            sd_bus_message_open_container(message, 'r', "ias");
            sd_bus_message_append(message, "i", static_cast<std::int32_t>(index + 1));
            sd_bus_message_open_container(message, 'a', "s");
            for (const auto* name : removed) {
                sd_bus_message_append(message, "s", name);
            }
            sd_bus_message_close_container(message);
            sd_bus_message_close_container(message);
        }
    }
    sd_bus_message_close_container(message);
    return any;
}

// Handlers use this to reject, with InvalidArgs, an id that properties does not resolve.
int unknownId(sd_bus_error* error, std::int32_t id) {
    return sd_bus_error_setf(error, SD_BUS_ERROR_INVALID_ARGS, "No menu entry has the id %d", id);
}

} // namespace

// A separator carries only its type and visibility. Any other entry always carries label, enabled
// and visible, and a check mark adds toggle-type and a toggle-state of 1. An unchecked entry has
// no toggle properties at all, so unchecking an entry later shows up as removed properties in
// ItemsPropertiesUpdated.
DBusMenuProperties dbusMenuProperties(const DBusMenuEntry& entry) {
    if (entry.separator) {
        return {{"type", "separator"}, {"visible", entry.visible}};
    }
    DBusMenuProperties properties{
        {"label", escapedLabel(entry.label)}, {"enabled", entry.enabled}, {"visible", entry.visible}};
    if (entry.checked) {
        properties.emplace("toggle-type", "checkmark");
        properties.emplace("toggle-state", std::int32_t{1});
    }
    return properties;
}

// The root's only property marks its children as a submenu.
DBusMenuExporter::DBusMenuExporter(sd_bus* bus, std::string objectPath, std::function<void(std::size_t)> onClicked)
    : bus_(bus), objectPath_(std::move(objectPath)),
      onClicked_(std::move(onClicked)), root_{{"children-display", "submenu"}} {
    // The table is static because sd-bus keeps a pointer to it after registration. Per-object data
    // comes through the userdata pointer instead.
    static const sd_bus_vtable vtable[] = {
        SD_BUS_VTABLE_START(0),
        SD_BUS_METHOD("GetLayout", "iias", "u(ia{sv}av)", getLayout, 0),
        SD_BUS_METHOD("GetGroupProperties", "aias", "a(ia{sv})", getGroupProperties, 0),
        SD_BUS_METHOD("GetProperty", "is", "v", getProperty, 0),
        SD_BUS_METHOD("Event", "isvu", "", event, 0),
        SD_BUS_METHOD("EventGroup", "a(isvu)", "ai", eventGroup, 0),
        SD_BUS_METHOD("AboutToShow", "i", "b", aboutToShow, 0),
        SD_BUS_METHOD("AboutToShowGroup", "ai", "aiai", aboutToShowGroup, 0),
        SD_BUS_PROPERTY(
            "Version", "u",
            [](sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*, sd_bus_error*) {
                // The constant properties report version 3, left-to-right text, normal status and
                // an empty icon theme path.
                return sd_bus_message_append(reply, "u", 3U);
            },
            0, SD_BUS_VTABLE_PROPERTY_CONST),
        SD_BUS_PROPERTY(
            "TextDirection", "s",
            [](sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*, sd_bus_error*) {
                return sd_bus_message_append(reply, "s", "ltr");
            },
            0, SD_BUS_VTABLE_PROPERTY_CONST),
        SD_BUS_PROPERTY(
            "Status", "s",
            [](sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*, sd_bus_error*) {
                return sd_bus_message_append(reply, "s", "normal");
            },
            0, SD_BUS_VTABLE_PROPERTY_CONST),
        SD_BUS_PROPERTY(
            "IconThemePath", "as",
            [](sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*, sd_bus_error*) {
                // An "as" with a count of 0 appends an empty string array.
                return sd_bus_message_append(reply, "as", 0);
            },
            0, SD_BUS_VTABLE_PROPERTY_CONST),
        SD_BUS_SIGNAL("ItemsPropertiesUpdated", "a(ia{sv})a(ias)", 0),
        SD_BUS_SIGNAL("LayoutUpdated", "ui", 0),
        SD_BUS_VTABLE_END,
    };
    // Passing this as userdata is what lets each static handler cast self back to the exporter.
    sd_bus_add_object_vtable(bus_, nullptr, objectPath_.c_str(), interfaceName, vtable, this);
}

// The new property maps are built first and then swapped in, so before holds the old ones for the
// comparison.
void DBusMenuExporter::update(std::vector<DBusMenuEntry> entries) {
    std::vector<DBusMenuProperties> next;
    for (const auto& entry : entries) {
        next.push_back(dbusMenuProperties(entry));
    }
    entries_ = std::move(entries);
    const auto before = std::exchange(properties_, std::move(next));
    // A different entry count changes the layout, so the revision goes up, for example from 1 to 2
    // when a third entry becomes a fourth. LayoutUpdated is sent with parent 0, the root. No
    // property diff is attempted, since entries are only matched by index.
    if (before.size() != properties_.size()) {
        ++revision_;
        sd_bus_emit_signal(bus_, objectPath_.c_str(), interfaceName, "LayoutUpdated", "ui", revision_, 0);
    } else {
        // With the same count, entries are compared index by index, so moving an entry is
        // announced as property changes at each index it affects.
        announcePropertyChanges(before);
    }
}

void DBusMenuExporter::announcePropertyChanges(const std::vector<DBusMenuProperties>& before) const {
    sd_bus_message* signal = nullptr;
    sd_bus_message_new_signal(bus_, &signal, objectPath_.c_str(), interfaceName, "ItemsPropertiesUpdated");
    // Wrapping the signal right away releases it whether or not it is sent.
    const BusMessage message(signal);
    const bool updated = appendUpdatedProperties(signal, before, properties_);
    const bool removed = appendRemovedProperties(signal, before, properties_);
    // Nothing is sent when no property was added, changed or removed, for example when update gets
    // entries equal to the current ones.
    if (updated || removed) {
        sendBusMessage(message);
    }
}

// Ids 1 to size map to index id - 1, while negative ids and ids past the end give null. With two
// entries, id 2 is properties_[1] and id 3 is unknown.
const DBusMenuProperties* DBusMenuExporter::properties(std::int32_t id) const {
    if (id == 0) {
        return &root_;
    }
    if (id < 0 || static_cast<std::size_t>(id) > properties_.size()) {
        return nullptr;
    }
    return &properties_[static_cast<std::size_t>(id) - 1];
}

// Writes one (ia{sv}av) node, and it dereferences properties(id), so callers must pass a known id.
// Only the root lists children, each written without its own, so the tree is one level deep.
int DBusMenuExporter::appendNode(sd_bus_message* reply, std::int32_t id, bool withChildren,
                                 const std::vector<std::string>& names) const {
    sd_bus_message_open_container(reply, 'r', "ia{sv}av");
    sd_bus_message_append(reply, "i", id);
    appendProperties(reply, *properties(id), names);
    sd_bus_message_open_container(reply, 'a', "v");
    // The withChildren test in the loop condition leaves the children array empty when it is
    // false.
    for (std::size_t index = 0; withChildren && index < properties_.size(); ++index) {
        sd_bus_message_open_container(reply, 'v', "(ia{sv}av)");
        appendNode(reply, static_cast<std::int32_t>(index + 1), false, names);
        sd_bus_message_close_container(reply);
    }
    sd_bus_message_close_container(reply);
    return sd_bus_message_close_container(reply);
}

// Only a "clicked" event on an entry id counts, and the root (0) and every other event id are
// ignored. The callback receives the zero-based index.
void DBusMenuExporter::click(std::int32_t id, const std::string& eventId) const {
    if (eventId != "clicked" || id <= 0 || static_cast<std::size_t>(id) > entries_.size()) {
        return;
    }
    const auto& entry = entries_[static_cast<std::size_t>(id) - 1];
    // Disabled, hidden and separator entries never reach onClicked_, even if the tray reports them
    // clicked.
    if (entry.enabled && entry.visible && !entry.separator) {
        onClicked_(static_cast<std::size_t>(id) - 1);
    }
}

// The reply holds the current revision and the node for parent. Depth 0 on the root gives it
// alone, while any other depth on the root adds its children. An entry never gets children.
int DBusMenuExporter::getLayout(sd_bus_message* call, void* self, sd_bus_error* error) {
    const auto& menu = *static_cast<DBusMenuExporter*>(self);
    std::int32_t parent = 0;
    std::int32_t depth = 0;
    sd_bus_message_read(call, "ii", &parent, &depth);
    // The property-name filter follows parent and depth in the call, so it is read after them.
    const auto names = readBusStrings(call);
    if (menu.properties(parent) == nullptr) {
        return unknownId(error, parent);
    }
    const auto reply = busReply(call);
    sd_bus_message_append(reply.get(), "u", menu.revision_);
    menu.appendNode(reply.get(), parent, parent == 0 && depth != 0, names);
    return sendBusMessage(reply);
}

// The id array is read directly from the message, and size is in bytes. For example, 8 bytes hold
// two ids.
int DBusMenuExporter::getGroupProperties(sd_bus_message* call, void* self, sd_bus_error*) {
    const auto& menu = *static_cast<DBusMenuExporter*>(self);
    const void* data = nullptr;
    std::size_t size = 0;
    sd_bus_message_read_array(call, 'i', &data, &size);
    std::vector<std::int32_t> ids(static_cast<const std::int32_t*>(data),
                                  static_cast<const std::int32_t*>(data) + size / sizeof(std::int32_t));
    // An empty id list is answered with every entry, ids 1 to size; the root is left out.
    if (ids.empty()) {
        for (std::size_t index = 0; index < menu.properties_.size(); ++index) {
            ids.push_back(static_cast<std::int32_t>(index + 1));
        }
    }
    const auto names = readBusStrings(call);
    const auto reply = busReply(call);
    sd_bus_message_open_container(reply.get(), 'a', "(ia{sv})");
    for (const auto id : ids) {
        // Unknown ids are skipped rather than failing the call.
        if (const auto* properties = menu.properties(id)) {
            sd_bus_message_open_container(reply.get(), 'r', "ia{sv}");
            sd_bus_message_append(reply.get(), "i", id);
            appendProperties(reply.get(), *properties, names);
            sd_bus_message_close_container(reply.get());
        }
    }
    sd_bus_message_close_container(reply.get());
    return sendBusMessage(reply);
}

// The call fails with InvalidArgs for an unknown id or for a property the map lacks.
// Default-valued properties are left out of the maps, so asking for toggle-type on an unchecked
// entry fails.
int DBusMenuExporter::getProperty(sd_bus_message* call, void* self, sd_bus_error* error) {
    const auto& menu = *static_cast<DBusMenuExporter*>(self);
    std::int32_t id = 0;
    const char* name = nullptr;
    sd_bus_message_read(call, "is", &id, &name);
    const auto* properties = menu.properties(id);
    if (properties == nullptr) {
        return unknownId(error, id);
    }
    const auto property = properties->find(name);
    if (property == properties->end()) {
        return sd_bus_error_setf(error, SD_BUS_ERROR_INVALID_ARGS, "Menu entry %d has no property %s", id, name);
    }
    const auto reply = busReply(call);
    appendValue(reply.get(), property->second);
    return sendBusMessage(reply);
}

// An unknown id fails the call. A known id, the root included, gets an empty reply after click,
// which itself ignores the root and non-click events.
int DBusMenuExporter::event(sd_bus_message* call, void* self, sd_bus_error* error) {
    const auto& menu = *static_cast<DBusMenuExporter*>(self);
    std::int32_t id = 0;
    const char* eventId = nullptr;
    sd_bus_message_read(call, "is", &id, &eventId);
    if (menu.properties(id) == nullptr) {
        return unknownId(error, id);
    }
    menu.click(id, eventId);
    return sd_bus_reply_method_return(call, "");
}

// Unknown ids are collected and returned rather than failing the whole group, while known ones are
// passed to click.
int DBusMenuExporter::eventGroup(sd_bus_message* call, void* self, sd_bus_error*) {
    const auto& menu = *static_cast<DBusMenuExporter*>(self);
    std::vector<std::int32_t> unknown;
    sd_bus_message_enter_container(call, 'a', "(isvu)");
    while (sd_bus_message_enter_container(call, 'r', "isvu") > 0) {
        std::int32_t id = 0;
        const char* eventId = nullptr;
        sd_bus_message_read(call, "is", &id, &eventId);
        if (menu.properties(id) == nullptr) {
            unknown.push_back(id);
        } else {
            menu.click(id, eventId);
        }
        // The variant and uint32 of each event are skipped because click does not use them, so the
        // struct is fully read before it is exited.
        sd_bus_message_skip(call, "vu");
        sd_bus_message_exit_container(call);
    }
    sd_bus_message_exit_container(call);
    const auto reply = busReply(call);
    // The reply lists the ids that matched no entry, and it is empty when all of them were known.
    sd_bus_message_append_array(reply.get(), 'i', unknown.data(), unknown.size() * sizeof(std::int32_t));
    return sendBusMessage(reply);
}

int DBusMenuExporter::aboutToShow(sd_bus_message* call, void* self, sd_bus_error* error) {
    const auto& menu = *static_cast<DBusMenuExporter*>(self);
    std::int32_t id = 0;
    sd_bus_message_read(call, "i", &id);
    if (menu.properties(id) == nullptr) {
        return unknownId(error, id);
    }
    // The menu is always current: the tray never needs to fetch it again before showing it.
    return sd_bus_reply_method_return(call, "b", 0);
}

// The reply is two arrays: the ids that need an update, always empty for the same reason as in
// aboutToShow, and the ids that matched no entry.
int DBusMenuExporter::aboutToShowGroup(sd_bus_message* call, void* self, sd_bus_error*) {
    const auto& menu = *static_cast<DBusMenuExporter*>(self);
    const void* data = nullptr;
    std::size_t size = 0;
    sd_bus_message_read_array(call, 'i', &data, &size);
    std::vector<std::int32_t> unknown;
    // size counts bytes, so a 12-byte array holds three ids.
    for (std::size_t index = 0; index < size / sizeof(std::int32_t); ++index) {
        const auto id = static_cast<const std::int32_t*>(data)[index];
        if (menu.properties(id) == nullptr) {
            unknown.push_back(id);
        }
    }
    const auto reply = busReply(call);
    // Appending a null array of length 0 writes an empty "ai".
    sd_bus_message_append_array(reply.get(), 'i', nullptr, 0);
    sd_bus_message_append_array(reply.get(), 'i', unknown.data(), unknown.size() * sizeof(std::int32_t));
    return sendBusMessage(reply);
}

} // namespace platform::desktop
