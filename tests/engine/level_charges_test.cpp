// Charges by level while a level deletion stands half done: a deletion whose rewrite failed at a
// given write (a failed rename, a full disk) leaves users renumbered against old level rows or old
// [vip] prices. A purchase from the balance, a level bought in the chat and a transfer that buys a
// code then charge the buyer's own level as the finished deletion defines it, or are refused with
// nothing charged and nothing issued: never a neighbouring level's price; a recharge never sets a
// level that the finished deletion does not have.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "common/ini_file.h"
#include "platform/files.h"
#include "platform/files_faults.h"
#include "plugin/engine/chat/chat_dispatch.h"
#include "plugin/engine/chat/purchase.h"
#include "plugin/engine/chat/transfer_handling.h"
#include "plugin/engine/core/data_paths.h"
#include "plugin/engine/core/money.h"
#include "plugin/engine/startup.h"
#include "plugin/engine/stores/accounts.h"
#include "plugin/engine/stores/agent_levels.h"
#include "plugin/engine/stores/card_stock.h"
#include "plugin/engine/stores/products.h"
#include "tests/support/fault_sweep.h"
#include "tests/support/shop_fixture.h"

namespace {

using Fault = platform::FaultyFiles::Fault;

constexpr const char* kBalance = "1000";

// Six levels a..f (quotas 0, 100, .. 500), product p (number 1) with a distinct [vip] price for
// each level, and users u3 and u6 at levels 3 and 6, bound to the chats c3 and c6. Deleting
// level 2 moves u3 to 2 (price 8, c) and u6 to 5 (price 5, f).
class LevelChargesTest : public test_support::ShopTest {
  protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(ShopTest::SetUp());
        previous_ = platform::install_file_system(&files_);
        host_->add_member("c3", "u3");
        host_->add_member("c6", "u6");
    }
    void TearDown() override {
        files_.arm(Fault::none);
        platform::install_file_system(previous_);
        ShopTest::TearDown();
    }

    void fresh_shop() {
        files_.arm(Fault::none);
        for (const std::string& folder : engine::data_folders()) {
            std::error_code ignored;
            std::filesystem::remove_all(platform::native_path(folder), ignored);
            ASSERT_TRUE(platform::make_directories(folder)) << folder;
        }
        put(engine::config_ini(),
            "[设置]\r\n显示库存=假\r\n商品显示代理=假\r\n提示无法购买=真\r\n启用敏感词=假\r\n"
            "代理自动升级=假\r\n分条发卡=假\r\n首次使用=1\r\n好友=假\r\n金额=0\r\n卡密不足=0\r\n");
        put(engine::levels_ini(), test_support::levels_text({{"a", "10", "0"},
                                                             {"b", "9", "100"},
                                                             {"c", "8", "200"},
                                                             {"d", "7", "300"},
                                                             {"e", "6", "400"},
                                                             {"f", "5", "500"}}));
        put(engine::user_ini(), test_support::user_record("u3", "n", "3", kBalance, "0") +
                                    test_support::user_record("u6", "n", "6", kBalance, "0"));
        put_product({.file = "p",
                     .name = "月卡",
                     .price = "10",
                     .codes = test_support::numbered_codes("p-", 5),
                     .vip = "1=10\r\n2=9\r\n3=8\r\n4=7\r\n5=6\r\n6=5\r\n"});
        put_key_list({"p"});
        ASSERT_TRUE(test_support::reset_engine_state());
        engine::initialise_data();
        engine::refresh_remark_table();
        ini::clear_cache();
    }

    // The first deletion of level 2 with `at` at its write, left as the fault leaves it.
    void half_deleted(const test_support::FaultCase& at) {
        ASSERT_NO_FATAL_FAILURE(fresh_shop());
        files_.arm(at.fault, at.at);
        static_cast<void>(engine::delete_level("2"));
        files_.arm(Fault::none);
        ini::clear_cache();
    }

    static engine::Cents balance_of(const std::string& account) {
        ini::clear_cache();
        return engine::parse_money(engine::read_user_value(account, "余额"));
    }

    platform::FaultyFiles files_;
    platform::FileSystem* previous_ = nullptr;
};

// p's price for each buyer is the same whether the deletion was made or changed nothing (c's 8
// at 3 or at 2, f's 5 at 6 or at 5); a half-done deletion gives the neighbour's (9 or 6).
struct Buyer {
    const char* account;
    const char* level_before;
    const char* level_after;
    engine::Cents price;
};
constexpr Buyer kBuyers[] = {{"u3", "3", "2", 800}, {"u6", "6", "5", 500}};

TEST_F(LevelChargesTest, APurchaseFromTheBalanceChargesTheBuyersOwnLevelPriceOrNothing) {
    ASSERT_NO_FATAL_FAILURE(fresh_shop());
    ASSERT_TRUE(engine::delete_level("2"));
    const platform::FaultyFiles::Counts counts = files_.counts();

    // finish_fails: the finishing of the deletion meets the same fault again.
    for (const bool finish_fails : {false, true}) {
        SCOPED_TRACE(finish_fails ? "the finishing fails too" : "the finishing succeeds");
        test_support::for_each_fault(counts, [&](const test_support::FaultCase& at) {
            if (at.fault != Fault::rename_fails && at.fault != Fault::disk_full) {
                return;
            }
            for (const Buyer& buyer : kBuyers) {
                SCOPED_TRACE(buyer.account);
                ASSERT_NO_FATAL_FAILURE(half_deleted(at));
                if (finish_fails) {
                    files_.arm(at.fault, 1);
                }
                engine::PurchaseStatus status = engine::PurchaseStatus::failed;
                static_cast<void>(engine::sell_card_codes(
                    "1", buyer.account, engine::PurchaseMode::from_balance, 1, &status));
                files_.arm(Fault::none);
                // The deletion as it ends: the price the buyer's level has then.
                ASSERT_TRUE(engine::finish_level_deletion());
                ini::clear_cache();
                const engine::Cents balance = balance_of(buyer.account);
                const std::string level = engine::read_user_value(buyer.account, "代理");
                ASSERT_TRUE(level == buyer.level_before || level == buyer.level_after) << level;
                ASSERT_EQ(engine::parse_money(engine::read_level_price("p", level)), buyer.price);
                if (status == engine::PurchaseStatus::issued) {
                    EXPECT_EQ(balance, engine::parse_money(kBalance) - buyer.price);
                    EXPECT_EQ(engine::read_sold("p"), 1);
                } else {
                    EXPECT_EQ(balance, engine::parse_money(kBalance));
                    EXPECT_EQ(engine::read_sold("p"), 0);
                }
                if (!finish_fails) {
                    // Nothing stood in the way of the finishing: the sale is made.
                    EXPECT_EQ(status, engine::PurchaseStatus::issued);
                }
            }
        });
    }
}

