// The product table and the per-level product lists built from key.ini and the product files.
#include "plugin/engine/stores/products.h"

#include <charconv>
#include <mutex>
#include <utility>

#include "common/gbk_text.h"
#include "common/ini_file.h"
#include "common/ini_helpers.h"
#include "plugin/engine/core/data_paths.h"
#include "plugin/engine/stores/accounts.h"
#include "plugin/engine/stores/agent_levels.h"
#include "plugin/engine/stores/settings_store.h"
#include "plugin/engine/stores/stores_state.h"

namespace engine {
namespace {

constexpr std::string_view kSettingsSection = "设置";
constexpr std::string_view kProductsKey = "商品";
constexpr std::string_view kStoredLineBreak = "\\换行\\";
constexpr std::string_view kNumberEnd = "： ";
constexpr std::string_view kPriceEnd = "元   ";
constexpr std::string_view kStockEnd = "张";
// The chat client's emoji placeholder that starts a level-price line (GBK user-defined area).
constexpr std::string_view kLevelPriceMark = "\xAC\xF3";

// What one reload reads of a product file, kept for the level loop so that each file is read
// once and the lists agree with the table.
struct ProductValues {
    std::vector<std::string> level_prices;  // index i - 1: the price for level i
    std::int64_t stock = 0;
};

bool parse_figure(std::string_view text, std::int64_t& value) {
    if (text.empty()) {
        return false;
    }
    const char* first = text.data();
    const char* last = text.data() + text.size();
    const auto [end, error] = std::from_chars(first, last, value);
    return error == std::errc() && end == last;
}

// What a reload uses of one product file, read field by field as the stores read them.
ProductFileValues read_product_file(const std::string& file, int levels) {
    ProductFileValues read;
    read.price = read_product_field(file, "价值");
    if (!is_stock_price(read.price)) {
        return read;  // not listed: nothing else is used
    }
    read.name = read_product_field(file, "名称");
    read.quantity = read_quantity(file);
    read.sold = read_sold(file);
    read.head = read_product_field(file, "头");
    read.tail = read_product_field(file, "尾");
    read.level_prices.reserve(static_cast<std::size_t>(levels > 0 ? levels : 0));
    for (int level = 1; level <= levels; ++level) {
        read.level_prices.push_back(read_level_price(file, level));
    }
    return read;
}

}  // namespace

Snapshot<ProductTable>& product_table() {
    return stores_state().products;
}

std::string level_price_line(std::string_view level_name, std::string_view price) {
    std::string line(kLevelPriceMark);
    line += ' ';
    line += level_name;
    line += " 购价 ";
    line += price;
    line += "\r\n";
    return line;
}

std::string product_list_line(std::string_view number, std::string_view name,
                              std::string_view price, std::int64_t stock, bool show_stock) {
    std::string line(number);
    line += kNumberEnd;
    line += name;
    line += "  ";
    line += price;
    if (show_stock) {
        line += kPriceEnd;
        line += std::to_string(stock);
        line += kStockEnd;
    } else {
        line += "元";
    }
    line += "\r\n";
    return line;
}

void reload_products() {
    Snapshot<ProductTable>& table = product_table();
    // One rebuild at a time: the lists written last belong to the table published last.
    std::lock_guard<std::mutex> rebuild(table.writer_mutex());

    std::vector<std::string> files = listed_stock_files();
    const int levels = count_levels();
    const auto current = settings();
    const bool show_level_prices = current->show_level_prices;
    const bool show_stock = current->show_stock;

    std::vector<std::string> level_names;
    if (show_level_prices) {
        level_names.reserve(static_cast<std::size_t>(levels));
        for (int level = 1; level <= levels; ++level) {
            level_names.push_back(read_level_value(std::to_string(level), "等级"));
        }
    }

    // The values of each file come from one look at it: a file whose content version is the one
    // seen at the last reload is not read again (the card folder may be shared, so every file is
    // still looked at on the disk).
    ProductFileCache& known = stores_state().product_files;
    ProductFileCache seen;
    ProductTable rows;
    rows.reserve(files.size());
    std::vector<ProductValues> values;
    values.reserve(files.size());
    for (std::size_t j = 0; j < files.size(); ++j) {
        const std::string& file = files[j];
        const ProductFileValues* read = nullptr;
        ProductFileValues fresh;
        const std::string path = product_file_path(file);
        if (!path.empty()) {
            ini::IniLock lock(path);
            const std::uint64_t version = ini::content_version(path);
            const auto found = known.find(path);
            if (version != 0 && found != known.end() && found->second.version == version &&
                found->second.level_prices.size() == static_cast<std::size_t>(levels)) {
                read = &seen.insert_or_assign(path, std::move(found->second)).first->second;
            } else {
                fresh = read_product_file(file, levels);
                fresh.version = version;
                if (version != 0 && is_stock_price(fresh.price)) {
                    read = &seen.insert_or_assign(path, std::move(fresh)).first->second;
                } else {
                    read = &fresh;
                }
            }
        } else {
            fresh = read_product_file(file, levels);
            read = &fresh;
        }
        if (!is_stock_price(read->price)) {
            // Not sold, so not listed; the numbers of the stocks after it stay their places.
            continue;
        }
        ProductRecord row;
        row.price = read->price;
        row.number = std::to_string(j + 1);
        row.file_name = file;
        row.name = read->name;
        row.quantity = read->quantity;
        row.sold = read->sold;
        row.head = read->head;
        row.tail = read->tail;

        ProductValues& cached = values.emplace_back();
        cached.stock = static_cast<std::int64_t>(row.quantity) - row.sold;
        cached.level_prices = read->level_prices;
        if (show_level_prices) {
            for (int level = 1; level <= levels; ++level) {
                row.level_prices +=
                    level_price_line(level_names[static_cast<std::size_t>(level - 1)],
                                     cached.level_prices[static_cast<std::size_t>(level - 1)]);
            }
        }
        rows.push_back(std::move(row));
    }
    known = std::move(seen);

    // The lists are built from the same values before the table is handed over.
    std::vector<std::string> lists(static_cast<std::size_t>(levels > 0 ? levels : 0));
    for (int level = 1; level <= levels; ++level) {
        std::string& list = lists[static_cast<std::size_t>(level - 1)];
        for (std::size_t j = 0; j < rows.size(); ++j) {
            list += product_list_line(rows[j].number, rows[j].name,
                                      values[j].level_prices[static_cast<std::size_t>(level - 1)],
                                      values[j].stock, show_stock);
        }
    }
    table.publish(std::move(rows));

    // A list is written only when it differs from the stored one, so that a reload that changes
    // nothing leaves the files as they are (a fresh 代理.ini keeps its default bytes: a missing
    // level list and an empty one read alike).
    const std::string levels_path = levels_ini();
    for (int level = 1; level <= levels; ++level) {
        const std::string section = std::to_string(level);
        const std::string stored_list =
            gbk::replace_all(lists[static_cast<std::size_t>(level - 1)], "\r\n", kStoredLineBreak);
        {
            ini::IniLock lock(levels_path);
            if (ini::read_whole(levels_path, section, kProductsKey) != stored_list) {
                ini::write(levels_path, section, kProductsKey, stored_list,
                           platform::Durability::synced);
            }
        }
        if (level == 1) {
            // Config.ini's copy is written even when empty: a missing one reads as "空".
            const std::string path = config_ini();
            ini::IniLock lock(path);
            if (ini::read_whole(path, kSettingsSection, setting_key::kProductList, "\n") !=
                stored_list) {
                write_setting(setting_key::kProductList, stored_list);
            }
        }
    }
}

std::string product_list_for_user(std::string_view account) {
    if (account.empty()) {
        return gbk::replace_all(read_setting(setting_key::kProductList, "空"), kStoredLineBreak,
                                "\r\n");
    }
    const std::string level = read_user_value(account, "代理", "1");
    return read_level_value(level, kProductsKey);
}

std::string find_product_number(std::string_view name) {
    if (!name.empty()) {
        const auto rows = product_table().get();
        for (const ProductRecord& row : *rows) {
            if (row.name == name) {
                return row.number;
            }
        }
    }
    return "0";
}

std::string product_exists(std::string_view number) {
    const auto rows = product_table().get();
    for (const ProductRecord& row : *rows) {
        if (row.number == number) {
            return row.file_name;
        }
    }
    return {};
}

std::string lower_stock_in_list(std::string_view list, std::string_view number,
                                std::int64_t quantity, bool* changed) {
    if (changed != nullptr) {
        *changed = false;
    }
    std::string prefix(number);
    prefix += kNumberEnd;
    for (std::size_t begin = 0; begin <= list.size();) {
        std::size_t next = gbk::find(list, "\n", begin);
        std::size_t end = next == gbk::npos ? list.size() : next;
        if (end > begin && list[end - 1] == '\r') {
            --end;
        }
        const std::string_view line = list.substr(begin, end - begin);
        if (!number.empty() && gbk::starts_with(line, prefix)) {
            // Product numbers increase down the list: the first line of the number is its own.
            const std::size_t stock_end = gbk::rfind(line, kStockEnd);
            if (stock_end == gbk::npos || stock_end + kStockEnd.size() != line.size()) {
                return std::string(list);
            }
            const std::size_t price_end = gbk::rfind(line, kPriceEnd, stock_end);
            if (price_end == gbk::npos || price_end < prefix.size()) {
                return std::string(list);
            }
            const std::size_t figure_begin = price_end + kPriceEnd.size();
            std::int64_t figure = 0;
            std::int64_t lowered = 0;
            if (!parse_figure(line.substr(figure_begin, stock_end - figure_begin), figure) ||
                __builtin_sub_overflow(figure, quantity, &lowered)) {
                return std::string(list);
            }
            std::string out(list.substr(0, begin + figure_begin));
            out += std::to_string(lowered);
            out += list.substr(begin + stock_end);
            if (changed != nullptr) {
                *changed = true;
            }
            return out;
        }
        if (next == gbk::npos) {
            break;
        }
        begin = next + 1;
    }
    return std::string(list);
}

ListResult<void> lower_listed_stock(std::string_view number, std::int64_t quantity,
                                    std::string_view level, std::string& list) {
    const std::string path = levels_ini();
    ini::IniLock lock(path);
    const std::string stored =
        gbk::replace_all(ini::read_whole(path, level, kProductsKey), kStoredLineBreak, "\r\n");
    bool changed = false;
    std::string lowered = lower_stock_in_list(stored, number, quantity, &changed);
    if (!changed) {
        list = stored;
        return helpers::fail(ListError::no_line);
    }
    if (!write_level_value(level, kProductsKey, lowered)) {
        list = stored;
        return helpers::fail(ListError::write_failed);
    }
    list = std::move(lowered);
    return {};
}

ListResult<int> lower_listed_stock_of_levels(std::string_view number, std::int64_t quantity,
                                             int levels) {
    const std::string path = levels_ini();
    ini::IniLock lock(path);
    std::vector<std::string> sections;
    std::vector<std::string> lists;
    for (int level = 1; level <= levels; ++level) {
        std::string section = std::to_string(level);
        const std::string stored = gbk::replace_all(ini::read_whole(path, section, kProductsKey),
                                                    kStoredLineBreak, "\r\n");
        bool changed = false;
        const std::string lowered = lower_stock_in_list(stored, number, quantity, &changed);
        std::string list = gbk::replace_all(lowered, "\r\n", kStoredLineBreak);
        if (!changed || list.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos) {
            continue;  // unchanged, or a value no INI line holds (write_level_value refuses it)
        }
        sections.push_back(std::move(section));
        lists.push_back(std::move(list));
    }
    std::vector<ini::KeyValue> edits;
    for (std::size_t i = 0; i < sections.size(); ++i) {
        edits.push_back({sections[i], kProductsKey, lists[i]});
    }
    if (edits.empty()) {
        return 0;
    }
    if (!ini::write_values(path, edits, platform::Durability::synced)) {
        return helpers::fail(ListError::write_failed);
    }
    return static_cast<int>(edits.size());
}

}  // namespace engine
