// The card-stock page on the headless form model: a window made of the frame's tab control and
// stock panel with the page's controls, over a fresh run directory. Covers the reload (incomplete
// stocks dropped, files with codes kept, the commands of later stocks renumbered), new / save /
// delete with their refusals and the report of the commands a delete changed, the
// direct-transfer switch, the sort, and the chat engine selling what the page saved.
#include "plugin/settings/card_stock_page.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/gbk_text.h"
#include "common/ini_file.h"
#include "common/ini_helpers.h"
#include "platform/files.h"
#include "platform/files_faults.h"
#include "plugin/engine/core/data_paths.h"
#include "plugin/engine/entry_points.h"
#include "plugin/engine/stores/card_stock.h"
#include "plugin/engine/stores/products.h"
#include "plugin/engine/stores/settings_store.h"
#include "plugin/settings/settings_frame.h"
#include "plugin/settings/settings_window.h"
#include "plugin/settings/window_state.h"
#include "tests/support/recording_services.h"
#include "tests/support/shop_fixture.h"
#include "tests/support/strict_windows.h"
#include "ui/form.h"

namespace {

constexpr const char* kList = "超级列表框_卡密_列表";
constexpr const char* kPanel = "外形框_卡密";
constexpr const char* kIdLabel = "标签15";
constexpr const char* kCountLabel = "标签_卡密_显示数量";
constexpr const char* kNameBox = "编辑框_卡密_名";
constexpr const char* kPriceBox = "编辑框_卡密_价值";
constexpr const char* kHeadBox = "编辑框_卡密_头";
constexpr const char* kTailBox = "编辑框_卡密_尾";
constexpr const char* kDirectBox = "选择框2";
constexpr const char* kNewButton = "超级按钮_卡密_新建";
constexpr const char* kDeleteButton = "超级按钮_卡密_删除";
constexpr const char* kSaveButton = "超级按钮_卡密_保存";

constexpr const char* kNoStockChosen = "您还未选择或者新建卡密，系统将自动为您新建一卡密库。";
constexpr const char* kPriceNotMoney = "商品价格格式错误，请填写金额（如 10 或 9.50）。";
constexpr const char* kPriceTooLarge = "金额过大：最多100000000元";
constexpr const char* kPriceZero = "金额必须大于0";
constexpr const char* kSamePrice =
    "已经存在同价位商品，无法直接转账购买\r\n（请将不同商品设置为不同价格）";

using test_support::RecordingServices;

class CardStockPageTest : public test_support::ShopTest {
  protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(ShopTest::SetUp());
        settings::window_state().reset();  // nothing the windows kept from another test
        set_clock(test_support::at(2026, 12, 12, 10, 10, 10));
        put(engine::lexicon_ini(), "[词库]\r\n/无效=无效命令\r\n/无卡=卡密不足\r\n");
        put(engine::config_ini(),
            "[设置]\r\n卡密不足=0\r\n显示库存=假\r\n分条发卡=假\r\n启用敏感词=假\r\n"
            "商品显示代理=假\r\n提示无法购买=真\r\n转账通知=假\r\n");
        engine::load_settings();
        // The settings window as it is defined, with only the page's routines bound: the frame's
        // creation routines stay out, so the page's own effects are all that run.
        const ui::WindowDefinition& definition = settings::settings_window_definition();
        ASSERT_EQ(ui::validate(definition), std::vector<std::string>{});
        ui::Handlers handlers;
        settings::add_card_stock_handlers(handlers);
        form_ = registry_.open(definition, handlers);
        form_->set_page("选择夹_主题框架", 1);
        if (settings::slide_opening()) {
            settings::slide_panel(*form_, kPanel, false);  // the flag outlives windows
        }
    }
    void TearDown() override {
        registry_.close_all();
        ShopTest::TearDown();
    }

