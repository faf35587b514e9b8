// The INI engine's parse of one file, inside the engine (callers include common/ini_file.h): a
// line table with the sections and their indexes, the lookups of a section and a key in it, and
// the spare buffers that large parses recycle. A parse is never changed once it is shared: an
// edit (common/ini_edit.h) makes a new one, the cache (common/ini_cache.h) keeps it.
#pragma once
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/gbk_text.h"

namespace ini::detail {

inline constexpr std::string_view kCrlf = "\r\n";
inline constexpr std::uint32_t kNoLine = 0xFFFFFFFFu;
// Lines address their bytes with 32 bits; a larger file counts as unreadable (and is never
// overwritten).
inline constexpr std::size_t kMaxFileBytes = 0xFFFFFFF0u;

inline bool is_blank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}

// The text without the blanks the engine drops (ini::trim_blanks).
inline std::string_view trim(std::string_view text) {
    while (!text.empty() && is_blank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && is_blank(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

// A name as a caller gives it: leading blanks and control characters and trailing blanks go.
inline std::string_view strip_requested(std::string_view name) {
    while (!name.empty() && static_cast<unsigned char>(name.front()) <= 0x20) {
        name.remove_prefix(1);
    }
    while (!name.empty() && is_blank(name.back())) {
        name.remove_suffix(1);
    }
    return name;
}

inline std::string_view up_to_nul(std::string_view text) {
    const std::size_t nul = text.find('\0');
    return nul == std::string_view::npos ? text : text.substr(0, nul);
}

inline bool has_line_break_or_nul(std::string_view text) {
    return text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

inline bool is_trail_byte(unsigned char byte) {
    return byte >= 0x40 && byte <= 0xFE;
}

inline char fold_ascii(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// gbk::equals_nocase, with the cheap tests first: the sizes, and the first bytes (ASCII letters
// folded; any other first byte compares as it is, being a whole character or a lead byte).
inline bool same_name(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    if (a.empty()) {
        return true;
    }
    return fold_ascii(a.front()) == fold_ascii(b.front()) && (a == b || gbk::equals_nocase(a, b));
}

// Hash of a name with ASCII letters folded (single-byte characters only, as gbk::equals_nocase
// compares), mixed with a salt.
inline std::uint32_t folded_hash(std::string_view name, std::uint64_t salt) {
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

inline std::uint32_t section_hash(std::string_view name) {
    return folded_hash(name, 0);
}
inline std::uint32_t key_hash(std::string_view key, std::size_t section) {
    return folded_hash(key, section + 1);
}

// Key part of a key line (trimmed), or nothing for a line without '='. '=' is never the second
// byte of a double-byte character, so a byte search is exact.
inline bool split_key_line(std::string_view line, std::string_view& key, std::string_view& value) {
    const std::size_t eq = line.find('=');
    if (eq == std::string_view::npos) {
        return false;
    }
    key = trim(line.substr(0, eq));
    value = trim(line.substr(eq + 1));
    return true;
}

// The name of a header line (trimmed, as spelled in the file).
inline std::string_view header_name(std::string_view line) {
    const std::string_view body = trim(line).substr(1);
    // Up to the first double-byte character a byte search is exact ("]" is only ever the second
    // byte of one); from there the character-aware search.
    std::size_t close = 0;
    while (close < body.size() && body[close] != ']' &&
           static_cast<unsigned char>(body[close]) < 0x80) {
        ++close;
    }
    if (close < body.size() && body[close] != ']') {
        close = gbk::find(body, "]");
    }
    return trim(close >= body.size() ? body : body.substr(0, close));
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

// A section of at most this many lines after its header is searched by scanning them; a larger
// one has its keys in the key index.
inline constexpr std::uint32_t kScanLines = 16;

// 16 bytes a section (a user file has one for each user); its name is read from its header line
// (section_name()).
struct Section {
    std::uint32_t header_line = 0;
    std::uint32_t end_line = 0;               // first line after the section
    std::uint32_t last_entry_line = kNoLine;  // last key (or name-only) line
    bool indexed = false;   // a first section of its name whose keys are in the key index
    bool numbered = false;  // a first section of its name with numbered keys (Numbered)

    // Lines after the header.
    std::uint32_t body_lines() const { return end_line - header_line - 1; }
};
static_assert(sizeof(Section) == 16);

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

// A large section whose lines after the header are key lines named by consecutive numbers
// ("1000000=...", "1000001=...", as a product's codes are), followed by nothing but comment or
// blank lines: the line of a key follows from its number, so its keys take no room in the key
// index. The names are plain decimal numbers (no sign, no leading zero, at most 18 digits).
struct Numbered {
    std::uint32_t section = 0;
    std::uint64_t first = 0;  // the number of the first key line
};

// The number a key names when it is written as a numbered section's keys are, or false.
inline bool plain_number(std::string_view key, std::uint64_t& number) {
    if (key.empty() || key.size() > 18 || (key.front() == '0' && key.size() > 1)) {
        return false;
    }
    std::uint64_t n = 0;
    for (const char c : key) {
        if (c < '0' || c > '9') {
            return false;
        }
        n = n * 10 + static_cast<std::uint64_t>(c - '0');
    }
    number = n;
    return true;
}

// What depends on line numbers but not on byte positions: shared by the parses of successive
// versions of a file as long as no line is added.
struct Structure {
    std::vector<Section> sections;   // file order, duplicates included
    FlatIndex section_index;         // a = first section with the name
    FlatIndex key_index;             // a = first key line of a name in an indexed section
    std::vector<Numbered> numbered;  // in section order
    std::size_t bytes = 0;           // memory held, set by measure()

    void measure() {
        bytes = sizeof(Structure) + sections.capacity() * sizeof(Section) +
                (section_index.slots.capacity() + key_index.slots.capacity()) *
                    sizeof(FlatIndex::Slot) +
                numbered.capacity() * sizeof(Numbered);
    }
    // The numbered keys of section `s` (a numbered one).
    Numbered& numbered_keys(std::size_t s) {
        return *std::lower_bound(numbered.begin(), numbered.end(), s,
                                 [](const Numbered& n, std::size_t x) { return n.section < x; });
    }
    const Numbered& numbered_keys(std::size_t s) const {
        return const_cast<Structure&>(*this).numbered_keys(s);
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
inline std::size_t footprint(const Parsed& parsed) {
    return sizeof(Parsed) + parsed.bytes.capacity() + parsed.lines.capacity() * sizeof(Line) +
           (parsed.structure ? parsed.structure->bytes : 0);
}

// The parse of `bytes`: one pass over the bytes classifies the lines and collects the sections, a
// second pass over the sections builds the indexes. nullptr for a file too large to address (or
// with a line longer than Line::kMaxLength). Every parse and structure is made non-const
// (make_shared), so that a holder that knows it holds the only reference may change it.
std::shared_ptr<const Parsed> parse(std::string bytes);
// The parse of an empty file.
const Parsed& empty_parse();

inline std::string_view line_key(const Parsed& parsed, std::size_t line) {
    std::string_view key;
    std::string_view value;
    split_key_line(trim(parsed.text(parsed.lines[line])), key, value);
    return key;
}

// A section's name (trimmed, as spelled in the file).
inline std::string_view section_name(const Parsed& parsed, const Section& section) {
    return header_name(parsed.text(parsed.lines[section.header_line]));
}

// Index of the first section named `name`, or kNoLine.
std::uint32_t find_section(const Parsed& parsed, std::string_view name);
// Line of the first key named `key` in section `s`, or kNoLine.
std::uint32_t find_key_line(const Parsed& parsed, std::size_t s, std::string_view key);
// The value of a key of section `s` (not cut, not stopped at NUL), or false.
bool find_value(const Parsed& parsed, std::uint32_t s, std::string_view key,
                std::string_view& value);
// Puts the keys of section `s` (a first section of its name) into the key index: the first key
// line of each name. Lines of the section that are there already stay. A numbered section stops
// being one.
void index_section(const Parsed& parsed, Structure& st, std::size_t s);

// ---------------------------------------------------------------------------------------------
// Large parses: their buffers are recycled and their memory handed back.
//
// A rewrite of a file of 1,000,000 lines builds new bytes and a new line table (about 40 MB)
// while the old ones are in use, then drops the old. Fresh memory costs page faults (a purchase
// from such a file took twice as long), and glibc keeps the memory of freed large blocks in its
// heap (raising its thresholds after such frees), so that a process rewriting large files stayed
// ~130 MiB above what it uses. So the buffers of the last large parse released are kept as a
// spare, taken by the next rewrite or read of a file they fit (a file parsed again after another
// program changed it, or after clear_cache(), reads into the buffers of its old parse), and
// whatever else large goes is handed back to the system at once. A spare that does not fit the
// large parse being built goes before that parse's buffers are made.

inline constexpr std::size_t kLargeParseBytes = std::size_t{8} << 20;

// For a large parse, gives the spare buffers that fit the needs (emptied; one that does not is
// freed) and returns true; false for a small one.
bool take_spare(std::string& bytes, std::size_t bytes_needed, std::vector<Line>& lines,
                std::size_t lines_needed);
// The spare bytes for a file of `size` bytes about to be read, when they fit a large one (when
// they do not, they are freed).
void take_spare_bytes(std::string& bytes, std::size_t size);
// Hands freed memory back to the system.
void trim_heap();
// Drops a reference to a parse. The last holder of a large parse keeps its buffers as the spare
// (the spare they replace is freed) and hands what was freed back to the system.
void release(std::shared_ptr<const Parsed>& parsed);

}  // namespace ini::detail
