// The settings window driven through morvex's window driver: creation and its file effects, the
// shared card folder, the welcome and loading labels, navigation to the settings page with its ad
// box and scrolling, the window lines, error lines, and the chat engine selling while the window
// is open. Texts are compared byte for byte (UTF-8 in the driver's lines).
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
using shop::control;
using shop::u8;

// Every run is handed this fixed clock string, so each scenario sees the same time.
constexpr const char* kClock = "2024-05-20 10:00:00";
// The contact id that contacts_event binds to the user lisi; chat messages come from it and sends
// go to it.
constexpr const char* kLi = "wxid_li";

// A window-driver event on the settings window.
std::string ui(const std::string& kind, ordered_json fields = ordered_json::object()) {
    // Fields default to an empty object, so an event such as dump needs no arguments.
    return shop::ui_event(kind, std::move(fields));
}
// The control name goes through u8 because the driver's lines carry UTF-8 text.
std::string click(const std::string& control) {
    return ui("click", {{"control", u8(control)}});
}
// With count 3, one event stands for three timer ticks. The loading test uses this to show that
// later ticks change nothing.
std::string tick(const std::string& timer, int count = 1) {
    return ui("tick", {{"control", u8(timer)}, {"count", count}});
}
// Every scroll event targets the one vertical scroll bar. The settings page maps its position to
// the content's top edge.
std::string scroll(int position) {
    return ui("scroll", {{"control", u8("纵向滚动条1")}, {"position", position}});
}
// Each dump event adds one entry to run.dumps, so the tests can check the number of dumps against
// the number of kDump events.
const std::string kDump = ui("dump");

using ScriptRun = shop::WindowRun;

class SettingsScenario : public ::testing::Test {
  protected:
    // Error lines other than `expected` fail the test.
    ScriptRun play(const std::vector<std::string>& events, std::vector<std::string> options = {},
                   const shop::ExpectedErrors& expected = {}) {
        // Every run uses the same run folder, temp folder and clock. Options such as --no-start
        // skip the start sequence, and any error line not listed in expected fails the test.
        return shop::run_window_script(run_dir(), folder_.path(), events, kClock, options,
                                       expected);
    }

    // This is the same path files_ is built on, so the files the tests write and the run's own
    // data folder agree.
    std::string run_dir() const { return folder_.file("run"); }
    std::string data(const std::string& relative) const { return files_.path(relative); }
    // Reads the file as raw bytes, so the checks below compare it byte for byte.
    std::string read(const std::string& path) const {
        std::string bytes;
        platform::read_file(path, bytes);
        return bytes;
    }

    // folder_ is declared before files_ because members are built in declaration order, and files_
    // needs folder_ to exist first.
    test_support::TempFolder folder_{"settings_scenario"};
    test_support::ShopFiles files_{folder_.file("run")};
};

// This is the line the driver writes when the window titled razariri opens or closes.
ordered_json window_line(const char* event) {
    return {{"ui", "window"}, {"title", "razariri"}, {"event", event}};
}

