// What the two engines share: the GBK <-> native text conversion (UTF-8 or UTF-16, picked by the
// native string type), the pattern last given to prepare(), and the work bound of a search.
#include <algorithm>
#include <cmath>

#include "platform/codepage.h"
#include "platform/regex/regex_engine.h"

namespace platform::regex {

namespace {

// One overload serves each build; the other one is left unused.
[[maybe_unused]] void native_from_gbk(std::string_view gbk, std::string& out) {
    out = platform::gbk_to_utf8(gbk);
}
[[maybe_unused]] void native_from_gbk(std::string_view gbk, std::u16string& out) {
    out = platform::gbk_to_utf16(gbk);
}
[[maybe_unused]] std::string gbk_from_native(std::string_view text) {
    return platform::utf8_to_gbk(text);
}
[[maybe_unused]] std::string gbk_from_native(std::u16string_view text) {
    return platform::utf16_to_gbk(text);
}

}  // namespace

NativeString from_gbk(std::string_view gbk) {
    try {
        NativeString out;
        native_from_gbk(gbk, out);
        return out;
    } catch (...) {
        return {};
    }
}

std::string to_gbk(NativeView text) {
    try {
        return gbk_from_native(text);
    } catch (...) {
        return {};
    }
}

NativeString Engine::pattern() const {
    try {
        return pattern_;
    } catch (...) {
        return {};
    }
}

namespace {

constexpr double kHuge = 1e300;

double capped(double value) {
    return std::isfinite(value) ? std::min(value, kHuge) : kHuge;
}
double add(double a, double b) {
    return capped(a + b);
}
double times(double a, double b) {
    return capped(a * b);
}

// What one piece of a pattern can do from one subject position.
struct Cost {
    double ways = 1;   // the ways it can end (each runs the rest of the pattern once)
    double steps = 1;  // the steps to try every one of them
    double min_width = 0;
    bool one_unit = false;  // exactly one unit wide with one way (a literal, ".", a class)
    bool line_feed = true;  // (one_unit only) it may match a line feed
};

constexpr Cost kZeroWidth{1, 1, 0, false, false};

Cost one_unit(bool line_feed) {
    return Cost{1, 1, 1, true, line_feed};
}

// Reads a pattern of the VBScript (JavaScript) dialect and bounds its work. `reach` is the
// longest run an item that cannot match a line feed can take (the longest line), `length` the
// subject's length.
class Estimator {
  public:
    Estimator(NativeView pattern, double length, double reach)
        : pattern_(pattern), length_(length), reach_(reach) {}

    // The whole pattern (an unmatched ")" is read as a literal).
    Cost whole() {
        Cost cost = alternation();
        while (pos_ < pattern_.size()) {
            ++pos_;  // a stray ")"
            const Cost more = alternation();
            cost = sequence_of(cost, more);
        }
        return cost;
    }

    // One item and its quantifier; false at the end of the pattern or of a group.
    bool item(Cost& out) {
        if (pos_ >= pattern_.size() || at('|') || at(')')) {
            return false;
        }
        out = quantified(atom());
        return true;
    }

  private:
    bool at(char c) const {
        return pos_ < pattern_.size() && pattern_[pos_] == static_cast<NativeChar>(c);
    }
    bool is_digit(std::size_t i) const {
        return i < pattern_.size() && pattern_[i] >= NativeChar('0') &&
               pattern_[i] <= NativeChar('9');
    }

    static bool is_code_digit(NativeChar d, NativeChar kind) {
        if (kind == NativeChar('c')) {
            return (d >= NativeChar('a') && d <= NativeChar('z')) ||
                   (d >= NativeChar('A') && d <= NativeChar('Z'));
        }
        return (d >= NativeChar('0') && d <= NativeChar('9')) ||
               (d >= NativeChar('a') && d <= NativeChar('f')) ||
               (d >= NativeChar('A') && d <= NativeChar('F'));
    }

    static Cost sequence_of(const Cost& first, const Cost& rest) {
        Cost cost;
        cost.ways = times(first.ways, rest.ways);
        cost.steps = add(first.steps, times(first.ways, rest.steps));
        cost.min_width = add(first.min_width, rest.min_width);
        cost.one_unit = false;
        return cost;
    }

