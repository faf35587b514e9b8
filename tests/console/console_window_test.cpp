// The console's main window driven through the program (--script --json): what the start shows,
// the navigation, the tray menu and the links, the two switches, the keyword and product lists
// with their buttons, the work log with the transfer sum, and what the operator is told when the
// start-up check fails. Files are checked after each run.
#include <filesystem>
#include <string>
#include <vector>

#include "common/file_helpers.h"
#include "common/ini_file.h"
#include "console/console_files.h"
#include "console/host_control.h"
#include "console/product_files.h"
#include "platform/codepage.h"
#include "platform/modules.h"
#include "tests/console/shopdesk_run.h"

namespace console {
namespace {

using shopdesk_run::control;
using shopdesk_run::gbk;
using shopdesk_run::Json;
using shopdesk_run::read;
using shopdesk_run::rows;
using shopdesk_run::RunOutput;
using shopdesk_run::slashes;
using test_support::LoopbackServer;
using test_support::ok;
using test_support::Received;
using test_support::Reply;

// The five addresses and the mail address reach the program only through the environment set in
// the fixture; the window's labels, browser lines and clipboard lines are compared against these
// same constants.
const std::string kSite = "https://site.test.invalid/";
const std::string kPayment = "https://site.test.invalid/payment";
const std::string kGroup = "https://site.test.invalid/group";
const std::string kTuring = "https://site.test.invalid/turing";
const std::string kEmail = "desk@test.invalid";

// Text read back through gbk() matches the literals in this file, so u8 goes the other way: it
// turns a literal into the form a raw Json value holds, for comparisons that skip gbk(), such as a
// dialog's button array.
std::string u8(const std::string& gbk_text) {
    return platform::gbk_to_utf8(gbk_text);
}

// Keeps the order of the lines and reads one member of each, converted with gbk(); every line
// passed in is expected to carry that member.
std::vector<std::string> texts(const std::vector<Json>& lines, const char* member) {
    std::vector<std::string> out;
    for (const Json& j : lines) {
        out.push_back(gbk(j[member]));
    }
    return out;
}

// The lines {"ui":kind,...} of a run, in order.
std::vector<Json> ui_lines(const RunOutput& result, const std::string& kind) {
    // Lines that are not objects are skipped, and a line without "ui" reads as "", so it matches
    // no kind but the empty one.
    std::vector<Json> found;
    for (const Json& j : result.lines) {
        if (j.is_object() && j.value("ui", "") == kind) {
            found.push_back(j);
        }
    }
    return found;
}

// How often a window opened during a run.
int openings(const RunOutput& result, const std::string& window) {
    // Only "opened" events count, so a window opened and closed again counts once, and a window
    // that never opened counts zero.
    int count = 0;
    for (const Json& j : ui_lines(result, "window")) {
        count += j.value("title", "") == window && j.value("event", "") == "opened" ? 1 : 0;
    }
    return count;
}

// Builds one script line; the control name is pasted between quotes as it stands, so it must hold
// nothing that JSON would need escaped.
std::string click(const std::string& control) {
    return R"({"ui":"click","window":"ConsoleWindow","control":")" + control + "\"}";
}
// Selects a single row, counted from 0: row 1 of the keyword list is its second row.
std::string select(const std::string& list, int row) {
    return R"({"ui":"select","window":"ConsoleWindow","control":")" + list + R"(","rows":[)" +
           std::to_string(row) + "]}";
}
// Builds the queue of answers for the dialogs the next actions raise; each answers line stands
// before the action that asks. For {"yes", "text:ABC"} it gives ["yes","text:ABC"]: the first item
// gets no leading comma.
std::string answers(const std::vector<std::string>& queue) {
    std::string line = R"({"ui":"answers","queue":[)";
    for (std::size_t i = 0; i < queue.size(); ++i) {
        line += (i > 0 ? ",\"" : "\"") + queue[i] + "\"";
    }
    return line + "]}";
}
// Each dump asks the program for one "dump" line describing the whole window, read back with
// ui_lines(result, "dump").
const std::string kDump = R"({"ui":"dump","window":"ConsoleWindow"})";

// A run directory holding a copy of the program, a host program in place and a version page
// that offers nothing newer: the start is quiet.
class ConsoleWindowTest : public shopdesk_run::ShopdeskRun {
  protected:
    // The program is copied into the run directory and run from there, so every data folder the
    // start looks for lies under run_.
    ConsoleWindowTest() : run_("console_window_run") {
        folders_ = data_folders(run_.path());
        program_ = helpers::join_path(run_.path(), shopdesk_run::kProgram);
        std::filesystem::copy_file(test_support::fs_path(helpers::join_path(
                                       platform::executable_directory(), shopdesk_run::kProgram)),
                                   test_support::fs_path(program_));
        // With the host program already in place, the start finds nothing to download for the
        // host.
        put(folders_.host + kHostProgramFile, "HOST");
        serve("/version.html", ok("版本[0]"));
        // Every address and the mail address come from here; StartupFailureMessage copies this map
        // and puts it back before each case.
        env_["SHOPDESK_SITE_URL"] = kSite;
        env_["SHOPDESK_PAYMENT_URL"] = kPayment;
        env_["SHOPDESK_GROUP_URL"] = kGroup;
        env_["SHOPDESK_TURING_URL"] = kTuring;
        env_["SHOPDESK_CONTACT_EMAIL"] = kEmail;
    }
    // Writes the three fields one by one into the product's key file; the folder is made first. An
    // ASSERT failing here only returns from this helper, and the test goes on.
    void product(int number, const std::string& name, const std::string& price,
                 const std::string& count) {
        helpers::make_directory_path(folders_.product);
        const std::string path = product_path(folders_, number);
        ASSERT_TRUE(write_key_file_value(path, kFieldName, name).ok());
        ASSERT_TRUE(write_key_file_value(path, kFieldBasePrice, price).ok());
        ASSERT_TRUE(write_key_file_value(path, kFieldCount, count).ok());
    }
    // Config is made first so the setting can be written into a fresh run directory.
    void setting(const std::string& key, const std::string& value) {
        helpers::make_directory_path(folders_.config);
        ASSERT_TRUE(write_console_setting(folders_, key, value).ok());
    }
    // "(none)" stands for a missing key, so the tables can tell a key that was never written from
    // one stored as "".
    std::string setting(const std::string& key) {
        return read_console_setting(folders_, key, "(none)");
    }
    // The result is returned even when the last exit was not zero, so the later checks still run;
    // the process output is printed with the failure.
    RunOutput run_ok(const std::vector<std::string>& script, std::vector<std::string> extra = {},
                     const test_support::ExpectedErrors& expected = {}) {
        RunOutput result = run(script, std::move(extra), expected);
        EXPECT_TRUE(result.exit_zero_last()) << result.process.out << result.process.err;
        return result;
    }

