// The finance page on the headless form model over a fresh run directory with a fixed clock: the
// sales table and the totals of today and the previous sales day, clearing the sales files (and
// a file that cannot be deleted), the day list, a transfer file with its received marks (also
// from the next day's file) and total, 刷新, "未收款", and the home page's transfer button.
#include "plugin/settings/finance_page.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/files.h"
#include "plugin/engine/core/data_paths.h"
#include "plugin/engine/stores/products.h"
#include "plugin/settings/settings_window.h"
#include "plugin/settings/window_state.h"
#include "tests/support/recording_services.h"
#include "tests/support/shop_fixture.h"
#include "tests/support/strict_windows.h"
#include "ui/form.h"

namespace {

using test_support::RecordingServices;
using Row = std::vector<std::string>;

// Names of controls in the settings window definition that these tests read, fill or click; they
// go to the form model exactly as written.
constexpr const char* kSales = "超级列表框_财务_销售";
constexpr const char* kFinanceTab = "高级选择夹_财务_框架";
constexpr const char* kDays = "列表框_财务_转帐记录";
constexpr const char* kTransfers = "超级列表框_财务_转帐";
constexpr const char* kTotal = "标签_财务_转帐统计";
constexpr const char* kHomeButton = "超级按钮_首页_广告声明1";

// The text colors the two difference labels take. Green appears only when today is ahead. Red
// appears when today is behind and also when the two days are equal.
constexpr ui::Color kGreen = ui::rgb(0, 128, 0);
constexpr ui::Color kRed = ui::rgb(255, 0, 0);

// Reads the first `columns` cells of every row, in row order. The caller passes the width it
// checks: 5 for the sales table and 7 for the transfer table.
std::vector<Row> rows_of(const ui::Form& form, const char* list, int columns) {
    std::vector<Row> out;
    for (int r = 0; r < form.row_count(list); ++r) {
        Row row;
        for (int c = 0; c < columns; ++c) {
            row.push_back(form.cell(list, r, c));
        }
        out.push_back(row);
    }
    return out;
}

// A sales file section: the running totals as the engine writes them.
std::string sales(const std::string& product, const std::string& quantity,
                  const std::string& money) {
    // One INI section per product file: a dated record line, then the 数量 and 价格 totals. Each line
    // ends in CRLF, so concatenated sections form a whole file. For example, sales("yueka", "2",
    // "20") gives "[yueka]\r\n20240503101010=一条记录\r\n数量=2\r\n价格=20\r\n".
    return "[" + product + "]\r\n20240503101010=一条记录\r\n数量=" + quantity +
           "\r\n价格=" + money + "\r\n";
}

// A transfer file section.
std::string transfer(const std::string& id, const std::string& amount,
                     const std::string& received = {}) {
    // Every field is built from the id: T1 gives 微信号 wx_T1, 备注 备注T1 and 昵称 昵称T1, with a fixed
    // time. The expected transfer rows come straight from these fields.
    std::string text = "[" + id + "]\r\n微信号=wx_" + id + "\r\n金额=" + amount + "\r\n备注=备注" +
                       id + "\r\n昵称=昵称" + id + "\r\n时间=上午 10:00:00\r\n";
    // The 已收 key is written only when a mark is given. The default argument therefore gives an
    // unreceived section, which the page shows as ×.
    if (!received.empty()) {
        text += "已收=" + received + "\r\n";
    }
    return text;
}

// A FileSystem that refuses to remove one file and passes everything else to the OS.
class UndeletableFile : public platform::FileSystem {
  public:
    explicit UndeletableFile(std::string name) : name_(std::move(name)) {}
    bool read_file(const std::string& path, std::string& bytes) override {
        return os().read_file(path, bytes);
    }
    bool write_file_atomic(const std::string& path, std::string_view bytes,
                           platform::Durability durability) override {
        return os().write_file_atomic(path, bytes, durability);
    }
    bool append_file(const std::string& path, std::string_view bytes,
                     platform::Durability durability) override {
        return os().append_file(path, bytes, durability);
    }
    platform::FileStamp stat_file(const std::string& path) override { return os().stat_file(path); }
    bool make_directories(const std::string& path) override { return os().make_directories(path); }
    bool remove_file(const std::string& path) override {
        // The size check comes first because path.size() - name_.size() is unsigned. For a path
        // shorter than the name it would wrap to a huge position, and compare would throw
        // std::out_of_range.
        if (path.size() >= name_.size() &&
            path.compare(path.size() - name_.size(), name_.size(), name_) == 0) {
            // Nothing is touched here, so the file stays on disk. Clearing must then notice it as
            // left over.
            return false;
        }
        return os().remove_file(path);
    }
    bool create_file_exclusive(const std::string& path, std::string_view bytes) override {
        return os().create_file_exclusive(path, bytes);
    }
    bool list_directory(const std::string& folder, std::vector<platform::DirEntry>& out) override {
        return os().list_directory(folder, out);
    }