    void reload() { settings::reload_stock_list(*form_); }
    void click(const char* control) {
        ASSERT_EQ(form_->user_click(control), ui::InputResult::Done) << control;
    }
    void type(const char* control, const std::string& text) {
        ASSERT_EQ(form_->user_type(control, text), ui::InputResult::Done) << control;
    }
    void select(int row) {
        ASSERT_EQ(form_->user_select_rows(kList, {row}), ui::InputResult::Done);
    }
    std::vector<std::string> row(int index) const {
        std::vector<std::string> cells;
        for (int column = 0; column < 8; ++column) {
            cells.push_back(form_->cell(kList, index, column));
        }
        return cells;
    }
    std::vector<std::string> column(int index) const {
        std::vector<std::string> cells;
        for (int r = 0; r < form_->row_count(kList); ++r) {
            cells.push_back(form_->cell(kList, r, index));
        }
        return cells;
    }
    std::vector<std::string> take_messages() {
        std::vector<std::string> taken;
        taken.swap(services_.messages);
        return taken;
    }
    static std::vector<std::string> key_list() {
        std::vector<std::string> keys;
        ini::read_section_keys(engine::key_ini(), "列表", keys);
        return keys;
    }
    static std::string field(const std::string& id, const std::string& name) {
        return ini::read(engine::card_folder() + id + ".ini", id, name);
    }
    static bool exists(const std::string& id) {
        return platform::path_exists(engine::card_folder() + id + ".ini");
    }
    static std::string lexicon(const std::string& key) {
        return ini::read(engine::lexicon_ini(), "词库", key);
    }
    // Three listed stocks a (8 元), b (9 元), c (12 元), each with three codes.
    void three_stocks() {
        put_product({.file = "a", .name = "甲卡", .price = "8", .codes = {"a1", "a2", "a3"}});
        put_product({.file = "b", .name = "乙卡", .price = "9", .codes = {"b1", "b2", "b3"}});
        put_product({.file = "c", .name = "丙卡", .price = "12", .codes = {"c1", "c2", "c3"}});
        put_key_list({"a", "b", "c"});
        reload();
    }
    // A new stock from "添加卡密" with three codes written as the code management writes them.
    std::string new_stock_with_codes() {
        click(kNewButton);
        const std::string id = form_->text(kIdLabel);
        EXPECT_TRUE(engine::write_card_codes(id, "A\r\nB\r\nC", 0));
        form_->set_text(kCountLabel, "3");
        return id;
    }

    RecordingServices services_;
    test_support::StrictRegistry registry_{services_};
    std::shared_ptr<ui::Form> form_;
};

TEST_F(CardStockPageTest, ReloadListsCompleteStocksAndDropsIncompleteOnes) {
    put_product({.file = "full",
                 .name = "月卡",
                 .price = "10.5",
                 .codes = test_support::numbered_codes("m", 12),
                 .sold = 5,
                 .head = "第一行[\\n]第二行"});  // as stored
    // No 名称, codes kept in the file; no 价值 and no codes; no file at all.
    put(engine::card_folder() + "nameless.ini",
        "[nameless]\r\n价值=5\r\n数量=1\r\n已售=0\r\n"
        "[key]\r\n1=X\r\n");
    put(engine::card_folder() + "empty.ini", "[empty]\r\n名称=空卡\r\n数量=0\r\n已售=0\r\n");
    put_key_list({"nameless", "full", "empty", "missing"});
    engine::reload_products();

    reload();
    ASSERT_EQ(form_->row_count(kList), 1);
    EXPECT_EQ(row(0), (std::vector<std::string>{"full", "月卡", "10.5", "12", "5",
                                                "第一行\r\n第二行", "空", "7"}));
    EXPECT_EQ(key_list(), std::vector<std::string>{"full"});
    EXPECT_TRUE(exists("nameless"));  // it still holds a code
    EXPECT_FALSE(exists("empty"));
    // The engine numbers products by key.ini at once.
    ASSERT_EQ(engine::product_table().get()->size(), 1u);
    EXPECT_EQ(engine::product_exists("1"), "full");
}

TEST_F(CardStockPageTest, NewButtonTogglesTheEditorAndIdsStayUnique) {
    click(kNewButton);
    EXPECT_TRUE(settings::slide_opening());
    ASSERT_EQ(form_->row_count(kList), 1);
    EXPECT_EQ(form_->current_row(kList), 0);
    EXPECT_EQ(row(0), (std::vector<std::string>{"20261212101010", "卡密名称", "10", "未导入", "0",
                                                "用于介绍卡密，显示在卡密前面（可空留）",
                                                "用于介绍卡密，显示在卡密后面（可空留）", ""}));
    EXPECT_EQ(form_->text(kIdLabel), "20261212101010");
    EXPECT_EQ(form_->text(kPriceBox), "10");
    EXPECT_EQ(key_list(), std::vector<std::string>{"20261212101010"});

    click(kNewButton);  // only closes the editor
    EXPECT_FALSE(settings::slide_opening());
    EXPECT_EQ(form_->row_count(kList), 1);

    // Same second: the next free value; a file of that name is skipped as well.
    put(engine::card_folder() + "20261212101011.ini", "[x]\r\n");
    click(kNewButton);
    EXPECT_TRUE(settings::slide_opening());
    EXPECT_EQ(form_->text(kIdLabel), "20261212101012");
    EXPECT_EQ(key_list(), (std::vector<std::string>{"20261212101010", "20261212101012"}));
}

