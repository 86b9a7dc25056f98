/*
 * Lists the eight native plug-ins with their factories, each building one plug-in from the
 * messenger and the plug-in registry. Most factories take only the messenger. The hotkey tap also
 * keeps the registry to find the cue plug-in, and the status bar uses the registry's application
 * for the session tray.
 */
#include "Mirvo/NativePlugins.hpp"

#include "Mirvo/DictationCuesPlugin.hpp"
#include "Mirvo/DictationPlugin.hpp"
#include "Mirvo/GlobalHotkeyTap.hpp"
#include "Mirvo/ParaformerPlugin.hpp"
#include "Mirvo/ParakeetPlugin.hpp"
#include "Mirvo/ScreenCapturePlugin.hpp"
#include "Mirvo/StatusBarController.hpp"
#include "Mirvo/TextInserter.hpp"

#include "platform/desktop/SessionStatusBar.hpp"

#include <memory>
#include <string>

namespace mirvo {

namespace {

// The registry goes unused; the plug-in is built from its messenger alone.
template <class Plugin> std::shared_ptr<ChannelPlugin> make(platform::ui::BinaryMessenger& messenger, PluginRegistry&) {
    return std::make_shared<Plugin>(messenger);
}

// The cue plug-in registers after the tap, so the tap looks it up at each cue.
std::shared_ptr<ChannelPlugin> makeHotkeyTap(platform::ui::BinaryMessenger& messenger, PluginRegistry& registry) {
    return std::make_shared<GlobalHotkeyTap>(messenger, platform::desktop::KeyboardSession::shared(),
                                             [&registry](const std::string& which) {
                                                 if (const auto cues = registry.find<DictationCuesPlugin>()) {
                                                     cues->playCue(which);
                                                 }
                                             });
}

// The running application's item also appears in the desktop session's tray.
std::shared_ptr<ChannelPlugin> makeStatusBar(platform::ui::BinaryMessenger& messenger, PluginRegistry& registry) {
    auto* application = registry.application();
    // Without an application, the controller gets its default services and no session tray item.
    if (application == nullptr) {
        return std::make_shared<StatusBarController>(messenger);
    }
    auto statusBar =
        std::make_shared<platform::desktop::SessionStatusBar>(application->mainQueue(), application->mainBundle().name);
    return std::make_shared<StatusBarController>(
        messenger, StatusBarController::Services{.statusBar = std::move(statusBar), .application = application});
}

} // namespace

// Names and factories in registration order; the array size must equal the count of entries.
const std::array<NativePlugin, 8> nativePlugins{{
    {.name = "DictationPlugin", .make = make<DictationPlugin>},
    {.name = "ParakeetPlugin", .make = make<ParakeetPlugin>},
    {.name = "ParaformerPlugin", .make = make<ParaformerPlugin>},
    {.name = "ScreenCapturePlugin", .make = make<ScreenCapturePlugin>},
    {.name = "GlobalHotkeyTap", .make = makeHotkeyTap},
    {.name = "TextInserter", .make = make<TextInserter>},
    {.name = "StatusBarController", .make = makeStatusBar},
    {.name = "DictationCuesPlugin", .make = make<DictationCuesPlugin>},
}};

} // namespace mirvo
