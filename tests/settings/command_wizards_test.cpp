// The command wizards and the system-commands window on the headless form model: the settings
// window as defined with the command page's, the tiles' and the close query's routines bound,
// over a shop of two complete stocks (and one incomplete stock between them) and a lexicon with a
// command of every kind. Covers the lists and stock boxes, adding / changing / deleting in each
// wizard with their refusals in order, the opening rule, the system window's save, and the close
// query closing the editors one at a time.
#include "plugin/settings/command_wizards.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "common/gbk_text.h"
#include "common/ini_file.h"
#include "common/ini_helpers.h"
#include "platform/files.h"
#include "plugin/engine/core/data_paths.h"
#include "plugin/engine/core/engine_lock.h"
#include "plugin/engine/stores/products.h"
#include "plugin/settings/command_page.h"
#include "plugin/settings/settings_window.h"
#include "plugin/settings/system_commands_window.h"
#include "plugin/settings/window_state.h"
#include "tests/support/recording_services.h"
#include "tests/support/shop_fixture.h"
#include "tests/support/strict_windows.h"
#include "ui/form.h"

namespace {

using settings::Wizard;
using Row = std::vector<std::string>;

constexpr const char* kMainList = "超级列表框_命令_命令列表";
constexpr const char* kModifyList = "超级列表框_命令_命令列表";
constexpr const char* kDeleteList = "超级列表框_命令_命令列表1";
constexpr const char* kSystemTitle = "默认词库（命令）管理";

constexpr const char* kAdded = "添加成功！";
constexpr const char* kChanged = "更改成功！";
constexpr const char* kDeleted = "删除成功";
constexpr const char* kNoProducts = "没有正在销售的卡密，无法设置转账自动发卡哦。";
constexpr const char* kNotMoney =
    "金额格式错误：只能填写数字，最多两位小数（如10或10.50），不带单位、符号和空格";
constexpr const char* kPriceNotMoney = "商品价格格式错误，请填写金额（如 10 或 9.50）。";

struct WizardInfo {
    Wizard wizard;
    const char* title;
    const char* tile;
};
constexpr WizardInfo kTransfer{Wizard::transfer, "转账发卡编辑", "超级按钮_命令_命令说明1"};
constexpr WizardInfo kFreeClaim{Wizard::free_claim, "免费领取卡密设置", "超级按钮_命令_命令说明4"};
constexpr WizardInfo kDiscount{Wizard::discount, "折扣卡密设置", "超级按钮_命令_命令说明2"};

std::string encoded(const std::string& text) {
    return ini::escape_ini_value(text, 1, ini::kPluginLineBreakToken);
}

class CommandWizardsTest : public test_support::ShopTest {
  protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(ShopTest::SetUp());
        settings::window_state().reset();  // nothing the windows kept from another test
        // Products 1 月卡 and 3 周卡; "half" (product 2) has no price and stays out of the boxes.
        put_product({.file = "yue", .name = "月卡", .price = "10", .codes = {"Y1", "Y2"}});
        put(engine::card_folder() + "half.ini", "[half]\r\n名称=半卡\r\n");
        put_product({.file = "zhou", .name = "周卡", .price = "8", .codes = {"Z1"}});
        put_key_list({"yue", "half", "zhou"});
        lexicon({
            {"/无效", "不知道"},
            {"菜单", "功能列表"},
            {"/转账-5.00", "[$key=1]\r\n月卡说明"},
            {"/转账-8.00", ""},
            {"领月卡", "[$key=1][$sec=3]\r\n免费月卡"},
            {"Free", "[$key=3][$sec=1]\r\n"},
            {"低价周卡", "[$key=3][$sec=5][$rmb=9.9]\r\n折扣周卡\r\n第二行"},
        });
        {
            engine::EngineLock lock;
            engine::reload_products();
        }
        open_main();
    }
    void TearDown() override {
        registry_.close_all();
        ShopTest::TearDown();
    }