    Cost alternation() {
        Cost total = sequence();
        bool several = false;
        while (at('|')) {
            ++pos_;
            const Cost next = sequence();
            total.ways = add(total.ways, next.ways);
            total.steps = add(add(total.steps, next.steps), 1);
            total.min_width = std::min(total.min_width, next.min_width);
            several = true;
        }
        if (several) {
            total.one_unit = false;
        }
        return total;
    }

    Cost sequence() {
        std::vector<Cost> items;
        Cost next;
        while (item(next)) {
            items.push_back(next);
        }
        if (items.empty()) {
            return Cost{1, 1, 0, false, false};
        }
        if (items.size() == 1) {
            return items.front();
        }
        Cost rest = items.back();
        for (std::size_t i = items.size() - 1; i-- > 0;) {
            rest = sequence_of(items[i], rest);
        }
        return rest;
    }

    Cost atom() {
        const NativeChar c = pattern_[pos_++];
        if (c == NativeChar('(')) {
            bool look_ahead = false;
            if (at('?') && pos_ + 1 < pattern_.size()) {
                const NativeChar kind = pattern_[pos_ + 1];
                look_ahead = kind == NativeChar('=') || kind == NativeChar('!');
                pos_ += 2;
            }
            Cost inner = alternation();
            if (at(')')) {
                ++pos_;
            }
            if (look_ahead) {
                // Atomic and zero-width: one way on, at the price of trying its body.
                return Cost{1, add(inner.steps, 1), 0, false, false};
            }
            return inner;
        }
        if (c == NativeChar('[')) {
            return character_class();
        }
        if (c == NativeChar('.')) {
            return one_unit(false);
        }
        if (c == NativeChar('^') || c == NativeChar('$')) {
            return kZeroWidth;
        }
        if (c == NativeChar('\\')) {
            return escape();
        }
        return one_unit(c == NativeChar('\n'));
    }

    Cost escape() {
        if (pos_ >= pattern_.size()) {
            return one_unit(false);
        }
        const NativeChar c = pattern_[pos_++];
        if (c >= NativeChar('1') && c <= NativeChar('9')) {
            while (is_digit(pos_)) {
                ++pos_;
            }
            // A back-reference compares up to the whole subject, one way on.
            return Cost{1, add(length_, 1), 0, false, false};
        }
        switch (static_cast<char32_t>(c)) {
            case U'b':
            case U'B':
                return kZeroWidth;
            case U'd':
            case U'w':
            case U't':
            case U'r':
            case U'f':
            case U'v':
            case U'0':
                return one_unit(false);
            case U'u':
            case U'x':
            case U'c': {
                // A code given by number (or control letter) may be a line feed.
                std::size_t digits = c == NativeChar('u') ? 4 : c == NativeChar('x') ? 2 : 1;
                while (digits > 0 && pos_ < pattern_.size() && is_code_digit(pattern_[pos_], c)) {
                    ++pos_;
                    --digits;
                }
                return one_unit(true);
            }
            default:
                // \n, \s, \S, \D, \W and escaped literals: one unit, maybe a line feed.
                return one_unit(true);
        }
    }

    Cost character_class() {
        bool negated = false;
        if (at('^')) {
            negated = true;
            ++pos_;
        }
        bool line_feed = negated;
        // In this dialect "]" right after "[" or "[^" closes the (empty) class.
        while (pos_ < pattern_.size() && !at(']')) {
            const NativeChar c = pattern_[pos_++];
            if (c == NativeChar('\\')) {
                if (pos_ < pattern_.size()) {
                    const NativeChar e = pattern_[pos_++];
                    if (e != NativeChar('d') && e != NativeChar('w') && e != NativeChar('t') &&
                        e != NativeChar('r') && e != NativeChar(']') && e != NativeChar('[') &&
                        e != NativeChar('\\') && e != NativeChar('-') && e != NativeChar('.')) {
                        line_feed = true;  // \n, \s, \S, \W, \D, \u000A, ...
                    }
                }
            } else if (c == NativeChar('-') || c == NativeChar('\n')) {
                line_feed = true;  // a range may span a line feed
            }
        }
        if (at(']')) {
            ++pos_;
        }
        return one_unit(line_feed);
    }

