// The agent-level page on the headless form model over a fresh run directory: the list and the
// users' level choice, add / modify by section number with the price question, delete with the
// renumbering of users, levels and product prices, restore, the tips, and the chat engine's
// level list and product lists after each change.
#include "plugin/settings/agent_level_page.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/ini_file.h"
#include "platform/files.h"
#include "plugin/engine/core/data_paths.h"
#include "plugin/engine/stores/agent_levels.h"
#include "plugin/engine/stores/products.h"
#include "plugin/engine/stores/settings_store.h"
#include "plugin/settings/settings_window.h"
#include "plugin/settings/window_state.h"
#include "tests/support/recording_services.h"
#include "tests/support/shop_fixture.h"
#include "tests/support/strict_windows.h"
#include "ui/form.h"

namespace {

using test_support::Entries;
using test_support::IniText;
using test_support::Level;
using Row = std::vector<std::string>;

// Names of the page's controls: the level list, the editor panel, the users page's level choice,
// the buttons that open, delete, restore and confirm, and the three editor boxes.
constexpr const char* kList = "超级列表框_设置_代理";
constexpr const char* kPanel = "分组框_设置_添加代理";
constexpr const char* kCombo = "组合框_用户_更改代理";
constexpr const char* kAdd = "超级按钮_卡密_更改添加1";
constexpr const char* kDelete = "超级按钮_卡密_删除卡密1";
constexpr const char* kModify = "超级按钮_卡密_更改卡密1";
constexpr const char* kRestore = "超级按钮_财务_清空记录2";
constexpr const char* kConfirm = "超级按钮_代理_确定";
constexpr const char* kNameBox = "编辑框1";
constexpr const char* kDiscountBox = "编辑框2";
constexpr const char* kQuotaBox = "编辑框3";

// Asked on every confirm that writes a level; with no answer queued the tests treat it as answered
// No.
constexpr const char* kPriceQuestion = "是否自动更改所有商品的本代理的价格？";
// Shown for any quota that is not a plain amount of digits with at most two decimals.
constexpr const char* kQuotaNotMoney =
    "金额格式错误：只能填写数字，最多两位小数（如10或10.50），不带单位、符号和空格";
constexpr const char* kDeleteQuestion =
    "删除该代理后，该等级用户将变为最低级代理\r\n(是否继续删除？)";
constexpr const char* kRestoreQuestion = "是否还原到默认的代理配置？";

using test_support::RecordingServices;

// The settings window as defined: the users page's level choice is part of it.
const ui::WindowDefinition& definition_with_level_choice() {
    // Checked by ui::validate in SetUp before any form is opened from it.
    return settings::settings_window_definition();
}

class AgentLevelPageTest : public test_support::ShopTest {
  protected:
    // Each test starts from a fresh run directory, which ShopTest::SetUp prepares.
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(ShopTest::SetUp());
        settings::window_state().reset();  // nothing the windows kept from another test
        // Config.ini is written and loaded before the form opens, so the level and product lists
        // the handlers build are built from these settings.
        put(engine::config_ini(), "[设置]\r\n显示库存=假\r\n商品显示代理=真\r\n");
        engine::load_settings();
        // validate returns the problems it finds in the definition; an empty vector means none.
        ASSERT_EQ(ui::validate(definition_with_level_choice()), std::vector<std::string>{});
        ui::Handlers handlers;
        settings::add_agent_level_handlers(handlers);
        form_ = registry_.open(definition_with_level_choice(), handlers);
        // The form opens on the agent page of the tab control.
        form_->set_page("选择夹_主题框架", settings::kAgentPage);
    }
    void TearDown() override {
        registry_.close_all();
        ShopTest::TearDown();
    }

