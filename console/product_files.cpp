/*
 * Reads and writes product files, numbered "<n>.key" files whose INI sections 属性, 折扣 and 卡密 hold a
 * product's attributes, tier prices and codes, and keeps the product list file and the lexicon's
 * direct-issue entries in step with them. Single fields are addressed by a number from 1 to 8 that
 * maps to a section, a key and a default. Products are treated as numbered 1 to n without gaps:
 * rows are read for numbers 1 through the count of .key files found, delete_product closes the gap
 * by renaming, and claim_product_number creates the next free number. Base-price writes first
 * store the price and then move the direct-issue entry, holding an IniLock on the file while
 * several keys change.
 */
#include "console/product_files.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "common/file_helpers.h"
#include "common/gbk_text.h"
#include "common/ini_file.h"
#include "common/ini_helpers.h"
#include "common/money_input.h"
#include "console/console_text.h"
#include "platform/files.h"

namespace console {

namespace {

constexpr std::string_view kAttributes = "属性";
constexpr std::string_view kTiers = "折扣";
constexpr std::string_view kCodes = "卡密";
constexpr std::string_view kLists = "列表";
// walk still collects files at this depth but enters no deeper subfolder.
constexpr int kMaxDepth = 64;

// Where a numbered field is stored, and the value read when its key is absent.
struct FieldPlace {
    std::string_view section;
    std::string_view key;
    std::string_view default_value;
};

// Field numbers run from 1 to 8; any other number returns false and leaves place untouched. Field
// 2 is key "1" of 折扣, so the base price and tier 1 share one key. Example: field 3 gives 属性/数量
// with default "0".
bool field_place(int field, FieldPlace& place) {
    static constexpr std::array<FieldPlace, 8> kFields{{
        {kAttributes, "名称", "未命名"},
        {kTiers, "1", "0"},
        {kAttributes, "数量", "0"},
        {kAttributes, "已售", "0"},
        {kAttributes, "介绍", ""},
        {kAttributes, "卡密介绍", ""},
        {kAttributes, "阶梯价格", ""},
        {kAttributes, "阶梯列表", ""},
    }};
    if (field < 1 || field > static_cast<int>(kFields.size())) {
        return false;
    }
    place = kFields[static_cast<std::size_t>(field - 1)];
    return true;
}

// Collects *.key files depth-first, a folder's own files before its subfolders'. Names are
// appended to folder directly, so folder must end with a separator. An unlistable folder adds
// nothing.
void walk(const std::string& folder, int depth, std::vector<std::string>& found) {
    std::vector<platform::DirEntry> entries;
    if (!platform::list_directory(folder, entries)) {
        return;
    }
    for (const platform::DirEntry& entry : entries) {
        if (!entry.is_directory && helpers::wildcard_match(entry.name, "*.key")) {
            found.push_back(folder + entry.name);
        }
    }
    if (depth >= kMaxDepth) {
        return;
    }
    for (const platform::DirEntry& entry : entries) {
        if (entry.is_directory) {
            walk(folder + entry.name + "\\", depth + 1, found);
        }
    }
}

// Steps by GBK character length, so a double-byte character whose trail byte is 0x5C is not taken
// for a separator. Example: "a\b.key" gives 2.
std::size_t name_start(std::string_view path) {
    std::size_t start = 0;
    for (std::size_t i = 0; i < path.size(); i += gbk::char_length(path, i)) {
        if (path[i] == '\\' || path[i] == '/') {
            start = i + 1;
        }
    }
    return start;
}

// The integer a text begins with (digits after an optional sign), 0 when none.
int leading_int(std::string_view text) {
    std::size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    long long value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = value * 10 + (text[i] - '0');
        // Clamping at each step keeps long digit runs from overflowing; "99999999999" reads
        // 2147483647, "-" reads 0 and "12abc" reads 12.
        if (value > 2'147'483'647) {
            value = 2'147'483'647;
        }
    }
    return static_cast<int>(negative ? -value : value);
}

}  // namespace

// Accepts typed money only when it is above zero.
bool is_price(std::string_view text) {
    return money_input::is_typed_money(text, money_input::Zero::refused);
}

// The number is appended to the folder with no separator; number 3 gives folders.product +
// "3.key".
std::string product_path(const DataFolders& folders, int number) {
    return folders.product + std::to_string(number) + ".key";
}

