// ListViewControl: drives a report-style list-view control (class "SysListView32") of this
// process purely by LVM messages, given only its window handle. Its job is the sort: read every
// row (item text, image, state-image index - 1, item data, indent, every sub-item's text and
// image), delete all rows, sort them with ui::sort_rows (list_sort.h) by the same key the form
// model uses, and insert them again with redrawing off, so that the model and the control end
// in the same order. Texts are read whole (the buffer grows until the text fits).
// Attach compares the window's class name byte for byte with the expected one and refuses any
// other window; an unattached object sends nothing (counts read as 0, nothing changes).
// After a sort no row is selected or focused. Window thread only.
// An owner-data list view (LVS_OWNERDATA) holds no rows: the rows are kept by whoever made the
// list, which registers them on the window as ListRows (set_list_rows). Attached to such a list,
// the object reads, deletes, inserts, writes and sorts those rows (the control then only shows
// them), so that its sort and its reads answer from where the rows are kept.
#pragma once
#include <windows.h>

#include <commctrl.h>

#include <string_view>
#include <vector>

#include "ui/list_sort.h"

namespace ui::win32 {

// The rows behind an owner-data list view. `row` pads sub-texts and sub-images to `columns` - 1.
// Every call runs on the window thread; the owner keeps the control's item count in step.
class ListRows {
  public:
    virtual ~ListRows() = default;
    virtual int count() const = 0;
    virtual ListViewRow row(int index, int columns) const = 0;
    virtual void clear() = 0;
    // Puts `rows` (already in order) in from `position` (-1 or beyond the end: at the end).
    virtual void insert(int position, std::vector<ListViewRow> rows) = 0;
    virtual void write(int index, ListViewRow row) = 0;
    virtual void sort(int key) = 0;  // as ui::sort_rows sorts
};

// Registers (or, with null, withdraws) the rows behind the owner-data list view `list`; they
// must outlive the registration.
void set_list_rows(HWND list, ListRows* rows);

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
    ListRows* rows_ = nullptr;  // an owner-data list's rows
};

}  // namespace ui::win32
