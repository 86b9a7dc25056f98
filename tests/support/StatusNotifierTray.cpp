/*
 * Acts as the tray in StatusNotifierItem tests over an sd-bus client connection to the bus at
 * bus_.address(). The constructor records the member name of each signal not sent by the bus
 * daemon in signals_, and exports a watcher object whose RegisterStatusNotifierItem calls append
 * to registrations_. These handlers run only while waitFor processes the connection. becomeWatcher
 * and stopWatching take and give back the watcher's name. The other methods make blocking calls
 * and turn the replies into strings, pixmaps or menu trees, or return the error name of an
 * Activate or menu click.
 */
#include "tests/support/StatusNotifierTray.hpp"

#include <chrono>
#include <stdexcept>
#include <string_view>

namespace testsupport {

namespace {

constexpr const char* watcherName = "org.kde.StatusNotifierWatcher";

// Holds one call's reply and error, and releases both on every way out of a method, including when
// check throws.
struct Reply {
    sd_bus_message* message = nullptr;
    sd_bus_error error = SD_BUS_ERROR_NULL;
    ~Reply() {
        sd_bus_message_unref(message);
        sd_bus_error_free(&error);
    }
};

// sd-bus reports failure as a negative errno. Zero passes, which is also how enter_container
// signals the end of an array.
void check(int result, const char* what) {
    if (result < 0) {
        throw std::runtime_error(std::string("tray: ") + what + " failed");
    }
}

// Reads a variant holding a string, an object path, a Boolean or an integer as text.
std::string readVariantText(sd_bus_message* message) {
    // Peek gives the variant's contents signature, which chooses the read. Any signature not
    // handled above is read as int32, and check throws if the variant holds something else.
    // Example: a Boolean gives "false", and uint32 7 gives "7".
    char type = 0;
    const char* contents = nullptr;
    check(sd_bus_message_peek_type(message, &type, &contents), "peek");
    check(sd_bus_message_enter_container(message, 'v', contents), "enter variant");
    std::string text;
    const std::string_view signature = contents;
    if (signature == "s" || signature == "o") {
        const char* value = nullptr;
        // The pointer refers into the message, so it is copied before the reply is freed.
        check(sd_bus_message_read_basic(message, signature[0], &value), "read text");
        text = value;
    } else if (signature == "b") {
        int value = 0;
        check(sd_bus_message_read_basic(message, 'b', &value), "read flag");
        text = value ? "true" : "false";
    } else if (signature == "u") {
        std::uint32_t value = 0;
        check(sd_bus_message_read_basic(message, 'u', &value), "read number");
        text = std::to_string(value);
    } else {
        std::int32_t value = 0;
        check(sd_bus_message_read_basic(message, 'i', &value), "read number");
        text = std::to_string(value);
    }
    check(sd_bus_message_exit_container(message), "exit variant");
    return text;
}

// Reads one dbusmenu layout node (id, property dictionary, children), recursing into each child
// because every child is a variant that wraps the same structure. A repeated property name keeps
// its last value.
StatusNotifierTray::MenuNode readMenuNode(sd_bus_message* message) {
    StatusNotifierTray::MenuNode node;
    check(sd_bus_message_enter_container(message, 'r', "ia{sv}av"), "enter node");
    check(sd_bus_message_read(message, "i", &node.id), "read id");
    check(sd_bus_message_enter_container(message, 'a', "{sv}"), "enter properties");
    // enter_container returns 0 at the end of the array, which ends the loop.
    while (sd_bus_message_enter_container(message, 'e', "sv") > 0) {
        const char* name = nullptr;
        check(sd_bus_message_read(message, "s", &name), "read property name");
        node.properties[name] = readVariantText(message);
        check(sd_bus_message_exit_container(message), "exit property");
    }
    check(sd_bus_message_exit_container(message), "exit properties");
    check(sd_bus_message_enter_container(message, 'a', "v"), "enter children");
    while (sd_bus_message_enter_container(message, 'v', "(ia{sv}av)") > 0) {
        node.children.push_back(readMenuNode(message));
        check(sd_bus_message_exit_container(message), "exit child");
    }
    check(sd_bus_message_exit_container(message), "exit children");
    check(sd_bus_message_exit_container(message), "exit node");
    return node;
}

// Reads an a(iiay) array; each entry's bytes are copied out because the data points into the
// message.
std::vector<StatusNotifierTray::Pixmap> readPixmaps(sd_bus_message* message) {
    std::vector<StatusNotifierTray::Pixmap> pixmaps;
    check(sd_bus_message_enter_container(message, 'a', "(iiay)"), "enter pixmaps");
    while (sd_bus_message_enter_container(message, 'r', "iiay") > 0) {
        StatusNotifierTray::Pixmap pixmap;
        const void* data = nullptr;
        std::size_t size = 0;
        check(sd_bus_message_read(message, "ii", &pixmap.width, &pixmap.height), "read pixmap size");
        check(sd_bus_message_read_array(message, 'y', &data, &size), "read pixels");
        // size is a byte count, so a 2×2 ARGB pixmap gives 16 bytes.
        pixmap.argb.assign(static_cast<const std::uint8_t*>(data), static_cast<const std::uint8_t*>(data) + size);
        pixmaps.push_back(std::move(pixmap));
        check(sd_bus_message_exit_container(message), "exit pixmap");
    }
    check(sd_bus_message_exit_container(message), "exit pixmaps");
    return pixmaps;
}

} // namespace

StatusNotifierTray::StatusNotifierTray() {
    check(sd_bus_new(&connection_), "new connection");
    check(sd_bus_set_address(connection_, bus_.address().c_str()), "set address");
    // Marks the connection as a bus client, so that starting it performs the bus handshake and
    // gets a unique name.
    check(sd_bus_set_bus_client(connection_, 1), "set bus client");
    check(sd_bus_start(connection_), "connect");
    // A bare type='signal' match asks the daemon for every broadcast signal on this bus.
    check(sd_bus_add_match(connection_, nullptr, "type='signal'", onSignal, this), "match signals");
    // Static, because the vtable must outlive its registration; this is passed as userdata to tell
    // instances apart.
    static const sd_bus_vtable vtable[] = {
        SD_BUS_VTABLE_START(0),
        SD_BUS_METHOD("RegisterStatusNotifierItem", "s", "", onRegister, 0),
        SD_BUS_VTABLE_END,
    };
    // Exporting only answers calls sent to this connection; items find it by name after
    // becomeWatcher.
    check(sd_bus_add_object_vtable(connection_, nullptr, "/StatusNotifierWatcher", watcherName, vtable, this),
          "export");
}

// Queued outgoing messages are flushed before the connection closes.
StatusNotifierTray::~StatusNotifierTray() { sd_bus_flush_close_unref(connection_); }

void StatusNotifierTray::becomeWatcher() {
    check(sd_bus_request_name(connection_, watcherName, 0), "own the watcher's name");
}

void StatusNotifierTray::stopWatching() { check(sd_bus_release_name(connection_, watcherName), "release the name"); }

// The condition is tested before each step, and false is returned once 30 seconds pass.
// sd_bus_process handles at most one message per call and returns 0 when nothing is pending, and
// only then does the loop wait.
bool StatusNotifierTray::waitFor(const std::function<bool()>& condition) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        const int processed = sd_bus_process(connection_, nullptr);
        check(processed, "process");
        if (processed == 0) {
            // Briefly, so that conditions on other things than this connection are seen soon.
            sd_bus_wait(connection_, 20000);
        }
    }
    return true;
}

