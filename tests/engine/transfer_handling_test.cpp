// Transfers: each id served once (also across days and threads), the use-limited rule, the memo
// purchase, the rule for the amount, the credit with the level upgrade, the fall-back to the
// balance when codes cannot be delivered, and the administrator's transfer notice.
#include "plugin/engine/chat/transfer_handling.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "common/date_time.h"
#include "common/gbk_text.h"
#include "common/ini_file.h"
#include "platform/files.h"
#include "plugin/engine/chat/chat_state.h"
#include "plugin/engine/core/data_paths.h"
#include "plugin/engine/stores/accounts.h"
#include "plugin/engine/stores/agent_levels.h"
#include "plugin/engine/stores/lexicons.h"
#include "plugin/engine/stores/products.h"
#include "plugin/engine/stores/records.h"
#include "plugin/engine/stores/settings_store.h"
#include "tests/support/shop_fixture.h"

namespace {

using test_support::member;
using test_support::Sent;

constexpr const char* kBound = "wx_bound";  // bound to the account 张三
constexpr const char* kAccount = "张三";
constexpr const char* kUnbound = "wx_free";  // no remark: no account
constexpr const char* kAdminChat = "admin_chat";
constexpr const char* kRuleKey = "/转账-10.00";
const std::string kCredited = engine::kCreditedHead;
const std::string kUpgraded = "\r\n\xAA\xD6\xAA\xD6恭喜您升级了！\xAA\xD6\xAA\xD6\r\n等级：";

// A fresh run directory: default levels (level 2 at 9折), the "/无效" and "/无卡" replies, three
// products (number 3: 价值 10, five codes), one bound and one unbound contact, settings with the
// automatic upgrade on, no binding hint, no filter, no notices, no administrator chat.
class TransferTest : public test_support::ShopTest {
  protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(ShopTest::SetUp());
        put(engine::levels_ini(), engine::default_levels_ini());
        ASSERT_TRUE(engine::write_level_value("2", "折扣", "9"));
        lexicon("");
        put(engine::config_ini(),
            "[设置]\r\n卡密不足=0\r\n显示库存=假\r\n分条发卡=假\r\n启用敏感词=假\r\n"
            "商品显示代理=假\r\n提示无法购买=真\r\n代理自动升级=真\r\n转账通知=假\r\n");
        engine::load_settings();
        product("p1", "周卡", "5", 5, 0);
        product("p2", "季卡", "50", 5, 0);
        product("p3", "月卡", "10", 5, 0);
        put_key_list({"p1", "p2", "p3"});
        engine::reload_products();
        host_->set_members(member(kBound, kAccount) + member(kUnbound, "（空）"));
        engine::refresh_remark_table();
    }

    // 词库.ini with the fixed replies and `extra` lines.
    static void lexicon(const std::string& extra) {
        put(engine::lexicon_ini(),
            "[词库]\r\n/无效=无效命令\r\n/无卡=卡密不足，请联系客服\r\n" + extra);
    }
    static void rule(const std::string& value) {
        lexicon(std::string(kRuleKey) + "=" + value + "\r\n");
    }
    // A product file with codes "<file>-1".."<file>-<quantity>" (the first `sold` marked used).
    static void product(const std::string& file, const std::string& name, const std::string& price,
                        int quantity, int sold, const std::string& first_code = "") {
        std::vector<std::string> codes = test_support::numbered_codes(file + "-", quantity);
        for (int n = 1; n <= quantity; ++n) {
            std::string& code = codes[static_cast<std::size_t>(n - 1)];
            if (n == sold + 1 && !first_code.empty()) {
                code = first_code == "<empty>" ? "" : first_code;
            } else if (n <= sold) {
                code += "<已被使用>";
            }
        }
        put_product({.file = file, .name = name, .price = price, .codes = codes, .sold = sold});
    }
    static void restock(const std::string& file, int quantity, int sold,
                        const std::string& first_code = "") {
        const auto table = engine::product_table().get();
        for (const auto& row : *table) {
            if (row.file_name == file) {
                product(file, row.name, row.price, quantity, sold, first_code);
            }
        }
        engine::reload_products();
    }
    static void user(const std::string& balance, const std::string& spent = "0",
                     const std::string& level = "1") {
        put(engine::user_ini(), test_support::user_record(kAccount, "三", level, balance, spent));
    }
    static std::string user_value(const std::string& key) {
        return engine::read_user_value(kAccount, key, "<none>");
    }
    // 金额 of the id in today's transfer file ("" when it was not recorded).
    static std::string recorded(const std::string& id) {
        return ini::read(engine::transfer_file_path(helpers::today_text()), id, "金额");
    }
    static void transfer(const std::string& sender, const std::string& amount,
                         const std::string& id, const std::string& memo = "",
                         const std::string& nickname = "小明") {
        engine::handle_transfer_body(sender, nickname, amount, id, memo);
    }
    std::vector<Sent> sent() { return host_->take(); }
    std::vector<Sent> replies(const std::string& chat, const std::string& text) {
        return {{chat, text}};
    }
};

