// GBK text core: searches, splits and case folds never match inside a double-byte character.
// Fixtures use real GBK characters whose second byte is an ASCII character:
//   乗 81 5C ('\')   乕 81 5B ('[')   亅 81 7C ('|')   乚 81 5D (']')
//   丄 81 41 ('A')   乤 81 61 ('a')   中 D6 D0
#include "common/gbk_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace std::string_literals;

// Every other test writes its fixtures as GBK literals, so this one fails first when the source is
// not compiled with a GBK execution character set.
TEST(GbkText, FixturesCompileToTheirGbkBytes) {
    EXPECT_EQ(std::string("乗"), "\x81\x5c"s);
    EXPECT_EQ(std::string("乕"), "\x81\x5b"s);
    EXPECT_EQ(std::string("亅"), "\x81\x7c"s);
    EXPECT_EQ(std::string("乚"), "\x81\x5d"s);
    EXPECT_EQ(std::string("丄"), "\x81\x41"s);
    EXPECT_EQ(std::string("乤"), "\x81\x61"s);
    EXPECT_EQ(std::string("中"), "\xd6\xd0"s);
}

// char_length is 0 past the end, 1 for a single-byte character, and 2 only when a lead byte is
// followed by a byte in the second-byte range. The cases pin the edges: 0x3D is refused, 0x40 and
// 0xFE are taken, 0xFF is refused, and leads 0x80 and 0xFF stand alone.
TEST(GbkText, CharLengthStepsOverWholeCharacters) {
    struct Case {
        std::string text;
        std::size_t pos;
        std::size_t expected;
    };
    const std::vector<Case> cases = {
        {"a", 0, 1},        {"中", 0, 2},
        {"乗", 0, 2},       {"\x81", 0, 1},      // lone lead byte at the end
        {"\x81\r\n", 0, 1},                      // a control character is no second byte
        {"\x81=", 0, 1},                         // '=' (0x3D) is no second byte
        {"\x81\x40", 0, 2},                      // 0x40 is the lowest second byte
        {"\x81\xfe", 0, 2},                      // 0xFE the highest
        {"\x81\xff", 0, 1}, {"\x80\x41", 0, 1},  // 0x80 is a single-byte character
        {"\xff\x41", 0, 1}, {"ab", 2, 0},        // past the end
    };
    for (const Case& c : cases) {
        EXPECT_EQ(gbk::char_length(c.text, c.pos), c.expected)
            << testing::PrintToString(c.text) << " at " << c.pos;
    }
}

TEST(GbkText, CharBoundaries) {
    // Position 2 falls inside 乗 and 5 inside 中. Position 3 is the real backslash, and size() (6)
    // is still a boundary.
    const std::string text = "a乗\\中";  // 61 | 81 5C | 5C | D6 D0
    const std::vector<bool> expected = {true, true, false, true, true, false, true};
    for (std::size_t pos = 0; pos < expected.size(); ++pos) {
        EXPECT_EQ(gbk::is_char_boundary(text, pos), expected[pos]) << pos;
    }
    // One past size() is no boundary.
    EXPECT_FALSE(gbk::is_char_boundary(text, 7));
    // A run of lead bytes: the pairing starts from the left.
    const std::string run = "\x81\x81\x81\x81\x81";
    // Pairing from the left gives 81 81 | 81 81 | 81, so even positions are boundaries. Looking
    // only at the byte before a position would call 3 a boundary.
    EXPECT_TRUE(gbk::is_char_boundary(run, 2));
    EXPECT_FALSE(gbk::is_char_boundary(run, 3));
    EXPECT_TRUE(gbk::is_char_boundary(run, 4));
}

