// The Win32 view of a form: the top-level window, the window procedures that turn the real
// controls' notifications into the form's user_* calls, and what every kind shares (geometry,
// visibility, parents, colours, the mouse of a skinned window). What differs by kind lives in the
// kind's KindView (win32_view.h); the table below picks it.
#include "ui/win32/win32_view.h"

#include <shellapi.h>
#include <uxtheme.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "ui/win32/skin.h"
#include "ui/win32/win32_ui.h"

namespace ui::win32 {
namespace {

// Class of each form's top-level window; window_proc passes its messages to the Win32View whose
// pointer the constructor stores in GWLP_USERDATA.
constexpr const char* kWindowClass = "CardbotWindow";
// Class of panels; panel_proc erases them with the brush kept in their window extra slot, and
// panel_window_class hands this name to the kinds.
constexpr const char* kPanelClass = "CardbotPanel";
// A control's id is this plus its index in controls_, so by_id only has to subtract: the third row
// (index 2) gets id 1002, and a WM_TIMER with wp 1002 leads back to controls_[2].
constexpr int kFirstControlId = 1000;

// Messages that arrive before the constructor stores the view (while the controls are being
// created) or after the destructor clears it go to DefWindowProcA.
LRESULT CALLBACK window_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    auto* view = reinterpret_cast<Win32View*>(GetWindowLongPtrA(hwnd, GWLP_USERDATA));
    if (view != nullptr) {
        return view->handle(msg, wp, lp);
    }
    return DefWindowProcA(hwnd, msg, wp, lp);
}

// The window procedure put in front of a control's own (classic subclassing: the control's
// GWLP_USERDATA holds its ControlWindow, which keeps the original procedure; comctl32's
// SetWindowSubclass costs a property lookup per message, which makes a list view 30 times
// slower under Wine). The kind sees each message first (a list view tells a mouse press from the
// keyboard, a picture or a drawn label paints itself); containers (tab control, group box,
// picture box, panel) hand their children's notifications to the top-level window.
LRESULT CALLBACK control_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    // No ControlWindow before create_control stores one, or after WM_NCDESTROY cleared it; the
    // control then gets default handling.
    auto* w = reinterpret_cast<ControlWindow*>(GetWindowLongPtrA(hwnd, GWLP_USERDATA));
    if (w == nullptr || w->original == nullptr) {
        return DefWindowProcA(hwnd, msg, wp, lp);
    }
    // Kept in a local, so the final CallWindowProcA does not read w again after the kind or the
    // view has run form routines.
    const WNDPROC original = w->original;
    // When the kind's message hook returns true, its result ends the message and neither the
    // switch below nor the control's own procedure sees it.
    if (LRESULT result = 0;
        w->view != nullptr && kind_view(w->kind).message(*w->view, *w, msg, wp, lp, result)) {
        return result;
    }
    switch (msg) {
        case WM_MOUSEMOVE:
            // On the first move the control turns hot and asks for one WM_MOUSELEAVE; the leave
            // clears hot, so the next move asks again. Both repaint without erasing.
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
        case WM_LBUTTONDOWN:
        case WM_LBUTTONDBLCLK:
            // press_on_down is only set on a skinned control whose kind asks for it; for those the
            // view decides whether the original procedure sees the press.
            if (w->press_on_down && w->view != nullptr) {
                // A double click is a second press (an owner-drawn button would report it as a
                // double click only).
                return w->view->mouse_down(*w, original, wp, lp);
            }
            break;
        case WM_LBUTTONUP:
            if (w->press_on_down && w->view != nullptr) {
                return w->view->mouse_up(*w, original, wp, lp);
            }
            break;
        case WM_CAPTURECHANGED:
            // A label or picture lost the mouse it took on the press: no click follows.
            if (w->press_on_down && !w->clicks_itself) {
                w->mouse_pressed = false;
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
            // Only notifications from a child are forwarded (lp is not this control); the root
            // window's procedure reaches Win32View::handle, which finds the child by its handle.
            if (w->forwards && lp != 0 && reinterpret_cast<HWND>(lp) != hwnd) {
                if (HWND root = GetAncestor(hwnd, GA_ROOT); root != nullptr && root != hwnd) {
                    return SendMessageA(root, msg, wp, lp);
                }
            }
            break;
        case WM_NCDESTROY:
            // The original procedure and an empty GWLP_USERDATA are restored before the control is
            // gone, so no later message reaches the ControlWindow; this message itself still goes
            // to the original procedure below.
            SetWindowLongPtrA(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(original));
            SetWindowLongPtrA(hwnd, GWLP_USERDATA, 0);
            break;
        default:
            break;
    }
    return CallWindowProcA(original, hwnd, msg, wp, lp);
}

LRESULT CALLBACK panel_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    // Erases with the brush stored in extra slot 0 (cbWndExtra is set for it in register_classes);
    // a null brush falls back in erase_client to the button-face colour.
    if (msg == WM_ERASEBKGND) {
        return erase_client(hwnd, reinterpret_cast<HDC>(wp),
                            reinterpret_cast<HBRUSH>(GetWindowLongPtrA(hwnd, 0)));
    }
    return DefWindowProcA(hwnd, msg, wp, lp);
}

