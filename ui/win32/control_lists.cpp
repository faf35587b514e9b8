// Combo boxes, list boxes, list views and check-list boxes in the Win32 view. A check-list box
// is a report list view without a header whose rows are the items and whose check boxes are the
// items' checks; a list view shows the model's rows through an owner-data list view, and
// ListViewControl reaches them there.
#include "ui/win32/win32_view.h"

#include <algorithm>
#include <cstring>
#include <cwchar>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/gbk_text.h"
#include "ui/win32/list_view_control.h"
#include "ui/win32/wide_text.h"

namespace ui::win32 {
namespace {

// Returned as this kind's extra height. For a CBS_DROPDOWNLIST combo box, the window's height
// includes its dropped list, so this adds room for that list below the closed box.
constexpr int kComboDropHeight = 200;

// The items of a combo box or list box, then the current one.
void fill_items(const ControlState& c, ControlWindow& w, bool combo) {
    // The old items are removed first, so refilling after Change::Items replaces the list rather
    // than appending to it. Neither creation style asks for sorting, so each item's index in the
    // control is its index in c.items.
    SendMessageA(w.hwnd, combo ? CB_RESETCONTENT : LB_RESETCONTENT, 0, 0);
    for (const Item& item : c.items) {
        const LRESULT at = SendMessageA(w.hwnd, combo ? CB_ADDSTRING : LB_ADDSTRING, 0,
                                        reinterpret_cast<LPARAM>(item.text.c_str()));
        // The add message returns a negative error code when the item could not be added; in that
        // case no data is attached.
        if (at >= 0) {
            SendMessageA(w.hwnd, combo ? CB_SETITEMDATA : LB_SETITEMDATA, static_cast<WPARAM>(at),
                         static_cast<LPARAM>(item.data));
        }
    }
    // A current_item of -1 leaves no item selected.
    SendMessageA(w.hwnd, combo ? CB_SETCURSEL : LB_SETCURSEL, static_cast<WPARAM>(c.current_item),
                 0);
}

// `get_current` is CB_GETCURSEL or LB_GETCURSEL. A result of -1 (nothing selected) is not reported
// to the form.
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
    // The text background is set to the same colour as the control's background, so cell text is
    // not drawn on a band of another colour.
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
        // A drop-down list shows the selected item's text, so a change of title, text or current
        // item is shown by selecting the model's current item again.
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
            // CBN_DROPDOWN stores true and CBN_CLOSEUP stores false, so the model follows the list
            // as the user leaves it.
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
        // LBS_NOTIFY is what makes the box send the LBN_SELCHANGE and LBN_DBLCLK that command
        // handles. LBS_NOINTEGRALHEIGHT keeps the height given instead of rounding it to whole
        // rows.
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
            // A list box double click passes -1, meaning no row index.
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
    // The model's selection and current row; `scroll`: the current row is brought into view.
    static void apply_selection(const ControlState& c, ControlWindow& w, bool scroll = true) {
        // Only the rows the control has selected or focused are cleared (clearing "every row"
        // visits each row of a long list).
        LVITEMA clear{};
        // With state 0 under this mask, setting the item state turns off both the selected and the
        // focused bit.
        clear.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
        // Two passes are made: first every selected row, then the focused row. Each
        // LVM_GETNEXTITEM search starts after `row`, beginning at -1 for the first row, and ends
        // at -1.
        for (const UINT flags : {LVNI_SELECTED, LVNI_FOCUSED}) {
            for (int row = -1;;) {
                row = static_cast<int>(SendMessageA(
                    w.hwnd, LVM_GETNEXTITEM, static_cast<WPARAM>(row), MAKELPARAM(flags, 0)));
                if (row < 0) {
                    break;
                }
                SendMessageA(w.hwnd, LVM_SETITEMSTATE, static_cast<WPARAM>(row),
                             reinterpret_cast<LPARAM>(&clear));
            }
        }
        // The model's rows are only selected here; focus goes to current_row alone. A current_row
        // of -1 leaves no row focused.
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
            if (scroll) {
                // FALSE asks that the row be wholly visible, not merely partly.
                SendMessageA(w.hwnd, LVM_ENSUREVISIBLE, static_cast<WPARAM>(c.current_row), FALSE);
            }
        }
    }
    // A check box of a row changed its state image: the model's check follows when it differs.
    static void take_check(Win32View& view, ControlWindow& w, const NMLISTVIEW& change,
                           bool model) {
        // The state image index sits at bit 12 and up: 1 means unchecked, 2 checked, 0 no box.
        // Subtracting 1 gives -1, 0 or 1. For example, a uNewState of 0x2000 gives index 2, so now
        // is 1 (checked). An image equal to the model's check, such as one this code set from the
        // model, reports nothing.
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
        // LVS_EX_CHECKBOXES supplies the state images that carry the items' checks.
        SendMessageA(w.hwnd, LVM_SETEXTENDEDLISTVIEWSTYLE, 0,
                     LVS_EX_FULLROWSELECT | LVS_EX_CHECKBOXES);
        LVCOLUMNA column{};
        column.mask = LVCF_WIDTH;
        // The single column fills the box less a vertical scroll bar and a 4-pixel margin, and is
        // never narrower than 10. For example, a width of 200 with a 17-pixel scroll bar gives
        // 179.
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
        // An iItem of -1 is a change to every row, and a change without LVIF_STATE carries no
        // state bits; both are ignored.
        if (c == nullptr || change.iItem < 0 || (change.uChanged & LVIF_STATE) == 0) {
            return;
        }
        // The XOR leaves only the bits that changed. For example, 0x1002 changing to 0x2002 gives
        // 0x3000, which is a state image change.
        const UINT changed_bits = change.uOldState ^ change.uNewState;
        const auto row = static_cast<std::size_t>(change.iItem);
        // A check change returns here, so it is never also taken as a selection.
        if ((changed_bits & LVIS_STATEIMAGEMASK) != 0) {
            if (row < c->item_checks.size()) {
                take_check(view, w, change, c->item_checks[row]);
            }
            return;
        }
        // Only a row becoming selected that is not already the model's current item is reported. A
        // row losing its selection, or apply_current_item selecting the current item, reports
        // nothing.
        if ((changed_bits & (LVIS_SELECTED | LVIS_FOCUSED)) != 0 &&
            (change.uNewState & LVIS_SELECTED) != 0 && change.iItem != c->current_item) {
            view.form().user_choose_item(w.name, change.iItem, Echo::None);
        }
    }

