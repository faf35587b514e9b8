// Buttons, picture buttons and check boxes in the Win32 view. A themed push button paints itself
// and takes no colours: a button given a colour or a picture, and every button of a skinned
// window, is owner-drawn here (skin.h draws the skinned and pictured ones).
#include "ui/win32/win32_view.h"

#include <uxtheme.h>

#include <algorithm>
#include <optional>
#include <string>
#include <utility>

#include "ui/win32/skin.h"

namespace ui::win32 {
namespace {

bool drawn_here(const Win32View& view, const ControlState& c) {
    return view.skinned() || c.back_color || c.text_color || !c.picture.empty();
}

// A coloured button: its back colour, a raised frame (sunken while pressed), the caption centred
// (wrapped at words, lines as the caption breaks them) in its text colour, grey when disabled.
void draw_coloured_button(const ControlState& c, const DRAWITEMSTRUCT& item) {
    HDC dc = item.hDC;
    RECT r = item.rcItem;
    fill_solid(dc, r, to_colorref(c.back_color).value_or(GetSysColor(COLOR_BTNFACE)));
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
    if (HFONT font = font_of(item.hwndItem); font != nullptr) {
        old_font = SelectObject(dc, font);
    }
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, (item.itemState & ODS_DISABLED) != 0
                         ? GetSysColor(COLOR_GRAYTEXT)
                         : to_colorref(c.text_color).value_or(GetSysColor(COLOR_BTNTEXT)));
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

// A click, the focus coming or going: BN_* of a button or check box.
void button_command(Win32View& view, ControlWindow& w, int code) {
    Form& form = view.form();
    if (code == BN_CLICKED) {
        if (std::exchange(w.mouse_pressed, false)) {
            form.user_click_after_press(w.name, Echo::None);
        } else {
            form.user_click(w.name, Echo::None);  // the keyboard: pressed, then clicked
        }
    } else if (code == BN_SETFOCUS) {
        form.user_focus(w.name, Echo::None);
    } else if (code == BN_KILLFOCUS) {
        form.user_leave(w.name, Echo::None);
    }
}

class PushButtonKind : public KindView {
  public:
    Creation creation(const Win32View& view, const ControlState& c) const override {
        Creation s;
        s.window_class = "BUTTON";
        s.style = (drawn_here(view, c) ? BS_OWNERDRAW : BS_PUSHBUTTON) | WS_TABSTOP | BS_MULTILINE;
        s.press_on_down = true;
        s.hot_tracking = true;
        s.clicks_itself = true;
        return s;
    }
    void apply(Win32View& view, const ControlState& c, ControlWindow& w, Change what,
               int index) const override {
        if (what == Change::Picture) {
            apply_style(view, c, w);
        } else {
            KindView::apply(view, c, w, what, index);
        }
    }
    void apply_colors(Win32View& view, const ControlState& c, ControlWindow& w) const override {
        apply_style(view, c, w);
    }
    void command(Win32View& view, ControlWindow& w, int code) const override {
        button_command(view, w, code);
    }
    bool draw(Win32View& view, ControlWindow& w, const ControlState& c,
              const DRAWITEMSTRUCT& item) const override {
        if (item.CtlType != ODT_BUTTON) {
            return false;
        }
        if (!view.skinned() && c.picture.empty()) {
            draw_coloured_button(c, item);
            return true;
        }
        skin::ButtonLook look;
        look.hot = w.hot;
        look.pressed = (item.itemState & ODS_SELECTED) != 0;
        look.disabled = (item.itemState & ODS_DISABLED) != 0;
        look.focus = (item.itemState & ODS_FOCUS) != 0 && (item.itemState & ODS_NOFOCUSRECT) == 0;
        skin::draw_button(item.hDC, item.rcItem, c.text, font_of(item.hwndItem),
                          to_colorref(c.back_color), to_colorref(c.text_color), c.picture,
                          view.background_under(c), look);
        return true;
    }

  private:
    // Owner-drawn or the system's, as the colours and the picture now ask.
    static void apply_style(Win32View& view, const ControlState& c, ControlWindow& w) {
        const auto type = static_cast<WPARAM>(drawn_here(view, c) ? BS_OWNERDRAW : BS_PUSHBUTTON);
        if ((static_cast<DWORD>(GetWindowLongA(w.hwnd, GWL_STYLE)) & BS_TYPEMASK) != type) {
            SendMessageA(w.hwnd, BM_SETSTYLE, type, TRUE);
        }
    }
};

class CheckBoxKind : public KindView {
  public:
    Creation creation(const Win32View&, const ControlState&) const override {
        Creation s;
        s.window_class = "BUTTON";
        s.style = BS_AUTOCHECKBOX | WS_TABSTOP;
        return s;
    }
    void fill(Win32View&, const ControlState& c, ControlWindow& w) const override {
        SendMessageA(w.hwnd, BM_SETCHECK, c.checked ? BST_CHECKED : BST_UNCHECKED, 0);
    }
    void apply(Win32View& view, const ControlState& c, ControlWindow& w, Change what,
               int index) const override {
        if (what == Change::Checked) {
            fill(view, c, w);
        } else {
            KindView::apply(view, c, w, what, index);
        }
    }
    std::optional<HBRUSH> color(Win32View& view, const ControlState& c, HDC dc,
                                HWND hwnd) const override {
        return page_body(view, c, dc, hwnd);
    }
    void command(Win32View& view, ControlWindow& w, int code) const override {
        button_command(view, w, code);
    }
};

}  // namespace

std::optional<HBRUSH> page_body(Win32View& view, const ControlState&, HDC dc, HWND hwnd) {
    // On a tab page the background is the page body as the tab control paints it.
    if (ControlWindow* p = view.by_hwnd(GetParent(hwnd));
        p != nullptr && p->kind == ControlKind::TabControl) {
        DrawThemeParentBackground(hwnd, dc, nullptr);
        SetBkMode(dc, TRANSPARENT);
        return static_cast<HBRUSH>(GetStockObject(NULL_BRUSH));
    }
    return std::nullopt;
}

const KindView& push_button_kind() {
    static const PushButtonKind kind;
    return kind;
}

const KindView& check_box_kind() {
    static const CheckBoxKind kind;
    return kind;
}

}  // namespace ui::win32