  private:
    // Every forwarded call goes through platform::os_file_system() rather than through this
    // object, so installing it does not send its own calls back to itself.
    static platform::FileSystem& os() { return platform::os_file_system(); }
    std::string name_;
};

// Each test opens the settings window with only the finance handlers. Products yueka (月卡) and
// zhouka (周卡) are in the key list, and the clock is fixed at noon on 2024-05-03.
class FinancePageTest : public test_support::ShopTest {
  protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(ShopTest::SetUp());
        settings::window_state().reset();  // nothing the windows kept from another test
        // Because of this clock, "today" is 20240503. Today's sales file is therefore 20240503.db
        // and today's transfer file is 20240503.txt.
        set_clock(test_support::at(2024, 5, 3, 12, 0, 0));
        put_product({.file = "yueka", .name = "月卡", .price = "10", .codes = {"A"}});
        put_product({.file = "zhouka", .name = "周卡", .price = "3", .codes = {"B"}});
        // Only the files in this key list have product names. A sales section for any other file,
        // such as "gone", shows 空 in the name column and is left out of the day totals.
        put_key_list({"yueka", "zhouka"});
        // Reloads so the product table the page reads holds the two products just written.
        engine::reload_products();
        // validate returns a list of problems. Requiring it to be empty makes a broken window
        // definition fail here, before any test touches a control.
        ASSERT_EQ(ui::validate(settings::settings_window_definition()), std::vector<std::string>{});
        ui::Handlers handlers;
        settings::add_finance_handlers(handlers);
        // form_ is opened after the handlers are added, so the clicks and picks in the tests reach
        // the finance code.
        form_ = registry_.open(settings::settings_window_definition(), handlers);
    }
    void TearDown() override {
        // Windows are closed before the base teardown, while the run directory and services they
        // use still exist.
        registry_.close_all();
        ShopTest::TearDown();
    }

    static std::string financial(const std::string& name) {
        // The name may include a sub-folder joined by a backslash, as in "old\\20240430.db". Those
        // files let the tests check that only the folder itself is read.
        return engine::financial_folder() + name;
    }
    std::string text(const char* control) const { return form_->text(control); }
    std::optional<ui::Color> color(const char* control) const {
        return form_->control(control).text_color;
    }
    // The six total labels: amounts today, before, difference; counts likewise.
    std::vector<std::string> totals() const {
        return {text("标签_财务_今日销量"), text("标签_财务_昨日销量"), text("标签_财务_相差销量"),
                text("标签_财务_今日盈利"), text("标签_财务_昨日盈利"), text("标签_财务_相差盈利")};
    }
    void show_transfers_page() {
        form_->set_page("选择夹_主题框架", settings::kFinancePage);
        // Picking page 1 of the finance tab as user input is what fills the day list and shows the
        // tip asking to choose a file on the left.
        ASSERT_EQ(form_->user_pick_page(kFinanceTab, 1), ui::InputResult::Done);
    }
    std::vector<std::string> day_items() const {
        std::vector<std::string> out;
        // Item texts are returned in list order, so the comparisons also check the sort order.
        for (const ui::Item& item : form_->control(kDays).items) {
            out.push_back(item.text);
        }
        return out;
    }

