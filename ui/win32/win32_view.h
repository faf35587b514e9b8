// The Win32 view of a form, inside the backend: the view (Win32View) owns the top-level window
// and one ControlWindow per control, and hands everything that depends on the control's kind to
// that kind's KindView: the class and styles of the real control, filling it from the model,
// applying the model's changes, the notifications it sends, and what it paints itself. Each
// family of kinds has its own file (control_buttons.cpp, control_statics.cpp, control_edit.cpp,
// control_lists.cpp, control_bars.cpp); window_view.cpp keeps the window procedures, the shared
// handling and the table from kind to KindView.
#pragma once
#include <windows.h>

#include <commctrl.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "ui/form.h"
#include "ui/view.h"
#include "ui/win32/list_view_control.h"

namespace ui::win32 {

inline COLORREF to_colorref(Color c) {
    return RGB((c.rgb >> 16) & 0xFF, (c.rgb >> 8) & 0xFF, c.rgb & 0xFF);
}

// A colour the model may leave unset: nullopt stays nullopt (value_or gives the default).
inline std::optional<COLORREF> to_colorref(const std::optional<Color>& c) {
    if (!c) {
        return std::nullopt;
    }
    return to_colorref(*c);
}

// The font a control shows its text in (null: the system font).
inline HFONT font_of(HWND hwnd) {
    return reinterpret_cast<HFONT>(SendMessageA(hwnd, WM_GETFONT, 0, 0));
}

// Paints `area` in one colour.
void fill_solid(HDC dc, const RECT& area, COLORREF color);

// The answer to WM_ERASEBKGND of a control that erases its whole client area with `brush` (null:
// the system's face colour).
LRESULT erase_client(HWND hwnd, HDC dc, HBRUSH brush);

// A solid brush kept while its colour stays.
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

class Win32View;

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
    // List view: the model's rows as ListViewControl reaches them (the control holds none).
    std::unique_ptr<ListRows> list_rows;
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
    // Pressed on the way down, the control still handles the press and reports the click itself
    // (a button's BN_CLICKED); a label or picture follows the mouse here until the release.
    bool clicks_itself = false;
    // A label of a skinned window: painted here, its text over what lies beneath it (the
    // parent's background and the pictures under it).
    bool drawn = false;
};

// How a kind's real control is made.
struct Creation {
    const char* window_class = nullptr;  // null: the kind has no window (timer, balloon tip)
    DWORD style = 0;                     // besides WS_CHILD | WS_CLIPSIBLINGS
    DWORD ex_style = 0;
    bool caption = true;    // created with the model's text as its caption
    bool forwards = false;  // a container: its children's notifications go to the window
    bool subclass = false;  // its messages pass control_proc even when it is none of the below
    // In a skinned window: pressed on the way down (press_on_down), lit under the mouse
    // (hot_tracking), painted here (drawn).
    bool press_on_down = false;
    bool hot_tracking = false;
    bool drawn = false;
    bool clicks_itself = false;  // see ControlWindow
};

// What depends on the kind of a control. Every method runs on the window thread; one that calls
// into the form does so last (a routine may close the window, and with it the view).
class KindView {
  public:
    virtual ~KindView() = default;

    virtual Creation creation(const Win32View& view, const ControlState& c) const;
    // The height the real control takes beyond the model's (a combo box's drop-down list).
    virtual int extra_height() const { return 0; }
    // Fills the control just created from the model.
    virtual void fill(Win32View& view, const ControlState& c, ControlWindow& w) const;
    // Applies a change of the model that depends on the kind; the base shows Title and Text as
    // the control's caption and ignores the rest.
    virtual void apply(Win32View& view, const ControlState& c, ControlWindow& w, Change what,
                       int index) const;
    // The kind's part of new colours: the back brush is set before, the control repainted after.
    virtual void apply_colors(Win32View& view, const ControlState& c, ControlWindow& w) const;
    // The brush of WM_CTLCOLOR* for a control without a back colour of its own; nullopt: the
    // parent's background, as for most kinds; a null brush: the system's own colours.
    virtual std::optional<HBRUSH> color(Win32View& view, const ControlState& c, HDC dc,
                                        HWND hwnd) const;
    // The caret of an edit box as the real control has it (GBK byte offset of the model); -1 for
    // the other kinds.
    virtual int caret(Win32View& view, const ControlState& c, ControlWindow& w) const;

