// The keyword editor, the product editor and the price-tier window driven through the program
// (--script --json): opened modal by the main window's list buttons, driven by the next script
// lines, and the main window's lists after they close. Files are checked after each run.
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
using test_support::ok;

const std::string kEmoticons = "https://site.test.invalid/emoticons";
constexpr const char* kMain = "ConsoleWindow";
constexpr const char* kKeyword = "KeywordEditorWindow";
constexpr const char* kProduct = "ProductEditorWindow";
constexpr const char* kTier = "PriceTierWindow";

std::string u8(const std::string& gbk_text) {
    return platform::gbk_to_utf8(gbk_text);
}

// Script lines (GBK, as the fixture takes them).
std::string line(const Json& j) {
    return platform::utf8_to_gbk(j.dump());
}
std::string click(const std::string& window, const std::string& control) {
    return line({{"ui", "click"}, {"window", window}, {"control", u8(control)}});
}
std::string type(const std::string& window, const std::string& control, const std::string& text) {
    return line({{"ui", "type"}, {"window", window}, {"control", u8(control)}, {"text", u8(text)}});
}
std::string choose(const std::string& window, const std::string& control, int item) {
    return line({{"ui", "select"}, {"window", window}, {"control", u8(control)}, {"item", item}});
}
std::string select_row(const std::string& list, int row) {
    return line(
        {{"ui", "select"}, {"window", kMain}, {"control", u8(list)}, {"rows", Json::array({row})}});
}
std::string answers(const std::vector<std::string>& queue) {
    Json list = Json::array();
    for (const std::string& answer : queue) {
        list.push_back(u8(answer));
    }
    return line({{"ui", "answers"}, {"queue", list}});
}
std::string dump(const std::string& window) {
    return line({{"ui", "dump"}, {"window", window}});
}

// The lines {"ui":kind,...} of a run, in order.
std::vector<Json> ui_lines(const RunOutput& result, const std::string& kind) {
    std::vector<Json> found;
    for (const Json& j : result.lines) {
        if (j.is_object() && j.value("ui", "") == kind) {
            found.push_back(j);
        }
    }
    return found;
}
std::vector<std::string> message_texts(const RunOutput& result) {
    std::vector<std::string> texts;
    for (const Json& j : ui_lines(result, "message")) {
        texts.push_back(gbk(j["text"]));
    }
    return texts;
}
// The dump lines of one window, in order.
std::vector<Json> dumps(const RunOutput& result, const std::string& window) {
    std::vector<Json> found;
    for (const Json& j : ui_lines(result, "dump")) {
        if (j.value("window", "") == window) {
            found.push_back(j);
        }
    }
    return found;
}
int openings(const RunOutput& result, const std::string& window) {
    int count = 0;
    for (const Json& j : ui_lines(result, "window")) {
        count += j.value("title", "") == window && j.value("event", "") == "opened" ? 1 : 0;
    }
    return count;
}

// A run directory with a copy of the program, the host program in place and a version page
// that offers nothing newer: the start is quiet and the main window waits for the script.
class ConsoleEditorsTest : public shopdesk_run::ShopdeskRun {
  protected:
    ConsoleEditorsTest() : run_("console_editors_run") {
        folders_ = data_folders(run_.path());
        program_ = helpers::join_path(run_.path(), shopdesk_run::kProgram);
        std::filesystem::copy_file(test_support::fs_path(helpers::join_path(
                                       platform::executable_directory(), shopdesk_run::kProgram)),
                                   test_support::fs_path(program_));
        put(folders_.host + kHostProgramFile, "HOST");
        serve("/version.html", ok("版本[0]"));
        env_["SHOPDESK_EMOTICON_URL"] = kEmoticons;
        helpers::make_directory_path(folders_.product);
        helpers::make_directory_path(folders_.config);
    }
    void product(int number, const std::string& name, const std::string& price) {
        const std::string path = product_path(folders_, number);
        ASSERT_TRUE(write_key_file_value(path, kFieldName, name).ok());
        ASSERT_TRUE(write_key_file_value(path, kFieldBasePrice, price).ok());
    }
    std::string bytes(const std::string& path) {
        ini::clear_cache();
        return read(path);
    }
    RunOutput run_ok(const std::vector<std::string>& script) {
        RunOutput result = run(script);
        EXPECT_TRUE(result.exit_zero_last()) << result.process.out << result.process.err;
        return result;
    }