TEST(TransferAmountTest, NormalisedToTwoDecimalsWhenShorter) {
    const std::pair<const char*, const char*> cases[] = {
        {"5", "5.00"},   {"5.5", "5.50"}, {"5.55", "5.55"}, {"5.555", "5.555"},
        {"0.1", "0.10"}, {"10", "10.00"}, {"5.", "5."},     {"1.2.3", "1.2.30"},
    };
    for (const auto& [amount, normalised] : cases) {
        EXPECT_EQ(engine::normalise_amount(amount), normalised) << amount;
    }
}

TEST_F(TransferTest, AnIdIsServedOnceOnlyAndNeverWhenEmpty) {
    user("0");
    transfer(kBound, "10", "T1");
    EXPECT_EQ(sent().size(), 1u);
    EXPECT_EQ(recorded("T1"), "10.00");
    EXPECT_EQ(user_value("余额"), "10");

    // The same id again today, an id recorded on an earlier day, an empty id: nothing at all.
    put(engine::transfer_file_path("20200101"), "[T0]\r\n微信号=张三\r\n金额=10.00\r\n");
    engine::reload_transfer_index();
    transfer(kBound, "10", "T1");
    transfer(kBound, "10", "T0");
    transfer(kBound, "10", "");
    EXPECT_TRUE(sent().empty());
    EXPECT_EQ(user_value("余额"), "10");
    EXPECT_EQ(recorded("T0"), "");
    EXPECT_EQ(recorded(""), "");

    // A negative amount is no transfer.
    transfer(kBound, "-5", "T2");
    EXPECT_TRUE(sent().empty());
    EXPECT_EQ(recorded("T2"), "");
    EXPECT_EQ(user_value("余额"), "10");
}

TEST_F(TransferTest, UseLimitedRuleServesUpToItsLimitPerAccount) {
    user("0");
    rule("领取成功[$sec=1]，欢迎");
    transfer(kBound, "10", "T1");
    EXPECT_EQ(sent(), replies(kBound, "领取成功，欢迎"));
    EXPECT_EQ(recorded("T1"), "10.00");
    EXPECT_EQ(engine::read_use_count(kRuleKey, kAccount), 1);

    transfer(kBound, "10", "T2");
    EXPECT_EQ(sent(), replies(kBound, engine::kUseLimitReachedText));
    EXPECT_EQ(recorded("T2"), "");
    EXPECT_EQ(engine::read_use_count(kRuleKey, kAccount), 1);

    // An unbound sender has no count of its own: the no-account text, not recorded.
    transfer(kUnbound, "10", "T3");
    EXPECT_EQ(sent(), replies(kUnbound, engine::kNoAccountTransferText));
    EXPECT_EQ(recorded("T3"), "");
    EXPECT_EQ(engine::read_use_count(kRuleKey, ""), 0);
    // Neither refusal touched the balance.
    EXPECT_EQ(user_value("余额"), "0");
}

