// Windows only: VBScript.RegExp, driven directly through platform/regex, against the expected
// values of the shared table (the values the PCRE2 engine is held to on Linux), and its own
// Replace against RegexMatcher's replacement codes.
#ifdef _WIN32

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/gbk_text.h"
#include "common/regex_matcher.h"
#include "platform/regex/regex_engine.h"
#include "tests/common/regex_cases.h"

namespace {

namespace rx = platform::regex;
using regex_cases::Case;

// This gives the engine the same pattern that RegexMatcher::create builds when its quote flag is
// set.
std::string pattern_of(const Case& c) {
    return c.quote ? gbk::replace_all(c.pattern, "#引号", "\"") : c.pattern;
}

// The case flags are mapped onto the engine options; ignore_case is the inverse of case_sensitive.
// A false result means the pattern was rejected.
bool prepare(rx::Engine& engine, const Case& c) {
    rx::Options options;
    options.ignore_case = !c.case_sensitive;
    options.multiline = c.multiline;
    options.global = c.global;
    return engine.prepare(rx::from_gbk(pattern_of(c)), options);
}

class VbscriptTable : public ::testing::TestWithParam<Case> {};

TEST_P(VbscriptTable, EngineGivesTheExpectedMatches) {
    const Case& c = GetParam();
    if (const char* reason = regex_cases::skip_reason(c)) {
        GTEST_SKIP() << reason;
    }
    rx::Engine engine;
    ASSERT_TRUE(prepare(engine, c));
    // An empty optional means the engine refused the pattern, so it is compared with created.
    const std::optional<rx::MatchList> list = engine.execute(rx::from_gbk(c.subject));
    ASSERT_EQ(list.has_value(), c.created);
    if (!list) {
        return;
    }
    // The table's subjects are short, so no search may reach the work budget.
    EXPECT_FALSE(list->limited);
    ASSERT_EQ(list->matches.size(), c.matches.size());
    for (std::size_t i = 0; i < c.matches.size(); ++i) {
        const rx::Match& match = list->matches[i];
        EXPECT_EQ(rx::to_gbk(match.value), c.matches[i]) << "match " << i + 1;
        if (!c.positions.empty()) {
            // FirstIndex counts UTF-16 units: the GBK text before the match, converted.
            const auto gbk_before = c.subject.substr(0, static_cast<std::size_t>(c.positions[i]));
            // Example: "卡密如下" is 8 GBK bytes but 4 UTF-16 units, so the match at byte 8 must
            // report first_index 4.
            EXPECT_EQ(match.first_index, rx::from_gbk(gbk_before).size()) << "match " << i + 1;
        }
        if (!c.groups.empty()) {
            // Each match must carry exactly as many groups as the table lists for it, and groups
            // that did not match give empty text.
            ASSERT_EQ(match.groups.size(), c.groups[i].size());
            for (std::size_t g = 0; g < c.groups[i].size(); ++g) {
                EXPECT_EQ(rx::to_gbk(match.groups[g].value), c.groups[i][g])
                    << "match " << i + 1 << " group " << g + 1;
            }
        }
    }
}

TEST_P(VbscriptTable, EngineReplaceAgreesWithMatcherReplace) {
    const Case& c = GetParam();
    if (const char* reason = regex_cases::skip_reason(c)) {
        GTEST_SKIP() << reason;
    }
    // These replacements run against every case: group references, whole, before and after, "$$",
    // two-digit and missing groups, a lone "$" and a GBK byte pair. The case's own replacement is
    // added at the end.
    std::vector<std::string> replacements = {"<$1>",    "$&$&",    "[$`|$']", "$$1",
                                             "$12$0$9", "$99|$10", "$",       "\xAC\xF3"};
    if (c.replacement != nullptr) {
        replacements.emplace_back(c.replacement);
    }
    rx::Engine engine;
    ASSERT_TRUE(prepare(engine, c));
    helpers::RegexMatcher matcher;
    // The matcher gets the raw pattern and the quote flag, while the engine gets pattern_of's
    // result, so both must end up with the same pattern.
    ASSERT_EQ(
        matcher.create(c.pattern, c.subject, c.case_sensitive, c.multiline, c.global, c.quote),
        c.created);
    for (const std::string& replacement : replacements) {
        const std::optional<rx::NativeString> replaced =
            engine.replace(rx::from_gbk(c.subject), rx::from_gbk(replacement));
        // The engine's Replace must fail exactly when the pattern is rejected, and it must succeed
        // otherwise.
        ASSERT_EQ(replaced.has_value(), c.created) << replacement;
        if (replaced) {
            // Both results are compared as GBK text: the engine's output is converted back from
            // UTF-16.
            EXPECT_EQ(rx::to_gbk(*replaced), matcher.replace(replacement)) << replacement;
        }
        // The table's expected result is checked only for the case's own replacement, not for the
        // fixed ones.
        if (replaced && c.replacement != nullptr && replacement == c.replacement) {
            EXPECT_EQ(rx::to_gbk(*replaced), c.replaced);
        }
    }
}

// The generator names each test after its case, so a failure shows the name rather than the GBK
// bytes.
INSTANTIATE_TEST_SUITE_P(Cases, VbscriptTable, ::testing::ValuesIn(regex_cases::cases()),
                         [](const ::testing::TestParamInfo<Case>& case_info) {
                             return std::string(case_info.param.name);
                         });

// The engine can be built and used on a thread whose COM is already set up, and again after.
TEST(VbscriptEngine, WorksWhereComIsAlreadyInitialised) {
    // The outer engine is created first. The inner one is then built, used and destroyed inside
    // the block, and the outer one must still work afterwards.
    rx::Engine outer;
    {
        rx::Engine inner;
        rx::Options options;
        ASSERT_TRUE(inner.prepare(rx::from_gbk("b"), options));
        ASSERT_TRUE(inner.execute(rx::from_gbk("abc")).has_value());
    }
    rx::Options options;
    ASSERT_TRUE(outer.prepare(rx::from_gbk("(c)"), options));
    const auto list = outer.execute(rx::from_gbk("abc"));
    ASSERT_TRUE(list.has_value());
    ASSERT_EQ(list->matches.size(), 1u);
    // "(c)" matches "abc" at UTF-16 index 2.
    EXPECT_EQ(list->matches[0].first_index, 2u);
}

}  // namespace

#endif  // _WIN32
