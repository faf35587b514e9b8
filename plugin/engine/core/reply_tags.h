// The reply-tag grammar: the bracketed instructions an answer template may hold, in one table, the
// one parser that finds them and the one writer of each. Used by reply composition, the chat
// dispatcher and transfers, the stores that write or renumber rules, and the settings window's
// template tools and wizards: no other file spells a tag.
// Tags (letters in any case; the value runs to the first "]" on its line):
//   [$img=path]   picture: the answer is that one picture
//   [$rmb=price]  charge: the price is taken from the balance
//   [$sec=N]      use limit: the command serves an account at most N times
//   [$key=n]      one code of product n
//   [$key=n=m]    m codes of product n (n and m digits only)
// Variables ([$时间] and the others below) are plain texts replaced by their value.
// Only the first tag of each kind in a text is served. Texts are GBK: a "[" or "]" that is the
// second byte of a double-byte character is no bracket. The parser changes nothing and reads no
// store; whether the codes asked for are in stock is code_tags_in_stock (reply.h). The writers
// put a value in as given: what a value may hold is the caller's check (typed money for a charge,
// digits for the code tags), so that a tag written is one the parser reads back.
#pragma once
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace engine {

enum class TagKind { picture, charge, use_limit, one_code, codes };

struct TagForm {
    TagKind kind;
    std::string_view opening;  // every match starts with it (ASCII case folded)
    std::string_view pattern;  // RegexMatcher defaults: case-insensitive, multiline
};

inline constexpr TagForm kReplyTags[] = {
    {TagKind::picture, "[$img=", R"(\[\$img=(.*?)\])"},
    {TagKind::charge, "[$rmb=", R"(\[\$rmb=(.*?)\])"},
    {TagKind::use_limit, "[$sec=", R"(\[\$sec=(.*?)\])"},
    {TagKind::one_code, "[$key=", R"(\[\$key=(\d+)\])"},
    {TagKind::codes, "[$key=", R"(\[\$key=(\d+)=(\d+)\])"},
};

// Variables: replaced by their value wherever they stand (exact bytes, letter case kept).
inline constexpr std::string_view kProductListVariable = "[$卡密列表]";
inline constexpr std::string_view kTimeVariable = "[$时间]";
inline constexpr std::string_view kBalanceVariable = "[$余额]";
inline constexpr std::string_view kSpentVariable = "[$消费]";
inline constexpr std::string_view kLevelVariable = "[$代理]";
inline constexpr std::string_view kLevelListVariable = "[$代理列表]";
inline constexpr std::string_view kAccountVariable = "[$微信号]";

// One found tag: its whole text as it stands in the text, its value (path, price, limit or
// product number) and, for [$key=n=m], the quantity m ("" for the other kinds).
struct ReplyTag {
    std::string whole;
    std::string value;
    std::string quantity;
};

// The first tag of the kind in the text, or nothing (also when the search is over its budget).
std::optional<ReplyTag> first_tag(std::string_view text, TagKind kind);

// True when a charge tag's value is a price as stored tags have always held one: a decimal
// number that is not negative (ASCII digits with at most one point, at least one digit, blanks
// around it allowed: "5", "9.9", "5.555"). Stored tags are not held to the rule for typed money,
// so that every stored price that is a number keeps working; "abc", "-5" and "" are no price.
bool is_charge_price(std::string_view value);

// True when the text holds the opening of a code tag ("[$key=", any case), well formed or not.
bool mentions_code_tag(std::string_view text);

// True when the text holds the opening of a tag that gives something away, charges or counts
// ([$key= [$sec= [$rmb=), well formed or not: such a reply needs an account.
bool holds_service_tag(std::string_view text);

// Codes asked for per product number.
using CodeDemand = std::map<std::string, std::int64_t>;

// Adds what the served code tags of the text ask for (the first [$key=n] and the first
// [$key=n=m]) to `demand`, the quantities of one product summed.
void add_code_demand(std::string_view text, CodeDemand& demand);

// One code tag where it stands: the product number n (digits as written) begins at
// `number_offset` of the text.
struct CodeTagPlace {
    std::size_t number_offset = 0;
    std::string number;
};
// Every code tag of the text ([$key=n] and [$key=n=m], served or not), in text order. Empty when
// the search is over its budget, as the chat then serves none either.
std::vector<CodeTagPlace> code_tag_places(std::string_view text);

// Every tag of the kind in text order, served or not (only the first is served). Empty when the
// search is over its budget.
std::vector<ReplyTag> tags_of_kind(std::string_view text, TagKind kind);

// ---------------------------------------------------------------------------------------------
// Writing tags

// [$key=number]: one code of product `number`.
std::string code_tag(std::string_view number);
// [$key=number=quantity]: `quantity` codes of product `number`.
std::string codes_tag(std::string_view number, std::string_view quantity);
// [$sec=limit]: the command serves an account at most `limit` times.
std::string use_limit_tag(std::string_view limit);
// [$rmb=price]: `price` is taken from the balance at each reply.
std::string charge_tag(std::string_view price);
// [$img=path]: the answer is the picture at `path`.
std::string picture_tag(std::string_view path);

// The text with the first tag of the kind, and every other copy of that tag's exact text,
// replaced by `tag`; nothing when the text holds no tag of the kind (the caller then adds one).
std::optional<std::string> replace_first_tag(std::string_view text, TagKind kind,
                                             std::string_view tag);

}  // namespace engine