    // Declared before folders_, so the temporary folder exists when the constructor fills folders_
    // from its path.
    test_support::TempFolder run_;
    DataFolders folders_;
};

// The start lays the window out and fills it from the files: the side panel, the title strip
// beside it, the lists, the switches, the host control's file lists; page 1 shows.
TEST_F(ConsoleWindowTest, StartShowsTheFiles) {
    product(1, "月卡", "10", "3");
    product(2, "周卡", "5.5", "0");
    // A single dump and no other action: everything checked here comes from the start alone.
    const RunOutput result = run_ok({kDump});
    // No message at all: with the host in place and nothing newer offered, the start tells the
    // operator nothing.
    EXPECT_TRUE(ui_lines(result, "message").empty()) << result.process.out;
    const std::vector<Json> dumps = ui_lines(result, "dump");
    ASSERT_EQ(dumps.size(), 1u);
    const Json& dump = dumps[0];
    EXPECT_EQ(gbk(dump["title"]), "Tarvi发卡机器人 Evra");
    EXPECT_EQ(gbk(control(dump, "标签EX10")["text"]), "Tarvi发卡机器人 NUV");
    EXPECT_EQ(control(dump, "addbkg")["left"], 70);
    EXPECT_EQ(control(dump, "选择夹EX1")["page"], 0);
    EXPECT_EQ(control(dump, "图片框EX2")["top"], 42);
    // All five navigation buttons and the marker sit inside 图片框EX1, so their positions are
    // relative to it.
    for (const char* child : {"按钮EX0", "按钮EX1", "按钮EX2", "按钮EX3", "按钮EX4", "图片框EX2"}) {
        EXPECT_EQ(gbk(control(dump, child)["parent"]), "图片框EX1") << child;
    }
    // No lexicon file is written before this run, yet six numbered rows show.
    EXPECT_EQ(rows(control(dump, "超级列表框_词库")),
              (std::vector<std::vector<std::string>>{{"1", "新好友"},
                                                     {"2", "菜单"},
                                                     {"3", "商品"},
                                                     {"4", "收到红包"},
                                                     {"5", "无效关键词"},
                                                     {"6", "关于"}}));
    // Prices and counts show as the product files hold them: "5.5" stays "5.5".
    EXPECT_EQ(rows(control(dump, "超级列表框_卡密")),
              (std::vector<std::vector<std::string>>{{"1", "月卡", "10", "3"},
                                                     {"2", "周卡", "5.5", "0"}}));
    // No Config.ini exists, and a missing 开关图灵 shows the box unchecked.
    EXPECT_EQ(control(dump, "选择框EX1")["checked"], false);
    EXPECT_EQ(gbk(control(dump, "标签EX5")["text"]), kSite);
    EXPECT_EQ(gbk(control(dump, "标签EX8")["text"]), kEmail);
    // The host file list holds just the host program; slashes() evens out the separators before
    // the path is compared.
    ASSERT_EQ(control(dump, "列表框2")["items"].size(), 1u);
    EXPECT_EQ(slashes(gbk(control(dump, "列表框2")["items"][0])),
              slashes(folders_.host + kHostProgramFile));
    EXPECT_EQ(control(dump, "列表框2")["visible"], false);
    // The product list file is written at the start from the product files: name 周卡 maps to its
    // number "2".
    EXPECT_EQ(ini::read(product_list_path(folders_), "卡密", "周卡"), "2");
}

// Each navigation button moves the marker beside it and shows its page; 按钮EX0 asks for page
// 5, which does not exist, so the page shown stays. 按钮EX2 also shows the transfer log.
TEST_F(ConsoleWindowTest, NavigationTable) {
    // The marker steps 42 per button from 按钮EX1 (42) to 按钮EX4 (168); 按钮EX0 puts it at 0 and leaves
    // the page as it was, e.g. after 按钮EX3 the page stays 2.
    struct Case {
        const char* button;
        int marker_top;
        int page;  // 0-based
    };
    // 按钮EX0 comes twice, once after page 2 and once after page 0, to show it keeps whichever page
    // was shown.
    const std::vector<Case> cases = {
        {"按钮EX3", 126, 2}, {"按钮EX0", 0, 2}, {"按钮EX4", 168, 3},
        {"按钮EX1", 42, 0},  {"按钮EX0", 0, 0}, {"按钮EX2", 84, 1},
    };
    std::vector<std::string> script;
    for (const Case& c : cases) {
        script.push_back(click(c.button));
        script.push_back(kDump);
    }
    const RunOutput result = run_ok(script);
    const std::vector<Json> dumps = ui_lines(result, "dump");
    ASSERT_EQ(dumps.size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(std::to_string(i) + " " + cases[i].button);
        EXPECT_EQ(control(dumps[i], "图片框EX2")["top"], cases[i].marker_top);
        EXPECT_EQ(control(dumps[i], "选择夹EX1")["page"], cases[i].page);
    }
    // No log file exists here, so the sum shown after 按钮EX2 is zero.
    EXPECT_EQ(gbk(control(dumps.back(), "按钮EX15")["text"]), "0元");
}

// The work-log page lists today's sections; 转账 (and 按钮EX2) show the sum on the 转账 button.
TEST_F(ConsoleWindowTest, WorkLogWithTheTransferSum) {
    // Only the file named for the --clock day is read; the other day's 卡密 row never shows. The sum
    // takes the number at the start of each 转账 value whatever mark follows: 10.00 + 5.5 = 15.5,
    // and "abc" adds nothing but is still listed.
    put(folders_.log + "2026-03-04.ini",
        "[卡密]\r\n10:00:01=月卡 1张\r\n[好友]\r\n10:05:00=张三\r\n11:00:00=李四\r\n"
        "[转账]\r\n11:00:00=10.00√\r\n11:30:00=5.5×\r\n12:00:00=abc\r\n");
    put(folders_.log + "2026-03-03.ini", "[卡密]\r\n09:00:00=昨天\r\n");
    // 按钮EX19 shows the 卡密 section, 按钮EX16 the 好友 section and 按钮EX15 the 转账 section again, each
    // followed by its own dump.
    const RunOutput result = run_ok({click("按钮EX2"), kDump, click("按钮EX19"), kDump,
                                     click("按钮EX16"), kDump, click("按钮EX15"), kDump},
                                    {"--clock", "2026-03-04 12:30:00"});
    const std::vector<Json> dumps = ui_lines(result, "dump");
    ASSERT_EQ(dumps.size(), 4u);
    using Rows = std::vector<std::vector<std::string>>;
    const Rows transfers = {{"11:00:00", "10.00√"}, {"11:30:00", "5.5×"}, {"12:00:00", "abc"}};
    EXPECT_EQ(rows(control(dumps[0], "超级列表框EX3")), transfers);
    EXPECT_EQ(gbk(control(dumps[0], "按钮EX15")["text"]), "15.5元");
    EXPECT_EQ(rows(control(dumps[1], "超级列表框EX3")), (Rows{{"10:00:01", "月卡 1张"}}));
    EXPECT_EQ(rows(control(dumps[2], "超级列表框EX3")),
              (Rows{{"10:05:00", "张三"}, {"11:00:00", "李四"}}));
    EXPECT_EQ(rows(control(dumps[3], "超级列表框EX3")), transfers);
    EXPECT_EQ(gbk(control(dumps[3], "按钮EX15")["text"]), "15.5元");
}

// The tray menu's lines, the tray clicks, the hide buttons, the links and the drag strips; the
// close button ends the run at once.
TEST_F(ConsoleWindowTest, TrayMenuLinksAndVisibility) {
    // Each right_click takes the one queued menu answer before it; an answer is queued again
    // before each right_click.
    const RunOutput result = run_ok(
        {
            answers({"menu:1"}),
            R"({"ui":"tray","action":"right_click"})",
            answers({"menu:2"}),
            R"({"ui":"tray","action":"right_click"})",
            answers({"menu:3"}),
            R"({"ui":"tray","action":"right_click"})",
            answers({"menu:0"}),
            R"({"ui":"tray","action":"right_click"})",
            click("标签EX19"),
            click("按钮EX4"),
            click("标签EX5"),
            click("标签EX8"),
            click("标签EX10"),
            click("addbkg"),
            click("图片框EX1"),
            // Visibility: each line below is followed by a dump.
            R"({"ui":"tray","action":"click"})",
            kDump,
            R"({"ui":"tray","action":"double_click"})",
            kDump,
            answers({"menu:5"}),
            R"({"ui":"tray","action":"right_click"})",
            kDump,
            answers({"menu:6"}),
            R"({"ui":"tray","action":"right_click"})",
            kDump,
            click("按钮EX6"),
            kDump,
            R"({"ui":"tray","action":"click"})",
            click("按钮EX7"),
            kDump,
            answers({"menu:6"}),
            R"({"ui":"tray","action":"right_click"})",
            click("按钮EX5"),
            kDump,
        },
        {});
    // Five browser lines, in this order, and one clipboard line holding the mail address come from
    // the menu lines and clicks above; nothing else in the run opens a page.
    EXPECT_EQ(texts(ui_lines(result, "browser"), "url"),
              (std::vector<std::string>{kPayment, kGroup, kSite, kSite, kSite}));
    EXPECT_EQ(texts(ui_lines(result, "clipboard"), "text"), std::vector<std::string>{kEmail});
    // Relogin: no host window, so the host is started (after the start's own start).
    const std::vector<Json> starts = result.with("start");
    // The first start is the start's own; the second comes from the relogin menu line.
    ASSERT_EQ(starts.size(), 2u);
    EXPECT_EQ(slashes(gbk(starts[1]["start"])), slashes(folders_.host + kHostProgramFile));
    std::vector<bool> visible;
    for (const Json& dump : ui_lines(result, "dump")) {
        // A dump without "visible" counts as visible.
        visible.push_back(dump.value("visible", true));
    }
    // Six values, not seven: the close button 按钮EX5 ends the run, so the dump after it is never
    // answered. The fifth value is false after 按钮EX6, and the sixth is false again after a tray
    // click showed the window and 按钮EX7 hid it.
    EXPECT_EQ(visible, (std::vector<bool>{false, true, false, true, false, false}));
    // The window's last event confirms the close ended the run.
    EXPECT_EQ(ui_lines(result, "window").back().value("event", ""), "closed");
}

// 新菜单: missing reads "1" (the "on" picture); each press flips the picture and stores it.
TEST_F(ConsoleWindowTest, NewMenuSwitchTable) {
    struct Case {
        std::string stored;  // "" missing
        int presses;
        std::vector<std::string> pictures;  // after the start, then after each press
        std::string file;
    };
    // Stored "1" shows switch_on.png and "2" shows switch_off.png; two presses come back to where
    // the case began and store "1".
    const std::vector<Case> cases = {
        {"", 1, {"switch_on.png", "switch_off.png"}, "2"},
        {"", 2, {"switch_on.png", "switch_off.png", "switch_on.png"}, "1"},
        {"2", 1, {"switch_off.png", "switch_on.png"}, "1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored + " x" + std::to_string(c.presses));
        // Config is removed before each case, so no value stored by an earlier case carries over.
        std::filesystem::remove_all(test_support::fs_path(folders_.config));
        if (!c.stored.empty()) {
            setting("新菜单", c.stored);
        }
        // 按钮EX3 shows the page holding the switch; the first dump records the picture from the
        // start.
        std::vector<std::string> script = {click("按钮EX3"), kDump};
        for (int i = 0; i < c.presses; ++i) {
            script.push_back(click("图片框EX9"));
            script.push_back(kDump);
        }
        const RunOutput result = run_ok(script);
        std::vector<std::string> pictures;
        for (const Json& dump : ui_lines(result, "dump")) {
            pictures.push_back(gbk(control(dump, "图片框EX9")["picture"]));
        }
        EXPECT_EQ(pictures, c.pictures);
        EXPECT_EQ(setting("新菜单"), c.file);
    }
}

// The Turing switch: only a confirmed, non-empty key turns it on; every other way out turns it
// off, and the box always shows what Config.ini holds.
TEST_F(ConsoleWindowTest, TuringSwitchTable) {
    // Fifty characters against an input limit of 40: the stored key is its first 40.
    const std::string long_key(50, 'k');
    struct Case {
        const char* what;
        std::string stored;  // 开关图灵 before ("" missing)
        std::string key;     // 图灵key before ("" missing)
        std::vector<std::string> answers;
        bool checked;
        std::string file_switch;
        std::string file_key;
        bool help_page;
    };
    // The first answer goes to the confirmation (no = 取消, yes = 开启, cancel = closed); a second
    // goes to the key input (no = 申请, text:... = 确定 with that text, cancel = closed). A key of
    // only spaces counts as empty.
    const std::vector<Case> cases = {
        {"取消 turns it off", "1", "K1", {"no"}, false, "2", "K1", false},
        {"confirmation closed", "", "", {"cancel"}, false, "2", "(none)", false},
        {"a key turns it on", "2", "", {"yes", "text:ABC"}, true, "1", "ABC", false},
        {"a new key over the old one", "1", "OLD", {"yes", "text:NEW"}, true, "1", "NEW", false},
        {"empty key", "2", "OLD", {"yes", "text:"}, false, "2", "OLD", false},
        {"blank key", "", "", {"yes", "text:   "}, false, "2", "(none)", false},
        {"key input closed", "1", "OLD", {"yes", "cancel"}, false, "2", "OLD", false},
        {"申请 opens the help page", "2", "", {"yes", "no"}, false, "2", "(none)", true},
        {"a long key is cut",
         "",
         "",
         {"yes", "text:" + long_key},
         true,
         "1",
         long_key.substr(0, 40),
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(test_support::fs_path(folders_.config));
        if (!c.stored.empty()) {
            setting("开关图灵", c.stored);
        }
        if (!c.key.empty()) {
            setting("图灵key", c.key);
        }
        // The answers are queued before the click, so the confirmation and the key input read them
        // in order.
        const RunOutput result = run_ok({kDump, answers(c.answers), click("选择框EX1"), kDump});
        const std::vector<Json> dumps = ui_lines(result, "dump");
        ASSERT_EQ(dumps.size(), 2u);
        // Before the click the box follows the stored value alone: only "1" checks it.
        EXPECT_EQ(control(dumps[0], "选择框EX1")["checked"], c.stored == "1");
        EXPECT_EQ(control(dumps[1], "选择框EX1")["checked"], c.checked);
        // Each way out writes 开关图灵, even a closed confirmation, so "(none)" never appears for the
        // switch.
        EXPECT_EQ(setting("开关图灵"), c.file_switch);
        // The key is written only when it is confirmed and non-empty; otherwise the old key, or
        // "(none)", stays.
        EXPECT_EQ(setting("图灵key"), c.file_key);
        const std::vector<Json> messages = ui_lines(result, "message");
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(gbk(messages[0]["text"]), "开启 图灵 后将无法转账直接发卡\r\n是否开启？");
        EXPECT_EQ(gbk(messages[0]["title"]), "注意");
        EXPECT_EQ(messages[0]["buttons"], (Json{u8("取消"), u8("开启")}));
        EXPECT_EQ(messages[0]["icon"], "info.png");
        const std::vector<Json> inputs = ui_lines(result, "input");
        // The key input appears only after the confirmation was answered with yes, so one-answer
        // cases have no input line.
        ASSERT_EQ(inputs.size(), c.answers.size() - 1);
        if (!inputs.empty()) {
            EXPECT_EQ(gbk(inputs[0]["prompt"]), "请输入图灵 KEY");
            // The input starts from the stored key, "" when none is stored.
            EXPECT_EQ(gbk(inputs[0]["initial"]), c.key);
            EXPECT_EQ(inputs[0]["buttons"], (Json{u8("申请"), u8("确定")}));
            EXPECT_EQ(inputs[0]["max_length"], 40);
        }
        EXPECT_EQ(texts(ui_lines(result, "browser"), "url"),
                  c.help_page ? std::vector<std::string>{kTuring} : std::vector<std::string>{});
    }
}

// Without a selected row 删除 changes no file and 更改 opens no editor; with one, 删除 removes the
// keyword from both lexicons, and the product with the later ones moved down.
TEST_F(ConsoleWindowTest, ListButtons) {
    // Three products and both lexicons on disk; their bytes are read before the run so the run can
    // be shown to leave them as they were.
    product(1, "甲", "1", "0");
    product(2, "乙", "2", "0");
    product(3, "丙", "3", "0");
    put(exact_lexicon_path(folders_), default_exact_lexicon());
    ASSERT_TRUE(write_lexicon_entry(folders_, "菜单", "模糊", true).ok());
    const std::string exact = read(exact_lexicon_path(folders_));
    const std::string fuzzy = read(fuzzy_lexicon_path(folders_));
    const RunOutput untouched =
        run_ok({click("按钮EX12"), click("按钮EX10"), click("按钮EX11"), click("按钮EX13"), kDump});
    EXPECT_EQ(read(exact_lexicon_path(folders_)), exact);
    EXPECT_EQ(read(fuzzy_lexicon_path(folders_)), fuzzy);
    EXPECT_EQ(openings(untouched, "KeywordEditorWindow"), 0);
    EXPECT_EQ(openings(untouched, "ProductEditorWindow"), 0);
    // Confirms 菜单 really is in the fuzzy lexicon, so its absence after the delete means something.
    EXPECT_NE(fuzzy.find("菜单"), std::string::npos);
    // No product row went away in the first run.
    EXPECT_EQ(rows(control(ui_lines(untouched, "dump")[0], "超级列表框_卡密")).size(), 3u);
    for (int n = 1; n <= 3; ++n) {
        EXPECT_TRUE(helpers::file_exists(product_path(folders_, n))) << n;
    }

    // Row 1 of each list is its second row: 菜单 among the keywords and 乙 among the products.
    const RunOutput result = run_ok({select("超级列表框_词库", 1), click("按钮EX12"),
                                     select("超级列表框_卡密", 1), click("按钮EX13"), kDump});
    ASSERT_EQ(ui_lines(result, "dump").size(), 1u);
    const Json dump = ui_lines(result, "dump")[0];
    // The keyword rows are numbered again from 1 after the delete.
    EXPECT_EQ(rows(control(dump, "超级列表框_词库")),
              (std::vector<std::vector<std::string>>{{"1", "新好友"},
                                                     {"2", "商品"},
                                                     {"3", "收到红包"},
                                                     {"4", "无效关键词"},
                                                     {"5", "关于"}}));
    EXPECT_EQ(read_lexicon_reply(folders_, "菜单"), "");
    EXPECT_EQ(read(fuzzy_lexicon_path(folders_)).find("菜单"), std::string::npos);
    EXPECT_EQ(
        rows(control(dump, "超级列表框_卡密")),
        (std::vector<std::vector<std::string>>{{"1", "甲", "1", "0"}, {"2", "丙", "3", "0"}}));
    // 丙 moved from number 3 to 2: its file now sits at number 2, number 3's file is gone, and the
    // list file maps 丙 to "2" and no longer names 乙.
    EXPECT_EQ(read_key_file_value(product_path(folders_, 2), kFieldName), "丙");
    EXPECT_FALSE(helpers::file_exists(product_path(folders_, 3)));
    EXPECT_EQ(ini::read(product_list_path(folders_), "卡密", "丙"), "2");
    EXPECT_EQ(ini::read(product_list_path(folders_), "卡密", "乙"), "");
}

// While an editor is open the other list actions do nothing: no second editor, no other
// product number handed to the open one.
TEST_F(ConsoleWindowTest, OneListActionAtATime) {
    product(1, "甲", "1", "0");
    // 按钮EX11 opens the product editor for row 0; 按钮EX9, the double click, 按钮EX8 and 按钮EX13 come
    // while it is open, and only the last line closes it.
    const RunOutput result = run_ok({
        select("超级列表框_卡密", 0),
        click("按钮EX11"),
        click("按钮EX9"),
        R"({"ui":"double_click","window":"ConsoleWindow","control":"超级列表框_卡密","row":0})",
        click("按钮EX8"),
        click("按钮EX13"),
        R"({"ui":"close","window":"ProductEditorWindow"})",
    });
    EXPECT_EQ(openings(result, "ProductEditorWindow"), 1);
    EXPECT_EQ(openings(result, "KeywordEditorWindow"), 0);
    // 按钮EX13, clicked while the editor was open, removed no product file.
    EXPECT_TRUE(helpers::file_exists(product_path(folders_, 1)));
}

// A step of the start-up check that fails is named in one message; the start goes on and the
// download window closes.
TEST_F(ConsoleWindowTest, StartupFailureMessage) {
    struct Case {
        const char* what;
        bool host_present;
        bool network;  // false: every address points at a closed port
        std::string page;
        std::vector<std::string> named;  // "" in the list: no message at all
    };
    const std::vector<Case> cases = {
        {"first start without network",
         false,
         false,
         "",
         {"下载微信框架失败", "读取版本信息失败", "未能启动微信框架"}},
        {"plug-in download cut short",
         true,
         true,
         "版本[8] <a href=http://AUTH/files/cardNUV8.mq]>名称[cardNUV8.mq]",
         {"更新插件 Nuv 8 失败"}},
        {"page without a plug-in file", true, true, "版本[8]", {"更新插件 Nuv 8 失败"}},
        {"page without a version", true, true, "维护中", {"读取版本信息失败"}},
        {"all well", true, true, "版本[0]", {}},
    };
    // The no-network cases change env_, so each case starts again from this copy.
    const std::map<std::string, std::string> base_env = env_;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(test_support::fs_path(folders_.host));
        env_ = base_env;
        {
            // The replies are cleared under mutex_, so no page served for an earlier case answers
            // this one.
            std::lock_guard lock(mutex_);
            replies_.clear();
        }
        if (c.host_present) {
            put(folders_.host + kHostProgramFile, "HOST");
        }
        // The installed plug-in is put back in each case; a failed update must leave its contents
        // alone.
        put(folders_.plugin + "cardNUV3.mq", "OLD");
        std::string page = c.page;
        // AUTH in a page stands for the loopback server's authority, so the plug-in link in the
        // page leads to this server.
        const std::size_t auth = page.find("AUTH");
        if (auth != std::string::npos) {
            page.replace(auth, 4, server_.authority());
        }
        serve("/version.html", ok(page));
        // The plug-in file promises 1000 bytes and sends seven, so any download of it is cut
        // short.
        serve("/files/cardNUV8.mq",
              "HTTP/1.1 200 OK\r\nContent-Length: 1000\r\nConnection: close\r\n\r\npartial");
        if (!c.network) {
            // The server lives only inside this block: it is gone before the run starts, so its
            // port answers no one.
            LoopbackServer closed([](const Received&) { return Reply{}; });
            env_["SHOPDESK_VERSION_URL"] = closed.url("/version.html");
            env_["SHOPDESK_BUCKET_URL"] = closed.url("/");
        }
        const RunOutput result = run_ok({kDump});
        const std::vector<Json> messages = ui_lines(result, "message");
        if (c.named.empty()) {
            EXPECT_TRUE(messages.empty()) << result.process.out;
        } else {
            ASSERT_EQ(messages.size(), 1u) << result.process.out;
            const std::string text = gbk(messages[0]["text"]);
            for (const std::string& named : c.named) {
                EXPECT_NE(text.find(named), std::string::npos) << named << " in " << text;
            }
        }
        // Every UpdateDownloadWindow opening is matched against the run's opened captions, and
        // every one that opened is closed again.
        EXPECT_EQ(openings(result, "UpdateDownloadWindow"),
                  static_cast<int>(result.opened_captions().size()));
        int closed = 0;
        for (const Json& j : ui_lines(result, "window")) {
            closed +=
                j.value("title", "") == "UpdateDownloadWindow" && j.value("event", "") == "closed"
                    ? 1
                    : 0;
        }
        EXPECT_EQ(closed, openings(result, "UpdateDownloadWindow"));
        ASSERT_EQ(ui_lines(result, "dump").size(), 1u);
        // The main window is still open after the failed step.
        EXPECT_EQ(ui_lines(result, "dump")[0]["open"], true);
        EXPECT_EQ(read(folders_.plugin + "cardNUV3.mq"), "OLD");
    }
}

}  // namespace
}  // namespace console
