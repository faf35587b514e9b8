// The form model's event rules: what code changes and user actions raise, and how often;
// re-entrant handlers; the registry's single instances and closing.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/ui/test_window.h"
#include "ui/form.h"

namespace ui {
namespace {

using Log = std::vector<std::string>;

// Each test gets a fresh registry. open() builds the standard test window with handlers that write
// into log_. It adds three rows to 列表 and then empties the log, so a case sees only the events its
// own actions raise.
class FormEvents : public ::testing::Test {
  protected:
    // code_sets_raise_events is passed to testing::test_window and decides whether set_text,
    // set_current_row and similar code calls raise events for the whole window; user actions raise
    // them either way.
    void open(bool code_sets_raise_events = true) {
        form_ = registry_.open(testing::test_window(code_sets_raise_events),
                               testing::logging_handlers(log_));
        form_->add_row("列表", {{"1", "甲"}});
        form_->add_row("列表", {{"2", "乙"}});
        form_->add_row("列表", {{"3", "丙"}});
        // The rows are added before this clear, so whatever they log is thrown away. Each case
        // therefore starts with rows 0..2 and no current row, which the Enter case relies on.
        log_.clear();
    }
    Log log_;  // before the registry: its windows log while they close
    NullServices services_;
    // registry_ is built from services_, so services_ must be declared above it: members are
    // constructed in declaration order and destroyed in reverse.
    WindowRegistry registry_{services_};
    // Declared last, so it is released before the registry. Each call to open() replaces it.
    std::shared_ptr<Form> form_;
};

// One row of the rule table. act runs against a freshly opened form, and expected is the whole log
// in order, so an extra or missing event fails the case. name is printed when the case fails.
struct RuleCase {
    const char* name;
    std::function<void(Form&)> act;
    Log expected;
};

TEST_F(FormEvents, CodeChangesAndUserActionsRaiseTheRightEvents) {
    // Code changes raise an event only for some controls and only when the value really moves.
    // Edit text is the exception: setting it to its current value "初始" still raises
    // content_changed.
    const std::vector<RuleCase> cases = {
        // Changes from code.
        {"code sets edit text",
         [](Form& f) { f.set_text("编辑框", "新"); },
         {"编辑框:content_changed"}},
        {"code sets the same edit text again",
         [](Form& f) { f.set_text("编辑框", "初始"); },
         {"编辑框:content_changed"}},
        {"code sets a label", [](Form& f) { f.set_text("标签", "载入完成"); }, {}},
        {"code sets current row",
         [](Form& f) { f.set_current_row("列表", 1); },
         {"列表:current_row_changed:1"}},
        {"code re-sets the current row",
         [](Form& f) {
             // The second set to the same row raises nothing, which is why only one
             // current_row_changed:2 is expected.
             f.set_current_row("列表", 2);
             f.set_current_row("列表", 2);
         },
         {"列表:current_row_changed:2"}},
        {"code clears the current row", [](Form& f) { f.set_current_row("列表", -1); }, {}},
        {"code picks another page",
         [](Form& f) { f.set_page("选择夹", 2); },
         {"选择夹:page_changed:2"}},
        {"code picks the page shown", [](Form& f) { f.set_page("选择夹", 0); }, {}},
        {"code checks a check box", [](Form& f) { f.set_checked("选择框", true); }, {}},
        {"code sets item, position, interval, rows",
         [](Form& f) {
             // None of these code changes raise anything, even though code sets are enabled for
             // this window.
             f.set_current_item("组合框", 1);
             f.set_position("滚动条", 50);
             f.set_interval("时钟", 0);
             f.add_row("列表", {{"4"}});
             f.sort_rows("列表", sort_key(0, false));
         },
         {}},
        // User actions.
        {"user clicks a button",
         [](Form& f) { f.user_click("按钮"); },
         {"按钮:pressed", "按钮:clicked"}},
        {"user types",
         [](Form& f) { f.user_type("编辑框", "a\r\nb"); },
         {"编辑框:content_changed"}},
        {"user focus moves",
         [](Form& f) {
             // Moving focus from 按钮 to 编辑框 logs 按钮's focus_left before 编辑框's focus_entered.
             // user_leave then raises focus_left without any focus_entered.
             f.user_focus("按钮");
             f.user_focus("编辑框");
             f.user_leave("编辑框");
         },
         {"按钮:focus_entered", "按钮:focus_left", "编辑框:focus_entered", "编辑框:focus_left"}},
        {"user selects rows",
         [](Form& f) {
             // The first index given becomes the current row and gets the row click. The selection
             // itself is stored in ascending order, {0, 2}, as the Enter case and the list test
             // check.
             f.user_select_rows("列表", {2, 0});
         },
         {"列表:current_row_changed:2", "列表:row_clicked:2"}},
        {"user clicks the current row again",
         [](Form& f) {
             f.user_select_rows("列表", {1});
             // A repeated click on the current row raises row_clicked again but not
             // current_row_changed, because the current row does not move.
             f.user_select_rows("列表", {1});
         },
         {"列表:current_row_changed:1", "列表:row_clicked:1", "列表:row_clicked:1"}},
        {"keyboard moves the selection: no row click",
         [](Form& f) {
             // Keyboard moves raise only current_row_changed, and only when the current row moves.
             // Here {1} twice gives one event and {2, 1} gives one more for row 2.
             f.user_move_rows("列表", {1});
             f.user_move_rows("列表", {1});
             f.user_move_rows("列表", {2, 1});
         },
         {"列表:current_row_changed:1", "列表:current_row_changed:2"}},
        {"Enter on the current row clicks and double-clicks it, keeping the selection",
         [](Form& f) {
             f.user_move_rows("列表", {2, 0});
             // Enter acts on the current row (2 here) and returns Done even when there is no
             // current row to act on, as the next case shows.
             EXPECT_EQ(f.user_press_enter("列表"), InputResult::Done);
             EXPECT_EQ(f.control("列表").selected, (std::vector<int>{0, 2}));
         },
         {"列表:current_row_changed:2", "列表:row_clicked:2", "列表:double_clicked:2"}},
        {"Enter without a current row raises nothing",
         [](Form& f) { EXPECT_EQ(f.user_press_enter("列表"), InputResult::Done); },
         {}},
        {"user double-clicks a row",
         [](Form& f) { f.user_double_click("列表", 1); },
         {"列表:current_row_changed:1", "列表:row_clicked:1", "列表:double_clicked:1"}},
        {"user right-clicks a selected row",
         [](Form& f) {
             // The right-click lands on row 2, which is already selected. The current row stays 0
             // and only right_clicked:2 is added. In the next case the right-clicked row is
             // unselected, so it becomes current first, still without a row click.
             f.user_select_rows("列表", {0, 2});
             f.user_right_click("列表", 2);
         },
         {"列表:current_row_changed:0", "列表:row_clicked:0", "列表:right_clicked:2"}},
        {"user right-clicks another row",
         [](Form& f) { f.user_right_click("列表", 1); },
         {"列表:current_row_changed:1", "列表:right_clicked:1"}},
        {"user clicks a header",
         [](Form& f) { f.user_header_click("列表", 1); },
         {"列表:header_clicked:1"}},
        {"user chooses an item",
         [](Form& f) { f.user_choose_item("组合框", 2); },
         {"组合框:item_chosen:2"}},
        {"user checks an item",
         [](Form& f) { f.user_check_item("清单", 1); },
         {"清单:item_checked:1"}},
        {"user picks pages",
         [](Form& f) {
             // Picking the page already shown raises nothing, so the second pick adds no event.
             f.user_pick_page("选择夹", 1);
             f.user_pick_page("选择夹", 1);
         },
         {"选择夹:page_changed:1"}},
        {"user scrolls",
         [](Form& f) { f.user_scroll("滚动条", 100); },
         {"滚动条:scroll_changed:100"}},
        {"timer ticks while it runs",
         [](Form& f) {
             f.timer_tick("时钟");
             // An interval of 0 stops the timer, so the tick after it is silent.
             f.set_interval("时钟", 0);
             f.timer_tick("时钟");
         },
         {"时钟:timer_tick"}},
        {"input to hidden, disabled, off-page controls is refused",
         [](Form& f) {
             // Each refusal names its reason and raises no event, so the log holds only the two
             // lines of the last steps. Row 3 is out of range because the list holds rows 0..2.
             EXPECT_EQ(f.user_click("面板按钮"), InputResult::NotShown);
             EXPECT_EQ(f.user_click("停用"), InputResult::Disabled);
             EXPECT_EQ(f.user_click("页按钮"), InputResult::NotShown);
             EXPECT_EQ(f.user_type("只读", "x"), InputResult::ReadOnly);
             EXPECT_EQ(f.user_select_rows("列表", {3}), InputResult::OutOfRange);
             EXPECT_EQ(f.user_move_rows("列表", {3}), InputResult::OutOfRange);
             EXPECT_EQ(f.user_press_enter("按钮"), InputResult::WrongKind);
             EXPECT_EQ(f.user_click("没有"), InputResult::UnknownControl);
             // Showing page 1 makes 页按钮 reachable, so the same click that was NotShown now returns
             // Done.
             f.set_page("选择夹", 1);
             EXPECT_EQ(f.user_click("页按钮"), InputResult::Done);
         },
         {"选择夹:page_changed:1", "页按钮:clicked"}},
    };
    for (const RuleCase& c : cases) {
        open();
        c.act(*form_);
        EXPECT_EQ(log_, c.expected) << c.name;
        // The window is destroyed after each case. Otherwise the next open() would get this same
        // window back, since the registry keeps a single instance.
        form_->destroy();
    }
}

TEST_F(FormEvents, CheckBoxFlipsBeforeItsClickRuns) {
    open();
    bool seen = false;
    // The handler reads the check state while the click is being handled. seen is true only if the
    // box flipped before the Clicked routine ran.
    Handlers handlers = {{"look", [&](Form& f, Event&) { seen = f.checked("选择框"); }}};
    WindowDefinition d = testing::test_window();
    // A different title makes the registry open a second window rather than return the one open()
    // made.
    d.title = "另一个";
    d.bindings = {{"选择框", EventKind::Clicked, "look"}};
    auto other = registry_.open(d, handlers);
    other->user_click("选择框");
    EXPECT_TRUE(seen);
    EXPECT_TRUE(other->checked("选择框"));
}

TEST_F(FormEvents, CodeSetsCanBeQuietForAWindowOrAControl) {
    open(false);
    form_->set_text("编辑框", "x");
    form_->set_current_row("列表", 1);
    EXPECT_TRUE(log_.empty());
    form_->user_type("编辑框", "y");  // the user still raises it
    EXPECT_EQ(log_, (Log{"编辑框:content_changed"}));
    form_->destroy();

    WindowDefinition d = testing::test_window(true);
    // Only 编辑框 is made quiet. 列表 keeps raising code events, so set_current_row still logs below.
    d.controls[1].code_sets_raise_events = false;  // 编辑框 only
    log_.clear();
    auto f = registry_.open(d, testing::logging_handlers(log_));
    // Opening the window logs its own window events, so the log is cleared again before the calls
    // under test.
    log_.clear();
    f->set_text("编辑框", "x");
    f->add_row("列表", {{"1"}});
    f->set_current_row("列表", 0);
    EXPECT_EQ(log_, (Log{"列表:current_row_changed:0"}));
}

TEST_F(FormEvents, QuietTextSetsRaiseNothing) {
    open();
    // set_text_quietly changes the text but raises content_changed even though code sets are on
    // for this window.
    form_->set_text_quietly("编辑框", "从文件");
    EXPECT_EQ(form_->text("编辑框"), "从文件");
    EXPECT_TRUE(log_.empty());
}

// A routine that pumps messages (a wait, a modal box) must not be entered again by a second click
// of its button; the enabled state it gives the button itself holds afterwards.
TEST_F(FormEvents, AButtonIsDisabledWhileItsRoutineRuns) {
    WindowDefinition d = testing::test_window();
    d.bindings = {{"按钮", EventKind::Clicked, "run"}};
    int runs = 0;
    InputResult second = InputResult::Done;
    bool disable_itself = false;
    // While the routine runs, the handler checks that the button is disabled and clicks it again,
    // as a nested message loop would. With disable_itself set, it also turns the button off
    // itself.
    Handlers handlers = {{"run", [&](Form& f, Event&) {
                              ++runs;
                              EXPECT_FALSE(f.control("按钮").enabled);
                              second = f.user_click("按钮");  // as a message loop would
                              if (disable_itself) {
                                  f.set_enabled("按钮", false);
                              }
                          }}};
    auto f = registry_.open(d, handlers);
    EXPECT_EQ(f->user_click("按钮"), InputResult::Done);
    EXPECT_EQ(runs, 1);
    // The nested click is refused, so the routine ran once. Afterwards the registry restores the
    // enabled state.
    EXPECT_EQ(second, InputResult::Disabled);
    EXPECT_TRUE(f->control("按钮").enabled);
    disable_itself = true;
    f->user_click("按钮");
    EXPECT_EQ(runs, 2);
    // The button stays disabled here because the routine disabled it. The routine's own setting is
    // kept instead of being restored.
    EXPECT_FALSE(f->control("按钮").enabled);
}

TEST_F(FormEvents, HandlersThatChangeControlsRaiseNestedEventsAndRecursionIsBounded) {
    WindowDefinition d = testing::test_window();
    d.bindings = {{"编辑框", EventKind::ContentChanged, "echo"},
                  {"列表", EventKind::CurrentRowChanged, "fill"}};
    int echoes = 0;
    Log order;
    Handlers handlers = {
        // Writes back into its own box: a content-changed loop, as a careless handler would.
        {"echo",
         [&](Form& f, Event&) {
             ++echoes;
             // Each echo appends one 'x' and raises content_changed again, so echo keeps
             // re-entering itself until the depth limit stops it.
             f.set_text("编辑框", f.text("编辑框") + "x");
         }},
        {"fill",
         [&](Form& f, Event& e) {
             order.push_back("row " + std::to_string(e.index));
             // Column 1 of the new row is "甲". "after 甲" shows that the nested set_text has
             // finished before the handler's next line runs.
             f.set_text("只读", f.cell("列表", e.index, 1));
             order.push_back("after " + f.text("只读"));
         }},
    };
    auto f = registry_.open(d, handlers);
    f->add_row("列表", {{"1", "甲"}});
    f->set_current_row("列表", 0);
    EXPECT_EQ(order, (Log{"row 0", "after 甲"}));
    // Typing "" raises the first event. Each of the kMaxEventDepth echoes then appends an 'x'. The
    // event raised by the last append is dropped, which counts once in dropped_events and leaves
    // exactly kMaxEventDepth 'x's.
    f->user_type("编辑框", "");
    EXPECT_EQ(echoes, kMaxEventDepth);
    EXPECT_EQ(registry_.dropped_events(), 1u);
    EXPECT_EQ(f->text("编辑框"), std::string(kMaxEventDepth, 'x'));
}

TEST_F(FormEvents, CloseQueryDestroyAndSingleInstance) {
    std::vector<std::pair<std::string, bool>> notices;
    registry_.set_window_listener(
        [&](const std::string& title, bool opened) { notices.emplace_back(title, opened); });
    // The wrapped handler refuses only the first CloseRequested. refusals drops from 1 to 0, so
    // the second close request goes through.
    int refusals = 1;
    WindowDefinition d = testing::test_window();
    Handlers handlers = testing::logging_handlers(log_);
    // The original handler is captured by value before handlers["log"] is reassigned. Otherwise
    // the new handler would call itself.
    handlers["log"] = [&, log = handlers["log"]](Form& f, Event& e) {
        log(f, e);
        if (e.kind == EventKind::CloseRequested && refusals-- > 0) {
            e.refuse = true;
        }
    };
    auto f = registry_.open(d, handlers);
    EXPECT_EQ(registry_.open(d, handlers), f);  // single instance: the same window
    f->set_title("新标题");
    // set_title changes what the window shows, but the registry still finds it under its opening
    // title.
    EXPECT_EQ(registry_.find("测试窗口"), f.get());  // still addressed by the first title
    // The first close is refused, so it returns false and the window stays open. The second close
    // is accepted.
    EXPECT_FALSE(f->user_close());
    EXPECT_TRUE(f->user_close());
    EXPECT_FALSE(f->is_open());
    EXPECT_EQ(registry_.find("测试窗口"), nullptr);
    EXPECT_EQ(log_, (Log{"window:created", "window:first_activated", "window:close_requested",
                         "window:close_requested", "window:destroyed"}));
    // The listener hears the window once when it opens and once when it closes, both times under
    // the opening title.
    EXPECT_EQ(notices,
              (std::vector<std::pair<std::string, bool>>{{"测试窗口", true}, {"测试窗口", false}}));
    // After destroy the form ignores changes, and reads still give the text it had when it closed.
    f->set_text("编辑框", "ignored");  // a closed form takes no changes
    EXPECT_EQ(f->text("编辑框"), "初始");
}

TEST_F(FormEvents, ListRowsKeepSelectionInStepWithInsertsDeletesAndSorts) {
    open();
    form_->user_select_rows("列表", {2, 0});
    EXPECT_EQ(form_->control("列表").selected, (std::vector<int>{0, 2}));
    // Inserting at 1 shifts every index from 1 upward. The selection {0, 2} becomes {0, 3}, and
    // the current row follows from 2 to 3.
    form_->insert_row("列表", 1, {{"1.5"}});
    EXPECT_EQ(form_->control("列表").selected, (std::vector<int>{0, 3}));
    EXPECT_EQ(form_->current_row("列表"), 3);
    // Row 0 was selected and is removed, and the rest move down. {0, 3} becomes {2}.
    form_->delete_row("列表", 0);
    EXPECT_EQ(form_->control("列表").selected, (std::vector<int>{2}));
    // The rows are now "1.5", "2", "3", so row 0 is "1.5". Sorting by column 0 with false puts "3"
    // first and "1.5" last, and clears both the current row and the selection.
    form_->set_row_state("列表", 0, 1);
    form_->sort_rows("列表", sort_key(0, false));
    EXPECT_EQ(form_->current_row("列表"), -1);
    EXPECT_TRUE(form_->control("列表").selected.empty());
    EXPECT_EQ(form_->cell("列表", 0, 0), "3");
    EXPECT_EQ(form_->cell("列表", 2, 0), "1.5");
    EXPECT_EQ(form_->control("列表").rows[2].state, 1);  // the check state went with its row
    EXPECT_EQ(form_->cell("列表", 0, 1), "丙");
}

// The model sorts its rows where they are, in the order the list-view object gives the same
// rows read out of a list: ties, cells left out, states and item data.
TEST_F(FormEvents, ModelSortGivesTheListViewObjectsOrder) {
    open();
    std::vector<ListRow> rows;
    const char* cells[][3] = {{"b", "x", ""},  {"a", "y", "1"}, {"b", "", "2"}, {"c", "x", "1"},
                              {"a", "x", "1"}, {"b", "y", ""},  {"a", "", "3"}};
    // The seven rows mix ties in columns 0 and 1 with empty cells. Rows 0, 3 and 6 are cut to 1, 2
    // and 1 cells. state alternates 0/1, and param runs from 10 down to 4, so every row carries
    // distinct item data.
    for (int i = 0; i < 7; ++i) {
        ListRow row({cells[i][0], cells[i][1], cells[i][2]});
        if (i % 3 == 0) {
            row.cells.resize(1 + i % 2);  // shorter than the list's columns
        }
        row.state = i % 2;
        row.param = 10 - i;
        rows.push_back(row);
    }
    const std::size_t columns = form_->control("列表").columns.size();
    // Besides keys made by sort_key, raw integer keys are tried, so the two sorts must also agree
    // on keys that sort_key does not produce.
    for (const int key : {sort_key(0, true), sort_key(1, false), sort_key(2, true), 3, ~3, 4, 9}) {
        // The rows are reset before every key so that each sort starts from the same order.
        form_->set_rows("列表", rows);
        std::vector<ListViewRow> expected;
        for (const ListRow& row : rows) {
            expected.push_back(to_sort_row(row, columns));
        }
        // The expected order comes from the free sort_rows applied to the rows as converted for
        // the list-view object. The actual order comes from sorting the model and converting
        // afterwards. The two must match element for element.
        sort_rows(expected, key);
        form_->sort_rows("列表", key);
        std::vector<ListViewRow> sorted;
        for (const ListRow& row : form_->control("列表").rows) {
            sorted.push_back(to_sort_row(row, columns));
        }
        EXPECT_EQ(sorted, expected) << key;
    }
}

TEST(WindowDefinitionCheck, FindsBrokenTables) {
    // The unchanged test window has no faults, so every fault counted below comes from the
    // additions.
    EXPECT_TRUE(validate(testing::test_window()).empty());
    WindowDefinition d = testing::test_window();
    d.controls.emplace_back("按钮", ControlKind::Button);
    d.controls.emplace_back("孤儿", ControlKind::Button, "", Rect{}, "没有");
    d.controls.emplace_back("越页", ControlKind::Button, "", Rect{}, "选择夹", 3);
    d.bindings.push_back({"没有", EventKind::Clicked, "x"});
    // Passing a routine list also makes validate check the routine names that bindings use.
    const std::vector<std::string> routines = {"log"};
    EXPECT_EQ(validate(d, &routines).size(), 5u);
}

}  // namespace
}  // namespace ui

