// INI helpers: the escape codec, section and key listings, and key and section deletion by
// editing the file text.
#include "common/ini_helpers.h"

#include <algorithm>
#include <new>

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

std::string escape_ini_value(std::string_view text, int mode, std::string_view line_break_token) {
    std::string out(text);
    if (mode == 1) {
        out = gbk::replace_all(out, "\r\n", line_break_token);
        out = gbk::replace_all(out, "[", "\\z\\");
        out = gbk::replace_all(out, "]", "\\y\\");
        out = gbk::replace_all(out, "=", "\\d\\");
    } else {
        out = gbk::replace_all(out, line_break_token, "\r\n");
        out = gbk::replace_all(out, "\\z\\", "[");
        out = gbk::replace_all(out, "\\y\\", "]");
        out = gbk::replace_all(out, "\\d\\", "=");
    }
    return out;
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

void delete_ini_key(const std::string& path, std::string_view section, std::string_view key,
                    platform::Durability durability) {
    if (!file_exists(path)) {
        return;
    }
    IniLock lock(path);
    std::string original;
    if (!read_text(path, original)) {
        return;
    }
    if (!write(path, section, key, kDeleteMarker, durability)) {
        return;
    }
    FileText file;
    if (!read_file_text(path, file)) {
        write_text(path, original, durability);
        return;
    }
    const std::string_view text = file.text;
    const std::size_t at = gbk::find(text, kDeleteMarker);
    if (at == gbk::npos) {
        // The marker went past the first NUL, where these routines do not look: put the file
        // back as it was.
        write_text(path, original, durability);
        return;
    }
    const std::size_t lf_before = text.rfind('\n', at);
    const std::size_t line_start = lf_before == std::string_view::npos ? 0 : lf_before + 1;
    const std::size_t line_end = next_line_start(text, at);
    std::string rewritten;
    rewritten.reserve(text.size() + file.tail.size());
    rewritten.append(text.substr(0, line_start));
    rewritten.append(text.substr(line_end));
    rewritten.append(file.tail);
    write_text(path, rewritten, durability);
}

void delete_ini_section(const std::string& path, std::string_view section,
                        platform::Durability durability) {
    if (!file_exists(path)) {
        return;
    }
    IniLock lock(path);
    FileText file;
    if (!read_file_text(path, file)) {
        return;
    }
    const std::string_view text = file.text;
    const std::string header = "[" + std::string(section) + "]";
    const std::size_t at = gbk::find(text, header);
    if (at == gbk::npos) {
        return;
    }
    const std::size_t next = next_header_line(text, next_line_start(text, at + header.size()));
    std::string rewritten;
    rewritten.reserve(text.size() + file.tail.size());
    rewritten.append(text.substr(0, at));
    rewritten.append(text.substr(next));
    rewritten.append(file.tail);
    write_text(path, rewritten, durability);
}

std::vector<char> alloc_zeroed_bytes(std::size_t n) {
    try {
        return std::vector<char>(n, 0);
    } catch (const std::exception&) {
        return {};
    }
}

}  // namespace ini