    // The list is reloaded before the combo is filled, so the combo follows what the list now
    // shows.
    void reload() {
        settings::reload_level_list(*form_);
        settings::fill_change_level_combo(*form_);
    }
    void click(const char* control) {
        ASSERT_EQ(form_->user_click(control), ui::InputResult::Done) << control;
    }
    void type(const char* control, const std::string& text) {
        ASSERT_EQ(form_->user_type(control, text), ui::InputResult::Done) << control;
    }
    void select(int row) {
        ASSERT_EQ(form_->user_select_rows(kList, {row}), ui::InputResult::Done);
    }
    // Queued answers are used by the next questions in order; when none is queued the question
    // counts as No.
    void answer(ui::MessageAnswer a) { services_.answers.push_back(a); }
    void fill_editor(const std::string& name, const std::string& discount,
                     const std::string& quota) {
        type(kNameBox, name);
        type(kDiscountBox, discount);
        type(kQuotaBox, quota);
    }
    // Four columns for each row: the section number, the name, the discount and the quota.
    std::vector<Row> rows() const {
        std::vector<Row> out;
        for (int r = 0; r < form_->row_count(kList); ++r) {
            Row row;
            // Reads only the four columns checked here.
            for (int c = 0; c < 4; ++c) {
                row.push_back(form_->cell(kList, r, c));
            }
            out.push_back(row);
        }
        return out;
    }
    // The swap empties services_.messages, so each check sees only the messages shown since the
    // last take.
    std::vector<std::string> take_messages() {
        std::vector<std::string> taken;
        taken.swap(services_.messages);
        return taken;
    }
    // A fresh IniText on each call, so every check reads the file as it is at that moment; absent
    // keys read as "<missing>".
    static IniText levels() { return IniText(engine::levels_ini()); }
    // Product files live in the card folder, one file per product named after its file key.
    static IniText product(const std::string& file) {
        return IniText(engine::card_folder() + file + ".ini");
    }

    // Six levels named a..f with quotas 0, 100, ... 500.
    void six_levels() {
        // Each entry gives a level's name, discount and quota, written as sections 1 to 6 in
        // order.
        put(engine::levels_ini(), test_support::levels_text({{"a", "10", "0"},
                                                             {"b", "9", "100"},
                                                             {"c", "8", "200"},
                                                             {"d", "7", "300"},
                                                             {"e", "6", "400"},
                                                             {"f", "5", "500"}}));
    }

    RecordingServices services_;
    test_support::StrictRegistry registry_{services_};
    std::shared_ptr<ui::Form> form_;
};

// A section with no 等级 is listed as 无, and a missing discount or quota is listed as 10 or 0;
// section numbers stay as written, so 5 follows 2 with no gap filled in.
TEST_F(AgentLevelPageTest, ListShowsEverySectionWithDefaultsAndTheLevelChoiceFollowsIt) {
    put(engine::levels_ini(),
        "[1]\r\n等级=普通\r\n折扣=10\r\n额度=0\r\n[2]\r\n等级=金牌\r\n"
        "[5]\r\n折扣=8.5\r\n");
    reload();
    // Section 2 has only a name, so it shows the defaults for the discount and the quota.
    EXPECT_EQ(rows(),
              (std::vector<Row>{
                  {"1", "普通", "10", "0"}, {"2", "金牌", "10", "0"}, {"5", "无", "8.5", "0"}}));
    const ui::ControlState& combo = form_->control(kCombo);
    // Each combo item pairs a level name with its section number, so "无" carries 5.
    EXPECT_EQ(combo.items, (std::vector<ui::Item>{{"普通", 1}, {"金牌", 2}, {"无", 5}}));
}

