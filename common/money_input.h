// The one rule for money that a person types: the operator in the settings window, the wizards,
// the administrator menu over chat and the console, and the robot's own 充值 / 扣款 commands.
// An amount is ASCII digits without a leading zero ("0" and "0.5" are fine, "010" is not),
// optionally followed by a point and one or two decimals ("10", "10.5", "10.50"; not "10.",
// ".5"). Blanks, signs, units, full-width digits, exponents and every other byte are refused, as
// is an amount above kMaxTypedCents. Zero is refused unless the caller's field accepts it.
// A refused text writes nothing: callers check before they touch a file.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "common/result.h"

namespace money_input {

// 100,000,000 yuan in cents.
inline constexpr std::int64_t kMaxTypedCents = 10'000'000'000;

enum class TypedMoneyError {
    not_money,  // not of the form above
    too_large,  // more than 100,000,000 yuan
    zero,       // zero where the field needs an amount above zero
};

enum class Zero { refused, accepted };

// The amount in cents, or why the text is not one.
helpers::Result<std::int64_t, TypedMoneyError> parse_typed_money(std::string_view text,
                                                                 Zero zero = Zero::accepted);

// True when parse_typed_money accepts the text.
bool is_typed_money(std::string_view text, Zero zero = Zero::accepted);

// The message shown to the operator for a refused amount (GBK): what was wrong and what is
// accepted.
std::string refusal_text(TypedMoneyError error);

}  // namespace money_input
