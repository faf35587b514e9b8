// The keyword editor, the product editor and the price-tier window on a headless window registry,
// driven by window-driver lines: a modal window takes the next lines until it closes, as in the
// program. Files are checked afterwards.
#include <gtest/gtest.h>

#include <deque>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "common/ini_file.h"
#include "console/console_files.h"
#include "console/console_window.h"
#include "console/keyword_editor.h"
#include "console/product_editor.h"
#include "console/product_files.h"
#include "platform/codepage.h"
#include "platform/files.h"
#include "tests/support/temp_folder.h"
#include "ui/driver.h"

namespace console {
namespace {

using Json = nlohmann::json;
using Lines = std::vector<std::string>;

// Window titles as the registry knows them; find, is_open and the driver's "window" fields all use
// these same strings.
constexpr const char* kKeywordWindow = "KeywordEditorWindow";
constexpr const char* kProductWindow = "ProductEditorWindow";
constexpr const char* kTierWindow = "PriceTierWindow";

// Clears the ini cache first, so the read sees the bytes the editors left on disk. The read's
// result is not checked, so the string holds only what read_file put into it.
std::string file_bytes(const std::string& path) {
    ini::clear_cache();
    std::string bytes;
    platform::read_file(path, bytes);
    return bytes;
}

// Test literals are GBK, and the driver takes UTF-8 JSON, so every name and text goes through this
// before it is dumped.
std::string u8(const std::string& gbk) {
    return platform::gbk_to_utf8(gbk);
}

// Driver lines (GBK here, UTF-8 on the way out).
std::string click(const std::string& window, const std::string& control) {
    // A driver line asking for a click on a named control of a named window.
    return Json{{"ui", "click"}, {"window", u8(window)}, {"control", u8(control)}}.dump();
}
// A driver line that sets a control's text to the given text.
std::string type(const std::string& window, const std::string& control, const std::string& text) {
    return Json{
        {"ui", "type"}, {"window", u8(window)}, {"control", u8(control)}, {"text", u8(text)}}
        .dump();
}
// item is a zero-based index into the combo's items. With items 月卡, 周卡 and 年卡, item 2 picks 年卡,
// whose item data is 3.
std::string choose(const std::string& window, const std::string& control, int item) {
    return Json{{"ui", "select"}, {"window", u8(window)}, {"control", u8(control)}, {"item", item}}
        .dump();
}
// event is "enter" or "leave" in the placeholder test; the line names the box gaining or losing
// focus.
std::string focus(const char* event, const std::string& window, const std::string& control) {
    return Json{{"ui", event}, {"window", u8(window)}, {"control", u8(control)}}.dump();
}
// Queues replies for the message boxes and file dialogs that the following lines raise, in order:
// "yes", "no", "ok" or "file:<path>". It must come before the click that shows the box.
std::string answers(const Lines& queue) {
    Json list = Json::array();
    for (const std::string& answer : queue) {
        list.push_back(u8(answer));
    }
    return Json{{"ui", "answers"}, {"queue", list}}.dump();
}

// A stand-in for the main window: its product list and its Turing box (checked).
ui::WindowDefinition main_window_definition() {
    // Titled kConsoleWindow so the editors can find it through the registry. The four list columns
    // receive number, name, price and count, in the order main_window() adds them, and the checked
    // 图灵 box matches a Turing switch that is on.
    ui::WindowDefinition w;
    w.id = 1;
    w.title = kConsoleWindow;
    w.rect = {0, 0, 820, 520};
    w.controls = {
        ui::ControlDefinition("超级列表框_卡密", ui::ControlKind::ListView)
            .with_columns({{"No.", 80}, {"名称", 160}, {"价格", 100}, {"剩余", 100}}),
        ui::ControlDefinition("选择框EX1", ui::ControlKind::CheckBox, "图灵").initially_checked(),
    };
    return w;
}

class EditorWindows : public ::testing::Test {
  protected:
    // Data folders are created under run_. Whenever an editor opens a modal form, the registry
    // runs this loop, which takes lines from script_ until that form closes or the script ends.
    // Because of this, script_ must be filled before the editor is opened.
    EditorWindows() {
        state_.environment.folders = prepare_data_folders(run_.path());
        registry_.set_modal_loop([this](ui::Form& form) {
            // is_open is tested before each line, so the line after the one that closes a nested
            // tier window goes back to the outer loop and reaches the product editor.
            while (form.is_open() && !script_.empty()) {
                const std::string line = script_.front();
                script_.pop_front();
                // handle_line reports whether the driver could act on the line; the line itself is
                // streamed into the failure text.
                EXPECT_TRUE(driver_.handle_line(line)) << line;
            }
        });
    }

    // Runs after every test body: any "error" line the driver printed, even one that no
    // expectation looked at, fails the test here.
    void TearDown() override { EXPECT_EQ(errors_, Lines{}); }

    const DataFolders& folders() const { return state_.environment.folders; }
    // The main window's stand-in, its product list showing the products.
    std::shared_ptr<ui::Form> main_window() {
        // Each row copies a ProductRow from state_.products, so state_.products must be filled
        // before this is called.
        std::shared_ptr<ui::Form> main = registry_.open(main_window_definition());
        for (const ProductRow& row : state_.products) {
            main->add_row("超级列表框_卡密",
                          ui::ListRow({row.number, row.name, row.price, row.count}));
        }
        return main;
    }
    // Each path is computed from the data folders under run_, so it points inside the test's own
    // temporary tree.
    std::string product(int number) const { return product_path(folders(), number); }
    std::string exact() const { return exact_lexicon_path(folders()); }
    std::string fuzzy() const { return fuzzy_lexicon_path(folders()); }

