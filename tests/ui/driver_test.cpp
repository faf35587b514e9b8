// The window driver over the test window: each event once, the output lines byte for byte, the
// error lines, the answers queue and the dump format.
#include "ui/driver.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <functional>
#include <string>
#include <vector>

#include "platform/codepage.h"
#include "tests/ui/test_window.h"

namespace ui {
namespace {

using Lines = std::vector<std::string>;

// Script and output lines are UTF-8 (the sources' other literals are GBK).
std::string operator""_u(const char8_t* text, std::size_t size) {
    // Copies the literal's bytes unchanged; only the type goes from char8_t to char, so
    // comparisons with the driver's output are byte for byte.
    return std::string(reinterpret_cast<const char*>(text), size);
}

// Each test gets a registry over NullServices, a driver whose output lines collect in lines_, and
// the test window with two extra bindings; definition_ and handlers_ are copies, so a test can
// change them before open().
class Driver : public ::testing::Test {
  protected:
    Driver() {
        // The logging handlers put each event into log_ as "control:event" or
        // "control:event:value", which the tests compare.
        Handlers handlers = testing::logging_handlers(log_);
        // Routines that reach the services, as a window's handlers would.
        handlers["ask"] = [](Form& f, Event&) {
            Services& s = f.services();
            const auto yes = s.message_box({"删除吗？", MessageButtons::YesNo});
            s.message_box({yes == MessageAnswer::Yes ? "已删除" : "未删除"});
            const auto text = s.input_box({"数量", "标题", "1"});
            // A cancelled input box gives no value, so "取消" in 编辑框 shows that the box went
            // unanswered.
            f.set_text("编辑框", text.value_or("取消"));
            f.set_text("标签", s.open_file({"导入", "文本|*.txt"}));
            const int item = s.popup_menu({"复制", kMenuSeparator, "删除"});
            f.set_text("只读", std::to_string(item));
        };
        // Each non-modal service call here is expected to produce exactly one output line, in call
        // order.
        handlers["share"] = [](Form& f, Event&) {
            Services& s = f.services();
            s.balloon_tip("设置已改变！");
            // The clipboard is read before it is set; the tests expect the new text to be only
            // "卡密", so the driver's clipboard starts empty.
            s.set_clipboard("卡密" + s.clipboard());
            s.open_url("http://127.0.0.1/");
            s.run_program("C:\\a b\\x.exe", "/s");
        };
        WindowDefinition d = testing::test_window();
        d.bindings.push_back({"按钮", EventKind::Clicked, "ask"});
        d.bindings.push_back({"页按钮", EventKind::Clicked, "share"});
        definition_ = d;
        handlers_ = handlers;
    }
    void open() {
        // The row, the "opened" line and the events of opening are cleared, so each test's
        // expectations hold only what its own script causes.
        registry_.open(definition_, handlers_)->add_row("列表", ListRow({"1", "甲"}));
        lines_.clear();
        log_.clear();
    }
    // Every line must be accepted (handle_line true), even one that only yields an error line; the
    // result holds just the lines this script produced.
    Lines run(const Lines& script) {
        lines_.clear();
        for (const std::string& line : script) {
            EXPECT_TRUE(driver_.handle_line(line)) << line;
        }
        return lines_;
    }

