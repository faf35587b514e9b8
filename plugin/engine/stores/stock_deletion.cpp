#include "plugin/engine/stores/stock_deletion.h"

#include <cstdint>
#include <cstdio>
#include <optional>
#include <utility>
#include <vector>

#include "common/file_helpers.h"
#include "common/ini_file.h"
#include "common/ini_helpers.h"
#include "common/numbers.h"
#include "platform/files.h"
#include "plugin/engine/core/data_paths.h"
#include "plugin/engine/core/engine_lock.h"
#include "plugin/engine/core/reply_tags.h"
#include "plugin/engine/stores/direct_transfer.h"
#include "plugin/engine/stores/lexicons.h"
#include "plugin/engine/stores/mark_file.h"
#include "plugin/engine/stores/products.h"

namespace engine {
namespace {

constexpr std::string_view kMarkFile = "卡密删除.ini";
constexpr std::string_view kMarkSection = "删除卡密";
constexpr std::string_view kLexiconSection = "词库";
constexpr std::string_view kListSection = "列表";
constexpr std::string_view kCodeSection = "key";
constexpr std::string_view kKeyList = "key.ini";
// Keys of the mark.
constexpr std::string_view kFileKey = "文件";
constexpr std::string_view kNumberKey = "编号";
constexpr std::string_view kStocksKey = "总数";
constexpr std::string_view kFolderKey = "卡密目录";
constexpr std::string_view kLexiconKey = "词库";
constexpr std::string_view kFuzzyKey = "模糊";
constexpr std::string_view kRemoveFileKey = "删除文件";

// Product numbers longer than this name no stock (and stay as they are).
constexpr std::size_t kMaxNumberDigits = 9;

// A marked deletion, as the mark names it.
struct Pending {
    std::string file;
    std::string folder;
    int number = 0;
    int stocks = 0;
    bool keep_with_codes = false;
    std::string lexicon_print;
    std::string fuzzy_print;
};

// Size and FNV-1a hash of a file's bytes, "missing" for no file: a lexicon that still gives its
// print has not been rewritten.
std::string print_of(const std::string& path) {
    std::string bytes;
    if (!ini::read_text(path, bytes)) {
        return "missing";
    }
    std::uint64_t hash = 1469598103934665603ull;
    for (const char c : bytes) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 1099511628211ull;
    }
    char buffer[17];
    std::snprintf(buffer, sizeof buffer, "%016llx", static_cast<unsigned long long>(hash));
    return std::to_string(bytes.size()) + "-" + buffer;
}

std::string product_path_in(const std::string& folder, std::string_view file) {
    std::string name(file);
    name.append(".ini");
    return helpers::join_path(folder, name);
}

// The number a tag's digits name: nothing for a number no stock can have ("05" names no product,
// as product numbers are compared as texts).
std::optional<int> named_number(std::string_view digits) {
    if (digits.empty() || digits.size() > kMaxNumberDigits ||
        (digits.size() > 1 && digits[0] == '0')) {
        return std::nullopt;
    }
    return numbers::to_int(digits);
}

MarkText mark_of(const Pending& p) {
    MarkText mark(kMarkSection);
    mark.line(kFileKey, p.file)
        .line(kNumberKey, std::to_string(p.number))
        .line(kStocksKey, std::to_string(p.stocks))
        .line(kFolderKey, p.folder)
        .line(kLexiconKey, p.lexicon_print)
        .line(kFuzzyKey, p.fuzzy_print)
        .line(kRemoveFileKey, p.keep_with_codes ? "0" : "1");
    return mark;
}

// The mark's deletion; nothing for no mark, an empty one (a finished deletion) or one that names
// no deletion.
std::optional<Pending> read_mark() {
    const std::string path = stock_deletion_mark_path();
    if (!platform::path_exists(path)) {
        return std::nullopt;
    }
    static const std::vector<std::string> kKeys = {
        std::string(kFileKey),      std::string(kNumberKey),  std::string(kStocksKey),
        std::string(kFolderKey),    std::string(kLexiconKey), std::string(kFuzzyKey),
        std::string(kRemoveFileKey)};
    std::vector<std::string> values = ini::read_values(path, kMarkSection, kKeys);
    Pending p;
    p.file = std::move(values[0]);
    p.number = numbers::to_int(values[1]);
    p.stocks = numbers::to_int(values[2]);
    p.folder = std::move(values[3]);
    p.lexicon_print = std::move(values[4]);
    p.fuzzy_print = std::move(values[5]);
    p.keep_with_codes = values[6] == "0";
    if (p.file.empty() || p.folder.empty() || p.number < 1 || p.stocks < p.number) {
        return std::nullopt;
    }
    return p;
}

// Whether a stock file still holds a code (a non-empty value in section "key").
bool holds_codes(const std::string& path) {
    for (const std::string& entry : ini::read_section(path, kCodeSection)) {
        const std::size_t equals = entry.find('=');  // never the second byte of a character
        if (equals != std::string::npos && equals + 1 < entry.size()) {
            return true;
        }
    }
    return false;
}

// Emptied first (synced), as a removal alone may not outlive a power cut: the deleted stock's
// codes never come back. A file that cannot be emptied or removed is no longer listed, so it
// names no product.
void remove_stock_file(const std::string& folder, std::string_view file, bool keep_with_codes) {
    if (product_file_path(file).empty()) {
        return;  // a name that cannot be a file in the folder has none
    }
    const std::string path = product_path_in(folder, file);
    ini::IniLock lock(path);
    if (platform::path_exists(path) && !(keep_with_codes && holds_codes(path))) {
        ini::write_text(path, "", platform::Durability::synced);
        platform::remove_file(path);
    }
}

StockResult<void> clear_mark() {
    if (!empty_and_remove(stock_deletion_mark_path())) {
        return helpers::fail(StockError::write_failed);
    }
    return {};
}

// Steps 2 to 6 for a written mark, each skipped when a power cut let it be done already.
StockResult<void> complete(const Pending& p, StockDeletion& counts) {
    CardFolderLock folder_lock(p.folder);
    if (!folder_lock.held()) {
        return helpers::fail(StockError::folder_locked);
    }
    const std::pair<std::string, const std::string*> lexicons[] = {
        {lexicon_ini(), &p.lexicon_print}, {fuzzy_ini(), &p.fuzzy_print}};
    for (const auto& [path, print] : lexicons) {
        ini::IniLock lock(path);
        if (print_of(path) != *print) {
            continue;  // rewritten already
        }
        std::string bytes;
        ini::read_text(path, bytes);
        const std::string renumbered = renumber_lexicon_text(bytes, p.number, p.stocks, counts);
        if (renumbered != bytes &&
            !ini::write_text(path, renumbered, platform::Durability::synced)) {
            return helpers::fail(StockError::write_failed);
        }
    }
    {
        const std::string list = helpers::join_path(p.folder, kKeyList);
        ini::IniLock lock(list);
        std::string bytes;
        ini::TextRange line;
        if (ini::read_text(list, bytes) && ini::find_key_text(bytes, kListSection, p.file, line)) {
            bytes.erase(line.begin, line.end - line.begin);
            if (!ini::write_text(list, bytes, platform::Durability::synced)) {
                return helpers::fail(StockError::write_failed);
            }
        }
    }
    remove_stock_file(p.folder, p.file, p.keep_with_codes);
    return clear_mark();
}

StockResult<void> finish_with_engine_lock() {
    const std::optional<Pending> pending = read_mark();
    if (!pending) {
        return clear_mark();  // nothing pending: an empty mark left behind goes
    }
    StockDeletion ignored;
    return complete(*pending, ignored);
}

StockResult<StockDeletion> delete_with_engine_lock(std::string_view file, StockFileFate fate) {
    if (auto finished = finish_with_engine_lock(); !finished) {
        return helpers::fail(finished.error());  // numbers must be settled before they move again
    }
    // A direct-transfer rule that was following its stock names it by the number it has now.
    if (auto moved = finish_direct_rule_move(); !moved) {
        return helpers::fail(moved.error());
    }
    Pending p;
    p.file = std::string(file);
    p.folder = card_folder();
    p.keep_with_codes = fate == StockFileFate::keep_with_codes;
    CardFolderLock folder_lock(p.folder);
    if (!folder_lock.held()) {
        return helpers::fail(StockError::folder_locked);
    }
    std::vector<std::string> keys;
    ini::read_section_keys(helpers::join_path(p.folder, kKeyList), kListSection, keys);
    p.stocks = static_cast<int>(keys.size());
    for (std::size_t j = 0; j < keys.size() && p.number == 0; ++j) {
        if (keys[j] == file) {
            p.number = static_cast<int>(j + 1);
        }
    }
    if (p.number == 0) {
        // Not listed: no product number names it, nothing moves.
        remove_stock_file(p.folder, p.file, p.keep_with_codes);
        return StockDeletion{};
    }
    // Each lexicon is looked at and rewritten under its lock, so that its print is that of the
    // text the rewrite replaces.
    ini::IniLock lexicon_lock(lexicon_ini());
    ini::IniLock fuzzy_lock(fuzzy_ini());
    p.lexicon_print = print_of(lexicon_ini());
    p.fuzzy_print = print_of(fuzzy_ini());
    if (!write_mark(stock_deletion_mark_path(), mark_of(p))) {
        return helpers::fail(StockError::write_failed);
    }
    StockDeletion counts;
    if (auto completed = complete(p, counts); !completed) {
        return helpers::fail(completed.error());
    }
    return counts;
}

}  // namespace

