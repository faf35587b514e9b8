/*
 * Runs a GBK pattern over a GBK subject through the platform engine, which works in its own native
 * encoding, and maps every native offset back to a GBK byte offset. create() is the only step that
 * touches the engine. It stores each match and group as plain strings and offsets. replace(),
 * match_text(), submatch_text() and the counts read only matches_, subject_ and the flags create()
 * set. encode_subject builds the offset table. gbk_text uses that table to copy the subject's own
 * bytes whenever a range starts and ends on character boundaries.
 */
#include "common/regex_matcher.h"

#include <algorithm>
#include <climits>

#include "common/gbk_text.h"
#include "platform/regex/regex_engine.h"

namespace helpers {

namespace {

namespace rx = platform::regex;

// The subject as the engine sees it, with the GBK byte offset of every native unit (and one
// more entry for the end), so that the engine's offsets can be turned back into GBK offsets.
struct NativeSubject {
    // The engine's copy of the subject, in native units.
    rx::NativeString text;
    // Holds text.size() + 1 entries. All units that came from one GBK character share that
    // character's byte offset, and the last entry is gbk.size().
    std::vector<std::size_t> gbk_offset;

    // True when native offset `unit` starts a GBK character (or is the end).
    bool at_char_start(std::size_t unit) const {
        // Unit 0 and the end always count as starts. A unit whose offset equals the previous
        // unit's offset lies inside a character that took several units.
        return unit == 0 || unit >= gbk_offset.size() - 1 ||
               gbk_offset[unit] != gbk_offset[unit - 1];
    }
    std::size_t to_gbk(std::size_t unit) const {
        // Offsets past the end clamp to the last entry, so they map to gbk.size().
        return gbk_offset[std::min(unit, gbk_offset.size() - 1)];
    }
};

std::size_t count_code_points(rx::NativeView text) {
    std::size_t count = 0;
    for (std::size_t unit = 0; unit < text.size(); unit += rx::code_point_units(text, unit)) {
        ++count;
    }
    return count;
}

NativeSubject encode_subject(std::string_view gbk) {
    NativeSubject subject;
    subject.text = rx::from_gbk(gbk);
    std::size_t chars = 0;
    for (std::size_t pos = 0; pos < gbk.size(); pos += gbk::char_length(gbk, pos)) {
        ++chars;
    }
    // Counting both sides tells whether the whole-text conversion kept one code point per GBK
    // character. For example, "a中" is 2 GBK characters and gives 2 code points, so the table
    // simply follows both texts side by side.
    if (chars == count_code_points(subject.text)) {
        // Usual case: every GBK character became one code point.
        subject.gbk_offset.resize(subject.text.size() + 1);
        std::size_t unit = 0;
        for (std::size_t pos = 0; pos < gbk.size(); pos += gbk::char_length(gbk, pos)) {
            const std::size_t units = rx::code_point_units(subject.text, unit);
            // Every unit of this code point gets the GBK offset of the character it came from.
            std::fill_n(subject.gbk_offset.begin() + static_cast<std::ptrdiff_t>(unit), units, pos);
            unit += units;
        }
    } else {
        // Invalid GBK that the converter split differently: convert character by character.
        subject.text.clear();
        for (std::size_t pos = 0; pos < gbk.size();) {
            const std::size_t length = gbk::char_length(gbk, pos);
            subject.text += rx::from_gbk(gbk.substr(pos, length));
            // Resizing with pos fills only the units this character just added.
            subject.gbk_offset.resize(subject.text.size(), pos);
            pos += length;
        }
    }
    // Adds the end entry in the fallback branch. In the first branch the size is already right,
    // and the end entry is still the 0 that resize gave it.
    subject.gbk_offset.resize(subject.text.size() + 1, gbk.size());
    // Makes sure the end entry is gbk.size() in both branches.
    subject.gbk_offset.back() = gbk.size();
    return subject;
}

// GBK text of native range [start, end): the subject's own bytes when the range falls on
// character starts (lossless), else the engine's text converted.
std::string gbk_text(const NativeSubject& native, std::string_view gbk, std::size_t start,
                     std::size_t end, rx::NativeView value) {
    // end must lie within the text before at_char_start may index the table. Otherwise the
    // engine's own text is converted back.
    if (end <= native.text.size() && native.at_char_start(start) && native.at_char_start(end)) {
        const std::size_t from = native.to_gbk(start);
        return std::string(gbk.substr(from, native.to_gbk(end) - from));
    }
    return rx::to_gbk(value);
}

}  // namespace

bool RegexMatcher::create(std::string_view pattern, std::string_view subject, bool case_sensitive,
                          bool multiline, bool global, bool quote) {
    // Everything is reset first, so a failed run leaves nothing from an earlier one.
    matches_.clear();
    pattern_.clear();
    has_engine_ = false;
    executed_ = false;
    limited_ = false;
    try {
        subject_.assign(subject);
        pattern_ = quote ? gbk::replace_all(pattern, "#引号", "\"") : std::string(pattern);

        // The engine lives only for this call (on Windows: COM on this thread, then released).
        rx::Engine engine;
        rx::Options options;
        options.ignore_case = !case_sensitive;
        options.multiline = multiline;
        options.global = global;
        // When the pattern is rejected, pattern_ is cleared, so pattern() reports "".
        if (!engine.prepare(rx::from_gbk(pattern_), options)) {
            pattern_.clear();
            return false;
        }
        has_engine_ = true;

        const NativeSubject native = encode_subject(subject_);
        std::optional<rx::MatchList> list = engine.execute(native.text);
        // When execution fails, executed_ stays false, so replace() hands back the subject
        // unchanged. pattern() still reports the pattern, because has_engine_ is already set.
        if (!list) {
            return false;
        }
        matches_.reserve(list->matches.size());
        for (const rx::Match& found : list->matches) {
            const std::size_t start = found.first_index;
            const std::size_t end = start + found.value.size();
            Match match;
            match.start = native.to_gbk(start);
            // std::max keeps end from falling before start even if the offset mapping misbehaves.
            match.end = std::max(native.to_gbk(end), match.start);
            match.value = gbk_text(native, subject_, start, end, found.value);
            match.groups.resize(found.groups.size());
            for (std::size_t g = 0; g < found.groups.size(); ++g) {
                const rx::Group& group = found.groups[g];
                // A group that took no part keeps value "" and position -1.
                if (!group.matched) {
                    continue;
                }
                std::size_t index = group.index;
                if (index == rx::no_index) {
                    // The engine does not say where the group is: its first occurrence from
                    // the match's start (native units, so no character can be split).
                    index = rx::NativeView(native.text).find(group.value, start);
                }
                // When the group cannot be located, or it runs past the text, only its converted
                // text is kept and its position stays -1.
                if (index == rx::NativeView::npos ||
                    index + group.value.size() > native.text.size()) {
                    match.groups[g].value = rx::to_gbk(group.value);
                    continue;
                }
                match.groups[g].position = static_cast<long long>(native.to_gbk(index));
                match.groups[g].value =
                    gbk_text(native, subject_, index, index + group.value.size(), group.value);
            }
            matches_.push_back(std::move(match));
        }
        // A limited search carries its flag but still counts as executed.
        limited_ = list->limited;
        executed_ = true;
        return true;
    } catch (...) {
        matches_.clear();
        executed_ = false;
        return false;
    }
}

std::string RegexMatcher::pattern() const {
    return has_engine_ ? pattern_ : std::string();
}

std::string RegexMatcher::replace(std::string_view replacement) const {
    try {
        if (!executed_) {
            return subject_;
        }
        const std::string_view subject = subject_;
        std::string out;
        out.reserve(subject.size());
        std::size_t copied = 0;
        std::vector<std::string_view> groups;
        for (const Match& match : matches_) {
            // Clamping to copied means a match never copies subject bytes twice or steps
            // backwards. For example, a match 3..5 after copied reached 6 becomes the empty range
            // 6..6.
            const std::size_t start = std::max(match.start, copied);
            const std::size_t end = std::max(match.end, start);
            out.append(subject.substr(copied, start - copied));
            groups.clear();
            for (const Group& group : match.groups) {
                groups.emplace_back(group.value);
            }
            // append_replacement expands the $ tokens from the subject, the match range and the
            // group texts.
            platform::regex::append_replacement(out, replacement, subject, start, end, groups);
            copied = end;
        }
        // The tail after the last match is kept byte for byte.
        out.append(subject.substr(copied));
        return out;
    } catch (...) {
        return subject_;
    }
}

const RegexMatcher::Match* RegexMatcher::match_at(int index) const {
    // Indexes are 1-based. An index of 0, a negative index, or one past the count gives null.
    if (index < 1 || static_cast<std::size_t>(index) > matches_.size()) {
        return nullptr;
    }
    return &matches_[static_cast<std::size_t>(index) - 1];
}

int RegexMatcher::match_count() const {
    return static_cast<int>(std::min<std::size_t>(matches_.size(), INT_MAX));
}

namespace {

int clamp_position(long long position) {
    // Keeps -1 as "unknown" and caps large offsets so they fit in an int.
    return static_cast<int>(std::clamp<long long>(position, -1, INT_MAX));
}

}  // namespace

std::string RegexMatcher::match_text(int index, int* position) const {
    const Match* match = match_at(index);
    if (position != nullptr) {
        *position = match ? clamp_position(static_cast<long long>(match->start)) : -1;
    }
    return match ? match->value : std::string();
}

std::string RegexMatcher::submatch_text(int index, int group, int* position) const {
    const Match* match = match_at(index);
    if (position != nullptr) {
        *position = -1;
    }
    if (match == nullptr || group < 1 || static_cast<std::size_t>(group) > match->groups.size()) {
        return {};
    }
    const Group& found = match->groups[static_cast<std::size_t>(group) - 1];
    if (position != nullptr) {
        *position = clamp_position(found.position);
    }
    return found.value;
}

int RegexMatcher::submatch_count() const {
    // Taken from the first match only. Every match of one pattern has the same number of groups.
    return matches_.empty() ? 0 : static_cast<int>(matches_.front().groups.size());
}

}  // namespace helpers
