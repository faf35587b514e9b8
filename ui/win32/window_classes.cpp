// The layer's window classes: registered under this module's instance, unregistered when the last
// window thread ends (win32_ui.h).
#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

#include "ui/win32/win32_ui.h"

namespace ui::win32 {
namespace {

struct ClassTable {
    std::mutex mutex;
    int threads = 0;                      // window threads running
    std::vector<std::string> registered;  // by this module, not yet unregistered
};

ClassTable& classes() {
    static ClassTable table;
    return table;
}

bool is_ours(HWND window, const std::vector<std::string>& names) {
    char name[64] = {};
    if (GetClassNameA(window, name, sizeof name) == 0) {
        return false;
    }
    return std::find(names.begin(), names.end(), name) != names.end() &&
           reinterpret_cast<HINSTANCE>(GetWindowLongPtrA(window, GWLP_HINSTANCE)) ==
               module_instance();
}

BOOL CALLBACK collect_window(HWND window, LPARAM list) {
    reinterpret_cast<std::vector<HWND>*>(list)->push_back(window);
    return TRUE;
}

}  // namespace

HINSTANCE module_instance() {
    static const HINSTANCE instance = [] {
        HMODULE module = nullptr;
        GetModuleHandleExA(
            GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
            reinterpret_cast<LPCSTR>(&module_instance), &module);
        return module != nullptr ? module : GetModuleHandleA(nullptr);
    }();
    return instance;
}

void register_window_class(WNDCLASSEXA window_class) {
    window_class.cbSize = sizeof window_class;
    window_class.hInstance = module_instance();
    ClassTable& table = classes();
    std::lock_guard lock(table.mutex);
    const std::string name = window_class.lpszClassName;
    if (std::find(table.registered.begin(), table.registered.end(), name) !=
        table.registered.end()) {
        return;
    }
    if (RegisterClassExA(&window_class) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS) {
        table.registered.push_back(name);
    }
}

void window_thread_started() {
    ClassTable& table = classes();
    std::lock_guard lock(table.mutex);
    ++table.threads;
}

void window_thread_ending() {
    ClassTable& table = classes();
    std::vector<std::string> names;
    {
        std::lock_guard lock(table.mutex);
        if (--table.threads > 0) {
            return;
        }
        names = table.registered;
    }
    // Windows of ours this thread still has (a helper window of the services, say): their
    // procedure is in this module, so they go now, not when the thread is gone.
    std::vector<HWND> left;
    EnumThreadWindows(GetCurrentThreadId(), collect_window, reinterpret_cast<LPARAM>(&left));
    for (HWND window : left) {
        if (IsWindow(window) && is_ours(window, names)) {
            DestroyWindow(window);
        }
    }
    std::lock_guard lock(table.mutex);
    if (table.threads > 0) {
        return;  // a new window thread began meanwhile and uses the classes
    }
    std::erase_if(table.registered, [](const std::string& name) {
        // Fails while a window of the class lives on (on a thread that is not a window thread):
        // the class then stays registered, with its procedure in this still loaded module.
        return UnregisterClassA(name.c_str(), module_instance()) != 0;
    });
}

}  // namespace ui::win32
