// The typed-money rule: what is accepted, and why the rest is refused.
#include "common/money_input.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string_view>

namespace {

using money_input::TypedMoneyError;
using money_input::Zero;

// Each accepted text maps to a whole number of cents; the largest case, 100000000 units, is
// 10,000,000,000 cents, more than 32 bits hold, hence int64_t.
TEST(TypedMoney, AcceptsPlainAmounts) {
    const struct {
        const char* text;
        std::int64_t cents;
    } cases[] = {
        {"10", 1000},
        {"10.5", 1050},
        {"10.50", 1050},
        {"0.01", 1},
        {"0", 0},
        {"0.5", 50},
        {"7.05", 705},
        {"100000000", 10'000'000'000},
        {"99999999.99", 9'999'999'999},
    };
    for (const auto& c : cases) {
        // The one-argument call accepts zero, as the "0" case shows.
        const auto parsed = money_input::parse_typed_money(c.text);
        // ASSERT ends the loop on a refused text, so *parsed is never read from a failed result.
        ASSERT_TRUE(parsed.ok()) << c.text;
        EXPECT_EQ(*parsed, c.cents) << c.text;
    }
}

TEST(TypedMoney, RefusesEverythingElse) {
    const struct {
        std::string_view text;
        TypedMoneyError error;
    } cases[] = {
        {"", TypedMoneyError::not_money},
        {"10.", TypedMoneyError::not_money},
        {".5", TypedMoneyError::not_money},
        {"010", TypedMoneyError::not_money},
        {"00.5", TypedMoneyError::not_money},
        {" 10", TypedMoneyError::not_money},
        {"10 ", TypedMoneyError::not_money},
        {"10.005", TypedMoneyError::not_money},
        {"1,000", TypedMoneyError::not_money},
        {"abc", TypedMoneyError::not_money},
        {"12.345", TypedMoneyError::not_money},
        {"5元", TypedMoneyError::not_money},
        {"１０", TypedMoneyError::not_money},  // full-width digits
        {"-5", TypedMoneyError::not_money},
        {"+5", TypedMoneyError::not_money},
        {"1e309", TypedMoneyError::not_money},
        {"1e3", TypedMoneyError::not_money},
        {"10..5", TypedMoneyError::not_money},
        {"10.5.1", TypedMoneyError::not_money},
        {"10\r\n", TypedMoneyError::not_money},
        {std::string_view("1\0", 2), TypedMoneyError::not_money},
        {"100000000.01", TypedMoneyError::too_large},
        {"100000001", TypedMoneyError::too_large},
        {"99999999999999999999999999", TypedMoneyError::too_large},
        // A malformed tail after too many digits is still a malformed text.
        {"99999999999999999999999999x", TypedMoneyError::not_money},
    };
    for (const auto& c : cases) {
        const auto parsed = money_input::parse_typed_money(c.text);
        // ASSERT_FALSE stops before error() is asked of an accepted result.
        ASSERT_FALSE(parsed.ok()) << c.text;
        EXPECT_EQ(parsed.error(), c.error) << c.text;
        // Every refusal, whatever its kind, has a message to show.
        EXPECT_FALSE(money_input::refusal_text(parsed.error()).empty());
    }
}

TEST(TypedMoney, ZeroOnlyWhereTheFieldTakesIt) {
    // Any spelling of zero with up to two decimals counts as zero for the Zero mode.
    for (const char* zero : {"0", "0.0", "0.00"}) {
        EXPECT_TRUE(money_input::is_typed_money(zero, Zero::accepted)) << zero;
        const auto refused = money_input::parse_typed_money(zero, Zero::refused);
        ASSERT_FALSE(refused.ok()) << zero;
        EXPECT_EQ(refused.error(), TypedMoneyError::zero);
    }
    // The smallest nonzero amount, one cent, is still accepted when zero is refused.
    EXPECT_TRUE(money_input::is_typed_money("0.01", Zero::refused));
}

}  // namespace