// Asks the bus daemon. An error reply makes check throw, so a false return means only that the
// name has no owner.
bool StatusNotifierTray::hasOwner(const std::string& name) {
    Reply reply;
    check(sd_bus_call_method(connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                             "NameHasOwner", &reply.error, &reply.message, "s", name.c_str()),
          "NameHasOwner");
    int owned = 0;
    check(sd_bus_message_read(reply.message, "b", &owned), "read owner");
    return owned != 0;
}

std::string StatusNotifierTray::property(const std::string& service, const std::string& path,
                                         const std::string& interface, const std::string& name) {
    Reply reply;
    check(sd_bus_call_method(connection_, service.c_str(), path.c_str(), "org.freedesktop.DBus.Properties", "Get",
                             &reply.error, &reply.message, "ss", interface.c_str(), name.c_str()),
          "Get");
    // Get replies with one variant, so only the types readVariantText handles can be read.
    return readVariantText(reply.message);
}

std::vector<StatusNotifierTray::Pixmap> StatusNotifierTray::iconPixmaps(const std::string& service) {
    Reply reply;
    // Given the type, sd_bus_get_property leaves the reply positioned inside the variant at the
    // array.
    check(sd_bus_get_property(connection_, service.c_str(), "/StatusNotifierItem", "org.kde.StatusNotifierItem",
                              "IconPixmap", &reply.error, &reply.message, "a(iiay)"),
          "IconPixmap");
    return readPixmaps(reply.message);
}