  private:
    static void apply_items(const ControlState& c, ControlWindow& w) {
        // Every row is rebuilt from the model, which also drops the selection; apply_current_item
        // at the end restores it.
        SendMessageA(w.hwnd, LVM_DELETEALLITEMS, 0, 0);
        for (std::size_t i = 0; i < c.items.size(); ++i) {
            // The text is copied because LVITEMA's pszText is a non-const pointer.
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
        // Index -1 applies this state to every row.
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
        // An index outside item_checks changes nothing.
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

// The rows of a list view as the form model keeps them, for ListViewControl: its reads answer
// from the model and its edits and sort are the model's, which the view then shows.
class ModelRows : public ListRows {
  public:
    // The form is held by reference, and each call looks the control up again by name. When that
    // control is gone, count is 0, row is empty and insert does nothing.
    ModelRows(Form& form, std::string name) : form_(form), name_(std::move(name)) {}
    int count() const override {
        const ControlState* c = form_.find(name_);
        return c != nullptr ? static_cast<int>(c->rows.size()) : 0;
    }
    ListViewRow row(int index, int columns) const override {
        const ControlState* c = form_.find(name_);
        if (c == nullptr || index < 0 || static_cast<std::size_t>(index) >= c->rows.size()) {
            return {};
        }
        return to_sort_row(c->rows[static_cast<std::size_t>(index)],
                           static_cast<std::size_t>(std::max(columns, 0)));
    }
    void clear() override { form_.set_rows(name_, {}); }
    void insert(int position, std::vector<ListViewRow> rows) override {
        const ControlState* c = form_.find(name_);
        if (c == nullptr) {
            return;
        }
        // The whole row list is rebuilt and set at once. A negative position, or one past the end,
        // appends: with 3 rows, position 5 or -1 inserts at 3.
        std::vector<ListRow> all = c->rows;
        const std::size_t at =
            position < 0 ? all.size() : std::min(static_cast<std::size_t>(position), all.size());
        std::vector<ListRow> added;
        added.reserve(rows.size());
        for (ListViewRow& row : rows) {
            added.push_back(from_sort_row(std::move(row)));
        }
        all.insert(all.begin() + static_cast<std::ptrdiff_t>(at),
                   std::make_move_iterator(added.begin()), std::make_move_iterator(added.end()));
        form_.set_rows(name_, std::move(all));
    }
    void write(int index, ListViewRow row) override {
        form_.set_row(name_, index, from_sort_row(std::move(row)));
    }
    void sort(int key) override { form_.sort_rows(name_, key); }

  private:
    Form& form_;
    std::string name_;
};

// Copies `text` into the control's buffer of `capacity` bytes, ended by a NUL and cut before a
// character that does not fit whole.
void copy_gbk(const std::string& text, char* buffer, int capacity) {
    if (buffer == nullptr || capacity <= 0) {
        return;
    }
    // One byte is kept for the NUL. For example, with a capacity of 4 and "a" followed by two
    // double-byte characters, 3 bytes fit: "a" and the first character.
    const std::size_t size =
        gbk::cut_at_char_boundary(text, static_cast<std::size_t>(capacity - 1)).size();
    std::memcpy(buffer, text.data(), size);
    buffer[size] = '\0';
}

void copy_wide(const std::string& text, wchar_t* buffer, int capacity) {
    if (buffer == nullptr || capacity <= 0) {
        return;
    }
    const std::wstring wide = wide_gbk(text);
    // The text is converted whole, then cut to capacity - 1 wide characters.
    const std::size_t size = std::min(wide.size(), static_cast<std::size_t>(capacity - 1));
    std::wmemcpy(buffer, wide.data(), size);
    buffer[size] = L'\0';
}

// What an owner-data list asks of a cell: its text, image, indent and check box.
template <typename Item, typename CopyText>
void show_cell(const ControlState& c, Item& item, CopyText copy_text) {
    // A row the model no longer has, such as when a row is asked for after the rows shrank, leaves
    // the item as the control sent it.
    if (item.iItem < 0 || static_cast<std::size_t>(item.iItem) >= c.rows.size() ||
        item.iSubItem < 0) {
        return;
    }
    const ListRow& row = c.rows[static_cast<std::size_t>(item.iItem)];
    const auto column = static_cast<std::size_t>(item.iSubItem);
    if ((item.mask & LVIF_TEXT) != 0) {
        copy_text(row.cell(column), item.pszText, item.cchTextMax);
    }
    if ((item.mask & LVIF_IMAGE) != 0) {
        // Column 0 takes the row's image. Column k takes cell_images[k - 1], or -1 when the row
        // has none there; for example, column 2 reads cell_images[1].
        item.iImage = column == 0                           ? row.image
                      : column - 1 < row.cell_images.size() ? row.cell_images[column - 1]
                                                            : -1;
    }
    if (column == 0 && (item.mask & LVIF_INDENT) != 0) {
        item.iIndent = row.indent;
    }
    if (column == 0 && (item.mask & LVIF_STATE) != 0 &&
        (item.stateMask & LVIS_STATEIMAGEMASK) != 0) {
        // The other state bits are kept. Row state -1 gives no box, 0 gives image 1 (unchecked)
        // and 1 gives image 2 (checked), matching the `state == 1` test in on_state.
        item.state = (item.state & ~LVIS_STATEIMAGEMASK) |
                     (row.state >= 0 ? INDEXTOSTATEIMAGEMASK(row.state + 1) : 0);
    }
}

// The row an owner-data list's type-ahead search finds: the first from `start` whose first
// column begins with (or, without LVFI_PARTIAL, is) `wanted`, ASCII case aside; -1 for none.
int find_row(const ControlState& c, int start, UINT flags, const std::string& wanted) {
    const int count = static_cast<int>(c.rows.size());
    // With no rows, or with neither LVFI_STRING nor LVFI_PARTIAL set, there is nothing to search
    // for.
    if (count == 0 || (flags & (LVFI_STRING | LVFI_PARTIAL)) == 0) {
        return -1;
    }
    const auto matches = [&](std::string_view text) {
        if ((flags & LVFI_PARTIAL) != 0) {
            return text.size() >= wanted.size() &&
                   gbk::equals_nocase(text.substr(0, wanted.size()), wanted);
        }
        return gbk::equals_nocase(text, wanted);
    };
    // Start is clamped to 0..count. With LVFI_WRAP every row is visited from there, modulo the
    // count; without it, only the rows to the end are. For example, count 5 and start 3 visits 3,
    // 4, 0, 1, 2 with wrap, and only 3, 4 without it. Start 5 without wrap visits none.
    const int first = std::clamp(start, 0, count);
    const int steps = (flags & LVFI_WRAP) != 0 ? count : count - first;
    for (int k = 0; k < steps; ++k) {
        const int row = (first + k) % count;
        if (matches(c.rows[static_cast<std::size_t>(row)].cell(0))) {
            return row;
        }
    }
    return -1;
}

// A list view shows the model's rows through an owner-data list (LVS_OWNERDATA): the control
// keeps only their count, the selection and the focus, and asks for each cell it draws.
class ListViewKind : public ListKindBase {
  public:
    Creation creation(const Win32View&, const ControlState& c) const override {
        Creation s;
        s.window_class = WC_LISTVIEWA;
        s.style = LVS_REPORT | LVS_SHOWSELALWAYS | LVS_OWNERDATA | WS_TABSTOP;
        if (!c.multi_select) {
            s.style |= LVS_SINGLESEL;
        }
        s.ex_style = WS_EX_CLIENTEDGE;
        s.subclass = true;  // tells a mouse press from the keyboard (message)
        return s;
    }
    void fill(Win32View& view, const ControlState& c, ControlWindow& w) const override {
        SendMessageA(
            w.hwnd, LVM_SETEXTENDEDLISTVIEWSTYLE, 0,
            LVS_EX_FULLROWSELECT | LVS_EX_GRIDLINES | (c.check_boxes ? LVS_EX_CHECKBOXES : 0));
        // The check boxes are the rows' states: the control asks for them with the cells.
        SendMessageA(w.hwnd, LVM_SETCALLBACKMASK, c.check_boxes ? LVIS_STATEIMAGEMASK : 0, 0);
        // The rows object is owned by the window record and registered with the control before
        // columns and rows are shown. message() unregisters it at WM_NCDESTROY.
        w.list_rows = std::make_unique<ModelRows>(view.form(), w.name);
        set_list_rows(w.hwnd, w.list_rows.get());
        apply_columns(c, w);
        show_rows(c, w, true);
        // The selection is applied after the item count, so the rows it names exist in the
        // control.
        apply_selection(c, w);
    }
    void apply(Win32View& view, const ControlState& c, ControlWindow& w, Change what,
               int index) const override {
        switch (what) {
            case Change::Columns:
                apply_columns(c, w);
                break;
            case Change::Rows:
            case Change::Sorted:
                // New rows, or all of them moved: shown from the top, none selected.
                show_rows(c, w, true);
                apply_selection(c, w);
                break;
            case Change::RowInserted:
                // An insertion keeps the scroll position, then reapplies the selection and brings
                // the current row into view.
                show_rows(c, w, false);
                apply_selection(c, w);
                break;
            case Change::RowDeleted:
                show_rows(c, w, false);
                apply_selection(c, w, false);  // where the operator was looking
                break;
            case Change::RowChanged:
                // Only the changed row, `index`, is drawn again.
                SendMessageA(w.hwnd, LVM_REDRAWITEMS, static_cast<WPARAM>(index),
                             static_cast<LPARAM>(index));
                break;
            case Change::Selection:
                apply_selection(c, w);
                break;
            default:
                KindView::apply(view, c, w, what, index);
                break;
        }
    }
    // Returning true means the notification was answered here, with `result` as its reply where
    // the notification expects one.
    bool answer(Win32View& view, ControlWindow& w, NMHDR& header, LRESULT& result) const override {
        const ControlState* c = nullptr;
        switch (header.code) {
            case LVN_GETDISPINFOA:
                if ((c = view.form().find(w.name)) != nullptr) {
                    // The control may ask in either ANSI or wide form; the wide form converts the
                    // model's GBK text through copy_wide.
                    show_cell(*c, reinterpret_cast<NMLVDISPINFOA&>(header).item, copy_gbk);
                }
                return true;
            case LVN_GETDISPINFOW:
                if ((c = view.form().find(w.name)) != nullptr) {
                    show_cell(*c, reinterpret_cast<NMLVDISPINFOW&>(header).item, copy_wide);
                }
                return true;
            case LVN_ODFINDITEMA: {
                const auto& find = reinterpret_cast<NMLVFINDITEMA&>(header);
                c = view.form().find(w.name);
                // The reply is the row found, or -1 when the control is gone or no row matches.
                result = c == nullptr ? -1
                                      : find_row(*c, find.iStart, find.lvfi.flags,
                                                 find.lvfi.psz != nullptr ? find.lvfi.psz : "");
                return true;
            }
            case LVN_ODFINDITEMW: {
                const auto& find = reinterpret_cast<NMLVFINDITEMW&>(header);
                c = view.form().find(w.name);
                result = c == nullptr
                             ? -1
                             : find_row(*c, find.iStart, find.lvfi.flags,
                                        gbk_wide(find.lvfi.psz != nullptr ? find.lvfi.psz : L""));
                return true;
            }
            // Nothing is cached: every cell is read from the model when it is asked for, so the
            // hint needs no work.
            case LVN_ODCACHEHINT:
                return true;
            default:
                return false;
        }
    }
    void notify(Win32View& view, ControlWindow& w, NMHDR& header) const override {
        Form& form = view.form();
        switch (header.code) {
            case LVN_ITEMCHANGED:
                on_state(view, w, reinterpret_cast<NMLISTVIEW&>(header));
                break;
            // An owner-data list sends this for a range of rows selected at once, not one
            // LVN_ITEMCHANGED per row.
            case LVN_ODSTATECHANGED:  // a range of rows selected at once
                report_selection(view, w);
                break;
            case NM_CLICK: {
                const int row = reinterpret_cast<NMITEMACTIVATE&>(header).iItem;
                // click_reported is set by report_selection when a left press changed the
                // selection, and std::exchange clears it here.
                if (row < 0 || std::exchange(w.click_reported, false)) {
                    break;  // the selection change already reported this click
                }
                const ControlState* c = form.find(w.name);
                // A click that changed nothing, such as a click on the already-current row, is
                // still passed on as a selection, with the clicked row first. For example, current
                // row 4 with selection {2, 4} sends {4, 2}.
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
                // A double click or right click clears the flag, so a later NM_CLICK is not
                // skipped on its account.
                w.click_reported = false;
                if (row >= 0) {
                    form.user_double_click(w.name, row, Echo::None);
                }
                break;
            }
            case NM_RETURN:
                // NM_RETURN reaches here because message() claims Enter in WM_GETDLGCODE.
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
                // iSubItem is the index of the clicked column.
                form.user_header_click(w.name, reinterpret_cast<NMLISTVIEW&>(header).iSubItem,
                                       Echo::None);
                break;
            default:
                break;
        }
    }
    bool message(Win32View& view, ControlWindow& w, UINT msg, WPARAM wp, LPARAM lp,
                 LRESULT& result) const override {
        HWND hwnd = w.hwnd;
        const WNDPROC original = w.original;
        if (msg == WM_NCDESTROY) {
            // The rows object stops being reachable from the control before it is destroyed.
            // Returning false lets the control's own handling of the message go on.
            set_list_rows(hwnd, nullptr);
            return false;
        }
        // A row's check box is the model's: a press on it, or Space on the focused row, flips
        // the model's check (the control keeps no state of its own to flip).
        if (const ControlState* c = view.form().find(w.name); c != nullptr && c->check_boxes) {
            int row = -1;
            if (msg == WM_LBUTTONDOWN || msg == WM_LBUTTONDBLCLK) {
                row = check_box_at(hwnd, lp);
            } else if ((msg == WM_KEYDOWN || msg == WM_CHAR) && wp == VK_SPACE &&
                       GetKeyState(VK_CONTROL) >= 0) {
                row = static_cast<int>(SendMessageA(hwnd, LVM_GETNEXTITEM, static_cast<WPARAM>(-1),
                                                    MAKELPARAM(LVNI_FOCUSED, 0)));
                if (row >= 0 && msg == WM_CHAR) {
                    // No work happens here because the WM_KEYDOWN already flipped the check.
                    result = 0;  // the key down flipped it; no type-ahead search for a blank
                    return true;
                }
            }
            if (row >= 0) {
                // The message is not passed on, so the control neither toggles nor changes the
                // selection for it. The redraw is queued, so it paints after the model's check has
                // changed.
                result = 0;
                SendMessageA(hwnd, LVM_REDRAWITEMS, static_cast<WPARAM>(row), row);
                view.form().user_check_item(w.name, row, Echo::None);
                return true;
            }
        }
        if (msg == WM_LBUTTONDOWN || msg == WM_LBUTTONDBLCLK) {
            w.click_reported = false;
            // mouse_down stays true while the control handles the press, which is when it reports
            // the selection change it makes, so report_selection can tell a left press from the
            // keyboard.
            w.mouse_down = true;
            result = CallWindowProcA(original, hwnd, msg, wp, lp);
            if (IsWindow(hwnd)) {  // the press may have closed the window, and this record
                w.mouse_down = false;
            }
            return true;
        }
        // For a key query, lParam points to the MSG being considered.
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
    // The row whose check box is at the point of a mouse message; -1 when there is none.
    static int check_box_at(HWND list, LPARAM point) {
        LVHITTESTINFO hit{};
        // The coordinates are signed shorts, so a point left of or above the client area stays
        // negative.
        hit.pt.x = static_cast<short>(LOWORD(point));
        hit.pt.y = static_cast<short>(HIWORD(point));
        const auto row =
            static_cast<int>(SendMessageA(list, LVM_HITTEST, 0, reinterpret_cast<LPARAM>(&hit)));
        return row >= 0 && (hit.flags & LVHT_ONITEMSTATEICON) != 0 ? row : -1;
    }
    static void apply_columns(const ControlState& c, ControlWindow& w) {
        // Column 0 is deleted until deletion fails, which means no column is left.
        while (SendMessageA(w.hwnd, LVM_DELETECOLUMN, 0, 0) != FALSE) {
        }
        for (std::size_t i = 0; i < c.columns.size(); ++i) {
            std::string caption = c.columns[i].caption;
            LVCOLUMNA column{};
            column.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_SUBITEM;
            column.pszText = caption.data();
            column.cx = c.columns[i].width;
            column.iSubItem = static_cast<int>(i);
            // Each column goes in at index i, so the columns keep the model's order.
            SendMessageA(w.hwnd, LVM_INSERTCOLUMNA, i, reinterpret_cast<LPARAM>(&column));
        }
        InvalidateRect(w.hwnd, nullptr, TRUE);
    }
    // The control's row count follows the model's; every row is drawn again from the model.
    static void show_rows(const ControlState& c, ControlWindow& w, bool from_top) {
        // Only the count is set; the control then asks for each cell it draws.
        SendMessageA(w.hwnd, LVM_SETITEMCOUNT, static_cast<WPARAM>(c.rows.size()), 0);
        if (from_top && !c.rows.empty()) {
            // With from_top, row 0 is scrolled into view.
            SendMessageA(w.hwnd, LVM_ENSUREVISIBLE, 0, FALSE);
        }
        InvalidateRect(w.hwnd, nullptr, TRUE);
    }
    // LVN_ITEMCHANGED: a row's check, or the selection once it is whole (a click first clears
    // the old selection, then selects and focuses the new row).
    static void on_state(Win32View& view, ControlWindow& w, const NMLISTVIEW& change) {
        const ControlState* c = view.form().find(w.name);
        if (c == nullptr || change.iItem < 0 || (change.uChanged & LVIF_STATE) == 0) {
            return;
        }
        const UINT changed_bits = change.uOldState ^ change.uNewState;
        if ((changed_bits & LVIS_STATEIMAGEMASK) != 0) {
            const auto row = static_cast<std::size_t>(change.iItem);
            if (c->check_boxes && row < c->rows.size()) {
                // The model's check is compared with state 1. The row is drawn again whether or
                // not it was reported, since the state image always comes from the model.
                take_check(view, w, change, c->rows[row].state == 1);
                SendMessageA(w.hwnd, LVM_REDRAWITEMS, row, row);  // the box shows the model
            }
            return;
        }
        if ((changed_bits & (LVIS_SELECTED | LVIS_FOCUSED)) != 0) {
            // Any change of the selected or focused bit sends the control's whole selection, not
            // just this row.
            report_selection(view, w);
        }
    }
    // The control's selection and focused row, when they differ from the model's.
    static void report_selection(Win32View& view, ControlWindow& w) {
        Form& form = view.form();
        const ControlState* c = form.find(w.name);
        if (c == nullptr) {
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
        // A selection that is not whole is not reported: for example, mid-click, when the old rows
        // are cleared but the new row is not yet focused.
        if (selected.empty() || focused < 0 ||
            std::find(selected.begin(), selected.end(), focused) == selected.end()) {
            return;
        }
        // The control already shows the model's selection, so there is nothing to report.
        if (focused == c->current_row && selected == c->selected) {
            return;
        }
        // The focused row goes first, then the other selected rows in the control's order. For
        // example, focus 5 with selection {2, 5, 7} gives {5, 2, 7}.
        std::vector<int> rows{focused};
        for (int i : selected) {
            if (i != focused) {
                rows.push_back(i);
            }
        }
        // Only a press of the left button clicks a row; the keyboard (or a right press) just
        // moves the selection.
        w.click_reported = w.mouse_down;
        // The flag is set just above, so a following NM_CLICK for this press is skipped.
        if (w.mouse_down) {
            form.user_select_rows(w.name, rows, Echo::None);
        } else {
            form.user_move_rows(w.name, rows, Echo::None);
        }
    }
};

}  // namespace

const KindView& combo_box_kind() {
    // A single instance, created on first call and shared by every combo box.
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
