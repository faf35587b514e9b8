// The users page and the finance page driven through morvex's window driver: a balance set in the
// window for a record whose section is not its 微信号 is what the next chat "余额" shows (one that
// is no typed amount is refused), and the
// finance page over a few days of sales and transfer files (the previous sales day, the day list,
// the received mark of the next day, the home page's transfer button) and the clearing of the
// sales files, with the files checked afterwards.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <string>
#include <utility>
#include <vector>

#include "platform/codepage.h"
#include "platform/files.h"
#include "tests/scenario/morvex_run.h"
#include "tests/support/shop_files.h"
#include "tests/support/temp_folder.h"

namespace {

using nlohmann::ordered_json;
using shop::answers;
using shop::click;
using shop::control;
using shop::on;
using shop::u8;

constexpr const char* kClock = "2024-05-03 10:00:00";
constexpr const char* kLi = "wxid_li";

const std::string kDump = shop::ui_event("dump");

ordered_json row(const std::vector<std::string>& cells) {
    ordered_json out = ordered_json::array();
    for (const std::string& cell : cells) {
        out.push_back(u8(cell));
    }
    return out;
}

class UsersFinanceScenario : public ::testing::Test {
  protected:
    void SetUp() override {
        files_.settings({{"密码", "pw"}});
        files_.levels({{"vip1", "10", "0"}, {"vip2", "9", "100"}});
        files_.lexicon({{"余额", "余额：[$余额]"}});
        files_.products({{.file = "yueka", .name = "月卡", .price = "10", .codes = {"YK-1"}}});
        // The record's section is the chat's account "lisi"; its 微信号 says otherwise.
        write("user\\user.ini",
              "[lisi]\r\n昵称=李四\r\n微信号=wxid_li\r\n代理=1\r\n余额=3\r\n消费=0\r\n备注=无\r\n");
    }

    void write(const std::string& relative, const std::string& bytes) {
        ASSERT_TRUE(test_support::write_file(files_.path(relative), bytes)) << relative;
    }
    shop::WindowRun play(const std::vector<std::string>& events) {
        std::vector<std::string> script = {shop::contacts_event({{kLi, "李四", "lisi"}}),
                                           R"({"menu":1})"};
        script.insert(script.end(), events.begin(), events.end());
        return shop::run_window_script(folder_.file("run"), folder_.path(), script, kClock);
    }
    test_support::IniText ini(const std::string& relative) const {
        return test_support::IniText(files_.path(relative));
    }