    // Products 1..count in the files and in the list the editors see.
    void products(int count) {
        for (int n = 1; n <= count; ++n) {
            const std::string path = product(n);
            ASSERT_TRUE(write_key_file_value(path, kFieldName, "商品" + std::to_string(n)));
            ASSERT_TRUE(write_key_file_value(path, kFieldBasePrice, std::to_string(n * 10)));
        }
        ASSERT_TRUE(refresh_product_list(folders(), state_.products));
    }
    void put(const std::string& path, const std::string& bytes) {
        // Written atomically, so an editor never sees half of a file; a failure is reported with
        // the path.
        ASSERT_TRUE(platform::write_file_atomic(path, bytes)) << path;
    }

    // Opens an editor and feeds it the lines; lines left once it closed run afterwards. The
    // editor may stay open when the lines run out.
    void run_keyword_editor(const std::string& keyword, const Lines& script) {
        // The keyword comes from state_, and feed must run before open, because a modal editor
        // pulls its lines during open.
        state_.current_keyword = keyword;
        feed(script);
        open_keyword_editor(state_, registry_);
        drain();
    }
    void run_product_editor(const std::string& number, const Lines& script) {
        // The product number is the editor's file number; a number past the list's end opens a new
        // product.
        state_.current_product = number;
        feed(script);
        open_product_editor(state_, registry_);
        drain();
    }
    void feed(const Lines& script) {
        // Output is cleared on every feed, so messages() and lines_of() see only what the lines of
        // this run produced. Any lines still waiting from an earlier run are replaced.
        output_.clear();
        script_.assign(script.begin(), script.end());
    }
    void drain() {
        // Unlike the modal loop, this never stops when a window closes: each line goes to
        // whichever window it names. Tests use it to send more lines to an editor that is already
        // open.
        while (!script_.empty()) {
            const std::string line = script_.front();
            script_.pop_front();
            EXPECT_TRUE(driver_.handle_line(line)) << line;
        }
    }

    // Tests compare the pointer with nullptr before using it when a window might not be open.
    ui::Form* window(const char* title) { return registry_.find(title); }
    // The texts of the message boxes shown (GBK).
    Lines messages() const {
        // Message texts are turned back into GBK so they compare directly with the GBK literals in
        // the tests.
        Lines texts;
        for (const std::string& line : output_) {
            const Json j = Json::parse(line, nullptr, false);
            if (j.value("ui", "") == "message") {
                texts.push_back(platform::utf8_to_gbk(j.value("text", "")));
            }
        }
        return texts;
    }
    // Returns whole JSON lines of one kind, such as "browser", "message" or "dialog", so that
    // fields like title, buttons, filter and auto_close_ms can be checked.
    std::vector<Json> lines_of(const char* kind) const {
        std::vector<Json> found;
        for (const std::string& line : output_) {
            const Json j = Json::parse(line, nullptr, false);
            if (j.value("ui", "") == kind) {
                found.push_back(j);
            }
        }
        return found;
    }

