// The plug-in's window thread: one ui::WindowThread with the platform's pump, backend and
// services (ui/platform_ui.h) and one ui::WindowRegistry living on it, started on first use.
// Live (no script driving), the thread ends once its last window has closed, and the next use
// starts a new one: a running thread keeps the plug-in's library loaded, so a host can unload
// the plug-in once its windows are closed.
// - open_settings_window_async (the plug-in menu): posts "open the settings window" (a second
//   open brings the open one forward) and returns at once.
// - call_on_window_thread / post_to_window_thread: how a worker reaches the windows; both refuse
//   (false) while the window thread is not running, and never start it.
// - attach_window_driver (the host bound the plug-in, or the first menu click before that):
//   looks up the stand-in host's window driver bridge (abi/window_driver.h) through the host
//   binding's library. With it the windows
//   are scripted (timers only by "tick", modal things from the driver's answers) and every
//   {"ui":...} line of the host's script is applied by a ui::WindowDriver on the window thread;
//   without it (a real host) everything runs live.
// - close_plugin_windows (the plug-in's stop, _exitapp): closes every window, ends and joins the
//   thread (bounded) and detaches from the host's driver. A later use starts a new thread.
// Any thread may call these.
#pragma once
#include <functional>
#include <memory>

#include "ui/form.h"

namespace settings {

void open_settings_window_async();

bool call_on_window_thread(const std::function<void(ui::WindowRegistry&)>& fn);
bool post_to_window_thread(std::function<void(ui::WindowRegistry&)> fn);
// Called on the window thread by a routine that starts a worker whose results reach the windows:
// a token the driver's `idle` waits for while the worker holds it. Null off the window thread.
std::shared_ptr<void> begin_window_work();
// The same for work that starts off the window thread, possibly before any window thread runs
// (the remote notice, which the start-up worker starts): the driver's `idle` also waits, bounded,
// until no such token is alive. Any thread; never null.
std::shared_ptr<void> begin_background_work();

void attach_window_driver();
void close_plugin_windows();

// The feed handed to the host's driver: applies one driver line on the window thread. Null: the
// end of the script (unused answers dropped; waits, bounded, until the window thread is idle).
// 1 when the line was a window-driver event, else 0.
int feed_window_driver_line(const char* utf8_line);

}  // namespace settings