    // The settings window with the routines the sub-windows need, its command list filled.
    void open_main() {
        ui::Handlers handlers;
        settings::add_command_handlers(handlers);
        settings::add_command_wizard_handlers(handlers);
        handlers["close_open_wizard"] = [](ui::Form& window, ui::Event& event) {
            settings::close_open_wizard(window, event);
        };
        main_ = registry_.open(settings::settings_window_definition(), handlers);
        settings::reload_command_list(*main_);
    }
    static void lexicon(const std::vector<std::pair<std::string, std::string>>& entries) {
        std::string text = "[词库]\r\n";
        for (const auto& [key, value] : entries) {
            text += key + "=" + encoded(value) + "\r\n";
        }
        put(engine::lexicon_ini(), text);
    }
    static std::string lexicon_bytes() { return bytes_of(engine::lexicon_ini()); }
    static std::string stored(const std::string& key) {
        return ini::read(engine::lexicon_ini(), "词库", key, "<missing>");
    }

    ui::Form* window(const char* title) { return registry_.find(title); }
    // Opens a wizard from its tile and shows one of its pages (button 1 to 3 of its home page).
    ui::Form& open(const WizardInfo& info, int page_button = 0) {
        EXPECT_EQ(main_->user_click(info.tile), ui::InputResult::Done);
        ui::Form* w = window(info.title);
        EXPECT_NE(w, nullptr) << info.title;
        if (page_button > 0) {
            click(*w, ("超级按钮_命令_命令说明" + std::to_string(page_button)).c_str());
        }
        return *w;
    }
    static void click(ui::Form& w, const char* control) {
        ASSERT_EQ(w.user_click(control), ui::InputResult::Done) << control;
    }
    static void type(ui::Form& w, const char* control, const std::string& text) {
        ASSERT_EQ(w.user_type(control, text), ui::InputResult::Done) << control;
    }
    static void select(ui::Form& w, const char* list, int row) {
        ASSERT_EQ(w.user_select_rows(list, {row}), ui::InputResult::Done) << list;
    }
    static std::vector<Row> rows(const ui::Form& w, const char* list) {
        std::vector<Row> out;
        const int columns = static_cast<int>(w.control(list).columns.size());
        for (int r = 0; r < w.row_count(list); ++r) {
            Row row;
            for (int c = 0; c < columns; ++c) {
                row.push_back(w.cell(list, r, c));
            }
            out.push_back(std::move(row));
        }
        return out;
    }
    std::string main_current_keyword() const {
        const int row = main_->current_row(kMainList);
        return row < 0 ? std::string("<none>") : main_->cell(kMainList, row, 0);
    }
    std::vector<std::string> take_messages() {
        std::vector<std::string> taken;
        taken.swap(services_.messages);
        return taken;
    }

    test_support::RecordingServices services_;
    test_support::StrictRegistry registry_{services_};
    std::shared_ptr<ui::Form> main_;
};

TEST_F(CommandWizardsTest, DefinitionsAreSoundAndEveryBindingHasItsRoutine) {
    for (const WizardInfo& info : {kTransfer, kFreeClaim, kDiscount}) {
        const ui::WindowDefinition& definition = settings::wizard_definition(info.wizard);
        std::vector<std::string> routines;
        for (const auto& [name, handler] : settings::wizard_handlers(info.wizard)) {
            routines.push_back(name);
        }
        EXPECT_EQ(ui::validate(definition, &routines), std::vector<std::string>{}) << info.title;
        EXPECT_EQ(definition.title, info.title);
        EXPECT_EQ(definition.rect, (ui::Rect{50, 50, 602, 403}));
    }
    std::vector<std::string> routines;
    for (const auto& [name, handler] : settings::system_commands_window_handlers()) {
        routines.push_back(name);
    }
    const ui::WindowDefinition& system = settings::system_commands_window_definition();
    EXPECT_EQ(ui::validate(system, &routines), std::vector<std::string>{});
    EXPECT_EQ(system.rect, (ui::Rect{50, 50, 626, 448}));
}