    // run_ holds the data folders; files_ holds the text files for import, outside those folders.
    test_support::TempFolder run_{"console_editors"};
    test_support::TempFolder files_{"console_editor_files"};
    // Shared with the editors: current_keyword and current_product choose what opens, products is
    // the list they use, and editor_saved counts saves (the tests expect 0 or 1).
    ConsoleState state_;
    // Members are initialised in declaration order: fallback_ comes before registry_, which is
    // built on it, and driver_ comes after registry_, output_ and errors_, which its callback
    // uses.
    ui::NullServices fallback_;
    ui::WindowRegistry registry_{fallback_};
    Lines output_;
    Lines errors_;  // error lines of the driver: none is expected
    // Every line the driver prints is recorded in output_; lines whose "ui" is "error" are also
    // kept in errors_ for TearDown.
    ui::WindowDriver driver_{registry_, [this](const std::string& l) {
                                 output_.push_back(l);
                                 if (Json::parse(l, nullptr, false).value("ui", "") == "error") {
                                     errors_.push_back(l);
                                 }
                             }};
    // Shared between the modal loop and drain(); both pop from the front, so each line is handled
    // once.
    std::deque<std::string> script_;
};

// ---------------------------------------------------------------------------------------------
// Keyword editor

TEST_F(EditorWindows, KeywordEditorLoadsTheEntry) {
    // Only 商品 is in the fuzzy lexicon. 菜单's reply comes from the lexicon already in the prepared
    // data folders, since this test writes no exact entry.
    put(fuzzy(), "[词库]\r\n商品=x\r\n");
    run_keyword_editor("菜单", {});
    ui::Form* form = window(kKeywordWindow);
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(form->text("编辑框EX1"), "菜单");
    EXPECT_EQ(form->text("编辑框EX2"), "您可回复如下命令：\r\n【商品】\r\n【关于】\r\n【交流群】");
    EXPECT_FALSE(form->checked("选择框EX1"));
    // Closed so that the next run opens a new editor window for the next keyword.
    form->destroy();
    run_keyword_editor("商品", {});
    EXPECT_TRUE(window(kKeywordWindow)->checked("选择框EX1"));
    window(kKeywordWindow)->destroy();
    // An empty keyword opens a blank editor with both boxes empty.
    run_keyword_editor("", {});
    EXPECT_EQ(window(kKeywordWindow)->text("编辑框EX1"), "");
    EXPECT_EQ(window(kKeywordWindow)->text("编辑框EX2"), "");
    // Loading alone counts no save.
    EXPECT_EQ(state_.editor_saved, 0);
}

TEST_F(EditorWindows, KeywordEditorInsertsMarkersAndProducts) {
    state_.products = {
        {"1", "月卡", "10", "0"}, {"2", "周卡", "10", "0"}, {"3", "年卡", "10", "0"}};
    // Rows 1 月卡, 2 周卡 and 3 年卡 go into the main window's list before state_ is emptied.
    std::shared_ptr<ui::Form> main = main_window();
    state_.products.clear();  // the list is read from the main window
    // The markers go in at the caret (after the first character), one after the other.
    run_keyword_editor("", {type(kKeywordWindow, "编辑框EX2", "前后"),
                            Json{{"ui", "caret"},
                                 {"window", kKeywordWindow},
                                 {"control", u8("编辑框EX2")},
                                 {"position", 1}}
                                .dump(),
                            click(kKeywordWindow, "按钮EX2"), click(kKeywordWindow, "按钮EX3"),
                            click(kKeywordWindow, "按钮EX4")});
    // By this point the caret line has put the caret after 前, and the two marker buttons and the
    // product button have been pressed.
    ui::Form* form = window(kKeywordWindow);
    ASSERT_NE(form, nullptr);
    // Item data is the product number from the list's No. column, not the position.
    EXPECT_EQ(form->control("组合框EX1").items,
              (std::vector<ui::Item>{{"月卡", 1}, {"周卡", 2}, {"年卡", 3}}));
    EXPECT_TRUE(form->control("组合框EX1").dropped_down);
    // Index 2 picks 年卡, so $卡密3 is inserted at the caret and the dropdown closes.
    feed({choose(kKeywordWindow, "组合框EX1", 2)});
    drain();
    EXPECT_FALSE(form->control("组合框EX1").dropped_down);
    // The three insertions sit between 前 and 后 in click order, each one after the one before, so
    // the caret moves past every insert.
    EXPECT_EQ(form->text("编辑框EX2"), "前\\多条消息\\$商品列表$卡密3后");
}

// The exact lexicon is read before any run; the loop below checks that it comes out unchanged.
TEST_F(EditorWindows, KeywordEditorSavesAndCancels) {
    const std::string before_exact = file_bytes(exact());
    // Cancel and the small close button write nothing.
    for (const char* button : {"按钮EX10", "按钮EX5"}) {
        run_keyword_editor(
            "菜单", {type(kKeywordWindow, "编辑框EX2", "x"), click(kKeywordWindow, "选择框EX1"),
                     click(kKeywordWindow, button)});
        EXPECT_FALSE(registry_.is_open(kKeywordWindow)) << button;
        EXPECT_EQ(state_.editor_saved, 0);
        EXPECT_EQ(file_bytes(exact()), before_exact);
        EXPECT_FALSE(platform::path_exists(fuzzy()));
    }
    // A new fuzzy keyword with a reply of two lines.
    run_keyword_editor("", {type(kKeywordWindow, "编辑框EX1", "价格"),
                            type(kKeywordWindow, "编辑框EX2", "10元\r\n一张"),
                            click(kKeywordWindow, "选择框EX1"), click(kKeywordWindow, "按钮EX8")});
    EXPECT_FALSE(registry_.is_open(kKeywordWindow));
    EXPECT_EQ(state_.editor_saved, 1);
    EXPECT_EQ(file_bytes(exact()), before_exact + "\r\n价格=10元\\换行\\一张\r\n");
    EXPECT_EQ(file_bytes(fuzzy()), "[词库]\r\n价格=10元\\换行\\一张\r\n");
    // Renamed: the old entry stays; fuzzy off takes it out of the fuzzy lexicon only.
    run_keyword_editor(
        "价格", {type(kKeywordWindow, "编辑框EX1", "帮助"), click(kKeywordWindow, "选择框EX1"),
                 click(kKeywordWindow, "按钮EX8")});
    // read_lexicon_reply turns the marker back into CRLF.
    EXPECT_EQ(read_lexicon_reply(folders(), "价格"), "10元\r\n一张");
    EXPECT_EQ(read_lexicon_reply(folders(), "帮助"), "10元\r\n一张");
    EXPECT_EQ(file_bytes(fuzzy()), "[词库]\r\n价格=10元\\换行\\一张\r\n");
}

TEST_F(EditorWindows, KeywordEditorRefusesKeysTheLexiconCannotHold) {
    // Keys the lexicon format cannot hold: empty or blank after trimming, containing '=', or
    // starting with '[' or ';'. Each case gets exactly one message.
    const struct {
        const char* keyword;
        const char* message;
    } cases[] = {
        {"", "关键词不能为空。"},
        {"  ", "关键词不能为空。"},
        {"a=b", "关键词不能包含“=”。"},
        {"[菜单]", "关键词不能以“[”或“;”开头。"},
        {";x", "关键词不能以“[”或“;”开头。"},
    };
    const std::string before = file_bytes(exact());
    for (const auto& c : cases) {
        // The window stays open after a refusal, so each case destroys it before the next run.
        run_keyword_editor(
            "", {type(kKeywordWindow, "编辑框EX1", c.keyword),
                 type(kKeywordWindow, "编辑框EX2", "r"), click(kKeywordWindow, "按钮EX8")});
        EXPECT_EQ(messages(), Lines{c.message}) << c.keyword;
        ASSERT_TRUE(registry_.is_open(kKeywordWindow)) << c.keyword;
        EXPECT_EQ(state_.editor_saved, 0);
        window(kKeywordWindow)->destroy();
    }
    // No case writes anything to either lexicon.
    EXPECT_EQ(file_bytes(exact()), before);
    EXPECT_FALSE(platform::path_exists(fuzzy()));
}

TEST_F(EditorWindows, EmoticonHelpOpensItsAddress) {
    // The check is only that the configured address reaches the browser line unchanged.
    state_.emoticon_help = "http://127.0.0.1:9/emoticons";
    // 按钮EX1 makes the driver print a "browser" line; nothing is opened in the test.
    run_keyword_editor("", {click(kKeywordWindow, "按钮EX1")});
    const std::vector<Json> opened = lines_of("browser");
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].value("url", ""), "http://127.0.0.1:9/emoticons");
}

// ---------------------------------------------------------------------------------------------
// Product editor

