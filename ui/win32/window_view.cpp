// The Win32 view of a form: thin wrappers over the real controls, one routine per kind to create
// them and one per change to apply, and the window procedure that turns notifications into the
// form's user_* calls.
#include "ui/win32/win32_ui.h"

#include <shellapi.h>
#include <uxtheme.h>

#include <algorithm>
#include <unordered_map>
#include <vector>

#include "common/gbk_text.h"
#include "ui/win32/list_view_control.h"
#include "ui/win32/skin.h"

namespace ui::win32 {
namespace {

constexpr const char* kWindowClass = "CardbotWindow";
constexpr const char* kPanelClass = "CardbotPanel";
constexpr int kFirstControlId = 1000;
constexpr int kComboDropHeight = 200;

COLORREF to_colorref(Color c) {
    return RGB((c.rgb >> 16) & 0xFF, (c.rgb >> 8) & 0xFF, c.rgb & 0xFF);
}

struct ControlWindow;

// The window procedure put in front of a control's own (classic subclassing: the control's
// GWLP_USERDATA holds its ControlWindow, which keeps the original procedure; comctl32's
// SetWindowSubclass costs a property lookup per message, which makes a list view 30 times
// slower under Wine). Containers (tab control, group box, picture box, panel) hand their
// children's notifications to the top-level window; a list view tells a mouse press from the
// keyboard.
LRESULT CALLBACK control_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);

class Win32View;

LRESULT CALLBACK window_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);

LRESULT CALLBACK panel_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_ERASEBKGND) {
        auto brush = reinterpret_cast<HBRUSH>(GetWindowLongPtrA(hwnd, 0));
        RECT r;
        GetClientRect(hwnd, &r);
        FillRect(reinterpret_cast<HDC>(wp), &r,
                 brush != nullptr ? brush : GetSysColorBrush(COLOR_BTNFACE));
        return 1;
    }
    return DefWindowProcA(hwnd, msg, wp, lp);
}

void register_classes() {
    WNDCLASSEXA wc{};
    wc.lpfnWndProc = window_proc;
    wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    wc.lpszClassName = kWindowClass;
    wc.hIcon = LoadIcon(nullptr, IDI_APPLICATION);
    register_window_class(wc);
    WNDCLASSEXA pc{};
    pc.lpfnWndProc = panel_proc;
    pc.cbWndExtra = sizeof(LONG_PTR);  // the background brush
    pc.hCursor = LoadCursor(nullptr, IDC_ARROW);
    pc.lpszClassName = kPanelClass;
    register_window_class(pc);
    static const bool controls = [] {
        INITCOMMONCONTROLSEX icc{sizeof(INITCOMMONCONTROLSEX),
                                 ICC_LISTVIEW_CLASSES | ICC_TAB_CLASSES | ICC_PROGRESS_CLASS |
                                     ICC_BAR_CLASSES | ICC_STANDARD_CLASSES};
        return InitCommonControlsEx(&icc) != FALSE;
    }();
    (void)controls;
}

struct Brush {
    HBRUSH handle = nullptr;
    COLORREF color = 0;
    Brush() = default;
    Brush(const Brush&) = delete;
    Brush& operator=(const Brush&) = delete;
    ~Brush() { reset(); }
    void reset() {
        if (handle != nullptr) {
            DeleteObject(handle);
            handle = nullptr;
        }
    }
    HBRUSH get(COLORREF c) {
        if (handle == nullptr || color != c) {
            reset();
            handle = CreateSolidBrush(c);
            color = c;
        }
        return handle;
    }
};

// One real control.
struct ControlWindow {
    std::string name;
    ControlKind kind = ControlKind::Label;
    HWND hwnd = nullptr;
    int id = 0;
    bool timer_running = false;
    // List view: the left button is going down on it, and the selection change that press made
    // was reported already (its NM_CLICK then raises nothing more).
    bool mouse_down = false;
    bool click_reported = false;
    bool forwards = false;  // a container: its children's notifications go to the window
    WNDPROC original = nullptr;
    std::unique_ptr<Brush> back;
    Win32View* view = nullptr;
    // In a skinned window: the control is pressed when the left button goes down on it and
    // clicked when it is released over it (press_on_down); a drawn button lights up under the
    // mouse (hot).
    bool press_on_down = false;
    bool hot_tracking = false;
    bool hot = false;
    bool mouse_pressed = false;  // pressed by the mouse, the release not yet seen
    // A label of a skinned window: painted here, its text over what lies beneath it (the
    // parent's background and the pictures under it).
    bool drawn = false;
};

class Win32View : public WindowView {
  public:
    Win32View(Form& form, bool scripted);
    ~Win32View() override;

    void changed(const std::string& control, Change what, int index) override;
    void bring_to_front() override {
        if (hwnd_ != nullptr) {
            ShowWindow(hwnd_, SW_SHOWNORMAL);
            SetForegroundWindow(hwnd_);
        }
    }

    int caret(const std::string& control) override;
    void drag() override;

    HWND window() const { return hwnd_; }
    HWND control(std::string_view name) const {
        auto it = by_name_.find(std::string(name));
        return it == by_name_.end() ? nullptr : controls_[it->second].hwnd;
    }
    LRESULT handle(UINT msg, WPARAM wp, LPARAM lp);
    // The left button going down on / released over a control that is pressed on the way down;
    // `original` is the control's own procedure.
    LRESULT mouse_down(ControlWindow& w, WNDPROC original, WPARAM wp, LPARAM lp);
    LRESULT mouse_up(ControlWindow& w, WNDPROC original, WPARAM wp, LPARAM lp);
    // Paints a picture box that shows a picture, or a drawn label; false: the control paints.
    bool paint(ControlWindow& w);

  private:
    // While a change from the model is applied, the notifications it causes are not input.
    struct Applying {
        explicit Applying(Win32View& v) : view(v) { ++view.applying_; }
        ~Applying() { --view.applying_; }
        Win32View& view;
    };

    void create_control(const ControlState& c);
    HWND parent_window(const ControlState& c) const;
    bool page_shown(const ControlState& c) const;
    void apply_visibility(const ControlState& c);
    void apply_page(const ControlState& tab);
    void apply_text(const ControlState& c, ControlWindow& w);
    void apply_geometry(const ControlState& c, ControlWindow& w);
    void apply_items(const ControlState& c, ControlWindow& w);
    void apply_current_item(const ControlState& c, ControlWindow& w);
    void apply_item_checked(const ControlState& c, ControlWindow& w, int index);
    void apply_columns(const ControlState& c, ControlWindow& w);
    void fill_rows(const ControlState& c, ControlWindow& w);
    void apply_row(const ControlState& c, ControlWindow& w, int index, bool insert);
    void apply_selection(const ControlState& c, ControlWindow& w);
    void apply_range(const ControlState& c, ControlWindow& w);
    void apply_position(const ControlState& c, ControlWindow& w);
    void apply_interval(const ControlState& c, ControlWindow& w);
    void apply_colors(const ControlState& c, ControlWindow& w);
    void apply_sorted(const ControlState& c, ControlWindow& w, int key);
    void apply_button_style(const ControlState& c, ControlWindow& w);
    void apply_parent(const ControlState& c, ControlWindow& w);
    void apply_caret(const ControlState& c, ControlWindow& w);
    // The colour behind a control: its parents' background up to the window's.
    COLORREF background_of(const ControlState& c) const;
    // Paints into `dc` (the control's client coordinates) what lies beneath the control: its
    // parent's background and the picture boxes before it in the table that it covers.
    void paint_under(const ControlState& c, HWND hwnd, HDC dc);
    HBRUSH window_brush() const;
    // A button drawn here rather than by the system.
    bool drawn_here(const ControlState& c) const;

    ControlWindow* by_id(int id);
    ControlWindow* by_hwnd(HWND hwnd);
    LRESULT on_command(ControlWindow& w, int code);
    LRESULT on_notify(ControlWindow& w, NMHDR& header);
    void on_list_state(ControlWindow& w, const NMLISTVIEW& change);
    void on_scroll(ControlWindow& w, int code);
    HBRUSH on_color(HDC dc, HWND control);

    Form& form_;
    bool scripted_;
    bool skinned_;
    Brush skin_brush_;  // a skinned window's background
    HWND hwnd_ = nullptr;
    std::vector<ControlWindow> controls_;
    std::unordered_map<std::string, std::size_t> by_name_;
    int applying_ = 0;
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

LRESULT CALLBACK window_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    auto* view = reinterpret_cast<Win32View*>(GetWindowLongPtrA(hwnd, GWLP_USERDATA));
    if (view != nullptr) {
        return view->handle(msg, wp, lp);
    }
    return DefWindowProcA(hwnd, msg, wp, lp);
}

