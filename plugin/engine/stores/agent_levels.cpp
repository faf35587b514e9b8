// Agent levels over 代理.ini: lookups, the level a recharge reaches, buying a level, the level
// list text and the levels page's edits.
#include "plugin/engine/stores/agent_levels.h"

#include <cstdio>
#include <map>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "common/file_helpers.h"
#include "common/gbk_text.h"
#include "common/ini_file.h"
#include "common/ini_helpers.h"
#include "common/money_input.h"
#include "common/numbers.h"
#include "platform/files.h"
#include "plugin/engine/core/data_paths.h"
#include "plugin/engine/core/engine_lock.h"
#include "plugin/engine/core/engine_state.h"
#include "plugin/engine/core/snapshot.h"
#include "plugin/engine/stores/accounts.h"
#include "plugin/engine/stores/card_stock.h"
#include "plugin/engine/stores/mark_file.h"
#include "plugin/engine/stores/products.h"
#include "plugin/engine/stores/stores_state.h"

namespace engine {
namespace {

// Six sections [1] to [6] with CRLF line ends, written verbatim by restore_default_levels and
// ensure_default_levels; count_levels reads this text as 6 levels.
constexpr std::string_view kDefaultLevels =
    "[1]\r\n等级=vip1\r\n折扣=10\r\n额度=0\r\n"
    "[2]\r\n等级=vip2\r\n折扣=10\r\n额度=100\r\n"
    "[3]\r\n等级=vip3\r\n折扣=10\r\n额度=500\r\n"
    "[4]\r\n等级=vip4\r\n折扣=10\r\n额度=1000\r\n"
    "[5]\r\n等级=vip5\r\n折扣=10\r\n额度=2000\r\n"
    "[6]\r\n等级=vip6\r\n折扣=10\r\n额度=5000\r\n";

// Only this key's value is converted between CRLF and the stored marker, by read_level_value and
// write_level_value, so a multi-line product list stays on one INI line.
constexpr std::string_view kProductsKey = "商品";
constexpr std::string_view kStoredLineBreak = "\\换行\\";

// The shared snapshot that build_agent_list_text publishes to and agent_list_text reads from.
Snapshot<std::string>& list_text() {
    return stores_state().level_list_text;
}

}  // namespace

std::string_view default_levels_ini() {
    return kDefaultLevels;
}

std::string read_level_value(std::string_view level, std::string_view key,
                             std::string_view default_value) {
    std::string value = ini::read(levels_ini(), level, key, default_value);
    // Other keys come back exactly as stored; only the product list gets its CRLFs back.
    if (key == kProductsKey) {
        value = gbk::replace_all(value, kStoredLineBreak, "\r\n");
    }
    return value;
}

ini::WriteResult write_level_value(std::string_view level, std::string_view key,
                                   std::string_view value) {
    // The inverse of read_level_value: each CRLF becomes the marker before the value reaches the
    // file, and the write is synced.
    if (key == kProductsKey) {
        return ini::write(levels_ini(), level, key,
                          gbk::replace_all(value, "\r\n", kStoredLineBreak),
                          platform::Durability::synced);
    }
    return ini::write(levels_ini(), level, key, value, platform::Durability::synced);
}

// Counts section lines in the raw text rather than through the section list. For
// "[1]\r\n等级=vip1\r\n[2]\r\n" the lines are "[1]\r", "等级=vip1\r" and "[2]\r", so the count is 2;
// the trailing "\r" stays in the line but does not matter, because only a leading "[" and some "]"
// are checked.
int count_levels() {
    int count = 0;
    // The bytes as the engine holds them (no copy), read as a text reader does: a NUL or 0x1A
    // byte ends the text; a level is a line that starts with "[" and holds a "]".
    ini::view_text(levels_ini(), [&](std::string_view bytes) {
        const std::string_view text =
            bytes.substr(0, bytes.find_first_of(std::string_view("\0\x1A", 2)));
        for (std::size_t begin = 0; begin < text.size();) {
            const std::size_t next = text.find('\n', begin);
            const std::size_t end = next == std::string_view::npos ? text.size() : next;
            const std::string_view line = text.substr(begin, end - begin);
            if (!line.empty() && line.front() == '[' && gbk::contains(line, "]")) {
                ++count;
            }
            // The last line has no "\n" after it; it has already been counted above, so the loop
            // ends here.
            if (next == std::string_view::npos) {
                break;
            }
            begin = next + 1;
        }
    });
    return count;
}

bool level_exists(std::string_view level) {
    // A level without 等级, or a section that does not exist, reads as empty and so does not count
    // as existing.
    return !read_level_value(level, "等级").empty();
}

std::int32_t read_level_quota(std::string_view level) {
    return numbers::to_int(read_level_value(level, "额度"));
}

Cents read_level_quota_cents(std::string_view level) {
    return parse_money(read_level_value(level, "额度"));
}

std::int64_t discount_hundredths(std::string_view level) {
    // discount / 10 to two decimals is the discount to one decimal, in tenths.
    return parse_scaled(read_level_value(level, "折扣", "10"), 1);
}

// With a discount of "8.5", discount_hundredths gives 85, so the factor is 0.85.
double discount_factor(std::string_view level) {
    return static_cast<double>(discount_hundredths(level)) / 100.0;
}

double level_price_factor(std::string_view level) {
    return discount_factor(level);
}

std::string computed_level_price(std::string_view base_price, std::string_view level) {
    // Works in whole cents. For a base of "9.99" and a discount of "8.5": 999 cents × 85 / 100 =
    // 849.15, which rounds to 849 cents and is formatted as "8.49".
    return format_money(apply_ratio(parse_money(base_price), discount_hundredths(level), 100));
}

std::string level_for_total(Cents total, std::string_view current_level) {
    const int count = count_levels();
    int reached = 0;
    // The loop does not stop at the first level the total fails to reach. Every level is checked,
    // and the highest-numbered level whose quota the total exceeds wins, even if a lower-numbered
    // level has a larger quota.
    for (int i = 1; i <= count; ++i) {
        // The comparison is strict. With quotas 0, 100 and 500, a total of 10000 cents reaches
        // only level 1, because 10000 - 10000 is not above 0. A total of 10001 cents reaches level
        // 2.
        if (total - read_level_quota_cents(std::to_string(i)) > 0) {
            reached = i;
        }
    }
    // Only a raise is returned. A user at "3" whose total reaches 2 keeps "3".
    if (reached > 0 && reached > numbers::to_int(current_level)) {
        return std::to_string(reached);
    }
    return std::string(current_level);
}

std::string buy_level_upgrade(std::string_view account, std::string_view level) {
    // Checked before user.ini's lock is taken, which keeps the lock order user.ini then 代理.ini for
    // the reads below.
    if (!level_exists(level)) {
        return kLevelNotFoundReply;
    }
    // The checks and the two writes under the user.ini lock: a purchase or a recharge of the
    // same user cannot change the balance in between.
    const std::string path = user_ini();
    ini::IniLock lock(path);
    // A user without a 代理 key counts as level "1" here, so any level from 1 upward passes this
    // check.
    if (numbers::to_int(level) < numbers::to_int(read_user_value(account, "代理", "1"))) {
        return kLevelLowerReply;
    }
    // Read without a default, so a user with no 代理 who buys "1" gets past the same-level check
    // below and pays level 1's quota.
    const std::string previous_level = read_user_value(account, "代理");
    if (previous_level == level) {
        return kLevelSameReply;
    }
    const Cents quota = read_level_quota_cents(level);
    if (quota < 0) {
        return kLevelFailedReply;  // a negative price would credit the balance
    }
    // The quota must be an amount the money code accepts, and the account must resolve to a known
    // name.
    if (!money_in_range(quota) || canonical_name(account).empty()) {
        return kLevelFailedReply;
    }
    // The balance is read whole while user.ini is locked, so it is the same balance that
    // add_balance_with_level changes next.
    if (parse_money(ini::read_whole(path, account, "余额", "0")) < quota) {
        return kLevelNoMoneyReply;
    }
    // The charge and the new level in one synced rewrite: a write that fails leaves both as they
    // were, so the balance is never charged for a level that was not stored.
    const AccountResult<Credit> charge = add_balance_with_level(
        account, -quota, [&](Cents) { return std::optional<std::string>(std::string(level)); });
    if (!charge) {
        return kLevelFailedReply;
    }
    // charge->balance is the balance after the deduction.
    return std::string("代理升级成功\r\n代理：") + std::string(level) + "\r\n花费：" +
           format_money(quota) + "\r\n余额：" + format_money(charge->balance);
}

// The leading number is the section's position in file order, not its name. Sections [1] and [3]
// are listed as "1：" and "2：".
void build_agent_list_text() {
    const std::string path = levels_ini();
    std::vector<std::string> sections;
    ini::list_ini_sections(path, sections);
    std::string text;
    int line = 0;
    for (const std::string& section : sections) {
        ++line;
        text += std::to_string(line);
        text += "：";
        text += ini::read(path, section, "等级", "无");
        text += "  ";
        text += ini::read(path, section, "折扣", "10");
        text += "折  ";
        text += ini::read(path, section, "额度", "0");
        text += "\r\n";
    }
    // Moved into the snapshot. Readers holding the earlier text keep their own pointer.
    list_text().publish(std::move(text));
}

std::shared_ptr<const std::string> agent_list_text() {
    return list_text().get();
}

// ---------------------------------------------------------------------------------------------
// The levels page's edits

namespace {

constexpr std::string_view kNameKey = "等级";
constexpr std::string_view kDiscountKey = "折扣";
constexpr std::string_view kQuotaKey = "额度";
constexpr std::string_view kUserLevelKey = "代理";
// A product file's section that maps level numbers to that level's price.
constexpr std::string_view kPriceSection = "vip";
// The product field that holds the base price, which set_level_prices discounts per level.
constexpr std::string_view kBasePriceField = "价值";

// The deletion's mark.
constexpr std::string_view kMarkFile = "代理删除.ini";
// The mark holds one section with the six keys below, plus a products section with one
// "file=print" line per product file whose prices move.
constexpr std::string_view kMarkSection = "删除代理";
constexpr std::string_view kMarkProducts = "商品";
constexpr std::string_view kMarkLevelKey = "代理";
constexpr std::string_view kMarkNumberKey = "编号";
constexpr std::string_view kMarkCountKey = "总数";
constexpr std::string_view kMarkFolderKey = "卡密目录";
constexpr std::string_view kMarkUsersKey = "用户";
constexpr std::string_view kMarkLevelsKey = "等级";

// A level number written as plain decimal digits ("3"); nothing for any other text.
std::optional<int> whole_number(std::string_view text) {
    // At most 9 digits, so value * 10 + digit stays below 10^9 and fits in an int. "007" gives 7.
    // Signs, blanks and an empty text give nothing.
    if (text.empty() || text.size() > 9) {
        return std::nullopt;
    }
    int value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        value = value * 10 + (c - '0');
    }
    return value;
}

// Section names in file order, as the INI layer lists them.
std::vector<std::string> level_sections() {
    std::vector<std::string> sections;
    ini::list_ini_sections(levels_ini(), sections);
    return sections;
}

// The tables that depend on 代理.ini, loaded again after an edit.
void reload_level_tables() {
    reload_products();
    build_agent_list_text();
}

// Section "1" stands in for any level when asking whether each value fits on one line. The quota
// must also parse as a typed amount, with zero accepted.
bool fields_storable(const LevelFields& fields) {
    return ini::can_write("1", kNameKey, fields.name) &&
           ini::can_write("1", kDiscountKey, fields.discount) &&
           ini::can_write("1", kQuotaKey, fields.quota) &&
           money_input::parse_typed_money(fields.quota, money_input::Zero::accepted).ok();
}

LevelResult<void> write_fields(const std::string& level, const LevelFields& fields) {
    // All three keys go through a single write_values call, so the file is rewritten once with all
    // of them.
    const ini::KeyValue values[] = {{level, kNameKey, fields.name},
                                    {level, kDiscountKey, fields.discount},
                                    {level, kQuotaKey, fields.quota}};
    if (!ini::write_values(levels_ini(), values, platform::Durability::synced)) {
        return helpers::fail(LevelError::write_failed);
    }
    return {};
}

// Size and FNV-1a hash of a text: a part of a file that still gives the print of the mark has
// not been rewritten.
std::string print_of(std::string_view text) {
    // The standard 64-bit FNV-1a offset basis and prime. The output is "<byte count>-<16 hex
    // digits>", and the buffer has room for the 16 digits plus the NUL.
    std::uint64_t hash = 1469598103934665603ull;
    for (const char c : text) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 1099511628211ull;
    }
    char buffer[17];
    std::snprintf(buffer, sizeof buffer, "%016llx", static_cast<unsigned long long>(hash));
    return std::to_string(text.size()) + "-" + buffer;
}

