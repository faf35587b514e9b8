/*
 * Manages product stock files in the card folder. Each is an INI file named after the product,
 * holding three kinds of data: header fields in a section named after the file itself, per-level
 * prices in the "vip" section, and numbered codes in the "key" section. Every write collects its
 * keys in an IniBatch, which edits the text in one pass, and then rewrites the file once, synced.
 * Every write except write_ini_values first takes the per-folder CardFolderLock (a lock file plus
 * an in-process recursive mutex) and then the file's ini::IniLock, always in that order. Reads
 * take at most the file lock.
 */
#include "plugin/engine/card_stock.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <random>
#include <thread>
#include <unordered_map>
#include <utility>

#include "common/file_helpers.h"
#include "common/gbk_text.h"
#include "common/ini_file.h"
#include "common/numbers.h"
#include "platform/files.h"
#include "plugin/engine/data_paths.h"

namespace engine {
namespace {

// Codes are stored here under their decimal numbers as keys, e.g. key "12" holds code number 12.
constexpr std::string_view kCodeSection = "key";
// Section of level prices, keyed by level; a level missing here falls back to the base price
// field.
constexpr std::string_view kPriceSection = "vip";
// Head and tail notes hold this marker in place of each line break, since an INI value cannot hold
// CR or LF.
constexpr std::string_view kStoredLineBreak = "[\\n]";
// Created in the card folder while a CardFolderLock holds it; its content is the holder's token.
constexpr std::string_view kLockFileName = "key.lock";

// ---------------------------------------------------------------------------------------------
// Batch editing of an INI text: many keys set in one pass and one rewrite, with the engine's
// rules (first matching section and key win; names compared without leading blanks and control
// characters and trailing blanks, ASCII letters regardless of case; an existing key keeps its
// spelling and its line ending; a new key goes after the last key line of its section; a new
// section is appended at the end). Writing 100,000 codes one ini::write at a time would rewrite
// the file 100,000 times.

bool is_blank(char c) {
    // Only space and tab; trim_name strips just these at the end of a name.
    return c == ' ' || c == '\t';
}

// At the front, every byte up to 0x20 is stripped, control characters included; at the back, only
// spaces and tabs. Example: "\x01 Key\t" gives "Key".
std::string_view trim_name(std::string_view name) {
    std::size_t begin = 0;
    while (begin < name.size() && static_cast<unsigned char>(name[begin]) <= 0x20) {
        ++begin;
    }
    std::size_t end = name.size();
    while (end > begin && is_blank(name[end - 1])) {
        --end;
    }
    return name.substr(begin, end - begin);
}

// Form used for every name lookup. Example: " VIP " becomes "vip", so "vip", "VIP" and " Vip" all
// name one section.
std::string fold_name(std::string_view name) {
    return gbk::to_lower_ascii(trim_name(name));
}

// Any of these would split or cut an INI line, so set refuses names and values that hold one.
bool has_line_break_or_nul(std::string_view text) {
    return gbk::contains(text, "\r") || gbk::contains(text, "\n") ||
           gbk::contains(text, std::string_view("\0", 1));
}

// Folded name -> position, looked up without building a string when the name needs no folding.
struct NameHash {
    using is_transparent = void;
    // The transparent hash, together with std::equal_to<>, lets find take a string_view without
    // building a std::string key.
    std::size_t operator()(std::string_view name) const {
        return std::hash<std::string_view>{}(name);
    }
};
using NameIndex = std::unordered_map<std::string, std::size_t, NameHash, std::equal_to<>>;

// Builds a lowercased copy only when a byte in 'A'..'Z' is present. Otherwise the trimmed view is
// looked up as it is. Example: "key " is looked up as "key" with no allocation, while "Key" is
// first folded to "key".
NameIndex::const_iterator find_folded(const NameIndex& index, std::string_view name) {
    const std::string_view trimmed = trim_name(name);
    for (char c : trimmed) {
        if (c >= 'A' && c <= 'Z') {
            return index.find(fold_name(trimmed));
        }
    }
    return index.find(trimmed);  // nothing to fold: the name is its own folded form
}

// Records keys per section in the order they are first set, then applies them all to one INI text
// with apply.
class IniBatch {
  public:
    // False (and nothing recorded) for what an INI line cannot hold.
    bool set(std::string_view section, std::string_view key, std::string value) {
        // Refuses the input in these cases: a name that is empty after trimming, a line break or
        // NUL anywhere, '=' in a key (it would end the key early), or ']' in a section name (it
        // would end the header early).
        if (trim_name(section).empty() || trim_name(key).empty() ||
            has_line_break_or_nul(section) || has_line_break_or_nul(key) ||
            has_line_break_or_nul(value) || gbk::contains(key, "=") ||
            gbk::contains(section, "]")) {
            return false;
        }
        Section& target = section_for(section);
        std::string folded = fold_name(key);
        auto found = target.index.find(folded);
        if (found != target.index.end()) {
            // Setting the same folded key again replaces only the value; the spelling first given
            // stays.
            target.entries[found->second].value = std::move(value);
            return true;
        }
        target.index.emplace(std::move(folded), target.entries.size());
        // A new key keeps its trimmed spelling for writing. done stays false until apply finds the
        // key in the text.
        target.entries.push_back({std::string(trim_name(key)), std::move(value), false});
        return true;
    }

