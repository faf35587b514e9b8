// The product table and the product lists: rows and lists after a reload, the two list switches,
// missing files, the lookups over the table, the list a chat is shown, and lowering a listed
// stock figure after a sale (a product's line matched only at the start of a line, lists read
// whole).
#include "plugin/engine/stores/products.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "common/gbk_text.h"
#include "common/ini_file.h"
#include "platform/files.h"
#include "plugin/engine/core/data_paths.h"
#include "plugin/engine/stores/accounts.h"
#include "plugin/engine/stores/agent_levels.h"
#include "plugin/engine/stores/settings_store.h"
#include "tests/support/shop_fixture.h"

namespace {

const std::string kMark = "\xAC\xF3";  // the level-price line's emoji placeholder

// A fresh run directory with the six folders and the default levels; the card folder is the
// local one; both list switches on.
class ProductsTest : public test_support::ShopTest {
  protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(ShopTest::SetUp());
        put(engine::levels_ini(), engine::default_levels_ini());
        switches(true, true);
    }

    static void switches(bool level_prices, bool stock) {
        setting(engine::setting_key::kShowLevelPrices, level_prices ? "真" : "假");
        setting(engine::setting_key::kShowStock, stock ? "真" : "假");
    }
    // key.ini listing the files in order.
    static void list_files(const std::vector<std::string>& files) { put_key_list(files); }
    // A product with the codes "code1".."code<quantity>" and a [vip] section holding `vip`.
    static void product(const std::string& file, const std::string& name, const std::string& price,
                        int quantity, int sold, const std::string& vip = {},
                        const std::string& head = "空", const std::string& tail = "空") {
        put_product({.file = file,
                     .name = name,
                     .price = price,
                     .codes = test_support::numbered_codes("code", quantity),
                     .sold = sold,
                     .head = head,
                     .tail = tail,
                     .vip = vip});
    }
    static std::string level_list(int level) {
        return engine::read_level_value(std::to_string(level), "商品", "<none>");
    }
};

TEST_F(ProductsTest, ReloadBuildsRowsAndOneListPerLevel) {
    product("p1", "A", "10", 5, 2, "1=10\r\n2=9\r\n", "空", "第一行[\\n]第二行");
    product("p2", "B", "20.5", 3, 0);  // no "vip" key: every level pays 价值
    list_files({"p1", "p2"});
    engine::reload_products();

    const auto rows = engine::product_table().get();
    ASSERT_EQ(rows->size(), 2u);
    const engine::ProductRecord& a = (*rows)[0];
    EXPECT_EQ(a.number, "1");
    EXPECT_EQ(a.file_name, "p1");
    EXPECT_EQ(a.name, "A");
    EXPECT_EQ(a.price, "10");
    EXPECT_EQ(a.quantity, 5);
    EXPECT_EQ(a.sold, 2);
    EXPECT_EQ(a.head, "空");
    EXPECT_EQ(a.tail, "第一行\r\n第二行");
    EXPECT_EQ(a.level_prices, kMark + " vip1 购价 10\r\n" + kMark + " vip2 购价 9\r\n" + kMark +
                                  " vip3 购价 10\r\n" + kMark + " vip4 购价 10\r\n" + kMark +
                                  " vip5 购价 10\r\n" + kMark + " vip6 购价 10\r\n");
    EXPECT_EQ((*rows)[1].number, "2");
    EXPECT_TRUE(gbk::starts_with((*rows)[1].level_prices, kMark + " vip1 购价 20.5\r\n"));

    EXPECT_EQ(level_list(1), "1： A  10元   3张\r\n2： B  20.5元   3张\r\n");
    EXPECT_EQ(level_list(2), "1： A  9元   3张\r\n2： B  20.5元   3张\r\n");
    EXPECT_EQ(level_list(6), "1： A  10元   3张\r\n2： B  20.5元   3张\r\n");
    EXPECT_EQ(engine::read_setting("商品列表"),
              "1： A  10元   3张\\换行\\2： B  20.5元   3张\\换行\\");
}

// A reload reads again only the files that changed since the last one: a change written through
// the engine (the same size, within the same clock tick), one made on the disk by another
// installation sharing the card folder, and a new level are each seen at the next reload.
TEST_F(ProductsTest, ReloadSeesEveryChangeOfAProductFile) {
    product("p1", "A", "10", 5, 2, "1=10\r\n");
    product("p2", "B", "20", 3, 0);
    list_files({"p1", "p2"});
    engine::reload_products();
    engine::reload_products();  // unchanged: the same table
    EXPECT_EQ(level_list(1), "1： A  10元   3张\r\n2： B  20元   3张\r\n");

    const std::string p1 = engine::card_folder() + "p1.ini";
    ASSERT_TRUE(ini::write(p1, "p1", "已售", "3").ok());
    engine::reload_products();
    EXPECT_EQ((*engine::product_table().get())[0].sold, 3);
    EXPECT_EQ(level_list(1), "1： A  10元   2张\r\n2： B  20元   3张\r\n");

    // Behind the engine's back, as another installation writes (the card folder is looked at on
    // every reload).
    product("p2", "BB", "20", 3, 1);
    engine::reload_products();
    EXPECT_EQ((*engine::product_table().get())[1].name, "BB");
    EXPECT_EQ(level_list(1), "1： A  10元   2张\r\n2： BB  20元   2张\r\n");

    ASSERT_TRUE(ini::write(engine::levels_ini(), "7", "等级", "vip7").ok());
    ASSERT_TRUE(ini::write(p1, "vip", "7", "8").ok());
    engine::reload_products();
    EXPECT_EQ(level_list(7), "1： A  8元   2张\r\n2： BB  20元   2张\r\n");
}

