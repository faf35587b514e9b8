// The agent-level page and the settings page driven through morvex's window driver: a level and a
// sensitive word added in the window reach the chat engine at once (the level list of a reply,
// the level prices of a product, the word replaced), opening the window writes nothing to
// Config.ini, and deleting a level renumbers the users above it.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <string>
#include <utility>
#include <vector>

#include "platform/codepage.h"
#include "tests/scenario/morvex_run.h"
#include "tests/support/shop_files.h"
#include "tests/support/temp_folder.h"

namespace {

using nlohmann::ordered_json;
using shop::click;
using shop::control;
using shop::on;
using shop::type;
using shop::u8;

constexpr const char* kClock = "2024-05-20 10:00:00";
constexpr const char* kLi = "wxid_li";
constexpr const char* kWang = "wxid_wang";

std::string answers(const std::vector<std::string>& queue) {
    return shop::ui_event("answers", {{"queue", queue}});
}
const std::string kDump = shop::ui_event("dump");

std::vector<ordered_json> lines_of(const shop::WindowRun& run, const char* kind) {
    std::vector<ordered_json> out;
    for (const ordered_json& line : run.ui) {
        if (line["ui"] == kind) {
            out.push_back(line);
        }
    }
    return out;
}

class LevelsScenario : public ::testing::Test {
  protected:
    void SetUp() override {
        files_.settings({{"密码", "pw"}, {"显示库存", "假"}, {"商品显示代理", "真"}});
        files_.levels({{"vip1", "10", "0"}, {"vip2", "9", "100"}, {"vip3", "8", "200"}});
        files_.lexicon({{"代理", "代理价格表：/换行/[$代理列表]"}});
        files_.products({{.file = "yueka", .name = "月卡", .price = "10", .codes = {"YK-1"}}});
        files_.users({{"lisi", "李四", "1", "100", "0"}, {"wang", "王五", "3", "0", "0"}});
    }

    shop::WindowRun play(const std::vector<std::string>& events) {
        std::vector<std::string> script = {
            shop::contacts_event({{kLi, "李四", "lisi"}, {kWang, "王五", "wang"}}),
            R"({"menu":1})"};
        script.insert(script.end(), events.begin(), events.end());
        return shop::run_window_script(folder_.file("run"), folder_.path(), script, kClock);
    }
    test_support::IniText ini(const std::string& relative) const {
        return test_support::IniText(files_.path(relative));
    }

    test_support::TempFolder folder_{"levels_scenario"};
    test_support::ShopFiles files_{folder_.file("run")};
};

TEST_F(LevelsScenario, ANewLevelAndASensitiveWordReachTheNextChat) {
    const shop::WindowRun run = play({
        click("超级按钮_卡密_保存4"),
        click("超级按钮_卡密_更改添加1"),
        type("编辑框1", "钻石"),
        type("编辑框2", "8"),
        type("编辑框3", "8000"),
        answers({"yes"}),
        click("超级按钮_代理_确定"),
        click("按钮_卡密_刷新1"),
        click("超级按钮_命令_插入卡密6"),
        type("编辑框_设置_敏感词", "价格"),
        type("编辑框_设置_替换为", "价钱"),
        click("按钮_设置_添加敏感词"),
        kDump,
        shop::chat(kLi, "代理", "李四"),
        shop::chat(kLi, "月卡", "李四"),
    });
    // Opening the window filled the page from Config.ini and wrote nothing there (the start-up
    // stores the product list of level 1 after the settings).
    test_support::Entries settings = ini("Config.ini").entries("设置");
    std::erase_if(settings, [](const auto& entry) { return entry.first == "商品列表"; });
    EXPECT_EQ(settings,
              (test_support::Entries{{"密码", "pw"}, {"显示库存", "假"}, {"商品显示代理", "真"}}));
    ASSERT_EQ(run.dumps.size(), 1u);
    EXPECT_EQ(control(run.dumps[0], "编辑框_设置_密码")["text"], "pw");
    EXPECT_EQ(control(run.dumps[0], "选择框_设置_显示库存")["checked"], false);
    EXPECT_EQ(control(run.dumps[0], "超级列表框_设置_代理")["rows"].size(), 4u);
    EXPECT_EQ(control(run.dumps[0], "超级列表框_设置_敏感词")["rows"],
              ordered_json::array({ordered_json::array({u8("价格"), u8("价钱")})}));

    EXPECT_EQ(lines_of(run, "message"),
              (std::vector<ordered_json>{{{"ui", "message"},
                                          {"text", u8("是否自动更改所有商品的本代理的价格？")},
                                          {"buttons", "yesno"},
                                          {"answer", "yes"}}}));
    EXPECT_EQ(ini("data\\代理.ini").value("4", "等级"), "钻石");
    EXPECT_EQ(ini("key\\yueka.ini").value("vip", "4"), "8");
    EXPECT_EQ(ini("data\\敏感词.ini").entries("敏感词"), (test_support::Entries{{"价格", "价钱"}}));

    ASSERT_EQ(run.sends.size(), 2u);
    // The level list with the new level, the sensitive word replaced.
    EXPECT_EQ(run.sends[0], shop::text(kLi,
                                       "代理价钱表：\r\n1：vip1  10折  0\r\n2：vip2  9折  100\r\n"
                                       "3：vip3  8折  200\r\n4：钻石  8折  8000\r\n"));
    // The product's level prices name the new level at its price.
    EXPECT_NE(run.sends[1].args[1].find("钻石 购价 8\r\n"), std::string::npos)
        << u8(run.sends[1].args[1]);
}

TEST_F(LevelsScenario, DeletingALevelMovesTheUsersAboveItDown) {
    const shop::WindowRun run = play({
        click("超级按钮_卡密_保存4"),
        on("select", "超级列表框_设置_代理", {{"rows", {1}}}),
        answers({"yes"}),
        click("超级按钮_卡密_删除卡密1"),
        kDump,
        shop::chat(kWang, "代理", "王五"),
    });
    EXPECT_EQ(ini("data\\代理.ini").section_names(), (std::vector<std::string>{"1", "2"}));
    EXPECT_EQ(ini("data\\代理.ini").value("2", "等级"), "vip3");
    EXPECT_EQ(ini("user\\user.ini").value("wang", "代理"), "2");
    EXPECT_EQ(ini("user\\user.ini").value("lisi", "代理"), "1");
    ASSERT_EQ(run.dumps.size(), 1u);
    EXPECT_EQ(control(run.dumps[0], "超级列表框_设置_代理")["rows"].size(), 2u);
    EXPECT_EQ(lines_of(run, "tip").back()["text"], u8("删除成功"));
    EXPECT_EQ(run.sends, (std::vector<shop::HostCall>{shop::text(
                             kWang, "代理价格表：\r\n1：vip1  10折  0\r\n2：vip3  8折  200\r\n")}));
}

}  // namespace
