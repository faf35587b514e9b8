#include "platform/codepage.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct Mapping {
    const char* gbk;
    std::u16string unicode;
};

// Exact two-way mappings the chat client relies on: its emoji live in the GBK user-defined
// area, and 0x80 is the euro sign of code page 936.
const Mapping kRoundTrips[] = {
    {"\xAC\xF3", u"\uE10E"},
    {"\xFA\xE4", u"\uE333"},
    {"\xAA\xF7", u"\uE056"},
    {"\xF8\xBF", u"\uE252"},
    {"\x80", u"\u20AC"},
    {"\xD6\xD0\xCE\xC4", u"\u4E2D\u6587"},  // 中文
    {"\xB1\xED\x81\x5C", u"\u8868\u4E57"},  // 表乗: the trail byte of 乗 is '\'
    {"abc 123 =[]|\\", u"abc 123 =[]|\\"},
    {"A\xD6\xD0"
     "B",
     u"A\u4E2DB"},
    {"", u""},
};

TEST(Codepage, GbkAndUtf16MapBothWaysExactly) {
    for (const auto& m : kRoundTrips) {
        SCOPED_TRACE(m.gbk);
        EXPECT_EQ(platform::gbk_to_utf16(m.gbk), m.unicode);
        EXPECT_EQ(platform::utf16_to_gbk(m.unicode), m.gbk);
    }
}

TEST(Codepage, Utf8GoesThroughTheSameMapping) {
    EXPECT_EQ(platform::gbk_to_utf8("\xAC\xF3"), "\xEE\x84\x8E");  // U+E10E
    EXPECT_EQ(platform::gbk_to_utf8("\x80"), "\xE2\x82\xAC");      // U+20AC
    EXPECT_EQ(platform::gbk_to_utf8("\xD6\xD0"
                                    "a"),
              "\xE4\xB8\xAD"
              "a");                                                // 中a
    EXPECT_EQ(platform::utf8_to_gbk("\xEE\x8C\xB3"), "\xFA\xE4");  // U+E333
    EXPECT_EQ(platform::utf8_to_gbk("\xE4\xB8\xAD\xE6\x96\x87"), "\xD6\xD0\xCE\xC4");
}

TEST(Codepage, InvalidGbkBecomesReplacementCharacter) {
    const struct {
        const char* gbk;
        std::u16string unicode;
    } cases[] = {
        {"\x81", u"\uFFFD"},  // lead byte at the end
        {"a\x81", u"a\uFFFD"},
        {"\x81 b", u"\uFFFD b"},  // a lead byte before a byte that cannot follow it
        {"\x81\x7F"
         "c",
         u"\uFFFD\x7F"
         "c"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.gbk);
        EXPECT_EQ(platform::gbk_to_utf16(c.gbk), c.unicode);
    }
}

TEST(Codepage, CharactersWithoutGbkFormBecomeQuestionMark) {
    EXPECT_EQ(platform::utf16_to_gbk(u"a\uAC00b"), "a?b");              // Hangul
    EXPECT_EQ(platform::utf16_to_gbk(u"\u00C0\u00A9"), "??");           // no look-alike (A, (c))
    EXPECT_EQ(platform::utf16_to_gbk(u"\U0001F600"), "?");              // emoji (a pair)
    EXPECT_EQ(platform::utf16_to_gbk(u"x\u0E01\u4E2D"), "x?\xD6\xD0");  // Thai, then 中
    EXPECT_EQ(platform::utf8_to_gbk("\xF0\x9F\x98\x80!"), "?!");
    const std::u16string lone_surrogates = {u'a', char16_t(0xD800), u'b', char16_t(0xDC00)};
    EXPECT_EQ(platform::utf16_to_gbk(lone_surrogates), "a?b?");
}

TEST(Codepage, BrokenUtf8BecomesQuestionMarkInGbk) {
    // U+FFFD has no GBK form, so a broken UTF-8 sequence ends up as '?'.
    EXPECT_EQ(platform::utf8_to_gbk("a\xC3"), "a?");
    EXPECT_EQ(platform::utf8_to_gbk("\xE4\xB8"
                                    "b"),
              "?b");
    EXPECT_EQ(platform::utf8_to_gbk("\xFF"
                                    "c"),
              "?c");
}

}  // namespace
