// Sales and transfer records: unique time-stamp keys for lines of one second, exact running
// totals that concurrent sales never lose, purchase-log names that cannot leave the user folder,
// the transfer record's keys in order, and served transfer ids that stay served on later days and
// after a restart.
#include "plugin/engine/records.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "common/ini_file.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "plugin/engine/data_paths.h"
#include "tests/engine/shop_fixture.h"

namespace {

using shop_test::at;

// A fresh run directory with the data folders, a clock the test sets, an empty transfer index.
class RecordsTest : public shop_test::ShopTest {
  protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(ShopTest::SetUp());
        set_clock(at(2024, 3, 2, 9, 5, 7));
    }
};

// ---------------------------------------------------------------------------------------------
// Sales lines and purchase logs

TEST_F(RecordsTest, SalesLinesOfOneSecondGetDistinctKeysInTodaysFile) {
    // 9:05:07 on 2 March 2024: the stamp 20240302090507, the file 20240302.db.
    ASSERT_TRUE(engine::log_sale("月卡", "张三|月卡|1|10"));
    ASSERT_TRUE(engine::log_sale("月卡", "李四|月卡|2|20"));
    ASSERT_TRUE(engine::log_sale("月卡", "other|月卡|1|0"));
    ASSERT_TRUE(engine::log_sale("周卡", "张三|周卡|1|5"));
    EXPECT_EQ(bytes_of(engine::sales_file_path("20240302")),
              "[月卡]\r\n20240302090507=张三|月卡|1|10\r\n20240302090507-2=李四|月卡|2|20\r\n"
              "20240302090507-3=other|月卡|1|0\r\n"
              "[周卡]\r\n20240302090507=张三|周卡|1|5\r\n");

    set_clock(at(2024, 3, 3, 0, 0, 1));
    ASSERT_TRUE(engine::log_sale("月卡", "王五|月卡|1|10"));
    EXPECT_EQ(bytes_of(engine::sales_file_path("20240303")),
              "[月卡]\r\n20240303000001=王五|月卡|1|10\r\n");
}

TEST_F(RecordsTest, PurchaseLogLinesOfOneSecondGetDistinctKeys) {
    ASSERT_TRUE(engine::log_user_purchase("张三", "张三 购买 1张月卡 花费 10"));
    ASSERT_TRUE(engine::log_user_purchase("张三", "张三 购买 2张月卡 花费 20"));
    EXPECT_EQ(engine::purchase_log_path("张三"), engine::user_folder() + "张三.ini");
    EXPECT_EQ(bytes_of(engine::purchase_log_path("张三")),
              "[张三]\r\n20240302090507=张三 购买 1张月卡 花费 10\r\n"
              "20240302090507-2=张三 购买 2张月卡 花费 20\r\n");
}

TEST_F(RecordsTest, PurchaseLogNamesThatWouldLeaveTheUserFolderAreRefused) {
    for (const std::string who : {"", ".", "..", "..\\Config", "a/b", "c:x", "a\tb"}) {
        SCOPED_TRACE(who);
        EXPECT_EQ(engine::purchase_log_path(who), "");
        EXPECT_FALSE(engine::log_user_purchase(who, "line"));
    }
    std::vector<platform::DirEntry> entries;
    platform::list_directory(engine::user_folder(), entries);
    EXPECT_TRUE(entries.empty());
    EXPECT_FALSE(platform::path_exists(engine::data_folder() + "Config.ini"));
}

TEST_F(RecordsTest, LinesWithLineBreaksAreKeptOnOneLine) {
    ASSERT_TRUE(engine::log_sale("月卡", "a\r\nb"));
    EXPECT_EQ(bytes_of(engine::sales_file_path("20240302")), "[月卡]\r\n20240302090507=a  b\r\n");
}

// ---------------------------------------------------------------------------------------------
// Running totals

