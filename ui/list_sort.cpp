#include "ui/list_sort.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string_view>

namespace ui {
namespace {

enum class Field { Text, Image, State, Param, SubText };

int compare_text(std::string_view a, std::string_view b) {
    const std::size_t n = a.size() < b.size() ? a.size() : b.size();
    const int c = n == 0 ? 0 : std::memcmp(a.data(), b.data(), n);  // memcmp: unsigned bytes
    if (c != 0) {
        return c < 0 ? -1 : 1;
    }
    return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
}

int compare_int(std::int32_t a, std::int32_t b) {
    return a < b ? -1 : (a > b ? 1 : 0);
}

// Compares two rows of the source by one field; rows are named by their index.
struct Comparer {
    const SortSource& rows;
    Field field;
    std::size_t column;  // SubText: the column

    int operator()(std::size_t a, std::size_t b) const {
        switch (field) {
            case Field::Text:
                return compare_text(rows.text(a, 0), rows.text(b, 0));
            case Field::Image:
                return compare_int(rows.image(a), rows.image(b));
            case Field::State:
                return compare_int(rows.state(a), rows.state(b));
            case Field::Param:
                return compare_int(rows.param(a), rows.param(b));
            case Field::SubText:
                return compare_text(rows.text(a, column), rows.text(b, column));
        }
        return 0;
    }
};

// ListViewRow as the sort reads it.
class ViewRows : public SortSource {
  public:
    explicit ViewRows(std::span<const ListViewRow> rows) : rows_(rows) {
        for (const ListViewRow& row : rows_) {
            columns_ = std::max(columns_, row.sub_texts.size() + 1);
        }
    }
    std::size_t size() const override { return rows_.size(); }
    std::size_t columns() const override { return columns_; }
    std::string_view text(std::size_t row, std::size_t column) const override {
        const ListViewRow& r = rows_[row];
        if (column == 0) {
            return r.text;
        }
        return column - 1 < r.sub_texts.size() ? std::string_view(r.sub_texts[column - 1])
                                               : std::string_view();
    }
    std::int32_t image(std::size_t row) const override { return rows_[row].image; }
    std::int32_t state(std::size_t row) const override { return rows_[row].state; }
    std::int32_t param(std::size_t row) const override { return rows_[row].param; }

  private:
    std::span<const ListViewRow> rows_;
    std::size_t columns_ = 0;
};

// The list-view object's partition, moves for moves; `order` is 1 ascending, -1 descending.
// Recurses into the smaller part and loops on the larger one; a part already in order or in the
// opposite order gets, in linear time, exactly what the partitions would make of it.
void quick_sort(std::vector<std::size_t>& rows, std::ptrdiff_t first, std::ptrdiff_t last,
                const Comparer& cmp, int order) {
    while (first < last) {
        // A part already in order is left as it is by the partition below (its first row, the
        // pivot, is the least, so every row stays where it is, part after part): skip it in one
        // pass instead of the quadratic time the first-row pivot takes over it.
        std::ptrdiff_t ordered = first;
        while (ordered < last && order * cmp(rows[ordered], rows[ordered + 1]) <= 0) {
            ++ordered;
        }
        if (ordered == last) {
            return;
        }
        // A part in the opposite order: the partition moves its last row to the front and its
        // first row to the end, then finds the inner part in the opposite order again, and so on
        // until the two ends compare equal (the rows between are then all equal and stay). The
        // same swaps, done at once, spare the quadratic time.
        std::ptrdiff_t reversed = first;
        while (reversed < last && order * cmp(rows[reversed], rows[reversed + 1]) >= 0) {
            ++reversed;
        }
        if (reversed == last) {
            for (std::ptrdiff_t i = first, j = last; i < j && cmp(rows[i], rows[j]) != 0;
                 ++i, --j) {
                std::swap(rows[i], rows[j]);
            }
            return;
        }
        const std::size_t pivot = rows[first];
        std::ptrdiff_t lo = first;
        std::ptrdiff_t hi = last;
        while (lo < hi) {
            while (lo < hi && order * cmp(rows[hi], pivot) >= 0) {
                --hi;
            }
            if (lo < hi) {
                rows[lo] = rows[hi];
                ++lo;
            }
            while (lo < hi && order * cmp(rows[lo], pivot) <= 0) {
                ++lo;
            }
            if (lo < hi) {
                rows[hi] = rows[lo];
                --hi;
            }
        }
        rows[lo] = pivot;
        if (lo - first < last - lo) {
            quick_sort(rows, first, lo - 1, cmp, order);
            first = lo + 1;
        } else {
            quick_sort(rows, lo + 1, last, cmp, order);
            last = lo - 1;
        }
    }
}

}  // namespace

std::vector<std::size_t> sorted_order(const SortSource& rows, int key) {
    std::vector<std::size_t> index(rows.size());
    for (std::size_t i = 0; i < index.size(); ++i) {
        index[i] = i;
    }
    if (key == 0 || key == -1 || rows.size() < 2) {
        return index;
    }
    const int order = key > 0 ? 1 : -1;
    const int k = key > 0 ? key : ~key;
    Comparer cmp{rows, Field::Text, 0};
    if (k == 1 || k == 2048) {
        cmp.field = Field::Text;
    } else if (k == 2) {
        cmp.field = Field::Image;
    } else if (k == 3) {
        cmp.field = Field::State;
    } else if (k == 4) {
        cmp.field = Field::Param;
    } else if (k > 2048) {
        const auto m = static_cast<std::size_t>(k - 2048);
        if (m >= rows.columns()) {
            return index;
        }
        cmp.field = Field::SubText;
        cmp.column = m;
    } else {
        return index;
    }
    // When no two keys are equal the sorted order is unique, so any sort gives the quick sort's
    // result: take the O(n log n) one and spare an already sorted list the quick sort's
    // quadratic time. With equal keys the quick sort runs, for its order of equal rows.
    std::vector<std::size_t> sorted = index;
    std::sort(sorted.begin(), sorted.end(),
              [&](std::size_t a, std::size_t b) { return order * cmp(a, b) < 0; });
    bool distinct = true;
    for (std::size_t i = 1; i < sorted.size() && distinct; ++i) {
        distinct = cmp(sorted[i - 1], sorted[i]) != 0;
    }
    if (distinct) {
        return sorted;
    }
    quick_sort(index, 0, static_cast<std::ptrdiff_t>(index.size()) - 1, cmp, order);
    return index;
}

void sort_rows(std::span<ListViewRow> rows, int key) {
    const std::vector<std::size_t> order = sorted_order(ViewRows(rows), key);
    std::vector<ListViewRow> sorted;
    sorted.reserve(rows.size());
    for (std::size_t i : order) {
        sorted.push_back(std::move(rows[i]));
    }
    std::move(sorted.begin(), sorted.end(), rows.begin());
}

}  // namespace ui
