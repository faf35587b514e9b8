#include "plugin/engine/stores/card_stock.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <random>
#include <thread>
#include <utility>

#include "common/code_file_text.h"
#include "common/file_helpers.h"
#include "common/gbk_text.h"
#include "common/ini_file.h"
#include "common/ini_helpers.h"
#include "common/money_input.h"
#include "common/numbers.h"
#include "platform/files.h"
#include "plugin/engine/core/data_paths.h"

namespace engine {
namespace {

constexpr std::string_view kCodeSection = "key";
constexpr std::string_view kPriceSection = "vip";
constexpr std::string_view kStoredLineBreak = "[\\n]";
constexpr std::string_view kLockFileName = "key.lock";

// ---------------------------------------------------------------------------------------------
// Batch writes: many keys of one file set in one synced atomic rewrite by the INI engine, which
// edits its cached parse (a product file of 100,000 codes is neither copied twice nor parsed
// again). Writing 100,000 codes one ini::write at a time would rewrite the file 100,000 times.

class KeyBatch {
  public:
    void set(std::string_view section, std::string key, std::string value) {
        entries_.push_back({std::string(section), std::move(key), std::move(value)});
    }
    bool empty() const { return entries_.empty(); }
    // An error (file unchanged) when a name or value cannot be stored or the write failed.
    ini::WriteResult write(const std::string& path) const { return write_synced(path, entries_); }

    static ini::WriteResult write_synced(const std::string& path,
                                         const std::vector<IniValue>& entries) {
        std::vector<ini::KeyValue> views;
        views.reserve(entries.size());
        for (const IniValue& entry : entries) {
            views.push_back({entry.section, entry.key, entry.value});
        }
        return ini::write_values(path, views, platform::Durability::synced);
    }