TEST_F(EditorWindows, NewProductIsSavedWithItsTierTexts) {
    // Products 1 to 3 exist, so "4" is a new product.
    products(3);
    run_product_editor(
        "4", {type(kProductWindow, "编辑框_名称", "月卡"),
              type(kProductWindow, "编辑框_价格", "10"), click(kProductWindow, "按钮_保存")});
    // A successful save closes the editor and counts one save.
    EXPECT_FALSE(registry_.is_open(kProductWindow));
    EXPECT_EQ(state_.editor_saved, 1);
    // With a single tier, 阶梯价格 is "1|" (each quantity followed by '|'), 阶梯列表 is one line "1件=10元",
    // and the typed price is stored as the [折扣] entry for quantity 1.
    EXPECT_EQ(file_bytes(product(4)),
              "[折扣]\r\n1=10\r\n[属性]\r\n名称=月卡\r\n介绍=\r\n卡密介绍=\r\n阶梯价格=1|\r\n"
              "阶梯列表=1件=10元\r\n");
}

// Opening and cancelling writes nothing: no file for a new product (filling the price box
// stores nothing), and an existing one stays byte for byte.
TEST_F(EditorWindows, OpeningAndCancellingWritesNothing) {
    products(3);
    const std::string before = file_bytes(product(2));
    // Both the cancel button and the small close button are tried on a new product and on an
    // existing one, after selecting its first tier and typing a new name.
    for (const char* button : {"按钮_取消", "按钮EX5"}) {
        run_product_editor("4", {click(kProductWindow, button)});
        run_product_editor(
            "2", {choose(kProductWindow, "组合框EX1", 0),
                  type(kProductWindow, "编辑框_名称", "改名"), click(kProductWindow, button)});
        EXPECT_FALSE(registry_.is_open(kProductWindow));
        EXPECT_EQ(state_.editor_saved, 0);
        EXPECT_FALSE(platform::path_exists(product(4))) << button;
        EXPECT_EQ(file_bytes(product(2)), before);
    }
}

// 数量=3 with codes stored for 1 and 3 only, and tiers for 1 and 5, so the test can see gaps and
// several tiers on load.
TEST_F(EditorWindows, LoadShowsTheFieldsTiersAndCodes) {
    products(1);
    put(product(1),
        "[属性]\r\n名称=月卡\r\n数量=3\r\n介绍=a\\换行\\b\r\n卡密介绍=c\r\n[折扣]\r\n1=10\r\n5="
        "45\r\n"
        "[卡密]\r\n1=A\r\n3=C\r\n");
    // An empty script: the editor only loads, and stays open for the checks.
    run_product_editor("1", {});
    ui::Form* form = window(kProductWindow);
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(form->text("编辑框_名称"), "月卡");
    EXPECT_EQ(form->text("编辑框_价格"), "10");
    EXPECT_EQ(form->text("编辑框_介绍"), "a\r\nb");
    EXPECT_EQ(form->text("编辑框_卡密介绍"), "c");
    // The count label shows 数量, 3, rather than the two stored codes.
    EXPECT_EQ(form->text("标签EX6"), "3");
    EXPECT_EQ(form->control("组合框EX1").items, (std::vector<ui::Item>{{"1件", 1}, {"5件", 5}}));
    EXPECT_EQ(form->control("组合框EX1").current_item, 0);
    // Three rows because 数量 is 3. Row 1 (code 2) has no stored code and shows "", and row 2 shows
    // 3 and C.
    ASSERT_EQ(form->row_count("超级列表框_卡密列表"), 3);
    EXPECT_EQ(form->cell("超级列表框_卡密列表", 2, 0), "3");
    EXPECT_EQ(form->cell("超级列表框_卡密列表", 2, 1), "C");
    EXPECT_EQ(form->cell("超级列表框_卡密列表", 1, 1), "");
    // Unchecked: no lexicon holds a direct-issue entry for this product.
    EXPECT_FALSE(form->checked("选择框EX1"));
    // Placeholders over text would hide it.
    EXPECT_FALSE(form->control("标签EX4").visible);
    EXPECT_FALSE(form->control("标签EX13").visible);
    EXPECT_EQ(state_.editor_saved, 0);
}

// The price box edits the selected tier only; the base price is never overwritten by a tier
// edit, a tier deletion, or the refill after a tier was added.
TEST_F(EditorWindows, TierPricesNeverReachTheBasePrice) {
    // Product 3's base price is 30.
    products(3);
    const std::string path = product(3);
    // 按钮EX9 opens the tier window modally: the nested loop feeds it the next three lines, and the
    // line after its save goes back to the product editor. 40 is typed with index 1, 5件, selected.
    run_product_editor("3", {
                                click(kProductWindow, "按钮EX9"),
                                type(kTierWindow, "编辑框EX1", "5"),
                                type(kTierWindow, "编辑框EX2", "45"),
                                click(kTierWindow, "按钮_保存"),
                                choose(kProductWindow, "组合框EX1", 1),
                                type(kProductWindow, "编辑框_价格", "40"),
                                // A second tier added while 5件 is selected: 5件 stays selected.
                                click(kProductWindow, "按钮EX9"),
                                type(kTierWindow, "编辑框EX1", "10"),
                                type(kTierWindow, "编辑框EX2", "80"),
                                click(kTierWindow, "按钮_保存"),
                            });
    ui::Form* form = window(kProductWindow);
    ASSERT_NE(form, nullptr);
    EXPECT_FALSE(registry_.is_open(kTierWindow));
    // The 40 typed for 5件 is already in the file before any save; tier 1 still holds the base
    // price 30.
    EXPECT_EQ(read_tier_price(path, "5"), "40");
    EXPECT_EQ(read_tier_price(path, "1"), "30");
    // Index 1 is still 5件 after 10件 was added, and the price box was refilled with 5件's 40.
    EXPECT_EQ(form->control("组合框EX1").current_item, 1);
    EXPECT_EQ(form->text("编辑框_价格"), "40");
    EXPECT_EQ(state_.editor_saved, 1);

    // Deleting 5件 empties the box without storing the empty text anywhere.
    feed({click(kProductWindow, "按钮EX1")});
    drain();
    EXPECT_EQ(form->control("组合框EX1").items, (std::vector<ui::Item>{{"1件", 1}, {"10件", 10}}));
    // No tier is selected after the delete, so the emptied price box has no tier to store into.
    EXPECT_EQ(form->control("组合框EX1").current_item, -1);
    EXPECT_EQ(form->text("编辑框_价格"), "");
    EXPECT_EQ(file_bytes(path).find("5="), std::string::npos);
    EXPECT_EQ(read_tier_price(path, "1"), "30");
    // × with 1件 selected changes nothing.
    const std::string before = file_bytes(path);
    // Index 0 is 1件, the base tier; deleting it leaves the file and the two items as they were.
    feed({choose(kProductWindow, "组合框EX1", 0), click(kProductWindow, "按钮EX1")});
    drain();
    EXPECT_EQ(file_bytes(path), before);
    EXPECT_EQ(form->control("组合框EX1").items.size(), 2u);
    // Saving with 10件 selected and a new price keeps the base price.
    feed({choose(kProductWindow, "组合框EX1", 1), type(kProductWindow, "编辑框_价格", "75"),
          click(kProductWindow, "按钮_保存")});
    drain();
    EXPECT_FALSE(registry_.is_open(kProductWindow));
    EXPECT_EQ(read_tier_price(path, "1"), "30");
    EXPECT_EQ(read_key_file_value(path, kFieldTierQuantities), "1|10|");
    EXPECT_EQ(read_key_file_value(path, kFieldTierList), "1件=30元\r\n10件=75元");
}