TEST_F(ProductsTest, SwitchesChangeLevelPricesAndStockFigures) {
    product("p1", "A", "10", 5, 2, "2=9\r\n");
    list_files({"p1"});

    switches(false, false);
    engine::reload_products();
    EXPECT_EQ((*engine::product_table().get())[0].level_prices, "");
    EXPECT_EQ(level_list(1), "1： A  10元\r\n");
    EXPECT_EQ(level_list(2), "1： A  9元\r\n");

    switches(true, false);
    engine::reload_products();
    EXPECT_NE((*engine::product_table().get())[0].level_prices, "");
    EXPECT_EQ(level_list(2), "1： A  9元\r\n");
}

TEST_F(ProductsTest, MissingFilesGiveEmptyRowsAndLists) {
    // A stale list from before is replaced by the empty text everywhere (a level that had none
    // keeps none: the two read alike).
    ASSERT_TRUE(engine::write_level_value("3", "商品", "1： old  1元\r\n"));
    engine::reload_products();
    EXPECT_TRUE(engine::product_table().get()->empty());
    for (int level = 1; level <= 6; ++level) {
        EXPECT_EQ(engine::read_level_value(std::to_string(level), "商品"), "") << level;
    }
    EXPECT_EQ(engine::read_setting("商品列表", "<none>"), "");

    // A listed file that is missing has no price: it is neither listed nor sold, and the
    // products after it keep their numbers.
    product("p2", "B", "7", 1, 0);
    list_files({"gone", "p2"});
    engine::reload_products();
    const auto rows = engine::product_table().get();
    ASSERT_EQ(rows->size(), 1u);
    EXPECT_EQ((*rows)[0].file_name, "p2");
    EXPECT_EQ((*rows)[0].number, "2");
    EXPECT_EQ(level_list(1), "2： B  7元   1张\r\n");
    EXPECT_EQ(engine::product_exists("1"), "");
    EXPECT_EQ(engine::product_exists("2"), "p2");
}

TEST_F(ProductsTest, AStockWhosePriceIsNoAmountIsNeitherListedNorSold) {
    // An older shop's prices: only money amounts are sold; every stock keeps its number.
    const struct {
        const char* price;
        bool listed;
    } cases[] = {{"10元", false},   {"abc", false},       {"", false}, {"-3", false},
                 {"10.505", false}, {"200000000", false}, {"0", true}, {"9.5", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.price);
        product("p1", "甲", c.price, 3, 0);
        product("p2", "乙", "7", 1, 0);
        list_files({"p1", "p2"});
        engine::reload_products();
        EXPECT_EQ(engine::product_exists("1") == "p1", c.listed);
        EXPECT_EQ(engine::find_product_number("甲"), c.listed ? "1" : "0");
        EXPECT_EQ(engine::product_exists("2"), "p2");
        const std::string second = "2： 乙  7元   1张\r\n";
        EXPECT_EQ(level_list(1),
                  c.listed ? "1： 甲  " + std::string(c.price) + "元   3张\r\n" + second : second);
    }
}

TEST_F(ProductsTest, LookupsOverTheTable) {
    product("p1", "", "1", 0, 0);  // a product without a name
    product("p2", "月卡", "10", 1, 0);
    product("p3", "月卡", "12", 1, 0);
    product("p4", "Month", "12", 1, 0);
    list_files({"p1", "p2", "p3", "p4"});
    engine::reload_products();

    const struct {
        const char* name;
        const char* number;
    } names[] = {
        {"月卡", "2"},   // two products share it: the first
        {"Month", "4"},  //
        {"month", "0"},  // exact match only
        {"月卡 ", "0"},  //
        {"周卡", "0"},   // nobody's
        {"", "0"},       // the empty name never names a product, not even a nameless one
    };
    for (const auto& c : names) {
        EXPECT_EQ(engine::find_product_number(c.name), c.number) << c.name;
    }

    const struct {
        const char* number;
        const char* file;
    } numbers[] = {{"1", "p1"}, {"4", "p4"}, {"5", ""}, {"01", ""}, {" 1", ""}, {"", ""}};
    for (const auto& c : numbers) {
        EXPECT_EQ(engine::product_exists(c.number), c.file) << c.number;
    }
}

