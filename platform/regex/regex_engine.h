// Regular expressions in the VBScript dialect (JavaScript-style syntax) over the platform's engine.
// Windows: the "VBScript.RegExp" COM object, texts as UTF-16 (BSTR); an Engine initialises COM
// on the thread that builds it and must be used and destroyed on that thread.
// Linux: PCRE2 (8-bit, UTF mode) on UTF-8 texts, set up to behave like the VBScript engine:
// case-insensitive and multiline by default, "\w \d \s \b" ASCII only, "." and the line anchors
// know CR and LF as line breaks (also the position between the two of a CRLF), "\uXXXX" escapes,
// "[]" matches nothing, a reference to an unset group matches the empty text.
// Search budget (both builds): one execute() or replace() may spend at most kSearchBudget steps
// in all, summed over every start position and every match of a global search. A search that
// would go past it is reported as a limit (MatchList::limited, with no match in the list:
// callers treat it as no match; replace() gives the subject back unchanged).
// - Linux: a step is one pattern item tried at one subject position, counted by PCRE2 automatic
//   callouts (auto-possessification is off, so every position a quantifier gives back is a
//   counted step). Each pcre2_match() call also keeps PCRE2's own limits (1,000,000 match calls,
//   backtracking depth 10,000, 16 MiB of heap); hitting one of them is the same limit.
// - Windows: VBScript.RegExp can neither be limited nor stopped once Execute/Replace runs, so
//   the search is bounded before it is handed to COM: search_work_bound() computes from the
//   pattern and the subject an upper bound of the steps any backtracking engine can take (see
//   there), and a search whose bound is over kSearchBudget is not run at all. The dialect stays
//   VBScript's own; the price is that some searches that would have ended quickly are refused
//   (the bound is pessimistic for long lines under several unbounded quantifiers).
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

// The total steps of one search (see above).
inline constexpr std::uint64_t kSearchBudget = 10'000'000;

// An upper bound of the steps a backtracking engine can take to run `pattern` (VBScript dialect)
// over `subject` from every start position (a global search tries each position at most once),
// saturating at about 1e300. It is linear in the subject's length to compute. The pattern is
// read item by item: a literal, "." or a class is one step and one way on; a sequence costs its
// first item's steps plus, for every way that item can end, the steps of the rest; an
// alternation sums its branches; a look-ahead is one way (it is atomic) that costs its body; a
// back-reference is one way that costs the subject's length. A quantifier over an item of one
// way ("a*", ".{2,9}", "[^x]+?", "(ab)*") gives up to r + 1 ways, r being the most iterations
// that fit in the longest run the item can take (the longest line for one unit that cannot be
// a line feed, the whole subject otherwise); over an item of p > 1 ways ("(a|b)*", "(a+)*") it
// gives up to 1 + p + p^2 + ... + p^r ways, so nested quantifiers are exponential. A pattern
// that opens with literal units pays its rest only at the positions where that opening is found
// (letters matched in any case under ignore_case, conservatively). Under Wine one unit of the
// bound took about 6 to 12 ns of VBScript.RegExp's time in the worst searches measured, so the
// budget keeps a search to about a tenth of a second there.
// Not a parser of record: an ill-formed pattern gets some bound, and the engine rejects it.
double search_work_bound(NativeView pattern, NativeView subject, bool ignore_case = true);

// True when code point `cp` has no other case form, so that an ignore-case search matches it
// only as itself: ASCII non-letters and the ranges of CJK characters, kana, bopomofo, CJK and
// general punctuation, arrows, mathematical operators, box drawing, shapes, circled and
// parenthesized numbers, and full-width punctuation and digits. False for letters and for
// anything not known to be caseless.
bool is_caseless(std::uint32_t cp);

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