    test_support::TempFolder run_;
    DataFolders folders_;
};

// 添加 stores a new entry with the inserted markers and refreshes the keyword list; 更改 shows
// an entry and 取消 leaves it; a keyword the lexicon cannot hold is refused with the editor left
// open; 表情 opens its page.
TEST_F(ConsoleEditorsTest, KeywordEditor) {
    product(1, "月卡", "10");
    product(2, "周卡", "5");
    const std::string exact_before = default_exact_lexicon();
    const RunOutput result = run_ok({
        click(kMain, "按钮EX8"),
        type(kKeyword, "编辑框EX1", "价格"),
        type(kKeyword, "编辑框EX2", "十元\r\n"),
        click(kKeyword, "按钮EX4"),
        dump(kKeyword),
        choose(kKeyword, "组合框EX1", 1),
        click(kKeyword, "按钮EX2"),
        click(kKeyword, "选择框EX1"),
        click(kKeyword, "按钮EX8"),
        dump(kMain),
        select_row("超级列表框_词库", 1),
        click(kMain, "按钮EX10"),
        dump(kKeyword),
        type(kKeyword, "编辑框EX2", "改了"),
        click(kKeyword, "按钮EX10"),
        click(kMain, "按钮EX8"),
        type(kKeyword, "编辑框EX1", "a=b"),
        answers({"ok"}),
        click(kKeyword, "按钮EX8"),
        dump(kKeyword),
        click(kKeyword, "按钮EX1"),
        click(kKeyword, "按钮EX5"),
        dump(kMain),
    });
    EXPECT_EQ(openings(result, kKeyword), 3);
    const std::vector<Json> editor = dumps(result, kKeyword);
    ASSERT_EQ(editor.size(), 3u);
    EXPECT_EQ(control(editor[0], "组合框EX1")["items"], Json::array({u8("月卡"), u8("周卡")}));
    EXPECT_EQ(control(editor[0], "组合框EX1")["values"], Json::array({1, 2}));
    EXPECT_EQ(control(editor[0], "组合框EX1")["dropped_down"], true);
    EXPECT_EQ(gbk(control(editor[1], "编辑框EX1")["text"]), "菜单");
    EXPECT_EQ(gbk(control(editor[1], "编辑框EX2")["text"]),
              "您可回复如下命令：\r\n【商品】\r\n【关于】\r\n【交流群】");
    EXPECT_EQ(control(editor[1], "选择框EX1")["checked"], false);
    EXPECT_EQ(editor[2]["open"], true);
    EXPECT_EQ(message_texts(result), std::vector<std::string>{"关键词不能包含“=”。"});
    const std::vector<Json> browser = ui_lines(result, "browser");
    ASSERT_EQ(browser.size(), 1u);
    EXPECT_EQ(browser[0]["url"], kEmoticons);

    const std::vector<Json> main = dumps(result, kMain);
    ASSERT_EQ(main.size(), 2u);
    for (const Json& d : main) {
        const auto keywords = rows(control(d, "超级列表框_词库"));
        ASSERT_EQ(keywords.size(), 7u);
        EXPECT_EQ(keywords[6], (std::vector<std::string>{"7", "价格"}));
    }
    const std::string stored = "价格=十元\\换行\\$卡密2\\多条消息\\\r\n";
    EXPECT_EQ(bytes(folders_.config + "精确词库.ini"), exact_before + "\r\n" + stored);
    EXPECT_EQ(bytes(folders_.config + "模糊词库.ini"), "[词库]\r\n" + stored);
}