TEST_F(CardStockPageTest, SaveRefusesInOrderAndWritesNothing) {
    struct Case {
        const char* name;
        std::function<void(ui::Form&)> edit;
        const char* message;
    };
    const std::vector<Case> cases = {
        {"no name", [](ui::Form& f) { f.set_text(kNameBox, ""); }, "请填写卡密名称。"},
        {"no name before no price",
         [](ui::Form& f) {
             f.set_text(kNameBox, "");
             f.set_text(kPriceBox, "");
         },
         "请填写卡密名称。"},
        {"no price", [](ui::Form& f) { f.set_text(kPriceBox, ""); }, "请商品价值。"},
        {"price is a word", [](ui::Form& f) { f.set_text(kPriceBox, "十元"); }, kPriceNotMoney},
        {"price with three decimals", [](ui::Form& f) { f.set_text(kPriceBox, "8.505"); },
         kPriceNotMoney},
        {"negative price", [](ui::Form& f) { f.set_text(kPriceBox, "-8"); }, kPriceNotMoney},
        {"price with a blank", [](ui::Form& f) { f.set_text(kPriceBox, "8 "); }, kPriceNotMoney},
        {"price with a thousands comma", [](ui::Form& f) { f.set_text(kPriceBox, "1,000"); },
         kPriceNotMoney},
        {"price with a unit", [](ui::Form& f) { f.set_text(kPriceBox, "10元"); }, kPriceNotMoney},
        {"price with an exponent", [](ui::Form& f) { f.set_text(kPriceBox, "1e3"); },
         kPriceNotMoney},
        {"price ending in a point", [](ui::Form& f) { f.set_text(kPriceBox, "10."); },
         kPriceNotMoney},
        {"price with a leading zero", [](ui::Form& f) { f.set_text(kPriceBox, "010"); },
         kPriceNotMoney},
        {"price in full-width digits", [](ui::Form& f) { f.set_text(kPriceBox, "１０"); },
         kPriceNotMoney},
        {"price above the limit", [](ui::Form& f) { f.set_text(kPriceBox, "100000000.01"); },
         kPriceTooLarge},
        {"price of nothing", [](ui::Form& f) { f.set_text(kPriceBox, "0.00"); }, kPriceZero},
        {"bad price before no codes",
         [](ui::Form& f) {
             f.set_text(kPriceBox, "8..");
             f.set_text(kCountLabel, "未导入");
         },
         kPriceNotMoney},
        {"no codes imported", [](ui::Form& f) { f.set_text(kCountLabel, "未导入"); },
         "请添加卡密后保存。"},
        {"no codes left", [](ui::Form& f) { f.set_text(kCountLabel, "0"); }, "请添加卡密后保存。"},
    };
    click(kNewButton);
    const std::string id = form_->text(kIdLabel);
    form_->set_text(kCountLabel, "3");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        form_->set_text(kNameBox, "卡");
        form_->set_text(kPriceBox, "8");
        form_->set_text(kCountLabel, "3");
        c.edit(*form_);
        click(kSaveButton);
        EXPECT_EQ(take_messages(), std::vector<std::string>{c.message});
        EXPECT_FALSE(exists(id));
        EXPECT_TRUE(settings::slide_opening());  // no slide after a refusal
    }
    EXPECT_EQ(key_list(), std::vector<std::string>{id});
}

TEST_F(CardStockPageTest, SaveStoresEveryTypedPriceAsTyped) {
    const std::string id = new_stock_with_codes();
    for (const char* price : {"0.01", "9.50", "10.5", "100000000"}) {
        type(kPriceBox, price);
        click(kSaveButton);
        EXPECT_EQ(take_messages(), std::vector<std::string>{}) << price;
        EXPECT_EQ(field(id, "价值"), price);
    }
}

TEST_F(CardStockPageTest, SaveWithoutAStockOpensTheEditorOnANewOne) {
    click(kSaveButton);
    EXPECT_EQ(take_messages(), std::vector<std::string>{kNoStockChosen});
    EXPECT_TRUE(settings::slide_opening());
    EXPECT_EQ(form_->text(kIdLabel), "20261212101010");
    EXPECT_EQ(form_->text(kNameBox), "卡密名称");
    EXPECT_EQ(form_->row_count(kList), 1);
}

