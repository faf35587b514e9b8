// The stock editor's level prices and card codes on the headless form model, over a fresh run
// directory: the code list, adding from the box and a file (every kind of line break), deleting
// (below 已售 refused, twice in a row, renumbered), editing with its refusals, copying, the line
// counter, level prices kept / reset / typed / defaulted, and the filler: a fill replaced by a
// second one, and a window closed while batches are on their way.
#include "plugin/settings/codes_page.h"

#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/ini_file.h"
#include "platform/files.h"
#include "platform/files_faults.h"
#include "plugin/engine/core/data_paths.h"
#include "plugin/engine/stores/card_stock.h"
#include "plugin/engine/stores/products.h"
#include "plugin/engine/stores/settings_store.h"
#include "plugin/settings/card_stock_page.h"
#include "plugin/settings/settings_frame.h"
#include "plugin/settings/settings_window.h"
#include "plugin/settings/window_state.h"
#include "tests/support/recording_services.h"
#include "tests/support/shop_fixture.h"
#include "tests/support/strict_windows.h"
#include "ui/form.h"

namespace {

// Every form lookup in these tests goes by control name, so these strings must match the names in
// the settings window definition exactly.
constexpr const char* kStockList = "超级列表框_卡密_列表";
constexpr const char* kEditorTab = "高级选择夹_卡密_属性";
constexpr const char* kCountLabel = "标签_卡密_显示数量";
constexpr const char* kPriceBox = "编辑框_卡密_价值";
// The code list sits on page 2 of kEditorTab, the page codes_page() switches to; switching there
// is what starts filling it.
constexpr const char* kCodes = "超级列表框5";
constexpr const char* kLevels = "超级列表框_卡密_代理价格";
constexpr const char* kLevelBox = "编辑框_卡密_代理价格";
constexpr const char* kAddGroup = "分组框_卡密_编辑1";
constexpr const char* kAddBox = "编辑框_卡密_更改1";
constexpr const char* kEditGroup = "分组框_卡密_编辑";
constexpr const char* kEditBox = "编辑框_卡密_更改";

using test_support::RecordingServices;
using Rows = std::vector<std::vector<std::string>>;

// Rows "1".."n" of the given codes.
Rows numbered(const std::vector<std::string>& codes) {
    // For {"c1", "c2"} this gives {{"1", "c1"}, {"2", "c2"}}, the same two-column shape that
    // rows() reads back from a list.
    Rows rows;
    for (std::size_t i = 0; i < codes.size(); ++i) {
        rows.push_back({std::to_string(i + 1), codes[i]});
    }
    return rows;
}

class CodesPageTest : public test_support::ShopTest {
  protected:
    // The level table is written before load_settings(), so the three levels 铜牌 10, 银牌 9.5 and 金牌
    // 8.5 are loaded. The handlers are registered before open(), so the form opens with them in
    // place.
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(ShopTest::SetUp());
        settings::window_state().reset();  // nothing the windows kept from another test
        put(engine::levels_ini(),
            test_support::levels_text(
                {{"铜牌", "10", "0"}, {"银牌", "9.5", "100"}, {"金牌", "8.5", "500"}}));
        put(engine::config_ini(), "[设置]\r\n商品显示代理=真\r\n");
        engine::load_settings();
        ui::Handlers handlers;
        settings::add_card_stock_handlers(handlers);
        settings::add_codes_handlers(handlers);
        form_ = registry_.open(settings::settings_window_definition(), handlers);
        form_->set_page("选择夹_主题框架", 1);
        if (settings::slide_opening()) {
            settings::slide_panel(*form_, "外形框_卡密", false);
        }
    }
    // The delivery is cleared before the windows close and the filler stops, so a delivery that a
    // test installed receives nothing after that test's body has ended.
    void TearDown() override {
        settings::set_code_list_delivery({});
        registry_.close_all();
        settings::stop_code_list_filler();
        ShopTest::TearDown();
    }

