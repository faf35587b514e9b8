/*
 * Tests for the console's product storage: per-product key files written and read field by field,
 * the product list file rebuilt from them, deletion with renumbering, tier prices, imported codes
 * and the direct-issue entries in the lexicon files. A fixture gives each test a fresh temporary
 * data folder and a helper that writes a product's name, base price and introduction. Expected
 * file contents are spelled out byte for byte, with CRLF line ends and the "\换行\" token standing
 * for a line break inside a value. Some tests install a faulting file system to check what a
 * failed rewrite leaves behind.
 */
#include "console/product_files.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/ini_file.h"
#include "platform/files.h"
#include "platform/files_faults.h"
#include "tests/support/temp_folder.h"

namespace {

// Returns a file's raw bytes after clearing the INI cache, so a comparison sees what is on disk
// and later INI reads start from the disk too.
std::string file_bytes(const std::string& path) {
    ini::clear_cache();
    std::string bytes;
    platform::read_file(path, bytes);
    return bytes;
}

// Members are built in declaration order: run_ creates the temporary folder before folders_ calls
// prepare_data_folders on its path. rows_ receives the rows that refresh_product_list and
// delete_product fill.
class ProductFolder : public ::testing::Test {
  protected:
    // Writes the three fields one call at a time; an empty introduction is still written. An
    // ASSERT failure here returns from add only, and the test goes on.
    void add(int number, const std::string& name, const std::string& price,
             const std::string& introduction = "") {
        const std::string path = console::product_path(folders_, number);
        ASSERT_TRUE(console::write_key_file_value(path, console::kFieldName, name));
        ASSERT_TRUE(console::write_key_file_value(path, console::kFieldBasePrice, price));
        ASSERT_TRUE(console::write_key_file_value(path, console::kFieldIntroduction, introduction));
    }
    std::string list_bytes() { return file_bytes(console::product_list_path(folders_)); }

    test_support::TempFolder run_{"console_products"};
    console::DataFolders folders_ = console::prepare_data_folders(run_.path());
    std::vector<console::ProductRow> rows_;
};

// Traced: "a=[b]\r\nc\nd" is stored as "a=[b]\换行\c\换行\d" and read back as "a=[b]\r\nc\r\nd", so a
// lone "\n" comes back as CRLF.
TEST_F(ProductFolder, FieldsAreStoredWithTheLineBreakToken) {
    const std::string path = console::product_path(folders_, 1);
    ASSERT_TRUE(console::write_key_file_value(path, console::kFieldName, "月卡"));
    ASSERT_TRUE(console::write_key_file_value(path, console::kFieldBasePrice, "10"));
    ASSERT_TRUE(console::write_key_file_value(path, console::kFieldIntroduction, "a=[b]\r\nc\nd"));
    ASSERT_TRUE(
        console::write_key_file_value(path, console::kFieldTierList, "1件=10元\r\n5件=45元"));
    ASSERT_TRUE(console::write_tier_price(path, "5", "45"));
    // The base price "10" is not stored as a line under [属性]; it appears as tier "1=10" under
    // [折扣], next to tier "5=45".
    EXPECT_EQ(file_bytes(path),
              "[属性]\r\n名称=月卡\r\n介绍=a=[b]\\换行\\c\\换行\\d\r\n"
              "阶梯列表=1件=10元\\换行\\5件=45元\r\n[折扣]\r\n1=10\r\n5=45\r\n");
    EXPECT_EQ(console::read_key_file_value(path, console::kFieldIntroduction), "a=[b]\r\nc\r\nd");
    // Count and sold are never written here, yet both read back as "0".
    EXPECT_EQ(console::read_key_file_value(path, console::kFieldCount), "0");
    EXPECT_EQ(console::read_key_file_value(path, console::kFieldSold), "0");
    // Product 9 has no file, so its name reads back as "未命名"; a tier that is absent reads back as
    // "0".
    EXPECT_EQ(console::read_key_file_value(console::product_path(folders_, 9), console::kFieldName),
              "未命名");
    EXPECT_EQ(console::read_tier_price(path, "7"), "0");
    // A tier key holding "=" and a blank tier key are both refused.
    EXPECT_FALSE(console::write_tier_price(path, "a=b", "1"));
    EXPECT_FALSE(console::write_tier_price(path, " ", "1"));
}

// A lone GBK lead byte (one that does not pair with the byte after it) before a line break is
// stored right before "\换行\", whose backslash it would pair with if read byte pair by byte
// pair: it must come back as one byte with the line break after it. Lead bytes before the other
// metacharacters must come back unchanged too (before "\", "^", "|", "[", "]", "{" and "}" the
// lead byte pairs: those are double-byte characters).
TEST_F(ProductFolder, LoneLeadBytesSurviveAWriteAndARead) {
    // Each case's text is written, read back and compared with read, or with the text itself when
    // read is empty.
    struct Case {
        std::string text;
        std::string read;  // "" : the text itself
    };
    std::vector<Case> cases;
    // For every metacharacter, two cases: lead byte 0x81 before it in mid-text, and 0xFE before it
    // both before and after a CRLF.
    for (const char meta : std::string("\\^$.|?*+()[]{}/=")) {
        cases.push_back({std::string("a\x81") + meta + "b", ""});
        cases.push_back({std::string("\xFE") + meta + "\r\n\xFE" + meta, ""});
    }
    // The "a\x81\nb\xFE\r" case shows that a lone "\n" and a lone "\r" both come back as CRLF,
    // even right after a lone lead byte.
    cases.insert(cases.end(), {
                                  {"a\x81\r\nb", ""},
                                  {"\x81\r\n", ""},
                                  {"\r\n\x81", ""},
                                  {"a\x81\r\n\x81\r\n\r\nb", ""},
                                  {"月\x81\r\n卡", ""},
                                  {"\x81\x81\x81\r\n", ""},  // a pair, then a lone one
                                  {"a\x81\nb\xFE\r", "a\x81\r\nb\xFE\r\n"},
                                  // The double-byte character 81 5C, then 换行 and a break.
                                  {"\x81\\换行\r\n", ""},
                              });
    const std::string path = console::product_path(folders_, 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.text));
        const std::string expected = c.read.empty() ? c.text : c.read;
        // Each text is written to and read back from all three multi-line fields.
        for (const int field : {console::kFieldIntroduction, console::kFieldCodeIntroduction,
                                console::kFieldTierList}) {
            ASSERT_TRUE(console::write_key_file_value(path, field, c.text));
            EXPECT_EQ(console::read_key_file_value(path, field), expected) << field;
        }
    }
    // Checks the stored form: the lone lead byte stays directly in front of "\换行\".
    ASSERT_TRUE(console::write_key_file_value(path, console::kFieldIntroduction, "a\x81\r\nb"));
    EXPECT_NE(file_bytes(path).find("介绍=a\x81\\换行\\b\r\n"), std::string::npos);
}