    // services_ is declared before registry_, which is built from it. Members are constructed in
    // declaration order, so services_ exists first.
    RecordingServices services_;
    test_support::StrictRegistry registry_{services_};
    std::shared_ptr<ui::Form> form_;
};

TEST_F(FinancePageTest, WithNoSalesFileEveryFigureIsZeroAndRed) {
    // No sales file exists at all. The amount labels show "0", and the count labels carry the 销量：
    // prefix. A zero difference still gets ↓.
    settings::load_sales_view(*form_);
    EXPECT_EQ(form_->row_count(kSales), 0);
    EXPECT_EQ(totals(),
              (std::vector<std::string>{"0", "0", "0↓", "销量：0", "销量：0", "销量：0↓"}));
    EXPECT_EQ(color("标签_财务_相差销量"), kRed);
    EXPECT_EQ(color("标签_财务_相差盈利"), kRed);
}

// Today is the 3rd. The 9th is later and so is not the previous day. The sub-folder file and the
// .txt transfer file are not sales days.
TEST_F(FinancePageTest, SalesTableListsEveryDayAndThePreviousDayIsTheLatestBeforeToday) {
    // The 1st and the 2nd, none yet for today (the 3rd); a removed product; a sales file in a
    // sub-folder and a future day, which are no previous day.
    put(financial("20240502.db"), sales("yueka", "2", "20") + sales("gone", "5", "50"));
    put(financial("20240501.db"), sales("yueka", "1", "10") + sales("zhouka", "3", "9.9"));
    put(financial("20240509.db"), sales("yueka", "7", "70"));
    put(financial("old\\20240430.db"), sales("yueka", "9", "90"));
    put(financial("20240502.txt"), transfer("T1", "5"));
    settings::load_sales_view(*form_);
    // Each day file gives a header row with only the date in column 0. One row per section
    // follows: name, file, quantity, money. Days are in ascending order, and sections keep their
    // file order.
    EXPECT_EQ(rows_of(*form_, kSales, 5), (std::vector<Row>{
                                              {"20240501", "", "", "", ""},
                                              {"", "月卡", "yueka", "1", "10"},
                                              {"", "周卡", "zhouka", "3", "9.9"},
                                              {"20240502", "", "", "", ""},
                                              {"", "月卡", "yueka", "2", "20"},
                                              {"", "空", "gone", "5", "50"},
                                              {"20240509", "", "", "", ""},
                                              {"", "月卡", "yueka", "7", "70"},
                                          }));
    // Before: the 2nd, without the removed product.
    EXPECT_EQ(totals(),
              (std::vector<std::string>{"0", "20", "-20↓", "销量：0", "销量：2", "销量：-2↓"}));
}

TEST_F(FinancePageTest, TotalsAreExactCentsAndGreenWhenTodayIsAhead) {
    // Money sums to 0.1 + 0.2 = 0.3 exactly, not a binary-float tail. Quantities 3 and 1.9 show as
    // a whole-number count of 4.
    put(financial("20240503.db"), sales("yueka", "3", "0.1") + sales("zhouka", "1.9", "0.2"));
    // The 28th is the greatest day before today, so it is the previous day. This gives 0.3 - 0.29
    // = 0.01 and 4 - 1 = 3, both ahead, both green.
    put(financial("20240428.db"), sales("yueka", "1", "0.29"));
    settings::load_sales_view(*form_);
    EXPECT_EQ(totals(),
              (std::vector<std::string>{"0.3", "0.29", "0.01↑", "销量：4", "销量：1", "销量：3↑"}));
    EXPECT_EQ(color("标签_财务_相差销量"), kGreen);
    EXPECT_EQ(color("标签_财务_相差盈利"), kGreen);

    // Equal counts: red.
    put(financial("20240428.db"), sales("yueka", "4", "1"));
    settings::load_sales_view(*form_);
    // The counts are now 4 - 4 = 0, which is not ahead, so the label shows ↓ in red. Money becomes
    // 0.3 - 1 = -0.7.
    EXPECT_EQ(text("标签_财务_相差盈利"), "销量：0↓");
    EXPECT_EQ(color("标签_财务_相差盈利"), kRed);
    EXPECT_EQ(text("标签_财务_相差销量"), "-0.7↓");
}