    bool empty() const { return sections_.empty(); }

    // The text with every recorded key set. One pass finds the edits (values replaced, new keys
    // inserted after the last key line of their section) as byte offsets, a second copies the
    // text around them, so that a file of 100,000 codes costs little more than a copy. CR, LF
    // and '=' are below 0x40 and never the second byte of a double-byte character, so byte
    // searches for them are exact.
    std::string apply(std::string_view text) {
        // Marks "no section" for current, "no insertion point yet" for insert_at, and "insertion,
        // not replacement" for Edit::entry.
        constexpr std::size_t kNone = static_cast<std::size_t>(-1);
        struct Edit {
            std::size_t begin;  // replaced bytes [begin, end); an insertion has begin == end
            std::size_t end;
            std::size_t section;
            std::size_t entry;  // kNone: the section's new keys are inserted here
            bool line_break;    // an insertion after a last line without a line ending
        };
        std::vector<Edit> edits;
        // Per recorded section: the byte offset just past its header line or its last key line,
        // where new keys go.
        std::vector<std::size_t> insert_at(sections_.size(), kNone);
        std::vector<bool> insert_break(sections_.size(), false);
        std::vector<bool> seen(sections_.size(), false);
        // Index of the recorded section whose lines are being read. kNone means lines before any
        // header, an unrecorded section, or a repeated one; all of these are skipped.
        std::size_t current = kNone;
        // Lines end at LF. The CR before an LF is left out of content, so a replaced value keeps
        // the line's own CRLF or LF ending.
        for (std::size_t pos = 0; pos < text.size();) {
            const std::size_t lf = text.find('\n', pos);
            const std::size_t end = lf == std::string_view::npos ? text.size() : lf + 1;
            std::size_t content_end = lf == std::string_view::npos ? text.size() : lf;
            if (lf != std::string_view::npos && content_end > pos &&
                text[content_end - 1] == '\r') {
                --content_end;
            }
            const std::string_view content = text.substr(pos, content_end - pos);
            const std::size_t line_start = pos;
            pos = end;
            std::size_t first = 0;
            while (first < content.size() && is_blank(content[first])) {
                ++first;
            }
            // A header is any line whose first non-blank byte is '['. Its name runs to the first
            // ']', or to the line's end when there is none.
            if (first < content.size() && content[first] == '[') {
                std::string_view rest = content.substr(first + 1);
                std::size_t close = gbk::find(rest, "]");
                // Reset before the lookup, so keys under a section that was not recorded are never
                // matched against the previous section.
                current = kNone;
                auto found =
                    find_folded(section_index_, close == gbk::npos ? rest : rest.substr(0, close));
                // Only the first section with a matching name is edited; later sections of the
                // same name are read past.
                if (found != section_index_.end() && !seen[found->second]) {
                    current = found->second;
                    seen[current] = true;
                    // With no key lines in the section, new keys go directly after its header
                    // line.
                    insert_at[current] = end;
                    // True only for a header that is the file's last line and has no LF, so an
                    // inserted key first needs a line break.
                    insert_break[current] = lf == std::string_view::npos;
                }
                continue;
            }
            // Skips blank lines, ';' comments, and any line outside a recorded section.
            if (current == kNone || first == content.size() || content[first] == ';') {
                continue;
            }
            const std::size_t equals = content.find('=');
            if (equals == std::string_view::npos) {
                continue;
            }
            // Every key line of the section moves the insertion point, whether or not its key was
            // set. New keys therefore follow the section's last key line, not a trailing comment
            // or blank line.
            insert_at[current] = end;
            insert_break[current] = lf == std::string_view::npos;
            Section& section = sections_[current];
            auto found = find_folded(section.index, content.substr(0, equals));
            // Only the first line of a key is replaced, and done stops it from also being
            // appended. Example: the line "Key=old\r\n" at offset 10 gives the edit [14, 17),
            // which covers just "old".
            if (found != section.index.end() && !section.entries[found->second].done) {
                section.entries[found->second].done = true;
                edits.push_back({line_start + equals + 1, line_start + content.size(), current,
                                 found->second, false});
            }
        }
        std::vector<std::size_t> appended;
        for (std::size_t s = 0; s < sections_.size(); ++s) {
            // A section never found in the text is appended at the end instead of being inserted.
            if (insert_at[s] == kNone) {
                appended.push_back(s);
            } else {
                // Each found section gets an insertion, even if all its keys were replaced;
                // append_new_entries then writes nothing for it.
                edits.push_back({insert_at[s], insert_at[s], s, kNone, insert_break[s]});
            }
        }
        // A line's replacement ends before the line's end, where an insertion may follow.
        std::stable_sort(edits.begin(), edits.end(),
                         [](const Edit& a, const Edit& b) { return a.begin < b.begin; });

        std::string out;
        // Keys plus values is an upper bound on the new bytes; the 2 covers one added line break.
        out.reserve(text.size() + estimated_new_bytes() + 2);
        std::size_t copied = 0;
        for (const Edit& edit : edits) {
            // Edits do not overlap and are sorted, so the text is copied forward once: the bytes
            // up to each edit, then the rest after the last.
            out.append(text.substr(copied, edit.begin - copied));
            copied = edit.end;
            if (edit.entry != kNone) {
                out.append(sections_[edit.section].entries[edit.entry].value);
                continue;
            }
            // Starts the inserted keys on a new line when the section's last line had no line
            // ending.
            if (edit.line_break) {
                out.append("\r\n");
            }
            append_new_entries(sections_[edit.section], out);
        }
        out.append(text.substr(copied));
        for (std::size_t s : appended) {
            // An appended section starts on a new line unless the text is empty or already ends
            // with LF.
            if (!out.empty() && out.back() != '\n') {
                out.append("\r\n");
            }
            out.append("[").append(sections_[s].name).append("]\r\n");
            append_new_entries(sections_[s], out);
        }
        return out;
    }

