// Tab controls, scroll bars and progress bars in the Win32 view: a tab control shows the
// controls of its current page only; the bars show a position in a range.
#include "ui/win32/win32_view.h"

#include <algorithm>
#include <memory>
#include <string>

namespace ui::win32 {
namespace {

// The tab control's current page, and the controls on its pages shown or hidden to match.
void apply_page(Win32View& view, const ControlState& tab, HWND hwnd) {
    // The selection is set only when it differs; TCM_SETCURSEL sends no TCN_SELCHANGE, so applying
    // the model's page never comes back through notify as a user pick.
    if (SendMessageA(hwnd, TCM_GETCURSEL, 0, 0) != tab.page) {
        SendMessageA(hwnd, TCM_SETCURSEL, static_cast<WPARAM>(tab.page), 0);
    }
    // Each direct child of the tab has its visibility applied again, so that it can follow the new
    // page.
    for (const ControlState& c : view.form().controls()) {
        if (c.parent == tab.name) {
            view.apply_visibility(c);
        }
    }
}

class TabControlKind : public KindView {
  public:
    Creation creation(const Win32View&, const ControlState&) const override {
        Creation s;
        s.window_class = WC_TABCONTROLA;
        s.style = WS_CLIPCHILDREN | WS_TABSTOP;
        s.forwards = true;
        return s;
    }
    void fill(Win32View&, const ControlState& c, ControlWindow& w) const override {
        for (std::size_t i = 0; i < c.pages.size(); ++i) {
            // A copy, because pszText takes a non-const pointer; the control only reads it during
            // the insert.
            std::string caption = c.pages[i];
            TCITEMA item{};
            item.mask = TCIF_TEXT;
            item.pszText = caption.data();
            // Tabs go in at index i in order, so tab i is pages[i] and the page numbers match the
            // model's.
            SendMessageA(w.hwnd, TCM_INSERTITEMA, i, reinterpret_cast<LPARAM>(&item));
        }
        SendMessageA(w.hwnd, TCM_SETCURSEL, static_cast<WPARAM>(c.page), 0);
    }
    void apply(Win32View& view, const ControlState& c, ControlWindow& w, Change what,
               int index) const override {
        if (what == Change::Page) {
            apply_page(view, c, w.hwnd);
        } else {
            KindView::apply(view, c, w, what, index);
        }
    }
    void notify(Win32View& view, ControlWindow& w, NMHDR& header) const override {
        if (header.code != TCN_SELCHANGE) {
            return;
        }
        // The control already shows the user's page, hence Echo::None when the model is told.
        const auto page = static_cast<int>(SendMessageA(w.hwnd, TCM_GETCURSEL, 0, 0));
        // The handlers that user_pick_page runs may close the window and destroy this view;
        // alive() then expires, and the name is copied first so it outlives w.
        const std::weak_ptr<int> alive = view.alive();
        const std::string name = w.name;
        view.form().user_pick_page(name, page, Echo::None);
        if (alive.expired()) {
            return;
        }
        // The tab and its window are looked up again by name, since the handlers may have changed
        // them; Applying keeps the notifications of this change from counting as user input.
        if (const ControlState* tab = view.form().find(name); tab != nullptr) {
            Win32View::Applying applying(view);
            if (HWND hwnd = view.control(name); hwnd != nullptr) {
                apply_page(view, *tab, hwnd);  // a refused pick puts the control back too
            }
        }
    }
};

// What both bars share: a change of range shows the position again.
class BarKind : public KindView {
  public:
    void fill(Win32View&, const ControlState& c, ControlWindow& w) const override {
        apply_range(c, w);
        apply_position(c, w);
    }
    void apply(Win32View& view, const ControlState& c, ControlWindow& w, Change what,
               int index) const override {
        if (what == Change::Position) {
            apply_position(c, w);
        } else if (what == Change::Range) {
            apply_range(c, w);
            apply_position(c, w);
        } else {
            KindView::apply(view, c, w, what, index);
        }
    }

