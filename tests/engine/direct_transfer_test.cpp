// A stock's direct-transfer rule follows the stock: a table of header changes (new price, new
// notes, a price another command holds, a rule left behind at a former price, commands that are
// not the stock's rule) with the lexicon and the stock file checked afterwards; the use counts
// moving with the rule and transfers of the old and the new price through the chat; then the same
// price change on the fault-injecting file layer with each fault at each of its writes: before any
// repair no transfer buys the stock at a price it does not hold, and after a power cut the
// start-up leaves the shop either as it was or wholly at the new price.
#include "plugin/engine/stores/direct_transfer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "common/gbk_text.h"
#include "common/ini_file.h"
#include "common/ini_helpers.h"
#include "platform/files.h"
#include "platform/files_faults.h"
#include "plugin/engine/chat/transfer_handling.h"
#include "plugin/engine/core/data_paths.h"
#include "plugin/engine/core/money.h"
#include "plugin/engine/startup.h"
#include "plugin/engine/stores/accounts.h"
#include "plugin/engine/stores/agent_levels.h"
#include "plugin/engine/stores/lexicons.h"
#include "plugin/engine/stores/products.h"
#include "plugin/engine/stores/settings_store.h"
#include "plugin/engine/stores/stock_deletion.h"
#include "tests/support/fault_sweep.h"
#include "tests/support/faulty_shop.h"
#include "tests/support/shop_fixture.h"

namespace {

using Fault = platform::FaultyFiles::Fault;

constexpr const char* kChat = "wx_buyer";
constexpr const char* kAccount = "u1";

// 甲卡's rule as the settings window writes it, with the notes given.
std::string rule_of_p1(const std::string& head = "甲卡说明") {
    return "[$key=1]\r\n" + head + "\r\n空";
}
const std::string kRuleOfP2 = "[$key=2]\r\n空\r\n空";
const std::string kLimitedRule = "[$key=1][$sec=1]\r\n限购";

struct Entry {
    std::string key;
    std::string reply;
};
using Entries = std::vector<Entry>;

std::string lexicon_text(const Entries& entries) {
    std::string text = "[词库]\r\n/无效=无效命令\r\n";
    for (const Entry& entry : entries) {
        text += entry.key + "=" + ini::escape_ini_value(entry.reply, 1, "/换行/") + "\r\n";
    }
    return text;
}

class DirectTransferTest : public test_support::ShopTest {
  protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(ShopTest::SetUp());
        write_shop();
    }

    // 甲卡 p1 at 10, 乙卡 p2 at 20, 丙卡 p3 at 30 (five codes each) and a customer with 100.
    void write_shop(const std::string& head_of_p1 = "甲卡说明") {
        put(engine::config_ini(),
            "[设置]\r\n卡密不足=0\r\n显示库存=假\r\n分条发卡=假\r\n启用敏感词=假\r\n"
            "商品显示代理=假\r\n提示无法购买=真\r\n转账通知=假\r\n");
        put(engine::levels_ini(), engine::default_levels_ini());
        const char* const names[] = {"甲卡", "乙卡", "丙卡"};
        for (int n = 1; n <= 3; ++n) {
            const std::string file = "p" + std::to_string(n);
            put_product({.file = file,
                         .name = names[n - 1],
                         .price = std::to_string(10 * n),
                         .codes = test_support::numbered_codes(file + "-", 5),
                         .head = n == 1 ? head_of_p1 : "空"});
        }
        put_key_list({"p1", "p2", "p3"});
        put(engine::user_ini(), test_support::user_record(kAccount, "客", "1", "100", "0"));
    }

    void load_shop() {
        ASSERT_TRUE(test_support::reset_engine_state());
        engine::load_settings();
        engine::reload_products();
        host_->set_members(test_support::member(kChat, kAccount));
        engine::refresh_remark_table();
        host_->take();
    }

    std::vector<std::string> transfer(const std::string& amount, const std::string& id) {
        engine::handle_transfer_body(kChat, "客", amount, id, "");
        return host_->take_texts(kChat);
    }
    static std::string price_of_p1() {
        ini::clear_cache();
        return ini::read(engine::card_folder() + "p1.ini", "p1", "价值");
    }
    static std::string counter(const std::string& amount) {
        return engine::counter_file_path("/转账-" + amount);
    }
    static engine::ProductFieldChanges price(const std::string& value) {
        engine::ProductFieldChanges changes;
        changes.price = value;
        return changes;
    }
};