// A deletion, as its mark names it.
struct Deletion {
    std::string level;
    // Empty when the level is not a number from 1 to count. Then only its section is deleted and
    // no numbers move.
    std::optional<int> moved;  // its number, when the levels above it move down
    // count_levels at the time of the deletion, which is stored in the mark so completion moves
    // the same range.
    int count = 0;
    // The card folder at the time of the deletion. Completion rewrites the product files in this
    // folder even if the current folder has changed since.
    std::string folder;
    std::string users_print;
    std::string levels_print;
    std::vector<std::pair<std::string, std::string>> products;  // file name, print of its prices
};

// The users the deletion changes, with their new level; `part` receives what it reads of them.
std::vector<ini::KeyValue> user_changes(const Deletion& d, std::vector<std::string>& storage,
                                        std::string& part) {
    // for_each_section reports each section with its 代理 value. Only its first report is used, and
    // a section without values is skipped.
    static const std::vector<std::string> kKeys = {std::string(kUserLevelKey)};
    std::vector<std::pair<std::string, std::string>> changed;
    ini::for_each_section(
        user_ini(), kKeys, "",
        [&](std::string_view account, bool first, std::span<const std::string_view> values) {
            if (!first || values.empty()) {
                return;
            }
            const std::string_view level = values[0];
            std::optional<std::string> now;
            // Deleting 3 of 6: a user at "3" goes to "1", a user at "5" goes to "4", and a user at
            // "2" is unchanged.
            if (level == d.level) {
                now = "1";
            } else if (const std::optional<int> number = whole_number(level);
                       d.moved && number && *number > *d.moved) {
                now = std::to_string(*number - 1);
            }
            if (now) {
                // Records the account, a NUL and the old level for each change. After the rewrite,
                // a user who went from "5" to "4" records "4" instead of "5", so the print no
                // longer matches and completion does not move that user a second time.
                part.append(account).append(1, '\0').append(level).append("\n");
                changed.emplace_back(std::string(account), std::move(*now));
            }
        });
    storage.clear();
    // Reserving first means the pushes below never reallocate. The returned entries are built from
    // these strings, so the caller keeps `storage` for as long as it uses them.
    storage.reserve(changed.size() * 2);
    for (auto& [account, level] : changed) {
        storage.push_back(std::move(account));
        storage.push_back(std::move(level));
    }
    std::vector<ini::KeyValue> values;
    // Entries pair storage[i], the account, with storage[i + 1], its new level.
    for (std::size_t i = 0; i + 1 < storage.size(); i += 2) {
        values.push_back({storage[i], kUserLevelKey, storage[i + 1]});
    }
    return values;
}

