// Reply composition: the binding hint, decoding, the picture tag, the card-block split, the
// advertisement tail, the variables, the balance-charge tag (charged only when every tagged code
// can be delivered), the code tags, sensitive words, literal parts that reach the chat byte for
// byte, and the memory of the plug-in's own sends.
#include "plugin/engine/chat/reply.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "common/gbk_text.h"
#include "common/ini_file.h"
#include "platform/files.h"
#include "platform/files_faults.h"
#include "plugin/engine/chat/chat_state.h"
#include "plugin/engine/chat/purchase.h"
#include "plugin/engine/core/data_paths.h"
#include "plugin/engine/core/money.h"
#include "plugin/engine/startup.h"
#include "plugin/engine/stores/accounts.h"
#include "plugin/engine/stores/agent_levels.h"
#include "plugin/engine/stores/card_stock.h"
#include "plugin/engine/stores/lexicons.h"
#include "plugin/engine/stores/products.h"
#include "plugin/engine/stores/settings_store.h"
#include "tests/support/shop_fixture.h"

namespace {

using engine::Reply;
using test_support::Sent;

constexpr const char* kChat = "wxid_chat";
constexpr const char* kNoStockText = "卡密不足，请联系客服";

Sent text(const std::string& value) {
    return {kChat, value};
}

// A fresh run directory with the default levels, a lexicon holding the out-of-stock reply, three
// products (1: A1..A3, 2: B1, 3: C1..C3), the user 张三 (level 2, balance 10, spent 3), a fixed
// clock (7 March 2024, 14:05:09) and a fake host. Hint suppressed, split and sensitive words off,
// no advertisement.
class ReplyTest : public test_support::ShopTest {
  protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(ShopTest::SetUp());
        set_clock(test_support::at(2024, 3, 7, 14, 5, 9));

        put(engine::levels_ini(), engine::default_levels_ini());
        put(engine::lexicon_ini(), std::string("[词库]\r\n/无卡=") + kNoStockText + "\r\n");
        put_key_list({"f1", "f2", "f3"});
        product("f1", "月卡", {"A1", "A2", "A3"});
        product("f2", "周卡", {"B1"});
        product("f3", "日卡", {"C1", "C2", "C3"});
        ASSERT_TRUE(engine::create_user("小张", "张三", "2", "10", "3", ""));
        configure(true, false, false);
        engine::build_agent_list_text();
        engine::reload_products();
    }

    static void product(const std::string& file, const std::string& name,
                        const std::vector<std::string>& codes, const std::string& head = "空") {
        put_product({.file = file, .name = name, .codes = codes, .head = head});
    }
    static void configure(bool hint_suppressed, bool split, bool sensitive) {
        engine::write_setting(engine::setting_key::kUnboundHint, hint_suppressed ? "真" : "假");
        engine::write_setting(engine::setting_key::kSplitCards, split ? "真" : "假");
        engine::write_setting(engine::setting_key::kSensitiveWords, sensitive ? "真" : "假");
        engine::load_settings();
    }
    static void set_balance(const std::string& value) {
        ASSERT_TRUE(engine::write_user_value("张三", "余额", value));
    }
    static int sold(const std::string& file) { return engine::read_sold(file); }

    // Sends the reply and returns what the host received.
    std::vector<Sent> send(const Reply& reply, const std::string& account = "张三") {
        host_->take();
        engine::send_reply(kChat, reply, account);
        return host_->take();
    }
    // The one text message a reply gave.
    std::string one_text(const Reply& reply, const std::string& account = "张三") {
        const std::vector<Sent> sent = send(reply, account);
        EXPECT_EQ(sent.size(), 1u);
        return sent.empty() || sent[0].picture ? std::string("<none>") : sent[0].text;
    }
};

// ---------------------------------------------------------------------------------------------
// Hint, decoding, picture, split, advertisement

TEST_F(ReplyTest, EmptyReplySendsNothing) {
    EXPECT_TRUE(send(Reply()).empty());
    EXPECT_TRUE(send(Reply(""), "").empty());
}