    // The stock "s" listed alone and shown in the editor.
    void stock(int count, int sold = 0, std::optional<std::string> vip = std::nullopt) {
        put_product({.file = "s",
                     .name = "月卡",
                     .price = "10",
                     .codes = test_support::numbered_codes("c", count),
                     .sold = sold,
                     .vip = vip});
        put_key_list({"s"});
        engine::reload_products();
        settings::reload_level_price_list(*form_);
        settings::reload_stock_list(*form_);
        ASSERT_EQ(form_->user_select_rows(kStockList, {0}), ui::InputResult::Done);
    }
    void codes_page() { form_->set_page(kEditorTab, 2); }
    void click(const char* control) {
        ASSERT_EQ(form_->user_click(control), ui::InputResult::Done) << control;
    }
    void type(const char* control, const std::string& text) {
        ASSERT_EQ(form_->user_type(control, text), ui::InputResult::Done) << control;
    }
    void select(const std::vector<int>& rows) {
        ASSERT_EQ(form_->user_select_rows(kCodes, rows), ui::InputResult::Done);
    }
    // Right click on `row` and the menu item `item` (0 复制, 1 编辑, 2 删除).
    void menu(int row, int item) {
        services_.menu_choices = {item};
        ASSERT_EQ(form_->user_right_click(kCodes, row), ui::InputResult::Done);
    }
    // Only columns 0 and 1 are read, whichever list is asked for.
    Rows rows(const char* list) const {
        Rows out;
        for (int r = 0; r < form_->row_count(list); ++r) {
            out.push_back({form_->cell(list, r, 0), form_->cell(list, r, 1)});
        }
        return out;
    }
    // The swap empties services_.messages, so each check sees only the messages shown since the
    // previous take.
    std::vector<std::string> take_messages() {
        std::vector<std::string> taken;
        taken.swap(services_.messages);
        return taken;
    }
    // Reads codes 1..数量 from the stock file, so it checks what was written to disk rather than
    // what the list shows.
    static std::vector<std::string> stored_codes() {
        return engine::read_codes("s", 1, engine::read_quantity("s"));
    }
    // Whether the chat engine's product table shows the level's price.
    static bool engine_lists(const std::string& level, const std::string& price) {
        const std::string& lines = engine::product_table().get()->front().level_prices;
        return lines.find(engine::level_price_line(level, price)) != std::string::npos;
    }
    // Reads the key named by the level number from the "vip" section of s.ini.
    static std::string vip(int level) {
        return ini::read(engine::card_folder() + "s.ini", "vip", std::to_string(level));
    }

    // services_ comes first because registry_ is constructed from it, and members are initialised
    // in declaration order.
    RecordingServices services_;
    test_support::StrictRegistry registry_{services_};
    std::shared_ptr<ui::Form> form_;
};

TEST_F(CodesPageTest, CodeListShowsEveryCodeNumbered) {
    stock(5);
    codes_page();
    EXPECT_EQ(rows(kCodes), numbered({"c1", "c2", "c3", "c4", "c5"}));
    // Another stock of nothing imported shows no rows.
    form_->set_text(kCountLabel, "未导入");
    settings::refresh_code_list(*form_);
    EXPECT_EQ(form_->row_count(kCodes), 0);
}

TEST_F(CodesPageTest, AddedLinesSkipEmptyOnesAtEveryLineBreak) {
    // Each text gives exactly c6 and c7. The counter still shows 3 because the empty line counts,
    // while a trailing break adds nothing, as the CountTextLines cases show.
    for (const char* text : {"c6\r\n\r\nc7", "c6\n\nc7\n", "c6\r\rc7"}) {
        SCOPED_TRACE(text);
        // stock(5) resets the file at the start of each case, so every case begins again from
        // c1..c5.
        stock(5);
        codes_page();
        click("超级按钮_卡密_更改添加");
        EXPECT_TRUE(form_->control(kAddGroup).visible);
        type(kAddBox, text);
        EXPECT_EQ(form_->text("标签_卡密_更改2"), "3");
        click("按钮_卡密_更改1");
        EXPECT_EQ(take_messages(), std::vector<std::string>{});
        EXPECT_EQ(stored_codes(),
                  (std::vector<std::string>{"c1", "c2", "c3", "c4", "c5", "c6", "c7"}));
        EXPECT_EQ(form_->text(kCountLabel), "7");
        // Column 3 of the stock list is the code count.
        EXPECT_EQ(form_->cell(kStockList, 0, 3), "7");
        EXPECT_EQ(rows(kCodes).back(), (std::vector<std::string>{"7", "c7"}));
        EXPECT_EQ(form_->text(kAddBox), "");
        EXPECT_FALSE(form_->control(kAddGroup).visible);
        // The chat engine counts the new codes at once.
        EXPECT_EQ(engine::product_table().get()->front().quantity, 7);
    }
    // No stock in the editor.
    form_->set_text("标签15", "");
    click("超级按钮_卡密_更改添加");
    click("按钮_卡密_更改1");
    EXPECT_EQ(take_messages(),
              std::vector<std::string>{"请先新建卡密库，或选择要添加卡密的卡密库。"});
}

TEST_F(CodesPageTest, ImportAppendsTheLinesOfAFile) {
    stock(2);
    const std::string file = run_ + "\\codes.txt";
    // "x2\n\r\nx3" ends x2 at the \n and then an empty line at the \r\n, so only three codes come
    // in.
    put(file, "x1\rx2\n\r\nx3");
    // The dialog answers are used in order: the empty path acts as a cancelled dialog, and the
    // second answer picks the file.
    services_.files = {"", file};
    click("超级按钮_卡密_导入");  // cancelled
    EXPECT_EQ(engine::read_quantity("s"), 2);
    click("超级按钮_卡密_导入");
    EXPECT_EQ(services_.file_dialogs,
              (std::vector<std::string>{"txt 格式 一行一卡密", "txt 格式 一行一卡密"}));
    EXPECT_EQ(stored_codes(), (std::vector<std::string>{"c1", "c2", "x1", "x2", "x3"}));
    EXPECT_EQ(form_->text(kCountLabel), "5");
    codes_page();
    EXPECT_EQ(form_->row_count(kCodes), 5);
}

