// The levels page's edits through the levels store: deleting a level renumbers users, levels and
// product prices, and on the fault-injecting file layer, with each fault at each write, the shop
// is afterwards (once the start-up has finished what a mark left) either as it was or wholly
// renumbered; the single-file edits (add, modify, prices, restore) leave each file as it was or
// as the edit writes it, and report a success only when it is written.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "common/gbk_text.h"
#include "common/ini_file.h"
#include "platform/files.h"
#include "platform/files_faults.h"
#include "plugin/engine/core/data_paths.h"
#include "plugin/engine/startup.h"
#include "plugin/engine/stores/agent_levels.h"
#include "plugin/engine/stores/settings_store.h"
#include "tests/support/fault_sweep.h"
#include "tests/support/faulty_shop.h"
#include "tests/support/shop_fixture.h"

namespace {

using Fault = platform::FaultyFiles::Fault;
using test_support::Entries;
using test_support::IniText;

// What the edits change, file by file: 代理.ini's sections with 等级 / 折扣 / 额度 (商品 is the
// product reload's), each user's 代理, each product's [vip] lines.
struct ShopState {
    std::vector<std::vector<std::string>> levels;
    std::map<std::string, std::string> users;
    std::map<std::string, Entries> prices;

    bool operator==(const ShopState&) const = default;
};

class LevelEditsTest : public test_support::FaultyFilesTest<> {
  protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(FaultyFilesTest::SetUp());
        ASSERT_NO_FATAL_FAILURE(fresh_shop());
    }

    // Six levels a..f, users at levels 1, 2, 3, 6 and "x", and three products: p with prices for
    // every level but 4, q without any, r with prices for levels 2 and 4.
    void fresh_shop() {
        ASSERT_NO_FATAL_FAILURE(remake_data_folders());
        put(engine::config_ini(), "[设置]\r\n显示库存=假\r\n商品显示代理=真\r\n");
        put(engine::levels_ini(), test_support::levels_text({{"a", "10", "0"},
                                                             {"b", "9", "100"},
                                                             {"c", "8", "200"},
                                                             {"d", "7", "300"},
                                                             {"e", "6", "400"},
                                                             {"f", "5", "500"}}));
        std::string users;
        for (const char* level : {"1", "2", "3", "6", "x"}) {
            users += test_support::user_record(std::string("u") + level, "n", level, "0", "0");
        }
        put(engine::user_ini(), users);
        put_product({.file = "p",
                     .name = "月卡",
                     .price = "10",
                     .codes = {"A"},
                     .vip = "1=10\r\n2=9\r\n3=8\r\n5=6\r\n6=5\r\n"});
        put_product({.file = "q", .name = "周卡", .price = "4", .codes = {"B"}});
        put_product({.file = "r",
                     .name = "年卡",
                     .price = "20",
                     .codes = {"C"},
                     .vip = "2=18\r\n4=14\r\n"});
        put_key_list({"p", "q", "r"});
        ASSERT_TRUE(test_support::reset_engine_state());
        engine::initialise_data();
        ini::clear_cache();
    }

    static ShopState state() {
        ini::clear_cache();
        ShopState s;
        const IniText levels(engine::levels_ini());
        for (const std::string& section : levels.section_names()) {
            s.levels.push_back({section, levels.value(section, "等级"),
                                levels.value(section, "折扣"), levels.value(section, "额度")});
        }
        const IniText users(engine::user_ini());
        for (const std::string& account : users.section_names()) {
            s.users[account] = users.value(account, "代理");
        }
        for (const char* file : {"p", "q", "r"}) {
            s.prices[file] = IniText(engine::card_folder() + file + ".ini").entries("vip");
        }
        return s;
    }

    // A new load of the plug-in: the start-up finishes what a mark left.
    void load_again() {
        files_.arm(Fault::none);
        ASSERT_TRUE(test_support::reset_engine_state());
        engine::initialise_data();
        ini::clear_cache();
    }
};