TEST_F(ReplyTest, BindingHintOnlyForAnUnboundChatWhileTheSwitchIsOff) {
    const struct {
        bool suppressed;
        const char* account;
        std::string expected;
    } cases[] = {
        {false, "", std::string("菜单") + engine::kBindingHint},
        {true, "", "菜单"},
        {false, "张三", "菜单"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        configure(c.suppressed, false, false);
        EXPECT_EQ(one_text("菜单", c.account), c.expected);
    }
    EXPECT_EQ(std::string(engine::kBindingHint).substr(0, 16), "\r\n===========\r\n\xFA");
}

TEST_F(ReplyTest, TemplateTextIsDecoded) {
    EXPECT_EQ(one_text("a/换行/b\\z\\x\\y\\\\d\\"), "a\r\nb[x]=");
}

TEST_F(ReplyTest, PictureTagSendsOnlyThePicture) {
    engine::ad_text().publish("广告");
    const struct {
        const char* reply;
        const char* path;
    } cases[] = {
        {"[$img=C:\\a.png]谢谢", "C:\\a.png"},
        {"[$IMG=C:\\a.png]谢谢", "C:\\a.png"},
        {"前[$Img=D:\\b.jpg]后[$img=E:\\c.png]", "D:\\b.jpg"},
        {"\\z\\$img=C:\\a.png\\y\\[$余额]", "C:\\a.png"},  // stored form: decoded first
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reply);
        const std::vector<Sent> sent = send(c.reply);
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0], (Sent{kChat, c.path, true}));
    }
}

TEST_F(ReplyTest, SplitSendsTheCardBlockAsASecondMessage) {
    const std::string open = engine::kCardBlockOpen;
    const std::string close = engine::kCardBlockClose;
    const struct {
        const char* name;
        Reply reply;
        std::string ad;
        std::vector<std::string> expected;
    } cases[] = {
        {"no block", Reply("你好"), "", {"你好", ""}},
        {"only the block", Reply(open).literal("A1\r\nA2").add(close), "", {"", "A1\r\nA2"}},
        {"only the block, advertisement",
         Reply(open).literal("A1").add(close),
         "广告",
         {std::string(engine::kAdSeparator) + "广告", "A1"}},
        {"head and tail",
         Reply("头\r\n" + open).literal("A1\r\nA2").add(close + "\r\n尾"),
         "",
         {"头\r\n\r\n尾", "A1\r\nA2"}},
    };
    configure(true, true, false);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        engine::ad_text().publish(c.ad);
        const std::vector<Sent> sent = send(c.reply);
        ASSERT_EQ(sent.size(), c.expected.size());
        for (std::size_t i = 0; i < sent.size(); ++i) {
            EXPECT_EQ(sent[i], text(c.expected[i]));
        }
    }
}

TEST_F(ReplyTest, SplitOfARealPurchaseAndNoSplitWhenOff) {
    product("f1", "月卡", {"A1", "A2", "A3"}, "H");
    engine::reload_products();
    set_balance("100");
    configure(true, true, false);
    std::vector<Sent> sent =
        send(engine::sell_card_codes("1", "张三", engine::PurchaseMode::from_balance, 2));
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0], text("H\r\n"));
    EXPECT_EQ(sent[1], text("A1\r\nA2"));

    configure(true, false, false);
    EXPECT_EQ(one_text(engine::sell_card_codes("1", "张三", engine::PurchaseMode::from_balance, 1)),
              "H\r\nA3");
}

TEST_F(ReplyTest, AdvertisementTailUnlessEmptyOrThePlaceholder) {
    const struct {
        std::string ad;
        std::string expected;
    } cases[] = {
        {"", "你好"},
        {engine::kAdPlaceholder, "你好"},
        // appended after the expansion: neither expanded nor decoded
        {"买卡[$余额]/换行/", std::string("你好") + engine::kAdSeparator + "买卡[$余额]/换行/"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ad);
        engine::ad_text().publish(c.ad);
        EXPECT_EQ(one_text("你好"), c.expected);
    }
}

// ---------------------------------------------------------------------------------------------
// Variables