    std::vector<std::string> log_;  // before the registry: its windows log while they close
    NullServices fallback_;
    WindowRegistry registry_{fallback_};
    Lines lines_;
    bool idle_called_ = false;
    // Declared after registry_ and lines_, which its constructor and callback use; the first hook
    // runs on an "idle" line and records that it ran.
    WindowDriver driver_{registry_, [this](const std::string& l) { lines_.push_back(l); },
                         DriverHooks{[this] { return idle_called_ = true; }, nullptr}};
    WindowDefinition definition_;
    Handlers handlers_;
};

TEST_F(Driver, EachUserEventReachesTheModel) {
    open();
    // The shared middle of each event line; each line closes with the control name and the event's
    // fields.
    const std::string w = u8R"("window":"测试窗口","control":)"_u;
    // Only the screenshot writes a line (skipped under these services); the log below shows that a
    // list selection also clicks the row, that selecting "丙" by text chooses item 2, and that
    // "count":3 gives three ticks.
    EXPECT_EQ(run({
                  u8R"({"ui":"type",)"_u + w + u8R"("编辑框","text":"a\r\nb"})"_u,
                  u8R"({"ui":"enter",)"_u + w + u8R"("编辑框"})"_u,
                  u8R"({"ui":"leave",)"_u + w + u8R"("编辑框"})"_u,
                  u8R"({"ui":"click",)"_u + w + u8R"("选择框"})"_u,
                  u8R"({"ui":"select",)"_u + w + u8R"("列表","rows":[0]})"_u,
                  u8R"({"ui":"select",)"_u + w + u8R"("组合框","item":1})"_u,
                  u8R"({"ui":"select",)"_u + w + u8R"("组合框","text":"丙"})"_u,
                  u8R"({"ui":"check",)"_u + w + u8R"("清单","item":0})"_u,
                  u8R"({"ui":"double_click",)"_u + w + u8R"("列表","row":0})"_u,
                  u8R"({"ui":"right_click",)"_u + w + u8R"("列表","row":0})"_u,
                  u8R"({"ui":"header_click",)"_u + w + u8R"("列表","column":1})"_u,
                  u8R"({"ui":"tab",)"_u + w + u8R"("选择夹","page":2})"_u,
                  u8R"({"ui":"scroll",)"_u + w + u8R"("滚动条","position":40})"_u,
                  u8R"({"ui":"tick",)"_u + w + u8R"("时钟","count":3})"_u,
                  u8R"({"ui":"idle"})"_u,
                  u8R"({"ui":"screenshot","window":"测试窗口","file":"x.png"})"_u,
              }),
              (Lines{u8R"({"ui":"screenshot","skipped":true})"_u}));
    EXPECT_TRUE(idle_called_);
    EXPECT_EQ(log_,
              (std::vector<std::string>{
                  "编辑框:content_changed", "编辑框:focus_entered", "编辑框:focus_left",
                  "选择框:clicked", "列表:current_row_changed:0", "列表:row_clicked:0",
                  "组合框:item_chosen:1", "组合框:item_chosen:2", "清单:item_checked:0",
                  "列表:row_clicked:0", "列表:double_clicked:0", "列表:right_clicked:0",
                  "列表:header_clicked:1", "选择夹:page_changed:2", "滚动条:scroll_changed:40",
                  "时钟:timer_tick", "时钟:timer_tick", "时钟:timer_tick"}));
    // The typed text keeps its CR LF byte for byte.
    EXPECT_EQ(registry_.find("测试窗口")->text("编辑框"), "a\r\nb");
}

// With rows 0 to 2 the trace runs: down gives 0, 1, 2, then a fourth down at the last row logs
// nothing; up gives 1, end gives 2, home gives 0, and a second home logs nothing. Enter clicks and
// double-clicks row 0, so there are eight events in all.
TEST_F(Driver, KeysMoveTheListsCurrentRowWithoutClickingItAndEnterActivatesIt) {
    open();
    Form& f = *registry_.find("测试窗口");
    f.add_row("列表", ListRow({"2", "乙"}));
    f.add_row("列表", ListRow({"3", "丙"}));
    log_.clear();
    const std::string list = u8R"({"ui":"key","window":"测试窗口","control":"列表","key":)"_u;
    EXPECT_EQ(
        run({list + R"("down"})", list + R"("down"})", list + R"("down"})", list + R"("down"})",
             list + R"("up"})", list + R"("end"})", list + R"("home"})", list + R"("home"})",
             list + R"("enter"})", list + R"("left"})",
             u8R"({"ui":"key","window":"测试窗口","control":"列表"})"_u,
             u8R"({"ui":"key","window":"测试窗口","control":"编辑框","key":"down"})"_u}),
        (Lines{
            u8R"({"ui":"error","event":"key","reason":"unknown key: left"})"_u,
            u8R"({"ui":"error","event":"key","reason":"key missing"})"_u,
            u8R"({"ui":"error","event":"key","reason":"the control does not take this event: 编辑框"})"_u}));
    EXPECT_EQ(log_,
              (std::vector<std::string>{"列表:current_row_changed:0", "列表:current_row_changed:1",
                                        "列表:current_row_changed:2", "列表:current_row_changed:1",
                                        "列表:current_row_changed:2", "列表:current_row_changed:0",
                                        "列表:row_clicked:0", "列表:double_clicked:0"}));
    // After the keys, row 0 is the only selected row.
    EXPECT_EQ(f.control("列表").selected, (std::vector<int>{0}));
    // An empty list: the keys move nothing, Enter has no row to activate.
    f.clear_rows("列表");
    log_.clear();
    EXPECT_EQ(run({list + R"("down"})", list + R"("enter"})"}), Lines{});
    EXPECT_EQ(log_, std::vector<std::string>{});
}

TEST_F(Driver, ModalThingsTakeQueuedAnswersAndSayWhenUnanswered) {
    open();
    const std::string click = u8R"({"ui":"click","window":"测试窗口","control":"按钮"})"_u;
    // Five answers for the five modal calls of the click, used in order; each call writes one line
    // with its answer. In the menu the separator shows as "-" and still takes an index, so
    // "menu:2" is "删除".
    EXPECT_EQ(
        run({u8R"({"ui":"answers","queue":["yes","ok","text:5","file:C:\\卡.txt","menu:2"]})"_u,
             click}),
        (Lines{
            u8R"({"ui":"message","text":"删除吗？","buttons":"yesno","answer":"yes"})"_u,
            u8R"({"ui":"message","text":"已删除","buttons":"ok","answer":"ok"})"_u,
            u8R"({"ui":"input","prompt":"数量","title":"标题","initial":"1","answer":"5"})"_u,
            u8R"({"ui":"dialog","kind":"open_file","title":"导入","filter":"文本|*.txt","answer":"C:\\卡.txt"})"_u,
            u8R"({"ui":"menu","items":["复制","-","删除"],"answer":2})"_u,
        }));
    EXPECT_EQ(registry_.find("测试窗口")->text("标签"), "C:\\卡.txt");
    // Nothing queued: the cancel values, marked; a misfit answer is used up and reported.
    EXPECT_EQ(
        run({u8R"({"ui":"answers","queue":["text:x"]})"_u, click}),
        (Lines{
            u8R"({"ui":"error","event":"answers","reason":"answer \"text:x\" does not fit a Yes/No box"})"_u,
            u8R"({"ui":"message","text":"删除吗？","buttons":"yesno","answer":"no","unanswered":true})"_u,
            u8R"({"ui":"message","text":"未删除","buttons":"ok","answer":"ok","unanswered":true})"_u,
            u8R"({"ui":"input","prompt":"数量","title":"标题","initial":"1","answer":null,"unanswered":true})"_u,
            u8R"({"ui":"dialog","kind":"open_file","title":"导入","filter":"文本|*.txt","answer":"","unanswered":true})"_u,
            u8R"({"ui":"menu","items":["复制","-","删除"],"answer":-1,"unanswered":true})"_u,
        }));
    // The unanswered input box gave no value, so the handler wrote its fallback.
    EXPECT_EQ(registry_.find("测试窗口")->text("编辑框"), "取消");
    // One answer is queued and left unused by any box.
    run({u8R"({"ui":"answers","queue":["yes"]})"_u});
    driver_.finish();  // the end of a script drops what is left
    EXPECT_EQ(driver_.services().queued_answers(), 0u);
}

