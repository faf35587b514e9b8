// Money as whole cents, as the engine and the console read it from stored files and write it
// back. Amounts are stored as decimal texts; they are read exactly from their
// decimal digits (never through a binary floating-point number), rounded half away from zero to
// cents, compared and charged as integers and written back as the shortest decimal text
// ("105.5", "100", "-2.5", "0").
// parse_money: the leading decimal number of the text (blanks, sign, digits, one point; the
//   full-width forms count like ASCII ones), 0 when there is none; limited to +-kMaxCents: a
//   larger number (any number of digits) saturates there.
// parse_scaled: the same reader with another number of decimals (parse_scaled(t, 2) ==
//   parse_money(t); 0 to 6, others clamped), saturating at +-kMaxCents units whatever the
//   decimals (for 0 decimals: 10^18, reached by a 19-digit whole part; 20 digits saturate);
//   the level discounts use one decimal.
// format_money: every digit of the value (values below 10^11 yuan, all real ones, have at most
//   13 significant digits, so the text is what the 13-digit number writer gives).
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace money {

using Cents = std::int64_t;

// 10^16 yuan: far beyond any real amount, small enough that adding two never overflows.
inline constexpr Cents kMaxCents = 1'000'000'000'000'000'000;

Cents parse_money(std::string_view text);
std::int64_t parse_scaled(std::string_view text, int decimals);

std::string format_money(Cents value);
// Always two decimals: "5.00", "-0.50" (transfer amounts, rule keys such as "/转账-5.00").
std::string format_money_two_decimals(Cents value);

// A transfer amount as transfer rules are keyed and transfers recorded: ".00" appended when the
// text holds no "."; "0" appended when exactly one character follows its last "."; otherwise
// unchanged ("5" -> "5.00", "5.5" -> "5.50", "5.55" and "5.555" stay).
std::string normalise_amount(std::string_view amount);

// True for amounts within +-kMaxCents.
constexpr bool money_in_range(Cents value) {
    return value >= -kMaxCents && value <= kMaxCents;
}

// value * numerator / denominator, rounded half away from zero (prices times a discount factor
// in hundredths: apply_ratio(price, 85, 100)), exact for every int64 numerator and denominator
// (value is first limited to +-kMaxCents). A result beyond +-kMaxCents saturates at it. A
// denominator that is not positive gives 0.
Cents apply_ratio(Cents value, std::int64_t numerator, std::int64_t denominator);

}  // namespace money