    // Reads a quantifier after `item`, if any: "*", "+", "?", "{n}", "{n,}", "{n,m}", each
    // maybe followed by "?" (lazy). A "{" that opens no quantifier is a literal.
    Cost quantified(const Cost& item) {
        if (pos_ >= pattern_.size()) {
            return item;
        }
        double low = 0;
        double high = kHuge;
        const NativeChar c = pattern_[pos_];
        if (c == NativeChar('*')) {
            ++pos_;
        } else if (c == NativeChar('+')) {
            low = 1;
            ++pos_;
        } else if (c == NativeChar('?')) {
            high = 1;
            ++pos_;
        } else if (c == NativeChar('{') && is_digit(pos_ + 1)) {
            std::size_t i = pos_ + 1;
            double first = 0;
            while (is_digit(i)) {
                first = capped(first * 10 + static_cast<double>(pattern_[i] - NativeChar('0')));
                ++i;
            }
            double second = first;
            if (i < pattern_.size() && pattern_[i] == NativeChar(',')) {
                ++i;
                if (is_digit(i)) {
                    second = 0;
                    while (is_digit(i)) {
                        second = capped(second * 10 +
                                        static_cast<double>(pattern_[i] - NativeChar('0')));
                        ++i;
                    }
                } else {
                    second = kHuge;
                }
            }
            if (i >= pattern_.size() || pattern_[i] != NativeChar('}')) {
                return item;  // "{" as a literal: the next item reads it
            }
            pos_ = i + 1;
            low = first;
            high = second;
        } else {
            return item;
        }
        if (at('?')) {
            ++pos_;  // lazy: the same ways in another order
        }
        // The iterations one path can take: each consumes at least min_width units of the run
        // the item can reach; iterations of no width end the loop (one more at most).
        const double run = item.one_unit && !item.line_feed ? reach_ : length_;
        const double most = item.min_width >= 1 ? std::floor(run / item.min_width) : add(run, 1);
        const double k = std::min(high, most);
        Cost cost;
        cost.min_width = times(low, item.min_width);
        cost.one_unit = false;
        if (item.ways <= 1) {
            cost.ways = add(std::max(k - low, 0.0), 1);
            cost.steps = times(add(k, 1), add(item.steps, 1));
        } else {
            // Every sequence of up to k choices: 1 + p + ... + p^k.
            const double p = item.ways;
            const double nodes = k >= 1000 ? kHuge : capped((std::pow(p, k + 1) - 1) / (p - 1));
            cost.ways = nodes;
            cost.steps = times(nodes, add(item.steps, 1));
        }
        return cost;
    }

