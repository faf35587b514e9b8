// Windows on Windows: FindWindowExA, PostMessageA, a PeekMessage loop, and the window groups'
// threads with their GetMessage loops.
#include "platform/windows.h"

#include <windows.h>

#include <algorithm>
#include <future>
#include <thread>

namespace platform {

// Handles pass through as integers cast to and from HWND. A failed search gives 0.
WindowHandle find_window(WindowHandle parent, WindowHandle child_after, const char* class_name,
                         const char* title) {
    return reinterpret_cast<WindowHandle>(FindWindowExA(
        reinterpret_cast<HWND>(parent), reinterpret_cast<HWND>(child_after), class_name, title));
}

// The result of PostMessageA is dropped, so posting to a window that no longer exists has no
// visible effect.
void post_message(WindowHandle window, std::uint32_t message, std::uintptr_t wparam,
                  std::intptr_t lparam) {
    PostMessageA(reinterpret_cast<HWND>(window), message, static_cast<WPARAM>(wparam),
                 static_cast<LPARAM>(lparam));
}

// Does not block: it handles only what is already queued for this thread and returns when the
// queue is empty.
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

namespace {

// Asks a group's thread to destroy its windows and end (a thread message).
constexpr UINT kCloseRequest = WM_APP + 0x3F0;
// Like WM_PAINT and WM_TIMER, this message is left out of what run hands to posted.
constexpr UINT kSystemTimer = 0x0118;

}  // namespace

// Shared by the owning thread (open, close, handle) and the group's own thread (run). open hands
// data over through the promise and close through the join.
struct WindowGroup::Impl {
    std::vector<WindowDescription> descriptions;
    std::vector<HWND> windows;  // filled on the group's thread before open() returns
    Events events;
    std::thread thread;
    DWORD thread_id = 0;
    // Set before any window is destroyed, so run stops handing messages to posted from then on.
    bool destroyed = false;
    // Set only on window_proc's WM_CLOSE path for a main window. It decides whether closed runs
    // when the loop ends, so close() never triggers closed.
    bool closed_by_message = false;

    void destroy_all() {
        destroyed = true;
        // Children go with their parents; the last created first.
        for (auto it = windows.rbegin(); it != windows.rend(); ++it) {
            if (IsWindow(*it)) {
                DestroyWindow(*it);
            }
        }
    }

    // windows[i] was made from descriptions[i], because create pushes in order and stops at the
    // first failure. A found index is therefore valid in descriptions too.
    bool is_main(HWND window) const {
        const auto found = std::find(windows.begin(), windows.end(), window);
        return found != windows.end() &&
               descriptions[static_cast<std::size_t>(found - windows.begin())].main;
    }

    bool create();
    void run(std::promise<bool>& created);
    static LRESULT CALLBACK window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
};

namespace {

// The group whose windows the calling thread keeps.
thread_local WindowGroup::Impl* current_group = nullptr;

// A class of the system (or one this program registered already) is used as it is; any other is
// registered with the group's window procedure.
bool ensure_class(const std::string& class_name) {
    WNDCLASSEXA existing{};
    existing.cbSize = sizeof existing;
    const HINSTANCE instance = GetModuleHandleA(nullptr);
    // The null instance finds system classes such as Button. The program's instance finds classes
    // it already registered. Such classes keep their own window procedure.
    if (GetClassInfoExA(nullptr, class_name.c_str(), &existing) ||
        GetClassInfoExA(instance, class_name.c_str(), &existing)) {
        return true;
    }
    WNDCLASSEXA window_class{};
    window_class.cbSize = sizeof window_class;
    window_class.lpfnWndProc = &WindowGroup::Impl::window_proc;
    window_class.hInstance = instance;
    window_class.hCursor = LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_ARROW));
    window_class.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    window_class.lpszClassName = class_name.c_str();
    // A class that was registered between the lookup and this call still counts as success.
    return RegisterClassExA(&window_class) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

}  // namespace