TEST_F(FinancePageTest, PreviousSalesDayIsTheGreatestDayBeforeToday) {
    struct Case {
        std::vector<std::string> names;
        std::string expected;
    };
    // The cases show the rules. Only eight-digit names ending in .db count, in either letter case.
    // The day must be before today, and the result is the greatest such day regardless of input
    // order. No match gives "".
    const Case cases[] = {
        {{}, ""},
        {{"20240503.db"}, ""},                                        // only today
        {{"20240502.db", "20240501.db", "20240503.db"}, "20240502"},  // any order
        {{"20240501.DB", "20240601.db"}, "20240501"},                 // a future day is none
        {{"2024050.db", "20240502x.db", "abcdefgh.db", "20240502.txt"}, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(settings::previous_sales_day(c.names, "20240503"), c.expected)
            << testing::PrintToString(c.names);
    }
}

TEST_F(FinancePageTest, NextCalendarDayCrossesMonthsAndYears) {
    // 2024 is a leap year, so 0228 is followed by 0229. 2023 is not, so 0228 is followed by 0301.
    // 1231 rolls into the next year. A day that does not exist (0230), a short name, a non-digit
    // or an empty string all give "".
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"20240228", "20240229"}, {"20240229", "20240301"},
        {"20230228", "20230301"}, {"20231231", "20240101"},
        {"20240230", ""},         {"2024013", ""},
        {"2024013a", ""},         {"", ""},
    };
    for (const auto& [day, next] : cases) {
        EXPECT_EQ(settings::next_calendar_day(day), next) << day;
    }
}

TEST_F(FinancePageTest, ClearingDeletesOnlyTheSalesFilesOfTheFolderAndTheirSummaries) {
    put(financial("20240502.db"), sales("yueka", "2", "20"));
    put(financial("20240503.db"), sales("yueka", "1", "10"));
    put(financial("20240503.txt"), transfer("T1", "5"));
    // Kept because it lies in a sub-folder; only sales files directly in the folder are deleted.
    put(financial("keep\\20240501.db"), sales("yueka", "1", "10"));
    put(financial("20240502.hj"), "今日销售：1笔，合计：20元");
    put(financial("20240504.hj"), "今日销售：1笔，合计：1元");  // no sales file: not cleared
    form_->set_page("选择夹_主题框架", settings::kFinancePage);

    // The queued No answers the confirmation, so nothing is deleted. The prompt is still recorded,
    // which is why it appears twice in the messages.
    services_.answers.push_back(ui::MessageAnswer::No);
    ASSERT_EQ(form_->user_click("超级按钮_财务_清空记录"), ui::InputResult::Done);
    EXPECT_TRUE(platform::path_exists(financial("20240502.db")));

    // The table is filled first. The empty table after clearing then shows that clearing reloads
    // it.
    settings::load_sales_view(*form_);
    services_.answers.push_back(ui::MessageAnswer::Yes);
    ASSERT_EQ(form_->user_click("超级按钮_财务_清空记录"), ui::InputResult::Done);
    EXPECT_EQ(services_.messages, (std::vector<std::string>{"是否清空全部销售记录？",
                                                            "是否清空全部销售记录？", "清空完成"}));
    EXPECT_FALSE(platform::path_exists(financial("20240502.db")));
    EXPECT_FALSE(platform::path_exists(financial("20240503.db")));
    EXPECT_TRUE(platform::path_exists(financial("20240503.txt")));
    EXPECT_TRUE(platform::path_exists(financial("keep\\20240501.db")));
    // A .hj summary goes only together with the same day's .db file. The 4th has no .db, so its
    // summary stays.
    EXPECT_FALSE(platform::path_exists(financial("20240502.hj")));  // the day's income summary
    EXPECT_TRUE(platform::path_exists(financial("20240504.hj")));
    EXPECT_EQ(form_->row_count(kSales), 0);  // reloaded
}

