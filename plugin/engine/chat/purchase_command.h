// The purchase command of a chat text, split by the purchase and quantity keywords ("购买",
// "数量" by default). The command is defined by the two patterns the engine has always used,
// tried in this order, each for its first match (case-insensitive, multiline):
//   <purchase>[+,\s]?(.*)<quantity>[+,\s]?(.*)   product = group 1, quantity = group 2
//   <purchase>[+,\s]?(.*)                        product = group 1, quantity 1
// So: the keyword, then at most one of "+", "," or an ASCII space character (which may be the
// CR or LF that ends the line), then the product up to the last quantity keyword of its line
// (".*" is greedy and stops at CR and LF), then again at most one separator and the quantity up
// to the end of its line.
//
// For plain keywords (see is_plain_keyword) the split is a linear scan that gives exactly what
// the patterns give: keywords compared at GBK character boundaries (a trail byte that looks
// like ASCII is never taken for a letter), ASCII letters in any case. Any other keyword (one
// holding a regular-expression character, say) goes through the patterns, under the regex
// adapter's search budget: a search that spends it counts as no match.
#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace engine {

struct PurchaseCommand {
    std::string product;         // GBK bytes of the text, exactly
    std::string quantity;        // the quantity text (with_quantity only)
    bool with_quantity = false;  // the two-keyword form matched
};

// The command in `text`; nothing when the text holds no purchase (or the purchase keyword is
// empty). An empty quantity keyword leaves only the one-keyword form.
std::optional<PurchaseCommand> split_purchase_command(std::string_view text,
                                                      std::string_view purchase_keyword,
                                                      std::string_view quantity_keyword);

// The same through the two patterns (helpers::RegexMatcher), always: the reference the linear
// split is tested against.
std::optional<PurchaseCommand> split_purchase_command_by_pattern(std::string_view text,
                                                                 std::string_view purchase_keyword,
                                                                 std::string_view quantity_keyword);

// The product number a typed product text gives as a whole number: the text without the blanks
// typed around it (gbk::trim_typed_blanks: ASCII spaces, tabs, the full-width blank), which must
// then be digits only (ASCII or full-width, ０..９), in decimal without leading zeros ("0" for
// zeros only). Nothing for any other text. The digits are never converted to a machine integer,
// so a number of any length stays the number typed (it names no product) and never wraps to a
// smaller one.
std::optional<std::string> typed_whole_number(std::string_view typed);

// True when `keyword` is a non-empty GBK text of characters that match only themselves in a
// case-insensitive pattern (ASCII letters match their other case): printable ASCII other than
// \ ^ $ . | ? * + ( ) [ ] { }, and double-byte characters that convert to one code point
// without a case (CJK characters and punctuation among others, see
// platform::regex::is_caseless) and convert back to the same bytes.
bool is_plain_keyword(std::string_view keyword);

}  // namespace engine