std::string product_list_path(const DataFolders& folders) {
    return folders.config + "商品列表.ini";
}

// An unknown field number reads empty; an absent key reads the field's default, passed through the
// same token conversion.
std::string read_key_file_value(const std::string& path, int field) {
    FieldPlace place;
    if (!field_place(field, place)) {
        return {};
    }
    return console_token_to_break(ini::read(path, place.section, place.key, place.default_value));
}

std::string default_key_file_value(int field) {
    FieldPlace place;
    return field_place(field, place) ? std::string(place.default_value) : std::string();
}

// The base price is checked and stored as typed; every other field has its line breaks turned into
// the console token first. Either refusal writes nothing.
ConsoleResult write_key_file_value(const std::string& path, int field, std::string_view text) {
    FieldPlace place;
    if (!field_place(field, place)) {
        return helpers::fail(ConsoleError::key_refused);
    }
    if (field == kFieldBasePrice && !is_price(text)) {
        return helpers::fail(ConsoleError::price_refused);
    }
    const std::string value =
        field == kFieldBasePrice ? std::string(text) : console_break_to_token(text);
    return from_write(ini::write(path, place.section, place.key, value));
}

// A tier with no key reads "0".
std::string read_tier_price(const std::string& path, std::string_view quantity) {
    return console_token_to_break(ini::read(path, kTiers, quantity, "0"));
}

// The quantity goes through check_operator_key before the price is checked; either refusal writes
// nothing.
ConsoleResult write_tier_price(const std::string& path, std::string_view quantity,
                               std::string_view price) {
    if (ConsoleResult checked = check_operator_key(quantity); !checked) {
        return checked;
    }
    if (!is_price(price)) {
        return helpers::fail(ConsoleError::price_refused);
    }
    return from_write(ini::write(path, kTiers, quantity, price));
}

ConsoleResult delete_tier_price(const std::string& path, std::string_view quantity) {
    if (ConsoleResult checked = check_operator_key(quantity); !checked) {
        return checked;
    }
    // Compared in stored form, so no spelling of tier 1 can delete the base price.
    if (ini::stored_name(quantity) == "1") {
        return helpers::fail(ConsoleError::key_refused);
    }
    return from_write(ini::delete_ini_key(path, kTiers, quantity));
}

// Only the part after the last separator counts, so a dot in a folder name is ignored. Example:
// "C:\p\12.key" gives "12", or "12.key" with whole_name; a name without a dot is returned whole.
std::string file_stem(std::string_view path, bool whole_name) {
    const std::string_view name = path.substr(name_start(path));
    if (whole_name) {
        return std::string(name);
    }
    const std::size_t dot = gbk::rfind(name, ".");
    return std::string(dot == gbk::npos ? name : name.substr(0, dot));
}

// The extension keeps its dot (".key"); a name without a dot gives an empty string.
std::string file_extension(std::string_view path) {
    const std::string_view name = path.substr(name_start(path));
    const std::size_t dot = gbk::rfind(name, ".");
    return dot == gbk::npos ? std::string() : std::string(name.substr(dot));
}

// Includes .key files in subfolders of the product folder.
std::vector<std::string> find_product_files(const DataFolders& folders) {
    std::vector<std::string> found;
    walk(folders.product, 0, found);
    return found;
}

// Only the number of files found is used: rows are read from "1.key" through "<count>.key" in the
// product folder itself, whatever the found files are named.
std::vector<ProductRow> product_rows(const DataFolders& folders) {
    const std::size_t count = find_product_files(folders).size();
    std::vector<ProductRow> rows;
    rows.reserve(count);
    for (std::size_t n = 1; n <= count; ++n) {
        const std::string path = product_path(folders, static_cast<int>(n));
        rows.push_back({file_stem(path), read_key_file_value(path, kFieldName),
                        read_key_file_value(path, kFieldBasePrice),
                        read_key_file_value(path, kFieldCount)});
    }
    return rows;
}

// introductions must have at least as many entries as rows, since they are indexed together. A row
// reads "3:name\r\n价格：5\r\nintro\r\n----------\r\n".
std::string plain_product_list(const std::vector<ProductRow>& rows,
                               const std::vector<std::string>& introductions) {
    std::string text;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        text += rows[i].number + ":" + rows[i].name + "\r\n价格：" + rows[i].price + "\r\n" +
                introductions[i] + "\r\n----------\r\n";
    }
    return text;
}