// Prices the operator types (the base price and the tier prices) are typed money amounts above
// zero; anything else is refused and the file stays as it was.
TEST_F(ProductFolder, PricesAreTypedAmountsAboveZero) {
    // Tier 5 holds "45.50", so before also covers a stored two-decimal tier price.
    const std::string path = console::product_path(folders_, 1);
    ASSERT_TRUE(console::write_key_file_value(path, console::kFieldBasePrice, "10"));
    ASSERT_TRUE(console::write_tier_price(path, "5", "45.50"));
    const std::string before = file_bytes(path);
    // Each refused value is tried as the base price and as tier 5's price, and the file must stay
    // byte-identical after each refusal. The bounds shown: "100000000" and "0.01" are accepted,
    // while "100000000.01" and "12.345" are refused.
    for (const char* price : {"", "0", "0.00", "10元", "1,000", "12.345", "-1", " 10", "10.", "1e3",
                              "１０", "100000000.01"}) {
        const auto base = console::write_key_file_value(path, console::kFieldBasePrice, price);
        ASSERT_FALSE(base) << price;
        // A refusal has to report price_refused, not some other error.
        EXPECT_EQ(base.error(), console::ConsoleError::price_refused) << price;
        const auto tier = console::write_tier_price(path, "5", price);
        ASSERT_FALSE(tier) << price;
        EXPECT_EQ(tier.error(), console::ConsoleError::price_refused) << price;
        EXPECT_EQ(file_bytes(path), before) << price;
    }
    ASSERT_TRUE(console::write_key_file_value(path, console::kFieldBasePrice, "100000000"));
    ASSERT_TRUE(console::write_tier_price(path, "10", "0.01"));
    EXPECT_EQ(console::read_key_file_value(path, console::kFieldBasePrice), "100000000");
    EXPECT_EQ(console::read_tier_price(path, "10"), "0.01");
}

