// The settings window's stock edits: a new stock's id, the stock list (incomplete stocks dropped,
// their codes kept), the editor's save (a table of cases), codes added, imported, changed and
// deleted, the agent-level prices; then every edit on the fault-injecting file layer with each
// fault at each of its writes: the files hold either the old state or the new one (never a mix),
// an edit reported done is on the disk, and the codes stay whole (no code twice, the sold ones
// still marked, the unsold ones sellable).
#include "plugin/engine/stores/stock_edits.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "common/gbk_text.h"
#include "common/ini_file.h"
#include "common/ini_helpers.h"
#include "platform/files.h"
#include "platform/files_faults.h"
#include "plugin/engine/core/data_paths.h"
#include "plugin/engine/stores/agent_levels.h"
#include "plugin/engine/stores/lexicons.h"
#include "plugin/engine/stores/products.h"
#include "plugin/engine/stores/settings_store.h"
#include "tests/support/fault_sweep.h"
#include "tests/support/faulty_shop.h"
#include "tests/support/shop_fixture.h"

namespace {

using Fault = platform::FaultyFiles::Fault;
using test_support::ProductFile;

// Every test starts from the same two-stock shop with the clock fixed at one second. The ids that
// create_stock makes come from that second, so they can be predicted: 2026-03-04 05:06:07 gives
// 20260304050607.
class StockEditsTest : public test_support::ShopTest {
  protected:
    void SetUp() override {
        // A fatal failure in the base setup returns here, so no shop is written into a folder that
        // was not prepared.
        ASSERT_NO_FATAL_FAILURE(ShopTest::SetUp());
        // The clock is set before anything is written or loaded, so every id and stamp made after
        // this point comes from this fixed second.
        set_clock(test_support::at(2026, 3, 4, 5, 6, 7));
        write_shop();
        // The files are written first and loaded second, so the engine's settings and product
        // table always match the bytes on disk.
        load_shop();
    }

    // 甲卡 p1 at 10 (five codes, two of them sold, level 1 at 9) and 乙卡 p2 at 20 (three codes);
    // levels 铜牌 x1, 银牌 x0.95, 金牌 x0.85.
    void write_shop() {
        // All settings are written out in full, so load_settings never has to fall back on a
        // default for any of them.
        put(engine::config_ini(),
            "[设置]\r\n卡密不足=0\r\n显示库存=真\r\n分条发卡=假\r\n启用敏感词=假\r\n"
            "商品显示代理=假\r\n提示无法购买=真\r\n转账通知=假\r\n");
        // The second field of each level is given against a price of 10, which yields the factors
        // above. The level prices test uses these: a price of 20 gives 20, 19 and 17.
        put(engine::levels_ini(),
            test_support::levels_text(
                {{"铜牌", "10", "0"}, {"银牌", "9.5", "100"}, {"金牌", "8.5", "500"}}));
        // p1's first two codes are sold and carry the used mark. Its stored level-1 price of 9 is
        // the value the filling test expects to keep.
        put_product({.file = "p1",
                     .name = "甲卡",
                     .price = "10",
                     .codes = test_support::numbered_codes("p1-", 5),
                     .sold = 2,
                     .vip = "1=9\r\n",
                     .mark_sold = true});
        // p2 has no sold codes and no vip section, so it only checks list order and positions.
        put_product({.file = "p2",
                     .name = "乙卡",
                     .price = "20",
                     .codes = test_support::numbered_codes("p2-", 3)});
        // list_stocks returns stocks in this order, and a code's number in the lexicon is its
        // position here.
        put_key_list({"p1", "p2"});
    }

    static void load_shop() {
        // The engine's state is reset before every load, so records and caches from an earlier
        // case of a table never carry over.
        ASSERT_TRUE(test_support::reset_engine_state());
        engine::load_settings();
        engine::reload_products();
    }