TEST_F(SettingsScenario, CreationWithoutADataFolderMakesTheFoldersAndDefaultFiles) {
    // No start sequence: the window's creation alone prepares the data folder.
    const ScriptRun run = play({R"({"menu":1})", kDump}, {"--no-start"});
    // Only one kDump event was sent, so exactly one dump is expected.
    ASSERT_EQ(run.dumps.size(), 1u);
    const ordered_json& dump = run.dumps[0];
    EXPECT_EQ(dump["open"], true);
    EXPECT_EQ(control(dump, "标签14")["text"], "Tarvi WeChat Card Robot 4.1.0");
    EXPECT_EQ(control(dump, "超级按钮_首页_18")["text"], u8("开启共享卡密"));
    // The empty name checks the data root itself; the other names are folders under it.
    for (const char* folder : {"", "user", "data", "key", "Config", "financial"}) {
        EXPECT_TRUE(platform::is_directory(data(folder))) << folder;
    }
    const std::string levels = read(data("data\\代理.ini"));
    // Calling rfind with position 0 tests whether the text starts with a prefix: the level file
    // must begin with section [1].
    EXPECT_EQ(levels.rfind("[1]", 0), 0u) << levels;
    EXPECT_NE(levels.find("vip6"), std::string::npos) << levels;
    const std::string lexicon = read(data("data\\词库.ini"));
    EXPECT_EQ(lexicon.rfind("[词库]", 0), 0u);
    // The default lexicon is checked at its exact byte length as well as its first section.
    EXPECT_EQ(lexicon.size(), 1654u);
    const char* const links[] = {"自动收款", "使用教程", "软件官网", "加交流群"};
    // Buttons 1 to 4 take links[n - 1]; for example, 超级按钮_首页_3 must read 软件官网.
    for (int n = 1; n <= 4; ++n) {
        EXPECT_EQ(control(dump, "超级按钮_首页_" + std::to_string(n))["text"], u8(links[n - 1]));
    }
}

// The frame leaves an existing empty lexicon alone; the command list, filled next, writes the
// default lexicon into it.
TEST_F(SettingsScenario, CreationFillsAnEmptyLevelFileAndTheCommandListAnEmptyLexicon) {
    platform::make_directories(data("data"));
    ASSERT_TRUE(platform::write_file_atomic(data("data\\代理.ini"), ""));
    ASSERT_TRUE(platform::write_file_atomic(data("data\\词库.ini"), ""));
    play({R"({"menu":1})", R"({"ui":"idle"})"}, {"--no-start"});
    EXPECT_NE(read(data("data\\代理.ini")).find("vip1"), std::string::npos);
    // The filled lexicon starts with its section header followed by a CRLF line end.
    EXPECT_EQ(read(data("data\\词库.ini")).rfind("[词库]\r\n", 0), 0u);
}

TEST_F(SettingsScenario, ASharedCardFolderIsWhatTheWindowShowsAndTheChatEngineSells) {
    // The shared shop lives in a sibling folder named other. Its cards are sold there and not from
    // files_.
    const std::string shared_run = folder_.file("other");
    test_support::ShopFiles other(shared_run);
    other.products({{.file = "yueka", .name = "月卡", .price = "10", .codes = {"YK-1", "YK-2"}}});
    // The shared card setting points at the other shop's key folder, with the trailing backslash.
    files_.settings({{"共享卡密", other.path("key\\")}});
    files_.users({{"lisi", "李四", "1", "100", "0"}});
    const ScriptRun run = play({
        shop::contacts_event({{kLi, "李四", "lisi"}}),
        R"({"menu":1})",
        kDump,
        shop::chat(kLi, "购买月卡", "李四"),
    });
    ASSERT_EQ(run.dumps.size(), 1u);
    // With a shared folder set, the home button offers to cancel sharing instead of turning it on.
    EXPECT_EQ(control(run.dumps[0], "超级按钮_首页_18")["text"], u8("取消共享卡密"));
    ASSERT_EQ(run.sends.size(), 1u);
    // args[1] holds the text that was sent: the first card code of the shared product.
    EXPECT_EQ(run.sends[0].args[1], "YK-1");
    // The sale is counted in the shared folder's product file.
    EXPECT_EQ(test_support::IniText(other.path("key\\yueka.ini")).value("yueka", "已售", ""), "1");
}

