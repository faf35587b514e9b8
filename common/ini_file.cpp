// The INI engine: one parse of a file into a line table with a section index and a key index of
// the large sections (a small section's few lines are scanned), cached by path and validated by
// size and modification time. Writes build the new bytes and the new line table from the cached
// parse and a sorted list of line edits, never parsing again; the sections and indexes are shared
// with the old parse when no line was added (line numbers unchanged) and shifted otherwise. New
// sections appended to a parse that nothing else holds extend its own buffers and indexes, so that
// adding a section to a large file costs little more than writing its bytes. Every byte an edit
// does not change is kept.
#include "common/ini_file.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <iterator>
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

// Lock and cache key: ASCII letters folded, '/' and '\' alike (outside double-byte characters),
// written to `data` (path.size() bytes). Eight ASCII bytes at a time while there are (a path is
// asked for at every access), then byte by byte from the first byte that is not ASCII.
void normalise_path_into(std::string_view path, char* data) {
    if (path.empty()) {
        return;
    }
    std::memcpy(data, path.data(), path.size());
    const std::size_t size = path.size();
    constexpr std::uint64_t kOnes = 0x0101010101010101ull;
    constexpr std::uint64_t kHigh = 0x8080808080808080ull;
    std::size_t i = 0;
    for (; i + 8 <= size; i += 8) {
        std::uint64_t word;
        std::memcpy(&word, data + i, 8);
        if ((word & kHigh) != 0) {
            break;
        }
        // Each byte is below 0x80, so no sum below carries into the next byte.
        const std::uint64_t upper =
            (word + (0x80 - 'A') * kOnes) & ~(word + (0x80 - 'Z' - 1) * kOnes) & kHigh;
        word |= upper >> 2;  // 'A'..'Z' + 0x20
        // A byte of `other` is 0 where the byte is a backslash; below 0x80, adding 0x7F sets its
        // high bit unless it is 0.
        const std::uint64_t other = word ^ ('\\' * kOnes);
        const std::uint64_t backslash = ~(other + 0x7F * kOnes) & kHigh;
        word ^= (backslash >> 7) * ('\\' ^ '/');
        std::memcpy(data + i, &word, 8);
    }
    for (; i < size; ++i) {
        const auto c = static_cast<unsigned char>(data[i]);
        if (c < 0x80) {
            if (c >= 'A' && c <= 'Z') {
                data[i] = static_cast<char>(c - 'A' + 'a');
            } else if (c == '\\') {
                data[i] = '/';
            }
        } else if (gbk::is_lead_byte(c) && i + 1 < size &&
                   is_trail_byte(static_cast<unsigned char>(data[i + 1]))) {
            ++i;  // a double-byte character stays as it is
        }
    }
}