TEST_F(ReplyTest, VariablesAreExpandedForTheAccount) {
    set_balance("12.5");
    const std::string expected_level = "vip2   默认折扣：10";
    const struct {
        const char* reply;
        std::string expected;
    } cases[] = {
        {"余额：[$余额] 消费：[$消费]", "余额：12.5 消费：3"},
        {"[$代理]", expected_level},
        {"[$微信号]/[$微信号]", "张三/张三"},
        {"[$时间]", "03月07日14时05分09秒"},
        {"[$代理列表]", *engine::agent_list_text()},
        {"[$卡密列表]", engine::product_list_for_user("张三")},
        {"[$未知]", "[$未知]"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reply);
        EXPECT_EQ(one_text(c.reply), c.expected);
    }
    EXPECT_FALSE(engine::agent_list_text()->empty());
    EXPECT_EQ(engine::format_reply_time(), "03月07日14时05分09秒");
    // A chat without an account: no stored values, level 1's defaults.
    EXPECT_EQ(one_text("[$余额]|[$代理]|[$微信号]", ""), "|vip1   默认折扣：10|");
}

// ---------------------------------------------------------------------------------------------
// Balance-charge tag

TEST_F(ReplyTest, ChargeTagTakesThePriceWhenTheBalanceCoversIt) {
    EXPECT_EQ(one_text("[$rmb=5]余额：[$余额]"), "余额：5\r\n( 扣除余额：5 )");
    EXPECT_EQ(engine::read_user_value("张三", "余额"), "5");
    // An equal balance is enough; cents are exact.
    set_balance("0.3");
    // Every occurrence of the first tag's text goes (compared case-sensitively).
    EXPECT_EQ(one_text("[$RMB=0.1]好[$RMB=0.1][$rmb=0.1]"), "好[$rmb=0.1]\r\n( 扣除余额：0.1 )");
    EXPECT_EQ(engine::read_user_value("张三", "余额"), "0.2");
}

TEST_F(ReplyTest, ChargeTagRefusedWhenTheBalanceIsShort) {
    set_balance("3");
    EXPECT_EQ(one_text("[$rmb=5][$key=1]余额[$余额][$rmb=5]"),
              "余额不足[$key=1]余额[$余额]余额不足\r\n( 请转账：5 )");
    EXPECT_EQ(engine::read_user_value("张三", "余额"), "3");
    EXPECT_EQ(sold("f1"), 0);
}

// A stored charge tag is served when its price is a decimal number not below zero, as stored
// (5.555 is charged as 5.56 and shown as written); any other price serves nothing: no code, no
// charge, the out-of-stock reply alone, in one message or split in two.
TEST_F(ReplyTest, ChargeTagWithoutAPriceServesOnlyTheOutOfStockReply) {
    const std::string open = engine::kCardBlockOpen;
    const std::string close = engine::kCardBlockClose;
    const std::string no_stock = kNoStockText;
    struct Case {
        std::string reply;
        bool split;
        std::vector<std::string> expected;
        engine::Cents balance;
        int sold;
    };
    const Case cases[] = {
        {"[$rmb=abc]卡密：[$key=1]", false, {no_stock}, 1000, 0},
        {"[$rmb=-5]卡密：[$key=1]", false, {no_stock}, 1000, 0},
        {"[$rmb=]卡密：[$key=1]", false, {no_stock}, 1000, 0},
        {"[$RMB=1e3]卡密：[$key=1]", false, {no_stock}, 1000, 0},
        {"[$rmb=abc]会员内容", false, {no_stock}, 1000, 0},  // no code: the text is not given
        {"[$rmb=5.555]卡密：[$key=1]", false, {"卡密：A1\r\n( 扣除余额：5.555 )"}, 444, 1},
        {"[$rmb=3]卡密：[$key=1]", false, {"卡密：A1\r\n( 扣除余额：3 )"}, 700, 1},
        {"[$rmb= 3 ]卡密：[$key=1]", false, {"卡密：A1\r\n( 扣除余额： 3  )"}, 700, 1},
        {"[$rmb=0]卡密：[$key=1]", false, {"卡密：A1\r\n( 扣除余额：0 )"}, 1000, 1},
        // Split: a charge without a price in either message keeps the other's codes too.
        {"[$rmb=abc]头" + open + "[$key=1]" + close, true, {no_stock, ""}, 1000, 0},
        {"头[$key=1]" + open + "[$rmb=-5]卡" + close, true, {no_stock, ""}, 1000, 0},
        {"[$rmb=5.555]头" + open + "[$key=1]" + close,
         true,
         {"头\r\n( 扣除余额：5.555 )", "\r\n" + open + "A1" + close + "\r\n"},
         444,
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reply);
        configure(true, c.split, false);
        product("f1", "月卡", {"A1", "A2", "A3"});
        set_balance("10");
        const std::vector<Sent> sent = send(Reply(c.reply));
        ASSERT_EQ(sent.size(), c.expected.size());
        for (std::size_t i = 0; i < sent.size(); ++i) {
            EXPECT_EQ(sent[i], text(c.expected[i]));
        }
        EXPECT_EQ(engine::read_balance("张三"), c.balance);
        EXPECT_EQ(sold("f1"), c.sold);
    }
    // Codes a reply already carries (a purchase's answer whose note holds such a tag) are never
    // held back; the tag still charges nothing and serves no code tag.
    configure(true, false, false);
    product("f1", "月卡", {"A1", "A2", "A3"});
    set_balance("10");
    EXPECT_EQ(one_text(Reply("[$rmb=abc]头\r\n").literal("X9").add("[$key=1]")),
              "头\r\nX9" + no_stock);
    EXPECT_EQ(engine::read_balance("张三"), 1000);
    EXPECT_EQ(sold("f1"), 0);
}