// ---------------------------------------------------------------------------------------------
// Header changes

struct ChangeCase {
    const char* what;
    Entries before;
    engine::ProductFieldChanges changes;
    std::optional<engine::StockError> refusal;
    Entries after;  // the lexicon afterwards (as before when refused)
};

engine::ProductFieldChanges changes(std::optional<std::string> price,
                                    std::optional<std::string> head = std::nullopt) {
    engine::ProductFieldChanges c;
    c.price = std::move(price);
    c.head = std::move(head);
    return c;
}

const std::vector<ChangeCase> kChangeCases = {
    {"a new price moves the rule",
     {{"/转账-10.00", rule_of_p1()}, {"/转账-20.00", kRuleOfP2}},
     changes("15"),
     std::nullopt,
     {{"/转账-20.00", kRuleOfP2}, {"/转账-15.00", rule_of_p1()}}},
    {"a price with one decimal",
     {{"/转账-10.00", rule_of_p1()}},
     changes("9.5"),
     std::nullopt,
     {{"/转账-9.50", rule_of_p1()}}},
    {"a price another stock's rule holds",
     {{"/转账-10.00", rule_of_p1()}, {"/转账-20.00", kRuleOfP2}},
     changes("20"),
     engine::StockError::transfer_price_taken,
     {}},
    {"a price a wizard's rule holds",
     {{"/转账-10.00", rule_of_p1()}, {"/转账-15.00", kLimitedRule}},
     changes("15.00"),
     engine::StockError::transfer_price_taken,
     {}},
    {"a price a plain command holds",
     {{"/转账-10.00", rule_of_p1()}, {"/转账-15.00", "谢谢惠顾"}},
     changes("15"),
     engine::StockError::transfer_price_taken,
     {}},
    {"notes too long for the rule (each '=' is stored as three bytes)",
     {{"/转账-10.00", rule_of_p1()}},
     changes("12", std::string(3500, '=')),
     engine::StockError::transfer_rule_too_long,
     {}},
    {"a wizard's rule for the stock is not its rule",
     {{"/转账-10.00", kLimitedRule}},
     changes("15"),
     std::nullopt,
     {{"/转账-10.00", kLimitedRule}}},
    {"a rule with other notes is not its rule",
     {{"/转账-10.00", rule_of_p1("别的说明")}},
     changes("15"),
     std::nullopt,
     {{"/转账-10.00", rule_of_p1("别的说明")}}},
    {"a stock without a rule takes a price another rule holds",
     {{"/转账-20.00", kRuleOfP2}},
     changes("20"),
     std::nullopt,
     {{"/转账-20.00", kRuleOfP2}}},
    {"new notes are written into the rule in its place",
     {{"/转账-10.00", rule_of_p1()}, {"/转账-20.00", kRuleOfP2}},
     changes(std::nullopt, "新说明\r\n第二行"),
     std::nullopt,
     {{"/转账-10.00", rule_of_p1("新说明\r\n第二行")}, {"/转账-20.00", kRuleOfP2}}},
    {"a new price and new notes",
     {{"/转账-10.00", rule_of_p1()}},
     changes("12", "新说明"),
     std::nullopt,
     {{"/转账-12.00", rule_of_p1("新说明")}}},
    {"a rule the editor wrote with the notes being saved",
     {{"/转账-10.00", rule_of_p1("新说明")}},
     changes("12", "新说明"),
     std::nullopt,
     {{"/转账-12.00", rule_of_p1("新说明")}}},
    {"a rule left behind at a former price joins the stored price",
     {{"/转账-8.00", rule_of_p1()}, {"/转账-20.00", kRuleOfP2}},
     changes(std::nullopt, "甲卡说明"),
     std::nullopt,
     {{"/转账-20.00", kRuleOfP2}, {"/转账-10.00", rule_of_p1()}}},
    {"two rules of the stock become one",
     {{"/转账-8.00", rule_of_p1()}, {"/转账-10.00", rule_of_p1()}},
     changes("15"),
     std::nullopt,
     {{"/转账-15.00", rule_of_p1()}}},
    {"the stock's own rule at the new price stays, the other goes",
     {{"/转账-10.00", rule_of_p1()}, {"/转账-15.00", rule_of_p1()}},
     changes("15"),
     std::nullopt,
     {{"/转账-15.00", rule_of_p1()}}},
};

