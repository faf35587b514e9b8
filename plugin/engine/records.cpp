// Sales and transfer records: unique time-stamp keys, running totals in one rewrite, and the
// index of served transfer ids over every day's transfer file.
#include "plugin/engine/records.h"

#include <mutex>
#include <string>
#include <unordered_set>
#include <vector>

#include "common/date_time.h"
#include "common/gbk_text.h"
#include "common/ini_file.h"
#include "platform/files.h"
#include "plugin/engine/accounts.h"
#include "plugin/engine/card_stock.h"
#include "plugin/engine/data_paths.h"

namespace engine {

namespace {

constexpr auto kSynced = platform::Durability::synced;
constexpr const char* kTrue = "真";
// Read as the default of a missing key: no stored value can hold a line break.
constexpr std::string_view kMissing = "\n";

bool is_blank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}

std::string_view trim(std::string_view text) {
    while (!text.empty() && is_blank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && is_blank(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

// CR, LF and NUL (which an INI line cannot hold) as blanks; every other byte kept.
std::string one_line(std::string_view text) {
    std::string out(text);
    for (std::size_t pos = 0; pos < out.size();) {
        const std::size_t length = gbk::char_length(out, pos);
        if (length == 1 && (out[pos] == '\r' || out[pos] == '\n' || out[pos] == '\0')) {
            out[pos] = ' ';
        }
        pos += length;
    }
    return out;
}

// A file name part that stays inside its folder.
bool safe_file_name(std::string_view name) {
    if (name.empty() || name == "." || name == "..") {
        return false;
    }
    for (std::size_t pos = 0; pos < name.size();) {
        const std::size_t length = gbk::char_length(name, pos);
        const auto c = static_cast<unsigned char>(name[pos]);
        if (length == 1 && (c < 0x20 || c == 0x7F || c == '\\' || c == '/' || c == ':')) {
            return false;
        }
        pos += length;
    }
    return true;
}

void ensure_folder_of(const std::string& folder) {
    if (!platform::is_directory(folder)) {
        platform::make_directories(folder);
    }
}

// Writes the line under `stamp`, or stamp-2, stamp-3 ... when the key is taken, holding the
// file's lock so that two writers of the same second never pick the same key.
bool write_under_fresh_key(const std::string& path, std::string_view section,
                           const std::string& stamp, std::string_view line) {
    ini::IniLock lock(path);
    std::string key = stamp;
    for (int n = 2; ini::read(path, section, key, kMissing) != kMissing; ++n) {
        key = stamp + "-" + std::to_string(n);
    }
    return ini::write(path, section, key, one_line(line), kSynced);
}

// ---------------------------------------------------------------------------------------------
// The index of served transfer ids

struct TransferIndex {
    std::mutex mutex;
    bool loaded = false;
    std::string folder;  // the financial folder the index was loaded from
    std::unordered_set<std::string> ids;
};

TransferIndex& transfer_index() {
    static TransferIndex index;
    return index;
}

std::string id_key(std::string_view transfer_id) {
    return canonical_name(transfer_id);
}

// Adds the ids of `text` (a transfer file) that have a non-empty 金额, read as the INI engine reads
// them: the first section of a name counts, and in it the first 金额 key.
void collect_served_ids(std::string_view text, std::unordered_set<std::string>& ids) {
    std::unordered_set<std::string> seen;
    std::string current;
    bool counting = false;
    for (std::size_t pos = 0; pos < text.size();) {
        const std::size_t lf = gbk::find(text, "\n", pos);
        const std::size_t end = lf == gbk::npos ? text.size() : lf;
        const std::string_view line = trim(text.substr(pos, end - pos));
        pos = lf == gbk::npos ? text.size() : lf + 1;
        if (line.empty() || line.front() == ';') {
            continue;
        }
        if (line.front() == '[') {
            const std::string_view body = line.substr(1);
            const std::size_t close = gbk::find(body, "]");
            current = id_key(trim(close == gbk::npos ? body : body.substr(0, close)));
            counting = !current.empty() && seen.insert(current).second;
            continue;
        }
        const std::size_t equals = gbk::find(line, "=");
        if (!counting || equals == gbk::npos ||
            trim(line.substr(0, equals)) != record_key::kAmount) {
            continue;
        }
        counting = false;  // only the first 金额 of the section is read
        std::string_view value = trim(line.substr(equals + 1));
        value = value.substr(0, value.find('\0'));
        if (!value.empty()) {
            ids.insert(current);
        }
    }
}

bool has_txt_extension(std::string_view name) {
    return name.size() > 4 && gbk::equals_nocase(name.substr(name.size() - 4), ".txt");
}

// Loads the index when it has not been loaded for the current financial folder. Called with the
// index's mutex held.
void ensure_loaded(TransferIndex& index) {
    const std::string folder = financial_folder();
    if (index.loaded && index.folder == folder) {
        return;
    }
    index.ids.clear();
    std::vector<platform::DirEntry> entries;
    platform::list_directory(folder, entries);
    std::string bytes;
    for (const platform::DirEntry& entry : entries) {
        if (!entry.is_directory && has_txt_extension(entry.name) &&
            platform::read_file(folder + entry.name, bytes)) {
            collect_served_ids(bytes, index.ids);
        }
    }
    index.folder = folder;
    index.loaded = true;
}

}  // namespace

std::string sales_file_path(std::string_view day) {
    return financial_folder() + std::string(day) + ".db";
}

std::string transfer_file_path(std::string_view day) {
    return financial_folder() + std::string(day) + ".txt";
}

std::string purchase_log_path(std::string_view who) {
    if (!safe_file_name(who)) {
        return {};
    }
    return user_folder() + std::string(who) + ".ini";
}

bool log_user_purchase(std::string_view who, std::string_view line) {
    const std::string path = purchase_log_path(who);
    if (path.empty()) {
        return false;
    }
    ensure_folder_of(user_folder());
    return write_under_fresh_key(path, who, helpers::make_timestamp(), line);
}

bool log_sale(std::string_view file_name, std::string_view line) {
    const std::string stamp = helpers::make_timestamp();
    ensure_folder_of(financial_folder());
    return write_under_fresh_key(sales_file_path(stamp.substr(0, 8)), file_name, stamp, line);
}

bool add_daily_totals(std::string_view file_name, int quantity, Cents cost) {
    // Both totals go to the file of one day, the day of the call.
    const std::string path = sales_file_path(helpers::today_text());
    ensure_folder_of(financial_folder());
    ini::IniLock lock(path);
    const Cents sold = parse_money(ini::read(path, file_name, record_key::kSoldQuantity, "0")) +
                       Cents{quantity} * 100;
    const Cents money = parse_money(ini::read(path, file_name, record_key::kSoldMoney, "0")) + cost;
    if (!money_in_range(sold) || !money_in_range(money)) {
        return false;
    }
    const std::string section(file_name);
    return write_ini_values(path, {{section, record_key::kSoldQuantity, format_money(sold)},
                                   {section, record_key::kSoldMoney, format_money(money)}});
}

bool log_sale_with_totals(std::string_view file_name, std::string_view line, int quantity,
                          Cents cost) {
    const std::string stamp = helpers::make_timestamp();
    const std::string path = sales_file_path(stamp.substr(0, 8));
    ensure_folder_of(financial_folder());
    ini::IniLock lock(path);
    std::string key = stamp;
    for (int n = 2; ini::read(path, file_name, key, kMissing) != kMissing; ++n) {
        key = stamp + "-" + std::to_string(n);
    }
    const std::string section(file_name);
    const std::string logged = one_line(line);
    std::vector<ini::KeyValue> values{{section, key, logged}};
    // The totals as add_daily_totals reads them after the line was written (the line's key is a
    // time stamp, never 数量 or 价格).
    const Cents sold = parse_money(ini::read(path, file_name, record_key::kSoldQuantity, "0")) +
                       Cents{quantity} * 100;
    const Cents money = parse_money(ini::read(path, file_name, record_key::kSoldMoney, "0")) + cost;
    const std::string sold_text = format_money(sold);
    const std::string money_text = format_money(money);
    if (money_in_range(sold) && money_in_range(money)) {
        values.push_back({section, record_key::kSoldQuantity, sold_text});
        values.push_back({section, record_key::kSoldMoney, money_text});
    }
    return ini::write_values(path, values, kSynced);
}

bool is_new_transfer(std::string_view transfer_id) {
    const std::string key = id_key(transfer_id);
    if (key.empty()) {
        return false;
    }
    TransferIndex& index = transfer_index();
    std::lock_guard<std::mutex> guard(index.mutex);
    ensure_loaded(index);
    if (index.ids.count(key) != 0) {
        return false;
    }
    // Today's file may have been written after the index was loaded (another writer of the
    // folder): its record counts as well.
    const std::string path = transfer_file_path(helpers::today_text());
    if (!ini::read(path, transfer_id, record_key::kAmount).empty()) {
        index.ids.insert(key);
        return false;
    }
    return true;
}

bool record_transfer(std::string_view transfer_id, std::string_view account,
                     std::string_view nickname, std::string_view amount, std::string_view memo) {
    const std::string key = id_key(transfer_id);
    if (key.empty()) {
        return false;
    }
    {
        TransferIndex& index = transfer_index();
        std::lock_guard<std::mutex> guard(index.mutex);
        ensure_loaded(index);
        index.ids.insert(key);
    }
    const double date = helpers::now_date();  // day and time of one reading of the clock
    const std::string day = helpers::format_date_time(date, "yyyyMMdd", {});
    const std::string time = helpers::format_date_time(date, {}, "tt hh:mm:ss");
    const std::string section(transfer_id);
    ensure_folder_of(financial_folder());
    return write_ini_values(transfer_file_path(day),
                            {{section, record_key::kAccount, one_line(account)},
                             {section, record_key::kAmount, one_line(amount)},
                             {section, record_key::kMemo, one_line(memo)},
                             {section, record_key::kNickname, one_line(nickname)},
                             {section, record_key::kTime, time}});
}

bool mark_transfer_received(std::string_view transfer_id) {
    if (id_key(transfer_id).empty()) {
        return false;
    }
    ensure_folder_of(financial_folder());
    return ini::write(transfer_file_path(helpers::today_text()), transfer_id, record_key::kReceived,
                      kTrue, kSynced);
}

void reload_transfer_index() {
    TransferIndex& index = transfer_index();
    std::lock_guard<std::mutex> guard(index.mutex);
    index.loaded = false;
    index.ids.clear();
}

}  // namespace engine