// Both "\" and "/" separate folders, so the dot in "a.b" is ignored; only the last extension is
// cut ("表.tar.gz" gives "表.tar"). Passing true keeps the extension. An extension includes its dot
// and is empty when there is none.
TEST_F(ProductFolder, FileStemAndExtension) {
    EXPECT_EQ(console::file_stem("C:\\a.b\\12.key"), "12");
    EXPECT_EQ(console::file_stem("C:\\a\\12.key", true), "12.key");
    EXPECT_EQ(console::file_stem("dir/表.tar.gz"), "表.tar");
    EXPECT_EQ(console::file_extension("C:\\a.b\\12.key"), ".key");
    EXPECT_EQ(console::file_extension("C:\\a.b\\noext"), "");
}

// With no products, the list file is still written, with an empty 列表1 and only the corner lines in
// 列表2; no [卡密] section appears.
TEST_F(ProductFolder, EmptyListIsTheBoxCornersOnly) {
    ASSERT_TRUE(console::refresh_product_list(folders_, rows_));
    EXPECT_TRUE(rows_.empty());
    EXPECT_EQ(list_bytes(), "[列表]\r\n列表1=\r\n列表2=┏━━━━━━━\\换行\\┗━━━━━━━\r\n");
}

// Products 2 and 3 get no introduction, so their entries show empty introduction lines. The name
// "a=b" appears as "a\d\b" inside both list texts.
TEST_F(ProductFolder, ListTextsAndNameIndexByteForByte) {
    add(1, "月卡", "10", "介绍一\r\n第二行");
    add(2, "a=b", "5.5");
    add(3, "月卡", "12");
    ASSERT_TRUE(console::refresh_product_list(folders_, rows_));
    ASSERT_EQ(rows_.size(), 3u);
    // rows_ keeps product order, so index 1 is product 2; its unwritten count reads as "0".
    EXPECT_EQ(rows_[1].name, "a=b");
    EXPECT_EQ(rows_[1].price, "5.5");
    EXPECT_EQ(rows_[1].count, "0");
    // The plain text gives each product "number:name", its price line, its introduction and a
    // dashed separator, each followed by the line-break token.
    const std::string plain =
        "1:月卡\\换行\\价格：10\\换行\\介绍一\\换行\\第二行\\换行\\----------\\换行\\"
        "2:a\\d\\b\\换行\\价格：5.5\\换行\\\\换行\\----------\\换行\\"
        "3:月卡\\换行\\价格：12\\换行\\\\换行\\----------\\换行\\";
    // The boxed text wraps the same entries between the corner lines, with "┣" before the name and
    // "┃" before each further line.
    const std::string boxed =
        "┏━━━━━━━\\换行\\"
        "┣ 1:月卡\\换行\\┃ 价格：10\\换行\\┃ 介绍：介绍一\\换行\\第二行\\换行\\┃ \\换行\\"
        "┣ 2:a\\d\\b\\换行\\┃ 价格：5.5\\换行\\┃ 介绍：\\换行\\┃ \\换行\\"
        "┣ 3:月卡\\换行\\┃ 价格：12\\换行\\┃ 介绍：\\换行\\┃ \\换行\\"
        "┗━━━━━━━";
    // "a=b" is no valid key: left out of [卡密]; the later 月卡 wins.
    EXPECT_EQ(list_bytes(),
              "[卡密]\r\n月卡=3\r\n[列表]\r\n列表1=" + plain + "\r\n列表2=" + boxed + "\r\n");
}

// The earlier section holds "[卡密]" inside a value, so only a real section header may match. The
// old keys are replaced and the section keeps its place between [其他] and [列表].
TEST_F(ProductFolder, RefreshReplacesTheNameSectionWhereItStands) {
    ASSERT_TRUE(platform::write_file_atomic(
        console::product_list_path(folders_),
        "[其他]\r\nx=[卡密]\r\n[卡密]\r\n旧=1\r\n旧2=2\r\n[列表]\r\n列表1=\r\n列表2=\r\n"));
    add(1, "新", "1");
    ASSERT_TRUE(console::refresh_product_list(folders_, rows_));
    EXPECT_EQ(list_bytes(),
              "[其他]\r\nx=[卡密]\r\n[卡密]\r\n新=1\r\n[列表]\r\n列表1=1:新\\换行\\价格：1\\换行\\"
              "\\换行\\----------\\换行\\"
              "\r\n列表2=┏━━━━━━━\\换行\\┣ 1:新\\换行\\┃ 价格：1\\换行\\┃ 介绍：\\换行\\┃ "
              "\\换行\\┗━━━━━━━\r\n");
}

