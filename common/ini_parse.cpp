// The INI engine's parse: a file's bytes into its line table, sections and indexes, the lookups
// of a section and a key, and the spare buffers of large parses.
#include "common/ini_parse.h"

#include <cstring>
#include <mutex>

#include "common/ini_file.h"
#include "platform/memory.h"

namespace ini::detail {

// ---------------------------------------------------------------------------------------------
// Spare buffers of large parses (see the header)

namespace {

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

// Gives the spare buffer (emptied) when it fits the need. One that does not is freed before the
// new buffer is made, so that the two are never held at once; the bytes freed are added to
// `freed`.
template <typename Buffer>
void take_spare_buffer(Buffer& buffer, Buffer& spare_buffer, std::size_t needed,
                       std::size_t& freed) {
    if (spare_fits(spare_buffer.capacity(), needed)) {
        buffer = std::move(spare_buffer);
        buffer.clear();
    } else {
        freed += spare_buffer.capacity() * sizeof(typename Buffer::value_type);
    }
    Buffer().swap(spare_buffer);  // (assigning an empty string would keep its memory)
}

void trim_heap_after(std::size_t freed) {
    if (freed >= kLargeParseBytes / 4) {
        trim_heap();
    }
}

// The spare line table for a parse of about `count` lines, when it fits a large one.
void take_spare_lines(std::vector<Line>& lines, std::size_t count) {
    if (count * sizeof(Line) >= kLargeParseBytes / 4) {
        std::size_t freed = 0;
        {
            Spare& sp = spare();
            std::lock_guard<std::mutex> guard(sp.mutex);
            take_spare_buffer(lines, sp.lines, count, freed);
        }
        trim_heap_after(freed);
    }
}

}  // namespace

bool take_spare(std::string& bytes, std::size_t bytes_needed, std::vector<Line>& lines,
                std::size_t lines_needed) {
    if (bytes_needed + lines_needed * sizeof(Line) < kLargeParseBytes / 2) {
        return false;
    }
    std::size_t freed = 0;
    {
        Spare& sp = spare();
        std::lock_guard<std::mutex> guard(sp.mutex);
        take_spare_buffer(bytes, sp.bytes, bytes_needed, freed);
        take_spare_buffer(lines, sp.lines, lines_needed, freed);
    }
    trim_heap_after(freed);
    return true;
}

void take_spare_bytes(std::string& bytes, std::size_t size) {
    if (size >= kLargeParseBytes / 4) {
        std::size_t freed = 0;
        {
            Spare& sp = spare();
            std::lock_guard<std::mutex> guard(sp.mutex);
            take_spare_buffer(bytes, sp.bytes, size, freed);
        }
        trim_heap_after(freed);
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

// ---------------------------------------------------------------------------------------------
// Lookups and indexes

std::uint32_t find_section(const Parsed& parsed, std::string_view name) {
    const Structure& st = *parsed.structure;
    return st.section_index.find(section_hash(name), [&](std::uint32_t s) {
        return gbk::equals_nocase(section_name(parsed, st.sections[s]), name);
    });
}

// Line of the first key named `key` in section `s`, or kNoLine.
std::uint32_t find_key_line(const Parsed& parsed, std::size_t s, std::string_view key) {
    const Section& section = parsed.structure->sections[s];
    if (section.numbered) {
        // Every key of the section is a plain number: no other name is there.
        std::uint64_t number = 0;
        const std::uint64_t first = parsed.structure->numbered_keys(s).first;
        if (!plain_number(key, number) || number < first ||
            number - first >= section.body_lines()) {
            return kNoLine;
        }
        const auto line = static_cast<std::uint32_t>(section.header_line + 1 + (number - first));
        return parsed.lines[line].kind() == LineKind::key && line_key(parsed, line) == key
                   ? line
                   : kNoLine;
    }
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

void index_section(const Parsed& parsed, Structure& st, std::size_t s) {
    Section& section = st.sections[s];
    if (section.numbered) {
        section.numbered = false;
        st.numbered.erase(std::find_if(st.numbered.begin(), st.numbered.end(),
                                       [s](const Numbered& n) { return n.section == s; }));
    }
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

// ---------------------------------------------------------------------------------------------
// Parsing

namespace {

// The number of the first key when the section's lines after its header are key lines named by
// consecutive plain numbers followed only by comment or blank lines (Numbered), or false.
bool numbered_keys(const Parsed& parsed, const Section& section, std::uint64_t& first) {
    std::uint32_t i = section.header_line + 1;
    std::uint64_t next = 0;
    for (; i < section.end_line && parsed.lines[i].kind() == LineKind::key; ++i) {
        std::uint64_t number = 0;
        if (!plain_number(line_key(parsed, i), number) ||
            (i > section.header_line + 1 && number != next)) {
            return false;
        }
        if (i == section.header_line + 1) {
            first = number;
        }
        next = number + 1;
    }
    if (i == section.header_line + 1) {
        return false;
    }
    for (; i < section.end_line; ++i) {
        if (parsed.lines[i].kind() != LineKind::ignored) {
            return false;
        }
    }
    return true;
}

// Fills the indexes from the sections and the classified lines. Only the first section of each
// name is addressable; of those, the ones of more than kScanLines lines have their keys indexed,
// unless they are numbered.
void build_indexes(const Parsed& parsed, Structure& st) {
    std::size_t indexed_lines = 0;  // room for the keys of the large sections
    std::vector<std::uint64_t> numbered_from(st.sections.size(), 0);
    std::vector<bool> numbered(st.sections.size(), false);
    for (std::size_t s = 0; s < st.sections.size(); ++s) {
        const Section& section = st.sections[s];
        if (section.body_lines() <= kScanLines) {
            continue;
        }
        numbered[s] = numbered_keys(parsed, section, numbered_from[s]);
        if (!numbered[s]) {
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
        if (numbered[s]) {
            section.numbered = true;
            st.numbered.push_back(Numbered{static_cast<std::uint32_t>(s), numbered_from[s]});
            continue;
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

}  // namespace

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

}  // namespace ini::detail

namespace ini {

std::string_view trim_blanks(std::string_view text) {
    return detail::trim(text);
}

}  // namespace ini