TEST(GbkText, FindNeverMatchesInsideADoubleByteCharacter) {
    struct Case {
        std::string text;
        std::string needle;
        std::size_t from;
        std::size_t expected;
    };
    // A hit counts only if it starts and ends on character boundaries at or after `from`. An empty
    // needle returns `from` while from <= size(), and npos beyond. A needle that is a lone lead
    // byte matches only where that byte stands alone: D6 at 2 in "中\xd6", never the first byte of
    // 中.
    const std::vector<Case> cases = {
        {"乗x\\", "\\", 0, 3},
        {"乕[", "[", 0, 2},
        {"亅|", "|", 0, 2},
        {"乚]", "]", 0, 2},
        {"丄A", "A", 0, 2},
        {"乤a", "a", 0, 2},
        {"乗乗", "\\", 0, gbk::npos},
        {"\x81=x", "=", 0, 1},  // lone lead byte before '='
        {"乗\\", "\\", 1, 2},   // `from` inside a character
        {"ab\\\\", "\\", 3, 3},
        {"中", "\xd6", 0, gbk::npos},  // a needle ending in a lead byte
        {"中\xd6", "\xd6", 0, 2},
        {"[a][b]", "[b]", 0, 3},
        {"ab", "", 1, 1},
        {"ab", "", 2, 2},
        {"ab", "", 3, gbk::npos},
        {"ab", "b", 5, gbk::npos},
        {"", "a", 0, gbk::npos},
        {"\x81\x81\x81[", "[", 0, gbk::npos},  // 81 81 | 81 5B: the '[' is a second byte
        {"\x81\x81[", "[", 0, 2},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(gbk::find(c.text, c.needle, c.from), c.expected)
            << testing::PrintToString(c.text) << " / " << testing::PrintToString(c.needle);
    }
}

TEST(GbkText, FindSkipsFalseCandidatesAndKeepsSearching) {
    // Every byte-wise hit but the last is a second byte.
    EXPECT_EQ(gbk::find("乗乗乗\\", "\\"), 6u);
    // contains keeps searching past false hits the same way find does.
    EXPECT_TRUE(gbk::contains("乗乗[", "["));
    EXPECT_FALSE(gbk::contains("乕乕", "["));
}

TEST(GbkText, RfindFindsTheLastWholeCharacterMatch) {
    struct Case {
        std::string text;
        std::string needle;
        std::size_t end;
        std::size_t expected;
    };
    // `end` bounds the end of the match. In "a\r\nb\r\nc" the second CRLF spans 4..6, so end 5
    // finds the first at 1 and end 6 finds the one at 4.
    const std::vector<Case> cases = {
        {"a\r\nb\r\nc", "\r\n", gbk::npos, 4}, {"a\r\nb\r\nc", "\r\n", 5, 1},
        {"a\r\nb\r\nc", "\r\n", 6, 4},         {"\\乗", "\\", gbk::npos, 0},
        {"乗乗", "\\", gbk::npos, gbk::npos},  {"abc", "x", gbk::npos, gbk::npos},
        {"中", "\xd6", gbk::npos, gbk::npos},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(gbk::rfind(c.text, c.needle, c.end), c.expected)
            << testing::PrintToString(c.text) << " / " << testing::PrintToString(c.needle);
    }
}

TEST(GbkText, CaseInsensitiveSearchFoldsOnlySingleByteLetters) {
    // Only letters that stand as single-byte characters are folded.
    EXPECT_EQ(gbk::find_nocase("xABC", "bc"), 2u);
    EXPECT_EQ(gbk::find_nocase("x丄A", "丄a"), 1u);
    // The second bytes 0x61 and 0x41 of these characters compare exactly, so they never match.
    EXPECT_EQ(gbk::find_nocase("乤", "丄"), gbk::npos);  // 81 61 vs 81 41
    EXPECT_EQ(gbk::find_nocase("丄", "a"), gbk::npos);
    // `from` 1 skips the hit at 0.
    EXPECT_EQ(gbk::find_nocase("aXa", "A", 1), 2u);

    EXPECT_TRUE(gbk::equals_nocase("Config", "cONFIG"));
    EXPECT_TRUE(gbk::equals_nocase("用户A", "用户a"));
    EXPECT_FALSE(gbk::equals_nocase("丄", "乤"));
    EXPECT_FALSE(gbk::equals_nocase("a", "ab"));
    // The literals are split because "\x81a" would read as one hex escape, \x81a. The pair 81 61
    // is one character whose second byte is not folded, so the two strings differ.
    EXPECT_FALSE(
        gbk::equals_nocase("\x81"
                           "a",
                           "\x81"
                           "A"));  // one double-byte character

    // 丄 keeps its 0x41 second byte, and a lone lead byte at the end passes through unchanged.
    EXPECT_EQ(gbk::to_lower_ascii("丄AbC中Z"), "丄abc中z");
    EXPECT_EQ(gbk::to_lower_ascii("\x81"), "\x81");
}

TEST(GbkText, StartsWithNeedsAWholeCharacterPrefix) {
    EXPECT_TRUE(gbk::starts_with("[a]", "["));
    EXPECT_TRUE(gbk::starts_with("中文", "中"));
    EXPECT_TRUE(gbk::starts_with("abc", ""));
    // The prefix D6 ends inside 中, so it does not count.
    EXPECT_FALSE(gbk::starts_with("中", "\xd6"));
    EXPECT_FALSE(gbk::starts_with("a", "ab"));
}

