/*
 * Implements ListViewControl, which reads, writes, deletes, inserts and sorts a list view's rows
 * either by LVM messages or, for an owner-data list, through the ListRows registered on its
 * window. attach decides the path: it stores the handle and, only when the window has
 * LVS_OWNERDATA, the ListRows pointer kept under the window property written by set_list_rows.
 * Every later call checks window_ and then rows_, so registered rows are served directly and any
 * other list is driven by messages. sort_by_key chains read_all_rows, delete_all_items and
 * insert_rows in that order.
 */
#include "ui/win32/list_view_control.h"

#include <string>

namespace ui::win32 {
namespace {

// read_row shifts the masked state right by 12 and subtracts 1, so state 0x2000 reads as 1 and a
// state with no image bits reads as -1; writes add the 1 back before shifting left.
constexpr UINT kStateMask = 0xFFFFF000u;  // the state-image bits and above
// read_text starts with 260 chars and quadruples (260, 1040, 4160, …) until the text fits or the
// buffer reaches kMaxCapacity (64 MiB); past that, the text it has is returned.
constexpr std::size_t kFirstCapacity = 260;
constexpr std::size_t kMaxCapacity = std::size_t{64} << 20;
// Name of the window property that set_list_rows writes and attach reads back.
constexpr const char* kRowsProperty = "ui.list_rows";

}  // namespace

// With null the property is removed, so a later attach finds no rows and falls back to messages.
void set_list_rows(HWND list, ListRows* rows) {
    if (rows != nullptr) {
        SetPropA(list, kRowsProperty, rows);
    } else {
        RemovePropA(list, kRowsProperty);
    }
}

// Every failure returns before window_ and rows_ change, so a refused window leaves any earlier
// attachment in place.
bool ListViewControl::attach(HWND window, std::string_view class_name) {
    if (window == nullptr || !IsWindow(window)) {
        return false;
    }
    char name[256] = {};
    const int length = GetClassNameA(window, name, static_cast<int>(sizeof name));
    if (length <= 0 || std::string_view(name, static_cast<std::size_t>(length)) != class_name) {
        return false;
    }
    window_ = window;
    rows_ = nullptr;
    // rows_ was reset to null just above, so attaching to an ordinary list never keeps another
    // list's rows.
    if ((GetWindowLongPtrA(window, GWL_STYLE) & LVS_OWNERDATA) != 0) {
        rows_ = static_cast<ListRows*>(GetPropA(window, kRowsProperty));
    }
    return true;
}

// For an owner-data list the count comes from the registered rows, not from LVM_GETITEMCOUNT.
int ListViewControl::item_count() const {
    if (window_ == nullptr) {
        return 0;
    }
    if (rows_ != nullptr) {
        return rows_->count();
    }
    return static_cast<int>(SendMessageA(window_, LVM_GETITEMCOUNT, 0, 0));
}

int ListViewControl::column_count() const {
    if (window_ == nullptr) {
        return 0;
    }
    HWND header = reinterpret_cast<HWND>(SendMessageA(window_, LVM_GETHEADER, 0, 0));
    // A list without a header reads as having 0 columns, so only the item's own cell is read.
    if (header == nullptr) {
        return 0;
    }
    return static_cast<int>(SendMessageA(header, HDM_GETITEMCOUNT, 0, 0));
}

// Sends LVM_GETITEMA for (row, column) with `mask` and a text buffer that grows until the whole
// text fits; `item` holds the other fields afterwards. "" when the message fails (then
// item.mask is 0).
std::string ListViewControl::read_text(int row, int column, LVITEMA& item, UINT mask) const {
    std::string buffer(kFirstCapacity, '\0');
    for (;;) {
        // The item is rebuilt on every pass because the previous send may have replaced pszText.
        item = LVITEMA{};
        item.mask = mask;
        item.iItem = row;
        item.iSubItem = column;
        item.stateMask = (mask & LVIF_STATE) != 0 ? kStateMask : 0;
        item.pszText = buffer.data();
        item.cchTextMax = static_cast<int>(buffer.size());
        if (SendMessageA(window_, LVM_GETITEMA, 0, reinterpret_cast<LPARAM>(&item)) == 0) {
            item.mask = 0;
            return {};
        }
        // The control may hand back its own buffer instead of copying into ours.
        const char* text = item.pszText != nullptr ? item.pszText : "";
        const std::size_t length = std::char_traits<char>::length(text);
        // Text outside our buffer belongs to the control and is already whole, so no larger buffer
        // is needed.
        if (text != buffer.data()) {
            return std::string(text, length);
        }
        // Text shorter than the buffer minus its terminator was not cut; a 259-char text in 260
        // slots fills it exactly and is retried with 1040.
        if (length + 1 < buffer.size() || buffer.size() >= kMaxCapacity) {
            return std::string(text, length);
        }
        buffer.assign(buffer.size() * 4, '\0');
    }
}

ListViewRow ListViewControl::read_row(int row) const {
    // Asks the header for the column count on every call; read_all_rows asks once for all rows.
    return read_row(row, column_count());
}

ListViewRow ListViewControl::read_row(int row, int columns) const {
    ListViewRow out;
    if (window_ == nullptr) {
        return out;
    }
    if (rows_ != nullptr) {
        // An index out of range of the registered rows gives an empty row.
        return row >= 0 && row < rows_->count() ? rows_->row(row, columns) : out;
    }
    // Padding first means a sub-item whose read fails stays "" with image 0.
    if (columns > 1) {
        out.sub_texts.assign(static_cast<std::size_t>(columns - 1), std::string());
        out.sub_images.assign(static_cast<std::size_t>(columns - 1), 0);
    }
    LVITEMA item{};
    std::string text =
        read_text(row, 0, item, LVIF_TEXT | LVIF_IMAGE | LVIF_PARAM | LVIF_STATE | LVIF_INDENT);
    // When the item read fails, the row returns with empty text but its padded sub-item slots.
    if (item.mask == 0) {
        return out;
    }
    out.text = std::move(text);
    out.image = item.iImage;
    out.param = static_cast<std::int32_t>(item.lParam);
    out.indent = item.iIndent;
    out.state = static_cast<std::int32_t>((item.state & kStateMask) >> 12) - 1;
    for (int k = 1; k < columns; ++k) {
        LVITEMA sub{};
        std::string sub_text = read_text(row, k, sub, LVIF_TEXT | LVIF_IMAGE);
        if (sub.mask != 0) {
            out.sub_texts[static_cast<std::size_t>(k - 1)] = std::move(sub_text);
            out.sub_images[static_cast<std::size_t>(k - 1)] = sub.iImage;
        }
    }
    return out;
}

std::vector<ListViewRow> ListViewControl::read_all_rows() const {
    const int count = item_count();
    std::vector<ListViewRow> rows;
    rows.reserve(static_cast<std::size_t>(count > 0 ? count : 0));
    const int columns = column_count();
    for (int i = 0; i < count; ++i) {
        rows.push_back(read_row(i, columns));
    }
    return rows;
}

void ListViewControl::delete_all_items() {
    if (rows_ != nullptr) {
        rows_->clear();
    } else if (window_ != nullptr) {
        SendMessageA(window_, LVM_DELETEALLITEMS, 0, 0);
    }
}

void ListViewControl::write_row(int index, const ListViewRow& row, int columns) {
    if (window_ == nullptr) {
        return;
    }
    if (rows_ != nullptr) {
        if (index >= 0 && index < rows_->count()) {
            rows_->write(index, row);  // cells it leaves out read as empty texts there
        }
        return;
    }
    std::string text = row.text;
    LVITEMA item{};
    item.mask = LVIF_TEXT | LVIF_IMAGE | LVIF_PARAM | LVIF_STATE | LVIF_INDENT;
    item.iItem = index;
    item.pszText = text.data();
    item.iImage = row.image;
    item.lParam = row.param;
    item.iIndent = row.indent;
    // The stateMask limits the change to the state-image bits, leaving selection and focus as they
    // were.
    item.state = static_cast<UINT>(row.state + 1) << 12;
    item.stateMask = LVIS_STATEIMAGEMASK;
    SendMessageA(window_, LVM_SETITEMA, 0, reinterpret_cast<LPARAM>(&item));
    // Writes up to whichever is larger, columns - 1 or the row's cells: with 3 columns and one
    // sub-text, sub-items 1 and 2 are written, and 2 gets "".
    const int last = std::max(
        columns - 1, static_cast<int>(std::max(row.sub_texts.size(), row.sub_images.size())));
    for (int k = 1; k <= last; ++k) {
        const std::size_t at = static_cast<std::size_t>(k - 1);
        std::string sub_text = at < row.sub_texts.size() ? row.sub_texts[at] : std::string();
        LVITEMA sub{};
        sub.mask = LVIF_TEXT;
        sub.iItem = index;
        sub.iSubItem = k;
        sub.pszText = sub_text.data();
        if (at < row.sub_images.size()) {
            sub.mask |= LVIF_IMAGE;
            sub.iImage = row.sub_images[at];
        }
        SendMessageA(window_, LVM_SETITEMA, 0, reinterpret_cast<LPARAM>(&sub));
    }
}

void ListViewControl::insert_rows(int position, std::vector<ListViewRow> rows, int key) {
    if (window_ == nullptr) {
        return;
    }
    // Sorting before the split gives registered rows and control rows the same order.
    ui::sort_rows(rows, key);
    if (rows_ != nullptr) {
        rows_->insert(position, std::move(rows));
        return;
    }
    // Redrawing stays off for the whole batch and is turned back on, with a full invalidate, after
    // the last insert.
    SendMessageA(window_, WM_SETREDRAW, FALSE, 0);
    // With position -1 the count is read once; each row then goes to start + i.
    const int start = position < 0 ? item_count() : position;
    const bool check_boxes =
        (SendMessageA(window_, LVM_GETEXTENDEDLISTVIEWSTYLE, 0, 0) & LVS_EX_CHECKBOXES) != 0;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        ListViewRow& row = rows[i];
        LVITEMA item{};
        item.mask = LVIF_TEXT | LVIF_IMAGE | LVIF_PARAM | LVIF_STATE | LVIF_INDENT;
        item.iItem = start + static_cast<int>(i);
        item.pszText = row.text.data();
        item.iImage = row.image;
        item.lParam = row.param;
        item.iIndent = row.indent;
        item.state = static_cast<UINT>(row.state + 1) << 12;
        item.stateMask = kStateMask;
        const int at = static_cast<int>(
            SendMessageA(window_, LVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&item)));
        // A row the control refused is skipped, and the rows after it still target start + i.
        if (at == -1) {
            continue;
        }
        if (check_boxes) {
            // A list with check boxes gives a new item the unchecked image whatever it was told.
            LVITEMA state{};
            // Reapplies the requested state-image bits the control replaced on insert.
            state.state = item.state;
            state.stateMask = LVIS_STATEIMAGEMASK;
            SendMessageA(window_, LVM_SETITEMSTATE, static_cast<WPARAM>(at),
                         reinterpret_cast<LPARAM>(&state));
        }
        // Only the cells the row holds are set; unlike write_row, nothing pads up to the column
        // count.
        const std::size_t subs = std::max(row.sub_texts.size(), row.sub_images.size());
        for (std::size_t k = 1; k <= subs; ++k) {
            LVITEMA sub{};
            sub.iItem = at;
            sub.iSubItem = static_cast<int>(k);
            std::string empty;
            if (k - 1 < row.sub_texts.size()) {
                sub.mask |= LVIF_TEXT;
                sub.pszText = row.sub_texts[k - 1].data();
            } else {
                sub.pszText = empty.data();
            }
            if (k - 1 < row.sub_images.size()) {
                sub.mask |= LVIF_IMAGE;
                sub.iImage = row.sub_images[k - 1];
            }
            SendMessageA(window_, LVM_SETITEMA, 0, reinterpret_cast<LPARAM>(&sub));
        }
    }
    SendMessageA(window_, WM_SETREDRAW, TRUE, 0);
    InvalidateRect(window_, nullptr, TRUE);
}

void ListViewControl::sort_by_key(int key) {
    if (window_ == nullptr) {
        return;
    }
    if (rows_ != nullptr) {
        rows_->sort(key);  // where the rows are kept, in one step
        return;
    }
    // All rows must be read before the control is emptied, since delete_all_items discards them.
    std::vector<ListViewRow> rows = read_all_rows();
    delete_all_items();
    insert_rows(0, std::move(rows), key);
}

}  // namespace ui::win32
