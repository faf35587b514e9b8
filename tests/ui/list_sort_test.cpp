// The list sort: GBK byte order, prefixes, empty and absent cells, directions, the key rules,
// rows keeping their states, equal keys in the list-view object's order, and depth on sorted
// input.
#include "ui/list_sort.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace ui {
namespace {

ListViewRow row(std::string text, std::vector<std::string> sub = {}, int param = 0) {
    ListViewRow r;
    r.text = std::move(text);
    r.sub_texts = std::move(sub);
    r.param = param;
    return r;
}

std::vector<std::string> texts(const std::vector<ListViewRow>& rows) {
    std::vector<std::string> out;
    for (const ListViewRow& r : rows) {
        out.push_back(r.text);
    }
    return out;
}

struct SortCase {
    const char* name;
    std::vector<ListViewRow> rows;
    int key;
    std::vector<std::string> expected;  // column-0 texts after the sort
};

TEST(ListSort, OrdersByTheKeyRules) {
    const std::vector<SortCase> cases = {
        {"digits compare as text",
         {row("9"), row("100"), row("20")},
         sort_key(0, true),
         {"100", "20", "9"}},
        {"descending", {row("9"), row("100"), row("20")}, sort_key(0, false), {"9", "20", "100"}},
        {"a prefix is smaller, empty first",
         {row("ab"), row("a"), row(""), row("abc")},
         sort_key(0, true),
         {"", "a", "ab", "abc"}},
        {"ASCII before GBK, GBK by unsigned bytes",
         {row("卡密"), row("/转账"), row("代理"), row("zz")},
         sort_key(0, true),
         // 代 = B4 FA, 卡 = BF A8
         {"/转账", "zz", "代理", "卡密"}},
        {"key 1 is column 0 as well", {row("b"), row("a")}, 1, {"a", "b"}},
        {"column 2, absent cells as empty",
         {row("r1", {"x", "b"}), row("r2", {"x"}), row("r3", {"x", "a"})},
         sort_key(2, true),
         {"r2", "r3", "r1"}},
        {"column beyond the last: order unchanged",
         {row("b", {"1"}), row("a", {"2"})},
         sort_key(5, true),
         {"b", "a"}},
        {"item data as signed numbers",
         {row("p", {}, 5), row("q", {}, -3), row("r", {}, 0)},
         4,
         {"q", "r", "p"}},
        {"other keys leave the order", {row("b"), row("a")}, 7, {"b", "a"}},
        {"key 0 and -1 sort nothing", {row("b"), row("a")}, 0, {"b", "a"}},
        {"an empty list", {}, sort_key(0, true), {}},
    };
    for (const SortCase& c : cases) {
        std::vector<ListViewRow> rows = c.rows;
        sort_rows(rows, c.key);
        EXPECT_EQ(texts(rows), c.expected) << c.name;
    }
    std::vector<ListViewRow> rows = {row("b"), row("a")};
    sort_rows(rows, -1);
    EXPECT_EQ(texts(rows), (std::vector<std::string>{"b", "a"}));
}

TEST(ListSort, RowsKeepStatesImagesDataAndWholeTexts) {
    const std::string long_text(600, 'x');
    std::vector<ListViewRow> rows(3);
    for (int i = 0; i < 3; ++i) {
        rows[i].text = std::string(1, static_cast<char>('c' - i));
        rows[i].state = i % 2;
        rows[i].image = 10 + i;
        rows[i].param = 100 + i;
        rows[i].indent = i;
        rows[i].sub_texts = {long_text + rows[i].text};
        rows[i].sub_images = {20 + i};
    }
    const std::vector<ListViewRow> before = rows;
    sort_rows(rows, sort_key(0, true));
    ASSERT_EQ(texts(rows), (std::vector<std::string>{"a", "b", "c"}));
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(rows[i], before[2 - i]);  // every field went with its row, texts uncut
    }
}

// The list-view object's sort as it was written: recursion into both parts, 1-based.
void reference_sort(std::vector<ListViewRow>& rows, int first, int last, int order) {
    if (first >= last) {
        return;
    }
    auto cmp = [](const ListViewRow& a, const ListViewRow& b) { return a.text.compare(b.text); };
    ListViewRow pivot = rows[first - 1];
    int lo = first;
    int hi = last;
    while (lo < hi) {
        while (lo < hi && order * cmp(rows[hi - 1], pivot) >= 0) {
            --hi;
        }
        if (lo < hi) {
            rows[lo - 1] = rows[hi - 1];
            ++lo;
        }
        while (lo < hi && order * cmp(rows[lo - 1], pivot) <= 0) {
            ++lo;
        }
        if (lo < hi) {
            rows[hi - 1] = rows[lo - 1];
            --hi;
        }
    }
    rows[lo - 1] = pivot;
    reference_sort(rows, first, lo - 1, order);
    reference_sort(rows, lo + 1, last, order);
}

TEST(ListSort, EqualKeysEndInTheOrderOfTheListViewObject) {
    // A fixed case: a stable sort would give 4 6 1 2 5 3.
    std::vector<ListViewRow> rows = {row("b", {}, 1), row("b", {}, 2), row("c", {}, 3),
                                     row("a", {}, 4), row("b", {}, 5), row("a", {}, 6)};
    std::vector<ListViewRow> expected = rows;
    reference_sort(expected, 1, 6, 1);
    sort_rows(rows, sort_key(0, true));
    EXPECT_EQ(rows, expected);
    // Many small lists with repeated keys, both directions.
    unsigned seed = 12345;
    for (int round = 0; round < 600; ++round) {
        std::vector<ListViewRow> list;
        const int n = round % 13;
        for (int i = 0; i < n; ++i) {
            seed = seed * 1103515245u + 12345u;
            list.push_back(row(std::string(1, static_cast<char>('a' + (seed >> 16) % 3)), {}, i));
        }
        // Every other list comes already in order or in the opposite order, with its ties.
        if (round % 4 == 1 || round % 4 == 3) {
            std::stable_sort(list.begin(), list.end(),
                             [&](const ListViewRow& a, const ListViewRow& b) {
                                 return round % 4 == 1 ? a.text < b.text : b.text < a.text;
                             });
        }
        const bool ascending = round % 8 < 4;
        std::vector<ListViewRow> want = list;
        reference_sort(want, 1, n, ascending ? 1 : -1);
        sort_rows(list, sort_key(0, ascending));
        ASSERT_EQ(list, want) << "round " << round;
    }
}

TEST(ListSort, TenThousandSortedRowsSortWithoutDeepRecursion) {
    // Pairs of equal keys make the quick sort itself run; on sorted input its first-row pivot
    // splits off one row at a time, which recursing into both parts would nest 10,000 deep.
    auto make = [](bool with_pairs) {
        std::vector<ListViewRow> rows;
        for (int i = 0; i < 10000; ++i) {
            char text[16];
            std::snprintf(text, sizeof text, "%06d", with_pairs ? i / 2 : i);
            rows.push_back(row(text, {}, i));
        }
        return rows;
    };
    for (bool with_pairs : {true, false}) {
        for (bool ascending : {true, false}) {
            std::vector<ListViewRow> rows = make(with_pairs);
            sort_rows(rows, sort_key(0, ascending));
            for (std::size_t i = 1; i < rows.size(); ++i) {
                ASSERT_TRUE(ascending ? rows[i - 1].text <= rows[i].text
                                      : rows[i - 1].text >= rows[i].text)
                    << i;
            }
        }
    }
}

}  // namespace
}  // namespace ui
