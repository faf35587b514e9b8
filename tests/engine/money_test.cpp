// Money in cents: exact reading of decimal texts, rounding half away from zero, the shortest
// writer, and sums that a binary floating-point number would get wrong.
#include "plugin/engine/core/money.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

using engine::Cents;
using engine::kMaxCents;

// A text and the cents parse_money must return for it, shared by the two tables of parse cases
// below.
struct ParseCase {
    const char* text;
    Cents expected;
};

// Blanks before the number are passed over, a sign may lead, and full-width digits, point and
// minus read as their ASCII forms. Reading stops at the first character that cannot continue the
// number, so "  3元" gives 300. A text with no digit before anything else, such as "abc", "-" or
// "元5", gives 0. In "12.345.6" the second point ends the number at 12.345, which rounds to 1235
// cents.
TEST(MoneyParse, ReadsTheLeadingDecimalNumberExactly) {
    const ParseCase cases[] = {
        {"105.5", 10550},
        {"100", 10000},
        {"10.10", 1010},
        {"0.2", 20},
        {"１２.５", 1250},   // full-width digits
        {"１２．５", 1250},  // full-width point
        {"－３", -300},      // full-width minus
        {"  3元", 300},
        {"\t+7", 700},
        {"-2.5", -250},
        {".5", 50},
        {"5.", 500},
        {"12.345.6", 1235},  // one point only; 12.345 rounds up
        {"abc", 0},
        {"", 0},
        {"-", 0},
        {"元5", 0},
        {"20000000.07", 2000000007},  // beyond a single-precision number's exactness
    };
    // The quoted text is printed on failure, so an empty or blank-led input shows plainly in the
    // log.
    for (const auto& c : cases) {
        EXPECT_EQ(engine::parse_money(c.text), c.expected) << '"' << c.text << '"';
    }
}

// Rounding follows the decimal digits as written, not a binary double: "2.675" as a double is
// 2.67499.. and would give 267, but its written third decimal 5 gives 268. Halves go away from
// zero for both signs, so "-0.005" gives -1 and "-1.995" gives -200. "0.0049999" stays 0 because
// 0.49999 cents is below half. "9.999" is 999.9 cents and carries up to 1000.
TEST(MoneyParse, RoundsHalfAwayFromZeroFromTheDecimalDigits) {
    const ParseCase cases[] = {
        {"0.005", 1},   {"-0.005", -1},    {"0.0049999", 0}, {"-0.0049999", 0},
        {"1.235", 124}, {"1.234999", 123}, {"2.675", 268},  // 2.675 is 2.67499.. in binary
        {"0.015", 2},   {"-1.995", -200},  {"9.999", 1000},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(engine::parse_money(c.text), c.expected) << '"' << c.text << '"';
    }
}

// Amounts past the limit saturate at kMaxCents with their sign kept instead of wrapping. A run of
// 500 nines still yields a value money_in_range accepts.
TEST(MoneyParse, HugeAmountsAreLimited) {
    EXPECT_EQ(engine::parse_money("99999999999999999999999"), kMaxCents);
    EXPECT_EQ(engine::parse_money("-99999999999999999999999"), -kMaxCents);
    EXPECT_TRUE(engine::money_in_range(engine::parse_money(std::string(500, '9'))));
}

// parse_scaled reads and rounds the same way at a chosen number of decimals and returns whole
// units of that scale. "8.55" at 1 decimal is 85.5 units, giving 86. "-7.5" at 0 gives -8.
// "1.2345" at 3 is 1234.5 units, giving 1235.
TEST(MoneyParse, OtherScales) {
    const struct {
        const char* text;
        int decimals;
        std::int64_t expected;
    } cases[] = {
        {"8.5", 1, 85}, {"8.55", 1, 86}, {"8.549", 1, 85}, {"10", 1, 100},
        {"7", 0, 7},    {"7.5", 0, 8},   {"-7.5", 0, -8},  {"1.2345", 3, 1235},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(engine::parse_scaled(c.text, c.decimals), c.expected)
            << '"' << c.text << "\" at " << c.decimals;
    }
}