TEST_F(CardStockPageTest, SaveWritesTheStockAndTheEngineSellsIt) {
    const std::string id = new_stock_with_codes();
    type(kNameBox, "周卡");
    type(kPriceBox, "8.5");
    type(kHeadBox, "");
    type(kTailBox, "第一行\n第二行");  // a lone LF is a line break too
    click(kSaveButton);
    EXPECT_EQ(take_messages(), std::vector<std::string>{});
    EXPECT_FALSE(settings::slide_opening());

    EXPECT_EQ(field(id, "名称"), "周卡");
    EXPECT_EQ(field(id, "价值"), "8.5");
    EXPECT_EQ(field(id, "数量"), "3");
    EXPECT_EQ(field(id, "已售"), "0");
    EXPECT_EQ(field(id, "头"), "空");
    EXPECT_EQ(field(id, "尾"), "第一行[\\n]第二行");
    EXPECT_EQ(form_->text(kHeadBox), "空");
    EXPECT_EQ(row(0), (std::vector<std::string>{id, "周卡", "8.5", "3", "0", "空",
                                                "第一行\r\n第二行", "3"}));
    reload();
    EXPECT_EQ(row(0), (std::vector<std::string>{id, "周卡", "8.5", "3", "0", "空",
                                                "第一行\r\n第二行", "3"}));

    // The engine sees the saved stock at once: the direct-transfer command sells its codes.
    select(0);
    click(kDirectBox);
    EXPECT_EQ(lexicon("/转账-8.50"), "\\z\\$key\\d\\1\\y\\/换行/空/换行/第一行/换行/第二行");
    ASSERT_EQ(engine::product_table().get()->size(), 1u);
    EXPECT_EQ(engine::product_table().get()->front().name, "周卡");
    engine::on_transfer("wx_buyer", "小明", "8.50", "T1", "");
    const std::vector<test_support::Sent> sent = host_->take();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].text, "A\r\n空\r\n第一行\r\n第二行");
    EXPECT_EQ(engine::read_sold(id), 1);

    // Saved again, the sale is kept and 剩余 follows it.
    type(kNameBox, "新周卡");
    click(kSaveButton);
    EXPECT_EQ(field(id, "已售"), "1");
    EXPECT_EQ(row(0)[4], "1");
    EXPECT_EQ(row(0)[7], "2");
}

TEST_F(CardStockPageTest, DirectTransferWritesTheTwoDecimalKeyOnce) {
    struct Case {
        const char* price;
        const char* key;
    };
    for (const Case& c : {Case{"8", "/转账-8.00"}, Case{"8.5", "/转账-8.50"}}) {
        SCOPED_TRACE(c.price);
        put_product({.file = "a", .name = "甲卡", .price = "7", .codes = {"a1"}});
        put_product({.file = "b", .name = "乙卡", .price = c.price, .codes = {"b1"}});
        put_product({.file = "c", .name = "丙卡", .price = "12", .codes = {"c1"}});
        put_key_list({"a", "b", "c"});
        reload();
        select(1);  // b, product 2
        EXPECT_FALSE(form_->checked(kDirectBox));
        click(kDirectBox);
        EXPECT_EQ(lexicon(c.key), "\\z\\$key\\d\\2\\y\\/换行/空/换行/空");
        // Another stock given the same price is refused and writes nothing.
        select(2);
        form_->set_text(kPriceBox, c.price);
        click(kDirectBox);
        EXPECT_EQ(take_messages(), std::vector<std::string>{kSamePrice});
        EXPECT_TRUE(form_->checked(kDirectBox));
        EXPECT_EQ(lexicon(c.key), "\\z\\$key\\d\\2\\y\\/换行/空/换行/空");
        // Switched off by its own stock, the command goes.
        select(1);
        EXPECT_TRUE(form_->checked(kDirectBox));
        click(kDirectBox);
        EXPECT_EQ(lexicon(c.key), "");
    }
}

// The direct-transfer command holds the stock's notes: notes that make it too long to be read
// back whole leave no command, the switch off, and a message naming the limit.
TEST_F(CardStockPageTest, DirectTransferRefusesNotesTooLongForTheLexicon) {
    put_product({.file = "a", .name = "甲卡", .price = "8", .codes = {"a1"}});
    put_key_list({"a"});
    reload();
    select(0);
    const std::string before = bytes_of(engine::lexicon_ini());
    type(kHeadBox, std::string(3000, '='));  // 9,000 bytes once encoded
    type(kTailBox, std::string(1500, ']'));  // 4,500
    click(kDirectBox);
    const std::vector<std::string> messages = take_messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_TRUE(gbk::contains(messages[0], std::to_string(ini::kMaxValueBytes))) << messages[0];
    EXPECT_FALSE(form_->checked(kDirectBox));
    EXPECT_EQ(bytes_of(engine::lexicon_ini()), before);
    // Notes that fit give the command.
    type(kTailBox, "尾");
    click(kDirectBox);
    EXPECT_EQ(take_messages(), std::vector<std::string>{});
    EXPECT_TRUE(form_->checked(kDirectBox));
    EXPECT_TRUE(gbk::starts_with(lexicon("/转账-8.00"), "\\z\\$key\\d\\1\\y\\/换行/\\d\\\\d\\"));
}

