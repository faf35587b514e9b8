// The command page driven through morvex's window driver: a command added in the editor is in
// 词库.ini and in the list, and the chat engine answers it at the next chat; a keyword typed with
// blanks around it is stored without them and deleted from the list; a reply too long for the
// lexicon is refused with the limit and 词库.ini keeps its bytes.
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
using shop::click;
using shop::on;
using shop::type;
using shop::u8;

// Clock text handed to every run of the window script.
constexpr const char* kClock = "2024-05-20 10:00:00";
constexpr const char* kLi = "wxid_li";
constexpr const char* kList = "超级列表框_命令_命令列表";

// Drives the window through the whole flow: the editor is opened, a command typed and saved, the
// window dumped, and then a chat with the keyword gets the new reply.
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

    // Any message line in the ui log would mean a question or refusal was shown during the save.
    for (const ordered_json& line : run.ui) {
        EXPECT_NE(line["ui"], "message") << line.dump();  // a new command asks nothing
    }
    // The CRLF typed in the reply is stored as "/换行/" and sent back as CRLF in the chat answer.
    EXPECT_EQ(test_support::IniText(files.path("data\\词库.ini")).value("词库", "营业时间"),
              "每天九点到五点/换行/欢迎光临");
    ASSERT_EQ(run.dumps.size(), 1u);
    // Dump keys are in the form u8 gives, so the control name is converted before the lookup.
    const ordered_json& list = run.dumps[0]["controls"][u8(kList)];
    const int current = list["current"];
    ASSERT_GE(current, 0);
    EXPECT_EQ(list["rows"][current][0], u8("营业时间"));
    // The panel's left edge after the tick shows the editor slid out once the save finished.
    EXPECT_EQ(run.dumps[0]["controls"][u8("外形框_词库")]["left"], 759);  // slid out
    EXPECT_EQ(run.sends,
              (std::vector<shop::HostCall>{shop::text(kLi, "每天九点到五点\r\n欢迎光临")}));
}

// Shared script prefix: contacts, the menu, the 保存3 click, 新建 and a tick, leaving the editor open
// and empty.
const std::vector<std::string> kOpenEditor = {
    shop::contacts_event({{kLi, "李四", "lisi"}}),
    R"({"menu":1})",
    click("超级按钮_卡密_保存3"),
    click("按钮_命令_新建"),
    on("tick", "时钟1", {{"count", 60}}),
};

// Takes the prefix by value so each test appends its own steps without changing kOpenEditor.
std::vector<std::string> with(std::vector<std::string> script, std::vector<std::string> more) {
    script.insert(script.end(), more.begin(), more.end());
    return script;
}

TEST(CommandScenario, AKeywordTypedWithBlanksIsStoredWithoutThemAndDeletedFromTheList) {
    test_support::TempFolder folder{"command_scenario_blanks"};
    test_support::ShopFiles files{folder.file("run")};
    files.users({{"lisi", "李四", "1", "100", "0"}});
    // A small lexicon of its own, so the file after the delete can be compared key by key with the
    // start.
    files.lexicon({{"/无效", "不知道"}, {"/首次", "请先绑定"}, {"你好", "您好"}});
    const std::vector<std::string> script =
        with(kOpenEditor,
             {
                 type("编辑框_命令_命令名", "\xA1\xA1营业时间 "),  // a full-width blank before
                 on("leave", "编辑框_命令_命令名"),
                 type("编辑框_命令_内容", "九点开门"),
                 click("按钮_命令_保存"),
                 on("tick", "时钟1", {{"count", 60}}),
                 shop::chat(kLi, "营业时间", "李四"),
                 click("按钮_命令_删除"),  // the saved command's row is the current one
                 shop::chat(kLi, "营业时间", "李四"),
             });
    const shop::WindowRun run =
        shop::run_window_script(folder.file("run"), folder.path(), script, kClock);
    for (const ordered_json& line : run.ui) {
        EXPECT_NE(line["ui"], "message") << line.dump();
    }
    EXPECT_EQ(run.sends, (std::vector<shop::HostCall>{shop::text(kLi, "九点开门"),
                                                      shop::text(kLi, "不知道")}));
    // After the delete the lexicon holds exactly the starting entries, none with blanks left
    // behind.
    EXPECT_EQ(
        test_support::IniText(files.path("data\\词库.ini")).entries("词库"),
        (test_support::Entries{{"/无效", "不知道"}, {"/首次", "请先绑定"}, {"你好", "您好"}}));
}

// A reply of 8,000 typed bytes is stored at twice that size, so the save is refused with one
// message naming the limit and the file keeps its bytes.
TEST(CommandScenario, AReplyTooLongForTheLexiconIsRefusedWithTheLimit) {
    test_support::TempFolder folder{"command_scenario_long"};
    test_support::ShopFiles files{folder.file("run")};
    files.users({{"lisi", "李四", "1", "100", "0"}});
    files.lexicon({{"/无效", "不知道"}, {"/首次", "请先绑定"}, {"你好", "您好"}});
    std::string before;
    ASSERT_TRUE(platform::read_file(files.path("data\\词库.ini"), before));
    // 2,000 lines of "[]": 8,000 bytes typed, 16,000 once encoded.
    std::string reply;
    for (int i = 0; i < 2000; ++i) {
        reply += "[]\r\n";
    }
    const std::vector<std::string> script =
        with(kOpenEditor, {
                              type("编辑框_命令_命令名", "长回复"),
                              on("leave", "编辑框_命令_命令名"),
                              type("编辑框_命令_内容", reply),
                              click("按钮_命令_保存"),
                              shop::chat(kLi, "长回复", "李四"),
                          });
    const shop::WindowRun run =
        shop::run_window_script(folder.file("run"), folder.path(), script, kClock);
    std::vector<std::string> messages;
    for (const ordered_json& line : run.ui) {
        if (line["ui"] == "message") {
            messages.push_back(line["text"]);
        }
    }
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_TRUE(messages[0].starts_with(u8("回复内容过长"))) << messages[0];
    // The limit in the message is the one the engine reads back whole.
    EXPECT_NE(messages[0].find("10239"), std::string::npos) << messages[0];
    std::string after;
    ASSERT_TRUE(platform::read_file(files.path("data\\词库.ini"), after));
    EXPECT_EQ(after, before);
    // The refused command was never stored, so the chat gets only the "/无效" reply.
    EXPECT_EQ(run.sends, (std::vector<shop::HostCall>{shop::text(kLi, "不知道")}));
}

}  // namespace