// The tab is moved to page 1 first because 页按钮 sits on that page; on page 0 its click is refused
// as not shown. The close writes the window's "closed" line.
TEST_F(Driver, NonModalServicesAndWindowLines) {
    open();
    EXPECT_EQ(run({u8R"({"ui":"tab","window":"测试窗口","control":"选择夹","page":1})"_u,
                   u8R"({"ui":"click","window":"测试窗口","control":"页按钮"})"_u,
                   u8R"({"ui":"close","window":"测试窗口"})"_u}),
              (Lines{u8R"({"ui":"tip","text":"设置已改变！"})"_u,
                     u8R"({"ui":"clipboard","text":"卡密"})"_u,
                     u8R"({"ui":"browser","url":"http://127.0.0.1/"})"_u,
                     u8R"({"ui":"run","path":"C:\\a b\\x.exe","args":"/s"})"_u,
                     u8R"({"ui":"window","title":"测试窗口","event":"closed"})"_u}));
    lines_.clear();
    // Opening outside the driver still writes the "opened" line, so window lines follow the
    // registry whatever opens the window.
    registry_.open(definition_, handlers_);
    EXPECT_EQ(lines_, (Lines{u8R"({"ui":"window","title":"测试窗口","event":"opened"})"_u}));
}

// Each bad line writes one error line naming its event and is still accepted; the last click runs
// the whole "ask" routine, so the script and the window carry on. The list has one row and two
// columns, so row 1, row 5 and column 2 are out of range.
TEST_F(Driver, ErrorsNameTheEventAndTheScriptGoesOn) {
    open();
    EXPECT_EQ(
        run({
            u8R"({"ui":"click","window":"没有","control":"按钮"})"_u,
            u8R"({"ui":"click","window":"测试窗口","control":"没有"})"_u,
            u8R"({"ui":"select","window":"测试窗口","control":"列表","rows":[1]})"_u,
            u8R"({"ui":"double_click","window":"测试窗口","control":"列表","row":5})"_u,
            u8R"({"ui":"header_click","window":"测试窗口","control":"列表","column":2})"_u,
            u8R"({"ui":"click","window":"测试窗口","control":"页按钮"})"_u,
            u8R"({"ui":"type","window":"测试窗口","control":"按钮","text":"x"})"_u,
            u8R"({"ui":"fly","window":"测试窗口","control":"按钮"})"_u,
            u8R"({"ui":"click","window":"测试窗口","control":"按钮"})"_u,
        }),
        (Lines{
            u8R"({"ui":"error","event":"click","reason":"window not open: 没有"})"_u,
            u8R"({"ui":"error","event":"click","reason":"unknown control: 没有"})"_u,
            u8R"({"ui":"error","event":"select","reason":"out of range: 列表"})"_u,
            u8R"({"ui":"error","event":"double_click","reason":"out of range: 列表"})"_u,
            u8R"({"ui":"error","event":"header_click","reason":"out of range: 列表"})"_u,
            u8R"({"ui":"error","event":"click","reason":"control not shown: 页按钮"})"_u,
            u8R"({"ui":"error","event":"type","reason":"the control does not take this event: 按钮"})"_u,
            u8R"({"ui":"error","event":"fly","reason":"unknown event"})"_u,
            u8R"({"ui":"message","text":"删除吗？","buttons":"yesno","answer":"no","unanswered":true})"_u,
            u8R"({"ui":"message","text":"未删除","buttons":"ok","answer":"ok","unanswered":true})"_u,
            u8R"({"ui":"input","prompt":"数量","title":"标题","initial":"1","answer":null,"unanswered":true})"_u,
            u8R"({"ui":"dialog","kind":"open_file","title":"导入","filter":"文本|*.txt","answer":"","unanswered":true})"_u,
            u8R"({"ui":"menu","items":["复制","-","删除"],"answer":-1,"unanswered":true})"_u,
        }));
    // Both are refused: a JSON line without "ui" is left for the host, and text that is not JSON
    // is refused outright.
    EXPECT_FALSE(driver_.handle_line(u8R"({"menu":1})"_u));  // not a window event: the host's
    EXPECT_FALSE(driver_.handle_line("not json"));
}