TEST_F(ProductsTest, ListShownToAChat) {
    // No 商品列表 yet: an unbound contact sees "空".
    EXPECT_EQ(engine::product_list_for_user(""), "空");

    product("p1", "A", "10", 5, 2, "2=9\r\n");
    list_files({"p1"});
    engine::reload_products();
    EXPECT_EQ(engine::product_list_for_user(""), "1： A  10元   3张\r\n");

    ASSERT_TRUE(engine::create_user("nick", "vipuser", "2", "0", "0", "无"));
    EXPECT_EQ(engine::product_list_for_user("vipuser"), "1： A  9元   3张\r\n");
    // An account without a record is at level 1.
    EXPECT_EQ(engine::product_list_for_user("nobody"), "1： A  10元   3张\r\n");
}

TEST_F(ProductsTest, LoweringAStockFigureInAList) {
    const std::string list =
        "1： 月卡  10元   5张\r\n"
        "2： 季卡  30元   7张\r\n"
        "3： 年卡  100元   10张\r\n"
        "11： 周卡  3元   4张\r\n";
    const struct {
        std::string list;
        std::string number;
        std::int64_t quantity;
        std::string expected;  // empty: unchanged
    } cases[] = {
        {list, "3", 2,
         "1： 月卡  10元   5张\r\n2： 季卡  30元   7张\r\n3： 年卡  100元   8张\r\n"
         "11： 周卡  3元   4张\r\n"},
        // "1： " is not the start of "11： ", and 11's own line is found.
        {list, "11", 1,
         "1： 月卡  10元   5张\r\n2： 季卡  30元   7张\r\n3： 年卡  100元   10张\r\n"
         "11： 周卡  3元   3张\r\n"},
        // The figure may go below zero.
        {"1： A  1元   1张\r\n", "1", 3, "1： A  1元   -2张\r\n"},
        // A name holding "张", "： ", "元   " and a run of three blanks.
        {"1： 张三   2： 元   9张  5元   6张\r\n2： B  1元   1张\r\n", "1", 1,
         "1： 张三   2： 元   9张  5元   5张\r\n2： B  1元   1张\r\n"},
        // Product 2's line is missing: "2： " inside product 1's name is not a line start.
        {"1： 买2： 送  5元   6张\r\n3： C  1元   1张\r\n", "2", 1, ""},
        // A list without stock figures, the empty list, the empty number.
        {"1： A  10元\r\n", "1", 1, ""},
        {"", "1", 1, ""},
        {list, "", 1, ""},
        // The last line without its line break.
        {"1： A  1元   12张", "1", 2, "1： A  1元   10张"},
    };
    for (const auto& c : cases) {
        bool changed = true;
        const std::string out = engine::lower_stock_in_list(c.list, c.number, c.quantity, &changed);
        if (c.expected.empty()) {
            EXPECT_FALSE(changed) << c.list;
            EXPECT_EQ(out, c.list);
        } else {
            EXPECT_TRUE(changed) << c.list;
            EXPECT_EQ(out, c.expected);
        }
    }
}

TEST_F(ProductsTest, SaleLowersTheFigureInEveryLevel) {
    product("p1", "A", "10", 5, 0);
    product("p2", "B", "10", 5, 0);
    product("p3", "C", "10", 10, 0, "4=8\r\n");
    list_files({"p1", "p2", "p3"});
    engine::reload_products();

    for (int level = 1; level <= 6; ++level) {
        const std::string before = level_list(level);
        std::string list;
        ASSERT_TRUE(engine::lower_listed_stock("3", 2, std::to_string(level), list));
        const std::string expected = gbk::replace_all(before, "元   10张", "元   8张");
        EXPECT_EQ(list, expected);
        EXPECT_EQ(level_list(level), expected);
    }

    // A level without a list: nothing found, nothing written.
    std::string list = "x";
    EXPECT_FALSE(engine::lower_listed_stock("1", 1, "9", list));
    EXPECT_EQ(list, "");
    EXPECT_EQ(engine::read_level_value("9", "商品", "<none>"), "<none>");
}

TEST_F(ProductsTest, LongListIsReadWholeWhenAFigureIsLowered) {
    // 400 lines, far beyond the 10,239 bytes of one INI read.
    std::string list;
    for (int j = 1; j <= 400; ++j) {
        list += std::to_string(j) + "： 商品名称" + std::to_string(j) + "  10元   50张\r\n";
    }
    ASSERT_GT(list.size(), ini::kMaxValueBytes + 2000);
    ASSERT_TRUE(engine::write_level_value("1", "商品", list));

    std::string after;
    ASSERT_TRUE(engine::lower_listed_stock("399", 5, "1", after));
    const std::string expected =
        gbk::replace_all(list, "399： 商品名称399  10元   50张", "399： 商品名称399  10元   45张");
    EXPECT_EQ(after, expected);
    const std::string stored = ini::read_whole(engine::levels_ini(), "1", "商品");
    EXPECT_EQ(gbk::replace_all(stored, "\\换行\\", "\r\n"), expected);
}

}  // namespace