// Each wizard opens on its home page with the complete stocks in both boxes (the incomplete one
// skipped and left in place) and the commands of its kind in both lists.
TEST_F(CommandWizardsTest, OpeningFillsTheStockBoxesAndListsTheCommandsOfItsKind) {
    const std::string key_list = bytes_of(engine::key_ini());
    struct Case {
        WizardInfo info;
        std::vector<Row> rows;
    };
    const Case cases[] = {
        {kTransfer, {{"5.00", "月卡", "/转账=5.00"}, {"8.00", "其他内容", "/转账=8.00"}}},
        {kFreeClaim,
         {{"Free", "周卡", "Free", "1"},
          {"低价周卡", "周卡", "低价周卡", "5"},
          {"领月卡", "月卡", "领月卡", "3"}}},
        {kDiscount, {{"低价周卡", "周卡", "低价周卡", "5", "9.9"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.info.title);
        ui::Form& w = open(c.info);
        EXPECT_TRUE(w.shown("图片框_主页"));
        for (const char* page : {"图片框_添加", "图片框_修改", "图片框_删除"}) {
            EXPECT_FALSE(w.shown(page)) << page;
        }
        for (const char* combo : {"组合框1", "组合框2"}) {
            EXPECT_EQ(w.control(combo).items, (std::vector<ui::Item>{{"月卡", 1}, {"周卡", 3}}))
                << combo;
        }
        EXPECT_EQ(rows(w, kModifyList), c.rows);
        EXPECT_EQ(rows(w, kDeleteList), c.rows);
        w.destroy();
    }
    EXPECT_EQ(bytes_of(engine::key_ini()), key_list);
    EXPECT_TRUE(platform::path_exists(engine::card_folder() + "half.ini"));
}

TEST_F(CommandWizardsTest, WithNoProductEveryWizardTileShowsTheMessageAndTheStockPage) {
    put_key_list({});
    {
        engine::EngineLock lock;
        engine::reload_products();
    }
    for (const WizardInfo& info : {kTransfer, kFreeClaim, kDiscount}) {
        main_->set_page("选择夹_主题框架", settings::kHomePage);
        ASSERT_EQ(main_->user_click(info.tile), ui::InputResult::Done);
        EXPECT_EQ(take_messages(), std::vector<std::string>{kNoProducts}) << info.title;
        EXPECT_EQ(main_->page("选择夹_主题框架"), settings::kCardPage);
        EXPECT_EQ(window(info.title), nullptr);
    }
    // The system-commands window needs no product.
    main_->set_page("选择夹_主题框架", settings::kHomePage);
    ASSERT_EQ(main_->user_click("超级按钮_命令_命令说明3"), ui::InputResult::Done);
    EXPECT_NE(window(kSystemTitle), nullptr);
}

TEST_F(CommandWizardsTest, AddingStoresTheCommandOfEachShapeAndClosesTheWizard) {
    struct Case {
        WizardInfo info;
        std::vector<std::pair<const char*, std::string>> fields;
        int stock;  // item of 组合框1; -1 none
        std::string key;
        std::string reply;
        std::string listed;  // the main list's keyword
    };
    const Case cases[] = {
        {kTransfer,
         {{"编辑框1", "12"}, {"编辑框2", "周卡\r\n说明"}},
         1,
         "/转账-12.00",
         "[$key=3]\r\n周卡\r\n说明",
         "/转账=12.00"},
        {kFreeClaim,
         {{"编辑框1", "领周卡"}, {"编辑框6", "2"}, {"编辑框2", "送你"}},
         0,
         "领周卡",
         "[$key=1][$sec=2]\r\n送你",
         "领周卡"},
        {kDiscount,
         {{"编辑框1", "特价"}, {"编辑框8", "6.5"}, {"编辑框2", "只有说明"}},
         -1,
         "特价",
         "只有说明",
         "特价"},  // no stock chosen: the description alone
        {kDiscount,
         {{"编辑框1", "特价月卡"}, {"编辑框8", "6.5"}, {"编辑框2", "行1\n行2"}},
         0,
         "特价月卡",
         "[$key=1][$sec=100][$rmb=6.5]\r\n行1\r\n行2",
         "特价月卡"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        ui::Form& w = open(c.info, 1);
        ASSERT_TRUE(w.shown("图片框_添加"));
        for (const auto& [box, text] : c.fields) {
            type(w, box, text);
        }
        if (c.stock >= 0) {
            ASSERT_EQ(w.user_choose_item("组合框1", c.stock), ui::InputResult::Done);
        }
        const std::shared_ptr<ui::Form> keep = w.shared_from_this();
        click(w, "超级按钮1");
        EXPECT_EQ(take_messages(), std::vector<std::string>{kAdded});
        EXPECT_FALSE(keep->is_open());
        EXPECT_EQ(stored(c.key), encoded(c.reply));
        EXPECT_EQ(main_current_keyword(), c.listed);
    }
    EXPECT_EQ(stored("/转账-5.00"), encoded("[$key=1]\r\n月卡说明"));  // nothing else touched
}

// The checks in their order, each an OK box that writes nothing and leaves the wizard open.
TEST_F(CommandWizardsTest, AddingRefusesInTheWizardsOrderAndWritesNothing) {
    struct Case {
        WizardInfo info;
        std::vector<std::pair<const char*, std::string>> fields;
        std::string message;  // "" for the keyword check of the command page (its own text)
    };
    const Case cases[] = {
        // "5" is the stored 5.00: it must not overwrite that rule.
        {kTransfer, {{"编辑框1", "5"}}, "该转账金额已有其他卡密占用"},
        {kTransfer, {{"编辑框1", "5.0"}}, "该转账金额已有其他卡密占用"},
        {kTransfer, {}, "您还未填写转账金额"},
        {kTransfer, {{"编辑框1", "5=1"}}, ""},
        {kFreeClaim, {{"编辑框1", "领月卡"}, {"编辑框6", "1"}}, "该转账命令已被占用"},
        {kFreeClaim, {{"编辑框1", "FREE"}, {"编辑框6", "1"}}, "该转账命令已被占用"},
        {kFreeClaim, {{"编辑框6", "1"}}, "您还未填写领取时发送的消息"},
        {kFreeClaim, {{"编辑框1", "领"}}, "您还未设置没人可领取次数"},
        {kFreeClaim, {{"编辑框1", "[领"}, {"编辑框6", "1"}}, ""},
        {kDiscount, {{"编辑框1", "低价周卡"}}, "该转账命令已被占用"},
        {kDiscount, {}, "您还未填写折扣时的价格"},
        {kDiscount, {{"编辑框8", "1"}}, "您还未填写领取时发送的消息"},
        {kDiscount,
         {{"编辑框1", "特价"}, {"编辑框8", "1"}, {"编辑框6", ""}},
         "您还未设置没人可领取次数"},
        {kDiscount, {{"编辑框1", "a=b"}, {"编辑框8", "1"}}, ""},
        {kDiscount, {{"编辑框1", "  "}, {"编辑框8", "1"}}, ""},
        // The transfer amount and the discount price are typed money above zero.
        {kTransfer, {{"编辑框1", "5元"}}, kNotMoney},
        {kTransfer, {{"编辑框1", "12.345"}}, kNotMoney},
        {kTransfer, {{"编辑框1", "1e3"}}, kNotMoney},
        {kTransfer, {{"编辑框1", " 12"}}, kNotMoney},
        {kTransfer, {{"编辑框1", "0.00"}}, "金额必须大于0"},
        {kTransfer, {{"编辑框1", "100000000.01"}}, "金额过大：最多100000000元"},
        {kDiscount, {{"编辑框1", "特价"}, {"编辑框8", "abc"}}, kPriceNotMoney},
        {kDiscount, {{"编辑框1", "特价"}, {"编辑框8", "-5"}}, kPriceNotMoney},
        {kDiscount, {{"编辑框1", "特价"}, {"编辑框8", "6.5元"}}, kPriceNotMoney},
        {kDiscount, {{"编辑框1", "特价"}, {"编辑框8", "1,000"}}, kPriceNotMoney},
        {kDiscount, {{"编辑框1", "特价"}, {"编辑框8", "6.555"}}, kPriceNotMoney},
        {kDiscount, {{"编辑框1", "特价"}, {"编辑框8", "0"}}, "金额必须大于0"},
        {kDiscount, {{"编辑框1", "特价"}, {"编辑框8", "100000001"}}, "金额过大：最多100000000元"},
    };
    const std::string before = lexicon_bytes();
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.info.title) + " " + c.message);
        ui::Form& w = open(c.info, 1);
        for (const auto& [box, text] : c.fields) {
            type(w, box, text);
        }
        click(w, "超级按钮1");
        const std::vector<std::string> messages = take_messages();
        ASSERT_EQ(messages.size(), 1u);
        if (!c.message.empty()) {
            EXPECT_EQ(messages[0], c.message);
        } else {
            EXPECT_NE(messages[0], kAdded);
        }
        EXPECT_TRUE(w.is_open());
        EXPECT_EQ(lexicon_bytes(), before);
        w.destroy();
    }
}