std::string normalise_path(std::string_view path) {
    std::string key(path.size(), '\0');
    normalise_path_into(path, key.data());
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

// A section of at most this many lines after its header is searched by scanning them; a larger
// one has its keys in the key index.
constexpr std::uint32_t kScanLines = 16;

// 16 bytes a section (a user file has one for each user); its name is read from its header line
// (section_name()).
struct Section {
    std::uint32_t header_line = 0;
    std::uint32_t end_line = 0;               // first line after the section
    std::uint32_t last_entry_line = kNoLine;  // last key (or name-only) line
    bool indexed = false;  // a first section of its name whose keys are in the key index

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

// What depends on line numbers but not on byte positions: shared by the parses of successive
// versions of a file as long as no line is added.
struct Structure {
    std::vector<Section> sections;  // file order, duplicates included
    FlatIndex section_index;        // a = first section with the name
    FlatIndex key_index;            // a = first key line of a name in an indexed section
    std::size_t bytes = 0;          // memory held, set by measure()

    void measure() {
        bytes =
            sizeof(Structure) + sections.capacity() * sizeof(Section) +
            (section_index.slots.capacity() + key_index.slots.capacity()) * sizeof(FlatIndex::Slot);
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
// spare, taken by the next rewrite or read of a file they fit (a file parsed again after another
// program changed it, or after clear_cache(), reads into the buffers of its old parse), and
// whatever else large goes is handed back to the system at once.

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

// Gives the spare buffer (emptied) when it fits the need.
template <typename Buffer>
void take_spare_buffer(Buffer& buffer, Buffer& spare_buffer, std::size_t needed) {
    if (spare_fits(spare_buffer.capacity(), needed)) {
        buffer = std::move(spare_buffer);
        buffer.clear();
        spare_buffer = Buffer();
    }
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
    take_spare_buffer(bytes, sp.bytes, bytes_needed);
    take_spare_buffer(lines, sp.lines, lines_needed);
    return true;
}

// The spare bytes for a file of `size` bytes about to be read, when they fit a large one.
void take_spare_bytes(std::string& bytes, std::size_t size) {
    if (size >= kLargeParseBytes / 4) {
        Spare& sp = spare();
        std::lock_guard<std::mutex> guard(sp.mutex);
        take_spare_buffer(bytes, sp.bytes, size);
    }
}

// The spare line table for a parse of about `count` lines, when it fits a large one.
void take_spare_lines(std::vector<Line>& lines, std::size_t count) {
    if (count * sizeof(Line) >= kLargeParseBytes / 4) {
        Spare& sp = spare();
        std::lock_guard<std::mutex> guard(sp.mutex);
        take_spare_buffer(lines, sp.lines, count);
    }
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

std::uint32_t section_hash(std::string_view name) {
    return folded_hash(name, 0);
}
std::uint32_t key_hash(std::string_view key, std::size_t section) {
    return folded_hash(key, section + 1);
}

// A section's name (trimmed, as spelled in the file).
std::string_view section_name(const Parsed& parsed, const Section& section) {
    return header_name(parsed.text(parsed.lines[section.header_line]));
}

// Index of the first section named `name`, or kNoLine.
std::uint32_t find_section(const Parsed& parsed, std::string_view name) {
    const Structure& st = *parsed.structure;
    return st.section_index.find(section_hash(name), [&](std::uint32_t s) {
        return gbk::equals_nocase(section_name(parsed, st.sections[s]), name);
    });
}

// Line of the first key named `key` in section `s`, or kNoLine.
std::uint32_t find_key_line(const Parsed& parsed, std::size_t s, std::string_view key) {
    const Section& section = parsed.structure->sections[s];
    if (!section.indexed) {
        // A line whose first byte (after its blanks) is not the key's is passed over unsplit.
        const char lead = key.empty() ? '\0' : fold_ascii(key.front());
        for (std::uint32_t i = section.header_line + 1; i < section.end_line; ++i) {
            const Line& line = parsed.lines[i];
            if (line.kind() != LineKind::key) {
                continue;
            }
            const char* text = parsed.bytes.data() + line.start;
            const char* const end = text + line.length();
            while (text != end && is_blank(*text)) {
                ++text;
            }
            if ((key.empty() || (text != end && fold_ascii(*text) == lead)) &&
                same_name(line_key(parsed, i), key)) {
                return i;
            }
        }
        return kNoLine;
    }
    return parsed.structure->key_index.find(key_hash(key, s), [&](std::uint32_t line) {
        return line > section.header_line && line < section.end_line &&
               gbk::equals_nocase(line_key(parsed, line), key);
    });
}

// Puts the keys of section `s` (a first section of its name) into the key index: the first key
// line of each name. Lines of the section that are there already stay.
void index_section(const Parsed& parsed, Structure& st, std::size_t s) {
    Section& section = st.sections[s];
    section.indexed = true;
    for (std::uint32_t i = section.header_line + 1; i < section.end_line; ++i) {
        if (parsed.lines[i].kind() != LineKind::key) {
            continue;
        }
        const std::string_view key = line_key(parsed, i);
        const std::uint32_t hash = key_hash(key, s);
        if (st.key_index.find(hash, [&](std::uint32_t x) {
                return x > section.header_line && x < section.end_line &&
                       gbk::equals_nocase(line_key(parsed, x), key);
            }) == FlatIndex::kEmpty) {
            st.key_index.insert_new(hash, i);
        }
    }
}

// Fills the indexes from the sections and the classified lines. Only the first section of each
// name is addressable; of those, the ones of more than kScanLines lines have their keys indexed.
void build_indexes(const Parsed& parsed, Structure& st) {
    std::size_t indexed_lines = 0;  // room for the keys of the large sections
    for (const Section& section : st.sections) {
        if (section.body_lines() > kScanLines) {
            indexed_lines += section.body_lines();
        }
    }
    st.section_index.reset(st.sections.size());
    st.key_index.reset(indexed_lines);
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
        Section& section = st.sections[s];
        const std::string_view name = section_name(parsed, section);
        const std::uint32_t h = section_hash(name);
        if (st.section_index.find(h, [&](std::uint32_t x) {
                return gbk::equals_nocase(section_name(parsed, st.sections[x]), name);
            }) != FlatIndex::kEmpty) {
            continue;  // a later section of the same name: only the first one is addressable
        }
        st.section_index.insert_new(h, static_cast<std::uint32_t>(s));
        if (section.body_lines() <= kScanLines) {
            continue;  // scanned
        }
        section.indexed = true;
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
    // The line table and the sections sized from the lines and headers of the first 64 KiB (a
    // file's lines are much alike), with a little to spare.
    {
        const std::size_t sample = std::min<std::size_t>(size, 65536);
        std::uint64_t sample_lines = 0;
        std::uint64_t sample_headers = sample > 0 && data[0] == '[' ? 1 : 0;
        for (const char* p = data; p != data + sample;) {
            const void* lf = std::memchr(p, '\n', static_cast<std::size_t>(data + sample - p));
            if (lf == nullptr) {
                break;
            }
            p = static_cast<const char*>(lf) + 1;
            ++sample_lines;
            sample_headers += p != data + size && *p == '[' ? 1 : 0;
        }
        const auto estimate = [&](std::uint64_t in_sample) {
            return static_cast<std::size_t>(
                sample == size ? in_sample + 1
                               : in_sample * size / sample + in_sample * size / sample / 16 + 16);
        };
        take_spare_lines(parsed->lines, estimate(sample_lines));
        parsed->lines.reserve(estimate(sample_lines));
        st->sections.reserve(estimate(sample_headers));
    }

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
            st->sections.push_back(Section{number, number});
            current = &st->sections.back();
        } else {
            kind = std::memchr(data + first, '=', end - first) != nullptr ? LineKind::key
                                                                          : LineKind::other;
            if (current != nullptr) {
                current->last_entry_line = number;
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
    if (st->sections.capacity() - st->sections.size() > st->sections.size() / 4 + 64) {
        st->sections.shrink_to_fit();
    }
    build_indexes(*parsed, *st);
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

    // Whether the plan only appends new sections (no key of an old section replaced or added)
    // and its result stays within the limits, so that append_in_place can make it.
    bool appends_only() const;
    // apply() for such a plan, made from the old parse's own buffers and structure, which it
    // takes: `old` must be the parse the plan was made for, held by nothing else (it is left
    // empty).
    std::shared_ptr<const Parsed> append_in_place(Parsed& old);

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
        const Parsed& parsed, const std::vector<Insertion>& insertions,
        const std::vector<std::vector<const NewKey*>>& appended) const;
    void add_new_sections(Structure& st, std::uint32_t line,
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

// Room for `size` elements, growing by an eighth beyond it when it must grow (a large file that
// gains a section at a time reallocates its buffers now and then, not at every write, and never
// doubles them).
template <typename Buffer>
void make_room(Buffer& buffer, std::size_t size) {
    if (buffer.capacity() >= size) {
        return;
    }
    Buffer grown;
    grown.reserve(size + size / 8);  // from empty: the capacity asked for
    grown.insert(grown.end(), std::make_move_iterator(buffer.begin()),
                 std::make_move_iterator(buffer.end()));
    buffer.swap(grown);
    if (grown.capacity() * sizeof(typename Buffer::value_type) >= kLargeParseBytes) {
        grown = Buffer();
        trim_heap();
    }
}

bool EditPlan::appends_only() const {
    if (too_long_ || !replacements_.empty() || new_sections_.empty()) {
        return false;
    }
    std::size_t extra_bytes = 2;  // a line break after an unterminated last line
    for (const NewKey& key : pending_) {
        if (key.target < old_sections_) {
            return false;
        }
        extra_bytes += key.key.size() + key.value.size() + 3;
    }
    for (std::string_view name : new_sections_) {
        extra_bytes += name.size() + 4;
    }
    return old_.bytes.size() + extra_bytes <= kMaxFileBytes;
}

std::shared_ptr<const Parsed> EditPlan::append_in_place(Parsed& old) {
    std::vector<std::vector<const NewKey*>> appended(new_sections_.size());
    std::size_t extra_bytes = 2;
    for (const NewKey& key : pending_) {
        appended[key.target - old_sections_].push_back(&key);
        extra_bytes += key.key.size() + key.value.size() + 3;
    }
    for (std::string_view name : new_sections_) {
        extra_bytes += name.size() + 4;
    }
    auto parsed = std::make_shared<Parsed>();
    parsed->bytes = std::move(old.bytes);
    parsed->lines = std::move(old.lines);
    auto structure = std::const_pointer_cast<Structure>(std::move(old.structure));
    std::string& out = parsed->bytes;
    std::vector<Line>& lines = parsed->lines;
    make_room(out, out.size() + extra_bytes);
    make_room(lines, lines.size() + new_sections_.size() + pending_.size());
    make_room(structure->sections, structure->sections.size() + new_sections_.size());

    if (!out.empty() && out.back() != '\n') {
        out.append(kCrlf);
        lines.back().set_eol(2);
    }
    const auto first_line = static_cast<std::uint32_t>(lines.size());
    for (std::size_t j = 0; j < new_sections_.size(); ++j) {
        std::string header = "[";
        header.append(new_sections_[j]).append("]");
        append_line(*parsed, header, LineKind::header);
        for (const NewKey* key : appended[j]) {
            append_key_line(*parsed, key->key, key->value);
        }
    }
    add_new_sections(*structure, first_line, appended);
    structure->measure();
    parsed->structure = std::move(structure);
    return parsed;
}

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
                            : shifted_structure(*parsed, insertions, appended);
    return parsed;
}

// The old structure with line numbers moved past the inserted lines, the new keys and the new
// sections indexed.
// `parsed`: the new parse (its bytes and lines), which the structure is made for.
std::shared_ptr<Structure> EditPlan::shifted_structure(
    const Parsed& parsed, const std::vector<Insertion>& insertions,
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
    // The inserted key lines follow their point's line, in order (new names of the section:
    // none of them is in the index yet). A scanned section that grows past kScanLines lines gets
    // its keys indexed.
    for (const Insertion& insertion : insertions) {
        const std::uint32_t first = moved(insertion.after_line) + 1;
        Section& section = st->sections[insertion.section];
        section.last_entry_line = first + static_cast<std::uint32_t>(insertion.keys.size()) - 1;
        if (section.indexed) {
            for (std::size_t k = 0; k < insertion.keys.size(); ++k) {
                st->key_index.insert_new(key_hash(insertion.keys[k]->key, insertion.section),
                                         first + static_cast<std::uint32_t>(k));
            }
        } else if (section.body_lines() > kScanLines) {
            index_section(parsed, *st, insertion.section);
        }
    }
    add_new_sections(*st, moved(static_cast<std::uint32_t>(old_.lines.size())), appended);
    st->measure();
    return st;
}

// Appends the new sections to the structure as a parse of the file would find them, the first
// header at line `line`, each followed by its keys (new names, none of them twice).
void EditPlan::add_new_sections(Structure& st, std::uint32_t line,
                                const std::vector<std::vector<const NewKey*>>& appended) const {
    for (std::size_t j = 0; j < new_sections_.size(); ++j) {
        const std::size_t s = st.sections.size();
        // Named as a parse of the header written finds it (storable() made sure that this is
        // the name asked for).
        std::string header = "[";
        header.append(new_sections_[j]).append("]");
        Section section{line, 0, kNoLine};
        st.section_index.insert_new(section_hash(header_name(header)),
                                    static_cast<std::uint32_t>(s));
        section.indexed = appended[j].size() > kScanLines;
        for (const NewKey* key : appended[j]) {
            ++line;
            if (section.indexed) {
                st.key_index.insert_new(key_hash(key->key, s), line);
            }
            section.last_entry_line = line;
        }
        ++line;
        section.end_line = line;
        st.sections.push_back(section);
    }
}

// ---------------------------------------------------------------------------------------------
// Locks

// The lock of one file, with what its holder has seen of the file: while the lock is held, the
// parse loaded first (or written last) stands for the file, so that a caller reading many keys
// under one IniLock sees one state of the file and looks at the disk once. Only the holder
// touches `depth` and `pinned`.
struct CacheEntry;

struct FileLock : std::enable_shared_from_this<FileLock> {
    explicit FileLock(std::string key_) : key(std::move(key_)) {}

    const std::string key;  // the path's lock and cache key
    std::recursive_mutex mutex;
    int depth = 0;
    std::shared_ptr<const Parsed> pinned;
    std::uint64_t pinned_generation = 0;
    // The file's cache entry, when it has one (both guarded by the cache's mutex): an access
    // that holds the lock finds it without looking the path up again.
    std::list<CacheEntry>::iterator entry{};
    bool cached = false;
};

// Raised by clear_cache(): a pinned parse of an older generation is looked at again.
std::atomic<std::uint64_t> cache_generation{0};

// Looked up by a key as a view (a path's key is made on the stack at every access).
struct KeyHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view key) const {
        return std::hash<std::string_view>{}(key);
    }
};
using LockRegistry =
    std::unordered_map<std::string, std::weak_ptr<FileLock>, KeyHash, std::equal_to<>>;

std::mutex& registry_mutex() {
    static std::mutex mutex;
    return mutex;
}

LockRegistry& registry() {
    static LockRegistry locks;
    return locks;
}

std::shared_ptr<FileLock> file_lock(std::string_view key) {
    std::lock_guard<std::mutex> guard(registry_mutex());
    LockRegistry& locks = registry();
    auto found = locks.find(key);
    if (found == locks.end()) {
        found = locks.emplace(std::string(key), std::weak_ptr<FileLock>()).first;
    }
    std::shared_ptr<FileLock> lock = found->second.lock();
    if (!lock) {
        lock = std::make_shared<FileLock>(found->first);
        found->second = lock;
    }
    if (locks.size() > 256) {
        for (auto it = locks.begin(); it != locks.end();) {
            it = it->second.expired() ? locks.erase(it) : std::next(it);
        }
    }
    return lock;
}

// The lock of the file at `path`.
std::shared_ptr<FileLock> lock_for(std::string_view path) {
    char buffer[512];
    if (path.size() <= sizeof buffer) {
        normalise_path_into(path, buffer);
        return file_lock(std::string_view(buffer, path.size()));
    }
    return file_lock(normalise_path(path));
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
//
// A cached parse stands for its file while the file's size and modification time are those it
// was read or written with. A file of an own folder (set_own_folders) is looked at on the disk
// again only when a check began (begin_check) or the file layer counted a change
// (platform::change_count) since the last look; any other file at every first access of a lock
// hold.

// The moment of a look at the disk: the check under way and the file layer's change count.
struct Look {
    std::uint64_t check = 0;
    std::uint64_t changes = 0;

    bool operator==(const Look&) const = default;
};

std::atomic<std::uint64_t> check_generation{1};

// Taken before the look at the disk, so that a change or check that comes during it makes the
// next access look again.
Look look_now() {
    Look look;
    look.check = check_generation.load(std::memory_order_acquire);
    look.changes = platform::change_count();
    return look;
}

struct CacheEntry {
    std::string key;
    std::uint64_t size = 0;
    std::int64_t mtime_ns = 0;
    std::size_t bytes = 0;  // memory of the parse (footprint())
    std::shared_ptr<const Parsed> parsed;
    bool own = false;  // in an own folder
    Look looked;       // when the file was last seen to match
    // The file's lock, kept while its parse is cached (the registry holds locks weakly: a file
    // read now and then would get a new lock at every access).
    std::shared_ptr<FileLock> lock;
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
    std::vector<std::string> own_folders;  // path keys, each ending with '/'

    // Whether the file of this path key lies directly in an own folder.
    bool is_own(const std::string& key) const {
        const std::size_t slash = key.rfind('/');
        if (slash == std::string::npos) {
            return false;
        }
        const std::string_view folder = std::string_view(key).substr(0, slash + 1);
        return std::find(own_folders.begin(), own_folders.end(), folder) != own_folders.end();
    }

    void erase(std::list<CacheEntry>::iterator it, Dropped& dropped) {
        it->lock->cached = false;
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

// The cached parse of an own file that needs no look at the disk: looked at in this check, with
// no change counted since. nullptr otherwise. Called with the file's lock held.
std::shared_ptr<const Parsed> cache_get_unchanged(FileLock& lock, const Look& look) {
    Cache& c = cache();
    std::lock_guard<std::mutex> guard(c.mutex);
    if (!lock.cached || !lock.entry->own || !(lock.entry->looked == look)) {
        return nullptr;
    }
    c.order.splice(c.order.begin(), c.order, lock.entry);
    return lock.entry->parsed;
}

// The cached parse when the file still has its size and modification time (`look`: when they
// were taken).
std::shared_ptr<const Parsed> cache_get(const std::string& key, const platform::FileStamp& st,
                                        const Look& look) {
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
    it->second->looked = look;
    c.order.splice(c.order.begin(), c.order, it->second);
    return it->second->parsed;
}

// Keeps the parse as the newest entry when it fits the budget (the lock's pin keeps it for the
// hold either way), evicting the least recently used ones as needed. `look`: when the file was
// seen to hold what the parse holds.
void cache_put(const std::string& key, const platform::FileStamp& st,
               std::shared_ptr<const Parsed> parsed, const Look& look, FileLock& lock) {
    const std::size_t bytes = footprint(*parsed);
    std::shared_ptr<FileLock> kept = lock.shared_from_this();
    Dropped dropped;
    Cache& c = cache();
    std::lock_guard<std::mutex> guard(c.mutex);
    c.erase(key, dropped);
    if (bytes > c.budget) {
        return;
    }
    c.order.push_front(CacheEntry{key, st.size, st.mtime_ns, bytes, std::move(parsed),
                                  c.is_own(key), look, std::move(kept)});
    c.index[key] = c.order.begin();
    lock.entry = c.order.begin();
    lock.cached = true;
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
    const Look look = look_now();
    if (auto parsed = cache_get_unchanged(lock, look)) {
        pin(lock, parsed);
        return parsed;
    }
    const platform::FileStamp st = platform::stat_file(path);
    if (!st.exists || st.is_directory) {
        cache_drop(key);
        return nullptr;
    }
    if (auto parsed = cache_get(key, st, look)) {
        pin(lock, parsed);
        return parsed;
    }
    std::string bytes;
    take_spare_bytes(bytes, static_cast<std::size_t>(st.size));
    if (!platform::read_file(path, bytes)) {
        cache_drop(key);
        return nullptr;
    }
    auto parsed = parse(std::move(bytes));
    if (parsed && parsed->bytes.size() == st.size) {
        cache_put(key, st, parsed, look, lock);
        pin(lock, parsed);
    }
    return parsed;
}

// Writes the parsed file's bytes and keeps the parse in the cache. Called with the file's lock
// held.
bool store(const std::string& path, const std::string& key, std::shared_ptr<const Parsed> parsed,
           platform::Durability durability, FileLock& lock) {
    lock.pinned.reset();
    Look look = look_now();
    if (!parsed || !platform::write_file_atomic(path, parsed->bytes, durability)) {
        cache_drop(key);
        return false;
    }
    // The write counted one change; when it is the only one since, the file holds what the
    // parse holds as of the count now.
    const std::uint64_t changes = platform::change_count();
    if (changes == look.changes + 1) {
        look.changes = changes;
    }
    const platform::FileStamp st = platform::stat_file(path);
    if (st.exists && !st.is_directory && st.size == parsed->bytes.size()) {
        pin(lock, parsed);
        cache_put(key, st, std::move(parsed), look, lock);
    } else {
        cache_drop(key);
    }
    return true;
}

// The parse to be changed in place, when this caller holds the only reference to it and to its
// structure; nullptr otherwise. The cache's entry and the lock's pin are let go first (a store
// replaces them), and while the file's lock is held no other reference can be taken: every
// other holder of a parse reached it through them.
Parsed* take_exclusive(std::shared_ptr<const Parsed>& parsed, const std::string& key,
                       FileLock& lock) {
    if (lock.pinned == parsed) {
        lock.pinned.reset();
    }
    cache_drop(key);
    if (parsed.use_count() != 1 || parsed->structure.use_count() != 1) {
        return nullptr;
    }
    // Every parse is made non-const (make_shared<Parsed>), and so is every structure.
    return const_cast<Parsed*>(parsed.get());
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
    HeldLock held(lock_for(path));
    const std::string& norm = held.lock->key;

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

IniLock::IniLock(const std::string& path) : lock_(std::make_shared<HeldLock>(lock_for(path))) {}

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
    HeldLock held(lock_for(path));
    const std::string& norm = held.lock->key;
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

    HeldLock held(lock_for(path));
    const std::string& norm = held.lock->key;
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
        Parsed* own =
            parsed && plan.appends_only() ? take_exclusive(parsed, norm, *held.lock) : nullptr;
        stored = store(path, norm, own != nullptr ? plan.append_in_place(*own) : plan.apply(),
                       durability, *held.lock);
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
    HeldLock held(lock_for(path));
    const std::string& norm = held.lock->key;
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
    HeldLock held(lock_for(path));
    const std::string& norm = held.lock->key;
    const auto parsed = load(path, norm, *held.lock);
    if (!parsed) {
        return names;
    }
    const std::vector<Section>& sections = parsed->structure->sections;
    for (std::size_t i = 0; i < sections.size(); ++i) {
        const std::string_view name = section_name(*parsed, sections[i]);
        if (!name.empty() && find_section(*parsed, name) == i) {
            names.emplace_back(name);
        }
    }
    return names;
}

bool read_text(const std::string& path, std::string& bytes) {
    bytes.clear();
    if (strip_requested(path).empty()) {
        return false;
    }
    HeldLock held(lock_for(path));
    const std::string& norm = held.lock->key;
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
    HeldLock held(lock_for(path));
    const std::string& norm = held.lock->key;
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
}

void set_own_folders(std::span<const std::string> folders, std::string_view shared_folder) {
    std::string shared = normalise_path(shared_folder);
    if (!shared.empty() && shared.back() != '/') {
        shared += '/';
    }
    std::vector<std::string> own;
    for (const std::string& folder : folders) {
        std::string key = normalise_path(folder);
        if (!key.empty() && key.back() != '/') {
            key += '/';
        }
        if (!key.empty() && key != shared && std::find(own.begin(), own.end(), key) == own.end()) {
            own.push_back(std::move(key));
        }
    }
    Cache& c = cache();
    std::lock_guard<std::mutex> guard(c.mutex);
    c.own_folders = std::move(own);
    for (CacheEntry& entry : c.order) {
        entry.own = c.is_own(entry.key);
    }
}

void begin_check() {
    check_generation.fetch_add(1, std::memory_order_acq_rel);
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

// (The names are those of the header lines, which every parse sharing the structure keeps.)
bool used_by_unreachable_section(const Parsed& parsed, const std::string& folded) {
    const std::shared_ptr<const Structure>& st = parsed.structure;
    UnreachableNames& memo = unreachable_names();
    std::lock_guard<std::mutex> guard(memo.mutex);
    if (memo.structure.owner_before(st) || st.owner_before(memo.structure) ||
        memo.structure.expired()) {
        memo.names.clear();
        for (const Section& section : st->sections) {
            const std::string_view name = section_name(parsed, section);
            if (!name.empty() && static_cast<unsigned char>(name.front()) < 0x20) {
                memo.names.push_back(gbk::to_lower_ascii(strip_requested(name)));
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
    HeldLock held(lock_for(path));
    const std::string& norm = held.lock->key;
    const auto parsed = load(path, norm, *held.lock);
    return parsed && find_section(*parsed, section) != kNoLine;
}

bool section_name_used(const std::string& path, std::string_view name) {
    name = strip_requested(name);
    if (strip_requested(path).empty() || name.empty()) {
        return false;
    }
    HeldLock held(lock_for(path));
    const std::string& norm = held.lock->key;
    const auto parsed = load(path, norm, *held.lock);
    if (!parsed) {
        return false;
    }
    if (find_section(*parsed, name) != kNoLine) {
        return true;
    }
    return used_by_unreachable_section(*parsed, gbk::to_lower_ascii(name));
}

bool view_text(const std::string& path, const std::function<void(std::string_view)>& use) {
    if (strip_requested(path).empty()) {
        return false;
    }
    HeldLock held(lock_for(path));
    const std::string& norm = held.lock->key;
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
    HeldLock held(lock_for(path));
    const std::string& norm = held.lock->key;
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
        const std::string_view name = section_name(*parsed, section);
        // A name a read would strip (a leading control character) is reached by no read.
        const bool first =
            indexed[s] != 0 && !name.empty() && strip_requested(name).size() == name.size();
        if (!first) {
            visit(context, name, false, {});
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
        visit(context, name, true, values);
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
