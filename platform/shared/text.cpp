// UTF-8 <-> UTF-16 and the GBK path helpers shared by both platforms.
#include <cstddef>

#include "platform/codepage.h"
#include "platform/shared/internal.h"

namespace platform::detail {

namespace {

// A lead byte takes the next byte as its trail whatever its value, including 0x5C.
bool is_lead_byte(unsigned char byte) {
    return byte >= 0x81 && byte <= 0xFE;
}

char ascii_lower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

}  // namespace

std::u16string utf8_to_utf16(std::string_view utf8) {
    std::u16string out;
    // The output never has more units than the input has bytes: 1–3 bytes give one unit and 4
    // bytes give two.
    out.reserve(utf8.size());
    std::size_t i = 0;
    const std::size_t n = utf8.size();
    while (i < n) {
        const auto b0 = static_cast<unsigned char>(utf8[i]);
        if (b0 < 0x80) {
            out.push_back(b0);
            ++i;
            continue;
        }
        int extra = 0;
        char32_t cp = 0;
        char32_t min = 0;
        // 0xC0 and 0xC1 are left out because they can only start overlong forms. 0xF5 and above
        // are left out because they are beyond U+10FFFF.
        if (b0 >= 0xC2 && b0 <= 0xDF) {
            extra = 1;
            cp = b0 & 0x1F;
            min = 0x80;
        } else if (b0 >= 0xE0 && b0 <= 0xEF) {
            extra = 2;
            cp = b0 & 0x0F;
            min = 0x800;
        } else if (b0 >= 0xF0 && b0 <= 0xF4) {
            extra = 3;
            cp = b0 & 0x07;
            min = 0x10000;
        } else {
            out.push_back(0xFFFD);
            ++i;
            continue;
        }
        // Consume the longest valid prefix; a broken sequence gives one U+FFFD and the byte
        // that broke it is read again.
        std::size_t j = i + 1;
        bool ok = true;
        for (int k = 0; k < extra; ++k, ++j) {
            // For example, E4 B8 'A': the 'A' breaks the sequence, so one U+FFFD is written and j
            // stops at 'A', which the next pass reads as ASCII.
            if (j >= n || (static_cast<unsigned char>(utf8[j]) & 0xC0) != 0x80) {
                ok = false;
                break;
            }
            cp = (cp << 6) | (static_cast<unsigned char>(utf8[j]) & 0x3F);
        }
        // Overlong forms (E0 80 80 gives 0, below 0x800), surrogates and values past U+10FFFF also
        // give one U+FFFD. In those cases every continuation byte has already been consumed.
        if (!ok || cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
            out.push_back(0xFFFD);
            i = j;
            continue;
        }
        // For example, U+1F600 becomes 0xF600 after the subtraction, so the pair is D83D DE00.
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(cp));
        }
        i = j;
    }
    return out;
}

std::string utf16_to_utf8(std::u16string_view text) {
    std::string out;
    // A single unit gives at most 3 bytes, and a pair gives 4 bytes from 2 units.
    out.reserve(text.size() * 3);
    for (std::size_t i = 0; i < text.size(); ++i) {
        char32_t cp = text[i];
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        } else if (cp >= 0xD800 && cp <= 0xDFFF) {
            // A lone surrogate becomes U+FFFD, written as 3 bytes.
            cp = 0xFFFD;
        }
        if (cp < 0x80) {
            out.push_back(static_cast<char>(cp));
        } else if (cp < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else if (cp < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        }
    }
    return out;
}

// Scans from the start, because going backwards a trail byte cannot be told from a single byte. A
// lead byte in last position counts as a single byte and is not a separator.
bool ends_with_separator(std::string_view gbk) {
    std::size_t i = 0;
    bool last_is_separator = false;
    while (i < gbk.size()) {
        const auto b = static_cast<unsigned char>(gbk[i]);
        // For example, "\x81\x5C" ends in a trail byte, so the result is false. "a\\" gives true.
        if (is_lead_byte(b) && i + 1 < gbk.size()) {
            last_is_separator = false;
            i += 2;
        } else {
            last_is_separator = (b == '\\' || b == '/');
            i += 1;
        }
    }
    return last_is_separator;
}

std::string strip_final_separators(std::string gbk) {
    // size > 1 keeps "/" and "\\" whole. For example, "dir//" becomes "dir" and "C:\\\\" becomes
    // "C:\\". Each pop removes one single-byte separator, because ends_with_separator has just
    // confirmed one.
    while (gbk.size() > 1 && ends_with_separator(gbk)) {
        // "C:\" is a root: without its separator it would name the drive's current folder.
        if (gbk.size() == 3 && gbk[1] == ':') {
            break;
        }
        gbk.pop_back();
    }
    return gbk;
}

bool equals_nocase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    std::size_t i = 0;
    while (i < a.size()) {
        const auto ba = static_cast<unsigned char>(a[i]);
        // Character boundaries come from a alone. Where b differs there, the exact byte comparison
        // fails anyway.
        if (is_lead_byte(ba) && i + 1 < a.size()) {
            if (a[i] != b[i] || a[i + 1] != b[i + 1]) {
                return false;
            }
            i += 2;
        } else {
            if (ascii_lower(a[i]) != ascii_lower(b[i])) {
                return false;
            }
            i += 1;
        }
    }
    return true;
}

}  // namespace platform::detail

namespace platform {

// Both directions go through UTF-16, so broken input is treated as utf16_to_utf8 and utf8_to_utf16
// treat it.
std::string gbk_to_utf8(std::string_view gbk) {
    return detail::utf16_to_utf8(gbk_to_utf16(gbk));
}

std::string utf8_to_gbk(std::string_view utf8) {
    return utf16_to_gbk(detail::utf8_to_utf16(utf8));
}

}  // namespace platform
