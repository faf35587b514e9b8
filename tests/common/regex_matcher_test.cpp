#include "common/regex_matcher.h"

#include <gtest/gtest.h>

#include <string>

#include "common/gbk_text.h"
#include "platform/regex/regex_engine.h"
#include "tests/common/regex_cases.h"

namespace {

using helpers::RegexMatcher;
using regex_cases::Case;

class RegexTable : public ::testing::TestWithParam<Case> {};

TEST_P(RegexTable, MatcherGivesTheExpectedResults) {
    const Case& c = GetParam();
    if (const char* reason = regex_cases::skip_reason(c)) {
        GTEST_SKIP() << reason;
    }
    RegexMatcher matcher;
    ASSERT_EQ(
        matcher.create(c.pattern, c.subject, c.case_sensitive, c.multiline, c.global, c.quote),
        c.created);
    ASSERT_EQ(matcher.match_count(), static_cast<int>(c.matches.size()));
    for (std::size_t i = 0; i < c.matches.size(); ++i) {
        const int index = static_cast<int>(i) + 1;
        int position = -2;
        EXPECT_EQ(matcher.match_text(index, &position), c.matches[i]) << "match " << index;
        if (!c.positions.empty()) {
            EXPECT_EQ(position, c.positions[i]) << "match " << index;
        }
        if (!c.groups.empty()) {
            ASSERT_EQ(matcher.submatch_count(), static_cast<int>(c.groups[i].size()));
            for (std::size_t g = 0; g < c.groups[i].size(); ++g) {
                EXPECT_EQ(matcher.submatch_text(index, static_cast<int>(g) + 1), c.groups[i][g])
                    << "match " << index << " group " << g + 1;
            }
        }
    }
    if (c.replacement != nullptr) {
        EXPECT_EQ(matcher.replace(c.replacement), c.replaced);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, RegexTable, ::testing::ValuesIn(regex_cases::cases()),
                         [](const ::testing::TestParamInfo<Case>& case_info) {
                             return std::string(case_info.param.name);
                         });

TEST(RegexMatcher, ReadsBeforeCreateAndOutOfRangeGiveEmptyResults) {
    RegexMatcher matcher;
    int position = 7;
    EXPECT_EQ(matcher.match_count(), 0);
    EXPECT_EQ(matcher.submatch_count(), 0);
    EXPECT_EQ(matcher.match_text(1, &position), "");
    EXPECT_EQ(position, -1);
    EXPECT_EQ(matcher.pattern(), "");
    EXPECT_EQ(matcher.replace("x"), "");

    ASSERT_TRUE(matcher.create("(\\d)(\\d)?", "1 23"));
    ASSERT_EQ(matcher.match_count(), 2);
    for (int index : {0, -1, 3, 1 << 30}) {
        position = 7;
        EXPECT_EQ(matcher.match_text(index, &position), "") << index;
        EXPECT_EQ(position, -1);
        EXPECT_EQ(matcher.submatch_text(index, 1), "") << index;
    }
    for (int group : {0, -1, 3}) {
        position = 7;
        EXPECT_EQ(matcher.submatch_text(1, group, &position), "") << group;
        EXPECT_EQ(position, -1);
    }
    // A group that took no part in the match.
    position = 7;
    EXPECT_EQ(matcher.submatch_text(1, 2, &position), "");
    EXPECT_EQ(position, -1);
}

TEST(RegexMatcher, RejectedPatternKeepsPatternAndLeavesSubjectToReplace) {
    RegexMatcher matcher;
    ASSERT_TRUE(matcher.create("a", "aaa"));
    EXPECT_EQ(matcher.match_count(), 3);

    EXPECT_FALSE(matcher.create("[a", "卡密aaa"));
    EXPECT_EQ(matcher.match_count(), 0);
    EXPECT_EQ(matcher.submatch_count(), 0);
    EXPECT_EQ(matcher.match_text(1), "");
    EXPECT_EQ(matcher.pattern(), "[a");
    // No data is lost when the pattern is bad: the subject comes back as it was.
    EXPECT_EQ(matcher.replace("b"), "卡密aaa");
}

TEST(RegexMatcher, PatternIsTheOneInUse) {
    RegexMatcher matcher;
    ASSERT_TRUE(matcher.create("src=#引号(.*?)#引号", "src=\"a\"", false, true, true, true));
    EXPECT_EQ(matcher.pattern(), "src=\"(.*?)\"");
    EXPECT_EQ(matcher.submatch_text(1, 1), "a");
    ASSERT_TRUE(matcher.create("b", "abc"));
    EXPECT_EQ(matcher.pattern(), "b");
}

TEST(RegexMatcher, PositionsAreGbkByteOffsets) {
    RegexMatcher matcher;
    ASSERT_TRUE(matcher.create("名称\\[(.*?)\\]", "商品名称[月卡]，名称[周卡]"));
    ASSERT_EQ(matcher.match_count(), 2);
    int position = -2;
    EXPECT_EQ(matcher.match_text(2, &position), "名称[周卡]");
    EXPECT_EQ(position, 16);
    EXPECT_EQ(matcher.submatch_text(1, 1, &position), "月卡");
    EXPECT_EQ(position, 9);
    EXPECT_EQ(matcher.submatch_text(2, 1, &position), "周卡");
    EXPECT_EQ(position, 21);
}

TEST(RegexMatcher, CreateAgainReplacesEarlierResults) {
    RegexMatcher matcher;
    ASSERT_TRUE(matcher.create("(a)(b)", "ab ab"));
    ASSERT_EQ(matcher.match_count(), 2);
    ASSERT_TRUE(matcher.create("c", "xyz"));
    EXPECT_EQ(matcher.match_count(), 0);
    EXPECT_EQ(matcher.submatch_count(), 0);
    EXPECT_EQ(matcher.match_text(1), "");
    EXPECT_EQ(matcher.replace("_"), "xyz");
}

TEST(RegexMatcher, CopiesAreIndependent) {
    RegexMatcher original;
    ASSERT_TRUE(original.create("(\\d+)", "卡1张2"));
    RegexMatcher copy = original;
    ASSERT_TRUE(original.create("x", "y"));
    EXPECT_EQ(copy.match_count(), 2);
    EXPECT_EQ(copy.submatch_text(2, 1), "2");
    EXPECT_EQ(copy.pattern(), "(\\d+)");
    EXPECT_EQ(copy.replace("#"), "卡#张#");
    EXPECT_EQ(original.match_count(), 0);
}

// Bytes that are not valid GBK: a lone lead byte at the end, a lead byte before a byte that
// cannot be a trail byte, and 0xFF. Text around the matches keeps its exact bytes.
TEST(RegexMatcher, InvalidGbkSubjectKeepsPositionsAndBytes) {
    const std::string subject =
        "\x81\x20"
        "b\xFF"
        "b乕b\x81";
    RegexMatcher matcher;
    ASSERT_TRUE(matcher.create("b", subject));
    ASSERT_EQ(matcher.match_count(), 3);
    int position = -2;
    matcher.match_text(1, &position);
    EXPECT_EQ(position, 2);
    matcher.match_text(2, &position);
    EXPECT_EQ(position, 4);
    matcher.match_text(3, &position);
    EXPECT_EQ(position, 7);
    EXPECT_EQ(matcher.replace("[$&]"),
              "\x81\x20"
              "[b]\xFF"
              "[b]乕[b]\x81");
}

TEST(RegexMatcher, LongSubjectWithManyMatches) {
    std::string subject;
    for (int i = 0; i < 5000; ++i) {
        subject += "卡号[$key=K" + std::to_string(i) + "]\r\n";
    }
    RegexMatcher matcher;
    ASSERT_TRUE(matcher.create("\\[\\$key=(.*?)\\]", subject));
    ASSERT_EQ(matcher.match_count(), 5000);
    int position = -2;
    EXPECT_EQ(matcher.submatch_text(5000, 1, &position), "K4999");
    EXPECT_EQ(static_cast<std::size_t>(position), gbk::find(subject, "K4999"));
    EXPECT_FALSE(matcher.limited());
}

// A pattern with nested quantifiers on a subject that almost matches backtracks exponentially;
// the search budget stops it, and a limited search has no match at all: not even the ones found
// before the limit (Linux counts the steps; Windows refuses a search whose bound is over the
// budget before it starts).
TEST(RegexMatcher, CatastrophicBacktrackingIsLimitedAndHasNoMatch) {
    const std::string hostile = std::string(30, 'a') + "b";
    RegexMatcher matcher;
    ASSERT_TRUE(matcher.create("(a+)+$", hostile));
    EXPECT_EQ(matcher.match_count(), 0);
    EXPECT_TRUE(matcher.limited());

    ASSERT_TRUE(matcher.create("(a+)+$", "aaa\n" + hostile));
    EXPECT_EQ(matcher.match_count(), 0);
    EXPECT_EQ(matcher.match_text(1), "");
    EXPECT_TRUE(matcher.limited());
    EXPECT_EQ(matcher.replace("x"), "aaa\n" + hostile);

    ASSERT_TRUE(matcher.create("(a+)+$", "aaa"));
    EXPECT_FALSE(matcher.limited());
    EXPECT_EQ(matcher.match_count(), 1);
}

// The budget is one total for the whole search. Each start position of the purchase pattern
// over "购买" x 32,000 costs little on its own (PCRE2's own match limit, which starts again at
// every position, never stops it: the search used to take about 20 s).
TEST(RegexMatcher, BudgetCountsAcrossStartPositions) {
    std::string subject;
    for (int i = 0; i < 32000; ++i) {
        subject += "购买";
    }
    RegexMatcher matcher;
    ASSERT_TRUE(matcher.create("购买[+,\\s]?(.*)数量[+,\\s]?(.*)", subject));
    EXPECT_TRUE(matcher.limited());
    EXPECT_EQ(matcher.match_count(), 0);
    EXPECT_EQ(matcher.replace("x"), subject);
}

// ... and across the matches of a global search: every match is cheap, all of them are not.
TEST(RegexMatcher, BudgetCountsAcrossMatches) {
    const std::string record = "a" + std::string(999, 'b') + "z\n";
    std::string many;
    for (int i = 0; i < 12000; ++i) {
        many += record;
    }
    RegexMatcher matcher;
    ASSERT_TRUE(matcher.create("a.*?z", many));
    EXPECT_TRUE(matcher.limited());
    EXPECT_EQ(matcher.match_count(), 0);

    std::string few;
    for (int i = 0; i < 500; ++i) {
        few += record;
    }
    ASSERT_TRUE(matcher.create("a.*?z", few));
    EXPECT_FALSE(matcher.limited());
    EXPECT_EQ(matcher.match_count(), 500);
}

// A pattern the engine rejects stays a failure, however long the subject.
TEST(RegexMatcher, RejectedPatternIsNoLimit) {
    RegexMatcher matcher;
    EXPECT_FALSE(matcher.create("((a+)+$", std::string(100000, 'a')));
    EXPECT_FALSE(matcher.limited());
}

// The bound that decides on Windows whether VBScript.RegExp may run a search (computed the same
// in both builds): exponential for nested quantifiers, small for the program's tag patterns over
// replies of many short lines, growing with the line for a lazy ".*?".
TEST(SearchWorkBound, TellsHostileFromOrdinarySearches) {
    namespace rx = platform::regex;
    const auto bound = [](const std::string& pattern, const std::string& subject) {
        return rx::search_work_bound(rx::from_gbk(pattern), rx::from_gbk(subject));
    };
    const auto budget = static_cast<double>(rx::kSearchBudget);
    EXPECT_GT(bound("(a+)+$", std::string(30, 'a') + "b"), budget);
    EXPECT_GT(bound("(a|aa)*c", std::string(60, 'a')), budget);
    EXPECT_LT(bound("(a+)+$", "aaa"), budget);

    std::string reply;
    for (int i = 0; i < 5000; ++i) {
        reply += "卡号[$key=K" + std::to_string(i) + "]\r\n";
    }
    EXPECT_LT(bound("\\[\\$key=(.*?)\\]", reply), budget / 10);
    EXPECT_LT(bound("\\[\\$(key|sec|rmb)=(.*?)\\]", reply), budget);
    EXPECT_LT(bound("(\\d+)", reply), budget);

    // One line of 100,000 units: the lazy ".*?" may run the whole line from every "[$key=".
    const std::string line(100000, 'x');
    EXPECT_LT(bound("\\[\\$key=(.*?)\\]", line), budget);  // no "[$key=" to start from
    EXPECT_GT(bound(".*?y", line), budget);
    // Every bound is at least the subject's length: each position is tried.
    EXPECT_GE(bound("x", line), 100000.0);
    // The purchase patterns over "购买" x 32,000 (the regex path of keywords that are no plain
    // text) are refused on Windows, as PCRE2 stops them on Linux.
    std::string repeated;
    for (int i = 0; i < 32000; ++i) {
        repeated += "购买";
    }
    EXPECT_GT(bound("购买[+,\\s]?(.*)数量[+,\\s]?(.*)", repeated), budget);
}

TEST(SearchWorkBound, CaselessCodePoints) {
    namespace rx = platform::regex;
    for (std::uint32_t cp : {0x31u, 0x2Bu, 0x4E2Du, 0x3001u, 0xFF0Cu, 0xFF11u, 0x2460u, 0xE000u}) {
        EXPECT_TRUE(rx::is_caseless(cp)) << std::hex << cp;
    }
    for (std::uint32_t cp : {0x41u, 0x7Au, 0xFF21u, 0xFF41u, 0x3B1u, 0x414u, 0x101u, 0x2160u,
                             0x2170u, 0x212Au, 0xB5u, 0x24B6u, 0x10400u}) {
        EXPECT_FALSE(rx::is_caseless(cp)) << std::hex << cp;
    }
}

}  // namespace
