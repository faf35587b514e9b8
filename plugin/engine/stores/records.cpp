// Sales and transfer records: unique time-stamp keys, running totals in one rewrite, and the
// index of served transfer ids over every day's transfer file.
#include "plugin/engine/stores/records.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "common/date_time.h"
#include "common/file_helpers.h"
#include "common/gbk_text.h"
#include "common/ini_file.h"
#include "platform/files.h"
#include "plugin/engine/core/data_paths.h"
#include "plugin/engine/core/engine_lock.h"
#include "plugin/engine/core/engine_state.h"
#include "plugin/engine/stores/accounts.h"
#include "plugin/engine/stores/card_stock.h"
#include "plugin/engine/stores/products.h"
#include "plugin/engine/stores/stores_state.h"

namespace engine {

namespace {

constexpr auto kSynced = platform::Durability::synced;
// The value stored under record_key::kReceived; read_transfer_file counts a receipt only when the
// stored value equals it exactly.
constexpr const char* kTrue = "真";
// Read as the default of a missing key: no stored value can hold a line break.
constexpr std::string_view kMissing = "\n";
// The escape character of transfer section names.
constexpr char kEscape = '%';

// The value of one hex digit in either letter case, e.g. 'b' gives 11; -1 for any other byte,
// which escape_sequence_at takes as no sequence.
int hex_value(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    return -1;
}

// True when text[pos] is the escape character followed by two hex digits (either case).
bool escape_sequence_at(std::string_view text, std::size_t pos) {
    // pos + 2 < size makes sure both digits exist: in "a%41" at pos 1, 3 < 4 holds and '4', '1'
    // are digits, so it is a sequence, while a "%4" at the end is not and is copied as it is.
    return pos + 2 < text.size() && text[pos] == kEscape && hex_value(text[pos + 1]) >= 0 &&
           hex_value(text[pos + 2]) >= 0;
}

// A byte is blank exactly when ini::trim_blanks removes it on its own, so the blanks escaped at a
// name's end are the ones the INI engine would trim.
bool is_blank(char c) {
    return ini::trim_blanks(std::string_view(&c, 1)).empty();
}

std::string_view trim(std::string_view text) {
    return ini::trim_blanks(text);
}

// CR, LF and NUL (which an INI line cannot hold) as blanks; every other byte kept.
std::string one_line(std::string_view text) {
    // Steps by GBK character, so only a one-byte character is replaced and the bytes of a
    // double-byte character are kept as they are.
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

void ensure_folder_of(const std::string& folder) {
    if (!platform::is_directory(folder)) {
        platform::make_directories(folder);
    }
}

// Writes the line under `stamp`, or stamp-2, stamp-3 ... when the key is taken, holding the
// file's lock so that two writers of the same second never pick the same key.
RecordResult written(bool ok) {
    // Turns the INI engine's success flag into a RecordResult: write_failed on false, an empty
    // success on true.
    if (!ok) {
        return helpers::fail(RecordError::write_failed);
    }
    return {};
}

RecordResult write_under_fresh_key(const std::string& path, std::string_view section,
                                   const std::string& stamp, std::string_view line) {
    // The lock is held from the first probe to the write, so a key found free cannot be taken by
    // another writer before it is written.
    ini::IniLock lock(path);
    std::string key = stamp;
    // Probing with kMissing as the default tells a missing key from one stored empty; with keys S
    // and S-2 taken, the loop tries S-2, then S-3, and writes under S-3.
    for (int n = 2; ini::read(path, section, key, kMissing) != kMissing; ++n) {
        key = stamp + "-" + std::to_string(n);
    }
    // The line is made one line first, since a CR, LF or NUL in the value would end the INI line
    // and start a stray key.
    return written(ini::write(path, section, key, one_line(line), kSynced).ok());
}

// ---------------------------------------------------------------------------------------------
// The index of served transfer ids

TransferIndex& transfer_index() {
    return stores_state().transfer_index;
}

// The index's form of a recorded id: its section name as section names compare.
std::string id_key(std::string_view transfer_id) {
    // Ids whose section names compare alike under canonical_name share one index entry, so the
    // index agrees with what a read of the section would find.
    return canonical_name(transfer_section_name(transfer_id));
}

// Adds the ids of `text` (a transfer file) that have a non-empty 金额, read as the INI engine reads
// them: the first section of a name counts, and in it the first 金额 key.
void collect_served_ids(std::string_view text, std::unordered_set<std::string>& ids) {
    // seen holds every section name met so far: a repeated section never counts, even with a 金额 of
    // its own, as the INI engine reads only the first.
    std::unordered_set<std::string> seen;
    std::string current;
    bool counting = false;
    for (std::size_t pos = 0; pos < text.size();) {
        const std::size_t lf = gbk::find(text, "\n", pos);
        const std::size_t end = lf == gbk::npos ? text.size() : lf;
        // Lines are split at LF and trimmed; empty lines and lines starting with ';' are skipped.
        const std::string_view line = trim(text.substr(pos, end - pos));
        pos = lf == gbk::npos ? text.size() : lf + 1;
        if (line.empty() || line.front() == ';') {
            continue;
        }
        if (line.front() == '[') {
            const std::string_view body = line.substr(1);
            const std::size_t close = gbk::find(body, "]");
            // A header without ']' takes the rest of the line as its name; an empty name stops
            // counting until the next header.
            current = id_key(trim(close == gbk::npos ? body : body.substr(0, close)));
            counting = !current.empty() && seen.insert(current).second;
            continue;
        }
        const std::size_t equals = gbk::find(line, "=");
        if (!counting || equals == gbk::npos ||
            trim(line.substr(0, equals)) != record_key::kAmount) {
            continue;
        }
        // Counting stops at the first 金额 key even when its value is empty, so a later 金额 of the
        // same section never makes the id served.
        counting = false;  // only the first 金额 of the section is read
        std::string_view value = trim(line.substr(equals + 1));
        // The value is cut at a NUL; an empty result leaves the id unserved.
        value = value.substr(0, value.find('\0'));
        if (!value.empty()) {
            ids.insert(current);
        }
    }
}

bool has_txt_extension(std::string_view name) {
    // size > 4, so a name that is only ".txt" is not a transfer file; the extension matches in any
    // letter case.
    return name.size() > 4 && gbk::equals_nocase(name.substr(name.size() - 4), ".txt");
}

// Loads the index when it has not been loaded for the current financial folder. Called with the
// index's mutex held.
void ensure_loaded(TransferIndex& index) {
    // The index is rebuilt from nothing whenever the financial folder differs from the one it was
    // loaded for, so ids of another folder never count.
    const std::string folder = financial_folder();
    if (index.loaded && index.folder == folder) {
        return;
    }
    index.ids.clear();
    std::vector<platform::DirEntry> entries;
    platform::list_directory(folder, entries);
    std::string bytes;
    // A file that cannot be read is skipped, and the index is still marked loaded afterwards;
    // bytes is reused for each file.
    for (const platform::DirEntry& entry : entries) {
        if (!entry.is_directory && has_txt_extension(entry.name) &&
            platform::read_file(folder + entry.name, bytes)) {
            collect_served_ids(bytes, index.ids);
        }
    }
    index.folder = folder;
    index.loaded = true;
}

// ---------------------------------------------------------------------------------------------
// The daily income summary

// The sales line keys are time stamps ("yyyyMMddHHmmss", or with "-2", "-3" ...): every other key
// (the totals 数量 and 价格) is no sale.
bool is_sale_key(std::string_view key) {
    // Only the first 14 bytes must be digits, so a key with "-2", "-3" after the stamp counts as a
    // sale too, while 数量 and 价格 never do.
    return key.size() >= 14 &&
           std::all_of(key.begin(), key.begin() + 14, [](char c) { return c >= '0' && c <= '9'; });
}

// The summary of a day's sales file (read under its lock by the caller): its sections in file
// order, those of products of the product table counted, as the finance page's totals count them.
std::string income_summary(const std::string& path) {
    // File name to product name for the products in the table at this moment; a section whose file
    // name is not in it (an unlisted or removed stock) is left out of the summary, and the first
    // product of a file name wins.
    std::unordered_map<std::string, std::string> names;
    for (const ProductRecord& product : *product_table().get()) {
        if (!product.file_name.empty()) {
            names.emplace(product.file_name, product.name);
        }
    }
    std::int64_t sales = 0;
    Cents total = 0;
    std::string rows;
    for (const std::string& section : ini::section_names(path)) {
        const auto product = names.find(section);
        if (product == names.end()) {
            continue;
        }
        for (const std::string& entry : ini::read_section(path, section)) {
            const std::size_t equals = gbk::find(entry, "=");
            if (equals != gbk::npos && is_sale_key(entry.substr(0, equals))) {
                ++sales;
            }
        }
        // Codes are whole: the count is cut to its whole part, as on the finance page.
        const Cents count = parse_money(ini::read(path, section, record_key::kSoldQuantity, "0"));
        const Cents money = parse_money(ini::read(path, section, record_key::kSoldMoney, "0"));
        // The total is kept within ±kMaxCents after each product's money is added.
        total = std::clamp<Cents>(total + money, -kMaxCents, kMaxCents);
        rows += "\r\n" + product->second + "：" + std::to_string(count / 100) + "张，" +
                format_money(money) + "元";
    }
    // The head line names the number of sale lines and the total; each counted product adds a CRLF
    // and its own line after it.
    return "今日销售：" + std::to_string(sales) + "笔，合计：" + format_money(total) + "元" + rows;
}

}  // namespace

// Escapes a one-byte character as '%' and two upper-case hex digits when a section name could not
// hold it or would lose it: ']' ends the header, CR, LF and NUL end the line, a first byte up to
// 0x20 and a last blank would be trimmed, a last lone lead byte would join the next byte, and a
// '%' before two hex digits would be decoded. "a]b" becomes "a%5Db"; "50%" stays "50%".
std::string transfer_section_name(std::string_view transfer_id) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(transfer_id.size());
    for (std::size_t pos = 0; pos < transfer_id.size();) {
        const std::size_t length = gbk::char_length(transfer_id, pos);
        const auto c = static_cast<unsigned char>(transfer_id[pos]);
        const bool first = pos == 0;
        const bool last = pos + length == transfer_id.size();
        const bool escaped =
            length == 1 &&
            (escape_sequence_at(transfer_id, pos) || c == ']' || c == '\r' || c == '\n' ||
             c == '\0' || (first && c <= 0x20) || (last && is_blank(static_cast<char>(c))) ||
             (last && gbk::is_lead_byte(c)));
        if (escaped) {
            out.push_back(kEscape);
            out.push_back(kHex[c >> 4]);
            out.push_back(kHex[c & 0x0F]);
        } else {
            out.append(transfer_id.substr(pos, length));
        }
        pos += length;
    }
    return out;
}

// Reverses transfer_section_name: an id "%41" was stored as "%2541" (its '%' escaped), so it
// decodes back to "%41", not "A"; a '%' without two hex digits is copied as it is.
std::string transfer_id_of_section(std::string_view section) {
    std::string out;
    out.reserve(section.size());
    for (std::size_t pos = 0; pos < section.size();) {
        const std::size_t length = gbk::char_length(section, pos);
        if (length == 1 && escape_sequence_at(section, pos)) {
            // The two digits give the byte: '5' and 'D' give 5 * 16 + 13 = 93, which is ']'.
            out.push_back(
                static_cast<char>(hex_value(section[pos + 1]) * 16 + hex_value(section[pos + 2])));
            pos += 3;
            continue;
        }
        out.append(section.substr(pos, length));
        pos += length;
    }
    return out;
}

// The three files of one day share its name: day D gives D.db for sales, D.txt for transfers and
// D.hj for the income summary.
std::string sales_file_path(std::string_view day) {
    return financial_folder() + std::string(day) + ".db";
}

std::string transfer_file_path(std::string_view day) {
    return financial_folder() + std::string(day) + ".txt";
}

std::string income_file_path(std::string_view day) {
    return financial_folder() + std::string(day) + ".hj";
}

bool remove_sales_day(std::string_view day) {
    const std::string path = sales_file_path(day);
    ini::IniLock lock(path);
    // The income summary is written under the sales file's lock: it goes with it.
    if (!platform::remove_file(path) && platform::path_exists(path)) {
        return false;
    }
    platform::remove_file(income_file_path(day));
    return true;
}

std::string purchase_log_path(std::string_view who) {
    // A name empty in canonical form has no log; any other name is made a file name of the user
    // folder by file_name_part.
    if (canonical_name(who).empty()) {
        return {};
    }
    return user_folder() + file_name_part(who) + ".ini";
}

RecordResult log_user_purchase(std::string_view who, std::string_view line) {
    const std::string path = purchase_log_path(who);
    if (path.empty()) {
        return helpers::fail(RecordError::bad_name);
    }
    ensure_folder_of(user_folder());
    // The account is also the section, and each purchase gets a fresh time-stamp key, so every
    // purchase adds a line.
    return write_under_fresh_key(path, who, helpers::make_timestamp(), line);
}

RecordResult log_sale(std::string_view file_name, std::string_view line) {
    const std::string stamp = helpers::make_timestamp();
    ensure_folder_of(financial_folder());
    // The first 8 characters of the stamp (yyyyMMdd) name the day's file, so the file and the
    // line's key come from one reading of the clock.
    return write_under_fresh_key(sales_file_path(stamp.substr(0, 8)), file_name, stamp, line);
}

RecordResult add_daily_totals(std::string_view file_name, int quantity, Cents cost) {
    // Both totals go to the file of one day, the day of the call.
    const std::string path = sales_file_path(helpers::today_text());
    ensure_folder_of(financial_folder());
    ini::IniLock lock(path);
    // The quantity goes in money form: 3 codes add 300 to the stored count, written back by
    // format_money so parse_money reads it again.
    const Cents sold = parse_money(ini::read(path, file_name, record_key::kSoldQuantity, "0")) +
                       Cents{quantity} * 100;
    const Cents money = parse_money(ini::read(path, file_name, record_key::kSoldMoney, "0")) + cost;
    // A total out of range writes nothing, neither total nor the other.
    if (!money_in_range(sold) || !money_in_range(money)) {
        return helpers::fail(RecordError::out_of_range);
    }
    const std::string section(file_name);
    // Both totals go in one rewrite, so neither is changed without the other.
    return written(write_ini_values(path, {{section, record_key::kSoldQuantity, format_money(sold)},
                                           {section, record_key::kSoldMoney, format_money(money)}})
                       .ok());
}

RecordResult log_sale_with_totals(std::string_view file_name, std::string_view line, int quantity,
                                  Cents cost) {
    // One stamp gives both the line's key and the day's file, so a sale at midnight keeps its line
    // and its totals in the same file.
    const std::string stamp = helpers::make_timestamp();
    const std::string path = sales_file_path(stamp.substr(0, 8));
    ensure_folder_of(financial_folder());
    // The lock covers the key probe, the reads of the totals, the write and the summary.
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
    // Totals out of range are left as they are while the line is still written, unlike
    // add_daily_totals, which then writes nothing.
    if (money_in_range(sold) && money_in_range(money)) {
        values.push_back({section, record_key::kSoldQuantity, sold_text});
        values.push_back({section, record_key::kSoldMoney, money_text});
    }
    // The line and the totals go in one rewrite of the sales file.
    if (!ini::write_values(path, values, kSynced)) {
        return helpers::fail(RecordError::write_failed);
    }
    // The summary follows the sales file; one that cannot be written now is written whole by
    // the next sale of the day.
    static_cast<void>(platform::write_file_atomic(income_file_path(stamp.substr(0, 8)),
                                                  income_summary(path), kSynced));
    return {};
}

bool is_new_transfer(std::string_view transfer_id) {
    const std::string key = id_key(transfer_id);
    // An id with an empty key cannot be recorded, so it is never reported new.
    if (key.empty()) {
        return false;
    }
    TransferIndex& index = transfer_index();
    std::lock_guard<std::mutex> guard(index.mutex);
    // The load happens under the index mutex, so concurrent callers share one load.
    ensure_loaded(index);
    if (index.ids.count(key) != 0) {
        return false;
    }
    // Today's file may have been written after the index was loaded (another writer of the
    // folder): its record counts as well.
    const std::string path = transfer_file_path(helpers::today_text());
    if (!ini::read(path, transfer_section_name(transfer_id), record_key::kAmount).empty()) {
        // The id found on disk joins the index, so the next check of it needs no read.
        index.ids.insert(key);
        return false;
    }
    return true;
}

RecordResult record_transfer(std::string_view transfer_id, std::string_view account,
                             std::string_view nickname, std::string_view amount,
                             std::string_view memo) {
    // This caller has no use for the day the record went to, and it is dropped.
    std::string day;
    return record_transfer(transfer_id, account, nickname, amount, memo, {}, day);
}

RecordResult record_transfer(std::string_view transfer_id, std::string_view account,
                             std::string_view nickname, std::string_view amount,
                             std::string_view memo, std::string_view unfinished, std::string& day) {
    const std::string key = id_key(transfer_id);
    if (key.empty()) {
        return helpers::fail(RecordError::bad_name);
    }
    const double date = helpers::now_date();  // day and time of one reading of the clock
    // Day and time come from the same reading, so a record made at midnight is filed under the day
    // its time shows.
    day = helpers::format_date_time(date, "yyyyMMdd", {});
    const std::string time = helpers::format_date_time(date, {}, "tt hh:mm:ss");
    const std::string section = transfer_section_name(transfer_id);
    // Every field is made one line, so no value can split the record into extra keys.
    const std::string account_line = one_line(account);
    const std::string amount_line = one_line(amount);
    const std::string memo_line = one_line(memo);
    const std::string nickname_line = one_line(nickname);
    const std::string unfinished_line = one_line(unfinished);
    std::vector<ini::KeyValue> values{{section, record_key::kAccount, account_line},
                                      {section, record_key::kAmount, amount_line},
                                      {section, record_key::kMemo, memo_line},
                                      {section, record_key::kNickname, nickname_line},
                                      {section, record_key::kTime, time}};
    // The unfinished mark is written only when given, so a complete transfer's record has no such
    // line.
    if (!unfinished_line.empty()) {
        values.push_back({section, record_key::kUnfinished, unfinished_line});
    }
    ensure_folder_of(financial_folder());
    // All fields go in one rewrite of the day's file; the index learns the id only after the
    // record is stored, so a failed write leaves the id new.
    const bool stored = ini::write_values(transfer_file_path(day), values, kSynced).ok();
    if (stored) {
        TransferIndex& index = transfer_index();
        std::lock_guard<std::mutex> guard(index.mutex);
        ensure_loaded(index);
        index.ids.insert(key);
    }
    return written(stored);
}

RecordResult mark_transfer_unfinished(std::string_view transfer_id, std::string_view day,
                                      std::string_view unfinished) {
    if (id_key(transfer_id).empty()) {
        return helpers::fail(RecordError::bad_name);
    }
    const std::string path = transfer_file_path(day);
    const std::string section = transfer_section_name(transfer_id);
    const std::string line = one_line(unfinished);
    // A non-empty mark is written through ini::write, adding the key or changing it.
    if (!line.empty()) {
        return written(ini::write(path, section, record_key::kUnfinished, line, kSynced).ok());
    }
    // Complete: the mark's line goes, so that the record reads as every record written before
    // marks existed.
    ini::IniLock lock(path);
    std::string bytes;
    ini::TextRange range;
    // No readable file or no mark line means there is nothing to remove, which counts as success.
    if (!ini::read_text(path, bytes) ||
        !ini::find_key_text(bytes, section, record_key::kUnfinished, range)) {
        return {};
    }
    // The range's bytes, line ending included, are erased whole; every other byte of the file is
    // kept.
    bytes.erase(range.begin, range.end - range.begin);
    return written(ini::write_text(path, bytes, kSynced).ok());
}

RecordResult complete_overpaid_transfer(std::string_view transfer_id, std::string_view day,
                                        std::string_view excess) {
    if (id_key(transfer_id).empty()) {
        return helpers::fail(RecordError::bad_name);
    }
    // An excess that is empty or holds CR, LF or NUL is refused, as it would not stay one line of
    // the file.
    if (excess.empty() || one_line(excess) != excess) {
        return helpers::fail(RecordError::write_failed);
    }
    const std::string path = transfer_file_path(day);
    const std::string section = transfer_section_name(transfer_id);
    ini::IniLock lock(path);
    std::string bytes;
    ini::TextRange range;
    if (!ini::read_text(path, bytes) ||
        !ini::find_key_text(bytes, section, record_key::kUnfinished, range)) {
        return {};
    }
    // The mark's line ending is kept (the last line of a file may have none).
    std::size_t content_end = range.end;
    // For a range "key=value\r\n", the loop stops before "\r\n", so the note replaces only the key
    // and value.
    while (content_end > range.begin &&
           (bytes[content_end - 1] == '\n' || bytes[content_end - 1] == '\r')) {
        --content_end;
    }
    // The overpaid note takes the mark's place, so the record no longer reads as unfinished.
    const std::string note = std::string(record_key::kOverpaid) + "=" + std::string(excess);
    bytes.replace(range.begin, content_end - range.begin, note);
    return written(ini::write_text(path, bytes, kSynced).ok());
}

std::string transfer_unfinished(std::string_view transfer_id, std::string_view day) {
    if (id_key(transfer_id).empty()) {
        return {};
    }
    // Empty when the day's file holds no mark for the id.
    return ini::read(transfer_file_path(day), transfer_section_name(transfer_id),
                     record_key::kUnfinished);
}

std::vector<UnfinishedTransfer> unfinished_transfers(std::span<const std::string> days) {
    // The key order fixes the indexes in the callback: 0 the mark, 1 the account, 2 the nickname,
    // 3 the amount, 4 the memo.
    static const std::array<std::string, 5> kKeys = {record_key::kUnfinished, record_key::kAccount,
                                                     record_key::kNickname, record_key::kAmount,
                                                     record_key::kMemo};
    std::vector<UnfinishedTransfer> found;
    for (const std::string& day : days) {
        ini::for_each_section(
            transfer_file_path(day), kKeys, {},
            [&](std::string_view section, bool first, std::span<const std::string_view> values) {
                // Only the first section of a name is read, as a read would; a section with a
                // missing or empty mark is complete and left out.
                if (!first || values[0].empty()) {
                    return;
                }
                // Each row keeps the day whose file it was found in, with the id decoded from the
                // section name.
                found.push_back({day, transfer_id_of_section(section), std::string(values[1]),
                                 std::string(values[2]), std::string(values[3]),
                                 std::string(values[4]), std::string(values[0])});
            });
    }
    return found;
}

RecordResult mark_transfer_received(std::string_view transfer_id) {
    if (id_key(transfer_id).empty()) {
        return helpers::fail(RecordError::bad_name);
    }
    ensure_folder_of(financial_folder());
    // The receipt goes to today's file, which may be the day after the transfer's record;
    // read_transfer_file therefore also looks in the next day's file.
    return written(ini::write(transfer_file_path(helpers::today_text()),
                              transfer_section_name(transfer_id), record_key::kReceived, kTrue,
                              kSynced)
                       .ok());
}

void reload_transfer_index() {
    TransferIndex& index = transfer_index();
    std::lock_guard<std::mutex> guard(index.mutex);
    // The index is only marked stale; the next check or record reloads it from the folder.
    index.loaded = false;
    index.ids.clear();
}

// ---------------------------------------------------------------------------------------------
// The finance page

namespace {

// The names of the regular files of the folder financial that match the pattern, in ascending
// byte order; names starting with "." left out when asked.
std::vector<std::string> financial_files(std::string_view pattern, bool skip_dot_names) {
    std::vector<platform::DirEntry> entries;
    std::vector<std::string> names;
    // A folder that cannot be listed gives no names.
    if (!platform::list_directory(financial_folder(), entries)) {
        return names;
    }
    for (platform::DirEntry& entry : entries) {
        if (entry.is_directory || !helpers::wildcard_match(entry.name, pattern) ||
            (skip_dot_names && !entry.name.empty() && entry.name[0] == '.')) {
            continue;
        }
        names.push_back(std::move(entry.name));
    }
    // Sorted by bytes, so yyyyMMdd names come out in day order.
    std::sort(names.begin(), names.end());
    return names;
}

// A name from the page as a file of the folder financial: "" for one that could leave it.
std::string financial_file_path(std::string_view name) {
    // A name holding '\\', '/' or ':', or naming "." or "..", could reach outside the folder and
    // is refused.
    if (name.empty() || name == "." || name == ".." || gbk::contains(name, "\\") ||
        gbk::contains(name, "/") || gbk::contains(name, ":")) {
        return {};
    }
    return financial_folder() + std::string(name);
}

void add_clamped(std::int64_t& sum, std::int64_t value) {
    // Every addition is kept within ±kMaxCents, so the page's sums stay in the money range.
    sum = std::clamp<std::int64_t>(sum + value, -kMaxCents, kMaxCents);
}

bool all_digits(std::string_view text) {
    // True on the empty text; next_calendar_day checks the length first.
    return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The name without its ".txt" (any letter case); the name itself when it has none.
std::string_view without_txt(std::string_view name) {
    constexpr std::string_view kExtension = ".txt";
    // "D.TXT" and "D.txt" both give D; a name shorter than the extension is returned as it is.
    if (name.size() >= kExtension.size() &&
        gbk::equals_nocase(name.substr(name.size() - kExtension.size()), kExtension)) {
        return name.substr(0, name.size() - kExtension.size());
    }
    return name;
}

}  // namespace

std::vector<std::string> sales_file_names() {
    // Every regular file named *.db, dot names included.
    return financial_files("*.db", false);
}

std::vector<SalesRow> read_sales_file(std::string_view file_name) {
    static const std::array<std::string, 2> kKeys = {record_key::kSoldQuantity,
                                                     record_key::kSoldMoney};
    std::vector<SalesRow> rows;
    const std::string path = financial_file_path(file_name);
    if (path.empty()) {
        return rows;
    }
    // Missing totals read as "0"; only the first section of a name gives a row, and a section with
    // an empty name none.
    ini::for_each_section(
        path, kKeys, "0",
        [&rows](std::string_view section, bool first, std::span<const std::string_view> values) {
            if (!first || section.empty()) {
                return;
            }
            rows.push_back({std::string(section), std::string(values[0]), std::string(values[1])});
        });
    return rows;
}

// Only products of the given table count: a stock absent from it adds nothing, even when the day's
// file holds totals for it.
SalesTotals day_sales_totals(const ProductTable& products, std::string_view day) {
    SalesTotals totals;
    if (day.empty()) {
        return totals;
    }
    static const std::array<std::string, 2> kKeys = {record_key::kSoldQuantity,
                                                     record_key::kSoldMoney};
    const std::string path = sales_file_path(day);
    // A missing day's file gives zero totals without a read.
    if (!platform::path_exists(path)) {
        return totals;
    }
    for (const ProductRecord& product : products) {
        if (product.file_name.empty()) {
            continue;
        }
        const std::vector<std::string> values =
            ini::read_values(path, product.file_name, kKeys, "0");
        // Codes are whole: each day's count is cut to its whole part.
        add_clamped(totals.count, parse_money(values[0]) / 100);
        add_clamped(totals.amount, parse_money(values[1]));
    }
    return totals;
}

bool clear_sales_records() {
    // The EngineLock keeps sales from writing a day's file while the files are removed; the cache
    // is cleared afterwards, and true comes only when no *.db file is left.
    EngineLock engine_lock;
    for (const std::string& name : sales_file_names()) {
        // Dropping the last three bytes (".db") gives the day, which remove_sales_day turns back
        // into the path, taking the day's .hj summary with it.
        remove_sales_day(std::string_view(name).substr(0, name.size() - 3));
    }
    ini::clear_cache();
    return sales_file_names().empty();
}

std::vector<std::string> transfer_file_names() {
    // Dot names are skipped here, unlike the sales files.
    return financial_files("*.txt", true);
}

std::vector<TransferRow> read_transfer_file(std::string_view file_name) {
    static const std::array<std::string, 6> kKeys = {record_key::kTime,    record_key::kNickname,
                                                     record_key::kAccount, record_key::kAmount,
                                                     record_key::kMemo,    record_key::kReceived};
    std::vector<TransferRow> rows;
    const std::string path = financial_file_path(file_name);
    if (path.empty()) {
        return rows;
    }
    // A receipt confirmed after midnight is marked in the next day's file.
    const std::string next_day = next_calendar_day(without_txt(file_name));
    const std::string next_path =
        next_day.empty() ? std::string() : financial_file_path(next_day + ".txt");
    std::vector<std::string> sections;
    // kMissing as the default tells a missing field (nullopt) from one stored empty.
    ini::for_each_section(path, kKeys, kMissing,
                          [&rows, &sections](std::string_view section, bool first,
                                             std::span<const std::string_view> values) {
                              if (!first || section.empty()) {
                                  return;
                              }
                              auto field = [&values](std::size_t i) -> std::optional<std::string> {
                                  if (values[i] == kMissing) {
                                      return std::nullopt;
                                  }
                                  return std::string(values[i]);
                              };
                              TransferRow row;
                              row.id = transfer_id_of_section(section);
                              row.time = field(0);
                              row.nickname = field(1);
                              row.account = field(2);
                              row.amount = field(3);
                              row.memo = field(4);
                              // A transfer counts as received only when the stored value is
                              // exactly 真.
                              row.received = values[5] == kTrue;
                              rows.push_back(std::move(row));
                              sections.emplace_back(section);
                          });
    // The next day's file is read only for rows not yet received there, by the section name as
    // stored rather than the decoded id.
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (!rows[i].received && !next_path.empty()) {
            rows[i].received = ini::read(next_path, sections[i], record_key::kReceived) == kTrue;
        }
    }
    return rows;
}

std::string next_calendar_day(std::string_view day) {
    // Only an 8-digit yyyyMMdd text has a next day; anything else gives "", and read_transfer_file
    // then looks no further.
    if (day.size() != 8 || !all_digits(day)) {
        return {};
    }
    auto number = [day](std::size_t from, std::size_t length) {
        int value = 0;
        for (char c : day.substr(from, length)) {
            value = value * 10 + (c - '0');
        }
        return value;
    };
    platform::LocalDateTime fields;
    fields.year = number(0, 4);
    fields.month = number(4, 2);
    fields.day = number(6, 2);
    // local_to_date refuses fields that make no date, giving ""; otherwise one day is added to the
    // date value, so a month or year end rolls over in the formatted text.
    const std::optional<double> date = helpers::local_to_date(fields);
    if (!date) {
        return {};
    }
    return helpers::format_date_time(*date + 1, "yyyyMMdd", "");
}

}  // namespace engine