// Deleting level 2 shifts levels 3 to 6 down by one and moves users at level 2 to level 1.
// Non-numeric or empty levels are left alone, and a user without the key keeps none. Each
// product's vip prices are renumbered the same way.
TEST_F(AgentLevelPageTest, DeletingLevelTwoOfSixMovesEverythingAboveItDown) {
    six_levels();
    std::string users;
    // Level 6 is the highest, "x" is not a number, and "" is empty; the user "nolevel" gets no 代理
    // key at all.
    for (const auto& [account, level] : std::vector<std::pair<std::string, std::string>>{
             {"u1", "1"}, {"u2", "2"}, {"u3", "3"}, {"u6", "6"}, {"ux", "x"}, {"ue", ""}}) {
        users += test_support::user_record(account, account, level, "0", "0");
    }
    users += "[nolevel]\r\n昵称=n\r\n";
    put(engine::user_ini(), users);
    // Prices for every level but 4; the second product has none at all.
    put_product({.file = "p",
                 .name = "月卡",
                 .price = "10",
                 .codes = {"A"},
                 .vip = "1=10\r\n2=9\r\n3=8\r\n5=6\r\n6=5\r\n"});
    // A product without vip prices, whose file must come out of the delete unchanged.
    put_product({.file = "q", .name = "周卡", .price = "4", .codes = {"B"}});
    put_key_list({"p", "q"});
    reload();

    // Row 1 is section 2, named "b".
    select(1);
    answer(ui::MessageAnswer::Yes);
    click(kDelete);
    // Exactly one message: the question asked before anything is deleted.
    EXPECT_EQ(take_messages(), std::vector<std::string>{kDeleteQuestion});
    EXPECT_EQ(services_.tips.back(), "删除成功");

    const IniText after = levels();
    // Sections are renumbered to 1 to 5 with no gap.
    EXPECT_EQ(after.section_names(), (std::vector<std::string>{"1", "2", "3", "4", "5"}));
    const std::vector<std::vector<std::string>> expected = {{"a", "10", "0"},
                                                            {"c", "8", "200"},
                                                            {"d", "7", "300"},
                                                            {"e", "6", "400"},
                                                            {"f", "5", "500"}};
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const std::string level = std::to_string(i + 1);
        EXPECT_EQ(after.value(level, "等级"), expected[i][0]) << level;
        EXPECT_EQ(after.value(level, "折扣"), expected[i][1]) << level;
        EXPECT_EQ(after.value(level, "额度"), expected[i][2]) << level;
        // Every level has its product list again.
        EXPECT_NE(after.value(level, "商品"), "<missing>") << level;
    }
    const IniText user_file(engine::user_ini());
    // u2 was at the deleted level and drops to 1; u3 moves from 3 to 2 and u6 from 6 to 5; "x" and
    // "" are kept as they were.
    const std::vector<std::pair<std::string, std::string>> user_levels = {{"u1", "1"},
                                                                          {"u2", "1"},
                                                                          {"u3", "2"},
                                                                          {"u6", "5"},
                                                                          {"ux", "x"},
                                                                          {"ue", ""},
                                                                          {"nolevel", "<missing>"}};
    for (const auto& [account, level] : user_levels) {
        EXPECT_EQ(user_file.value(account, "代理"), level) << account;
    }
    // (A key that was missing is written after the section's last key.)
    EXPECT_EQ(product("p").entries("vip"),
              (Entries{{"1", "10"}, {"2", "8"}, {"5", "5"}, {"4", "6"}}));
    // The product without prices gains no vip section.
    EXPECT_EQ(product("q").section_names(), (std::vector<std::string>{"q", "key"}));

    EXPECT_EQ(rows().size(), 5u);
    EXPECT_EQ(form_->control(kCombo).items.size(), 5u);
    // One line per level in the form number：name  discount折  quota.
    EXPECT_EQ(*engine::agent_list_text(),
              "1：a  10折  0\r\n2：c  8折  200\r\n3：d  7折  300\r\n4：e  6折  400\r\n"
              "5：f  5折  500\r\n");
    // The chat engine prices level 3 (formerly 4, which had no price) at the base price, and u3
    // (now at level 2) sees level 2's prices.
    const auto table = engine::product_table().get();
    ASSERT_EQ(table->size(), 2u);
    // Old level 4, "d", is now level 3 and has no vip price, so its line carries the base price of
    // 10.
    EXPECT_NE((*table)[0].level_prices.find(engine::level_price_line("d", "10")),
              std::string::npos);
    // u3's prices are those of new level 2, which took old level 3's 8 for 月卡; 周卡 has no vip
    // prices and shows its base price of 4.
    EXPECT_EQ(engine::product_list_for_user("u3"), "1： 月卡  8元\r\n2： 周卡  4元\r\n");
}

