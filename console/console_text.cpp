/*
 * Text helpers for the console's file routines: line breaks brought to CRLF, the value codec and
 * the token-only swap built on that, splitting code lines, and INI write results turned into
 * console errors. The encode, token and split paths treat a lone CR, a lone LF and a CRLF alike as
 * one break, so a value typed with any of them is stored the same way.
 */
#include "console/console_text.h"

#include "common/gbk_text.h"
#include "common/ini_helpers.h"

namespace console {

// Only space and tab are trimmed; CR, LF and other control characters at the ends stay.
std::string_view trim_blanks(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
        text.remove_prefix(1);
    }
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) {
        text.remove_suffix(1);
    }
    return text;
}

std::string normalize_line_breaks(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // A CR followed by LF is written once as CRLF by skipping the LF, e.g. "a\r\n\rb" becomes
        // "a\r\n\r\nb".
        if (c == '\r') {
            out += "\r\n";
            if (i + 1 < text.size() && text[i + 1] == '\n') {
                ++i;
            }
        } else if (c == '\n') {
            out += "\r\n";
        } else {
            out += c;
        }
    }
    return out;
}

// Normalising first means the codec in mode 1 only meets CRLF, so each of the three break forms is
// encoded as the same token.
std::string encode_console_value(std::string_view text) {
    return ini::escape_ini_value(normalize_line_breaks(text), 1, ini::kConsoleLineBreakToken);
}

// Mode 2 undoes mode 1 with the same token; the break form first typed is not recovered, since
// encoding had already made every break CRLF.
std::string decode_console_value(std::string_view stored) {
    return ini::escape_ini_value(stored, 2, ini::kConsoleLineBreakToken);
}

// Only CRLF is swapped, after normalising, so "[", "]" and "=" pass through unchanged.
std::string console_break_to_token(std::string_view text) {
    return gbk::replace_all(normalize_line_breaks(text), "\r\n", ini::kConsoleLineBreakToken);
}

std::string console_token_to_break(std::string_view stored) {
    // By whole characters, with a lead byte before the token standing alone where the text was
    // written so (a lone lead byte before a line break).
    return ini::decode_line_break_token(stored, ini::kConsoleLineBreakToken);
}

// The pieces are views into `text`, so the caller must keep that text alive while it uses them.
std::vector<std::string_view> split_code_lines(std::string_view text) {
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    // take drops empty pieces: "a\r\n\r\nb" gives take(1) = "a", then take(3) with start 3 adds
    // nothing, then the tail "b".
    const auto take = [&](std::size_t end) {
        if (end > start) {
            pieces.push_back(text.substr(start, end - start));
        }
    };
    // CR and LF are single-byte characters in GBK (never a trail byte), so a byte scan is safe.
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' || text[i] == '\n') {
            take(i);
            if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
                ++i;
            }
            start = i + 1;
        }
    }
    // Adds the text after the last break; a text ending in a break adds nothing here.
    take(text.size());
    return pieces;
}

// Only the engine's refusal maps to key_refused; every other write error becomes write_failed.
ConsoleResult from_write(const ini::WriteResult& result) {
    if (result.ok()) {
        return {};
    }
    return helpers::fail(result.error() == ini::WriteError::refused ? ConsoleError::key_refused
                                                                    : ConsoleError::write_failed);
}

}  // namespace console
