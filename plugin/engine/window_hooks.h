// The engine's way to the plug-in's windows, which stand a layer above it. The window layer
// installs its routines when the plug-in is built with it; the engine and the frame call them only
// through the functions below and never include a window header. Without a window layer (the
// engine's unit tests) every call does nothing: no window opens, no notice is fetched.
// The routines may be installed and called from any thread; a call runs outside every lock of
// this header, on the caller's thread.
#pragma once
#include <functional>

namespace engine {

struct WindowHooks {
    // Opens the settings window (or brings the open one forward) and returns at once.
    std::function<void()> open_settings_window;
    // Plug-in unload: closes every window of the plug-in and ends the window thread.
    std::function<void()> close_windows;
    // Start-up worker, once the shop is ready: starts the fetch of the home page's remote notice
    // (short time-out) and returns without waiting for it.
    std::function<void()> fetch_remote_notice;
    // _Accept, once the host binding is in place: the window layer looks up what the host's API
    // library offers it beyond the host functions (the stand-in host's window driver).
    std::function<void()> host_bound;
};

// Replaces the installed routines (an empty member leaves that call doing nothing).
void install_window_hooks(WindowHooks hooks);

void open_settings_window();
void close_windows();
void fetch_remote_notice();
void host_bound();

}  // namespace engine
