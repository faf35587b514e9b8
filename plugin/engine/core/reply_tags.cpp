// The reply-tag parser: a cheap look for the tag's opening first (so that a text without tags
// costs no regex run), then the tag's pattern. The writers put the value between the kind's
// opening and the closing bracket.
#include "plugin/engine/core/reply_tags.h"

#include <algorithm>

#include "common/gbk_text.h"
#include "common/numbers.h"
#include "common/regex_matcher.h"

namespace engine {
namespace {

// Linear search of kReplyTags. one_code and codes share the opening "[$key=", so a look for either
// opening finds both forms.
const TagForm& form_of(TagKind kind) {
    for (const TagForm& form : kReplyTags) {
        if (form.kind == kind) {
            return form;
        }
    }
    return kReplyTags[0];  // unreachable: every kind has its row
}

bool holds_opening(std::string_view text, TagKind kind) {
    return gbk::find_nocase(text, form_of(kind).opening) != gbk::npos;
}

// Opening, value, then "]": picture with "a.png" gives "[$img=a.png]"; the value is not checked
// here.
std::string written(TagKind kind, std::string_view value) {
    std::string tag(form_of(kind).opening);
    tag.append(value).append("]");
    return tag;
}

}  // namespace

// The case-folded look for the opening skips the regex for most texts. A matcher that cannot be
// built, or that finds nothing, gives nothing. Match 1 is the first in the text; group 1 is the
// value and, for codes only, group 2 the quantity.
std::optional<ReplyTag> first_tag(std::string_view text, TagKind kind) {
    const TagForm& form = form_of(kind);
    if (gbk::find_nocase(text, form.opening) == gbk::npos) {
        return std::nullopt;
    }
    helpers::RegexMatcher matcher;
    if (!matcher.create(form.pattern, text) || matcher.match_count() < 1) {
        return std::nullopt;
    }
    ReplyTag tag{matcher.match_text(1), matcher.submatch_text(1, 1), {}};
    if (kind == TagKind::codes) {
        tag.quantity = matcher.submatch_text(1, 2);
    }
    return tag;
}

// Blanks and tabs are trimmed from both ends first. Then "9.9" passes, "." fails for want of a
// digit, "1.2.3" fails at the second point and "-5" fails at the sign.
bool is_charge_price(std::string_view value) {
    const auto blank = [](char c) { return c == ' ' || c == '\t'; };
    while (!value.empty() && blank(value.front())) {
        value.remove_prefix(1);
    }
    while (!value.empty() && blank(value.back())) {
        value.remove_suffix(1);
    }
    bool digit = false;
    bool point = false;
    for (const char c : value) {
        if (c >= '0' && c <= '9') {
            digit = true;
        } else if (c == '.' && !point) {
            point = true;
        } else {
            return false;
        }
    }
    return digit;
}

// The one_code opening is also the codes opening, so this covers [$key=n=m] as well.
bool mentions_code_tag(std::string_view text) {
    return holds_opening(text, TagKind::one_code);
}

bool holds_service_tag(std::string_view text) {
    return mentions_code_tag(text) || holds_opening(text, TagKind::use_limit) ||
           holds_opening(text, TagKind::charge);
}

// "[$key=3] [$key=3=2]" adds 1 and then 2 to demand["3"], giving 3. The one_code pattern needs "]"
// right after the digits, so it never matches a [$key=n=m] tag.
void add_code_demand(std::string_view text, CodeDemand& demand) {
    if (const auto one = first_tag(text, TagKind::one_code)) {
        demand[one->value] += 1;
    }
    if (const auto several = first_tag(text, TagKind::codes)) {
        demand[several->value] += numbers::to_int(several->quantity);
    }
}

// Both patterns are run over the same text, and their places are merged and sorted. For
// "ab[$key=12]" the match starts at 2 and the six-byte opening is added, so number_offset is 8.
std::vector<CodeTagPlace> code_tag_places(std::string_view text) {
    std::vector<CodeTagPlace> places;
    if (!mentions_code_tag(text)) {
        return places;
    }
    for (const TagKind kind : {TagKind::one_code, TagKind::codes}) {
        const TagForm& form = form_of(kind);
        helpers::RegexMatcher matcher;
        if (!matcher.create(form.pattern, text)) {
            continue;
        }
        for (int match = 1; match <= matcher.match_count(); ++match) {
            int position = -1;
            matcher.match_text(match, &position);
            // A match whose position the matcher does not report is left out.
            if (position < 0) {
                continue;
            }
            // The number follows the opening directly (the group's own position is not exact in
            // every build).
            places.push_back({static_cast<std::size_t>(position) + form.opening.size(),
                              matcher.submatch_text(match, 1)});
        }
    }
    std::sort(places.begin(), places.end(), [](const CodeTagPlace& a, const CodeTagPlace& b) {
        return a.number_offset < b.number_offset;
    });
    return places;
}

// Same gate and matcher as first_tag, but every match is kept in text order.
std::vector<ReplyTag> tags_of_kind(std::string_view text, TagKind kind) {
    std::vector<ReplyTag> tags;
    const TagForm& form = form_of(kind);
    if (!holds_opening(text, kind)) {
        return tags;
    }
    helpers::RegexMatcher matcher;
    if (!matcher.create(form.pattern, text)) {
        return tags;
    }
    for (int match = 1; match <= matcher.match_count(); ++match) {
        ReplyTag tag{matcher.match_text(match), matcher.submatch_text(match, 1), {}};
        if (kind == TagKind::codes) {
            tag.quantity = matcher.submatch_text(match, 2);
        }
        tags.push_back(std::move(tag));
    }
    return tags;
}

// ---------------------------------------------------------------------------------------------
// Writing tags

std::string code_tag(std::string_view number) {
    return written(TagKind::one_code, number);
}

std::string codes_tag(std::string_view number, std::string_view quantity) {
    std::string value(number);
    value.append("=").append(quantity);
    return written(TagKind::codes, value);
}

std::string use_limit_tag(std::string_view limit) {
    return written(TagKind::use_limit, limit);
}

std::string charge_tag(std::string_view price) {
    return written(TagKind::charge, price);
}

std::string picture_tag(std::string_view path) {
    return written(TagKind::picture, path);
}

// gbk::replace_all replaces every copy of the found tag's exact text, so identical duplicates
// change together.
std::optional<std::string> replace_first_tag(std::string_view text, TagKind kind,
                                             std::string_view tag) {
    const std::optional<ReplyTag> found = first_tag(text, kind);
    if (!found) {
        return std::nullopt;
    }
    return gbk::replace_all(text, found->whole, tag);
}

}  // namespace engine