// Runs in every Win32View constructor; register_window_class skips a class name it has already
// registered, and the common controls are set up only once per process through the static below.
void register_classes() {
    WNDCLASSEXA wc{};
    wc.lpfnWndProc = window_proc;
    wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
    // A system colour index plus one is how a class names a system-colour background;
    // DefWindowProcA erases the top-level window with it when it is not skinned.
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
    // A function-local static, so InitCommonControlsEx runs on the first call only; its result is
    // not used.
    static const bool controls = [] {
        INITCOMMONCONTROLSEX icc{sizeof(INITCOMMONCONTROLSEX),
                                 ICC_LISTVIEW_CLASSES | ICC_TAB_CLASSES | ICC_PROGRESS_CLASS |
                                     ICC_BAR_CLASSES | ICC_STANDARD_CLASSES};
        return InitCommonControlsEx(&icc) != FALSE;
    }();
    (void)controls;
}

class Win32Backend : public Backend {
  public:
    // scripted_ is passed to every view it creates: a scripted view starts no timers and ignores
    // WM_TIMER.
    explicit Win32Backend(bool scripted) : scripted_(scripted) {}
    std::unique_ptr<WindowView> create_view(Form& form) override {
        return std::make_unique<Win32View>(form, scripted_);
    }

  private:
    bool scripted_;
};

}  // namespace

// --- the kinds ------------------------------------------------------------------------------

const char* panel_window_class() {
    return kPanelClass;
}

// Makes a brush per call and deletes it right after FillRect, so nothing stays held.
void fill_solid(HDC dc, const RECT& area, COLORREF color) {
    HBRUSH brush = CreateSolidBrush(color);
    FillRect(dc, &area, brush);
    DeleteObject(brush);
}

// Returning 1 tells Windows the background is erased.
LRESULT erase_client(HWND hwnd, HDC dc, HBRUSH brush) {
    RECT r;
    GetClientRect(hwnd, &r);
    FillRect(dc, &r, brush != nullptr ? brush : GetSysColorBrush(COLOR_BTNFACE));
    return 1;
}

// The base KindView's defaults: an empty Creation has no window class, so create_control makes no
// window for a kind that keeps it.
Creation KindView::creation(const Win32View&, const ControlState&) const {
    return {};
}

void KindView::fill(Win32View&, const ControlState&, ControlWindow&) const {}

// By default only a title or text change does anything, by setting the window text; other changes
// need the kind's override.
void KindView::apply(Win32View&, const ControlState& c, ControlWindow& w, Change what, int) const {
    if (what == Change::Title || what == Change::Text) {
        SetWindowTextA(w.hwnd, c.text.c_str());
    }
}

void KindView::apply_colors(Win32View&, const ControlState&, ControlWindow&) const {}

