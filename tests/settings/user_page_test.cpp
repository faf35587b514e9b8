// The users page on the headless form model over a fresh run directory: the list with its
// defaults, the level, balance and remark edits of the selected rows written to each row's own
// section, balances held to the typed-money rule, the remarks' brackets, cancelled and empty
// input, a record gone behind the window,
// a failed write, deleting, and the shared sort direction.
#include "plugin/settings/user_page.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/files_faults.h"
#include "plugin/engine/core/data_paths.h"
#include "plugin/settings/agent_level_page.h"
#include "plugin/settings/settings_window.h"
#include "plugin/settings/window_state.h"
#include "tests/support/recording_services.h"
#include "tests/support/shop_fixture.h"
#include "tests/support/strict_windows.h"
#include "ui/form.h"

namespace {

using test_support::IniText;
using test_support::RecordingServices;
using Row = std::vector<std::string>;

constexpr const char* kList = "超级列表框__用户_列表";
constexpr const char* kPanel = "分组框_用户_更改代理";
constexpr const char* kCombo = "组合框_用户_更改代理";

// Items of the pop-up menu.
constexpr int kLevelItem = 0;
constexpr int kBalanceItem = 1;
constexpr int kRemarkItem = 2;
constexpr int kDeleteItem = 4;

// Also keeps every input box asked for.
class UserServices : public RecordingServices {
  public:
    std::optional<std::string> input_box(const ui::InputRequest& request) override {
        requests.push_back(request);
        return RecordingServices::input_box(request);
    }
    std::vector<ui::InputRequest> requests;
};

class UserPageTest : public test_support::ShopTest {
  protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(ShopTest::SetUp());
        settings::window_state().reset();  // nothing the windows kept from another test
        put(engine::levels_ini(),
            test_support::levels_text({{"铜牌", "10", "0"}, {"银牌", "9", "100"}}));
        // Sections named apart from their 微信号, as hand edits and older records leave them.
        put(engine::user_ini(),
            test_support::user_record("li", "李四", "1", "10", "5") +
                "[wang]\r\n昵称=王五\r\n微信号=wxid_wang\r\n代理=2\r\n余额=0\r\n消费=0\r\n"
                "备注=老客户\r\n" +
                "[zhao]\r\n昵称=赵六\r\n微信号=wxid_zhao\r\n代理=9\r\n" +
                "[qian]\r\n微信号=wxid_qian\r\n");
        ASSERT_EQ(ui::validate(settings::settings_window_definition()), std::vector<std::string>{});
        ui::Handlers handlers;
        settings::add_user_page_handlers(handlers);
        form_ = registry_.open(settings::settings_window_definition(), handlers);
        form_->set_page("选择夹_主题框架", settings::kUserPage);
        settings::reload_level_list(*form_);
        settings::fill_change_level_combo(*form_);
        settings::reload_user_list(*form_);
    }
    void TearDown() override {
        registry_.close_all();
        ShopTest::TearDown();
    }

    std::vector<Row> rows() const {
        std::vector<Row> out;
        for (int r = 0; r < form_->row_count(kList); ++r) {
            Row row;
            for (int c = 0; c < 7; ++c) {
                row.push_back(form_->cell(kList, r, c));
            }
            out.push_back(row);
        }
        return out;
    }
    std::vector<std::string> column(int c) const {
        std::vector<std::string> out;
        for (int r = 0; r < form_->row_count(kList); ++r) {
            out.push_back(form_->cell(kList, r, c));
        }
        return out;
    }
    void select(const std::vector<int>& rows) {
        ASSERT_EQ(form_->user_select_rows(kList, rows), ui::InputResult::Done);
    }
    // Right-clicks the first selected row (or row 0) and chooses the menu item.
    void menu(int item) {
        services_.menu_choices.push_back(item);
        const std::vector<int>& selected = form_->control(kList).selected;
        ASSERT_EQ(form_->user_right_click(kList, selected.empty() ? 0 : selected.front()),
                  ui::InputResult::Done);
    }
    // The menu of a list with nothing selected (the right click lands beside the rows).
    void menu_without_selection(int item) {
        services_.menu_choices.push_back(item);
        form_->raise(ui::EventKind::RightClicked, kList, -1);
    }

