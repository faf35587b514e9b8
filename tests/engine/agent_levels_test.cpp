// Agent levels: the default file, the level count, discounts, the level a recharge reaches,
// buying a level with money values, and the level list text.
#include "plugin/engine/stores/agent_levels.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "common/ini_file.h"
#include "platform/files.h"
#include "plugin/engine/core/data_paths.h"
#include "plugin/engine/stores/accounts.h"
#include "tests/support/shop_fixture.h"

namespace {

// A fresh run directory with the default 代理.ini.
class AgentLevelsTest : public test_support::ShopTest {
  protected:
    // The base fixture's setup runs first, and ASSERT_NO_FATAL_FAILURE stops here if it failed.
    // Each test then starts from the default levels text, so a test that rewrites the file does
    // not affect the next one.
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(ShopTest::SetUp());
        write_levels(engine::default_levels_ini());
    }

    // Replaces the whole levels file with exactly these bytes. Tests use it to build malformed or
    // extra sections.
    static void write_levels(std::string_view text) { put(engine::levels_ini(), text); }

    // An ASSERT inside a void helper returns only from the helper. The calling test goes on, but
    // the failure is still recorded.
    static void make_user(const char* account, const char* level, const char* balance) {
        ASSERT_TRUE(engine::create_user("nick", account, level, balance, "0", "无"));
    }
};

TEST_F(AgentLevelsTest, DefaultFileHasSixLevels) {
    // Pins the default text's length, so any change to the shipped defaults shows up here. The
    // remaining checks read the level count, a name and a quota from that same text.
    EXPECT_EQ(engine::default_levels_ini().size(), 211u);
    EXPECT_EQ(engine::count_levels(), 6);
    EXPECT_EQ(engine::read_level_value("6", "等级"), "vip6");
    EXPECT_EQ(engine::read_level_quota("4"), 1000);
    EXPECT_TRUE(engine::level_exists("1"));
    EXPECT_FALSE(engine::level_exists("7"));
    // An empty level name matches no section, even though the default file has sections 1 to 6.
    EXPECT_FALSE(engine::level_exists(""));
}

TEST_F(AgentLevelsTest, CountIsTheNumberOfSectionLines) {
    // A product list holding "[" and "]" is stored in every level's 商品 value.
    for (int level = 1; level <= 6; ++level) {
        ASSERT_TRUE(
            engine::write_level_value(std::to_string(level), "商品", "1：[新品]月卡\r\n[2]年卡"));
    }
    // Each 商品 value holds "[新品]" and a line break followed by "[2]", yet the count stays 6. So the
    // stored form never puts that "[2]" at the start of a line, while the read below gives back
    // the original line break.
    EXPECT_EQ(engine::count_levels(), 6);
    EXPECT_EQ(engine::read_level_value("3", "商品"), "1：[新品]月卡\r\n[2]年卡");
    // With a third argument of "x", the result is still the stored value, because the key holds
    // one.
    EXPECT_EQ(engine::read_level_value("3", "商品", "x"), "1：[新品]月卡\r\n[2]年卡");

    using namespace std::string_literals;
    // Each text becomes the whole levels file, and `expected` is the number of section lines
    // count_levels must find in it.
    const struct {
        std::string text;
        int expected;
    } cases[] = {
        {"[1]\r\n等级=a\r\n[2]\n等级=b\n"s, 2},  // LF-only lines count too
        {" [1]\r\n等级=a\r\n"s, 0},              // a line must begin with "["
        {"[1\r\n等级=a\r\n"s, 0},                // and hold a "]"
        {"[\xC0\x5D\r\n"s, 0},                   // ']' as a second byte is no "]"
        {"[1]\r\n[2]\0[3]\r\n"s, 2},             // a NUL byte ends the text
        {""s, 0},
    };
    for (const auto& c : cases) {
        write_levels(c.text);
        // Streaming the text names the failing case in the test output.
        EXPECT_EQ(engine::count_levels(), c.expected) << c.text;
    }
    platform::remove_file(engine::levels_ini());
    // After the file is deleted, clear_cache drops any copy the ini layer still holds, so the
    // count below looks at the file system, where there is now no file, and gives 0.
    ini::clear_cache();
    EXPECT_EQ(engine::count_levels(), 0);
}

TEST_F(AgentLevelsTest, DiscountFactors) {
    // Appends a seventh section that has a name but no 折扣 key.
    write_levels(std::string(engine::default_levels_ini()) + "[7]\r\n等级=vip7\r\n");
    ASSERT_TRUE(engine::write_level_value("2", "折扣", "8.5"));
    ASSERT_TRUE(engine::write_level_value("3", "折扣", "7.55"));
    // 折扣 is a tenths figure. "8.5" gives a factor of 0.85 and 85 hundredths, while "7.55" gives
    // 0.755, which is 75.5 hundredths and becomes 76 after rounding.
    EXPECT_DOUBLE_EQ(engine::discount_factor("2"), 0.85);
    EXPECT_EQ(engine::discount_hundredths("2"), 85);
    EXPECT_EQ(engine::discount_hundredths("3"), 76);      // 0.755 rounds half away from zero
    EXPECT_DOUBLE_EQ(engine::discount_factor("7"), 1.0);  // no 折扣
    EXPECT_DOUBLE_EQ(engine::level_price_factor("1"), 1.0);
}