LRESULT CALLBACK control_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    auto* w = reinterpret_cast<ControlWindow*>(GetWindowLongPtrA(hwnd, GWLP_USERDATA));
    if (w == nullptr || w->original == nullptr) {
        return DefWindowProcA(hwnd, msg, wp, lp);
    }
    const WNDPROC original = w->original;
    switch (msg) {
        case WM_MOUSEMOVE:
            if (w->hot_tracking && !w->hot) {
                w->hot = true;
                TRACKMOUSEEVENT track{sizeof track, TME_LEAVE, hwnd, 0};
                TrackMouseEvent(&track);
                InvalidateRect(hwnd, nullptr, FALSE);
            }
            break;
        case WM_MOUSELEAVE:
            if (w->hot_tracking) {
                w->hot = false;
                InvalidateRect(hwnd, nullptr, FALSE);
            }
            break;
        case WM_LBUTTONUP:
            if (w->press_on_down && w->view != nullptr) {
                return w->view->mouse_up(*w, original, wp, lp);
            }
            break;
        case WM_CAPTURECHANGED:
            // A label or picture lost the mouse it took on the press: no click follows.
            if (w->press_on_down && w->kind != ControlKind::Button &&
                w->kind != ControlKind::PictureButton) {
                w->mouse_pressed = false;
            }
            break;
        case WM_PAINT:
            if ((w->kind == ControlKind::PictureBox || w->drawn) && w->view != nullptr &&
                w->view->paint(*w)) {
                return 0;
            }
            break;
        case WM_SETTEXT:
        case WM_ENABLE:
            if (w->drawn) {
                // The static control would paint its text at once itself: it is drawn here.
                const LRESULT result = msg == WM_SETTEXT ? DefWindowProcA(hwnd, msg, wp, lp) : 0;
                InvalidateRect(hwnd, nullptr, FALSE);
                return result;
            }
            break;
        case WM_LBUTTONDOWN:
        case WM_LBUTTONDBLCLK:
            if (w->press_on_down && w->view != nullptr) {
                // A double click is a second press (an owner-drawn button would report it as a
                // double click only).
                return w->view->mouse_down(*w, original, wp, lp);
            }
            if (w->kind == ControlKind::ListView) {
                w->click_reported = false;
                w->mouse_down = true;
                const LRESULT result = CallWindowProcA(original, hwnd, msg, wp, lp);
                if (IsWindow(hwnd)) {  // the press may have closed the window, and this record
                    w->mouse_down = false;
                }
                return result;
            }
            break;
        case WM_GETDLGCODE:
            // Enter on a list goes to the list (which reports it as NM_RETURN), not to the dialog
            // navigation of the window's message loop.
            if (w->kind == ControlKind::ListView && lp != 0) {
                const auto* key = reinterpret_cast<const MSG*>(lp);
                if (key->message == WM_KEYDOWN && key->wParam == VK_RETURN) {
                    return CallWindowProcA(original, hwnd, msg, wp, lp) | DLGC_WANTMESSAGE;
                }
            }
            break;
        case WM_COMMAND:
        case WM_NOTIFY:
        case WM_VSCROLL:
        case WM_CTLCOLORSTATIC:
        case WM_CTLCOLOREDIT:
        case WM_CTLCOLORBTN:
        case WM_CTLCOLORLISTBOX:
        case WM_DRAWITEM:
            if (w->forwards && lp != 0 && reinterpret_cast<HWND>(lp) != hwnd) {
                if (HWND root = GetAncestor(hwnd, GA_ROOT); root != nullptr && root != hwnd) {
                    return SendMessageA(root, msg, wp, lp);
                }
            }
            break;
        case WM_ERASEBKGND:
            if (w->drawn) {
                return 1;  // WM_PAINT covers it all
            }
            // A group box or picture box paints no background of its own: it takes the brush its
            // colours give (the window's background unless a colour was set).
            if (w->kind == ControlKind::GroupBox || w->kind == ControlKind::PictureBox) {
                HWND root = GetAncestor(hwnd, GA_ROOT);
                auto brush = reinterpret_cast<HBRUSH>(
                    SendMessageA(root, WM_CTLCOLORSTATIC, wp, reinterpret_cast<LPARAM>(hwnd)));
                RECT r;
                GetClientRect(hwnd, &r);
                FillRect(reinterpret_cast<HDC>(wp), &r,
                         brush != nullptr ? brush : GetSysColorBrush(COLOR_BTNFACE));
                return 1;
            }
            break;
        case WM_NCDESTROY:
            SetWindowLongPtrA(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(original));
            SetWindowLongPtrA(hwnd, GWLP_USERDATA, 0);
            break;
        default:
            break;
    }
    return CallWindowProcA(original, hwnd, msg, wp, lp);
}

Win32View::Win32View(Form& form, bool scripted)
    : form_(form), scripted_(scripted), skinned_(form.definition().skinned) {
    register_classes();
    Applying applying(*this);
    const Rect& r = form.rect();
    // A skinned window has no frame and no caption of the system's (its title strip and its
    // buttons are its own controls); it still has its button in the taskbar.
    const DWORD style =
        skinned_ ? WS_POPUP | WS_SYSMENU | WS_MINIMIZEBOX | WS_CLIPCHILDREN
                 : WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_CLIPCHILDREN;
    const DWORD ex_style = skinned_ ? WS_EX_APPWINDOW : 0;
    if (skinned_) {
        skin_brush_.get(skin::kBackground);
    }
    hwnd_ = CreateWindowExA(ex_style, kWindowClass, form.title().c_str(), style, r.left, r.top,
                            r.width, r.height, nullptr, nullptr, module_instance(), nullptr);
    if (hwnd_ == nullptr) {
        return;
    }
    SendMessageA(hwnd_, WM_SETFONT, reinterpret_cast<WPARAM>(font_for(0)), FALSE);
    // Reserved once: the controls' GWLP_USERDATA point into this vector.
    controls_.reserve(form.controls().size());
    for (const ControlState& c : form.controls()) {
        create_control(c);
    }
    SetWindowLongPtrA(hwnd_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    if (form.accepts_files()) {
        DragAcceptFiles(hwnd_, TRUE);
    }
    if (form.window_visible()) {
        ShowWindow(hwnd_, SW_SHOWNORMAL);
        UpdateWindow(hwnd_);
    }
}

Win32View::~Win32View() {
    if (hwnd_ != nullptr) {
        SetWindowLongPtrA(hwnd_, GWLP_USERDATA, 0);
        for (ControlWindow& w : controls_) {
            if (w.timer_running) {
                KillTimer(hwnd_, static_cast<UINT_PTR>(w.id));
            }
        }
        DestroyWindow(hwnd_);
    }
}

HWND Win32View::parent_window(const ControlState& c) const {
    if (c.parent.empty()) {
        return hwnd_;
    }
    HWND parent = control(c.parent);
    return parent != nullptr ? parent : hwnd_;
}

bool Win32View::page_shown(const ControlState& c) const {
    if (c.parent.empty()) {
        return true;
    }
    const ControlState* parent = form_.find(c.parent);
    return parent == nullptr || parent->kind != ControlKind::TabControl ||
           parent->page == c.parent_page;
}

// What an edit box shows of the model's text: the model's line breaks are "\r\n", and a lone
// "\n" in a multi-line box would show as a box, so it shows as a line break.
std::string shown_text(const ControlState& c) {
    if (!c.multi_line) {
        return c.text;
    }
    std::string text;
    text.reserve(c.text.size());
    for (std::size_t i = 0; i < c.text.size(); ++i) {
        const char ch = c.text[i];
        if (ch == '\n' && (i == 0 || c.text[i - 1] != '\r')) {
            text.push_back('\r');
        }
        text.push_back(ch);
    }
    return text;
}

bool added_return(const ControlState& c, std::size_t i) {
    return c.multi_line && c.text[i] == '\n' && (i == 0 || c.text[i - 1] != '\r');
}

// A byte offset of the model's text in what the box shows.
std::size_t shown_offset(const ControlState& c, std::size_t offset) {
    std::size_t shown = offset;
    for (std::size_t i = 0; i < offset && i < c.text.size(); ++i) {
        shown += added_return(c, i) ? 1 : 0;
    }
    return shown;
}

// A byte offset of what the box shows (`shown`) in the model's text; when the box no longer
// shows the model's text (the user typed, the model not told yet), the box's own offset.
std::size_t model_offset(const ControlState& c, const std::string& shown, std::size_t offset) {
    if (shown != shown_text(c)) {
        return std::min(offset, shown.size());
    }
    std::size_t s = 0;
    for (std::size_t i = 0; i < c.text.size(); ++i) {
        const std::size_t next = s + (added_return(c, i) ? 2 : 1);
        if (s >= offset || next > offset) {
            return s >= offset ? i : i + 1;
        }
        s = next;
    }
    return c.text.size();
}

// Characters (GBK) in the first `bytes` bytes of `text`.
std::size_t char_count(std::string_view text, std::size_t bytes) {
    std::size_t chars = 0;
    for (std::size_t i = 0; i < bytes && i < text.size(); i += gbk::char_length(text, i)) {
        ++chars;
    }
    return chars;
}

// The byte offset of the character `chars` of `text` (its end when it has fewer).
std::size_t byte_of_char(std::string_view text, std::size_t chars) {
    std::size_t i = 0;
    for (std::size_t n = 0; n < chars && i < text.size(); ++n) {
        i += gbk::char_length(text, i);
    }
    return std::min(i, text.size());
}

// Whether this system's ANSI edit box counts its caret and selection in bytes of the code page
// (as Windows keeps an ANSI box's text) or in characters (as a box that keeps Unicode does):
// asked once of a hidden box holding one double-byte character.
bool edit_counts_bytes() {
    static const bool bytes = [] {
        HWND probe = CreateWindowExA(0, "EDIT", "\xD6\xD0", WS_POPUP, 0, 0, 10, 10, nullptr,
                                     nullptr, module_instance(), nullptr);
        if (probe == nullptr) {
            return true;
        }
        SendMessageA(probe, EM_SETSEL, 0, -1);
        DWORD start = 0;
        DWORD end = 0;
        SendMessageA(probe, EM_GETSEL, reinterpret_cast<WPARAM>(&start),
                     reinterpret_cast<LPARAM>(&end));
        DestroyWindow(probe);
        return end == 2;
    }();
    return bytes;
}

// The height from which a label holds two lines of the window's font.
constexpr int kTwoLabelLines = 32;

// A themed push button paints itself and takes no colours: a button given a colour or a
// picture, and every button of a skinned window, is drawn here (draw_button, skin.h).
bool Win32View::drawn_here(const ControlState& c) const {
    return (c.kind == ControlKind::Button || c.kind == ControlKind::PictureButton) &&
           (skinned_ || c.back_color || c.text_color || !c.picture.empty());
}

// A coloured button: its back colour, a raised frame (sunken while pressed), the caption centred
// (wrapped at words, lines as the caption breaks them) in its text colour, grey when disabled.
void draw_button(const ControlState& c, const DRAWITEMSTRUCT& item) {
    HDC dc = item.hDC;
    RECT r = item.rcItem;
    const COLORREF back = c.back_color ? to_colorref(*c.back_color) : GetSysColor(COLOR_BTNFACE);
    HBRUSH brush = CreateSolidBrush(back);
    FillRect(dc, &r, brush);
    DeleteObject(brush);
    const bool pressed = (item.itemState & ODS_SELECTED) != 0;
    DrawEdge(dc, &r, pressed ? EDGE_SUNKEN : EDGE_RAISED, BF_RECT | BF_ADJUST);
    if (pressed) {
        OffsetRect(&r, 1, 1);
    }
    const int length = GetWindowTextLengthA(item.hwndItem);
    std::string caption(static_cast<std::size_t>(std::max(length, 0)) + 1, '\0');
    caption.resize(static_cast<std::size_t>(
        GetWindowTextA(item.hwndItem, caption.data(), static_cast<int>(caption.size()))));
    HGDIOBJ old_font = nullptr;
    if (auto font = reinterpret_cast<HGDIOBJ>(SendMessageA(item.hwndItem, WM_GETFONT, 0, 0));
        font != nullptr) {
        old_font = SelectObject(dc, font);
    }
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, (item.itemState & ODS_DISABLED) != 0 ? GetSysColor(COLOR_GRAYTEXT)
                     : c.text_color                       ? to_colorref(*c.text_color)
                                                          : GetSysColor(COLOR_BTNTEXT));
    InflateRect(&r, -2, -2);
    // Centred vertically as a whole: the wrapped text's height first.
    RECT text = r;
    const UINT format = DT_CENTER | DT_WORDBREAK | DT_NOPREFIX;
    DrawTextA(dc, caption.c_str(), static_cast<int>(caption.size()), &text, format | DT_CALCRECT);
    const auto height = static_cast<int>(text.bottom - text.top);
    text.left = r.left;
    text.right = r.right;
    text.top = r.top + std::max(0, static_cast<int>(r.bottom - r.top - height) / 2);
    text.bottom = std::min<LONG>(r.bottom, text.top + height);
    DrawTextA(dc, caption.c_str(), static_cast<int>(caption.size()), &text, format);
    if (old_font != nullptr) {
        SelectObject(dc, old_font);
    }
    if ((item.itemState & ODS_FOCUS) != 0 && (item.itemState & ODS_NOFOCUSRECT) == 0) {
        DrawFocusRect(dc, &r);
    }
}