    static std::string stock_file(const std::string& file) {
        // No check is made on the id here, so the refused names such as "..\\p1" are turned down
        // by the engine's own checks alone.
        return engine::card_folder() + file + ".ini";
    }
    static std::string value(const std::string& file, const std::string& section,
                             const std::string& key) {
        // Clearing the cache makes the read come from the bytes the engine wrote, not from an
        // earlier cached value.
        ini::clear_cache();
        return ini::read(stock_file(file), section, key, "<none>");
    }
    static std::vector<std::string> key_list() {
        // Keys are read in file order, so tests can compare the list's order as well as its
        // members.
        ini::clear_cache();
        std::vector<std::string> keys;
        ini::read_section_keys(engine::key_ini(), "列表", keys);
        return keys;
    }
    // The product the chat sells under the name, as the table holds it now.
    static std::optional<engine::ProductRecord> sold_as(const std::string& name) {
        // The loop reads the table snapshot that is published now. The first record with the name
        // wins, and no match gives nullopt.
        for (const engine::ProductRecord& record : *engine::product_table().get()) {
            if (record.name == name) {
                return record;
            }
        }
        return std::nullopt;
    }
    // These are the same name and price the fixture writes for p1; add_stock_codes takes them as
    // the stock's header.
    static engine::StockHeader header_of_p1() { return {"甲卡", "10", "空", "空"}; }
};

// ---------------------------------------------------------------------------------------------
// A new stock and the list

TEST_F(StockEditsTest, ANewStockGetsAFreshIdListedInKeyIni) {
    // A file already holds the third second's name, so the third id must skip to the next free
    // second.
    put(stock_file("20260304050609"), "[20260304050609]\r\n名称=旧\r\n");
    EXPECT_EQ(engine::create_stock(), "20260304050607");
    EXPECT_EQ(engine::create_stock(), "20260304050608");  // the same second
    EXPECT_EQ(engine::create_stock(), "20260304050610");  // past a file of that name
    // Each new id is appended after the existing entries in the order it was made, even though its
    // stock file does not exist yet.
    EXPECT_EQ(key_list(), (std::vector<std::string>{"p1", "p2", "20260304050607", "20260304050608",
                                                    "20260304050610"}));
    EXPECT_FALSE(platform::path_exists(stock_file("20260304050607")));  // made at the first save
}

TEST_F(StockEditsTest, TheListDropsIncompleteStocksButNeverTheirCodes) {
    // This stock has a name, a count and a code but no 价值 line. It must leave the list while its
    // file and code stay.
    put(stock_file("damaged"), "[damaged]\r\n名称=坏卡\r\n数量=1\r\n已售=0\r\n[key]\r\n1=keep\r\n");
    // This stock holds only a name and no codes; after the listing its file is gone.
    put(stock_file("blank"), "[blank]\r\n名称=空卡\r\n");
    // "missing" is listed but has no file. Positions before the listing are p1 1, damaged 2,
    // missing 3, blank 4 and p2 5.
    put_key_list({"p1", "damaged", "missing", "blank", "p2"});
    // Each [$key=N] points at the Nth listed stock: 2 is damaged, 5 is p2 and 1 is p1. After
    // positions 2, 3 and 4 are dropped, p2 is second, so its 5 becomes 2 and p1's 1 stays.
    put(engine::lexicon_ini(),
        "[词库]\r\n/转账-5.00=[$key=2]\r\n/转账-20.00=[$key=5]\r\n/转账-10.00=[$key=1]\r\n");
    load_shop();

    // Listing both reports the complete stocks and rewrites the key list and the lexicon. The
    // checks that follow read those rewrites back.
    const engine::StockList list = engine::list_stocks();
    ASSERT_EQ(list.stocks.size(), 2u);
    EXPECT_EQ(list.stocks[0].id, "p1");
    EXPECT_EQ(list.stocks[0].name, "甲卡");
    // Quantity and sold are the file's own text, so they are compared as strings.
    EXPECT_EQ(list.stocks[0].quantity, "5");
    EXPECT_EQ(list.stocks[0].sold, "2");
    EXPECT_EQ(list.stocks[1].id, "p2");
    // The damaged stock's command went; 乙卡's followed each of the three stocks dropped before it.
    EXPECT_EQ(list.dropped.removed, 1);
    EXPECT_EQ(list.dropped.changed, 3);
    // The lexicon was rewritten by the listing, so the cache is cleared before the command is
    // looked up again.
    ini::clear_cache();
    std::string command = "/转账-20.00";
    EXPECT_EQ(engine::lookup_lexicon(command), "[$key=2]");
    EXPECT_EQ(key_list(), (std::vector<std::string>{"p1", "p2"}));
    EXPECT_EQ(value("damaged", "key", "1"), "keep");
    EXPECT_FALSE(platform::path_exists(stock_file("blank")));
    EXPECT_TRUE(engine::stock_complete("p1"));
    EXPECT_FALSE(engine::stock_complete("damaged"));
    // A name that climbs out of the card folder never counts as complete.
    EXPECT_FALSE(engine::stock_complete("..\\p1"));
}

// ---------------------------------------------------------------------------------------------
// The editor's save

struct SaveCase {
    const char* what;
    std::optional<std::string> stored;  // p1.ini as stored (the fixture's when not given)
    // The key list written before the save; one case leaves p1 out of it.
    std::vector<std::string> listed;
    engine::StockChanges changes;
    // When a refusal is given, the save must fail with that error and leave p1.ini byte for byte
    // as it was.
    std::optional<engine::StockError> refusal;
    engine::SavedStock saved;  // 数量 and 已售 afterwards
};

engine::StockChanges edit(std::string name, std::string price, bool drop = false) {
    // The third field is the description, stored under 头 with its line break written as "[\\n]".
    // The last flag answers the price question with yes.
    return {std::move(name), std::move(price), "新说明\r\n第二行", "空", drop};
}

// Two refusals come from the editor's fields and one comes from the stored file, which has no
// codes. On success, 数量 and 已售 come from the file and never from the editor; a missing 已售 is saved
// as 0.
const std::vector<SaveCase> kSaveCases = {
    {"the editor's fields, with the file's 数量 and 已售",
     std::nullopt,
     {"p1", "p2"},
     edit("新甲卡", "12"),
     std::nullopt,
     {"5", "2"}},
    {"a stock without 已售 gets 0",
     "[p1]\r\n名称=甲卡\r\n价值=10\r\n数量=2\r\n[key]\r\n1=a\r\n2=b\r\n",
     {"p1", "p2"},
     edit("新甲卡", "12"),
     std::nullopt,
     {"2", "0"}},
    {"a stock without codes",
     "[p1]\r\n名称=甲卡\r\n价值=10\r\n数量=0\r\n已售=0\r\n",
     {"p1", "p2"},
     edit("新甲卡", "12"),
     engine::StockError::no_codes,
     {}},
    {"no name", std::nullopt, {"p1", "p2"}, edit("", "12"), engine::StockError::name_missing, {}},
    {"a price that is no amount",
     std::nullopt,
     {"p1", "p2"},
     edit("新甲卡", "12元"),
     engine::StockError::price_not_money,
     {}},
    {"a stock not listed yet is listed",
     std::nullopt,
     {"p2"},
     edit("新甲卡", "12"),
     std::nullopt,
     {"5", "2"}},
};

TEST_F(StockEditsTest, TheSaveWritesTheEditorsFieldsOrNothing) {
    for (const SaveCase& c : kSaveCases) {
        SCOPED_TRACE(c.what);
        // Every case rewrites the shop, because the case before it may have saved a new name into
        // p1.
        write_shop();
        if (c.stored) {
            put(stock_file("p1"), *c.stored);
        }
        put_key_list(c.listed);
        load_shop();
        // The bytes before the save prove that a refused save writes nothing at all.
        const std::string before = bytes_of(stock_file("p1"));

        const auto saved = engine::save_stock("p1", c.changes);
        if (c.refusal) {
            ASSERT_FALSE(saved);
            EXPECT_EQ(saved.error(), *c.refusal);
            EXPECT_EQ(bytes_of(stock_file("p1")), before);
            continue;
        }
        ASSERT_TRUE(saved);
        EXPECT_EQ(saved->quantity, c.saved.quantity);
        EXPECT_EQ(saved->sold, c.saved.sold);
        EXPECT_EQ(value("p1", "p1", "名称"), c.changes.name);
        EXPECT_EQ(value("p1", "p1", "价值"), c.changes.price);
        EXPECT_EQ(value("p1", "p1", "头"), "新说明[\\n]第二行");
        EXPECT_EQ(value("p1", "p1", "已售"), c.saved.sold);
        // The first listed stock stays first. In the case where p1 was unlisted, p1 is appended
        // after p2, and the size of 2 shows nothing was listed twice.
        EXPECT_EQ(key_list().front(), c.listed.front());
        EXPECT_EQ(key_list().size(), 2u);
        // The chat sells from the saved file at once.
        const auto record = sold_as(c.changes.name);
        ASSERT_TRUE(record);
        EXPECT_EQ(record->price, c.changes.price);
    }
}

TEST_F(StockEditsTest, TheSaveAfterThePriceQuestionComputesEveryLevelAnewInTheSameRewrite) {
    // Levels 1, 2 and 7 are stored, but only three levels exist, so level 7 has no level to
    // compute from.
    put_product({.file = "p1",
                 .name = "甲卡",
                 .price = "10",
                 .codes = test_support::numbered_codes("p1-", 5),
                 .vip = "1=9\r\n2=7.77\r\n7=5\r\n"});
    load_shop();
    // Answering yes recomputes every level from the new price of 20: 20 × 1, 20 × 0.95 = 19 and 20
    // × 0.85 = 17. Stored values such as 9 and 7.77 are replaced.
    ASSERT_TRUE(engine::save_stock("p1", edit("甲卡", "20", true)));
    EXPECT_EQ(value("p1", "vip", "1"), "20");
    EXPECT_EQ(value("p1", "vip", "2"), "19");
    EXPECT_EQ(value("p1", "vip", "3"), "17");
    EXPECT_EQ(value("p1", "vip", "7"), "");  // no level 7: no price
    // The engine's own reader sees the same recomputed price as the file.
    EXPECT_EQ(engine::read_level_price("p1", 2), "19");
    // Without the question's yes the stored prices stay.
    ASSERT_TRUE(engine::save_stock("p1", edit("甲卡", "30")));
    EXPECT_EQ(value("p1", "vip", "2"), "19");
}

// ---------------------------------------------------------------------------------------------
// Codes

TEST_F(StockEditsTest, CodesAddedOrDeletedReachTheChatAtOnce) {
    // The blank line is skipped and a bare \n also ends a line, so two codes are added and the
    // quantity goes from 5 to 7.
    const auto added = engine::add_stock_codes("p1", "n1\r\n\r\nn2\n", header_of_p1());
    ASSERT_TRUE(added);
    EXPECT_EQ(added->added, 2);
    EXPECT_EQ(added->quantity, 7);
    EXPECT_EQ(sold_as("甲卡")->quantity, 7);

    // Code 1 is sold and code 6 is n1. Deleting them gives 7 − 2 = 5 codes and 2 − 1 = 1 sold. The
    // remaining codes move up: the old 2 becomes 1 and the old 7 (n2) becomes 5.
    const auto deleted = engine::delete_stock_codes("p1", {1, 6});
    ASSERT_TRUE(deleted);
    EXPECT_EQ(deleted->quantity, 5);
    EXPECT_EQ(deleted->sold, 1);
    EXPECT_EQ(sold_as("甲卡")->quantity, 5);
    EXPECT_EQ(sold_as("甲卡")->sold, 1);
    EXPECT_EQ(value("p1", "key", "1"), "p1-2<已被使用>");
    EXPECT_EQ(value("p1", "key", "5"), "n2");
}

TEST_F(StockEditsTest, CodesTypedAnewReplaceOnlyCodesTheFileStillHas) {
    // Codes are replaced in place by their numbers; code 4 between them keeps its text.
    ASSERT_TRUE(engine::change_codes("p1", {{3, "x3"}, {5, "x5"}}));
    EXPECT_EQ(value("p1", "key", "3"), "x3");
    EXPECT_EQ(value("p1", "key", "5"), "x5");
    EXPECT_EQ(value("p1", "key", "4"), "p1-4");

    // Each refusal below must leave these bytes as they are. That includes the first case, whose
    // change to code 4 would be valid on its own.
    const std::string before = bytes_of(stock_file("p1"));
    const struct {
        const char* what;
        std::vector<engine::CodeChange> changes;
        engine::StockError error;
    } refused[] = {
        {"a code deleted meanwhile", {{4, "y4"}, {6, "y6"}}, engine::StockError::codes_moved},
        {"no code number", {{0, "y0"}}, engine::StockError::codes_moved},
        {"a code a line cannot hold", {{4, "y\r\n4"}}, engine::StockError::write_failed},
    };
    // Only 5 codes exist, so number 6 is out of range, and so is 0. A code holding a line break
    // cannot be written as one value.
    for (const auto& c : refused) {
        SCOPED_TRACE(c.what);
        const auto changed = engine::change_codes("p1", c.changes);
        ASSERT_FALSE(changed);
        EXPECT_EQ(changed.error(), c.error);
        EXPECT_EQ(bytes_of(stock_file("p1")), before);
    }
    EXPECT_EQ(engine::change_codes("..\\p1", {{1, "z"}}).error(), engine::StockError::bad_name);
}

TEST_F(StockEditsTest, AnImportedFileGivesItsTextAsGbkOrSaysWhyNot) {
    const std::string folder = run_ + "\\import\\";
    put(folder + "gbk.txt", "甲1\r\n甲2\r\n");
    put(folder + "utf8.txt",
        "\xEF\xBB\xBF\xE7\x94\xB2"
        "1\r\n");                                                           // BOM, 甲 in UTF-8
    put(folder + "bad.txt", "a\r\nb\r\n\xE2\x82\xAC\xF0\x9F\x98\x80\r\n");  // an emoji on line 3
    // Text that is already GBK comes back byte for byte.
    EXPECT_EQ(*engine::read_codes_file(folder + "gbk.txt"), "甲1\r\n甲2\r\n");
    // The BOM is dropped and the UTF-8 text comes back as GBK.
    EXPECT_EQ(*engine::read_codes_file(folder + "utf8.txt"), "甲1\r\n");
    const auto bad = engine::read_codes_file(folder + "bad.txt");
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().code, engine::CodesFileError::Code::not_gbk);
    // The line count starts at 1, and the line reported is the first one that holds a character
    // GBK cannot represent.
    EXPECT_EQ(bad.error().line, 3);
    const auto missing = engine::read_codes_file(folder + "none.txt");
    ASSERT_FALSE(missing);
    // A file that cannot be opened is reported as unreadable, not as text that is not GBK.
    EXPECT_EQ(missing.error().code, engine::CodesFileError::Code::unreadable);
}

