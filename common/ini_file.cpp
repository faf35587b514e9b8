// The INI engine's entry points. Each one that reads its file goes through with_parsed: the
// file's lock held for the call and the file looked at once (common/ini_cache.h), then the
// lookups of common/ini_parse.h on its parse; writes make the new parse with the plans of
// common/ini_edit.h and store it.
#include "common/ini_file.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <utility>

#include "common/gbk_text.h"
#include "common/ini_cache.h"
#include "common/ini_edit.h"
#include "common/ini_parse.h"

namespace ini {

using namespace detail;

namespace {

// What an entry point works on: its file's lock, held for the call, and the parse of the file as
// this hold sees it (nullptr when the file is missing or unreadable).
struct OpenFile {
    const std::string& path;
    FileLock& lock;
    std::shared_ptr<const Parsed> parsed;
};

// The preamble of every entry point over a file: a path that is empty once stripped gives `none`
// and touches nothing; otherwise the file's lock is held while `use(lock)` gives the result.
template <typename Result, typename Use>
Result with_lock(const std::string& path, Result none, Use&& use) {
    if (strip_requested(path).empty()) {
        return none;
    }
    HeldLock held(path);
    return use(held.lock());
}

// with_lock for an entry point that reads the file: `use(file)` with the file loaded once, from
// the cache or the disk.
template <typename Result, typename Use>
Result with_parsed(const std::string& path, Result none, Use&& use) {
    return with_lock(path, std::move(none), [&](FileLock& lock) {
        OpenFile file{path, lock, load(path, lock)};
        return use(file);
    });
}

std::string lookup(const std::string& path, std::string_view section, std::string_view key,
                   std::string_view default_value, bool cut) {
    section = strip_requested(section);
    key = strip_requested(key);
    if (section.empty() || key.empty()) {
        return {};
    }
    return with_parsed(path, std::string(), [&](const OpenFile& file) {
        std::string_view value = default_value;
        if (file.parsed) {
            const std::uint32_t s = find_section(*file.parsed, section);
            if (s != kNoLine) {
                find_value(*file.parsed, s, key, value);
            }
        }
        value = up_to_nul(value);
        if (cut) {
            value = gbk::cut_at_char_boundary(value, kMaxValueBytes);
        }
        return std::string(value);
    });
}

// The keys written into the file (checked and stripped by storable()): the new parse is made from
// the old one (appended in place when the plan only appends sections and nothing else holds the
// old parse) and stored.
WriteResult write_checked(OpenFile& file, const std::vector<KeyValue>& checked,
                          platform::Durability durability) {
    std::shared_ptr<const Parsed>& parsed = file.parsed;
    if (!parsed && platform::path_exists(file.path)) {
        // There but unreadable (a folder, no permission, too large): never overwrite it.
        return helpers::fail(WriteError::unreadable);
    }
    bool stored = false;
    {
        EditPlan plan(parsed ? *parsed : empty_parse());
        for (const KeyValue& kv : checked) {
            plan.add(kv.section, kv.key, kv.value);
        }
        Parsed* own = parsed && plan.appends_only() ? take_exclusive(parsed, file.lock) : nullptr;
        stored = store(file.path, own != nullptr ? plan.append_in_place(*own) : plan.apply(),
                       durability, file.lock);
    }
    release(parsed);  // the old parse, when nothing else holds it
    if (!stored) {
        return helpers::fail(WriteError::failed);
    }
    return {};
}

}  // namespace

IniLock::IniLock(const std::string& path) : lock_(std::make_shared<HeldLock>(path)) {}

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
    if (section.empty()) {
        return values;
    }
    return with_parsed(path, std::move(values), [&](const OpenFile& file) {
        std::vector<std::string> found(keys.size());
        const std::uint32_t s = file.parsed ? find_section(*file.parsed, section) : kNoLine;
        for (std::size_t i = 0; i < keys.size(); ++i) {
            const std::string_view key = strip_requested(keys[i]);
            if (key.empty()) {
                continue;
            }
            std::string_view value = default_value;
            if (s != kNoLine) {
                find_value(*file.parsed, s, key, value);
            }
            found[i].assign(up_to_nul(value));
        }
        return found;
    });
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
    return with_parsed(path, WriteResult(helpers::fail(WriteError::refused)),
                       [&](OpenFile& file) { return write_checked(file, checked, durability); });
}