TEST_F(Driver, DumpListsEveryControlWithWhatApplies) {
    // A window that is not open dumps only "open":false.
    EXPECT_EQ(run({u8R"({"ui":"dump","window":"测试窗口"})"_u}),
              (Lines{u8R"({"ui":"dump","window":"测试窗口","open":false})"_u}));
    open();
    Form& f = *registry_.find("测试窗口");
    f.set_title("新标题");
    f.set_current_row("列表", 0);
    // rgb(0, 181, 0) dumps as "#00B500", since 181 is B5 in hexadecimal.
    f.set_back_color("面板", rgb(0, 181, 0));
    const std::string dump = run({u8R"({"ui":"dump","window":"测试窗口"})"_u}).at(0);
    const std::string head =
        u8R"({"ui":"dump","window":"测试窗口","title":"新标题","open":true,"visible":true,"controls":{)"_u;
    EXPECT_EQ(dump.substr(0, head.size()), head);
    // Each part is looked for as a substring; parts that stop at "left" check only their leading
    // fields. hidden_by and disabled_by name the control that causes the state, which is the
    // control itself for the panel and 停用. The edit box's caret of 2 is the character count of
    // "初始".
    const Lines parts = {
        u8R"("按钮":{"kind":"button","text":"确定","visible":true,"enabled":true,"left":1,"top":2,"width":3,"height":4})"_u,
        u8R"("编辑框":{"kind":"edit","text":"初始","visible":true,"enabled":true,"left":5,"top":6,"width":7,"height":8,"caret":2})"_u,
        u8R"("选择框":{"kind":"check_box","text":"开关","visible":true,"enabled":true,"left":0,"top":0,"width":0,"height":0,"checked":false})"_u,
        u8R"("列表":{"kind":"list_view","visible":true,"enabled":true,"left":0,"top":0,"width":0,"height":0,"rows":[["1","甲"]],"current":0,"selected":[0]})"_u,
        u8R"("组合框":{"kind":"combo_box","text":"","visible":true,"enabled":true,"left":0,"top":0,"width":0,"height":0,"items":["甲","乙","丙"],"item":-1,"values":[1,2,3],"dropped_down":false})"_u,
        u8R"("清单":{"kind":"check_list_box","visible":true,"enabled":true,"left":0,"top":0,"width":0,"height":0,"items":["一","二"],"item":-1,"checked":[]})"_u,
        u8R"("选择夹":{"kind":"tab","visible":true,"enabled":true,"left":0,"top":0,"width":0,"height":0,"page":0,"pages":["首页","卡密","设置"]})"_u,
        u8R"("页按钮":{"kind":"button","text":"","visible":false,"hidden_by":"选择夹","enabled":true,"parent":"选择夹","tab_page":1,"left":0)"_u,
        u8R"("面板":{"kind":"panel","visible":false,"hidden_by":"面板","enabled":true,"left":0,"top":0,"width":0,"height":0,"bgcolor":"#00B500"})"_u,
        u8R"("面板按钮":{"kind":"button","text":"","visible":false,"hidden_by":"面板","enabled":true,"parent":"面板","left":0)"_u,
        u8R"("停用":{"kind":"button","text":"","visible":true,"enabled":false,"disabled_by":"停用","left":0)"_u,
        u8R"("滚动条":{"kind":"scroll_bar","visible":true,"enabled":true,"left":0,"top":0,"width":0,"height":0,"position":1})"_u,
        u8R"("时钟":{"kind":"timer","interval":500})"_u,
        u8R"("标签":{"kind":"label","text":"载入中","visible":true,"enabled":true,"left":0,"top":0,"width":0,"height":0,"color":"#FF5080"})"_u,
    };
    for (const std::string& part : parts) {
        EXPECT_NE(dump.find(part), std::string::npos) << part;
    }
    // The dump closes with the last control, the controls object and the dump object.
    EXPECT_EQ(dump.substr(dump.size() - 3), "}}}");
}