    UserServices services_;
    test_support::StrictRegistry registry_{services_};
    std::shared_ptr<ui::Form> form_;
};

TEST_F(UserPageTest, ListShowsEveryRecordWithItsLevelNameAndTheDefaults) {
    EXPECT_EQ(rows(), (std::vector<Row>{
                          {"李四", "li", "铜牌", "10", "5", "无", "li"},
                          {"王五", "wxid_wang", "银牌", "0", "0", "老客户", "wang"},
                          // A level with no section in 代理.ini; the missing keys.
                          {"赵六", "wxid_zhao", "[未知]", "0", "0", "[未知]", "zhao"},
                          {"[未知]", "wxid_qian", "[未知]", "0", "0", "[未知]", "qian"},
                      }));
    // The level choice is part of the window and filled from the level list.
    EXPECT_EQ(form_->control(kCombo).items, (std::vector<ui::Item>{{"铜牌", 1}, {"银牌", 2}}));
    EXPECT_FALSE(form_->control(kPanel).visible);
}

TEST_F(UserPageTest, ListSkipsNamelessAndRepeatedSections) {
    put(engine::user_ini(), "[]\r\n昵称=空名\r\n[li]\r\n昵称=李四\r\n[LI]\r\n昵称=重复\r\n");
    settings::reload_user_list(*form_);
    EXPECT_EQ(column(6), (std::vector<std::string>{"li"}));
    EXPECT_EQ(column(0), (std::vector<std::string>{"李四"}));
}

TEST_F(UserPageTest, BalanceOfThreeSelectedRowsGoesToEachRowsOwnSection) {
    select({0, 1, 2});
    services_.inputs.push_back("50");
    menu(kBalanceItem);
    EXPECT_EQ(column(3), (std::vector<std::string>{"50", "50", "50", "0"}));
    const IniText users(engine::user_ini());
    EXPECT_EQ(users.value("li", "余额"), "50");
    EXPECT_EQ(users.value("wang", "余额"), "50");
    EXPECT_EQ(users.value("zhao", "余额"), "50");
    EXPECT_EQ(users.value("qian", "余额"), "<missing>");
    // Nothing is written under the 微信号 shown in column 1.
    EXPECT_EQ(users.section_names(), (std::vector<std::string>{"li", "wang", "zhao", "qian"}));
}

TEST_F(UserPageTest, TypedTextsAreStoredWithoutBracketsAndEmptyOnesChangeNothing) {
    struct Case {
        int item;
        std::optional<std::string> typed;
        const char* key;
        const char* stored;  // "<missing>" when nothing may be written
    };
    const Case cases[] = {
        {kBalanceItem, std::nullopt, "余额", "<missing>"},  // cancelled
        {kBalanceItem, "", "余额", "<missing>"},
        {kRemarkItem, "[]", "备注", "<missing>"},  // empty once stripped
        {kBalanceItem, "8.50", "余额", "8.50"},    // stored as typed
        {kBalanceItem, "0", "余额", "0"},
        {kRemarkItem, "[VIP]会员]", "备注", "VIP会员"},
        // Double-byte characters whose second byte is "[" or "]" stay whole.
        {kRemarkItem, "乕[乚]", "备注", "乕乚"},
    };
    for (const Case& c : cases) {
        put(engine::user_ini(), "[qian]\r\n昵称=钱七\r\n");
        settings::reload_user_list(*form_);
        select({0});
        services_.inputs.push_back(c.typed);
        menu(c.item);
        EXPECT_EQ(IniText(engine::user_ini()).value("qian", c.key), c.stored)
            << c.typed.value_or("<cancel>");
    }
    EXPECT_TRUE(services_.messages.empty());
}

