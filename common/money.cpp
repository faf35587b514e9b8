// Money in whole cents: an exact decimal reader (the digits come from the number scanner of
// common/numbers.h) and writer over integers.
#include "common/money.h"

#include <cstdint>

#include "common/gbk_text.h"
#include "common/numbers.h"
#include "common/text_helpers.h"

namespace money {
namespace {

std::int64_t power_of_ten(int exponent) {
    std::int64_t value = 1;
    for (int i = 0; i < exponent; ++i) {
        value *= 10;
    }
    return value;
}

// a * b = q * d + r with r < d, for a < d (so that q < b fits in 64 bits): the 128-bit product
// divided by long division, bit by bit (both builds; the 32-bit one has no 128-bit integers).
void mul_div(std::uint64_t a, std::uint64_t b, std::uint64_t d, std::uint64_t& q,
             std::uint64_t& r) {
    if (a == 0 || b <= UINT64_MAX / a) {
        q = a * b / d;
        r = a * b % d;
        return;
    }
    // The product as hi:lo from 32-bit halves.
    const std::uint64_t a_lo = a & 0xFFFFFFFFu;
    const std::uint64_t a_hi = a >> 32;
    const std::uint64_t b_lo = b & 0xFFFFFFFFu;
    const std::uint64_t b_hi = b >> 32;
    const std::uint64_t ll = a_lo * b_lo;
    const std::uint64_t lh = a_lo * b_hi;
    const std::uint64_t hl = a_hi * b_lo;
    const std::uint64_t hh = a_hi * b_hi;
    const std::uint64_t mid = (ll >> 32) + (lh & 0xFFFFFFFFu) + (hl & 0xFFFFFFFFu);
    const std::uint64_t lo = (mid << 32) | (ll & 0xFFFFFFFFu);
    const std::uint64_t hi = hh + (lh >> 32) + (hl >> 32) + (mid >> 32);
    // hi < d because a < d; shift the 128 bits through the remainder.
    std::uint64_t rem = hi;
    std::uint64_t quo = 0;
    for (int bit = 63; bit >= 0; --bit) {
        const bool carry = (rem >> 63) != 0;
        rem = (rem << 1) | ((lo >> bit) & 1u);
        quo <<= 1;
        if (carry || rem >= d) {
            rem -= d;
            quo |= 1u;
        }
    }
    q = quo;
    r = rem;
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
    // Saturates at the first digit that takes the whole part past the limit, before it could
    // overflow (a 20-digit whole part with unit 1).
    const std::int64_t max_whole = limit / unit;
    std::int64_t whole = 0;
    for (const char c : number.whole) {
        const int digit = c - '0';
        if (whole > (max_whole - digit) / 10) {
            return negative ? -limit : limit;
        }
        whole = whole * 10 + digit;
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
    // Magnitudes as unsigned numbers (-INT64_MIN has no int64 value).
    const std::uint64_t a =
        value < 0 ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
    const std::uint64_t n = numerator < 0 ? 0 - static_cast<std::uint64_t>(numerator)
                                          : static_cast<std::uint64_t>(numerator);
    const auto d = static_cast<std::uint64_t>(denominator);
    const auto max = static_cast<std::uint64_t>(kMaxCents);
    const auto saturated = [&] { return negative ? -kMaxCents : kMaxCents; };
    // a * n / d = quotient * n + remainder * n / d.
    const std::uint64_t quotient = a / d;
    const std::uint64_t remainder = a % d;
    if (n != 0 && quotient > max / n) {
        return saturated();
    }
    // remainder * n / d exactly (remainder * n may pass 64 bits: remainder < d and n are any
    // int64 magnitudes), with the remainder of that division for the rounding.
    std::uint64_t part_quotient = 0;
    std::uint64_t part_remainder = 0;
    mul_div(remainder, n, d, part_quotient, part_remainder);
    // quotient * n <= max and part_quotient < n <= 2^63: the sum fits in 64 unsigned bits.
    std::uint64_t result = quotient * n + part_quotient;
    if (part_remainder >= d - part_remainder) {  // 2 * part_remainder >= d, without overflow
        ++result;
    }
    if (result > max) {
        return saturated();
    }
    const auto magnitude = static_cast<Cents>(result);
    return negative ? -magnitude : magnitude;
}

std::string normalise_amount(std::string_view amount) {
    std::string text(amount);
    if (!gbk::contains(text, ".")) {
        return text + ".00";
    }
    const std::string after = helpers::text_after_last(text, ".");
    const bool one_character = !after.empty() && gbk::char_length(after, 0) == after.size();
    if (one_character) {
        text += "0";
    }
    return text;
}

}  // namespace money