// The Part's example: tier 5 at 45, then 40 typed for it; the save leaves the base price.
TEST_F(EditorWindows, TierPriceIsStoredAtOnceAndSavedInTheList) {
    products(3);
    const std::string path = product(3);
    // A minimal file: name and base tier only, no text fields yet.
    put(path, "[属性]\r\n名称=月卡\r\n[折扣]\r\n1=10\r\n");
    run_product_editor(
        "3", {click(kProductWindow, "按钮EX9"), type(kTierWindow, "编辑框EX1", "5"),
              type(kTierWindow, "编辑框EX2", "45"), click(kTierWindow, "按钮_保存"),
              choose(kProductWindow, "组合框EX1", 1), type(kProductWindow, "编辑框_价格", "40")});
    // 5=40 is appended to [折扣] as soon as 40 is typed. The first save has not happened yet, so
    // [属性] is unchanged.
    EXPECT_EQ(file_bytes(path), "[属性]\r\n名称=月卡\r\n[折扣]\r\n1=10\r\n5=40\r\n");
    feed({click(kProductWindow, "按钮_保存")});
    drain();
    EXPECT_EQ(file_bytes(path),
              "[属性]\r\n名称=月卡\r\n介绍=\r\n卡密介绍=\r\n阶梯价格=1|5|\r\n"
              "阶梯列表=1件=10元\\换行\\5件=40元\r\n[折扣]\r\n1=10\r\n5=40\r\n");
}

TEST_F(EditorWindows, PricesFollowTheMoneyRule) {
    products(1);
    const std::string path = product(1);
    const std::string before = file_bytes(path);
    // The one message for text that is not a plain amount with at most two decimals.
    const std::string not_money =
        "金额格式错误：只能填写数字，最多两位小数（如10或10.50），不带单位、符号和空格";
    const struct {
        const char* typed;
        const char* message;  // "" : none
    } cases[] = {
        {"abc", not_money.c_str()},
        {"10.001", not_money.c_str()},
        {"-1", not_money.c_str()},
        {"1e3", not_money.c_str()},
        {" 10", not_money.c_str()},
        {"200000000", "金额过大：最多100000000元"},
        // Still being typed, or empty: nothing stored, nothing said.
        {"", ""},
        {"0", ""},
        {"10.", ""},
        {"0.0", ""},
    };
    // Each typing case must store nothing and count no save, whether or not a message is shown.
    for (const auto& c : cases) {
        run_product_editor("1", {type(kProductWindow, "编辑框_价格", c.typed)});
        EXPECT_EQ(messages(), std::string(c.message).empty() ? Lines{} : Lines{c.message})
            << c.typed;
        EXPECT_EQ(file_bytes(path), before) << c.typed;
        EXPECT_EQ(state_.editor_saved, 0) << c.typed;
        // The save refuses what the box holds, except an empty box (no price written).
        feed({click(kProductWindow, "按钮_保存")});
        drain();
        EXPECT_EQ(registry_.is_open(kProductWindow), std::string(c.typed) != "") << c.typed;
        if (registry_.is_open(kProductWindow)) {
            EXPECT_EQ(file_bytes(path), before) << c.typed;
            window(kProductWindow)->destroy();
        }
        // The empty-box save rewrites the file's fields, so the original bytes are put back before
        // the next case.
        put(path, before);
    }
}