// Only the record of what would change. The print taken from it is compared before and during
// completion.
std::string users_part(const Deletion& d) {
    std::vector<std::string> storage;
    std::string part;
    user_changes(d, storage, part);
    return part;
}

// The sections of 代理.ini the deletion rewrites.
std::vector<std::string> changed_levels(const Deletion& d) {
    std::vector<std::string> levels;
    if (!d.moved) {
        levels.push_back(d.level);
        return levels;
    }
    // Deleting 3 of 6 rewrites sections 3, 4, 5 and 6, the last of which is removed.
    for (int k = *d.moved; k <= d.count; ++k) {
        levels.push_back(std::to_string(k));
    }
    return levels;
}

std::string levels_part(const Deletion& d) {
    static const std::vector<std::string> kKeys = {std::string(kNameKey), std::string(kDiscountKey),
                                                   std::string(kQuotaKey)};
    const std::string path = levels_ini();
    std::string part;
    for (const std::string& level : changed_levels(d)) {
        // "+" or "-" marks whether the section exists, so a removed last section changes the
        // print.
        part.append(level).append(ini::section_exists(path, level) ? "+" : "-");
        // A missing key reads as "\n", which no stored value can hold, so a missing key and an
        // empty one print differently.
        for (const std::string& value : ini::read_values(path, level, kKeys, "\n")) {
            part.append(value).append(1, '\0');
        }
        part.append("\n");
    }
    return part;
}

