// ListViewControl: drives a report-style list-view control (class "SysListView32") of this
// process purely by LVM messages, given only its window handle. Its job is the sort: read every
// row (item text, image, state-image index - 1, item data, indent, every sub-item's text and
// image), delete all rows, sort them with ui::sort_rows (list_sort.h) by the same key the form
// model uses, and insert them again with redrawing off, so that the model and the control end
// in the same order. Texts are read whole (the buffer grows until the text fits).
// Attach compares the window's class name byte for byte with the expected one and refuses any
// other window; an unattached object sends nothing (counts read as 0, nothing changes).
// After a sort no row is selected or focused. Window thread only.
#pragma once
#include <windows.h>

#include <commctrl.h>

#include <string_view>
#include <vector>

#include "ui/list_sort.h"

namespace ui::win32 {

class ListViewControl {
  public:
    // True when `window`'s class name is `class_name` (byte for byte); otherwise stays as it was.
    bool attach(HWND window, std::string_view class_name = "SysListView32");
    HWND window() const { return window_; }

    int item_count() const;
    int column_count() const;  // the header's item count
    ListViewRow read_row(int row) const;
    std::vector<ListViewRow> read_all_rows() const;
    void delete_all_items();
    // Sorts `rows` by `key`, then inserts them from `position` (-1: the end) with redrawing off.
    void insert_rows(int position, std::vector<ListViewRow> rows, int key);
    // Writes `row` over an existing row: item and every sub-item up to `columns` (texts beyond
    // the row's cells become empty).
    void write_row(int index, const ListViewRow& row, int columns);
    void sort_by_key(int key);
    void sort_by_column(int column, bool ascending) { sort_by_key(sort_key(column, ascending)); }

  private:
    ListViewRow read_row(int row, int columns) const;
    std::string read_text(int row, int column, LVITEMA& item, UINT mask) const;
    HWND window_ = nullptr;
};

}  // namespace ui::win32