TEST_F(EditorWindows, TierWindowRefusesAndCancels) {
    products(1);
    const std::string path = product(1);
    const std::string before = file_bytes(path);
    // The quantity must be an integer greater than 1 written without a leading zero, so "05" is
    // refused. The price must be a valid amount greater than 0.
    const struct {
        const char* quantity;
        const char* price;
        const char* message;
    } cases[] = {
        {"1", "9", "批量购买的数量必须是大于1的整数。"},
        {"", "9", "批量购买的数量必须是大于1的整数。"},
        {"abc", "9", "批量购买的数量必须是大于1的整数。"},
        {"05", "9", "批量购买的数量必须是大于1的整数。"},
        {"5", "", "金额格式错误：只能填写数字，最多两位小数（如10或10.50），不带单位、符号和空格"},
        {"5", "0", "金额必须大于0"},
    };
    for (const auto& c : cases) {
        run_product_editor(
            "1", {click(kProductWindow, "按钮EX9"), type(kTierWindow, "编辑框EX1", c.quantity),
                  type(kTierWindow, "编辑框EX2", c.price), click(kTierWindow, "按钮_保存")});
        EXPECT_EQ(messages(), Lines{c.message}) << c.quantity << " " << c.price;
        // A refusal keeps the tier window open over the editor.
        EXPECT_TRUE(registry_.is_open(kTierWindow));
        EXPECT_EQ(file_bytes(path), before);
        // Both windows are closed so that the next case starts with none open.
        registry_.close_all();
    }
    // In the tier window, 按钮_导入 closes it without storing the tier it was given, and the product
    // editor stays open.
    run_product_editor("1",
                       {click(kProductWindow, "按钮EX9"), type(kTierWindow, "编辑框EX1", "5"),
                        type(kTierWindow, "编辑框EX2", "45"), click(kTierWindow, "按钮_导入")});
    EXPECT_FALSE(registry_.is_open(kTierWindow));
    EXPECT_TRUE(registry_.is_open(kProductWindow));
    EXPECT_EQ(file_bytes(path), before);
}

TEST_F(EditorWindows, SaveRefusesAMissingOrBadName) {
    products(1);
    const std::string before = file_bytes(product(1));
    const struct {
        const char* name;
        const char* message;
    } cases[] = {
        {"", "请设置卡密名称"},
        {" ", "名称不能为空。"},
        {"a=b", "名称不能包含“=”。"},
        {"[月卡", "名称不能以“[”或“;”开头。"},
    };
    for (const auto& c : cases) {
        run_product_editor(
            "1", {type(kProductWindow, "编辑框_名称", c.name), click(kProductWindow, "按钮_保存")});
        EXPECT_EQ(messages(), Lines{c.message}) << c.name;
        // A refused save keeps the editor open and counts nothing; each case destroys it before
        // the next.
        ASSERT_TRUE(registry_.is_open(kProductWindow));
        EXPECT_EQ(state_.editor_saved, 0);
        window(kProductWindow)->destroy();
    }
    // The missing name is asked for in a box of its own that closes itself.
    run_product_editor(
        "1", {type(kProductWindow, "编辑框_名称", ""), click(kProductWindow, "按钮_保存")});
    const std::vector<Json> boxes = lines_of("message");
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0]["title"], u8("保存失败"));
    EXPECT_EQ(boxes[0]["buttons"], Json::array({u8("确定")}));
    // The box closes itself after 5000 ms and has the single button 确定.
    EXPECT_EQ(boxes[0]["auto_close_ms"], 5000);
    window(kProductWindow)->destroy();
    // A new product refused at its save leaves no file behind.
    run_product_editor(
        "2", {type(kProductWindow, "编辑框_名称", "a=b"), type(kProductWindow, "编辑框_价格", ""),
              click(kProductWindow, "按钮_保存")});
    EXPECT_FALSE(platform::path_exists(product(2)));
    EXPECT_EQ(file_bytes(product(1)), before);
}

// Another process added product 4 after the list (three rows) was read: the new product gets
// 5.key, and 4.key stays as the other process wrote it.
TEST_F(EditorWindows, NewProductNeverOverwritesAnExistingFile) {
    // Three rows are read into the list before 4.key is written behind the editor's back.
    products(3);
    const std::string other = "[属性]\r\n名称=别人的\r\n[折扣]\r\n1=99\r\n";
    put(product(4), other);
    // The new product's editor shows defaults, not the other file's name or price.
    run_product_editor("4", {});
    EXPECT_EQ(window(kProductWindow)->text("编辑框_名称"), "未命名");
    EXPECT_EQ(window(kProductWindow)->text("编辑框_价格"), "0");
    feed({type(kProductWindow, "编辑框_名称", "月卡"), type(kProductWindow, "编辑框_价格", "10"),
          click(kProductWindow, "按钮_保存")});
    drain();
    // The other file is untouched; the save moves on to the next free number, 5, and
    // current_product follows it.
    EXPECT_EQ(file_bytes(product(4)), other);
    EXPECT_EQ(read_key_file_value(product(5), kFieldName), "月卡");
    EXPECT_EQ(read_tier_price(product(5), "1"), "10");
    EXPECT_EQ(state_.current_product, "5");
}

std::string utf8_bom() {
    // The three bytes the "UTF-8 with a mark" case puts in front of its text.
    return "\xEF\xBB\xBF";
}