TEST_F(CodesPageTest, ImportReadsUtf8FilesAsTextAndReportsTheCodesAdded) {
    // UTF-8 bytes of "卡密" (E5 8D A1 E5 AF 86, which are also valid GBK byte for byte) and of a
    // Thai letter and an emoji, which GBK has no form for.
    const std::string utf8_card = "\xE5\x8D\xA1\xE5\xAF\x86";
    const std::string bom = "\xEF\xBB\xBF";
    struct Case {
        const char* what;
        std::string bytes;
        // The refused cases must leave s.ini byte for byte as it was: one bad line stops the whole
        // file from being imported.
        std::vector<std::string> added;  // GBK; empty: refused
        std::string message;
    };
    const std::vector<Case> cases = {
        {"a byte-order mark",
         bom + "BOM-001\r\nBOM-002\r\n",
         {"BOM-001", "BOM-002"},
         "成功导入2条卡密"},
        {"a byte-order mark and Chinese",
         bom + utf8_card + "1\n" + utf8_card + "2",
         {"卡密1", "卡密2"},
         "成功导入2条卡密"},
        {"Chinese UTF-8 without a mark",
         utf8_card + "-A\r\n\r\n" + utf8_card + "-B\r\n",
         {"卡密-A", "卡密-B"},
         "成功导入2条卡密"},
        {"GBK", "卡密-G\r\nx", {"卡密-G", "x"}, "成功导入2条卡密"},
        {"ASCII", "a\rb", {"a", "b"}, "成功导入2条卡密"},
        {"an emoji on line 3",
         "ok1\r\nok2\n" + utf8_card + "\xF0\x9F\x98\x80\r\nok4",
         {},
         "导入失败：第3行含有无法保存的字符（GBK中没有），未导入任何卡密。"},
        {"a Thai letter after an empty line",
         bom + "a\r\n\r\n\xE0\xB8\x81",
         {},
         "导入失败：第3行含有无法保存的字符（GBK中没有），未导入任何卡密。"},
        {"a marked file that is no UTF-8",
         bom + "a\r\n\xFF\xFE",
         {},
         "导入失败：第2行含有无法保存的字符（GBK中没有），未导入任何卡密。"},
        {"neither UTF-8 nor GBK",
         "a\r\n\x81\r\nb",
         {},
         "导入失败：第2行含有无法保存的字符（GBK中没有），未导入任何卡密。"},
    };
    const std::string file = run_ + "\\codes.txt";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        stock(2);
        // The snapshot is taken after stock(2), which rewrites the file in each round.
        const std::string before = bytes_of(engine::card_folder() + "s.ini");
        put(file, c.bytes);
        services_.files = {file};
        click("超级按钮_卡密_导入");
        EXPECT_EQ(take_messages(), std::vector<std::string>{c.message});
        std::vector<std::string> expected = {"c1", "c2"};
        expected.insert(expected.end(), c.added.begin(), c.added.end());
        EXPECT_EQ(stored_codes(), expected);
        if (c.added.empty()) {
            EXPECT_EQ(bytes_of(engine::card_folder() + "s.ini"), before);
        }
    }
}