// When the highest level is deleted, only section 6 and the price key 6 go; its users move to
// level 1 while every other user keeps their level.
TEST_F(AgentLevelPageTest, DeletingTheLastLevelRemovesOnlyItsSectionAndPrice) {
    six_levels();
    put(engine::user_ini(), test_support::user_record("u6", "u6", "6", "0", "0") +
                                test_support::user_record("u5", "u5", "5", "0", "0"));
    put_product({.file = "p", .name = "月卡", .codes = {"A"}, .vip = "5=6\r\n6=5\r\n"});
    put_key_list({"p"});
    reload();
    // Row 5 is section 6, named "f".
    select(5);
    answer(ui::MessageAnswer::Yes);
    click(kDelete);
    EXPECT_EQ(levels().section_names(), (std::vector<std::string>{"1", "2", "3", "4", "5"}));
    EXPECT_EQ(levels().value("5", "等级"), "e");
    EXPECT_EQ(IniText(engine::user_ini()).value("u6", "代理"), "1");
    EXPECT_EQ(IniText(engine::user_ini()).value("u5", "代理"), "5");
    // Key 6 is removed and key 5 keeps its 6; no other key moves.
    EXPECT_EQ(product("p").entries("vip"), (Entries{{"5", "6"}}));
}

TEST_F(AgentLevelPageTest, DeleteAsksFirstAndThenNeedsASelectedRow) {
    six_levels();
    reload();
    const std::string before = bytes_of(engine::levels_ini());
    // No answer is queued, so the question is answered No and nothing is deleted.
    click(kDelete);  // No
    EXPECT_EQ(take_messages(), std::vector<std::string>{kDeleteQuestion});
    answer(ui::MessageAnswer::Yes);
    click(kDelete);
    // Yes gets past the question, and only then is the missing selection reported.
    EXPECT_EQ(take_messages(), (std::vector<std::string>{kDeleteQuestion, "请选择要删除的代理"}));
    EXPECT_EQ(bytes_of(engine::levels_ini()), before);
    // No 删除成功 tip, since nothing was deleted.
    EXPECT_TRUE(services_.tips.empty());
}

TEST_F(AgentLevelPageTest, AddWritesTheSectionAboveTheLargestNumberAndRefreshes) {
    struct Case {
        const char* what;
        std::optional<std::string> file;  // nullopt: no file
        std::vector<std::string> sections;
    };
    // The new section is one above the largest existing number, and 1 when there is no file or the
    // file is empty.
    const Case cases[] = {
        {"no file", std::nullopt, {"1"}},
        {"empty file", "", {"1"}},
        {"two levels", "[1]\r\n等级=a\r\n[2]\r\n等级=b\r\n", {"1", "2", "3"}},
    };
    put_product({.file = "p", .name = "月卡", .codes = {"A"}});
    put_key_list({"p"});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts with no levels file, and one is written only when the case gives
        // content.
        platform::remove_file(engine::levels_ini());
        if (c.file) {
            put(engine::levels_ini(), *c.file);
        }
        // The ini cache is dropped after the file was removed or rewritten behind it.
        ini::clear_cache();
        reload();
        click(kAdd);
        EXPECT_TRUE(form_->control(kPanel).visible);
        // Opening the editor with kAdd shows the panel and this tip.
        EXPECT_EQ(services_.tips.back(), "请务必保证代理随着等级增加购买代理的价格增加！");
        fill_editor("钻石", "7.5", "800");
        click(kConfirm);  // No to the price question
        EXPECT_EQ(take_messages(), std::vector<std::string>{kPriceQuestion});
        // The last expected section is the one just added.
        const std::string added = c.sections.back();
        EXPECT_EQ(levels().section_names(), c.sections);
        EXPECT_EQ(levels().value(added, "等级"), "钻石");
        EXPECT_EQ(levels().value(added, "折扣"), "7.5");
        EXPECT_EQ(levels().value(added, "额度"), "800");
        EXPECT_NE(levels().value(added, "商品"), "<missing>");  // products reloaded
        EXPECT_FALSE(form_->control(kPanel).visible);
        EXPECT_EQ(rows().back(), (Row{added, "钻石", "7.5", "800"}));
        // The combo's new item carries the new section number as its value.
        EXPECT_EQ(form_->control(kCombo).items.back(), (ui::Item{"钻石", std::stoi(added)}));
        EXPECT_NE(engine::agent_list_text()->find("钻石  7.5折  800\r\n"), std::string::npos);
    }
}