TEST_F(ReplyTest, ChargeTagWithCodesChargesAndIssuesTogether) {
    EXPECT_EQ(one_text("[$rmb=5]卡密：[$key=1]"), "卡密：A1\r\n( 扣除余额：5 )");
    EXPECT_EQ(engine::read_balance("张三"), 500);
    EXPECT_EQ(sold("f1"), 1);
}

TEST_F(ReplyTest, ChargeTagChargesNothingWhenATaggedProductCannotDeliver) {
    // Product 2 holds one code: the several-codes tag for two cannot be served, so neither tag
    // issues anything and nothing is charged.
    EXPECT_EQ(one_text("[$rmb=5]卡密：[$key=1]|[$key=2=2]"),
              std::string("卡密：") + kNoStockText + "|" + kNoStockText);
    EXPECT_EQ(engine::read_balance("张三"), 1000);
    EXPECT_EQ(sold("f1"), 0);
    EXPECT_EQ(sold("f2"), 0);

    // Tags of one product count together: 1 + 3 codes of product 3 (3 in stock).
    EXPECT_EQ(one_text("[$rmb=1][$key=3][$key=3=3]"), std::string(kNoStockText) + kNoStockText);
    EXPECT_EQ(engine::read_balance("张三"), 1000);
    EXPECT_EQ(sold("f3"), 0);

    // A used code in the range stops it as well.
    put(engine::product_file_path("f1"),
        "[f1]\r\n名称=月卡\r\n价值=10\r\n数量=2\r\n已售=0\r\n头=空\r\n尾=空\r\n[key]\r\n"
        "1=A1<已被使用>\r\n2=A2\r\n");
    EXPECT_EQ(one_text("[$rmb=5][$key=1]"), kNoStockText);
    EXPECT_EQ(engine::read_balance("张三"), 1000);
}

// ---------------------------------------------------------------------------------------------
// Code tags

TEST_F(ReplyTest, CodeTagsServeTheFirstMatchOfEachPattern) {
    const struct {
        const char* reply;
        const char* expected;
        int sold1, sold2, sold3;
    } cases[] = {
        {"[$key=1] [$key=1]", "A1 A1", 1, 0, 0},
        {"[$key=1][$key=2]", "A2[$key=2]", 2, 0, 0},
        {"[$key=3=2]", "C1\r\nC2", 2, 0, 2},
        {"[$key=9]", kNoStockText, 2, 0, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reply);
        EXPECT_EQ(one_text(c.reply), c.expected);
        EXPECT_EQ(sold("f1"), c.sold1);
        EXPECT_EQ(sold("f2"), c.sold2);
        EXPECT_EQ(sold("f3"), c.sold3);
    }
}

