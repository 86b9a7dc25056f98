/*
 * Makes status items that also appear in the session's tray, each through a StatusNotifierItem of
 * its own. statusItem() creates the in-process item first, then a tray item whose click and menu
 * callbacks hold the status item only weakly. It installs a display handler on the status item
 * that converts it with trayStateOf and hands the result to the tray item. The bar owns the tray
 * items in trayItems_, while the handler holds its tray item weakly. When the session bus cannot
 * be reached, the failure is logged and the item is returned without a tray counterpart.
 */
#include "platform/desktop/SessionStatusBar.hpp"

#include "platform/core/Concatenated.hpp"
#include "platform/core/SystemError.hpp"
#include "platform/sys/UnifiedLog.hpp"

#include <utility>

namespace platform::desktop {

namespace {

// The icon-theme name of a system symbol; a symbol without one keeps its own name.
std::string themedIconName(const std::string& symbolName) {
    return symbolName == "mic" ? "audio-input-microphone" : symbolName;
}

std::string trimmed(const std::string& text) {
    const auto first = text.find_first_not_of(' ');
    // For example, "  Mute " has first = 2 and last = 5, giving substr(2, 4) = "Mute"; a text of
    // only spaces gives "".
    return first == std::string::npos ? "" : text.substr(first, text.find_last_not_of(' ') - first + 1);
}

std::vector<DBusMenuEntry> menuEntries(const std::shared_ptr<Menu>& menu) {
    std::vector<DBusMenuEntry> entries;
    // A null menu gives an empty entry list.
    for (const auto& item : menu ? menu->items() : std::vector<MenuItem>{}) {
        entries.push_back(DBusMenuEntry{.label = item.title,
                                        .enabled = item.isEnabled,
                                        .visible = !item.isHidden,
                                        .separator = item.isSeparator,
                                        .checked = item.isChecked});
    }
    return entries;
}

} // namespace

StatusNotifierItemState trayStateOf(const StatusItem& item) {
    StatusNotifierItemState state{.menu = menuEntries(item.contextMenu())};
    const auto* button = item.button();
    // An item without a button appears as Passive, with nothing but its menu.
    if (button == nullptr) {
        state.status = "Passive";
        return state;
    }
    state.status = "Active";
    state.title = trimmed(button->title);
    state.toolTip = button->toolTip;
    if (button->image) {
        if (state.title.empty()) {
            state.title = button->image->accessibilityDescription;
        }
        state.iconName = themedIconName(button->image->symbolName);
        state.iconPixmaps = symbolPixmaps(button->image->symbolName);
    }
    return state;
}

SessionStatusBar::SessionStatusBar(core::MainQueue& mainQueue, std::string applicationName)
    : mainQueue_(mainQueue), applicationName_(std::move(applicationName)) {}

std::shared_ptr<StatusItem> SessionStatusBar::statusItem(double length) {
    auto item = StatusBar::statusItem(length);
    // Held weakly, so the tray item never keeps the status item alive; once the item is gone, a
    // click or a menu choice from the tray does nothing.
    const std::weak_ptr<StatusItem> weakItem = item;
    try {
        auto trayItem = std::make_shared<StatusNotifierItem>(StatusNotifierItem::Options{
            .mainQueue = mainQueue_,
            .id = applicationName_,
            .activate =
                [weakItem] {
                    if (const auto shown = weakItem.lock()) {
                        shown->click(ApplicationEventType::leftMouseUp);
                    }
                },
            .chooseMenuEntry =
                [weakItem](std::size_t index) {
                    const auto shown = weakItem.lock();
                    if (const auto menu = shown ? shown->contextMenu() : nullptr;
                        menu && index < menu->items().size()) {
                        menu->choose(index);
                    }
                },
        });
        item->setDisplayHandler([tray = std::weak_ptr(trayItem)](const StatusItem& shown) {
            if (const auto trayItem = tray.lock()) {
                trayItem->show(trayStateOf(shown));
            }
        });
        trayItems_.push_back(std::move(trayItem));
    } catch (const core::SystemError& error) {
        sys::systemLog(core::concatenated({"Status item: ", error.what(), "; the item stays in process"}));
    }
    return item;
}

} // namespace platform::desktop