// The same rows framed by box-drawing characters, closed by one bottom line after the last row.
std::string boxed_product_list(const std::vector<ProductRow>& rows,
                               const std::vector<std::string>& introductions) {
    std::string text = "┏━━━━━━━\r\n";
    for (std::size_t i = 0; i < rows.size(); ++i) {
        text += "┣ " + rows[i].number + ":" + rows[i].name + "\r\n┃ 价格：" + rows[i].price +
                "\r\n┃ 介绍：" + introductions[i] + "\r\n┃ \r\n";
    }
    text += "┗━━━━━━━";
    return text;
}

// Rebuilds rows, then writes the name-to-number mapping in 卡密 and the two list texts 列表1 and 列表2,
// all under one lock on the list file.
ConsoleResult refresh_product_list(const DataFolders& folders, std::vector<ProductRow>& rows) {
    rows = product_rows(folders);
    std::vector<std::string> introductions;
    introductions.reserve(rows.size());
    for (std::size_t n = 1; n <= rows.size(); ++n) {
        introductions.push_back(
            read_key_file_value(product_path(folders, static_cast<int>(n)), kFieldIntroduction));
    }
    const std::string list_path = product_list_path(folders);
    ini::IniLock lock(list_path);
    // The new mapping replaces the old one in one rewrite: a refused or failed write leaves the
    // old one whole.
    std::vector<ini::SectionEntry> names;
    names.reserve(rows.size());
    for (const ProductRow& row : rows) {
        // A name check_operator_key refuses is left out of the mapping but still appears in both
        // list texts.
        if (check_operator_key(row.name)) {
            names.push_back({row.name, row.number});
        }
    }
    ConsoleResult result = from_write(ini::replace_ini_section(list_path, kCodes, names));
    const std::string plain = encode_console_value(plain_product_list(rows, introductions));
    const std::string boxed = encode_console_value(boxed_product_list(rows, introductions));
    const ini::KeyValue lists[] = {{kLists, "列表1", plain}, {kLists, "列表2", boxed}};
    ConsoleResult written = from_write(ini::write_values(list_path, lists));
    // The lists are written even when the mapping failed; the mapping's failure is the one
    // reported.
    return result ? written : result;
}

// Example: count 5 and selected 2 remove 2.key and rename 3 to 2, 4 to 3 and 5 to 4. A selection
// outside 1..count returns {} without touching files.
ConsoleResult delete_product(const DataFolders& folders, int selected, int count,
                             std::vector<ProductRow>& rows) {
    if (selected < 1 || selected > count) {
        return {};
    }
    ConsoleResult result;
    if (!platform::remove_file(product_path(folders, selected))) {
        result = helpers::fail(ConsoleError::remove_failed);
    }
    for (int number = selected + 1; number <= count; ++number) {
        // Renaming goes on after a failure; only the first error is kept, a removal failure taking
        // precedence.
        if (!platform::rename_file_exclusive(product_path(folders, number),
                                             product_path(folders, number - 1)) &&
            result) {
            result = helpers::fail(ConsoleError::rename_failed);
        }
    }
    // A renamed file may match the size and time of the one its name had: parse anew.
    ini::clear_cache();
    ConsoleResult refreshed = refresh_product_list(folders, rows);
    return result ? refreshed : result;
}

// Tier 1 always comes first as "1件"; the other 折扣 keys follow in the order listed, each quantity
// taken from its leading digits. Example: key "10" gives {"10件", 10, "10"}.
std::vector<TierItem> tier_items(const std::string& path) {
    std::vector<TierItem> items{{"1件", 1, "1"}};
    for (std::string& key : list_section_keys(path, kTiers)) {
        if (key != "1") {
            const int quantity = leading_int(key);
            items.push_back({key + "件", quantity, key});
        }
    }
    return items;
}

// Accepts 1 to 9 digits without a leading zero, so the value fits in an int; "1" is refused
// because tier 1 is the base price. Example: "20" passes, "05" fails.
bool is_tier_quantity(std::string_view text) {
    if (text.empty() || text.size() > 9 || text[0] == '0') {
        return false;
    }
    for (const char c : text) {
        if (c < '0' || c > '9') {
            return false;
        }
    }
    return text != "1";
}