void Win32View::create_control(const ControlState& c) {
    ControlWindow w;
    w.name = c.name;
    w.kind = c.kind;
    w.id = kFirstControlId + static_cast<int>(controls_.size());
    const char* window_class = nullptr;
    DWORD style = WS_CHILD | WS_CLIPSIBLINGS;
    DWORD ex_style = 0;
    bool forwards = false;
    switch (c.kind) {
        case ControlKind::Button:
        case ControlKind::PictureButton:
            window_class = "BUTTON";
            style |= (drawn_here(c) ? BS_OWNERDRAW : BS_PUSHBUTTON) | WS_TABSTOP | BS_MULTILINE;
            break;
        case ControlKind::Label:
            // A label with room for one line breaks lines only where its text does: a caption a
            // little wider than the label is cut at the edge, never wrapped into a second line
            // it has no room for. A label tall enough for two lines wraps its words, as the
            // window definitions lay out their paragraphs of help text.
            window_class = "STATIC";
            if (c.centered) {
                style |= SS_CENTER | SS_NOTIFY;
            } else {
                style |=
                    (c.rect.height >= kTwoLabelLines ? SS_LEFT : SS_LEFTNOWORDWRAP) | SS_NOTIFY;
            }
            break;
        case ControlKind::Edit:
            window_class = "EDIT";
            style |= WS_TABSTOP | ES_AUTOHSCROLL;
            ex_style |= WS_EX_CLIENTEDGE;
            if (c.multi_line) {
                style |= ES_MULTILINE | ES_AUTOVSCROLL | ES_WANTRETURN | WS_VSCROLL;
                style &= ~static_cast<DWORD>(ES_AUTOHSCROLL);
            }
            if (c.read_only) {
                style |= ES_READONLY;
            }
            if (c.password) {
                style |= ES_PASSWORD;
            }
            break;
        case ControlKind::CheckBox:
            window_class = "BUTTON";
            style |= BS_AUTOCHECKBOX | WS_TABSTOP;
            break;
        case ControlKind::ComboBox:
            window_class = "COMBOBOX";
            style |= CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP;
            break;
        case ControlKind::ListView:
            window_class = WC_LISTVIEWA;
            style |= LVS_REPORT | LVS_SHOWSELALWAYS | WS_TABSTOP;
            if (!c.multi_select) {
                style |= LVS_SINGLESEL;
            }
            ex_style |= WS_EX_CLIENTEDGE;
            break;
        case ControlKind::CheckListBox:
            window_class = WC_LISTVIEWA;
            style |=
                LVS_REPORT | LVS_NOCOLUMNHEADER | LVS_SINGLESEL | LVS_SHOWSELALWAYS | WS_TABSTOP;
            ex_style |= WS_EX_CLIENTEDGE;
            break;
        case ControlKind::TabControl:
            window_class = WC_TABCONTROLA;
            style |= WS_CLIPCHILDREN | WS_TABSTOP;
            forwards = true;
            break;
        case ControlKind::Panel:
            window_class = kPanelClass;
            style |= WS_CLIPCHILDREN;
            forwards = true;
            break;
        case ControlKind::GroupBox:
            window_class = "BUTTON";
            style |= BS_GROUPBOX;
            forwards = true;
            break;
        case ControlKind::PictureBox:
            window_class = "STATIC";
            style |= SS_NOTIFY | WS_CLIPCHILDREN;
            forwards = true;
            break;
        case ControlKind::VScrollBar:
            window_class = "SCROLLBAR";
            style |= SBS_VERT;
            break;
        case ControlKind::ProgressBar:
            window_class = PROGRESS_CLASSA;
            break;
        case ControlKind::ListBox:
            window_class = "LISTBOX";
            style |= LBS_NOTIFY | LBS_NOINTEGRALHEIGHT | WS_VSCROLL | WS_TABSTOP;
            ex_style |= WS_EX_CLIENTEDGE;
            break;
        case ControlKind::Timer:
        case ControlKind::BalloonTip:
            break;
    }
    if (window_class != nullptr) {
        if (c.visible && page_shown(c)) {
            style |= WS_VISIBLE;
        }
        if (!c.enabled) {
            style |= WS_DISABLED;
        }
        const int height =
            c.kind == ControlKind::ComboBox ? c.rect.height + kComboDropHeight : c.rect.height;
        const char* caption =
            c.kind == ControlKind::Edit || c.kind == ControlKind::ComboBox ? "" : c.text.c_str();
        w.hwnd = CreateWindowExA(ex_style, window_class, caption, style, c.rect.left, c.rect.top,
                                 c.rect.width, height, parent_window(c),
                                 reinterpret_cast<HMENU>(static_cast<INT_PTR>(w.id)),
                                 module_instance(), nullptr);
    }
    by_name_.emplace(w.name, controls_.size());
    controls_.push_back(std::move(w));
    ControlWindow& cw = controls_.back();
    if (cw.hwnd == nullptr) {
        if (c.kind == ControlKind::Timer) {
            apply_interval(c, cw);
        }
        return;
    }
    // Later rows of the table lie above earlier ones (a panel covers the page frame).
    SetWindowPos(cw.hwnd, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    SendMessageA(cw.hwnd, WM_SETFONT, reinterpret_cast<WPARAM>(font_for(c.font_size)), FALSE);
    const bool button = c.kind == ControlKind::Button || c.kind == ControlKind::PictureButton;
    cw.view = this;
    cw.press_on_down =
        skinned_ && (button || c.kind == ControlKind::Label || c.kind == ControlKind::PictureBox);
    cw.hot_tracking = skinned_ && button;
    cw.drawn = skinned_ && c.kind == ControlKind::Label;
    if (forwards || c.kind == ControlKind::ListView || cw.press_on_down) {
        cw.forwards = forwards;
        SetWindowLongPtrA(cw.hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&cw));
        cw.original = reinterpret_cast<WNDPROC>(
            SetWindowLongPtrA(cw.hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(control_proc)));
    }
    switch (c.kind) {
        case ControlKind::Edit:
            SendMessageA(cw.hwnd, EM_SETLIMITTEXT, 0x7FFFFFFE, 0);
            apply_text(c, cw);
            break;
        case ControlKind::CheckBox:
            SendMessageA(cw.hwnd, BM_SETCHECK, c.checked ? BST_CHECKED : BST_UNCHECKED, 0);
            break;
        case ControlKind::ComboBox:
        case ControlKind::ListBox:
            apply_items(c, cw);
            break;
        case ControlKind::ListView:
            SendMessageA(
                cw.hwnd, LVM_SETEXTENDEDLISTVIEWSTYLE, 0,
                LVS_EX_FULLROWSELECT | LVS_EX_GRIDLINES | (c.check_boxes ? LVS_EX_CHECKBOXES : 0));
            apply_columns(c, cw);
            fill_rows(c, cw);
            apply_selection(c, cw);
            break;
        case ControlKind::CheckListBox: {
            SendMessageA(cw.hwnd, LVM_SETEXTENDEDLISTVIEWSTYLE, 0,
                         LVS_EX_FULLROWSELECT | LVS_EX_CHECKBOXES);
            LVCOLUMNA column{};
            column.mask = LVCF_WIDTH;
            column.cx = std::max(10, c.rect.width - GetSystemMetrics(SM_CXVSCROLL) - 4);
            SendMessageA(cw.hwnd, LVM_INSERTCOLUMNA, 0, reinterpret_cast<LPARAM>(&column));
            apply_items(c, cw);
            break;
        }
        case ControlKind::TabControl:
            for (std::size_t i = 0; i < c.pages.size(); ++i) {
                std::string caption = c.pages[i];
                TCITEMA item{};
                item.mask = TCIF_TEXT;
                item.pszText = caption.data();
                SendMessageA(cw.hwnd, TCM_INSERTITEMA, i, reinterpret_cast<LPARAM>(&item));
            }
            SendMessageA(cw.hwnd, TCM_SETCURSEL, static_cast<WPARAM>(c.page), 0);
            break;
        case ControlKind::VScrollBar:
        case ControlKind::ProgressBar:
            apply_range(c, cw);
            apply_position(c, cw);
            break;
        default:
            break;
    }
    if (c.text_color || c.back_color) {
        apply_colors(c, cw);
    } else if (c.kind == ControlKind::Panel && skinned_) {
        SetWindowLongPtrA(cw.hwnd, 0, reinterpret_cast<LONG_PTR>(window_brush()));
    }
}