TEST_F(DirectTransferTest, TheRuleFollowsEveryChangeOfPriceOrNotes) {
    for (const ChangeCase& c : kChangeCases) {
        SCOPED_TRACE(c.what);
        write_shop();
        put(engine::lexicon_ini(), lexicon_text(c.before));
        const std::string stock_before = bytes_of(engine::card_folder() + "p1.ini");
        load_shop();

        const auto saved = engine::save_stock_header("p1", c.changes);
        ini::clear_cache();
        if (c.refusal) {
            ASSERT_FALSE(saved);
            EXPECT_EQ(saved.error(), *c.refusal);
            EXPECT_EQ(bytes_of(engine::lexicon_ini()), lexicon_text(c.before));
            EXPECT_EQ(bytes_of(engine::card_folder() + "p1.ini"), stock_before);
        } else {
            ASSERT_TRUE(saved);
            EXPECT_EQ(bytes_of(engine::lexicon_ini()), lexicon_text(c.after));
            EXPECT_EQ(price_of_p1(), c.changes.price.value_or("10"));
        }
        EXPECT_FALSE(platform::path_exists(engine::direct_rule_mark_path()));
    }
}

TEST_F(DirectTransferTest, AChangeThatLeavesTheRuleAsItIsDoesNotRewriteTheLexicon) {
    put(engine::lexicon_ini(), lexicon_text({{"/转账-10.00", rule_of_p1()}}));
    load_shop();
    platform::FaultyFiles files;
    platform::FileSystem* previous = platform::install_file_system(&files);
    files.arm(Fault::none);
    engine::ProductFieldChanges c = changes("10.00", "甲卡说明");
    c.name = "新甲卡";
    const auto saved = engine::save_stock_header("p1", c);
    const int writes = files.counts().writes;
    platform::install_file_system(previous);
    ASSERT_TRUE(saved);
    EXPECT_EQ(writes, 2);  // the card folder's lock file and the stock file
    EXPECT_EQ(engine::read_product_field("p1", "名称"), "新甲卡");
    EXPECT_EQ(bytes_of(engine::lexicon_ini()), lexicon_text({{"/转账-10.00", rule_of_p1()}}));
}

TEST_F(DirectTransferTest, TheBoxFindsTheRuleWhateverItsPriceAndSwitchingOffRemovesOnlyIt) {
    const Entries entries = {{"/转账-8.00", rule_of_p1()},
                             {"/转账-10.00", kLimitedRule},
                             {"/转账-20.00", kRuleOfP2},
                             {"/转账-30.00", "[$key=3]\r\n改了\r\n空"}};
    put(engine::lexicon_ini(), lexicon_text(entries));
    load_shop();
    EXPECT_EQ(engine::direct_rule_keys("p1"), std::vector<std::string>{"/转账-8.00"});
    EXPECT_EQ(engine::direct_rule_keys("p2"), std::vector<std::string>{"/转账-20.00"});
    // The editor's notes count as the stock's while it edits them (a rule written from them).
    EXPECT_EQ(engine::direct_rule_keys("p3"), std::vector<std::string>{});
    EXPECT_EQ(engine::direct_rule_keys("p3", engine::StockNotes{"改了", ""}),
              std::vector<std::string>{"/转账-30.00"});
    EXPECT_EQ(engine::direct_rule_keys("not-listed"), std::vector<std::string>{});

    const auto removed = engine::remove_direct_rules("p1");
    ASSERT_TRUE(removed);
    EXPECT_EQ(*removed, 1);
    EXPECT_EQ(bytes_of(engine::lexicon_ini()), lexicon_text({entries[1], entries[2], entries[3]}));

    // Switched on again: refused where a command stands, written where none does.
    EXPECT_EQ(engine::add_direct_rule("p1", "10", {"甲卡说明", ""}).error(),
              engine::StockError::transfer_price_taken);
    ASSERT_TRUE(engine::add_direct_rule("p1", "10.5", {"甲卡说明", ""}));
    EXPECT_EQ(engine::direct_rule_keys("p1"), std::vector<std::string>{"/转账-10.50"});
}