TEST_F(LevelEditsTest, DeletingALevelRenumbersUsersLevelsAndPricesAndReloadsTheTables) {
    const ShopState before = state();
    ASSERT_TRUE(engine::delete_level("2"));
    const ShopState after = state();
    EXPECT_EQ(after.levels, (std::vector<std::vector<std::string>>{{"1", "a", "10", "0"},
                                                                   {"2", "c", "8", "200"},
                                                                   {"3", "d", "7", "300"},
                                                                   {"4", "e", "6", "400"},
                                                                   {"5", "f", "5", "500"}}));
    EXPECT_EQ(after.users, (std::map<std::string, std::string>{
                               {"u1", "1"}, {"u2", "1"}, {"u3", "2"}, {"u6", "5"}, {"ux", "x"}}));
    EXPECT_EQ(after.prices.at("p"), (Entries{{"1", "10"}, {"2", "8"}, {"5", "5"}, {"4", "6"}}));
    EXPECT_EQ(after.prices.at("q"), Entries{});
    EXPECT_EQ(after.prices.at("r"), (Entries{{"3", "14"}}));
    EXPECT_NE(after, before);
    EXPECT_FALSE(engine::level_deletion_unfinished());
    EXPECT_FALSE(platform::path_exists(engine::level_deletion_mark_path()));
    EXPECT_EQ(*engine::agent_list_text(),
              "1：a  10折  0\r\n2：c  8折  200\r\n3：d  7折  300\r\n4：e  6折  400\r\n"
              "5：f  5折  500\r\n");

    // A section that is no level number only goes, and its users go to level 1.
    put(engine::levels_ini(), test_support::levels_text({{"a", "10", "0"}}) + "[x]\r\n等级=旧\r\n");
    ASSERT_TRUE(engine::delete_level("x"));
    EXPECT_EQ(state().levels, (std::vector<std::vector<std::string>>{{"1", "a", "10", "0"}}));
    EXPECT_EQ(state().users.at("ux"), "1");
    EXPECT_EQ(state().prices.at("p"), after.prices.at("p"));
}

TEST_F(LevelEditsTest, EveryFaultAtEveryWriteLeavesTheShopAsItWasOrWhollyRenumbered) {
    const ShopState before = state();
    files_.arm(Fault::none);
    ASSERT_TRUE(engine::delete_level("2"));
    const platform::FaultyFiles::Counts counts = files_.counts();
    const ShopState deleted = state();
    ASSERT_NE(deleted, before);

    test_support::for_each_fault(counts, [&](const test_support::FaultCase& at) {
        ASSERT_NO_FATAL_FAILURE(fresh_shop());
        files_.arm(at.fault, at.at);
        const engine::LevelResult<void> result = engine::delete_level("2");
        EXPECT_TRUE(files_.fired());
        if (at.fault == Fault::power_cut) {
            ASSERT_TRUE(files_.restore_after_power_cut());
        } else {
            files_.arm(Fault::none);
            const ShopState now = state();
            if (result) {
                EXPECT_EQ(now, deleted);  // a success is written whole
            } else if (result.error() == engine::LevelError::users_not_written) {
                EXPECT_EQ(now, before);  // nothing was changed
                EXPECT_FALSE(engine::level_deletion_unfinished());
            }
        }
        ASSERT_NO_FATAL_FAILURE(load_again());
        const ShopState repaired = state();
        EXPECT_TRUE(repaired == before || repaired == deleted);
        test_support::expect_nothing_left_behind({engine::level_deletion_mark_path()});
        // The chats' level list is that of the files.
        std::string list;
        for (std::size_t i = 0; i < repaired.levels.size(); ++i) {
            const std::vector<std::string>& level = repaired.levels[i];
            list += std::to_string(i + 1) + "：" + level[1] + "  " + level[2] + "折  " + level[3] +
                    "\r\n";
        }
        EXPECT_EQ(*engine::agent_list_text(), list);
    });
}

