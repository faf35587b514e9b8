// The command page driven through morvex's window driver: a command added in the editor is in
// 词库.ini and in the list, and the chat engine answers it at the next chat.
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
using shop::on;
using shop::type;
using shop::u8;

constexpr const char* kClock = "2024-05-20 10:00:00";
constexpr const char* kLi = "wxid_li";
constexpr const char* kList = "超级列表框_命令_命令列表";

TEST(CommandScenario, ACommandAddedInTheEditorIsAnsweredAtTheNextChat) {
    test_support::TempFolder folder{"command_scenario"};
    test_support::ShopFiles files{folder.file("run")};
    files.users({{"lisi", "李四", "1", "100", "0"}});
    const std::vector<std::string> script = {
        shop::contacts_event({{kLi, "李四", "lisi"}}),
        R"({"menu":1})",
        click("超级按钮_卡密_保存3"),
        click("按钮_命令_新建"),
        on("tick", "时钟1", {{"count", 60}}),
        type("编辑框_命令_命令名", "营业时间"),
        on("leave", "编辑框_命令_命令名"),
        type("编辑框_命令_内容", "每天九点到五点\r\n欢迎光临"),
        click("按钮_命令_保存"),
        on("tick", "时钟1", {{"count", 60}}),
        shop::ui_event("dump", ordered_json::object()),
        shop::chat(kLi, "营业时间", "李四"),
    };
    const shop::WindowRun run =
        shop::run_window_script(folder.file("run"), folder.path(), script, kClock);

    for (const ordered_json& line : run.ui) {
        EXPECT_NE(line["ui"], "message") << line.dump();  // a new command asks nothing
    }
    EXPECT_EQ(test_support::IniText(files.path("data\\词库.ini")).value("词库", "营业时间"),
              "每天九点到五点/换行/欢迎光临");
    ASSERT_EQ(run.dumps.size(), 1u);
    const ordered_json& list = run.dumps[0]["controls"][u8(kList)];
    const int current = list["current"];
    ASSERT_GE(current, 0);
    EXPECT_EQ(list["rows"][current][0], u8("营业时间"));
    EXPECT_EQ(run.dumps[0]["controls"][u8("外形框_词库")]["left"], 759);  // slid out
    EXPECT_EQ(run.sends,
              (std::vector<shop::HostCall>{shop::text(kLi, "每天九点到五点\r\n欢迎光临")}));
}

}  // namespace