TEST_F(TransferTest, MemoBuysTheNamedProductWhenTheAmountCoversItsPrice) {
    user("0");
    rule("规则回复");  // a memo is never answered by the rule or the credit
    struct Case {
        const char* id;
        const char* amount;
        const char* memo;
        std::string reply;
        bool recorded;
    };
    const Case cases[] = {
        {"T1", "9.99", "3", "您的转账金额不足\r\n卡密：月卡\r\n价值：10\r\n请使转账金额大于10",
         false},
        {"T2", "10", "3", "p3-1", true},
        {"T3", "20", "3",
         "p3-2\r\n" + std::string(engine::kOverpaidCreditedText) +
             "\r\n本次充值：10.00\r\n当前余额：10",
         true},
        {"T4", "10", "月卡", "您输入的卡密编号有误\r\n" + engine::product_list_for_user(kAccount),
         false},
        {"T5", "10", "9", "您输入的卡密编号有误\r\n" + engine::product_list_for_user(kAccount),
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        transfer(kBound, c.amount, c.id, c.memo);
        EXPECT_EQ(sent(), replies(kBound, c.reply));
        EXPECT_EQ(recorded(c.id), c.recorded ? engine::normalise_amount(c.amount) : "");
    }
    EXPECT_EQ(engine::read_sold("p3"), 2);
    EXPECT_EQ(ini::read(engine::card_folder() + "p3.ini", "key", "1"), "p3-1<已被使用>");
    EXPECT_EQ(user_value("余额"), "10");  // T3's 10 beyond the price
}

// A memo purchase that pays more than the sender is charged for the code (their level's price):
// the rest goes to a bound sender's balance (named by the record's note and 入账单号), or is noted
// in an unbound sender's record with a request to contact the shop. An exact payment is the plain
// sale. The record keeps no unfinished mark.
TEST_F(TransferTest, MemoPurchasePayingMoreThanThePriceCreditsOrNotesTheRest) {
    engine::set_admin_chat_id(kAdminChat);
    const std::string credited = std::string("\r\n") + engine::kOverpaidCreditedText;
    const std::string noted = std::string("\r\n") + engine::kOverpaidRecordedText;
    struct Case {
        const char* label;
        const char* sender;
        const char* level;  // the bound sender's 代理
        const char* vip;    // product 3's [vip] price of level 2 ("" none; 价值 is 10)
        const char* amount;
        std::string reply;               // after the code "p3-1"
        const char* balance;             // from 1
        const char* excess;              // the record's 多付 ("" none)
        std::vector<std::string> admin;  // urgent notices
    };
    const Case cases[] = {
        {"exact payment", kBound, "1", "", "10", "", "1", "", {}},
        {"overpaid, list price",
         kBound,
         "1",
         "8",
         "30",
         credited + "\r\n本次充值：20.00\r\n当前余额：21",
         "21",
         "20.00",
         {}},
        {"overpaid, level price below the list price",
         kBound,
         "2",
         "8",
         "12.5",
         credited + "\r\n本次充值：4.50\r\n当前余额：5.5",
         "5.5",
         "4.50",
         {}},
        {"list price paid at a lower level price",
         kBound,
         "2",
         "8",
         "10",
         credited + "\r\n本次充值：2.00\r\n当前余额：3",
         "3",
         "2.00",
         {}},
        {"level price above the amount", kBound, "2", "12", "10", "", "1", "", {}},
        {"level price that is not money counts as the list price",
         kBound,
         "2",
         "8元",
         "15",
         credited + "\r\n本次充值：5.00\r\n当前余额：6",
         "6",
         "5.00",
         {}},
        {"unbound sender",
         kUnbound,
         "1",
         "",
         "30",
         noted + "\r\n多付金额：20.00",
         "1",
         "20.00",
         {"转账通知\r\n小明(wx_free)\r\n金额：30.00\r\n备注：3\r\n结果：已按备注发卡，多付20.00元，"
          "未绑定微信号，未存入余额，请人工处理"}},
    };
    int id = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        user("1", "0", c.level);
        restock("p3", 5, 0);
        if (*c.vip) {
            ASSERT_TRUE(ini::write(engine::card_folder() + "p3.ini", "vip", "2", c.vip));
        }
        const std::string transfer_id = "O" + std::to_string(++id);
        transfer(c.sender, c.amount, transfer_id, "3");

        const std::vector<Sent> texts = sent();
        std::vector<Sent> expected;
        for (const std::string& notice : c.admin) {
            expected.push_back({kAdminChat, notice});
        }
        expected.push_back({c.sender, "p3-1" + c.reply});
        EXPECT_EQ(texts, expected);
        EXPECT_EQ(engine::read_sold("p3"), 1);
        EXPECT_EQ(user_value("余额"), c.balance);
        EXPECT_EQ(user_value("消费"), "0");  // a code paid by transfer is not spent balance
        EXPECT_EQ(user_value("代理"), c.level);
        const bool credit = c.sender == std::string(kBound) && *c.excess;
        EXPECT_EQ(user_value(engine::kCreditedTransferKey), credit ? transfer_id : "<none>");

        // The record: the five keys, then the note of the excess in place of the mark.
        const std::string file = engine::transfer_file_path(helpers::today_text());
        std::vector<std::string> keys;
        for (const std::string& line : ini::read_section(file, transfer_id)) {
            keys.push_back(line.substr(0, gbk::find(line, "=")));
        }
        std::vector<std::string> expected_keys = {"微信号", "金额", "备注", "昵称", "时间"};
        if (*c.excess) {
            expected_keys.push_back("多付");
        }
        EXPECT_EQ(keys, expected_keys);
        EXPECT_EQ(ini::read(file, transfer_id, "微信号"),
                  c.sender == std::string(kBound) ? kAccount : "");
        EXPECT_EQ(recorded(transfer_id), engine::normalise_amount(c.amount));
        EXPECT_EQ(ini::read(file, transfer_id, "多付"), c.excess);
    }
}