  private:
    // done is set while apply reads the text and is never reset.
    struct Entry {
        std::string key;
        std::string value;
        bool done;
    };
    struct Section {
        std::string name;
        std::vector<Entry> entries;
        NameIndex index;
    };

    Section& section_for(std::string_view name) {
        std::string folded = fold_name(name);
        auto found = section_index_.find(folded);
        if (found != section_index_.end()) {
            return sections_[found->second];
        }
        section_index_.emplace(std::move(folded), sections_.size());
        // A new section keeps the trimmed spelling first given; appended headers are written with
        // it.
        sections_.push_back({std::string(trim_name(name)), {}, {}});
        return sections_.back();
    }

    std::size_t estimated_new_bytes() const {
        std::size_t total = 0;
        for (const Section& section : sections_) {
            for (const Entry& entry : section.entries) {
                // Adds 3 for "=" and "\r\n". Replaced entries are counted too, so the result can
                // only overestimate.
                total += entry.key.size() + entry.value.size() + 3;
            }
        }
        return total;
    }

    // Writes only the entries apply did not find, in the order they were set, each ending with
    // CRLF.
    static void append_new_entries(const Section& section, std::string& out) {
        for (const Entry& entry : section.entries) {
            if (!entry.done) {
                out.append(entry.key).append("=").append(entry.value).append("\r\n");
            }
        }
    }