  protected:
    virtual void apply_range(const ControlState& c, ControlWindow& w) const = 0;
    virtual void apply_position(const ControlState& c, ControlWindow& w) const = 0;
};

class ScrollBarKind : public BarKind {
  public:
    Creation creation(const Win32View&, const ControlState&) const override {
        Creation s;
        s.window_class = "SCROLLBAR";
        s.style = SBS_VERT;
        return s;
    }
    // The user moved the bar: the new position, within the range, reaches the model.
    void scroll(Win32View& view, ControlWindow& w, int code) const override {
        // The model's range bounds every step; a control the model no longer has is ignored.
        const ControlState* c = view.form().find(w.name);
        if (c == nullptr) {
            return;
        }
        SCROLLINFO info{};
        info.cbSize = sizeof info;
        info.fMask = SIF_ALL;
        // SIF_ALL fills nTrackPos as well as nPos; the thumb codes take nTrackPos, the position
        // being dragged to.
        GetScrollInfo(w.hwnd, SB_CTL, &info);
        int position = info.nPos;
        // A page step is a tenth of the range, at least 1: range 0..100 steps by 10, range 0..5
        // gives 0 and so steps by 1.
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
            // Any other code, such as SB_ENDSCROLL, changes nothing.
            default:
                return;
        }
        // std::max keeps the bounds in order for clamp when range_max is below range_min: a range
        // of 10..5 clamps every position to 10.
        position = std::clamp(position, c->range_min, std::max(c->range_min, c->range_max));
        // A step that leaves the position where the model has it, such as a line step at the end
        // of the range, tells the model nothing.
        if (position == c->position) {
            return;
        }
        {
            // The bar is moved while Applying is held, before the model hears of it, so the view's
            // own change to the bar is not taken as further input.
            Win32View::Applying applying(view);
            SetScrollPos(w.hwnd, SB_CTL, position, TRUE);
        }
        view.form().user_scroll(w.name, position, Echo::None);
    }

  protected:
    void apply_range(const ControlState& c, ControlWindow& w) const override {
        SCROLLINFO info{};
        info.cbSize = sizeof info;
        // Only the range is set here; fill and a Range change both call apply_position right after
        // it.
        info.fMask = SIF_RANGE;
        info.nMin = c.range_min;
        info.nMax = c.range_max;
        SetScrollInfo(w.hwnd, SB_CTL, &info, TRUE);
    }
    void apply_position(const ControlState& c, ControlWindow& w) const override {
        SetScrollPos(w.hwnd, SB_CTL, c.position, TRUE);
    }
};

class ProgressBarKind : public BarKind {
  public:
    Creation creation(const Win32View&, const ControlState&) const override {
        Creation s;
        s.window_class = PROGRESS_CLASSA;
        return s;
    }
    void apply_colors(Win32View&, const ControlState& c, ControlWindow& w) const override {
        if (c.text_color) {
            // Only a colour the model has set is sent; an unset one leaves the bar's colour as the
            // control has it.
            SendMessageA(w.hwnd, PBM_SETBARCOLOR, 0,
                         static_cast<LPARAM>(to_colorref(*c.text_color)));
        }
        if (c.back_color) {
            SendMessageA(w.hwnd, PBM_SETBKCOLOR, 0,
                         static_cast<LPARAM>(to_colorref(*c.back_color)));
        }
    }

  protected:
    void apply_range(const ControlState& c, ControlWindow& w) const override {
        // PBM_SETRANGE32 takes the minimum in wParam and the maximum in lParam as full 32-bit
        // values, with no 16-bit limit.
        SendMessageA(w.hwnd, PBM_SETRANGE32, static_cast<WPARAM>(c.range_min), c.range_max);
    }
    void apply_position(const ControlState& c, ControlWindow& w) const override {
        SendMessageA(w.hwnd, PBM_SETPOS, static_cast<WPARAM>(c.position), 0);
    }
};

}  // namespace

// Each kind is stateless, so one function-local instance, built on first use, serves every control
// of that kind.
const KindView& tab_control_kind() {
    static const TabControlKind kind;
    return kind;
}

const KindView& scroll_bar_kind() {
    static const ScrollBarKind kind;
    return kind;
}

const KindView& progress_bar_kind() {
    static const ProgressBarKind kind;
    return kind;
}

}  // namespace ui::win32