// 代理.ini without the deleted level: levels above it take the keys of the level above them (the
// list's defaults for missing ones), and the section of the last level goes.
LevelResult<void> rewrite_levels(const Deletion& d) {
    const std::string path = levels_ini();
    if (!d.moved) {
        if (!ini::delete_ini_section(path, d.level, platform::Durability::synced)) {
            return helpers::fail(LevelError::write_failed);
        }
        return {};
    }
    std::string bytes;
    // The whole text is edited in memory and written once. Values are read from the file, which is
    // unchanged until the write below.
    ini::read_text(path, bytes);
    std::vector<std::pair<std::string, std::vector<std::string>>> moved;
    // Deleting 3 of 6: [3] takes [4]'s keys, [4] takes [5]'s and [5] takes [6]'s. When the last
    // level itself is deleted, this loop is empty and only its section goes.
    for (int k = *d.moved + 1; k <= d.count; ++k) {
        const std::string level = std::to_string(k);
        moved.emplace_back(std::to_string(k - 1),
                           std::vector<std::string>{ini::read(path, level, kNameKey, "无"),
                                                    ini::read(path, level, kDiscountKey, "10"),
                                                    ini::read(path, level, kQuotaKey, "0")});
    }
    for (const auto& [level, values] : moved) {
        ini::set_value_in_text(bytes, level, kNameKey, values[0]);
        ini::set_value_in_text(bytes, level, kDiscountKey, values[1]);
        ini::set_value_in_text(bytes, level, kQuotaKey, values[2]);
    }
    ini::TextRange last;
    // Nothing is erased when the text has no section with the count's number.
    if (ini::find_section_text(bytes, std::to_string(d.count), last)) {
        bytes.erase(last.begin, last.end - last.begin);
    }
    if (!ini::write_text(path, bytes, platform::Durability::synced)) {
        return helpers::fail(LevelError::write_failed);
    }
    return {};
}

