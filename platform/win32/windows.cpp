// Top-level windows on Windows: FindWindowExA, PostMessageA and a PeekMessage loop.
#include "platform/windows.h"

#include <windows.h>

namespace platform {

WindowHandle find_window(WindowHandle parent, WindowHandle child_after, const char* class_name,
                         const char* title) {
    return reinterpret_cast<WindowHandle>(FindWindowExA(
        reinterpret_cast<HWND>(parent), reinterpret_cast<HWND>(child_after), class_name, title));
}

void post_message(WindowHandle window, std::uint32_t message, std::uintptr_t wparam,
                  std::intptr_t lparam) {
    PostMessageA(reinterpret_cast<HWND>(window), message, static_cast<WPARAM>(wparam),
                 static_cast<LPARAM>(lparam));
}

void pump_messages() {
    MSG message;
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
        if (message.message == WM_QUIT) {
            // The quit request belongs to the thread's own message loop: put it back and stop.
            PostQuitMessage(static_cast<int>(message.wParam));
            return;
        }
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
}

// The registry exists only in the Linux build; Windows has real windows.
WindowHandle register_test_window(WindowHandle, const std::string&, const std::string&) {
    return 0;
}

void clear_test_windows() {}

std::vector<PostedMessage> take_posted_messages() {
    return {};
}

WindowHandle register_shared_window(const std::string&, const std::string&, WindowHandle) {
    return 0;
}

void unregister_shared_window(WindowHandle) {}

std::vector<PostedMessage> take_shared_messages(WindowHandle) {
    return {};
}

}  // namespace platform