// The 修改 page: a row fills the fields from the stored reply without the wizard's tags,
// "确认选择" uncovers them and selects the command in the main list, "确认更改" replaces it.
TEST_F(CommandWizardsTest, ChangingLoadsTheStoredReplyAndReplacesTheCommand) {
    ui::Form& w = open(kDiscount, 2);
    ASSERT_TRUE(w.shown("图"));
    select(w, kModifyList, 0);
    EXPECT_EQ(w.text("编辑框4"), "低价周卡");
    EXPECT_EQ(w.text("编辑框3"), "折扣周卡\r\n第二行");
    EXPECT_EQ(w.text("组合框2"), "周卡");
    EXPECT_EQ(w.text("编辑框5"), "5");
    EXPECT_EQ(w.text("编辑框7"), "9.9");
    click(w, "超级按钮3");
    EXPECT_FALSE(w.shown("图"));
    EXPECT_EQ(main_current_keyword(), "低价周卡");

    // Saved unchanged: the same reply comes back.
    const std::string reply = stored("低价周卡");
    const std::shared_ptr<ui::Form> keep = w.shared_from_this();
    click(w, "超级按钮2");
    EXPECT_EQ(take_messages(), std::vector<std::string>{kChanged});
    EXPECT_FALSE(keep->is_open());
    EXPECT_EQ(stored("低价周卡"), reply);

    // A new price and uses under the same keyword.
    ui::Form& again = open(kDiscount, 2);
    select(again, kModifyList, 0);
    click(again, "超级按钮3");
    type(again, "编辑框7", "8.8");
    type(again, "编辑框5", "2");
    click(again, "超级按钮2");
    EXPECT_EQ(take_messages(), std::vector<std::string>{kChanged});
    EXPECT_EQ(stored("低价周卡"), encoded("[$key=3][$sec=2][$rmb=8.8]\r\n折扣周卡\r\n第二行"));
}