TEST_F(TransferTest, RuleForTheAmountAnswersAndIssuesItsCodes) {
    rule("您的卡密：[$key=1]");
    transfer(kUnbound, "10", "T1");
    EXPECT_EQ(sent(), replies(kUnbound, "您的卡密：p1-1"));
    EXPECT_EQ(recorded("T1"), "10.00");
    EXPECT_EQ(engine::read_sold("p1"), 1);
}

// A rule whose charge tag holds no price (not a number, or negative) issues no code, charges
// nothing and counts no use: the transfer is recorded and its amount goes to the bound sender's
// balance with the "/无卡" reply, an unbound sender's waits for the operator. A price that is a
// number is charged as stored (5.555 as 5.56), with or without a use limit.
TEST_F(TransferTest, RuleWhoseChargeTagHoldsNoPriceCreditsTheTransferInstead) {
    engine::set_admin_chat_id(kAdminChat);
    struct Case {
        const char* price;
        const char* reply;  // "" for the "/无卡" reply with the credit
        const char* balance;
    };
    const Case cases[] = {
        {"abc", "", "20"},
        {"-5", "", "20"},
        {"", "", "20"},
        {"5.555", "卡密：p1-1\r\n( 扣除余额：5.555 )", "4.44"},
        {"3", "卡密：p1-1\r\n( 扣除余额：3 )", "7"},
    };
    int id = 0;
    for (const bool limited : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(limited ? "limited " : "") + c.price);
            user("10");
            restock("p1", 5, 0);
            rule(std::string("卡密：[$key=1]") + (limited ? "[$sec=1]" : "") + "[$rmb=" + c.price +
                 "]");
            const std::string bound_id = "B" + std::to_string(++id);
            transfer(kBound, "10", bound_id);
            const bool served = *c.reply != '\0';
            EXPECT_EQ(sent(), replies(kBound, served ? std::string(c.reply)
                                                     : "卡密不足，请联系客服\r\n本次充值：10.00"
                                                       "\r\n当前余额：20"));
            EXPECT_EQ(user_value("余额"), c.balance);
            EXPECT_EQ(user_value("消费"), "0");
            EXPECT_EQ(engine::read_sold("p1"), served ? 1 : 0);
            EXPECT_EQ(recorded(bound_id), "10.00");
            EXPECT_EQ(engine::transfer_unfinished(bound_id, helpers::today_text()), "");
            EXPECT_EQ(engine::read_use_count(kRuleKey, kAccount), limited && served ? 1 : 0);
            platform::remove_file(engine::counter_file_path(kRuleKey));
            if (served || limited) {
                continue;  // an unbound sender never reaches a use-limited rule
            }
            const std::string unbound_id = "U" + std::to_string(id);
            transfer(kUnbound, "10", unbound_id, "", "小明");
            EXPECT_EQ(sent(),
                      (std::vector<Sent>{{kAdminChat, std::string("转账通知\r\n小明(") + kUnbound +
                                                          ")\r\n金额：10.00\r\n备注：\r\n"
                                                          "结果：卡密不足，未发卡，请人工处理"},
                                         {kUnbound, engine::kUndeliverableRecordedText}}));
            EXPECT_EQ(recorded(unbound_id), "10.00");
            EXPECT_EQ(engine::read_sold("p1"), 0);
        }
    }
}