// 添加: name, price, a tier, its price, an import, direct issue and 保存; the product list
// shows the new product. 更改: the tier deleted, a file dropped, the base price changed (the
// direct-issue entry follows), 取消: the list is not refreshed.
TEST_F(ConsoleEditorsTest, ProductEditor) {
    product(1, "月卡", "10");
    product(2, "周卡", "5");
    product(3, "年卡", "100");
    put(folders_.config + "精确词库.ini", "[词库]\r\n");
    const std::string codes = run_.file("codes.txt");
    put(codes, "\xEF\xBB\xBF" + u8("卡一") + "\n" + u8("卡二") + "\n");
    const std::string dropped = run_.file("dropped.txt");
    put(dropped, "C3\r\n");
    const RunOutput result = run_ok({
        click(kMain, "按钮EX9"),
        type(kProduct, "编辑框_名称", "季卡"),
        type(kProduct, "编辑框_价格", "30"),
        click(kProduct, "按钮EX9"),
        type(kTier, "编辑框EX1", "5"),
        type(kTier, "编辑框EX2", "140"),
        click(kTier, "按钮_保存"),
        choose(kProduct, "组合框EX1", 1),
        type(kProduct, "编辑框_价格", "135"),
        answers({"file:" + codes}),
        click(kProduct, "按钮_导入"),
        click(kProduct, "选择框EX1"),
        click(kProduct, "按钮_保存"),
        dump(kMain),
        select_row("超级列表框_卡密", 3),
        click(kMain, "按钮EX11"),
        dump(kProduct),
        choose(kProduct, "组合框EX1", 1),
        click(kProduct, "按钮EX1"),
        line({{"ui", "drop"}, {"window", kProduct}, {"files", Json::array({u8(dropped)})}}),
        type(kProduct, "编辑框_价格", "32"),
        dump(kProduct),
        click(kProduct, "按钮_取消"),
        dump(kMain),
    });
    EXPECT_EQ(openings(result, kProduct), 2);
    EXPECT_EQ(openings(result, kTier), 1);
    EXPECT_TRUE(message_texts(result).empty()) << result.process.out;
    const std::vector<Json> dialogs = ui_lines(result, "dialog");
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_EQ(gbk(dialogs[0]["title"]), "txt 格式 一行一卡密");
    EXPECT_EQ(gbk(dialogs[0]["filter"]), "TXT文本文档(*.txt)|*.txt");

    const std::vector<Json> main = dumps(result, kMain);
    ASSERT_EQ(main.size(), 2u);
    const std::vector<std::string> added{"4", "季卡", "30", "2"};
    for (const Json& d : main) {  // 取消 leaves the list as it was
        const auto products = rows(control(d, "超级列表框_卡密"));
        ASSERT_EQ(products.size(), 4u);
        EXPECT_EQ(products[3], added);
    }
    const std::vector<Json> editor = dumps(result, kProduct);
    ASSERT_EQ(editor.size(), 2u);
    EXPECT_EQ(gbk(control(editor[0], "编辑框_名称")["text"]), "季卡");
    EXPECT_EQ(control(editor[0], "组合框EX1")["items"], Json::array({u8("1件"), u8("5件")}));
    EXPECT_EQ(control(editor[0], "选择框EX1")["checked"], true);
    EXPECT_EQ(rows(control(editor[0], "超级列表框_卡密列表")),
              (std::vector<std::vector<std::string>>{{"1", "卡一"}, {"2", "卡二"}}));
    EXPECT_EQ(control(editor[1], "组合框EX1")["items"], Json::array({u8("1件")}));
    EXPECT_EQ(gbk(control(editor[1], "标签EX6")["text"]), "3");

    const std::string path = product_path(folders_, 4);
    // Sections come in the order of the first writes: the price, the import, the save.
    EXPECT_EQ(bytes(path),
              "[折扣]\r\n1=32\r\n[卡密]\r\n1=卡一\r\n2=卡二\r\n3=C3\r\n"
              "[属性]\r\n数量=3\r\n名称=季卡\r\n介绍=\r\n卡密介绍=\r\n阶梯价格=1|5|\r\n"
              "阶梯列表=1件=30元\\换行\\5件=135元\r\n");
    EXPECT_EQ(bytes(folders_.config + "精确词库.ini"), "[词库]\r\n转账32元=$卡密4\r\n");
    EXPECT_EQ(ini::read(product_list_path(folders_), "卡密", "季卡"), "4");
}

