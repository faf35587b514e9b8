// Top-level windows: find by class and title, post messages, pump the thread's messages.
// Linux keeps an in-process registry good enough for tests (windows are registered by code and
// posted messages are recorded), and a registry shared between processes in the folder that the
// environment variable MORVEX_WINDOWS names (read at each call; unset or empty: none):
//   <pid>-<n>.window   one per shared window: its class name, LF, its title, LF (GBK), and for a
//                      child window its parent's handle in decimal, LF
//   <pid>-<n>.posted   messages posted to it, one line each: "message wparam lparam" in decimal
// A shared window's handle says which files are its own. find_window searches the in-process
// windows first, then the shared children of `parent` (0: the top-level ones) in handle order,
// skipping those whose process has ended; a message posted to a shared window that is gone is
// dropped, as Windows drops it. The process that registered a window takes its messages
// (take_shared_messages) and removes it (unregister_shared_window) when the window closes.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace platform {

using WindowHandle = std::uintptr_t;

// FindWindowEx: class and title may be null (match any). Parent 0 is the desktop.
WindowHandle find_window(WindowHandle parent, WindowHandle child_after, const char* class_name,
                         const char* title);
void post_message(WindowHandle window, std::uint32_t message, std::uintptr_t wparam,
                  std::intptr_t lparam);
// Processes the calling thread's pending window messages (nothing on Linux).
void pump_messages();

// Linux registry only (tests).
struct PostedMessage {
    WindowHandle window;
    std::uint32_t message;
    std::uintptr_t wparam;
    std::intptr_t lparam;
};
WindowHandle register_test_window(WindowHandle parent, const std::string& class_name,
                                  const std::string& title);
void clear_test_windows();
std::vector<PostedMessage> take_posted_messages();

// Linux shared registry (the stand-in host's windows); on Windows these do nothing (0, empty).
// register_shared_window gives 0 when no folder is named, the folder cannot be written, or the
// class name or title holds a line break; `parent` (0: top-level) makes it a child window.
WindowHandle register_shared_window(const std::string& class_name, const std::string& title,
                                    WindowHandle parent = 0);
void unregister_shared_window(WindowHandle window);
// The messages posted to one of this process's shared windows since the last call, in order.
std::vector<PostedMessage> take_shared_messages(WindowHandle window);

}  // namespace platform