LRESULT CALLBACK WindowGroup::Impl::window_proc(HWND window, UINT message, WPARAM wparam,
                                                LPARAM lparam) {
    // current_group is thread-local, so the procedure sees the group of the thread that
    // dispatches. Any other message, including WM_CLOSE to a window that is not main, goes to
    // DefWindowProcA.
    Impl* group = current_group;
    if (message == WM_CLOSE && group != nullptr && group->is_main(window)) {
        group->closed_by_message = true;
        group->destroy_all();
        // PostQuitMessage makes GetMessageA return 0, which ends run's loop.
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcA(window, message, wparam, lparam);
}

bool WindowGroup::Impl::create() {
    for (const WindowDescription& described : descriptions) {
        const bool top_level = described.parent == WindowDescription::kTopLevel;
        // A parent must be an earlier window. The second description may name parent 0, but a
        // first description naming 0 fails because windows is still empty.
        if ((!top_level && described.parent >= windows.size()) ||
            !ensure_class(described.class_name)) {
            return false;
        }
        const DWORD style = top_level ? WS_OVERLAPPEDWINDOW | WS_VISIBLE : WS_CHILD | WS_VISIBLE;
        const HWND window =
            CreateWindowExA(0, described.class_name.c_str(), described.title.c_str(), style,
                            described.x, described.y, described.width, described.height,
                            top_level ? nullptr : windows[described.parent], nullptr,
                            GetModuleHandleA(nullptr), nullptr);
        if (window == nullptr) {
            return false;
        }
        windows.push_back(window);
    }
    return true;
}

void WindowGroup::Impl::run(std::promise<bool>& created) {
    current_group = this;
    // Set before the promise is fulfilled, so open's caller sees it once result.get() returns, and
    // close can post to it.
    thread_id = GetCurrentThreadId();
    MSG message;
    PeekMessageA(&message, nullptr, 0, 0, PM_NOREMOVE);  // the thread's queue exists from here
    if (!create()) {
        // The windows made so far are destroyed before open is told, so nothing stays open after a
        // failure.
        destroy_all();
        current_group = nullptr;
        created.set_value(false);
        return;
    }
    created.set_value(true);
    // GetMessageA gives 0 for WM_QUIT and -1 on error; either ends the loop.
    while (GetMessageA(&message, nullptr, 0, 0) > 0) {
        // close() posts the request as a thread message, so its hwnd is null.
        if (message.hwnd == nullptr && message.message == kCloseRequest) {
            destroy_all();
            break;
        }
        const auto found = std::find(windows.begin(), windows.end(), message.hwnd);
        // Only messages addressed to a window of this group are handed on, and none once
        // destroy_all has run. A main window's WM_CLOSE is left to window_proc.
        if (found != windows.end() && !destroyed && message.message != WM_PAINT &&
            message.message != WM_TIMER && message.message != kSystemTimer &&
            !(message.message == WM_CLOSE && is_main(message.hwnd))) {
            events.posted(static_cast<std::size_t>(found - windows.begin()),
                          {reinterpret_cast<WindowHandle>(message.hwnd), message.message,
                           static_cast<std::uintptr_t>(message.wParam),
                           static_cast<std::intptr_t>(message.lParam)});
        }
        // Every message is still dispatched, whether or not it was handed on, so a real click
        // reaches its control.
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
    current_group = nullptr;
    if (closed_by_message && events.closed) {
        events.closed();
    }
}

WindowGroup::WindowGroup() : impl_(std::make_unique<Impl>()) {}

WindowGroup::~WindowGroup() {
    close();
}

bool WindowGroup::open(std::vector<WindowDescription> windows, Events events) {
    Impl& impl = *impl_;
    // A thread that ended after a WM_CLOSE stays joinable until close() joins it. The group must
    // therefore be closed before it can be opened again.
    if (impl.thread.joinable() || windows.empty()) {
        return false;
    }
    impl.descriptions = std::move(windows);
    impl.windows.clear();
    impl.destroyed = false;
    impl.closed_by_message = false;
    if (!events.posted) {
        // A no-op default lets run call posted without a check.
        events.posted = [](std::size_t, const PostedMessage&) {};
    }
    impl.events = std::move(events);
    std::promise<bool> created;
    std::future<bool> result = created.get_future();
    // run holds references to impl and to the promise on this stack. open blocks in result.get()
    // until run has set the value, and run does not touch the promise after that.
    impl.thread = std::thread([&impl, &created] { impl.run(created); });
    if (!result.get()) {
        // run has already returned here, so the join does not wait on a message loop.
        impl.thread.join();
        impl.windows.clear();
        return false;
    }
    return true;
}

void WindowGroup::close() {
    Impl& impl = *impl_;
    // The group was never opened or is already closed. This lets the destructor call close() a
    // second time without effect.
    if (!impl.thread.joinable()) {
        return;
    }
    // Refused once the thread has left its loop (after a WM_CLOSE): then it ends by itself.
    PostThreadMessageA(impl.thread_id, kCloseRequest, 0, 0);
    // Waits until destroy_all has run on the group's thread, or until the thread has ended by
    // itself after a WM_CLOSE.
    impl.thread.join();
}

WindowHandle WindowGroup::handle(std::size_t window) const {
    // An index past the windows created gives 0, just as before open succeeds.
    return window < impl_->windows.size() ? reinterpret_cast<WindowHandle>(impl_->windows[window])
                                          : 0;
}

}  // namespace platform
