// The tray icon for real: Shell_NotifyIconA with a hidden window of the window thread that takes
// the icon's messages; the picture made into an icon of the tray's size.
#include "ui/tray_icon.h"

#include "ui/win32/win32_ui.h"

#include <shellapi.h>

#include "common/gbk_text.h"
#include "ui/win32/skin.h"

namespace ui::win32 {
namespace {

// The name of the hidden window's class; register_window_class registers it only when it is not
// registered yet, so a second icon reuses it.
constexpr const char* kTrayClass = "CardbotTray";
// The shell tells this icon apart by the hidden window together with this id, so add, modify and
// delete all pass the same pair.
constexpr UINT kIconId = 1;

class Win32TrayIcon final : public TrayIcon {
  public:
    // The icon goes first, while window_ still names it. The user data is then cleared so that
    // later messages reach DefWindowProcA. DestroyWindow works only on the window's own thread, so
    // any other thread posts WM_CLOSE instead.
    ~Win32TrayIcon() override {
        hide_icon();
        if (window_ != nullptr) {
            SetWindowLongPtrA(window_, GWLP_USERDATA, 0);
            if (GetWindowThreadProcessId(window_, nullptr) == GetCurrentThreadId()) {
                DestroyWindow(window_);
            } else {
                PostMessageA(window_, WM_CLOSE, 0, 0);
            }
        }
    }

    HWND window() const { return window_; }
    bool in_tray() const { return added_; }

    LRESULT handle(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
        if (msg == kTrayMessage) {
            // The low word of lParam is the mouse message: a left release raises kTrayClick, a
            // double click raises kTrayDoubleClick, and a right release or the menu key raises
            // kTrayMenu.
            switch (LOWORD(lp)) {
                case WM_LBUTTONUP:
                    raise(kTrayClick);
                    break;
                case WM_LBUTTONDBLCLK:
                    raise(kTrayDoubleClick);
                    break;
                case WM_RBUTTONUP:
                case WM_CONTEXTMENU:
                    raise(kTrayMenu);
                    break;
                default:
                    break;
            }
            return 0;
        }
        // taskbar_created_ is 0 until make_window registers the message, so the second test keeps
        // a WM_NULL (0) from being taken for a restart.
        if (msg == taskbar_created_ && taskbar_created_ != 0) {
            // The desktop's tray began again (its program restarted): the icon is put again.
            added_ = false;
            if (shown()) {
                show_icon();
            }
            return 0;
        }
        // window_ is cleared so that the next show_icon makes a new window; the message still
        // falls through to DefWindowProcA.
        if (msg == WM_DESTROY) {
            hide_icon();
            window_ = nullptr;
        }
        return DefWindowProcA(hwnd, msg, wp, lp);
    }

  protected:
    bool show_icon() override {
        if (!make_window()) {
            return false;
        }
        // With no icon, NIF_ICON is left out and the entry is shown without one.
        HICON icon = icon_from_picture(this->icon(), GetSystemMetrics(SM_CXSMICON));
        NOTIFYICONDATAA data{};
        data.cbSize = sizeof data;
        data.hWnd = window_;
        data.uID = kIconId;
        data.uFlags = NIF_MESSAGE | NIF_TIP | (icon != nullptr ? NIF_ICON : 0);
        data.uCallbackMessage = kTrayMessage;
        data.hIcon = icon;
        // The cut stops at a GBK character boundary, so no lead byte is left without its trail;
        // the zeroed data supplies the terminating zero, which copy does not write.
        const std::string_view tip = gbk::cut_at_char_boundary(this->tip(), sizeof data.szTip - 1);
        tip.copy(data.szTip, tip.size());
        BOOL ok = Shell_NotifyIconA(added_ ? NIM_MODIFY : NIM_ADD, &data);
        // A modify fails when the shell no longer holds the icon, so it is retried as an add.
        if (!ok && added_) {
            ok = Shell_NotifyIconA(NIM_ADD, &data);
        }
        added_ = ok != FALSE;
        // The old icon is destroyed only after the call that replaced it; the new handle is kept
        // until the next show or hide.
        if (icon_handle_ != nullptr) {
            DestroyIcon(icon_handle_);
        }
        icon_handle_ = icon;
        return added_;
    }

    void hide_icon() override {
        // The flag and the icon are reset either way, so a second call (from WM_DESTROY and then
        // the destructor) does nothing more.
        if (added_ && window_ != nullptr) {
            NOTIFYICONDATAA data{};
            data.cbSize = sizeof data;
            data.hWnd = window_;
            data.uID = kIconId;
            Shell_NotifyIconA(NIM_DELETE, &data);
        }
        added_ = false;
        if (icon_handle_ != nullptr) {
            DestroyIcon(icon_handle_);
            icon_handle_ = nullptr;
        }
    }

  private:
    static LRESULT CALLBACK proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
        // The user data is set only after CreateWindowExA returns; until then, and after the
        // destructor clears it, messages go to DefWindowProcA.
        auto* self = reinterpret_cast<Win32TrayIcon*>(GetWindowLongPtrA(hwnd, GWLP_USERDATA));
        return self != nullptr ? self->handle(hwnd, msg, wp, lp)
                               : DefWindowProcA(hwnd, msg, wp, lp);
    }

    // The hidden window on the calling (window) thread; a top-level one, as the tray's restart
    // is announced to top-level windows only.
    bool make_window() {
        if (window_ != nullptr) {
            return true;
        }
        WNDCLASSEXA wc{};
        wc.lpfnWndProc = proc;
        wc.lpszClassName = kTrayClass;
        register_window_class(wc);
        taskbar_created_ = RegisterWindowMessageA("TaskbarCreated");
        // The window has no size and no WS_VISIBLE, and WS_EX_TOOLWINDOW keeps it off the taskbar.
        window_ = CreateWindowExA(WS_EX_TOOLWINDOW, kTrayClass, "", WS_POPUP, 0, 0, 0, 0, nullptr,
                                  nullptr, module_instance(), nullptr);
        if (window_ != nullptr) {
            SetWindowLongPtrA(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
        }
        return window_ != nullptr;
    }

    HWND window_ = nullptr;
    HICON icon_handle_ = nullptr;
    UINT taskbar_created_ = 0;
    // Whether the last shell call left the icon in the tray.
    bool added_ = false;
};

}  // namespace

std::unique_ptr<TrayIcon> make_tray_icon() {
    return std::make_unique<Win32TrayIcon>();
}

HWND tray_window(const TrayIcon& tray) {
    // Another kind of TrayIcon fails the cast and gets null.
    const auto* real = dynamic_cast<const Win32TrayIcon*>(&tray);
    return real != nullptr ? real->window() : nullptr;
}

}  // namespace ui::win32
