/*
 * Puts a microphone item in the system status bar and connects it to a method channel and an event
 * channel. Incoming setState calls update the listening, clock and elapsed-time fields. Every
 * change goes through refreshStatusItemAppearance, which redraws the button and renames the clock
 * menu entry. A left click toggles the app's panel window beside the item, while a right or
 * control click opens the context menu, whose entries emit events or quit the application. The
 * button and menu closures capture this, so the destructor clears them.
 */
#include "Mirvo/StatusBarController.hpp"

#include "Mirvo/MainWindow.hpp"
#include "Mirvo/PanelPlacement.hpp"

#include "platform/core/MainQueue.hpp"
#include "platform/ui/EngineViewController.hpp"

#include <utility>

namespace mirvo {

namespace ui = platform::ui;
namespace desktop = platform::desktop;

namespace {

constexpr const char* listeningToolTip = "Mirvo is listening \u2014 hold Fn, or click to open";

} // namespace

// Delegates with default-constructed services.
StatusBarController::StatusBarController(ui::BinaryMessenger& messenger) : StatusBarController(messenger, Services{}) {}

StatusBarController::StatusBarController(ui::BinaryMessenger& messenger, Services services)
    : ChannelPlugin(messenger, "mirvo/status_bar", "mirvo/status_bar_events"), services_(std::move(services)) {
    setupStatusItem();
}

// The button and menu actions capture this; clearing them keeps a later click, from whatever still
// holds the item or menu, from calling into a destroyed controller.
StatusBarController::~StatusBarController() {
    if (auto* button = statusItem_->button()) {
        button->action = nullptr;
    }
    for (auto& item : contextMenu_->items()) {
        item.action = nullptr;
    }
}

// show and hide answer success even when no panel window is found; any other method goes to the
// base plugin.
void StatusBarController::handle(const ui::MethodCall& call, const ui::MethodResult& result) {
    if (call.method == "setState") {
        applyState(call.arguments);
        result.success();
    } else if (call.method == "show") {
        if (const auto panel = panelWindow()) {
            showPanel(*panel);
        }
        result.success();
    } else if (call.method == "hide") {
        if (const auto panel = panelWindow()) {
            panel->orderOut();
        }
        result.success();
    } else {
        ChannelPlugin::handle(call, result);
    }
}

void StatusBarController::setupStatusItem() {
    statusItem_ = services_.statusBar->statusItem(desktop::StatusItem::variableLength);
    if (auto* button = statusItem_->button()) {
        button->image =
            desktop::SymbolImage{.symbolName = "mic", .accessibilityDescription = "Mirvo", .isTemplate = true};
        button->action = [this] { statusItemActivated(); };
        button->sendsActionOn = {desktop::ApplicationEventType::leftMouseUp,
                                 desktop::ApplicationEventType::rightMouseUp};
    }
    // Kept apart from the item, so that a left click reaches the action instead of opening it.
    contextMenu_ = makeMenu();
    // Index 1 is the clock entry only because makeMenu adds "Clock in" second; reordering the menu
    // means moving this index too.
    clockMenuItem_ = &contextMenu_->items()[1];
    statusItem_->setContextMenu(contextMenu_);
    refreshStatusItemAppearance();
}

std::shared_ptr<desktop::Menu> StatusBarController::makeMenu() {
    auto menu = std::make_shared<desktop::Menu>();
    menu->addItem({.title = "Dictate", .action = [this] { dictateMenuAction(); }});
    menu->addItem({.title = "Clock in", .action = [this] { clockMenuAction(); }});
    menu->addItem({.title = "Open Mirvo on the web", .action = [this] { openWebMenuAction(); }});
    menu->addItem(desktop::MenuItem::separator());
    menu->addItem({.title = "Quit", .keyEquivalent = "q", .action = [this] { quitMenuAction(); }});
    return menu;
}

void StatusBarController::applyState(const ui::Value& arguments) {
    const auto* state = arguments.get<ui::ValueMap>();
    if (state == nullptr) {
        return;
    }
    // A key whose value is not a bool leaves the field unchanged; a bool false is still applied.
    if (const auto entry = state->find("listening"); entry != state->end() && entry->second.get<bool>()) {
        listening_ = *entry->second.get<bool>();
    }
    if (const auto entry = state->find("clockRunning"); entry != state->end() && entry->second.get<bool>()) {
        clockRunning_ = *entry->second.get<bool>();
    }
    // Unlike the flags, an elapsed value that is present but not a string clears the text.
    if (const auto entry = state->find("elapsed"); entry != state->end()) {
        const auto* text = entry->second.get<std::string>();
        elapsed_ = text ? std::optional(*text) : std::nullopt;
    }
    refreshStatusItemAppearance();
}

void StatusBarController::refreshStatusItemAppearance() {
    // With no button, everything below is skipped, including the clock menu title.
    auto* button = statusItem_->button();
    if (button == nullptr) {
        return;
    }
    button->image = desktop::SymbolImage{
        .symbolName = "mic", .accessibilityDescription = listening_ ? "Mirvo listening" : "Mirvo", .isTemplate = true};
    button->contentTintColor.reset();
    button->toolTip = listening_ ? listeningToolTip : "Mirvo";
    // For example, clockRunning_ true and elapsed "12:34" give the title " 12:34" with a variable
    // width; a stopped clock or an absent or empty text gives an empty title and a square item.
    const bool showsClock = clockRunning_ && elapsed_ && !elapsed_->empty();
    button->title = showsClock ? " " + *elapsed_ : "";
    statusItem_->setLength(showsClock ? desktop::StatusItem::variableLength : desktop::StatusItem::squareLength);
    // The entry's title follows only what setState reports; clockMenuAction itself does not flip
    // clockRunning_.
    clockMenuItem_->title = clockRunning_ ? "Clock out" : "Clock in";
    statusItem_->display();
}

void StatusBarController::statusItemActivated() {
    // Without an application service there is no event, so every click toggles the panel.
    const auto event = services_.application ? services_.application->currentEvent() : std::nullopt;
    if (event && (event->type == desktop::ApplicationEventType::rightMouseUp || event->controlKeyHeld)) {
        showContextMenu();
    } else {
        togglePanel();
    }
}

void StatusBarController::togglePanel() {
    const auto panel = panelWindow();
    if (!panel) {
        return;
    }
    if (panel->isVisible()) {
        panel->orderOut();
    } else {
        showPanel(*panel);
    }
}

void StatusBarController::showPanel(desktop::Window& panel) {
    positionPanelNearStatusItem(panel);
    // Reached only with a panel from panelWindow, which returns null without an application, so
    // the application is present here.
    services_.application->activateIgnoringOtherApps();
    panel.makeKeyAndOrderFront();
}

void StatusBarController::showContextMenu() {
    // The menu is attached only for this click so that performClick opens it, then detached on the
    // next main-queue turn so later left clicks reach the button action again; the block captures
    // the item, not this.
    statusItem_->setMenu(contextMenu_);
    statusItem_->performClick();
    mainQueue().async([item = statusItem_] { item->setMenu(nullptr); });
}

void StatusBarController::positionPanelNearStatusItem(desktop::Window& panel) {
    const auto* button = statusItem_->button();
    // Without a known on-screen frame the panel keeps its current position.
    if (button == nullptr || !button->frameOnScreen) {
        return;
    }
    panel.setFrameOrigin(panelOrigin(*button->frameOnScreen, panel.frame().size, button->screenVisibleFrame));
}

// Each menu action only emits an event naming the choice; no state here changes.
void StatusBarController::dictateMenuAction() { emitNow({{"type", "dictate"}}); }

void StatusBarController::clockMenuAction() { emitNow({{"type", "clock"}}); }

void StatusBarController::openWebMenuAction() { emitNow({{"type", "openWeb"}}); }

void StatusBarController::quitMenuAction() {
    if (services_.application) {
        services_.application->terminate();
    }
}

std::shared_ptr<desktop::Window> StatusBarController::panelWindow() const {
    if (!services_.application) {
        return nullptr;
    }
    // The first window that is a MainWindow or hosts an EngineViewController is taken as the
    // panel.
    for (const auto& window : services_.application->windows()) {
        if (dynamic_cast<MainWindow*>(window.get()) ||
            std::dynamic_pointer_cast<ui::EngineViewController>(window->contentViewController())) {
            return window;
        }
    }
    return nullptr;
}

} // namespace mirvo