TEST_F(FinancePageTest, ASalesFileLeftAfterClearingIsReportedAsAFailure) {
    put(financial("20240502.db"), sales("yueka", "2", "20"));
    put(financial("20240503.db"), sales("yueka", "1", "10"));
    UndeletableFile files("20240502.db");
    // install_file_system returns the one it replaces. That one is put back straight after the
    // click, before any ASSERT could leave the test with the wrapper still installed.
    platform::FileSystem* previous = platform::install_file_system(&files);
    services_.answers.push_back(ui::MessageAnswer::Yes);
    form_->set_page("选择夹_主题框架", settings::kFinancePage);
    ASSERT_EQ(form_->user_click("超级按钮_财务_清空记录"), ui::InputResult::Done);
    platform::install_file_system(previous);
    // The two messages are the confirmation prompt and then the failure, with no "清空完成".
    ASSERT_EQ(services_.messages.size(), 2u);
    EXPECT_EQ(services_.messages[1], "清空失败：有销售记录文件无法删除，请稍后再试。");
    // The other day is still deleted, so clearing goes on past the file it cannot remove.
    EXPECT_FALSE(platform::path_exists(financial("20240503.db")));
    // The reload shows the surviving 2nd: one date row and one row for yueka.
    EXPECT_EQ(form_->row_count(kSales), 2);  // the day left and its product
}

TEST_F(FinancePageTest, TodaysTransfersShowMarksTotalAndTheHomeButton) {
    // T3 was received after midnight: its mark is in the next day's file. A mark in the day
    // before counts for nothing.
    put(financial("20240503.txt"), transfer("T1", "10.5", "真") + transfer("T2", "20") +
                                       transfer("T3", "0.25") + "[T4]\r\n昵称=无金额\r\n");
    put(financial("20240504.txt"), "[T3]\r\n已收=真\r\n");
    put(financial("20240502.txt"), "[T2]\r\n已收=真\r\n");
    settings::load_today_transfers(*form_);
    EXPECT_EQ(rows_of(*form_, kTransfers, 7),
              (std::vector<Row>{
                  {"上午 10:00:00", "T1", "昵称T1", "wx_T1", "10.5", "备注T1", "√"},
                  {"上午 10:00:00", "T2", "昵称T2", "wx_T2", "20", "备注T2", "×"},
                  {"上午 10:00:00", "T3", "昵称T3", "wx_T3", "0.25", "备注T3", "√"},
                  {"-", "T4", "无金额", "-", "-", "-", "×"},
              }));
    // The total is 10.5 + 20 + 0.25 = 30.75. Unreceived T2 is included, while T4, without an
    // amount, adds nothing.
    EXPECT_EQ(text(kTotal), "30.75");
    EXPECT_EQ(text(kHomeButton), "有未收转账");
    // Any unreceived row (T2, T4) turns the home button to 有未收转账 on this red background.
    EXPECT_EQ(form_->control(kHomeButton).back_color, ui::rgb(255, 11, 78));

    // "未收款": the rows not received first.
    form_->set_page("选择夹_主题框架", settings::kFinancePage);
    form_->set_page(kFinanceTab, 1);
    // Only the mark column is compared afterwards, so this check does not fix the order inside the
    // × group or the √ group.
    ASSERT_EQ(form_->user_click("超级按钮_财务_清空记录3"), ui::InputResult::Done);
    std::vector<std::string> marks;
    for (const Row& row : rows_of(*form_, kTransfers, 7)) {
        marks.push_back(row[6]);
    }
    EXPECT_EQ(marks, (std::vector<std::string>{"×", "×", "√", "√"}));
}

