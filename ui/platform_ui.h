// The platform's side of the window layer for one window thread: the message pump the thread
// waits in, the backend that shows forms as real windows, the desktop's services, the screenshot
// of a window and the tray icon. The native build has no real windows: a headless pump, no
// backend (forms stay headless), NullServices, no screenshot and a tray icon that only remembers.
// The Windows build gives real ones.
// `scripted`: a script drives the windows (window driver): the platform runs no timer of its own
// (the script ticks them) and the driver's ScriptedServices answer modal things instead of these.
#pragma once
#include <functional>
#include <memory>
#include <string>

#include "ui/form.h"
#include "ui/services.h"
#include "ui/tray_icon.h"
#include "ui/view.h"
#include "ui/window_thread.h"

namespace ui {

struct PlatformUi {
    std::unique_ptr<MessagePump> pump;  // for WindowThread's constructor
    std::unique_ptr<Backend> backend;   // null: headless
    std::unique_ptr<Services> services;
    // Writes a picture of the open window to `path` (UTF-8): "" on success, else the reason.
    // Empty: screenshots are not available.
    std::function<std::string(Form& form, const std::string& path)> screenshot;
    // Runs the action so that the first pop-up menu or box with buttons that `services` shows
    // during it is pictured to `path` (UTF-8) and then dismissed (menu: nothing chosen, box: 0);
    // "" when one was pictured, else the reason. Empty: not available.
    std::function<std::string(const std::string& path, const std::function<void()>& action)>
        screenshot_popup;
    // The program's icon in the system tray (never null).
    std::unique_ptr<TrayIcon> tray;
};

PlatformUi make_platform_ui(bool scripted);

}  // namespace ui