// ---------------------------------------------------------------------------------------------
// Level prices

TEST_F(StockEditsTest, LevelPricesAreFilledSetAndResetFromAPriceAboveZero) {
    // Filled: the stored one stays, the missing ones are computed; never from 0 or no amount.
    EXPECT_EQ(engine::fill_level_prices("p1", "0", 3), (std::vector<std::string>{"9", "", ""}));
    // Without a usable price, only the stored level 1 value is returned, and nothing is written,
    // as the next check shows.
    EXPECT_EQ(engine::fill_level_prices("p1", "abc", 3), (std::vector<std::string>{"9", "", ""}));
    EXPECT_EQ(value("p1", "vip", "2"), "<none>");
    // The stored 9 stays and levels 2 and 3 are computed from 10 as 9.5 and 8.5. The computed
    // values are then written to the file.
    EXPECT_EQ(engine::fill_level_prices("p1", "10", 3),
              (std::vector<std::string>{"9", "9.5", "8.5"}));
    EXPECT_EQ(value("p1", "vip", "3"), "8.5");
    // A stock with no file gives empty prices and is not created.
    EXPECT_EQ(engine::fill_level_prices("nofile", "10", 2), (std::vector<std::string>{"", ""}));
    EXPECT_FALSE(platform::path_exists(stock_file("nofile")));

    ASSERT_TRUE(engine::set_level_price("p1", 2, "6.5"));
    EXPECT_EQ(value("p1", "vip", "2"), "6.5");
    // A refused price leaves the earlier 6.5 in place.
    EXPECT_EQ(engine::set_level_price("p1", 2, "abc").error(), engine::StockError::price_not_money);
    EXPECT_EQ(value("p1", "vip", "2"), "6.5");

    // Resetting overwrites every level, the stored ones included. Level 1 becomes 20, not the 9
    // that filling kept.
    const auto reset = engine::reset_level_prices("p1", "20", 3);
    ASSERT_TRUE(reset);
    EXPECT_EQ(*reset, (std::vector<std::string>{"20", "19", "17"}));
    EXPECT_EQ(value("p1", "vip", "1"), "20");
    EXPECT_EQ(value("p1", "vip", "2"), "19");
    // Unlike filling, which answers 0 with stored values only, resetting refuses 0 and writes
    // nothing.
    EXPECT_EQ(engine::reset_level_prices("p1", "0", 3).error(),
              engine::StockError::price_not_money);
    EXPECT_EQ(value("p1", "vip", "2"), "19");
    // Resetting a stock with no file succeeds with empty prices and still creates no file.
    EXPECT_EQ(*engine::reset_level_prices("nofile", "10", 2), (std::vector<std::string>{"", ""}));
    EXPECT_FALSE(platform::path_exists(stock_file("nofile")));
}

