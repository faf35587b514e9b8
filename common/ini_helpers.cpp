// INI helpers: the escape codec, section and key listings, and key and section deletion by
// editing the file text.
#include "common/ini_helpers.h"

#include <algorithm>
#include <cstdint>
#include <new>
#include <string>
#include <unordered_map>

#include "common/gbk_text.h"
#include "common/ini_file.h"

namespace ini {

namespace {

// The system's section reader fills a buffer of this many bytes.
constexpr std::size_t kSectionBufferBytes = 32767;

// A file's text as the routines see it (up to the first NUL) and the bytes from that NUL on,
// which a rewrite puts back unchanged after the edited text.
struct FileText {
    std::string text;
    std::string tail;
};

bool read_file_text(const std::string& path, FileText& out) {
    std::string bytes;
    if (!read_text(path, bytes)) {
        return false;
    }
    const std::size_t nul = bytes.find('\0');
    if (nul == std::string::npos) {
        out.text = std::move(bytes);
        out.tail.clear();
    } else {
        out.tail = bytes.substr(nul);
        bytes.resize(nul);
        out.text = std::move(bytes);
    }
    return true;
}

bool file_exists(const std::string& path) {
    const platform::FileStamp st = platform::stat_file(path);
    return st.exists && !st.is_directory;
}

// Position just after the line that holds `pos` (after its LF), or the text's end.
std::size_t next_line_start(std::string_view text, std::size_t pos) {
    const std::size_t lf = text.find('\n', pos);
    return lf == std::string_view::npos ? text.size() : lf + 1;
}

// First line at or after `from` (a line start) whose first byte is "["; the text's end when none.
std::size_t next_header_line(std::string_view text, std::size_t from) {
    std::size_t pos = from;
    while (pos < text.size()) {
        if (text[pos] == '[') {
            return pos;
        }
        pos = next_line_start(text, pos);
    }
    return text.size();
}

// The text after the last LF (CRLF ends with LF too); the whole text when there is none.
std::string_view after_last_line_break(std::string_view text) {
    const std::size_t lf = text.rfind('\n');
    return lf == std::string_view::npos ? text : text.substr(lf + 1);
}

std::vector<std::string> join_and_split(const std::vector<std::string>& names) {
    return gbk::split(gbk::join(names, "|"), "|");
}

}  // namespace

namespace {

// The decoding codes of the escape codec.
struct Code {
    std::size_t length = 0;  // 0: no code here
    std::string_view decoded;
};

// What a decoding reads: the line-break token, and "\z\", "\y\", "\d\" unless `token_only`.
struct Codes {
    std::string_view token;
    bool token_only = false;
};

Code code_at(std::string_view text, std::size_t pos, const Codes& codes) {
    const std::string_view rest = text.substr(pos);
    const std::string_view token = codes.token;
    if (!token.empty() && rest.starts_with(token)) {
        return {token.size(), "\r\n"};
    }
    if (!codes.token_only && rest.size() >= 3 && rest[0] == '\\' && rest[2] == '\\') {
        switch (rest[1]) {
            case 'z':
                return {3, "["};
            case 'y':
                return {3, "]"};
            case 'd':
                return {3, "="};
            default:
                break;
        }
    }
    return {};
}

// The code a lone lead byte at `pos - 1` may stand before: the token or "\d\", which the encoder
// puts in place of CR LF or "=" (bytes a lead byte does not pair with). Before "\z\" or "\y\" a
// lead byte pairs with the backslash: "[" and "]" would have paired with it.
Code code_after_lone_lead(std::string_view text, std::size_t pos, const Codes& codes) {
    const Code code = code_at(text, pos, codes);
    return code.decoded == "]" || code.decoded == "[" ? Code{} : code;
}

// Decoding where a lead byte may stand alone before a code (see escape_ini_value): of the
// readings, the one leaving the fewest backslashes as text, the backslashes left from each place
// to the end counted first, from the right.
std::string decode_with_lone_lead_bytes(std::string_view text, const Codes& codes) {
    const std::size_t n = text.size();
    std::vector<std::uint32_t> left(n + 1, 0);  // backslashes left as text from each place on
    for (std::size_t i = n; i-- > 0;) {
        const std::size_t length = gbk::char_length(text, i);
        std::uint32_t best = left[i + length] + (length == 1 && text[i] == '\\' ? 1 : 0);
        if (const Code code = code_at(text, i, codes); code.length > 0) {
            best = std::min(best, left[i + code.length]);
        }
        if (length == 2) {
            if (const Code code = code_after_lone_lead(text, i + 1, codes); code.length > 0) {
                best = std::min(best, left[i + 1 + code.length]);
            }
        }
        left[i] = best;
    }
    std::string out;
    out.reserve(n);
    std::size_t i = 0;
    while (i < n) {
        if (const Code code = code_at(text, i, codes);
            code.length > 0 && left[i + code.length] == left[i]) {
            out.append(code.decoded);
            i += code.length;
            continue;
        }
        const std::size_t length = gbk::char_length(text, i);
        if (left[i + length] + (length == 1 && text[i] == '\\' ? 1 : 0) == left[i]) {
            out.append(text.substr(i, length));
            i += length;
            continue;
        }
        // A lone lead byte and the code after it (the only reading left).
        const Code code = code_after_lone_lead(text, i + 1, codes);
        out.push_back(text[i]);
        out.append(code.decoded);
        i += 1 + code.length;
    }
    return out;
}

// The decoding of escape_ini_value (see there), over `codes`.
std::string decode_codes(std::string_view text, const Codes& codes) {
    // Decoding reads codes where the encoder put them, in one pass from left to right: not inside
    // two others ("]z=" gives \y\z\d\, which holds \z\ too), and not paired with a lead byte that
    // the encoder left alone ("\x81=" gives 81 \d\, whose 81 5C looks like a character). At each
    // place: the token or a code, else the character there (a lead byte with the byte after it).
    // Where a lead byte is followed by the token or \d\ it may also stand alone: then, of the
    // readings, the one leaving the fewest backslashes as text is taken (a text without a
    // backslash leaves none, so it comes back as it was), among equal ones a code before a
    // character and a character before a lone lead byte. Without such a lead byte, taking every
    // code where it starts is that reading already, and where no code overlaps another it is
    // the old decoding.
    const std::string_view token = codes.token;
    const char token_first = token.empty() ? '\\' : token.front();
    const std::size_t n = text.size();
    std::string out;
    out.reserve(n);
    std::size_t copied = 0;  // text before this is in `out`
    std::size_t i = 0;
    while (i < n) {
        const char c = text[i];
        if (c == '\\' || c == token_first) {
            if (const Code code = code_at(text, i, codes); code.length > 0) {
                out.append(text.substr(copied, i - copied)).append(code.decoded);
                i += code.length;
                copied = i;
                continue;
            }
        }
        const std::size_t length =
            static_cast<unsigned char>(c) < 0x81 ? 1 : gbk::char_length(text, i);
        if (length == 2 && code_after_lone_lead(text, i + 1, codes).length > 0) {
            return decode_with_lone_lead_bytes(text, codes);
        }
        i += length;
    }
    out.append(text.substr(copied));
    return out;
}

}  // namespace

std::string escape_ini_value(std::string_view text, int mode, std::string_view line_break_token) {
    if (mode == 1) {
        std::string out = gbk::replace_all(text, "\r\n", line_break_token);
        out = gbk::replace_all(out, "[", "\\z\\");
        out = gbk::replace_all(out, "]", "\\y\\");
        return gbk::replace_all(out, "=", "\\d\\");
    }
    return decode_codes(text, Codes{line_break_token, false});
}

std::string decode_line_break_token(std::string_view text, std::string_view line_break_token) {
    return decode_codes(text, Codes{line_break_token, true});
}

void list_ini_sections(const std::string& path, std::vector<std::string>& out) {
    if (!file_exists(path)) {
        return;
    }
    std::string collected;
    // The bytes as the engine holds them (no copy of a large file).
    const bool read = view_text(path, [&](std::string_view bytes) {
        // A NUL or a DOS end-of-file byte ends the reading.
        // (Two byte searches: find_first_of tests the bytes one by one.)
        const std::size_t stop = std::min(bytes.find('\0'), bytes.find('\x1a'));
        const std::string_view text = bytes.substr(0, stop);

        std::size_t pos = 0;
        while (pos < text.size()) {
            // Straight to the next line that starts with "[" (a "[" at the text's start or
            // after an LF): the lines in between cannot name a section.
            const std::size_t bracket = text.find('[', pos);
            if (bracket == std::string_view::npos) {
                break;
            }
            if (bracket > 0 && text[bracket - 1] != '\n') {
                pos = bracket + 1;
                continue;
            }
            pos = bracket;
            const std::size_t end = next_line_start(text, pos);
            std::string_view line = text.substr(pos, end - pos);
            if (!line.empty() && line.back() == '\n') {
                line.remove_suffix(1);
                if (!line.empty() && line.back() == '\r') {
                    line.remove_suffix(1);
                }
            }
            pos = end;
            if (line.empty() || line.front() != '[') {
                continue;
            }
            const std::size_t close = gbk::find(line, "]");
            if (close == gbk::npos) {
                continue;
            }
            const std::string_view name = line.substr(1, close - 1);
            if (collected.empty()) {
                collected.assign(name);
            } else {
                collected.append("|").append(name);
            }
        }
    });
    if (!read) {
        return;
    }
    out = gbk::split(collected, "|");
}

namespace {

// Where a header line's name ends: its first "]" (a character of its own), or npos; `bar` is
// false when the name holds no "|" byte.
std::size_t header_close(std::string_view line, bool& bar) {
    // Up to the first double-byte character a byte search is exact.
    bar = false;
    for (std::size_t close = 0; close < line.size(); ++close) {
        const char c = line[close];
        if (c == ']') {
            return close;
        }
        if (static_cast<unsigned char>(c) >= 0x80) {
            const std::size_t found = gbk::find(line, "]", close);
            bar = line.substr(0, found).find('|') != std::string_view::npos;
            return found;
        }
        bar = bar || c == '|';
    }
    return gbk::npos;
}

}  // namespace

void for_each_listed_section(const std::string& path, std::span<const std::string> keys,
                             std::string_view default_value, const ListedSectionVisitor& visit) {
    if (!file_exists(path)) {
        return;
    }
    IniLock lock(path);
    // The entries as list_ini_sections makes them: its names joined with "|" and split again
    // gives each name's parts between its "|" characters, with the empty names before the first
    // other one left out, and an empty last entry dropped. So an empty entry waits for the next.
    const std::vector<std::string_view> empty_values(keys.size());  // what a read of "" gives
    bool listing = false;                                           // a name other than "" came
    bool empty_waiting = false;
    const auto list = [&](std::string_view name, std::span<const std::string_view> values) {
        if (empty_waiting) {
            visit(std::string_view(), empty_values);
            empty_waiting = false;
        }
        if (name.empty()) {
            empty_waiting = true;
        } else {
            visit(name, values);
        }
    };
    std::size_t stop = gbk::npos;
    bool stop_found = false;
    std::vector<std::string_view> part_values;
    auto on_header = [&](std::string_view text, std::string_view line,
                         std::span<const std::string_view> values) {
        if (!stop_found) {
            // A NUL (where the text ends) or a DOS end-of-file byte ends the reading.
            stop = text.find('\x1a');
            stop_found = true;
        }
        const auto at = static_cast<std::size_t>(line.data() - text.data());
        if (at >= stop || line.front() != '[') {
            return;
        }
        line = line.substr(0, stop - at);
        bool bar = false;
        const std::size_t close = header_close(line, bar);
        if (close == gbk::npos) {
            return;
        }
        const std::string_view name = line.substr(1, close - 1);
        if (!listing && name.empty()) {
            return;
        }
        listing = true;
        if (!bar) {
            list(name, values);
            return;
        }
        // Each part between the "|" characters is read by its own name.
        for (std::size_t from = 0;;) {
            const std::size_t split_at = gbk::find(name, "|", from);
            const std::string_view part =
                name.substr(from, split_at == gbk::npos ? std::string_view::npos : split_at - from);
            const std::vector<std::string> read =
                part.empty() ? std::vector<std::string>(keys.size())
                             : read_values(path, part, keys, default_value);
            part_values.assign(read.begin(), read.end());
            list(part, part_values);
            if (split_at == gbk::npos) {
                break;
            }
            from = split_at + 1;
        }
    };
    for_each_header(path, keys, default_value, on_header);
}

int list_ini_keys(const std::string& path, std::string_view section,
                  std::vector<std::string>& out) {
    out.clear();
    // The reader's buffer holds each entry with its NUL and one more NUL at the end; an entry
    // that does not fit whole is left out rather than listed cut.
    std::size_t used = 1;
    for (std::string& entry : read_section(path, section)) {
        if (used + entry.size() + 1 > kSectionBufferBytes) {
            break;
        }
        used += entry.size() + 1;
        const std::size_t eq = gbk::find(entry, "=");
        if (eq != gbk::npos) {
            entry.resize(eq);
        }
        out.push_back(std::move(entry));
    }
    return static_cast<int>(out.size());
}

void read_section_keys(const std::string& path, std::string_view section,
                       std::vector<std::string>& out) {
    if (!file_exists(path)) {
        return;
    }
    FileText file;
    if (!read_file_text(path, file)) {
        return;
    }
    const std::string_view text = file.text;
    const std::string header = "[" + std::string(section) + "]";
    const std::size_t at = gbk::find(text, header);
    if (at == gbk::npos) {
        out.clear();
        return;
    }
    const std::size_t body_start = next_line_start(text, at + header.size());
    const std::size_t body_end = next_header_line(text, body_start);
    const std::string_view body = text.substr(body_start, body_end - body_start);
    if (!gbk::contains(body, "=")) {
        out.clear();
        return;
    }
    const std::vector<std::string> pieces = gbk::split(body, "=");
    std::vector<std::string> keys;
    keys.emplace_back(after_last_line_break(pieces.front()));
    for (std::size_t i = 1; i + 1 < pieces.size(); ++i) {
        keys.emplace_back(after_last_line_break(pieces[i]));
    }
    out = join_and_split(keys);
}

WriteResult delete_ini_key(const std::string& path, std::string_view section, std::string_view key,
                           platform::Durability durability) {
    if (!file_exists(path)) {
        return {};
    }
    IniLock lock(path);
    std::string original;
    if (!read_text(path, original)) {
        return helpers::fail(WriteError::unreadable);
    }
    if (const WriteResult marked = write(path, section, key, kDeleteMarker, durability); !marked) {
        return marked;
    }
    // From here on the file holds the marker: every way out that does not remove its line puts
    // the original bytes back, so that the key never keeps the marker as its value.
    std::string bytes;
    if (!read_text(path, bytes)) {
        static_cast<void>(write_text(path, original, durability));
        return helpers::fail(WriteError::unreadable);
    }
    // The key line the engine reads, which now holds the marker as its value: anywhere else the
    // marker is a text like any other.
    const std::size_t text_end = std::min(bytes.find('\0'), bytes.size());
    TextRange line;
    const bool found = find_key_text(bytes, section, key, line);
    std::string_view line_text;
    if (found) {
        line_text = std::string_view(bytes).substr(line.begin, line.end - line.begin);
        while (!line_text.empty() && (line_text.back() == '\n' || line_text.back() == '\r')) {
            line_text.remove_suffix(1);
        }
    }
    if (!found || line.end > text_end || !line_text.ends_with(kDeleteMarker)) {
        // The line lies past the first NUL, where these routines do not look: put the file back
        // as it was.
        return write_text(path, original, durability);
    }
    bytes.erase(line.begin, line.end - line.begin);
    const WriteResult removed = write_text(path, bytes, durability);
    if (!removed) {
        static_cast<void>(write_text(path, original, durability));
    }
    return removed;
}

WriteResult delete_ini_section(const std::string& path, std::string_view section,
                               platform::Durability durability) {
    if (!file_exists(path)) {
        return {};
    }
    IniLock lock(path);
    std::string bytes;
    if (!read_text(path, bytes)) {
        return helpers::fail(WriteError::unreadable);
    }
    // The section the engine reads; its header must lie before the first NUL, and the deletion
    // stops there.
    const std::size_t text_end = std::min(bytes.find('\0'), bytes.size());
    TextRange range;
    if (!find_section_text(bytes, section, range) || range.begin >= text_end) {
        return {};
    }
    bytes.erase(range.begin, std::min(range.end, text_end) - range.begin);
    return write_text(path, bytes, durability);
}

WriteResult replace_ini_section(const std::string& path, std::string_view section,
                                std::span<const SectionEntry> entries,
                                platform::Durability durability) {
    // The entries as write_values would store them: checked, names stripped, one line a key.
    std::vector<KeyValue> lines;
    std::unordered_map<std::string, std::size_t> line_of_key;
    for (const SectionEntry& entry : entries) {
        if (!can_write(section, entry.key, entry.value)) {
            return helpers::fail(WriteError::refused);
        }
        const std::string_view key = stored_name(entry.key);
        const auto [found, added] = line_of_key.try_emplace(gbk::to_lower_ascii(key), lines.size());
        if (added) {
            lines.push_back({section, key, entry.value});
        } else {
            lines[found->second].value = entry.value;
        }
    }
    IniLock lock(path);
    std::string bytes;
    TextRange range;
    const bool readable = read_text(path, bytes);
    if (!readable && file_exists(path)) {
        return helpers::fail(WriteError::unreadable);
    }
    // The section the engine reads; its header must lie before the first NUL, and the replaced
    // part stops there.
    const std::size_t text_end = std::min(bytes.find('\0'), bytes.size());
    if (!readable || !find_section_text(bytes, section, range) || range.begin >= text_end) {
        return write_values(path, lines, durability);
    }
    if (lines.empty()) {
        return delete_ini_section(path, section, durability);
    }
    std::string replacement = "[";
    replacement.append(stored_name(section)).append("]\r\n");
    for (const KeyValue& line : lines) {
        replacement.append(line.key).append("=").append(line.value).append("\r\n");
    }
    bytes.replace(range.begin, std::min(range.end, text_end) - range.begin, replacement);
    return write_text(path, bytes, durability);
}

void set_value_in_text(std::string& bytes, std::string_view section, std::string_view key,
                       std::string_view value) {
    TextRange range;
    if (find_key_text(bytes, section, key, range)) {
        const std::string_view line(bytes.data() + range.begin, range.end - range.begin);
        std::size_t content = line.size();
        while (content > 0 && (line[content - 1] == '\n' || line[content - 1] == '\r')) {
            --content;
        }
        const std::size_t equals = line.find('=');  // never the second byte of a character
        std::string replaced(line.substr(0, equals + 1));
        replaced.append(value).append(line.substr(content));
        bytes.replace(range.begin, range.end - range.begin, replaced);
        return;
    }
    std::string added = std::string(stored_name(key)) + "=" + std::string(value) + "\r\n";
    if (find_section_text(bytes, section, range)) {
        // After the header line, then after each key line of the section.
        std::size_t insert = bytes.find('\n', range.begin);
        insert = insert == std::string::npos || insert >= range.end ? range.end : insert + 1;
        for (std::size_t pos = insert; pos < range.end;) {
            const std::size_t lf = bytes.find('\n', pos);
            const std::size_t end = lf == std::string::npos || lf >= range.end ? range.end : lf + 1;
            const std::string_view text =
                trim_blanks(std::string_view(bytes).substr(pos, end - pos));
            if (!text.empty() && text.front() != ';' && text.find('=') != std::string_view::npos) {
                insert = end;
            }
            pos = end;
        }
        if (insert > 0 && bytes[insert - 1] != '\n') {
            added.insert(0, "\r\n");
        }
        bytes.insert(insert, added);
        return;
    }
    if (!bytes.empty() && bytes.back() != '\n') {
        bytes.append("\r\n");
    }
    bytes.append("[").append(stored_name(section)).append("]\r\n").append(added);
}

std::vector<char> alloc_zeroed_bytes(std::size_t n) {
    try {
        return std::vector<char>(n, 0);
    } catch (const std::exception&) {
        return {};
    }
}

}  // namespace ini
