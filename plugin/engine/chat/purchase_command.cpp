// The purchase command split by its keywords: a linear scan for plain keywords, the patterns
// (under the regex budget) for any other.
#include "plugin/engine/chat/purchase_command.h"

#include <cstdint>
#include <string>

#include "common/gbk_text.h"
#include "common/regex_matcher.h"
#include "platform/regex/regex_engine.h"

namespace engine {

namespace {

namespace rx = platform::regex;

constexpr std::size_t npos = std::string_view::npos;

// "[+,\s]" with the ASCII "\s" of the pattern dialect (tab, LF, VT, FF, CR, space). None of
// these bytes can be the second byte of a double-byte character.
bool is_separator(char c) {
    return c == '+' || c == ',' || c == ' ' || (c >= '\t' && c <= '\r');
}

bool is_line_break(char c) {
    return c == '\r' || c == '\n';
}

char fold(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// Where ".*" from `from` stops: the first CR or LF at or after it, or the end.
std::size_t line_end(std::string_view text, std::size_t from) {
    const std::size_t end = text.find_first_of("\r\n", from);
    return end == npos ? text.size() : end;
}

// True when the plain keyword `keyword` is found at the character boundary `pos` of `text`,
// character for character (ASCII letters in any case).
bool found_at(std::string_view text, std::size_t pos, std::string_view keyword) {
    std::size_t i = 0;
    std::size_t j = pos;
    while (i < keyword.size()) {
        if (j >= text.size()) {
            return false;
        }
        const std::size_t length = gbk::char_length(keyword, i);
        if (gbk::char_length(text, j) != length) {
            return false;
        }
        if (length == 1) {
            if (fold(keyword[i]) != fold(text[j])) {
                return false;
            }
        } else if (keyword[i] != text[j] || keyword[i + 1] != text[j + 1]) {
            return false;
        }
        i += length;
        j += length;
    }
    return true;
}

// The last character boundary in [from, end) where `keyword` is found; npos when none.
// `from` is a character boundary.
std::size_t last_found(std::string_view text, std::string_view keyword, std::size_t from,
                       std::size_t end) {
    std::size_t last = npos;
    for (std::size_t pos = from; pos < end; pos += gbk::char_length(text, pos)) {
        if (found_at(text, pos, keyword)) {
            last = pos;
        }
    }
    return last;
}

// After a keyword ending at `pos`: "[+,\s]?" takes one separator when there is one.
std::size_t after_separator(std::string_view text, std::size_t pos) {
    return pos < text.size() && is_separator(text[pos]) ? pos + 1 : pos;
}

std::optional<PurchaseCommand> split_with_quantity(std::string_view text, std::string_view purchase,
                                                   std::string_view quantity) {
    // The last quantity keyword of the line being looked at: the product's ".*" is greedy, so
    // of all the places the quantity keyword is found on the product's line, the last one wins.
    // Lines are met in order, so one line is searched once.
    std::size_t cached_end = npos;
    std::size_t cached_last = npos;
    for (std::size_t start = 0; start < text.size(); start += gbk::char_length(text, start)) {
        if (!found_at(text, start, purchase)) {
            continue;
        }
        const std::size_t keyword_end = start + purchase.size();
        const std::size_t product = after_separator(text, keyword_end);
        // Starts only grow, so the line end found for an earlier start holds until passed.
        const std::size_t end =
            cached_end != npos && product <= cached_end ? cached_end : line_end(text, product);
        if (end != cached_end) {
            cached_end = end;
            cached_last = last_found(text, quantity, product, end);
        }
        std::size_t product_end = npos;
        std::size_t product_start = product;
        if (cached_last != npos && cached_last >= product) {
            product_end = cached_last;
        } else if (product != keyword_end && !is_line_break(text[keyword_end]) &&
                   found_at(text, keyword_end, quantity)) {
            // The separator given back: the quantity keyword may start with it.
            product_start = keyword_end;
            product_end = keyword_end;
        }
        if (product_end == npos) {
            continue;  // the pattern fails at this start: the next one is tried
        }
        const std::size_t number = after_separator(text, product_end + quantity.size());
        PurchaseCommand command;
        command.product.assign(text.substr(product_start, product_end - product_start));
        command.quantity.assign(text.substr(number, line_end(text, number) - number));
        command.with_quantity = true;
        return command;
    }
    return std::nullopt;
}

std::optional<PurchaseCommand> split_without_quantity(std::string_view text,
                                                      std::string_view purchase) {
    for (std::size_t start = 0; start < text.size(); start += gbk::char_length(text, start)) {
        if (found_at(text, start, purchase)) {
            const std::size_t product = after_separator(text, start + purchase.size());
            PurchaseCommand command;
            command.product.assign(text.substr(product, line_end(text, product) - product));
            return command;
        }
    }
    return std::nullopt;
}

std::optional<PurchaseCommand> pattern_with_quantity(std::string_view text,
                                                     std::string_view purchase,
                                                     std::string_view quantity) {
    helpers::RegexMatcher matcher;
    const std::string pattern =
        std::string(purchase) + "[+,\\s]?(.*)" + std::string(quantity) + "[+,\\s]?(.*)";
    if (!matcher.create(pattern, text) || matcher.match_count() < 1) {
        return std::nullopt;
    }
    PurchaseCommand command;
    command.product = matcher.submatch_text(1, 1);
    command.quantity = matcher.submatch_text(1, 2);
    command.with_quantity = true;
    return command;
}

std::optional<PurchaseCommand> pattern_without_quantity(std::string_view text,
                                                        std::string_view purchase) {
    helpers::RegexMatcher matcher;
    if (!matcher.create(std::string(purchase) + "[+,\\s]?(.*)", text) ||
        matcher.match_count() < 1) {
        return std::nullopt;
    }
    PurchaseCommand command;
    command.product = matcher.submatch_text(1, 1);
    return command;
}

// The one code point of a native text, or nothing when it holds another number of them.
std::optional<std::uint32_t> only_code_point(rx::NativeView text) {
    if (text.empty() || rx::code_point_units(text, 0) != text.size()) {
        return std::nullopt;
    }
    auto unit = [&](std::size_t i) {
        return static_cast<std::uint32_t>(
            static_cast<std::make_unsigned_t<rx::NativeChar>>(text[i]));
    };
    if constexpr (sizeof(rx::NativeChar) == 2) {
        if (text.size() == 2) {
            return 0x10000 + ((unit(0) - 0xD800) << 10) + (unit(1) - 0xDC00);
        }
        return unit(0);
    } else {
        switch (text.size()) {
            case 1:
                return unit(0);
            case 2:
                return ((unit(0) & 0x1F) << 6) | (unit(1) & 0x3F);
            case 3:
                return ((unit(0) & 0x0F) << 12) | ((unit(1) & 0x3F) << 6) | (unit(2) & 0x3F);
            default:
                return ((unit(0) & 0x07) << 18) | ((unit(1) & 0x3F) << 12) |
                       ((unit(2) & 0x3F) << 6) | (unit(3) & 0x3F);
        }
    }
}

}  // namespace

std::optional<std::string> typed_whole_number(std::string_view typed) {
    const std::string_view text = gbk::trim_typed_blanks(typed);
    if (text.empty()) {
        return std::nullopt;
    }
    std::string digits;
    for (std::size_t pos = 0; pos < text.size();) {
        const std::size_t length = gbk::char_length(text, pos);
        char digit = 0;
        if (length == 1) {
            digit = text[pos];
        } else if (length == 2 && text[pos] == '\xA3') {
            // Full-width digits: A3 B0 .. A3 B9.
            digit = static_cast<char>(static_cast<unsigned char>(text[pos + 1]) - 0x80);
        }
        if (digit < '0' || digit > '9') {
            return std::nullopt;
        }
        if (!(digits.empty() && digit == '0')) {
            digits.push_back(digit);
        }
        pos += length;
    }
    return digits.empty() ? std::string("0") : digits;
}

bool is_plain_keyword(std::string_view keyword) {
    if (keyword.empty()) {
        return false;
    }
    for (std::size_t pos = 0; pos < keyword.size();) {
        const std::size_t length = gbk::char_length(keyword, pos);
        const std::string_view character = keyword.substr(pos, length);
        pos += length;
        if (length == 1) {
            const char c = character[0];
            if (c < 0x20 || c > 0x7E || std::string_view("\\^$.|?*+()[]{}").find(c) != npos) {
                return false;
            }
            continue;
        }
        const rx::NativeString native = rx::from_gbk(character);
        const std::optional<std::uint32_t> cp = only_code_point(native);
        if (!cp || !rx::is_caseless(*cp) || *cp == 0xFFFD || rx::to_gbk(native) != character) {
            return false;
        }
    }
    return true;
}

std::optional<PurchaseCommand> split_purchase_command(std::string_view text,
                                                      std::string_view purchase_keyword,
                                                      std::string_view quantity_keyword) {
    if (purchase_keyword.empty()) {
        return std::nullopt;
    }
    const bool plain_purchase = is_plain_keyword(purchase_keyword);
    if (!quantity_keyword.empty()) {
        const auto command = plain_purchase && is_plain_keyword(quantity_keyword)
                                 ? split_with_quantity(text, purchase_keyword, quantity_keyword)
                                 : pattern_with_quantity(text, purchase_keyword, quantity_keyword);
        if (command) {
            return command;
        }
    }
    return plain_purchase ? split_without_quantity(text, purchase_keyword)
                          : pattern_without_quantity(text, purchase_keyword);
}

std::optional<PurchaseCommand> split_purchase_command_by_pattern(
    std::string_view text, std::string_view purchase_keyword, std::string_view quantity_keyword) {
    if (purchase_keyword.empty()) {
        return std::nullopt;
    }
    if (!quantity_keyword.empty()) {
        if (auto command = pattern_with_quantity(text, purchase_keyword, quantity_keyword)) {
            return command;
        }
    }
    return pattern_without_quantity(text, purchase_keyword);
}

}  // namespace engine
