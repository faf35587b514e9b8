#include "console/console_text.h"

#include "common/gbk_text.h"
#include "common/ini_helpers.h"

namespace console {

namespace {

constexpr std::int64_t kMicroLimit = 1'000'000'000'000'000'000;  // 10^12 yuan in millionths

}  // namespace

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

std::string encode_console_value(std::string_view text) {
    return ini::escape_ini_value(normalize_line_breaks(text), 1, ini::kConsoleLineBreakToken);
}

std::string decode_console_value(std::string_view stored) {
    return ini::escape_ini_value(stored, 2, ini::kConsoleLineBreakToken);
}

std::string console_break_to_token(std::string_view text) {
    return gbk::replace_all(normalize_line_breaks(text), "\r\n", ini::kConsoleLineBreakToken);
}

std::string console_token_to_break(std::string_view stored) {
    // By whole characters, with a lead byte before the token standing alone where the text was
    // written so (a lone lead byte before a line break).
    return ini::decode_line_break_token(stored, ini::kConsoleLineBreakToken);
}

std::vector<std::string_view> split_code_lines(std::string_view text) {
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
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
    take(text.size());
    return pieces;
}

std::int64_t parse_decimal_micro(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) {
        ++i;
    }
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    std::int64_t whole = 0;
    bool digits = false;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        digits = true;
        if (whole < kMicroLimit) {
            whole = whole * 10 + (text[i] - '0');
        }
    }
    std::int64_t fraction = 0;
    if (i < text.size() && text[i] == '.') {
        ++i;
        std::int64_t scale = 100'000;
        for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
            digits = true;
            fraction += (text[i] - '0') * scale;
            scale /= 10;
        }
    }
    if (!digits) {
        return 0;
    }
    const std::int64_t limit_whole = kMicroLimit / 1'000'000;
    const std::int64_t micro = whole >= limit_whole ? kMicroLimit : whole * 1'000'000 + fraction;
    return negative ? -micro : micro;
}

std::int64_t round_micro_to_cents(std::int64_t micro) {
    const std::int64_t magnitude = micro < 0 ? -micro : micro;
    const std::int64_t cents = (magnitude + 5'000) / 10'000;
    return micro < 0 ? -cents : cents;
}

std::string format_cents(std::int64_t cents) {
    const bool negative = cents < 0;
    const std::int64_t magnitude = negative ? -cents : cents;
    std::string text = std::to_string(magnitude / 100);
    const std::int64_t fraction = magnitude % 100;
    if (fraction != 0) {
        text += '.';
        text += static_cast<char>('0' + fraction / 10);
        if (fraction % 10 != 0) {
            text += static_cast<char>('0' + fraction % 10);
        }
    }
    return negative ? "-" + text : text;
}

ConsoleResult from_write(const ini::WriteResult& result) {
    if (result.ok()) {
        return {};
    }
    return helpers::fail(result.error() == ini::WriteError::refused ? ConsoleError::key_refused
                                                                    : ConsoleError::write_failed);
}

}  // namespace console
