#pragma once

#include "platform/desktop/StatusItem.hpp"
#include "platform/desktop/StatusNotifierItem.hpp"

#include <memory>
#include <string>
#include <vector>

namespace platform::core {
class MainQueue;
}

namespace platform::desktop {

// The status bar of the desktop session. Its items live in process as everywhere, and each also appears in
// the session's tray as a status-notifier item (StatusNotifierItem) when the session bus is reachable: what
// the item displays (StatusItem::display) is shown there, a click on it in the tray clicks the item, and an
// entry chosen from its menu there is chosen from the item's context menu, both on the main queue. Without a
// session bus the items stay in process, which is logged. Used on the main queue only.
class SessionStatusBar final : public StatusBar {
public:
    // `applicationName` identifies the items to the tray.
    SessionStatusBar(core::MainQueue& mainQueue, std::string applicationName);

    std::shared_ptr<StatusItem> statusItem(double length) override;

private:
    core::MainQueue& mainQueue_;
    const std::string applicationName_;
    std::vector<std::shared_ptr<StatusNotifierItem>> trayItems_;
};

// What the tray shows of the item: its title (without the spacing that sets it apart from the image), else the
// image's description; the image as a themed icon with pixmaps; the tool tip; the context menu's entries.
StatusNotifierItemState trayStateOf(const StatusItem& item);

} // namespace platform::desktop