TEST_F(TransferTest, CreditWithoutAccountIsRefusedAndNotRecorded) {
    transfer(kUnbound, "10", "T1");
    EXPECT_EQ(sent(), replies(kUnbound, engine::kNoAccountTransferText));
    EXPECT_EQ(recorded("T1"), "");
    EXPECT_FALSE(engine::user_exists(kAccount));
    EXPECT_EQ(user_value("余额"), "<none>");
}

TEST_F(TransferTest, CreditRaisesTheBalanceAndTheLevelWhenUpgradesAreOn) {
    struct Case {
        const char* label;
        bool auto_upgrade;
        const char* amount;
        std::string reply;
        const char* level;
    };
    const Case cases[] = {
        {"total 110 passes quota 100", true, "60",
         kCredited + "\r\n本次充值：60.00\r\n当前余额：110" + kUpgraded +
             "vip2   折扣：0.9\r\n（回复：购买+商品名 提卡）",
         "2"},
        {"total 100 does not pass quota 100", true, "50",
         kCredited + "\r\n本次充值：50.00\r\n当前余额：100\r\n累计充值：100", "1"},
        {"upgrades off", false, "60",
         kCredited + "\r\n本次充值：60.00\r\n当前余额：110\r\n累计充值：110", "1"},
        {"cents are exact", false, "0.1",
         kCredited + "\r\n本次充值：0.10\r\n当前余额：50.1\r\n累计充值：50.1", "1"},
    };
    int id = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        user("50");
        setting(engine::setting_key::kAutoUpgrade, c.auto_upgrade ? "真" : "假");
        const std::string transfer_id = "T" + std::to_string(++id);
        transfer(kBound, c.amount, transfer_id);
        EXPECT_EQ(sent(), replies(kBound, c.reply));
        EXPECT_EQ(user_value("代理"), c.level);
        EXPECT_EQ(recorded(transfer_id), engine::normalise_amount(c.amount));
    }
}

TEST_F(TransferTest, BoundAccountWithoutRecordGetsOneBeforeTheCredit) {
    put(engine::config_ini(), "[设置]\r\n金额=3\r\n提示无法购买=真\r\n代理自动升级=假\r\n");
    engine::load_settings();
    transfer(kBound, "10", "T1", "", "三[$余额]");
    EXPECT_EQ(sent(),
              replies(kBound, kCredited + "\r\n本次充值：10.00\r\n当前余额：13\r\n累计充值：13"));
    EXPECT_EQ(user_value("昵称"), "三$余额");  // brackets are not stored in a record
    EXPECT_EQ(user_value("余额"), "13");
    EXPECT_EQ(user_value("代理"), "1");
    EXPECT_TRUE(engine::user_exists(kAccount));
}

TEST_F(TransferTest, UndeliverableCodesGoToTheBalanceOrToTheAdministrator) {
    engine::set_admin_chat_id(kAdminChat);
    struct Case {
        const char* label;
        const char* rule;        // "" for a memo purchase of product 3
        int quantity;            // product 3's stock (数量 with 已售 0)...
        const char* first_code;  // ... and its first code ("" normal, "<empty>" missing)
    };
    const Case cases[] = {
        {"memo, out of stock", "", 0, ""},
        {"memo, empty code", "", 5, "<empty>"},
        {"memo, code already used", "", 5, "p3-1<已被使用>"},
        {"rule, one-code tag", "卡密：[$key=3]", 0, ""},
        {"rule, several-codes tag", "卡密：[$key=3=6]", 5, ""},
        {"rule, two tags of one product", "[$key=3][$key=3=5]", 5, ""},
        {"use-limited rule", "[$sec=5]卡密：[$key=3]", 0, ""},
    };
    int id = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        user("1");
        lexicon(*c.rule ? std::string(kRuleKey) + "=" + c.rule + "\r\n" : "");
        restock("p3", c.quantity, 0, c.first_code);
        const char* memo = *c.rule ? "" : "3";

        const std::string bound_id = "B" + std::to_string(++id);
        transfer(kBound, "10", bound_id, memo);
        EXPECT_EQ(sent(), replies(kBound, std::string(engine::kUndeliverableCreditedText) +
                                              "\r\n本次充值：10.00\r\n当前余额：11"));
        EXPECT_EQ(user_value("余额"), "11");
        EXPECT_EQ(recorded(bound_id), "10.00");
        EXPECT_EQ(engine::read_sold("p3"), 0);
        EXPECT_EQ(engine::read_use_count(kRuleKey, kAccount), 0);

        const std::string unbound_id = "U" + std::to_string(id);
        if (gbk::contains(c.rule, "[$sec=")) {
            continue;  // an unbound sender never reaches a use-limited rule
        }
        transfer(kUnbound, "10", unbound_id, memo, "小明");
        EXPECT_EQ(sent(),
                  (std::vector<Sent>{{kAdminChat, std::string("转账通知\r\n小明(") + kUnbound +
                                                      ")\r\n金额：10.00\r\n备注：" + memo +
                                                      "\r\n结果：卡密不足，未发卡，请人工处理"},
                                     {kUnbound, engine::kUndeliverableRecordedText}}));
        EXPECT_EQ(recorded(unbound_id), "10.00");
        EXPECT_EQ(engine::read_sold("p3"), 0);
    }
}

