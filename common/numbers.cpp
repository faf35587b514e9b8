// Number texts: a small scanner that reads blanks, a sign, digits and a decimal point in their
// ASCII and full-width (GBK A3xx) forms, and a writer that lays out a rounded value in plain
// decimal notation. No locale and no C runtime formatting are involved, so both builds give the
// same texts.
#include "common/numbers.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <system_error>

#include "common/gbk_text.h"

namespace numbers {
namespace {

// Full-width forms are two bytes: A3 followed by the ASCII code + 0x80 (０ = A3 B0, ＋ = A3 AB,
// － = A3 AD, ． = A3 AE). The ideographic blank is A1 A1.
struct Scanner {
    std::string_view text;
    std::size_t pos = 0;

    // The ASCII form of the character at pos for the characters the scanner knows, else 0.
    // `length` receives the character's byte length.
    char peek(std::size_t& length) const {
        if (pos >= text.size()) {
            length = 0;
            return 0;
        }
        length = gbk::char_length(text, pos);
        const auto first = static_cast<unsigned char>(text[pos]);
        if (length == 1) {
            return static_cast<char>(first);
        }
        const auto second = static_cast<unsigned char>(text[pos + 1]);
        if (first == 0xA3 && second >= 0xA1 && second <= 0xFE) {
            return static_cast<char>(second - 0x80);
        }
        if (first == 0xA1 && second == 0xA1) {
            return ' ';
        }
        return 0;
    }

    static bool is_blank(char c) {
        return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
    }

    void skip_blanks() {
        std::size_t length = 0;
        while (is_blank(peek(length))) {
            pos += length;
        }
    }

    // Consumes a sign when there is one; true for a minus.
    bool read_sign() {
        std::size_t length = 0;
        const char c = peek(length);
        if (c == '+' || c == '-') {
            pos += length;
            return c == '-';
        }
        return false;
    }

    // Appends the ASCII digits of a run of digits to `out`.
    void read_digits(std::string& out) {
        std::size_t length = 0;
        for (char c = peek(length); c >= '0' && c <= '9'; c = peek(length)) {
            out.push_back(c);
            pos += length;
        }
    }

    bool read_point() {
        std::size_t length = 0;
        if (peek(length) == '.') {
            pos += length;
            return true;
        }
        return false;
    }
};

// Lays out `digits` (significant digits, the first not 0) times 10^(exponent - digits + 1),
// exponent being the power of ten of the first digit, in plain notation.
std::string plain_notation(bool negative, std::string digits, int exponent) {
    while (digits.size() > 1 && digits.back() == '0') {
        digits.pop_back();
    }
    std::string out;
    if (negative) {
        out.push_back('-');
    }
    const int count = static_cast<int>(digits.size());
    if (exponent < 0) {
        out += "0.";
        out.append(static_cast<std::size_t>(-exponent - 1), '0');
        out += digits;
    } else if (exponent + 1 >= count) {
        out += digits;
        out.append(static_cast<std::size_t>(exponent + 1 - count), '0');
    } else {
        out.append(digits, 0, static_cast<std::size_t>(exponent + 1));
        out.push_back('.');
        out.append(digits, static_cast<std::size_t>(exponent + 1));
    }
    return out;
}

// Shortest text of at most `significant` digits: the value rounded to that many significant
// digits (to_chars rounds the exact binary value), trailing zeros dropped.
template <typename Float>
std::string format_with(Float value, int significant) {
    if (std::isnan(value)) {
        return "nan";
    }
    if (std::isinf(value)) {
        return value < 0 ? "-inf" : "inf";
    }
    if (value == 0) {
        return "0";  // also for -0
    }
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value,
                                      std::chars_format::scientific, significant - 1);
    const std::string_view text(buffer, static_cast<std::size_t>(result.ptr - buffer));
    // text: [-]d[.ddd]e(+|-)xx
    const std::size_t e = text.find('e');
    const bool negative = text.front() == '-';
    std::string digits;
    for (char c : text.substr(0, e)) {
        if (c >= '0' && c <= '9') {
            digits.push_back(c);
        }
    }
    const int exponent = std::atoi(std::string(text.substr(e + 1)).c_str());
    return plain_notation(negative, std::move(digits), exponent);
}

}  // namespace

LeadingNumber scan_leading_number(std::string_view text) {
    Scanner scan{text};
    LeadingNumber number;
    scan.skip_blanks();
    number.negative = scan.read_sign();
    scan.read_digits(number.whole);
    if (scan.read_point()) {
        number.point = true;
        scan.read_digits(number.fraction);
    }
    return number;
}

std::int32_t to_int(std::string_view text) {
    const LeadingNumber number = scan_leading_number(text);
    constexpr std::int64_t kMax = std::numeric_limits<std::int32_t>::max();
    const std::int64_t limit = number.negative ? kMax + 1 : kMax;
    std::int64_t value = 0;
    for (char c : number.whole) {
        value = value * 10 + (c - '0');
        if (value >= limit) {
            value = limit;
            break;
        }
    }
    return static_cast<std::int32_t>(number.negative ? -value : value);
}

double to_number(std::string_view text) {
    const LeadingNumber number = scan_leading_number(text);
    if (number.whole.empty() && number.fraction.empty()) {
        return 0.0;
    }
    std::string ascii = number.whole;
    if (number.point) {
        ascii.push_back('.');
        ascii += number.fraction;
    }
    double value = 0.0;
    const auto result = std::from_chars(ascii.data(), ascii.data() + ascii.size(), value);
    if (result.ec == std::errc::result_out_of_range) {
        // Hundreds of digits: a whole part beyond the range saturates, a fraction too small to
        // hold becomes 0.
        const bool huge = number.whole.find_first_not_of('0') != std::string::npos;
        value = huge ? std::numeric_limits<double>::max() : 0.0;
    } else if (result.ec != std::errc()) {
        return 0.0;
    }
    if (value == 0.0) {
        return 0.0;
    }
    return number.negative ? -value : value;
}

std::string format_number(double value) {
    return format_with(value, 13);
}

std::string format_single(float value) {
    return format_with(value, 6);
}

}  // namespace numbers
