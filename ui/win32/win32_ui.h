// The Windows build's window layer (platform_ui.h): the message pump of a window thread, the
// backend that shows forms as real ANSI windows under code page 936, the desktop's services,
// and screenshots. Parts of it are named here for the Windows-only tests, which read the real
// controls back.
//
// The view builds the window from the form: a top-level window of outer size Form::rect(),
// every control in table order inside its parent's client area (a control on a tab page lies in
// the tab control and shows only while its page is current), all with one Chinese-capable font.
// Model changes are applied as view.h says; real input reaches the model through Form::user_*
// with Echo::None, and what the control sends while a change is applied is ignored.
#pragma once
#include <windows.h>

#include <commctrl.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "ui/form.h"
#include "ui/services.h"
#include "ui/tray_icon.h"
#include "ui/view.h"
#include "ui/window_thread.h"

namespace ui::win32 {

// Dispatches the thread's messages while it waits; wake() posts a thread message.
std::unique_ptr<MessagePump> make_pump();

// The layer's own window classes. They are registered under the instance of the module that holds
// this code (the plug-in's library, or the program), on first use. The pumps of the window
// threads count themselves in when their thread starts and out when it ends; when the last one
// ends, its remaining top-level windows of these classes are destroyed and the classes are
// unregistered. So a plug-in unloaded after its window threads ended leaves no class whose
// procedure points into its unmapped code, and one loaded again registers its own.
HINSTANCE module_instance();
// Registers the class (its hInstance is set to module_instance()) unless it is registered.
void register_window_class(WNDCLASSEXA window_class);
void window_thread_started();
void window_thread_ending();
// `scripted`: no timer runs on the real windows (a script ticks them).
std::unique_ptr<Backend> make_backend(bool scripted);
std::unique_ptr<Services> make_services();
// The tray icon (tray_icon.h): Shell_NotifyIconA with a hidden window made on the thread of the
// first put(), which takes the icon's messages and raises its events.
std::unique_ptr<TrayIcon> make_tray_icon();
// The tray icon's hidden window; null before the first put() or for another kind of icon.
HWND tray_window(const TrayIcon& tray);
// The message the tray sends that window (lParam: the mouse message).
inline constexpr UINT kTrayMessage = WM_APP + 0x3A2;

// The real window of an open form and of one of its controls; null when the form has no
// Win32 view or no such control (timers and balloon tips have no window).
HWND window_handle(const Form& form);
HWND control_handle(const Form& form, std::string_view name);

// Pictures of a form's window: the 0x00RRGGBB pixels of the whole window (frame included),
// top row first, as the screen shows it after a full repaint.
struct Picture {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> pixels;
};
// Empty picture when the form has no real window.
Picture capture(const Form& form);
// The picture of any window of this thread as it shows now (frame included); empty when it has
// no size.
Picture capture_window(HWND window);
// The picture written to `path` (UTF-8) as PNG; "" on success, else the reason.
std::string write_picture(const Picture& picture, const std::string& path);
// capture(), written to `path` (UTF-8) as PNG; "" on success, else the reason.
std::string write_screenshot(const Form& form, const std::string& path);
// Runs `action` on this thread so that the first pop-up menu or modal box of the services
// (popup_menu, message_box, input_box, choice_box, prompt_box) that it shows is pictured to
// `path` (UTF-8) as soon as it shows, then closed as if dismissed (nothing chosen, closed
// without a button). "" when one was pictured, else the reason.
std::string screenshot_popup(const std::string& path, const std::function<void()>& action);

}  // namespace ui::win32