// ---------------------------------------------------------------------------------------------
// Faults at every write

// One edit of the sweep; true when it reported the edit done.
struct Edit {
    const char* what;
    // The return value states only whether the edit reported itself done. The sweep uses it only
    // when a fault has fired.
    std::function<bool()> run;
};

// Two of the edits return false because their results are not reports. The sweep therefore checks
// them only for the old or new state and never for being on disk.
const std::vector<Edit> kEdits = {
    {"a new stock",
     [] {
         engine::create_stock();  // the id whether listed or not: no report to check
         return false;
     }},
    {"the editor's save",
     [] { return static_cast<bool>(engine::save_stock("p1", edit("新", "12"))); }},
    {"the save after the price question",
     [] { return static_cast<bool>(engine::save_stock("p1", edit("新", "12", true))); }},
    {"codes added",
     [] {
         return static_cast<bool>(
             engine::add_stock_codes("p1", "n1\r\nn2\r\nn3", {"甲卡", "10", "空", "空"}));
     }},
    {"codes deleted, sold ones among them",
     [] {
         return static_cast<bool>(engine::delete_stock_codes("p1", {1, 3, 5}));
     }},
    {"codes typed anew",
     [] {
         return static_cast<bool>(engine::change_codes("p1", {{3, "x3"}, {4, "x4"}}));
     }},
    {"a level price", [] { return static_cast<bool>(engine::set_level_price("p1", 2, "8.8")); }},
    {"level prices filled",
     [] {
         engine::fill_level_prices("p1", "10", 3);  // the prices shown: no report to check
         return false;
     }},
    {"level prices reset",
     [] { return static_cast<bool>(engine::reset_level_prices("p1", "20", 3)); }},
};

