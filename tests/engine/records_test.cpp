// Sales and transfer records: unique time-stamp keys for lines of one second, exact running
// totals that concurrent sales never lose, purchase-log names that cannot leave the user folder
// nor name a Windows device, the transfer record's keys in order, served transfer ids that stay
// served on later days and after a restart, and the section names that hold any transfer id.
#include "plugin/engine/stores/records.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "common/gbk_text.h"
#include "common/ini_file.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "plugin/engine/core/data_paths.h"
#include "tests/support/shop_fixture.h"

namespace {

using test_support::at;

// A fresh run directory with the data folders, a clock the test sets, an empty transfer index.
class RecordsTest : public test_support::ShopTest {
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

TEST_F(RecordsTest, PurchaseLogNamesStayInTheUserFolder) {
    // A name that is empty once stripped has no log; the others are mapped as the use counters'
    // names are, so that nothing is written outside the user folder.
    for (const std::string who : {"", "   ", "\t"}) {
        SCOPED_TRACE(who);
        EXPECT_EQ(engine::purchase_log_path(who), "");
        EXPECT_FALSE(engine::log_user_purchase(who, "line"));
    }
    const struct {
        const char* who;
        const char* file;
    } cases[] = {
        {".", "..ini"},     {"..", "...ini"},          {"..\\Config", ".._Config.ini"},
        {"a/b", "a_b.ini"}, {"c:x", "c_x.ini"},        {"a\tb", "a_b.ini"},
        {"d*?", "d__.ini"}, {"<e>|\"f", "_e___f.ini"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.who);
        EXPECT_EQ(engine::purchase_log_path(c.who), engine::user_folder() + c.file);
        EXPECT_TRUE(engine::log_user_purchase(c.who, std::string("line of ") + c.who));
        EXPECT_EQ(ini::read(engine::purchase_log_path(c.who), c.who, "20240302090507"),
                  std::string("line of ") + c.who);
    }
    std::vector<platform::DirEntry> entries;
    platform::list_directory(engine::data_folder(), entries);
    for (const platform::DirEntry& entry : entries) {
        EXPECT_TRUE(entry.is_directory) << entry.name;  // no file beside the data folders
    }
    EXPECT_FALSE(platform::path_exists(engine::data_folder() + "Config.ini"));
}

// Windows opens a device for a file named con, nul, com1 ... (whatever the extension): a log of
// such an account would lose every line. Its log file gets a '_' in front, as the use counters'
// files do; names that are fine keep their file. Under Wine this shows the lines kept.
TEST_F(RecordsTest, PurchaseLogsOfDeviceNamesKeepTheirLines) {
    const struct {
        const char* who;
        const char* file;
    } cases[] = {
        {"CON", "_CON.ini"},
        {"nul", "_nul.ini"},
        {"Aux", "_Aux.ini"},
        {"pRn", "_pRn.ini"},
        {"com1", "_com1.ini"},
        {"COM9", "_COM9.ini"},
        {"lpt1", "_lpt1.ini"},
        {"con.x", "_con.x.ini"},
        {"nul ", "_nul .ini"},
        {"conin$", "_conin$.ini"},
        {"clock$", "_clock$.ini"},
        // Names that are no device keep their file.
        {"张三", "张三.ini"},
        {"console", "console.ini"},
        {"com10", "com10.ini"},
        {"xcon", "xcon.ini"},
        {"com", "com.ini"},
        {"lpt", "lpt.ini"},
        {"_con", "_con.ini"},
        {"20240302090507", "20240302090507.ini"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.who);
        EXPECT_EQ(engine::purchase_log_path(c.who), engine::user_folder() + c.file);
        EXPECT_TRUE(engine::log_user_purchase(c.who, std::string(c.who) + " 购买 1张月卡"));
    }
    ini::clear_cache();  // read what reached the disk
    for (const auto& c : cases) {
        SCOPED_TRACE(c.who);
        const std::string path = engine::purchase_log_path(c.who);
        EXPECT_TRUE(platform::path_exists(path));
        // "_con" shares its file with "CON", each in its own section.
        EXPECT_EQ(ini::read(path, c.who, "20240302090507"), std::string(c.who) + " 购买 1张月卡");
    }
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

// Completing an overpaid transfer turns its mark's line into the note of the excess, in place:
// the keys after it (a receipt written later) and every other record stay as they are; a
// transfer without a mark (completed before) is left alone.
TEST_F(RecordsTest, CompletedOverpaidTransferNotesTheExcessInPlaceOfTheMark) {
    const std::string path = engine::transfer_file_path("20240302");
    put(path,
        "[T1]\r\n微信号=张三\r\n金额=30.00\r\n未完成=发卡|p3|0|1|多付|27.00\r\n已收=真\r\n"
        "[T2]\r\n金额=5.00\r\n未完成=发卡|p3|1|1|多付|2.00");
    ASSERT_TRUE(engine::complete_overpaid_transfer("T1", "20240302", "27.00"));
    ASSERT_TRUE(engine::complete_overpaid_transfer("T2", "20240302", "2.00"));
    const std::string done =
        "[T1]\r\n微信号=张三\r\n金额=30.00\r\n多付=27.00\r\n已收=真\r\n"
        "[T2]\r\n金额=5.00\r\n多付=2.00";
    EXPECT_EQ(bytes_of(path), done);
    ASSERT_TRUE(engine::complete_overpaid_transfer("T1", "20240302", "9.00"));
    ASSERT_TRUE(engine::complete_overpaid_transfer("T3", "20240302", "9.00"));
    EXPECT_EQ(bytes_of(path), done);
    EXPECT_FALSE(engine::complete_overpaid_transfer("T1", "20240302", "1\r\n未完成=充值"));
    EXPECT_FALSE(engine::complete_overpaid_transfer("", "20240302", "1.00"));
    EXPECT_EQ(bytes_of(path), done);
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
    } cases[] = {{"A", false}, {"a", false}, {"B", true}, {"C", true},
                 {"D", false}, {"E", true},  // " A" is an id of its own (its section "%20A")
                 {" A", true}, {" D ", true}};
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

TEST_F(RecordsTest, EmptyTransferIdIsNeverNewAndNeverRecorded) {
    EXPECT_FALSE(engine::is_new_transfer(""));
    EXPECT_FALSE(engine::record_transfer("", "张三", "小张", "5.00", ""));
    EXPECT_FALSE(engine::mark_transfer_received(""));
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

// ---------------------------------------------------------------------------------------------
// Section names of transfer ids

namespace transfer_ids {

// The bytes that make an id odd for the INI engine, and some plain ones.
const std::vector<std::string>& alphabet() {
    static const std::vector<std::string> bytes = {
        "a",    "Z",    "1",    " ",    "\t",  "\v", "\x01", "]",  "[",
        "=",    ";",    "%",    "4",    "f",   "G",  "\r",   "\n", std::string(1, '\0'),
        "\x81", "\xFE", "\x40", "\x5D", "\xFF"};
    return bytes;
}

// Every text of up to `length` symbols of the alphabet.
std::vector<std::string> texts_up_to(std::size_t length) {
    std::vector<std::string> out = {""};
    std::vector<std::string> last = {""};
    for (std::size_t n = 1; n <= length; ++n) {
        std::vector<std::string> next;
        for (const std::string& prefix : last) {
            for (const std::string& symbol : alphabet()) {
                next.push_back(prefix + symbol);
            }
        }
        out.insert(out.end(), next.begin(), next.end());
        last = std::move(next);
    }
    return out;
}

bool is_blank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}

}  // namespace transfer_ids

TEST(TransferSectionNames, OddIdsAreEscapedAndPlainOnesKept) {
    using std::string_literals::operator""s;
    const std::pair<std::string, std::string> cases[] = {
        // Ids the INI engine records and reads back as they stand: kept byte for byte.
        {"1000050001202312121234567890123", "1000050001202312121234567890123"},
        {"T1", "T1"},
        {"a=b", "a=b"},
        {"=", "="},
        {"[x", "[x"},
        {";x", ";x"},
        {"a b", "a b"},
        {"a\tb", "a\tb"},
        {"a\x01z", "a\x01z"},
        {"50%off", "50%off"},
        {"%", "%"},
        {"%4", "%4"},
        {"%4G", "%4G"},
        {"张三", "张三"},
        {"a\x81]b", "a\x81]b"},  // "\x81]" is one double-byte character
        {"\x81]", "\x81]"},
        {"a\x81 b", "a\x81 b"},  // a lone lead byte inside
        {"\x81\x81", "\x81\x81"},
        // Odd ids: escaped.
        {"x]y", "x%5Dy"},
        {"]", "%5D"},
        {"a]]", "a%5D%5D"},
        {"a\r\nb", "a%0D%0Ab"},
        {"a\0b"s, "a%00b"},
        {" a", "%20a"},
        {"a ", "a%20"},
        {"  a  ", "%20 a %20"},
        {" ", "%20"},
        {"\ta", "%09a"},
        {"\x01", "%01"},
        {"a\v", "a%0B"},
        {"a\f", "a%0C"},
        {"a\x81", "a%81"},
        {"\x81", "%81"},
        {"张\xD5", "张%D5"},
        {"\x81\x81\x81", "\x81\x81%81"},
        {"%41", "%2541"},
        {"%4a", "%254a"},
        {"a%20", "a%2520"},
        {"x]%", "x%5D%"},
    };
    for (const auto& [id, section] : cases) {
        SCOPED_TRACE(id);
        EXPECT_EQ(engine::transfer_section_name(id), section);
        EXPECT_EQ(engine::transfer_id_of_section(section), id);
    }
    EXPECT_EQ(engine::transfer_section_name(""), "");
    // Section names of records written before (a '%' that starts no escape) read as they stand.
    EXPECT_EQ(engine::transfer_id_of_section("a%zz%"), "a%zz%");
    EXPECT_EQ(engine::transfer_id_of_section("%5d"), "]");
}

// Every text of up to four symbols: the section name comes back to the id, and it is a name the
// INI engine keeps as it stands (no line break or NUL, no ']' of its own, nothing to strip in
// front or at the end, no lone lead byte at the end).
TEST(TransferSectionNames, EveryShortIdRoundTripsToAStorableName) {
    for (const std::string& id : transfer_ids::texts_up_to(4)) {
        const std::string section = engine::transfer_section_name(id);
        ASSERT_EQ(engine::transfer_id_of_section(section), id) << id;
        if (id.empty()) {
            continue;
        }
        ASSERT_FALSE(section.empty());
        ASSERT_EQ(section.find_first_of(std::string("\r\n\0", 3)), std::string::npos) << id;
        ASSERT_GT(static_cast<unsigned char>(section.front()), 0x20) << id;
        ASSERT_FALSE(transfer_ids::is_blank(section.back())) << id;
        ASSERT_FALSE(gbk::contains(section, "]")) << id;
        const std::size_t last = section.size() - 1;
        ASSERT_FALSE(gbk::is_char_boundary(section, last) &&
                     gbk::is_lead_byte(static_cast<unsigned char>(section[last])))
            << id;
    }
}

// The INI engine itself as the judge, for every text of up to two symbols: the section name of
// each id is written, read back from the file (not the cache) under that name and listed with
// exactly its bytes; an id that the engine could record as it stands is its own section name
// (unless it holds "%" and two hex digits, or ends in a lone lead byte, which no reader ever
// found).
TEST_F(RecordsTest, EverySectionNameIsReadBackFromTheFileAsWritten) {
    const std::string folder = engine::data_folder() + "probe\\";
    ASSERT_TRUE(platform::make_directories(folder));
    int n = 0;
    for (const std::string& id : transfer_ids::texts_up_to(2)) {
        if (id.empty()) {
            continue;
        }
        SCOPED_TRACE(id);
        const std::string section = engine::transfer_section_name(id);
        const std::string path = folder + std::to_string(++n) + ".ini";
        ASSERT_TRUE(ini::write(path, section, "金额", "1.00"));
        ini::clear_cache();
        EXPECT_EQ(ini::read(path, section, "金额"), "1.00");
        EXPECT_EQ(ini::section_names(path), std::vector<std::string>{section});

        // The id as a section name of its own, in a file of its own.
        const std::string raw = folder + std::to_string(n) + "raw.ini";
        bool fine = ini::write(raw, id, "金额", "1.00").ok();
        ini::clear_cache();
        fine = fine && ini::read(raw, id, "金额") == "1.00" &&
               ini::section_names(raw) == std::vector<std::string>{id};
        const bool trailing_lead = gbk::is_char_boundary(id, id.size() - 1) &&
                                   gbk::is_lead_byte(static_cast<unsigned char>(id.back()));
        if (fine && !trailing_lead && !gbk::contains(id, "%")) {
            EXPECT_EQ(section, id);
        }
        if (!fine) {
            EXPECT_NE(section, id);
        }
    }
}

// Odd ids are recorded, stay served after a restart (the index loaded again from the files) and
// are read from the files with their own bytes; two ids that differ only where the escape acts
// never share a record.
TEST_F(RecordsTest, OddTransferIdsStayServedAfterARestart) {
    using std::string_literals::operator""s;
    const std::vector<std::string> ids = {
        "x]y",   "]",   "a\r\nb", "a\nb", "a\0b"s, " lead", "trail ", " ",   "\t",     "\x01x",
        "a\x81", "%5D", "x%5Dy",  "a=b",  "[x]",   "%",     "50%off", "张]", "a\x81]b"};
    for (const std::string& id : ids) {
        SCOPED_TRACE(id);
        ASSERT_TRUE(engine::is_new_transfer(id));
        ASSERT_TRUE(engine::record_transfer(id, "张三", "小张", "5.00", ""));
        EXPECT_FALSE(engine::is_new_transfer(id));
    }
    // The ids the escape tells apart from them are still new.
    for (const char* other : {"x", "y", "a", "b", "lead", "trail", "x%5Dy2", "a%81"}) {
        EXPECT_TRUE(engine::is_new_transfer(other)) << other;
    }
    engine::reload_transfer_index();  // as after a new load of the plug-in
    ini::clear_cache();
    for (const std::string& id : ids) {
        SCOPED_TRACE(id);
        EXPECT_FALSE(engine::is_new_transfer(id));
        EXPECT_EQ(ini::read(engine::transfer_file_path("20240302"),
                            engine::transfer_section_name(id), "金额"),
                  "5.00");
    }
    std::vector<std::string> read_back;
    for (const std::string& section : ini::section_names(engine::transfer_file_path("20240302"))) {
        read_back.push_back(engine::transfer_id_of_section(section));
    }
    EXPECT_EQ(read_back, ids);
}

}  // namespace