// The use counts go with the rule; a transfer of the old price buys nothing any more, one of the
// new price buys the stock within the counts it had.
TEST_F(DirectTransferTest, TheUseCountsMoveWithTheRuleAndTransfersFollowThePrice) {
    write_shop("[$sec=1]每人一张");
    put(engine::lexicon_ini(), lexicon_text({{"/转账-10.00", rule_of_p1("[$sec=1]每人一张")}}));
    put(counter("15.00"), "[旧账户]\r\n次数=7\r\n");  // stale: no rule of 15 counted it
    load_shop();
    EXPECT_EQ(transfer("10", "T1"), std::vector<std::string>{"p1-1\r\n每人一张\r\n空"});
    const std::string counts = bytes_of(counter("10.00"));
    ASSERT_EQ(engine::read_use_count("/转账-10.00", kAccount), 1);

    ASSERT_TRUE(engine::save_stock_header("p1", price("15")));
    engine::reload_products();
    ini::clear_cache();
    EXPECT_EQ(bytes_of(counter("15.00")), counts);
    EXPECT_FALSE(platform::path_exists(counter("10.00")));
    EXPECT_EQ(engine::read_use_count("/转账-15.00", kAccount), 1);

    // 15: the limit was reached before the move; 10: no rule, so a credit.
    EXPECT_EQ(transfer("15", "T2"), std::vector<std::string>{engine::kUseLimitReachedText});
    const std::vector<std::string> credited = transfer("10", "T3");
    ASSERT_EQ(credited.size(), 1u);
    EXPECT_FALSE(gbk::contains(credited[0], "p1-")) << credited[0];
    EXPECT_EQ(engine::parse_money(engine::read_user_value(kAccount, "余额")), 11000);
    EXPECT_EQ(engine::read_sold("p1"), 1);
}

TEST_F(DirectTransferTest, ACodeAdditionThatChangesThePriceMovesTheRuleOrIsRefused) {
    put(engine::lexicon_ini(),
        lexicon_text({{"/转账-10.00", rule_of_p1()}, {"/转账-20.00", kRuleOfP2}}));
    load_shop();
    const std::string before = bytes_of(engine::card_folder() + "p1.ini");
    const auto refused =
        engine::add_codes_keeping_direct_rule("p1", "new-1", {"甲卡", "20", "甲卡说明", ""});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), engine::StockError::transfer_price_taken);
    EXPECT_EQ(bytes_of(engine::card_folder() + "p1.ini"), before);

    const auto added =
        engine::add_codes_keeping_direct_rule("p1", "new-1", {"甲卡", "12", "甲卡说明", ""});
    ASSERT_TRUE(added);
    EXPECT_EQ(added->quantity, 6);
    EXPECT_EQ(bytes_of(engine::lexicon_ini()),
              lexicon_text({{"/转账-20.00", kRuleOfP2}, {"/转账-12.00", rule_of_p1()}}));
}

// ---------------------------------------------------------------------------------------------
// Faults at every write

class DirectTransferFaultTest : public test_support::FaultyFilesTest<DirectTransferTest> {
  protected:
    const std::string kRule = rule_of_p1("[$sec=3]每人三张");
    // (The start-up would add a first-contact reply holding "绑定" when there were none.)
    const Entry kFirst = {"/首次", "请发送：绑定+微信号"};
    const Entries kBefore = {kFirst, {"/转账-10.00", kRule}, {"/转账-20.00", kRuleOfP2}};
    const Entries kAfter = {kFirst, {"/转账-20.00", kRuleOfP2}, {"/转账-15.00", kRule}};
    const std::string kCounts = "[其他人]\r\n次数=2\r\n";
    // The count of another customer under the price: it moves with the rule (the customer of
    // the transfers below adds his own).
    static int counted(const std::string& amount) {
        ini::clear_cache();
        return engine::read_use_count("/转账-" + amount, "其他人");
    }

    void fresh_shop() {
        ASSERT_NO_FATAL_FAILURE(remake_data_folders());
        write_shop("[$sec=3]每人三张");
        put(engine::lexicon_ini(), lexicon_text(kBefore));
        put(counter("10.00"), kCounts);
        load_shop();
    }

    // 甲卡 wholly at 10 or wholly at 15: its price, its rule and the counts of the rule; nothing
    // left behind.
    void expect_old_or_new() {
        ini::clear_cache();
        const bool moved = price_of_p1() == "15";
        if (moved) {
            EXPECT_EQ(bytes_of(engine::lexicon_ini()), lexicon_text(kAfter));
            EXPECT_EQ(counted("15.00"), 2);
            EXPECT_EQ(bytes_of(counter("10.00")), "");  // gone, or empty when its removal was cut
        } else {
            // The rule put back under its price goes to the end of the section.
            EXPECT_EQ(price_of_p1(), "10");
            EXPECT_EQ(sorted_commands(), commands_of(kBefore));
            EXPECT_EQ(counted("10.00"), 2);
            EXPECT_EQ(bytes_of(counter("15.00")), "");
        }
        EXPECT_EQ(bytes_of(engine::direct_rule_mark_path()), "");
        test_support::expect_nothing_left_behind();
    }