// The product's [vip] prices of the levels the deletion moves (the first line of each).
std::map<int, std::string> moved_prices(const Deletion& d, const std::string& path) {
    std::map<int, std::string> prices;
    if (!d.moved) {
        return prices;
    }
    for (const std::string& entry : ini::read_section(path, kPriceSection)) {
        const std::size_t equals = gbk::find(entry, "=");
        if (equals == gbk::npos) {
            continue;
        }
        const std::optional<int> level =
            whole_number(ini::trim_blanks(std::string_view(entry).substr(0, equals)));
        // Only keys from the deleted number up to the count matter. try_emplace keeps the first of
        // duplicate keys, and the price is everything after the first "=".
        if (level && *level >= *d.moved && *level <= d.count) {
            prices.try_emplace(*level, entry.substr(equals + 1));
        }
    }
    return prices;
}

// The map is ordered by level, so the print does not depend on the entries' order in the file.
// {3:"8", 5:"7"} gives "3=8\n5=7\n".
std::string prices_part(const std::map<int, std::string>& prices) {
    std::string part;
    for (const auto& [level, price] : prices) {
        part.append(std::to_string(level)).append("=").append(price).append("\n");
    }
    return part;
}

// The path is formed in the deletion's folder, not the current card folder.
std::string product_path_in(const std::string& folder, std::string_view file) {
    std::string name(file);
    name.append(".ini");
    return helpers::join_path(folder, name);
}

// The product's [vip] section after the deletion, in one rewrite: each price of level k
// (deleted < k <= count) moves to k - 1, a level without a price leaves none behind, and the key
// of the last level goes. The section's entries keep their places (a key that was missing
// follows the others).
LevelResult<void> rewrite_prices(const Deletion& d, const std::string& path) {
    const std::map<int, std::string> prices = moved_prices(d, path);
    // No price in the moved range means there is nothing to rewrite, and the file is left
    // untouched.
    if (prices.empty()) {
        return {};
    }
    std::vector<std::pair<std::string, std::string>> entries;
    auto find = [&entries](std::string_view key) {
        for (auto it = entries.begin(); it != entries.end(); ++it) {
            if (gbk::equals_nocase(it->first, key)) {
                return it;
            }
        }
        return entries.end();
    };
    for (const std::string& entry : ini::read_section(path, kPriceSection)) {
        const std::size_t equals = gbk::find(entry, "=");
        if (equals == gbk::npos) {
            continue;
        }
        const std::string key(ini::trim_blanks(std::string_view(entry).substr(0, equals)));
        // Keys are compared without regard to case and only the first of each is kept. Lines
        // without "=" and empty keys are dropped from the rewritten section.
        if (!key.empty() && find(key) == entries.end()) {
            entries.emplace_back(key, entry.substr(equals + 1));
        }
    }
    std::vector<std::string> removed;
    for (int k = *d.moved; k <= d.count; ++k) {
        const std::string key = std::to_string(k);
        // Delete 3 with a count of 5 and prices {3:"9", 4:"8"}: key 3 takes "8"; key 4 has no
        // price above it but had one, so it goes; key 5 had none and is left alone. The result is
        // 3=8.
        const auto above = k < d.count ? prices.find(k + 1) : prices.end();
        if (above != prices.end()) {
            if (auto at = find(key); at != entries.end()) {
                at->second = above->second;
            } else {
                entries.emplace_back(key, above->second);
            }
        } else if (prices.contains(k)) {
            removed.push_back(key);
        }
    }
    // Removals happen after all moves, so a key that gets a value from above is never erased by an
    // earlier step.
    for (const std::string& key : removed) {
        if (auto at = find(key); at != entries.end()) {
            entries.erase(at);
        }
    }
    std::vector<ini::SectionEntry> section;
    for (const auto& [key, value] : entries) {
        section.push_back({key, value});
    }
    if (!ini::replace_ini_section(path, kPriceSection, section, platform::Durability::synced)) {
        return helpers::fail(LevelError::write_failed);
    }
    return {};
}