// Names the INI engine refuses as keys are left out of [卡密] (and listed all the same); the
// others are mapped. A rewrite that fails leaves a whole mapping: the old one, or the new one
// when only the list texts' rewrite failed.
TEST_F(ProductFolder, RefusedNamesAreLeftOutAndAFailedRefreshKeepsAWholeMapping) {
    // The first refresh fixes the old mapping "月卡=1". Of the four names added next, only " 年卡 "
    // gets mapped, trimmed to "年卡=5"; the names starting with ";" or a control byte are left out.
    add(1, "月卡", "10");
    ASSERT_TRUE(console::refresh_product_list(folders_, rows_));
    const std::string old_list = list_bytes();
    add(2, ";注释卡", "5");
    add(3, "\x01\x02", "6");
    add(4, "\x1F[周卡", "7");
    add(5, " 年卡 ", "8");
    using Fault = platform::FaultyFiles::Fault;
    // failing_write names which write FaultyFiles fails: the first (the mapping) or the second
    // (the list texts), as the expected mappings show.
    const struct {
        const char* what;
        int failing_write;  // 0: none
        bool old_mapping;
    } cases[] = {
        {"the mapping's rewrite fails", 1, true},
        {"the list texts' rewrite fails", 2, false},
        {"nothing fails", 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case restores the old list file and clears the cache, so a previous case's result
        // cannot leak into the next one.
        ASSERT_TRUE(platform::write_file_atomic(console::product_list_path(folders_), old_list));
        ini::clear_cache();
        platform::FaultyFiles files;
        platform::FileSystem* previous = platform::install_file_system(&files);
        files.arm(c.failing_write == 0 ? Fault::none : Fault::write_fails, c.failing_write);
        const console::ConsoleResult refreshed = console::refresh_product_list(folders_, rows_);
        // The previous file system is put back before any ASSERT, so a failing assertion cannot
        // leave the faulting one installed.
        platform::install_file_system(previous);
        EXPECT_EQ(static_cast<bool>(refreshed), c.failing_write == 0);
        // All five rows are filled even when a write fails.
        ASSERT_EQ(rows_.size(), 5u);
        const std::string list = list_bytes();
        // The mapping is everything before [列表].
        const std::string mapping = list.substr(0, list.find("[列表]"));
        EXPECT_EQ(mapping,
                  c.old_mapping ? "[卡密]\r\n月卡=1\r\n" : "[卡密]\r\n月卡=1\r\n年卡=5\r\n");
        // In every case the old name still resolves through the INI engine.
        EXPECT_EQ(ini::read(console::product_list_path(folders_), "卡密", "月卡"), "1");
        if (c.failing_write == 0) {
            // Only checked on success: the refused name ";注释卡" is still listed.
            EXPECT_NE(list.find("2:;注释卡"), std::string::npos) << list;
        }
    }
}

// x.key and sub\y.KEY both count, but note.txt does not: one real product plus two stray files
// gives three rows. Number 3 has no file, so its row carries the defaults.
TEST_F(ProductFolder, StrayKeyFilesRaiseTheCount) {
    add(1, "甲", "1");
    ASSERT_TRUE(platform::write_file_atomic(folders_.product + "x.key", ""));
    ASSERT_TRUE(platform::make_directories(folders_.product + "sub"));
    ASSERT_TRUE(platform::write_file_atomic(folders_.product + "sub\\y.KEY", ""));
    ASSERT_TRUE(platform::write_file_atomic(folders_.product + "note.txt", ""));
    ASSERT_TRUE(console::refresh_product_list(folders_, rows_));
    ASSERT_EQ(rows_.size(), 3u);
    EXPECT_EQ(rows_[2].number, "3");
    EXPECT_EQ(rows_[2].name, "未命名");
    EXPECT_EQ(rows_[2].price, "0");
    EXPECT_EQ(rows_[2].count, "0");
}

// selected is the 1-based product to delete; 0 means none.
TEST_F(ProductFolder, DeleteRenumbersTheLaterProducts) {
    const struct {
        int selected;
        std::vector<std::string> names;
    } cases[] = {
        {2, {"一", "三"}},
        {3, {"一", "二"}},
        {1, {"二", "三"}},
        {0, {"一", "二", "三"}},
    };
    for (const auto& c : cases) {
        // Each case starts again from three products and no list file.
        for (int n = 1; n <= 4; ++n) {
            platform::remove_file(console::product_path(folders_, n));
        }
        platform::remove_file(console::product_list_path(folders_));
        add(1, "一", "1");
        add(2, "二", "2");
        add(3, "三", "3");
        // The third argument is the product count. Traced for selected 2: 3.key moves to 2.key,
        // 3.key is gone and the index becomes "一=1", "三=2".
        ASSERT_TRUE(console::delete_product(folders_, c.selected, 3, rows_));
        std::vector<std::string> names;
        for (const console::ProductRow& row : console::product_rows(folders_)) {
            names.push_back(row.name);
        }
        EXPECT_EQ(names, c.names) << c.selected;
        // 3.key remains only when nothing was deleted.
        EXPECT_EQ(platform::path_exists(console::product_path(folders_, 3)), c.selected == 0);
        if (c.selected == 0) {
            // Nothing selected: no file changed, the list not even rebuilt.
            EXPECT_FALSE(platform::path_exists(console::product_list_path(folders_)));
            continue;
        }
        EXPECT_EQ(rows_.size(), c.names.size());
        std::string index = "[卡密]\r\n";
        for (std::size_t i = 0; i < c.names.size(); ++i) {
            index += c.names[i] + "=" + std::to_string(i + 1) + "\r\n";
        }
        EXPECT_EQ(list_bytes().substr(0, index.size()), index) << c.selected;
    }
}

TEST_F(ProductFolder, DeleteNeverReplacesAFile) {
    add(1, "一", "1");
    add(2, "二", "2");
    add(3, "三", "3");
    // 1.key is a folder, so its removal fails: no later file may be moved over it.
    ASSERT_TRUE(platform::remove_file(console::product_path(folders_, 1)));
    ASSERT_TRUE(platform::make_directories(console::product_path(folders_, 1)));
    // The delete stops with remove_failed; 2.key and 3.key keep their own names, so nothing was
    // shifted down.
    const console::ConsoleResult result = console::delete_product(folders_, 1, 3, rows_);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), console::ConsoleError::remove_failed);
    EXPECT_EQ(console::read_key_file_value(console::product_path(folders_, 2), console::kFieldName),
              "二");
    EXPECT_EQ(console::read_key_file_value(console::product_path(folders_, 3), console::kFieldName),
              "三");
}