// The new number is one above the largest, not one above the count: with levels 1, 2 and 5 the
// new level is 6 and level 5 keeps its own section. (The engine counts levels 1 to the number of
// sections, so its product lists fill the gap.)
TEST_F(AgentLevelPageTest, AddAfterAGapTakesTheNumberAboveTheLargest) {
    put(engine::levels_ini(), "[1]\r\n等级=a\r\n[2]\r\n等级=b\r\n[5]\r\n等级=e\r\n");
    reload();
    click(kAdd);
    fill_editor("钻石", "7.5", "800");
    click(kConfirm);
    const std::vector<std::string> sections = levels().section_names();
    // Only the first four sections are compared.
    ASSERT_GE(sections.size(), 4u);
    EXPECT_EQ((std::vector<std::string>(sections.begin(), sections.begin() + 4)),
              (std::vector<std::string>{"1", "2", "5", "6"}));
    EXPECT_EQ(levels().value("5", "等级"), "e");
    EXPECT_EQ(levels().value("6", "等级"), "钻石");
    EXPECT_EQ(rows()[3], (Row{"6", "钻石", "7.5", "800"}));
}

// Each box is checked in the order name, discount, quota, and the first one that fails gives its
// message. The panel stays open and the file keeps its bytes. The largest quota accepted is
// 100000000.
TEST_F(AgentLevelPageTest, ConfirmRefusesAnEmptyBoxOrAQuotaThatIsNoAmountAndWritesNothing) {
    six_levels();
    reload();
    const std::string before = bytes_of(engine::levels_ini());
    struct Case {
        const char* name;
        const char* discount;
        const char* quota;
        const char* message;
    };
    const Case cases[] = {
        {"", "", "", "请输入代理等级的名称"},
        {"x", "", "", "请输入代理的折扣\r\n如：8 代表8折(因商品而异)"},
        {"x", "8", "", "请输入额度\r\n（额度为代理自动升级的依据）"},
        // The quota is money: a typed amount, 0 allowed.
        {"x", "8", "abc", kQuotaNotMoney},
        {"x", "8", "1,000", kQuotaNotMoney},
        {"x", "8", "100元", kQuotaNotMoney},
        {"x", "8", "12.345", kQuotaNotMoney},
        {"x", "8", "-100", kQuotaNotMoney},
        {"x", "8", "1e3", kQuotaNotMoney},
        {"x", "8", " 100", kQuotaNotMoney},
        {"x", "8", "100000000.01", "金额过大：最多100000000元"},
    };
    // Both openers lead to the same confirm checks; row 0 is selected first because kModify needs
    // a selected row.
    for (const char* opener : {kAdd, kModify}) {
        select(0);
        click(opener);
        for (const Case& c : cases) {
            // The boxes are refilled for each case, and the panel stays open between cases.
            fill_editor(c.name, c.discount, c.quota);
            click(kConfirm);
            EXPECT_EQ(take_messages(), std::vector<std::string>{c.message}) << opener;
            EXPECT_TRUE(form_->control(kPanel).visible);
        }
    }
    EXPECT_EQ(bytes_of(engine::levels_ini()), before);
}

