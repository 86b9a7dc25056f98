/*
 * A click opens an attached menu, which is only counted, or else sends the button's action;
 * StatusBar::statusItem creates the items and keeps them.
 */
#include "platform/desktop/StatusItem.hpp"

namespace platform::desktop {

StatusItem::StatusItem(double length, bool hasButton) : length_(length) {
    if (hasButton) {
        button_.emplace();
    }
}

void StatusItem::click(ApplicationEventType type) {
    // With no menu, a user click only counts for the event types listed in sendsActionOn.
    if (button_ && !menu_ && !button_->sendsActionOn.contains(type)) {
        return;
    }
    performClick();
}

void StatusItem::performClick() {
    if (menu_) {
        ++menuOpenCount_;
        return;
    }
    if (button_ && button_->action) {
        button_->action();
    }
}

void StatusItem::display() const {
    if (displayHandler_) {
        displayHandler_(*this);
    }
}

std::shared_ptr<StatusItem> StatusBar::statusItem(double length) {
    items_.push_back(std::make_shared<StatusItem>(length, itemsHaveButtons_));
    return items_.back();
}

} // namespace platform::desktop