MarkText mark_of(const Deletion& d) {
    MarkText mark(kMarkSection);
    mark.line(kMarkLevelKey, d.level)
        .line(kMarkNumberKey, d.moved ? std::to_string(*d.moved) : std::string())
        .line(kMarkCountKey, std::to_string(d.count))
        .line(kMarkFolderKey, d.folder)
        .line(kMarkUsersKey, d.users_print)
        .line(kMarkLevelsKey, d.levels_print)
        .section(kMarkProducts);
    for (const auto& [file, print] : d.products) {
        mark.line(file, print);
    }
    return mark;
}

// The mark's deletion; nothing for no mark, an empty one (a finished deletion) or one that names
// no deletion.
std::optional<Deletion> read_mark() {
    const std::string path = level_deletion_mark_path();
    if (!platform::path_exists(path)) {
        return std::nullopt;
    }
    static const std::vector<std::string> kKeys = {
        std::string(kMarkLevelKey),  std::string(kMarkNumberKey), std::string(kMarkCountKey),
        std::string(kMarkFolderKey), std::string(kMarkUsersKey),  std::string(kMarkLevelsKey)};
    // Values come back in kKeys order, which is why the indices below are fixed.
    std::vector<std::string> values = ini::read_values(path, kMarkSection, kKeys);
    Deletion d;
    d.level = std::move(values[0]);
    d.moved = whole_number(values[1]);
    d.count = numbers::to_int(values[2]);
    d.folder = std::move(values[3]);
    d.users_print = std::move(values[4]);
    d.levels_print = std::move(values[5]);
    // An emptied mark has no level and is rejected here. So are a stored number outside 1..count
    // and missing prints, so nothing is renumbered from a mark that does not describe a deletion.
    if (d.level.empty() || d.users_print.empty() || d.levels_print.empty() ||
        (d.moved && (*d.moved < 1 || *d.moved > d.count))) {
        return std::nullopt;
    }
    for (const std::string& entry : ini::read_section(path, kMarkProducts)) {
        const std::size_t equals = gbk::find(entry, "=");
        if (equals != gbk::npos) {
            // Each line is split at its first "=" into the file name and that file's price print.
            d.products.emplace_back(entry.substr(0, equals), entry.substr(equals + 1));
        }
    }
    return d;
}

LevelResult<void> clear_mark() {
    // An emptied mark already reads as no deletion in read_mark and as finished in
    // level_deletion_unfinished, so the deletion counts as finished as soon as the mark is empty.
    if (!empty_and_remove(level_deletion_mark_path())) {
        return helpers::fail(LevelError::write_failed);
    }
    return {};
}

