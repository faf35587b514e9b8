/*
 * Tests the console's data files in a temporary run folder. prepare_data_folders builds the folder
 * tree and seeds the exact lexicon. The settings and lexicon calls then read and write INI files
 * there, and standalone tests cover the transfer-sum caption and code-line splitting. The INI
 * layer caches files, so every raw-byte read and every read after a direct write clears that cache
 * first; otherwise a stale copy could be returned.
 */
#include "console/console_files.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/ini_file.h"
#include "console/console_text.h"
#include "platform/files.h"
#include "tests/support/temp_folder.h"

namespace {

using console::ConsoleError;

std::string file_bytes(const std::string& path) {
    ini::clear_cache();
    std::string bytes;
    platform::read_file(path, bytes);
    return bytes;
}

class ConsoleFolder : public ::testing::Test {
  protected:
    test_support::TempFolder run_{"console_files"};
    // run_ is declared before folders_ and members are built in declaration order, so the
    // temporary folder exists when prepare_data_folders runs on its path.
    console::DataFolders folders_ = console::prepare_data_folders(run_.path());
};

TEST_F(ConsoleFolder, FirstStartCreatesFoldersAndTheDefaultLexicon) {
    for (const char* folder : {"data\\plugapp", "data\\data", "data\\data\\key", "data\\data\\user",
                               "data\\data\\data", "data\\data\\log"}) {
        EXPECT_TRUE(platform::is_directory(run_ / folder)) << folder;
    }
    const std::string expected =
        "[词库]\r\n新好友=请回复：菜单\r\n"
        "菜单=您可回复如下命令：\\换行\\【商品】\\换行\\【关于】\\换行\\【交流群】\r\n"
        "商品=$商品列表\\换行\\回复商品名，即可购买\r\n"
        "收到红包=抱歉，请点击右下角\"+\"\\换行\\选择：转账\\换行\\（发红包无法购买）\r\n"
        "无效关键词=$商品列表\\换行\\回复商品名 即可购买\r\n"
        "关于=Tarvi发卡机器人提供\\换行\\欢迎下载：https://www.tarvi-bot.com/";
    EXPECT_EQ(file_bytes(run_ / "data\\data\\data\\精确词库.ini"), expected);
    EXPECT_EQ(
        console::lexicon_keywords(folders_),
        (std::vector<std::string>{"新好友", "菜单", "商品", "收到红包", "无效关键词", "关于"}));
    EXPECT_EQ(console::read_lexicon_reply(folders_, "菜单"),
              "您可回复如下命令：\r\n【商品】\r\n【关于】\r\n【交流群】");
}

TEST_F(ConsoleFolder, SecondStartKeepsAnEditedOrEmptyLexicon) {
    const std::string path = console::exact_lexicon_path(folders_);
    // Two passes, one with an edited file and one with an empty file: a second prepare must leave
    // each byte for byte, so an empty lexicon is not replaced with the default.
    for (const std::string& bytes : {std::string("[词库]\r\nA=1\r\n"), std::string()}) {
        ASSERT_TRUE(platform::write_file_atomic(path, bytes));
        console::prepare_data_folders(run_.path());
        EXPECT_EQ(file_bytes(path), bytes);
    }
}

TEST_F(ConsoleFolder, SettingsDefaultsAndWrites) {
    // With no Config.ini yet, each read returns the default it was given.
    EXPECT_EQ(console::read_console_setting(folders_, console::kNewMenuKey, "1"), "1");
    EXPECT_EQ(console::read_console_setting(folders_, console::kTuringSwitchKey, "2"), "2");
    ASSERT_TRUE(console::write_console_setting(folders_, console::kTuringSwitchKey, "1"));
    ASSERT_TRUE(console::write_console_setting(folders_, console::kTuringKeyKey, "abc"));
    // Keys land under the single [设置] section in the order they were first written.
    EXPECT_EQ(file_bytes(folders_.config + "Config.ini"),
              "[设置]\r\n开关图灵=1\r\n图灵key=abc\r\n");
}

TEST_F(ConsoleFolder, LexiconEntriesAreEncodedInBothFilesAndFuzzyOffRemovesOnlyTheFuzzyOne) {
    const std::string exact = console::exact_lexicon_path(folders_);
    const std::string fuzzy = console::fuzzy_lexicon_path(folders_);
    ASSERT_TRUE(platform::write_file_atomic(exact, "[词库]\r\n"));
    ASSERT_TRUE(console::write_lexicon_entry(folders_, "价格", "a[b]\r\nc=d\ne", true));
    // Traced encoding of a[b]\r\nc=d\ne: "[" becomes \z\, "]" becomes \y\, both CRLF and the lone
    // LF become \换行\, and "=" becomes \d\. The same line goes into both files because fuzzy is
    // true.
    const std::string stored = "价格=a\\z\\b\\y\\\\换行\\c\\d\\d\\换行\\e\r\n";
    EXPECT_EQ(file_bytes(exact), "[词库]\r\n" + stored);
    EXPECT_EQ(file_bytes(fuzzy), "[词库]\r\n" + stored);
    // Decoding reverses each marker, except that the lone LF comes back as CRLF.
    EXPECT_EQ(console::read_lexicon_reply(folders_, "价格"), "a[b]\r\nc=d\r\ne");
    EXPECT_TRUE(console::is_fuzzy_keyword(folders_, "价格"));

    // Rewriting with fuzzy false replaces the exact entry and removes the fuzzy one, leaving only
    // the section header in that file.
    ASSERT_TRUE(console::write_lexicon_entry(folders_, "价格", "x", false));
    EXPECT_EQ(file_bytes(exact), "[词库]\r\n价格=x\r\n");
    EXPECT_EQ(file_bytes(fuzzy), "[词库]\r\n");
    EXPECT_FALSE(console::is_fuzzy_keyword(folders_, "价格"));
    EXPECT_FALSE(console::is_fuzzy_keyword(folders_, ""));

    // A keyword neither lexicon holds: both files stay as they are.
    ASSERT_TRUE(console::delete_lexicon_entry(folders_, "没有"));
    EXPECT_EQ(file_bytes(exact), "[词库]\r\n价格=x\r\n");
    EXPECT_EQ(file_bytes(fuzzy), "[词库]\r\n");
    ASSERT_TRUE(console::delete_lexicon_entry(folders_, "价格"));
    EXPECT_EQ(file_bytes(exact), "[词库]\r\n");
}

TEST_F(ConsoleFolder, KeysTypedByTheOperatorAreRefusedAndNothingIsWritten) {
    // The expected errors show that whitespace and control bytes alone count as empty. They also
    // show that a bracket counts even behind a leading space or control byte.
    const struct {
        const char* key;
        ConsoleError error;
    } cases[] = {
        {"", ConsoleError::key_empty},
        {"  \t", ConsoleError::key_empty},
        {"[菜单]", ConsoleError::key_bracket},
        {" [x", ConsoleError::key_bracket},
        {"a=b", ConsoleError::key_equals},
        {"a\rb", ConsoleError::key_line_break},
        {"a\nb", ConsoleError::key_line_break},
        {"a\r\n", ConsoleError::key_line_break},
        // What the INI engine refuses as a key: a comment, control bytes only, a header behind
        // them.
        {";注释", ConsoleError::key_refused},
        {" ;x", ConsoleError::key_refused},
        {"\x01\x02", ConsoleError::key_empty},
        {"\x1F[x", ConsoleError::key_bracket},
    };
    const std::string exact = console::exact_lexicon_path(folders_);
    const std::string before = file_bytes(exact);
    for (const auto& c : cases) {
        const console::ConsoleResult written =
            console::write_lexicon_entry(folders_, c.key, "r", true);
        // A refused ConsoleResult converts to false and carries the reason. Deleting must refuse
        // exactly the same keys.
        ASSERT_FALSE(written) << c.key;
        EXPECT_EQ(written.error(), c.error) << c.key;
        EXPECT_FALSE(console::delete_lexicon_entry(folders_, c.key)) << c.key;
    }
    // No refused write changed the exact file, and the fuzzy file was never created even though
    // every call asked for fuzzy.
    EXPECT_EQ(file_bytes(exact), before);
    EXPECT_FALSE(platform::path_exists(console::fuzzy_lexicon_path(folders_)));
    // Spaces around an otherwise valid key do not make it refused.
    EXPECT_TRUE(console::check_operator_key(" 菜单 "));
}

TEST_F(ConsoleFolder, LexiconCodecRoundTrip) {
    // The replies include literal backslash text that looks like a marker, brackets with "=", an
    // empty reply and mixed line breaks. Each must round-trip with only its line breaks
    // normalised.
    for (const std::string& reply :
         {std::string("$卡密3\\多条消息\\第二条"), std::string("[a]=b\r\n\r\nc"),
          std::string("表]"), std::string(""), std::string("一\r二\n三")}) {
        ASSERT_TRUE(console::write_lexicon_entry(folders_, "k", reply, true));
        EXPECT_EQ(console::read_lexicon_reply(folders_, "k"),
                  console::normalize_line_breaks(reply));
    }
}

TEST_F(ConsoleFolder, LargeSectionsAreListedWhole) {
    std::string text = "[词库]\r\n";
    for (int i = 0; i < 5000; ++i) {
        text += "关键词" + std::to_string(i) + "=回复\r\n";
    }
    ASSERT_TRUE(platform::write_file_atomic(console::exact_lexicon_path(folders_), text));
    // The file was written straight to disk, so the cache is dropped before listing.
    ini::clear_cache();
    const std::vector<std::string> keys = console::lexicon_keywords(folders_);
    ASSERT_EQ(keys.size(), 5000u);
    // All 5000 keys come back, in file order.
    EXPECT_EQ(keys.back(), "关键词4999");
}

TEST_F(ConsoleFolder, DailyLogSectionsAndTheTransferSum) {
    const double date = 42800.5;  // 2017-03-06
    const std::string log = console::daily_log_path(folders_, date);
    EXPECT_EQ(log, folders_.log + "2017-03-06.ini");
    // A day with no log file reads as an empty section.
    EXPECT_TRUE(console::read_log_section(folders_, "转账", date).empty());
    ASSERT_TRUE(platform::write_file_atomic(
        log, "[转账]\r\n10:01=10.00√\r\n10:02=5.5×\r\n10:03=abc\r\n[好友]\r\n10:04=张三\r\n"));
    ini::clear_cache();
    // Only [转账] rows are returned, including the one that is not an amount; [好友] is left out.
    const std::vector<console::LogRow> rows = console::read_log_section(folders_, "转账", date);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[1].time, "10:02");
    EXPECT_EQ(rows[1].content, "5.5×");
    // 10.00 + 5.5 = 15.5; "abc" adds nothing, and the marks after each amount are ignored.
    EXPECT_EQ(console::transfer_sum_caption(rows), "15.5元");
}