// format_money drops trailing zeros and a bare point: 10550 gives "105.5" and 500 gives "5".
// format_money_two_decimals always writes two decimals. Amounts under one yuan keep both the minus
// and the leading zero, so -1 gives "-0.01". kMaxCents is written "10000000000000000", so the
// limit is 10^18 cents.
TEST(MoneyFormat, WritesTheShortestText) {
    const struct {
        Cents value;
        const char* shortest;
        const char* two_decimals;
    } cases[] = {
        {10550, "105.5", "105.50"},
        {10000, "100", "100.00"},
        {-250, "-2.5", "-2.50"},
        {0, "0", "0.00"},
        {1, "0.01", "0.01"},
        {-1, "-0.01", "-0.01"},
        {-50, "-0.5", "-0.50"},
        {1030, "10.3", "10.30"},
        {500, "5", "5.00"},
        {123456789012345, "1234567890123.45", "1234567890123.45"},  // every digit kept
        {kMaxCents, "10000000000000000", "10000000000000000.00"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(engine::format_money(c.value), c.shortest) << c.value;
        EXPECT_EQ(engine::format_money_two_decimals(c.value), c.two_decimals) << c.value;
        // Parsing the shortest text gives back the same cents, right up to kMaxCents, so
        // format_money loses no digit.
        EXPECT_EQ(engine::parse_money(engine::format_money(c.value)), c.value) << c.value;
    }
}

TEST(MoneyArithmetic, SumsAreExact) {
    const struct {
        const char* a;
        const char* b;
        bool subtract;
        const char* expected;
    } cases[] = {
        {"10.10", "0.2", false, "10.3"},
        {"0.1", "0.2", false, "0.3"},
        {"100", "100", true, "0"},
        {"5", "7.5", true, "-2.5"},
        {"16777216", "0.01", false, "16777216.01"},  // lost in single precision
    };
    for (const auto& c : cases) {
        const Cents a = engine::parse_money(c.a);
        const Cents b = engine::parse_money(c.b);
        EXPECT_EQ(engine::format_money(c.subtract ? a - b : a + b), c.expected)
            << c.a << (c.subtract ? " - " : " + ") << c.b;
    }
}

// apply_ratio scales by numerator over denominator and rounds half away from zero. 999 × 85 / 100
// is 849.15, giving 849. 3 × 1 / 2 is 1.5, giving 2. 1 × 50 / 100 is 0.5, giving 1, and -1 gives
// -1. A zero denominator gives 0, and a result past kMaxCents saturates at it.
TEST(MoneyArithmetic, RatiosRoundHalfAwayFromZero) {
    const struct {
        Cents value;
        std::int64_t numerator;
        std::int64_t denominator;
        Cents expected;
    } cases[] = {
        {1000, 85, 100, 850}, {999, 85, 100, 849},  // 849.15
        {1, 50, 100, 1},      {-1, 50, 100, -1},    // exact halves
        {3, 1, 2, 2},         {10000, 100, 100, 10000},
        {5, 0, 100, 0},       {kMaxCents, 100, 1, kMaxCents},  // saturates
        {100, 1, 0, 0},                                        // no denominator
    };
    for (const auto& c : cases) {
        EXPECT_EQ(engine::apply_ratio(c.value, c.numerator, c.denominator), c.expected)
            << c.value << " * " << c.numerator << " / " << c.denominator;
    }
}

// No overflow on the way to a saturated (or exact) result, whatever the digits
// and ratios. Each case ran into signed overflow before.
TEST(MoneyOverflow, ParseScaledSaturatesBeforeOverflowing) {
    // The limit is 10^18 units at every scale. "1000000000000000000" at 0 decimals is the limit
    // itself, as are "10000000000000000" at 2 and "1000000000000" at 6. 999999999999999999 is kept
    // exactly, while adding .5 rounds it onto the limit. Decimals below 0 are read as 0 and above
    // 6 as 6.
    const struct {
        std::string text;
        int decimals;
        std::int64_t expected;
    } cases[] = {
        {"99999999999999999999", 0, kMaxCents},  // 20 digits, unit 1: whole * 10 overflowed
        {"-99999999999999999999", 0, -kMaxCents},
        {"18446744073709551616", 0, kMaxCents},  // 2^64
        {"9223372036854775807", 0, kMaxCents},   // INT64_MAX
        {"1000000000000000000", 0, kMaxCents},   // exactly the limit
        {"1000000000000000001", 0, kMaxCents},
        {"999999999999999999", 0, 999999999999999999},
        {"999999999999999999.5", 0, kMaxCents},  // rounds up to the limit
        {"-999999999999999999.4", 0, -999999999999999999},
        {"10000000000000000", 2, kMaxCents},  // 10^16 yuan
        {"9999999999999999.99", 2, 999999999999999999},
        {"99999999999999999999.99", 2, kMaxCents},
        {"1000000000000", 6, kMaxCents},
        {"999999999999.9999995", 6, kMaxCents},
        {std::string(60, '9'), 0, kMaxCents},
        {std::string(60, '9'), 6, kMaxCents},
        {"-" + std::string(60, '9'), 3, -kMaxCents},
        {"12345678901234567890", -5, kMaxCents},  // decimals clamped to 0
        {"1234567890123.4", 9, kMaxCents},        // decimals clamped to 6
    };
    for (const auto& c : cases) {
        EXPECT_EQ(engine::parse_scaled(c.text, c.decimals), c.expected)
            << '"' << c.text << "\" at " << c.decimals;
    }
}

// The result is the exactly rounded quotient or a saturation, even where value × numerator is far
// past 64 bits. For example kMaxCents × 3 / 7 is 428571428571428571.43 and gives
// 428571428571428571. The value is first limited to ±kMaxCents, so INT64_MAX × 1 / 1 gives
// kMaxCents. -5 × INT64_MIN / INT64_MAX is just over 5 and gives 5. A denominator that is not
// positive gives 0.
TEST(MoneyOverflow, ApplyRatioIsExactOrSaturates) {
    constexpr std::int64_t kMin = INT64_MIN;
    constexpr std::int64_t kMax = INT64_MAX;
    const struct {
        Cents value;
        std::int64_t numerator;
        std::int64_t denominator;
        Cents expected;
    } cases[] = {
        // remainder * numerator passed 64 bits (a numerator near 10^17).
        {999999999999999999, 100000000000000000, 1000000000000000000, 100000000000000000},
        {123456789, 99999999999999989, 99999999999999997, 123456789},
        {999999999999999999, 100000000000000001, 100000000000000003, 999999999999999979},
        {987654321987654321, 99999999999999993, 100000000000000013, 987654321987654123},
        {kMaxCents, 100000000000000000, 100000000000000001, 999999999999999990},
        {kMaxCents, 3, 7, 428571428571428571},
        {777777777777777777, kMax, kMax, 777777777777777777},
        {-777777777777777777, kMax, kMax, -777777777777777777},
        {1, 1, kMax, 0},
        {-5, kMin, kMax, 5},  // -INT64_MIN has no int64 value
        // Results past the limit saturate.
        {kMaxCents, kMax, 1, kMaxCents},
        {-kMaxCents, kMax, 1, -kMaxCents},
        {kMaxCents, kMin, 1, -kMaxCents},
        {2, 100000000000000000, 1, 200000000000000000},
        {20, 100000000000000000, 1, kMaxCents},
        {kMaxCents, 100000000000000001, 100000000000000000, kMaxCents},
        {kMax, 1, 1, kMaxCents},  // the value is limited first
        {kMin, 1, 1, -kMaxCents},
        {kMin, kMin, 1, kMaxCents},
        {5, 1, kMin, 0},  // no positive denominator
    };
    for (const auto& c : cases) {
        EXPECT_EQ(engine::apply_ratio(c.value, c.numerator, c.denominator), c.expected)
            << c.value << " * " << c.numerator << " / " << c.denominator;
    }
}

}  // namespace
