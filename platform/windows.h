// Top-level windows: find by class and title, post messages, pump the thread's messages.
// Linux keeps an in-process registry good enough for tests (windows are registered by code and
// posted messages are recorded).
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

}  // namespace platform
