// Card-stock files: the card folder rule, header fields and their report, level prices, codes
// written in one rewrite, issuing helpers, and the card folder's lock file.
#include "plugin/engine/stores/card_stock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "common/ini_file.h"
#include "platform/environment.h"
#include "platform/files.h"
#include "plugin/engine/core/data_paths.h"
#include "tests/support/shop_fixture.h"

namespace {

using namespace std::chrono_literals;

// The report the administrator gets for a field change or a code addition: the store's report,
// or the failure report when the write failed.
std::string save_report(std::string_view file, const engine::ProductFieldChanges& changes) {
    // save_product_fields returns a result that either holds the report text or carries an error,
    // as the error() calls further down show.
    const auto saved = engine::save_product_fields(file, changes);
    return saved ? *saved : std::string(engine::kSaveFailedReport);
}
std::string add_report(std::string_view file, std::string_view codes_text) {
    const auto added = engine::add_card_codes(file, codes_text);
    return added ? *added : std::string(engine::kAddCodesFailedReport);
}
using engine::ProductFieldChanges;

// A fresh run directory with the data folders; the card folder is the local one.
class CardStockTest : public test_support::ShopTest {
  protected:
    // Builds a path inside whichever card folder is current. card_folder() already ends with a
    // separator, which is why the name is appended directly.
    static std::string product_file(const std::string& file) {
        return engine::card_folder() + file + ".ini";
    }
};

// The header section is named like the file. [key] numbers the codes from 1, and code 1 is already
// marked used. [vip] holds level prices, with level 2's price left empty.
const std::string kProduct =
    "[p1]\r\n名称=月卡\r\n价值=10\r\n数量=2\r\n已售=1\r\n头=空\r\n尾=空\r\n"
    "[key]\r\n1=aaa<已被使用>\r\n2=bbb\r\n"
    "[vip]\r\n1=9.50\r\n2=\r\n";

TEST_F(CardStockTest, EveryAccessFollowsTheCardFolder) {
    EXPECT_EQ(engine::product_file_path("p1"), run_ + "\\Morvex-dk\\key\\p1.ini");
    put(engine::local_card_folder() + "p1.ini", kProduct);
    EXPECT_EQ(engine::read_product_field("p1", "名称"), "月卡");

    // A shared folder written by hand without its final separator.
    const std::string shared = run_ + "\\other\\key";
    ASSERT_TRUE(platform::make_directories(shared));
    // The folder is set without a trailing separator, and the paths below still join it to the
    // file name with a backslash.
    engine::set_card_folder(shared);
    EXPECT_EQ(engine::product_file_path("p1"), shared + "\\p1.ini");
    EXPECT_EQ(engine::key_ini(), shared + "\\key.ini");
    EXPECT_EQ(engine::read_product_field("p1", "名称"), "") << "the local file is not read";

    put(shared + "\\p1.ini", "[p1]\r\n名称=共享卡\r\n价值=5\r\n数量=1\r\n[key]\r\n1=x\r\n");
    EXPECT_EQ(engine::read_product_field("p1", "名称"), "共享卡");
    // The shared file has no [vip] section, so level 1 falls back to the base price 5.
    EXPECT_EQ(engine::read_level_price("p1", 1), "5");
    EXPECT_TRUE(engine::add_sold_count("p1", 1));
    // The report counts 1 original code, 1 added and 2 now. The sold count is 1 from
    // add_sold_count just above, so 1 is still sellable.
    EXPECT_EQ(add_report("p1", "y"),
              "原有卡密：1\r\n添加卡密：1\r\n现有卡密：2\r\n已售卡密：1\r\n可售卡密；1");
    EXPECT_TRUE(engine::write_card_codes("p1", "z", 2));
    EXPECT_EQ(save_report("p1", {.name = "新名"}), "名称更改成功：新名");
    EXPECT_TRUE(engine::mark_codes_used("p1", 1, 1));
    // write_card_codes with a start of 2 puts "z" at key 3 and sets 数量 to 3. The 已售 line, missing
    // from the shared file, is added after 数量, and code 1 carries the mark.
    EXPECT_EQ(bytes_of(shared + "\\p1.ini"),
              "[p1]\r\n名称=新名\r\n价值=5\r\n数量=3\r\n已售=1\r\n"
              "[key]\r\n1=x<已被使用>\r\n2=y\r\n3=z\r\n");
    EXPECT_EQ(bytes_of(engine::local_card_folder() + "p1.ini"), kProduct) << "local untouched";
    // Each operation above took and released the card folder's lock, so no key.lock is left
    // behind.
    EXPECT_FALSE(platform::path_exists(shared + "\\key.lock")) << "lock released";
}

TEST_F(CardStockTest, ReadsHeaderFieldsAndNothingElse) {
    put(product_file("p1"),
        "[p1]\r\n名称=月卡\r\n价值=10\r\n数量=7\r\n已售=3\r\n头=第一行[\\n]第二行\r\n"
        "尾=空\r\n其他=x\r\n[key]\r\n1=c\r\n");
    struct Case {
        const char* field;
        const char* expected;
    };
    // Only the named header fields are read. 其他, although present in the header, reads as empty,
    // and so does "1", a key of the [key] section. The "[\n]" in 头 comes back as a CRLF.
    const std::vector<Case> cases = {
        {"名称", "月卡"},           {"价值", "10"}, {"数量", "7"}, {"已售", "3"},
        {"头", "第一行\r\n第二行"}, {"尾", "空"},   {"其他", ""},  {"1", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(engine::read_product_field("p1", c.field), c.expected) << c.field;
    }
    EXPECT_EQ(engine::read_quantity("p1"), 7);
    EXPECT_EQ(engine::read_sold("p1"), 3);
    EXPECT_EQ(engine::read_product_field("missing", "名称"), "");
    // A missing product reads as empty text and as a count of 0.
    EXPECT_EQ(engine::read_quantity("missing"), 0);
}

TEST_F(CardStockTest, NamesThatCouldLeaveTheFolderAreNoProduct) {
    // A file one folder up, with a section named like the "..\x" product, would be found if that
    // name were accepted.
    put(run_ + "\\Morvex-dk\\x.ini", "[..\\x]\r\n名称=外面\r\n");
    // Each of these names either is empty or a dot name, or holds a path separator, a drive colon
    // or a control character. Each read and write must refuse it before touching any file.
    for (const char* name : {"", ".", "..", "..\\x", "../x", "a/b", "c:x", "a\tb"}) {
        EXPECT_EQ(engine::product_file_path(name), "") << name;
        EXPECT_EQ(engine::read_product_field(name, "名称"), "") << name;
        EXPECT_FALSE(engine::add_sold_count(name, 1)) << name;
        EXPECT_EQ(add_report(name, "a"), engine::kAddCodesFailedReport) << name;
    }
    // A double-byte character whose second byte is '\' is an ordinary name.
    EXPECT_EQ(engine::product_file_path("\x95\x5c"), engine::local_card_folder() + "\x95\x5c.ini");
}

TEST_F(CardStockTest, SaveReportsTheFieldsWrittenInOrder) {
    struct Case {
        const char* what;
        ProductFieldChanges changes;
        std::string report;
    };
    // The unnamed initializer follows the field order name, price, quantity, sold, head, tail,
    // matching the designated fields used in the other cases. Only name, price, head and tail
    // produce report lines, and every line except the name line begins with CRLF. This is why
    // "price only" starts with a line break, and why counts alone give an empty report.
    const std::vector<Case> cases = {
        {"all",
         {"卡", "12.5", "9", "4", "a", "b"},
         "名称更改成功：卡\r\n价格更改成功：12.5\r\n说明1更改成功\r\n说明2更改成功"},
        {"name and tail", {.name = "卡", .tail = "b"}, "名称更改成功：卡\r\n说明2更改成功"},
        {"price only", {.price = "3"}, "\r\n价格更改成功：3"},
        {"counts only", {.quantity = "5", .sold = "1"}, ""},
        {"empty texts are not given", {.name = "", .price = "", .head = ""}, ""},
        {"nothing", {}, ""},
    };
    for (const Case& c : cases) {
        // The file names are s0, s1 and so on, taken from the case's position in the vector, so
        // each case writes its own file.
        const std::string file = std::string("s") + std::to_string(&c - cases.data());
        EXPECT_EQ(save_report(file, c.changes), c.report) << c.what;
    }
    // A file written from nothing gets a section named after the file, with the fields in a fixed
    // order.
    EXPECT_EQ(bytes_of(product_file("s0")),
              "[s0]\r\n名称=卡\r\n价值=12.5\r\n数量=9\r\n已售=4\r\n头=a\r\n尾=b\r\n");
    // s4 gives only empty texts, which count as not given, so no file is created.
    EXPECT_FALSE(platform::path_exists(product_file("s4"))) << "nothing given, nothing written";
}

TEST_F(CardStockTest, NotesKeepTheirLineBreaksOnOneLine) {
    put(product_file("p1"), kProduct);
    // CRLF, a lone LF and a lone CR are each stored as "[\n]" so the note stays on one line, and
    // each comes back as CRLF when read.
    EXPECT_EQ(save_report("p1", {.head = "第一行\r\n第二行", .tail = "甲\n乙\r丙"}),
              "\r\n说明1更改成功\r\n说明2更改成功");
    const std::string text = bytes_of(product_file("p1"));
    EXPECT_NE(text.find("头=第一行[\\n]第二行\r\n"), std::string::npos) << text;
    EXPECT_NE(text.find("尾=甲[\\n]乙[\\n]丙\r\n"), std::string::npos) << text;
    EXPECT_EQ(engine::read_product_field("p1", "头"), "第一行\r\n第二行");
    EXPECT_EQ(engine::read_product_field("p1", "尾"), "甲\r\n乙\r\n丙");
}

TEST_F(CardStockTest, HeaderWritesLeaveCodesAndPricesAlone) {
    put(product_file("p1"), kProduct);
    save_report("p1", {"新", "11", "2", "1", "h", "t"});
    // Only the header lines change; the [key] and [vip] bytes stay exactly as they were.
    EXPECT_EQ(bytes_of(product_file("p1")),
              "[p1]\r\n名称=新\r\n价值=11\r\n数量=2\r\n已售=1\r\n头=h\r\n尾=t\r\n"
              "[key]\r\n1=aaa<已被使用>\r\n2=bbb\r\n[vip]\r\n1=9.50\r\n2=\r\n");
}

TEST_F(CardStockTest, AValueALineCannotHoldFailsTheWholeSave) {
    put(product_file("p1"), kProduct);
    // A name is not encoded like a note. A line break in it fails the whole save, so the price
    // given alongside is not written either and the file keeps its bytes.
    EXPECT_EQ(save_report("p1", {.name = "a\r\n[key]", .price = "1"}), engine::kSaveFailedReport);
    EXPECT_EQ(bytes_of(product_file("p1")), kProduct);
}

TEST_F(CardStockTest, LevelPriceFallsBackToTheBasePrice) {
    put(product_file("p1"), kProduct + "4=abc\r\n5=元\r\n6= 8.5\r\n7=.5\r\n8=-1\r\n9=0\r\n");
    struct Case {
        std::string level;
        const char* expected;
    };
    // The key's text is returned as stored, minus a leading space, when it starts with a number.
    // An empty or non-numeric value, a missing key or an empty level falls back to the base price
    // 10.
    const std::vector<Case> cases = {
        {"1", "9.50"},                // the key's text unchanged
        {"2", "10"},                  // present but empty: never a price of nothing
        {"3", "10"},                  // no key
        {"", "10"},                   // no level
        {"4", "10"},                  // no number in front: never a price of nothing either
        {"5", "10"},   {"6", "8.5"},  // numbers are read as before
        {"7", ".5"},   {"8", "-1"},   // refused by the purchase itself
        {"9", "0"},                   // a free level is the operator's choice
    };
    for (const Case& c : cases) {
        EXPECT_EQ(engine::read_level_price("p1", c.level), c.expected) << c.level;
    }
    EXPECT_EQ(engine::read_level_price("p1", 1), "9.50");
    // For a missing product there is no base price either, so the result is empty.
    EXPECT_EQ(engine::read_level_price("missing", 1), "");
}

TEST_F(CardStockTest, SoldCountAddsToTheWholeNumber) {
    put(product_file("p1"), kProduct);
    EXPECT_TRUE(engine::add_sold_count("p1", 2));
    EXPECT_EQ(engine::read_product_field("p1", "已售"), "3");
    EXPECT_TRUE(engine::add_sold_count("new", 4));
    EXPECT_EQ(engine::read_sold("new"), 4);
    put(product_file("odd"), "[odd]\r\n已售=abc\r\n");
    // A sold count that is not a number counts as 0, so adding 1 gives "1". A missing file is
    // created with the count.
    EXPECT_TRUE(engine::add_sold_count("odd", 1));
    EXPECT_EQ(engine::read_product_field("odd", "已售"), "1");
}

TEST_F(CardStockTest, AddCodesSkipsEmptyPartsAndReports) {
    put(product_file("p5"),
        "[p5]\r\n名称=卡\r\n价值=1\r\n数量=5\r\n已售=2\r\n[key]\r\n1=a\r\n2=b\r\n3=c\r\n"
        "4=d\r\n5=e\r\n[vip]\r\n1=1\r\n");
    // Codes are split on "<br/>" and empty parts are skipped. New keys follow the current 数量 (5
    // gives keys 6 and 7) and go at the end of [key], before [vip]. Sellable is now minus sold: 7
    // − 2 = 5.
    EXPECT_EQ(add_report("p5", "X1<br/><br/>X2"),
              "原有卡密：5\r\n添加卡密：2\r\n现有卡密：7\r\n已售卡密：2\r\n可售卡密；5");
    EXPECT_EQ(
        bytes_of(product_file("p5")),
        "[p5]\r\n名称=卡\r\n价值=1\r\n数量=7\r\n已售=2\r\n[key]\r\n1=a\r\n2=b\r\n3=c\r\n4=d\r\n"
        "5=e\r\n"
        "6=X1\r\n7=X2\r\n[vip]\r\n1=1\r\n");

    struct Case {
        const char* what;
        std::string text;
        const char* report;
    };
    const std::vector<Case> cases = {
        {"nothing to add", "<br/><br/>",
         "原有卡密：7\r\n添加卡密：0\r\n现有卡密：7\r\n已售卡密：2\r\n可售卡密；5"},
        {"empty text", "",
         "原有卡密：7\r\n添加卡密：0\r\n现有卡密：7\r\n已售卡密：2\r\n可售卡密；5"},
        {"line breaks inside a part", "Y1\r\nY2<br/>Y3\n",
         "原有卡密：7\r\n添加卡密：3\r\n现有卡密：10\r\n已售卡密：2\r\n可售卡密；8"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(add_report("p5", c.text), c.report) << c.what;
    }
    EXPECT_EQ(engine::read_codes("p5", 8, 3), (std::vector<std::string>{"Y1", "Y2", "Y3"}));
}

TEST_F(CardStockTest, AddCodesToANewOrUnusualFile) {
    // No stock file: no name, no price, so no codes (and no file).
    EXPECT_EQ(add_report("fresh", "a<br/>b"), engine::kAddCodesFailedReport);
    EXPECT_FALSE(platform::path_exists(product_file("fresh")));

    // LF-only lines, a last line without a line ending, keys spelled in another case.
    put(product_file("Lf"), "[LF]\n名称=卡\n价值=2\n数量=1\n[KEY]\n1=a");
    add_report("Lf", "b");
    // Section and key names match in any letter case, and header lines keep their LF endings. The
    // last line, which had no ending, gets CRLF before the new code, which is also written with
    // CRLF.
    EXPECT_EQ(bytes_of(product_file("Lf")), "[LF]\n名称=卡\n价值=2\n数量=2\n[KEY]\n1=a\r\n2=b\r\n");

    // A line inside a value that holds "[" does not end the section.
    put(product_file("br"),
        "[br]\r\n名称=卡\r\n价值=2\r\n数量=1\r\n[key]\r\n1=x[y]\r\n ; note\r\n");
    add_report("br", "z");
    EXPECT_EQ(bytes_of(product_file("br")),
              "[br]\r\n名称=卡\r\n价值=2\r\n数量=2\r\n[key]\r\n1=x[y]\r\n2=z\r\n ; note\r\n");
}

TEST_F(CardStockTest, WriteCodesNumbersFromTheStart) {
    put(product_file("p1"), kProduct);
    // Lines are numbered from start + 1 and blank lines are skipped, so "n1" and "n2" become keys
    // 1 and 2, and 数量 becomes start plus the number of lines written.
    EXPECT_TRUE(engine::write_card_codes("p1", "n1\r\n\r\nn2\r\n", 0));
    EXPECT_EQ(bytes_of(product_file("p1")),
              "[p1]\r\n名称=月卡\r\n价值=10\r\n数量=2\r\n已售=1\r\n头=空\r\n尾=空\r\n"
              "[key]\r\n1=n1\r\n2=n2\r\n[vip]\r\n1=9.50\r\n2=\r\n");
    EXPECT_TRUE(engine::write_card_codes("p1", "n3", 2));
    EXPECT_EQ(engine::read_codes("p1", 1, 4), (std::vector<std::string>{"n1", "n2", "n3", ""}));
    EXPECT_EQ(engine::read_quantity("p1"), 3);
    EXPECT_TRUE(engine::write_card_codes("p1", "\r\n", 1));
    // A text with no code line sets 数量 to the start, 1, and removes no keys.
    EXPECT_EQ(engine::read_quantity("p1"), 1) << "no line: 数量 = start";
    EXPECT_EQ(engine::read_codes("p1", 2, 1), std::vector<std::string>{"n2"}) << "keys kept";
}

TEST_F(CardStockTest, AHundredThousandCodesInOneWrite) {
    std::string text;
    for (int i = 1; i <= 100000; ++i) {
        text.append("CODE").append(std::to_string(i)).append("<br/>");
    }
    put(product_file("big"), "[big]\r\n名称=大\r\n价值=1\r\n数量=0\r\n已售=0\r\n");
    // All 100000 codes go in through one call. The next addition is numbered after them, at
    // 100001.
    EXPECT_EQ(add_report("big", text),
              "原有卡密：0\r\n添加卡密：100000\r\n现有卡密：100000\r\n已售卡密：0\r\n"
              "可售卡密；100000");
    EXPECT_EQ(engine::read_codes("big", 1, 1), std::vector<std::string>{"CODE1"});
    // Reading past the last key gives an empty string for each missing position.
    EXPECT_EQ(engine::read_codes("big", 100000, 2), (std::vector<std::string>{"CODE100000", ""}));
    EXPECT_EQ(add_report("big", "more"),
              "原有卡密：100000\r\n添加卡密：1\r\n现有卡密：100001\r\n已售卡密：0\r\n"
              "可售卡密；100001");
}

TEST_F(CardStockTest, IssuedCodesAreMarkedOnce) {
    put(product_file("p1"), kProduct);
    EXPECT_EQ(engine::read_codes("p1", 1, 3),
              (std::vector<std::string>{"aaa<已被使用>", "bbb", ""}));
    // The mark is appended only to codes that lack it. Key 3 does not exist and is not created,
    // yet the call still succeeds.
    EXPECT_TRUE(engine::mark_codes_used("p1", 1, 3));
    EXPECT_EQ(bytes_of(product_file("p1")),
              "[p1]\r\n名称=月卡\r\n价值=10\r\n数量=2\r\n已售=1\r\n头=空\r\n尾=空\r\n"
              "[key]\r\n1=aaa<已被使用>\r\n2=bbb<已被使用>\r\n[vip]\r\n1=9.50\r\n2=\r\n")
        << "a marked code stays as it is, a missing one is not made up";
    // A count of 0 succeeds and reads back nothing.
    EXPECT_TRUE(engine::mark_codes_used("p1", 1, 0));
    EXPECT_TRUE(engine::read_codes("p1", 1, 0).empty());
}

TEST_F(CardStockTest, BatchWritesChangeTheKeysThatReadsFind) {
    // A control character before a name makes a line that no read finds as 已售: issuing must not
    // write 已售 into it (the count read back would stay 0 and the same codes be offered again).
    put(product_file("p1"), "[p1]\r\n\x01已售=5\r\n数量=2\r\n[key]\r\n1=a\r\n 2 = b \r\n");
    ASSERT_EQ(engine::read_sold("p1"), 0);
    // Issuing marks codes 1 and 2 and sets the 已售 that read_sold finds. It adds a plain line after
    // 数量 and leaves the line with the control character alone. The key " 2 = b " is matched
    // despite its spaces and rewritten as "2=b" plus the mark.
    EXPECT_TRUE(engine::issue_codes("p1", 1, 2));
    EXPECT_EQ(engine::read_sold("p1"), 2);
    EXPECT_EQ(bytes_of(product_file("p1")),
              "[p1]\r\n\x01已售=5\r\n数量=2\r\n已售=2\r\n[key]\r\n1=a<已被使用>\r\n"
              "2=b<已被使用>\r\n");
    EXPECT_EQ(engine::read_codes("p1", 1, 2),
              (std::vector<std::string>{"a<已被使用>", "b<已被使用>"}));
}

TEST_F(CardStockTest, LongCodesAreReadAndRewrittenWhole) {
    // A code of 12000 characters is read whole and keeps its full length after marking.
    const std::string code(12000, 'k');
    put(product_file("p1"), "[p1]\r\n数量=1\r\n[key]\r\n1=" + code + "\r\n");
    EXPECT_EQ(engine::read_codes("p1", 1, 1), std::vector<std::string>{code});
    EXPECT_TRUE(engine::mark_codes_used("p1", 1, 1));
    EXPECT_EQ(engine::read_codes("p1", 1, 1), std::vector<std::string>{code + "<已被使用>"});
}

TEST_F(CardStockTest, WritesFailWithoutTheFolder) {
    // None of these writes creates the missing folder, so each one fails.
    engine::set_card_folder(run_ + "\\missing\\");
    EXPECT_EQ(add_report("p1", "a"), engine::kAddCodesFailedReport);
    EXPECT_EQ(save_report("p1", {.name = "x"}), engine::kSaveFailedReport);
    EXPECT_FALSE(engine::add_sold_count("p1", 1));
    EXPECT_FALSE(engine::write_card_codes("p1", "a", 0));
    EXPECT_FALSE(engine::mark_codes_used("p1", 1, 1));
    EXPECT_FALSE(platform::path_exists(run_ + "\\missing"));
}

// A failed write names its reason: a name that is no product, a folder that cannot be locked, or
// a value the file cannot hold.
TEST_F(CardStockTest, FailedWritesSayWhy) {
    // Maps a result to its error, or to nullopt on success.
    const auto error_of = [](const auto& result) {
        return result ? std::nullopt : std::optional<engine::StockError>(result.error());
    };
    using engine::StockError;
    EXPECT_EQ(error_of(engine::add_card_codes("..", "a")), StockError::bad_name);
    EXPECT_EQ(error_of(engine::issue_codes("a/b", 1, 1)), StockError::bad_name);
    EXPECT_EQ(error_of(engine::save_product_fields("p1", {.name = "a\r\nb"})),
              StockError::write_failed);
    // An empty change set succeeds and writes nothing.
    EXPECT_EQ(error_of(engine::save_product_fields("p1", {})), std::nullopt);  // nothing to do
    engine::set_card_folder(run_ + "\\missing\\");
    // In a missing folder the lock file cannot be made, so the error is folder_locked rather than
    // write_failed.
    EXPECT_EQ(error_of(engine::add_card_codes("p1", "a")), StockError::folder_locked);
    EXPECT_EQ(error_of(engine::return_codes("p1", 1, {"a"})), StockError::folder_locked);
}

// ---------------------------------------------------------------------------------------------
// The card folder's lock

TEST_F(CardStockTest, LockFileLivesWhileTheLockIsHeldAndNests) {
    const std::string lock_file = engine::local_card_folder() + "key.lock";
    put(product_file("p1"), kProduct);
    {
        // Holding the lock creates key.lock. The calls inside take the same lock again, nested,
        // and leave the file in place, so only the outer lock's end removes it.
        engine::CardFolderLock outer;
        EXPECT_TRUE(outer.held());
        EXPECT_TRUE(platform::path_exists(lock_file));
        // The purchase holds the lock across read-sold -> issue -> write-sold.
        const int sold = engine::read_sold("p1");
        EXPECT_EQ(engine::read_codes("p1", sold + 1, 1), std::vector<std::string>{"bbb"});
        EXPECT_TRUE(engine::mark_codes_used("p1", sold + 1, 1));
        EXPECT_TRUE(engine::add_sold_count("p1", 1));
        EXPECT_TRUE(platform::path_exists(lock_file)) << "a nested lock leaves the file";
    }
    EXPECT_FALSE(platform::path_exists(lock_file));
    EXPECT_EQ(engine::read_sold("p1"), 2);

    // A lock on a folder that does not exist is not held.
    engine::CardFolderLock missing(run_ + "\\nowhere\\");
    EXPECT_FALSE(missing.held());
}

TEST_F(CardStockTest, AnotherInstallationsLockMakesAdditionsWait) {
    const std::string lock_file = engine::local_card_folder() + "key.lock";
    put(product_file("p1"), kProduct);
    // A lock file this process did not make stands in the way of the lock.
    put(lock_file, "held by another installation\r\n");

    std::atomic<bool> done{false};
    std::string report;
    std::thread adder([&] {
        report = add_report("p1", "new");
        done = true;
    });
    // After 300 ms the addition has still not finished, and the stock file is unchanged.
    std::this_thread::sleep_for(300ms);
    EXPECT_FALSE(done.load());
    EXPECT_EQ(bytes_of(product_file("p1")), kProduct);

    ASSERT_TRUE(platform::remove_file(lock_file));
    adder.join();
    // Once the foreign lock file is gone, the addition runs and removes its own lock file.
    EXPECT_EQ(report, "原有卡密：2\r\n添加卡密：1\r\n现有卡密：3\r\n已售卡密：1\r\n可售卡密；2");
    EXPECT_FALSE(platform::path_exists(lock_file));
}

TEST_F(CardStockTest, AStaleLockIsTakenOverAndAFreshOneIsNotRemoved) {
    const std::string folder = engine::local_card_folder();
    const std::string lock_file = folder + "key.lock";
    put(lock_file, "left by a holder that died\r\n");
    {
        // With a 100 ms limit, the existing file is treated as stale and taken over, and the lock
        // writes its own contents into it.
        engine::CardFolderLock lock(folder, 100ms);
        EXPECT_TRUE(lock.held());
        const std::string mine = bytes_of(lock_file);
        EXPECT_NE(mine, "left by a holder that died\r\n");
        // Someone broke this lock as stale and holds the folder now: leaving must not remove
        // their file.
        put(lock_file, "the new holder\r\n");
    }
    // When the lock ends, the file's contents are no longer its own, so it leaves the file in
    // place.
    EXPECT_EQ(bytes_of(lock_file), "the new holder\r\n");
}

TEST_F(CardStockTest, ConcurrentAdditionsLoseNothing) {
    put(product_file("p1"), "[p1]\r\n名称=卡\r\n价值=1\r\n数量=0\r\n已售=0\r\n");
    // Four threads each run 20 rounds of adding two codes and one sale. That is 160 codes and 80
    // sales in all.
    constexpr int kThreads = 4;
    constexpr int kRounds = 20;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t] {
            for (int r = 0; r < kRounds; ++r) {
                const std::string tag = std::to_string(t) + "-" + std::to_string(r);
                add_report("p1", "a" + tag + "<br/>b" + tag);
                engine::add_sold_count("p1", 1);
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    constexpr int kCodes = kThreads * kRounds * 2;
    EXPECT_EQ(engine::read_quantity("p1"), kCodes);
    EXPECT_EQ(engine::read_sold("p1"), kThreads * kRounds);
    const std::vector<std::string> codes = engine::read_codes("p1", 1, kCodes);
    const std::set<std::string> distinct(codes.begin(), codes.end());
    // 160 distinct, non-empty codes mean that no addition overwrote another's key number and none
    // was lost.
    EXPECT_EQ(distinct.size(), static_cast<std::size_t>(kCodes));
    EXPECT_EQ(distinct.count(""), 0u);
}

}  // namespace
