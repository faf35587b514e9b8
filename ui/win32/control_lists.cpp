// Combo boxes, list boxes, list views and check-list boxes in the Win32 view. A check-list box
// is a report list view without a header whose rows are the items and whose check boxes are the
// items' checks; a list view's rows are written and sorted through ListViewControl.
#include "ui/win32/win32_view.h"

#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ui/win32/list_view_control.h"

namespace ui::win32 {
namespace {

constexpr int kComboDropHeight = 200;

// The items of a combo box or list box, then the current one.
void fill_items(const ControlState& c, ControlWindow& w, bool combo) {
    SendMessageA(w.hwnd, combo ? CB_RESETCONTENT : LB_RESETCONTENT, 0, 0);
    for (const Item& item : c.items) {
        const LRESULT at = SendMessageA(w.hwnd, combo ? CB_ADDSTRING : LB_ADDSTRING, 0,
                                        reinterpret_cast<LPARAM>(item.text.c_str()));
        if (at >= 0) {
            SendMessageA(w.hwnd, combo ? CB_SETITEMDATA : LB_SETITEMDATA, static_cast<WPARAM>(at),
                         static_cast<LPARAM>(item.data));
        }
    }
    SendMessageA(w.hwnd, combo ? CB_SETCURSEL : LB_SETCURSEL, static_cast<WPARAM>(c.current_item),
                 0);
}

void choose_item(Win32View& view, ControlWindow& w, UINT get_current) {
    const auto item = static_cast<int>(SendMessageA(w.hwnd, get_current, 0, 0));
    if (item >= 0) {
        view.form().user_choose_item(w.name, item, Echo::None);
    }
}

// The text and background colours of a list view or check-list box (the system's unless set).
void apply_list_colors(const ControlState& c, ControlWindow& w) {
    const COLORREF text = to_colorref(c.text_color).value_or(GetSysColor(COLOR_WINDOWTEXT));
    const COLORREF back = to_colorref(c.back_color).value_or(GetSysColor(COLOR_WINDOW));
    SendMessageA(w.hwnd, LVM_SETTEXTCOLOR, 0, static_cast<LPARAM>(text));
    SendMessageA(w.hwnd, LVM_SETBKCOLOR, 0, static_cast<LPARAM>(back));
    SendMessageA(w.hwnd, LVM_SETTEXTBKCOLOR, 0, static_cast<LPARAM>(back));
}

class ComboBoxKind : public KindView {
  public:
    Creation creation(const Win32View&, const ControlState&) const override {
        Creation s;
        s.window_class = "COMBOBOX";
        s.style = CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP;
        s.caption = false;
        return s;
    }
    int extra_height() const override { return kComboDropHeight; }
    void fill(Win32View&, const ControlState& c, ControlWindow& w) const override {
        fill_items(c, w, true);
    }
    void apply(Win32View& view, const ControlState& c, ControlWindow& w, Change what,
               int) const override {
        switch (what) {
            case Change::Title:
            case Change::Text:
            case Change::CurrentItem:
                SendMessageA(w.hwnd, CB_SETCURSEL, static_cast<WPARAM>(c.current_item), 0);
                break;
            case Change::Items:
                fill(view, c, w);
                break;
            case Change::DropDown:
                SendMessageA(w.hwnd, CB_SHOWDROPDOWN, c.dropped_down ? TRUE : FALSE, 0);
                break;
            default:
                break;
        }
    }
    void command(Win32View& view, ControlWindow& w, int code) const override {
        if (code == CBN_CLOSEUP || code == CBN_DROPDOWN) {
            // The user opened or closed the list: the model keeps what the control shows, so
            // that code can drop it down again (setting it raises nothing).
            Win32View::Applying applying(view);
            view.form().set_dropped_down(w.name, code == CBN_DROPDOWN);
        } else if (code == CBN_SELCHANGE) {
            choose_item(view, w, CB_GETCURSEL);
        }
    }
};

class ListBoxKind : public KindView {
  public:
    Creation creation(const Win32View&, const ControlState&) const override {
        Creation s;
        s.window_class = "LISTBOX";
        s.style = LBS_NOTIFY | LBS_NOINTEGRALHEIGHT | WS_VSCROLL | WS_TABSTOP;
        s.ex_style = WS_EX_CLIENTEDGE;
        return s;
    }
    void fill(Win32View&, const ControlState& c, ControlWindow& w) const override {
        fill_items(c, w, false);
    }
    void apply(Win32View& view, const ControlState& c, ControlWindow& w, Change what,
               int index) const override {
        if (what == Change::Items) {
            fill(view, c, w);
        } else if (what == Change::CurrentItem) {
            SendMessageA(w.hwnd, LB_SETCURSEL, static_cast<WPARAM>(c.current_item), 0);
        } else {
            KindView::apply(view, c, w, what, index);
        }
    }
    std::optional<HBRUSH> color(Win32View&, const ControlState& c, HDC dc, HWND) const override {
        return field_color(c, dc);
    }
    void command(Win32View& view, ControlWindow& w, int code) const override {
        if (code == LBN_SELCHANGE) {
            choose_item(view, w, LB_GETCURSEL);
        } else if (code == LBN_DBLCLK) {
            view.form().user_double_click(w.name, -1, Echo::None);
        }
    }
};

// What a list view and a check-list box share: the state changes of their rows.
class ListKindBase : public KindView {
  public:
    void apply_colors(Win32View&, const ControlState& c, ControlWindow& w) const override {
        apply_list_colors(c, w);
    }