// The lock keeps 数量 and the codes it counts consistent. The count is clamped to 0..kMaxListedCodes
// and keys "1".."count" of 卡密 are read, missing ones as "".
std::vector<std::string> read_codes(const std::string& path) {
    ini::IniLock lock(path);
    long long count = leading_int(read_key_file_value(path, kFieldCount));
    count = std::clamp(count, 0LL, kMaxListedCodes);
    std::vector<std::string> keys;
    keys.reserve(static_cast<std::size_t>(count));
    for (long long i = 1; i <= count; ++i) {
        keys.push_back(std::to_string(i));
    }
    return ini::read_values(path, kCodes, keys, "");
}

// Price "5" gives "转账5元".
std::string direct_issue_keyword(std::string_view price) {
    return "转账" + std::string(price) + "元";
}

// Product 3 gives "$卡密3".
std::string direct_issue_reply(int number) {
    return "$卡密" + std::to_string(number);
}

// True only for a valid price whose keyword holds exactly this product's reply.
bool has_direct_issue(const DataFolders& folders, std::string_view price, int number) {
    return is_price(price) &&
           read_lexicon_reply(folders, direct_issue_keyword(price)) == direct_issue_reply(number);
}

// An empty reply counts as free; any other reply, including another product's, counts as taken.
bool direct_issue_taken(const DataFolders& folders, std::string_view price, int number) {
    const std::string held = read_lexicon_reply(folders, direct_issue_keyword(price));
    return !held.empty() && held != direct_issue_reply(number);
}

// Turning on fails with keyword_taken rather than overwrite another entry. Turning off deletes
// only this product's own entry and otherwise returns {} with nothing changed.
ConsoleResult set_direct_issue(const DataFolders& folders, std::string_view price, int number,
                               bool on) {
    if (!is_price(price)) {
        return helpers::fail(ConsoleError::price_refused);
    }
    if (on) {
        if (direct_issue_taken(folders, price, number)) {
            return helpers::fail(ConsoleError::keyword_taken);
        }
        return write_lexicon_entry(folders, direct_issue_keyword(price), direct_issue_reply(number),
                                   false);
    }
    if (!has_direct_issue(folders, price, number)) {
        return {};
    }
    return delete_lexicon_entry(folders, direct_issue_keyword(price));
}

namespace {

// Any quantity whose stored form is "1" is the base tier.
bool is_base_tier(std::string_view quantity) {
    return ini::stored_name(quantity) == "1";
}

// After the base price changed from `old_price` to `new_price`: the product's entry, when the
// old price had one, goes to the new price (written first, so that it is never missing). A new
// keyword that holds another entry is left alone, and the old one goes all the same.
ConsoleResult follow_base_price(const DataFolders& folders, int number, std::string_view old_price,
                                std::string_view new_price, bool had_entry) {
    // Without an entry, or with the price unchanged, there is nothing to move.
    if (!had_entry || old_price == new_price) {
        return {};
    }
    const ConsoleResult moved = set_direct_issue(folders, new_price, number, true);
    // keyword_taken is not fatal: the old keyword is still removed and keyword_taken is returned
    // so the caller can report the switch turned off.
    if (!moved && moved.error() != ConsoleError::keyword_taken) {
        return moved;
    }
    // When this removal fails its error is returned, and an entry already written under the new
    // keyword stays.
    if (ConsoleResult removed = delete_lexicon_entry(folders, direct_issue_keyword(old_price));
        !removed) {
        return removed;
    }
    return moved;
}

}  // namespace

// For the base tier the old price and whether it had an entry are read before the write, since the
// old keyword cannot be derived afterwards; a refused write returns before the lexicon is touched.
ConsoleResult write_product_price(const DataFolders& folders, int number, std::string_view quantity,
                                  std::string_view price) {
    const std::string path = product_path(folders, number);
    if (!is_base_tier(quantity)) {
        return write_tier_price(path, quantity, price);
    }
    const std::string old_price = read_tier_price(path, "1");
    const bool had_entry = has_direct_issue(folders, old_price, number);
    if (ConsoleResult written = write_tier_price(path, "1", price); !written) {
        return written;
    }
    return follow_base_price(folders, number, old_price, price, had_entry);
}

