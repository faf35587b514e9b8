// The desktop's services for real: message boxes, our input box, the open-file dialog, the pop-up
// menu, balloon tips, the clipboard, the browser, starting programs, the mouse position.
#include "ui/win32/win32_ui.h"

#include <commdlg.h>
#include <shellapi.h>

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include "ui/pictures.h"
#include "ui/win32/skin.h"
#include "ui/win32/wide_text.h"

namespace ui::win32 {
namespace {

// The tip and dialog-shot timers both live on the helper window, so their ids must differ.
// kAutoCloseTimer below lives on each choice box, a separate window, so its reuse of 1 does not
// clash.
constexpr const char* kHelperClass = "CardbotServices";
constexpr const char* kInputClass = "CardbotInputBox";
constexpr const char* kBoxClass = "CardbotChoiceBox";
constexpr UINT_PTR kTipTimer = 1;
constexpr UINT_PTR kDialogShotTimer = 2;
constexpr UINT kDialogShotMilliseconds = 50;
constexpr UINT kTipMilliseconds = 5000;
constexpr int kInputOk = 1;      // IDOK
constexpr int kInputCancel = 2;  // IDCANCEL
constexpr int kInputEdit = 100;

// GetActiveWindow is per thread: the calling thread's active window, or null, becomes the owner of
// message boxes, the input box, the file dialog and menus.
HWND owner_window() {
    HWND active = GetActiveWindow();
    return active;
}

// The pop-up picture asked for (screenshot_popup), on this thread.
struct PopupShot {
    std::string path;
    std::string result = "no pop-up menu or box was shown";
    bool taken = false;
};
// Points at screenshot_popup's local PopupShot only while its action runs, and is per thread, so
// pop-ups on other threads are never captured.
thread_local PopupShot* popup_shot = nullptr;

// Takes the picture of a pop-up that shows now, when one is asked for; true when taken.
bool shoot_popup(HWND popup) {
    // taken is set before the capture, so a second pop-up shown during the same action is ignored.
    // result becomes write_picture's text, which is empty on success.
    PopupShot* shot = popup_shot;
    if (shot == nullptr || shot->taken || popup == nullptr) {
        return false;
    }
    shot->taken = true;
    RedrawWindow(popup, nullptr, nullptr,
                 RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN | RDW_UPDATENOW);
    shot->result = write_picture(capture_window(popup), shot->path);
    return true;
}

// The menu window of this thread that shows.
BOOL CALLBACK find_menu(HWND window, LPARAM found) {
    // "#32768" is the system class name of menu windows. Returning FALSE stops the enumeration at
    // the first visible one.
    char name[16] = {};
    if (IsWindowVisible(window) && GetClassNameA(window, name, sizeof name) > 0 &&
        lstrcmpA(name, "#32768") == 0) {
        *reinterpret_cast<HWND*>(found) = window;
        return FALSE;
    }
    return TRUE;
}

LRESULT CALLBACK box_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);

LRESULT CALLBACK helper_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    // WM_ENTERIDLE with MSGF_MENU reaches the owner when the menu's own loop goes idle, and it
    // arrives only because popup_menu leaves out TPM_NONOTIFY while shooting. Without a handle in
    // lp, the thread's windows are searched. EndMenu makes TrackPopupMenu return 0, so popup_menu
    // reports -1.
    if (msg == WM_ENTERIDLE && wp == MSGF_MENU && popup_shot != nullptr && !popup_shot->taken) {
        // The menu, shown with this window as its owner, waits for input: its picture, then it
        // is dismissed.
        HWND menu = reinterpret_cast<HWND>(lp);
        if (menu == nullptr) {
            EnumThreadWindows(GetCurrentThreadId(), find_menu, reinterpret_cast<LPARAM>(&menu));
        }
        if (shoot_popup(menu)) {
            EndMenu();
        }
        return 0;
    }
    if (msg == WM_TIMER && wp == kDialogShotTimer) {
        // The system's message box, owned by this window, is up: its picture, then it ends.
        HWND box = nullptr;
        // The timer fires every 50 ms inside MessageBox's modal loop. The helper's owned window
        // may not exist yet, so the timer is stopped only once one is found.
        for (HWND w = GetWindow(hwnd, GW_HWNDFIRST); w != nullptr; w = GetWindow(w, GW_HWNDNEXT)) {
            if (GetWindow(w, GW_OWNER) == hwnd && IsWindowVisible(w)) {
                box = w;
                break;
            }
        }
        if (box != nullptr) {
            KillTimer(hwnd, kDialogShotTimer);
            if (shoot_popup(box)) {
                // A MB_YESNO box ended this way returns IDCANCEL, which message_box maps to
                // Cancel, and to Ok for an OK box.
                EndDialog(box, IDCANCEL);  // also a box without a cancel button
            }
        }
        return 0;
    }
    if (msg == WM_TIMER && wp == kTipTimer) {
        KillTimer(hwnd, kTipTimer);
        // balloon_tip keeps the tooltip handle in the helper's user data. uId 1 matches the tool
        // it added, and deactivating tracking hides the balloon.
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
            // Before the user data is set, state is null and commands fall through to
            // DefWindowProc.
            if (state != nullptr && (LOWORD(wp) == kInputOk || LOWORD(wp) == kInputCancel)) {
                if (LOWORD(wp) == kInputOk) {
                    const int length = GetWindowTextLengthA(state->edit);
                    // One extra char for GetWindowText's terminator; the string is then cut to the
                    // count actually copied.
                    state->text.assign(static_cast<std::size_t>(length) + 1, '\0');
                    state->text.resize(static_cast<std::size_t>(
                        GetWindowTextA(state->edit, state->text.data(), length + 1)));
                    state->accepted = true;
                }
                state->done = true;
                return 0;
            }
            break;
        // Closing does not destroy the window here; it only ends the loop as a cancel, and
        // input_box destroys the box.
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
    WNDCLASSEXA bc{};
    bc.lpfnWndProc = box_proc;
    bc.hCursor = LoadCursor(nullptr, IDC_ARROW);
    bc.lpszClassName = kBoxClass;
    register_window_class(bc);
    WNDCLASSEXA ic{};
    ic.lpfnWndProc = input_proc;
    ic.hCursor = LoadCursor(nullptr, IDC_ARROW);
    ic.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    ic.lpszClassName = kInputClass;
    register_window_class(ic);
    // The static runs InitCommonControlsEx once per process; the tooltip class balloon_tip creates
    // comes from it.
    static const bool controls = [] {
        INITCOMMONCONTROLSEX icc{sizeof(INITCOMMONCONTROLSEX), ICC_WIN95_CLASSES};
        return InitCommonControlsEx(&icc) != FALSE;
    }();
    (void)controls;
}

// The font is made once, on the first call, from the system's message-box font, with the stock GUI
// font as fallback. It is kept for the process's lifetime, and later calls refill metrics without
// using it.
HFONT dialog_font() {
    NONCLIENTMETRICSA metrics{};
    metrics.cbSize = sizeof metrics;
    static HFONT font = SystemParametersInfoA(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0)
                            ? CreateFontIndirectA(&metrics.lfMessageFont)
                            : static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
    return font;
}

// The boxes with buttons of the window's own (choice_box, prompt_box): drawn as the skinned
// windows are, a title strip that moves the box and holds its close button, the picture icon,
// the text, an edit box for a prompt, the buttons left to right.
constexpr int kStrip = 32;
constexpr int kMargin = 16;
constexpr int kIcon = 32;
constexpr int kButtonHeight = 28;
constexpr int kEditHeight = 24;
constexpr int kTextWidth = 380;
constexpr int kCloseId = 99;
// Three buttons get ids 100, 101 and 102, and a click on 101 gives result 2. kBoxEditId and
// kCloseId sit below 100, so they never count as buttons.
constexpr int kFirstButtonId = 100;  // button k (1-based) has kFirstButtonId + k - 1
constexpr int kBoxEditId = 90;
constexpr UINT_PTR kAutoCloseTimer = 1;

// result 0 means ended without a button: close button, Escape, WM_CLOSE, the timer, a quit or a
// picture taken. Otherwise it is the 1-based button number.
struct BoxState {
    std::string title;
    std::string text;
    std::string icon;
    std::vector<HWND> buttons;
    HWND close = nullptr;
    HWND edit = nullptr;
    RECT text_area{};
    RECT icon_area{};
    int result = 0;
    bool done = false;
    std::string typed;  // the edit's text, read when the box ends
};

// Runs once per box thanks to done. The edit is read as UTF-16 and converted with gbk_wide while
// the window still exists. Killing the timer keeps a late tick from ending anything.
void end_box(HWND box, BoxState& state, int result) {
    if (state.done) {
        return;
    }
    if (state.edit != nullptr) {
        const int length = GetWindowTextLengthW(state.edit);
        std::wstring text(static_cast<std::size_t>(std::max(length, 0)) + 1, L'\0');
        text.resize(static_cast<std::size_t>(
            GetWindowTextW(state.edit, text.data(), static_cast<int>(text.size()))));
        state.typed = gbk_wide(text);
    }
    KillTimer(box, kAutoCloseTimer);
    state.result = result;
    state.done = true;
}

LRESULT CALLBACK box_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    auto* state = reinterpret_cast<BoxState*>(GetWindowLongPtrA(hwnd, GWLP_USERDATA));
    if (state == nullptr) {
        return DefWindowProcA(hwnd, msg, wp, lp);
    }
    switch (msg) {
        case WM_COMMAND: {
            const int id = LOWORD(wp);
            const int count = static_cast<int>(state->buttons.size());
            if (id >= kFirstButtonId && id < kFirstButtonId + count) {
                end_box(hwnd, *state, id - kFirstButtonId + 1);
            } else if (id == kCloseId || id == IDCANCEL) {
                end_box(hwnd, *state, 0);
            } else if (id == IDOK && count > 0) {
                // Enter: the button that has the focus, else the last one (the box's action).
                HWND focus = GetFocus();
                const auto it = std::find(state->buttons.begin(), state->buttons.end(), focus);
                // Example: with the focus in the prompt's edit and two buttons, no button matches,
                // so Enter gives 2.
                end_box(hwnd, *state,
                        it != state->buttons.end()
                            ? static_cast<int>(it - state->buttons.begin()) + 1
                            : count);
            }
            return 0;
        }
        case WM_TIMER:
            if (wp == kAutoCloseTimer) {
                end_box(hwnd, *state, 0);
            }
            return 0;
        case WM_CLOSE:
            end_box(hwnd, *state, 0);
            return 0;
        case WM_NCHITTEST: {
            // The title strip moves the box.
            POINT at{static_cast<short>(LOWORD(lp)), static_cast<short>(HIWORD(lp))};
            ScreenToClient(hwnd, &at);
            // Child windows get their own hit test, so the close button inside the strip still
            // takes clicks.
            if (at.y >= 0 && at.y < kStrip) {
                return HTCAPTION;
            }
            break;
        }
        case WM_ERASEBKGND:
            // Returning 1 reports the background as erased, since WM_PAINT fills the whole client
            // area itself.
            return 1;  // WM_PAINT covers all
        case WM_PAINT: {
            PAINTSTRUCT paint;
            HDC dc = BeginPaint(hwnd, &paint);
            RECT r;
            GetClientRect(hwnd, &r);
            HBRUSH back = CreateSolidBrush(skin::kBackground);
            FillRect(dc, &r, back);
            DeleteObject(back);
            RECT strip = r;
            strip.bottom = kStrip;
            HBRUSH title = CreateSolidBrush(skin::kTitle);
            FillRect(dc, &strip, title);
            DeleteObject(title);
            HBRUSH frame = CreateSolidBrush(skin::kBorder);
            FrameRect(dc, &r, frame);
            DeleteObject(frame);
            HGDIOBJ old = SelectObject(dc, font_for(0));
            SetBkMode(dc, TRANSPARENT);
            SetTextColor(dc, skin::kTitleText);
            RECT caption = strip;
            caption.left += 12;
            // The caption stops short of the close button's square at the strip's right end.
            caption.right -= kStrip + 4;
            DrawTextA(dc, state->title.c_str(), static_cast<int>(state->title.size()), &caption,
                      DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_END_ELLIPSIS);
            if (!state->icon.empty()) {
                draw_picture(dc, state->icon_area, state->icon);
            }
            SetTextColor(dc, skin::kText);
            RECT text = state->text_area;
            DrawTextA(dc, state->text.c_str(), static_cast<int>(state->text.size()), &text,
                      DT_WORDBREAK | DT_NOPREFIX);
            SelectObject(dc, old);
            EndPaint(hwnd, &paint);
            return 0;
        }
        // The box's buttons are all BS_OWNERDRAW and are painted here in the skin's colours. The
        // close button uses font_for(12) and the title colour, so it blends into the strip.
        case WM_DRAWITEM: {
            const auto* item = reinterpret_cast<const DRAWITEMSTRUCT*>(lp);
            if (item == nullptr || item->CtlType != ODT_BUTTON) {
                break;
            }
            const int length = GetWindowTextLengthA(item->hwndItem);
            std::string caption(static_cast<std::size_t>(std::max(length, 0)) + 1, '\0');
            caption.resize(static_cast<std::size_t>(
                GetWindowTextA(item->hwndItem, caption.data(), length + 1)));
            skin::ButtonLook look;
            look.hot = skin::is_hot(item->hwndItem);
            look.pressed = (item->itemState & ODS_SELECTED) != 0;
            look.disabled = (item->itemState & ODS_DISABLED) != 0;
            look.focus = (item->itemState & ODS_FOCUS) != 0;
            const bool close = item->hwndItem == state->close;
            std::optional<COLORREF> colour;
            if (close) {
                colour = skin::kTitle;
            }
            skin::draw_button(item->hDC, item->rcItem, caption, font_for(close ? 12 : 0), colour,
                              std::nullopt, {}, skin::kBackground, look);
            return TRUE;
        }
        default:
            break;
    }
    return DefWindowProcA(hwnd, msg, wp, lp);
}