    // Sections are kept in the order first set; section_index_ maps each folded name to its
    // position here.
    std::vector<Section> sections_;
    NameIndex section_index_;
};

// Reads the file (a missing one is empty), applies the batch and rewrites it once, synced. A file
// that is there but cannot be read is never replaced (its contents would be lost).
bool rewrite_with(const std::string& path, IniBatch& batch) {
    std::string text;
    // A missing file reads as empty text, so every recorded section is appended and the file is
    // created.
    if (!ini::read_text(path, text) && platform::path_exists(path)) {
        return false;
    }
    return ini::write_text(path, batch.apply(text), platform::Durability::synced);
}

// ---------------------------------------------------------------------------------------------

// Lines of a codes text: CRLF, a lone CR or LF and NUL all end a line (an INI value cannot hold
// them). Empty lines are dropped.
void append_lines(std::string_view text, std::vector<std::string>& out) {
    // The loop runs to pos == size so the last line is kept even without a line ending. Example:
    // "a\r\nb" gives "a", an empty piece between CR and LF that is dropped, then "b".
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
    // The stored text of the key is parsed as a number.
    return numbers::to_int(ini::read_whole(path, section, key));
}

// Head and tail notes keep their line breaks as "[\n]".
std::string store_line_breaks(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    // CRLF counts as one break; a lone CR or LF counts as one each. Example: "a\r\nb\nc" becomes
    // "a[\n]b[\n]c".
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

// Only these six header fields can be read through read_product_field; any other field reads as
// empty.
bool is_header_field(std::string_view field) {
    return field == "名称" || field == "价值" || field == "数量" || field == "已售" ||
           field == "头" || field == "尾";
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Paths and reads

std::string product_file_path(std::string_view file) {
    // An empty result refuses the name. Names with ".", "..", control bytes, separators or ':'
    // could reach outside the card folder, so they are refused.
    if (file.empty() || file == "." || file == "..") {
        return {};
    }
    // Steps by character because a GBK trail byte can be 0x5C ('\\'); a byte scan would refuse
    // valid names.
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

std::string read_product_field(std::string_view file, std::string_view field) {
    std::string path = product_file_path(file);
    if (path.empty() || !is_header_field(field)) {
        return {};
    }
    // The header section is named after the file itself, not after a fixed section.
    std::string value = ini::read(path, file, field);
    if (field == "头" || field == "尾") {
        // Turns the stored "[\n]" markers back into CRLF, undoing store_line_breaks.
        value = gbk::replace_all(value, kStoredLineBreak, "\r\n");
    }
    return value;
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
    // Example: a level 2 with no "2" key in "vip" gets the product's base price.
    std::string price = ini::read(path, kPriceSection, level);
    if (price.empty()) {
        return read_product_field(file, "价值");
    }
    return price;
}

std::string read_level_price(std::string_view file, int level) {
    return read_level_price(file, std::to_string(level));
}

std::vector<std::string> read_codes(std::string_view file, int first, int count) {
    std::vector<std::string> codes;
    std::string path = product_file_path(file);
    if (path.empty() || count <= 0) {
        return codes;
    }
    // The file lock keeps all codes read from one state of the file, not interleaved with a
    // rewrite.
    codes.reserve(static_cast<std::size_t>(count));
    ini::IniLock lock(path);
    // Counting in 64 bits keeps first + count from overflowing int.
    for (std::int64_t n = first; n < std::int64_t{first} + count; ++n) {
        codes.push_back(ini::read_whole(path, kCodeSection, to_text(n)));
    }
    return codes;
}

// ---------------------------------------------------------------------------------------------
// Writes

std::string save_product_fields(std::string_view file, const ProductFieldChanges& changes) {
    auto given = [](const std::optional<std::string>& value) {
        // An empty string counts as not given, so a field can never be cleared through this
        // function.
        return value.has_value() && !value->empty();
    };
    std::string path = product_file_path(file);
    IniBatch batch;
    std::string report;
    bool valid = true;
    if (given(changes.name)) {
        // set runs before && so every field is checked even after a refusal. The report still
        // grows here, but it is returned only when nothing was refused.
        valid = batch.set(file, "名称", *changes.name) && valid;
        report.append("名称更改成功：").append(*changes.name);
    }
    if (given(changes.price)) {
        valid = batch.set(file, "价值", *changes.price) && valid;
        report.append("\r\n价格更改成功：").append(*changes.price);
    }
    if (given(changes.quantity)) {
        valid = batch.set(file, "数量", *changes.quantity) && valid;
    }
    if (given(changes.sold)) {
        valid = batch.set(file, "已售", *changes.sold) && valid;
    }
    if (given(changes.head)) {
        valid = batch.set(file, "头", store_line_breaks(*changes.head)) && valid;
        report.append("\r\n说明1更改成功");
    }
    if (given(changes.tail)) {
        valid = batch.set(file, "尾", store_line_breaks(*changes.tail)) && valid;
        report.append("\r\n说明2更改成功");
    }
    // This is reached only when no field was given, since a given field either fills the batch or
    // clears valid. The report is then empty.
    if (batch.empty() && valid) {
        return report;  // nothing given: nothing to write
    }
    // One refused field means nothing is written, not even the accepted ones.
    if (path.empty() || !valid) {
        return std::string(kSaveFailedReport);
    }
    // Folder lock first, then file lock: the same order as every other write here.
    CardFolderLock folder_lock;
    if (!folder_lock.held()) {
        return std::string(kSaveFailedReport);
    }
    ini::IniLock lock(path);
    if (!rewrite_with(path, batch)) {
        return std::string(kSaveFailedReport);
    }
    return report;
}

bool add_sold_count(std::string_view file, int n) {
    std::string path = product_file_path(file);
    if (path.empty()) {
        return false;
    }
    CardFolderLock folder_lock;
    if (!folder_lock.held()) {
        return false;
    }
    ini::IniLock lock(path);
    // The read and the write happen under both locks, so concurrent additions are not lost. The
    // sum is taken in 64 bits, and n may be negative.
    std::int64_t sold = std::int64_t{read_whole_int(path, file, "已售")} + n;
    return ini::write(path, file, "已售", to_text(sold), platform::Durability::synced);
}

// Codes get the numbers start+1, start+2 and so on, and the quantity becomes the last number.
// Example: start 10 with three lines writes keys 11 to 13 and quantity 13; with no lines the
// quantity is set to 10.
bool write_card_codes(std::string_view file, std::string_view codes_text, int start) {
    std::string path = product_file_path(file);
    if (path.empty()) {
        return false;
    }
    std::vector<std::string> lines;
    append_lines(codes_text, lines);
    IniBatch batch;
    std::int64_t number = start;
    for (std::string& line : lines) {
        batch.set(kCodeSection, to_text(++number), std::move(line));
    }
    // Fails when the file name cannot serve as a section name, for instance when it holds ']'.
    if (!batch.set(file, "数量", to_text(number))) {
        return false;
    }
    CardFolderLock folder_lock;
    if (!folder_lock.held()) {
        return false;
    }
    ini::IniLock lock(path);
    return rewrite_with(path, batch);
}

std::string add_card_codes(std::string_view file, std::string_view codes_text) {
    std::string path = product_file_path(file);
    if (path.empty()) {
        return std::string(kAddCodesFailedReport);
    }
    std::vector<std::string> codes;
    // Codes may be separated by "<br/>" as well as by any line break.
    for (const std::string& part : gbk::split(codes_text, "<br/>")) {
        append_lines(part, codes);
    }

    CardFolderLock folder_lock;
    if (!folder_lock.held()) {
        return std::string(kAddCodesFailedReport);
    }
    ini::IniLock lock(path);
    // Quantity and sold are read under both locks, so new codes are numbered after the current
    // last code. Example: old 5 and sold 2 with three codes write keys 6 to 8 and report 3 added,
    // 8 now, 6 sellable.
    const std::int64_t old = read_whole_int(path, file, "数量");
    const std::int64_t sold = read_whole_int(path, file, "已售");
    std::int64_t number = old;
    IniBatch batch;
    for (std::string& code : codes) {
        batch.set(kCodeSection, to_text(++number), std::move(code));
    }
    if (!batch.set(file, "数量", to_text(number)) || !rewrite_with(path, batch)) {
        return std::string(kAddCodesFailedReport);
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

bool mark_codes_used(std::string_view file, int first, int count) {
    std::string path = product_file_path(file);
    if (path.empty()) {
        return false;
    }
    if (count <= 0) {
        return true;
    }
    CardFolderLock folder_lock;
    if (!folder_lock.held()) {
        return false;
    }
    ini::IniLock lock(path);
    IniBatch batch;
    // A value can never hold a line break, so this default marks a missing key.
    constexpr std::string_view kMissing = "\n";
    // Keys are counted in 64 bits, for the same overflow reason as in read_codes.
    for (std::int64_t n = first; n < std::int64_t{first} + count; ++n) {
        std::string key = to_text(n);
        std::string code = ini::read_whole(path, kCodeSection, key, kMissing);
        // Missing keys are skipped, not created.
        if (code == kMissing) {
            continue;
        }
        std::size_t mark = gbk::rfind(code, kUsedCodeMark);
        // A code already ending with the mark is left as it is, so marking twice does not add a
        // second mark.
        if (mark != gbk::npos && mark + kUsedCodeMark.size() == code.size()) {
            continue;
        }
        code.append(kUsedCodeMark);
        batch.set(kCodeSection, key, std::move(code));
    }
    // If every code was missing or already marked, nothing is rewritten.
    if (batch.empty()) {
        return true;
    }
    return rewrite_with(path, batch);
}

bool issue_codes(std::string_view file, int first, int count) {
    std::string path = product_file_path(file);
    if (path.empty()) {
        return false;
    }
    if (count <= 0) {
        return true;
    }
    CardFolderLock folder_lock;
    if (!folder_lock.held()) {
        return false;
    }
    ini::IniLock lock(path);
    IniBatch batch;
    constexpr std::string_view kMissing = "\n";  // no value can hold a line break
    // Example: first 4 and count 3 mark keys 4, 5 and 6 and set sold to 6.
    const std::int64_t last = std::int64_t{first} + count - 1;
    for (std::int64_t n = first; n <= last; ++n) {
        std::string key = to_text(n);
        std::string code = ini::read_whole(path, kCodeSection, key, kMissing);
        if (code == kMissing) {
            continue;
        }
        std::size_t mark = gbk::rfind(code, kUsedCodeMark);
        if (mark != gbk::npos && mark + kUsedCodeMark.size() == code.size()) {
            continue;
        }
        code.append(kUsedCodeMark);
        batch.set(kCodeSection, key, std::move(code));
    }
    // Sold is set even when no code needed marking, so this always rewrites the file.
    if (!batch.set(file, "已售", to_text(last))) {
        return false;
    }
    return rewrite_with(path, batch);
}

bool return_codes(std::string_view file, int first, const std::vector<std::string>& codes) {
    std::string path = product_file_path(file);
    if (path.empty()) {
        return false;
    }
    IniBatch batch;
    std::int64_t n = first;
    for (const std::string& code : codes) {
        // An empty code leaves its key untouched but still takes its number. Example: first 7 with
        // {"a", "", "c"} writes key 7 = "a" and key 9 = "c", and sets sold to 6.
        if (!code.empty() && !batch.set(kCodeSection, to_text(n), code)) {
            return false;
        }
        ++n;
    }
    if (!batch.set(file, "已售", to_text(std::int64_t{first} - 1))) {
        return false;
    }
    CardFolderLock folder_lock;
    if (!folder_lock.held()) {
        return false;
    }
    ini::IniLock lock(path);
    return rewrite_with(path, batch);
}

// All or nothing: one refused value returns false before the file is read or written. An empty
// list succeeds without touching the file. Only the file lock is taken here.
bool write_ini_values(const std::string& path, const std::vector<IniValue>& values) {
    if (path.empty()) {
        return false;
    }
    IniBatch batch;
    for (const IniValue& value : values) {
        if (!batch.set(value.section, value.key, value.value)) {
            return false;
        }
    }
    if (batch.empty()) {
        return true;
    }
    ini::IniLock lock(path);
    return rewrite_with(path, batch);
}

// ---------------------------------------------------------------------------------------------
// The card folder's lock

struct CardFolderLock::State {
    // Recursive, so a thread already holding the folder lock can construct another CardFolderLock
    // for the same folder without deadlocking.
    std::recursive_mutex mutex;
    // Guarded by `mutex`:
    int depth = 0;
    bool file_held = false;
    std::string lock_path;
    std::string folder;
    // Written into the lock file, so release removes the file only while it still holds this
    // holder's content.
    std::string token;
};

namespace {

std::shared_ptr<CardFolderLock::State> state_for(const std::string& folder) {
    static std::mutex registry_mutex;
    static std::map<std::string, std::shared_ptr<CardFolderLock::State>> registry;
    // Separators become '\\' and ASCII letters lowercase, so spellings differing only in these
    // share one State and one mutex.
    std::string key =
        gbk::to_lower_ascii(gbk::replace_all(with_final_separator(folder), "/", "\\"));
    std::lock_guard<std::mutex> lock(registry_mutex);
    // operator[] inserts an empty pointer for a new folder; it is filled once, under
    // registry_mutex. States stay in the registry for the life of the process.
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
    // Seeded once from random_device plus the steady clock. The mutex is needed because the
    // generator is shared by all threads.
    static std::mt19937_64 generator{[] {
        std::random_device device;
        std::seed_seq seed{
            device(), device(), device(), device(),
            static_cast<unsigned>(std::chrono::steady_clock::now().time_since_epoch().count())};
        return std::mt19937_64(seed);
    }()};
    std::lock_guard<std::mutex> lock(mutex);
    std::string token = "cardbot ";
    // Two 64-bit draws, so separate holders sharing the folder are unlikely to write the same
    // content.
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
    // A folder that does not exist fails at once instead of polling.
    if (!platform::is_directory(folder)) {
        return false;
    }
    // Example: a stale_after of 10 s polls every 20 ms, and 100 ms polls every 5 ms.
    const auto poll =
        std::clamp(stale_after / 20, std::chrono::milliseconds(1), std::chrono::milliseconds(20));
    std::string seen_content;
    platform::FileStamp seen_stamp;
    Clock::time_point seen_since{};
    bool watching = false;
    int failures_without_file = 0;
    for (;;) {
        // Succeeds only when no lock file exists; the new file holds this holder's token.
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
        // Any change to the content, time stamp or size restarts the staleness clock, so a live
        // holder that replaced the file is never timed out.
        if (!watching || content != seen_content || stamp.mtime_ns != seen_stamp.mtime_ns ||
            stamp.size != seen_stamp.size) {
            watching = true;
            seen_content = std::move(content);
            seen_stamp = stamp;
            seen_since = now;
        } else if (now - seen_since >= stale_after) {
            std::string again;
            // Reread just before removing, so a lock taken over since the last poll is not
            // deleted.
            if (platform::read_file(lock_path, again) && again == seen_content) {
                platform::remove_file(lock_path);
            }
            watching = false;
            // Skips the sleep so the freed lock is tried at once.
            continue;
        }
        std::this_thread::sleep_for(poll);
    }
}

void release_lock_file(const std::string& lock_path, const std::string& token) {
    std::string content;
    // A file that is gone or holds another token was taken over; deleting it would release someone
    // else's lock.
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

// Uses the engine's card folder and the stale time given by the other constructor's default.
CardFolderLock::CardFolderLock() : CardFolderLock(card_folder()) {}

CardFolderLock::CardFolderLock(const std::string& folder, std::chrono::milliseconds stale_after)
    : state_(state_for(folder)) {
    // Stays locked until the destructor, so other threads of this process wait here while this
    // lock is alive.
    state_->mutex.lock();
    // Only the outermost lock makes a new token and creates the file; nested locks reuse both.
    if (state_->depth++ == 0) {
        state_->token = make_token();
        // An empty folder name is never held.
        state_->file_held = !folder.empty() && acquire_lock_file(state_->folder, state_->lock_path,
                                                                 state_->token, stale_after);
    }
    // A nested lock reports whatever the outermost acquisition achieved.
    held_ = state_->file_held;
}

CardFolderLock::~CardFolderLock() {
    // The file is removed before the mutex is unlocked, so another thread of this process never
    // finds this holder's file still there.
    if (--state_->depth == 0 && state_->file_held) {
        release_lock_file(state_->lock_path, state_->token);
        state_->file_held = false;
    }
    state_->mutex.unlock();
}

}  // namespace engine