// A target that differs from an existing file only by letter case is refused as well, and so is a
// missing source; the successful rename leaves b untouched and a gone.
TEST(ExclusiveRename, NeverReplacesAnExistingFile) {
    test_support::TempFolder folder("console_rename");
    ASSERT_TRUE(platform::write_file_atomic(folder / "a", "A"));
    ASSERT_TRUE(platform::write_file_atomic(folder / "b", "B"));
    EXPECT_FALSE(platform::rename_file_exclusive(folder / "a", folder / "b"));
    EXPECT_FALSE(platform::rename_file_exclusive(folder / "a", folder / "B"));
    EXPECT_FALSE(platform::rename_file_exclusive(folder / "missing", folder / "c"));
    EXPECT_TRUE(platform::rename_file_exclusive(folder / "a", folder / "c"));
    EXPECT_EQ(file_bytes(folder / "b"), "B");
    EXPECT_EQ(file_bytes(folder / "c"), "A");
    EXPECT_FALSE(platform::path_exists(folder / "a"));
}

// Traced: the file order is 5, 1, 01, abc, and the items come out as 1, 5, 01, abc, so key "1"
// comes first and the rest keep file order. Each text is the key plus "件". "01" keeps its key but
// has quantity 1, and "abc" has quantity 0.
TEST_F(ProductFolder, TierItems) {
    const std::string path = console::product_path(folders_, 1);
    ASSERT_TRUE(platform::write_file_atomic(path, "[折扣]\r\n5=45\r\n1=10\r\n01=9\r\nabc=1\r\n"));
    const std::vector<console::TierItem> items = console::tier_items(path);
    ASSERT_EQ(items.size(), 4u);
    EXPECT_EQ(items[0].text, "1件");
    EXPECT_EQ(items[1].text, "5件");
    EXPECT_EQ(items[1].quantity, 5);
    EXPECT_EQ(items[2].text, "01件");
    EXPECT_EQ(items[2].quantity, 1);
    EXPECT_EQ(items[2].key, "01");
    EXPECT_EQ(items[3].quantity, 0);

    // The base price is no tier to delete; "01" is a tier of its own.
    EXPECT_FALSE(console::delete_tier_price(path, "1"));
    EXPECT_FALSE(console::delete_tier_price(path, " 1 "));
    ASSERT_TRUE(console::delete_tier_price(path, "01"));
    ASSERT_TRUE(console::delete_tier_price(path, "5"));
    // Only "1" and "abc" are left, in their original order.
    EXPECT_EQ(file_bytes(path), "[折扣]\r\n1=10\r\nabc=1\r\n");
}