TEST_F(EditorWindows, ImportAppendsTheFilesCodes) {
    products(1);
    const std::string path = product(1);
    // Three codes are stored, so imported codes are expected from position 4 on.
    put(path, "[属性]\r\n名称=月卡\r\n数量=3\r\n[卡密]\r\n1=x\r\n2=y\r\n3=z\r\n[折扣]\r\n1=10\r\n");
    const std::string utf8_card = "\xE5\x8D\xA1\xE5\xAF\x86";  // 卡密 in UTF-8
    const struct {
        const char* what;
        std::string bytes;
        // The codes expected after the three stored ones; an empty list means the import is
        // refused and nothing is added.
        Lines codes;  // added after 3; empty: refused
        const char* message;
    } cases[] = {
        {"an empty line between", "A\r\n\r\nB", {"A", "B"}, ""},
        {"LF line ends", "A\nB\n", {"A", "B"}, ""},
        {"CR line ends", "A\rB", {"A", "B"}, ""},
        {"UTF-8 with a mark",
         utf8_bom() + utf8_card + "1\r\n" + utf8_card + "2",
         {"卡密1", "卡密2"},
         ""},
        {"UTF-8 without a mark", utf8_card + "-A\n", {"卡密-A"}, ""},
        {"GBK", "卡密-G", {"卡密-G"}, ""},
        {"an emoji on line 2",
         "ok\n" + utf8_card + "\xF0\x9F\x98\x80",
         {},
         "导入失败：第2行含有无法保存的字符（GBK中没有），未导入任何卡密。"},
    };
    const std::string file = files_ / "codes.txt";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string before = file_bytes(path);
        put(file, c.bytes);
        // The queued answer picks the file in the open dialog that 按钮_导入 shows.
        run_product_editor("1", {answers({"file:" + file}), click(kProductWindow, "按钮_导入")});
        const std::vector<Json> dialogs = lines_of("dialog");
        ASSERT_EQ(dialogs.size(), 1u);
        EXPECT_EQ(platform::utf8_to_gbk(dialogs[0].value("title", "")), "txt 格式 一行一卡密");
        EXPECT_EQ(platform::utf8_to_gbk(dialogs[0].value("filter", "")),
                  "TXT文本文档(*.txt)|*.txt");
        ui::Form* form = window(kProductWindow);
        ASSERT_NE(form, nullptr);
        if (c.codes.empty()) {
            EXPECT_EQ(messages(), Lines{c.message});
            EXPECT_EQ(file_bytes(path), before);
            EXPECT_EQ(state_.editor_saved, 0);
        } else {
            EXPECT_EQ(messages(), Lines{});
            const std::vector<std::string> codes = read_codes(path);
            // Three stored codes plus the imported ones. The count label and the list both grow to
            // the new total, and the first import lands in row 3, numbered 4.
            ASSERT_EQ(codes.size(), 3 + c.codes.size());
            EXPECT_EQ(Lines(codes.begin() + 3, codes.end()), c.codes);
            EXPECT_EQ(form->text("标签EX6"), std::to_string(codes.size()));
            ASSERT_EQ(form->row_count("超级列表框_卡密列表"), static_cast<int>(codes.size()));
            EXPECT_EQ(form->cell("超级列表框_卡密列表", 3, 0), "4");
            EXPECT_EQ(form->cell("超级列表框_卡密列表", 3, 1), c.codes[0]);
            EXPECT_EQ(state_.editor_saved, 1);
        }
        form->destroy();
        // Restored to the three-code file before the next case.
        put(path,
            "[属性]\r\n名称=月卡\r\n数量=3\r\n[卡密]\r\n1=x\r\n2=y\r\n3=z\r\n[折扣]\r\n1=10\r\n");
    }
    // A file dropped on the window: the same import, the first file only.
    put(file, "D1\nD2");
    const std::string other = files_ / "other.txt";
    put(other, "X");
    // Dropping two files imports only the first: D1 and D2 are added, and other.txt's X is not.
    run_product_editor(
        "1", {Json{{"ui", "drop"}, {"window", kProductWindow}, {"files", {u8(file), u8(other)}}}
                  .dump()});
    EXPECT_EQ(read_codes(path), (Lines{"x", "y", "z", "D1", "D2"}));
    EXPECT_EQ(window(kProductWindow)->row_count("超级列表框_卡密列表"), 5);
    EXPECT_EQ(state_.editor_saved, 1);
    window(kProductWindow)->destroy();
    put(path, "[属性]\r\n名称=月卡\r\n数量=3\r\n[卡密]\r\n1=x\r\n2=y\r\n3=z\r\n[折扣]\r\n1=10\r\n");
    // A cancelled dialog imports nothing.
    run_product_editor("1", {click(kProductWindow, "按钮_导入")});
    EXPECT_EQ(read_codes(path).size(), 3u);
}

TEST_F(EditorWindows, DirectIssueEntry) {
    // Product 4's base price is 40, and the exact lexicon is emptied down to its header.
    products(4);
    put(exact(), "[词库]\r\n");
    // 开关图灵 off: checking writes the entry, unchecking removes it from both lexicons.
    run_product_editor("4", {click(kProductWindow, "选择框EX1")});
    // The key is built from the base price (转账40元) and the reply from the product number ($卡密4).
    EXPECT_EQ(file_bytes(exact()), "[词库]\r\n转账40元=$卡密4\r\n");
    window(kProductWindow)->destroy();
    // The same entry is now in both lexicons; the editor loads it as checked, and unchecking
    // clears both files.
    put(fuzzy(), "[词库]\r\n转账40元=$卡密4\r\n");
    run_product_editor("4", {});
    EXPECT_TRUE(window(kProductWindow)->checked("选择框EX1"));
    feed({click(kProductWindow, "选择框EX1")});
    drain();
    EXPECT_EQ(file_bytes(exact()), "[词库]\r\n");
    EXPECT_EQ(file_bytes(fuzzy()), "[词库]\r\n");
    window(kProductWindow)->destroy();

    // 开关图灵 on: 取消 puts the box back and writes nothing; 继续 turns the switch off, here and
    // in the main window.
    std::shared_ptr<ui::Form> main = main_window();
    // Switch value "1" means the Turing switch is on; 2 is passed as the default when reading and
    // appears once it is turned off.
    ASSERT_TRUE(write_console_setting(folders(), kTuringSwitchKey, "1"));
    // "no" answers the box with 取消: the box is unchecked again, and the lexicon, the setting and
    // the main window's box stay as they were.
    run_product_editor("4", {answers({"no"}), click(kProductWindow, "选择框EX1")});
    EXPECT_FALSE(window(kProductWindow)->checked("选择框EX1"));
    const std::vector<Json> boxes = lines_of("message");
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0]["title"], u8("注意"));
    EXPECT_EQ(boxes[0]["text"], u8("直接发卡需要关闭图灵\r\n是否继续？"));
    EXPECT_EQ(boxes[0]["buttons"], Json::array({u8("取消"), u8("继续")}));
    EXPECT_EQ(file_bytes(exact()), "[词库]\r\n");
    EXPECT_EQ(read_console_setting(folders(), kTuringSwitchKey, "2"), "1");
    EXPECT_TRUE(main->checked("选择框EX1"));
    // "yes" answers 继续: the entry is written, the setting becomes "2", and the main window's box
    // is unchecked.
    feed({answers({"yes"}), click(kProductWindow, "选择框EX1")});
    drain();
    EXPECT_TRUE(window(kProductWindow)->checked("选择框EX1"));
    EXPECT_EQ(file_bytes(exact()), "[词库]\r\n转账40元=$卡密4\r\n");
    EXPECT_EQ(read_console_setting(folders(), kTuringSwitchKey, "2"), "2");
    EXPECT_FALSE(main->checked("选择框EX1"));

    // A new base price takes the entry along at once.
    feed({type(kProductWindow, "编辑框_价格", "45.5")});
    drain();
    EXPECT_EQ(file_bytes(exact()), "[词库]\r\n转账45.5元=$卡密4\r\n");

    // Never over another product's entry: a price whose keyword is taken turns direct issue
    // off (its old keyword goes), and checking it again is refused.
    ASSERT_TRUE(set_direct_issue(folders(), "30", 3, true));
    // Typing 30 stores tier 1 = 30 but, since the key is taken, turns direct issue off and removes
    // the 45.5 entry; the click is then refused. Each of the two messages uses up one "ok".
    feed({answers({"ok", "ok"}), type(kProductWindow, "编辑框_价格", "30"),
          click(kProductWindow, "选择框EX1")});
    drain();
    EXPECT_EQ(messages(), (Lines{"“转账30元”已被其他商品或回复使用。本商品的转账直接发卡已关闭。",
                                 "“转账30元”已被其他商品或回复使用。请先修改价格。"}));
    EXPECT_FALSE(window(kProductWindow)->checked("选择框EX1"));
    EXPECT_EQ(read_tier_price(product(4), "1"), "30");
    // Only product 3's entry remains; product 4 has none.
    EXPECT_EQ(file_bytes(exact()), "[词库]\r\n转账30元=$卡密3\r\n");
    window(kProductWindow)->destroy();
}