  private:
    std::vector<IniValue> entries_;
};

// Keys "first" .. "first + count - 1" of the code section.
std::vector<std::string> code_keys(std::int64_t first, int count) {
    std::vector<std::string> keys;
    keys.reserve(static_cast<std::size_t>(std::max(count, 0)));
    for (std::int64_t n = first; n < first + count; ++n) {
        keys.push_back(std::to_string(n));
    }
    return keys;
}

// Adds to the batch every code of the range that exists and is not marked yet, marked. Called
// with the file's lock held.
void mark_range(const std::string& path, int first, int count, KeyBatch& batch) {
    // A value can never hold a line break, so this default marks a missing key.
    constexpr std::string_view kMissing = "\n";
    std::vector<std::string> keys = code_keys(first, count);
    std::vector<std::string> codes = ini::read_values(path, kCodeSection, keys, kMissing);
    for (std::size_t i = 0; i < keys.size(); ++i) {
        std::string& code = codes[i];
        if (code == kMissing) {
            continue;
        }
        std::size_t mark = gbk::rfind(code, kUsedCodeMark);
        if (mark != gbk::npos && mark + kUsedCodeMark.size() == code.size()) {
            continue;
        }
        code.append(kUsedCodeMark);
        batch.set(kCodeSection, std::move(keys[i]), std::move(code));
    }
}

// ---------------------------------------------------------------------------------------------

// Lines of a codes text: CRLF, a lone CR or LF and NUL all end a line (an INI value cannot hold
// them). Empty lines are dropped.
void append_lines(std::string_view text, std::vector<std::string>& out) {
    std::size_t start = 0;
    for (std::size_t pos = 0; pos <= text.size();
         pos += pos < text.size() ? gbk::char_length(text, pos) : 1) {
        bool at_end = pos == text.size();
        if (at_end || text[pos] == '\r' || text[pos] == '\n' || text[pos] == '\0') {
            if (pos > start) {
                out.emplace_back(text.substr(start, pos - start));
            }
            start = pos + 1;
        }
    }
}

std::string to_text(std::int64_t value) {
    return std::to_string(value);
}

int read_whole_int(const std::string& path, std::string_view section, std::string_view key) {
    return numbers::to_int(ini::read_whole(path, section, key));
}

// Head and tail notes keep their line breaks as "[\n]".
std::string store_line_breaks(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t pos = 0; pos < text.size();) {
        if (text[pos] == '\r' || text[pos] == '\n') {
            out.append(kStoredLineBreak);
            pos += (text[pos] == '\r' && pos + 1 < text.size() && text[pos + 1] == '\n') ? 2 : 1;
            continue;
        }
        std::size_t length = gbk::char_length(text, pos);
        out.append(text.substr(pos, length));
        pos += length;
    }
    return out;
}

// Adds to the batch the level prices 1..n and an empty value for every other key of the
// section. Called with the file's lock held.
void set_level_prices(const std::string& path, const std::vector<std::string>& prices,
                      KeyBatch& batch) {
    std::vector<std::string> keys;
    for (std::size_t level = 1; level <= prices.size(); ++level) {
        keys.push_back(std::to_string(level));
        batch.set(kPriceSection, keys.back(), prices[level - 1]);
    }
    for (const std::string& entry : ini::read_section(path, kPriceSection)) {
        const std::string key = entry.substr(0, entry.find('='));  // never a character's 2nd byte
        bool kept = false;
        for (const std::string& level : keys) {
            kept = kept || level == key;
        }
        if (!kept && !key.empty()) {
            batch.set(kPriceSection, key, "");
        }
    }
}

bool is_header_field(std::string_view field) {
    return field == "名称" || field == "价值" || field == "数量" || field == "已售" ||
           field == "头" || field == "尾";
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Paths and reads

std::vector<std::string> listed_stock_files() {
    return listed_stock_files(key_ini());
}

std::vector<std::string> listed_stock_files(const std::string& key_list) {
    std::vector<std::string> files;
    ini::read_section_keys(key_list, "列表", files);
    return files;
}

std::string product_file_path(std::string_view file) {
    if (file.empty() || file == "." || file == "..") {
        return {};
    }
    for (std::size_t pos = 0; pos < file.size(); pos += gbk::char_length(file, pos)) {
        unsigned char c = static_cast<unsigned char>(file[pos]);
        if (c < 0x20 || c == '\\' || c == '/' || c == ':') {
            return {};
        }
    }
    std::string name(file);
    name.append(".ini");
    return helpers::join_path(card_folder(), name);
}

bool is_stock_name(std::string_view file) {
    return !product_file_path(file).empty();
}

std::string read_product_field(std::string_view file, std::string_view field) {
    std::string path = product_file_path(file);
    if (path.empty() || !is_header_field(field)) {
        return {};
    }
    std::string value = ini::read(path, file, field);
    if (field == "头" || field == "尾") {
        value = gbk::replace_all(value, kStoredLineBreak, "\r\n");
    }
    return value;
}

std::string saved_note(std::string_view note) {
    std::string saved =
        gbk::replace_all(ini::trim_blanks(store_line_breaks(note)), kStoredLineBreak, "\r\n");
    return saved.empty() ? std::string("空") : saved;
}

int read_quantity(std::string_view file) {
    return numbers::to_int(read_product_field(file, "数量"));
}
int read_sold(std::string_view file) {
    return numbers::to_int(read_product_field(file, "已售"));
}

std::string read_level_price(std::string_view file, std::string_view level) {
    std::string path = product_file_path(file);
    if (path.empty()) {
        return {};
    }
    std::string price = ini::read(path, kPriceSection, level);
    // A hand-edited level price with no number in front ("abc") would read as 0 and sell for
    // nothing; it counts as no price, like an empty one.
    const numbers::LeadingNumber number = numbers::scan_leading_number(price);
    if (number.whole.empty() && number.fraction.empty()) {
        return read_product_field(file, "价值");
    }
    return price;
}

std::string read_level_price(std::string_view file, int level) {
    return read_level_price(file, std::to_string(level));
}

std::vector<std::string> read_codes(std::string_view file, int first, int count) {
    std::string path = product_file_path(file);
    if (path.empty() || count <= 0) {
        return {};
    }
    return ini::read_values(path, kCodeSection, code_keys(first, count));
}

// ---------------------------------------------------------------------------------------------
// Writes

namespace {

// The outcome of an INI engine write: every reason it gives leaves the file unchanged.
StockResult<void> written(const ini::WriteResult& result) {
    if (!result) {
        return helpers::fail(StockError::write_failed);
    }
    return {};
}

}  // namespace

StockResult<std::string> save_product_fields(std::string_view file,
                                             const ProductFieldChanges& changes) {
    auto given = [](const std::optional<std::string>& value) {
        return value.has_value() && !value->empty();
    };
    std::string path = product_file_path(file);
    KeyBatch batch;
    std::string report;
    if (given(changes.name)) {
        batch.set(file, "名称", *changes.name);
        report.append("名称更改成功：").append(*changes.name);
    }
    if (given(changes.price)) {
        batch.set(file, "价值", *changes.price);
        report.append("\r\n价格更改成功：").append(*changes.price);
    }
    if (given(changes.quantity)) {
        batch.set(file, "数量", *changes.quantity);
    }
    if (given(changes.sold)) {
        batch.set(file, "已售", *changes.sold);
    }
    if (given(changes.head)) {
        batch.set(file, "头", store_line_breaks(*changes.head));
        report.append("\r\n说明1更改成功");
    }
    if (given(changes.tail)) {
        batch.set(file, "尾", store_line_breaks(*changes.tail));
        report.append("\r\n说明2更改成功");
    }
    if (batch.empty() && !changes.level_prices) {
        return report;  // nothing given: nothing to write
    }
    if (path.empty()) {
        return helpers::fail(StockError::bad_name);
    }
    CardFolderLock folder_lock;
    if (!folder_lock.held()) {
        return helpers::fail(StockError::folder_locked);
    }
    ini::IniLock lock(path);
    if (changes.level_prices) {
        set_level_prices(path, *changes.level_prices, batch);
    }
    if (batch.empty()) {
        return report;
    }
    // A name or price holding a line break makes the engine refuse the whole batch.
    if (!batch.write(path)) {
        return helpers::fail(StockError::write_failed);
    }
    return report;
}

StockResult<void> add_sold_count(std::string_view file, int n) {
    std::string path = product_file_path(file);
    if (path.empty()) {
        return helpers::fail(StockError::bad_name);
    }
    CardFolderLock folder_lock;
    if (!folder_lock.held()) {
        return helpers::fail(StockError::folder_locked);
    }
    ini::IniLock lock(path);
    std::int64_t sold = std::int64_t{read_whole_int(path, file, "已售")} + n;
    return written(ini::write(path, file, "已售", to_text(sold), platform::Durability::synced));
}

StockResult<void> write_card_codes(std::string_view file, std::string_view codes_text, int start) {
    std::string path = product_file_path(file);
    if (path.empty()) {
        return helpers::fail(StockError::bad_name);
    }
    std::vector<std::string> lines;
    append_lines(codes_text, lines);
    KeyBatch batch;
    std::int64_t number = start;
    for (std::string& line : lines) {
        batch.set(kCodeSection, to_text(++number), std::move(line));
    }
    batch.set(file, "数量", to_text(number));
    CardFolderLock folder_lock;
    if (!folder_lock.held()) {
        return helpers::fail(StockError::folder_locked);
    }
    return written(batch.write(path));
}

bool holds_code_lines(std::string_view codes_text) {
    std::vector<std::string> lines;
    append_lines(codes_text, lines);
    return !lines.empty();
}

StockResult<std::string> add_card_codes(std::string_view file, std::string_view codes_text) {
    std::string path = product_file_path(file);
    if (path.empty()) {
        return helpers::fail(StockError::bad_name);
    }
    if (!helpers::is_valid_gbk(codes_text)) {
        return helpers::fail(StockError::not_gbk);
    }
    std::vector<std::string> codes;
    for (const std::string& part : gbk::split(codes_text, "<br/>")) {
        append_lines(part, codes);
    }

    CardFolderLock folder_lock;
    if (!folder_lock.held()) {
        return helpers::fail(StockError::folder_locked);
    }
    ini::IniLock lock(path);
    // A stock that is not sold (no name, a price that is no amount) gets no codes either.
    if (ini::read(path, file, "名称").empty()) {
        return helpers::fail(StockError::name_missing);
    }
    if (!is_stock_price(ini::read(path, file, "价值"))) {
        return helpers::fail(StockError::price_not_money);
    }
    const std::int64_t old = read_whole_int(path, file, "数量");
    const std::int64_t sold = read_whole_int(path, file, "已售");
    std::int64_t number = old;
    KeyBatch batch;
    for (std::string& code : codes) {
        batch.set(kCodeSection, to_text(++number), std::move(code));
    }
    batch.set(file, "数量", to_text(number));
    if (!batch.write(path)) {
        return helpers::fail(StockError::write_failed);
    }
    std::string report = "原有卡密：";
    report.append(to_text(old))
        .append("\r\n添加卡密：")
        .append(to_text(number - old))
        .append("\r\n现有卡密：")
        .append(to_text(number))
        .append("\r\n已售卡密：")
        .append(to_text(sold))
        .append("\r\n可售卡密；")
        .append(to_text(number - sold));
    return report;
}

bool is_stock_price(std::string_view price) {
    return money_input::is_typed_money(price);
}

StockResult<CodesAdded> add_codes_with_header(std::string_view file, std::string_view codes_text,
                                              const StockHeader& header) {
    std::string path = product_file_path(file);
    if (path.empty()) {
        return helpers::fail(StockError::bad_name);
    }
    if (header.name.empty()) {
        return helpers::fail(StockError::name_missing);
    }
    if (!is_stock_price(header.price)) {
        return helpers::fail(StockError::price_not_money);
    }
    std::vector<std::string> lines;
    append_lines(codes_text, lines);

    CardFolderLock folder_lock;
    if (!folder_lock.held()) {
        return helpers::fail(StockError::folder_locked);
    }
    ini::IniLock lock(path);
    const std::int64_t old = read_whole_int(path, file, "数量");
    const std::string sold = ini::read(path, file, "已售");
    CodesAdded result;
    result.quantity = static_cast<int>(old);
    result.sold = numbers::to_int(sold);
    if (lines.empty()) {
        return result;  // nothing to add: the header waits for the editor's save
    }
    KeyBatch batch;
    std::int64_t number = old;
    for (std::string& line : lines) {
        batch.set(kCodeSection, to_text(++number), std::move(line));
    }
    auto note = [](const std::string& text) {
        return text.empty() ? std::string("空") : store_line_breaks(text);
    };
    batch.set(file, "名称", header.name);
    batch.set(file, "价值", header.price);
    batch.set(file, "数量", to_text(number));
    if (sold.empty()) {
        batch.set(file, "已售", "0");
    }
    batch.set(file, "头", note(header.head));
    batch.set(file, "尾", note(header.tail));
    // A name holding a line break makes the engine refuse the whole batch.
    if (!batch.write(path)) {
        return helpers::fail(StockError::write_failed);
    }
    result.added = static_cast<int>(number - old);
    result.quantity = static_cast<int>(number);
    return result;
}

StockResult<CodesAdded> delete_codes(std::string_view file, const std::vector<int>& positions) {
    std::string path = product_file_path(file);
    if (path.empty()) {
        return helpers::fail(StockError::bad_name);
    }
    CardFolderLock folder_lock;
    if (!folder_lock.held()) {
        return helpers::fail(StockError::folder_locked);
    }
    ini::IniLock lock(path);
    const int quantity = read_whole_int(path, file, "数量");
    const int sold = read_whole_int(path, file, "已售");
    std::vector<int> deleted;
    for (int n : positions) {
        if (n >= 1 && n <= quantity) {
            deleted.push_back(n);
        }
    }
    std::sort(deleted.begin(), deleted.end());
    deleted.erase(std::unique(deleted.begin(), deleted.end()), deleted.end());
    CodesAdded result;
    result.quantity = quantity;
    result.sold = sold;
    if (deleted.empty()) {
        return result;
    }
    const int k = static_cast<int>(deleted.size());
    const int sold_deleted =
        static_cast<int>(std::upper_bound(deleted.begin(), deleted.end(), sold) - deleted.begin());
    const int new_quantity = quantity - k;
    const int new_sold = sold - sold_deleted;
    if (new_sold > new_quantity) {
        return helpers::fail(StockError::below_sold);
    }
    // The codes after the first deleted one, read whole and written back closed up.
    const int first = deleted.front();
    std::vector<std::string> codes = read_codes(file, first, quantity - first + 1);
    KeyBatch batch;
    std::int64_t number = first - 1;
    std::size_t next_deleted = 0;
    for (std::size_t i = 0; i < codes.size(); ++i) {
        const int position = first + static_cast<int>(i);
        if (next_deleted < deleted.size() && deleted[next_deleted] == position) {
            ++next_deleted;
            continue;
        }
        batch.set(kCodeSection, to_text(++number), std::move(codes[i]));
    }
    batch.set(file, "数量", to_text(new_quantity));
    if (sold_deleted > 0) {
        batch.set(file, "已售", to_text(new_sold));
    }
    if (!batch.write(path)) {
        return helpers::fail(StockError::write_failed);
    }
    result.quantity = new_quantity;
    result.sold = new_sold;
    return result;
}

namespace {

// Marks codes first .. first + count - 1 used in one rewrite under the card-folder and file
// locks; with `set_sold`, 已售 moves to the last of them in the same rewrite.
StockResult<void> rewrite_marked_range(std::string_view file, int first, int count, bool set_sold) {
    std::string path = product_file_path(file);
    if (path.empty()) {
        return helpers::fail(StockError::bad_name);
    }
    if (count <= 0) {
        return {};
    }
    CardFolderLock folder_lock;
    if (!folder_lock.held()) {
        return helpers::fail(StockError::folder_locked);
    }
    ini::IniLock lock(path);
    KeyBatch batch;
    mark_range(path, first, count, batch);
    if (set_sold) {
        batch.set(file, "已售", to_text(std::int64_t{first} + count - 1));
    }
    if (batch.empty()) {
        return {};
    }
    return written(batch.write(path));
}

}  // namespace

StockResult<void> mark_codes_used(std::string_view file, int first, int count) {
    return rewrite_marked_range(file, first, count, false);
}

StockResult<void> issue_codes(std::string_view file, int first, int count) {
    return rewrite_marked_range(file, first, count, true);
}

StockResult<void> return_codes(std::string_view file, int first,
                               const std::vector<std::string>& codes) {
    std::string path = product_file_path(file);
    if (path.empty()) {
        return helpers::fail(StockError::bad_name);
    }
    KeyBatch batch;
    std::int64_t n = first;
    for (const std::string& code : codes) {
        if (!code.empty()) {
            batch.set(kCodeSection, to_text(n), code);
        }
        ++n;
    }
    batch.set(file, "已售", to_text(std::int64_t{first} - 1));
    CardFolderLock folder_lock;
    if (!folder_lock.held()) {
        return helpers::fail(StockError::folder_locked);
    }
    return written(batch.write(path));
}

StockResult<void> write_ini_values(const std::string& path, const std::vector<IniValue>& values) {
    if (path.empty()) {
        return helpers::fail(StockError::bad_name);
    }
    return written(KeyBatch::write_synced(path, values));
}

// ---------------------------------------------------------------------------------------------
// The card folder's lock

struct CardFolderLock::State {
    std::recursive_mutex mutex;
    // Guarded by `mutex`:
    int depth = 0;
    bool file_held = false;
    std::string lock_path;
    std::string folder;
    std::string token;
};

namespace {

std::shared_ptr<CardFolderLock::State> state_for(const std::string& folder) {
    static std::mutex registry_mutex;
    static std::map<std::string, std::shared_ptr<CardFolderLock::State>> registry;
    std::string key =
        gbk::to_lower_ascii(gbk::replace_all(with_final_separator(folder), "/", "\\"));
    std::lock_guard<std::mutex> lock(registry_mutex);
    std::shared_ptr<CardFolderLock::State>& state = registry[key];
    if (!state) {
        state = std::make_shared<CardFolderLock::State>();
        state->folder = folder;
        state->lock_path = helpers::join_path(folder, kLockFileName);
    }
    return state;
}

std::string make_token() {
    static std::mutex mutex;
    static std::mt19937_64 generator{[] {
        std::random_device device;
        std::seed_seq seed{
            device(), device(), device(), device(),
            static_cast<unsigned>(std::chrono::steady_clock::now().time_since_epoch().count())};
        return std::mt19937_64(seed);
    }()};
    std::lock_guard<std::mutex> lock(mutex);
    std::string token = "cardbot ";
    token.append(std::to_string(generator())).append("-").append(std::to_string(generator()));
    return token.append("\r\n");
}

// Creates the lock file, waiting while another holder's file is there. A file that stays the
// same (content and time stamp) for `stale_after`, as this process sees it on its own clock, was
// left by a holder that died: it is removed, but only when it still holds the content seen (a
// fresh lock that replaced it in between is left alone). Clocks of other machines sharing the
// folder never enter the judgement.
bool acquire_lock_file(const std::string& folder, const std::string& lock_path,
                       const std::string& token, std::chrono::milliseconds stale_after) {
    using Clock = std::chrono::steady_clock;
    if (!platform::is_directory(folder)) {
        return false;
    }
    const auto poll =
        std::clamp(stale_after / 20, std::chrono::milliseconds(1), std::chrono::milliseconds(20));
    std::string seen_content;
    platform::FileStamp seen_stamp;
    Clock::time_point seen_since{};
    bool watching = false;
    int failures_without_file = 0;
    for (;;) {
        if (platform::create_file_exclusive(lock_path, token)) {
            return true;
        }
        platform::FileStamp stamp = platform::stat_file(lock_path);
        std::string content;
        if (!stamp.exists || !platform::read_file(lock_path, content)) {
            // Gone in between, or a file that cannot be created in this folder at all. Give a
            // vanishing file (a delete still pending) a moment before giving up.
            if (++failures_without_file > 200) {
                return false;
            }
            watching = false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            continue;
        }
        failures_without_file = 0;
        const auto now = Clock::now();
        if (!watching || content != seen_content || stamp.mtime_ns != seen_stamp.mtime_ns ||
            stamp.size != seen_stamp.size) {
            watching = true;
            seen_content = std::move(content);
            seen_stamp = stamp;
            seen_since = now;
        } else if (now - seen_since >= stale_after) {
            std::string again;
            if (platform::read_file(lock_path, again) && again == seen_content) {
                platform::remove_file(lock_path);
            }
            watching = false;
            continue;
        }
        std::this_thread::sleep_for(poll);
    }
}

void release_lock_file(const std::string& lock_path, const std::string& token) {
    std::string content;
    if (!platform::read_file(lock_path, content) || content != token) {
        return;  // taken over as stale: the file is someone else's now
    }
    // A reader may hold the file open for a moment (Windows refuses the delete meanwhile).
    for (int attempt = 0; attempt < 100; ++attempt) {
        if (platform::remove_file(lock_path) || !platform::path_exists(lock_path)) {
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

}  // namespace

CardFolderLock::CardFolderLock() : CardFolderLock(card_folder()) {}

CardFolderLock::CardFolderLock(const std::string& folder, std::chrono::milliseconds stale_after)
    : state_(state_for(folder)) {
    state_->mutex.lock();
    if (state_->depth++ == 0) {
        state_->token = make_token();
        state_->file_held = !folder.empty() && acquire_lock_file(state_->folder, state_->lock_path,
                                                                 state_->token, stale_after);
        // What another installation wrote before it let the folder go is looked at from here on
        // (the card folder's files are looked at on every access anyway; this covers a folder
        // that names one of this installation's own folders in another spelling).
        ini::begin_check();
    }
    held_ = state_->file_held;
}

CardFolderLock::~CardFolderLock() {
    if (--state_->depth == 0 && state_->file_held) {
        release_lock_file(state_->lock_path, state_->token);
        state_->file_held = false;
    }
    state_->mutex.unlock();
}

}  // namespace engine
