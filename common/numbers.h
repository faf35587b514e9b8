// The number conversions of the stored texts, the same in both builds.
// to_int: the leading whole number of the text after optional blanks and a sign; full-width
//   digits (０..９, GBK A3 B0..A3 B9) and a full-width sign count like ASCII ones; 0 when there is
//   none; saturates at the 32-bit range.
// to_number: the leading decimal number (blanks, sign, digits, one decimal point, full-width
//   forms counting as ASCII); 0 when there is none.
// scan_leading_number: the leading number those readers take, as ASCII digits (the money reader
//   of common/money.h uses it too, so that every number text is read by one scanner).
// format_number: a 64-bit value as the shortest text of at most 13 significant digits, without
//   trailing zeros or a trailing point ("105.5", "100", "-2.5", "0"); format_single: the same
//   with at most 6 significant digits (32-bit values).
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace numbers {

// The leading number of a text: optional blanks (the ideographic blank included), a sign, digits,
// a decimal point and more digits, full-width forms counting as ASCII ones.
struct LeadingNumber {
    bool negative = false;
    std::string whole;     // the ASCII digits before the point ("" when none)
    bool point = false;    // a decimal point follows them
    std::string fraction;  // the ASCII digits after the point ("" when none)
};
LeadingNumber scan_leading_number(std::string_view text);

std::int32_t to_int(std::string_view text);
double to_number(std::string_view text);
std::string format_number(double value);
std::string format_single(float value);

}  // namespace numbers
