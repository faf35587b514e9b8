// The desktop's services for real: message boxes, our input box, the open-file dialog, the pop-up
// menu, balloon tips, the clipboard, the browser, starting programs, the mouse position.
#include "ui/win32/win32_ui.h"

#include <commdlg.h>
#include <shellapi.h>

#include <cstring>
#include <vector>

namespace ui::win32 {
namespace {

constexpr const char* kHelperClass = "CardbotServices";
constexpr const char* kInputClass = "CardbotInputBox";
constexpr UINT_PTR kTipTimer = 1;
constexpr UINT kTipMilliseconds = 5000;
constexpr int kInputOk = 1;      // IDOK
constexpr int kInputCancel = 2;  // IDCANCEL
constexpr int kInputEdit = 100;

HWND owner_window() {
    HWND active = GetActiveWindow();
    return active;
}

LRESULT CALLBACK helper_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_TIMER && wp == kTipTimer) {
        KillTimer(hwnd, kTipTimer);
        auto tip = reinterpret_cast<HWND>(GetWindowLongPtrA(hwnd, GWLP_USERDATA));
        if (tip != nullptr) {
            TOOLINFOA tool{};
            tool.cbSize = sizeof tool;
            tool.hwnd = hwnd;
            tool.uId = 1;
            SendMessageA(tip, TTM_TRACKACTIVATE, FALSE, reinterpret_cast<LPARAM>(&tool));
        }
        return 0;
    }
    return DefWindowProcA(hwnd, msg, wp, lp);
}

// The input box: a prompt, an edit box with the initial text, OK and Cancel.
struct InputState {
    HWND edit = nullptr;
    bool done = false;
    bool accepted = false;
    std::string text;
};

LRESULT CALLBACK input_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    auto* state = reinterpret_cast<InputState*>(GetWindowLongPtrA(hwnd, GWLP_USERDATA));
    switch (msg) {
        case WM_COMMAND:
            if (state != nullptr && (LOWORD(wp) == kInputOk || LOWORD(wp) == kInputCancel)) {
                if (LOWORD(wp) == kInputOk) {
                    const int length = GetWindowTextLengthA(state->edit);
                    state->text.assign(static_cast<std::size_t>(length) + 1, '\0');
                    state->text.resize(static_cast<std::size_t>(
                        GetWindowTextA(state->edit, state->text.data(), length + 1)));
                    state->accepted = true;
                }
                state->done = true;
                return 0;
            }
            break;
        case WM_CLOSE:
            if (state != nullptr) {
                state->done = true;
            }
            return 0;
        default:
            break;
    }
    return DefWindowProcA(hwnd, msg, wp, lp);
}

void register_service_classes() {
    WNDCLASSEXA wc{};
    wc.lpfnWndProc = helper_proc;
    wc.lpszClassName = kHelperClass;
    register_window_class(wc);
    WNDCLASSEXA ic{};
    ic.lpfnWndProc = input_proc;
    ic.hCursor = LoadCursor(nullptr, IDC_ARROW);
    ic.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    ic.lpszClassName = kInputClass;
    register_window_class(ic);
    static const bool controls = [] {
        INITCOMMONCONTROLSEX icc{sizeof(INITCOMMONCONTROLSEX), ICC_WIN95_CLASSES};
        return InitCommonControlsEx(&icc) != FALSE;
    }();
    (void)controls;
}

HFONT dialog_font() {
    NONCLIENTMETRICSA metrics{};
    metrics.cbSize = sizeof metrics;
    static HFONT font = SystemParametersInfoA(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0)
                            ? CreateFontIndirectA(&metrics.lfMessageFont)
                            : static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
    return font;
}

class Win32Services : public Services {
  public:
    ~Win32Services() override {
        if (helper_ != nullptr &&
            GetWindowThreadProcessId(helper_, nullptr) == GetCurrentThreadId()) {
            DestroyWindow(helper_);  // the tip is owned by it and goes with it
        }
    }

    MessageAnswer message_box(const MessageRequest& request) override {
        const UINT type = request.buttons == MessageButtons::YesNo ? MB_YESNO : MB_OK;
        const int answer =
            MessageBoxA(owner_window(), request.text.c_str(),
                        request.title.empty() ? nullptr : request.title.c_str(), type);
        switch (answer) {
            case IDYES:
                return MessageAnswer::Yes;
            case IDNO:
                return MessageAnswer::No;
            case IDOK:
                return MessageAnswer::Ok;
            default:
                return request.buttons == MessageButtons::Ok ? MessageAnswer::Ok
                                                             : MessageAnswer::Cancel;
        }
    }