TEST_F(LevelChargesTest, ALevelBoughtInTheChatIsChargedItsOwnQuotaOrNothing) {
    ASSERT_NO_FATAL_FAILURE(fresh_shop());
    ASSERT_TRUE(engine::delete_level("2"));
    const platform::FaultyFiles::Counts counts = files_.counts();

    for (const bool finish_fails : {false, true}) {
        SCOPED_TRACE(finish_fails ? "the finishing fails too" : "the finishing succeeds");
        test_support::for_each_fault(counts, [&](const test_support::FaultCase& at) {
            if (at.fault != Fault::rename_fails && at.fault != Fault::disk_full) {
                return;
            }
            // u3 buys level 4: e, quota 400, once the deletion is finished (d's 300 while 代理.ini
            // is not renumbered yet, or when the deletion changed nothing).
            ASSERT_NO_FATAL_FAILURE(half_deleted(at));
            if (finish_fails) {
                files_.arm(at.fault, 1);
            }
            engine::handle_private_message_body("1", "c3", "升级4", "n");
            files_.arm(Fault::none);
            const std::vector<std::string> texts = host_->take_texts("c3");
            // The deletion as it ends: the quota level 4 has then.
            ASSERT_TRUE(engine::finish_level_deletion());
            ini::clear_cache();
            const engine::Cents quota = engine::read_level_quota_cents("4");
            const engine::Cents balance = balance_of("u3");
            const std::string level = engine::read_user_value("u3", "代理");
            if (level == "4") {
                EXPECT_EQ(balance, engine::parse_money(kBalance) - quota);
            } else {
                EXPECT_EQ(balance, engine::parse_money(kBalance));
                EXPECT_EQ(texts, std::vector<std::string>{engine::kLevelFailedReply});
            }
            if (!finish_fails) {
                EXPECT_EQ(level, "4");
            }
        });
    }
}

TEST_F(LevelChargesTest, ATransferBuyingACodeCreditsTheExcessOverTheOwnLevelPrice) {
    ASSERT_NO_FATAL_FAILURE(fresh_shop());
    ASSERT_TRUE(engine::delete_level("2"));
    const platform::FaultyFiles::Counts counts = files_.counts();

    for (const bool finish_fails : {false, true}) {
        SCOPED_TRACE(finish_fails ? "the finishing fails too" : "the finishing succeeds");
        test_support::for_each_fault(counts, [&](const test_support::FaultCase& at) {
            if (at.fault != Fault::rename_fails && at.fault != Fault::disk_full) {
                return;
            }
            // u3 sends 10 for product 1: its price is 8, so 2 go to the balance (1 at b's 9).
            ASSERT_NO_FATAL_FAILURE(half_deleted(at));
            if (finish_fails) {
                files_.arm(at.fault, 1);
            }
            engine::handle_transfer_body("c3", "n", "10", "t1", "1");
            files_.arm(Fault::none);
            ASSERT_TRUE(engine::finish_level_deletion());
            ini::clear_cache();
            const engine::Cents balance = balance_of("u3");
            if (engine::read_sold("p") == 1) {
                EXPECT_EQ(balance, engine::parse_money(kBalance) + 200);
            } else if (balance != engine::parse_money(kBalance)) {
                EXPECT_EQ(balance, engine::parse_money(kBalance) + 1000);  // all to the balance
            }
            if (!finish_fails) {
                EXPECT_EQ(engine::read_sold("p"), 1);
            }
        });
    }
}

TEST_F(LevelChargesTest, ARechargeSetsOnlyALevelTheFinishedDeletionHas) {
    ASSERT_NO_FATAL_FAILURE(fresh_shop());
    ASSERT_TRUE(engine::delete_level("2"));
    const platform::FaultyFiles::Counts counts = files_.counts();

    test_support::for_each_fault(counts, [&](const test_support::FaultCase& at) {
        if (at.fault != Fault::rename_fails && at.fault != Fault::disk_full) {
            return;
        }
        // u3's total reaches every level: the last one (6 of 6 while 代理.ini is not
        // renumbered, 5 of 5 once it is).
        ASSERT_NO_FATAL_FAILURE(half_deleted(at));
        setting("代理自动升级", "真");
        engine::handle_transfer_body("c3", "n", "10", "t1", "");
        ASSERT_TRUE(engine::finish_level_deletion());
        ini::clear_cache();
        EXPECT_EQ(balance_of("u3"), engine::parse_money(kBalance) + 1000);
        EXPECT_EQ(engine::read_user_value("u3", "代理"), std::to_string(engine::count_levels()));
    });
}

}  // namespace
