// The list-view sort: rows as read out of a report-style list view, sorted in place by a sort
// key. One routine for the form model's list views and for a backend that reads and re-inserts
// the rows of a real list control.
//
// Sort key: column + 2048 sorts ascending by that column, its bitwise complement descending
// (sort_key()). Inside sort_rows a key of 0 or -1 sorts nothing; a key k > 0 (or ~key for a key
// below -1) compares: 1 or 2048 the column-0 text, 2 the image, 3 the check state, 4 the item
// data, 2048 + m (m >= 1) the text of column m. Any other k, or a column beyond the last column
// any row has, leaves the order unchanged.
// Texts compare byte by byte as unsigned bytes of their GBK form; an absent cell equals the empty
// text and a prefix is the smaller ("100" < "20" < "9"). Numbers compare as signed 32-bit values.
// The quick sort takes the first row as its pivot and moves rows exactly as the list-view
// object always did, so rows with equal keys end in the same (unstable) order; it recurses into
// the smaller part and loops on the larger, so its depth stays O(log n) also on sorted input.
// When no two keys are equal the order is unique and an O(n log n) sort gives it.
// Whole cell texts are kept (no cut to the 249 bytes a list-view record once carried).
#pragma once
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ui {

struct ListViewRow {
    std::string text;                    // column 0
    std::int32_t image = -1;             // item image index
    std::int32_t state = -1;             // check state: -1 none, 0 unchecked, 1 checked
    std::int32_t param = 0;              // item data
    std::int32_t indent = 0;             // item indent
    std::vector<std::string> sub_texts;  // element k-1 = column k
    std::vector<std::int32_t> sub_images;

    bool operator==(const ListViewRow&) const = default;
};

// column + 2048 for ascending, ~(column + 2048) for descending.
constexpr int sort_key(int column, bool ascending) {
    return ascending ? column + 2048 : ~(column + 2048);
}

// Sorts `rows` in place by `key` (rules above).
void sort_rows(std::span<ListViewRow> rows, int key);

// Rows kept in another shape, as the sort reads them: a row's texts by column (column 0 is the
// item's text; "" when absent), its image, check state and item data, and how many columns the
// rows have (the last column any row has, plus one).
class SortSource {
  public:
    virtual ~SortSource() = default;
    virtual std::size_t size() const = 0;
    virtual std::size_t columns() const = 0;
    virtual std::string_view text(std::size_t row, std::size_t column) const = 0;
    virtual std::int32_t image(std::size_t row) const = 0;
    virtual std::int32_t state(std::size_t row) const = 0;
    virtual std::int32_t param(std::size_t row) const = 0;
};

// The order sort_rows gives such rows: element i is the index of the row that ends at place i.
std::vector<std::size_t> sorted_order(const SortSource& rows, int key);

// Puts `rows` in `order` (as sorted_order gives it), moving each row once.
template <typename Row>
void put_in_order(std::vector<Row>& rows, const std::vector<std::size_t>& order) {
    std::vector<Row> sorted;
    sorted.reserve(rows.size());
    for (std::size_t i : order) {
        sorted.push_back(std::move(rows[i]));
    }
    rows = std::move(sorted);
}

}  // namespace ui