// Accepted are plain digits with no leading zero, from 2 up to 999999999; "1000000000", signs,
// decimals, spaces, suffixes and a full-width digit are refused.
TEST(TierQuantity, WholeNumbersFromTwo) {
    for (const char* good : {"2", "5", "10", "999999999"}) {
        EXPECT_TRUE(console::is_tier_quantity(good)) << good;
    }
    for (const char* bad :
         {"", "1", "0", "01", "05", "-5", "+5", "5.0", " 5", "5件", "abc", "1000000000", "５"}) {
        EXPECT_FALSE(console::is_tier_quantity(bad)) << bad;
    }
}

// Codes are read for keys 1 to 数量: the missing key 2 gives "", key 4 lies past the count and is
// dropped, and "x=1" keeps everything after the first "=".
TEST_F(ProductFolder, CodesAreReadOneToTheCount) {
    const std::string path = console::product_path(folders_, 1);
    ASSERT_TRUE(platform::write_file_atomic(
        path, "[属性]\r\n数量=3\r\n[卡密]\r\n1=x=1\r\n3=z\r\n4=beyond\r\n"));
    EXPECT_EQ(console::read_codes(path), (std::vector<std::string>{"x=1", "", "z"}));
    // A count that is not a number, or a product with no file, gives no codes.
    ASSERT_TRUE(platform::write_file_atomic(path, "[属性]\r\n数量=abc\r\n[卡密]\r\n1=x\r\n"));
    EXPECT_TRUE(console::read_codes(path).empty());
    EXPECT_TRUE(console::read_codes(console::product_path(folders_, 9)).empty());
}

// The direct-issue entry belongs to one product: another product's entry under the same keyword
// is neither shown as its own nor removed by it.
TEST_F(ProductFolder, DirectIssueEntryIsTheProductsOwn) {
    // Setting price "10" for product 4 writes "转账10元=$卡密4". has_direct_issue matches only that
    // price with that product.
    const std::string exact = console::exact_lexicon_path(folders_);
    ASSERT_TRUE(platform::write_file_atomic(exact, "[词库]\r\n"));
    ASSERT_TRUE(console::set_direct_issue(folders_, "10", 4, true));
    EXPECT_EQ(file_bytes(exact), "[词库]\r\n转账10元=$卡密4\r\n");
    EXPECT_TRUE(console::has_direct_issue(folders_, "10", 4));
    EXPECT_FALSE(console::has_direct_issue(folders_, "10", 3));
    EXPECT_FALSE(console::has_direct_issue(folders_, "12", 4));
    // Clearing for product 3 leaves product 4's entry in place.
    ASSERT_TRUE(console::set_direct_issue(folders_, "10", 3, false));
    EXPECT_EQ(file_bytes(exact), "[词库]\r\n转账10元=$卡密4\r\n");
    // Nor is it overwritten by another product, or over any other reply under the keyword.
    const console::ConsoleResult taken = console::set_direct_issue(folders_, "10", 3, true);
    ASSERT_FALSE(taken);
    EXPECT_EQ(taken.error(), console::ConsoleError::keyword_taken);
    // direct_issue_taken is true only for a product that does not own the entry.
    EXPECT_TRUE(console::direct_issue_taken(folders_, "10", 3));
    EXPECT_FALSE(console::direct_issue_taken(folders_, "10", 4));
    // An ordinary reply under "转账20元" also blocks the direct-issue entry; it is deleted again
    // afterwards.
    ASSERT_TRUE(console::write_lexicon_entry(folders_, "转账20元", "谢谢", false));
    EXPECT_FALSE(console::set_direct_issue(folders_, "20", 4, true));
    EXPECT_EQ(file_bytes(exact), "[词库]\r\n转账10元=$卡密4\r\n转账20元=谢谢\r\n");
    ASSERT_TRUE(console::delete_lexicon_entry(folders_, "转账20元"));
    // A price that is no price names no entry.
    EXPECT_FALSE(console::set_direct_issue(folders_, "0", 4, true));
    EXPECT_FALSE(console::set_direct_issue(folders_, "", 4, true));
    // Product 4's entry is planted in the fuzzy lexicon too; clearing it removes it from both
    // files.
    ASSERT_TRUE(platform::write_file_atomic(console::fuzzy_lexicon_path(folders_),
                                            "[词库]\r\n转账10元=$卡密4\r\n"));
    ASSERT_TRUE(console::set_direct_issue(folders_, "10", 4, false));
    EXPECT_EQ(file_bytes(exact), "[词库]\r\n");
    EXPECT_EQ(file_bytes(console::fuzzy_lexicon_path(folders_)), "[词库]\r\n");
}

