// GBK text core: character stepping, searching, splitting and ASCII case folding that never look
// inside a double-byte character.
#include "common/gbk_text.h"

namespace gbk {

namespace {

// Second byte of a double-byte character. A lead byte followed by anything else (a control
// character, a digit, '=' ...) stands alone, so that a stray lead byte never swallows the CR of a
// line ending or the '=' of a key line.
constexpr bool is_trail_byte(unsigned char byte) {
    return byte >= 0x40 && byte <= 0xFE;
}

std::size_t step(std::string_view text, std::size_t pos) {
    const auto lead = static_cast<unsigned char>(text[pos]);
    if (is_lead_byte(lead) && pos + 1 < text.size() &&
        is_trail_byte(static_cast<unsigned char>(text[pos + 1]))) {
        return 2;
    }
    return 1;
}

// A character boundary at or before `pos` from which forward stepping is exact. Every byte that
// is not a lead byte ends a character (it is a single-byte character or a second byte), so the
// position after the nearest such byte is a boundary.
std::size_t resync_point(std::string_view text, std::size_t pos) {
    while (pos > 0 && is_lead_byte(static_cast<unsigned char>(text[pos - 1]))) {
        --pos;
    }
    return pos;
}

// First boundary at or after `from`.
std::size_t boundary_at_or_after(std::string_view text, std::size_t from) {
    std::size_t pos = resync_point(text, from);
    while (pos < from) {
        pos += step(text, pos);
    }
    return pos;
}

// Search starting at the boundary `pos`: candidates come from a plain byte search, and each is
// accepted only when the character walk lands on it.
std::size_t find_from_boundary(std::string_view text, std::string_view needle, std::size_t pos) {
    if (needle.empty()) {
        return pos <= text.size() ? pos : npos;
    }
    while (pos < text.size()) {
        const std::size_t candidate = text.find(needle, pos);
        if (candidate == std::string_view::npos) {
            return npos;
        }
        while (pos < candidate) {
            pos += step(text, pos);
        }
        if (pos == candidate) {
            // The match must also end on a boundary: a needle ending in a lead byte does not
            // match the first half of a double-byte character.
            std::size_t end = candidate;
            while (end < candidate + needle.size()) {
                end += step(text, end);
            }
            if (end == candidate + needle.size()) {
                return candidate;
            }
            pos = candidate + step(text, candidate);
        }
        // Otherwise the candidate started on the second byte of a character: go on after it.
    }
    return npos;
}

char fold(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

}  // namespace

std::size_t char_length(std::string_view text, std::size_t pos) {
    if (pos >= text.size()) {
        return 0;
    }
    return step(text, pos);
}

bool is_char_boundary(std::string_view text, std::size_t pos) {
    if (pos > text.size()) {
        return false;
    }
    return boundary_at_or_after(text, pos) == pos;
}

std::size_t find(std::string_view text, std::string_view needle, std::size_t from) {
    if (from > text.size()) {
        return npos;
    }
    return find_from_boundary(text, needle, boundary_at_or_after(text, from));
}

std::size_t rfind(std::string_view text, std::string_view needle, std::size_t end) {
    if (end > text.size()) {
        end = text.size();
    }
    if (needle.size() > end) {
        return npos;
    }
    std::size_t last = npos;
    std::size_t pos = 0;
    while (true) {
        const std::size_t hit = find_from_boundary(text, needle, pos);
        if (hit == npos || hit + needle.size() > end) {
            break;
        }
        last = hit;
        if (hit >= text.size()) {
            break;
        }
        pos = hit + step(text, hit);
    }
    return last;
}

std::size_t find_nocase(std::string_view text, std::string_view needle, std::size_t from) {
    // Folding touches single-byte letters only, which are never lead bytes, so the folded text
    // has the same character boundaries as the original.
    return gbk::find(to_lower_ascii(text), to_lower_ascii(needle), from);
}

bool contains(std::string_view text, std::string_view needle) {
    return gbk::find(text, needle) != npos;
}

bool starts_with(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix && is_char_boundary(text, prefix.size());
}

std::string replace_all(std::string_view text, std::string_view needle,
                        std::string_view replacement) {
    if (needle.empty()) {
        return std::string(text);
    }
    std::string out;
    out.reserve(text.size());
    std::size_t pos = 0;
    while (true) {
        const std::size_t hit = find_from_boundary(text, needle, pos);
        if (hit == npos) {
            break;
        }
        out.append(text.substr(pos, hit - pos));
        out.append(replacement);
        pos = hit + needle.size();
    }
    out.append(text.substr(pos));
    return out;
}

std::vector<std::string> split(std::string_view text, std::string_view separator) {
    std::vector<std::string> pieces;
    if (text.empty()) {
        return pieces;
    }
    if (separator.empty()) {
        pieces.emplace_back(text);
        return pieces;
    }
    std::size_t pos = 0;
    while (true) {
        const std::size_t hit = find_from_boundary(text, separator, pos);
        if (hit == npos) {
            break;
        }
        pieces.emplace_back(text.substr(pos, hit - pos));
        pos = hit + separator.size();
    }
    if (pos < text.size()) {
        pieces.emplace_back(text.substr(pos));
    }
    return pieces;
}

std::string join(const std::vector<std::string>& pieces, std::string_view separator) {
    std::string out;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        if (i > 0) {
            out.append(separator);
        }
        out.append(pieces[i]);
    }
    return out;
}

std::string to_lower_ascii(std::string_view text) {
    std::string out(text);
    std::size_t pos = 0;
    while (pos < out.size()) {
        const std::size_t len = step(out, pos);
        if (len == 1) {
            out[pos] = fold(out[pos]);
        }
        pos += len;
    }
    return out;
}

bool equals_nocase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    std::size_t pos = 0;
    while (pos < a.size()) {
        const std::size_t len_a = step(a, pos);
        const std::size_t len_b = step(b, pos);
        if (len_a != len_b) {
            return false;
        }
        if (len_a == 1) {
            if (fold(a[pos]) != fold(b[pos])) {
                return false;
            }
        } else if (a.substr(pos, 2) != b.substr(pos, 2)) {
            return false;
        }
        pos += len_a;
    }
    return true;
}

std::string_view cut_at_char_boundary(std::string_view text, std::size_t max_bytes) {
    if (text.size() <= max_bytes) {
        return text;
    }
    std::size_t pos = resync_point(text, max_bytes);
    std::size_t last_fit = pos;
    while (pos <= max_bytes) {
        last_fit = pos;
        if (pos == max_bytes) {
            break;
        }
        pos += step(text, pos);
    }
    return text.substr(0, last_fit);
}

std::string_view trim_typed_blanks(std::string_view text) {
    std::size_t begin = npos;
    std::size_t end = 0;
    for (std::size_t pos = 0; pos < text.size();) {
        const std::size_t length = step(text, pos);
        const std::string_view character = text.substr(pos, length);
        const bool blank = character == " " || character == "\t" || character == "\xA1\xA1";
        if (!blank) {
            if (begin == npos) {
                begin = pos;
            }
            end = pos + length;
        }
        pos += length;
    }
    return begin == npos ? std::string_view() : text.substr(begin, end - begin);
}

}  // namespace gbk