TEST_F(RecordsTest, DailyTotalsAreExactSums) {
    ASSERT_TRUE(engine::add_daily_totals("月卡", 1, 990));  // 9.9
    ASSERT_TRUE(engine::add_daily_totals("月卡", 2, 10));   // 0.1
    const std::string path = engine::sales_file_path("20240302");
    EXPECT_EQ(ini::read(path, "月卡", "数量"), "3");
    EXPECT_EQ(ini::read(path, "月卡", "价格"), "10");

    // Stored totals are read as money; a product of the day without totals starts from 0.
    put(path, "[周卡]\r\n数量=2\r\n价格=0.3\r\n");
    ASSERT_TRUE(engine::add_daily_totals("周卡", 0, 5));
    ASSERT_TRUE(engine::add_daily_totals("日卡", 4, 123456));
    EXPECT_EQ(bytes_of(path),
              "[周卡]\r\n数量=2\r\n价格=0.35\r\n[日卡]\r\n数量=4\r\n价格=1234.56\r\n");
}

TEST_F(RecordsTest, ConcurrentSalesLoseNoTotalAndNoLine) {
    constexpr int kThreads = 4;
    constexpr int kSalesEach = 15;
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t, &failures] {
            for (int i = 0; i < kSalesEach; ++i) {
                const std::string line = "t" + std::to_string(t) + "-" + std::to_string(i);
                if (!engine::log_sale("月卡", line) || !engine::add_daily_totals("月卡", 1, 1)) {
                    ++failures;
                }
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(failures.load(), 0);
    const std::string path = engine::sales_file_path("20240302");
    ini::clear_cache();
    EXPECT_EQ(ini::read(path, "月卡", "数量"), std::to_string(kThreads * kSalesEach));
    EXPECT_EQ(ini::read(path, "月卡", "价格"), "0.6");
    // Every line under its own key: the section holds all of them plus the two totals.
    EXPECT_EQ(ini::read_section(path, "月卡").size(),
              static_cast<std::size_t>(kThreads * kSalesEach + 2));
}

// ---------------------------------------------------------------------------------------------
// Transfers

TEST_F(RecordsTest, RecordTransferWritesTheFiveKeysInOrder) {
    set_clock(at(2024, 3, 7, 14, 5, 9));
    EXPECT_TRUE(engine::is_new_transfer("T1"));
    ASSERT_TRUE(engine::record_transfer("T1", "张三", "小张", "5.00", "1"));
    set_clock(at(2024, 3, 7, 9, 5, 7));
    ASSERT_TRUE(engine::record_transfer("T2", "", "无名", "0.50", ""));
    EXPECT_EQ(bytes_of(engine::transfer_file_path("20240307")),
              "[T1]\r\n微信号=张三\r\n金额=5.00\r\n备注=1\r\n昵称=小张\r\n时间=下午 02:05:09\r\n"
              "[T2]\r\n微信号=\r\n金额=0.50\r\n备注=\r\n昵称=无名\r\n时间=上午 09:05:07\r\n");
    EXPECT_FALSE(engine::is_new_transfer("T1"));
    EXPECT_FALSE(engine::is_new_transfer("T2"));
    EXPECT_TRUE(engine::is_new_transfer("T3"));
}

TEST_F(RecordsTest, TransferRecordedYesterdayIsNotNewTodayNorAfterARestart) {
    set_clock(at(2024, 3, 1, 23, 59, 59));
    ASSERT_TRUE(engine::record_transfer("T1", "张三", "小张", "5.00", ""));
    set_clock(at(2024, 3, 2, 0, 0, 1));
    EXPECT_FALSE(engine::is_new_transfer("T1"));

    engine::reload_transfer_index();  // as after a new load of the plug-in
    ini::clear_cache();
    EXPECT_FALSE(engine::is_new_transfer("T1"));
    EXPECT_TRUE(engine::is_new_transfer("T2"));
}

TEST_F(RecordsTest, TheIndexReadsEveryDaysTransferFile) {
    // Files of earlier days as a previous run left them: only a section with a non-empty 金额
    // counts (已收 alone is written when the robot's account accepts a transfer); sales files are
    // not transfer files.
    put(engine::transfer_file_path("20240101"),
        "[A]\r\n微信号=x\r\n金额=1.00\r\n[B]\r\n金额=\r\n[C]\r\n已收=真\r\n");
    put(engine::transfer_file_path("20240215"), "[ D ]\r\n 金额 = 2.00 \r\n[a]\r\n金额=\r\n");
    put(engine::sales_file_path("20240215"), "[E]\r\n金额=3.00\r\n");
    engine::reload_transfer_index();
    const struct {
        const char* id;
        bool fresh;
    } cases[] = {{"A", false}, {"a", false}, {" A", false}, {"B", true},
                 {"C", true},  {"D", false}, {"E", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(engine::is_new_transfer(c.id), c.fresh);
    }
}

TEST_F(RecordsTest, TodaysFileWrittenBehindTheIndexCounts) {
    EXPECT_TRUE(engine::is_new_transfer("T9"));  // the index is loaded now
    put(engine::transfer_file_path("20240302"), "[T9]\r\n金额=9.00\r\n");
    EXPECT_FALSE(engine::is_new_transfer("T9"));
}

TEST_F(RecordsTest, ReceiptMarkAloneDoesNotServeATransfer) {
    ASSERT_TRUE(engine::mark_transfer_received("T1"));
    EXPECT_EQ(bytes_of(engine::transfer_file_path("20240302")), "[T1]\r\n已收=真\r\n");
    EXPECT_TRUE(engine::is_new_transfer("T1"));

    // The record then joins the existing section; the mark stays.
    ASSERT_TRUE(engine::record_transfer("T1", "张三", "小张", "5.00", ""));
    EXPECT_EQ(bytes_of(engine::transfer_file_path("20240302")),
              "[T1]\r\n已收=真\r\n微信号=张三\r\n金额=5.00\r\n备注=\r\n昵称=小张\r\n"
              "时间=上午 09:05:07\r\n");
    EXPECT_FALSE(engine::is_new_transfer("T1"));
}

TEST_F(RecordsTest, EmptyTransferIdsAreNeverNewAndNeverRecorded) {
    for (const std::string id : {"", "   ", "\t"}) {
        SCOPED_TRACE(id);
        EXPECT_FALSE(engine::is_new_transfer(id));
        EXPECT_FALSE(engine::record_transfer(id, "张三", "小张", "5.00", ""));
        EXPECT_FALSE(engine::mark_transfer_received(id));
    }
    EXPECT_FALSE(platform::path_exists(engine::transfer_file_path("20240302")));
}

TEST_F(RecordsTest, MemosAndNicknamesWithLineBreaksAreStillRecorded) {
    ASSERT_TRUE(engine::record_transfer("T1", "张三", "小\n张", "5.00", "第一行\r\n[x]=y"));
    engine::reload_transfer_index();
    ini::clear_cache();
    EXPECT_FALSE(engine::is_new_transfer("T1"));
    const std::string path = engine::transfer_file_path("20240302");
    EXPECT_EQ(ini::read(path, "T1", "备注"), "第一行  [x]=y");
    EXPECT_EQ(ini::read(path, "T1", "昵称"), "小 张");
}

TEST_F(RecordsTest, AMissingFinancialFolderIsCreated) {
    std::error_code ec;
    std::filesystem::remove_all(platform::native_path(engine::financial_folder()), ec);
    ASSERT_TRUE(engine::record_transfer("T1", "张三", "小张", "5.00", ""));
    ASSERT_TRUE(engine::log_sale("月卡", "line"));
    ASSERT_TRUE(engine::add_daily_totals("月卡", 1, 100));
    EXPECT_EQ(ini::read(engine::transfer_file_path("20240302"), "T1", "金额"), "5.00");
    EXPECT_EQ(ini::read(engine::sales_file_path("20240302"), "月卡", "价格"), "1");
}

}  // namespace