TEST_F(ProductFolder, BasePriceChangeMovesTheDirectIssueEntry) {
    const std::string exact = console::exact_lexicon_path(folders_);
    ASSERT_TRUE(platform::write_file_atomic(exact, "[词库]\r\n菜单=m\r\n"));
    add(4, "月卡", "10");
    ASSERT_TRUE(console::set_direct_issue(folders_, "10", 4, true));
    const std::string path = console::product_path(folders_, 4);
    // A further tier leaves the entry alone.
    ASSERT_TRUE(console::write_product_price(folders_, 4, "5", "45"));
    EXPECT_EQ(file_bytes(exact), "[词库]\r\n菜单=m\r\n转账10元=$卡密4\r\n");
    ASSERT_TRUE(console::write_product_price(folders_, 4, "1", "12.5"));
    EXPECT_EQ(console::read_tier_price(path, "1"), "12.5");
    EXPECT_EQ(file_bytes(exact), "[词库]\r\n菜单=m\r\n转账12.5元=$卡密4\r\n");
    // A refused price changes neither file.
    const std::string before = file_bytes(path);
    // "12.555" has three decimals and is refused.
    EXPECT_FALSE(console::write_product_price(folders_, 4, "1", "12.555"));
    EXPECT_EQ(file_bytes(path), before);
    EXPECT_EQ(file_bytes(exact), "[词库]\r\n菜单=m\r\n转账12.5元=$卡密4\r\n");
    // Without an entry of its own nothing moves (another product's entry stays).
    add(2, "周卡", "12.5");
    // Product 2 owns no entry, so "转账12.5元" still belongs to product 4.
    ASSERT_TRUE(console::write_product_price(folders_, 2, "1", "20"));
    EXPECT_EQ(file_bytes(exact), "[词库]\r\n菜单=m\r\n转账12.5元=$卡密4\r\n");
    // A new price whose keyword holds another entry: that entry stays, the product's goes, the
    // price is written.
    ASSERT_TRUE(console::set_direct_issue(folders_, "20", 2, true));
    // The price is still written and reported as keyword_taken; product 2's "转账20元" entry stays
    // and product 4's entry is removed.
    const console::ConsoleResult moved = console::write_product_price(folders_, 4, "1", "20");
    ASSERT_FALSE(moved);
    EXPECT_EQ(moved.error(), console::ConsoleError::keyword_taken);
    EXPECT_EQ(console::read_tier_price(path, "1"), "20");
    EXPECT_EQ(file_bytes(exact), "[词库]\r\n菜单=m\r\n转账20元=$卡密2\r\n");
}

// Another process added a product after the list was read: the new product takes the next free
// number and the other file stays as it was.
TEST_F(ProductFolder, ClaimingANewProductNeverTakesAnExistingFile) {
    add(1, "a", "1");
    add(2, "b", "2");
    // The claim creates the new product's file empty.
    EXPECT_EQ(console::claim_product_number(folders_), 3);
    EXPECT_EQ(file_bytes(console::product_path(folders_, 3)), "");
    // 4.key exists while only three files are found (a gap at 3 after a rename elsewhere).
    ASSERT_TRUE(platform::remove_file(console::product_path(folders_, 3)));
    ASSERT_TRUE(
        platform::write_file_atomic(console::product_path(folders_, 4), "[属性]\r\n名称=x\r\n"));
    // Three files are found (1, 2, 4), yet 4.key exists, so the claim gives 5 and leaves 4.key
    // unchanged.
    EXPECT_EQ(console::claim_product_number(folders_), 5);
    EXPECT_EQ(file_bytes(console::product_path(folders_, 4)), "[属性]\r\n名称=x\r\n");
}

