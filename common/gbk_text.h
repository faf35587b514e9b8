// GBK text core. Every text inside the program is GBK bytes in a std::string. A byte of 0x81 to
// 0xFE followed by a byte of 0x40 to 0xFE forms one double-byte character; its second byte may be
// '[', '\', '|', ']' or a letter and must never be taken for one. A lead byte followed by any
// other byte (or by nothing) is a character of its own. Every find, split, replace and case
// fold on user text goes through these routines, which step over whole characters. Positions are
// byte offsets (0-based here; callers that count from 1 convert).
#pragma once
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace gbk {

inline constexpr std::size_t npos = std::string_view::npos;

// True when `byte` starts a double-byte character (0x81..0xFE).
constexpr bool is_lead_byte(unsigned char byte) {
    return byte >= 0x81 && byte <= 0xFE;
}
// Length in bytes of the character starting at `pos` (1 or 2; 1 for a lone lead byte at the end).
std::size_t char_length(std::string_view text, std::size_t pos);
// True when `pos` is the start of a character (not the second byte of a double-byte one).
bool is_char_boundary(std::string_view text, std::size_t pos);

// First occurrence of `needle` at a character boundary at or after `from`; npos when none.
// An empty needle is found at `from` (when from <= size).
std::size_t find(std::string_view text, std::string_view needle, std::size_t from = 0);
// Last occurrence that starts at a character boundary and ends at or before `end` (default: the
// text's end); npos when none.
std::size_t rfind(std::string_view text, std::string_view needle, std::size_t end = npos);
// Case-insensitive for ASCII letters only (bytes of double-byte characters compare exactly).
std::size_t find_nocase(std::string_view text, std::string_view needle, std::size_t from = 0);
bool contains(std::string_view text, std::string_view needle);
bool starts_with(std::string_view text, std::string_view prefix);

// Every non-overlapping occurrence, left to right, case-sensitive. An empty needle changes
// nothing.
std::string replace_all(std::string_view text, std::string_view needle,
                        std::string_view replacement);

// The platform's text split: an empty piece between two separators is kept, an empty last piece
// is dropped, the empty text gives no piece. An empty separator gives the text as one piece.
std::vector<std::string> split(std::string_view text, std::string_view separator);
std::string join(const std::vector<std::string>& pieces, std::string_view separator);

// ASCII-only case fold: 'A'..'Z' become 'a'..'z'; double-byte characters are kept whole.
std::string to_lower_ascii(std::string_view text);
bool equals_nocase(std::string_view a, std::string_view b);

// The longest prefix of at most `max_bytes` bytes that does not split a double-byte character.
std::string_view cut_at_char_boundary(std::string_view text, std::size_t max_bytes);

// The text without the blanks a person may type around a word: ASCII spaces, tabs and the
// full-width blank (A1 A1), at either end, taken at character boundaries (the second byte of
// a double-byte character is never taken for a blank).
std::string_view trim_typed_blanks(std::string_view text);

}  // namespace gbk
