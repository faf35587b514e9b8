// The private-message dispatcher, friend requests and red packets: the order of the contact's
// tests (binding, no account, new friend, limited and charged commands, level purchase, card
// purchase, password, menu, lexicon), the robot account's commands, the direction flag and the
// own-echo guard, and the mended faults (transfer rules not served by chat, no tagged reply for a
// contact without an account, customer texts sent literally, a record before any credit, a use
// counted only when served, unique names for friends of one second).
#include "plugin/engine/chat/chat_dispatch.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include "common/date_time.h"
#include "common/gbk_text.h"
#include "common/ini_file.h"
#include "common/md5.h"
#include "platform/files.h"
#include "plugin/engine/chat/admin_menu.h"
#include "plugin/engine/chat/chat_state.h"
#include "plugin/engine/chat/mass_messages.h"
#include "plugin/engine/chat/purchase.h"
#include "plugin/engine/chat/reply.h"
#include "plugin/engine/core/data_paths.h"
#include "plugin/engine/core/money.h"
#include "plugin/engine/stores/accounts.h"
#include "plugin/engine/stores/agent_levels.h"
#include "plugin/engine/stores/card_stock.h"
#include "plugin/engine/stores/lexicons.h"
#include "plugin/engine/stores/products.h"
#include "plugin/engine/stores/records.h"
#include "plugin/engine/stores/settings_store.h"
#include "tests/support/shop_fixture.h"

namespace {

using Texts = std::vector<std::string>;

// A fresh run directory with a lexicon, a fuzzy entry, four products (p4 without codes), the
// default levels and settings that add nothing to the replies (no binding hint, no sensitive
// words, no advertisement, first use done). Two bound contacts: c_zhang (张三) and c_li (李四).
class ChatDispatchTest : public test_support::ShopTest {
  protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(ShopTest::SetUp());
        put(engine::levels_ini(), engine::default_levels_ini());
        put(engine::config_ini(),
            "[设置]\r\n提示无法购买=真\r\n启用敏感词=假\r\n代理自动升级=假\r\n显示库存=假\r\n"
            "商品显示代理=假\r\n分条发卡=假\r\n首次使用=1\r\n好友=假\r\n金额=0\r\n卡密不足=0\r\n");
        engine::load_settings();
        put(engine::lexicon_ini(),
            "[词库]\r\n/无效=没有这个命令\r\n/首次=请先绑定\r\n/好友=你好朋友\r\n/红包=谢谢红包\r\n"
            "/无卡=卡密不足\r\n/"
            "转账-5.00=转账规则\r\n菜单=这是菜单\r\n次数=免费领取\\z\\$sec=2\\y\\\r\n"
            "领码=送你\\z\\$sec=1\\y\\\\z\\$key=4\\y\\\r\n付费=付费内容\\z\\$rmb=5\\y\\\r\n"
            "收费=\\z\\$rmb=5\\y\\收费内容\r\n发码=码：\\z\\$key=1\\y\\\r\n充值说明="
            "充值请转账\r\n");
        put(engine::fuzzy_ini(), "[词库]\r\n收费=模糊收费\r\n");
        engine::load_fuzzy_entries();
        put(engine::sensitive_ini(), "[敏感词]\r\n张三=**\r\n");
        engine::load_sensitive_words();
        for (const char* file : {"p1", "p2", "p3"}) {
            product(file, 5);
        }
        product("p4", 0);
        put_key_list({"p1", "p2", "p3", "p4"});
        engine::reload_products();

        host_->add_member("c_zhang", "张三");
        host_->add_member("c_li", "李四");
        engine::refresh_remark_table();
        engine::set_friend_greeting_delay(std::chrono::milliseconds(0));
    }

    // Product <file> named 月卡 / 年卡 / 周卡 / 空卡 by its number, price 10, codes "<file>-N".
    static void product(const std::string& file, int quantity) {
        static const char* const kNames[] = {"月卡", "年卡", "周卡", "空卡"};
        put_product({.file = file,
                     .name = kNames[file[1] - '1'],
                     .codes = test_support::numbered_codes(file + "-", quantity)});
    }
    static void user(const std::string& account, const std::string& balance) {
        ASSERT_TRUE(engine::create_user("nick", account, "1", balance, "0", "无"));
    }

    std::vector<std::string> contact(const std::string& chat, const std::string& text,
                                     const std::string& nickname = "小张") {
        engine::handle_private_message_body("1", chat, text, nickname);
        return host_->take_texts(chat);
    }
    std::vector<std::string> own(const std::string& chat, const std::string& text,
                                 const std::string& nickname = "小张") {
        engine::handle_private_message_body("0", chat, text, nickname);
        return host_->take_texts(chat);
    }
};

TEST(ChatDispatchTexts, FixedTextsHaveTheirExactBytes) {
    struct Case {
        std::string text;
        std::size_t size;
        const char* md5;
    };
    const std::vector<Case> cases = {
        {engine::kAdminMenuText, 257, "f40524d6caa75aa2e6489457ed402c50"},
        {engine::kFirstUseNotice, 300, "81a5966ae01c112ea86fe22d2bd6ac0b"},
        {engine::kQuickAdminText, 260, "5200c0c64489d5f5ec86e567d0da66ba"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.text.size(), c.size);
        EXPECT_EQ(helpers::md5_hex(c.text), c.md5) << c.size;
    }
    EXPECT_EQ(std::string(engine::kAdminMenuText).substr(0, 4), "\xAC\xF3\xAC\xF3");
    EXPECT_EQ(std::string(engine::kFirstUseNotice).substr(0, 4), "\xAA\xF7\xAA\xF7");
}