// Steps 2 to 5 for a written mark, each file skipped when its part no longer gives its print
// (it was rewritten already). `fresh`: the mark was written just now, so a refused user.ini
// means that nothing else changed either.
LevelResult<void> complete(const Deletion& d, bool fresh) {
    // The folder lock is held across all three rewrites, so no product file of the deletion's
    // folder changes between a print check and its write.
    CardFolderLock folder_lock(d.folder);
    {
        ini::IniLock users_lock(user_ini());
        // A print that does not match means user.ini was already rewritten by an earlier run, and
        // this step is skipped.
        if (print_of(users_part(d)) == d.users_print) {
            std::vector<std::string> storage;
            std::string part;
            const std::vector<ini::KeyValue> changes = user_changes(d, storage, part);
            if (!changes.empty() &&
                !ini::write_values(user_ini(), changes, platform::Durability::synced)) {
                // A freshly written mark means nothing else was written yet. Removing the mark
                // then returns the files to their state before the deletion. If the mark cannot be
                // removed, it stays and a later finish retries.
                if (fresh && clear_mark()) {
                    return helpers::fail(LevelError::users_not_written);
                }
                return helpers::fail(LevelError::write_failed);
            }
        }
    }
    {
        ini::IniLock levels_lock(levels_ini());
        if (print_of(levels_part(d)) == d.levels_print) {
            // A failure stops here with the mark standing, so the product files are not renumbered
            // against unchanged levels.
            if (auto written = rewrite_levels(d); !written) {
                return written;
            }
        }
    }
    bool all = true;
    for (const auto& [file, print] : d.products) {
        // The name is first checked with product_file_path; a name that gives no path is skipped
        // before a path in the deletion's folder is formed.
        if (product_file_path(file).empty()) {
            continue;  // a name that cannot be a file in the folder has none
        }
        const std::string path = product_path_in(d.folder, file);
        ini::IniLock lock(path);
        // The prices are read again under the file's lock, so the comparison uses the file as it
        // is now.
        if (print_of(prices_part(moved_prices(d, path))) == print) {
            // Every file is attempted even after a failure. The mark stays unless all of them
            // succeed, so a later finish retries only the files whose prints still match.
            all = static_cast<bool>(rewrite_prices(d, path)) && all;
        }
    }
    if (!all) {
        return helpers::fail(LevelError::write_failed);
    }
    return clear_mark();
}

LevelResult<void> finish_with_engine_lock() {
    const std::optional<Deletion> pending = read_mark();
    if (!pending) {
        // Also removes a mark that read_mark rejected.
        return clear_mark();  // nothing pending: an empty mark left behind goes
    }
    return complete(*pending, false);
}

LevelResult<void> delete_with_engine_lock(std::string_view level) {
    if (auto finished = finish_with_engine_lock(); !finished) {
        return finished;  // numbers must be settled before they move again
    }
    Deletion d;
    d.level = std::string(level);
    // The number of levels is taken once here and stored in the mark, so every step moves the same
    // range.
    d.count = count_levels();
    const std::optional<int> number = whole_number(level);
    // Only a level among 1 .. count has levels above it to move down.
    if (number && *number >= 1 && *number <= d.count) {
        d.moved = number;
    }
    // The folder captured here goes into the mark and is the one completion uses.
    d.folder = card_folder();
    CardFolderLock folder_lock(d.folder);
    // Only a moving deletion touches product files, so only it needs the folder's lock.
    if (d.moved && !folder_lock.held()) {
        return helpers::fail(LevelError::folder_locked);
    }
    {
        // Taken in the order user.ini, then 代理.ini. Both prints describe the files before any
        // write.
        ini::IniLock users_lock(user_ini());
        ini::IniLock levels_lock(levels_ini());
        d.users_print = print_of(users_part(d));
        d.levels_print = print_of(levels_part(d));
    }
    if (d.moved) {
        // Only files that exist and have a price in the moved range are recorded. Completion
        // touches nothing else.
        for (const std::string& file : listed_stock_files()) {
            if (product_file_path(file).empty()) {
                continue;
            }
            const std::string path = product_path_in(d.folder, file);
            ini::IniLock lock(path);
            if (!platform::path_exists(path)) {
                continue;
            }
            const std::map<int, std::string> prices = moved_prices(d, path);
            if (!prices.empty()) {
                d.products.emplace_back(file, print_of(prices_part(prices)));
            }
        }
    }
    // The mark is written before any data file. If it cannot be written, every file is still as it
    // was.
    if (!write_mark(level_deletion_mark_path(), mark_of(d))) {
        return helpers::fail(LevelError::users_not_written);  // nothing was changed
    }
    // fresh is true, so a refused user.ini write removes this mark again.
    return complete(d, true);
}

}  // namespace

std::vector<LevelRow> list_levels() {
    std::vector<LevelRow> rows;
    for (std::string& section : level_sections()) {
        LevelRow row;
        // The section is read before it is moved into row.level below.
        row.fields.name = read_level_value(section, kNameKey, "无");
        row.fields.discount = read_level_value(section, kDiscountKey, "10");
        row.fields.quota = read_level_value(section, kQuotaKey, "0");
        row.level = std::move(section);
        rows.push_back(std::move(row));
    }
    return rows;
}

