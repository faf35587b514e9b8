// Regular expressions in the VBScript dialect (JavaScript-style syntax) over the platform's engine.
// Windows: the "VBScript.RegExp" COM object, texts as UTF-16 (BSTR); an Engine initialises COM
// on the thread that builds it and must be used and destroyed on that thread.
// Linux: PCRE2 (8-bit, UTF mode) on UTF-8 texts, set up to behave like the VBScript engine:
// case-insensitive and multiline by default, "\w \d \s \b" ASCII only, "." and the line anchors
// know CR and LF as line breaks (also the position between the two of a CRLF), "\uXXXX" escapes,
// "[]" matches nothing, a reference to an unset group matches the empty text. A search runs
// under a match limit (1,000,000 steps, backtracking depth 10,000, 16 MiB): a pattern or subject
// that hits it ends the search with the matches found so far (MatchList::limited is set).
// VBScript.RegExp offers no such limit.
// Global search: every non-overlapping match left to right; after an empty match the next
// search starts one character further on.
// Offsets and lengths count native code units (UTF-16 units on Windows, UTF-8 bytes on Linux).
// Nothing here throws: failures come back as false or an empty optional.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace platform::regex {

#ifdef _WIN32
using NativeString = std::u16string;  // UTF-16
#else
using NativeString = std::string;  // UTF-8
#endif
using NativeChar = NativeString::value_type;
using NativeView = std::basic_string_view<NativeChar>;

inline constexpr std::size_t no_index = static_cast<std::size_t>(-1);

struct Options {
    bool ignore_case = true;
    bool multiline = true;  // "^" and "$" also match at line breaks
    bool global = true;     // every match, not only the first
};

struct Group {
    bool matched = false;  // false for a group that took no part in the match (value "")
    NativeString value;
    std::size_t index = no_index;  // offset in the subject when the engine tells it (Linux)
};

struct Match {
    NativeString value;
    std::size_t first_index = 0;  // offset of the match in the subject
    std::vector<Group> groups;    // one per capturing group of the pattern, group 1 first
};

struct MatchList {
    std::vector<Match> matches;
    bool limited = false;  // the match limit ended the search early
};

// GBK <-> native text (through platform/codepage.h). Invalid GBK becomes U+FFFD.
NativeString from_gbk(std::string_view gbk);
std::string to_gbk(NativeView text);

// Number of native units of the code point that starts at `pos` (1 for a stray unit).
inline std::size_t code_point_units(NativeView text, std::size_t pos) {
    if (pos >= text.size()) {
        return 1;
    }
    auto unit =
        static_cast<std::uint32_t>(static_cast<std::make_unsigned_t<NativeChar>>(text[pos]));
    std::size_t length = 1;
    if constexpr (sizeof(NativeChar) == 2) {
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            length = 2;
        }
    } else {
        if (unit >= 0xF0) {
            length = 4;
        } else if (unit >= 0xE0) {
            length = 3;
        } else if (unit >= 0xC0) {
            length = 2;
        }
    }
    return pos + length <= text.size() ? length : 1;
}

// Appends `replacement` to `out`, expanding the VBScript replacement codes for one match:
// "$$" a dollar sign, "$&" the match, "$`" the text before it, "$'" the text after it, "$n" and
// "$nn" (1..99) a group's text ("" when unmatched). Two digits are taken when they name a group,
// else one digit when it names one; any other "$" stays as written.
// `groups` holds one view per group; `subject` is the whole subject and [start, end) the match.
// Scanning units for '$' is safe in GBK, UTF-8 and UTF-16: '$' (0x24) is never part of a
// multi-unit character in any of them, so the unit after it always starts a character.
template <class Char>
void append_replacement(std::basic_string<Char>& out, std::basic_string_view<Char> replacement,
                        std::basic_string_view<Char> subject, std::size_t start, std::size_t end,
                        const std::vector<std::basic_string_view<Char>>& groups) {
    auto digit = [&](std::size_t i) -> int {
        if (i < replacement.size() && replacement[i] >= Char('0') && replacement[i] <= Char('9')) {
            return static_cast<int>(replacement[i] - Char('0'));
        }
        return -1;
    };
    const auto group_count = static_cast<int>(groups.size());
    std::size_t i = 0;
    while (i < replacement.size()) {
        const Char c = replacement[i];
        if (c != Char('$') || i + 1 >= replacement.size()) {
            out.push_back(c);
            ++i;
            continue;
        }
        const Char next = replacement[i + 1];
        if (next == Char('$')) {
            out.push_back(Char('$'));
            i += 2;
        } else if (next == Char('&')) {
            out.append(subject.substr(start, end - start));
            i += 2;
        } else if (next == Char('`')) {
            out.append(subject.substr(0, start));
            i += 2;
        } else if (next == Char('\'')) {
            out.append(subject.substr(end));
            i += 2;
        } else if (const int first = digit(i + 1); first >= 0) {
            const int second = digit(i + 2);
            const int two = second >= 0 ? first * 10 + second : -1;
            if (two >= 1 && two <= group_count) {
                out.append(groups[static_cast<std::size_t>(two - 1)]);
                i += 3;
            } else if (first >= 1 && first <= group_count) {
                out.append(groups[static_cast<std::size_t>(first - 1)]);
                i += 2;
            } else {
                out.push_back(c);
                ++i;
            }
        } else {
            out.push_back(c);
            ++i;
        }
    }
}

// One compiled pattern. Not copyable; use it on one thread.
class Engine {
  public:
    Engine();
    ~Engine();
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    // Makes the engine object (if not made yet) and sets the options and the pattern. False when
    // no engine object could be made. A pattern that the engine rejects shows up as a failed
    // execute() / replace().
    bool prepare(NativeView pattern, const Options& options);
    // The pattern last given to prepare() ("" before).
    NativeString pattern() const;
    // The matches in `subject`; empty when the pattern is rejected or the engine fails.
    std::optional<MatchList> execute(NativeView subject) const;
    // `subject` with the matches replaced by `replacement` (codes as in append_replacement);
    // empty when the pattern is rejected or the engine fails.
    std::optional<NativeString> replace(NativeView subject, NativeView replacement) const;

  private:
    struct Impl;  // the platform's engine object
    std::unique_ptr<Impl> impl_;
    NativeString pattern_;
};

}  // namespace platform::regex