// A split reply whose charge is in one message and whose codes are in the other: the codes go
// out only when the charge was written, whichever message holds it, whatever write fails (and a
// charge whose codes could not be written is given back).
TEST_F(ReplyTest, SplitReplyIssuesCodesOnlyWithItsCharge) {
    const std::string open = engine::kCardBlockOpen;
    const std::string close = engine::kCardBlockClose;
    const std::string replies[] = {"[$rmb=5]头" + open + "[$key=1]" + close,
                                   "头[$key=1]" + open + "[$rmb=5]卡" + close};
    configure(true, true, false);
    platform::FaultyFiles files;
    platform::FileSystem* previous = platform::install_file_system(&files);
    for (const std::string& reply : replies) {
        for (int n = 0;; ++n) {
            SCOPED_TRACE(reply + ", write " + std::to_string(n) + " fails");
            files.arm(platform::FaultyFiles::Fault::none);
            product("f1", "月卡", {"A1", "A2", "A3"});
            set_balance("10");
            ini::clear_cache();
            files.arm(n == 0 ? platform::FaultyFiles::Fault::none
                             : platform::FaultyFiles::Fault::write_fails,
                      n);
            const std::vector<Sent> sent = send(Reply(reply));
            const bool fired = files.fired();
            files.arm(platform::FaultyFiles::Fault::none);
            ini::clear_cache();
            ASSERT_EQ(sent.size(), 2u);
            const std::string balance = engine::read_user_value("张三", "余额");
            const bool issued = sold("f1") == 1;
            EXPECT_TRUE((balance == "5" && issued) || (balance == "10" && sold("f1") == 0))
                << balance << " sold " << sold("f1");
            EXPECT_EQ(gbk::contains(sent[0].text + sent[1].text, "A1"), issued);
            if (n > 0 && !fired) {
                break;  // every write of the reply has failed once
            }
        }
        // Too low a balance: nothing charged, no code.
        product("f1", "月卡", {"A1", "A2", "A3"});
        set_balance("3");
        const std::vector<Sent> sent = send(Reply(reply));
        ASSERT_EQ(sent.size(), 2u);
        EXPECT_EQ(sold("f1"), 0);
        EXPECT_EQ(engine::read_user_value("张三", "余额"), "3");
    }
    platform::install_file_system(previous);
}

// The code tags a reply serves are checked together before any is issued,
// with or without a charge tag, and over both messages of a split reply: [$key=3] and [$key=3=3]
// need four codes of product 3 (three in stock), so neither issues anything.
TEST_F(ReplyTest, CodeTagsOfOneProductAreCheckedTogetherBeforeAnyIsIssued) {
    const std::string no_stock = kNoStockText;
    EXPECT_EQ(one_text("a[$key=3]b[$key=3=3]c"), "a" + no_stock + "b" + no_stock + "c");
    EXPECT_EQ(one_text("[$key=3=3][$KEY=3]"), no_stock + no_stock);
    EXPECT_EQ(sold("f3"), 0);

    const std::string open = engine::kCardBlockOpen;
    const std::string close = engine::kCardBlockClose;
    configure(true, true, false);
    std::vector<Sent> sent = send(Reply("头[$key=3]" + open + "[$key=3=3]" + close));
    EXPECT_EQ(sent, (std::vector<Sent>{text("头" + no_stock), text(no_stock)}));
    EXPECT_EQ(sold("f3"), 0);

    // Three codes for three asked: served, in one message or over two.
    sent = send(Reply("头[$key=3]" + open + "[$key=3=2]" + close));
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_TRUE(gbk::contains(sent[0].text, "C1")) << sent[0].text;
    EXPECT_TRUE(gbk::contains(sent[1].text, "C2\r\nC3")) << sent[1].text;
    EXPECT_EQ(sold("f3"), 3);
    configure(true, false, false);
    product("f3", "日卡", {"C1", "C2", "C3"});
    EXPECT_EQ(one_text("[$key=3=2]+[$key=3]"), "C2\r\nC3+C1");
    EXPECT_EQ(sold("f3"), 3);

    // What the chat and the transfers ask before they count or charge: the same sum.
    product("f3", "日卡", {"C1", "C2", "C3"});
    EXPECT_FALSE(engine::code_tags_in_stock("[$key=3][$key=3=3]"));
    EXPECT_FALSE(engine::code_tags_in_stock("\\z\\$key=3\\y\\\\z\\$key=3=3\\y\\"));  // stored form
    EXPECT_TRUE(engine::code_tags_in_stock("[$key=3][$key=3=2]"));
    EXPECT_TRUE(engine::code_tags_in_stock("[$key=3][$key=3=2][$key=3=9]"));  // the first only
    EXPECT_FALSE(engine::code_tags_in_stock("[$key=1][$key=3=4]"));
    EXPECT_TRUE(engine::code_tags_in_stock("no tag"));
    // Split into two messages, each serves its first tags: 1 + 1 + 2 codes of product 3.
    const std::string two_messages = "[$key=3]" + open + "[$key=3][$key=3=2]" + close;
    EXPECT_TRUE(engine::code_tags_in_stock(two_messages));
    configure(true, true, false);
    EXPECT_FALSE(engine::code_tags_in_stock(two_messages));
}