void Win32View::apply_visibility(const ControlState& c) {
    HWND h = control(c.name);
    if (h != nullptr) {
        ShowWindow(h, c.visible && page_shown(c) ? SW_SHOWNA : SW_HIDE);
    }
}

void Win32View::apply_page(const ControlState& tab) {
    if (HWND h = control(tab.name);
        h != nullptr && SendMessageA(h, TCM_GETCURSEL, 0, 0) != tab.page) {
        SendMessageA(h, TCM_SETCURSEL, static_cast<WPARAM>(tab.page), 0);
    }
    for (const ControlState& c : form_.controls()) {
        if (c.parent == tab.name) {
            apply_visibility(c);
        }
    }
}

void Win32View::apply_text(const ControlState& c, ControlWindow& w) {
    switch (c.kind) {
        case ControlKind::ComboBox:
            apply_current_item(c, w);
            break;
        case ControlKind::Edit:
            SetWindowTextA(w.hwnd, shown_text(c).c_str());
            // The caret where the model has it (at the end unless code placed it), so that an
            // insertion at the caret lands where it does headless.
            if (skinned_ || c.caret >= 0) {
                apply_caret(c, w);
            }
            break;
        default:
            SetWindowTextA(w.hwnd, c.text.c_str());
            break;
    }
}

void Win32View::apply_caret(const ControlState& c, ControlWindow& w) {
    if (c.kind != ControlKind::Edit) {
        return;
    }
    const int size = static_cast<int>(c.text.size());
    const int at = c.caret < 0 || c.caret > size ? size : c.caret;
    const std::string shown = shown_text(c);
    const std::size_t byte = shown_offset(c, static_cast<std::size_t>(at));
    const auto unit = static_cast<WPARAM>(edit_counts_bytes() ? byte : char_count(shown, byte));
    SendMessageA(w.hwnd, EM_SETSEL, unit, static_cast<LPARAM>(unit));
    SendMessageA(w.hwnd, EM_SCROLLCARET, 0, 0);
}