// A balance is money: what is not a typed amount is refused with its message and nothing is
// written, to any of the selected rows (a balance that reads back as 1 or 0 loses the money).
TEST_F(UserPageTest, ABalanceThatIsNoTypedAmountIsRefusedAndWritesNothing) {
    constexpr const char* kNotMoney =
        "金额格式错误：只能填写数字，最多两位小数（如10或10.50），不带单位、符号和空格";
    const struct {
        const char* typed;
        const char* message;
    } cases[] = {
        {"1,000", kNotMoney}, {"abc", kNotMoney},  {"12.345", kNotMoney},
        {"十元", kNotMoney},  {"50元", kNotMoney}, {"[8]8", kNotMoney},
        {"-5", kNotMoney},    {" 50", kNotMoney},  {"1e309", kNotMoney},
        {"５０", kNotMoney},  {"050", kNotMoney},  {"100000000.01", "金额过大：最多100000000元"},
    };
    select({0, 1});
    const std::string before = bytes_of(engine::user_ini());
    for (const auto& c : cases) {
        services_.inputs.push_back(std::string(c.typed));
        menu(kBalanceItem);
        EXPECT_EQ(services_.messages, std::vector<std::string>{c.message}) << c.typed;
        services_.messages.clear();
        EXPECT_EQ(bytes_of(engine::user_ini()), before) << c.typed;
        EXPECT_EQ(column(3), (std::vector<std::string>{"10", "0", "0", "0"})) << c.typed;
    }
    services_.inputs.push_back(std::string("100000000"));
    menu(kBalanceItem);
    EXPECT_TRUE(services_.messages.empty());
    EXPECT_EQ(IniText(engine::user_ini()).value("li", "余额"), "100000000");
    EXPECT_EQ(IniText(engine::user_ini()).value("wang", "余额"), "100000000");
}

TEST_F(UserPageTest, TheInputBoxStartsFromTheCurrentRow) {
    select({1, 0});  // row 1 is current
    services_.inputs.push_back(std::nullopt);
    menu(kRemarkItem);
    services_.inputs.push_back(std::nullopt);
    menu(kBalanceItem);
    ASSERT_EQ(services_.requests.size(), 2u);
    EXPECT_EQ(services_.requests[0].prompt, "请输入更改内容。");
    EXPECT_EQ(services_.requests[0].title, "输入");
    EXPECT_EQ(services_.requests[0].initial, "老客户");
    EXPECT_EQ(services_.requests[1].initial, "0");
}

TEST_F(UserPageTest, LevelChoiceWritesTheLevelNumberAndHidesThePanel) {
    select({0, 2});
    menu(kLevelItem);
    EXPECT_TRUE(form_->control(kPanel).visible);
    EXPECT_EQ(form_->text(kCombo), "铜牌");  // the current row's level
    ASSERT_EQ(form_->user_choose_item(kCombo, 1), ui::InputResult::Done);
    EXPECT_FALSE(form_->control(kPanel).visible);
    EXPECT_EQ(column(2), (std::vector<std::string>{"银牌", "银牌", "银牌", "[未知]"}));
    const IniText users(engine::user_ini());
    EXPECT_EQ(users.value("li", "代理"), "2");
    EXPECT_EQ(users.value("zhao", "代理"), "2");
    EXPECT_EQ(users.value("qian", "代理"), "<missing>");
}

