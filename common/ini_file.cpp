// The INI engine: one parse of a file into a line table with a per-section key index, cached by
// path and validated by size and modification time. Writes build the new bytes and the new line
// table from the cached parse and a sorted list of line edits, never parsing again; the sections
// and indexes are shared with the old parse when no line was added (line numbers unchanged) and
// shifted otherwise. Every byte an edit does not change is kept.
#include "common/ini_file.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <list>
#include <mutex>
#include <unordered_map>
#include <utility>

#include "common/gbk_text.h"
#include "platform/memory.h"

namespace ini {

namespace {

constexpr std::string_view kCrlf = "\r\n";
constexpr std::uint32_t kNoLine = 0xFFFFFFFFu;
// Lines address their bytes with 32 bits; a larger file counts as unreadable (and is never
// overwritten).
constexpr std::size_t kMaxFileBytes = 0xFFFFFFF0u;

bool is_blank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}

std::string_view trim(std::string_view text) {
    return trim_blanks(text);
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

bool is_trail_byte(unsigned char byte) {
    return byte >= 0x40 && byte <= 0xFE;
}

// Lock and cache key: ASCII letters folded, '/' and '\' alike (outside double-byte characters).
std::string normalise_path(std::string_view path) {
    std::string key(path);
    const std::size_t size = key.size();
    for (std::size_t i = 0; i < size; ++i) {
        const auto c = static_cast<unsigned char>(key[i]);
        if (gbk::is_lead_byte(c) && i + 1 < size &&
            is_trail_byte(static_cast<unsigned char>(key[i + 1]))) {
            ++i;  // a double-byte character stays as it is
        } else if (c >= 'A' && c <= 'Z') {
            key[i] = static_cast<char>(c - 'A' + 'a');
        } else if (c == '\\') {
            key[i] = '/';
        }
    }
    return key;
}

// Hash of a name with ASCII letters folded (single-byte characters only, as gbk::equals_nocase
// compares), mixed with a salt.
std::uint32_t folded_hash(std::string_view name, std::uint64_t salt) {
    std::uint64_t h = 1469598103934665603ull ^ (salt * 0x9E3779B97F4A7C15ull);
    const auto* p = reinterpret_cast<const unsigned char*>(name.data());
    const std::size_t size = name.size();
    for (std::size_t i = 0; i < size; ++i) {
        unsigned char c = p[i];
        if (gbk::is_lead_byte(c) && i + 1 < size && is_trail_byte(p[i + 1])) {
            h = (h ^ c) * 1099511628211ull;
            c = p[++i];  // the second byte is never folded
        } else if (c >= 'A' && c <= 'Z') {
            c = static_cast<unsigned char>(c - 'A' + 'a');
        }
        h = (h ^ c) * 1099511628211ull;
    }
    h ^= h >> 29;
    h *= 0xBF58476D1CE4E5B9ull;
    h ^= h >> 32;
    return static_cast<std::uint32_t>(h);
}

// ---------------------------------------------------------------------------------------------
// Parsed file

// `ignored`: a comment or blank line.
enum class LineKind : std::uint8_t { other, header, key, ignored };

// 8 bytes a line (a file of 1,000,000 codes has as many lines): the start, and the length, the
// line ending and the kind packed in one word. A line longer than kMaxLength bytes makes its file
// count as unreadable, as a file too large to address does.
struct Line {
    static constexpr std::uint32_t kMaxLength = (1u << 28) - 1;

    std::uint32_t start = 0;  // first byte of the line's text
    std::uint32_t bits = 0;   // length << 4 | eol << 2 | kind

    Line() = default;
    Line(std::uint32_t start_, std::uint32_t length_, unsigned eol_, LineKind kind_)
        : start(start_),
          bits(length_ << 4 | static_cast<std::uint32_t>(eol_) << 2 |
               static_cast<std::uint32_t>(kind_)) {}
    // The text without its line ending.
    std::uint32_t length() const { return bits >> 4; }
    // Bytes of the line ending: 0 (end of file), 1 (LF) or 2 (CRLF).
    unsigned eol() const { return (bits >> 2) & 3u; }
    LineKind kind() const { return static_cast<LineKind>(bits & 3u); }
    void set_length(std::uint32_t length_) { bits = (bits & 15u) | length_ << 4; }
    void set_eol(unsigned eol_) { bits = (bits & ~12u) | static_cast<std::uint32_t>(eol_) << 2; }
};
static_assert(sizeof(Line) == 8);

struct Section {
    std::string name;  // trimmed, as spelled in the file
    std::uint32_t header_line = 0;
    std::uint32_t end_line = 0;               // first line after the section
    std::uint32_t last_entry_line = kNoLine;  // last key (or name-only) line
};

// Open-addressing hash table of (hash, a) slots; the caller verifies a hit against the text, so
// that building it allocates nothing per name (a file with 10,000 users parses quickly). The
// stored hashes let it grow without hashing any name again. Any number of slots (a hash is mapped
// to its home slot by multiplication), built at most 70% full and grown (doubled) past 80%: 11 to
// 16 bytes a name, against 16 to 32 with a power-of-two table at most half full.
struct FlatIndex {
    static constexpr std::uint32_t kEmpty = 0xFFFFFFFFu;
    struct Slot {
        std::uint32_t hash = 0;
        std::uint32_t a = kEmpty;
    };
    std::vector<Slot> slots;
    std::size_t count = 0;

    void reset(std::size_t expected) {
        slots.assign(std::max<std::size_t>(8, expected + expected * 3 / 7 + 1), Slot{});
        count = 0;
    }
    // The `a` of the first slot of `hash` that `matches`, or kEmpty.
    template <typename Match>
    std::uint32_t find(std::uint32_t hash, Match matches) const {
        if (slots.empty()) {
            return kEmpty;
        }
        const std::size_t size = slots.size();
        for (std::size_t i = home(hash);;) {
            const Slot& slot = slots[i];
            if (slot.a == kEmpty) {
                return kEmpty;
            }
            if (slot.hash == hash && matches(slot.a)) {
                return slot.a;
            }
            if (++i == size) {
                i = 0;
            }
        }
    }
    // A hint that the slots of `hash` are wanted soon.
    void prefetch(std::uint32_t hash) const {
#if defined(__GNUC__)
        if (!slots.empty()) {
            __builtin_prefetch(slots.data() + home(hash));
        }
#else
        (void)hash;
#endif
    }
    // Adds an entry the caller knows is not there yet.
    void insert_new(std::uint32_t hash, std::uint32_t a) {
        if ((count + 1) * 5 > slots.size() * 4) {
            grow();
        }
        place(hash, a);
        ++count;
    }

  private:
    std::size_t home(std::uint32_t hash) const {
        return static_cast<std::size_t>((static_cast<std::uint64_t>(hash) * slots.size()) >> 32);
    }
    void place(std::uint32_t hash, std::uint32_t a) {
        const std::size_t size = slots.size();
        std::size_t i = home(hash);
        while (slots[i].a != kEmpty) {
            if (++i == size) {
                i = 0;
            }
        }
        slots[i] = Slot{hash, a};
    }
    void grow() {
        std::vector<Slot> old = std::move(slots);
        slots.assign(std::max<std::size_t>(8, old.size() * 2), Slot{});
        for (const Slot& slot : old) {
            if (slot.a != kEmpty) {
                place(slot.hash, slot.a);
            }
        }
    }
};

// What depends on line numbers but not on byte positions: shared by the parses of successive
// versions of a file as long as no line is added.
struct Structure {
    std::vector<Section> sections;  // file order, duplicates included
    FlatIndex section_index;        // a = first section with the name
    FlatIndex key_index;            // a = first key line of a name in a first-named section
    std::size_t bytes = 0;          // memory held, set by measure()

    void measure() {
        bytes =
            sizeof(Structure) + sections.capacity() * sizeof(Section) +
            (section_index.slots.capacity() + key_index.slots.capacity()) * sizeof(FlatIndex::Slot);
        for (const Section& section : sections) {
            // Names longer than the string's own buffer live on the heap.
            if (section.name.capacity() > 15) {
                bytes += section.name.capacity() + 1;
            }
        }
    }
};

struct Parsed {
    std::string bytes;
    std::vector<Line> lines;
    std::shared_ptr<const Structure> structure;

    std::string_view text(const Line& line) const {
        return std::string_view(bytes).substr(line.start, line.length());
    }
};

// Memory a parse holds (the structure counted whole, although successive versions share it).
std::size_t footprint(const Parsed& parsed) {
    return sizeof(Parsed) + parsed.bytes.capacity() + parsed.lines.capacity() * sizeof(Line) +
           (parsed.structure ? parsed.structure->bytes : 0);
}

// ---------------------------------------------------------------------------------------------
// Large parses: their buffers are recycled and their memory handed back.
//
// A rewrite of a file of 1,000,000 lines builds new bytes and a new line table (about 40 MB)
// while the old ones are in use, then drops the old. Fresh memory costs page faults (a purchase
// from such a file took twice as long), and glibc keeps the memory of freed large blocks in its
// heap (raising its thresholds after such frees), so that a process rewriting large files stayed
// ~130 MiB above what it uses. So the buffers of the last large parse released are kept as a
// spare, taken by the next rewrite they fit, and whatever else large goes is handed back to the
// system at once.

constexpr std::size_t kLargeParseBytes = std::size_t{8} << 20;

struct Spare {
    std::mutex mutex;
    std::string bytes;
    std::vector<Line> lines;
};

Spare& spare() {
    static Spare instance;
    return instance;
}

// A spare buffer of `capacity` serves a need of `needed` when it is at most a quarter larger.
bool spare_fits(std::size_t capacity, std::size_t needed) {
    return capacity >= needed && capacity - needed <= needed / 4;
}

// For a large parse, gives the spare buffers that fit the needs (emptied) and returns true;
// false for a small one.
bool take_spare(std::string& bytes, std::size_t bytes_needed, std::vector<Line>& lines,
                std::size_t lines_needed) {
    if (bytes_needed + lines_needed * sizeof(Line) < kLargeParseBytes / 2) {
        return false;
    }
    Spare& sp = spare();
    std::lock_guard<std::mutex> guard(sp.mutex);
    if (spare_fits(sp.bytes.capacity(), bytes_needed)) {
        bytes = std::move(sp.bytes);
        bytes.clear();
        sp.bytes = std::string();
    }
    if (spare_fits(sp.lines.capacity(), lines_needed)) {
        lines = std::move(sp.lines);
        lines.clear();
        sp.lines = std::vector<Line>();
    }
    return true;
}

void trim_heap() {
    platform::release_free_memory();
}

// Drops a reference to a parse. The last holder of a large parse keeps its buffers as the spare
// (the spare they replace is freed) and hands what was freed back to the system.
void release(std::shared_ptr<const Parsed>& parsed) {
    if (!parsed) {
        return;
    }
    if (parsed.use_count() != 1 || footprint(*parsed) < kLargeParseBytes) {
        parsed.reset();
        return;
    }
    // The parse was made non-const (make_shared<Parsed>) and nothing else holds it.
    auto& own = const_cast<Parsed&>(*parsed);
    {
        Spare& sp = spare();
        std::lock_guard<std::mutex> guard(sp.mutex);
        std::swap(sp.bytes, own.bytes);
        std::swap(sp.lines, own.lines);
    }
    // What goes now: the former spare, and the structure unless a newer parse shares it.
    const std::size_t freed =
        own.bytes.capacity() + own.lines.capacity() * sizeof(Line) +
        (own.structure && own.structure.use_count() == 1 ? own.structure->bytes : 0);
    parsed.reset();
    if (freed >= kLargeParseBytes) {
        trim_heap();
    }
}

void drop_spare() {
    std::string bytes;
    std::vector<Line> lines;
    {
        Spare& sp = spare();
        std::lock_guard<std::mutex> guard(sp.mutex);
        std::swap(sp.bytes, bytes);
        std::swap(sp.lines, lines);
    }
    if (bytes.capacity() + lines.capacity() * sizeof(Line) >= kLargeParseBytes) {
        bytes = std::string();
        lines = std::vector<Line>();
        trim_heap();
    }
}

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

std::uint32_t section_hash(std::string_view name) {
    return folded_hash(name, 0);
}
std::uint32_t key_hash(std::string_view key, std::size_t section) {
    return folded_hash(key, section + 1);
}

// Index of the first section named `name`, or kNoLine.
std::uint32_t find_section(const Parsed& parsed, std::string_view name) {
    const Structure& st = *parsed.structure;
    return st.section_index.find(section_hash(name), [&](std::uint32_t s) {
        return gbk::equals_nocase(st.sections[s].name, name);
    });
}

// Line of the first key named `key` in section `s`, or kNoLine.
std::uint32_t find_key_line(const Parsed& parsed, std::size_t s, std::string_view key) {
    const Section& section = parsed.structure->sections[s];
    return parsed.structure->key_index.find(key_hash(key, s), [&](std::uint32_t line) {
        return line > section.header_line && line < section.end_line &&
               gbk::equals_nocase(line_key(parsed, line), key);
    });
}

// Fills the indexes from the sections and the classified lines.
void build_indexes(const Parsed& parsed, Structure& st, std::size_t key_lines) {
    st.section_index.reset(st.sections.size());
    st.key_index.reset(key_lines);
    // Keys are hashed a batch ahead and their slots fetched early: the probes of a large table
    // would otherwise wait on memory one after the other.
    constexpr std::size_t kBatch = 16;
    struct Pending {
        std::uint32_t line;
        std::uint32_t hash;
        std::string_view key;
    };
    Pending batch[kBatch];
    std::size_t pending = 0;
    const auto add_batch = [&](const Section& section) {
        for (std::size_t j = 0; j < pending; ++j) {
            const Pending& p = batch[j];
            if (st.key_index.find(p.hash, [&](std::uint32_t x) {
                    return x > section.header_line && x < p.line &&
                           gbk::equals_nocase(line_key(parsed, x), p.key);
                }) == FlatIndex::kEmpty) {
                st.key_index.insert_new(p.hash, p.line);
            }
        }
        pending = 0;
    };
    for (std::size_t s = 0; s < st.sections.size(); ++s) {
        const Section& section = st.sections[s];
        const std::uint32_t h = section_hash(section.name);
        if (st.section_index.find(h, [&](std::uint32_t x) {
                return gbk::equals_nocase(st.sections[x].name, section.name);
            }) != FlatIndex::kEmpty) {
            continue;  // a later section of the same name: only the first one is addressable
        }
        st.section_index.insert_new(h, static_cast<std::uint32_t>(s));
        for (std::uint32_t i = section.header_line + 1; i < section.end_line; ++i) {
            if (parsed.lines[i].kind() != LineKind::key) {
                continue;
            }
            Pending& p = batch[pending++];
            p.line = i;
            p.key = line_key(parsed, i);
            p.hash = key_hash(p.key, s);
            st.key_index.prefetch(p.hash);
            if (pending == kBatch) {
                add_batch(section);
            }
        }
        add_batch(section);
    }
}

// One pass over the bytes (memchr for the line ends) classifies the lines and collects the
// sections; a second pass over the sections builds the indexes. nullptr for a file too large to
// address.
std::shared_ptr<const Parsed> parse(std::string bytes) {
    if (bytes.size() > kMaxFileBytes) {
        return nullptr;
    }
    auto parsed = std::make_shared<Parsed>();
    auto st = std::make_shared<Structure>();
    parsed->bytes = std::move(bytes);
    const char* const data = parsed->bytes.data();
    const std::size_t size = parsed->bytes.size();
    // The line table sized from the lines of the first 64 KiB (a file's lines are much alike),
    // with a little to spare.
    {
        const std::size_t sample = std::min<std::size_t>(size, 65536);
        const auto sample_lines = static_cast<std::uint64_t>(std::count(data, data + sample, '\n'));
        const std::uint64_t estimate =
            sample == size ? sample_lines + 1
                           : sample_lines * size / sample + sample_lines * size / sample / 16 + 16;
        parsed->lines.reserve(static_cast<std::size_t>(estimate));
    }

    std::size_t key_lines = 0;
    Section* current = nullptr;
    std::size_t pos = 0;
    while (pos < size) {
        const std::size_t start = pos;
        const void* lf = std::memchr(data + pos, '\n', size - pos);
        std::size_t end;  // end of the text
        unsigned eol = 0;
        if (lf == nullptr) {
            end = size;
            pos = size;
        } else {
            end = static_cast<std::size_t>(static_cast<const char*>(lf) - data);
            pos = end + 1;
            eol = 1;
            if (end > start && data[end - 1] == '\r') {
                --end;
                eol = 2;
            }
        }
        if (end - start > Line::kMaxLength) {
            return nullptr;
        }

        std::size_t first = start;
        while (first < end && is_blank(data[first])) {
            ++first;
        }
        const auto number = static_cast<std::uint32_t>(parsed->lines.size());
        LineKind kind;
        if (first == end || data[first] == ';') {
            kind = LineKind::ignored;
        } else if (data[first] == '[') {
            kind = LineKind::header;
            if (current != nullptr) {
                current->end_line = number;
            }
            const std::string_view text(data + first, end - first);
            st->sections.push_back(Section{std::string(header_name(text)), number, number});
            current = &st->sections.back();
        } else {
            kind = std::memchr(data + first, '=', end - first) != nullptr ? LineKind::key
                                                                          : LineKind::other;
            if (current != nullptr) {
                current->last_entry_line = number;
                key_lines += kind == LineKind::key ? 1 : 0;
            }
        }
        parsed->lines.emplace_back(static_cast<std::uint32_t>(start),
                                   static_cast<std::uint32_t>(end - start), eol, kind);
    }
    // An estimate far off gives the rest back.
    if (parsed->lines.capacity() - parsed->lines.size() > parsed->lines.size() / 4 + 64) {
        parsed->lines.shrink_to_fit();
    }
    if (current != nullptr) {
        current->end_line = static_cast<std::uint32_t>(parsed->lines.size());
    }
    build_indexes(*parsed, *st, key_lines);
    st->measure();
    parsed->structure = std::move(st);
    return parsed;
}

const Parsed& empty_parse() {
    static const std::shared_ptr<const Parsed> empty = parse(std::string());
    return *empty;
}

// ---------------------------------------------------------------------------------------------
// Edits

// True when the header written for a (stripped) section name reads back as that name. It does
// not for a name holding "]" (cut short there) or ending in a lone lead byte (the reader pairs
// it with the closing "]", so that the name runs on to the end of the line): such a name would be
// written and never found again.
bool header_reads_back(std::string_view section) {
    std::string header = "[";
    header.append(section).append("]");
    return header_name(header) == section;
}

// Checks one key as write() does and gives the names stripped. False for what an INI line cannot
// hold.
bool storable(std::string_view& section, std::string_view& key, std::string_view value) {
    if (has_line_break_or_nul(section) || has_line_break_or_nul(value) ||
        key_fault(key) != KeyFault::none) {
        return false;
    }
    section = strip_requested(section);
    key = strip_requested(key);
    return !section.empty() && header_reads_back(section);
}

// The edits of one write_values call resolved against the old parse: replaced key lines, new keys
// of existing sections (inserted after the section's last entry line), and new sections.
class EditPlan {
  public:
    explicit EditPlan(const Parsed& old)
        : old_(old), old_sections_(old.structure->sections.size()) {}

    void add(std::string_view section, std::string_view key, std::string_view value) {
        if (key.size() + 1 + value.size() > Line::kMaxLength ||
            section.size() + 2 > Line::kMaxLength) {
            too_long_ = true;  // a line the line table cannot hold
            return;
        }
        std::uint32_t target = find_section(old_, section);
        if (target != kNoLine) {
            const std::uint32_t line = find_key_line(old_, target, key);
            if (line != kNoLine) {
                replacements_.push_back({line, value});
                return;
            }
        } else {
            target = new_section(section);
        }
        const std::uint32_t h = key_hash(key, target);
        const std::uint32_t found = pending_index_.find(h, [&](std::uint32_t x) {
            return pending_[x].target == target && gbk::equals_nocase(pending_[x].key, key);
        });
        if (found != FlatIndex::kEmpty) {
            pending_[found].value = value;
            return;
        }
        pending_index_.insert_new(h, static_cast<std::uint32_t>(pending_.size()));
        pending_.push_back({target, key, value});
    }

    // The new parse, or nullptr when the result would be too large to address (or hold a line
    // longer than Line::kMaxLength).
    std::shared_ptr<const Parsed> apply();

  private:
    struct Replacement {
        std::uint32_t line;
        std::string_view value;
    };
    struct NewKey {
        std::uint32_t target;  // an old section, or old_sections_ + a new section's number
        std::string_view key;
        std::string_view value;
    };
    // New keys inserted after one old line.
    struct Insertion {
        std::uint32_t after_line;
        std::uint32_t section;
        std::vector<const NewKey*> keys;
    };

    std::uint32_t new_section(std::string_view name) {
        const std::uint32_t h = section_hash(name);
        const std::uint32_t found = new_section_index_.find(
            h, [&](std::uint32_t x) { return gbk::equals_nocase(new_sections_[x], name); });
        if (found != FlatIndex::kEmpty) {
            return static_cast<std::uint32_t>(old_sections_ + found);
        }
        new_section_index_.insert_new(h, static_cast<std::uint32_t>(new_sections_.size()));
        new_sections_.push_back(name);
        return static_cast<std::uint32_t>(old_sections_ + new_sections_.size() - 1);
    }

    // Appends a line of `text` and its CRLF to the new parse.
    static void append_line(Parsed& parsed, std::string_view text, LineKind kind) {
        parsed.lines.push_back(Line{static_cast<std::uint32_t>(parsed.bytes.size()),
                                    static_cast<std::uint32_t>(text.size()), 2, kind});
        parsed.bytes.append(text).append(kCrlf);
    }
    static void append_key_line(Parsed& parsed, std::string_view key, std::string_view value) {
        parsed.lines.push_back(Line{static_cast<std::uint32_t>(parsed.bytes.size()),
                                    static_cast<std::uint32_t>(key.size() + 1 + value.size()), 2,
                                    LineKind::key});
        parsed.bytes.append(key).append("=").append(value).append(kCrlf);
    }

    std::shared_ptr<Structure> shifted_structure(
        const std::vector<Insertion>& insertions,
        const std::vector<std::vector<const NewKey*>>& appended) const;

    const Parsed& old_;
    const std::size_t old_sections_;
    bool too_long_ = false;
    std::vector<Replacement> replacements_;
    std::vector<NewKey> pending_;
    FlatIndex pending_index_;
    std::vector<std::string_view> new_sections_;
    FlatIndex new_section_index_;
};

std::shared_ptr<const Parsed> EditPlan::apply() {
    if (too_long_) {
        return nullptr;
    }
    // Replacements in line order, the last value given for a line winning.
    std::stable_sort(replacements_.begin(), replacements_.end(),
                     [](const Replacement& a, const Replacement& b) { return a.line < b.line; });
    std::vector<Replacement> replaced;
    replaced.reserve(replacements_.size());
    for (const Replacement& r : replacements_) {
        if (!replaced.empty() && replaced.back().line == r.line) {
            replaced.back() = r;
        } else {
            replaced.push_back(r);
        }
    }
    // New keys of old sections grouped by the line they follow, in line order; those of new
    // sections grouped by section.
    const std::vector<Section>& old_sections = old_.structure->sections;
    std::vector<Insertion> insertions;
    std::vector<std::vector<const NewKey*>> appended(new_sections_.size());
    {
        std::unordered_map<std::uint32_t, std::size_t> by_section;
        for (const NewKey& key : pending_) {
            if (key.target >= old_sections_) {
                appended[key.target - old_sections_].push_back(&key);
                continue;
            }
            auto [it, added] = by_section.try_emplace(key.target, insertions.size());
            if (added) {
                const Section& s = old_sections[key.target];
                insertions.push_back(
                    {s.last_entry_line != kNoLine ? s.last_entry_line : s.header_line,
                     key.target,
                     {}});
            }
            insertions[it->second].keys.push_back(&key);
        }
    }
    std::sort(insertions.begin(), insertions.end(),
              [](const Insertion& a, const Insertion& b) { return a.after_line < b.after_line; });

    std::size_t extra_bytes = 16;
    std::size_t extra_lines = new_sections_.size();
    for (const Replacement& r : replaced) {
        extra_bytes += r.value.size() + 2;
    }
    for (const NewKey& key : pending_) {
        extra_bytes += key.key.size() + key.value.size() + 3;
        ++extra_lines;
    }
    for (std::string_view name : new_sections_) {
        extra_bytes += name.size() + 4;
    }

    auto parsed = std::make_shared<Parsed>();
    std::string& out = parsed->bytes;
    std::vector<Line>& lines = parsed->lines;
    const std::size_t bytes_needed = old_.bytes.size() + extra_bytes;
    const std::size_t lines_needed = old_.lines.size() + extra_lines;
    if (take_spare(out, bytes_needed, lines, lines_needed)) {
        // A large parse: room to grow a little, so that its buffers serve as the spare for the
        // next rewrite of the file after a few more bytes.
        // (A spare taken already fits: a string asked for more than it has may double.)
        if (out.capacity() < bytes_needed) {
            out.reserve(bytes_needed + bytes_needed / 32);
        }
        if (lines.capacity() < lines_needed) {
            lines.reserve(lines_needed + lines_needed / 32);
        }
    } else {
        out.reserve(bytes_needed);
        lines.reserve(lines_needed);
    }

    // Old lines [from, to) unchanged but for their position.
    const auto copy_lines = [&](std::uint32_t from, std::uint32_t to) {
        if (from >= to) {
            return;
        }
        const std::uint32_t first = old_.lines[from].start;
        const Line& last = old_.lines[to - 1];
        const std::uint32_t shift = static_cast<std::uint32_t>(out.size()) - first;  // mod 2^32
        out.append(old_.bytes, first, last.start + last.length() + last.eol() - first);
        const std::size_t base = lines.size();
        lines.insert(lines.end(), old_.lines.begin() + from, old_.lines.begin() + to);
        for (std::size_t i = base; i < lines.size(); ++i) {
            lines[i].start += shift;
        }
    };

    std::uint32_t copied = 0;  // old lines done
    auto next_replacement = replaced.begin();
    auto next_insertion = insertions.begin();
    while (next_replacement != replaced.end() || next_insertion != insertions.end()) {
        const std::uint32_t at =
            std::min(next_replacement != replaced.end() ? next_replacement->line : kNoLine,
                     next_insertion != insertions.end() ? next_insertion->after_line : kNoLine);
        copy_lines(copied, at);
        Line line = old_.lines[at];
        line.start = static_cast<std::uint32_t>(out.size());
        if (next_replacement != replaced.end() && next_replacement->line == at) {
            // The line keeps its key as spelled in the file and its own line ending.
            const std::string_view key = line_key(old_, at);
            out.append(key).append("=").append(next_replacement->value);
            line.set_length(
                static_cast<std::uint32_t>(key.size() + 1 + next_replacement->value.size()));
            ++next_replacement;
        } else {
            out.append(old_.text(old_.lines[at]));
        }
        const bool inserting =
            next_insertion != insertions.end() && next_insertion->after_line == at;
        if (inserting && line.eol() == 0) {
            line.set_eol(2);  // the last line gets a line ending before the new keys
        }
        out.append(line.eol() == 2   ? kCrlf
                   : line.eol() == 1 ? std::string_view("\n")
                                     : std::string_view());
        lines.push_back(line);
        if (inserting) {
            for (const NewKey* key : next_insertion->keys) {
                append_key_line(*parsed, key->key, key->value);
            }
            ++next_insertion;
        }
        copied = at + 1;
    }
    copy_lines(copied, static_cast<std::uint32_t>(old_.lines.size()));

    for (std::size_t j = 0; j < new_sections_.size(); ++j) {
        if (!out.empty() && out.back() != '\n') {
            out.append(kCrlf);
            lines.back().set_eol(2);
        }
        std::string header = "[";
        header.append(new_sections_[j]).append("]");
        append_line(*parsed, header, LineKind::header);
        for (const NewKey* key : appended[j]) {
            append_key_line(*parsed, key->key, key->value);
        }
    }
    if (out.size() > kMaxFileBytes) {
        return nullptr;
    }
    parsed->structure = insertions.empty() && new_sections_.empty()
                            ? old_.structure
                            : shifted_structure(insertions, appended);
    return parsed;
}

// The old structure with line numbers moved past the inserted lines, the new keys and the new
// sections indexed.
std::shared_ptr<Structure> EditPlan::shifted_structure(
    const std::vector<Insertion>& insertions,
    const std::vector<std::vector<const NewKey*>>& appended) const {
    // Lines inserted after old lines < x, for each insertion point in order.
    std::vector<std::uint32_t> after_lines;
    std::vector<std::uint32_t> inserted_before;  // running total up to and including point i
    std::uint32_t total = 0;
    for (const Insertion& insertion : insertions) {
        total += static_cast<std::uint32_t>(insertion.keys.size());
        after_lines.push_back(insertion.after_line);
        inserted_before.push_back(total);
    }
    const auto moved = [&](std::uint32_t line) {
        if (line == kNoLine) {
            return line;
        }
        // Points strictly before `line` push it down.
        const auto it = std::lower_bound(after_lines.begin(), after_lines.end(), line);
        const std::size_t n = static_cast<std::size_t>(it - after_lines.begin());
        return n == 0 ? line : line + inserted_before[n - 1];
    };

    auto st = std::make_shared<Structure>(*old_.structure);
    for (Section& section : st->sections) {
        section.header_line = moved(section.header_line);
        section.end_line = moved(section.end_line);
        section.last_entry_line = moved(section.last_entry_line);
    }
    if (total > 0) {
        for (FlatIndex::Slot& slot : st->key_index.slots) {
            if (slot.a != FlatIndex::kEmpty) {
                slot.a = moved(slot.a);
            }
        }
    }
    // The inserted key lines follow their point's line, in order.
    for (const Insertion& insertion : insertions) {
        const std::uint32_t first = moved(insertion.after_line) + 1;
        Section& section = st->sections[insertion.section];
        for (std::size_t k = 0; k < insertion.keys.size(); ++k) {
            st->key_index.insert_new(key_hash(insertion.keys[k]->key, insertion.section),
                                     first + static_cast<std::uint32_t>(k));
        }
        section.last_entry_line = first + static_cast<std::uint32_t>(insertion.keys.size()) - 1;
    }
    // The new sections at the end, each a header and its keys.
    std::uint32_t line = moved(static_cast<std::uint32_t>(old_.lines.size()));
    for (std::size_t j = 0; j < new_sections_.size(); ++j) {
        const std::size_t s = st->sections.size();
        // Named as a parse of the header written finds it (storable() made sure that this is
        // the name asked for).
        std::string header = "[";
        header.append(new_sections_[j]).append("]");
        Section section{std::string(header_name(header)), line, 0, kNoLine};
        st->section_index.insert_new(section_hash(section.name), static_cast<std::uint32_t>(s));
        for (const NewKey* key : appended[j]) {
            ++line;
            st->key_index.insert_new(key_hash(key->key, s), line);
            section.last_entry_line = line;
        }
        ++line;
        section.end_line = line;
        st->sections.push_back(std::move(section));
    }
    st->measure();
    return st;
}

// ---------------------------------------------------------------------------------------------
// Locks

// The lock of one file, with what its holder has seen of the file: while the lock is held, the
// parse loaded first (or written last) stands for the file, so that a caller reading many keys
// under one IniLock sees one state of the file and looks at the disk once. Only the holder
// touches `depth` and `pinned`.
struct FileLock {
    std::recursive_mutex mutex;
    int depth = 0;
    std::shared_ptr<const Parsed> pinned;
    std::uint64_t pinned_generation = 0;
};

// Raised by clear_cache(): a pinned parse of an older generation is looked at again.
std::atomic<std::uint64_t> cache_generation{0};

using LockRegistry = std::unordered_map<std::string, std::weak_ptr<FileLock>>;

std::mutex& registry_mutex() {
    static std::mutex mutex;
    return mutex;
}

LockRegistry& registry() {
    static LockRegistry locks;
    return locks;
}

std::shared_ptr<FileLock> file_lock(const std::string& key) {
    std::lock_guard<std::mutex> guard(registry_mutex());
    LockRegistry& locks = registry();
    auto& slot = locks[key];
    std::shared_ptr<FileLock> lock = slot.lock();
    if (!lock) {
        lock = std::make_shared<FileLock>();
        slot = lock;
    }
    if (locks.size() > 256) {
        for (auto it = locks.begin(); it != locks.end();) {
            it = it->second.expired() ? locks.erase(it) : std::next(it);
        }
    }
    return lock;
}

struct HeldLock {
    std::shared_ptr<FileLock> lock;
    explicit HeldLock(std::shared_ptr<FileLock> l) : lock(std::move(l)) {
        lock->mutex.lock();
        ++lock->depth;
    }
    ~HeldLock() {
        if (--lock->depth == 0) {
            release(lock->pinned);
        }
        lock->mutex.unlock();
    }
    HeldLock(const HeldLock&) = delete;
    HeldLock& operator=(const HeldLock&) = delete;
};

// ---------------------------------------------------------------------------------------------
// Cache: a list in order of use (most recent first) and a hash of path key -> list position.

struct CacheEntry {
    std::string key;
    std::uint64_t size = 0;
    std::int64_t mtime_ns = 0;
    std::size_t bytes = 0;  // memory of the parse (footprint())
    std::shared_ptr<const Parsed> parsed;
};

// Parses taken out of the cache, released (outside the cache's mutex) when it goes.
struct Dropped {
    std::vector<std::shared_ptr<const Parsed>> parses;
    Dropped() = default;
    Dropped(const Dropped&) = delete;
    Dropped& operator=(const Dropped&) = delete;
    ~Dropped() {
        for (std::shared_ptr<const Parsed>& parsed : parses) {
            release(parsed);
        }
    }
};

struct Cache {
    std::mutex mutex;
    std::list<CacheEntry> order;
    std::unordered_map<std::string, std::list<CacheEntry>::iterator> index;
    std::size_t bytes = 0;  // sum of the entries' bytes
    std::size_t budget = kDefaultCacheBudget;

    void erase(std::list<CacheEntry>::iterator it, Dropped& dropped) {
        bytes -= it->bytes;
        dropped.parses.push_back(std::move(it->parsed));
        index.erase(it->key);
        order.erase(it);
    }
    void erase(const std::string& key, Dropped& dropped) {
        const auto it = index.find(key);
        if (it != index.end()) {
            erase(it->second, dropped);
        }
    }
    // Least recently used entries go until the bytes fit the budget.
    void evict(Dropped& dropped) {
        while (bytes > budget && !order.empty()) {
            erase(std::prev(order.end()), dropped);
        }
    }
};

Cache& cache() {
    static Cache instance;
    return instance;
}

void cache_drop(const std::string& key) {
    Dropped dropped;
    Cache& c = cache();
    std::lock_guard<std::mutex> guard(c.mutex);
    c.erase(key, dropped);
}

std::shared_ptr<const Parsed> cache_get(const std::string& key, const platform::FileStamp& st) {
    Dropped dropped;
    Cache& c = cache();
    std::lock_guard<std::mutex> guard(c.mutex);
    const auto it = c.index.find(key);
    if (it == c.index.end()) {
        return nullptr;
    }
    if (it->second->size != st.size || it->second->mtime_ns != st.mtime_ns) {
        c.erase(it->second, dropped);
        return nullptr;
    }
    c.order.splice(c.order.begin(), c.order, it->second);
    return it->second->parsed;
}

// Keeps the parse as the newest entry when it fits the budget (the lock's pin keeps it for the
// hold either way), evicting the least recently used ones as needed.
void cache_put(const std::string& key, const platform::FileStamp& st,
               std::shared_ptr<const Parsed> parsed) {
    const std::size_t bytes = footprint(*parsed);
    Dropped dropped;
    Cache& c = cache();
    std::lock_guard<std::mutex> guard(c.mutex);
    c.erase(key, dropped);
    if (bytes > c.budget) {
        return;
    }
    c.order.push_front(CacheEntry{key, st.size, st.mtime_ns, bytes, std::move(parsed)});
    c.index[key] = c.order.begin();
    c.bytes += bytes;
    c.evict(dropped);
}

void pin(FileLock& lock, std::shared_ptr<const Parsed> parsed) {
    lock.pinned = std::move(parsed);
    lock.pinned_generation = cache_generation.load();
}

// The parsed file, or nullptr when it is missing or unreadable. Called with the file's lock held:
// within one hold of the lock the file is looked at once.
std::shared_ptr<const Parsed> load(const std::string& path, const std::string& key,
                                   FileLock& lock) {
    if (lock.pinned && lock.pinned_generation == cache_generation.load()) {
        return lock.pinned;
    }
    lock.pinned.reset();
    const platform::FileStamp st = platform::stat_file(path);
    if (!st.exists || st.is_directory) {
        cache_drop(key);
        return nullptr;
    }
    if (auto parsed = cache_get(key, st)) {
        pin(lock, parsed);
        return parsed;
    }
    std::string bytes;
    if (!platform::read_file(path, bytes)) {
        cache_drop(key);
        return nullptr;
    }
    auto parsed = parse(std::move(bytes));
    if (parsed && parsed->bytes.size() == st.size) {
        cache_put(key, st, parsed);
        pin(lock, parsed);
    }
    return parsed;
}

// Writes the parsed file's bytes and keeps the parse in the cache. Called with the file's lock
// held.
bool store(const std::string& path, const std::string& key, std::shared_ptr<const Parsed> parsed,
           platform::Durability durability, FileLock& lock) {
    lock.pinned.reset();
    if (!parsed || !platform::write_file_atomic(path, parsed->bytes, durability)) {
        cache_drop(key);
        return false;
    }
    const platform::FileStamp st = platform::stat_file(path);
    if (st.exists && !st.is_directory && st.size == parsed->bytes.size()) {
        pin(lock, parsed);
        cache_put(key, st, std::move(parsed));
    } else {
        cache_drop(key);
    }
    return true;
}

// The value of a key of a parsed file (not cut, not stopped at NUL), or nothing.
bool find_value(const Parsed& parsed, std::uint32_t s, std::string_view key,
                std::string_view& value) {
    const std::uint32_t line = find_key_line(parsed, s, key);
    if (line == kNoLine) {
        return false;
    }
    std::string_view k;
    split_key_line(trim(parsed.text(parsed.lines[line])), k, value);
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
    HeldLock held(file_lock(norm));

    std::string_view value = default_value;
    const auto parsed = load(path, norm, *held.lock);
    if (parsed) {
        const std::uint32_t s = find_section(*parsed, section);
        if (s != kNoLine) {
            find_value(*parsed, s, key, value);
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
    : lock_(std::make_shared<HeldLock>(file_lock(normalise_path(path)))) {}

IniLock::~IniLock() = default;

std::string read(const std::string& path, std::string_view section, std::string_view key,
                 std::string_view default_value) {
    return lookup(path, section, key, default_value, true);
}

std::string read_whole(const std::string& path, std::string_view section, std::string_view key,
                       std::string_view default_value) {
    return lookup(path, section, key, default_value, false);
}

std::vector<std::string> read_values(const std::string& path, std::string_view section,
                                     std::span<const std::string> keys,
                                     std::string_view default_value) {
    std::vector<std::string> values(keys.size());
    section = strip_requested(section);
    if (strip_requested(path).empty() || section.empty()) {
        return values;
    }
    const std::string norm = normalise_path(path);
    HeldLock held(file_lock(norm));
    const auto parsed = load(path, norm, *held.lock);
    const std::uint32_t s = parsed ? find_section(*parsed, section) : kNoLine;
    for (std::size_t i = 0; i < keys.size(); ++i) {
        const std::string_view key = strip_requested(keys[i]);
        if (key.empty()) {
            continue;
        }
        std::string_view value = default_value;
        if (s != kNoLine) {
            find_value(*parsed, s, key, value);
        }
        values[i].assign(up_to_nul(value));
    }
    return values;
}

KeyFault key_fault(std::string_view key) {
    if (has_line_break_or_nul(key)) {
        return KeyFault::line_break;
    }
    key = strip_requested(key);
    if (key.empty()) {
        return KeyFault::empty;
    }
    // A key starting with '[' or ';' would turn its line into a header or a comment; one holding
    // '=' would be cut short on reading.
    if (key.front() == '[') {
        return KeyFault::bracket;
    }
    if (key.front() == ';') {
        return KeyFault::semicolon;
    }
    return key.find('=') == std::string_view::npos ? KeyFault::none : KeyFault::equals;
}

bool can_write(std::string_view section, std::string_view key, std::string_view value) {
    return storable(section, key, value);
}

std::string_view stored_name(std::string_view name) {
    return strip_requested(name);
}

WriteResult write(const std::string& path, std::string_view section, std::string_view key,
                  std::string_view value, platform::Durability durability) {
    const KeyValue one{section, key, value};
    return write_values(path, std::span<const KeyValue>(&one, 1), durability);
}

WriteResult write_values(const std::string& path, std::span<const KeyValue> values,
                         platform::Durability durability) {
    if (has_line_break_or_nul(path) || strip_requested(path).empty()) {
        return helpers::fail(WriteError::refused);
    }
    std::vector<KeyValue> checked(values.begin(), values.end());
    for (KeyValue& kv : checked) {
        if (!storable(kv.section, kv.key, kv.value)) {
            return helpers::fail(WriteError::refused);
        }
    }
    if (checked.empty()) {
        return {};
    }

    const std::string norm = normalise_path(path);
    HeldLock held(file_lock(norm));
    auto parsed = load(path, norm, *held.lock);
    if (!parsed && platform::path_exists(path)) {
        // There but unreadable (a folder, no permission, too large): never overwrite it.
        return helpers::fail(WriteError::unreadable);
    }
    bool stored = false;
    {
        EditPlan plan(parsed ? *parsed : empty_parse());
        for (const KeyValue& kv : checked) {
            plan.add(kv.section, kv.key, kv.value);
        }
        stored = store(path, norm, plan.apply(), durability, *held.lock);
    }
    release(parsed);  // the old parse, when nothing else holds it
    if (!stored) {
        return helpers::fail(WriteError::failed);
    }
    return {};
}

std::vector<std::string> read_section(const std::string& path, std::string_view section) {
    std::vector<std::string> entries;
    section = strip_requested(section);
    if (strip_requested(path).empty() || section.empty()) {
        return entries;
    }
    const std::string norm = normalise_path(path);
    HeldLock held(file_lock(norm));
    const auto parsed = load(path, norm, *held.lock);
    if (!parsed) {
        return entries;
    }
    const std::uint32_t s = find_section(*parsed, section);
    if (s == kNoLine) {
        return entries;
    }
    const Section& sec = parsed->structure->sections[s];
    for (std::uint32_t i = sec.header_line + 1; i < sec.end_line; ++i) {
        const Line& line = parsed->lines[i];
        if (line.kind() != LineKind::key && line.kind() != LineKind::other) {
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
    HeldLock held(file_lock(norm));
    const auto parsed = load(path, norm, *held.lock);
    if (!parsed) {
        return names;
    }
    const std::vector<Section>& sections = parsed->structure->sections;
    for (std::size_t i = 0; i < sections.size(); ++i) {
        const std::string& name = sections[i].name;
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
    HeldLock held(file_lock(norm));
    const auto parsed = load(path, norm, *held.lock);
    if (!parsed) {
        return false;
    }
    bytes = parsed->bytes;
    return true;
}

WriteResult write_text(const std::string& path, std::string_view bytes,
                       platform::Durability durability) {
    if (strip_requested(path).empty()) {
        return helpers::fail(WriteError::refused);
    }
    const std::string norm = normalise_path(path);
    HeldLock held(file_lock(norm));
    auto parsed = parse(std::string(bytes));
    if (!parsed) {
        // A text past the engine's limits: nothing is written (the cached parse is dropped as a
        // failed store drops it).
        static_cast<void>(store(path, norm, nullptr, durability, *held.lock));
        return helpers::fail(WriteError::refused);
    }
    if (!store(path, norm, std::move(parsed), durability, *held.lock)) {
        return helpers::fail(WriteError::failed);
    }
    return {};
}

namespace {

bool find_text(std::string_view bytes, std::string_view section, const std::string_view* key,
               TextRange& range) {
    section = strip_requested(section);
    if (section.empty()) {
        return false;
    }
    const auto parsed = parse(std::string(bytes));
    if (!parsed) {
        return false;
    }
    const std::uint32_t s = find_section(*parsed, section);
    if (s == kNoLine) {
        return false;
    }
    const Section& sec = parsed->structure->sections[s];
    std::uint32_t first = sec.header_line;
    std::uint32_t end = sec.end_line;
    if (key != nullptr) {
        const std::string_view name = strip_requested(*key);
        if (name.empty()) {
            return false;
        }
        first = find_key_line(*parsed, s, name);
        if (first == kNoLine) {
            return false;
        }
        end = first + 1;
    }
    const std::vector<Line>& lines = parsed->lines;
    range.begin = lines[first].start;
    range.end = end < lines.size() ? lines[end].start : bytes.size();
    return true;
}

}  // namespace

bool find_section_text(std::string_view bytes, std::string_view section, TextRange& range) {
    return find_text(bytes, section, nullptr, range);
}

bool find_key_text(std::string_view bytes, std::string_view section, std::string_view key,
                   TextRange& range) {
    return find_text(bytes, section, &key, range);
}

void clear_cache() {
    ++cache_generation;
    Dropped dropped;
    Cache& c = cache();
    std::lock_guard<std::mutex> guard(c.mutex);
    while (!c.order.empty()) {
        c.erase(c.order.begin(), dropped);
    }
    drop_spare();
}

std::size_t cache_budget() {
    Cache& c = cache();
    std::lock_guard<std::mutex> guard(c.mutex);
    return c.budget;
}

void set_cache_budget(std::size_t bytes) {
    Dropped dropped;
    Cache& c = cache();
    std::lock_guard<std::mutex> guard(c.mutex);
    c.budget = bytes;
    c.evict(dropped);
}

std::size_t cache_bytes() {
    Cache& c = cache();
    std::lock_guard<std::mutex> guard(c.mutex);
    return c.bytes;
}

// ---------------------------------------------------------------------------------------------
// Lookups over a whole file that copy nothing per section

namespace {

// The names of a structure's sections that start with a control character (no read reaches
// them), stripped and folded as section_name_used compares, for the structure seen last.
struct UnreachableNames {
    std::mutex mutex;
    std::weak_ptr<const Structure> structure;
    std::vector<std::string> names;
};

UnreachableNames& unreachable_names() {
    static UnreachableNames instance;
    return instance;
}

char fold_ascii(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// gbk::equals_nocase, with the cheap tests first: the sizes, and the first bytes (ASCII letters
// folded; any other first byte compares as it is, being a whole character or a lead byte).
bool same_name(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    if (a.empty()) {
        return true;
    }
    return fold_ascii(a.front()) == fold_ascii(b.front()) && (a == b || gbk::equals_nocase(a, b));
}

bool used_by_unreachable_section(const std::shared_ptr<const Structure>& st,
                                 const std::string& folded) {
    UnreachableNames& memo = unreachable_names();
    std::lock_guard<std::mutex> guard(memo.mutex);
    if (memo.structure.owner_before(st) || st.owner_before(memo.structure) ||
        memo.structure.expired()) {
        memo.names.clear();
        for (const Section& section : st->sections) {
            if (!section.name.empty() && static_cast<unsigned char>(section.name.front()) < 0x20) {
                memo.names.push_back(gbk::to_lower_ascii(strip_requested(section.name)));
            }
        }
        memo.structure = st;
    }
    return std::find(memo.names.begin(), memo.names.end(), folded) != memo.names.end();
}

}  // namespace

bool section_exists(const std::string& path, std::string_view section) {
    section = strip_requested(section);
    if (strip_requested(path).empty() || section.empty()) {
        return false;
    }
    const std::string norm = normalise_path(path);
    HeldLock held(file_lock(norm));
    const auto parsed = load(path, norm, *held.lock);
    return parsed && find_section(*parsed, section) != kNoLine;
}

bool section_name_used(const std::string& path, std::string_view name) {
    name = strip_requested(name);
    if (strip_requested(path).empty() || name.empty()) {
        return false;
    }
    const std::string norm = normalise_path(path);
    HeldLock held(file_lock(norm));
    const auto parsed = load(path, norm, *held.lock);
    if (!parsed) {
        return false;
    }
    if (find_section(*parsed, name) != kNoLine) {
        return true;
    }
    return used_by_unreachable_section(parsed->structure, gbk::to_lower_ascii(name));
}

bool view_text(const std::string& path, const std::function<void(std::string_view)>& use) {
    if (strip_requested(path).empty()) {
        return false;
    }
    const std::string norm = normalise_path(path);
    HeldLock held(file_lock(norm));
    const auto parsed = load(path, norm, *held.lock);
    if (!parsed) {
        return false;
    }
    use(parsed->bytes);
    return true;
}

void visit_sections(const std::string& path, std::span<const std::string> keys,
                    std::string_view default_value, SectionVisitor visit, void* context) {
    if (strip_requested(path).empty()) {
        return;
    }
    const std::string norm = normalise_path(path);
    HeldLock held(file_lock(norm));
    const auto parsed = load(path, norm, *held.lock);
    if (!parsed) {
        return;
    }
    std::vector<std::string_view> wanted(keys.size());
    for (std::size_t k = 0; k < keys.size(); ++k) {
        wanted[k] = strip_requested(keys[k]);
    }
    std::vector<std::string_view> values(keys.size());
    std::vector<bool> found(keys.size());
    const Structure& st = *parsed->structure;
    const std::vector<Section>& sections = st.sections;
    // The first section of each name is the one its slot in the section index holds: one
    // sequential look at the slots instead of a probe per section.
    std::vector<std::uint8_t> indexed(sections.size(), 0);
    for (const FlatIndex::Slot& slot : st.section_index.slots) {
        if (slot.a != FlatIndex::kEmpty && slot.a < indexed.size()) {
            indexed[slot.a] = 1;
        }
    }
    for (std::size_t s = 0; s < sections.size(); ++s) {
        const Section& section = sections[s];
        // A name a read would strip (a leading control character) is reached by no read.
        const bool first = indexed[s] != 0 && !section.name.empty() &&
                           strip_requested(section.name).size() == section.name.size();
        if (!first) {
            visit(context, section.name, false, {});
            continue;
        }
        // The first key line of each name in the section, as the key index gives it.
        std::size_t missing = 0;
        for (std::size_t k = 0; k < keys.size(); ++k) {
            values[k] = default_value;
            found[k] = wanted[k].empty();  // an empty key reads "" (as read_values leaves it)
            if (found[k]) {
                values[k] = {};
            } else {
                ++missing;
            }
        }
        for (std::uint32_t i = section.header_line + 1; i < section.end_line && missing > 0; ++i) {
            if (parsed->lines[i].kind() != LineKind::key) {
                continue;
            }
            const std::string_view line = trim(parsed->text(parsed->lines[i]));
            // A line whose first byte starts no wanted key is passed over without splitting it.
            const char lead = fold_ascii(line.front());
            bool may_match = false;
            for (std::size_t k = 0; k < keys.size() && !may_match; ++k) {
                may_match = !found[k] && fold_ascii(wanted[k].front()) == lead;
            }
            if (!may_match) {
                continue;
            }
            std::string_view key;
            std::string_view value;
            split_key_line(line, key, value);
            for (std::size_t k = 0; k < keys.size(); ++k) {
                if (!found[k] && same_name(key, wanted[k])) {
                    found[k] = true;
                    values[k] = value;
                    --missing;
                }
            }
        }
        for (std::string_view& value : values) {
            value = up_to_nul(value);
        }
        visit(context, section.name, true, values);
    }
}

std::string_view trim_blanks(std::string_view text) {
    while (!text.empty() && is_blank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && is_blank(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

}  // namespace ini
