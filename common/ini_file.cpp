// The INI engine: one parse of a file into a line table with a per-section key index, cached by
// path and validated by size and modification time; single-key edits rewrite the file atomically
// and keep every byte they do not change.
#include "common/ini_file.h"

#include <cstdint>
#include <list>
#include <mutex>
#include <unordered_map>
#include <utility>

#include "common/gbk_text.h"

namespace ini {

namespace {

constexpr std::string_view kCrlf = "\r\n";
constexpr std::size_t kCacheCapacity = 64;
constexpr std::size_t kNoLine = static_cast<std::size_t>(-1);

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

// A name as a caller gives it: leading blanks and control characters and trailing blanks go.
std::string_view strip_requested(std::string_view name) {
    while (!name.empty() && static_cast<unsigned char>(name.front()) <= 0x20) {
        name.remove_prefix(1);
    }
    while (!name.empty() && is_blank(name.back())) {
        name.remove_suffix(1);
    }
    return name;
}

std::string_view up_to_nul(std::string_view text) {
    const std::size_t nul = text.find('\0');
    return nul == std::string_view::npos ? text : text.substr(0, nul);
}

bool has_line_break_or_nul(std::string_view text) {
    return text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

// Lock and cache key: ASCII letters folded, '/' and '\' alike (outside double-byte characters).
std::string normalise_path(std::string_view path) {
    std::string key = gbk::to_lower_ascii(path);
    std::size_t pos = 0;
    while (pos < key.size()) {
        const std::size_t len = gbk::char_length(key, pos);
        if (len == 1 && key[pos] == '\\') {
            key[pos] = '/';
        }
        pos += len;
    }
    return key;
}

// ---------------------------------------------------------------------------------------------
// Parsed file

enum class LineKind : std::uint8_t { other, header, key, comment, blank };

struct Line {
    std::size_t start = 0;   // first byte of the line's text
    std::size_t length = 0;  // text without its line ending
    std::uint8_t eol = 0;    // bytes of the line ending: 0 (end of file), 1 (LF) or 2 (CRLF)
    LineKind kind = LineKind::other;
};

struct Section {
    std::string name;  // trimmed, as spelled in the file
    std::size_t header_line = 0;
    std::size_t end_line = 0;               // first line after the section
    std::size_t last_entry_line = kNoLine;  // last key (or name-only) line
};

// Open-addressing hash table of (hash, a, b) slots; the caller verifies a hit against the text,
// so that building it allocates nothing per key (a file with 10,000 users parses quickly).
struct FlatIndex {
    static constexpr std::uint32_t kEmpty = 0xFFFFFFFFu;
    struct Slot {
        std::uint64_t hash = 0;
        std::uint32_t a = kEmpty;
        std::uint32_t b = 0;
    };
    std::vector<Slot> slots;

    void reserve_for(std::size_t count) {
        std::size_t size = 8;
        while (size < count * 2) {
            size *= 2;
        }
        slots.assign(size, Slot{});
    }
    // Visits the slots of `hash` in probe order until `visit` returns true or an empty slot is
    // reached; returns that slot.
    template <typename Visit>
    Slot* probe(std::uint64_t hash, Visit visit) {
        const std::size_t mask = slots.size() - 1;
        for (std::size_t i = static_cast<std::size_t>(hash) & mask;; i = (i + 1) & mask) {
            Slot& slot = slots[i];
            if (slot.a == kEmpty || (slot.hash == hash && visit(slot))) {
                return &slot;
            }
        }
    }
    template <typename Visit>
    const Slot* probe(std::uint64_t hash, Visit visit) const {
        return const_cast<FlatIndex*>(this)->probe(hash, visit);
    }
};

// Hash of a name with ASCII letters folded (single-byte characters only), mixed with a salt.
std::uint64_t folded_hash(std::string_view name, std::uint64_t salt) {
    std::uint64_t h = 1469598103934665603ull ^ (salt * 0x9E3779B97F4A7C15ull);
    std::size_t pos = 0;
    while (pos < name.size()) {
        const std::size_t len = gbk::char_length(name, pos);
        for (std::size_t i = 0; i < len; ++i) {
            char c = name[pos + i];
            if (len == 1 && c >= 'A' && c <= 'Z') {
                c = static_cast<char>(c - 'A' + 'a');
            }
            h = (h ^ static_cast<unsigned char>(c)) * 1099511628211ull;
        }
        pos += len;
    }
    h ^= h >> 29;
    h *= 0xBF58476D1CE4E5B9ull;
    return h ^ (h >> 32);
}

struct Parsed {
    std::string bytes;
    std::vector<Line> lines;
    std::vector<Section> sections;  // file order, duplicates included
    FlatIndex section_index;        // a = first section with the name
    FlatIndex key_index;            // a = first key line with the name, b = its section

    std::string_view text(const Line& line) const {
        return std::string_view(bytes).substr(line.start, line.length);
    }
};

// Key part of a key line (trimmed), or nothing for a line without '='. '=' is never the second
// byte of a double-byte character, so a byte search is exact.
bool split_key_line(std::string_view line, std::string_view& key, std::string_view& value) {
    const std::size_t eq = line.find('=');
    if (eq == std::string_view::npos) {
        return false;
    }
    key = trim(line.substr(0, eq));
    value = trim(line.substr(eq + 1));
    return true;
}

std::string_view line_key(const Parsed& parsed, std::size_t line) {
    std::string_view key;
    std::string_view value;
    split_key_line(trim(parsed.text(parsed.lines[line])), key, value);
    return key;
}

std::string_view header_name(std::string_view line) {
    const std::string_view body = trim(line).substr(1);
    const std::size_t close = gbk::find(body, "]");
    return trim(close == gbk::npos ? body : body.substr(0, close));
}

void split_lines(Parsed& parsed) {
    const std::string_view all(parsed.bytes);
    std::size_t pos = 0;
    while (pos < all.size()) {
        Line line;
        line.start = pos;
        const std::size_t lf = all.find('\n', pos);
        if (lf == std::string_view::npos) {
            line.length = all.size() - pos;
            pos = all.size();
        } else {
            line.length = lf - pos;
            line.eol = 1;
            if (line.length > 0 && all[lf - 1] == '\r') {
                --line.length;
                line.eol = 2;
            }
            pos = lf + 1;
        }
        parsed.lines.push_back(line);
    }
}

std::shared_ptr<const Parsed> parse(std::string bytes) {
    auto parsed = std::make_shared<Parsed>();
    parsed->bytes = std::move(bytes);
    split_lines(*parsed);

    // Classify the lines and collect the sections.
    std::size_t key_lines = 0;
    Section* current = nullptr;
    for (std::size_t i = 0; i < parsed->lines.size(); ++i) {
        Line& line = parsed->lines[i];
        const std::string_view text = trim(parsed->text(line));
        if (text.empty()) {
            line.kind = LineKind::blank;
        } else if (text.front() == ';') {
            line.kind = LineKind::comment;
        } else if (text.front() == '[') {
            line.kind = LineKind::header;
            if (current != nullptr) {
                current->end_line = i;
            }
            parsed->sections.push_back(Section{std::string(header_name(text)), i, i, kNoLine});
            current = &parsed->sections.back();
        } else {
            line.kind = text.find('=') != std::string_view::npos ? LineKind::key : LineKind::other;
            if (current != nullptr) {
                current->last_entry_line = i;
                key_lines += line.kind == LineKind::key ? 1 : 0;
            }
        }
    }
    if (current != nullptr) {
        current->end_line = parsed->lines.size();
    }

    // Index the first section of each name and the first key line of each name per section.
    parsed->section_index.reserve_for(parsed->sections.size());
    parsed->key_index.reserve_for(key_lines);
    for (std::size_t s = 0; s < parsed->sections.size(); ++s) {
        const Section& section = parsed->sections[s];
        const std::uint64_t h = folded_hash(section.name, 0);
        FlatIndex::Slot* slot = parsed->section_index.probe(h, [&](const FlatIndex::Slot& x) {
            return gbk::equals_nocase(parsed->sections[x.a].name, section.name);
        });
        if (slot->a != FlatIndex::kEmpty) {
            continue;  // a later section of the same name: only the first one is addressable
        }
        *slot = FlatIndex::Slot{h, static_cast<std::uint32_t>(s), 0};
        for (std::size_t i = section.header_line + 1; i < section.end_line; ++i) {
            if (parsed->lines[i].kind != LineKind::key) {
                continue;
            }
            const std::string_view key = line_key(*parsed, i);
            const std::uint64_t kh = folded_hash(key, s + 1);
            FlatIndex::Slot* k = parsed->key_index.probe(kh, [&](const FlatIndex::Slot& x) {
                return x.b == s && gbk::equals_nocase(line_key(*parsed, x.a), key);
            });
            if (k->a == FlatIndex::kEmpty) {
                *k = FlatIndex::Slot{kh, static_cast<std::uint32_t>(i),
                                     static_cast<std::uint32_t>(s)};
            }
        }
    }
    return parsed;
}

// Index of the first section named `name`, or kNoLine.
std::size_t find_section(const Parsed& parsed, std::string_view name) {
    const FlatIndex::Slot* slot =
        parsed.section_index.probe(folded_hash(name, 0), [&](const FlatIndex::Slot& x) {
            return gbk::equals_nocase(parsed.sections[x.a].name, name);
        });
    return slot->a == FlatIndex::kEmpty ? kNoLine : slot->a;
}

// Line of the first key named `key` in section `s`, or kNoLine.
std::size_t find_key_line(const Parsed& parsed, std::size_t s, std::string_view key) {
    const FlatIndex::Slot* slot =
        parsed.key_index.probe(folded_hash(key, s + 1), [&](const FlatIndex::Slot& x) {
            return x.b == s && gbk::equals_nocase(line_key(parsed, x.a), key);
        });
    return slot->a == FlatIndex::kEmpty ? kNoLine : slot->a;
}

// The parse of `old` with the text of one key line replaced: line starts after it shift, nothing
// else changes (the line keeps its key, so both indexes stay valid).
std::shared_ptr<const Parsed> replace_line(const Parsed& old, std::size_t line_no,
                                           std::string_view new_text) {
    auto parsed = std::make_shared<Parsed>(old);
    Line& line = parsed->lines[line_no];
    const std::size_t old_length = line.length;
    parsed->bytes.replace(line.start, old_length, new_text);
    line.length = new_text.size();
    for (std::size_t i = line_no + 1; i < parsed->lines.size(); ++i) {
        parsed->lines[i].start = parsed->lines[i].start - old_length + new_text.size();
    }
    return parsed;
}

// ---------------------------------------------------------------------------------------------
// Locks

using LockRegistry = std::unordered_map<std::string, std::weak_ptr<std::recursive_mutex>>;

std::mutex& registry_mutex() {
    static std::mutex mutex;
    return mutex;
}

LockRegistry& registry() {
    static LockRegistry locks;
    return locks;
}

std::shared_ptr<std::recursive_mutex> file_mutex(const std::string& key) {
    std::lock_guard<std::mutex> guard(registry_mutex());
    LockRegistry& locks = registry();
    auto& slot = locks[key];
    std::shared_ptr<std::recursive_mutex> mutex = slot.lock();
    if (!mutex) {
        mutex = std::make_shared<std::recursive_mutex>();
        slot = mutex;
    }
    if (locks.size() > 256) {
        for (auto it = locks.begin(); it != locks.end();) {
            it = it->second.expired() ? locks.erase(it) : std::next(it);
        }
    }
    return mutex;
}

struct HeldLock {
    std::shared_ptr<std::recursive_mutex> mutex;
    explicit HeldLock(std::shared_ptr<std::recursive_mutex> m) : mutex(std::move(m)) {
        mutex->lock();
    }
    ~HeldLock() { mutex->unlock(); }
    HeldLock(const HeldLock&) = delete;
    HeldLock& operator=(const HeldLock&) = delete;
};

// ---------------------------------------------------------------------------------------------
// Cache: a list in order of use (most recent first) and a hash of path key -> list position.

struct CacheEntry {
    std::string key;
    std::uint64_t size = 0;
    std::int64_t mtime_ns = 0;
    std::shared_ptr<const Parsed> parsed;
};

struct Cache {
    std::mutex mutex;
    std::list<CacheEntry> order;
    std::unordered_map<std::string, std::list<CacheEntry>::iterator> index;

    void erase(const std::string& key) {
        const auto it = index.find(key);
        if (it != index.end()) {
            order.erase(it->second);
            index.erase(it);
        }
    }
};

Cache& cache() {
    static Cache instance;
    return instance;
}

void cache_drop(const std::string& key) {
    Cache& c = cache();
    std::lock_guard<std::mutex> guard(c.mutex);
    c.erase(key);
}

std::shared_ptr<const Parsed> cache_get(const std::string& key, const platform::FileStamp& st) {
    Cache& c = cache();
    std::lock_guard<std::mutex> guard(c.mutex);
    const auto it = c.index.find(key);
    if (it == c.index.end()) {
        return nullptr;
    }
    if (it->second->size != st.size || it->second->mtime_ns != st.mtime_ns) {
        c.order.erase(it->second);
        c.index.erase(it);
        return nullptr;
    }
    c.order.splice(c.order.begin(), c.order, it->second);
    return it->second->parsed;
}

void cache_put(const std::string& key, const platform::FileStamp& st,
               std::shared_ptr<const Parsed> parsed) {
    Cache& c = cache();
    std::lock_guard<std::mutex> guard(c.mutex);
    c.erase(key);
    c.order.push_front(CacheEntry{key, st.size, st.mtime_ns, std::move(parsed)});
    c.index[key] = c.order.begin();
    while (c.order.size() > kCacheCapacity) {
        c.index.erase(c.order.back().key);
        c.order.pop_back();
    }
}

// The parsed file, or nullptr when it is missing or unreadable. Called with the file's lock held.
std::shared_ptr<const Parsed> load(const std::string& path, const std::string& key) {
    const platform::FileStamp st = platform::stat_file(path);
    if (!st.exists || st.is_directory) {
        cache_drop(key);
        return nullptr;
    }
    if (auto parsed = cache_get(key, st)) {
        return parsed;
    }
    std::string bytes;
    if (!platform::read_file(path, bytes)) {
        cache_drop(key);
        return nullptr;
    }
    auto parsed = parse(std::move(bytes));
    if (parsed->bytes.size() == st.size) {
        cache_put(key, st, parsed);
    }
    return parsed;
}

// Writes the parsed file's bytes and keeps the parse in the cache. Called with the file's lock
// held.
bool store(const std::string& path, const std::string& key, std::shared_ptr<const Parsed> parsed,
           platform::Durability durability) {
    if (!platform::write_file_atomic(path, parsed->bytes, durability)) {
        cache_drop(key);
        return false;
    }
    const platform::FileStamp st = platform::stat_file(path);
    if (st.exists && !st.is_directory && st.size == parsed->bytes.size()) {
        cache_put(key, st, std::move(parsed));
    } else {
        cache_drop(key);
    }
    return true;
}

std::string lookup(const std::string& path, std::string_view section, std::string_view key,
                   std::string_view default_value, bool cut) {
    const std::string_view file = strip_requested(path);
    section = strip_requested(section);
    key = strip_requested(key);
    if (file.empty() || section.empty() || key.empty()) {
        return {};
    }
    const std::string norm = normalise_path(path);
    HeldLock held(file_mutex(norm));

    std::string_view value = default_value;
    const auto parsed = load(path, norm);
    if (parsed) {
        const std::size_t s = find_section(*parsed, section);
        if (s != kNoLine) {
            const std::size_t line = find_key_line(*parsed, s, key);
            if (line != kNoLine) {
                std::string_view k;
                split_key_line(trim(parsed->text(parsed->lines[line])), k, value);
            }
        }
    }
    value = up_to_nul(value);
    if (cut) {
        value = gbk::cut_at_char_boundary(value, kMaxValueBytes);
    }
    return std::string(value);
}

}  // namespace

// ---------------------------------------------------------------------------------------------

IniLock::IniLock(const std::string& path)
    : lock_(std::make_shared<HeldLock>(file_mutex(normalise_path(path)))) {}

IniLock::~IniLock() = default;

std::string read(const std::string& path, std::string_view section, std::string_view key,
                 std::string_view default_value) {
    return lookup(path, section, key, default_value, true);
}

std::string read_whole(const std::string& path, std::string_view section, std::string_view key,
                       std::string_view default_value) {
    return lookup(path, section, key, default_value, false);
}

bool write(const std::string& path, std::string_view section, std::string_view key,
           std::string_view value, platform::Durability durability) {
    if (has_line_break_or_nul(section) || has_line_break_or_nul(key) ||
        has_line_break_or_nul(value) || has_line_break_or_nul(path)) {
        return false;
    }
    section = strip_requested(section);
    key = strip_requested(key);
    if (strip_requested(path).empty() || section.empty() || key.empty()) {
        return false;
    }
    // A key holding '=' would be cut short on reading; a section name holding ']' likewise.
    // A key starting with '[' or ';' would turn its line into a header or a comment.
    if (key.find('=') != std::string_view::npos || key.front() == '[' || key.front() == ';' ||
        gbk::contains(section, "]")) {
        return false;
    }

    const std::string norm = normalise_path(path);
    HeldLock held(file_mutex(norm));
    const auto parsed = load(path, norm);
    if (!parsed && platform::path_exists(path)) {
        return false;  // there but unreadable (a folder, no permission): never overwrite it
    }

    const std::size_t s = parsed ? find_section(*parsed, section) : kNoLine;
    if (s != kNoLine) {
        const std::size_t key_line = find_key_line(*parsed, s, key);
        if (key_line != kNoLine) {
            // The line keeps its key as spelled in the file and its own line ending.
            std::string text(line_key(*parsed, key_line));
            text.append("=").append(value);
            return store(path, norm, replace_line(*parsed, key_line, text), durability);
        }
    }

    const std::string_view old = parsed ? std::string_view(parsed->bytes) : std::string_view();
    std::string out;
    out.reserve(old.size() + section.size() + key.size() + value.size() + 8);
    if (s == kNoLine) {
        out.append(old);
        if (!out.empty() && out.back() != '\n') {
            out.append(kCrlf);
        }
        out.append("[").append(section).append("]").append(kCrlf);
        out.append(key).append("=").append(value).append(kCrlf);
    } else {
        const Section& sec = parsed->sections[s];
        const std::size_t after =
            sec.last_entry_line != kNoLine ? sec.last_entry_line : sec.header_line;
        const Line& line = parsed->lines[after];
        const std::size_t insert_at = line.start + line.length + line.eol;
        out.append(old.substr(0, insert_at));
        if (line.eol == 0) {
            out.append(kCrlf);
        }
        out.append(key).append("=").append(value).append(kCrlf);
        out.append(old.substr(insert_at));
    }
    return store(path, norm, parse(std::move(out)), durability);
}

std::vector<std::string> read_section(const std::string& path, std::string_view section) {
    std::vector<std::string> entries;
    section = strip_requested(section);
    if (strip_requested(path).empty() || section.empty()) {
        return entries;
    }
    const std::string norm = normalise_path(path);
    HeldLock held(file_mutex(norm));
    const auto parsed = load(path, norm);
    if (!parsed) {
        return entries;
    }
    const std::size_t s = find_section(*parsed, section);
    if (s == kNoLine) {
        return entries;
    }
    for (std::size_t i = parsed->sections[s].header_line + 1; i < parsed->sections[s].end_line;
         ++i) {
        const Line& line = parsed->lines[i];
        if (line.kind != LineKind::key && line.kind != LineKind::other) {
            continue;
        }
        const std::string_view text = trim(parsed->text(line));
        std::string entry;
        std::string_view key;
        std::string_view value;
        if (split_key_line(text, key, value)) {
            entry.append(key).append("=").append(value);
        } else {
            entry.append(text);
        }
        entry.resize(up_to_nul(entry).size());
        if (!entry.empty()) {
            entries.push_back(std::move(entry));
        }
    }
    return entries;
}

std::vector<std::string> section_names(const std::string& path) {
    std::vector<std::string> names;
    if (strip_requested(path).empty()) {
        return names;
    }
    const std::string norm = normalise_path(path);
    HeldLock held(file_mutex(norm));
    const auto parsed = load(path, norm);
    if (!parsed) {
        return names;
    }
    for (std::size_t i = 0; i < parsed->sections.size(); ++i) {
        const std::string& name = parsed->sections[i].name;
        if (!name.empty() && find_section(*parsed, name) == i) {
            names.push_back(name);
        }
    }
    return names;
}

bool read_text(const std::string& path, std::string& bytes) {
    bytes.clear();
    if (strip_requested(path).empty()) {
        return false;
    }
    const std::string norm = normalise_path(path);
    HeldLock held(file_mutex(norm));
    const auto parsed = load(path, norm);
    if (!parsed) {
        return false;
    }
    bytes = parsed->bytes;
    return true;
}

bool write_text(const std::string& path, std::string_view bytes, platform::Durability durability) {
    if (strip_requested(path).empty()) {
        return false;
    }
    const std::string norm = normalise_path(path);
    HeldLock held(file_mutex(norm));
    return store(path, norm, parse(std::string(bytes)), durability);
}

void clear_cache() {
    Cache& c = cache();
    std::lock_guard<std::mutex> guard(c.mutex);
    c.index.clear();
    c.order.clear();
}

}  // namespace ini