  protected:
    static void apply_selection(const ControlState& c, ControlWindow& w) {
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
    // A check box of a row changed its state image: the model's check follows when it differs.
    static void take_check(Win32View& view, ControlWindow& w, const NMLISTVIEW& change,
                           bool model) {
        const int now = static_cast<int>((change.uNewState & LVIS_STATEIMAGEMASK) >> 12) - 1;
        if (now >= 0 && (now == 1) != model) {
            view.form().user_check_item(w.name, change.iItem, Echo::None);
        }
    }
};

class CheckListBoxKind : public ListKindBase {
  public:
    Creation creation(const Win32View&, const ControlState&) const override {
        Creation s;
        s.window_class = WC_LISTVIEWA;
        s.style = LVS_REPORT | LVS_NOCOLUMNHEADER | LVS_SINGLESEL | LVS_SHOWSELALWAYS | WS_TABSTOP;
        s.ex_style = WS_EX_CLIENTEDGE;
        return s;
    }
    void fill(Win32View&, const ControlState& c, ControlWindow& w) const override {
        SendMessageA(w.hwnd, LVM_SETEXTENDEDLISTVIEWSTYLE, 0,
                     LVS_EX_FULLROWSELECT | LVS_EX_CHECKBOXES);
        LVCOLUMNA column{};
        column.mask = LVCF_WIDTH;
        column.cx = std::max(10, c.rect.width - GetSystemMetrics(SM_CXVSCROLL) - 4);
        SendMessageA(w.hwnd, LVM_INSERTCOLUMNA, 0, reinterpret_cast<LPARAM>(&column));
        apply_items(c, w);
    }
    void apply(Win32View& view, const ControlState& c, ControlWindow& w, Change what,
               int index) const override {
        switch (what) {
            case Change::Items:
                apply_items(c, w);
                break;
            case Change::CurrentItem:
                apply_current_item(c, w);
                break;
            case Change::ItemChecked:
                apply_item_checked(c, w, index);
                break;
            case Change::Selection:
                apply_selection(c, w);
                break;
            default:
                KindView::apply(view, c, w, what, index);
                break;
        }
    }
    void notify(Win32View& view, ControlWindow& w, NMHDR& header) const override {
        if (header.code != LVN_ITEMCHANGED) {
            return;
        }
        const auto& change = reinterpret_cast<NMLISTVIEW&>(header);
        const ControlState* c = view.form().find(w.name);
        if (c == nullptr || change.iItem < 0 || (change.uChanged & LVIF_STATE) == 0) {
            return;
        }
        const UINT changed_bits = change.uOldState ^ change.uNewState;
        const auto row = static_cast<std::size_t>(change.iItem);
        if ((changed_bits & LVIS_STATEIMAGEMASK) != 0) {
            if (row < c->item_checks.size()) {
                take_check(view, w, change, c->item_checks[row]);
            }
            return;
        }
        if ((changed_bits & (LVIS_SELECTED | LVIS_FOCUSED)) != 0 &&
            (change.uNewState & LVIS_SELECTED) != 0 && change.iItem != c->current_item) {
            view.form().user_choose_item(w.name, change.iItem, Echo::None);
        }
    }