namespace ui {
namespace {

// A backend that records what reaches its views.
struct RecordingBackend : Backend {
    // Logs the window's address when the view is destroyed. changed logs the control, the Change
    // value as a number, and the index, in the same format that change() below builds.
    struct View : WindowView {
        View(RecordingBackend& b, Form& f) : backend(b), form(f) {}
        ~View() override { backend.log.push_back("destroyed " + form.address()); }
        void changed(const std::string& control, Change what, int index) override {
            backend.log.push_back(control + " " + std::to_string(static_cast<int>(what)) + " " +
                                  std::to_string(index));
        }
        RecordingBackend& backend;
        Form& form;
    };
    // Logs the window's address and how many controls it has when a view is made. The test window
    // gives "created 测试窗口 15".
    std::unique_ptr<WindowView> create_view(Form& form) override {
        log.push_back("created " + form.address() + " " + std::to_string(form.controls().size()));
        return std::make_unique<View>(*this, form);
    }
    std::vector<std::string> log;
};

// index defaults to -1, which matches the calls that pass no index.
std::string change(const std::string& control, Change what, int index = -1) {
    return control + " " + std::to_string(static_cast<int>(what)) + " " + std::to_string(index);
}

TEST(FormView, ModelChangesReachTheViewAndRelayedInputIsNotEchoed) {
    RecordingBackend backend;
    NullServices services;
    {
        WindowRegistry registry(services, &backend);
        WindowDefinition d = testing::test_window();
        d.bindings = {{"编辑框", EventKind::ContentChanged, "copy"}};
        Handlers handlers = {
            {"copy", [](Form& f, Event&) { f.set_text("标签", f.text("编辑框")); }}};
        auto f = registry.open(d, handlers);
        // With Echo::None, 编辑框's own text is not sent to the view. The copy handler's change to 标签
        // still is, so 标签 is the first change logged.
        f->user_type("编辑框", "x", Echo::None);  // the control shows it already
        // With the default echo, 编辑框's text change reaches the view before the 标签 change its
        // handler makes.
        f->user_type("编辑框", "y");              // the driver: the control must show it
        f->set_interval("时钟", 0);
        f->add_row("列表", ListRow({"1"}));
        f->sort_rows("列表", sort_key(0, true));
        f->set_page("选择夹", 1);
        // Window geometry is reported with an empty control name.
        f->set_window_rect({0, 0, 10, 10});
        EXPECT_EQ(backend.log,
                  (std::vector<std::string>{
                      "created 测试窗口 15", change("标签", Change::Text),
                      change("编辑框", Change::Text), change("标签", Change::Text),
                      change("时钟", Change::Interval), change("列表", Change::RowInserted, 0),
                      change("列表", Change::Sorted, sort_key(0, true)),
                      change("选择夹", Change::Page), change("", Change::Geometry)}));
        // The log is cleared so that only what the registry's destruction does is left to check.
        backend.log.clear();
    }  // the registry closes the window and its view
    EXPECT_EQ(backend.log, (std::vector<std::string>{"destroyed 测试窗口"}));
}

// Strict names: each use of a name the window does not have is reported once, with its use; the
// call goes on as without strict names.
struct NameCase {
    const char* name;
    std::function<void(Form&)> act;
    std::vector<std::string> expected;  // "control (use)"
};

// Each case gets a new registry with strict names on. faults is cleared after open, so only the
// case's own calls count. Each failed use is reported, so a name used twice appears twice.
TEST(StrictNames, EveryNameTheWindowDoesNotHaveIsReportedOnceWithItsUse) {
    const std::vector<NameCase> cases = {
        {"reading a misspelt edit box",
         [](Form& f) { EXPECT_EQ(f.text("编辑框1"), ""); },
         {"编辑框1 (read)"}},
        {"reading rows, cells, pages, checks, the caret",
         [](Form& f) {
             // These are the values an unknown name reads as: no rows, empty cells, page 0, caret
             // -1, not checked and not shown.
             EXPECT_EQ(f.row_count("列"), 0);
             EXPECT_EQ(f.cell("列", 0, 0), "");
             EXPECT_EQ(f.page("选项夹"), 0);
             EXPECT_FALSE(f.checked("选框"));
             EXPECT_EQ(f.caret("编辑"), -1);
             EXPECT_FALSE(f.shown("面版"));
         },
         {"列 (read)", "列 (read)", "选项夹 (read)", "选框 (read)", "编辑 (read)", "面版 (read)"}},
        {"changing text, rows, geometry",
         [](Form& f) {
             f.set_text("标签2", "x");
             f.add_row("列", ListRow({"1"}));
             f.set_left("面版", 3);
             f.set_current_row("列", 0);
         },
         {"标签2 (change)", "列 (change)", "面版 (change)", "列 (change)"}},
        {"moving a control into a parent the window lacks",
         [](Form& f) { f.set_parent("按钮", "面版", {}); },
         {"面版 (parent)"}},
        {"raising an event on a control the window lacks",
         [](Form& f) { f.raise(EventKind::Clicked, "按扭"); },
         {"按扭 (raise)"}},
        {"asking, the window itself and the controls it has",
         [](Form& f) {
             // has and find only ask, so they report nothing. raise with no control targets the
             // window itself. 面板 is a control the window has, unlike 面版.
             EXPECT_FALSE(f.has("编辑框1"));
             EXPECT_EQ(f.find("编辑框1"), nullptr);
             f.raise(EventKind::Clicked);
             f.set_text("编辑框", f.text("标签"));
             f.set_parent("按钮", "面板", {});
         },
         {}},
        {"user input: its result tells",
         [](Form& f) { EXPECT_EQ(f.user_click("按扭"), InputResult::UnknownControl); },
         {}},
        {"a closed window still knows its names",
         [](Form& f) {
             // After destroy the window still knows its names. The known name passes silently, and
             // only 编辑框1 is reported.
             f.destroy();
             f.set_text("编辑框", "x");
             f.set_text("编辑框1", "x");
         },
         {"编辑框1 (change)"}},
    };
    for (const NameCase& c : cases) {
        SCOPED_TRACE(c.name);
        NullServices services;
        WindowRegistry registry(services);
        std::vector<std::string> faults;
        registry.set_strict_names([&faults](const NameFault& fault) {
            EXPECT_EQ(fault.window, "测试窗口");
            faults.push_back(fault.control + " (" + std::string(fault.use) + ")");
        });
        auto form = registry.open(testing::test_window());
        faults.clear();
        c.act(*form);
        EXPECT_EQ(faults, c.expected);
    }
}

TEST(StrictNames, ADefinitionWhoseBindingOrParentNamesNoControlIsReportedAtTheOpen) {
    NullServices services;
    WindowRegistry registry(services);
    std::vector<std::string> faults;
    registry.set_strict_names([&faults](const NameFault& fault) {
        faults.push_back(fault.control + " (" + std::string(fault.use) + ")");
    });
    WindowDefinition d = testing::test_window();
    d.bindings.push_back({"按扭", EventKind::Clicked, "click"});
    d.controls.push_back(ControlDefinition("孤按钮", ControlKind::Button, "", {}, "面版"));
    // Faults in the definition are reported when the window opens, under the uses "binding" and
    // "definition parent".
    registry.open(d);
    EXPECT_EQ(faults, (std::vector<std::string>{"按扭 (binding)", "面版 (definition parent)"}));

    // Without a handler nothing is checked, and a name the window lacks reads as empty.
    registry.set_strict_names(nullptr);
    faults.clear();
    // close_all comes first, so open builds the window anew, this time with no name checks,
    // instead of returning the window already open.
    registry.close_all();
    auto form = registry.open(d);
    EXPECT_EQ(form->text("编辑框1"), "");
    EXPECT_TRUE(faults.empty());
}

}  // namespace
}  // namespace ui
