/*
 * Exports one tray item over a SessionBus of its own. The constructor registers the item's
 * properties, methods and signals, the menu exporter, a match on the watcher name's owner changes
 * and a unique bus name, and then starts the bus thread. show() posts each new state to that
 * thread, where apply() stores it, emits signals for what changed and updates the menu; the first
 * state triggers the registration with the watcher. Property reads, clicks and watcher changes
 * arrive as sd-bus callbacks on the bus thread, with the item as userdata, and user actions are
 * passed on to the main queue.
 */
#include "platform/desktop/StatusNotifierItem.hpp"

#include "platform/core/Concatenated.hpp"
#include "platform/core/MainQueue.hpp"
#include "platform/core/SystemError.hpp"
#include "platform/desktop/SessionBus.hpp"
#include "platform/sys/UnifiedLog.hpp"

#include <systemd/sd-bus.h>

#include <unistd.h>

#include <atomic>
#include <cstring>
#include <string_view>
#include <utility>

namespace platform::desktop {

namespace {

constexpr const char* itemInterface = "org.kde.StatusNotifierItem";
constexpr const char* watcherName = "org.kde.StatusNotifierWatcher";
// Matches only the bus daemon's NameOwnerChanged for the watcher's name, so onWatcherOwnerChanged
// sees the watcher appear and leave.
constexpr const char* watcherOwnerChanges =
    "type='signal',sender='org.freedesktop.DBus',path='/org/freedesktop/DBus',interface='org.freedesktop.DBus',"
    "member='NameOwnerChanged',arg0='org.kde.StatusNotifierWatcher'";

// Numbers the items of this process, so that their names differ.
std::atomic<unsigned> nextItemNumber = 1;

void appendPixmaps(sd_bus_message* reply, const std::vector<IconPixmap>& pixmaps) {
    // An array of (width, height, bytes) structs; an empty list writes an empty array.
    sd_bus_message_open_container(reply, 'a', "(iiay)");
    for (const auto& pixmap : pixmaps) {
        sd_bus_message_open_container(reply, 'r', "iiay");
        sd_bus_message_append(reply, "ii", pixmap.width, pixmap.height);
        sd_bus_message_append_array(reply, 'y', pixmap.argb.data(), pixmap.argb.size());
        sd_bus_message_close_container(reply);
    }
    sd_bus_message_close_container(reply);
}

// The tool tip's icon name, icon, title and description: the text alone, as its title.
int appendToolTip(sd_bus_message* reply, const std::string& toolTip) {
    sd_bus_message_open_container(reply, 'r', "sa(iiay)ss");
    sd_bus_message_append(reply, "s", "");
    appendPixmaps(reply, {});
    sd_bus_message_append(reply, "ss", toolTip.c_str(), "");
    return sd_bus_message_close_container(reply);
}

} // namespace

StatusNotifierItem::StatusNotifierItem(Options options)
    : options_(std::move(options)),
      serviceName_(core::concatenated(
          {"org.kde.StatusNotifierItem-", std::to_string(::getpid()), "-", std::to_string(nextItemNumber++)})),
      bus_(std::make_unique<SessionBus>()) {
    // Static, because sd-bus keeps using the vtable while the object is registered; every property
    // shares one getter, property(), which switches on the name.
    static const sd_bus_vtable vtable[] = {
        SD_BUS_VTABLE_START(0),
        SD_BUS_PROPERTY("Category", "s", property, 0, SD_BUS_VTABLE_PROPERTY_CONST),
        SD_BUS_PROPERTY("Id", "s", property, 0, SD_BUS_VTABLE_PROPERTY_CONST),
        SD_BUS_PROPERTY("Title", "s", property, 0, 0),
        SD_BUS_PROPERTY("Status", "s", property, 0, 0),
        SD_BUS_PROPERTY("IconName", "s", property, 0, 0),
        SD_BUS_PROPERTY("IconPixmap", "a(iiay)", property, 0, 0),
        SD_BUS_PROPERTY("ToolTip", "(sa(iiay)ss)", property, 0, 0),
        SD_BUS_PROPERTY("ItemIsMenu", "b", property, 0, SD_BUS_VTABLE_PROPERTY_CONST),
        SD_BUS_PROPERTY("Menu", "o", property, 0, SD_BUS_VTABLE_PROPERTY_CONST),
        SD_BUS_METHOD("Activate", "ii", "", activated, 0),
        // The tray shows the exported menu itself, and a middle click or a scroll means nothing to the item.
        SD_BUS_METHOD("SecondaryActivate", "ii", "", ignored, 0),
        SD_BUS_METHOD("ContextMenu", "ii", "", ignored, 0),
        SD_BUS_METHOD("Scroll", "is", "", ignored, 0),
        SD_BUS_SIGNAL("NewTitle", "", 0),
        SD_BUS_SIGNAL("NewIcon", "", 0),
        SD_BUS_SIGNAL("NewToolTip", "", 0),
        SD_BUS_SIGNAL("NewStatus", "s", 0),
        SD_BUS_VTABLE_END,
    };
    auto* bus = bus_->connection();
    sd_bus_add_object_vtable(bus, nullptr, objectPath, itemInterface, vtable, this);
    // Choices arrive on the bus thread and are moved to the main queue; the handler is captured by
    // value, so the job does not reach back into this item.
    menu_ = std::make_unique<DBusMenuExporter>(bus, menuPath, [this](std::size_t index) {
        options_.mainQueue.async([choose = options_.chooseMenuEntry, index] { choose(index); });
    });
    // Before any registration, so that a watcher that appears meanwhile is not missed.
    if (const int failure = sd_bus_add_match(bus, nullptr, watcherOwnerChanges, onWatcherOwnerChanged, this);
        failure < 0) {
        throw core::SystemError::fromErrno(-failure, "Cannot follow the status-notifier watcher");
    }
    // From here on, a throw destroys bus_ as an already constructed member, which closes the
    // connection; the bus thread is not yet running.
    if (const int failure = sd_bus_request_name(bus, serviceName_.c_str(), 0); failure < 0) {
        throw core::SystemError::fromErrno(-failure, "Cannot own the status item's name");
    }
    // Last, because from here on only the bus thread may touch the connection.
    bus_->start([this] { loseBus(); });
}

StatusNotifierItem::~StatusNotifierItem() {
    // First, so that no bus callback runs into the members below.
    bus_.reset();
}

void StatusNotifierItem::show(StatusNotifierItemState state) {
    // Posting keeps state_ and the menu confined to the bus thread; once the connection is lost,
    // the job is dropped.
    bus_->post([this, state = std::move(state)]() mutable { apply(std::move(state)); });
}

void StatusNotifierItem::apply(StatusNotifierItemState state) {
    // before is empty only for the first state, which has no changes to announce because no
    // watcher has been told of the item yet.
    const auto before = std::exchange(state_, std::move(state));
    if (before) {
        announceChanges(*before);
    }
    // The menu's signals come last, so that a tray that has them has the item's too.
    menu_->update(state_->menu);
    if (!before) {
        // After the menu update, so a host that reads the item as soon as it is registered finds
        // every property filled.
        registerWithWatcher();
    }
}

void StatusNotifierItem::announceChanges(const StatusNotifierItemState& before) const {
    auto* bus = bus_->connection();
    if (before.title != state_->title) {
        sd_bus_emit_signal(bus, objectPath, itemInterface, "NewTitle", "");
    }
    if (before.iconName != state_->iconName || before.iconPixmaps != state_->iconPixmaps) {
        sd_bus_emit_signal(bus, objectPath, itemInterface, "NewIcon", "");
    }
    if (before.toolTip != state_->toolTip) {
        sd_bus_emit_signal(bus, objectPath, itemInterface, "NewToolTip", "");
    }
    if (before.status != state_->status) {
        // Only NewStatus carries the value; the other signals carry nothing, so a host learns the
        // new value by reading the property again.
        sd_bus_emit_signal(bus, objectPath, itemInterface, "NewStatus", "s", state_->status.c_str());
    }
}

void StatusNotifierItem::registerWithWatcher() {
    // Asynchronous, so the bus thread keeps servicing traffic; the reply or error comes to
    // onRegistered, with the item as userdata.
    sd_bus_call_method_async(bus_->connection(), nullptr, watcherName, "/StatusNotifierWatcher", watcherName,
                             "RegisterStatusNotifierItem", onRegistered, this, "s", serviceName_.c_str());
}

void StatusNotifierItem::setInTray(bool inTray) {
    // Logs only on a change, so repeated outcomes log once; the first outcome always logs, because
    // inTray_ starts empty and compares unequal to either value.
    if (inTray_ == inTray) {
        return;
    }
    inTray_ = inTray;
    sys::systemLog(inTray ? "Status item: shown by the session's status-notifier watcher"
                          : "Status item: no status-notifier watcher on the session bus; the item stays in process "
                            "until one appears");
}

void StatusNotifierItem::loseBus() const {
    sys::systemLog("Status item: the session bus closed the connection; the item stays in process");
}

int StatusNotifierItem::onRegistered(sd_bus_message* reply, void* self, sd_bus_error*) {
    // A method-error reply means that no watcher took the item.
    static_cast<StatusNotifierItem*>(self)->setInTray(!sd_bus_message_is_method_error(reply, nullptr));
    return 0;
}

int StatusNotifierItem::onWatcherOwnerChanged(sd_bus_message* signal, void* self, sd_bus_error*) {
    auto& item = *static_cast<StatusNotifierItem*>(self);
    const char* name = nullptr;
    const char* oldOwner = nullptr;
    const char* newOwner = nullptr;
    if (sd_bus_message_read(signal, "sss", &name, &oldOwner, &newOwner) < 0) {
        return 0;
    }
    // An empty new owner means the watcher left. A new owner gets a fresh registration, but only
    // once a state exists, since apply() registers the first time itself.
    if (*newOwner == '\0') {
        item.setInTray(false);
    } else if (item.state_) {
        item.registerWithWatcher();
    }
    return 0;
}

int StatusNotifierItem::property(sd_bus*, const char*, const char*, const char* property, sd_bus_message* reply,
                                 void* self, sd_bus_error*) {
    // Before the first show(), every property that depends on the state reads as empty.
    static const StatusNotifierItemState nothingYet;
    const auto& item = *static_cast<StatusNotifierItem*>(self);
    const auto& state = item.state_ ? *item.state_ : nothingYet;
    const std::string_view name = property;
    if (name == "Category") {
        return sd_bus_message_append(reply, "s", "ApplicationStatus");
    }
    if (name == "Id") {
        return sd_bus_message_append(reply, "s", item.options_.id.c_str());
    }
    if (name == "IconPixmap") {
        appendPixmaps(reply, state.iconPixmaps);
        return 0;
    }
    if (name == "ToolTip") {
        return appendToolTip(reply, state.toolTip);
    }
    if (name == "ItemIsMenu") {
        // A click activates the item; the tray opens the menu on a secondary click.
        return sd_bus_message_append(reply, "b", 0);
    }
    if (name == "Menu") {
        return sd_bus_message_append(reply, "o", menuPath);
    }
    // Any name not handled above is IconName, the only vtable property left.
    const std::string& text = name == "Title" ? state.title : name == "Status" ? state.status : state.iconName;
    return sd_bus_message_append(reply, "s", text.c_str());
}

int StatusNotifierItem::activated(sd_bus_message* call, void* self, sd_bus_error*) {
    const auto& item = *static_cast<StatusNotifierItem*>(self);
    // The handler is queued and the call is answered at once, without waiting for the handler to
    // run.
    item.options_.mainQueue.async(item.options_.activate);
    return sd_bus_reply_method_return(call, "");
}

int StatusNotifierItem::ignored(sd_bus_message* call, void*, sd_bus_error*) {
    return sd_bus_reply_method_return(call, "");
}

} // namespace platform::desktop