    // The commands of 词库.ini, in key order.
    static test_support::Entries sorted_commands() {
        test_support::Entries entries =
            test_support::IniText(engine::lexicon_ini()).entries("词库");
        std::sort(entries.begin(), entries.end());
        return entries;
    }
    static test_support::Entries commands_of(const Entries& entries) {
        test_support::Entries commands = {{"/无效", "无效命令"}};
        for (const Entry& entry : entries) {
            commands.emplace_back(entry.key, ini::escape_ini_value(entry.reply, 1, "/换行/"));
        }
        std::sort(commands.begin(), commands.end());
        return commands;
    }

    // Transfers of both prices: 甲卡's code only for the price its file holds.
    void expect_transfers_follow_the_price(const std::string& id) {
        for (const char* amount : {"10", "15"}) {
            ini::clear_cache();
            const std::string held = engine::normalise_amount(price_of_p1());
            const std::vector<std::string> texts = transfer(amount, id + "-" + amount);
            ASSERT_EQ(texts.size(), 1u);
            if (gbk::contains(texts[0], "p1-")) {
                EXPECT_EQ(held, engine::normalise_amount(amount)) << texts[0];
            }
        }
    }
};

TEST_F(DirectTransferFaultTest, EveryFaultAtEveryWriteLeavesTheStockWhollyAtOnePrice) {
    fresh_shop();
    files_.arm(Fault::none);
    ASSERT_TRUE(engine::save_stock_header("p1", price("15")));
    const platform::FaultyFiles::Counts counts = files_.counts();
    ASSERT_GE(counts.writes, 7);
    expect_old_or_new();
    ASSERT_EQ(price_of_p1(), "15");

    test_support::for_each_fault(counts, [&](const test_support::FaultCase& at) {
        const Fault fault = at.fault;
        const int n = at.at;
        fresh_shop();
        files_.arm(fault, n);
        const bool saved = static_cast<bool>(engine::save_stock_header("p1", price("15")));
        EXPECT_TRUE(files_.fired());
        if (fault == Fault::power_cut) {
            ASSERT_TRUE(files_.restore_after_power_cut());
        } else {
            files_.arm(Fault::none);
            engine::reload_products();
            // Reported as saved only when the stock holds the new price.
            if (saved) {
                EXPECT_EQ(price_of_p1(), "15");
            }
            expect_transfers_follow_the_price("T-before-" + std::to_string(n));
        }
        files_.arm(Fault::none);
        // A new load of the plug-in: the start-up finishes what was marked.
        ASSERT_TRUE(test_support::reset_engine_state());
        host_->set_members(test_support::member(kChat, kAccount));
        engine::initialise_data();
        host_->take();
        expect_old_or_new();
        expect_transfers_follow_the_price("T-after-" + std::to_string(n));
    });
}

// A mark the repair could not finish (the disk stayed full) is finished before a stock is deleted,
// so that the rule it puts back names the stock by its number before the deletion renumbers.
TEST_F(DirectTransferFaultTest, ADeletionFinishesAPendingMoveFirst) {
    fresh_shop();
    files_.arm(Fault::disk_full, 5);  // the lock file, the mark, the counts, 词库.ini, the stock
    EXPECT_FALSE(engine::save_stock_header("p1", price("15")));
    files_.arm(Fault::none);
    ini::clear_cache();
    ASSERT_TRUE(platform::path_exists(engine::direct_rule_mark_path()));
    EXPECT_EQ(engine::direct_rule_keys("p1"), std::vector<std::string>{});  // no rule meanwhile

    const auto deleted = engine::delete_stock("p2");
    ASSERT_TRUE(deleted);
    ini::clear_cache();
    EXPECT_EQ(bytes_of(engine::direct_rule_mark_path()), "");
    EXPECT_EQ(price_of_p1(), "10");
    EXPECT_EQ(bytes_of(engine::lexicon_ini()), lexicon_text({kFirst, {"/转账-10.00", kRule}}));
    EXPECT_EQ(transfer("10", "T1"), std::vector<std::string>{"p1-1\r\n每人三张\r\n空"});
}

}  // namespace