TEST_F(CardStockPageTest, SwitchingOffLeavesAForeignCommand) {
    put(engine::lexicon_ini(), "[词库]\r\n/转账-8.00=谢谢惠顾\r\n");
    three_stocks();
    select(0);  // a at 8: the command at its price is not its rule, so the box is off
    EXPECT_FALSE(form_->checked(kDirectBox));
    click(kDirectBox);  // on: refused, the box stays on until the stock is shown again
    EXPECT_EQ(take_messages(), std::vector<std::string>{kSamePrice});
    EXPECT_TRUE(form_->checked(kDirectBox));
    click(kDirectBox);
    EXPECT_FALSE(form_->checked(kDirectBox));
    EXPECT_EQ(lexicon("/转账-8.00"), "谢谢惠顾");
}

// The stock's rule, whatever its price: a rule left behind at a former price shows the box on and
// goes when the box is switched off; a rule of another stock, or a wizard's rule naming the stock,
// at the stock's price stays.
TEST_F(CardStockPageTest, TheBoxShowsTheStocksRuleWhateverItsPrice) {
    put(engine::lexicon_ini(),
        "[词库]\r\n/转账-7.00=\\z\\$key\\d\\1\\y\\/换行/空/换行/空\r\n"
        "/转账-9.00=\\z\\$key\\d\\2\\y\\\\z\\$sec\\d\\1\\y\\\r\n");
    three_stocks();
    select(0);  // a at 8, its rule at 7
    EXPECT_TRUE(form_->checked(kDirectBox));
    select(1);  // b at 9: the rule there is a wizard's
    EXPECT_FALSE(form_->checked(kDirectBox));
    select(0);
    click(kDirectBox);
    EXPECT_FALSE(form_->checked(kDirectBox));
    EXPECT_EQ(lexicon("/转账-7.00"), "");
    EXPECT_EQ(lexicon("/转账-9.00"), "\\z\\$key\\d\\2\\y\\\\z\\$sec\\d\\1\\y\\");
}

// a (product 1) sells by a transfer of its price. Every price change takes the rule along: the
// question answered Yes and 保存; a price whose transfer another command holds is refused with the
// switch's message and writes nothing (price, level prices, commands). Transfers through the
// chat follow: the old price buys nothing, the new one buys a.
TEST_F(CardStockPageTest, EveryPriceChangeTakesTheDirectTransferWithIt) {
    const std::string rule_of_a = "\\z\\$key\\d\\1\\y\\/换行/空/换行/空";
    const std::string rule_of_c = "\\z\\$key\\d\\3\\y\\/换行/空/换行/空";
    three_stocks();
    select(2);
    click(kDirectBox);  // c at 12
    select(0);
    click(kDirectBox);  // a at 8
    ASSERT_EQ(lexicon("/转账-8.00"), rule_of_a);

    auto change_price = [this](const std::string& price) {
        ASSERT_EQ(form_->user_focus(kPriceBox), ui::InputResult::Done);
        type(kPriceBox, price);
        services_.answers = {ui::MessageAnswer::Yes};
        ASSERT_EQ(form_->user_leave(kPriceBox), ui::InputResult::Done);
    };
    change_price("10");
    EXPECT_EQ(take_messages(),
              std::vector<std::string>{"商品价格已改变，是否自动更改各代理价格？"});
    EXPECT_EQ(field("a", "价值"), "10");
    EXPECT_EQ(lexicon("/转账-8.00"), "");
    EXPECT_EQ(lexicon("/转账-10.00"), rule_of_a);
    select(1);
    select(0);
    EXPECT_TRUE(form_->checked(kDirectBox));

    type(kPriceBox, "10.5");
    click(kSaveButton);
    EXPECT_EQ(take_messages(), std::vector<std::string>{});
    EXPECT_EQ(lexicon("/转账-10.00"), "");
    EXPECT_EQ(lexicon("/转账-10.50"), rule_of_a);

    select(0);
    const std::string stock = bytes_of(engine::card_folder() + "a.ini");
    const std::string commands = bytes_of(engine::lexicon_ini());
    change_price("12");
    type(kPriceBox, "12.00");
    click(kSaveButton);
    EXPECT_EQ(take_messages(), (std::vector<std::string>{"商品价格已改变，是否自动更改各代理价格？",
                                                         kSamePrice, kSamePrice}));
    EXPECT_EQ(bytes_of(engine::card_folder() + "a.ini"), stock);
    EXPECT_EQ(bytes_of(engine::lexicon_ini()), commands);
    EXPECT_EQ(lexicon("/转账-12.00"), rule_of_c);

    // Through the chat: 8 and 10.5 as the files stand (a sells at 10.5).
    engine::on_transfer("wx_buyer", "小明", "8", "T1", "");
    engine::on_transfer("wx_buyer", "小明", "10.5", "T2", "");
    engine::on_transfer("wx_buyer", "小明", "12", "T3", "");
    const std::vector<test_support::Sent> sent = host_->take();
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_FALSE(gbk::contains(sent[0].text, "a1")) << sent[0].text;  // no account: not credited
    EXPECT_EQ(sent[1].text, "a1\r\n空\r\n空");
    EXPECT_EQ(sent[2].text, "c1\r\n空\r\n空");
    EXPECT_EQ(engine::read_sold("a"), 1);
}