std::string stock_deletion_mark_path() {
    return data_files_folder() + std::string(kMarkFile);
}

bool stock_deletion_unfinished() {
    return holds_bytes(stock_deletion_mark_path());
}

StockResult<StockDeletion> delete_stock(std::string_view file, StockFileFate fate) {
    if (file.empty()) {
        return helpers::fail(StockError::bad_name);
    }
    EngineLock engine_lock;
    StockResult<StockDeletion> result = delete_with_engine_lock(file, fate);
    // The chat sells by the files as they are now, whatever was written.
    reload_products();
    load_fuzzy_entries();
    return result;
}

StockResult<void> finish_stock_deletion() {
    EngineLock engine_lock;
    return finish_with_engine_lock();
}

std::string renumber_lexicon_text(std::string_view bytes, int number, int stocks,
                                  StockDeletion& counts) {
    ini::TextRange section;
    if (!ini::find_section_text(bytes, kLexiconSection, section)) {
        return std::string(bytes);
    }
    std::string out(bytes.substr(0, section.begin));
    out.reserve(bytes.size());
    bool header = true;
    for (std::size_t pos = section.begin; pos < section.end;) {
        const std::size_t lf = bytes.find('\n', pos);
        const std::size_t end =
            lf == std::string_view::npos || lf >= section.end ? section.end : lf + 1;
        const std::string_view line = bytes.substr(pos, end - pos);
        pos = end;
        std::string_view text = line;
        if (!text.empty() && text.back() == '\n') {
            text.remove_suffix(1);
            if (!text.empty() && text.back() == '\r') {
                text.remove_suffix(1);
            }
        }
        const std::string_view line_end = line.substr(text.size());
        const std::string_view trimmed = ini::trim_blanks(text);
        const std::size_t equals = text.find('=');  // never the second byte of a character
        if (header || trimmed.empty() || trimmed.front() == ';' || trimmed.front() == '[' ||
            equals == std::string_view::npos) {
            header = false;
            out.append(line);
            continue;
        }
        const std::string_view key = ini::trim_blanks(text.substr(0, equals));
        const std::string_view value = ini::trim_blanks(text.substr(equals + 1));
        std::string reply = ini::escape_ini_value(value, 0, ini::kPluginLineBreakToken);
        bool names_deleted = false;
        std::vector<CodeTagPlace> moved;
        for (CodeTagPlace& place : code_tag_places(reply)) {
            const std::optional<int> n = named_number(place.number);
            if (!n) {
                continue;
            }
            if (*n == number) {
                names_deleted = true;
            } else if (*n > number && *n <= stocks) {
                moved.push_back(std::move(place));
            }
        }
        if (names_deleted) {
            ++counts.removed;
            continue;
        }
        if (moved.empty()) {
            out.append(line);
            continue;
        }
        // From the last tag back, so that the earlier places stay where they were.
        for (auto place = moved.rbegin(); place != moved.rend(); ++place) {
            reply.replace(place->number_offset, place->number.size(),
                          std::to_string(numbers::to_int(place->number) - 1));
        }
        ++counts.changed;
        out.append(key).append("=");
        out.append(ini::escape_ini_value(reply, 1, ini::kPluginLineBreakToken));
        out.append(line_end);
    }
    out.append(bytes.substr(section.end));
    return out;
}

}  // namespace engine
