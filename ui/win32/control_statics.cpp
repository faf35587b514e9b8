// Labels, picture boxes, group boxes and panels in the Win32 view. A label of a skinned window
// and a picture box that shows a picture are painted here, over what lies beneath them; a group
// box or picture box paints no background of its own.
#include "ui/win32/win32_view.h"

#include <algorithm>
#include <optional>

#include "ui/win32/skin.h"

namespace ui::win32 {
namespace {

// Paints a picture box that shows a picture, or a drawn label; false: the control paints.
bool paint(Win32View& view, ControlWindow& w) {
    const ControlState* c = view.form().find(w.name);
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
    view.paint_under(*c, w.hwnd, memory);
    if (c->back_color) {
        fill_solid(memory, r, to_colorref(*c->back_color));
    }
    if (c->kind == ControlKind::PictureBox) {
        draw_picture(memory, r, c->picture);
    } else {
        HGDIOBJ old_font = SelectObject(memory, font_of(w.hwnd));
        SetBkMode(memory, TRANSPARENT);
        SetTextColor(memory, c->enabled ? to_colorref(c->text_color).value_or(skin::kText)
                                        : skin::kDisabledText);
        // As the label's style lays the text out (LabelKind::creation).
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

// A group box or picture box takes the brush its colours give (the window's background unless a
// colour was set) for its background.
LRESULT erase_with_color_brush(HWND hwnd, WPARAM wp) {
    HWND root = GetAncestor(hwnd, GA_ROOT);
    auto brush = reinterpret_cast<HBRUSH>(
        SendMessageA(root, WM_CTLCOLORSTATIC, wp, reinterpret_cast<LPARAM>(hwnd)));
    return erase_client(hwnd, reinterpret_cast<HDC>(wp), brush);
}

// STN_* of a label or picture box that does not follow the mouse itself.
void static_command(Win32View& view, ControlWindow& w, int code) {
    if (w.press_on_down) {
        return;  // the mouse itself is followed (Win32View::mouse_down, mouse_up)
    }
    if (code == STN_CLICKED) {
        view.form().user_click(w.name, Echo::None);
    } else if (code == STN_DBLCLK) {
        view.form().user_double_click(w.name, -1, Echo::None);
    }
}

class LabelKind : public KindView {
  public:
    Creation creation(const Win32View&, const ControlState& c) const override {
        // A label with room for one line breaks lines only where its text does: a caption a
        // little wider than the label is cut at the edge, never wrapped into a second line it
        // has no room for. A label tall enough for two lines wraps its words, as the window
        // definitions lay out their paragraphs of help text.
        Creation s;
        s.window_class = "STATIC";
        if (c.centered) {
            s.style = SS_CENTER | SS_NOTIFY;
        } else {
            s.style = (c.rect.height >= kTwoLabelLines ? SS_LEFT : SS_LEFTNOWORDWRAP) | SS_NOTIFY;
        }
        s.press_on_down = true;
        s.drawn = true;
        return s;
    }
    std::optional<HBRUSH> color(Win32View& view, const ControlState& c, HDC dc,
                                HWND hwnd) const override {
        return page_body(view, c, dc, hwnd);
    }
    void command(Win32View& view, ControlWindow& w, int code) const override {
        static_command(view, w, code);
    }
    bool message(Win32View& view, ControlWindow& w, UINT msg, WPARAM wp, LPARAM lp,
                 LRESULT& result) const override {
        if (!w.drawn) {
            return false;
        }
        switch (msg) {
            case WM_PAINT:
                result = 0;
                return paint(view, w);
            case WM_SETTEXT:
            case WM_ENABLE:
                // The static control would paint its text at once itself: it is drawn here.
                result = msg == WM_SETTEXT ? DefWindowProcA(w.hwnd, msg, wp, lp) : 0;
                InvalidateRect(w.hwnd, nullptr, FALSE);
                return true;
            case WM_ERASEBKGND:
                result = 1;  // WM_PAINT covers it all
                return true;
            default:
                return false;
        }
    }
};

class PictureBoxKind : public KindView {
  public:
    Creation creation(const Win32View&, const ControlState&) const override {
        Creation s;
        s.window_class = "STATIC";
        s.style = SS_NOTIFY | WS_CLIPCHILDREN;
        s.forwards = true;
        s.press_on_down = true;
        return s;
    }
    void command(Win32View& view, ControlWindow& w, int code) const override {
        static_command(view, w, code);
    }
    bool message(Win32View& view, ControlWindow& w, UINT msg, WPARAM wp, LPARAM,
                 LRESULT& result) const override {
        if (msg == WM_PAINT) {
            result = 0;
            return paint(view, w);
        }
        if (msg == WM_ERASEBKGND) {
            result = erase_with_color_brush(w.hwnd, wp);
            return true;
        }
        return false;
    }
};

class GroupBoxKind : public KindView {
  public:
    Creation creation(const Win32View&, const ControlState&) const override {
        Creation s;
        s.window_class = "BUTTON";
        s.style = BS_GROUPBOX;
        s.forwards = true;
        return s;
    }
    bool message(Win32View&, ControlWindow& w, UINT msg, WPARAM wp, LPARAM,
                 LRESULT& result) const override {
        if (msg == WM_ERASEBKGND) {
            result = erase_with_color_brush(w.hwnd, wp);
            return true;
        }
        return false;
    }
};

// A panel erases its background with the brush its window word holds: its back colour's, a
// skinned window's, or (none) the system's face colour.
class PanelKind : public KindView {
  public:
    Creation creation(const Win32View&, const ControlState&) const override {
        Creation s;
        s.window_class = panel_window_class();
        s.style = WS_CLIPCHILDREN;
        s.forwards = true;
        return s;
    }
    void fill(Win32View& view, const ControlState& c, ControlWindow& w) const override {
        if (!c.text_color && !c.back_color && view.skinned()) {
            SetWindowLongPtrA(w.hwnd, 0, reinterpret_cast<LONG_PTR>(view.window_brush()));
        }
    }
    void apply_colors(Win32View& view, const ControlState&, ControlWindow& w) const override {
        SetWindowLongPtrA(
            w.hwnd, 0, reinterpret_cast<LONG_PTR>(w.back ? w.back->handle : view.window_brush()));
    }
};

}  // namespace

const KindView& label_kind() {
    static const LabelKind kind;
    return kind;
}

const KindView& picture_box_kind() {
    static const PictureBoxKind kind;
    return kind;
}

const KindView& group_box_kind() {
    static const GroupBoxKind kind;
    return kind;
}

const KindView& panel_kind() {
    static const PanelKind kind;
    return kind;
}

}  // namespace ui::win32
