// The INI engine's edits, inside the engine (callers include common/ini_file.h): the names and
// values a write takes, and the plan that makes the new parse of a file from its old parse and a
// list of keys to set, never parsing again.
#pragma once
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "common/ini_parse.h"

namespace ini::detail {

// Checks one key as write() does and gives the names stripped. False for what an INI line cannot
// hold.
bool storable(std::string_view& section, std::string_view& key, std::string_view value);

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

}  // namespace ini::detail