// Creation is exclusive, so an existing number fails and the next is tried. Example: 4 files found
// tries 5.key, then 6.key and so on for up to 1000 numbers; 0 means every attempt failed.
int claim_product_number(const DataFolders& folders) {
    constexpr int kTries = 1000;
    const int first = static_cast<int>(find_product_files(folders).size()) + 1;
    for (int number = first; number < first + kTries; ++number) {
        if (platform::create_file_exclusive(product_path(folders, number), "")) {
            return number;
        }
    }
    return 0;
}

// The name, and the price with its tier key when a price is given, are checked before anything is
// written. An empty price leaves every tier price as stored.
ConsoleResult save_product_fields(const DataFolders& folders, int number, const ProductSave& save) {
    if (ConsoleResult checked = check_operator_key(save.name); !checked) {
        return checked;
    }
    const bool with_price = !save.price.empty();
    if (with_price) {
        if (!is_price(save.price)) {
            return helpers::fail(ConsoleError::price_refused);
        }
        if (ConsoleResult checked = check_operator_key(save.price_key); !checked) {
            return checked;
        }
    }
    const std::string path = product_path(folders, number);
    const bool base = with_price && is_base_tier(save.price_key);
    std::string old_price;
    bool had_entry = false;
    ConsoleResult result;
    {
        ini::IniLock lock(path);
        if (base) {
            old_price = read_tier_price(path, "1");
            had_entry = has_direct_issue(folders, old_price, number);
        }
        std::string quantities;
        std::string lines;
        // Example: tiers 1 and 10, tier 10 edited to "4.5" with base "5" stored, give 阶梯价格 "1|10|"
        // and 阶梯列表 "1件=5元\r\n10件=4.5元".
        for (const TierItem& tier : save.tiers) {
            const bool edited =
                with_price && ini::stored_name(tier.key) == ini::stored_name(save.price_key);
            const std::string price = edited ? save.price : read_tier_price(path, tier.key);
            quantities += std::to_string(tier.quantity) + "|";
            if (!lines.empty()) {
                lines += "\r\n";
            }
            lines += std::to_string(tier.quantity) + "件=" + price + "元";
        }
        const std::string name = console_break_to_token(save.name);
        const std::string introduction = console_break_to_token(save.introduction);
        const std::string code_introduction = console_break_to_token(save.code_introduction);
        const std::string tier_list = console_break_to_token(lines);
        std::vector<ini::KeyValue> values;
        values.push_back({kAttributes, "名称", name});
        if (with_price) {
            values.push_back({kTiers, save.price_key, save.price});
        }
        values.push_back({kAttributes, "介绍", introduction});
        values.push_back({kAttributes, "卡密介绍", code_introduction});
        values.push_back({kAttributes, "阶梯价格", quantities});
        values.push_back({kAttributes, "阶梯列表", tier_list});
        // Every key goes in one write_values call, so the file is rewritten once.
        result = from_write(ini::write_values(path, values));
    }
    // The entry moves only after a successful write that changed the base tier.
    if (!result || !base) {
        return result;
    }
    return follow_base_price(folders, number, old_price, save.price, had_entry);
}

// Codes are appended after the stored 数量, stored as given without token conversion. Example: 数量 3
// and two lines write keys "4" and "5" and 数量 "5". count takes the new total only on success; on
// failure it holds the count read before.
ConsoleResult import_codes(const std::string& path, std::string_view text, long long& count) {
    ini::IniLock lock(path);
    count = leading_int(read_key_file_value(path, kFieldCount));
    const std::vector<std::string_view> codes = split_code_lines(text);
    std::vector<std::string> keys;
    keys.reserve(codes.size());
    std::vector<ini::KeyValue> values;
    values.reserve(codes.size() + 1);
    long long next = count;
    for (std::size_t i = 0; i < codes.size(); ++i) {
        keys.push_back(std::to_string(++next));
    }
    for (std::size_t i = 0; i < codes.size(); ++i) {
        values.push_back({kCodes, keys[i], codes[i]});
    }
    const std::string total = std::to_string(next);
    values.push_back({kAttributes, "数量", total});
    ConsoleResult result = from_write(ini::write_values(path, values));
    if (result) {
        count = next;
    }
    return result;
}

}  // namespace console