TEST_F(SettingsScenario, WelcomeLabelLoadingLabelAndWindowLines) {
    const ScriptRun run = play({
        ordered_json{{"self", u8("小助手")}}.dump(),
        R"({"menu":1})",
        R"({"menu":4})",  // brings the open window forward: no second window
        kDump,
        tick("时钟2"),
        kDump,
        tick("时钟2", 3),
        kDump,
        ui("close"),
        kDump,
        R"({"menu":5})",
        kDump,
    });
    // One dump after the menus, one after each of the two tick events, one after close and one
    // after the reopen.
    ASSERT_EQ(run.dumps.size(), 5u);
    EXPECT_EQ(control(run.dumps[0], "标签9")["text"], u8("欢迎您小助手~\r\n编号 1"));
    // The loading timer runs every 500 ms, and the slide timer 时钟1 starts stopped.
    EXPECT_EQ(control(run.dumps[0], "时钟2")["interval"], 500);
    EXPECT_EQ(control(run.dumps[0], "时钟1")["interval"], 0);
    // The start-up is done before the first event: the first tick shows it and stops the timer.
    for (const ordered_json& dump : {run.dumps[1], run.dumps[2]}) {
        EXPECT_EQ(control(dump, "标签10")["text"], u8("载入完成"));
        EXPECT_EQ(control(dump, "标签10")["color"], "#00B500");
        EXPECT_EQ(control(dump, "时钟2")["interval"], 0);
    }
    EXPECT_EQ(run.dumps[3]["open"], false);
    // The menu opens a fresh window whose loading timer starts again at 500.
    EXPECT_EQ(control(run.dumps[4], "时钟2")["interval"], 500);  // a new window
    std::vector<ordered_json> windows;
    for (const ordered_json& line : run.ui) {
        if (line["ui"] == "window") {
            windows.push_back(line);
        }
    }
    // Two open and close pairs: the close event, then the reopened window closed by the unload.
    EXPECT_EQ(windows, (std::vector<ordered_json>{window_line("opened"), window_line("closed"),
                                                  window_line("opened"),
                                                  window_line("closed")}));  // the unload
}

TEST_F(SettingsScenario, LoadingLabelWaitsForTheStartUp) {
    // With --no-start, the first tick finds no start-up yet. _starapp runs it, and wait_ready
    // holds the script until it is done, so the second tick shows it finished.
    const ScriptRun run = play({R"({"menu":1})", tick("时钟2"), kDump, R"({"call":"_starapp"})",
                                R"({"wait_ready":true})", tick("时钟2"), kDump},
                               {"--no-start"});
    ASSERT_EQ(run.dumps.size(), 2u);
    EXPECT_EQ(control(run.dumps[0], "标签10")["text"], u8("载入中"));
    EXPECT_EQ(control(run.dumps[0], "标签10")["color"], "#FF5080");
    EXPECT_EQ(control(run.dumps[0], "时钟2")["interval"], 500);
    EXPECT_EQ(control(run.dumps[1], "标签10")["text"], u8("载入完成"));
    EXPECT_EQ(control(run.dumps[1], "时钟2")["interval"], 0);
}

TEST_F(SettingsScenario, SettingsPageShowsTheAdFileAndScrollsByWholeNumbers) {
    platform::make_directories(data("data"));
    ASSERT_TRUE(platform::write_file_atomic(data("data\\广告.txt"), "欢迎再来\r\n小店[$时间]"));
    // This first scroll comes before the refresh button shows the settings page, so it is the
    // refused one.
    std::vector<std::string> events = {R"({"menu":1})", scroll(50), click("按钮_卡密_刷新1"),
                                       kDump};
    const int positions[] = {1, 25, 50, 99, 100};
    for (int position : positions) {
        events.push_back(scroll(position));
        events.push_back(kDump);
    }
    // Scrolling a hidden page is refused.
    const ordered_json hidden = shop::ui_error("scroll", u8("control not shown: 纵向滚动条1"));
    const ScriptRun run = play(events, {}, {.ui = {hidden}});
    // One dump after the refresh, then one for each scroll position.
    ASSERT_EQ(run.dumps.size(), 1u + std::size(positions));
    // ui[0] is the window's opened line, so the refused scroll is the second line.
    EXPECT_EQ(run.ui[1], hidden);
    const ordered_json& page = run.dumps[0];
    EXPECT_EQ(control(page, "选择夹_主题框架")["page"], 6);
    EXPECT_EQ(control(page, "编辑框_设置_自定义广告")["text"], u8("欢迎再来\r\n小店[$时间]"));
    EXPECT_EQ(control(page, "纵向滚动条1")["position"], 1);
    EXPECT_EQ(control(page, "菜单_内容")["top"], 0);
    // The top is -(920 * position / 100) with integer division: position 1 gives 920 / 100 = 9.2,
    // truncated to -9; position 99 gives 91080 / 100 = 910.8, truncated to -910.
    const int tops[] = {-9, -230, -460, -910, -920};
    for (std::size_t i = 0; i < std::size(positions); ++i) {
        EXPECT_EQ(control(run.dumps[i + 1], "菜单_内容")["top"], tops[i]) << positions[i];
    }
}