TEST_F(CardStockPageTest, SortTwiceReversesAndKeepsProductNumbers) {
    three_stocks();
    form_->user_header_click(kList, 2);  // 价格 as text: "12" < "8" < "9"
    const std::vector<std::string> first = column(0);
    form_->user_header_click(kList, 2);
    std::vector<std::string> second = column(0);
    EXPECT_NE(first, second);
    std::reverse(second.begin(), second.end());
    EXPECT_EQ(first, second);

    // c is product 3 wherever its row stands (put it where its row is not row 2).
    if (column(0)[2] == "c") {
        form_->user_header_click(kList, 2);
    }
    const std::vector<std::string> ids = column(0);
    const int row_of_c = static_cast<int>(std::find(ids.begin(), ids.end(), "c") - ids.begin());
    ASSERT_NE(row_of_c, 2);
    select(row_of_c);
    click(kDirectBox);
    EXPECT_EQ(lexicon("/转账-12.00"), "\\z\\$key\\d\\3\\y\\/换行/空/换行/空");

    // A sort leaves no current row: the save goes to the stock in the editor and its own row.
    form_->user_header_click(kList, 0);
    ASSERT_EQ(form_->current_row(kList), -1);
    form_->set_text(kNameBox, "丙卡二");
    click(kSaveButton);
    EXPECT_EQ(take_messages(), std::vector<std::string>{});
    EXPECT_EQ(form_->row_count(kList), 3);
    EXPECT_EQ(field("c", "名称"), "丙卡二");
    const std::vector<std::string> names = column(1);
    EXPECT_EQ(std::count(names.begin(), names.end(), "丙卡二"), 1);
}

TEST_F(CardStockPageTest, DeleteRemovesTheRowOfTheStock) {
    three_stocks();
    select(0);                           // a
    form_->user_header_click(kList, 1);  // no current row any more
    ASSERT_EQ(form_->current_row(kList), -1);
    click(kDeleteButton);
    const std::vector<std::string> ids = column(0);
    EXPECT_EQ(ids.size(), 2u);
    EXPECT_EQ(std::count(ids.begin(), ids.end(), "a"), 0);
    EXPECT_FALSE(exists("a"));
    EXPECT_EQ(key_list(), (std::vector<std::string>{"b", "c"}));
    EXPECT_EQ(engine::product_exists("1"), "b");
    // The last row is current and shown.
    EXPECT_EQ(form_->current_row(kList), 1);
    EXPECT_EQ(form_->text(kIdLabel), form_->cell(kList, 1, 0));
}