// The console's skinned windows: their own boxes with button captions, the caret of an edit box
// and insertion at it, files dropped on a window, pictures, re-parenting and the window's shown
// state.
TEST_F(Driver, OwnBoxesCaretDropsPicturesAndParents) {
    // The choice box numbers its buttons from 1 (取消 is 1, 开启 is 2) and gives 0 when closed without
    // one; the prompt box does the same, and its text is cut to the given maximum of 3.
    handlers_["ask"] = [](Form& f, Event&) {
        Services& s = f.services();
        const int choice = s.choice_box({"注意", "info.png", "是否开启？", {"取消", "开启"}, 0});
        const PromptAnswer key =
            s.prompt_box({"", "info.png", "请输入", {"申请", "确定"}, "旧", 3});
        f.set_text("标签",
                   std::to_string(choice) + "/" + std::to_string(key.button) + "/" + key.text);
    };
    handlers_["insert"] = [](Form& f, Event&) { f.insert_at_caret("编辑框", "$卡密"); };
    handlers_["dropped"] = [](Form& f, Event&) {
        f.set_text("标签", f.dropped_files().empty() ? "" : f.dropped_files().back());
    };
    definition_.bindings.push_back({"页按钮", EventKind::Clicked, "insert"});
    definition_.bindings.push_back({"", EventKind::FilesDropped, "dropped"});
    definition_.controls.push_back(ControlDefinition("图片", ControlKind::PictureBox));
    open();
    Form& f = *registry_.find("测试窗口");
    const std::string click = u8R"({"ui":"click","window":"测试窗口","control":"按钮"})"_u;
    struct Case {
        Lines answers;
        std::string shown;  // 标签 afterwards
    };
    // Case one traces as "yes" giving 开启 (2) and "text:abcdef" giving the action button 2 with
    // "abc"; "no" picks the first buttons, and "cancel" or no answer closes both boxes, keeping
    // the initial text.
    const std::vector<Case> cases = {
        {{"yes", "text:abcdef"}, "2/2/abc"},  // the action buttons; the text cut to 3 characters
        {{"no", "no"}, "1/1/旧"},             // 取消 and 申请
        {{"cancel", "cancel"}, "0/0/旧"},     // both closed without a button
        {{}, "0/0/旧"},                       // unanswered: closed
    };
    for (const Case& c : cases) {
        nlohmann::json queue = nlohmann::json::array();
        for (const std::string& a : c.answers) {
            queue.push_back(a);
        }
        run({nlohmann::json{{"ui", "answers"}, {"queue", queue}}.dump(), click});
        EXPECT_EQ(f.text("标签"), c.shown);
    }
    // The limit counts characters, not GBK bytes: "卡密密码" is cut to "卡密密".
    EXPECT_EQ(
        run({u8R"({"ui":"answers","queue":["yes","text:卡密密码"]})"_u, click}),
        (Lines{
            u8R"({"ui":"message","title":"注意","text":"是否开启？","buttons":["取消","开启"],"icon":"info.png","answer":2})"_u,
            u8R"({"ui":"input","title":"","prompt":"请输入","buttons":["申请","确定"],"initial":"旧","max_length":3,"answer":{"button":2,"text":"卡密密"}})"_u,
        }));

    // Insertion at the caret, which the script places by characters.
    f.set_page("选择夹", 1);
    // Caret 2 falls between 卖卡 and 12, so the insertion gives "卖卡$卡密12", and the caret moves to 2
    // + 3 = 5, as the dump shows.
    run({u8R"({"ui":"type","window":"测试窗口","control":"编辑框","text":"卖卡12"})"_u,
         u8R"({"ui":"caret","window":"测试窗口","control":"编辑框","position":2})"_u,
         u8R"({"ui":"click","window":"测试窗口","control":"页按钮"})"_u});
    EXPECT_EQ(f.text("编辑框"), "卖卡$卡密12");
    EXPECT_NE(
        run({u8R"({"ui":"dump","window":"测试窗口"})"_u})
            .at(0)
            .find(
                u8R"("text":"卖卡$卡密12","visible":true,"enabled":true,"left":5,"top":6,"width":7,"height":8,"caret":5})"_u),
        std::string::npos);
    // Position 10 is past the seven characters of the text; a button has no caret.
    EXPECT_EQ(
        run({u8R"({"ui":"caret","window":"测试窗口","control":"编辑框","position":10})"_u,
             u8R"({"ui":"caret","window":"测试窗口","control":"按钮","position":0})"_u}),
        (Lines{
            u8R"({"ui":"error","event":"caret","reason":"out of range: 编辑框"})"_u,
            u8R"({"ui":"error","event":"caret","reason":"the control does not take this event: 按钮"})"_u}));
    // Typing leaves the caret at the end.
    run({u8R"({"ui":"type","window":"测试窗口","control":"编辑框","text":"菜单"})"_u,
         u8R"({"ui":"click","window":"测试窗口","control":"页按钮"})"_u});
    EXPECT_EQ(f.text("编辑框"), "菜单$卡密");

    // Drops reach only a window that takes files.
    const std::string drop = u8R"({"ui":"drop","window":"测试窗口","files":["C:\\卡.txt"]})"_u;
    // The same drop line is refused until the window takes files, and is then taken with no output
    // line; the handler shows the last dropped file.
    EXPECT_EQ(
        run({drop}),
        (Lines{
            u8R"({"ui":"error","event":"drop","reason":"the window takes no files: 测试窗口"})"_u}));
    f.set_accepts_files(true);
    EXPECT_EQ(run({drop}), Lines{});
    EXPECT_EQ(f.text("标签"), "C:\\卡.txt");

    // Pictures, parents and the window's shown state as the dump tells them.
    f.set_picture("图片", "switch_on.png");
    // The button moves into the hidden panel at left 41 and top 42, so the dump shows it hidden by
    // 面板.
    f.set_parent("按钮", "面板", Rect{41, 42, 10, 42});
    // The dump below still shows 面板 with no parent field, so the refused move leaves it as it was.
    f.set_parent("面板", "面板按钮", Rect{});  // its own child: refused
    f.set_window_visible(false);
    const std::string dump = run({u8R"({"ui":"dump","window":"测试窗口"})"_u}).at(0);
    for (
        const std::string& part :
        {u8R"("open":true,"visible":false,"accepts_files":true,"controls")"_u,
         u8R"("图片":{"kind":"picture_box","visible":true,"enabled":true,"left":0,"top":0,"width":0,"height":0,"picture":"switch_on.png"})"_u,
         u8R"("按钮":{"kind":"button","text":"确定","visible":false,"hidden_by":"面板","enabled":true,"parent":"面板","left":41,"top":42)"_u,
         u8R"("面板":{"kind":"panel","visible":false,"hidden_by":"面板","enabled":true,"left":0)"_u}) {
        EXPECT_NE(dump.find(part), std::string::npos) << part;
    }
}