    test_support::TempFolder folder_{"users_finance_scenario"};
    test_support::ShopFiles files_{folder_.file("run")};
};

// A balance typed as "1,000" is refused with its message and changes nothing (it would read back
// as 1); a typed amount is stored and is what the chat shows next.
TEST_F(UsersFinanceScenario, ABalanceSetInTheWindowIsWhatTheNextChatShows) {
    const shop::WindowRun run = play({
        shop::chat(kLi, "余额", "李四"),
        click("超级按钮_卡密_保存5"),
        on("select", "超级列表框__用户_列表", {{"rows", {0}}}),
        answers({"menu:1", "text:1,000", "ok"}),
        on("right_click", "超级列表框__用户_列表", {{"row", 0}}),
        shop::chat(kLi, "余额", "李四"),
        answers({"menu:1", "text:88.5"}),
        on("right_click", "超级列表框__用户_列表", {{"row", 0}}),
        kDump,
        shop::chat(kLi, "余额", "李四"),
    });
    std::vector<ordered_json> messages;
    for (const ordered_json& line : run.ui) {
        if (line["ui"] == "message") {
            messages.push_back(line);
        }
    }
    EXPECT_EQ(messages, (std::vector<ordered_json>{
                            {{"ui", "message"},
                             {"text", u8("金额格式错误：只能填写数字，最多两位小数（如10或10.50），"
                                         "不带单位、符号和空格")},
                             {"buttons", "ok"},
                             {"answer", "ok"}}}));
    ASSERT_EQ(run.dumps.size(), 1u);
    EXPECT_EQ(control(run.dumps[0], "超级列表框__用户_列表")["rows"],
              ordered_json::array({row({"李四", "wxid_li", "vip1", "88.5", "0", "无", "lisi"})}));
    EXPECT_EQ(ini("user\\user.ini").value("lisi", "余额"), "88.5");
    EXPECT_EQ(ini("user\\user.ini").section_names(), std::vector<std::string>{"lisi"});
    EXPECT_EQ(run.sends,
              (std::vector<shop::HostCall>{shop::text(kLi, "余额：3"), shop::text(kLi, "余额：3"),
                                           shop::text(kLi, "余额：88.5")}));
}

TEST_F(UsersFinanceScenario, FinancePageOverAFewDaysOfRecords) {
    const std::string yueka = "[yueka]\r\n数量=";
    write("financial\\20240501.db", yueka + "1\r\n价格=10\r\n");
    write("financial\\20240502.db", yueka + "2\r\n价格=20\r\n");
    write("financial\\20240503.db", yueka + "3\r\n价格=30\r\n");
    write("financial\\20240503.hj", "今日销售：3笔，合计：30元\r\n月卡：3张，30元");
    // T2 of the 2nd was confirmed after midnight: its mark is in the 3rd's file.
    write("financial\\20240502.txt",
          "[T1]\r\n金额=5\r\n已收=真\r\n[T2]\r\n微信号=wxid_li\r\n金额=7.5\r\n昵称=李四\r\n");
    write("financial\\20240503.txt", "[T2]\r\n已收=真\r\n[T3]\r\n金额=1\r\n已收=真\r\n");
    const shop::WindowRun run = play({
        kDump,
        click("超级按钮_卡密_保存6"),
        kDump,
        on("tab", "高级选择夹_财务_框架", {{"page", 1}}),
        on("select", "列表框_财务_转帐记录", {{"item", 0}}),
        kDump,
        answers({"yes"}),
        on("tab", "高级选择夹_财务_框架", {{"page", 0}}),
        click("超级按钮_财务_清空记录"),
        kDump,
    });
    ASSERT_EQ(run.dumps.size(), 4u);
    // Opening: today's file holds two received marks and no transfer left to receive.
    EXPECT_EQ(control(run.dumps[0], "超级按钮_首页_广告声明1")["text"], u8("全部已收账"));

    const ordered_json& sales = run.dumps[1];
    EXPECT_EQ(control(sales, "超级列表框_财务_销售")["rows"].size(), 6u);
    EXPECT_EQ(control(sales, "标签_财务_今日销量")["text"], "30");
    EXPECT_EQ(control(sales, "标签_财务_昨日销量")["text"], "20");  // the 2nd, not the 1st
    EXPECT_EQ(control(sales, "标签_财务_相差销量")["text"], u8("10↑"));
    EXPECT_EQ(control(sales, "标签_财务_相差盈利")["text"], u8("销量：1↑"));

    const ordered_json& transfers = run.dumps[2];
    EXPECT_EQ(control(transfers, "列表框_财务_转帐记录")["items"],
              ordered_json::array({"20240502.txt", "20240503.txt"}));
    EXPECT_EQ(control(transfers, "超级列表框_财务_转帐")["rows"],
              ordered_json::array({row({"-", "T1", "-", "-", "5", "-", "√"}),
                                   row({"-", "T2", "李四", "wxid_li", "7.5", "-", "√"})}));
    EXPECT_EQ(control(transfers, "标签_财务_转帐统计")["text"], "12.5");

    EXPECT_EQ(control(run.dumps[3], "超级列表框_财务_销售")["rows"].size(), 0u);
    for (const char* day : {"20240501.db", "20240502.db", "20240503.db"}) {
        EXPECT_FALSE(platform::path_exists(files_.path(std::string("financial\\") + day))) << day;
    }
    // The income summary of a cleared day goes with its sales file.
    EXPECT_FALSE(platform::path_exists(files_.path("financial\\20240503.hj")));
    EXPECT_TRUE(platform::path_exists(files_.path("financial\\20240502.txt")));
}

}  // namespace