TEST_F(FinancePageTest, AllReceivedOrNoTransferMakesTheButtonGreen) {
    // With no transfer file today, the table is empty, the total is "0", and the button shows all
    // received on green.
    settings::load_today_transfers(*form_);
    EXPECT_EQ(form_->row_count(kTransfers), 0);
    EXPECT_EQ(text(kTotal), "0");
    EXPECT_EQ(text(kHomeButton), "全部已收账");
    EXPECT_EQ(form_->control(kHomeButton).back_color, ui::rgb(0, 181, 0));
}

TEST_F(FinancePageTest, TransferIdsAreShownAsRecorded) {
    // A section name that encodes a character no section name can hold.
    put(financial("20240503.txt"), "[a%5Db]\r\n金额=1\r\n");
    settings::load_today_transfers(*form_);
    // The id is shown decoded: %5D in the section name becomes ].
    EXPECT_EQ(form_->cell(kTransfers, 0, 1), "a]b");
}

TEST_F(FinancePageTest, DayListChoiceAndRefreshOfTheDayShown) {
    put(financial("20240503.txt"), transfer("T1", "1"));
    put(financial("20240501.txt"), transfer("A1", "2") + transfer("A2", "3"));
    // The day list takes only .txt files directly in the folder. The dot-prefixed file, the
    // sub-folder file and the .db file are all absent from the expected list.
    put(financial(".hidden.txt"), transfer("H", "1"));
    put(financial("sub\\20240401.txt"), transfer("S", "1"));
    put(financial("20240501.db"), sales("yueka", "1", "1"));
    settings::load_today_transfers(*form_);

    show_transfers_page();
    // The list is sorted ascending, with the 1st before the 3rd.
    EXPECT_EQ(day_items(), (std::vector<std::string>{"20240501.txt", "20240503.txt"}));
    EXPECT_EQ(services_.tips.back(), "请在左侧选择转账备份文件进行查看");
    // Choosing item 0 loads 20240501.txt in place of today's file: two rows, totalling 2 + 3 = 5.
    ASSERT_EQ(form_->user_choose_item(kDays, 0), ui::InputResult::Done);
    EXPECT_EQ(form_->row_count(kTransfers), 2);
    EXPECT_EQ(text(kTotal), "5");

    // The day list filled again (nothing chosen): 刷新 reloads the day shown.
    form_->set_page(kFinanceTab, 0);
    show_transfers_page();
    // The file gains A3 only after the day list was filled again.
    put(financial("20240501.txt"), transfer("A1", "2") + transfer("A2", "3") + transfer("A3", "4"));
    // The refresh reloads the 1st, the day last chosen, rather than today's one-row file: 2 + 3 +
    // 4 = 9.
    settings::refresh_current_page(*form_);
    EXPECT_EQ(form_->row_count(kTransfers), 3);
    EXPECT_EQ(text(kTotal), "9");
}

TEST_F(FinancePageTest, TheHomeButtonShowsTheTransferPage) {
    put(financial("20240503.txt"), transfer("T1", "1"));
    // Nothing was loaded first. The one click switches both tabs and fills the day list with
    // today's file.
    ASSERT_EQ(form_->user_click(kHomeButton), ui::InputResult::Done);
    EXPECT_EQ(form_->page("选择夹_主题框架"), settings::kFinancePage);
    EXPECT_EQ(form_->page(kFinanceTab), 1);
    EXPECT_EQ(day_items(), std::vector<std::string>{"20240503.txt"});
}

}  // namespace
