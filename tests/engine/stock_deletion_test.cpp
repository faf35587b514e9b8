// Deleting a stock: the commands of both lexicons that name it go, those that name a stock after
// it follow its new number (a table of cases: direct transfers, the wizards' rules, tags typed by
// hand, fuzzy entries, stocks before, at and after the deleted one), and the chat delivers each
// command's own product afterwards. Then the same deletion on the fault-injecting file layer with
// each fault at each of its writes: before any repair the chat never delivers another product's
// code, and after a power cut the start-up leaves the shop either as it was or wholly deleted.
#include "plugin/engine/stores/stock_deletion.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "common/gbk_text.h"
#include "common/ini_file.h"
#include "common/ini_helpers.h"
#include "platform/files.h"
#include "platform/files_faults.h"
#include "plugin/engine/chat/chat_dispatch.h"
#include "plugin/engine/chat/transfer_handling.h"
#include "plugin/engine/core/data_paths.h"
#include "plugin/engine/core/money.h"
#include "plugin/engine/startup.h"
#include "plugin/engine/stores/accounts.h"
#include "plugin/engine/stores/agent_levels.h"
#include "plugin/engine/stores/lexicons.h"
#include "plugin/engine/stores/products.h"
#include "plugin/engine/stores/settings_store.h"
#include "tests/support/fault_sweep.h"
#include "tests/support/faulty_shop.h"
#include "tests/support/shop_fixture.h"

namespace {

using Fault = platform::FaultyFiles::Fault;

constexpr const char* kChat = "wx_buyer";
constexpr const char* kAccount = "u1";

std::string encoded(const std::string& reply) {
    return ini::escape_ini_value(reply, 1, ini::kPluginLineBreakToken);
}

// One lexicon entry: its reply before the deletion and afterwards (nothing: removed).
struct Entry {
    const char* what;
    std::string key;
    std::string reply;
    std::optional<std::string> after;
    bool typed_unencoded = false;  // stored as typed into the file, without the escape codec
};

// Section 词库 of the entries (a comment line and a foreign section around them stay).
std::string lexicon_text(const std::vector<Entry>& entries, bool deleted) {
    std::string text = "; 备注 [$key=3]\r\n[词库]\r\n";
    for (const Entry& entry : entries) {
        if (deleted && !entry.after) {
            continue;
        }
        const std::string& reply = deleted ? *entry.after : entry.reply;
        const bool changed = deleted && *entry.after != entry.reply;
        text +=
            entry.key + "=" + (entry.typed_unencoded && !changed ? reply : encoded(reply)) + "\r\n";
    }
    return text + "[其他]\r\nx=[$key=3]\r\n";
}

class StockDeletionTest : public test_support::ShopTest {
  protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(ShopTest::SetUp());
        write_shop();
    }

    // Four stocks p1..p4 (甲 乙 丙 丁, five codes each) and one customer with a balance.
    void write_shop() {
        put(engine::config_ini(),
            "[设置]\r\n卡密不足=0\r\n显示库存=假\r\n分条发卡=假\r\n启用敏感词=假\r\n"
            "商品显示代理=假\r\n提示无法购买=真\r\n转账通知=假\r\n");
        put(engine::levels_ini(), engine::default_levels_ini());
        const char* const names[] = {"甲卡", "乙卡", "丙卡", "丁卡"};
        std::vector<std::string> files;
        for (int n = 1; n <= 4; ++n) {
            const std::string file = "p" + std::to_string(n);
            put_product({.file = file,
                         .name = names[n - 1],
                         .price = std::to_string(7 + n),
                         .codes = test_support::numbered_codes(file + "-", 5)});
            files.push_back(file);
        }
        put_key_list(files);
        put(engine::user_ini(), test_support::user_record(kAccount, "客", "1", "100", "0"));
    }