// The commands of the stocks after a deleted one follow their new numbers: the deleted stock's
// direct transfer goes, the next stock's command now names it by its new number (and still
// delivers its codes), and the window says how many commands it removed and changed.
TEST_F(CardStockPageTest, DeleteRenumbersTheCommandsOfLaterStocksAndSaysHowMany) {
    put(engine::fuzzy_ini(), "[词库]\r\n丙卡活动=送\\z\\$key\\d\\3\\y\\\r\n");
    three_stocks();
    select(1);  // b at 9, product 2
    click(kDirectBox);
    select(2);  // c at 12, product 3
    click(kDirectBox);
    ASSERT_EQ(lexicon("/转账-12.00"), "\\z\\$key\\d\\3\\y\\/换行/空/换行/空");

    select(1);
    click(kDeleteButton);
    EXPECT_EQ(take_messages(),
              std::vector<std::string>{"已删除该卡密的相关命令：1条\r\n已更新商品编号的命令：2条"});
    EXPECT_EQ(key_list(), (std::vector<std::string>{"a", "c"}));
    EXPECT_FALSE(exists("b"));
    EXPECT_EQ(lexicon("/转账-9.00"), "");
    EXPECT_EQ(lexicon("/转账-12.00"), "\\z\\$key\\d\\2\\y\\/换行/空/换行/空");
    EXPECT_EQ(ini::read(engine::fuzzy_ini(), "词库", "丙卡活动"), "送\\z\\$key\\d\\2\\y\\");

    // A transfer of c's price delivers c's code.
    engine::on_transfer("wx_buyer", "小明", "12.00", "T1", "");
    const std::vector<test_support::Sent> sent = host_->take();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].text, "c1\r\n空\r\n空");
    // The command is still c's own: its box shows it, and switching it off removes it.
    select(1);
    EXPECT_EQ(form_->text(kIdLabel), "c");
    EXPECT_TRUE(form_->checked(kDirectBox));
    click(kDirectBox);
    EXPECT_EQ(lexicon("/转账-12.00"), "");
}

// The drop of an incomplete stock at a reload moves the numbers after it in the commands too.
TEST_F(CardStockPageTest, ReloadDroppingAnIncompleteStockRenumbersLaterCommands) {
    put_product({.file = "a", .name = "甲卡", .price = "8", .codes = {"a1"}});
    put_product({.file = "c", .name = "丙卡", .price = "12", .codes = {"c1"}});
    put_key_list({"a", "half", "c"});
    put(engine::lexicon_ini(),
        "[词库]\r\n/无卡=卡密不足\r\n/转账-5.00=\\z\\$key\\d\\2\\y\\\r\n"
        "/转账-12.00=\\z\\$key\\d\\3\\y\\\r\n");
    engine::reload_products();
    reload();
    EXPECT_EQ(take_messages(),
              std::vector<std::string>{"已删除该卡密的相关命令：1条\r\n已更新商品编号的命令：1条"});
    EXPECT_EQ(key_list(), (std::vector<std::string>{"a", "c"}));
    EXPECT_EQ(lexicon("/转账-5.00"), "");
    EXPECT_EQ(lexicon("/转账-12.00"), "\\z\\$key\\d\\2\\y\\");
    engine::on_transfer("wx_buyer", "小明", "12.00", "T1", "");
    const std::vector<test_support::Sent> sent = host_->take();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].text, "c1");
}