TEST_F(EditorWindows, DirectIssueNeedsAStoredPrice) {
    products(1);
    put(exact(), "[词库]\r\n");
    // A new product has no price stored yet.
    run_product_editor(
        "2", {type(kProductWindow, "编辑框_名称", "月卡"), click(kProductWindow, "选择框EX1")});
    EXPECT_EQ(messages(), Lines{"请先设置价格（大于0的金额），再开启转账直接发卡。"});
    EXPECT_FALSE(window(kProductWindow)->checked("选择框EX1"));
    EXPECT_EQ(file_bytes(exact()), "[词库]\r\n");
    EXPECT_FALSE(platform::path_exists(product(2)));
}

TEST_F(EditorWindows, PlaceholdersShowWhileTheBoxIsEmptyAndUnfocused) {
    products(1);
    // Product 1's 介绍 and 卡密介绍 are empty, so both placeholders start out shown.
    run_product_editor("1", {});
    ui::Form* form = window(kProductWindow);
    ASSERT_NE(form, nullptr);
    const struct {
        const char* box;
        const char* hint;
    } boxes[] = {{"编辑框_介绍", "标签EX4"}, {"编辑框_卡密介绍", "标签EX13"}};
    for (const auto& b : boxes) {
        EXPECT_TRUE(form->control(b.hint).visible) << b.box;
        feed({focus("enter", kProductWindow, b.box)});
        drain();
        EXPECT_FALSE(form->control(b.hint).visible) << b.box;
        feed({focus("leave", kProductWindow, b.box)});
        drain();
        EXPECT_TRUE(form->control(b.hint).visible) << b.box;
        // With text in the box, the placeholder stays hidden after focus leaves.
        feed({focus("enter", kProductWindow, b.box), type(kProductWindow, b.box, "文字"),
              focus("leave", kProductWindow, b.box)});
        drain();
        EXPECT_FALSE(form->control(b.hint).visible) << b.box;
        // Pressing the placeholder puts the focus into its box.
        feed({type(kProductWindow, b.box, ""), click(kProductWindow, b.hint)});
        drain();
        EXPECT_EQ(form->focused(), b.box);
        EXPECT_FALSE(form->control(b.hint).visible) << b.box;
    }
}

TEST_F(EditorWindows, DefinitionsAreSound) {
    // Each window is checked against its expected size. The tier window's handlers are names with
    // empty handlers, because only the names are passed to validation.
    const struct {
        ui::WindowDefinition definition;
        ui::Handlers handlers;
        int width;
        int height;
    } windows[] = {
        {keyword_editor_definition(), keyword_editor_handlers(state_), 485, 415},
        {product_editor_definition(), product_editor_handlers(state_), 639, 472},
        {price_tier_definition(),
         {{"save_price_tier", {}}, {"cancel_price_tier", {}}, {"drag_window", {}}},
         380,
         265},
    };
    for (const auto& w : windows) {
        std::vector<std::string> routines;
        // ui::validate receives the handler names together with the definition; the test expects
        // it to report no problems.
        for (const auto& [name, handler] : w.handlers) {
            routines.push_back(name);
        }
        const std::vector<std::string> problems = ui::validate(w.definition, &routines);
        EXPECT_EQ(problems, std::vector<std::string>{}) << w.definition.title;
        EXPECT_TRUE(w.definition.skinned);
        EXPECT_EQ(w.definition.rect.width, w.width);
        EXPECT_EQ(w.definition.rect.height, w.height);
        // Every control must lie inside the window: left and top at least 0, and left+width and
        // top+height at most the window's width and height.
        for (const ui::ControlDefinition& c : w.definition.controls) {
            EXPECT_GE(c.rect.left, 0) << c.name;
            EXPECT_GE(c.rect.top, 0) << c.name;
            EXPECT_LE(c.rect.left + c.rect.width, w.width) << c.name;
            EXPECT_LE(c.rect.top + c.rect.height, w.height) << c.name;
        }
    }
}

}  // namespace
}  // namespace console