int Win32View::caret(const std::string& name) {
    auto it = by_name_.find(name);
    const ControlState* c = form_.find(name);
    if (it == by_name_.end() || c == nullptr || c->kind != ControlKind::Edit ||
        controls_[it->second].hwnd == nullptr) {
        return -1;
    }
    HWND edit = controls_[it->second].hwnd;
    DWORD start = 0;
    DWORD end = 0;
    SendMessageA(edit, EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
    const int length = GetWindowTextLengthA(edit);
    std::string shown(static_cast<std::size_t>(std::max(length, 0)) + 1, '\0');
    shown.resize(static_cast<std::size_t>(GetWindowTextA(edit, shown.data(), length + 1)));
    const std::size_t byte =
        edit_counts_bytes() ? std::min<std::size_t>(end, shown.size()) : byte_of_char(shown, end);
    return static_cast<int>(model_offset(*c, shown, byte));
}

void Win32View::drag() {
    // Only while the left button is held (a drag started from a script or a message sent by
    // code has no button to follow and would wait for one).
    if (hwnd_ == nullptr || (GetKeyState(VK_LBUTTON) & 0x8000) == 0) {
        return;
    }
    ReleaseCapture();
    SendMessageA(hwnd_, WM_NCLBUTTONDOWN, HTCAPTION, 0);
}

LRESULT Win32View::mouse_down(ControlWindow& w, WNDPROC original, WPARAM wp, LPARAM lp) {
    HWND hwnd = w.hwnd;
    const std::weak_ptr<int> alive = alive_;
    const std::string name = w.name;
    const bool button = w.kind == ControlKind::Button || w.kind == ControlKind::PictureButton;
    w.mouse_pressed = false;
    const InputResult pressed = form_.user_press(name, Echo::None);
    // The routines may have closed the window (and this view with it).
    if (alive.expired() || !IsWindow(hwnd)) {
        return 0;
    }
    w.mouse_pressed = pressed == InputResult::Done;
    if (button) {
        return CallWindowProcA(original, hwnd, WM_LBUTTONDOWN, wp, lp);
    }
    // A label or picture follows the mouse until the release (a routine that moved the window
    // has seen the release already).
    if (w.mouse_pressed && (GetKeyState(VK_LBUTTON) & 0x8000) != 0) {
        SetCapture(hwnd);
    }
    return 0;
}

LRESULT Win32View::mouse_up(ControlWindow& w, WNDPROC original, WPARAM wp, LPARAM lp) {
    HWND hwnd = w.hwnd;
    const std::weak_ptr<int> alive = alive_;
    if (w.kind == ControlKind::Button || w.kind == ControlKind::PictureButton) {
        // The button reports the click (BN_CLICKED) while it handles the release.
        const LRESULT result = CallWindowProcA(original, hwnd, WM_LBUTTONUP, wp, lp);
        if (!alive.expired() && IsWindow(hwnd)) {
            w.mouse_pressed = false;
        }
        return result;
    }
    const bool pressed = std::exchange(w.mouse_pressed, false);
    if (GetCapture() == hwnd) {
        ReleaseCapture();
    }
    if (!pressed) {
        return 0;
    }
    const POINT at{static_cast<short>(LOWORD(lp)), static_cast<short>(HIWORD(lp))};
    RECT r;
    GetClientRect(hwnd, &r);
    if (PtInRect(&r, at)) {
        form_.user_click_after_press(w.name, Echo::None);
    }
    return 0;
}

bool Win32View::paint(ControlWindow& w) {
    const ControlState* c = form_.find(w.name);
    if (c == nullptr || (c->kind == ControlKind::PictureBox && c->picture.empty())) {
        return false;
    }
    PAINTSTRUCT paint_info;
    HDC dc = BeginPaint(w.hwnd, &paint_info);
    RECT r;
    GetClientRect(w.hwnd, &r);
    // Drawn off the screen first, then shown at once.
    HDC memory = CreateCompatibleDC(dc);
    HBITMAP bitmap =
        CreateCompatibleBitmap(dc, std::max<LONG>(r.right, 1), std::max<LONG>(r.bottom, 1));
    HGDIOBJ old_bitmap = SelectObject(memory, bitmap);
    paint_under(*c, w.hwnd, memory);
    if (c->back_color) {
        HBRUSH brush = CreateSolidBrush(to_colorref(*c->back_color));
        FillRect(memory, &r, brush);
        DeleteObject(brush);
    }
    if (c->kind == ControlKind::PictureBox) {
        draw_picture(memory, r, c->picture);
    } else {
        HGDIOBJ old_font =
            SelectObject(memory, reinterpret_cast<HGDIOBJ>(SendMessageA(w.hwnd, WM_GETFONT, 0, 0)));
        SetBkMode(memory, TRANSPARENT);
        SetTextColor(memory, !c->enabled     ? skin::kDisabledText
                             : c->text_color ? to_colorref(*c->text_color)
                                             : skin::kText);
        // As the label's style lays the text out (create_control).
        UINT format = DT_NOPREFIX | DT_EXPANDTABS;
        if (c->centered) {
            format |= DT_CENTER | DT_WORDBREAK;
        } else if (c->rect.height >= kTwoLabelLines) {
            format |= DT_WORDBREAK;
        }
        RECT text = r;
        DrawTextA(memory, c->text.c_str(), static_cast<int>(c->text.size()), &text, format);
        SelectObject(memory, old_font);
    }
    BitBlt(dc, 0, 0, r.right, r.bottom, memory, 0, 0, SRCCOPY);
    SelectObject(memory, old_bitmap);
    DeleteObject(bitmap);
    DeleteDC(memory);
    EndPaint(w.hwnd, &paint_info);
    return true;
}

void Win32View::paint_under(const ControlState& c, HWND hwnd, HDC dc) {
    RECT r;
    GetClientRect(hwnd, &r);
    const ControlState* parent = c.parent.empty() ? nullptr : form_.find(c.parent);
    if (parent != nullptr && parent->kind == ControlKind::TabControl) {
        DrawThemeParentBackground(hwnd, dc, nullptr);  // the page body as the tab paints it
    } else {
        HBRUSH brush = CreateSolidBrush(
            parent != nullptr ? background_of(*parent)
                              : (skinned_ ? skin::kBackground : GetSysColor(COLOR_BTNFACE)));
        FillRect(dc, &r, brush);
        DeleteObject(brush);
    }
    // The picture boxes beneath it: the same parent (and page), earlier in the table.
    for (const ControlState& s : form_.controls()) {
        if (&s == &c) {
            break;
        }
        if (s.kind != ControlKind::PictureBox || s.parent != c.parent ||
            s.parent_page != c.parent_page || !s.visible || (s.picture.empty() && !s.back_color)) {
            continue;
        }
        const RECT area{s.rect.left - c.rect.left, s.rect.top - c.rect.top,
                        s.rect.left - c.rect.left + s.rect.width,
                        s.rect.top - c.rect.top + s.rect.height};
        RECT overlap;
        if (!IntersectRect(&overlap, &area, &r)) {
            continue;
        }
        if (s.back_color) {
            HBRUSH brush = CreateSolidBrush(to_colorref(*s.back_color));
            FillRect(dc, &overlap, brush);
            DeleteObject(brush);
        }
        if (!s.picture.empty()) {
            draw_picture(dc, area, s.picture);
        }
    }
}

void Win32View::apply_geometry(const ControlState& c, ControlWindow& w) {
    const int height =
        c.kind == ControlKind::ComboBox ? c.rect.height + kComboDropHeight : c.rect.height;
    SetWindowPos(w.hwnd, nullptr, c.rect.left, c.rect.top, c.rect.width, height,
                 SWP_NOZORDER | SWP_NOACTIVATE);
}

void Win32View::apply_items(const ControlState& c, ControlWindow& w) {
    if (c.kind == ControlKind::CheckListBox) {
        SendMessageA(w.hwnd, LVM_DELETEALLITEMS, 0, 0);
        for (std::size_t i = 0; i < c.items.size(); ++i) {
            std::string text = c.items[i].text;
            LVITEMA item{};
            item.mask = LVIF_TEXT | LVIF_PARAM | LVIF_STATE;
            item.iItem = static_cast<int>(i);
            item.pszText = text.data();
            item.lParam = c.items[i].data;
            item.state =
                INDEXTOSTATEIMAGEMASK(i < c.item_checks.size() && c.item_checks[i] ? 2 : 1);
            item.stateMask = LVIS_STATEIMAGEMASK;
            SendMessageA(w.hwnd, LVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&item));
        }
        apply_current_item(c, w);
        return;
    }
    const bool combo = c.kind == ControlKind::ComboBox;
    SendMessageA(w.hwnd, combo ? CB_RESETCONTENT : LB_RESETCONTENT, 0, 0);
    for (const Item& item : c.items) {
        const LRESULT at = SendMessageA(w.hwnd, combo ? CB_ADDSTRING : LB_ADDSTRING, 0,
                                        reinterpret_cast<LPARAM>(item.text.c_str()));
        if (at >= 0) {
            SendMessageA(w.hwnd, combo ? CB_SETITEMDATA : LB_SETITEMDATA, static_cast<WPARAM>(at),
                         static_cast<LPARAM>(item.data));
        }
    }
    apply_current_item(c, w);
}

void Win32View::apply_current_item(const ControlState& c, ControlWindow& w) {
    switch (c.kind) {
        case ControlKind::ComboBox:
            SendMessageA(w.hwnd, CB_SETCURSEL, static_cast<WPARAM>(c.current_item), 0);
            break;
        case ControlKind::ListBox:
            SendMessageA(w.hwnd, LB_SETCURSEL, static_cast<WPARAM>(c.current_item), 0);
            break;
        case ControlKind::CheckListBox: {
            LVITEMA clear{};
            clear.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
            SendMessageA(w.hwnd, LVM_SETITEMSTATE, static_cast<WPARAM>(-1),
                         reinterpret_cast<LPARAM>(&clear));
            if (c.current_item >= 0) {
                LVITEMA set{};
                set.state = set.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
                SendMessageA(w.hwnd, LVM_SETITEMSTATE, static_cast<WPARAM>(c.current_item),
                             reinterpret_cast<LPARAM>(&set));
            }
            break;
        }
        default:
            break;
    }
}

void Win32View::apply_item_checked(const ControlState& c, ControlWindow& w, int index) {
    if (index < 0 || static_cast<std::size_t>(index) >= c.item_checks.size()) {
        return;
    }
    LVITEMA item{};
    item.state = INDEXTOSTATEIMAGEMASK(c.item_checks[static_cast<std::size_t>(index)] ? 2 : 1);
    item.stateMask = LVIS_STATEIMAGEMASK;
    SendMessageA(w.hwnd, LVM_SETITEMSTATE, static_cast<WPARAM>(index),
                 reinterpret_cast<LPARAM>(&item));
}

void Win32View::apply_columns(const ControlState& c, ControlWindow& w) {
    while (SendMessageA(w.hwnd, LVM_DELETECOLUMN, 0, 0) != FALSE) {
    }
    for (std::size_t i = 0; i < c.columns.size(); ++i) {
        std::string caption = c.columns[i].caption;
        LVCOLUMNA column{};
        column.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_SUBITEM;
        column.pszText = caption.data();
        column.cx = c.columns[i].width;
        column.iSubItem = static_cast<int>(i);
        SendMessageA(w.hwnd, LVM_INSERTCOLUMNA, i, reinterpret_cast<LPARAM>(&column));
    }
    fill_rows(c, w);  // sub-items of removed columns are gone
}

void Win32View::fill_rows(const ControlState& c, ControlWindow& w) {
    ListViewControl list;
    if (!list.attach(w.hwnd)) {
        return;
    }
    list.delete_all_items();
    std::vector<ListViewRow> rows;
    rows.reserve(c.rows.size());
    for (const ListRow& row : c.rows) {
        rows.push_back(to_sort_row(row, c.columns.size()));
    }
    list.insert_rows(0, std::move(rows), 0);
}

void Win32View::apply_row(const ControlState& c, ControlWindow& w, int index, bool insert) {
    if (index < 0 || static_cast<std::size_t>(index) >= c.rows.size()) {
        return;
    }
    ListViewControl list;
    if (!list.attach(w.hwnd)) {
        return;
    }
    ListViewRow row = to_sort_row(c.rows[static_cast<std::size_t>(index)], c.columns.size());
    if (insert) {
        std::vector<ListViewRow> one;
        one.push_back(std::move(row));
        list.insert_rows(index, std::move(one), 0);
    } else {
        list.write_row(index, row, static_cast<int>(c.columns.size()));
    }
}