LevelResult<std::string> add_level(const LevelFields& fields) {
    // Checked before any lock, so a refused field takes no lock and writes nothing.
    if (!fields_storable(fields)) {
        return helpers::fail(LevelError::refused);
    }
    EngineLock engine_lock;
    LevelResult<std::string> result = [&]() -> LevelResult<std::string> {
        ini::IniLock lock(levels_ini());
        int largest = 0;
        for (const std::string& section : level_sections()) {
            // Non-numeric section names are ignored. Sections 1, 2, 5 and "x" give a new level
            // "6".
            if (const std::optional<int> n = whole_number(section); n && *n > largest) {
                largest = *n;
            }
        }
        std::string level = std::to_string(largest + 1);
        if (auto written = write_fields(level, fields); !written) {
            return helpers::fail(written.error());
        }
        return level;
    }();
    reload_level_tables();
    return result;
}

LevelResult<void> modify_level(std::string_view level, const LevelFields& fields) {
    EngineLock engine_lock;
    LevelResult<void> result = [&]() -> LevelResult<void> {
        ini::IniLock lock(levels_ini());
        // A section without 等级 counts as missing, and that check comes before the field check.
        if (level.empty() || ini::read(levels_ini(), level, kNameKey).empty()) {
            return helpers::fail(LevelError::no_level);
        }
        if (!fields_storable(fields)) {
            return helpers::fail(LevelError::refused);
        }
        return write_fields(std::string(level), fields);
    }();
    reload_level_tables();
    return result;
}

LevelResult<void> set_level_prices(std::string_view level) {
    EngineLock engine_lock;
    bool all = true;
    {
        // Held while the product files are written. Each file is written separately, and one
        // failure does not stop the others.
        CardFolderLock folder_lock;
        for (const std::string& product : listed_stock_files()) {
            const std::string path = product_file_path(product);
            // Listed products without a path or a file are skipped, so no product file is created.
            if (path.empty() || !platform::path_exists(path)) {
                continue;
            }
            const std::string price =
                computed_level_price(read_product_field(product, kBasePriceField), level);
            const std::vector<IniValue> values = {
                {std::string(kPriceSection), std::string(level), price}};
            all = static_cast<bool>(write_ini_values(path, values)) && all;
        }
    }
    reload_level_tables();
    if (!all) {
        return helpers::fail(LevelError::write_failed);
    }
    return {};
}

LevelResult<void> restore_default_levels() {
    EngineLock engine_lock;
    // Set inside the lock's scope and used after the reload, which happens whatever the write
    // gave.
    bool written;
    {
        ini::IniLock lock(levels_ini());
        written = static_cast<bool>(
            ini::write_text(levels_ini(), default_levels_ini(), platform::Durability::synced));
    }
    reload_level_tables();
    if (!written) {
        return helpers::fail(LevelError::write_failed);
    }
    return {};
}

void ensure_default_levels() {
    const std::string path = levels_ini();
    ini::IniLock lock(path);
    std::string text;
    // A read failure, such as a missing file, or a file of zero bytes gets the defaults. Any other
    // content is left alone.
    if (!ini::read_text(path, text) || text.empty()) {
        ini::write_text(path, default_levels_ini());
    }
}

LevelResult<void> delete_level(std::string_view level) {
    // An empty name is refused before the EngineLock is taken.
    if (level.empty()) {
        return helpers::fail(LevelError::no_level);
    }
    EngineLock engine_lock;
    LevelResult<void> result = delete_with_engine_lock(level);
    // The chat sells by the files as they are now, whatever was written.
    reload_level_tables();
    return result;
}

LevelResult<void> finish_level_deletion() {
    EngineLock engine_lock;
    // No tables are loaded here. The start-up runs it before loading them.
    return finish_with_engine_lock();
}

bool level_deletion_unfinished() {
    // Only whether the file has bytes, so an emptied mark counts as finished.
    return holds_bytes(level_deletion_mark_path());
}

bool level_numbers_settled() {
    // The fast path takes no lock when no mark stands.
    if (!level_deletion_unfinished()) {
        return true;
    }
    EngineLock engine_lock;
    const bool finished = static_cast<bool>(finish_with_engine_lock());
    // The chat sells by the files as they are now, whatever was written.
    reload_level_tables();
    // True only when the finish succeeded and the mark is really gone.
    return finished && !level_deletion_unfinished();
}

std::string level_deletion_mark_path() {
    // The mark's name is appended directly to data_files_folder().
    return data_files_folder() + std::string(kMarkFile);
}

}  // namespace engine