    // What a new load of the plug-in does: every table read again from the files.
    void load_shop() {
        ASSERT_TRUE(test_support::reset_engine_state());
        engine::load_settings();
        engine::reload_products();
        engine::load_fuzzy_entries();
        host_->set_members(test_support::member(kChat, kAccount));
        engine::refresh_remark_table();
        host_->take();
    }

    // The customer's texts after a transfer of `amount` / after a chat message.
    std::vector<std::string> transfer(const std::string& amount, const std::string& id) {
        engine::handle_transfer_body(kChat, "客", amount, id, "");
        return host_->take_texts(kChat);
    }
    std::vector<std::string> chat(const std::string& text) {
        engine::handle_private_message_body("1", kChat, text, "客");
        return host_->take_texts(kChat);
    }
    static std::vector<std::string> key_list() {
        std::vector<std::string> keys;
        ini::read_section_keys(engine::key_ini(), "列表", keys);
        return keys;
    }
};

// Product p2 (乙卡) of four is deleted.
const std::vector<Entry> kLexiconCases = {
    {"its direct transfer", "/转账-9.00", "[$key=2]\r\n乙卡说明\r\n空", std::nullopt},
    {"a later stock's direct transfer", "/转账-10.00", "[$key=3]\r\n丙卡说明\r\n空",
     "[$key=2]\r\n丙卡说明\r\n空"},
    {"an earlier stock's direct transfer", "/转账-8.00", "[$key=1]\r\n甲卡", "[$key=1]\r\n甲卡"},
    {"a free-claim rule of a later stock", "领取丁卡", "[$key=4][$sec=1]\r\n每人一张",
     "[$key=3][$sec=1]\r\n每人一张"},
    {"a discount rule of the stock", "特价乙卡", "[$key=2][$sec=2][$rmb=5]\r\n特价", std::nullopt},
    {"several codes of a later stock", "两张丙卡", "[$key=3=2]", "[$key=2=2]"},
    {"several codes of the stock", "三张乙卡", "[$key=2=3]", std::nullopt},
    {"a tag in capitals", "大写", "[$KEY=4]", "[$KEY=3]"},
    {"two tags, before and after", "套餐", "[$key=1][$key=4=2]\r\n两样",
     "[$key=1][$key=3=2]\r\n两样"},
    {"a later tag beside one of the stock", "混合", "[$key=3][$key=2=1]", std::nullopt},
    {"a number no stock has", "无此商品", "[$key=5]", "[$key=5]"},
    {"a number with a leading zero", "前导零", "[$key=03]", "[$key=03]"},
    {"no tag but its opening", "半个标签", "[$key=3 ]看看", "[$key=3 ]看看"},
    {"a tag typed into the file", "手写", "[$key=3]手写", "[$key=2]手写", true},
    {"no tag at all", "余额", "当前余额：[$余额]", "当前余额：[$余额]"},
    // 乕 is 81 5B and 乚 is 81 5D: a second byte that looks like a bracket is none.
    {"double-byte characters around a tag", "生僻字", "乕乚[$key=4]乚", "乕乚[$key=3]乚"},
    {"a look-alike made by a double-byte character", "形似", "乕$key=3]", "乕$key=3]"},
};
const std::vector<Entry> kFuzzyCases = {
    {"a fuzzy entry of the stock", "乙卡活动", "[$key=2]", std::nullopt},
    {"a fuzzy entry without a tag", "帮助", "看菜单", "看菜单"},
    {"a fuzzy entry of a later stock", "丁卡活动", "送[$key=4]", "送[$key=3]"},
};