TEST_F(UserPageTest, WithNoRowSelectedEveryItemWritesNothing) {
    const std::string before = bytes_of(engine::user_ini());
    menu_without_selection(kLevelItem);
    EXPECT_TRUE(form_->control(kPanel).visible);
    EXPECT_EQ(form_->text(kCombo), "");
    ASSERT_EQ(form_->user_choose_item(kCombo, 0), ui::InputResult::Done);
    EXPECT_FALSE(form_->control(kPanel).visible);
    services_.inputs.push_back("5");
    menu_without_selection(kBalanceItem);
    services_.answers.push_back(ui::MessageAnswer::Yes);
    menu_without_selection(kDeleteItem);
    EXPECT_EQ(services_.messages, std::vector<std::string>{"是否要删除该用户全部数据？"});
    EXPECT_EQ(bytes_of(engine::user_ini()), before);
    EXPECT_EQ(form_->row_count(kList), 4);
}

TEST_F(UserPageTest, ARecordDeletedBehindTheWindowIsNotMadeAgain) {
    select({0, 1});
    put(engine::user_ini(), test_support::user_record("li", "李四", "1", "10", "5"));
    services_.inputs.push_back("7");
    menu(kBalanceItem);
    const IniText users(engine::user_ini());
    EXPECT_EQ(users.section_names(), std::vector<std::string>{"li"});
    EXPECT_EQ(users.value("li", "余额"), "7");
    EXPECT_EQ(column(3)[1], "0");  // the gone record's row is left as it was
}

TEST_F(UserPageTest, AFailedWriteIsReportedAndChangesNoCell) {
    platform::FaultyFiles faulty;
    platform::FileSystem* previous = platform::install_file_system(&faulty);
    faulty.arm(platform::FaultyFiles::Fault::write_fails);
    select({0});
    services_.inputs.push_back("99");
    menu(kBalanceItem);
    platform::install_file_system(previous);
    EXPECT_EQ(services_.messages, std::vector<std::string>{"保存失败：用户文件无法写入"});
    EXPECT_EQ(column(3)[0], "10");
    EXPECT_EQ(IniText(engine::user_ini()).value("li", "余额"), "10");
}

TEST_F(UserPageTest, DeletingRemovesTheSelectedSectionsAndKeepsTheirLogs) {
    put(engine::user_folder() + "wang.ini", "[wang]\r\n20240101000000=月卡\r\n");
    select({1, 3});
    services_.answers.push_back(ui::MessageAnswer::No);
    menu(kDeleteItem);
    EXPECT_EQ(IniText(engine::user_ini()).section_names().size(), 4u);

    services_.answers.push_back(ui::MessageAnswer::Yes);
    menu(kDeleteItem);
    EXPECT_EQ(IniText(engine::user_ini()).section_names(),
              (std::vector<std::string>{"li", "zhao"}));
    EXPECT_EQ(column(6), (std::vector<std::string>{"li", "zhao"}));
    EXPECT_NE(bytes_of(engine::user_folder() + "wang.ini"), "");
}

TEST_F(UserPageTest, EachHeaderClickReversesTheSharedDirection) {
    put(engine::user_ini(), test_support::user_record("a", "甲", "1", "9", "0") +
                                test_support::user_record("b", "乙", "1", "100", "0") +
                                test_support::user_record("c", "丙", "1", "20", "0"));
    settings::reload_user_list(*form_);
    const std::vector<std::string> ascending = {"100", "20", "9"};  // compared as texts
    const std::vector<std::string> descending = {"9", "20", "100"};
    ASSERT_EQ(form_->user_header_click(kList, 3), ui::InputResult::Done);
    const bool first_ascending = column(3) == ascending;
    EXPECT_EQ(column(3), first_ascending ? ascending : descending);
    ASSERT_EQ(form_->user_header_click(kList, 3), ui::InputResult::Done);
    EXPECT_EQ(column(3), first_ascending ? descending : ascending);
    // Another column goes on from the shared direction.
    ASSERT_EQ(form_->user_header_click(kList, 6), ui::InputResult::Done);
    EXPECT_EQ(column(6), first_ascending ? (std::vector<std::string>{"a", "b", "c"})
                                         : (std::vector<std::string>{"c", "b", "a"}));
}

}  // namespace
