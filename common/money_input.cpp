// The typed-money rule: a strict scan of the text, then the bound.
#include "common/money_input.h"

namespace money_input {
namespace {

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

}  // namespace

// Digits are scanned in full even after the whole part is too large, so a text with a bad shape is
// always reported as not_money before too_large. For example, "100000000.01" has whole part 10^8,
// which is not over the limit, but its 10000000001 cents are.
helpers::Result<std::int64_t, TypedMoneyError> parse_typed_money(std::string_view text, Zero zero) {
    std::size_t pos = 0;
    std::int64_t whole = 0;
    bool too_large = false;
    while (pos < text.size() && is_digit(text[pos])) {
        // Checking before multiplying keeps whole at or below 10^8 before each step, so whole * 10
        // + 9 cannot overflow.
        if (whole > kMaxTypedCents / 100) {
            too_large = true;  // keep scanning: a malformed tail is still "not money"
        } else {
            whole = whole * 10 + (text[pos] - '0');
        }
        ++pos;
    }
    const std::size_t whole_digits = pos;
    // An empty text, or one that starts with ".", has no whole digits. "0" and "0.5" pass, while
    // "05" is refused.
    if (whole_digits == 0 || (whole_digits > 1 && text[0] == '0')) {
        return helpers::fail(TypedMoneyError::not_money);
    }
    std::int64_t fraction = 0;
    if (pos < text.size()) {
        if (text[pos] != '.') {
            return helpers::fail(TypedMoneyError::not_money);
        }
        ++pos;
        const std::size_t first_decimal = pos;
        while (pos < text.size() && is_digit(text[pos])) {
            ++pos;
        }
        const std::size_t decimals = pos - first_decimal;
        // This refuses "10.", "10.505" and any byte after the decimals.
        if (pos != text.size() || decimals == 0 || decimals > 2) {
            return helpers::fail(TypedMoneyError::not_money);
        }
        // A single decimal means tens of cents: "10.5" gives 50.
        fraction = (text[first_decimal] - '0') * 10;
        if (decimals == 2) {
            fraction += text[first_decimal + 1] - '0';
        }
    }
    if (too_large || whole > kMaxTypedCents / 100) {
        return helpers::fail(TypedMoneyError::too_large);
    }
    const std::int64_t cents = whole * 100 + fraction;
    if (cents > kMaxTypedCents) {
        return helpers::fail(TypedMoneyError::too_large);
    }
    // Zero is checked last, so "0.00" in a field that refuses zero reports zero and not another
    // error.
    if (cents == 0 && zero == Zero::refused) {
        return helpers::fail(TypedMoneyError::zero);
    }
    return cents;
}

bool is_typed_money(std::string_view text, Zero zero) {
    return parse_typed_money(text, zero).ok();
}

std::string refusal_text(TypedMoneyError error) {
    switch (error) {
        case TypedMoneyError::too_large:
            return "金额过大：最多100000000元";
        case TypedMoneyError::zero:
            return "金额必须大于0";
        case TypedMoneyError::not_money:
            break;
    }
    // not_money, and any value outside the enum, fall through to the format message.
    return "金额格式错误：只能填写数字，最多两位小数（如10或10.50），不带单位、符号和空格";
}

}  // namespace money_input