TEST_F(SettingsScenario, ErrorLinesAndTheScriptGoesOn) {
    const ScriptRun run = play(
        {
            ui("dump", {{"window", u8("群发助手")}}),
            click("超级按钮_卡密_保存1"),
            R"({"menu":1})",
            click("没有这个按钮"),
            ui("tab", {{"control", u8("选择夹_主题框架")}, {"page", 7}}),
            ui("tab", {{"control", u8("选择夹_主题框架")}, {"page", 5}}),
            kDump,
        },
        {},
        {.ui = {
             shop::ui_error("click", "window not open: razariri"),
             shop::ui_error("click", u8("unknown control: 没有这个按钮")),
             shop::ui_error("tab", u8("out of range: 选择夹_主题框架")),
         }});
    ASSERT_GE(run.ui.size(), 5u);
    EXPECT_EQ(run.ui[0],
              (ordered_json{{"ui", "dump"}, {"window", u8("群发助手")}, {"open", false}}));
    EXPECT_EQ(run.ui[1],
              (ordered_json{
                  {"ui", "error"}, {"event", "click"}, {"reason", "window not open: razariri"}}));
    EXPECT_EQ(run.ui[2], window_line("opened"));
    // ui[3] is the unknown-control error. The script goes on after it to the tab events.
    EXPECT_EQ(run.ui[3]["event"], "click");
    EXPECT_EQ(run.ui[4]["event"], "tab");
    // dumps[0] is the 群发助手 dump, and dumps[1] is the settings window after the page 5 tab.
    ASSERT_EQ(run.dumps.size(), 2u);
    EXPECT_EQ(control(run.dumps[1], "选择夹_主题框架")["page"], 5);
}

TEST_F(SettingsScenario, WithoutTheHostBindingThereIsNoWindowLayer) {
    const ScriptRun run =
        play({kDump}, {"--no-start"}, {.ui = {shop::ui_error("dump", "no window layer")}});
    // The whole window output is the one error line.
    EXPECT_EQ(run.ui, (std::vector<ordered_json>{
                          {{"ui", "error"}, {"event", "dump"}, {"reason", "no window layer"}}}));
}

TEST_F(SettingsScenario, TheChatEngineSellsWhileTheWindowIsOpenAndUnloadClosesIt) {
    // Two codes, so the two purchases below get YK-1 and then YK-2.
    files_.products({{.file = "yueka", .name = "月卡", .price = "10", .codes = {"YK-1", "YK-2"}}});
    files_.users({{"lisi", "李四", "1", "100", "0"}});
    const ScriptRun run = play({
        shop::contacts_event({{kLi, "李四", "lisi"}}),
        R"({"menu":3})",
        click("按钮_卡密_刷新1"),
        shop::chat(kLi, "购买月卡", "李四"),
        shop::chat(kLi, "购买1", "李四"),
        kDump,
    });
    EXPECT_EQ(run.sends,
              (std::vector<shop::HostCall>{shop::text(kLi, "YK-1"), shop::text(kLi, "YK-2")}));
    ASSERT_EQ(run.dumps.size(), 1u);
    // The refresh button left the window on page 6 while the sales went on.
    EXPECT_EQ(control(run.dumps[0], "选择夹_主题框架")["page"], 6);
    // The unload at the end of the script closes the window that is still open.
    EXPECT_EQ(run.ui.back(), window_line("closed"));
}

}  // namespace