// A deletion whose rewrite failed half-way leaves its mark; the next deletion finishes it first
// (without renumbering again what was renumbered), then makes its own.
TEST_F(LevelEditsTest, ADeletionLeftUnfinishedIsFinishedBeforeTheNextOne) {
    files_.arm(Fault::write_fails, 4);  // the lock file, the mark, user.ini, then 代理.ini
    ASSERT_FALSE(engine::delete_level("2"));
    files_.arm(Fault::none);
    EXPECT_TRUE(engine::level_deletion_unfinished());
    EXPECT_EQ(state().users.at("u3"), "2");
    EXPECT_EQ(state().levels.size(), 6u);

    ASSERT_TRUE(engine::delete_level("5"));  // "5" is f once the first deletion is finished
    EXPECT_FALSE(engine::level_deletion_unfinished());
    const ShopState now = state();
    EXPECT_EQ(now.levels, (std::vector<std::vector<std::string>>{{"1", "a", "10", "0"},
                                                                 {"2", "c", "8", "200"},
                                                                 {"3", "d", "7", "300"},
                                                                 {"4", "e", "6", "400"}}));
    EXPECT_EQ(now.users, (std::map<std::string, std::string>{
                             {"u1", "1"}, {"u2", "1"}, {"u3", "2"}, {"u6", "1"}, {"ux", "x"}}));
    EXPECT_EQ(now.prices.at("p"), (Entries{{"1", "10"}, {"2", "8"}, {"4", "6"}}));
}

// One file an edit writes: as it was, or as the edit writes it.
struct EditCase {
    const char* what;
    std::function<bool()> edit;
};

const std::vector<EditCase> kEditCases = {
    {"add a level",
     [] {
         return static_cast<bool>(engine::add_level({"g", "4", "600"}));
     }},
    {"modify a level",
     [] {
         return static_cast<bool>(engine::modify_level("3", {"金", "8.5", "250.50"}));
     }},
    {"the prices of a level", [] { return static_cast<bool>(engine::set_level_prices("4")); }},
    {"restore the default levels",
     [] { return static_cast<bool>(engine::restore_default_levels()); }},
};

TEST_F(LevelEditsTest, EachEditLeavesEachFileAsItWasOrAsWrittenUnderEveryFault) {
    for (const EditCase& c : kEditCases) {
        SCOPED_TRACE(c.what);
        ASSERT_NO_FATAL_FAILURE(fresh_shop());
        const ShopState before = state();
        files_.arm(Fault::none);
        ASSERT_TRUE(c.edit());
        const platform::FaultyFiles::Counts counts = files_.counts();
        const ShopState edited = state();
        ASSERT_NE(edited, before);

        test_support::for_each_fault(counts, [&](const test_support::FaultCase& at) {
            ASSERT_NO_FATAL_FAILURE(fresh_shop());
            files_.arm(at.fault, at.at);
            const bool reported = c.edit();
            if (at.fault == Fault::power_cut) {
                ASSERT_TRUE(files_.restore_after_power_cut());
            }
            files_.arm(Fault::none);
            const ShopState now = state();
            if (reported && at.fault != Fault::power_cut) {
                EXPECT_EQ(now, edited);
            }
            EXPECT_TRUE(now.levels == before.levels || now.levels == edited.levels);
            EXPECT_EQ(now.users, before.users);
            for (const auto& [file, prices] : now.prices) {
                EXPECT_TRUE(prices == before.prices.at(file) || prices == edited.prices.at(file))
                    << file;
            }
            test_support::expect_nothing_left_behind();
        });
    }
}

TEST_F(LevelEditsTest, RefusedEditsWriteNothing) {
    const ShopState before = state();
    EXPECT_EQ(engine::add_level({"g", "4", "abc"}).error(), engine::LevelError::refused);
    EXPECT_EQ(engine::add_level({"g\r\nh", "4", "1"}).error(), engine::LevelError::refused);
    EXPECT_EQ(engine::modify_level("9", {"g", "4", "1"}).error(), engine::LevelError::no_level);
    EXPECT_EQ(engine::modify_level("2", {"g", "4", "-1"}).error(), engine::LevelError::refused);
    EXPECT_EQ(engine::delete_level("").error(), engine::LevelError::no_level);
    EXPECT_EQ(state(), before);
}

}  // namespace