// No brush of the kind's own: on_color then falls back to the parent control's brush, the skin or
// the button face.
std::optional<HBRUSH> KindView::color(Win32View&, const ControlState&, HDC, HWND) const {
    return std::nullopt;
}

// -1 for no caret; Win32View::caret returns the same for an unknown or windowless control.
int KindView::caret(Win32View&, const ControlState&, ControlWindow&) const {
    return -1;
}

void KindView::command(Win32View&, ControlWindow&, int) const {}

void KindView::notify(Win32View&, ControlWindow&, NMHDR&) const {}

// False lets handle go on to notify the kind.
bool KindView::answer(Win32View&, ControlWindow&, NMHDR&, LRESULT&) const {
    return false;
}

void KindView::scroll(Win32View&, ControlWindow&, int) const {}

// False leaves WM_DRAWITEM to DefWindowProcA.
bool KindView::draw(Win32View&, ControlWindow&, const ControlState&, const DRAWITEMSTRUCT&) const {
    return false;
}

// False lets control_proc go on with its own switch and then the original procedure.
bool KindView::message(Win32View&, ControlWindow&, UINT, WPARAM, LPARAM, LRESULT&) const {
    return false;
}

// The base KindView itself: it creates no window and does nothing with any change.
const KindView& windowless_kind() {
    static const KindView kind;
    return kind;
}

// Button and PictureButton share a kind; Timer and BalloonTip get the windowless kind, so they
// have no window of their own.
const KindView& kind_view(ControlKind kind) {
    switch (kind) {
        case ControlKind::Button:
        case ControlKind::PictureButton:
            return push_button_kind();
        case ControlKind::CheckBox:
            return check_box_kind();
        case ControlKind::Label:
            return label_kind();
        case ControlKind::PictureBox:
            return picture_box_kind();
        case ControlKind::GroupBox:
            return group_box_kind();
        case ControlKind::Panel:
            return panel_kind();
        case ControlKind::Edit:
            return edit_kind();
        case ControlKind::ComboBox:
            return combo_box_kind();
        case ControlKind::ListBox:
            return list_box_kind();
        case ControlKind::ListView:
            return list_view_kind();
        case ControlKind::CheckListBox:
            return check_list_box_kind();
        case ControlKind::TabControl:
            return tab_control_kind();
        case ControlKind::VScrollBar:
            return scroll_bar_kind();
        case ControlKind::ProgressBar:
            return progress_bar_kind();
        case ControlKind::Timer:
        case ControlKind::BalloonTip:
            break;
    }
    return windowless_kind();
}

// --- the view -------------------------------------------------------------------------------