// The result is the highest level whose quota the total strictly exceeds, and it never falls below
// the current level. With quotas of 0, 100, 500, 1000, 2000 and 5000, a total of 1000 from level 2
// exceeds 500 but not 1000, so it gives "3". A total of 150 from level 4 would reach only 2, so
// "4" stays. A current value of "abc" or " 2" still lets the total decide.
TEST_F(AgentLevelsTest, RechargeTotalReachesTheHighestExceededQuota) {
    const struct {
        const char* total;
        const char* current;
        const char* expected;
    } cases[] = {
        {"100", "1", "1"},     {"100.01", "1", "2"}, {"4999.99", "1", "5"}, {"5000.5", "1", "6"},
        {"150", "4", "4"},     {"0", "", ""},        {"0.01", "", "1"},     {"1000", "2", "3"},
        {"99999", "abc", "6"}, {"600", " 2", "3"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(engine::level_for_total(engine::parse_money(c.total), c.current), c.expected)
            << c.total << " from \"" << c.current << '"';
    }
}

TEST_F(AgentLevelsTest, QuotasAreMoneyValues) {
    ASSERT_TRUE(engine::write_level_value("2", "额度", "100.50"));
    // The quota "100.50" is compared as 10050 cents: exactly 10050 does not exceed it, but 10051
    // does.
    EXPECT_EQ(engine::level_for_total(10050, "1"), "1");
    EXPECT_EQ(engine::level_for_total(10051, "1"), "2");
    // read_level_quota gives only the whole part (100), while read_level_quota_cents keeps the
    // fraction.
    EXPECT_EQ(engine::read_level_quota("2"), 100);
    EXPECT_EQ(engine::read_level_quota_cents("2"), 10050);

    platform::remove_file(engine::levels_ini());
    ini::clear_cache();
    // Without the file there are no quotas to exceed, so even a very large total stays at the
    // current level.
    EXPECT_EQ(engine::level_for_total(1000000, "1"), "1");  // no file, no level
}

TEST_F(AgentLevelsTest, BuyingALevelChargesItsQuota) {
    make_user("u", "1", "500");
    // A balance of 500 exactly covers level 3's quota of 500. The reply lists the new level, the
    // amount spent and the balance left, and the two reads below confirm both values were written.
    EXPECT_EQ(engine::buy_level_upgrade("u", "3"),
              "代理升级成功\r\n代理：3\r\n花费：500\r\n余额：0");
    EXPECT_EQ(engine::read_user_value("u", "代理"), "3");
    EXPECT_EQ(engine::read_user_value("u", "余额"), "0");
}

TEST_F(AgentLevelsTest, BuyingALevelIsRefusedInOrder) {
    make_user("poor", "1", "499.99");
    make_user("high", "4", "10000");
    make_user("same", "2", "10000");
    const struct {
        const char* account;
        const char* level;
        const char* reply;
    } cases[] = {
        {"poor", "3", engine::kLevelNoMoneyReply},  {"poor", "9", engine::kLevelNotFoundReply},
        {"high", "3", engine::kLevelLowerReply},    {"same", "2", engine::kLevelSameReply},
        {"high", "7", engine::kLevelNotFoundReply},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(engine::buy_level_upgrade(c.account, c.level), c.reply)
            << c.account << " -> " << c.level;
    }
    // A refused purchase leaves the balance and the level as they were.
    EXPECT_EQ(engine::read_user_value("poor", "余额"), "499.99");
    EXPECT_EQ(engine::read_user_value("high", "代理"), "4");
    EXPECT_EQ(engine::read_user_value("same", "余额"), "10000");
}

TEST_F(AgentLevelsTest, BuyingComparesTheBalanceWithTheWholeQuota) {
    // With a quota of 100.5 a balance of 100.2 passes a test on the whole part (100) and would
    // end negative; the money value refuses it.
    ASSERT_TRUE(engine::write_level_value("2", "额度", "100.5"));
    make_user("a", "1", "100.2");
    EXPECT_EQ(engine::buy_level_upgrade("a", "2"), engine::kLevelNoMoneyReply);
    EXPECT_EQ(engine::read_user_value("a", "余额"), "100.2");
    make_user("b", "1", "100.5");  // exactly covers it
    EXPECT_EQ(engine::buy_level_upgrade("b", "2"),
              "代理升级成功\r\n代理：2\r\n花费：100.5\r\n余额：0");
}

TEST_F(AgentLevelsTest, ListTextHasOneLinePerSection) {
    // The list text changes only when build_agent_list_text runs, so every change to the file
    // below is followed by a build before the text is read.
    engine::build_agent_list_text();
    EXPECT_EQ(*engine::agent_list_text(),
              "1：vip1  10折  0\r\n2：vip2  10折  100\r\n3：vip3  10折  500\r\n"
              "4：vip4  10折  1000\r\n5：vip5  10折  2000\r\n6：vip6  10折  5000\r\n");

    write_levels("[1]\r\n等级=a\r\n[x]\r\n折扣=8\r\n");
    engine::build_agent_list_text();
    // Lines are numbered by section position, not by section name, so "[x]" becomes 2. A missing
    // 等级 shows 无, a missing 折扣 shows 10折, and a missing quota shows 0.
    EXPECT_EQ(*engine::agent_list_text(), "1：a  10折  0\r\n2：无  8折  0\r\n");

    platform::remove_file(engine::levels_ini());
    ini::clear_cache();
    engine::build_agent_list_text();
    // With no levels file, the built list is empty.
    EXPECT_EQ(*engine::agent_list_text(), "");
}

}  // namespace