// A pressed routine that closes its window (a skinned window's close button) spends the click:
// no error line for the clicked half.
TEST_F(Driver, APressedRoutineThatClosesTheWindowSpendsTheClick) {
    // The click fires the pressed binding first; once it destroys the window, only the "closed"
    // line comes out, and no error follows for the clicked half.
    handlers_["shut"] = [](Form& f, Event&) { f.destroy(); };
    definition_.bindings.push_back({"按钮", EventKind::Pressed, "shut"});
    open();
    EXPECT_EQ(run({u8R"({"ui":"click","window":"测试窗口","control":"按钮"})"_u}),
              (Lines{u8R"({"ui":"window","title":"测试窗口","event":"closed"})"_u}));
}

// A dump tells what user input meets: a click on a control the dump shows hidden or disabled is
// refused with that reason, and one it shows visible and enabled is taken.
TEST_F(Driver, DumpVisibilityAndEnabledPredictTheRefusals) {
    open();
    Form& f = *registry_.find("测试窗口");
    struct Step {
        const char* what;
        std::function<void()> change;
    };
    // The changes add up: each step keeps every earlier one. The three buttons sit under the tab,
    // under the panel, and on their own (停用 is disabled itself).
    const std::vector<Step> steps = {
        {"as opened", [] {}},
        {"tab page 1 shown", [&] { f.set_page("选择夹", 1); }},
        {"panel shown", [&] { f.set_visible("面板", true); }},
        {"panel disabled", [&] { f.set_enabled("面板", false); }},
        {"tab hidden", [&] { f.set_visible("选择夹", false); }},
    };
    const std::vector<std::string> buttons = {"页按钮", "面板按钮", "停用"};
    for (const Step& step : steps) {
        step.change();
        const nlohmann::ordered_json dump =
            nlohmann::ordered_json::parse(run({u8R"({"ui":"dump","window":"测试窗口"})"_u}).at(0));
        for (const std::string& gbk_name : buttons) {
            // The dump and the script speak UTF-8, while the source's names are GBK.
            const std::string name = platform::gbk_to_utf8(gbk_name);
            const nlohmann::ordered_json& c = dump["controls"][name];
            std::string expected;
            // Visibility is checked before enabled, so a control that is both hidden and disabled
            // is expected to be refused as not shown. An empty expectation means the click must
            // write no error line; other lines, such as the share routine's, are ignored.
            if (!c["visible"].get<bool>()) {
                expected = "control not shown: " + name;
            } else if (!c["enabled"].get<bool>()) {
                expected = "control disabled: " + name;
            }
            std::string refused;
            for (const std::string& line :
                 run({u8R"({"ui":"click","window":"测试窗口","control":")"_u + name + "\"}"})) {
                const auto j = nlohmann::ordered_json::parse(line);
                if (j["ui"] == "error") {
                    refused = j["reason"].get<std::string>();
                }
            }
            EXPECT_EQ(refused, expected) << step.what << ": " << name;
        }
    }
    // The last state, spelt out: the tab hides its page, the panel disables its button.
    const std::string dump = run({u8R"({"ui":"dump","window":"测试窗口"})"_u}).at(0);
    EXPECT_NE(
        dump.find(
            u8R"("页按钮":{"kind":"button","text":"","visible":false,"hidden_by":"选择夹","enabled":true,"parent":"选择夹","tab_page":1,)"_u),
        std::string::npos);
    EXPECT_NE(
        dump.find(
            u8R"("面板按钮":{"kind":"button","text":"","visible":true,"enabled":false,"disabled_by":"面板","parent":"面板",)"_u),
        std::string::npos);
}

}  // namespace
}  // namespace ui