TEST_F(StockDeletionTest, CommandsOfTheStockGoAndThoseOfLaterStocksFollowTheirNumbers) {
    put(engine::lexicon_ini(), lexicon_text(kLexiconCases, false));
    put(engine::fuzzy_ini(), lexicon_text(kFuzzyCases, false));
    load_shop();

    const auto deleted = engine::delete_stock("p2");
    ASSERT_TRUE(deleted);
    EXPECT_EQ(deleted->removed, 5);
    EXPECT_EQ(deleted->changed, 8);
    EXPECT_EQ(bytes_of(engine::lexicon_ini()), lexicon_text(kLexiconCases, true));
    EXPECT_EQ(bytes_of(engine::fuzzy_ini()), lexicon_text(kFuzzyCases, true));
    for (const std::vector<Entry>* table : {&kLexiconCases, &kFuzzyCases}) {
        const std::string path =
            table == &kLexiconCases ? engine::lexicon_ini() : engine::fuzzy_ini();
        for (const Entry& entry : *table) {
            SCOPED_TRACE(entry.what);
            const std::string stored = ini::read(path, "词库", entry.key, "<none>");
            if (!entry.after) {
                EXPECT_EQ(stored, "<none>");
            } else {
                EXPECT_EQ(ini::escape_ini_value(stored, 0, ini::kPluginLineBreakToken),
                          *entry.after);
            }
        }
    }
    EXPECT_EQ(key_list(), (std::vector<std::string>{"p1", "p3", "p4"}));
    EXPECT_FALSE(platform::path_exists(engine::card_folder() + "p2.ini"));
    EXPECT_FALSE(platform::path_exists(engine::stock_deletion_mark_path()));
    EXPECT_FALSE(engine::stock_deletion_unfinished());

    // Each command delivers its own product's code, at once (the tables were reloaded).
    EXPECT_EQ(transfer("10.00", "T1"), std::vector<std::string>{"p3-1\r\n丙卡说明\r\n空"});
    EXPECT_EQ(chat("领取丁卡"), std::vector<std::string>{"p4-1\r\n每人一张"});
    EXPECT_EQ(chat("两张丙卡"), std::vector<std::string>{"p3-2\r\np3-3"});
    EXPECT_EQ(chat("丁卡活动"), std::vector<std::string>{"(丁卡活动)\r\n送p4-2"});
    EXPECT_EQ(chat("套餐"), std::vector<std::string>{"p1-1p4-3\r\np4-4\r\n两样"});
}

TEST_F(StockDeletionTest, TheLastStockOrAnUnlistedOneMovesNoNumber) {
    const std::vector<Entry> entries = {
        {"the last stock", "/转账-11.00", "[$key=4]", std::nullopt},
        {"an earlier one", "/转账-10.00", "[$key=3]", "[$key=3]"},
    };
    put(engine::lexicon_ini(), lexicon_text(entries, false));
    put(engine::card_folder() + "loose.ini", "[loose]\r\n名称=散卡\r\n");
    load_shop();

    auto deleted = engine::delete_stock("loose");
    ASSERT_TRUE(deleted);
    EXPECT_EQ(deleted->removed + deleted->changed, 0);
    EXPECT_FALSE(platform::path_exists(engine::card_folder() + "loose.ini"));
    EXPECT_EQ(bytes_of(engine::lexicon_ini()), lexicon_text(entries, false));

    deleted = engine::delete_stock("p4");
    ASSERT_TRUE(deleted);
    EXPECT_EQ(deleted->removed, 1);
    EXPECT_EQ(deleted->changed, 0);
    EXPECT_EQ(bytes_of(engine::lexicon_ini()), lexicon_text(entries, true));
    EXPECT_EQ(key_list(), (std::vector<std::string>{"p1", "p2", "p3"}));
}

TEST_F(StockDeletionTest, AListedNameThatCannotBeAFileLeavesTheListAndNothingOutsideTheFolder) {
    put_key_list({"p1", "..\\p3", "p3"});
    put(engine::lexicon_ini(), lexicon_text({{"", "/转账-10.00", "[$key=3]", "[$key=2]"}}, false));
    load_shop();
    const auto deleted = engine::delete_stock("..\\p3");
    ASSERT_TRUE(deleted);
    EXPECT_EQ(deleted->changed, 1);
    EXPECT_EQ(key_list(), (std::vector<std::string>{"p1", "p3"}));
    EXPECT_TRUE(platform::path_exists(engine::card_folder() + "p3.ini"));
    EXPECT_EQ(transfer("10.00", "T1"), std::vector<std::string>{"p3-1"});
    EXPECT_FALSE(engine::delete_stock(""));
}