void Win32View::apply_selection(const ControlState& c, ControlWindow& w) {
    LVITEMA clear{};
    clear.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
    SendMessageA(w.hwnd, LVM_SETITEMSTATE, static_cast<WPARAM>(-1),
                 reinterpret_cast<LPARAM>(&clear));
    for (int row : c.selected) {
        LVITEMA set{};
        set.state = set.stateMask = LVIS_SELECTED;
        SendMessageA(w.hwnd, LVM_SETITEMSTATE, static_cast<WPARAM>(row),
                     reinterpret_cast<LPARAM>(&set));
    }
    if (c.current_row >= 0) {
        LVITEMA focus{};
        focus.state = focus.stateMask = LVIS_FOCUSED;
        SendMessageA(w.hwnd, LVM_SETITEMSTATE, static_cast<WPARAM>(c.current_row),
                     reinterpret_cast<LPARAM>(&focus));
        SendMessageA(w.hwnd, LVM_ENSUREVISIBLE, static_cast<WPARAM>(c.current_row), FALSE);
    }
}

void Win32View::apply_range(const ControlState& c, ControlWindow& w) {
    if (c.kind == ControlKind::VScrollBar) {
        SCROLLINFO info{};
        info.cbSize = sizeof info;
        info.fMask = SIF_RANGE;
        info.nMin = c.range_min;
        info.nMax = c.range_max;
        SetScrollInfo(w.hwnd, SB_CTL, &info, TRUE);
    } else {
        SendMessageA(w.hwnd, PBM_SETRANGE32, static_cast<WPARAM>(c.range_min), c.range_max);
    }
}

void Win32View::apply_position(const ControlState& c, ControlWindow& w) {
    if (c.kind == ControlKind::VScrollBar) {
        SetScrollPos(w.hwnd, SB_CTL, c.position, TRUE);
    } else {
        SendMessageA(w.hwnd, PBM_SETPOS, static_cast<WPARAM>(c.position), 0);
    }
}

void Win32View::apply_interval(const ControlState& c, ControlWindow& w) {
    if (w.timer_running) {
        KillTimer(hwnd_, static_cast<UINT_PTR>(w.id));
        w.timer_running = false;
    }
    if (!scripted_ && c.interval_ms > 0 && hwnd_ != nullptr) {
        w.timer_running = SetTimer(hwnd_, static_cast<UINT_PTR>(w.id),
                                   static_cast<UINT>(c.interval_ms), nullptr) != 0;
    }
}

void Win32View::apply_colors(const ControlState& c, ControlWindow& w) {
    if (c.back_color) {
        if (!w.back) {
            w.back = std::make_unique<Brush>();
        }
        w.back->get(to_colorref(*c.back_color));
    } else {
        w.back.reset();
    }
    switch (c.kind) {
        case ControlKind::ListView:
        case ControlKind::CheckListBox: {
            const COLORREF text =
                c.text_color ? to_colorref(*c.text_color) : GetSysColor(COLOR_WINDOWTEXT);
            const COLORREF back =
                c.back_color ? to_colorref(*c.back_color) : GetSysColor(COLOR_WINDOW);
            SendMessageA(w.hwnd, LVM_SETTEXTCOLOR, 0, static_cast<LPARAM>(text));
            SendMessageA(w.hwnd, LVM_SETBKCOLOR, 0, static_cast<LPARAM>(back));
            SendMessageA(w.hwnd, LVM_SETTEXTBKCOLOR, 0, static_cast<LPARAM>(back));
            break;
        }
        case ControlKind::Button:
        case ControlKind::PictureButton:
            apply_button_style(c, w);
            break;
        case ControlKind::Panel:
            SetWindowLongPtrA(w.hwnd, 0,
                              reinterpret_cast<LONG_PTR>(w.back ? w.back->handle : window_brush()));
            break;
        case ControlKind::ProgressBar:
            if (c.text_color) {
                SendMessageA(w.hwnd, PBM_SETBARCOLOR, 0,
                             static_cast<LPARAM>(to_colorref(*c.text_color)));
            }
            if (c.back_color) {
                SendMessageA(w.hwnd, PBM_SETBKCOLOR, 0,
                             static_cast<LPARAM>(to_colorref(*c.back_color)));
            }
            break;
        default:
            break;
    }
    InvalidateRect(w.hwnd, nullptr, TRUE);
}

void Win32View::apply_button_style(const ControlState& c, ControlWindow& w) {
    const auto type = static_cast<WPARAM>(drawn_here(c) ? BS_OWNERDRAW : BS_PUSHBUTTON);
    if ((static_cast<DWORD>(GetWindowLongA(w.hwnd, GWL_STYLE)) & BS_TYPEMASK) != type) {
        SendMessageA(w.hwnd, BM_SETSTYLE, type, TRUE);
    }
}

HBRUSH Win32View::window_brush() const {
    return skinned_ ? skin_brush_.handle : nullptr;
}

COLORREF Win32View::background_of(const ControlState& c) const {
    for (const ControlState* p = &c; p != nullptr;
         p = p->parent.empty() ? nullptr : form_.find(p->parent)) {
        if (p->back_color) {
            return to_colorref(*p->back_color);
        }
        if (p != &c && p->kind == ControlKind::TabControl) {
            return GetSysColor(COLOR_BTNFACE);
        }
    }
    return skinned_ ? skin::kBackground : GetSysColor(COLOR_BTNFACE);
}

void Win32View::apply_parent(const ControlState& c, ControlWindow& w) {
    const int height =
        c.kind == ControlKind::ComboBox ? c.rect.height + kComboDropHeight : c.rect.height;
    SetParent(w.hwnd, parent_window(c));
    // Above the new siblings, as a control added last would lie.
    SetWindowPos(w.hwnd, HWND_TOP, c.rect.left, c.rect.top, c.rect.width, height, SWP_NOACTIVATE);
    apply_visibility(c);
    for (const ControlState& child : form_.controls()) {
        if (child.parent == c.name) {
            apply_visibility(child);
        }
    }
}

void Win32View::apply_sorted(const ControlState& c, ControlWindow& w, int key) {
    ListViewControl list;
    if (list.attach(w.hwnd) && list.item_count() == static_cast<int>(c.rows.size())) {
        list.sort_by_key(key);
    } else {
        fill_rows(c, w);  // the control no longer matches the model: show the model
    }
}

void Win32View::changed(const std::string& control_name, Change what, int index) {
    if (hwnd_ == nullptr) {
        return;
    }
    Applying applying(*this);
    if (control_name.empty()) {
        if (what == Change::Title) {
            SetWindowTextA(hwnd_, form_.title().c_str());
        } else if (what == Change::Geometry) {
            const Rect& r = form_.rect();
            SetWindowPos(hwnd_, nullptr, r.left, r.top, r.width, r.height,
                         SWP_NOZORDER | SWP_NOACTIVATE);
        } else if (what == Change::Visible) {
            ShowWindow(hwnd_, form_.window_visible() ? SW_SHOW : SW_HIDE);
        } else if (what == Change::AcceptFiles) {
            DragAcceptFiles(hwnd_, form_.accepts_files() ? TRUE : FALSE);
        }
        return;
    }
    auto it = by_name_.find(control_name);
    const ControlState* c = form_.find(control_name);
    if (it == by_name_.end() || c == nullptr) {
        return;
    }
    ControlWindow& w = controls_[it->second];
    if (what == Change::Interval) {
        apply_interval(*c, w);
        return;
    }
    if (w.hwnd == nullptr) {
        return;
    }
    switch (what) {
        case Change::Title:
        case Change::Text:
            apply_text(*c, w);
            break;
        case Change::Geometry:
            apply_geometry(*c, w);
            break;
        case Change::Visible:
            apply_visibility(*c);
            break;
        case Change::Enabled:
            EnableWindow(w.hwnd, c->enabled ? TRUE : FALSE);
            break;
        case Change::Checked:
            SendMessageA(w.hwnd, BM_SETCHECK, c->checked ? BST_CHECKED : BST_UNCHECKED, 0);
            break;
        case Change::Items:
            apply_items(*c, w);
            break;
        case Change::CurrentItem:
            apply_current_item(*c, w);
            break;
        case Change::ItemChecked:
            apply_item_checked(*c, w, index);
            break;
        case Change::Columns:
            apply_columns(*c, w);
            break;
        case Change::Rows:
            fill_rows(*c, w);
            break;
        case Change::RowInserted:
            apply_row(*c, w, index, true);
            apply_selection(*c, w);
            break;
        case Change::RowDeleted:
            SendMessageA(w.hwnd, LVM_DELETEITEM, static_cast<WPARAM>(index), 0);
            break;
        case Change::RowChanged:
            apply_row(*c, w, index, false);
            break;
        case Change::Selection:
            apply_selection(*c, w);
            break;
        case Change::Sorted:
            apply_sorted(*c, w, index);
            break;
        case Change::Page:
            apply_page(*c);
            break;
        case Change::Position:
            apply_position(*c, w);
            break;
        case Change::Range:
            apply_range(*c, w);
            apply_position(*c, w);
            break;
        case Change::Colors:
            apply_colors(*c, w);
            break;
        case Change::Font:
            SendMessageA(w.hwnd, WM_SETFONT, reinterpret_cast<WPARAM>(font_for(c->font_size)),
                         TRUE);
            break;
        case Change::Picture:
            if (c->kind == ControlKind::Button || c->kind == ControlKind::PictureButton) {
                apply_button_style(*c, w);
            }
            InvalidateRect(w.hwnd, nullptr, TRUE);
            break;
        case Change::Parent:
            apply_parent(*c, w);
            break;
        case Change::Caret:
            apply_caret(*c, w);
            break;
        case Change::DropDown:
            if (c->kind == ControlKind::ComboBox) {
                SendMessageA(w.hwnd, CB_SHOWDROPDOWN, c->dropped_down ? TRUE : FALSE, 0);
            }
            break;
        case Change::Interval:
        case Change::AcceptFiles:
            break;
    }
}