class StockEditsFaultTest : public test_support::FaultyFilesTest<StockEditsTest> {
  protected:
    // Remaking the folders gives every fault case the same starting bytes. The fault's write index
    // then points at the same write as in the clean run.
    void fresh_shop() {
        ASSERT_NO_FATAL_FAILURE(remake_data_folders());
        write_shop();
        load_shop();
    }

    // The files an edit of p1 may change.
    static std::vector<std::string> state() {
        ini::clear_cache();
        // The cache is cleared so that the key list's bytes come from disk.
        return {bytes_of(stock_file("p1")), bytes_of(engine::key_ini())};
    }

    // p1's codes: none twice, 1..已售 marked, the rest not (every unsold code sellable once).
    static void expect_codes_whole() {
        ini::clear_cache();
        // Quantity and sold are read back through the engine after the cache is cleared, so they
        // reflect the bytes on disk.
        const int quantity = engine::read_quantity("p1");
        const int sold = engine::read_sold("p1");
        ASSERT_LE(sold, quantity);
        std::set<std::string> seen;
        for (const std::string& code : engine::read_codes("p1", 1, quantity)) {
            // A code counts as marked only when the mark ends it; a mark found elsewhere in the
            // code does not count.
            const std::size_t mark = gbk::rfind(code, engine::kUsedCodeMark);
            const bool marked =
                mark != gbk::npos && mark + engine::kUsedCodeMark.size() == code.size();
            // seen.size() is the code's index before it is inserted. With a sold count of 2,
            // exactly codes 1 and 2 must be marked.
            EXPECT_EQ(marked, static_cast<int>(seen.size()) < sold) << code;
            EXPECT_TRUE(seen.insert(code).second) << code;
        }
    }
};

