// Money in whole cents: an exact decimal reader (the digits come from the number scanner of
// common/numbers.h) and writer over integers.
#include "plugin/engine/money.h"

#include "common/numbers.h"

namespace engine {
namespace {

std::int64_t power_of_ten(int exponent) {
    std::int64_t value = 1;
    for (int i = 0; i < exponent; ++i) {
        value *= 10;
    }
    return value;
}

}  // namespace

std::int64_t parse_scaled(std::string_view text, int decimals) {
    if (decimals < 0) {
        decimals = 0;
    }
    if (decimals > 6) {
        decimals = 6;
    }
    const std::int64_t unit = power_of_ten(decimals);
    const std::int64_t limit = kMaxCents;  // the same bound for every scale
    const numbers::LeadingNumber number = numbers::scan_leading_number(text);
    const bool negative = number.negative;
    std::int64_t whole = 0;
    for (const char c : number.whole) {
        whole = whole * 10 + (c - '0');
        if (whole > limit / unit) {
            return negative ? -limit : limit;
        }
    }
    std::int64_t fraction = 0;  // the first `decimals` digits after the point
    int fraction_digits = 0;
    bool round_up = false;  // the first digit beyond them is 5 or more
    for (const char c : number.fraction) {
        if (fraction_digits < decimals) {
            fraction = fraction * 10 + (c - '0');
        } else if (fraction_digits == decimals) {
            round_up = c >= '5';
            break;
        }
        ++fraction_digits;
    }
    for (int i = fraction_digits; i < decimals; ++i) {
        fraction *= 10;
    }
    std::int64_t value = whole * unit + fraction + (round_up ? 1 : 0);
    if (value > limit) {
        value = limit;
    }
    return negative ? -value : value;
}

Cents parse_money(std::string_view text) {
    return parse_scaled(text, 2);
}

std::string format_money_two_decimals(Cents value) {
    const bool negative = value < 0;
    const std::uint64_t magnitude =
        negative ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
    std::string out = negative ? "-" : "";
    out += std::to_string(magnitude / 100);
    out.push_back('.');
    const auto cents = static_cast<unsigned>(magnitude % 100);
    out.push_back(static_cast<char>('0' + cents / 10));
    out.push_back(static_cast<char>('0' + cents % 10));
    return out;
}

std::string format_money(Cents value) {
    std::string out = format_money_two_decimals(value);
    // Drop trailing zeros of the decimals, then a bare point (the point is always there).
    while (out.back() == '0') {
        out.pop_back();
    }
    if (out.back() == '.') {
        out.pop_back();
    }
    return out;
}

Cents apply_ratio(Cents value, std::int64_t numerator, std::int64_t denominator) {
    if (denominator <= 0) {
        return 0;
    }
    if (!money_in_range(value)) {
        value = value < 0 ? -kMaxCents : kMaxCents;
    }
    const bool negative = (value < 0) != (numerator < 0);
    const std::int64_t a = value < 0 ? -value : value;
    const std::int64_t n = numerator < 0 ? -numerator : numerator;
    const std::int64_t quotient = a / denominator;
    const std::int64_t remainder = a % denominator;
    if (n != 0 && quotient > kMaxCents / n) {
        return negative ? -kMaxCents : kMaxCents;
    }
    // remainder * n stays small for the ratios in use (hundredths, tenths).
    const std::int64_t part = remainder * n;
    std::int64_t result = quotient * n + part / denominator;
    if (2 * (part % denominator) >= denominator) {
        ++result;
    }
    if (result > kMaxCents) {
        result = kMaxCents;
    }
    return negative ? -result : result;
}

}  // namespace engine