  private:
    static void apply_items(const ControlState& c, ControlWindow& w) {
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
    }
    static void apply_current_item(const ControlState& c, ControlWindow& w) {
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
    }
    static void apply_item_checked(const ControlState& c, ControlWindow& w, int index) {
        if (index < 0 || static_cast<std::size_t>(index) >= c.item_checks.size()) {
            return;
        }
        LVITEMA item{};
        item.state = INDEXTOSTATEIMAGEMASK(c.item_checks[static_cast<std::size_t>(index)] ? 2 : 1);
        item.stateMask = LVIS_STATEIMAGEMASK;
        SendMessageA(w.hwnd, LVM_SETITEMSTATE, static_cast<WPARAM>(index),
                     reinterpret_cast<LPARAM>(&item));
    }
};

class ListViewKind : public ListKindBase {
  public:
    Creation creation(const Win32View&, const ControlState& c) const override {
        Creation s;
        s.window_class = WC_LISTVIEWA;
        s.style = LVS_REPORT | LVS_SHOWSELALWAYS | WS_TABSTOP;
        if (!c.multi_select) {
            s.style |= LVS_SINGLESEL;
        }
        s.ex_style = WS_EX_CLIENTEDGE;
        s.subclass = true;  // tells a mouse press from the keyboard (message)
        return s;
    }
    void fill(Win32View&, const ControlState& c, ControlWindow& w) const override {
        SendMessageA(
            w.hwnd, LVM_SETEXTENDEDLISTVIEWSTYLE, 0,
            LVS_EX_FULLROWSELECT | LVS_EX_GRIDLINES | (c.check_boxes ? LVS_EX_CHECKBOXES : 0));
        apply_columns(c, w);
        fill_rows(c, w);
        apply_selection(c, w);
    }
    void apply(Win32View& view, const ControlState& c, ControlWindow& w, Change what,
               int index) const override {
        switch (what) {
            case Change::Columns:
                apply_columns(c, w);
                break;
            case Change::Rows:
                fill_rows(c, w);
                break;
            case Change::RowInserted:
                apply_row(c, w, index, true);
                apply_selection(c, w);
                break;
            case Change::RowDeleted:
                SendMessageA(w.hwnd, LVM_DELETEITEM, static_cast<WPARAM>(index), 0);
                break;
            case Change::RowChanged:
                apply_row(c, w, index, false);
                break;
            case Change::Selection:
                apply_selection(c, w);
                break;
            case Change::Sorted:
                apply_sorted(c, w, index);
                break;
            default:
                KindView::apply(view, c, w, what, index);
                break;
        }
    }
    void notify(Win32View& view, ControlWindow& w, NMHDR& header) const override {
        Form& form = view.form();
        switch (header.code) {
            case LVN_ITEMCHANGED:
                on_state(view, w, reinterpret_cast<NMLISTVIEW&>(header));
                break;
            case NM_CLICK: {
                const int row = reinterpret_cast<NMITEMACTIVATE&>(header).iItem;
                if (row < 0 || std::exchange(w.click_reported, false)) {
                    break;  // the selection change already reported this click
                }
                const ControlState* c = form.find(w.name);
                if (c != nullptr && c->current_row == row) {
                    std::vector<int> rows{row};
                    for (int i : c->selected) {
                        if (i != row) {
                            rows.push_back(i);
                        }
                    }
                    form.user_select_rows(w.name, rows, Echo::None);
                }
                break;
            }
            case NM_DBLCLK: {
                const int row = reinterpret_cast<NMITEMACTIVATE&>(header).iItem;
                w.click_reported = false;
                if (row >= 0) {
                    form.user_double_click(w.name, row, Echo::None);
                }
                break;
            }
            case NM_RETURN:
                form.user_press_enter(w.name);
                break;
            case NM_RCLICK: {
                const int row = reinterpret_cast<NMITEMACTIVATE&>(header).iItem;
                w.click_reported = false;
                if (row >= 0) {
                    form.user_right_click(w.name, row, Echo::None);
                }
                break;
            }
            case LVN_COLUMNCLICK:
                form.user_header_click(w.name, reinterpret_cast<NMLISTVIEW&>(header).iSubItem,
                                       Echo::None);
                break;
            default:
                break;
        }
    }
    bool message(Win32View&, ControlWindow& w, UINT msg, WPARAM wp, LPARAM lp,
                 LRESULT& result) const override {
        HWND hwnd = w.hwnd;
        const WNDPROC original = w.original;
        if (msg == WM_LBUTTONDOWN || msg == WM_LBUTTONDBLCLK) {
            w.click_reported = false;
            w.mouse_down = true;
            result = CallWindowProcA(original, hwnd, msg, wp, lp);
            if (IsWindow(hwnd)) {  // the press may have closed the window, and this record
                w.mouse_down = false;
            }
            return true;
        }
        if (msg == WM_GETDLGCODE && lp != 0) {
            // Enter on a list goes to the list (which reports it as NM_RETURN), not to the
            // dialog navigation of the window's message loop.
            const auto* key = reinterpret_cast<const MSG*>(lp);
            if (key->message == WM_KEYDOWN && key->wParam == VK_RETURN) {
                result = CallWindowProcA(original, hwnd, msg, wp, lp) | DLGC_WANTMESSAGE;
                return true;
            }
        }
        return false;
    }