// The row number picks the section it names, whatever the order of the file. Yes to the price
// question writes each listed product's price for that level as base price times discount / 10,
// rounded to the cent.
TEST_F(AgentLevelPageTest, ModifyWritesTheSectionTheRowNamesAndYesSetsThePrices) {
    // In file order 2, 1, 3: the second row is level 1, not level 2.
    put(engine::levels_ini(),
        "[2]\r\n等级=b\r\n折扣=9\r\n额度=5\r\n[1]\r\n等级=a\r\n折扣=10\r\n额度=0\r\n"
        "[3]\r\n等级=c\r\n");
    put_product({.file = "p", .name = "月卡", .price = "10.5", .codes = {"A"}});
    // An empty base price, which gives 0 for the level.
    put_product({.file = "q", .name = "空价", .price = "", .codes = {"B"}});
    // "missing" is listed but has no product file, and none is created for it.
    put_key_list({"p", "q", "missing"});
    reload();
    select(1);
    click(kModify);
    // The editor opens with the selected level's values.
    EXPECT_EQ(form_->text(kNameBox), "a");
    EXPECT_EQ(form_->text(kDiscountBox), "10");
    EXPECT_EQ(form_->text(kQuotaBox), "0");
    fill_editor("金牌", "8.5", "300");
    answer(ui::MessageAnswer::Yes);
    click(kConfirm);
    EXPECT_EQ(take_messages(), std::vector<std::string>{kPriceQuestion});
    // The file keeps its order; only section 1's values change.
    EXPECT_EQ(levels().section_names(), (std::vector<std::string>{"2", "1", "3"}));
    EXPECT_EQ(levels().value("1", "等级"), "金牌");
    EXPECT_EQ(levels().value("1", "折扣"), "8.5");
    EXPECT_EQ(levels().value("1", "额度"), "300");
    EXPECT_EQ(levels().value("2", "等级"), "b");
    EXPECT_EQ(levels().value("2", "折扣"), "9");
    // 10.5 x 0.85 = 8.925, to the cent half away from zero; an empty base price gives 0; a
    // listed product without a file gets none.
    EXPECT_EQ(product("p").entries("vip"), (Entries{{"1", "8.93"}}));
    EXPECT_EQ(product("q").entries("vip"), (Entries{{"1", "0"}}));
    EXPECT_FALSE(platform::path_exists(engine::card_folder() + "missing.ini"));
    // Section 3 has only a name, so it is listed with discount 10 and quota 0.
    EXPECT_EQ(rows(),
              (std::vector<Row>{
                  {"2", "b", "9", "5"}, {"1", "金牌", "8.5", "300"}, {"3", "c", "10", "0"}}));
    EXPECT_FALSE(form_->control(kPanel).visible);
}

// When the section being modified has lost its 等级 between opening and confirming, confirm writes
// nothing and asks no question. The panel closes and the list is reloaded from the file as it now
// is.
TEST_F(AgentLevelPageTest, ModifyOfALevelThatLostItsNameWritesNothingAndAsksNothing) {
    six_levels();
    put_product({.file = "p", .name = "月卡", .codes = {"A"}, .vip = "2=9\r\n"});
    put_key_list({"p"});
    reload();
    select(1);
    click(kModify);
    // The file is edited behind the window: level 2 has no 等级 any more.
    put(engine::levels_ini(), "[1]\r\n等级=a\r\n[2]\r\n折扣=9\r\n");
    const std::string product_before = bytes_of(engine::card_folder() + "p.ini");
    fill_editor("新名", "5", "1");
    answer(ui::MessageAnswer::Yes);  // would be used by a question
    click(kConfirm);
    EXPECT_TRUE(take_messages().empty());
    EXPECT_EQ(levels().value("2", "等级"), "<missing>");
    EXPECT_EQ(levels().value("2", "折扣"), "9");
    EXPECT_EQ(bytes_of(engine::card_folder() + "p.ini"), product_before);
    EXPECT_FALSE(form_->control(kPanel).visible);
    // Level 2 now has no name, so it is listed as 无 with quota 0; the file no longer gives one
    // either.
    EXPECT_EQ(rows(), (std::vector<Row>{{"1", "a", "10", "0"}, {"2", "无", "9", "0"}}));
    // The unused Yes is dropped so it cannot answer a later question.
    services_.answers.clear();
}

// Quotas are stored as typed; 0 is the lowest level's quota. The discount is a factor, not money:
// it is not held to the money rule.
TEST_F(AgentLevelPageTest, QuotasAreTypedAmountsStoredAsTyped) {
    six_levels();
    reload();
    // Each quota is accepted and written exactly as typed, "0.00" included, up to the limit of
    // 100000000.
    for (const char* quota : {"0", "0.00", "99.5", "100000000"}) {
        select(1);
        click(kModify);
        fill_editor("b", "9.5", quota);
        click(kConfirm);
        // No answer is queued, so the price question is answered No and the products are left as
        // they are.
        EXPECT_EQ(take_messages(), std::vector<std::string>{kPriceQuestion}) << quota;
        EXPECT_EQ(levels().value("2", "额度"), quota);
        EXPECT_EQ(levels().value("2", "折扣"), "9.5");
    }
}

