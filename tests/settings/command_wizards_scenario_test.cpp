// The transfer wizard driven through morvex's window driver: from the home-page tile to a stored
// transfer rule, and the chat engine answering a transfer of that amount with a code of the
// chosen stock.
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
using shop::on_window;
using shop::u8;

constexpr const char* kClock = "2024-05-20 10:00:00";
constexpr const char* kLi = "wxid_li";
constexpr const char* kWizard = "转账发卡编辑";

TEST(CommandWizardsScenario, TransferWizardAddsARuleAndATransferOfItsAmountDeliversACode) {
    test_support::TempFolder folder{"command_wizards_scenario"};
    test_support::ShopFiles files{folder.file("run")};
    files.products({
        {.file = "yueka", .name = "月卡", .price = "10", .codes = {"YK-1", "YK-2"}},
        {.file = "zhouka", .name = "周卡", .price = "8", .codes = {"ZK-1", "ZK-2"}},
    });
    files.users({{"lisi", "李四", "1", "100", "0"}});
    files.lexicon({{"/无效", "不知道"}});

    const shop::WindowRun run = shop::run_window_script(
        folder.file("run"), folder.path(),
        {
            shop::contacts_event({{kLi, "李四", "lisi"}}),
            R"({"menu":1})",
            on_window("razariri", "click", "超级按钮_命令_命令说明1"),
            on_window(kWizard, "click", "超级按钮_命令_命令说明1"),  // 添加
            on_window(kWizard, "type", "编辑框1", {{"text", "5"}}),
            on_window(kWizard, "select", "组合框1", {{"item", 1}}),
            on_window(kWizard, "type", "编辑框2", {{"text", u8("周卡一张")}}),
            shop::ui_event("answers", {{"queue", {"ok"}}}),
            on_window(kWizard, "click", "超级按钮1"),
            shop::ui_event("dump", {{"window", u8(kWizard)}}),
            shop::transfer(kLi, "李四", "5.00", "T1", ""),
        },
        kClock);

    std::vector<ordered_json> messages;
    for (const ordered_json& line : run.ui) {
        if (line["ui"] == "message") {
            messages.push_back(line);
        }
    }
    EXPECT_EQ(
        messages,
        (std::vector<ordered_json>{
            {{"ui", "message"}, {"text", u8("添加成功！")}, {"buttons", "ok"}, {"answer", "ok"}}}));
    ASSERT_EQ(run.dumps.size(), 1u);
    EXPECT_EQ(run.dumps[0]["open"], false);  // the wizard closed after the save

    const test_support::IniText lexicon(files.path("data\\词库.ini"));
    EXPECT_EQ(lexicon.value("词库", "/转账-5.00"),
              std::string(R"(\z\$key\d\2\y\)") + "/换行/周卡一张");
    EXPECT_EQ(run.sends, (std::vector<shop::HostCall>{shop::text(kLi, "ZK-1\r\n周卡一张")}));
    EXPECT_EQ(test_support::IniText(files.path("key\\zhouka.ini")).value("key", "1"),
              "ZK-1<已被使用>");
}

}  // namespace