  private:
    static void apply_columns(const ControlState& c, ControlWindow& w) {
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
    static void fill_rows(const ControlState& c, ControlWindow& w) {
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
    static void apply_row(const ControlState& c, ControlWindow& w, int index, bool insert) {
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
    static void apply_sorted(const ControlState& c, ControlWindow& w, int key) {
        ListViewControl list;
        if (list.attach(w.hwnd) && list.item_count() == static_cast<int>(c.rows.size())) {
            list.sort_by_key(key);
        } else {
            fill_rows(c, w);  // the control no longer matches the model: show the model
        }
    }

    // LVN_ITEMCHANGED: a row's check, or the selection once it is whole (a click first clears
    // the old selection, then selects and focuses the new row).
    static void on_state(Win32View& view, ControlWindow& w, const NMLISTVIEW& change) {
        Form& form = view.form();
        const ControlState* c = form.find(w.name);
        if (c == nullptr || change.iItem < 0 || (change.uChanged & LVIF_STATE) == 0) {
            return;
        }
        const UINT changed_bits = change.uOldState ^ change.uNewState;
        if ((changed_bits & LVIS_STATEIMAGEMASK) != 0) {
            const auto row = static_cast<std::size_t>(change.iItem);
            if (c->check_boxes && row < c->rows.size()) {
                take_check(view, w, change, c->rows[row].state == 1);
            }
            return;
        }
        if ((changed_bits & (LVIS_SELECTED | LVIS_FOCUSED)) == 0) {
            return;
        }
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
        // Only a press of the left button clicks a row; the keyboard (or a right press) just
        // moves the selection.
        w.click_reported = w.mouse_down;
        if (w.mouse_down) {
            form.user_select_rows(w.name, rows, Echo::None);
        } else {
            form.user_move_rows(w.name, rows, Echo::None);
        }
    }
};

}  // namespace

const KindView& combo_box_kind() {
    static const ComboBoxKind kind;
    return kind;
}

const KindView& list_box_kind() {
    static const ListBoxKind kind;
    return kind;
}

const KindView& list_view_kind() {
    static const ListViewKind kind;
    return kind;
}

const KindView& check_list_box_kind() {
    static const CheckListBoxKind kind;
    return kind;
}

}  // namespace ui::win32