TEST(GbkText, ReplaceAllIsLeftToRightAndNonOverlapping) {
    struct Case {
        std::string text;
        std::string needle;
        std::string replacement;
        std::string expected;
    };
    // The scan runs left to right and resumes after each replacement: "aaa" becomes "ba". The
    // inserted text is not searched again. In the last case the first backslash is 乗's second
    // byte, so "\\z\\" never matches.
    const std::vector<Case> cases = {
        {"a\\b\\", "\\", "/", "a/b/"},
        {"乗\\", "\\", "/", "乗/"},
        {"乕[乚]", "[", "\\z\\", "乕\\z\\乚]"},
        {"aaa", "aa", "b", "ba"},
        {"abc", "", "x", "abc"},
        {"", "a", "b", ""},
        {"x=y=z", "=", "", "xyz"},
        {"\\z\\", "\\z\\", "[", "["},
        {"乗z\\", "\\z\\", "[", "乗z\\"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(gbk::replace_all(c.text, c.needle, c.replacement), c.expected)
            << testing::PrintToString(c.text);
    }
}

TEST(GbkText, SplitKeepsInnerEmptyPiecesAndDropsAnEmptyLastOne) {
    using Pieces = std::vector<std::string>;
    struct Case {
        std::string text;
        std::string separator;
        Pieces expected;
    };
    // Empty text gives no pieces. Only one empty last piece is dropped, so "|" gives {""} and "||"
    // gives {"", ""}. An empty separator returns the text whole.
    const std::vector<Case> cases = {
        {"a|b", "|", {"a", "b"}},
        {"a||b", "|", {"a", "", "b"}},
        {"a|b|", "|", {"a", "b"}},
        {"|a", "|", {"", "a"}},
        {"|", "|", {""}},
        {"||", "|", {"", ""}},
        {"", "|", {}},
        {"abc", "", {"abc"}},
        {"亅|x", "|", {"亅", "x"}},
        {"a\r\nb\r\n", "\r\n", {"a", "b"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(gbk::split(c.text, c.separator), c.expected) << testing::PrintToString(c.text);
    }
    // join puts the separator only between pieces, giving back what split took apart.
    EXPECT_EQ(gbk::join({"a", "", "b"}, "|"), "a||b");
    EXPECT_EQ(gbk::join({}, "|"), "");
}

TEST(GbkText, CutNeverSplitsACharacter) {
    struct Case {
        std::string text;
        std::size_t max;
        std::string expected;
    };
    // The result is the longest prefix of at most `max` bytes that ends on a boundary. With four
    // 0x81 bytes the pairs cover 0..1 and 2..3, so max 3 keeps 2 bytes. In 81 0D 81 0D the 0x0D
    // bytes pair with nothing, so 3 is already a boundary.
    const std::vector<Case> cases = {
        {"中文", 3, "中"},
        {"中文", 4, "中文"},
        {"a中", 2, "a"},
        {"abc", 10, "abc"},
        {"abc", 0, ""},
        {"\x81\x81\x81\x81", 3, "\x81\x81"},
        {"\x81\x0d\x81\x0d", 3, "\x81\x0d\x81"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(gbk::cut_at_char_boundary(c.text, c.max), c.expected)
            << testing::PrintToString(c.text) << " max " << c.max;
    }
}

TEST(GbkText, TypedBlanksAreTrimmedAtCharacterBoundaries) {
    // The blanks removed at either end are space, tab and this two-byte pair, and each only when
    // it starts on a character boundary.
    const std::string wide = "\xA1\xA1";  // the full-width blank
    const struct {
        std::string text;
        std::string expected;
    } cases[] = {
        {" \t关键词\t ", "关键词"},
        {wide + "关键词" + wide + " ", "关键词"},
        {"a b", "a b"},
        {" " + wide + "\t", ""},
        {"", ""},
        // 啊 is B0 A1: its second byte and the next A1 are no full-width blank.
        {"\xB0\xA1\xA1", "\xB0\xA1\xA1"},
        {"\xB0\xA1" + wide, "\xB0\xA1"},
        {"\r\nx\r\n", "\r\nx\r\n"},  // line breaks are not typed blanks
    };
    for (const auto& c : cases) {
        EXPECT_EQ(gbk::trim_typed_blanks(c.text), c.expected) << testing::PrintToString(c.text);
    }
}

}  // namespace