TEST_F(ProductFolder, SaveWritesTheFieldsAndTierTextsInOneRewrite) {
    const std::string path = console::product_path(folders_, 4);
    console::ProductSave save;
    save.name = "月卡";
    save.price = "10";
    // TierItem takes text, quantity and key, in that order.
    save.tiers = {{"1件", 1, "1"}};
    // With price_key left unset, the price goes to tier "1". The empty introduction fields are
    // written too, and 阶梯价格 lists the keys with a trailing "|".
    ASSERT_TRUE(console::save_product_fields(folders_, 4, save));
    EXPECT_EQ(file_bytes(path),
              "[属性]\r\n名称=月卡\r\n介绍=\r\n卡密介绍=\r\n阶梯价格=1|\r\n阶梯列表=1件=10元\r\n"
              "[折扣]\r\n1=10\r\n");

    // The price box edits tier 5: the base price stays; the list shows the new tier price.
    ASSERT_TRUE(console::write_tier_price(path, "5", "45"));
    // The tiers are read back from the file, so the saved texts include tier 5.
    save.tiers = console::tier_items(path);
    // The price box now writes tier 5: "40" replaces "45", and tier 1 keeps "10".
    save.price_key = "5";
    save.price = "40";
    save.introduction = "a\r\nb";
    ASSERT_TRUE(console::save_product_fields(folders_, 4, save));
    EXPECT_EQ(file_bytes(path),
              "[属性]\r\n名称=月卡\r\n介绍=a\\换行\\b\r\n卡密介绍=\r\n阶梯价格=1|5|\r\n"
              "阶梯列表=1件=10元\\换行\\5件=40元\r\n[折扣]\r\n1=10\r\n5=40\r\n");

    // Refused: nothing is written.
    const std::string before = file_bytes(path);
    struct Refused {
        const char* name;
        const char* price;
        console::ConsoleError error;
    };
    // Each refused save has to report its own error: "=", a blank name or a leading "[" in the
    // name, and more than two decimals or zero in the price.
    for (const Refused& r : {Refused{"a=b", "10", console::ConsoleError::key_equals},
                             Refused{" ", "10", console::ConsoleError::key_empty},
                             Refused{"[x", "10", console::ConsoleError::key_bracket},
                             Refused{"月卡", "10.001", console::ConsoleError::price_refused},
                             Refused{"月卡", "0", console::ConsoleError::price_refused}}) {
        save.name = r.name;
        save.price = r.price;
        const console::ConsoleResult saved = console::save_product_fields(folders_, 4, save);
        ASSERT_FALSE(saved) << r.name << " " << r.price;
        EXPECT_EQ(saved.error(), r.error) << r.name << " " << r.price;
    }
    // No refused save touched the file.
    EXPECT_EQ(file_bytes(path), before);

    // An empty price box writes no price; the tier texts show the stored ones.
    save.name = "月卡";
    save.price = "";
    ASSERT_TRUE(console::save_product_fields(folders_, 4, save));
    // Tier 5 still reads "40", so the empty price box wrote no price.
    EXPECT_EQ(console::read_tier_price(path, "5"), "40");
}

// Saving a new base price moves the entry, as write_product_price does: "转账10元" becomes "转账11元".
TEST_F(ProductFolder, SavedBasePriceMovesTheDirectIssueEntry) {
    const std::string exact = console::exact_lexicon_path(folders_);
    ASSERT_TRUE(platform::write_file_atomic(exact, "[词库]\r\n"));
    add(1, "月卡", "10");
    ASSERT_TRUE(console::set_direct_issue(folders_, "10", 1, true));
    console::ProductSave save;
    save.name = "月卡";
    save.price = "11";
    save.tiers = {{"1件", 1, "1"}};
    ASSERT_TRUE(console::save_product_fields(folders_, 1, save));
    EXPECT_EQ(file_bytes(exact), "[词库]\r\n转账11元=$卡密1\r\n");
}

TEST_F(ProductFolder, ImportAppendsCodesAfterTheCount) {
    const std::string path = console::product_path(folders_, 1);
    ASSERT_TRUE(
        platform::write_file_atomic(path, "[属性]\r\n数量=3\r\n[卡密]\r\n1=x\r\n2=y\r\n3=z\r\n"));
    long long count = 0;
    // Traced: the blank line is skipped, and CRLF, "\n" and "\r" each end a code. "C=1" is kept
    // whole, so the four codes become keys 4 to 7, and both count and 数量 end at 7.
    ASSERT_TRUE(console::import_codes(path, "A\r\n\r\nB\nC=1\rD", count));
    EXPECT_EQ(count, 7);
    EXPECT_EQ(file_bytes(path),
              "[属性]\r\n数量=7\r\n[卡密]\r\n1=x\r\n2=y\r\n3=z\r\n4=A\r\n5=B\r\n6=C=1\r\n7=D\r\n");
}

}  // namespace
