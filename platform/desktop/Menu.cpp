/*
 * Runs a chosen entry's action, but only when it has one, is enabled and is not hidden.
 */
#include "platform/desktop/Menu.hpp"

namespace platform::desktop {

void Menu::choose(std::size_t index) const {
    const auto& item = items_.at(index);
    if (item.action && item.isEnabled && !item.isHidden) {
        item.action();
    }
}

} // namespace platform::desktop