TEST_F(CodesPageTest, CodesAreAddedOnlyWithANameAndAMoneyPriceAndWithThemInOneWrite) {
    // A new stock as "添加卡密" opens it: in key.ini, no file yet.
    struct Case {
        const char* what;
        const char* name;
        const char* price;
        const char* message;
    };
    const std::vector<Case> cases = {
        {"a price with a unit", "周卡", "10元", settings::kPriceNotMoney},
        {"a word", "周卡", "abc", settings::kPriceNotMoney},
        {"no price", "周卡", "", "请商品价值。"},
        {"no name", "", "10", "请填写卡密名称。"},
    };
    const std::string file = run_ + "\\codes.txt";
    put(file, "f1\r\nf2\r\n");
    for (const Case& c : cases) {
        // Each refusal is tried by both routes, importing a file and typing into the add box, with
        // a new stock each time.
        for (const bool imported : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (imported ? ", imported" : ", typed"));
            click("超级按钮_卡密_新建");
            const std::string id = form_->text("标签15");
            form_->set_text("编辑框_卡密_名", c.name);
            form_->set_text(kPriceBox, c.price);
            if (imported) {
                form_->set_page(kEditorTab, 0);  // "属性", where the import button is
                services_.files = {file};
                click("超级按钮_卡密_导入");
            } else {
                codes_page();
                click("超级按钮_卡密_更改添加");
                type(kAddBox, "t1\r\nt2\r\nt3");
                click("按钮_卡密_更改1");
                // A refused addition leaves the typed text in the box, so the same text can go in
                // once the name or price is corrected.
                EXPECT_EQ(form_->text(kAddBox), "t1\r\nt2\r\nt3") << "kept for a second try";
            }
            EXPECT_EQ(take_messages(), std::vector<std::string>{c.message});
            // A refusal writes no stock file at all, so the label still shows 未导入 and no product
            // appears.
            EXPECT_FALSE(platform::path_exists(engine::card_folder() + id + ".ini"));
            EXPECT_EQ(form_->text(kCountLabel), "未导入");
            // Nothing is listed or sold.
            EXPECT_TRUE(engine::product_table().get()->empty());
            // Mended, the same codes go in with the header.
            form_->set_text("编辑框_卡密_名", "周卡");
            form_->set_text(kPriceBox, "8.5");
            if (imported) {
                services_.files = {file};
                click("超级按钮_卡密_导入");
                EXPECT_EQ(take_messages(), std::vector<std::string>{"成功导入2条卡密"});
            } else {
                click("按钮_卡密_更改1");
                EXPECT_EQ(take_messages(), std::vector<std::string>{});
            }
            const std::string path = engine::card_folder() + id + ".ini";
            EXPECT_EQ(ini::read(path, id, "名称"), "周卡");
            EXPECT_EQ(ini::read(path, id, "价值"), "8.5");
            // Two codes come from the file (f1, f2) and three from the typed text (t1..t3).
            EXPECT_EQ(ini::read(path, id, "数量"), imported ? "2" : "3");
            EXPECT_EQ(ini::read(path, id, "已售"), "0");
            ASSERT_EQ(engine::product_table().get()->size(), 1u);
            EXPECT_EQ(engine::product_table().get()->front().name, "周卡");
            // Next case: a fresh shop.
            click("超级按钮_卡密_删除");
            ASSERT_TRUE(engine::product_table().get()->empty());
            settings::slide_panel(*form_, "外形框_卡密", false);
            take_messages();
        }
    }
}

// Codes are added with the editor's price: the stock's direct-transfer rule goes with that price,
// and a price whose transfer another command holds refuses the addition, with nothing written.
TEST_F(CodesPageTest, CodesAddedWithANewPriceTakeTheDirectTransferWithIt) {
    // /转账-12.00 already belongs to another command, so price 12 has to be refused for this stock.
    put(engine::lexicon_ini(), "[词库]\r\n/转账-12.00=谢谢惠顾\r\n");
    stock(2);
    // Ticking the box writes this stock's transfer rule at its current price 10, as the ASSERT
    // shows.
    click("选择框2");
    ASSERT_EQ(ini::read(engine::lexicon_ini(), "词库", "/转账-10.00"),
              "\\z\\$key\\d\\1\\y\\/换行/空/换行/空");
    codes_page();
    click("超级按钮_卡密_更改添加");
    const std::string before = bytes_of(engine::card_folder() + "s.ini");
    const std::string commands = bytes_of(engine::lexicon_ini());
    form_->set_text("编辑框_卡密_价值", "12");
    type(kAddBox, "c3");
    click("按钮_卡密_更改1");
    EXPECT_EQ(take_messages(),
              std::vector<std::string>{
                  "已经存在同价位商品，无法直接转账购买\r\n（请将不同商品设置为不同价格）"});
    // Both files stay byte for byte the same and the codes stay in the box: the refusal happens
    // before anything is written.
    EXPECT_EQ(bytes_of(engine::card_folder() + "s.ini"), before);
    EXPECT_EQ(bytes_of(engine::lexicon_ini()), commands);
    EXPECT_EQ(form_->text(kAddBox), "c3");

    form_->set_text("编辑框_卡密_价值", "11");
    click("按钮_卡密_更改1");
    EXPECT_EQ(take_messages(), std::vector<std::string>{});
    EXPECT_EQ(stored_codes(), (std::vector<std::string>{"c1", "c2", "c3"}));
    EXPECT_EQ(engine::read_product_field("s", "价值"), "11");
    // At price 11 the rule moves: /转账-11.00 is added, the other command's 12.00 line is kept, and
    // the 10.00 line is gone.
    EXPECT_EQ(bytes_of(engine::lexicon_ini()),
              "[词库]\r\n/转账-12.00=谢谢惠顾\r\n"
              "/转账-11.00=\\z\\$key\\d\\1\\y\\/换行/空/换行/空\r\n");
    EXPECT_TRUE(form_->checked("选择框2"));
}