TEST_F(StockDeletionTest, AnIncompleteStockDroppedKeepsItsFileWhileItHoldsCodes) {
    put(engine::card_folder() + "p2.ini", "[p2]\r\n价值=9\r\n[key]\r\n1=keep-me\r\n");
    put(engine::lexicon_ini(), lexicon_text({{"", "/转账-10.00", "[$key=3]", "[$key=2]"}}, false));
    load_shop();
    const auto deleted = engine::delete_stock("p2", engine::StockFileFate::keep_with_codes);
    ASSERT_TRUE(deleted);
    EXPECT_EQ(deleted->changed, 1);
    EXPECT_EQ(key_list(), (std::vector<std::string>{"p1", "p3", "p4"}));
    EXPECT_TRUE(platform::path_exists(engine::card_folder() + "p2.ini"));
    EXPECT_EQ(transfer("10.00", "T1"), std::vector<std::string>{"p3-1"});
}

// ---------------------------------------------------------------------------------------------
// Faults at every write

class StockDeletionFaultTest : public test_support::FaultyFilesTest<StockDeletionTest> {
  protected:
    const std::vector<Entry> kLexicon = {
        {"", "/首次", "请发送：绑定+微信号", "请发送：绑定+微信号"},
        {"", "/转账-9.00", "[$key=2]", std::nullopt},
        {"", "/转账-10.00", "[$key=3]", "[$key=2]"},
    };
    const std::vector<Entry> kFuzzy = {{"", "丁卡活动", "送[$key=4]", "送[$key=3]"}};

    void fresh_shop() {
        ASSERT_NO_FATAL_FAILURE(remake_data_folders());
        write_shop();
        put(engine::lexicon_ini(), lexicon_text(kLexicon, false));
        put(engine::fuzzy_ini(), lexicon_text(kFuzzy, false));
        load_shop();
    }

    // The shop is either untouched or wholly without p2, and nothing is left behind.
    void expect_old_or_deleted() {
        ini::clear_cache();
        const bool deleted = key_list() == std::vector<std::string>{"p1", "p3", "p4"};
        if (deleted) {
            EXPECT_EQ(bytes_of(engine::lexicon_ini()), lexicon_text(kLexicon, true));
            EXPECT_EQ(bytes_of(engine::fuzzy_ini()), lexicon_text(kFuzzy, true));
            // Gone, or (when the power went before its removal was on the disk) empty.
            EXPECT_EQ(bytes_of(engine::card_folder() + "p2.ini"), "");
        } else {
            EXPECT_EQ(key_list(), (std::vector<std::string>{"p1", "p2", "p3", "p4"}));
            EXPECT_EQ(bytes_of(engine::lexicon_ini()), lexicon_text(kLexicon, false));
            EXPECT_EQ(bytes_of(engine::fuzzy_ini()), lexicon_text(kFuzzy, false));
            EXPECT_TRUE(platform::path_exists(engine::card_folder() + "p2.ini"));
        }
        test_support::expect_nothing_left_behind({engine::stock_deletion_mark_path()});
    }

    // The transfer of 丙卡's price: 丙卡's next code, or (while a deletion is unfinished) a
    // credit, never another product's code.
    void expect_transfer_gives_bingka_or_nothing(const std::string& id, bool must_deliver) {
        const std::vector<std::string> texts = transfer("10.00", id);
        ASSERT_EQ(texts.size(), 1u);
        EXPECT_FALSE(gbk::contains(texts[0], "p2-")) << texts[0];
        EXPECT_FALSE(gbk::contains(texts[0], "p4-")) << texts[0];
        if (must_deliver) {
            EXPECT_TRUE(gbk::starts_with(texts[0], "p3-")) << texts[0];
        }
        const std::vector<std::string> fuzzy = chat("丁卡活动");
        ASSERT_EQ(fuzzy.size(), 1u);
        EXPECT_FALSE(gbk::contains(fuzzy[0], "p3-")) << fuzzy[0];
        if (must_deliver) {
            EXPECT_TRUE(gbk::contains(fuzzy[0], "送p4-")) << fuzzy[0];
        }
    }
};