// Each wizard renames one of its commands with new values, then deletes another.
TEST_F(CommandWizardsTest, EachWizardChangesAndDeletesItsCommands) {
    struct Case {
        WizardInfo info;
        int change_row;
        std::vector<std::pair<const char*, std::string>> edits;
        int stock;  // item of 组合框2 chosen; -1 keeps the row's
        std::string old_key;
        std::string new_key;
        std::string new_reply;
        int delete_row;  // in the list as it stands after the change
        std::string deleted_key;
    };
    const Case cases[] = {
        {kTransfer,
         0,
         {{"编辑框4", "7.5"}, {"编辑框3", "新说明"}},
         1,
         "/转账-5.00",
         "/转账-7.50",
         "[$key=3]\r\n新说明",
         1,
         "/转账-8.00"},
        {kFreeClaim,
         2,
         {{"编辑框4", "领取月卡"}, {"编辑框5", "4"}},
         -1,
         "领月卡",
         "领取月卡",
         "[$key=1][$sec=4]\r\n免费月卡",
         0,
         "Free"},
        {kDiscount,
         0,
         {{"编辑框4", "折扣周卡"}, {"编辑框7", "7"}},
         -1,
         "低价周卡",
         "折扣周卡",
         "[$key=3][$sec=5][$rmb=7]\r\n折扣周卡\r\n第二行",
         0,
         "折扣周卡"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.info.title);
        ui::Form& w = open(c.info, 2);
        select(w, kModifyList, c.change_row);
        click(w, "超级按钮3");
        for (const auto& [box, text] : c.edits) {
            type(w, box, text);
        }
        if (c.stock >= 0) {
            ASSERT_EQ(w.user_choose_item("组合框2", c.stock), ui::InputResult::Done);
        }
        click(w, "超级按钮2");
        EXPECT_EQ(take_messages(), std::vector<std::string>{kChanged});
        EXPECT_EQ(stored(c.old_key), "<missing>");
        EXPECT_EQ(stored(c.new_key), encoded(c.new_reply));

        ui::Form& d = open(c.info, 3);
        select(d, kDeleteList, c.delete_row);
        const std::shared_ptr<ui::Form> keep = d.shared_from_this();
        click(d, "超级按钮4");
        EXPECT_EQ(take_messages(), std::vector<std::string>{kDeleted});
        EXPECT_FALSE(keep->is_open());
        EXPECT_EQ(stored(c.deleted_key), "<missing>");
    }
}