std::string StatusNotifierTray::toolTipTitle(const std::string& service) {
    Reply reply;
    check(sd_bus_get_property(connection_, service.c_str(), "/StatusNotifierItem", "org.kde.StatusNotifierItem",
                              "ToolTip", &reply.error, &reply.message, "(sa(iiay)ss)"),
          "ToolTip");
    const char* iconName = nullptr;
    const char* title = nullptr;
    const char* description = nullptr;
    check(sd_bus_message_enter_container(reply.message, 'r', "sa(iiay)ss"), "enter tool tip");
    check(sd_bus_message_read(reply.message, "s", &iconName), "read tool tip icon");
    // The tool tip's pixmaps are read only to move past them to the title.
    readPixmaps(reply.message);
    check(sd_bus_message_read(reply.message, "ss", &title, &description), "read tool tip text");
    // The std::string return value is built before reply is destroyed, so copying title from the
    // message is still valid.
    return title;
}

// Only direct children are listed. An entry without a label gives "-" so positions stay aligned:
// Open, separator, Quit gives Open, -, Quit.
std::vector<std::string> StatusNotifierTray::labels(const MenuNode& root) {
    std::vector<std::string> texts;
    for (const auto& entry : root.children) {
        texts.push_back(entry.properties.contains("label") ? entry.properties.at("label") : "-");
    }
    return texts;
}

std::pair<std::uint32_t, StatusNotifierTray::MenuNode> StatusNotifierTray::menuLayout(const std::string& service,
                                                                                      const std::string& path) {
    Reply reply;
    // Arguments: parent id 0 (the root), depth -1 for every level, and an empty list of property
    // names, which asks for all of them. The reply is a revision followed by the root node.
    check(sd_bus_call_method(connection_, service.c_str(), path.c_str(), "com.canonical.dbusmenu", "GetLayout",
                             &reply.error, &reply.message, "iias", 0, -1, 0),
          "GetLayout");
    std::uint32_t revision = 0;
    check(sd_bus_message_read(reply.message, "u", &revision), "read revision");
    return {revision, readMenuNode(reply.message)};
}

std::string StatusNotifierTray::activate(const std::string& service) {
    Reply reply;
    // The result is not checked; an empty string means success, and otherwise the D-Bus error name
    // comes back for the test to compare.
    sd_bus_call_method(connection_, service.c_str(), "/StatusNotifierItem", "org.kde.StatusNotifierItem", "Activate",
                       &reply.error, &reply.message, "ii", 0, 0);
    return reply.error.name ? reply.error.name : "";
}

std::string StatusNotifierTray::clickMenuEntry(const std::string& service, const std::string& path, std::int32_t id) {
    Reply reply;
    sd_bus_call_method(connection_, service.c_str(), path.c_str(), "com.canonical.dbusmenu", "Event", &reply.error,
                       &reply.message, "isvu", id, "clicked", "s", "", 0U);
    return reply.error.name ? reply.error.name : "";
}

// Each call appends its argument, so a service that registers twice appears twice. The empty reply
// is sent even when the argument cannot be read.
int StatusNotifierTray::onRegister(sd_bus_message* call, void* self, sd_bus_error*) {
    const char* service = nullptr;
    if (sd_bus_message_read(call, "s", &service) > 0) {
        static_cast<StatusNotifierTray*>(self)->registrations_.emplace_back(service);
    }
    return sd_bus_reply_method_return(call, "");
}

int StatusNotifierTray::onSignal(sd_bus_message* signal, void* self, sd_bus_error*) {
    const char* sender = sd_bus_message_get_sender(signal);
    // Skips signals from the bus daemon itself, such as name changes, so that signals_ holds only
    // those from other clients.
    if (sender != nullptr && std::string_view(sender) != "org.freedesktop.DBus") {
        static_cast<StatusNotifierTray*>(self)->signals_.emplace_back(sd_bus_message_get_member(signal));
    }
    return 0;
}

} // namespace testsupport