// ---------------------------------------------------------------------------------------------
// Literal parts and values are never scanned again

TEST_F(ReplyTest, LiteralPartsReachTheChatAsTyped) {
    const std::string typed = "[$余额]/换行/\\z\\[$img=x][$key=1][$rmb=5]- - -";
    EXPECT_EQ(one_text(Reply("欢迎").literal(typed).add("！")), "欢迎" + typed + "！");
    EXPECT_EQ(engine::read_balance("张三"), 1000);
    EXPECT_EQ(sold("f1"), 0);

    // Bytes that look like the composer's own placeholders, in both kinds of parts.
    const std::string fake_mark = std::string("\x1A") + "0" + "\x1A";
    EXPECT_EQ(one_text(Reply(fake_mark + "a").literal("b" + fake_mark)),
              fake_mark + "a" + "b" + fake_mark);
}

TEST_F(ReplyTest, ValuesPutInForVariablesAreNotExpandedAgain) {
    ASSERT_TRUE(engine::write_level_value("2", "等级", "[$key=1][$余额]"));
    EXPECT_EQ(one_text("[$代理]"), "[$key=1][$余额]   默认折扣：10");
    EXPECT_EQ(sold("f1"), 0);
}

TEST_F(ReplyTest, SensitiveWordsReplaceTemplateTextAndValuesButNeverCodes) {
    engine::sensitive_words().publish({{"A1", "**"}, {"坏", "好"}, {"好人", "某人"}, {"张", "Z"}});
    engine::ad_text().publish("坏");
    configure(true, false, true);
    EXPECT_EQ(one_text("A1 坏人 [$微信号] [$key=1]"),
              std::string("** 某人 Z三 A1") + engine::kAdSeparator + "坏");
    engine::ad_text().publish("");
    EXPECT_EQ(one_text(Reply("坏").literal("坏A1")), "好坏A1");

    configure(true, false, false);
    EXPECT_EQ(one_text("A1 坏人"), "A1 坏人");
}

// ---------------------------------------------------------------------------------------------
// The memory of the plug-in's own sends

TEST_F(ReplyTest, OwnEchoIsRecognisedOnceWithinAMinute) {
    auto now = std::make_shared<std::chrono::steady_clock::time_point>();
    engine::set_echo_clock([now] { return *now; });

    send("充值成功/换行/余额：[$余额]");
    EXPECT_FALSE(engine::take_own_echo("other_chat", "充值成功\r\n余额：10"));
    EXPECT_TRUE(engine::take_own_echo(kChat, "充值成功\n余额：10\n"));
    EXPECT_FALSE(engine::take_own_echo(kChat, "充值成功\r\n余额：10"));  // claimed
    EXPECT_FALSE(engine::take_own_echo(kChat, "充值成功"));

    send("a");
    send("a");
    *now += std::chrono::seconds(59);
    EXPECT_TRUE(engine::take_own_echo(kChat, "a"));
    *now += std::chrono::seconds(2);
    EXPECT_FALSE(engine::take_own_echo(kChat, "a"));  // the second send has expired

    // Pictures and empty messages are not remembered.
    send("[$img=C:\\a.png]");
    EXPECT_FALSE(engine::take_own_echo(kChat, "C:\\a.png"));
    EXPECT_FALSE(engine::take_own_echo(kChat, ""));
}

}  // namespace
