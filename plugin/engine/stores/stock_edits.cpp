/*
 * Carries out the settings window's edits of the card stock and hands each to the store that
 * writes it. Every call that writes takes the EngineLock, then the CardFolderLock, then the file's
 * IniLock, or leaves that order to the store it calls. A call that changed a file the chat sells
 * from loads the product table again, so the chat sells from the new state at once. list_stocks
 * finishes a pending deletion before it reads key.ini, then drops incomplete stocks through
 * delete_stock.
 */
#include "plugin/engine/stores/stock_edits.h"

#include <charconv>
#include <cstdint>
#include <system_error>
#include <utility>

#include "common/code_file_text.h"
#include "common/date_time.h"
#include "common/gbk_text.h"
#include "common/ini_file.h"
#include "common/ini_helpers.h"
#include "common/money_input.h"
#include "common/numbers.h"
#include "platform/files.h"
#include "plugin/engine/core/data_paths.h"
#include "plugin/engine/core/engine_lock.h"
#include "plugin/engine/stores/agent_levels.h"
#include "plugin/engine/stores/direct_transfer.h"
#include "plugin/engine/stores/lexicons.h"
#include "plugin/engine/stores/products.h"

namespace engine {
namespace {

constexpr std::string_view kListSection = "列表";
constexpr std::string_view kCodeSection = "key";
constexpr std::string_view kLevelSection = "vip";
// Notes store each line break as this four-character token; read_stock turns it back into "\r\n".
constexpr std::string_view kStoredLineBreak = "[\\n]";
// The largest id a fresh one counts up to (14 digits).
constexpr std::uint64_t kLastId = 99'999'999'999'999ULL;

// Lists the stock in key.ini (a key listed already keeps its place).
StockResult<void> list_stock(std::string_view id) {
    if (!ini::write(key_ini(), kListSection, id, "1", platform::Durability::synced)) {
        return helpers::fail(StockError::write_failed);
    }
    return {};
}

// A base price levels are computed from: a money amount above zero.
bool is_base_price(std::string_view price) {
    // Zero::refused makes "0" no base price, so no level price is ever computed from zero.
    return money_input::is_typed_money(price, money_input::Zero::refused);
}

// Keys "1".."levels" in order (3 gives "1", "2", "3"); zero or fewer levels gives none.
std::vector<std::string> level_keys(int levels) {
    std::vector<std::string> keys;
    for (int level = 1; level <= levels; ++level) {
        keys.push_back(std::to_string(level));
    }
    return keys;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// The list

StockListing read_stock(std::string_view id) {
    // The indexes used below follow this order: 0 is 名称, 5 is 尾.
    static const std::vector<std::string> kFields = {"名称", "价值", "数量", "已售", "头", "尾"};
    StockListing stock;
    stock.id = std::string(id);
    const std::string path = product_file_path(id);
    // A name that cannot be a file name gives a listing with only the id set and every field "".
    if (path.empty()) {
        return stock;
    }
    std::vector<std::string> values = ini::read_values(path, id, kFields);
    stock.name = std::move(values[0]);
    stock.price = std::move(values[1]);
    stock.quantity = std::move(values[2]);
    stock.sold = std::move(values[3]);
    stock.head = gbk::replace_all(values[4], kStoredLineBreak, "\r\n");
    stock.tail = gbk::replace_all(values[5], kStoredLineBreak, "\r\n");
    return stock;
}

namespace {

// Head and tail may be empty; only these four fields make a stock complete.
bool complete(const StockListing& stock) {
    return !stock.name.empty() && !stock.price.empty() && !stock.quantity.empty() &&
           !stock.sold.empty();
}

}  // namespace

bool stock_complete(std::string_view id) {
    return complete(read_stock(id));
}

StockList list_stocks() {
    // A deletion that a failed write left unfinished is finished first, and the engine sells by
    // the finished files.
    if (stock_deletion_unfinished() && finish_stock_deletion()) {
        EngineLock engine_lock;
        reload_products();
        load_fuzzy_entries();
    }
    StockList list;
    // key.ini is read once; a dropped stock's deletion rewrites the file but not this copy.
    for (const std::string& id : listed_stock_files()) {
        StockListing stock = read_stock(id);
        if (complete(stock)) {
            list.stocks.push_back(std::move(stock));
            continue;
        }
        // Codes are never thrown away with a damaged header: the file stays while it holds one.
        if (const auto deleted = delete_stock(id, StockFileFate::keep_with_codes)) {
            list.dropped.removed += deleted->removed;
            list.dropped.changed += deleted->changed;
        }
    }
    return list;
}

// ---------------------------------------------------------------------------------------------
// A new stock and the editor's save

std::string create_stock() {
    // The check for a taken id and the listing of the new id both happen under one hold of this
    // lock.
    CardFolderLock folder_lock;
    const std::vector<std::string> keys = listed_stock_files();
    auto taken = [&keys](const std::string& id) {
        for (const std::string& key : keys) {
            if (key == id) {
                return true;
            }
        }
        const std::string path = product_file_path(id);
        return !path.empty() && platform::path_exists(path);
    };
    std::string id = helpers::make_timestamp();
    std::uint64_t value = 0;
    // The id counts up only when the moment parses whole as a number; any other text is listed as
    // it is, unchecked.
    const auto [end, error] = std::from_chars(id.data(), id.data() + id.size(), value);
    if (error == std::errc() && end == id.data() + id.size()) {
        // Each taken id is followed by the next integer, one at a time. At kLastId the loop stops
        // even if that id is taken.
        while (taken(id) && value < kLastId) {
            id = std::to_string(++value);
        }
    }
    list_stock(id);  // a failure leaves the listing to the first save
    return id;
}

StockResult<SavedStock> save_stock(std::string_view id, const StockChanges& changes) {
    // Both refusals come before any lock or read, so a refused save writes nothing.
    if (changes.name.empty()) {
        return helpers::fail(StockError::name_missing);
    }
    if (!is_stock_price(changes.price)) {
        return helpers::fail(StockError::price_not_money);
    }
    EngineLock engine_lock;
    StockResult<SavedStock> result = [&]() -> StockResult<SavedStock> {
        CardFolderLock folder_lock;
        // Quantity and sold are read under the folder lock, which is held through the rewrite, so
        // codes added or sold meanwhile are kept.
        SavedStock saved{read_product_field(id, "数量"), read_product_field(id, "已售")};
        if (numbers::to_int(saved.quantity) <= 0) {
            return helpers::fail(StockError::no_codes);
        }
        ProductFieldChanges fields;
        fields.name = changes.name;
        fields.price = changes.price;
        // A file with no 已售 gets "0", written and reported in the same save.
        if (saved.sold.empty()) {
            fields.sold = "0";
            saved.sold = "0";
        }
        fields.head = changes.head;
        fields.tail = changes.tail;
        if (changes.drop_level_prices) {
            // Every level's price computed anew from the new price, in the same rewrite.
            std::vector<std::string> prices;
            // count_levels gives the number of levels; each level's price is computed from the new
            // price, not the old.
            for (const std::string& level : level_keys(count_levels())) {
                prices.push_back(computed_level_price(changes.price, level));
            }
            fields.level_prices = std::move(prices);
        }
        if (auto written = save_stock_header(id, fields); !written) {
            return helpers::fail(written.error());
        }
        if (auto listed = list_stock(id); !listed) {
            return helpers::fail(listed.error());
        }
        return saved;
    }();
    // no_codes is refused before any write, so it alone skips the reload. Other failures may
    // follow a written header, for example when the listing fails, so the table is loaded again.
    if (result || result.error() != StockError::no_codes) {
        reload_products();
    }
    return result;
}

// ---------------------------------------------------------------------------------------------
// Codes

StockResult<CodesAdded> add_stock_codes(std::string_view id, std::string_view codes_text,
                                        const StockHeader& header) {
    EngineLock engine_lock;
    StockResult<CodesAdded> added = add_codes_keeping_direct_rule(id, codes_text, header);
    // A call that added no code changed nothing the chat sells, so the reload is skipped.
    if (added && added->added > 0) {
        reload_products();
    }
    return added;
}

helpers::Result<std::string, CodesFileError> read_codes_file(const std::string& path) {
    std::string bytes;
    if (!platform::read_file(path, bytes)) {
        return helpers::fail(CodesFileError{CodesFileError::Code::unreadable, 0});
    }
    // The int error of code_file_text is the 1-based line GBK cannot hold; it becomes
    // CodesFileError::line.
    helpers::Result<std::string, int> text = helpers::code_file_text(bytes);
    if (!text) {
        return helpers::fail(CodesFileError{CodesFileError::Code::not_gbk, text.error()});
    }
    return std::move(*text);
}

StockResult<void> change_codes(std::string_view id, const std::vector<CodeChange>& changes) {
    const std::string path = product_file_path(id);
    // A bad name fails even with an empty change list.
    if (path.empty()) {
        return helpers::fail(StockError::bad_name);
    }
    if (changes.empty()) {
        return {};
    }
    CardFolderLock folder_lock;
    // When the folder lock could not be taken, the call fails with folder_locked and writes
    // nothing.
    if (!folder_lock.held()) {
        return helpers::fail(StockError::folder_locked);
    }
    ini::IniLock lock(path);
    // The quantity is read under the file's lock. Every number is checked before anything is
    // written: with 5 codes, a change at 6 refuses the whole list.
    const int quantity = read_quantity(id);
    std::vector<IniValue> values;
    for (const CodeChange& change : changes) {
        if (change.number < 1 || change.number > quantity) {
            return helpers::fail(StockError::codes_moved);
        }
        // Each code is stored in section "key" under its number.
        values.push_back({std::string(kCodeSection), std::to_string(change.number), change.code});
    }
    return write_ini_values(path, values);
}

StockResult<CodesAdded> delete_stock_codes(std::string_view id, const std::vector<int>& numbers) {
    EngineLock engine_lock;
    StockResult<CodesAdded> deleted = delete_codes(id, numbers);
    if (deleted) {
        reload_products();
    }
    return deleted;
}

// ---------------------------------------------------------------------------------------------
// Level prices

std::vector<std::string> fill_level_prices(std::string_view id, std::string_view base, int levels) {
    const std::vector<std::string> keys = level_keys(levels);
    std::vector<std::string> prices(keys.size());
    const std::string path = product_file_path(id);
    // An unusable name, or no levels, returns all "" and takes no lock.
    if (path.empty() || keys.empty()) {
        return prices;
    }
    bool written = false;
    EngineLock engine_lock;
    {
        CardFolderLock folder_lock;
        ini::IniLock lock(path);
        // Prices are computed only with a positive base and an existing file, so no file is made
        // just to hold prices.
        const bool compute = is_base_price(base) && platform::path_exists(path);
        prices = ini::read_values(path, kLevelSection, keys);
        std::vector<IniValue> missing;
        for (std::size_t i = 0; i < prices.size(); ++i) {
            // A stored price is kept; only empty levels are filled.
            if (prices[i].empty() && compute) {
                prices[i] = computed_level_price(base, keys[i]);
                missing.push_back({std::string(kLevelSection), keys[i], prices[i]});
            }
        }
        // Nothing is written when no level was missing; a failed write counts as not written and
        // skips the reload.
        written = !missing.empty() && write_ini_values(path, missing);
    }
    if (written) {
        reload_products();
    }
    return prices;
}

StockResult<void> set_level_price(std::string_view id, int level, std::string_view price) {
    const std::string path = product_file_path(id);
    if (path.empty()) {
        return helpers::fail(StockError::bad_name);
    }
    if (!is_stock_price(price)) {
        return helpers::fail(StockError::price_not_money);
    }
    EngineLock engine_lock;
    StockResult<void> saved = [&] {
        CardFolderLock folder_lock;
        return write_ini_values(
            path, {{std::string(kLevelSection), std::to_string(level), std::string(price)}});
    }();
    // The table is loaded again even when the write failed.
    reload_products();
    return saved;
}

StockResult<std::vector<std::string>> reset_level_prices(std::string_view id, std::string_view base,
                                                         int levels) {
    const std::string path = product_file_path(id);
    if (path.empty()) {
        return helpers::fail(StockError::bad_name);
    }
    if (!is_base_price(base)) {
        return helpers::fail(StockError::price_not_money);
    }
    const std::vector<std::string> keys = level_keys(levels);
    std::vector<std::string> prices(keys.size());
    EngineLock engine_lock;
    StockResult<void> written = [&]() -> StockResult<void> {
        CardFolderLock folder_lock;
        if (!folder_lock.held()) {
            return helpers::fail(StockError::folder_locked);
        }
        ini::IniLock lock(path);
        // Without a stock file the prices stay "" and the call succeeds.
        if (!platform::path_exists(path)) {
            return {};  // no stock file: no price, and no file made for one
        }
        std::vector<ini::SectionEntry> entries;
        for (std::size_t i = 0; i < keys.size(); ++i) {
            prices[i] = computed_level_price(base, keys[i]);
        }
        for (std::size_t i = 0; i < keys.size(); ++i) {
            entries.push_back({keys[i], prices[i]});
        }
        // The whole vip section is replaced, so stored levels above `levels` are dropped as well.
        if (!ini::replace_ini_section(path, kLevelSection, entries, platform::Durability::synced)) {
            return helpers::fail(StockError::write_failed);
        }
        return {};
    }();
    // The reload comes before the failure is returned, so it happens in either case.
    reload_products();
    if (!written) {
        return helpers::fail(written.error());
    }
    return prices;
}

}  // namespace engine