    std::optional<std::string> input_box(const InputRequest& request) override {
        register_service_classes();
        HWND owner = owner_window();
        InputState state;
        const int width = 360;
        const int height = 150;
        HWND box = CreateWindowExA(WS_EX_DLGMODALFRAME, kInputClass, request.title.c_str(),
                                   WS_POPUP | WS_CAPTION | WS_SYSMENU, CW_USEDEFAULT, CW_USEDEFAULT,
                                   width, height, owner, nullptr, module_instance(), nullptr);
        if (box == nullptr) {
            return std::nullopt;
        }
        RECT client;
        GetClientRect(box, &client);
        const int inner = client.right - 20;
        HWND prompt = CreateWindowExA(0, "STATIC", request.prompt.c_str(), WS_CHILD | WS_VISIBLE,
                                      10, 8, inner, 36, box, nullptr, nullptr, nullptr);
        state.edit = CreateWindowExA(
            WS_EX_CLIENTEDGE, "EDIT", request.initial.c_str(),
            WS_CHILD | WS_VISIBLE | WS_TABSTOP | ES_AUTOHSCROLL, 10, 48, inner, 22, box,
            reinterpret_cast<HMENU>(static_cast<INT_PTR>(kInputEdit)), nullptr, nullptr);
        HWND ok = CreateWindowExA(
            0, "BUTTON", "确定", WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON,
            client.right - 170, 80, 75, 24, box,
            reinterpret_cast<HMENU>(static_cast<INT_PTR>(kInputOk)), nullptr, nullptr);
        HWND cancel = CreateWindowExA(
            0, "BUTTON", "取消", WS_CHILD | WS_VISIBLE | WS_TABSTOP, client.right - 85, 80, 75, 24,
            box, reinterpret_cast<HMENU>(static_cast<INT_PTR>(kInputCancel)), nullptr, nullptr);
        for (HWND control : {prompt, state.edit, ok, cancel}) {
            SendMessageA(control, WM_SETFONT, reinterpret_cast<WPARAM>(dialog_font()), FALSE);
        }
        SetWindowLongPtrA(box, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&state));
        // Centred on the owner (or the screen).
        RECT area;
        if (owner == nullptr || !GetWindowRect(owner, &area)) {
            SystemParametersInfoA(SPI_GETWORKAREA, 0, &area, 0);
        }
        SetWindowPos(box, HWND_TOP, area.left + (area.right - area.left - width) / 2,
                     area.top + (area.bottom - area.top - height) / 2, 0, 0, SWP_NOSIZE);
        if (owner != nullptr) {
            EnableWindow(owner, FALSE);
        }
        ShowWindow(box, SW_SHOWNORMAL);
        SetFocus(state.edit);
        SendMessageA(state.edit, EM_SETSEL, 0, -1);
        MSG msg;
        while (!state.done && GetMessageA(&msg, nullptr, 0, 0) > 0) {
            if (msg.message == WM_KEYDOWN && (msg.wParam == VK_RETURN || msg.wParam == VK_ESCAPE) &&
                (msg.hwnd == box || IsChild(box, msg.hwnd))) {
                SendMessageA(box, WM_COMMAND, msg.wParam == VK_RETURN ? kInputOk : kInputCancel, 0);
                continue;
            }
            if (!IsDialogMessageA(box, &msg)) {
                TranslateMessage(&msg);
                DispatchMessageA(&msg);
            }
        }
        if (msg.message == WM_QUIT) {
            PostQuitMessage(static_cast<int>(msg.wParam));
        }
        if (owner != nullptr) {
            EnableWindow(owner, TRUE);
            SetActiveWindow(owner);
        }
        SetWindowLongPtrA(box, GWLP_USERDATA, 0);
        DestroyWindow(box);
        if (!state.accepted) {
            return std::nullopt;
        }
        return state.text;
    }

    std::string open_file(const OpenFileRequest& request) override {
        // "描述|*.txt|..." -> "描述\0*.txt\0...\0\0"
        std::string filter = request.filter;
        for (char& ch : filter) {
            if (ch == '|') {
                ch = '\0';
            }
        }
        filter.append(2, '\0');
        std::vector<char> file(32768, '\0');
        OPENFILENAMEA ofn{};
        ofn.lStructSize = sizeof ofn;
        ofn.hwndOwner = owner_window();
        ofn.lpstrFilter = request.filter.empty() ? nullptr : filter.c_str();
        ofn.nFilterIndex = 1;
        ofn.lpstrFile = file.data();
        ofn.nMaxFile = static_cast<DWORD>(file.size());
        ofn.lpstrTitle = request.title.empty() ? nullptr : request.title.c_str();
        ofn.Flags = OFN_EXPLORER | OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_NOCHANGEDIR |
                    OFN_HIDEREADONLY;
        if (!GetOpenFileNameA(&ofn)) {
            return {};
        }
        return std::string(file.data());
    }

    int popup_menu(const std::vector<std::string>& items) override {
        HMENU menu = CreatePopupMenu();
        if (menu == nullptr) {
            return -1;
        }
        for (std::size_t i = 0; i < items.size(); ++i) {
            if (items[i] == kMenuSeparator) {
                AppendMenuA(menu, MF_SEPARATOR, 0, nullptr);
            } else {
                AppendMenuA(menu, MF_STRING, i + 1, items[i].c_str());
            }
        }
        POINT at{};
        GetCursorPos(&at);
        HWND owner = owner_window();
        if (owner == nullptr) {
            owner = helper();
        }
        SetForegroundWindow(owner);
        const int chosen = static_cast<int>(TrackPopupMenu(
            menu, TPM_RETURNCMD | TPM_NONOTIFY | TPM_RIGHTBUTTON, at.x, at.y, 0, owner, nullptr));
        PostMessageA(owner, WM_NULL, 0, 0);
        DestroyMenu(menu);
        return chosen > 0 ? chosen - 1 : -1;
    }

    void balloon_tip(const std::string& text) override {
        HWND host = helper();
        if (host == nullptr) {
            return;
        }
        if (tip_ == nullptr) {
            tip_ = CreateWindowExA(WS_EX_TOPMOST, TOOLTIPS_CLASSA, nullptr,
                                   WS_POPUP | TTS_BALLOON | TTS_NOPREFIX | TTS_ALWAYSTIP,
                                   CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, host,
                                   nullptr, module_instance(), nullptr);
            if (tip_ == nullptr) {
                return;
            }
            SendMessageA(tip_, TTM_SETMAXTIPWIDTH, 0, 360);
            SetWindowLongPtrA(host, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(tip_));
        }
        tip_text_ = text;
        TOOLINFOA tool{};
        tool.cbSize = sizeof tool;
        tool.uFlags = TTF_TRACK | TTF_ABSOLUTE;
        tool.hwnd = host;
        tool.uId = 1;
        tool.lpszText = tip_text_.data();
        SendMessageA(tip_, TTM_DELTOOLA, 0, reinterpret_cast<LPARAM>(&tool));
        SendMessageA(tip_, TTM_ADDTOOLA, 0, reinterpret_cast<LPARAM>(&tool));
        POINT at{};
        GetCursorPos(&at);
        SendMessageA(tip_, TTM_TRACKPOSITION, 0, MAKELPARAM(at.x, at.y));
        SendMessageA(tip_, TTM_TRACKACTIVATE, TRUE, reinterpret_cast<LPARAM>(&tool));
        SetTimer(host, kTipTimer, kTipMilliseconds, nullptr);
    }

    void set_clipboard(const std::string& text) override {
        if (!open_clipboard()) {
            return;
        }
        EmptyClipboard();
        HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, text.size() + 1);
        if (memory != nullptr) {
            if (void* p = GlobalLock(memory); p != nullptr) {
                std::memcpy(p, text.c_str(), text.size() + 1);
                GlobalUnlock(memory);
                if (SetClipboardData(CF_TEXT, memory) == nullptr) {
                    GlobalFree(memory);
                }
            } else {
                GlobalFree(memory);
            }
        }
        CloseClipboard();
    }

    std::string clipboard() override {
        std::string text;
        if (!open_clipboard()) {
            return text;
        }
        if (HANDLE data = GetClipboardData(CF_TEXT); data != nullptr) {
            if (const auto* p = static_cast<const char*>(GlobalLock(data)); p != nullptr) {
                const SIZE_T limit = GlobalSize(data);
                SIZE_T n = 0;
                while (n < limit && p[n] != '\0') {
                    ++n;
                }
                text.assign(p, n);
                GlobalUnlock(data);
            }
        }
        CloseClipboard();
        return text;
    }

    void open_url(const std::string& url) override {
        ShellExecuteA(nullptr, "open", url.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
    }

    void run_program(const std::string& path, const std::string& args) override {
        std::string command = "\"" + path + "\"";
        if (!args.empty()) {
            command += " " + args;
        }
        // The program starts in its own folder.
        std::string folder;
        if (const std::size_t slash = path.find_last_of("\\/"); slash != std::string::npos) {
            folder = path.substr(0, slash);
        }
        STARTUPINFOA startup{};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION process{};
        if (CreateProcessA(path.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr,
                           folder.empty() ? nullptr : folder.c_str(), &startup, &process)) {
            CloseHandle(process.hThread);
            CloseHandle(process.hProcess);
        }
    }

    Point mouse_position() override {
        POINT at{};
        GetCursorPos(&at);
        return {at.x, at.y};
    }

  private:
    // Another program may hold the clipboard for a moment: a few tries before giving up.
    bool open_clipboard() {
        for (int attempt = 0; attempt < 20; ++attempt) {
            if (OpenClipboard(helper())) {
                return true;
            }
            Sleep(10);
        }
        return false;
    }

    // A hidden window of the window thread that owns the tip, the clipboard and stray menus.
    HWND helper() {
        if (helper_ == nullptr) {
            register_service_classes();
            helper_ = CreateWindowExA(WS_EX_TOOLWINDOW, kHelperClass, "", WS_POPUP, 0, 0, 0, 0,
                                      nullptr, nullptr, module_instance(), nullptr);
        }
        return helper_;
    }

    HWND helper_ = nullptr;
    HWND tip_ = nullptr;
    std::string tip_text_;
};

}  // namespace

std::unique_ptr<Services> make_services() {
    return std::make_unique<Win32Services>();
}

}  // namespace ui::win32