// A deletion that cannot be written says so and leaves the stock, its row and its commands.
TEST_F(CardStockPageTest, DeleteThatCannotBeWrittenSaysSoAndKeepsTheStock) {
    three_stocks();
    select(2);
    click(kDirectBox);
    const std::string lexicon_bytes = bytes_of(engine::lexicon_ini());
    // The deletion's mark cannot be written where a folder stands.
    ASSERT_TRUE(platform::make_directories(engine::data_files_folder() + "卡密删除.ini"));
    select(0);
    click(kDeleteButton);
    EXPECT_EQ(take_messages(),
              std::vector<std::string>{"删除失败：卡密文件或命令文件无法写入，请稍后再试。"});
    EXPECT_EQ(column(0), (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(key_list(), (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_TRUE(exists("a"));
    EXPECT_EQ(bytes_of(engine::lexicon_ini()), lexicon_bytes);
}

// A delete whose rewrite of the fuzzy lexicon failed leaves its mark: until the next refresh of the
// list finishes it, the commands deliver no code (their numbers and key.ini's disagree); then
// every command names its own stock again.
TEST_F(CardStockPageTest, ARefreshFinishesADeleteThatFailedHalfWay) {
    put(engine::fuzzy_ini(), "[词库]\r\n丙卡活动=送\\z\\$key\\d\\3\\y\\\r\n");
    three_stocks();
    select(2);  // c at 12, product 3
    click(kDirectBox);
    select(1);
    {
        platform::FaultyFiles files;
        platform::FileSystem* const previous = platform::install_file_system(&files);
        files.arm(platform::FaultyFiles::Fault::write_fails, 4);  // lock, mark, 词库, 模糊
        form_->user_click(kDeleteButton);
        platform::install_file_system(previous);
    }
    ini::clear_cache();
    EXPECT_EQ(take_messages(),
              std::vector<std::string>{"删除失败：卡密文件或命令文件无法写入，请稍后再试。"});
    EXPECT_EQ(column(0), (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(lexicon("/转账-12.00"), "\\z\\$key\\d\\2\\y\\/换行/空/换行/空");
    engine::on_transfer("wx_buyer", "小明", "12.00", "T1", "");
    for (const test_support::Sent& sent : host_->take()) {
        EXPECT_EQ(sent.text.find("b1"), std::string::npos) << sent.text;
        EXPECT_EQ(sent.text.find("c1"), std::string::npos) << sent.text;
    }

    reload();
    EXPECT_EQ(column(0), (std::vector<std::string>{"a", "c"}));
    EXPECT_EQ(key_list(), (std::vector<std::string>{"a", "c"}));
    EXPECT_FALSE(exists("b"));
    EXPECT_EQ(lexicon("/转账-12.00"), "\\z\\$key\\d\\2\\y\\/换行/空/换行/空");
    EXPECT_EQ(ini::read(engine::fuzzy_ini(), "词库", "丙卡活动"), "送\\z\\$key\\d\\2\\y\\");
    engine::on_transfer("wx_buyer", "小明", "12.00", "T2", "");
    const std::vector<test_support::Sent> sent = host_->take();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].text, "c1\r\n空\r\n空");
}

TEST_F(CardStockPageTest, DeletingTheOnlyStockEmptiesListAndEditor) {
    put_product({.file = "a", .name = "甲卡", .price = "8", .codes = {"a1"}});
    put_key_list({"a"});
    reload();
    select(0);
    click(kDeleteButton);
    EXPECT_EQ(form_->row_count(kList), 0);
    EXPECT_EQ(form_->text(kIdLabel), "");
    EXPECT_EQ(form_->text(kNameBox), "");
    EXPECT_TRUE(engine::product_table().get()->empty());
    click(kDeleteButton);
    click(kSaveButton);
    EXPECT_EQ(take_messages(), (std::vector<std::string>{"请选择要删除的卡密。", kNoStockChosen}));
}

TEST_F(CardStockPageTest, SaveKeepsCodesAddedAndSoldWhileTheEditorWasOpen) {
    three_stocks();
    select(1);  // b: three codes, none sold, as the editor shows them
    ASSERT_EQ(form_->text(kCountLabel), "3");
    // Meanwhile, over chat: the administrator adds two codes and a customer buys one.
    ASSERT_TRUE(engine::add_card_codes("b", "b4<br/>b5"));
    ASSERT_TRUE(engine::issue_codes("b", 1, 1));
    type(kNameBox, "新乙卡");
    click(kSaveButton);
    EXPECT_EQ(take_messages(), std::vector<std::string>{});
    EXPECT_EQ(field("b", "名称"), "新乙卡");
    EXPECT_EQ(field("b", "数量"), "5");
    EXPECT_EQ(field("b", "已售"), "1");
    EXPECT_EQ(engine::read_codes("b", 4, 2), (std::vector<std::string>{"b4", "b5"}));
    EXPECT_EQ(form_->text(kCountLabel), "5");
    EXPECT_EQ(form_->text("标签_卡密_已售数量"), "1");
    EXPECT_EQ(row(1), (std::vector<std::string>{"b", "新乙卡", "9", "5", "1", "空", "空", "4"}));
    EXPECT_EQ(engine::product_table().get()->at(1).quantity, 5);
}

TEST_F(CardStockPageTest, PriceQuestionSavesOnlyOnYes) {
    three_stocks();
    select(0);
    ASSERT_EQ(form_->user_focus(kPriceBox), ui::InputResult::Done);
    type(kPriceBox, "7");
    services_.answers = {ui::MessageAnswer::No};
    ASSERT_EQ(form_->user_leave(kPriceBox), ui::InputResult::Done);
    EXPECT_EQ(field("a", "价值"), "8");

    ASSERT_EQ(form_->user_focus(kPriceBox), ui::InputResult::Done);
    type(kPriceBox, "7元");
    services_.answers = {ui::MessageAnswer::Yes};
    ASSERT_EQ(form_->user_leave(kPriceBox), ui::InputResult::Done);
    EXPECT_EQ(field("a", "价值"), "8");

    ASSERT_EQ(form_->user_focus(kPriceBox), ui::InputResult::Done);
    type(kPriceBox, "7");
    services_.answers = {ui::MessageAnswer::Yes};
    ASSERT_EQ(form_->user_leave(kPriceBox), ui::InputResult::Done);
    EXPECT_EQ(field("a", "价值"), "7");
    const std::string question = "商品价格已改变，是否自动更改各代理价格？";
    EXPECT_EQ(take_messages(),
              (std::vector<std::string>{question, question, kPriceNotMoney, question}));
}

}  // namespace