// Measures wrapped text at the given width with the same font WM_PAINT uses, so the layout matches
// the painting. DT_CALCRECT grows r.bottom to fit.
SIZE text_size(const std::string& text, int width) {
    HDC dc = GetDC(nullptr);
    HGDIOBJ old = SelectObject(dc, font_for(0));
    RECT r{0, 0, width, 0};
    DrawTextA(dc, text.c_str(), static_cast<int>(text.size()), &r,
              DT_WORDBREAK | DT_NOPREFIX | DT_CALCRECT);
    SelectObject(dc, old);
    ReleaseDC(nullptr, dc);
    return {r.right - r.left, r.bottom - r.top};
}

// Shows the box modal over the active window until a button, the close button, Escape or the
// automatic close ends it. `prompt`: the box has an edit box with this initial text.
BoxState run_box(const std::string& title, const std::string& icon, const std::string& text,
                 const std::vector<std::string>& captions, int auto_close_ms,
                 const std::string* prompt, int max_length) {
    BoxState state;
    state.title = title;
    state.text = text;
    // A name with no picture data gets no icon and no icon space.
    state.icon = picture_bytes(icon).empty() ? std::string() : icon;
    const SIZE measured = text_size(text, kTextWidth);
    std::vector<int> widths;
    int buttons_width = 0;
    for (const std::string& caption : captions) {
        // Each button is at least 76 px wide, its caption plus 28, and buttons after the first add
        // a 10 px gap. Captions 40 and 100 px wide give widths 76 and 128, so buttons_width is
        // 214.
        widths.push_back(std::max(76, static_cast<int>(text_size(caption, 400).cx) + 28));
        buttons_width += widths.back() + (widths.size() > 1 ? 10 : 0);
    }
    const int icon_width = state.icon.empty() ? 0 : kIcon + 12;
    int content = std::max<int>(static_cast<int>(measured.cx) + icon_width, buttons_width);
    if (prompt != nullptr) {
        content = std::max(content, 300);
    }
    // Example: 200 px of text, no icon and buttons_width 214 give content 214 and a width of
    // max(300, 246) = 300.
    const int width = std::max(300, content + 2 * kMargin);
    const int body = std::max(static_cast<int>(measured.cy), state.icon.empty() ? 0 : kIcon);
    // The strip, a margin, the body, the edit row when prompting, a 20 px gap, the buttons and a
    // bottom margin. A body 20 px high without a prompt gives 132.
    int height = kStrip + kMargin + body + (prompt != nullptr ? 12 + kEditHeight : 0) + 20 +
                 kButtonHeight + kMargin;
    state.icon_area = {kMargin, kStrip + kMargin, kMargin + kIcon, kStrip + kMargin + kIcon};
    state.text_area = {kMargin + icon_width, kStrip + kMargin, width - kMargin,
                       kStrip + kMargin + body};

    HWND owner = GetActiveWindow();
    // A plain popup with no system caption: the strip painted in WM_PAINT acts as the title bar.
    // It is created hidden and placed later.
    HWND box = CreateWindowExA(0, kBoxClass, title.c_str(), WS_POPUP | WS_CLIPCHILDREN, 0, 0, width,
                               height, owner, nullptr, module_instance(), nullptr);
    if (box == nullptr) {
        return state;
    }
    const auto child = [&](DWORD ex, const char* cls, const std::string& caption, DWORD style,
                           RECT r, int id) {
        HWND h = CreateWindowExA(ex, cls, caption.c_str(), WS_CHILD | WS_VISIBLE | style, r.left,
                                 r.top, r.right - r.left, r.bottom - r.top, box,
                                 reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
                                 module_instance(), nullptr);
        SendMessageA(h, WM_SETFONT, reinterpret_cast<WPARAM>(font_for(0)), FALSE);
        return h;
    };
    state.close = child(0, "BUTTON", "\xA1\xC1", BS_OWNERDRAW,  // "×"
                        RECT{width - kStrip, 0, width, kStrip}, kCloseId);
    skin::track_hot(state.close);
    // y runs down the layout from the bottom of the body.
    int y = kStrip + kMargin + body;
    if (prompt != nullptr) {
        y += 12;
        std::wstring initial = wide_gbk(*prompt);
        // Truncation counts UTF-16 units, the same units EM_LIMITTEXT applies to typing.
        if (max_length > 0 && initial.size() > static_cast<std::size_t>(max_length)) {
            initial.resize(static_cast<std::size_t>(max_length));
        }
        state.edit = CreateWindowExW(WS_EX_CLIENTEDGE, L"EDIT", initial.c_str(),
                                     WS_CHILD | WS_VISIBLE | WS_TABSTOP | ES_AUTOHSCROLL, kMargin,
                                     y, width - 2 * kMargin, kEditHeight, box,
                                     reinterpret_cast<HMENU>(static_cast<INT_PTR>(kBoxEditId)),
                                     module_instance(), nullptr);
        SendMessageW(state.edit, WM_SETFONT, reinterpret_cast<WPARAM>(font_for(0)), FALSE);
        if (max_length > 0) {
            SendMessageW(state.edit, EM_LIMITTEXT, static_cast<WPARAM>(max_length), 0);
        }
        y += kEditHeight;
    }
    y += 20;
    // The buttons end at the right margin, so the last one sits at the bottom right.
    int x = width - kMargin - buttons_width;
    for (std::size_t i = 0; i < captions.size(); ++i) {
        HWND button = child(0, "BUTTON", captions[i], BS_OWNERDRAW | WS_TABSTOP,
                            RECT{x, y, x + widths[i], y + kButtonHeight},
                            kFirstButtonId + static_cast<int>(i));
        skin::track_hot(button);
        state.buttons.push_back(button);
        x += widths[i] + 10;
    }
    // The user data is set only after the children exist, so box_proc treats earlier messages as
    // if there were no state. state is a local that outlives the window, which is destroyed before
    // returning.
    SetWindowLongPtrA(box, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&state));
    // Centred on the owner (or the screen).
    RECT area;
    // A hidden or missing owner falls back to the work area.
    if (owner == nullptr || !IsWindowVisible(owner) || !GetWindowRect(owner, &area)) {
        SystemParametersInfoA(SPI_GETWORKAREA, 0, &area, 0);
    }
    SetWindowPos(box, HWND_TOP, area.left + (area.right - area.left - width) / 2,
                 area.top + (area.bottom - area.top - height) / 2, 0, 0, SWP_NOSIZE);
    if (owner != nullptr) {
        // A disabled owner makes the box modal. It is enabled again before the box is destroyed,
        // so activation returns to it.
        EnableWindow(owner, FALSE);
    }
    ShowWindow(box, SW_SHOWNORMAL);
    UpdateWindow(box);
    if (state.edit != nullptr) {
        SetFocus(state.edit);
        SendMessageW(state.edit, EM_SETSEL, 0, -1);
    } else if (!state.buttons.empty()) {
        SetFocus(state.buttons.front());
    }
    if (auto_close_ms > 0) {
        SetTimer(box, kAutoCloseTimer, static_cast<UINT>(auto_close_ms), nullptr);
    }
    // When a picture is asked for, the box is captured as soon as it shows and ended with 0 before
    // the loop starts.
    if (shoot_popup(box)) {
        end_box(box, state, 0);
    }
    MSG msg{};
    // GetMessage returns 0 for WM_QUIT and -1 on error, and both end the loop. IsDialogMessage
    // supplies Tab, Enter and Escape.
    while (!state.done && GetMessageA(&msg, nullptr, 0, 0) > 0) {
        if (!IsDialogMessageA(box, &msg)) {
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        }
    }
    // The quit is posted again so the caller's loop still ends. msg starts zeroed, so a loop that
    // never ran is not mistaken for a quit.
    if (msg.message == WM_QUIT) {
        PostQuitMessage(static_cast<int>(msg.wParam));
        end_box(box, state, 0);
    }
    if (owner != nullptr) {
        EnableWindow(owner, TRUE);
        SetActiveWindow(owner);
    }
    // Clearing the user data first keeps messages during destruction from reaching state, which is
    // returned next.
    SetWindowLongPtrA(box, GWLP_USERDATA, 0);
    DestroyWindow(box);
    return state;
}