// What is refused writes nothing and keeps the window open: 添加 cancelled (no file), a price
// that is no amount, a missing or bad name, a tier quantity of 1. With the Turing switch on,
// direct issue asks first: 取消 puts the box back, 继续 turns the switch off in the main window
// too.
TEST_F(ConsoleEditorsTest, ProductEditorRefusals) {
    product(1, "月卡", "10");
    put(folders_.config + "精确词库.ini", "[词库]\r\n");
    put(folders_.config + "Config.ini", "[设置]\r\n开关图灵=1\r\n");
    const std::string path = product_path(folders_, 1);
    const std::string before = bytes(path);
    const RunOutput result = run_ok({
        click(kMain, "按钮EX9"),
        click(kProduct, "按钮_取消"),
        select_row("超级列表框_卡密", 0),
        click(kMain, "按钮EX11"),
        answers({"ok", "ok", "ok", "ok", "ok"}),
        type(kProduct, "编辑框_价格", "abc"),
        type(kProduct, "编辑框_名称", ""),
        click(kProduct, "按钮_保存"),
        type(kProduct, "编辑框_名称", "a=b"),
        click(kProduct, "按钮_保存"),
        type(kProduct, "编辑框_名称", "月卡"),
        click(kProduct, "按钮_保存"),
        click(kProduct, "按钮EX9"),
        type(kTier, "编辑框EX1", "1"),
        type(kTier, "编辑框EX2", "9"),
        click(kTier, "按钮_保存"),
        click(kTier, "按钮_导入"),
        dump(kProduct),
        answers({"no"}),
        click(kProduct, "选择框EX1"),
        dump(kProduct),
        answers({"yes"}),
        click(kProduct, "选择框EX1"),
        dump(kMain),
        click(kProduct, "按钮EX5"),
    });
    const std::string not_money =
        "金额格式错误：只能填写数字，最多两位小数（如10或10.50），不带单位、符号和空格";
    EXPECT_EQ(message_texts(result),
              (std::vector<std::string>{not_money, "请设置卡密名称", "名称不能包含“=”。", not_money,
                                        "批量购买的数量必须是大于1的整数。",
                                        "直接发卡需要关闭图灵\r\n是否继续？",
                                        "直接发卡需要关闭图灵\r\n是否继续？"}));
    const std::vector<Json> boxes = ui_lines(result, "message");
    ASSERT_EQ(boxes.size(), 7u);
    EXPECT_EQ(gbk(boxes[1]["title"]), "保存失败");
    EXPECT_EQ(boxes[1]["buttons"], Json::array({u8("确定")}));
    EXPECT_EQ(boxes[1]["auto_close_ms"], 5000);
    EXPECT_EQ(gbk(boxes[5]["title"]), "注意");
    EXPECT_EQ(boxes[5]["buttons"], Json::array({u8("取消"), u8("继续")}));

    const std::vector<Json> editor = dumps(result, kProduct);
    ASSERT_EQ(editor.size(), 2u);
    EXPECT_EQ(editor[0]["open"], true);
    EXPECT_EQ(control(editor[0], "组合框EX1")["items"], Json::array({u8("1件")}));
    EXPECT_EQ(control(editor[1], "选择框EX1")["checked"], false);
    EXPECT_EQ(control(dumps(result, kMain).at(0), "选择框EX1")["checked"], false);

    EXPECT_FALSE(helpers::file_exists(product_path(folders_, 2)));
    EXPECT_EQ(bytes(path), before);
    EXPECT_EQ(read_console_setting(folders_, kTuringSwitchKey, ""), "2");
    EXPECT_EQ(bytes(folders_.config + "精确词库.ini"), "[词库]\r\n转账10元=$卡密1\r\n");
}

}  // namespace
}  // namespace console
