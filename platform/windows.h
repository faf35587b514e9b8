// Windows: find by class and title, post messages, pump the thread's messages, and a group of
// windows that a thread of its own keeps open (WindowGroup).
// Linux keeps an in-process registry good enough for tests (windows are registered by code and
// posted messages are recorded), and a registry shared between processes in the folder that the
// environment variable MORVEX_WINDOWS names (read at each call; unset or empty: none):
//   <pid>-<n>.window   one per shared window: its class name, LF, its title, LF (GBK), and for
//                      a child window its parent's handle in decimal, LF
//   <pid>-<n>.posted   messages posted to it, one line each: "message wparam lparam" in decimal,
//                      appended; the file grows while the window lives (its owner reads on)
// A shared window's handle says which files are its own. find_window searches the in-process
// windows first, then the shared ones (the children of `parent`, 0: the top-level ones) in handle
// order, skipping those whose process has ended; a message posted to a shared window that is
// gone is dropped, as Windows drops it. The process that registered a window takes its messages
// (take_shared_messages) and removes it (unregister_shared_window) when the window closes.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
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
// register_shared_window makes a top-level window (parent 0) or a child of a shared window; it
// gives 0 when no folder is named, the folder cannot be written, the class name or title holds a
// line break, or the parent is not a shared window.
WindowHandle register_shared_window(const std::string& class_name, const std::string& title,
                                    WindowHandle parent = 0);
void unregister_shared_window(WindowHandle window);
// The messages posted to one of this process's shared windows since the last call, in order.
std::vector<PostedMessage> take_shared_messages(WindowHandle window);

inline constexpr std::uint32_t kWmClose = 0x0010;

// One window of a WindowGroup. Geometry in pixels (a child's within its parent); the title in
// GBK (Windows: ANSI, code page 936).
struct WindowDescription {
    static constexpr std::size_t kTopLevel = std::numeric_limits<std::size_t>::max();
    std::size_t parent = kTopLevel;  // kTopLevel, or the index of an earlier window of the group
    std::string class_name;
    std::string title;
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    // A WM_CLOSE to a main window closes the group. Made last, a main window is found only when
    // every window of the group can be.
    bool main = false;
};

// Windows that a thread of their own keeps open with its message loop, as a program keeps its
// main window and the windows around it (the stand-in host's). Windows: real windows, top-level
// ones shown; a class that is not a system class ("Button"...) is registered by the program.
// Linux: windows of the shared registry (open fails when MORVEX_WINDOWS names no folder), whose
// messages the thread takes every 10 ms.
// Every message posted to a window of the group is handed to `posted` on that thread, in the
// order it arrived at that window (Windows: what the queue gives, paint and timer messages left
// out, so a real click is seen as well). WM_CLOSE to a main window (posted, or its close button)
// is not handed on: it destroys every window of the group, then `closed` runs and the thread
// ends. close() destroys the windows too, without `closed`. Neither callback may call
// close().
class WindowGroup {
  public:
    struct Events {
        std::function<void(std::size_t window, const PostedMessage& message)> posted;
        std::function<void()> closed;
    };

    WindowGroup();
    ~WindowGroup();  // close()
    WindowGroup(const WindowGroup&) = delete;
    WindowGroup& operator=(const WindowGroup&) = delete;

    // Creates the windows in order and returns once they can be found. False, with nothing left
    // open, when one could not be created (or the group is open already).
    bool open(std::vector<WindowDescription> windows, Events events);
    // Destroys the windows still open and waits for the thread to end.
    void close();
    // The window's handle since open() succeeded; 0 before.
    WindowHandle handle(std::size_t window) const;

    struct Impl;

  private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace platform
