#include "common/text_helpers.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

using helpers::text_after_last;
using helpers::text_between;

// Double-byte characters whose second byte is an ASCII character that callers search for.
const std::string kTrailBackslash = "\x95\x5C";     // second byte '\'
const std::string kTrailLowerA = "\x81\x61";        // second byte 'a'
const std::string kTrailBracket = "\x81\x5B";       // second byte '['
const std::string kTrailCloseBracket = "\x81\x5D";  // second byte ']'

struct AfterLastCase {
    std::string text;
    std::string separator;
    std::optional<int> start;
    bool ignore_case;
    std::string expected;
};

TEST(TextAfterLast, CutsAfterTheLastSeparatorBeforeTheStart) {
    const AfterLastCase cases[] = {
        {"a.b.c", ".", std::nullopt, false, "c"},
        // A separator forming the last character is not taken with the default start.
        {"a.b.", ".", std::nullopt, false, "b."},
        {"abc", ".", std::nullopt, false, ""},
        {"", ".", std::nullopt, false, ""},
        {".", ".", std::nullopt, false, ""},
        {"abc", "", std::nullopt, false, ""},
        {"key==value", "==", std::nullopt, false, "value"},
        {"甲，乙，丙", "，", std::nullopt, false, "丙"},
        {"C:\\robot\\data\\file.ini", "\\", std::nullopt, false, "file.ini"},
        // Explicit start positions (1-based): the separator must end before it.
        {"a.b.c", ".", 4, false, "b.c"},
        {"a.b.c", ".", 5, false, "c"},
        {"a.b.c", ".", 2, false, ""},
        {"a.b.c", ".", 1, false, ""},
        {"a.b.c", ".", 0, false, ""},
        {"a.b.c", ".", -7, false, ""},
        {"a.b.", ".", 100, false, ""},
        {"a.b.c", ".", 100, false, "c"},
        // ASCII case fold only when asked.
        {"fooXbarxbaz", "X", std::nullopt, false, "barxbaz"},
        {"fooXbarxbaz", "X", std::nullopt, true, "baz"},
        {"fooxbarXbaz", "x", std::nullopt, true, "baz"},
        // A separator byte inside a double-byte character is never taken.
        {"dir\\" + kTrailBackslash + "name", "\\", std::nullopt, false, kTrailBackslash + "name"},
        {"1a2" + kTrailLowerA + "3", "a", std::nullopt, false, "2" + kTrailLowerA + "3"},
        {"1a2" + kTrailLowerA + "3", "A", std::nullopt, true, "2" + kTrailLowerA + "3"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(text_after_last(c.text, c.separator, c.start, c.ignore_case), c.expected)
            << "text '" << c.text << "' separator '" << c.separator << "' start "
            << c.start.value_or(-999) << " nocase " << c.ignore_case;
    }
}

struct BetweenCase {
    std::string text;
    std::string left;
    std::string right;
    int start;
    bool ignore_case;
    std::string expected;
};

TEST(TextBetween, TakesTheTextBetweenTheMarkers) {
    const BetweenCase cases[] = {
        {"<a>x</a>", "<a>", "</a>", 1, false, "x"},
        {"[]", "[", "]", 1, false, ""},
        {"[1][2]", "[", "]", 1, false, "1"},
        {"[1][2]", "[", "]", 2, false, "2"},
        {"[1][2]", "[", "]", 0, false, "1"},
        {"[1][2]", "[", "]", 7, false, ""},
        {"[1][2]", "[", "]", 99, false, ""},
        // The right marker is searched only after the left one.
        {"x]y[z", "[", "]", 1, false, ""},
        {"abc", "[", "]", 1, false, ""},
        {"[abc", "[", "]", 1, false, ""},
        {"abc", "", "]", 1, false, ""},
        {"abc", "a", "", 1, false, ""},
        {"数量：12件", "数量：", "件", 1, false, "12"},
        // "#引号" in a marker stands for a double quote.
        {"say \"hello, world", "#引号", ",", 1, false, "hello"},
        {"a=\"1\" b=\"2\"", "b=#引号", "#引号", 1, false, "2"},
        {"#引号x#引号", "#引号", "#引号", 1, false, ""},
        // ASCII case fold only when asked.
        {"<B>bold</b>", "<b>", "</B>", 1, false, ""},
        {"<B>bold</b>", "<b>", "</B>", 1, true, "bold"},
        // Marker bytes inside double-byte characters are never taken.
        {kTrailBracket + "x[y]", "[", "]", 1, false, "y"},
        {"[a" + kTrailCloseBracket + "b]", "[", "]", 1, false, "a" + kTrailCloseBracket + "b"},
        {"1" + kTrailLowerA + "2A3b", "A", "b", 1, true, "3"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(text_between(c.text, c.left, c.right, c.start, c.ignore_case), c.expected)
            << "text '" << c.text << "' left '" << c.left << "' right '" << c.right << "' start "
            << c.start << " nocase " << c.ignore_case;
    }
}

}  // namespace
