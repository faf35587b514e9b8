#include "common/code_file_text.h"

#include <cstddef>

#include "platform/codepage.h"

namespace helpers {

namespace {

constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";

// Valid UTF-8 (shortest forms, no surrogates, at most U+10FFFF); `multi_byte` tells whether a
// sequence of more than one byte occurs.
bool is_valid_utf8(std::string_view text, bool& multi_byte) {
    multi_byte = false;
    for (std::size_t pos = 0; pos < text.size();) {
        const auto lead = static_cast<unsigned char>(text[pos]);
        if (lead < 0x80) {
            ++pos;
            continue;
        }
        std::size_t length = 0;
        unsigned char low = 0x80;
        unsigned char high = 0xBF;
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            low = lead == 0xE0 ? 0xA0 : 0x80;
            high = lead == 0xED ? 0x9F : 0xBF;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            low = lead == 0xF0 ? 0x90 : 0x80;
            high = lead == 0xF4 ? 0x8F : 0xBF;
        } else {
            return false;
        }
        if (pos + length > text.size()) {
            return false;
        }
        for (std::size_t i = 1; i < length; ++i) {
            const auto byte = static_cast<unsigned char>(text[pos + i]);
            const unsigned char min = i == 1 ? low : 0x80;
            const unsigned char max = i == 1 ? high : 0xBF;
            if (byte < min || byte > max) {
                return false;
            }
        }
        multi_byte = true;
        pos += length;
    }
    return true;
}

// The 1-based line of position `pos` of a text whose line breaks are CRLF, CR or LF.
template <typename Text>
int line_of(const Text& text, std::size_t pos) {
    int line = 1;
    for (std::size_t i = 0; i < pos && i < text.size(); ++i) {
        if (text[i] == '\r' || (text[i] == '\n' && (i == 0 || text[i - 1] != '\r'))) {
            ++line;
        }
    }
    return line;
}

}  // namespace

bool is_valid_gbk(std::string_view text) {
    for (char c : text) {
        if (static_cast<unsigned char>(c) >= 0x80) {
            return platform::utf16_to_gbk(platform::gbk_to_utf16(text)) == text;
        }
    }
    return true;  // ASCII
}

helpers::Result<std::string, int> code_file_text(std::string_view bytes) {
    bool multi_byte = false;
    const bool marked = bytes.substr(0, kUtf8Mark.size()) == kUtf8Mark;
    if (marked) {
        bytes.remove_prefix(kUtf8Mark.size());
    }
    if (marked || (is_valid_utf8(bytes, multi_byte) && multi_byte)) {
        std::u16string text;
        if (!platform::codepage_to_utf16(65001, bytes, text)) {
            return helpers::fail(1);
        }
        std::string gbk = platform::utf16_to_gbk(text);
        const std::u16string back = platform::gbk_to_utf16(gbk);
        if (back != text) {
            // The first character that did not come back (no GBK form, or bytes that were no
            // UTF-8 in a marked file) names the line.
            std::size_t pos = 0;
            while (pos < text.size() && pos < back.size() && text[pos] == back[pos]) {
                ++pos;
            }
            return helpers::fail(line_of(text, pos));
        }
        return gbk;
    }
    if (is_valid_gbk(bytes)) {
        return std::string(bytes);
    }
    // The first line that is no GBK.
    std::size_t start = 0;
    for (std::size_t pos = 0; pos <= bytes.size(); ++pos) {
        if (pos == bytes.size() || bytes[pos] == '\r' || bytes[pos] == '\n') {
            if (!is_valid_gbk(bytes.substr(start, pos - start))) {
                return helpers::fail(line_of(bytes, start));
            }
            start = pos + 1;
        }
    }
    return helpers::fail(line_of(bytes, bytes.size()));
}

}  // namespace helpers
