// Files and folders over platform/files.h. Trailing separators are found DBCS-aware: the second
// byte of a double-byte character can be 0x5C ('\').
#include "common/file_helpers.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <utility>
#include <vector>

#include "common/gbk_text.h"
#include "platform/files.h"
#include "platform/modules.h"
#include "platform/windows.h"

namespace helpers {

ListBox::~ListBox() = default;
Label::~Label() = default;

namespace {

// The top folder is depth 0, so folders down to 64 levels below it are entered.
constexpr int kMaxDepth = 64;

// A '\\' that is the second byte of a double-byte character is not at a character boundary, so it
// is not taken as a separator.
bool is_separator_at(std::string_view text, std::size_t pos) {
    return (text[pos] == '\\' || text[pos] == '/') && gbk::is_char_boundary(text, pos);
}

bool ends_with_separator(std::string_view text) {
    return !text.empty() && is_separator_at(text, text.size() - 1);
}

// The characters of a GBK text (one or two bytes each).
std::vector<std::string_view> characters(std::string_view text) {
    std::vector<std::string_view> out;
    for (std::size_t pos = 0; pos < text.size();) {
        const std::size_t length = gbk::char_length(text, pos);
        out.push_back(text.substr(pos, length));
        pos += length;
    }
    return out;
}

// Case folding applies to single-byte characters only; double-byte characters must match exactly.
bool same_character(std::string_view a, std::string_view b) {
    if (a.size() == 1 && b.size() == 1) {
        return std::tolower(static_cast<unsigned char>(a[0])) ==
               std::tolower(static_cast<unsigned char>(b[0]));
    }
    return a == b;
}

// '*' and '?' over whole characters; greedy with one backtrack point for the last '*'.
bool match_characters(const std::vector<std::string_view>& name,
                      const std::vector<std::string_view>& pattern) {
    // star == pattern.size() means no '*' seen yet. Trace "ab.txt" against "*.txt": the '*' sets
    // star 0 and resume 0; 'a' and 'b' fail against '.', so each time p returns to 1 and resume
    // advances; '.' at n 2 then matches, and "txt" follows, ending with p == 5.
    std::size_t n = 0, p = 0;
    std::size_t star = pattern.size(), resume = 0;
    while (n < name.size()) {
        if (p < pattern.size() && pattern[p] == "*") {
            star = p++;
            resume = n;
        } else if (p < pattern.size() &&
                   (pattern[p] == "?" || same_character(pattern[p], name[n]))) {
            ++p;
            ++n;
        } else if (star != pattern.size()) {
            p = star + 1;
            n = ++resume;
        } else {
            return false;
        }
    }
    // Trailing stars match the empty rest.
    while (p < pattern.size() && pattern[p] == "*") {
        ++p;
    }
    return p == pattern.size();
}

// What identifies a folder well enough to notice a link back to a folder being listed: its
// modification time and its entries.
struct FolderPrint {
    // Prints are compared by value, not by path.
    std::int64_t mtime_ns = 0;
    std::vector<std::pair<std::string, bool>> entries;
    bool operator==(const FolderPrint&) const = default;
};

struct Walk {
    ListBox* box;
    std::string pattern;       // copies: handlers run while messages are pumped may change the
    std::string lower_filter;  // caller's texts
    Label* label;
    bool full_path;
    std::vector<FolderPrint> open_folders;  // the folder being listed and its parents
};

void walk_folder(Walk& walk, const std::string& folder, int depth) {
    std::vector<platform::DirEntry> entries;
    // A folder that cannot be listed is skipped without notice.
    if (!platform::list_directory(folder, entries)) {
        return;
    }
    FolderPrint print;
    print.mtime_ns = platform::stat_file(folder).mtime_ns;
    for (const auto& entry : entries) {
        print.entries.emplace_back(entry.name, entry.is_directory);
    }
    // The entries are sorted so the print does not depend on listing order.
    std::sort(print.entries.begin(), print.entries.end());
    // Only the folders now open (the current chain of ancestors) are checked, not every folder
    // visited.
    if (std::find(walk.open_folders.begin(), walk.open_folders.end(), print) !=
        walk.open_folders.end()) {
        return;  // a link back to a folder being listed: entering it would never end
    }
    walk.open_folders.push_back(std::move(print));

    // Files are handled in this pass and sub-folders in the next, which puts a folder's files
    // before those of its sub-folders.
    for (const auto& entry : entries) {
        if (entry.is_directory || !wildcard_match(entry.name, walk.pattern)) {
            continue;
        }
        if (walk.label != nullptr) {
            // The label shows every file that matches the pattern, even one the filter then
            // rejects.
            walk.label->set_caption(folder + entry.name);
        }
        if (walk.lower_filter.empty() ||
            gbk::contains(gbk::to_lower_ascii(entry.name), walk.lower_filter)) {
            walk.box->add_item(walk.full_path ? folder + entry.name : entry.name);
        }
        // Pumping can run handlers that change the caller's strings; Walk and top hold copies for
        // that reason.
        platform::pump_messages();
    }
    for (const auto& entry : entries) {
        if (!entry.is_directory) {
            continue;
        }
        // This also skips "." and ".." should the listing return them.
        if (!gbk::starts_with(entry.name, ".") && depth < kMaxDepth) {
            walk_folder(walk, folder + entry.name + "\\", depth + 1);
        }
        platform::pump_messages();
    }
    // Popping keeps open_folders limited to the current chain of ancestors.
    walk.open_folders.pop_back();
}

}  // namespace

bool file_exists(const std::string& path) {
    return !path.empty() && platform::path_exists(path);
}

bool is_directory(const std::string& path) {
    return !path.empty() && platform::is_directory(path);
}

int make_directory_path(const std::string& folder) {
    if (folder.empty()) {
        return 0;
    }
    std::string path = folder;
    // The final separator makes the last name count as a folder. The result is judged by
    // is_directory, not by what make_directories returns.
    if (!ends_with_separator(path)) {
        path += '\\';
    }
    platform::make_directories(path);
    return platform::is_directory(path) ? 1 : 0;
}

void remove_file(const std::string& path) {
    if (path.empty() || platform::is_directory(path)) {
        return;
    }
    platform::remove_file(path);
}

std::string run_directory() {
    return platform::run_directory();
}

// "C:\\a\\" with "\\b.txt" gives "C:\\a\\b.txt". The folder's trailing separators are stripped
// DBCS-aware; the name's leading bytes are stripped byte by byte, which holds because its first
// byte always starts a character.
std::string join_path(std::string_view folder, std::string_view name) {
    if (folder.empty()) {
        return std::string(name);
    }
    std::size_t folder_end = folder.size();
    while (folder_end > 0 && is_separator_at(folder, folder_end - 1)) {
        --folder_end;
    }
    std::size_t name_start = 0;
    while (name_start < name.size() && (name[name_start] == '\\' || name[name_start] == '/')) {
        ++name_start;
    }
    std::string path(folder.substr(0, folder_end));
    path += '\\';
    path.append(name.substr(name_start));
    return path;
}

bool wildcard_match(std::string_view name, std::string_view pattern) {
    const auto name_chars = characters(name);
    auto pattern_chars = characters(pattern);
    if (match_characters(name_chars, pattern_chars)) {
        return true;
    }
    // "x.*" also takes "x": Windows treats a final ".*" as an optional extension.
    const std::size_t count = pattern_chars.size();
    // For "*.*" the retry uses "*", which matches every name, including one without a dot.
    if (count >= 2 && pattern_chars[count - 2] == "." && pattern_chars[count - 1] == "*") {
        pattern_chars.resize(count - 2);
        return match_characters(name_chars, pattern_chars);
    }
    return false;
}

void list_files_to_box(std::string& folder, ListBox* box, std::string* pattern,
                       std::string_view filter, Label* label, bool full_path) {
    // The caller's folder gets its separator even when nothing is listed afterwards.
    if (!folder.empty() && !ends_with_separator(folder)) {
        folder += '\\';
    }
    if (pattern != nullptr && pattern->empty()) {
        *pattern = "*.*";
    }
    if (folder.empty() || box == nullptr) {
        return;
    }
    Walk walk{box,
              pattern != nullptr ? *pattern : std::string("*.*"),
              gbk::to_lower_ascii(filter),
              label,
              full_path,
              {}};
    const std::string top = folder;
    walk_folder(walk, top, 0);
}

}  // namespace helpers