TEST_F(StockEditsFaultTest, EveryFaultAtEveryWriteLeavesTheOldStateOrTheNewOne) {
    for (const Edit& e : kEdits) {
        SCOPED_TRACE(e.what);
        fresh_shop();
        const std::vector<std::string> old_state = state();
        // The clean run with no fault counts the writes of each kind, which the sweep then walks,
        // and it defines the new state.
        files_.arm(Fault::none);
        e.run();
        const platform::FaultyFiles::Counts counts = files_.counts();
        const std::vector<std::string> new_state = state();
        // Every edit must change one of the two files; otherwise comparing old and new would prove
        // nothing.
        ASSERT_NE(new_state, old_state);
        expect_codes_whole();

        // Each fault kind is armed at each of the writes counted in the clean run, one case at a
        // time, starting from a fresh shop each time.
        test_support::for_each_fault(counts, [&](const test_support::FaultCase& at) {
            fresh_shop();
            files_.arm(at.fault, at.at);
            const bool reported = e.run();
            // The run is the same as the clean one up to the armed write, so the fault must have
            // been reached.
            EXPECT_TRUE(files_.fired());
            if (at.fault == Fault::power_cut) {
                // After a power cut, the files are brought back to what reached the disk before
                // they are read.
                ASSERT_TRUE(files_.restore_after_power_cut());
            }
            // The layer is disarmed before reading, so the checks themselves meet no fault.
            files_.arm(Fault::none);
            const std::vector<std::string> after = state();
            EXPECT_TRUE(after == old_state || after == new_state);
            // A power cut is left out of this check, so after one the test demands only the old
            // state or the new.
            if (reported && at.fault != Fault::power_cut) {
                EXPECT_EQ(after, new_state);
            }
            expect_codes_whole();
            test_support::expect_nothing_left_behind();
        });
        // The sweep stops after the first edit that fails, so the later edits are not run on top
        // of it.
        if (HasFailure()) {
            return;
        }
    }
}

}  // namespace