TEST_F(CommandWizardsTest, ChangingATransferAmountMovesTheRuleAndTheSameAmountIsNoRename) {
    struct Case {
        std::string amount;
        std::string gone;  // "" when nothing moved
    };
    const Case cases[] = {{"5", ""}, {"6", "/转账-5.00"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.amount);
        ui::Form& w = open(kTransfer, 2);
        select(w, kModifyList, 0);
        EXPECT_EQ(w.text("编辑框4"), "5.00");
        EXPECT_EQ(w.text("编辑框3"), "月卡说明");
        EXPECT_EQ(w.text("组合框2"), "月卡");
        click(w, "超级按钮3");
        type(w, "编辑框4", c.amount);
        click(w, "超级按钮2");
        EXPECT_EQ(take_messages(), std::vector<std::string>{kChanged});
        const std::string key = "/转账-" + (c.amount == "5" ? std::string("5.00") : "6.00");
        EXPECT_EQ(stored(key), encoded("[$key=1]\r\n月卡说明"));
        if (!c.gone.empty()) {
            EXPECT_EQ(stored(c.gone), "<missing>");
        }
    }
}

TEST_F(CommandWizardsTest, ChangingRefusesWhatItMustNotWrite) {
    const std::string before = lexicon_bytes();
    // A stored empty reply loads as empty: no fallback to another reply.
    ui::Form& transfer = open(kTransfer, 2);
    select(transfer, kModifyList, 1);
    EXPECT_EQ(transfer.text("编辑框3"), "");
    EXPECT_EQ(transfer.text("组合框2"), "其他内容");
    click(transfer, "超级按钮3");
    type(transfer, "编辑框4", "5.00");  // another rule's amount
    click(transfer, "超级按钮2");
    EXPECT_EQ(take_messages(), std::vector<std::string>{"该转账金额已有其他卡密占用"});
    type(transfer, "编辑框4", "");
    click(transfer, "超级按钮2");
    EXPECT_EQ(take_messages(), std::vector<std::string>{"您还未填写转账金额"});
    transfer.destroy();

    // A choice made in an earlier opening does not count.
    ui::Form& free = open(kFreeClaim, 2);
    select(free, kModifyList, 2);
    free.destroy();
    ui::Form& again = open(kFreeClaim, 2);
    click(again, "超级按钮3");
    type(again, "编辑框4", "新命令");
    type(again, "编辑框5", "1");
    click(again, "超级按钮2");
    const std::vector<std::string> refused = take_messages();
    ASSERT_EQ(refused.size(), 1u);
    EXPECT_NE(refused[0], kChanged);
    EXPECT_TRUE(again.is_open());
    again.destroy();

    ui::Form& third = open(kFreeClaim, 2);
    select(third, kModifyList, 2);  // 领月卡
    click(third, "超级按钮3");
    type(third, "编辑框4", "低价周卡");
    click(third, "超级按钮2");
    EXPECT_EQ(take_messages(), std::vector<std::string>{"该命令已被占用"});
    type(third, "编辑框4", "领;月卡\r\n");
    click(third, "超级按钮2");
    EXPECT_EQ(take_messages().size(), 1u);  // the keyword check
    third.destroy();

    // A changed amount or price is held to the money rule as a new one is.
    ui::Form& amount = open(kTransfer, 2);
    select(amount, kModifyList, 0);
    click(amount, "超级按钮3");
    type(amount, "编辑框4", "6元");
    click(amount, "超级按钮2");
    EXPECT_EQ(take_messages(), std::vector<std::string>{kNotMoney});
    amount.destroy();
    ui::Form& price = open(kDiscount, 2);
    select(price, kModifyList, 0);  // 低价周卡
    click(price, "超级按钮3");
    for (const char* typed : {"9.999", "abc", "-5"}) {
        type(price, "编辑框7", typed);
        click(price, "超级按钮2");
        EXPECT_EQ(take_messages(), std::vector<std::string>{kPriceNotMoney}) << typed;
        EXPECT_TRUE(price.is_open());
    }
    EXPECT_EQ(lexicon_bytes(), before);
}