Win32View::Win32View(Form& form, bool scripted)
    : form_(form), scripted_(scripted), skinned_(form.definition().skinned) {
    // The classes must exist before CreateWindowExA below.
    register_classes();
    // An Applying guard is held for the whole construction, as changed holds one; handle passes
    // commands, notifications and scrolls to the kinds only while applying_ is zero.
    Applying applying(*this);
    const Rect& r = form.rect();
    // A skinned window has no frame and no caption of the system's (its title strip and its
    // buttons are its own controls); it still has its button in the taskbar.
    const DWORD style =
        skinned_ ? WS_POPUP | WS_SYSMENU | WS_MINIMIZEBOX | WS_CLIPCHILDREN
                 : WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_CLIPCHILDREN;
    // Keeps a taskbar button for the popup-styled skinned window.
    const DWORD ex_style = skinned_ ? WS_EX_APPWINDOW : 0;
    if (skinned_) {
        // Prepares skin_brush_ with the skin background before the window exists; WM_ERASEBKGND,
        // on_color and window_brush use its handle.
        skin_brush_.get(skin::kBackground);
    }
    hwnd_ = CreateWindowExA(ex_style, kWindowClass, form.title().c_str(), style, r.left, r.top,
                            r.width, r.height, nullptr, nullptr, module_instance(), nullptr);
    // On failure hwnd_ stays null; changed, bring_to_front, drag and the destructor all check for
    // that.
    if (hwnd_ == nullptr) {
        return;
    }
    // The window's font; each control gets the font for its own size in create_control.
    SendMessageA(hwnd_, WM_SETFONT, reinterpret_cast<WPARAM>(font_for(0)), FALSE);
    // Reserved once: the controls' GWLP_USERDATA point into this vector.
    controls_.reserve(form.controls().size());
    // Rows are created in table order, so ids follow the order and a parent found by parent_window
    // must come earlier in the table; otherwise the control goes on the top-level window.
    for (const ControlState& c : form.controls()) {
        create_control(c);
    }
    // Stored only after every control exists, so messages sent while building go to DefWindowProcA
    // instead of a half-built view.
    SetWindowLongPtrA(hwnd_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    if (form.accepts_files()) {
        DragAcceptFiles(hwnd_, TRUE);
    }
    if (form.window_visible()) {
        ShowWindow(hwnd_, SW_SHOWNORMAL);
        UpdateWindow(hwnd_);
    }
}

// GWLP_USERDATA is cleared first, so messages sent during DestroyWindow no longer reach this view;
// the timers belong to hwnd_ and are keyed by control id.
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

void Win32View::bring_to_front() {
    if (hwnd_ != nullptr) {
        ShowWindow(hwnd_, SW_SHOWNORMAL);
        SetForegroundWindow(hwnd_);
    }
}

// A windowless control (a timer) maps to a null handle, as does an unknown name.
HWND Win32View::control(std::string_view name) const {
    auto it = by_name_.find(std::string(name));
    return it == by_name_.end() ? nullptr : controls_[it->second].hwnd;
}

// A parent that is missing or has no window of its own leaves the control on the top-level window.
HWND Win32View::parent_window(const ControlState& c) const {
    if (c.parent.empty()) {
        return hwnd_;
    }
    HWND parent = control(c.parent);
    return parent != nullptr ? parent : hwnd_;
}

// Only a tab control hides children: a child shows when its parent_page is the tab's current page;
// a missing parent hides nothing.
bool Win32View::page_shown(const ControlState& c) const {
    if (c.parent.empty()) {
        return true;
    }
    const ControlState* parent = form_.find(c.parent);
    return parent == nullptr || parent->kind != ControlKind::TabControl ||
           parent->page == c.parent_page;
}

// The window is the table height plus the kind's extra_height, for creation, geometry changes and
// reparenting alike.
int Win32View::control_height(const ControlState& c) const {
    return c.rect.height + kind_view(c.kind).extra_height();
}

void Win32View::create_control(const ControlState& c) {
    const KindView& kind = kind_view(c.kind);
    const Creation creation = kind.creation(*this, c);
    ControlWindow w;
    w.name = c.name;
    w.kind = c.kind;
    // Taken from the size before push_back, so it matches the index the row gets.
    w.id = kFirstControlId + static_cast<int>(controls_.size());
    if (creation.window_class != nullptr) {
        DWORD style = WS_CHILD | WS_CLIPSIBLINGS | creation.style;
        // Shown only when both the control and its tab page are visible.
        if (c.visible && page_shown(c)) {
            style |= WS_VISIBLE;
        }
        if (!c.enabled) {
            style |= WS_DISABLED;
        }
        // creation.caption decides whether the control's text becomes the window title.
        w.hwnd = CreateWindowExA(
            creation.ex_style, creation.window_class, creation.caption ? c.text.c_str() : "", style,
            c.rect.left, c.rect.top, c.rect.width, control_height(c), parent_window(c),
            reinterpret_cast<HMENU>(static_cast<INT_PTR>(w.id)), module_instance(), nullptr);
    }
    // The index is the size before push_back; emplace keeps the first row when two rows share a
    // name.
    by_name_.emplace(w.name, controls_.size());
    controls_.push_back(std::move(w));
    // cw's address goes into GWLP_USERDATA below; it stays valid only while controls_ never
    // reallocates, which the constructor's reserve provides.
    ControlWindow& cw = controls_.back();
    if (cw.hwnd == nullptr) {
        // Windowless rows only matter for their interval: apply_interval starts a timer on the
        // top-level window with this row's id when the interval is positive.
        apply_interval(c, cw);  // a timer starts
        return;
    }
    // Later rows of the table lie above earlier ones (a panel covers the page frame).
    SetWindowPos(cw.hwnd, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    SendMessageA(cw.hwnd, WM_SETFONT, reinterpret_cast<WPARAM>(font_for(c.font_size)), FALSE);
    cw.view = this;
    // Press handling, hot tracking and drawing are for skinned windows only; clicks_itself holds
    // either way.
    cw.press_on_down = skinned_ && creation.press_on_down;
    cw.hot_tracking = skinned_ && creation.hot_tracking;
    cw.clicks_itself = creation.clicks_itself;
    cw.drawn = skinned_ && creation.drawn;
    // GWLP_USERDATA is set before the procedure is swapped, so control_proc never runs for this
    // control without its ControlWindow.
    if (creation.forwards || creation.subclass || cw.press_on_down) {
        cw.forwards = creation.forwards;
        SetWindowLongPtrA(cw.hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&cw));
        cw.original = reinterpret_cast<WNDPROC>(
            SetWindowLongPtrA(cw.hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(control_proc)));
    }
    kind.fill(*this, c, cw);
    if (c.text_color || c.back_color) {
        apply_colors(c, cw);
    }
}

// SW_SHOWNA shows the control without activating it.
void Win32View::apply_visibility(const ControlState& c) {
    HWND h = control(c.name);
    if (h != nullptr) {
        ShowWindow(h, c.visible && page_shown(c) ? SW_SHOWNA : SW_HIDE);
    }
}

// -1 when the name is unknown to the view or the form, or the control has no window.
int Win32View::caret(const std::string& name) {
    auto it = by_name_.find(name);
    const ControlState* c = form_.find(name);
    if (it == by_name_.end() || c == nullptr || controls_[it->second].hwnd == nullptr) {
        return -1;
    }
    return kind_view(c->kind).caret(*this, *c, controls_[it->second]);
}

// ReleaseCapture then a caption press in the non-client area hands the window to the system's move
// loop, as if its caption were dragged.
void Win32View::drag() {
    // Only while the left button is held (a drag started from a script or a message sent by
    // code has no button to follow and would wait for one).
    if (hwnd_ == nullptr || (GetKeyState(VK_LBUTTON) & 0x8000) == 0) {
        return;
    }
    ReleaseCapture();
    SendMessageA(hwnd_, WM_NCLBUTTONDOWN, HTCAPTION, 0);
}

// name, handle and the weak alive_ are copied before user_press, because the routine may destroy
// this view and with it w.
LRESULT Win32View::mouse_down(ControlWindow& w, WNDPROC original, WPARAM wp, LPARAM lp) {
    HWND hwnd = w.hwnd;
    const std::weak_ptr<int> alive = alive_;
    const std::string name = w.name;
    const bool button = w.clicks_itself;
    // mouse_pressed stays false while the routine runs and becomes true only when user_press
    // returns Done.
    w.mouse_pressed = false;
    const InputResult pressed = form_.user_press(name, Echo::None);
    // The routines may have closed the window (and this view with it).
    if (alive.expired() || !IsWindow(hwnd)) {
        return 0;
    }
    w.mouse_pressed = pressed == InputResult::Done;
    // A button passes the press to its own procedure, which shows it pushed and later reports the
    // click itself.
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
    if (w.clicks_itself) {
        // The button reports the click (BN_CLICKED) while it handles the release.
        const LRESULT result = CallWindowProcA(original, hwnd, WM_LBUTTONUP, wp, lp);
        if (!alive.expired() && IsWindow(hwnd)) {
            w.mouse_pressed = false;
        }
        return result;
    }
    // Reads and clears the flag in one step, so a second release without a press clicks nothing.
    const bool pressed = std::exchange(w.mouse_pressed, false);
    if (GetCapture() == hwnd) {
        ReleaseCapture();
    }
    if (!pressed) {
        return 0;
    }
    // Client coordinates are signed 16-bit values; the casts keep a release left of or above the
    // control negative (x of -10), which PtInRect then rejects.
    const POINT at{static_cast<short>(LOWORD(lp)), static_cast<short>(HIWORD(lp))};
    RECT r;
    GetClientRect(hwnd, &r);
    // As with a button, a release outside the control cancels the click.
    if (PtInRect(&r, at)) {
        form_.user_click_after_press(w.name, Echo::None);
    }
    return 0;
}

// Paints what lies under a control in its client coordinates: the tab page body or the background
// under it, then the visible picture boxes beneath it.
void Win32View::paint_under(const ControlState& c, HWND hwnd, HDC dc) {
    RECT r;
    GetClientRect(hwnd, &r);
    const ControlState* parent = c.parent.empty() ? nullptr : form_.find(c.parent);
    if (parent != nullptr && parent->kind == ControlKind::TabControl) {
        DrawThemeParentBackground(hwnd, dc, nullptr);  // the page body as the tab paints it
    } else {
        fill_solid(dc, r, background_under(c));
    }
    // The picture boxes beneath it: the same parent (and page), earlier in the table.
    for (const ControlState& s : form_.controls()) {
        // Stops at c itself, so only rows created before it, which lie lower in the z-order, are
        // drawn.
        if (&s == &c) {
            break;
        }
        if (s.kind != ControlKind::PictureBox || s.parent != c.parent ||
            s.parent_page != c.parent_page || !s.visible || (s.picture.empty() && !s.back_color)) {
            continue;
        }
        // s in c's coordinates: with s at left 10 and c at left 30, area.left is -20, and
        // IntersectRect keeps only the part inside c.
        const RECT area{s.rect.left - c.rect.left, s.rect.top - c.rect.top,
                        s.rect.left - c.rect.left + s.rect.width,
                        s.rect.top - c.rect.top + s.rect.height};
        RECT overlap;
        if (!IntersectRect(&overlap, &area, &r)) {
            continue;
        }
        if (s.back_color) {
            fill_solid(dc, overlap, to_colorref(*s.back_color));
        }
        if (!s.picture.empty()) {
            draw_picture(dc, area, s.picture);
        }
    }
}

// The timer belongs to the top-level window and uses the row's id; it is always killed first, so a
// new interval restarts it, and zero, a scripted view or no window leaves it stopped.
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

// The ControlWindow owns its background brush, kept while a back colour is set and dropped when
// none is; then the kind applies its own colours and the control is repainted with erasing.
void Win32View::apply_colors(const ControlState& c, ControlWindow& w) {
    if (c.back_color) {
        if (!w.back) {
            w.back = std::make_unique<Brush>();
        }
        w.back->get(to_colorref(*c.back_color));
    } else {
        w.back.reset();
    }
    kind_view(c.kind).apply_colors(*this, c, w);
    InvalidateRect(w.hwnd, nullptr, TRUE);
}

// Null when not skinned.
HBRUSH Win32View::window_brush() const {
    return skinned_ ? skin_brush_.handle : nullptr;
}

// Walks c and its ancestors: the first back colour wins; a tab control above c gives the button
// face, since its page body is drawn that way. A label with no colour in a red panel gets red.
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

// Starts from the parent, so c's own back colour never counts.
COLORREF Win32View::background_under(const ControlState& c) const {
    const ControlState* parent = c.parent.empty() ? nullptr : form_.find(c.parent);
    return parent != nullptr ? background_of(*parent)
                             : (skinned_ ? skin::kBackground : GetSysColor(COLOR_BTNFACE));
}

// The control is moved to its new parent at its table position, on top of the new siblings; its
// own and its direct children's visibility are then applied again.
void Win32View::apply_parent(const ControlState& c, ControlWindow& w) {
    SetParent(w.hwnd, parent_window(c));
    // Above the new siblings, as a control added last would lie.
    SetWindowPos(w.hwnd, HWND_TOP, c.rect.left, c.rect.top, c.rect.width, control_height(c),
                 SWP_NOACTIVATE);
    apply_visibility(c);
    for (const ControlState& child : form_.controls()) {
        if (child.parent == c.name) {
            apply_visibility(child);
        }
    }
}

// Changes of the window itself; a Change not listed here does nothing.
void Win32View::apply_window(Change what) {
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
}

// Interval is handled before the window check because a timer row has no window.
void Win32View::changed(const std::string& control_name, Change what, int index) {
    if (hwnd_ == nullptr) {
        return;
    }
    Applying applying(*this);
    if (control_name.empty()) {
        apply_window(what);
        return;
    }
    auto it = by_name_.find(control_name);
    const ControlState* c = form_.find(control_name);
    if (it == by_name_.end() || c == nullptr) {
        return;
    }
    // A reference into controls_, which no longer grows after construction.
    ControlWindow& w = controls_[it->second];
    if (what == Change::Interval) {
        apply_interval(*c, w);
        return;
    }
    if (w.hwnd == nullptr) {
        return;
    }
    // What every kind shares; the rest is the kind's.
    switch (what) {
        case Change::Geometry:
            SetWindowPos(w.hwnd, nullptr, c->rect.left, c->rect.top, c->rect.width,
                         control_height(*c), SWP_NOZORDER | SWP_NOACTIVATE);
            break;
        case Change::Visible:
            apply_visibility(*c);
            break;
        case Change::Enabled:
            EnableWindow(w.hwnd, c->enabled ? TRUE : FALSE);
            break;
        case Change::Colors:
            apply_colors(*c, w);
            break;
        case Change::Font:
            SendMessageA(w.hwnd, WM_SETFONT, reinterpret_cast<WPARAM>(font_for(c->font_size)),
                         TRUE);
            break;
        // The kind sets the picture, then the whole control is repainted with erasing.
        case Change::Picture:
            kind_view(c->kind).apply(*this, *c, w, what, index);
            InvalidateRect(w.hwnd, nullptr, TRUE);
            break;
        case Change::Parent:
            apply_parent(*c, w);
            break;
        default:
            // Text, title and every other kind-specific change.
            kind_view(c->kind).apply(*this, *c, w, what, index);
            break;
    }
}

// The inverse of the id given in create_control; an id out of range, such as one not made here,
// gives null.
ControlWindow* Win32View::by_id(int id) {
    const int at = id - kFirstControlId;
    if (at < 0 || static_cast<std::size_t>(at) >= controls_.size()) {
        return nullptr;
    }
    return &controls_[static_cast<std::size_t>(at)];
}

// A linear search; a null handle never matches, so windowless rows are skipped.
ControlWindow* Win32View::by_hwnd(HWND hwnd) {
    for (ControlWindow& w : controls_) {
        if (w.hwnd == hwnd && hwnd != nullptr) {
            return &w;
        }
    }
    return nullptr;
}

// Order: text colour, the control's own brush, the kind's answer, the parent control's brush, the
// skin, the button face. Null for a window not ours, so handle leaves it to DefWindowProcA.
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
    if (const std::optional<HBRUSH> own = kind_view(c->kind).color(*this, *c, dc, hwnd)) {
        return *own;
    }
    // The other kinds show their parent's background.
    if (ControlWindow* p = by_hwnd(GetParent(hwnd)); p != nullptr && p->back) {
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

// Every notification reaches the form last, through the kind: a routine may close the window,
// and with it this view.
LRESULT Win32View::handle(UINT msg, WPARAM wp, LPARAM lp) {
    // For WM_COMMAND and WM_VSCROLL lp is the control's handle; while applying_ is nonzero, the
    // notifications that the view's own changes cause are not passed to the kinds as user input.
    switch (msg) {
        case WM_COMMAND: {
            ControlWindow* w = lp != 0 ? by_hwnd(reinterpret_cast<HWND>(lp)) : nullptr;
            if (w != nullptr && applying_ == 0) {
                kind_view(w->kind).command(*this, *w, HIWORD(wp));
            }
            return 0;
        }
        case WM_NOTIFY: {
            auto* header = reinterpret_cast<NMHDR*>(lp);
            if (header != nullptr && header->code == LVN_DELETEALLITEMS) {
                // TRUE tells the list view not to send LVN_DELETEITEM for each row.
                return TRUE;  // no LVN_DELETEITEM for every row
            }
            ControlWindow* w = header != nullptr ? by_hwnd(header->hwndFrom) : nullptr;
            if (w == nullptr) {
                return 0;
            }
            // A control asking for what it shows is answered also while a change is applied.
            if (LRESULT answer = 0; kind_view(w->kind).answer(*this, *w, *header, answer)) {
                return answer;
            }
            if (applying_ == 0) {
                kind_view(w->kind).notify(*this, *w, *header);
            }
            return 0;
        }
        case WM_VSCROLL: {
            ControlWindow* w = lp != 0 ? by_hwnd(reinterpret_cast<HWND>(lp)) : nullptr;
            if (w != nullptr && applying_ == 0) {
                kind_view(w->kind).scroll(*this, *w, LOWORD(wp));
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
            ControlWindow* w = item != nullptr ? by_hwnd(item->hwndItem) : nullptr;
            const ControlState* c = w != nullptr ? form_.find(w->name) : nullptr;
            if (c != nullptr && kind_view(c->kind).draw(*this, *w, *c, *item)) {
                return TRUE;
            }
            break;
        }
        case WM_ERASEBKGND:
            // A skinned window erases with the skin brush; otherwise the default erases with the
            // class background.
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
                // A skinned window draws only its one-pixel border; WS_CLIPCHILDREN keeps it off
                // the controls.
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
            // Index 0xFFFFFFFF asks for the number of files; each length excludes the terminator,
            // so the buffer gets one more and is cut back to the copied count.
            const UINT count = DragQueryFileA(drop, 0xFFFFFFFF, nullptr, 0);
            for (UINT i = 0; i < count; ++i) {
                const UINT length = DragQueryFileA(drop, i, nullptr, 0);
                std::string path(static_cast<std::size_t>(length) + 1, '\0');
                path.resize(DragQueryFileA(drop, i, path.data(), length + 1));
                paths.push_back(std::move(path));
            }
            // The drop handle is freed before any form routine runs.
            DragFinish(drop);
            if (!paths.empty()) {
                form_.user_drop_files(std::move(paths));
            }
            return 0;
        }
        case WM_TIMER:
            // Only Timer rows tick; a scripted view drops the message.
            if (ControlWindow* w = by_id(static_cast<int>(wp));
                w != nullptr && w->kind == ControlKind::Timer) {
                if (scripted_) {
                    return 0;
                }
                form_.timer_tick(w->name);
            }
            return 0;
        case WM_CLOSE:
            // The view may be gone after this call, so nothing of it is touched afterwards.
            form_.user_close();  // destroys this view unless a routine refused
            return 0;
        default:
            break;
    }
    return DefWindowProcA(hwnd_, msg, wp, lp);
}

std::unique_ptr<Backend> make_backend(bool scripted) {
    return std::make_unique<Win32Backend>(scripted);
}

HWND window_handle(const Form& form) {
    // dynamic_cast gives null when the form has no view or one of another backend.
    auto* view = dynamic_cast<Win32View*>(form.view());
    return view != nullptr ? view->window() : nullptr;
}

// Null when the form has no Win32 view or no control of that name with a window.
HWND control_handle(const Form& form, std::string_view name) {
    auto* view = dynamic_cast<Win32View*>(form.view());
    return view != nullptr ? view->control(name) : nullptr;
}

}  // namespace ui::win32
