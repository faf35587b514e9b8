// The Windows build's side of platform_ui.h: a pump that dispatches the thread's messages, the
// Win32 backend and services, and screenshots written as PNG.
#include "ui/platform_ui.h"

#include <atomic>

#include "ui/win32/png_writer.h"
#include "ui/win32/win32_ui.h"

namespace ui {
namespace win32 {
namespace {

// A thread message with no window, used only to end a wait. dispatch drops it instead of passing
// it on, and the WM_APP range keeps it apart from system-defined messages.
constexpr UINT kWakeMessage = WM_APP + 0x3A1;

// Tab, the arrow keys and mnemonics move between the controls of our windows as in a dialog.
bool keyboard_navigation(MSG& msg) {
    // Only keyboard messages aimed at a window qualify. Thread messages and mouse or paint
    // messages take the usual translate-and-dispatch route.
    if (msg.hwnd == nullptr || msg.message < WM_KEYFIRST || msg.message > WM_KEYLAST) {
        return false;
    }
    // The top-level window that holds the focused control decides. Dialog-style navigation is
    // applied only to windows of the program's own registered class, so other top-level windows on
    // the thread keep their normal key handling.
    HWND root = GetAncestor(msg.hwnd, GA_ROOT);
    char name[32] = {};
    if (root == nullptr || GetClassNameA(root, name, sizeof name) == 0 ||
        lstrcmpA(name, "CardbotWindow") != 0) {
        return false;
    }
    // IsDialogMessage returns nonzero when it consumed the message, and dispatch then skips
    // translating and dispatching it a second time.
    return IsDialogMessageA(root, &msg) != FALSE;
}

// Holds the thread id that wake() posts to and a wake flag. The flag still ends a wait when the
// post cannot be made or arrives before the wait starts. It also records whether this pump
// registered itself through window_thread_started.
class Win32Pump : public MessagePump {
  public:
    void thread_started() override {
        // announce runs first so the thread's queue exists and other threads can post wake
        // messages to it from the start.
        announce();
        window_thread_started();
        counted_ = true;
    }
    void thread_ending() override {
        // Clearing the id first stops wake() from posting to a thread that is leaving.
        // window_thread_ending runs only when thread_started counted this pump, and only once.
        thread_.store(0);
        if (counted_) {
            counted_ = false;
            window_thread_ending();
        }
    }

    void wait(std::chrono::milliseconds timeout) override {
        if (thread_.load() == 0) {
            announce();  // a pump used on a thread that did not announce itself
        }
        // Either a pending wake or messages already queued end the wait at once; the thread blocks
        // only when neither holds. A negative timeout becomes 0 (just poll). Long timeouts are
        // clamped to 0x7FFFFFFF ms, which stays below INFINITE (0xFFFFFFFF). MWMO_INPUTAVAILABLE
        // also returns for input that an earlier peek saw but left queued.
        if (!woken_.exchange(false) && !dispatch()) {
            const auto ms = timeout.count() < 0 ? 0 : timeout.count();
            MsgWaitForMultipleObjectsEx(0, nullptr,
                                        static_cast<DWORD>(std::min<long long>(ms, 0x7FFFFFFF)),
                                        QS_ALLINPUT, MWMO_INPUTAVAILABLE);
            // The wake that ended the wait is used up here. Its posted message is removed by the
            // dispatch that follows.
            woken_.store(false);
        }
        // Runs on every path, so messages that arrived during the wait, including the wake message
        // itself, are handled before returning.
        dispatch();
    }

    void wake() override {
        // The flag is set before posting, so a wait that begins between the two steps still sees
        // it. Before any thread has announced itself, the flag alone wakes the next wait.
        woken_.store(true);
        if (const DWORD thread = thread_.load(); thread != 0) {
            PostThreadMessageA(thread, kWakeMessage, 0, 0);
        }
    }

  private:
    void announce() {
        MSG msg;
        // Peeking creates the calling thread's message queue; PostThreadMessage to a thread
        // without one fails. PM_NOREMOVE with a WM_USER-only filter leaves every message where it
        // is.
        PeekMessageA(&msg, nullptr, WM_USER, WM_USER, PM_NOREMOVE);  // the thread's queue
        thread_.store(GetCurrentThreadId());
    }

    // Dispatches what is queued; true when there was anything.
    static bool dispatch() {
        bool any = false;
        MSG msg;
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
            any = true;
            if (msg.hwnd == nullptr && msg.message == kWakeMessage) {
                continue;
            }
            if (msg.message == WM_QUIT) {
                continue;  // the window thread ends through WindowThread::stop
            }
            if (keyboard_navigation(msg)) {
                continue;
            }
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        }
        return any;
    }

    std::atomic<DWORD> thread_{0};
    std::atomic<bool> woken_{false};
    bool counted_ = false;  // window thread only
};

// Dispatches at most 64 queued messages, so repaint and reposition messages are handled before a
// capture without looping forever on messages that keep arriving. A WM_QUIT is posted again rather
// than swallowed, so the thread's own loop still sees it, and settling stops there.
void settle() {
    MSG msg;
    for (int i = 0; i < 64 && PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE); ++i) {
        if (msg.message == WM_QUIT) {
            PostQuitMessage(static_cast<int>(msg.wParam));
            break;
        }
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
}

// Two conversions: the first, with no buffer, returns the length in UTF-16 units; the second fills
// it. Empty or unconvertible input gives n == 0 and an empty string. Forward slashes become
// backslashes, so "shots/a.png" turns into "shots\a.png".
std::wstring wide_from_utf8(const std::string& utf8) {
    const int n =
        MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring out(static_cast<std::size_t>(n > 0 ? n : 0), L'\0');
    if (n > 0) {
        MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), n);
    }
    for (wchar_t& ch : out) {
        if (ch == L'/') {
            ch = L'\\';
        }
    }
    return out;
}

}  // namespace