// A reply too long to be read back whole once stored is refused by every wizard, adding and
// changing, and by the system-commands window: the message names the limit, the wizard stays
// open and 词库.ini keeps its bytes (a changed command keeps its old entry).
TEST_F(CommandWizardsTest, RepliesTooLongForTheLexiconAreRefusedEverywhere) {
    const std::string too_long(4000, '[');  // 12,000 bytes once encoded
    const std::string before = lexicon_bytes();
    const auto expect_refused = [&](const char* where) {
        const std::vector<std::string> messages = take_messages();
        ASSERT_EQ(messages.size(), 1u) << where;
        EXPECT_TRUE(gbk::starts_with(messages[0], "回复内容过长")) << where;
        EXPECT_TRUE(gbk::contains(messages[0], std::to_string(ini::kMaxValueBytes))) << where;
        EXPECT_EQ(lexicon_bytes(), before) << where;
    };
    const struct {
        WizardInfo info;
        std::vector<std::pair<const char*, std::string>> fields;
        int change_row;
    } cases[] = {
        {kTransfer, {{"编辑框1", "6.00"}}, 0},
        {kFreeClaim, {{"编辑框1", "领"}, {"编辑框6", "1"}}, 2},
        {kDiscount, {{"编辑框1", "特价"}, {"编辑框8", "1"}, {"编辑框6", "1"}}, 0},
    };
    for (const auto& c : cases) {
        ui::Form& add = open(c.info, 1);
        for (const auto& [box, text] : c.fields) {
            type(add, box, text);
        }
        type(add, "编辑框2", too_long);
        click(add, "超级按钮1");
        expect_refused(c.info.title);
        EXPECT_TRUE(add.is_open());
        add.destroy();

        ui::Form& change = open(c.info, 2);
        select(change, kModifyList, c.change_row);
        click(change, "超级按钮3");
        type(change, "编辑框3", too_long);
        click(change, "超级按钮2");
        expect_refused(c.info.title);
        EXPECT_TRUE(change.is_open());
        change.destroy();
    }
    ASSERT_EQ(main_->user_click("超级按钮_命令_命令说明3"), ui::InputResult::Done);
    ui::Form* system = window(kSystemTitle);
    ASSERT_NE(system, nullptr);
    click(*system, "超级按钮_财务_清空记录3");  // 任意回复
    type(*system, "编辑框1", too_long);
    click(*system, "超级按钮_财务_清空记录7");
    expect_refused(kSystemTitle);
}