TEST(ChatDispatchTexts, AmountAfterKeywordDropsKeywordBlanksAndPlus) {
    struct Case {
        const char* text;
        const char* keyword;
        const char* amount;
    };
    const std::vector<Case> cases = {
        {"充值+10", "充值", "10"},        {"补卡 3", "补卡", "3"},
        {"充值 + 1 0.5", "充值", "10.5"}, {"扣款充值5充值", "充值", "扣款5"},
        {"ABC5", "abc", "ABC5"},          {"充值", "充值", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(engine::amount_after_keyword(c.text, c.keyword), c.amount) << c.text;
    }
}

TEST_F(ChatDispatchTest, BindingAnswersEachOutcomeAndSendsTheNameAsTyped) {
    struct Case {
        const char* chat;
        const char* text;
        std::string reply;
    };
    const std::vector<Case> cases = {
        {"c_new", "绑定王五", "绑定：王五成功，您现在可以正常购物了！"},
        {"c_new", "绑定赵六", engine::kAlreadyBoundReply},
        {"c_other", "绑定张三", std::string(engine::kNameTakenReply) + "3"},
        {"c_other", "绑定a/b", engine::kNameInvalidReply},
        {"c_other", "绑定", engine::kNameInvalidReply},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(contact(c.chat, c.text), Texts{c.reply}) << c.text;
    }
    EXPECT_EQ(engine::lookup_account("c_new"), "王五");
    EXPECT_EQ(engine::lookup_account("c_other"), "");

    // A bound name holding a sensitive word (张三 -> **) reaches the customer unfiltered.
    setting(engine::setting_key::kSensitiveWords, "真");
    host_->add_member("c_zhao", "（空）");
    engine::refresh_remark_table();
    EXPECT_EQ(contact("c_zhao", "绑定张三丰"), Texts{"绑定：张三丰成功，您现在可以正常购物了！"});
}

TEST_F(ChatDispatchTest, ContactWithoutAccountGetsNoTaggedReplyNorTransferRule) {
    const struct {
        const char* text;
        const char* reply;
    } cases[] = {
        {"菜单", "这是菜单"},
        {"收费", "(收费)\r\n模糊收费"},  // the fuzzy reply holds no tag
        {"次数", "请先绑定"},            // use-limit tag
        {"发码", "请先绑定"},            // code tag
        {"付费", "请先绑定"},            // charge tag
        {"购买1", "请先绑定"},           // purchases need an account
        {"/转账-5.00", "请先绑定"},      // a transfer rule is no chat command
        {"/转账=5.00", "请先绑定"},
        {"嗨，现在可以开始聊天了。", "请先绑定"},  // the new-friend text goes to step 2
    };
    for (const auto& c : cases) {
        EXPECT_EQ(contact("c_stranger", c.text), Texts{c.reply}) << c.text;
    }
    EXPECT_EQ(engine::read_sold("p1"), 0);
    EXPECT_EQ(engine::read_sold("p4"), 0);
}

TEST_F(ChatDispatchTest, BoundContactFirstMessageCreatesItsRecordOnce) {
    setting(engine::setting_key::kOpeningBalance, "3");
    EXPECT_FALSE(engine::user_exists("张三"));
    EXPECT_EQ(contact("c_zhang", "菜单", "小张"), Texts{"这是菜单"});
    EXPECT_EQ(engine::read_user_value("张三", "昵称"), "小张");
    EXPECT_EQ(engine::read_user_value("张三", "代理"), "1");
    EXPECT_EQ(engine::read_user_value("张三", "余额"), "3");
    EXPECT_EQ(engine::read_user_value("张三", "消费"), "0");
    EXPECT_EQ(engine::read_user_value("张三", "备注"), "无");

    ASSERT_TRUE(engine::write_user_value("张三", "余额", "50"));
    contact("c_zhang", "菜单", "新昵称");
    EXPECT_EQ(engine::read_user_value("张三", "余额"), "50");
    EXPECT_EQ(engine::read_user_value("张三", "昵称"), "小张");
}

TEST_F(ChatDispatchTest, BoundContactLexiconRepliesAndTransferRulesFallThrough) {
    const struct {
        const char* text;
        const char* reply;
    } cases[] = {
        {"菜单", "这是菜单"},           {"你好，现在可以开始聊天了。", "你好朋友"},
        {"/转账-5.00", "没有这个命令"}, {"/转账=5.00", "没有这个命令"},
        {"不认识", "没有这个命令"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(contact("c_zhang", c.text), Texts{c.reply}) << c.text;
    }
}

// Files of the data folder that another program changed (an operator's hand edit) are read as
// the disk holds them by the next message.
TEST_F(ChatDispatchTest, TheNextMessageSeesFilesAnotherProgramChanged) {
    user("张三", "10");
    EXPECT_EQ(contact("c_zhang", "菜单"), Texts{"这是菜单"});
    EXPECT_EQ(engine::read_balance("张三"), 1000);
    // Not through this process's file layer.
    platform::FileSystem& other_program = platform::os_file_system();
    std::string lexicon = bytes_of(engine::lexicon_ini());
    lexicon.replace(lexicon.find("这是菜单"), std::string("这是菜单").size(), "改过的菜单");
    ASSERT_TRUE(other_program.write_file_atomic(engine::lexicon_ini(), lexicon,
                                                platform::Durability::normal));
    std::string users = bytes_of(engine::user_ini());
    users.replace(users.find("余额=10"), std::string("余额=10").size(), "余额=4.5");
    ASSERT_TRUE(
        other_program.write_file_atomic(engine::user_ini(), users, platform::Durability::normal));

    EXPECT_EQ(contact("c_zhang", "菜单"), Texts{"改过的菜单"});
    EXPECT_EQ(contact("c_zhang", "付费"),
              Texts{"抱歉，该命令收费，余额不足\r\n价格：5\r\n余额：4.5"});
    EXPECT_EQ(engine::read_balance("张三"), 450);
}

TEST_F(ChatDispatchTest, UseLimitServesTwicePerAccountThenRefuses) {
    EXPECT_EQ(contact("c_zhang", "次数"), Texts{"免费领取"});
    EXPECT_EQ(contact("c_zhang", "次数"), Texts{"免费领取"});
    EXPECT_EQ(contact("c_zhang", "次数"), Texts{engine::kUseLimitReply});
    EXPECT_EQ(engine::read_use_count("次数", "张三"), 2);
    EXPECT_EQ(contact("c_li", "次数"), Texts{"免费领取"});
}

TEST_F(ChatDispatchTest, UseIsNotCountedWhenTheReplyCannotDeliver) {
    // "领码" gives one code of p4, which has none: the customer is told, no use is counted.
    const Texts first = contact("c_zhang", "领码");
    ASSERT_EQ(first.size(), 1u);
    EXPECT_TRUE(gbk::contains(first[0], "卡密不足")) << first[0];
    EXPECT_EQ(engine::read_use_count("领码", "张三"), 0);

    product("p4", 2);
    engine::reload_products();
    EXPECT_EQ(contact("c_zhang", "领码"), Texts{"送你p4-1"});
    EXPECT_EQ(engine::read_use_count("领码", "张三"), 1);
    EXPECT_EQ(contact("c_zhang", "领码"), Texts{engine::kUseLimitReply});
}

TEST_F(ChatDispatchTest, ChargedCommandIsRefusedBelowThePriceAndChargedAtIt) {
    user("张三", "4.99");
    EXPECT_EQ(contact("c_zhang", "付费"),
              Texts{"抱歉，该命令收费，余额不足\r\n价格：5\r\n余额：4.99"});
    EXPECT_EQ(engine::read_balance("张三"), 499);

    ASSERT_TRUE(engine::write_user_value("张三", "余额", "5"));
    const Texts served = contact("c_zhang", "付费");
    ASSERT_EQ(served.size(), 1u);
    EXPECT_TRUE(gbk::starts_with(served[0], "付费内容")) << served[0];
    EXPECT_EQ(engine::read_balance("张三"), 0);
}

// Stored charge tags through the chat, with and without a use limit: a price that is a decimal
// number not below zero is charged as stored (5.555 as 5.56); any other price issues no code,
// charges nothing, counts no use and answers the "/无卡" reply.
TEST_F(ChatDispatchTest, ChargeTagWithoutAPriceIssuesChargesAndCountsNothing) {
    struct Case {
        const char* price;
        const char* reply;  // "" for the "/无卡" reply
        engine::Cents balance;
    };
    const Case cases[] = {
        {"abc", "", 1000},
        {"-5", "", 1000},
        {"", "", 1000},
        {"5.555", "码：p1-1\r\n( 扣除余额：5.555 )", 444},
        {"3", "码：p1-1\r\n( 扣除余额：3 )", 700},
    };
    user("张三", "10");
    for (const bool limited : {false, true}) {
        for (const Case& c : cases) {
            const std::string command = limited ? "限购" : "特价";
            SCOPED_TRACE(command + " " + c.price);
            ASSERT_TRUE(engine::write_user_value("张三", "余额", "10"));
            product("p1", 5);
            engine::reload_products();
            ASSERT_TRUE(engine::write_lexicon_reply(engine::LexiconFile::exact, command,
                                                    std::string("码：[$key=1]") +
                                                        (limited ? "[$sec=1]" : "") +
                                                        "[$rmb=" + c.price + "]"));
            const bool served = *c.reply != '\0';
            EXPECT_EQ(contact("c_zhang", command), Texts{served ? c.reply : "卡密不足"});
            EXPECT_EQ(engine::read_balance("张三"), c.balance);
            EXPECT_EQ(engine::read_sold("p1"), served ? 1 : 0);
            EXPECT_EQ(ini::read(engine::card_folder() + "p1.ini", "key", "1"),
                      served ? "p1-1<已被使用>" : "p1-1");
            EXPECT_EQ(engine::read_use_count(command, "张三"), limited && served ? 1 : 0);
            platform::remove_file(engine::counter_file_path(command));
        }
    }
}

TEST_F(ChatDispatchTest, FuzzyReplyWinsOverAChargedExactReplyAndChargesNothing) {
    user("张三", "10");
    EXPECT_EQ(contact("c_zhang", "收费"), Texts{"(收费)\r\n模糊收费"});
    EXPECT_EQ(engine::read_balance("张三"), 1000);
}

TEST_F(ChatDispatchTest, AnyTextWithUpgradeIsALevelPurchase) {
    user("张三", "0");
    EXPECT_EQ(contact("c_zhang", "我想 升级2 可以吗"), Texts{engine::kLevelNotFoundReply});
    EXPECT_EQ(contact("c_zhang", "升级 2"), Texts{engine::kLevelNoMoneyReply});
    setting(engine::setting_key::kAutoUpgrade, "真");
    EXPECT_EQ(contact("c_zhang", "请帮我升级"), Texts{engine::kLevelPurchaseOffReply});
}

TEST_F(ChatDispatchTest, PurchasePatternsPickProductAndQuantity) {
    user("张三", "1000");
    const std::string wrong_product =
        std::string(engine::kWrongProductReply) + engine::product_list_for_user("张三");
    ASSERT_FALSE(engine::product_list_for_user("张三").empty());
    struct Case {
        const char* text;
        std::string reply;  // "" when codes are expected
        const char* file;
        int sold_after;
    };
    const std::vector<Case> cases = {
        {"购买3数量2", "", "p3", 2},
        {"购买 月卡", "", "p1", 1},
        {"购买+年卡数量 2", "", "p2", 2},
        {"购买月卡数量0", engine::kWrongQuantityReply, "p1", 1},
        {"购买月卡数量abc", engine::kWrongQuantityReply, "p1", 1},
        {"购买季卡数量1", wrong_product, "p1", 1},
        {"购买季卡", wrong_product, "p1", 1},
        {"我要购买", wrong_product, "p1", 1},
    };
    for (const Case& c : cases) {
        const Texts sent = contact("c_zhang", c.text);
        ASSERT_EQ(sent.size(), 1u) << c.text;
        if (c.reply.empty()) {
            EXPECT_TRUE(gbk::contains(sent[0], std::string(c.file) + "-")) << sent[0];
        } else {
            EXPECT_EQ(sent[0], c.reply) << c.text;
        }
        EXPECT_EQ(engine::read_sold(c.file), c.sold_after) << c.text;
    }
    EXPECT_EQ(engine::read_balance("张三"), 100000 - 5 * 1000);
}

// A name that begins with digits buys that product; a number still buys by number, and a
// name is looked up exactly before a leading number is read.
TEST_F(ChatDispatchTest, PurchaseOfANameBeginningWithDigitsBuysThatProduct) {
    user("张三", "1000");
    put_product({.file = "p2", .name = "7天卡", .codes = test_support::numbered_codes("p2-", 5)});
    put_product({.file = "p3", .name = "30天卡", .codes = test_support::numbered_codes("p3-", 5)});
    put_product({.file = "p4", .name = "1", .codes = test_support::numbered_codes("p4-", 5)});
    engine::reload_products();
    const struct {
        const char* text;
        const char* file;  // the product whose code is sent
    } cases[] = {
        {"购买7天卡", "p2"},      {"购买 30天卡数量2", "p3"}, {"购买2", "p2"}, {"购买3数量1", "p3"},
        {"购买1", "p4"},  // the product named "1", not number 1
        {"购买7天卡数量2", "p2"},
    };
    for (const auto& c : cases) {
        const Texts sent = contact("c_zhang", c.text);
        ASSERT_EQ(sent.size(), 1u) << c.text;
        EXPECT_TRUE(gbk::contains(sent[0], std::string(c.file) + "-")) << c.text << ": " << sent[0];
    }
    EXPECT_EQ(engine::read_sold("p1"), 0);
    EXPECT_EQ(engine::read_sold("p2"), 4);
    EXPECT_EQ(engine::read_sold("p3"), 3);
    EXPECT_EQ(engine::read_sold("p4"), 1);
    // A text that only begins with digits is no number: it names no product.
    EXPECT_EQ(contact("c_zhang", "购买9天卡"), Texts{std::string(engine::kWrongProductReply) +
                                                     engine::product_list_for_user("张三")});
}

// A product number typed loosely (leading zeros, blanks around it, full-width digits) buys that
// product, with or without a quantity; an exact name still comes first ("02" is a product's
// name here). A text that is neither a name nor a whole number is the wrong-product text; a
// whole number of no product is answered by the sale (no stock), however many digits it has:
// it never wraps to a product's number. The files are read afterwards.
TEST_F(ChatDispatchTest, ProductNumberTypedLooselyBuysThatProduct) {
    user("张三", "1000");
    put_product({.file = "p4", .name = "02", .codes = test_support::numbered_codes("p4-", 5)});
    engine::reload_products();
    const std::string wrong_product =
        std::string(engine::kWrongProductReply) + engine::product_list_for_user("张三");
    const struct {
        std::string text;
        std::string reply;  // "" when codes of `file` are sent
        const char* file = "";
    } cases[] = {
        {"购买01", "", "p1"},
        {"购买 2 ", "", "p2"},
        {"购买  3\t", "", "p3"},
        {"购买\xA1\xA1"
         "1\xA1\xA1",
         "", "p1"},                                          // full-width blanks
        {"购买\xA3\xB0\xA3\xB3", "", "p3"},                  // full-width "03"
        {"购买00000000000000000000000000000001", "", "p1"},  // zeros beyond any integer width
        {"购买02", "", "p4"},                                // the product named "02"
        {"购买 002 ", "", "p2"},
        {"购买01数量2", "", "p1"},
        {"购买 03 数量 2 ", "", "p3"},
        {"购买2 数量02", "", "p2"},
        {"购买01数量0", engine::kWrongQuantityReply},
        {"购买01数量-1", engine::kWrongQuantityReply},
        {"购买1数量99999999999999999999", engine::kSellNoBalanceReply},
        {"购买0", wrong_product},
        {"购买 00 ", wrong_product},
        {"购买2张", wrong_product},
        {"购买1 2", wrong_product},
        {"购买+-2", wrong_product},
        {"购买 ", wrong_product},
        {"购买09", "卡密不足"},
        {"购买99999999999999999999", "卡密不足"},
        {"购买4294967298", "卡密不足"},                 // 2^32 + 2: product 2 if the number wrapped
        {"购买18446744073709551617数量1", "卡密不足"},  // 2^64 + 1
    };
    for (const auto& c : cases) {
        const Texts sent = contact("c_zhang", c.text);
        ASSERT_EQ(sent.size(), 1u) << c.text;
        if (c.reply.empty()) {
            EXPECT_TRUE(gbk::contains(sent[0], std::string(c.file) + "-"))
                << c.text << ": " << sent[0];
        } else {
            EXPECT_EQ(sent[0], c.reply) << c.text;
        }
    }
    EXPECT_EQ(engine::read_sold("p1"), 5);  // 01, blanks, zeros, 01 x 2
    EXPECT_EQ(engine::read_sold("p2"), 4);  // " 2 ", " 002 ", 2 x 2
    EXPECT_EQ(engine::read_sold("p3"), 4);  // 3, full-width 03, 03 x 2
    EXPECT_EQ(engine::read_sold("p4"), 1);
    EXPECT_EQ(engine::read_balance("张三"), 100000 - 14 * 1000);
}

// A long message gets the answer of its short form (the purchase command is split in linear
// time; no timing is asserted here, bench_long_message measures it): "购买" x 32,000 names no
// product, as "购买购买" does not; a command followed by 1 MB of other lines sells as the
// command alone does.
TEST_F(ChatDispatchTest, LongPurchaseMessagesGetTheAnswerOfTheirShortForms) {
    user("张三", "1000");
    const std::string wrong_product =
        std::string(engine::kWrongProductReply) + engine::product_list_for_user("张三");
    std::string repeated;
    for (int i = 0; i < 32000; ++i) {
        repeated += "购买";
    }
    EXPECT_EQ(contact("c_zhang", "购买购买"), Texts{wrong_product});
    EXPECT_EQ(contact("c_zhang", repeated), Texts{wrong_product});

    std::string long_text = "购买年卡数量2";
    while (long_text.size() < 1024 * 1024) {
        long_text += "\r\n购买一张月卡数量不限";
    }
    const Texts sent = contact("c_zhang", long_text);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_TRUE(gbk::contains(sent[0], "p2-")) << sent[0];
    EXPECT_EQ(engine::read_sold("p2"), 2);
    EXPECT_EQ(engine::read_sold("p1"), 0);
}

TEST_F(ChatDispatchTest, PasswordOpensTheMenuForThatChatAndExitClosesIt) {
    user("张三", "0");
    EXPECT_EQ(contact("c_zhang", "581739"), Texts{engine::kAdminMenuText});
    EXPECT_EQ(engine::admin_chat_id(), "c_zhang");
    EXPECT_EQ(contact("c_zhang", "菜单"), Texts{engine::kAdminMenuText});  // the menu's own
    EXPECT_EQ(contact("c_li", "管理功能"), Texts{"没有这个命令"});         // not the admin chat
    EXPECT_EQ(contact("c_zhang", "退出"),
              Texts{"管理功能已经关闭，您可再次发送管理密码激活管理。"});
    EXPECT_EQ(engine::admin_chat_id(), "");
    EXPECT_EQ(contact("c_zhang", "管理功能"), Texts{"没有这个命令"});

    // The robot's account opens it in any chat, the password from a stranger too.
    EXPECT_EQ(own("c_shop", "581739"), Texts{engine::kAdminMenuText});
    EXPECT_EQ(engine::admin_chat_id(), "c_shop");
    EXPECT_EQ(own("c_shop", "命令"), Texts{"菜单→命令\r\n本功能暂未添加"});
    EXPECT_EQ(own("c_shop", "随便说说"), Texts{});
}

// In every card edit and user function of the administrator menu, a word of the menu's first
// level leaves the function and runs as that command: nothing is taken as the function's input
// (no code stored, no name, price or note changed, no balance touched), and the message after it
// is no input of the function either. Each function's prompt says how to leave it.
TEST_F(ChatDispatchTest, AdminMenuWordsLeaveEveryFunctionAndRunAsThemselves) {
    user("张三", "0");
    user("李四", "5");
    const std::string hint = "\r\n(\xF8\xBF回复：菜单 退出本功能)";
    const std::vector<std::string> words = {"菜单", "卡密",     "用户",     "命令", "设置",
                                            "收入", "刷新绑定", "管理功能", "退出"};
    const auto open_admin = [&] {
        engine::reset_admin_menu();
        EXPECT_EQ(contact("c_zhang", "581739"), Texts{engine::kAdminMenuText});
    };
    // What each word answers at the top of the menu.
    std::vector<Texts> answers;
    for (const std::string& word : words) {
        open_admin();
        answers.push_back(contact("c_zhang", word));
        ASSERT_EQ(answers.back().size(), 1u) << word;
    }
    const std::vector<std::vector<std::string>> functions = {
        {"卡密", "1", "1"}, {"卡密", "1", "2"}, {"卡密", "1", "3"}, {"卡密", "1", "4"},
        {"卡密", "1", "5"}, {"用户", "1"},      {"用户", "2"},      {"用户", "3"},
        {"用户", "4"},      {"用户", "5"},
    };
    const std::string product = engine::card_folder() + "p1.ini";
    const std::string product_before = bytes_of(product);
    const std::string users_before = bytes_of(engine::user_ini());
    for (const auto& route : functions) {
        const std::string name = route[0] + route.back();
        for (std::size_t w = 0; w < words.size(); ++w) {
            open_admin();
            Texts prompt;
            for (const std::string& step : route) {
                prompt = contact("c_zhang", step);
            }
            ASSERT_EQ(prompt.size(), 1u) << name;
            EXPECT_TRUE(prompt[0].ends_with(hint)) << name;
            EXPECT_EQ(contact("c_zhang", words[w]), answers[w]) << name << " " << words[w];
            EXPECT_EQ(contact("c_zhang", "谢谢"), Texts{"没有这个命令"}) << name << " " << words[w];
            EXPECT_EQ(bytes_of(product), product_before) << name << " " << words[w];
            EXPECT_EQ(bytes_of(engine::user_ini()), users_before) << name << " " << words[w];
        }
    }
}

TEST_F(ChatDispatchTest, DirectionFlagDecidesWhoWrote) {
    setting(engine::setting_key::kFirstUse, "");
    engine::handle_private_message_body("", "c_zhang", "充值10", "小张");
    EXPECT_TRUE(host_->sent().empty());
    EXPECT_FALSE(engine::user_exists("张三"));
    EXPECT_EQ(engine::read_setting(engine::setting_key::kFirstUse), "");

    // Any flag but "1" is the robot's account: the first-use notice, then the recharge.
    const Texts robot = own("c_zhang", "充值10");
    EXPECT_EQ(robot, (Texts{engine::kFirstUseNotice, "充值成功，当前余额：10"}));
    EXPECT_EQ(engine::read_setting(engine::setting_key::kFirstUse), "1");
    EXPECT_EQ(own("c_zhang", "充值10"), Texts{"充值成功，当前余额：20"});
}

TEST_F(ChatDispatchTest, RobotRechargeAndDeductionNeedABoundChat) {
    setting(engine::setting_key::kSensitiveWords, "真");
    setting(engine::setting_key::kOpeningBalance, "3");
    struct Case {
        const char* chat;
        const char* text;
        const char* nickname;
        const char* reply;
    };
    const std::vector<Case> cases = {
        {"c_nobody", "充值10", "张三丰", "未对：张三丰设置备注，充值失败！"},
        {"c_nobody", "扣款10", "小张三", "未对：小张三设置备注，扣款失败！"},
        {"c_zhang", "充值+10", "小张", "充值成功，当前余额：13"},
        {"c_zhang", "扣款 2.5", "小张", "扣款成功，当前余额：10.5"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(own(c.chat, c.text, c.nickname), Texts{c.reply}) << c.text;
    }
    // The record was made with the nickname before the first credit.
    EXPECT_EQ(engine::read_user_value("张三", "昵称"), "小张");
    EXPECT_FALSE(engine::mass_message_running());
}

TEST_F(ChatDispatchTest, OwnEchoOfAReplyIsIgnoredOnce) {
    user("张三", "0");
    EXPECT_EQ(contact("c_zhang", "充值说明"), Texts{"充值请转账"});
    // The host reports the plug-in's own answer as a text of the robot's account.
    EXPECT_EQ(own("c_zhang", "充值请转账"), Texts{});
    EXPECT_EQ(engine::read_user_value("张三", "余额"), "0");
    // The same words typed by the operator afterwards are a command again (with no amount in
    // them: a format error).
    EXPECT_EQ(own("c_zhang", "充值请转账"), Texts{engine::amount_format_error("充值")});
    EXPECT_EQ(engine::read_user_value("张三", "余额"), "0");
}

// The robot's own 充值/扣款 take only typed money amounts above zero, as the administrator menu:
// "充值-5" must not take money away nor "扣款-5" add it, and "充值1e309" must not credit its
// leading
// 1. A refusal changes nothing (not even a missing record).
TEST_F(ChatDispatchTest, RobotRechargeAndDeductionRefuseAmountsThatAreNotPositive) {
    const std::string recharge_error = "您输入的格式错误，请输入：\r\n充值+金额\r\n(如：充值50)";
    const std::string deduction_error = "您输入的格式错误，请输入：\r\n扣款+金额\r\n(如：扣款50)";
    EXPECT_EQ(engine::amount_format_error("充值"), recharge_error);
    EXPECT_EQ(engine::amount_format_error("扣款"), deduction_error);

    const char* const refused[] = {
        "-5",  "- 5",  "+-5", "－5",  "-0.01", "0",      "0.00",         "0.001",  "",
        "abc", "-",    ".",   "-1e3", "1e309", "1e3",    "10.005",       "12.345", "1,000",
        "5元", "１０", "010", "10.",  ".5",    "10.5.1", "100000000.01", "1e309元"};
    for (const char* amount : refused) {
        SCOPED_TRACE(amount);
        EXPECT_EQ(own("c_li", std::string("充值") + amount), Texts{recharge_error});
        EXPECT_EQ(own("c_li", std::string("扣款") + amount), Texts{deduction_error});
    }
    EXPECT_FALSE(engine::user_exists("李四"));  // nothing was set up for a refused amount

    user("张三", "10");
    for (const char* amount : refused) {
        SCOPED_TRACE(amount);
        EXPECT_EQ(own("c_zhang", std::string("充值") + amount), Texts{recharge_error});
        EXPECT_EQ(own("c_zhang", std::string("扣款") + amount), Texts{deduction_error});
    }
    EXPECT_EQ(engine::read_user_value("张三", "余额"), "10");

    // Positive amounts still work, the smallest one too.
    EXPECT_EQ(own("c_zhang", "充值0.01"), Texts{"充值成功，当前余额：10.01"});
    EXPECT_EQ(own("c_zhang", "扣款 0.01"), Texts{"扣款成功，当前余额：10"});
    EXPECT_EQ(own("c_zhang", "充值+5"), Texts{"充值成功，当前余额：15"});
    EXPECT_EQ(own("c_zhang", "扣款5"), Texts{"扣款成功，当前余额：10"});
    EXPECT_EQ(own("c_zhang", "充值 100000000"), Texts{"充值成功，当前余额：100000010"});
    EXPECT_EQ(own("c_zhang", "扣款100000000.00"), Texts{"扣款成功，当前余额：10"});
}

// A host that passes a null pointer for the chat id gives the engine an empty one: no private
// message, friend request or transfer of nobody is acted on (no befriending, no binding, no
// credit), even when the contact list holds an entry with an empty chat id.
TEST_F(ChatDispatchTest, EmptyChatIdsAreIgnored) {
    host_->add_member("", "无名");
    engine::refresh_remark_table();
    ASSERT_EQ(engine::lookup_account(""), "无名");
    ASSERT_NO_FATAL_FAILURE(user("无名", "1"));
    setting(engine::setting_key::kAutoAcceptFriends, "真");
    const std::size_t members = engine::remark_table()->size();

    engine::handle_friend_request_body("", "", "ticket");
    engine::handle_friend_request_body("", "robot", "");
    engine::handle_private_message_body("1", "", "绑定小明", "小明");
    engine::handle_private_message_body("1", "", "菜单", "小明");
    engine::handle_private_message_body("0", "", "充值10", "小明");
    engine::handle_private_message_body("0", "", "扣款1", "小明");
    engine::handle_private_message_body("0", "", "补卡1", "小明");

    EXPECT_TRUE(host_->sent().empty());
    EXPECT_TRUE(host_->friends().empty());
    EXPECT_TRUE(host_->renamed().empty());
    EXPECT_EQ(engine::remark_table()->size(), members);
    EXPECT_EQ(engine::read_user_value("无名", "余额"), "1");
    EXPECT_EQ(engine::read_sold("p1"), 0);

    // A real requester is still accepted.
    engine::handle_friend_request_body("c_new", "", "ticket");
    EXPECT_EQ(host_->friends().size(), 1u);
}

// A reply that serves [$key=1] and [$key=1=3] needs four codes of product 1.
// With three nothing is issued, charged or counted and each tag answers "/无卡"; with four the
// reply is served whole.
TEST_F(ChatDispatchTest, TwoCodeTagsOfOneProductAreCheckedTogether) {
    user("张三", "100");
    put(engine::lexicon_ini(),
        "[词库]\r\n/无效=没有这个命令\r\n/无卡=卡密不足\r\n"
        "双码=A\\z\\$key=1\\y\\B\\z\\$key=1=3\\y\\\r\n"
        "限双=\\z\\$sec=5\\y\\A\\z\\$key=1\\y\\B\\z\\$key=1=3\\y\\\r\n"
        "付双=\\z\\$rmb=5\\y\\A\\z\\$key=1\\y\\B\\z\\$key=1=3\\y\\\r\n"
        "两品=A\\z\\$key=1\\y\\B\\z\\$key=2=3\\y\\\r\n");
    product("p1", 3);
    product("p2", 3);
    engine::reload_products();

    struct Case {
        const char* command;
        std::string reply;
    };
    const std::vector<Case> refused = {
        {"双码", "A卡密不足B卡密不足"},
        {"限双", "A卡密不足B卡密不足"},
        {"付双", "A卡密不足B卡密不足"},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.command);
        EXPECT_EQ(contact("c_zhang", c.command), Texts{c.reply});
        EXPECT_EQ(engine::read_sold("p1"), 0);
        EXPECT_EQ(engine::read_use_count(c.command, "张三"), 0);
        EXPECT_EQ(engine::read_user_value("张三", "余额"), "100");
        EXPECT_EQ(engine::read_user_value("张三", "消费"), "0");
    }
    // Two products, three codes each: enough for one tag of each.
    EXPECT_EQ(contact("c_zhang", "两品"), Texts{"Ap1-1Bp2-1\r\np2-2\r\np2-3"});
    EXPECT_EQ(engine::read_sold("p1"), 1);
    EXPECT_EQ(engine::read_sold("p2"), 3);

    // Four codes of product 1: each reply is served whole.
    product("p1", 4);
    EXPECT_EQ(contact("c_zhang", "双码"), Texts{"Ap1-1Bp1-2\r\np1-3\r\np1-4"});
    EXPECT_EQ(engine::read_sold("p1"), 4);
    product("p1", 4);
    EXPECT_EQ(contact("c_zhang", "限双"), Texts{"Ap1-1Bp1-2\r\np1-3\r\np1-4"});
    EXPECT_EQ(engine::read_use_count("限双", "张三"), 1);
    product("p1", 4);
    const Texts charged = contact("c_zhang", "付双");
    ASSERT_EQ(charged.size(), 1u);
    EXPECT_TRUE(gbk::starts_with(charged[0], "Ap1-1Bp1-2\r\np1-3\r\np1-4")) << charged[0];
    EXPECT_EQ(engine::read_user_value("张三", "余额"), "95");
}

TEST_F(ChatDispatchTest, RobotCommandsForCardsRemarksAndQuickAdministration) {
    EXPECT_EQ(own("c_zhang", "补卡1"), Texts{"补卡成功，卡密如下：\r\np1-1"});
    EXPECT_EQ(engine::read_sold("p1"), 1);
    EXPECT_EQ(own("c_zhang", "补卡 4"), Texts{"补卡失败：\r\n卡密不足"});
    EXPECT_EQ(own("c_zhang", "补卡9"), Texts{"补卡失败：\r\n卡密不足"});
    EXPECT_EQ(engine::read_sold("p4"), 0);

    host_->add_member("c_wang", "王五");
    EXPECT_EQ(own("c_zhang", "刷新备注"), Texts{"刷新成功，共有：3人。"});
    EXPECT_EQ(engine::lookup_account("c_wang"), "王五");
    EXPECT_EQ(own("c_zhang", "管理功能"), Texts{engine::kQuickAdminText});
}

TEST_F(ChatDispatchTest, RobotMassMessageCommands) {
    engine::set_chat_mass_interval(std::chrono::hours(1));
    EXPECT_EQ(own("c_shop", "群发状态"), Texts{engine::kMassNotStarted});
    EXPECT_EQ(own("c_shop", "群发消息大家好"), Texts{engine::kMassStartedReply});
    EXPECT_TRUE(engine::mass_message_running());
    EXPECT_EQ(own("c_shop", "暂停群发"), Texts{engine::kMassPausedReply});
    EXPECT_EQ(own("c_shop", "继续群发"), Texts{engine::kMassResumedReply});
    const Texts status = own("c_shop", "群发状态");  // the worker may be sending meanwhile
    ASSERT_EQ(status.size(), 1u);
    EXPECT_TRUE(gbk::contains(status[0], "\r\n\r\n已发：")) << status[0];
    EXPECT_EQ(own("c_shop", "停止群发"), Texts{engine::kMassStoppedReply});
    EXPECT_FALSE(engine::mass_message_running());
}

TEST_F(ChatDispatchTest, RobotTransferTextMarksTheTransferReceived) {
    own("c_zhang", "<msg><transferid><![CDATA[1000050001201]]></transferid><x>充值</x></msg>");
    ini::clear_cache();
    const std::string file = engine::transfer_file_path(helpers::today_text());
    EXPECT_EQ(ini::read(file, "1000050001201", "已收"), "");  // a text with 充值 is a recharge

    own("c_zhang", "<msg><transferid><![CDATA[1000050001202]]></transferid></msg>");
    ini::clear_cache();
    EXPECT_EQ(ini::read(file, "1000050001202", "已收"), "真");
    EXPECT_TRUE(engine::is_new_transfer("1000050001202"));  // a receipt alone serves nothing

    own("c_zhang", "<transferid><![CDATA[]]></transferid>");  // an empty id writes nothing
    ini::clear_cache();
    EXPECT_EQ(ini::section_names(file).size(), 1u);
}

TEST_F(ChatDispatchTest, FriendRequestsAreAcceptedOnlyWhenSwitchedOn) {
    engine::handle_friend_request_body("wxid_new", "acct", "ticket");
    EXPECT_TRUE(host_->friends().empty());
    EXPECT_TRUE(host_->sent().empty());

    setting(engine::setting_key::kAutoAcceptFriends, "真");
    set_clock(test_support::at(2024, 3, 2, 9, 5, 59));
    // Three friends in one second get three names, all fourteen digits.
    const struct {
        const char* chat;
        const char* name;
    } cases[] = {
        {"wxid_a", "20240302090559"},
        {"wxid_b", "20240302090600"},
        {"wxid_c", "20240302090601"},
    };
    for (const auto& c : cases) {
        engine::handle_friend_request_body(c.chat, "", "ticket_" + std::string(c.chat));
        EXPECT_EQ(engine::lookup_account(c.chat), c.name);
        EXPECT_EQ(host_->take_texts(c.chat),
                  Texts{std::string("你好朋友\r\n已经自动为您绑定：") + c.name});
    }
    ASSERT_EQ(host_->friends().size(), 3u);
    EXPECT_EQ(host_->friends()[0],
              (std::pair<std::string, std::string>("wxid_a", "ticket_wxid_a")));

    // A contact that is bound already keeps its account.
    engine::handle_friend_request_body("c_zhang", "张三", "t");
    EXPECT_EQ(engine::lookup_account("c_zhang"), "张三");
    EXPECT_EQ(host_->take_texts("c_zhang"), Texts{"你好朋友\r\n已经自动为您绑定：张三"});
}

TEST_F(ChatDispatchTest, RedPacketIsThankedWithItsLexiconReply) {
    engine::handle_red_packet_body("c_zhang", "张三");
    EXPECT_EQ(host_->take_texts("c_zhang"), Texts{"谢谢红包"});
}

}  // namespace