class Win32Services : public Services {
  public:
    ~Win32Services() override {
        // DestroyWindow works only on the thread that made the window, so a services object ended
        // on another thread leaves the helper alone.
        if (helper_ != nullptr &&
            GetWindowThreadProcessId(helper_, nullptr) == GetCurrentThreadId()) {
            DestroyWindow(helper_);  // the tip is owned by it and goes with it
        }
    }

    MessageAnswer message_box(const MessageRequest& request) override {
        // Any value other than YesNo shows a plain OK box.
        const UINT type = request.buttons == MessageButtons::YesNo ? MB_YESNO : MB_OK;
        // While a picture of it is asked for, the helper owns it and takes the picture once it
        // shows (the box's own loop runs the helper's timer).
        const bool shooting = popup_shot != nullptr && !popup_shot->taken;
        // With the helper as owner, helper_proc's timer, dispatched by MessageBox's own loop,
        // finds the box as the helper's owned window.
        HWND owner = shooting ? helper() : owner_window();
        if (shooting) {
            SetTimer(owner, kDialogShotTimer, kDialogShotMilliseconds, nullptr);
        }
        const int answer =
            MessageBoxA(owner, request.text.c_str(),
                        request.title.empty() ? nullptr : request.title.c_str(), type);
        if (shooting) {
            KillTimer(owner, kDialogShotTimer);
        }
        // IDCANCEL and a failed call, which returns 0, both land in the default case.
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

    // A plain system-styled dialog with the message font, unlike the skinned choice and prompt
    // boxes that run_box builds.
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
        // Leaves 10 px margins on both sides of the client area.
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
        // A captured box never enters the loop, and since nothing was accepted the call returns
        // nullopt.
        if (shoot_popup(box)) {
            state.done = true;
        }
        MSG msg;
        while (!state.done && GetMessageA(&msg, nullptr, 0, 0) > 0) {
            // Enter and Escape are caught before IsDialogMessage, so they mean OK and Cancel even
            // inside the edit. SendMessage runs input_proc at once.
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
        // The quit is posted again so the thread's outer loop still ends.
        if (msg.message == WM_QUIT) {
            PostQuitMessage(static_cast<int>(msg.wParam));
        }
        if (owner != nullptr) {
            EnableWindow(owner, TRUE);
            SetActiveWindow(owner);
        }
        SetWindowLongPtrA(box, GWLP_USERDATA, 0);
        DestroyWindow(box);
        // Cancel, the close box, a quit or a picture taken all give nullopt.
        if (!state.accepted) {
            return std::nullopt;
        }
        return state.text;
    }

    int choice_box(const ChoiceRequest& request) override {
        register_service_classes();
        // Only choice boxes close themselves on a timer; 0 means closed without a button.
        return run_box(request.title, request.icon, request.text, request.buttons,
                       request.auto_close_ms, nullptr, 0)
            .result;
    }

    PromptAnswer prompt_box(const PromptRequest& request) override {
        register_service_classes();
        // The prompt text becomes the box's body and `initial` the edit's starting text; typed is
        // read by end_box.
        BoxState state = run_box(request.title, request.icon, request.prompt, request.buttons, 0,
                                 &request.initial, request.max_length);
        return PromptAnswer{state.result, std::move(state.typed)};
    }

    // Example: "Text|*.txt" becomes "Text\0*.txt\0\0", the NUL-separated list ending in a double
    // NUL that the dialog expects.
    std::string open_file(const OpenFileRequest& request) override {
        // "描述|*.txt|..." -> "描述\0*.txt\0...\0\0"
        std::string filter = request.filter;
        for (char& ch : filter) {
            if (ch == '|') {
                ch = '\0';
            }
        }
        filter.append(2, '\0');
        // Room for long paths. An empty string is returned on cancel or error, and OFN_NOCHANGEDIR
        // keeps the process's current folder unchanged.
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
                // Ids start at 1 because TPM_RETURNCMD returns 0 for no choice. Separators still
                // use up an index, so the result matches positions in `items`.
                AppendMenuA(menu, MF_STRING, i + 1, items[i].c_str());
            }
        }
        POINT at{};
        GetCursorPos(&at);
        // A picture of the menu is taken by the helper when the menu waits for input.
        const bool shooting = popup_shot != nullptr && !popup_shot->taken;
        HWND owner = shooting ? helper() : owner_window();
        // TrackPopupMenu needs an owner window, so the hidden helper stands in.
        if (owner == nullptr) {
            owner = helper();
        }
        // The owner must be in the foreground for the menu to close when the user clicks
        // elsewhere. The WM_NULL posted afterwards lets the owner's queue move on after the menu
        // ends.
        SetForegroundWindow(owner);
        // TPM_NONOTIFY stops menu notifications. It is left out while shooting so the helper
        // receives WM_ENTERIDLE.
        const UINT flags = TPM_RETURNCMD | TPM_RIGHTBUTTON | (shooting ? 0 : TPM_NONOTIFY);
        const int chosen =
            static_cast<int>(TrackPopupMenu(menu, flags, at.x, at.y, 0, owner, nullptr));
        PostMessageA(owner, WM_NULL, 0, 0);
        DestroyMenu(menu);
        // Command 3 gives item index 2; 0 (nothing chosen or menu ended) gives -1.
        return chosen > 0 ? chosen - 1 : -1;
    }

    // One tooltip per services object, created on first use and owned by the helper, so it is
    // destroyed with it. Each call replaces the tool with the new text, places it at the cursor
    // and turns tracking on. Calling again restarts the 5-second timer, because SetTimer with the
    // same id replaces it.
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

    // CF_TEXT holds narrow text with its terminator, so an empty string still stores one byte.
    // Once SetClipboardData succeeds the clipboard owns the memory, so it is freed only on
    // failure.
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
                // GlobalSize bounds the scan, so data without a terminator is never read past its
                // block.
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
        // The shell passes the text to its default handler; the result is not checked.
        ShellExecuteA(nullptr, "open", url.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
    }

    void run_program(const std::string& path, const std::string& args) override {
        // The quotes keep a path with spaces as one argument; args are appended unchanged.
        // command.data() is passed because CreateProcessA may write into its command-line buffer.
        std::string command = "\"" + path + "\"";
        if (!args.empty()) {
            command += " " + args;
        }
        // The program starts in its own folder.
        std::string folder;
        // The folder is everything before the last slash of either kind. A bare file name leaves
        // it empty, and the child inherits the current folder. Both handles are closed at once:
        // nothing waits for the program.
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
        // 20 tries 10 ms apart, about 200 ms in all.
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
        // Made on first use on the calling thread. It is never shown, and WS_EX_TOOLWINDOW keeps
        // it off the taskbar.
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

std::string screenshot_popup(const std::string& path, const std::function<void()>& action) {
    PopupShot shot;
    shot.path = path;
    // The previous request is restored afterwards, so a nested call captures only its own pop-up.
    // The result is "" when a pop-up was written, write_picture's error, or the default text when
    // nothing was shown.
    PopupShot* outer = std::exchange(popup_shot, &shot);
    action();
    popup_shot = outer;
    return shot.result;
}

}  // namespace ui::win32