TEST_F(CommandWizardsTest, DeletingRemovesTheChosenCommandOnlyWhileItIsStillListed) {
    ui::Form& w = open(kFreeClaim, 3);
    click(w, "超级按钮4");
    EXPECT_EQ(take_messages(), std::vector<std::string>{"未选择要删除的内容"});

    select(w, kDeleteList, 2);  // 领月卡
    EXPECT_EQ(main_current_keyword(), "领月卡");
    const std::shared_ptr<ui::Form> keep = w.shared_from_this();
    click(w, "超级按钮4");
    EXPECT_EQ(take_messages(), std::vector<std::string>{kDeleted});
    EXPECT_FALSE(keep->is_open());
    EXPECT_EQ(stored("领月卡"), "<missing>");

    // The row goes from the main list while the wizard is open: nothing else is deleted in its
    // place.
    ui::Form& again = open(kFreeClaim, 3);
    select(again, kDeleteList, 0);  // Free
    ASSERT_EQ(main_current_keyword(), "Free");
    main_->delete_row(kMainList, main_->current_row(kMainList));
    main_->set_current_row(kMainList, 1);  // another user command in the editor
    ASSERT_EQ(main_current_keyword(), "/转账=5.00");
    const std::string before = lexicon_bytes();
    click(again, "超级按钮4");
    const std::vector<std::string> refused = take_messages();
    ASSERT_EQ(refused.size(), 1u);
    EXPECT_NE(refused[0], kDeleted);
    EXPECT_TRUE(again.is_open());
    EXPECT_EQ(lexicon_bytes(), before);
}

TEST_F(CommandWizardsTest, SystemWindowSavesTheChosenCommandsReplyWithoutAQuestion) {
    ASSERT_EQ(main_->user_click("超级按钮_命令_命令说明3"), ui::InputResult::Done);
    ui::Form* w = window(kSystemTitle);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->rect(), (ui::Rect{50, 50, 626, 448}));

    // 保存 before a command was chosen: nothing, also with another command in the editor.
    main_->set_current_row(kMainList, 0);
    const std::string before = lexicon_bytes();
    type(*w, "编辑框1", "不该保存");
    click(*w, "超级按钮_财务_清空记录7");
    EXPECT_EQ(lexicon_bytes(), before);

    click(*w, "超级按钮_财务_清空记录3");  // 任意回复
    EXPECT_EQ(w->text("标签1"), "机器人收到任何无法识别的消息都会回复");
    EXPECT_EQ(w->text("编辑框1"), "不知道");
    EXPECT_EQ(main_current_keyword(), "/无效");
    for (const std::string text : {"看不懂\r\n请发 菜单", ""}) {
        type(*w, "编辑框1", text);
        click(*w, "超级按钮_财务_清空记录7");
        EXPECT_EQ(stored("/无效"), encoded(text));
        EXPECT_EQ(main_->cell(kMainList, main_->current_row(kMainList), 1), text);
    }
    EXPECT_EQ(take_messages(), std::vector<std::string>{});  // no question asked

    // A command without a row (/首次 is not in this lexicon): shown empty, never saved, nor under
    // the command still in the editor.
    click(*w, "超级按钮_财务_清空记录4");
    EXPECT_EQ(w->text("编辑框1"), "");
    EXPECT_EQ(main_current_keyword(), "/无效");
    type(*w, "编辑框1", "第一次");
    const std::string with_empty = lexicon_bytes();
    click(*w, "超级按钮_财务_清空记录7");
    EXPECT_EQ(lexicon_bytes(), with_empty);
}

// The close query destroys one editor per request, in the frame's order; the command page sees
// an editor open exactly while one is.
TEST_F(CommandWizardsTest, CloseQueryClosesTheEditorsOneByOne) {
    open(kDiscount);
    ASSERT_EQ(main_->user_click("超级按钮_命令_命令说明3"), ui::InputResult::Done);
    open(kTransfer);
    const std::vector<std::pair<const char*, bool>> steps = {
        {"转账发卡编辑", true}, {"折扣卡密设置", true}, {kSystemTitle, false}};
    for (const auto& [closed, still_open] : steps) {
        EXPECT_FALSE(main_->user_close());
        EXPECT_EQ(window(closed), nullptr) << closed;
        EXPECT_EQ(settings::editor_window_open(*main_), still_open) << closed;
    }
    EXPECT_TRUE(main_->user_close());
    EXPECT_FALSE(main_->is_open());
}

}  // namespace