ControlWindow* Win32View::by_id(int id) {
    const int at = id - kFirstControlId;
    if (at < 0 || static_cast<std::size_t>(at) >= controls_.size()) {
        return nullptr;
    }
    return &controls_[static_cast<std::size_t>(at)];
}

ControlWindow* Win32View::by_hwnd(HWND hwnd) {
    for (ControlWindow& w : controls_) {
        if (w.hwnd == hwnd && hwnd != nullptr) {
            return &w;
        }
    }
    return nullptr;
}

// Every handler below calls into the form last: a routine may close the window, and with it
// this view.
LRESULT Win32View::on_command(ControlWindow& w, int code) {
    switch (w.kind) {
        case ControlKind::Button:
        case ControlKind::PictureButton:
        case ControlKind::CheckBox:
            if (code == BN_CLICKED) {
                if (std::exchange(w.mouse_pressed, false)) {
                    form_.user_click_after_press(w.name, Echo::None);
                } else {
                    form_.user_click(w.name, Echo::None);  // the keyboard: pressed, then clicked
                }
            } else if (code == BN_SETFOCUS) {
                form_.user_focus(w.name, Echo::None);
            } else if (code == BN_KILLFOCUS) {
                form_.user_leave(w.name, Echo::None);
            }
            break;
        case ControlKind::Label:
        case ControlKind::PictureBox:
            if (w.press_on_down) {
                break;  // the mouse itself is followed (mouse_down, mouse_up)
            }
            if (code == STN_CLICKED) {
                form_.user_click(w.name, Echo::None);
            } else if (code == STN_DBLCLK) {
                form_.user_double_click(w.name, -1, Echo::None);
            }
            break;
        case ControlKind::Edit:
            if (code == EN_CHANGE) {
                const int length = GetWindowTextLengthA(w.hwnd);
                std::string text(static_cast<std::size_t>(length) + 1, '\0');
                text.resize(
                    static_cast<std::size_t>(GetWindowTextA(w.hwnd, text.data(), length + 1)));
                form_.user_type(w.name, std::move(text), Echo::None);
            } else if (code == EN_SETFOCUS) {
                form_.user_focus(w.name, Echo::None);
            } else if (code == EN_KILLFOCUS) {
                form_.user_leave(w.name, Echo::None);
            }
            break;
        case ControlKind::ComboBox:
            if (code == CBN_CLOSEUP || code == CBN_DROPDOWN) {
                // The user opened or closed the list: the model keeps what the control shows, so
                // that code can drop it down again (setting it raises nothing).
                Applying applying(*this);
                form_.set_dropped_down(w.name, code == CBN_DROPDOWN);
            } else if (code == CBN_SELCHANGE) {
                const auto item = static_cast<int>(SendMessageA(w.hwnd, CB_GETCURSEL, 0, 0));
                if (item >= 0) {
                    form_.user_choose_item(w.name, item, Echo::None);
                }
            }
            break;
        case ControlKind::ListBox:
            if (code == LBN_SELCHANGE) {
                const auto item = static_cast<int>(SendMessageA(w.hwnd, LB_GETCURSEL, 0, 0));
                if (item >= 0) {
                    form_.user_choose_item(w.name, item, Echo::None);
                }
            } else if (code == LBN_DBLCLK) {
                form_.user_double_click(w.name, -1, Echo::None);
            }
            break;
        default:
            break;
    }
    return 0;
}

void Win32View::on_list_state(ControlWindow& w, const NMLISTVIEW& change) {
    const ControlState* c = form_.find(w.name);
    if (c == nullptr || change.iItem < 0 || (change.uChanged & LVIF_STATE) == 0) {
        return;
    }
    const UINT changed_bits = change.uOldState ^ change.uNewState;
    if ((changed_bits & LVIS_STATEIMAGEMASK) != 0) {
        const int now = static_cast<int>((change.uNewState & LVIS_STATEIMAGEMASK) >> 12) - 1;
        const auto row = static_cast<std::size_t>(change.iItem);
        bool model = false;
        if (c->kind == ControlKind::CheckListBox) {
            if (row >= c->item_checks.size()) {
                return;
            }
            model = c->item_checks[row];
        } else {
            if (!c->check_boxes || row >= c->rows.size()) {
                return;
            }
            model = c->rows[row].state == 1;
        }
        if (now >= 0 && (now == 1) != model) {
            form_.user_check_item(w.name, change.iItem, Echo::None);
        }
        return;
    }
    if ((changed_bits & (LVIS_SELECTED | LVIS_FOCUSED)) == 0) {
        return;
    }
    if (c->kind == ControlKind::CheckListBox) {
        if ((change.uNewState & LVIS_SELECTED) != 0 && change.iItem != c->current_item) {
            form_.user_choose_item(w.name, change.iItem, Echo::None);
        }
        return;
    }
    // The control's selection after this step; reported once it is whole (a click first clears
    // the old selection, then selects and focuses the new row).
    const auto focused = static_cast<int>(SendMessageA(
        w.hwnd, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), MAKELPARAM(LVNI_FOCUSED, 0)));
    std::vector<int> selected;
    for (int i = -1;;) {
        i = static_cast<int>(SendMessageA(w.hwnd, LVM_GETNEXTITEM, static_cast<WPARAM>(i),
                                          MAKELPARAM(LVNI_SELECTED, 0)));
        if (i < 0) {
            break;
        }
        selected.push_back(i);
    }
    if (selected.empty() || focused < 0 ||
        std::find(selected.begin(), selected.end(), focused) == selected.end()) {
        return;
    }
    if (focused == c->current_row && selected == c->selected) {
        return;
    }
    std::vector<int> rows{focused};
    for (int i : selected) {
        if (i != focused) {
            rows.push_back(i);
        }
    }
    // Only a press of the left button clicks a row; the keyboard (or a right press) just moves the
    // selection.
    w.click_reported = w.mouse_down;
    if (w.mouse_down) {
        form_.user_select_rows(w.name, rows, Echo::None);
    } else {
        form_.user_move_rows(w.name, rows, Echo::None);
    }
}

LRESULT Win32View::on_notify(ControlWindow& w, NMHDR& header) {
    if (w.kind == ControlKind::TabControl) {
        if (header.code == TCN_SELCHANGE) {
            const auto page = static_cast<int>(SendMessageA(w.hwnd, TCM_GETCURSEL, 0, 0));
            std::weak_ptr<int> alive = alive_;
            const std::string name = w.name;
            form_.user_pick_page(name, page, Echo::None);
            if (!alive.expired()) {
                if (const ControlState* tab = form_.find(name); tab != nullptr) {
                    Applying applying(*this);
                    apply_page(*tab);  // a refused pick puts the control back too
                }
            }
        }
        return 0;
    }
    if (w.kind != ControlKind::ListView && w.kind != ControlKind::CheckListBox) {
        return 0;
    }
    switch (header.code) {
        case LVN_ITEMCHANGED:
            on_list_state(w, reinterpret_cast<NMLISTVIEW&>(header));
            break;
        case NM_CLICK: {
            const int row = reinterpret_cast<NMITEMACTIVATE&>(header).iItem;
            if (w.kind == ControlKind::ListView && row >= 0) {
                if (std::exchange(w.click_reported, false)) {
                    break;  // the selection change already reported this click
                }
                const ControlState* c = form_.find(w.name);
                if (c != nullptr && c->current_row == row) {
                    std::vector<int> rows{row};
                    for (int i : c->selected) {
                        if (i != row) {
                            rows.push_back(i);
                        }
                    }
                    form_.user_select_rows(w.name, rows, Echo::None);
                }
            }
            break;
        }
        case NM_DBLCLK: {
            const int row = reinterpret_cast<NMITEMACTIVATE&>(header).iItem;
            w.click_reported = false;
            if (w.kind == ControlKind::ListView && row >= 0) {
                form_.user_double_click(w.name, row, Echo::None);
            }
            break;
        }
        case NM_RETURN:
            if (w.kind == ControlKind::ListView) {
                form_.user_press_enter(w.name);
            }
            break;
        case NM_RCLICK: {
            const int row = reinterpret_cast<NMITEMACTIVATE&>(header).iItem;
            w.click_reported = false;
            if (w.kind == ControlKind::ListView && row >= 0) {
                form_.user_right_click(w.name, row, Echo::None);
            }
            break;
        }
        case LVN_COLUMNCLICK:
            form_.user_header_click(w.name, reinterpret_cast<NMLISTVIEW&>(header).iSubItem,
                                    Echo::None);
            break;
        default:
            break;
    }
    return 0;
}

