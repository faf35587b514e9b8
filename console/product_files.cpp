#include "console/product_files.h"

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
constexpr int kMaxDepth = 64;

struct FieldPlace {
    std::string_view section;
    std::string_view key;
    std::string_view default_value;
};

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
        if (value > 2'147'483'647) {
            value = 2'147'483'647;
        }
    }
    return static_cast<int>(negative ? -value : value);
}

}  // namespace

bool is_price(std::string_view text) {
    return money_input::is_typed_money(text, money_input::Zero::refused);
}

std::string product_path(const DataFolders& folders, int number) {
    return folders.product + std::to_string(number) + ".key";
}

std::string product_list_path(const DataFolders& folders) {
    return folders.config + "商品列表.ini";
}

std::string read_key_file_value(const std::string& path, int field) {
    FieldPlace place;
    if (!field_place(field, place)) {
        return {};
    }
    return console_token_to_break(ini::read(path, place.section, place.key, place.default_value));
}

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

std::string read_tier_price(const std::string& path, std::string_view quantity) {
    return console_token_to_break(ini::read(path, kTiers, quantity, "0"));
}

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

std::string file_stem(std::string_view path, bool whole_name) {
    const std::string_view name = path.substr(name_start(path));
    if (whole_name) {
        return std::string(name);
    }
    const std::size_t dot = gbk::rfind(name, ".");
    return std::string(dot == gbk::npos ? name : name.substr(0, dot));
}

std::string file_extension(std::string_view path) {
    const std::string_view name = path.substr(name_start(path));
    const std::size_t dot = gbk::rfind(name, ".");
    return dot == gbk::npos ? std::string() : std::string(name.substr(dot));
}

std::vector<std::string> find_product_files(const DataFolders& folders) {
    std::vector<std::string> found;
    walk(folders.product, 0, found);
    return found;
}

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

std::string plain_product_list(const std::vector<ProductRow>& rows,
                               const std::vector<std::string>& introductions) {
    std::string text;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        text += rows[i].number + ":" + rows[i].name + "\r\n价格：" + rows[i].price + "\r\n" +
                introductions[i] + "\r\n----------\r\n";
    }
    return text;
}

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
        if (check_operator_key(row.name)) {
            names.push_back({row.name, row.number});
        }
    }
    ConsoleResult result = from_write(ini::replace_ini_section(list_path, kCodes, names));
    const std::string plain = encode_console_value(plain_product_list(rows, introductions));
    const std::string boxed = encode_console_value(boxed_product_list(rows, introductions));
    const ini::KeyValue lists[] = {{kLists, "列表1", plain}, {kLists, "列表2", boxed}};
    ConsoleResult written = from_write(ini::write_values(list_path, lists));
    return result ? written : result;
}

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

std::vector<TierItem> tier_items(const std::string& path) {
    std::vector<TierItem> items{{"1件", 1}};
    for (std::string& key : list_section_keys(path, kTiers)) {
        if (key != "1") {
            const int quantity = leading_int(key);
            items.push_back({key + "件", quantity});
        }
    }
    return items;
}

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