TEST_F(CodesPageTest, APowerCutLeavesTheCodesWithTheirHeaderOrNeither) {
    // The fault-injecting file layer for this test only, whatever way it ends.
    struct Installed {
        platform::FaultyFiles files;
        platform::FileSystem* previous = platform::install_file_system(&files);
        ~Installed() {
            files.arm(platform::FaultyFiles::Fault::none);
            platform::install_file_system(previous);
        }
    } installed;
    platform::FaultyFiles& files = installed.files;
    // Sets up a new stock with two typed codes but does not click add; the id is returned so the
    // outcome can be checked afterwards.
    const auto new_stock = [&] {
        click("超级按钮_卡密_新建");
        form_->set_text("编辑框_卡密_名", "周卡");
        form_->set_text(kPriceBox, "9");
        codes_page();
        click("超级按钮_卡密_更改添加");
        type(kAddBox, "t1\r\nt2");
        return form_->text("标签15");
    };
    // Faults are disarmed first so the clean-up writes are not cut. The ini cache is cleared so
    // the next round reads the disk.
    const auto clear = [&](const std::string& id) {
        files.arm(platform::FaultyFiles::Fault::none);
        platform::remove_file(engine::card_folder() + id + ".ini");
        put_key_list({});
        settings::slide_panel(*form_, "外形框_卡密", false);
        ini::clear_cache();
        take_messages();
    };
    // At every write of the addition, until one runs through (the product lists are written
    // only when they change, so the count depends on what the disk kept before).
    int cuts = 0;
    // Write n is cut for n = 1, 2, … until a click finishes without the fault firing, which means
    // the addition needs fewer than n writes.
    for (int n = 1; n < 100; ++n) {
        SCOPED_TRACE("power cut at write " + std::to_string(n));
        const std::string id = new_stock();
        files.arm(platform::FaultyFiles::Fault::power_cut, n);
        click("按钮_卡密_更改1");
        if (!files.fired()) {
            EXPECT_EQ(engine::read_codes(id, 1, 2), (std::vector<std::string>{"t1", "t2"}));
            clear(id);
            break;
        }
        ++cuts;
        // After every cut, the files are restored as a power cut would leave them, the cache is
        // dropped and products are reloaded, so the checks see only what reached the disk.
        ASSERT_TRUE(files.restore_after_power_cut());
        ini::clear_cache();
        engine::reload_products();
        const std::string path = engine::card_folder() + id + ".ini";
        const std::vector<std::string> codes = engine::read_codes(id, 1, 2);
        // All or nothing: with 数量 0 both code slots read back empty; otherwise both codes are
        // there together with their name and price.
        if (engine::read_quantity(id) == 0) {
            EXPECT_EQ(codes, (std::vector<std::string>{"", ""}));
        } else {
            EXPECT_EQ(codes, (std::vector<std::string>{"t1", "t2"}));
            EXPECT_EQ(ini::read(path, id, "名称"), "周卡");
            EXPECT_EQ(ini::read(path, id, "价值"), "9");
        }
        EXPECT_FALSE(platform::path_exists(engine::card_folder() + "key.lock"));
        clear(id);
    }
    EXPECT_GE(cuts, 3);  // the folder's lock file, the stock file, key.ini at least

    // Deleting sold code 1 of three (one sold): 已售 and the codes move together.
    cuts = 0;
    for (int n = 1; n < 100; ++n) {
        SCOPED_TRACE("power cut at deletion write " + std::to_string(n));
        // Faults are disarmed before stock() because stock() writes files itself.
        files.arm(platform::FaultyFiles::Fault::none);
        stock(3, 1);
        codes_page();
        select({0});
        files.arm(platform::FaultyFiles::Fault::power_cut, n);
        click("超级按钮_卡密_删除卡密");
        if (!files.fired()) {
            EXPECT_EQ(stored_codes(), (std::vector<std::string>{"c2", "c3"}));
            break;
        }
        ++cuts;
        ASSERT_TRUE(files.restore_after_power_cut());
        ini::clear_cache();
        const int sold = engine::read_sold("s");
        // Either nothing changed (three codes, one sold), or the sold code and its count went
        // together (c2, c3 with 0 sold).
        if (engine::read_quantity("s") == 3) {
            EXPECT_EQ(stored_codes(), (std::vector<std::string>{"c1", "c2", "c3"}));
            EXPECT_EQ(sold, 1);
        } else {
            EXPECT_EQ(stored_codes(), (std::vector<std::string>{"c2", "c3"}));
            EXPECT_EQ(sold, 0);
        }
    }
    EXPECT_GE(cuts, 2);  // the folder's lock file, the stock file at least
}

TEST_F(CodesPageTest, DeletingRenumbersAndASecondDeletionHitsWhatIsSelected) {
    stock(7);
    codes_page();
    // Rows are 0-based, so rows 1 and 3 are c2 and c4.
    select({1, 3});  // codes 2 and 4
    click("超级按钮_卡密_删除卡密");
    EXPECT_EQ(stored_codes(), (std::vector<std::string>{"c1", "c3", "c5", "c6", "c7"}));
    EXPECT_EQ(rows(kCodes), numbered({"c1", "c3", "c5", "c6", "c7"}));
    EXPECT_EQ(form_->text(kCountLabel), "5");
    EXPECT_EQ(form_->cell(kStockList, 0, 3), "5");

    select({0});  // c1
    // The menu deletion acts on the selection made just before it and refills the list, leaving
    // c3, c5, c6, c7.
    menu(0, 2);
    select({3});  // c7, row 4 since the list was renumbered
    click("超级按钮_卡密_删除卡密");
    EXPECT_EQ(stored_codes(), (std::vector<std::string>{"c3", "c5", "c6"}));
    EXPECT_EQ(rows(kCodes), numbered({"c3", "c5", "c6"}));
    EXPECT_EQ(engine::product_table().get()->front().quantity, 3);
    EXPECT_EQ(take_messages(), std::vector<std::string>{});

    // The refill clears the selection, so this click finds nothing to delete.
    click("超级按钮_卡密_删除卡密");  // nothing selected after the refill
    EXPECT_EQ(take_messages(), std::vector<std::string>{"请选择要删除的卡密"});
}