TEST(TransferSum, ExactCentsRoundedHalfAwayFromZero) {
    const struct {
        std::vector<const char*> amounts;
        const char* caption;
    } cases[] = {
        {{}, "0元"},
        {{"10.00√", "5.5×", "abc"}, "15.5元"},
        {{"12345.67√"}, "12345.67元"},
        {{"0.1", "0.2"}, "0.3元"},
        {{"0.005"}, "0.01元"},
        {{"-0.005"}, "-0.01元"},
        {{"0.004"}, "0元"},
        {{"0.0025", "0.0025"}, "0.01元"},
        {{"12"}, "12元"},
        {{"√ 3.10"}, "3.1元"},
        {{"99999999.99", "0.01"}, "100000000元"},
        {{".5", "-1"}, "-0.5元"},
    };
    // The cases show that amounts are summed in exact cents before rounding. 0.1 + 0.2 gives 0.3
    // and 0.0025 twice gives 0.005, which rounds to 0.01. Halves round away from zero (-0.005 to
    // -0.01), trailing zeros are dropped (3.10 to 3.1), and a leading mark and space are skipped.
    for (const auto& c : cases) {
        std::vector<console::LogRow> rows;
        for (const char* amount : c.amounts) {
            rows.push_back({"t", amount});
        }
        EXPECT_EQ(console::transfer_sum_caption(rows), c.caption) << c.caption;
    }
}

TEST(CodeLines, SplitAtCrLfLoneLfAndLoneCr) {
    const std::vector<std::string_view> expected{"A", "B", "C", "D"};
    // CRLF, a lone LF and a lone CR each end a line. Empty lines between codes are dropped, and a
    // trailing break adds no empty entry.
    for (const char* text :
         {"A\r\nB\r\nC\r\nD", "A\nB\nC\nD\n", "A\rB\rC\rD\r", "A\r\n\r\nB\n\nC\r\rD"}) {
        EXPECT_EQ(console::split_code_lines(text), expected) << text;
    }
}

}  // namespace