    NativeView pattern_;
    std::size_t pos_ = 0;
    double length_;
    double reach_;
};

std::uint32_t unit_value(NativeChar unit) {
    return static_cast<std::uint32_t>(static_cast<std::make_unsigned_t<NativeChar>>(unit));
}

std::uint32_t fold_ascii(std::uint32_t unit) {
    return unit >= 'A' && unit <= 'Z' ? unit + ('a' - 'A') : unit;
}

// True when a pattern unit `p`, as a literal, may match subject unit `s`. Under ignore-case an
// ASCII letter matches its other case; a non-ASCII unit that is not known caseless (or a part
// of a UTF-8 sequence) may match any non-ASCII unit.
bool may_match(std::uint32_t p, std::uint32_t s, bool ignore_case) {
    if (!ignore_case) {
        return p == s;
    }
    if (p < 0x80) {
        return fold_ascii(p) == fold_ascii(s) || ((p | 0x20) == 'k' && s >= 0x80) ||
               ((p | 0x20) == 's' && s >= 0x80);
    }
    if (s < 0x80) {
        return false;
    }
    if (sizeof(NativeChar) == 2 && (p < 0xD800 || p > 0xDFFF) && is_caseless(p)) {
        return p == s;
    }
    return true;
}

bool is_literal_unit(NativeChar c) {
    const std::uint32_t u = unit_value(c);
    return u >= 0x20 && u != '\\' && u != '^' && u != '$' && u != '.' && u != '|' && u != '?' &&
           u != '*' && u != '+' && u != '(' && u != ')' && u != '[' && u != ']' && u != '{' &&
           u != '}';
}

// A punctuation unit that "\\" makes literal ("\\d", "\\u" and the like are not literals).
bool is_escaped_literal(NativeChar c) {
    const std::uint32_t u = unit_value(c);
    return u >= 0x20 && u < 0x80 && !((u | 0x20) >= 'a' && (u | 0x20) <= 'z') &&
           !(u >= '0' && u <= '9');
}

bool is_quantifier(NativeView pattern, std::size_t i) {
    if (i >= pattern.size()) {
        return false;
    }
    const NativeChar c = pattern[i];
    return c == NativeChar('*') || c == NativeChar('+') || c == NativeChar('?') ||
           c == NativeChar('{');
}

}  // namespace

bool is_caseless(std::uint32_t cp) {
    if (cp < 0x80) {
        return !((cp | 0x20) >= 'a' && (cp | 0x20) <= 'z');
    }
    struct Range {
        std::uint32_t first;
        std::uint32_t last;
    };
    static constexpr Range kCaseless[] = {
        {0x00A0, 0x00A9}, {0x00AB, 0x00B4}, {0x00B6, 0x00B9}, {0x00BB, 0x00BF}, {0x00D7, 0x00D7},
        {0x00F7, 0x00F7}, {0x02B0, 0x02FF}, {0x2000, 0x206F}, {0x20A0, 0x20CF}, {0x2190, 0x245F},
        {0x2460, 0x24B5}, {0x24EA, 0x27BF}, {0x3000, 0x33FF}, {0x3400, 0x4DBF}, {0x4E00, 0x9FFF},
        {0xA000, 0xA4CF}, {0xAC00, 0xD7AF}, {0xE000, 0xF8FF}, {0xF900, 0xFAFF}, {0xFE10, 0xFE1F},
        {0xFE30, 0xFE6F}, {0xFF01, 0xFF20}, {0xFF3B, 0xFF40}, {0xFF5B, 0xFFEF}, {0xFFFD, 0xFFFD},
    };
    for (const Range& range : kCaseless) {
        if (cp >= range.first && cp <= range.last) {
            return true;
        }
    }
    return false;
}

double search_work_bound(NativeView pattern, NativeView subject, bool ignore_case) {
    try {
        const double length = static_cast<double>(subject.size());
        double reach = 0;
        double run = 0;
        for (const NativeChar unit : subject) {
            run = unit == NativeChar('\n') ? 0 : run + 1;
            reach = std::max(reach, run);
        }
        // The literal units that open the pattern ("\[" and the like count as literals), not
        // the last one when a quantifier follows it, and none when the pattern has a top-level
        // alternation.
        NativeString literal;
        std::size_t opening = 0;  // pattern units read for `literal`
        while (opening < pattern.size()) {
            std::size_t next = opening;
            NativeChar unit = pattern[opening];
            if (unit == NativeChar('\\') && opening + 1 < pattern.size() &&
                is_escaped_literal(pattern[opening + 1])) {
                unit = pattern[opening + 1];
                next += 2;
            } else if (is_literal_unit(unit)) {
                next += 1;
            } else {
                break;
            }
            if (is_quantifier(pattern, next)) {
                break;
            }
            literal.push_back(unit);
            opening = next;
        }
        {
            int depth = 0;
            bool escaped = false;
            bool in_class = false;
            for (const NativeChar c : pattern) {
                if (escaped) {
                    escaped = false;
                } else if (c == NativeChar('\\')) {
                    escaped = true;
                } else if (in_class) {
                    in_class = c != NativeChar(']');
                } else if (c == NativeChar('[')) {
                    in_class = true;
                } else if (c == NativeChar('(')) {
                    ++depth;
                } else if (c == NativeChar(')')) {
                    depth = std::max(depth - 1, 0);
                } else if (c == NativeChar('|') && depth == 0) {
                    opening = 0;
                    literal.clear();
                    break;
                }
            }
        }
        Estimator rest(pattern.substr(opening), length, reach);
        const Cost tail = rest.whole();
        if (literal.empty()) {
            return times(add(length, 1), add(tail.steps, 1));
        }
        // Every position pays the comparison of the opening; only those where it is found
        // pay the rest.
        double found = 0;
        for (std::size_t start = 0; start + literal.size() <= subject.size(); ++start) {
            std::size_t i = 0;
            while (i < literal.size() &&
                   may_match(unit_value(literal[i]), unit_value(subject[start + i]), ignore_case)) {
                ++i;
            }
            if (i == literal.size()) {
                ++found;
            }
        }
        return add(times(add(length, 1), static_cast<double>(literal.size())),
                   times(found, add(tail.steps, 1)));
    } catch (...) {
        return kHuge;
    }
}

}  // namespace platform::regex