TEST_F(AgentLevelPageTest, NoToThePriceQuestionLeavesProductsAlone) {
    six_levels();
    // Level 2 already has a price of 9, which must survive the No.
    put_product({.file = "p", .name = "月卡", .codes = {"A"}, .vip = "2=9\r\n"});
    put_key_list({"p"});
    reload();
    const std::string before = bytes_of(engine::card_folder() + "p.ini");
    select(1);
    click(kModify);
    fill_editor("b2", "5", "100");
    click(kConfirm);
    EXPECT_EQ(take_messages(), std::vector<std::string>{kPriceQuestion});
    EXPECT_EQ(bytes_of(engine::card_folder() + "p.ini"), before);
    EXPECT_EQ(levels().value("2", "等级"), "b2");
    EXPECT_EQ(rows()[1], (Row{"2", "b2", "5", "100"}));
}

TEST_F(AgentLevelPageTest, RestorePutsTheDefaultsBackAndRebuildsWhatDependsOnThem) {
    put(engine::levels_ini(), "[1]\r\n等级=唯一\r\n");
    put_product({.file = "p", .name = "月卡", .codes = {"A"}});
    put_key_list({"p"});
    // The list is loaded and the engine's level text built from the one-level file, so the rebuild
    // after the restore can be seen.
    reload();
    engine::build_agent_list_text();

    // With no answer queued the restore is refused, and the one level stays.
    click(kRestore);  // No
    EXPECT_EQ(take_messages(), std::vector<std::string>{kRestoreQuestion});
    EXPECT_EQ(levels().value("1", "等级"), "唯一");

    answer(ui::MessageAnswer::Yes);
    click(kRestore);
    EXPECT_EQ(take_messages(), std::vector<std::string>{kRestoreQuestion});
    const IniText after = levels();
    // The default configuration has six levels, vip1 to vip6, each at discount 10; the agent text
    // below shows their quotas.
    EXPECT_EQ(after.section_names(), (std::vector<std::string>{"1", "2", "3", "4", "5", "6"}));
    EXPECT_EQ(after.value("6", "等级"), "vip6");
    EXPECT_EQ(after.value("6", "额度"), "5000");
    EXPECT_NE(after.value("6", "商品"), "<missing>");  // customers at 6 see the products
    EXPECT_EQ(rows().size(), 6u);
    EXPECT_EQ(form_->control(kCombo).items.size(), 6u);
    EXPECT_EQ(*engine::agent_list_text(),
              "1：vip1  10折  0\r\n2：vip2  10折  100\r\n3：vip3  10折  500\r\n"
              "4：vip4  10折  1000\r\n5：vip5  10折  2000\r\n6：vip6  10折  5000\r\n");
}

TEST_F(AgentLevelPageTest, TipsAndThePurchaseHelp) {
    // Opens the editor so its three boxes can receive focus.
    click(kAdd);
    struct Case {
        const char* box;
        const char* tip;
    };
    const Case cases[] = {
        {kNameBox, "这里是VIP的名称，请不要出现特殊符号！"},
        {kDiscountBox, "请输入1-10这样的整数\r\n5就是五折，以此类推"},
        {kQuotaBox,
         "当用户充值达到多少钱时自动升级到该代理\r\n请务必保证该代理钱数比之前代理钱数高。"},
    };
    for (const Case& c : cases) {
        // Focusing each box shows its tip; services_.tips.back() is the latest one.
        ASSERT_EQ(form_->user_focus(c.box), ui::InputResult::Done);
        EXPECT_EQ(services_.tips.back(), c.tip);
    }
    // Hides the panel that kAdd showed.
    click("超级按钮_命令_插入卡密2");
    EXPECT_FALSE(form_->control(kPanel).visible);

    // With no row selected, modify reports it and does not open the editor.
    click("超级按钮_卡密_更改卡密1");  // nothing selected
    EXPECT_EQ(take_messages(), std::vector<std::string>{"请选择要修改的代理。"});
    EXPECT_FALSE(form_->control(kPanel).visible);

    // The purchase help lives on the settings page of the same tab control.
    form_->set_page("选择夹_主题框架", settings::kSettingsPage);
    click("超级按钮_首页_19");
    EXPECT_EQ(take_messages(),
              std::vector<std::string>{
                  "【购买】\r\n回复：升级+代理编号\r\n\r\n【价格】\r\n价格就是自动升级的额度"});
}

}  // namespace