TEST_F(TransferTest, AdministratorNoticeCarriesTheCustomerTextsAsTyped) {
    user("0");
    engine::set_admin_chat_id(kAdminChat);
    const std::string nickname = "小[$余额]/换行/明";
    const std::string notice_head = "转账通知\r\n" + nickname + "(" + kBound + ")\r\n金额：";

    // Notices off: none.
    transfer(kBound, "10", "T1", "", nickname);
    EXPECT_EQ(sent().size(), 1u);

    setting(engine::setting_key::kTransferNotice, "真");
    struct Case {
        const char* id;
        const char* memo;
        std::string notice_tail;
    };
    const Case cases[] = {
        {"T2", "", "10.00\r\n备注：\r\n结果：已充值到余额"},
        {"T3", "[$key=1]", "10.00\r\n备注：[$key=1]\r\n结果：卡密编号有误，未处理"},
        {"T4", "3", "10.00\r\n备注：3\r\n结果：已按备注发卡"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        transfer(kBound, "10", c.id, c.memo, nickname);
        const auto messages = sent();
        ASSERT_EQ(messages.size(), 2u);
        EXPECT_EQ(messages[0], (Sent{kAdminChat, notice_head + c.notice_tail}));
        EXPECT_EQ(messages[1].chat_id, kBound);
    }
    EXPECT_EQ(engine::read_sold("p1"), 0);  // the memo's tag was never expanded

    // Without an administrator chat there is nobody to tell.
    engine::set_admin_chat_id("");
    transfer(kBound, "10", "T5", "", nickname);
    EXPECT_EQ(sent().size(), 1u);
}

TEST_F(TransferTest, ConcurrentReportsOfOneTransferCreditItOnce) {
    user("0");
    constexpr int kIds = 20;
    constexpr int kThreads = 8;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([] {
            for (int i = 0; i < kIds; ++i) {
                transfer(kBound, "1.5", "C" + std::to_string(i));
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(user_value("余额"), "30");
    EXPECT_EQ(sent().size(), static_cast<std::size_t>(kIds));
    for (int i = 0; i < kIds; ++i) {
        EXPECT_EQ(recorded("C" + std::to_string(i)), "1.50");
    }
}

// An id that cannot be a section name as it stands is recorded in an escaped
// form, so that it is served once, also when it is delivered again after the plug-in was loaded
// again (the transfer index and the INI cache dropped).
TEST_F(TransferTest, OddIdsAreServedOnceAlsoAfterARestart) {
    using std::string_literals::operator""s;
    user("0");
    const std::vector<std::string> ids = {
        "x]y",   "]",     "a\r\nb", "a\nb", "a\rb",  "a\0b"s, " lead", "trail ", "  ", "\tT",
        "\x01x", "a\x81", "张\xD5", "%5D",  "x%5Dy", "a=b",   "=",     "[x]",    "T1"};
    for (const std::string& id : ids) {
        SCOPED_TRACE(id);
        transfer(kBound, "1", id);
        EXPECT_EQ(sent().size(), 1u);
    }
    const std::string served = std::to_string(ids.size());
    EXPECT_EQ(user_value("余额"), served);

    for (int restart = 0; restart < 2; ++restart) {
        engine::reload_transfer_index();
        ini::clear_cache();
        for (const std::string& id : ids) {
            SCOPED_TRACE(id);
            transfer(kBound, "1", id);
            EXPECT_TRUE(sent().empty());
        }
        EXPECT_EQ(user_value("余额"), served);
    }
    // Each record is found under its id.
    for (const std::string& id : ids) {
        EXPECT_EQ(ini::read(engine::transfer_file_path(helpers::today_text()),
                            engine::transfer_section_name(id), "金额"),
                  "1.00")
            << id;
    }
}

// A transfer whose record cannot be written is not served at all (a served transfer without its
// record would be served again after a restart): nothing is credited, sold or counted, the
// administrator is told (also with the notices off) and the sender gets kRecordFailedText. The
// same id delivered once the record can be written is served once.
TEST_F(TransferTest, ATransferWhoseRecordCannotBeWrittenIsNotServed) {
    engine::set_admin_chat_id(kAdminChat);
    struct Case {
        const char* label;
        const char* sender;
        const char* rule;  // "" for none
        const char* memo;
        std::string served;  // the reply once the record can be written
    };
    const Case cases[] = {
        {"credit", kBound, "", "",
         kCredited + "\r\n本次充值：10.00\r\n当前余额：11\r\n累计充值：11"},
        {"memo purchase", kBound, "", "3", "p3-1"},
        {"rule with codes", kUnbound, "卡密：[$key=3]", "", "卡密：p3-1"},
        {"use-limited rule", kBound, "[$sec=5]卡密：[$key=3]", "", "卡密：p3-1"},
        {"undeliverable, to the balance", kBound, "卡密：[$key=3=9]", "",
         std::string(engine::kUndeliverableCreditedText) + "\r\n本次充值：10.00\r\n当前余额：11"},
        {"undeliverable, unbound", kUnbound, "卡密：[$key=3=9]", "",
         engine::kUndeliverableRecordedText},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        user("1");
        lexicon(*c.rule ? std::string(kRuleKey) + "=" + c.rule + "\r\n" : "");
        restock("p3", 5, 0);
        const std::string id = "R" + std::to_string(++n);
        // Today's transfer file cannot be written: a folder stands in its place.
        const std::string file = engine::transfer_file_path(helpers::today_text());
        ASSERT_TRUE(platform::make_directories(file));
        const int uses = engine::read_use_count(kRuleKey, kAccount);

        transfer(c.sender, "10", id, c.memo, "小明");
        EXPECT_EQ(sent(), (std::vector<Sent>{
                              {kAdminChat, std::string("转账通知\r\n小明(") + c.sender +
                                               ")\r\n金额：10.00\r\n备注：" + c.memo +
                                               "\r\n结果：转账记录写入失败，未处理，请人工处理"},
                              {c.sender, engine::kRecordFailedText}}));
        EXPECT_EQ(user_value("余额"), "1");
        EXPECT_EQ(engine::read_sold("p3"), 0);
        EXPECT_EQ(engine::read_use_count(kRuleKey, kAccount), uses);
        EXPECT_TRUE(engine::is_new_transfer(id));

        // Once the file can be written the same id is served, once.
        std::error_code error;
        ASSERT_TRUE(std::filesystem::remove(platform::native_path(file), error)) << error.message();
        transfer(c.sender, "10", id, c.memo, "小明");
        const std::vector<Sent> messages = sent();
        ASSERT_FALSE(messages.empty());
        EXPECT_EQ(messages.back(), (Sent{c.sender, c.served}));
        EXPECT_EQ(recorded(id), "10.00");
        transfer(c.sender, "10", id, c.memo, "小明");
        EXPECT_TRUE(sent().empty());
        platform::remove_file(file);  // the next case starts without records
        engine::reload_transfer_index();
    }
}

// A transfer of an empty sender (the host passed a null pointer) is ignored:
// not recorded, not answered, and never credited to an account bound to the empty chat id.
TEST_F(TransferTest, TransferOfAnEmptySenderIsIgnored) {
    host_->set_members(member(kBound, kAccount) + member("", "无名"));
    engine::refresh_remark_table();
    ASSERT_EQ(engine::lookup_account(""), "无名");
    engine::set_admin_chat_id(kAdminChat);
    setting(engine::setting_key::kTransferNotice, "真");
    transfer("", "10", "E1");
    transfer("", "10", "E2", "3");
    EXPECT_TRUE(sent().empty());
    EXPECT_EQ(recorded("E1"), "");
    EXPECT_EQ(recorded("E2"), "");
    EXPECT_FALSE(engine::user_exists("无名"));
    EXPECT_EQ(engine::read_sold("p3"), 0);
    EXPECT_TRUE(engine::is_new_transfer("E1"));
}

}  // namespace
