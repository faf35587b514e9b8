// Top-level windows on Linux: an in-process registry for tests. Windows are registered by code;
// find_window searches them as FindWindowEx does (class and title compared regardless of ASCII
// case) and posted messages are recorded.
#include "platform/windows.h"

#include <mutex>

#include "platform/shared/internal.h"

namespace platform {

namespace {

struct TestWindow {
    WindowHandle handle;
    WindowHandle parent;
    std::string class_name;
    std::string title;
};

struct Registry {
    std::mutex mutex;
    std::vector<TestWindow> windows;
    std::vector<PostedMessage> posted;
    WindowHandle next_handle = 0x10010;
};

Registry& registry() {
    static Registry instance;
    return instance;
}

}  // namespace

WindowHandle find_window(WindowHandle parent, WindowHandle child_after, const char* class_name,
                         const char* title) {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    bool searching = child_after == 0;
    for (const TestWindow& window : r.windows) {
        if (!searching) {
            searching = window.handle == child_after;
            continue;
        }
        if (window.parent != parent) {
            continue;
        }
        if (class_name != nullptr && !detail::equals_nocase(window.class_name, class_name)) {
            continue;
        }
        if (title != nullptr && !detail::equals_nocase(window.title, title)) {
            continue;
        }
        return window.handle;
    }
    return 0;
}

void post_message(WindowHandle window, std::uint32_t message, std::uintptr_t wparam,
                  std::intptr_t lparam) {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    r.posted.push_back({window, message, wparam, lparam});
}

void pump_messages() {}

WindowHandle register_test_window(WindowHandle parent, const std::string& class_name,
                                  const std::string& title) {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    const WindowHandle handle = r.next_handle;
    r.next_handle += 4;
    r.windows.push_back({handle, parent, class_name, title});
    return handle;
}

void clear_test_windows() {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    r.windows.clear();
    r.posted.clear();
}

std::vector<PostedMessage> take_posted_messages() {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    std::vector<PostedMessage> taken;
    taken.swap(r.posted);
    return taken;
}

}  // namespace platform