TEST_F(StockDeletionFaultTest,
       EveryFaultAtEveryWriteLeavesARepairableShopThatDeliversTheRightCodes) {
    fresh_shop();
    files_.arm(Fault::none);
    ASSERT_TRUE(engine::delete_stock("p2"));
    const platform::FaultyFiles::Counts counts = files_.counts();
    ASSERT_GT(counts.writes, 3);
    expect_old_or_deleted();
    ASSERT_EQ(key_list().size(), 3u);

    test_support::for_each_fault(counts, [&](const test_support::FaultCase& at) {
        const Fault fault = at.fault;
        const int n = at.at;
        fresh_shop();
        files_.arm(fault, n);
        const bool reported = static_cast<bool>(engine::delete_stock("p2"));
        EXPECT_TRUE(files_.fired());
        if (fault == Fault::power_cut) {
            ASSERT_TRUE(files_.restore_after_power_cut());
        } else {
            files_.arm(Fault::none);
            ini::clear_cache();
            // The window said so when it failed; either way the chat is right at once.
            EXPECT_TRUE(reported || engine::stock_deletion_unfinished() || key_list().size() == 4u);
            expect_transfer_gives_bingka_or_nothing("T-before-" + std::to_string(n), reported);
        }
        files_.arm(Fault::none);
        // A new load of the plug-in: the start-up finishes what was marked.
        ASSERT_TRUE(test_support::reset_engine_state());
        host_->set_members(test_support::member(kChat, kAccount));
        engine::initialise_data();
        host_->take();
        expect_old_or_deleted();
        expect_transfer_gives_bingka_or_nothing("T-after-" + std::to_string(n), true);
    });
}

// A rewrite that fails half-way leaves the mark: the lexicons' numbers and key.ini's disagree, so
// the chat's code tags deliver nothing (the transfer is credited) until the start-up finishes the
// deletion, without renumbering again the lexicon that was rewritten already.
TEST_F(StockDeletionFaultTest, AFailedRewriteLeavesAMarkThatTagsWaitForAndTheStartUpFinishes) {
    fresh_shop();
    files_.arm(Fault::write_fails, 4);  // the lock file, the mark, 词库.ini, then 模糊.ini
    const auto deleted = engine::delete_stock("p2");
    files_.arm(Fault::none);
    ini::clear_cache();
    ASSERT_FALSE(deleted);
    EXPECT_EQ(deleted.error(), engine::StockError::write_failed);
    EXPECT_EQ(bytes_of(engine::lexicon_ini()), lexicon_text(kLexicon, true));
    EXPECT_EQ(bytes_of(engine::fuzzy_ini()), lexicon_text(kFuzzy, false));
    EXPECT_EQ(key_list().size(), 4u);
    EXPECT_TRUE(engine::stock_deletion_unfinished());

    const std::vector<std::string> credited = transfer("10.00", "T1");
    ASSERT_EQ(credited.size(), 1u);
    EXPECT_FALSE(gbk::contains(credited[0], "p2-")) << credited[0];
    EXPECT_FALSE(gbk::contains(credited[0], "p3-")) << credited[0];
    EXPECT_EQ(engine::parse_money(engine::read_user_value(kAccount, "余额")), 11000);

    ASSERT_TRUE(test_support::reset_engine_state());
    host_->set_members(test_support::member(kChat, kAccount));
    engine::initialise_data();
    host_->take();
    expect_old_or_deleted();
    EXPECT_EQ(key_list().size(), 3u);
    EXPECT_EQ(transfer("10.00", "T2"), std::vector<std::string>{"p3-1"});
}

}  // namespace