    // Notifications to the window: WM_COMMAND codes, WM_NOTIFY, WM_VSCROLL codes.
    virtual void command(Win32View& view, ControlWindow& w, int code) const;
    virtual void notify(Win32View& view, ControlWindow& w, NMHDR& header) const;
    // A notification that asks the window for data (an owner-data list's cells), answered also
    // while a change of the model is applied; true when `result` answers it.
    virtual bool answer(Win32View& view, ControlWindow& w, NMHDR& header, LRESULT& result) const;
    virtual void scroll(Win32View& view, ControlWindow& w, int code) const;
    // WM_DRAWITEM of an owner-drawn control; false when it is not drawn here.
    virtual bool draw(Win32View& view, ControlWindow& w, const ControlState& c,
                      const DRAWITEMSTRUCT& item) const;
    // A message to the subclassed control before the shared handling; true when `result`
    // answers it.
    virtual bool message(Win32View& view, ControlWindow& w, UINT msg, WPARAM wp, LPARAM lp,
                         LRESULT& result) const;
};

// The KindView of each family, one file each.
const KindView& push_button_kind();  // button, picture button (control_buttons.cpp)
const KindView& check_box_kind();
const KindView& label_kind();  // control_statics.cpp
const KindView& picture_box_kind();
const KindView& group_box_kind();
const KindView& panel_kind();
const KindView& edit_kind();       // control_edit.cpp
const KindView& combo_box_kind();  // control_lists.cpp
const KindView& list_box_kind();
const KindView& list_view_kind();
const KindView& check_list_box_kind();
const KindView& tab_control_kind();  // control_bars.cpp
const KindView& scroll_bar_kind();
const KindView& progress_bar_kind();
// The kinds without a window (timer, balloon tip) and the table over all of them
// (window_view.cpp).
const KindView& windowless_kind();
const KindView& kind_view(ControlKind kind);

// On a tab page: paints the page body under a label or check box and gives the brush that leaves
// it showing; nullopt elsewhere (control_buttons.cpp).
std::optional<HBRUSH> page_body(Win32View& view, const ControlState& c, HDC dc, HWND hwnd);

// The brush of an edit box or list box: the system's colours (a null brush) unless it was given
// a text colour (control_edit.cpp).
std::optional<HBRUSH> field_color(const ControlState& c, HDC dc);

// The window class of a panel (registered with the window's).
const char* panel_window_class();

// The height from which a label holds two lines of the window's font.
inline constexpr int kTwoLabelLines = 32;

class Win32View : public WindowView {
  public:
    Win32View(Form& form, bool scripted);
    ~Win32View() override;

    // WindowView
    void changed(const std::string& control, Change what, int index) override;
    void bring_to_front() override;
    int caret(const std::string& control) override;
    void drag() override;

    // While a change from the model is applied, the notifications it causes are not input.
    struct Applying {
        explicit Applying(Win32View& v) : view(v) { ++view.applying_; }
        ~Applying() { --view.applying_; }
        Applying(const Applying&) = delete;
        Applying& operator=(const Applying&) = delete;
        Win32View& view;
    };

    Form& form() const { return form_; }
    bool skinned() const { return skinned_; }
    HWND window() const { return hwnd_; }
    HWND control(std::string_view name) const;
    ControlWindow* by_hwnd(HWND hwnd);
    // Expires when the view is destroyed: a routine a notification runs may close the window.
    std::weak_ptr<int> alive() const { return alive_; }

    // The window procedures' entry points.
    LRESULT handle(UINT msg, WPARAM wp, LPARAM lp);
    // The left button going down on / released over a control that is pressed on the way down;
    // `original` is the control's own procedure.
    LRESULT mouse_down(ControlWindow& w, WNDPROC original, WPARAM wp, LPARAM lp);
    LRESULT mouse_up(ControlWindow& w, WNDPROC original, WPARAM wp, LPARAM lp);

    // Shared by the kinds.
    void apply_visibility(const ControlState& c);
    // A skinned window's background brush; null for a plain window.
    HBRUSH window_brush() const;
    // The colour behind a control: its parents' background up to the window's.
    COLORREF background_of(const ControlState& c) const;
    // The colour a control shows beneath it: its parent's background, or the window's.
    COLORREF background_under(const ControlState& c) const;
    // Paints into `dc` (the control's client coordinates) what lies beneath the control: its
    // parent's background and the picture boxes before it in the table that it covers.
    void paint_under(const ControlState& c, HWND hwnd, HDC dc);

  private:
    void create_control(const ControlState& c);
    HWND parent_window(const ControlState& c) const;
    bool page_shown(const ControlState& c) const;
    int control_height(const ControlState& c) const;
    void apply_window(Change what);
    void apply_colors(const ControlState& c, ControlWindow& w);
    void apply_parent(const ControlState& c, ControlWindow& w);
    void apply_interval(const ControlState& c, ControlWindow& w);
    ControlWindow* by_id(int id);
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

}  // namespace ui::win32
