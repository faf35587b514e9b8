// Number texts: the leading-number readers (ASCII and full-width forms) and the plain-notation
// writers with 13 and 6 significant digits.
#include "common/numbers.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

namespace {

// One row of the to_int table. Any text that does not begin with a number, after leading blanks,
// expects 0.
struct IntCase {
    const char* text;
    std::int32_t expected;
};

// Signs must touch the digits, and reading stops at the first character that is not a digit. A
// value out of range is clamped: "99999999999" is above 2147483647, so it gives the int32 maximum,
// and "-99999999999" gives the minimum.
TEST(NumbersToInt, ReadsTheLeadingWholeNumber) {
    const IntCase cases[] = {
        {"123", 123},
        {"  42abc", 42},
        {"\t8", 8},
        {"-17", -17},
        {"+5", 5},
        {"12.7", 12},
        {"１２３", 123},  // full-width digits
        {"－１２", -12},  // full-width minus
        {"＋３个", 3},    // full-width plus, then other text
        {"　7", 7},       // ideographic blank before the number
        {"1２3", 123},    // ASCII and full-width digits mixed
        {"abc", 0},
        {"", 0},
        {"-", 0},
        {"- 5", 0},  // no blank between sign and digits
        {"个10", 0},
        {"\xA3", 0},  // a lone lead byte at the end
        {"2147483647", 2147483647},
        {"99999999999", std::numeric_limits<std::int32_t>::max()},
        {"-2147483648", std::numeric_limits<std::int32_t>::min()},
        {"-99999999999", std::numeric_limits<std::int32_t>::min()},
    };
    for (const auto& c : cases) {
        // The text is streamed in quotes so that a failure names its row.
        EXPECT_EQ(numbers::to_int(c.text), c.expected) << '"' << c.text << '"';
    }
}

struct NumberCase {
    const char* text;
    double expected;
};

// Only the plain form is read. "1e5" stops at 'e' and gives 1. "3.2.1" stops at the second point
// and gives 3.2. A point or sign with no digit gives 0.
TEST(NumbersToNumber, ReadsTheLeadingDecimalNumber) {
    const NumberCase cases[] = {
        {"10.10", 10.1}, {"１２.５", 12.5}, {"１２．５", 12.5},  // full-width point
        {".5", 0.5},     {"5.", 5.0},       {"-0.005", -0.005}, {"  -2.5元", -2.5}, {"3.2.1", 3.2},
        {"1e5", 1.0},  // no exponent form
        {"abc", 0.0},    {"", 0.0},         {".", 0.0},         {"-.", 0.0},        {"0.1", 0.1},
    };
    for (const auto& c : cases) {
        EXPECT_DOUBLE_EQ(numbers::to_number(c.text), c.expected) << '"' << c.text << '"';
    }
}

// Four hundred nines are beyond a double's range, so the result must be the largest finite value,
// not infinity. A 1 after 400 zeros is below the smallest double and must give exactly 0.
TEST(NumbersToNumber, HugeTextsSaturateAndTinyOnesBecomeZero) {
    EXPECT_EQ(numbers::to_number(std::string(400, '9')), std::numeric_limits<double>::max());
    EXPECT_EQ(numbers::to_number("-" + std::string(400, '9')), -std::numeric_limits<double>::max());
    EXPECT_EQ(numbers::to_number("0." + std::string(400, '0') + "1"), 0.0);
}

struct FormatCase {
    double value;
    const char* expected;
};

// Values are rounded to 13 significant digits and trailing zeros are dropped. 0.1+0.2 is stored as
// 0.30000000000000004 and gives "0.3". 9.9999999999999 has 14 digits and rounds up to "10".
// 12345678901234 rounds to 1234567890123, padded with one zero. -0.0 loses its sign.
TEST(NumbersFormat, WritesTheShortestTextOfThirteenDigits) {
    const FormatCase cases[] = {
        {105.5, "105.5"},
        {100.0, "100"},
        {-2.5, "-2.5"},
        {0.0, "0"},
        {-0.0, "0"},
        {0.1 + 0.2, "0.3"},
        {10.1 + 0.2, "10.3"},
        {1.0 / 3.0, "0.3333333333333"},
        {1234567890123.4, "1234567890123"},
        {12345678901234.0, "12345678901230"},
        {0.000123, "0.000123"},
        {1e20, "100000000000000000000"},  // never an exponent form: it would not read back
        {-0.01, "-0.01"},
        {9.999999999999, "9.999999999999"},
        {9.9999999999999, "10"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(numbers::format_number(c.value), c.expected) << c.value;
    }
}

// Six significant digits absorb the float's stored error, so 0.85f gives "0.85". 1234567 rounds to
// "1234570" and still has no exponent.
TEST(NumbersFormat, SingleWidthKeepsSixDigits) {
    const struct {
        float value;
        const char* expected;
    } cases[] = {
        {0.85f, "0.85"},         {10.1f, "10.1"}, {100.0f, "100"}, {1.0f / 3.0f, "0.333333"},
        {1234567.0f, "1234570"}, {-2.5f, "-2.5"}, {0.0f, "0"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(numbers::format_single(c.value), c.expected) << c.value;
    }
}

// Each value has at most 13 significant digits, so its text must read back through to_number to
// the same double. This ties the writer to the reader.
TEST(NumbersFormat, WrittenTextsReadBack) {
    for (double value : {105.5, -2.5, 0.01, 123456.78, 1e15, 7.0}) {
        EXPECT_DOUBLE_EQ(numbers::to_number(numbers::format_number(value)), value) << value;
    }
}

}  // namespace
