// The INI engine's edits: the write rules for names and values, and the new parse of a file made
// from its old parse and the keys to set. The new bytes and line table are built from the old ones
// and a sorted list of line edits; the sections and indexes are shared with the old parse when no
// line was added (line numbers unchanged) and shifted otherwise. New sections appended to a parse
// that nothing else holds extend its own buffers and indexes, so that adding a section to a large
// file costs little more than writing its bytes. Every byte an edit does not change is kept.
#include "common/ini_edit.h"

#include <algorithm>
#include <iterator>
#include <string>
#include <unordered_map>
#include <utility>

#include "common/ini_file.h"

namespace ini::detail {

namespace {

// True when the header written for a (stripped) section name reads back as that name. It does
// not for a name holding "]" (cut short there) or ending in a lone lead byte (the reader pairs
// it with the closing "]", so that the name runs on to the end of the line): such a name would be
// written and never found again.
bool header_reads_back(std::string_view section) {
    std::string header = "[";
    header.append(section).append("]");
    return header_name(header) == section;
}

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
        Buffer().swap(grown);  // freed now (assigning an empty string would keep its memory)
        trim_heap();
    }
}

}  // namespace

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
    // Whether the keys inserted into a numbered section carry its numbering on: they follow its
    // last key line (`first`: the line of the first of them) and are named by the next numbers.
    const auto numbering_goes_on = [&](const Insertion& insertion, std::uint32_t first) {
        const Section& section = st->sections[insertion.section];
        std::uint64_t next =
            st->numbered_keys(insertion.section).first + (first - section.header_line - 1);
        for (const NewKey* key : insertion.keys) {
            std::uint64_t number = 0;
            if (!plain_number(key->key, number) || number != next) {
                return false;
            }
            ++next;
        }
        return true;
    };
    // The inserted key lines follow their point's line, in order (new names of the section:
    // none of them is in the index yet). A scanned section that grows past kScanLines lines gets
    // its keys indexed, and so does a numbered one whose new keys do not carry its numbering on.
    for (const Insertion& insertion : insertions) {
        const std::uint32_t first = moved(insertion.after_line) + 1;
        Section& section = st->sections[insertion.section];
        section.last_entry_line = first + static_cast<std::uint32_t>(insertion.keys.size()) - 1;
        if (section.numbered) {
            if (!numbering_goes_on(insertion, first)) {
                index_section(parsed, *st, insertion.section);
            }
        } else if (section.indexed) {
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

}  // namespace ini::detail

namespace ini {

using detail::has_line_break_or_nul;
using detail::storable;
using detail::strip_requested;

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

}  // namespace ini
