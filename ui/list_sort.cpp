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

struct Comparer {
    Field field;
    std::size_t column;  // SubText: index into sub_texts

    std::string_view sub(const ListViewRow& row) const {
        return column < row.sub_texts.size() ? std::string_view(row.sub_texts[column])
                                             : std::string_view();
    }
    int operator()(const ListViewRow& a, const ListViewRow& b) const {
        switch (field) {
            case Field::Text:
                return compare_text(a.text, b.text);
            case Field::Image:
                return compare_int(a.image, b.image);
            case Field::State:
                return compare_int(a.state, b.state);
            case Field::Param:
                return compare_int(a.param, b.param);
            case Field::SubText:
                return compare_text(sub(a), sub(b));
        }
        return 0;
    }
};

// The list-view object's partition, moves for moves; `order` is 1 ascending, -1 descending.
// Recurses into the smaller part and loops on the larger one; a part already in order or in the
// opposite order gets, in linear time, exactly what the partitions would make of it.
void quick_sort(std::span<ListViewRow> rows, std::ptrdiff_t first, std::ptrdiff_t last,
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
        ListViewRow pivot = std::move(rows[first]);
        std::ptrdiff_t lo = first;
        std::ptrdiff_t hi = last;
        while (lo < hi) {
            while (lo < hi && order * cmp(rows[hi], pivot) >= 0) {
                --hi;
            }
            if (lo < hi) {
                rows[lo] = std::move(rows[hi]);
                ++lo;
            }
            while (lo < hi && order * cmp(rows[lo], pivot) <= 0) {
                ++lo;
            }
            if (lo < hi) {
                rows[hi] = std::move(rows[lo]);
                --hi;
            }
        }
        rows[lo] = std::move(pivot);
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

void sort_rows(std::span<ListViewRow> rows, int key) {
    if (key == 0 || key == -1 || rows.size() < 2) {
        return;
    }
    const int order = key > 0 ? 1 : -1;
    const int k = key > 0 ? key : ~key;
    Comparer cmp{Field::Text, 0};
    if (k == 1 || k == 2048) {
        cmp.field = Field::Text;
    } else if (k == 2) {
        cmp.field = Field::Image;
    } else if (k == 3) {
        cmp.field = Field::State;
    } else if (k == 4) {
        cmp.field = Field::Param;
    } else if (k > 2048) {
        const std::size_t m = static_cast<std::size_t>(k - 2048);
        std::size_t columns = 0;  // the last column any row has, plus one
        for (const ListViewRow& row : rows) {
            if (row.sub_texts.size() + 1 > columns) {
                columns = row.sub_texts.size() + 1;
            }
        }
        if (m >= columns) {
            return;
        }
        cmp = Comparer{Field::SubText, m - 1};
    } else {
        return;
    }
    // When no two keys are equal the sorted order is unique, so any sort gives the quick sort's
    // result: take the O(n log n) one and spare an already sorted list the quick sort's
    // quadratic time. With equal keys the quick sort runs, for its order of equal rows.
    std::vector<std::size_t> index(rows.size());
    for (std::size_t i = 0; i < index.size(); ++i) {
        index[i] = i;
    }
    std::sort(index.begin(), index.end(),
              [&](std::size_t a, std::size_t b) { return order * cmp(rows[a], rows[b]) < 0; });
    bool distinct = true;
    for (std::size_t i = 1; i < index.size() && distinct; ++i) {
        distinct = cmp(rows[index[i - 1]], rows[index[i]]) != 0;
    }
    if (distinct) {
        std::vector<ListViewRow> sorted;
        sorted.reserve(rows.size());
        for (std::size_t i : index) {
            sorted.push_back(std::move(rows[i]));
        }
        std::move(sorted.begin(), sorted.end(), rows.begin());
        return;
    }
    quick_sort(rows, 0, static_cast<std::ptrdiff_t>(rows.size()) - 1, cmp, order);
}

}  // namespace ui