void Win32View::on_scroll(ControlWindow& w, int code) {
    const ControlState* c = form_.find(w.name);
    if (c == nullptr) {
        return;
    }
    SCROLLINFO info{};
    info.cbSize = sizeof info;
    info.fMask = SIF_ALL;
    GetScrollInfo(w.hwnd, SB_CTL, &info);
    int position = info.nPos;
    const int page = std::max(1, (c->range_max - c->range_min) / 10);
    switch (code) {
        case SB_LINEUP:
            --position;
            break;
        case SB_LINEDOWN:
            ++position;
            break;
        case SB_PAGEUP:
            position -= page;
            break;
        case SB_PAGEDOWN:
            position += page;
            break;
        case SB_THUMBTRACK:
        case SB_THUMBPOSITION:
            position = info.nTrackPos;
            break;
        case SB_TOP:
            position = c->range_min;
            break;
        case SB_BOTTOM:
            position = c->range_max;
            break;
        default:
            return;
    }
    position = std::clamp(position, c->range_min, std::max(c->range_min, c->range_max));
    if (position == c->position) {
        return;
    }
    {
        Applying applying(*this);
        SetScrollPos(w.hwnd, SB_CTL, position, TRUE);
    }
    form_.user_scroll(w.name, position, Echo::None);
}

HBRUSH Win32View::on_color(HDC dc, HWND hwnd) {
    ControlWindow* w = by_hwnd(hwnd);
    const ControlState* c = w != nullptr ? form_.find(w->name) : nullptr;
    if (c == nullptr) {
        return nullptr;
    }
    if (c->text_color) {
        SetTextColor(dc, to_colorref(*c->text_color));
    }
    if (w->back) {
        SetBkColor(dc, w->back->color);
        return w->back->handle;
    }
    if (c->kind == ControlKind::Edit || c->kind == ControlKind::ListBox) {
        if (!c->text_color) {
            return nullptr;
        }
        SetBkColor(dc, GetSysColor(c->read_only ? COLOR_BTNFACE : COLOR_WINDOW));
        return GetSysColorBrush(c->read_only ? COLOR_BTNFACE : COLOR_WINDOW);
    }
    // Labels and the like show their parent's background; on a tab page that is the page body
    // as the tab control paints it.
    HWND parent = GetParent(hwnd);
    if (ControlWindow* p = by_hwnd(parent);
        p != nullptr && p->kind == ControlKind::TabControl &&
        (c->kind == ControlKind::Label || c->kind == ControlKind::CheckBox)) {
        DrawThemeParentBackground(hwnd, dc, nullptr);
        SetBkMode(dc, TRANSPARENT);
        return static_cast<HBRUSH>(GetStockObject(NULL_BRUSH));
    }
    if (ControlWindow* p = by_hwnd(parent); p != nullptr && p->back) {
        SetBkColor(dc, p->back->color);
        return p->back->handle;
    }
    if (skinned_) {
        SetBkColor(dc, skin::kBackground);
        return skin_brush_.handle;
    }
    SetBkColor(dc, GetSysColor(COLOR_BTNFACE));
    return GetSysColorBrush(COLOR_BTNFACE);
}

LRESULT Win32View::handle(UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
        case WM_COMMAND: {
            ControlWindow* w = lp != 0 ? by_hwnd(reinterpret_cast<HWND>(lp)) : nullptr;
            if (w == nullptr || applying_ > 0) {
                return 0;
            }
            return on_command(*w, HIWORD(wp));
        }
        case WM_NOTIFY: {
            auto* header = reinterpret_cast<NMHDR*>(lp);
            if (header != nullptr && header->code == LVN_DELETEALLITEMS) {
                return TRUE;  // no LVN_DELETEITEM for every row
            }
            ControlWindow* w = header != nullptr ? by_hwnd(header->hwndFrom) : nullptr;
            if (w == nullptr || applying_ > 0) {
                return 0;
            }
            return on_notify(*w, *header);
        }
        case WM_VSCROLL: {
            ControlWindow* w = lp != 0 ? by_hwnd(reinterpret_cast<HWND>(lp)) : nullptr;
            if (w != nullptr && applying_ == 0 && w->kind == ControlKind::VScrollBar) {
                on_scroll(*w, LOWORD(wp));
            }
            return 0;
        }
        case WM_CTLCOLORSTATIC:
        case WM_CTLCOLOREDIT:
        case WM_CTLCOLORBTN:
        case WM_CTLCOLORLISTBOX:
            if (HBRUSH brush = on_color(reinterpret_cast<HDC>(wp), reinterpret_cast<HWND>(lp));
                brush != nullptr) {
                return reinterpret_cast<LRESULT>(brush);
            }
            break;
        case WM_DRAWITEM: {
            const auto* item = reinterpret_cast<const DRAWITEMSTRUCT*>(lp);
            ControlWindow* w =
                item != nullptr && item->CtlType == ODT_BUTTON ? by_hwnd(item->hwndItem) : nullptr;
            const ControlState* c = w != nullptr ? form_.find(w->name) : nullptr;
            if (c != nullptr && (skinned_ || !c->picture.empty())) {
                skin::ButtonLook look;
                look.hot = w->hot;
                look.pressed = (item->itemState & ODS_SELECTED) != 0;
                look.disabled = (item->itemState & ODS_DISABLED) != 0;
                look.focus =
                    (item->itemState & ODS_FOCUS) != 0 && (item->itemState & ODS_NOFOCUSRECT) == 0;
                const auto font =
                    reinterpret_cast<HFONT>(SendMessageA(item->hwndItem, WM_GETFONT, 0, 0));
                std::optional<COLORREF> back;
                std::optional<COLORREF> text;
                if (c->back_color) {
                    back = to_colorref(*c->back_color);
                }
                if (c->text_color) {
                    text = to_colorref(*c->text_color);
                }
                const ControlState* parent = c->parent.empty() ? nullptr : form_.find(c->parent);
                const COLORREF under =
                    parent != nullptr ? background_of(*parent)
                                      : (skinned_ ? skin::kBackground : GetSysColor(COLOR_BTNFACE));
                skin::draw_button(item->hDC, item->rcItem, c->text, font, back, text, c->picture,
                                  under, look);
                return TRUE;
            }
            if (c != nullptr) {
                draw_button(*c, *item);
                return TRUE;
            }
            break;
        }
        case WM_ERASEBKGND:
            if (skinned_) {
                RECT r;
                GetClientRect(hwnd_, &r);
                FillRect(reinterpret_cast<HDC>(wp), &r, skin_brush_.handle);
                return 1;
            }
            break;
        case WM_PAINT:
            if (skinned_) {
                // The window's own edge: a thin frame where no control covers it.
                PAINTSTRUCT paint;
                HDC dc = BeginPaint(hwnd_, &paint);
                RECT r;
                GetClientRect(hwnd_, &r);
                HBRUSH frame = CreateSolidBrush(skin::kBorder);
                FrameRect(dc, &r, frame);
                DeleteObject(frame);
                EndPaint(hwnd_, &paint);
                return 0;
            }
            break;
        case WM_DROPFILES: {
            auto drop = reinterpret_cast<HDROP>(wp);
            std::vector<std::string> paths;
            const UINT count = DragQueryFileA(drop, 0xFFFFFFFF, nullptr, 0);
            for (UINT i = 0; i < count; ++i) {
                const UINT length = DragQueryFileA(drop, i, nullptr, 0);
                std::string path(static_cast<std::size_t>(length) + 1, '\0');
                path.resize(DragQueryFileA(drop, i, path.data(), length + 1));
                paths.push_back(std::move(path));
            }
            DragFinish(drop);
            if (!paths.empty()) {
                form_.user_drop_files(std::move(paths));
            }
            return 0;
        }
        case WM_TIMER:
            if (ControlWindow* w = by_id(static_cast<int>(wp));
                w != nullptr && w->kind == ControlKind::Timer) {
                if (scripted_) {
                    return 0;
                }
                form_.timer_tick(w->name);
            }
            return 0;
        case WM_CLOSE:
            form_.user_close();  // destroys this view unless a routine refused
            return 0;
        default:
            break;
    }
    return DefWindowProcA(hwnd_, msg, wp, lp);
}

class Win32Backend : public Backend {
  public:
    explicit Win32Backend(bool scripted) : scripted_(scripted) {}
    std::unique_ptr<WindowView> create_view(Form& form) override {
        return std::make_unique<Win32View>(form, scripted_);
    }

  private:
    bool scripted_;
};

}  // namespace

std::unique_ptr<Backend> make_backend(bool scripted) {
    return std::make_unique<Win32Backend>(scripted);
}

HWND window_handle(const Form& form) {
    auto* view = dynamic_cast<Win32View*>(form.view());
    return view != nullptr ? view->window() : nullptr;
}

HWND control_handle(const Form& form, std::string_view name) {
    auto* view = dynamic_cast<Win32View*>(form.view());
    return view != nullptr ? view->control(name) : nullptr;
}

}  // namespace ui::win32