TEST_F(CodesPageTest, DeletingSoldCodesLowersTheSoldCountSoNoUnsoldCodeIsLost) {
    // Codes 1..已售 are the sold ones: whatever rows go, every unsold code stays sellable.
    struct Case {
        const char* what;
        int count;
        int sold;
        std::vector<int> rows;
        std::vector<std::string> kept;
        int sold_after;
    };
    // 已售 drops by one for each deleted row below it. For example, 5 codes with 3 sold, deleting
    // rows 2–4, removes one sold code (c3), which leaves c1, c2 and 2 sold.
    const std::vector<Case> cases = {
        {"a sold row", 3, 1, {0}, {"c2", "c3"}, 0},
        {"an unsold row", 3, 1, {1}, {"c1", "c3"}, 1},
        {"sold and unsold rows down to the sold ones", 5, 3, {2, 3, 4}, {"c1", "c2"}, 2},
        {"every sold row", 5, 3, {0, 1, 2}, {"c4", "c5"}, 0},
        {"every row", 3, 2, {0, 1, 2}, {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        stock(c.count, c.sold);
        codes_page();
        select(c.rows);
        click("超级按钮_卡密_删除卡密");
        EXPECT_EQ(take_messages(), std::vector<std::string>{});
        EXPECT_EQ(stored_codes(), c.kept);
        EXPECT_EQ(engine::read_sold("s"), c.sold_after);
        // kept.size() minus sold_after is never negative in these cases: for "every row" it is 0 −
        // 0.
        const std::string left = std::to_string(c.kept.size() - c.sold_after);
        EXPECT_EQ(form_->text("标签_卡密_已售数量"), std::to_string(c.sold_after));
        // Column 4 of the stock list shows the sold count and column 7 the codes left.
        EXPECT_EQ(form_->cell(kStockList, 0, 4), std::to_string(c.sold_after));
        EXPECT_EQ(form_->cell(kStockList, 0, 7), left);
        // The chat engine sells exactly the unsold codes left.
        const auto row = engine::product_table().get()->front();
        EXPECT_EQ(std::to_string(row.quantity - row.sold), left);
    }
    // A damaged 已售 above 数量: a deletion would leave more sold than there are codes.
    stock(3);
    // This raises 已售 to 5 over 3 codes. Deleting c3 would leave 2 codes with 5 sold, so the
    // deletion is refused and all three codes stay.
    ASSERT_TRUE(engine::add_sold_count("s", 5));
    codes_page();
    select({2});
    click("超级按钮_卡密_删除卡密");
    EXPECT_EQ(take_messages(), std::vector<std::string>{"删除后请使 剩余卡密 大于 已售卡密"});
    EXPECT_EQ(stored_codes(), (std::vector<std::string>{"c1", "c2", "c3"}));
}

TEST_F(CodesPageTest, EditingReplacesTheSelectedCodesInPlace) {
    stock(4);
    codes_page();
    click("超级按钮_卡密_更改卡密");
    EXPECT_EQ(take_messages(), std::vector<std::string>{"请选择要更改的卡密"});

    select({0, 1, 3});
    // The right click on row 3 keeps the three-row selection, so the box holds those three codes
    // joined by \r\n.
    menu(3, 1);  // 编辑: the selection stays
    EXPECT_TRUE(form_->control(kEditGroup).visible);
    EXPECT_EQ(form_->text(kEditBox), "c1\r\nc2\r\nc4");
    EXPECT_EQ(form_->text("标签_卡密_更改"), "3");
    struct Refusal {
        const char* text;
        const char* message;
    };
    // The new text must have the same number of lines as the selection and no empty line, whatever
    // the line breaks. Each refusal leaves the file unchanged.
    for (const Refusal& r : {Refusal{"x\r\ny", "您更改后的卡密与之前数量不同"},
                             Refusal{"x\r\ny\r\nz\r\nw", "您更改后的卡密与之前数量不同"},
                             Refusal{"x\r\n\r\nz", "您输入的卡密存在空行"},
                             Refusal{"x\n\nz", "您输入的卡密存在空行"}}) {
        type(kEditBox, r.text);
        click("按钮_卡密_更改");
        EXPECT_EQ(take_messages(), std::vector<std::string>{r.message}) << r.text;
        EXPECT_EQ(stored_codes(), (std::vector<std::string>{"c1", "c2", "c3", "c4"}));
    }
    // Mixed breaks and a trailing break still make three lines. They replace the selected rows in
    // order (c1→x, c2→y, c4→z), c3 is untouched and 数量 stays 4.
    type(kEditBox, "x\ry\r\nz\r\n");
    click("按钮_卡密_更改");
    EXPECT_EQ(take_messages(), std::vector<std::string>{});
    EXPECT_EQ(stored_codes(), (std::vector<std::string>{"x", "y", "c3", "z"}));
    EXPECT_EQ(rows(kCodes), numbered({"x", "y", "c3", "z"}));
    EXPECT_FALSE(form_->control(kEditGroup).visible);
    EXPECT_EQ(engine::read_quantity("s"), 4);
}

TEST_F(CodesPageTest, CopyPutsNumberAndCodeOfEachSelectedRow) {
    stock(3);
    codes_page();
    select({0, 2});
    menu(2, 0);
    EXPECT_EQ(services_.menus, (std::vector<std::vector<std::string>>{{"复制", "编辑", "删除"}}));
    // Each row gives its number from column 0, a full-width colon and the code. Rows are joined by
    // \r\n with no trailing break.
    EXPECT_EQ(services_.clipboard(), "1：c1\r\n3：c3");
    EXPECT_EQ(take_messages(), std::vector<std::string>{"复制成功"});
}

TEST(CountTextLines, CountsLinesAtEveryLineBreak) {
    struct Case {
        const char* text;
        int lines;
    };
    // A trailing break adds no line, a lone "\r\n" counts as one line, and an empty line between
    // two others counts.
    for (const Case& c : {Case{"", 0}, Case{"a", 1}, Case{"a\r\nb", 2}, Case{"a\r\nb\r\n", 2},
                          Case{"a\nb\rc", 3}, Case{"\r\n", 1}, Case{"a\r\n\r\nb", 3}}) {
        EXPECT_EQ(settings::count_text_lines(c.text), c.lines) << c.text;
    }
}

TEST_F(CodesPageTest, LevelPricesAreKeptUntilReset) {
    // Only level 2 is given. Levels 1 and 3 are shown and written at 10 and 8.5, while level 2
    // keeps 7.77.
    stock(2, 0, "2=7.77");
    form_->set_page(kEditorTab, 1);
    EXPECT_EQ(rows(kLevels), (Rows{{"铜牌", "10"}, {"银牌", "7.77"}, {"金牌", "8.5"}}));
    EXPECT_EQ(vip(1), "10");
    EXPECT_EQ(vip(3), "8.5");
    EXPECT_TRUE(engine_lists("银牌", "7.77"));
    EXPECT_TRUE(engine_lists("金牌", "8.5"));

    // The price question answered No keeps everything; Yes computes every level anew.
    form_->set_page(kEditorTab, 0);
    ASSERT_EQ(form_->user_focus(kPriceBox), ui::InputResult::Done);
    type(kPriceBox, "20");
    // One answer is used per question: No at the first leave keeps every level price, and Yes at
    // the second recomputes them all.
    services_.answers = {ui::MessageAnswer::No, ui::MessageAnswer::Yes};
    ASSERT_EQ(form_->user_leave(kPriceBox), ui::InputResult::Done);
    EXPECT_EQ(vip(2), "7.77");
    ASSERT_EQ(form_->user_focus(kPriceBox), ui::InputResult::Done);
    ASSERT_EQ(form_->user_leave(kPriceBox), ui::InputResult::Done);
    // With price 20, the expected 19 and 17 are 20 × 0.95 and 20 × 0.85, the same proportion as
    // SetUp's 9.5 and 8.5 to 10.
    EXPECT_EQ(rows(kLevels), (Rows{{"铜牌", "20"}, {"银牌", "19"}, {"金牌", "17"}}));
    EXPECT_EQ(vip(2), "19");
    EXPECT_TRUE(engine_lists("银牌", "19"));
    EXPECT_TRUE(engine_lists("金牌", "17"));
}

TEST_F(CodesPageTest, LevelPriceEditsNeedARowAndAMoneyAmount) {
    stock(2);
    form_->set_page(kEditorTab, 1);
    // With no current level row, both buttons do nothing and show no message.
    click("按钮_卡密_代理更改");  // no current row: nothing
    click("按钮_卡密_代理默认");
    EXPECT_EQ(take_messages(), std::vector<std::string>{});

    ASSERT_EQ(form_->user_select_rows(kLevels, {1}), ui::InputResult::Done);
    EXPECT_EQ(form_->text(kLevelBox), "9.5");
    const struct {
        const char* typed;
        std::string message;
    } refused[] = {
        {"abc", settings::kPriceNotMoney},
        {"6.555", settings::kPriceNotMoney},
        {"-1", settings::kPriceNotMoney},
        {"", settings::kPriceNotMoney},
        {"6.5元", settings::kPriceNotMoney},
        {"1,000", settings::kPriceNotMoney},
        {"6.", settings::kPriceNotMoney},
        {" 6", settings::kPriceNotMoney},
        {"0", "金额必须大于0"},
        {"100000000.01", "金额过大：最多100000000元"},
    };
    for (const auto& bad : refused) {
        type(kLevelBox, bad.typed);
        click("按钮_卡密_代理更改");
        EXPECT_EQ(take_messages(), std::vector<std::string>{bad.message}) << bad.typed;
        EXPECT_EQ(vip(2), "9.5");
    }
    type(kLevelBox, "6.5");
    click("按钮_卡密_代理更改");
    EXPECT_EQ(vip(2), "6.5");
    EXPECT_EQ(form_->cell(kLevels, 1, 1), "6.5");
    EXPECT_TRUE(engine_lists("银牌", "6.5"));

    // The default for level 2 at price 10 is 9.5 again, the value shown before the edit.
    click("按钮_卡密_代理默认");
    EXPECT_EQ(vip(2), "9.5");
    EXPECT_EQ(form_->text(kLevelBox), "9.5");
    form_->set_text(kPriceBox, "");
    // With the price box empty, the single default and the all-levels default each refuse with
    // their own message, and no level price is removed.
    click("按钮_卡密_代理默认");
    click("按钮_卡密_代理全部默认");
    EXPECT_EQ(take_messages(),
              (std::vector<std::string>{"您当前选择的卡密没有输入价格", settings::kPriceNotMoney}));
    EXPECT_EQ(vip(1), "10");  // nothing dropped without a base price
}

// Batches queued by the delivery and run on the test thread, as the window thread would.
class QueuedDelivery {
  public:
    // The returned callable keeps `this`, so the queue must outlive every post; TearDown clears
    // the delivery. Each task is accepted with true.
    settings::CodeListDelivery post() {
        return [this](std::function<void()> task) {
            // The lock is needed because posts come from the filler's worker while the test thread
            // reads and runs the queue.
            std::lock_guard lock(mutex_);
            tasks_.push_back(std::move(task));
            return true;
        };
    }
    std::size_t size() {
        std::lock_guard lock(mutex_);
        return tasks_.size();
    }
    // Runs what is queued now; the number run.
    std::size_t run() {
        // The queue is swapped out under the lock and run outside it, so a running task can post
        // again without a deadlock. Only the tasks queued at this moment run.
        std::deque<std::function<void()>> tasks;
        {
            std::lock_guard lock(mutex_);
            tasks.swap(tasks_);
        }
        for (auto& task : tasks) {
            task();
        }
        return tasks.size();
    }
    // Waits (running nothing) until `count` batches are queued; false after 10 s.
    bool wait_for(std::size_t count) {
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (size() < count) {
            if (std::chrono::steady_clock::now() > limit) {
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }
    // Waits until `done`, running the batches; false after 10 s.
    bool run_until(const std::function<bool()>& done) {
        // Sleeps only when a round ran nothing, so queued batches keep running back to back.
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!done()) {
            if (std::chrono::steady_clock::now() > limit) {
                return false;
            }
            if (run() == 0) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        }
        return true;
    }

  private:
    std::mutex mutex_;
    std::deque<std::function<void()>> tasks_;
};

TEST_F(CodesPageTest, AFillReplacedByASecondOneLeavesOneCompleteList) {
    // 5000 codes are posted as three batches, so wait_for(3) means the whole first fill is queued.
    constexpr int kCount = 5000;  // three batches
    stock(kCount);
    QueuedDelivery delivery;
    settings::set_code_list_delivery(delivery.post());
    codes_page();  // the first fill posts all its batches ...
    ASSERT_TRUE(delivery.wait_for(3));
    // Nothing has run yet, so no rows appear until the test runs the batches.
    ASSERT_EQ(form_->row_count(kCodes), 0);
    settings::refresh_code_list(*form_);  // ... and is replaced before they ran
    // The first fill's batches run as well. The exact count and order checked below show that they
    // add nothing to the list.
    ASSERT_TRUE(delivery.run_until([&] { return form_->row_count(kCodes) == kCount; }));
    settings::stop_code_list_filler();  // the worker has ended: nothing more can come
    delivery.run();
    ASSERT_EQ(form_->row_count(kCodes), kCount);
    for (int row = 0; row < kCount; ++row) {
        ASSERT_EQ(form_->cell(kCodes, row, 0), std::to_string(row + 1));
        ASSERT_EQ(form_->cell(kCodes, row, 1), "c" + std::to_string(row + 1));
    }

    // Batches that arrive for a window that closed meanwhile are dropped.
    settings::refresh_code_list(*form_);
    // The new fill's three batches are all queued before the windows close.
    ASSERT_TRUE(delivery.wait_for(3));
    registry_.close_all();
    // All three still run and are counted, but against a window that is no longer open.
    EXPECT_EQ(delivery.run(), 3u);
}

}  // namespace