std::vector<std::string> read_section(const std::string& path, std::string_view section) {
    section = strip_requested(section);
    if (section.empty()) {
        return {};
    }
    return with_parsed(path, std::vector<std::string>(), [&](const OpenFile& file) {
        std::vector<std::string> entries;
        if (!file.parsed) {
            return entries;
        }
        const Parsed& parsed = *file.parsed;
        const std::uint32_t s = find_section(parsed, section);
        if (s == kNoLine) {
            return entries;
        }
        const Section& sec = parsed.structure->sections[s];
        for (std::uint32_t i = sec.header_line + 1; i < sec.end_line; ++i) {
            const Line& line = parsed.lines[i];
            if (line.kind() != LineKind::key && line.kind() != LineKind::other) {
                continue;
            }
            const std::string_view text = trim(parsed.text(line));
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
    });
}

std::vector<std::string> section_names(const std::string& path) {
    return with_parsed(path, std::vector<std::string>(), [](const OpenFile& file) {
        std::vector<std::string> names;
        if (!file.parsed) {
            return names;
        }
        const Parsed& parsed = *file.parsed;
        const std::vector<Section>& sections = parsed.structure->sections;
        for (std::size_t i = 0; i < sections.size(); ++i) {
            const std::string_view name = section_name(parsed, sections[i]);
            if (!name.empty() && find_section(parsed, name) == i) {
                names.emplace_back(name);
            }
        }
        return names;
    });
}

bool read_text(const std::string& path, std::string& bytes) {
    bytes.clear();
    return with_parsed(path, false, [&](const OpenFile& file) {
        if (!file.parsed) {
            return false;
        }
        bytes = file.parsed->bytes;
        return true;
    });
}

WriteResult write_text(const std::string& path, std::string_view bytes,
                       platform::Durability durability) {
    // The text replaces the file whatever it holds: the file is not looked at.
    return with_lock(path, WriteResult(helpers::fail(WriteError::refused)),
                     [&](FileLock& lock) -> WriteResult {
                         auto parsed = parse(std::string(bytes));
                         if (!parsed) {
                             // A text past the engine's limits: nothing is written (the cached
                             // parse is dropped as a failed store drops it).
                             static_cast<void>(store(path, nullptr, durability, lock));
                             return helpers::fail(WriteError::refused);
                         }
                         if (!store(path, std::move(parsed), durability, lock)) {
                             return helpers::fail(WriteError::failed);
                         }
                         return {};
                     });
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
    if (section.empty()) {
        return false;
    }
    return with_parsed(path, false, [&](const OpenFile& file) {
        return file.parsed && find_section(*file.parsed, section) != kNoLine;
    });
}

std::uint64_t content_version(const std::string& path) {
    return with_lock(path, std::uint64_t{0},
                     [&](FileLock& lock) { return load_version(path, lock); });
}

bool section_name_used(const std::string& path, std::string_view name) {
    name = strip_requested(name);
    if (name.empty()) {
        return false;
    }
    return with_parsed(path, false, [&](const OpenFile& file) {
        if (!file.parsed) {
            return false;
        }
        if (find_section(*file.parsed, name) != kNoLine) {
            return true;
        }
        return used_by_unreachable_section(*file.parsed, gbk::to_lower_ascii(name));
    });
}

bool view_text(const std::string& path, const std::function<void(std::string_view)>& use) {
    return with_parsed(path, false, [&](const OpenFile& file) {
        if (!file.parsed) {
            return false;
        }
        use(file.parsed->bytes);
        return true;
    });
}

namespace {

// The values read_values gives for the keys of one section, section after section: a section
// whose keys are scanned (not in the key index) is scanned once for all the keys.
class SectionValues {
  public:
    // `text`: the file's bytes up to its first NUL.
    SectionValues(const Parsed& parsed, std::string_view text, std::span<const std::string> keys,
                  std::string_view default_value)
        : parsed_(parsed),
          keys_(keys.size()),
          absent_(keys.size()),
          clean_end_(text.data() + text.size()),
          bytes_end_(parsed.bytes.data() + parsed.bytes.size()) {
        // One scan for all the keys needs a bit for each and keys without "=" (names_key).
        scannable_ = keys.size() <= 64;
        for (std::size_t k = 0; k < keys.size(); ++k) {
            Key& key = keys_[k];
            key.name = strip_requested(keys[k]);
            // An empty key reads "" (as read_values leaves it); a missing one the default.
            absent_[k] = key.name.empty() ? std::string_view() : up_to_nul(default_value);
            scannable_ = scannable_ && key.name.find('=') == std::string_view::npos;
            if (scannable_ && !key.name.empty()) {
                const std::uint64_t bit = std::uint64_t{1} << k;
                leads_[static_cast<unsigned char>(fold_ascii(key.name.front()))] |= bit;
                all_ |= bit;
            }
            if (key.name.size() <= sizeof key.bytes) {
                std::memcpy(&key.bytes, key.name.data(), key.name.size());
                std::memset(&key.mask, 0xFF, key.name.size());
            }
        }
    }

    // The values of section `s`, or of no section (kNoLine).
    void read(std::uint32_t s, std::span<std::string_view> values) const {
        std::copy(absent_.begin(), absent_.end(), values.begin());
        if (s == kNoLine) {
            return;
        }
        const Parsed& parsed = parsed_;
        const Section& section = parsed.structure->sections[s];
        if (section.indexed || section.numbered || !scannable_) {
            for (std::size_t k = 0; k < keys_.size(); ++k) {
                const std::string_view name = keys_[k].name;
                if (!name.empty() && find_value(parsed, s, name, values[k])) {
                    values[k] = before_nul(values[k]);
                }
            }
            return;
        }
        // find_key_line's scan for every key at once: the first key line of each name. A line
        // whose first byte starts no key still missing is passed over unsplit.
        std::uint64_t missing = all_;
        const char* const bytes = parsed.bytes.data();
        for (std::uint32_t i = section.header_line + 1; i < section.end_line && missing != 0; ++i) {
            const Line& line = parsed.lines[i];
            if (line.kind() != LineKind::key) {
                continue;
            }
            std::string_view text(bytes + line.start, line.length());
            while (!text.empty() && is_blank(text.front())) {
                text.remove_prefix(1);
            }
            if (text.empty()) {
                continue;  // (a key line holds "=" after its blanks)
            }
            std::uint64_t candidates =
                leads_[static_cast<unsigned char>(fold_ascii(text.front()))] & missing;
            while (candidates != 0) {
                const std::uint64_t bit = candidates & (~candidates + 1);
                candidates &= candidates - 1;
                const auto k = static_cast<std::size_t>(std::countr_zero(bit));
                if (names_key(text, keys_[k], values[k])) {
                    values[k] = before_nul(values[k]);
                    missing &= ~bit;
                }
            }
        }
    }

  private:
    struct Key {
        std::string_view name;    // stripped
        std::uint64_t bytes = 0;  // a name of at most 8 bytes, for a comparison at once
        std::uint64_t mask = 0;   // the bytes of `bytes` the name fills (none: a longer name)
    };

    // Whether a key line, from its first byte after the blanks, names `key` as find_key_line
    // compares names, and the key's value then.
    bool names_key(std::string_view text, const Key& key, std::string_view& value) const {
        // The usual spelling first: the key byte for byte, blanks, "=" (then it is the line's
        // key). A short key is compared at once with the 8 bytes from the line's start (all
        // within the file's bytes).
        const std::size_t n = key.name.size();
        if (text.size() > n) {
            bool same = false;
            if (key.mask != 0 && bytes_end_ - text.data() >= 8) {
                std::uint64_t start = 0;
                std::memcpy(&start, text.data(), sizeof start);
                same = ((start ^ key.bytes) & key.mask) == 0;
            } else {
                same = text.substr(0, n) == key.name;
            }
            if (same) {
                std::size_t eq = n;
                while (eq < text.size() && is_blank(text[eq])) {
                    ++eq;
                }
                if (eq < text.size() && text[eq] == '=') {
                    value = trim(text.substr(eq + 1));
                    return true;
                }
            }
        }
        std::string_view line_key;
        std::string_view line_value;
        if (split_key_line(trim(text), line_key, line_value) && same_name(line_key, key.name)) {
            value = line_value;
            return true;
        }
        return false;
    }

    // A value of the file's bytes up to its first NUL (only a value past the file's first NUL
    // is searched).
    std::string_view before_nul(std::string_view value) const {
        return value.data() + value.size() <= clean_end_ ? value : up_to_nul(value);
    }

    const Parsed& parsed_;
    std::vector<Key> keys_;
    std::vector<std::string_view> absent_;    // what a key the section lacks reads
    const char* clean_end_;                   // the file's first NUL, or its end
    const char* bytes_end_;                   // the file's end
    bool scannable_ = true;                   // scanned for all keys at once
    std::uint64_t all_ = 0;                   // a bit for each key not empty
    std::array<std::uint64_t, 256> leads_{};  // the keys by first byte (ASCII letters folded)
};

// Marks the first section of each name (1), from one sequential look at the section index's
// slots instead of a probe per section.
std::vector<std::uint8_t> first_of_each_name(const Structure& st) {
    std::vector<std::uint8_t> first(st.sections.size(), 0);
    for (const FlatIndex::Slot& slot : st.section_index.slots) {
        if (slot.a != FlatIndex::kEmpty && slot.a < first.size()) {
            first[slot.a] = 1;
        }
    }
    return first;
}

// One pass over the sections of a parse for visit_sections.
void visit_parsed(const Parsed& parsed, std::span<const std::string> keys,
                  std::string_view default_value, SectionVisitor visit, void* context) {
    const SectionValues reader(parsed, up_to_nul(parsed.bytes), keys, default_value);
    std::vector<std::string_view> values(keys.size());
    const std::vector<Section>& sections = parsed.structure->sections;
    const std::vector<std::uint8_t> indexed = first_of_each_name(*parsed.structure);
    for (std::size_t s = 0; s < sections.size(); ++s) {
        const std::string_view name = section_name(parsed, sections[s]);
        // A name a read would strip (a leading control character) is reached by no read.
        const bool first =
            indexed[s] != 0 && !name.empty() && strip_requested(name).size() == name.size();
        if (!first) {
            visit(context, name, false, {});
            continue;
        }
        reader.read(static_cast<std::uint32_t>(s), values);
        visit(context, name, true, values);
    }
}

void visit_header_lines(const Parsed& parsed, std::span<const std::string> keys,
                        std::string_view default_value, HeaderVisitor visit, void* context) {
    const std::string_view text = up_to_nul(parsed.bytes);
    SectionValues reader(parsed, text, keys, default_value);
    std::vector<std::string_view> values(keys.size());
    const std::vector<std::string_view> empty_name_values(keys.size());
    const std::vector<Section>& sections = parsed.structure->sections;
    const std::vector<std::uint8_t> indexed = first_of_each_name(*parsed.structure);
    for (std::size_t s = 0; s < sections.size(); ++s) {
        const Line& header = parsed.lines[sections[s].header_line];
        if (header.start >= text.size()) {
            break;  // past the first NUL, as every later one
        }
        const std::string_view line = parsed.text(header);
        const std::string_view shown = line.substr(0, text.size() - header.start);
        // The name's first byte (after "[" and the blanks around it) tells the usual name: not
        // empty, and one a read leaves as it is, so that a read of it reaches the first section
        // of the name.
        std::size_t at = 0;
        while (at < line.size() && is_blank(line[at])) {
            ++at;
        }
        ++at;  // "["
        while (at < line.size() && is_blank(line[at])) {
            ++at;
        }
        std::uint32_t target = kNoLine;
        if (at < line.size() && line[at] != ']' && static_cast<unsigned char>(line[at]) > 0x20) {
            if (indexed[s] != 0) {
                target = static_cast<std::uint32_t>(s);
            } else {
                target = find_section(parsed, header_name(line));  // a later one of the name
            }
        } else {
            const std::string_view stripped = strip_requested(header_name(line));
            if (stripped.empty()) {
                visit(context, text, shown, empty_name_values);  // a read of "" gives ""
                continue;
            }
            target = find_section(parsed, stripped);
        }
        reader.read(target, values);
        visit(context, text, shown, values);
    }
}

}  // namespace

void visit_sections(const std::string& path, std::span<const std::string> keys,
                    std::string_view default_value, SectionVisitor visit, void* context) {
    with_parsed(path, false, [&](const OpenFile& file) {
        if (file.parsed) {
            visit_parsed(*file.parsed, keys, default_value, visit, context);
        }
        return true;
    });
}

void visit_headers(const std::string& path, std::span<const std::string> keys,
                   std::string_view default_value, HeaderVisitor visit, void* context) {
    with_parsed(path, false, [&](const OpenFile& file) {
        if (file.parsed) {
            visit_header_lines(*file.parsed, keys, default_value, visit, context);
        }
        return true;
    });
}

}  // namespace ini