std::unique_ptr<MessagePump> make_pump() {
    return std::make_unique<Win32Pump>();
}

// An empty Picture when the form has no native window; write_screenshot relies on that.
Picture capture(const Form& form) {
    HWND window = window_handle(form);
    if (window == nullptr) {
        return {};
    }
    // On top and fully painted before the pixels are read.
    SetWindowPos(window, HWND_TOP, 0, 0, 0, 0,
                 SWP_NOMOVE | SWP_NOSIZE | SWP_SHOWWINDOW | SWP_NOACTIVATE);
    RedrawWindow(window, nullptr, nullptr,
                 RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN | RDW_UPDATENOW);
    // RDW_UPDATENOW paints at once; settle then handles whatever else the reposition and redraw
    // queued.
    settle();
    return capture_window(window);
}

// Copies the window's on-screen pixels, frame included (window DC, window rectangle), through a
// 32-bit top-down DIB section. It returns an empty Picture for a null handle, a failing
// GetWindowRect or a zero or negative size.
Picture capture_window(HWND window) {
    Picture picture;
    RECT r;
    if (window == nullptr || !GetWindowRect(window, &r)) {
        return picture;
    }
    const int width = r.right - r.left;
    const int height = r.bottom - r.top;
    if (width <= 0 || height <= 0) {
        return picture;
    }
    // Finishes this thread's batched GDI drawing, so the copy sees the window as last drawn.
    GdiFlush();

    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;  // top row first
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HDC source = GetWindowDC(window);
    HDC memory = CreateCompatibleDC(source);
    HBITMAP bitmap = CreateDIBSection(source, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    // When the memory DC or the section fails, the picture stays empty, but the objects that were
    // created are still released below.
    if (memory != nullptr && bitmap != nullptr && bits != nullptr) {
        HGDIOBJ old = SelectObject(memory, bitmap);
        // The window as it shows (PrintWindow under Wine paints neither the frame nor the
        // child controls).
        BitBlt(memory, 0, 0, width, height, source, 0, 0, SRCCOPY | CAPTUREBLT);
        // The BitBlt must have written into the section's memory before `bits` is read directly.
        GdiFlush();
        const auto* p = static_cast<const std::uint32_t*>(bits);
        picture.width = width;
        picture.height = height;
        picture.pixels.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
        for (std::size_t i = 0; i < picture.pixels.size(); ++i) {
            // Example: memory bytes 10 20 30 FF (B, G, R, A) read as 0xFF302010 on little-endian
            // Windows; the mask gives 0x00302010, which is R=0x30, G=0x20, B=0x10, the layout
            // encode_png expects.
            picture.pixels[i] = p[i] & 0x00FFFFFFu;  // BGRA in memory is 0x00RRGGBB as a value
        }
        SelectObject(memory, old);
    }
    if (bitmap != nullptr) {
        DeleteObject(bitmap);
    }
    if (memory != nullptr) {
        DeleteDC(memory);
    }
    // Pairs with GetWindowDC; the DC must go back even when the section failed.
    ReleaseDC(window, source);
    return picture;
}

// An empty string means the file was written; any other value is the reason it was not.
std::string write_screenshot(const Form& form, const std::string& path) {
    const Picture picture = capture(form);
    if (picture.pixels.empty()) {
        return "the window has no real window";
    }
    return write_picture(picture, path);
}

// The PNG is built completely in memory first, so a failed encoding never creates or truncates the
// file. CREATE_ALWAYS replaces an existing file, and share mode 0 keeps other openers out while
// writing.
std::string write_picture(const Picture& picture, const std::string& path) {
    if (picture.pixels.empty()) {
        return "the window has no picture";
    }
    const std::string png = encode_png(picture.width, picture.height, picture.pixels);
    if (png.empty()) {
        return "the picture could not be encoded";
    }
    const std::wstring wide = wide_from_utf8(path);
    HANDLE file = CreateFileW(wide.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return "cannot create the file";
    }
    DWORD written = 0;
    const BOOL ok = WriteFile(file, png.data(), static_cast<DWORD>(png.size()), &written, nullptr);
    CloseHandle(file);
    // A short write counts as a failure, just like a failed call.
    if (!ok || written != png.size()) {
        return "cannot write the file";
    }
    return {};
}

}  // namespace win32

// `scripted` goes only to the backend. The screenshot members wrap the win32 functions in lambdas
// to match the PlatformUi field types.
PlatformUi make_platform_ui(bool scripted) {
    PlatformUi platform;
    platform.pump = win32::make_pump();
    platform.backend = win32::make_backend(scripted);
    platform.services = win32::make_services();
    platform.screenshot = [](Form& form, const std::string& path) {
        return win32::write_screenshot(form, path);
    };
    platform.screenshot_popup = [](const std::string& path, const std::function<void()>& action) {
        return win32::screenshot_popup(path, action);
    };
    platform.tray = win32::make_tray_icon();
    return platform;
}

}  // namespace ui
