// The administrator menu: the words of a message, the top-level commands in every state, the card
// menu's five edits on the product chosen by file name, the user menu's pages and balance and level
// changes, the income command, and the user pages read from one parse of user.ini.
#include "plugin/engine/chat/admin_menu.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/date_time.h"
#include "common/gbk_text.h"
#include "common/ini_file.h"
#include "common/ini_helpers.h"
#include "platform/files.h"
#include "plugin/engine/chat/chat_dispatch.h"
#include "plugin/engine/chat/chat_state.h"
#include "plugin/engine/chat/transfer_handling.h"
#include "plugin/engine/core/data_paths.h"
#include "plugin/engine/stores/accounts.h"
#include "plugin/engine/stores/agent_levels.h"
#include "plugin/engine/stores/card_stock.h"
#include "plugin/engine/stores/products.h"
#include "plugin/engine/stores/settings_store.h"
#include "tests/support/shop_fixture.h"

namespace {

using namespace std::string_literals;

constexpr const char* kAdminChat = "c_admin";
constexpr const char* kWrongNumber = "菜单→卡密\r\n您输入的卡密编号错误";
constexpr const char* kEditMenu =
    "菜单→卡密→编辑\r\n请选择要更改卡密属性：\r\n1.添加卡密\r\n2.改名称\r\n3.改价格\r\n4.改说明\r\n"
    "5.改代理价格\r\n(\xF8\xBF直接回复序号)";
// The last line of the prompt of every card edit and user function.
constexpr const char* kLeaveHint = "\r\n(\xF8\xBF回复：菜单 退出本功能)";

// A fresh run directory with the default levels and three products p1 (A), p2 (B), p3 (C) of two
// codes each; the administrator chat is open and the menu is at rest.
class AdminMenuTest : public test_support::ShopTest {
  protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(ShopTest::SetUp());
        put(engine::levels_ini(), engine::default_levels_ini());
        put(engine::config_ini(), "[设置]\r\n显示库存=假\r\n商品显示代理=假\r\n");
        engine::load_settings();
        engine::build_agent_list_text();
        product("p1", "A");
        product("p2", "B");
        product("p3", "C");
        list_products({"p1", "p2", "p3"});
        engine::set_admin_chat_id(kAdminChat);
    }

    static void product(const std::string& file, const std::string& name) {
        put_product(
            {.file = file, .name = name, .codes = test_support::numbered_codes(file + "-", 2)});
    }
    static void list_products(const std::vector<std::string>& files) {
        put_key_list(files);
        engine::reload_products();
    }
    static std::string field(const std::string& file, const std::string& section,
                             const std::string& key) {
        ini::clear_cache();
        return ini::read(engine::card_folder() + file + ".ini", section, key);
    }
    static std::string ask(const std::string& text) {
        return engine::handle_admin_command(text).plain();
    }
    // n users "u01".."unn" with balance n and level 1, written in one go.
    static void users(int n) {
        std::string text;
        for (int i = 1; i <= n; ++i) {
            const std::string name = (i < 10 ? "u0" : "u") + std::to_string(i);
            text += test_support::user_record(name, "n" + name, "1", std::to_string(i), "0");
        }
        put(engine::user_ini(), text);
    }
};

using Words = std::vector<std::string>;

TEST(AdminMenuWords, SplitAtBlanksWithFourFillersForShortMessages) {
    const std::string e = "空";
    const struct {
        const char* text;
        Words words;
    } cases[] = {
        {"", {e, e, e, e}},
        {"卡密", {"卡密", e, e, e, e}},
        {"a b c d", {"a", "b", "c", "d", e, e, e, e}},
        {"a b c d e", {"a", "b", "c", "d", "e"}},
        {" x", {"", "x", e, e, e, e}},
        {"a  b", {"a", "", "b", e, e, e, e}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(engine::split_admin_words(c.text), c.words) << c.text;
    }
}

TEST_F(AdminMenuTest, TopLevelCommandsAnswerTheirTexts) {
    host_->set_members("n\r\na\r\nid1\r\n张三\r\nx\r\nn\r\na\r\nid2\r\n李四\r\nx\r\n");
    const std::string level_list = engine::read_level_value("1", "商品", "无");
    ASSERT_TRUE(gbk::contains(level_list, "A"));
    const struct {
        const char* text;
        std::string reply;
    } cases[] = {
        {"菜单", engine::kAdminMenuText},
        {"菜单 其他的字", engine::kAdminMenuText},
        {"管理功能", engine::kQuickAdminText},
        {"命令", "菜单→命令\r\n本功能暂未添加"},
        {"设置", "菜单→设置\r\n本功能暂未添加"},
        {"刷新绑定", "刷新成功，共有：2人免发骰子。"},
        {"卡密",
         "菜单→卡密\r\n请选择要操作的卡密：\r\n" + level_list + "\r\n(\xF8\xBF直接回复序号)"},
        {"用户",
         "菜单→用户\r\n请选择要操作的类型：\r\n1.用户列表\r\n2.添加余额\r\n3.减少余额\r\n4."
         "查看余额\r\n"
         "5.更改代理\r\n(\xF8\xBF直接回复序号)"},
        {"你好", ""},
        {"收入", "今日暂未售出卡密，请稍后查看"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ask(c.text), c.reply) << c.text;
    }
    EXPECT_EQ(engine::admin_chat_id(), kAdminChat);
    EXPECT_EQ(ask("退出"), "管理功能已经关闭，您可再次发送管理密码激活管理。");
    EXPECT_EQ(engine::admin_chat_id(), "");
}

TEST_F(AdminMenuTest, IncomeAnswersTodaysFileWhole) {
    const std::string path = engine::financial_folder() + helpers::today_text() + ".hj";
    put(path, "");
    EXPECT_EQ(ask("收入"), "今日暂未售出卡密，请稍后查看");
    put(path, "今日收入：[$余额]\r\n100");
    const engine::Reply reply = engine::handle_admin_command("收入");
    EXPECT_EQ(reply.plain(), "今日收入：[$余额]\r\n100");
    ASSERT_EQ(reply.parts().size(), 1u);
    EXPECT_TRUE(reply.parts()[0].literal);
}

// A day of sales through the chat: 收入 sums them as the finance page does (the codes and the
// money of each product, in the order of its first sale, and the number of sales).
TEST_F(AdminMenuTest, IncomeSumsTheDaysSalesInTheOrderOfFirstSale) {
    put(engine::config_ini(),
        "[设置]\r\n显示库存=假\r\n商品显示代理=假\r\n分条发卡=假\r\n提示无法购买=真\r\n"
        "购买关键词=购买\r\n数量关键词=数量\r\n卡密不足=0\r\n");
    engine::load_settings();
    put_product({.file = "p1",
                 .name = "月卡",
                 .price = "10",
                 .codes = test_support::numbered_codes("p1-", 5)});
    put_product({.file = "p2",
                 .name = "周卡",
                 .price = "2.5",
                 .codes = test_support::numbered_codes("p2-", 5)});
    list_products({"p1", "p2", "p3"});
    put(engine::user_ini(), test_support::user_record("u1", "客", "1", "100", "0"));
    host_->set_members(test_support::member("wx_u1", "u1"));
    engine::refresh_remark_table();
    for (const char* message : {"购买2", "购买1数量2", "购买2"}) {
        engine::handle_private_message_body("1", "wx_u1", message, "客");
    }
    EXPECT_EQ(engine::read_user_value("u1", "余额"), "75");
    EXPECT_EQ(ask("收入"), "今日销售：3笔，合计：25元\r\n周卡：2张，5元\r\n月卡：2张，20元");
}

TEST_F(AdminMenuTest, CardMenuAddsCodesToTheChosenProduct) {
    ask("卡密");
    EXPECT_EQ(ask("2"), kEditMenu);
    EXPECT_EQ(ask("1"),
              std::string("菜单→卡密→添加卡密\r\n请发送要添加的卡密，一行一条卡密") + kLeaveHint);
    const std::string first = ask("c3<br/>c4");
    EXPECT_TRUE(gbk::starts_with(first, "菜单→卡密→添加卡密\r\n原有卡密：2\r\n添加卡密：2"))
        << first;
    EXPECT_EQ(field("p2", "key", "3"), "c3");
    EXPECT_EQ(field("p2", "key", "4"), "c4");
    // The edit stays chosen: every further message adds codes, until a word of the menu's first
    // level leaves it (收入 answers the income and is no code).
    ask("c5");
    EXPECT_EQ(field("p2", "p2", "数量"), "5");
    EXPECT_EQ(ask("收入"), "今日暂未售出卡密，请稍后查看");
    EXPECT_EQ(ask("c6"), "");
    EXPECT_EQ(field("p2", "p2", "数量"), "5");
    EXPECT_EQ(field("p2", "key", "6"), "");
    EXPECT_EQ(field("p1", "p1", "数量"), "2");
    EXPECT_EQ((*engine::product_table().get())[1].quantity, 5);  // reloaded
}

TEST_F(AdminMenuTest, CardMenuAddsNoCodesThatAreNotGbkOrToAStockThatIsNotSold) {
    ask("卡密");
    ask("2");  // p2
    ask("1");  // add codes
    const std::string before = test_support::ShopTest::bytes_of(engine::card_folder() + "p2.ini");
    // Bytes that are no GBK text: a lone lead byte at the end, a trail byte GBK never uses.
    for (const std::string& text : {std::string("c3<br/>c\x81"), std::string("c3\x81\x7F")}) {
        SCOPED_TRACE(text);
        EXPECT_EQ(ask(text),
                  "菜单→卡密→添加卡密\r\n添加卡密失败：卡密含有无法识别的字符（不是GBK文字），"
                  "未添加任何卡密");
        EXPECT_EQ(test_support::ShopTest::bytes_of(engine::card_folder() + "p2.ini"), before);
    }
    // GBK text, the user-defined area's emoji included, is added.
    EXPECT_TRUE(gbk::starts_with(ask("卡一<br/>\xAC\xF3"),
                                 "菜单→卡密→添加卡密\r\n原有卡密：2\r\n添加卡密：2"));
    EXPECT_EQ(field("p2", "key", "4"), "\xAC\xF3");

    // The price was damaged behind the menu's back (an older tool's "10元"): no code is added.
    put(engine::card_folder() + "p2.ini",
        test_support::product_text({.file = "p2", .name = "B", .price = "10元", .codes = {"x"}}));
    const std::string damaged = test_support::ShopTest::bytes_of(engine::card_folder() + "p2.ini");
    EXPECT_EQ(ask("c9"),
              "菜单→卡密→添加卡密\r\n添加卡密失败：该商品没有名称或价格不是金额，请先改名称或价格，"
              "未添加任何卡密");
    EXPECT_EQ(test_support::ShopTest::bytes_of(engine::card_folder() + "p2.ini"), damaged);

    // It is left out of the table but keeps its number: p3 is still 3, and 2 names nothing.
    engine::reload_products();
    ask("卡密");
    EXPECT_EQ(ask("2"), kWrongNumber);
    EXPECT_EQ(ask("3"), kEditMenu);
}

TEST_F(AdminMenuTest, CardMenuRefusesNumbersBeyondTheProducts) {
    ask("卡密");
    EXPECT_EQ(ask("9"), kWrongNumber);
    EXPECT_EQ(ask("0"), "");  // no number: not a menu input
    EXPECT_EQ(ask("3"), kEditMenu);
}

TEST_F(AdminMenuTest, LevelPriceEditChecksFormatAndPrice) {
    ask("卡密");
    ask("1");
    const std::string prompt = ask("5");
    EXPECT_EQ(prompt, "菜单→卡密→改代理价格\r\n请发送要更改的代理价格\r\n" +
                          *engine::agent_list_text() +
                          "\r\n（格式：代理序号 价格）\r\n（代码名与价格之间有空格）" + kLeaveHint);
    const struct {
        const char* text;
        const char* reply;
    } cases[] = {
        {"9.9", "菜单→卡密→改代理价格\r\n您填写的格式错误"},
        {"2 9.9 1", "菜单→卡密→改代理价格\r\n您填写的格式错误"},
        {"2  9.9", "菜单→卡密→改代理价格\r\n您填写的格式错误"},
        {"2 0", "菜单→卡密→改代理价格\r\n您填写的价格错误"},
        {"2 abc", "菜单→卡密→改代理价格\r\n您填写的价格错误"},
        {"2 -5", "菜单→卡密→改代理价格\r\n您填写的价格错误"},
        // Not a typed amount: refused, never stored as some other price.
        {"2 10.005", "菜单→卡密→改代理价格\r\n您填写的格式错误"},
        {"2 9.9元", "菜单→卡密→改代理价格\r\n您填写的格式错误"},
        {"2 1e309", "菜单→卡密→改代理价格\r\n您填写的格式错误"},
        {"2 100000001", "菜单→卡密→改代理价格\r\n您填写的格式错误"},
        {"2 9.9", "菜单→卡密→改代理价格\r\n更改价格完成"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ask(c.text), c.reply) << c.text;
        if (std::string(c.reply) != "菜单→卡密→改代理价格\r\n更改价格完成") {
            EXPECT_EQ(field("p1", "vip", "2"), "") << c.text;  // nothing written
        }
    }
    EXPECT_EQ(field("p1", "vip", "2"), "9.9");
    EXPECT_EQ(engine::read_level_price("p1", "2"), "9.9");
}

TEST_F(AdminMenuTest, NotesEditWritesHeadOrTail) {
    ask("卡密");
    ask("3");
    ask("4");
    EXPECT_TRUE(gbk::starts_with(ask("说明1第一行<br/>第二行"), "菜单→卡密→改说明\r\n"));
    EXPECT_EQ(engine::read_product_field("p3", "头"), "第一行\r\n第二行");
    ask("说明2结尾");
    EXPECT_EQ(engine::read_product_field("p3", "尾"), "结尾");
    EXPECT_EQ(engine::read_product_field("p3", "头"), "第一行\r\n第二行");
    EXPECT_EQ(ask("别的话"), "");  // neither note: not a menu input
}

// Prices are typed money amounts above zero, as the settings window takes them: a number not
// above zero is a wrong price, any other text that is not such an amount a wrong format, and
// neither writes anything. An accepted price is stored as typed.
TEST_F(AdminMenuTest, PriceEditTakesOnlyATypedAmountAboveZero) {
    ask("卡密");
    ask("1");
    ask("3");
    constexpr const char* kPrice = "菜单→卡密→改价格\r\n您填写的价格错误";
    constexpr const char* kFormat = "菜单→卡密→改价格\r\n您填写的格式错误";
    const struct {
        const char* text;
        const char* refusal;  // nullptr: taken
        const char* stored;
    } cases[] = {
        {"12.5", nullptr, "12.5"},
        {"-1", kPrice, "12.5"},
        {"abc", kPrice, "12.5"},
        {"", kPrice, "12.5"},
        {"0", kPrice, "12.5"},
        {"0.00", kPrice, "12.5"},
        {" 0 ", kPrice, "12.5"},
        {"10.005", kFormat, "12.5"},
        {"1.2.3", kFormat, "12.5"},
        {"8元", kFormat, "12.5"},
        {"7.", kFormat, "12.5"},
        {" 8", kFormat, "12.5"},
        {"1,000", kFormat, "12.5"},
        {"1e309", kFormat, "12.5"},
        {"010", kFormat, "12.5"},
        {"１０", kFormat, "12.5"},  // full-width digits
        {"100000000.01", kFormat, "12.5"},
        {"0.01", nullptr, "0.01"},
        {"100000000", nullptr, "100000000"},
        {"9.50", nullptr, "9.50"},
    };
    for (const auto& c : cases) {
        const std::string reply = ask(c.text);
        if (c.refusal == nullptr) {
            EXPECT_TRUE(gbk::starts_with(reply, "菜单→卡密→改价格\r\n\r\n价格更改成功")) << reply;
        } else {
            EXPECT_EQ(reply, c.refusal) << c.text;
        }
        EXPECT_EQ(field("p1", "p1", "价值"), c.stored) << c.text;
    }
}

// Product 1 sells by a direct transfer of its price 10. A new price takes the rule with it (a price
// whose transfer another command holds is refused and writes nothing); new notes are written into
// it. Transfers through the chat afterwards: 10 buys nothing (a credit), 20 buys product 1.
TEST_F(AdminMenuTest, PriceAndNotesEditsTakeTheDirectTransferRuleWithThem) {
    auto encoded = [](const std::string& reply) {
        return ini::escape_ini_value(reply, 1, "/换行/");
    };
    const std::string lexicon =
        "[词库]\r\n/无效=无效命令\r\n/转账-10.00=" + encoded("[$key=1]\r\n空\r\n空") +
        "\r\n/转账-15.00=" + encoded("[$key=2]\r\n空\r\n空") + "\r\n";
    put(engine::lexicon_ini(), lexicon);
    put(engine::user_ini(), test_support::user_record("u1", "客", "1", "100", "0"));
    host_->set_members(test_support::member("wx_buyer", "u1"));
    engine::refresh_remark_table();
    host_->take();
    auto transfer = [this](const std::string& amount, const std::string& id) {
        engine::handle_transfer_body("wx_buyer", "客", amount, id, "");
        return host_->take_texts("wx_buyer");
    };

    ask("卡密");
    ask("1");
    ask("3");
    EXPECT_EQ(ask("15"),
              "菜单→卡密→改价格\r\n已经存在同价位商品，无法直接转账购买\r\n"
              "（请将不同商品设置为不同价格）");
    EXPECT_EQ(field("p1", "p1", "价值"), "10");
    EXPECT_EQ(bytes_of(engine::lexicon_ini()), lexicon);

    EXPECT_EQ(ask("20"), "菜单→卡密→改价格\r\n\r\n价格更改成功：20");
    EXPECT_EQ(field("p1", "p1", "价值"), "20");
    EXPECT_EQ(bytes_of(engine::lexicon_ini()),
              "[词库]\r\n/无效=无效命令\r\n/转账-15.00=" + encoded("[$key=2]\r\n空\r\n空") +
                  "\r\n/转账-20.00=" + encoded("[$key=1]\r\n空\r\n空") + "\r\n");

    ask("卡密");
    ask("1");
    ask("4");
    ask("说明1先看这里");
    ini::clear_cache();
    EXPECT_EQ(ini::read(engine::lexicon_ini(), "词库", "/转账-20.00"),
              encoded("[$key=1]\r\n先看这里\r\n空"));

    const std::vector<std::string> credited = transfer("10", "T1");
    ASSERT_EQ(credited.size(), 1u);
    EXPECT_FALSE(gbk::contains(credited[0], "p1-")) << credited[0];
    EXPECT_EQ(engine::read_user_value("u1", "余额"), "110");
    EXPECT_EQ(transfer("20", "T2"), std::vector<std::string>{"p1-1\r\n先看这里\r\n空"});
    EXPECT_EQ(engine::read_sold("p1"), 1);
}

TEST_F(AdminMenuTest, ChosenProductIsRememberedByFileName) {
    ask("卡密");
    ask("2");  // p2
    ask("2");  // rename
    // The list changes: p1 goes, so number 2 is p3 now; the edit still goes to p2.
    list_products({"p2", "p3"});
    const std::string renamed = ask("新名字");
    EXPECT_EQ(renamed, "菜单→卡密→改名称\r\n名称更改成功：新名字");
    EXPECT_EQ(engine::read_product_field("p2", "名称"), "新名字");
    EXPECT_EQ(engine::read_product_field("p3", "名称"), "C");
    EXPECT_EQ(engine::find_product_number("新名字"), "1");

    // p2 is removed: the edit is refused and a product must be chosen again.
    list_products({"p3"});
    EXPECT_EQ(ask("再改"), kWrongNumber);
    EXPECT_EQ(engine::read_product_field("p2", "名称"), "新名字");
    EXPECT_EQ(ask("1"), kEditMenu);
}

TEST_F(AdminMenuTest, UserListIsPagedByTen) {
    users(25);
    ask("用户");
    EXPECT_EQ(ask("1"), std::string("菜单→用户→用户列表\r\n当前共有：3页用户\r\n回复：用户+页数\r\n"
                                    "(如：用户8)") +
                            kLeaveHint);
    const std::string third = ask("用户3");
    EXPECT_EQ(third,
              "号码   昵称  代理  余额\r\nu21 nu21 1 21\r\nu22 nu22 1 22\r\nu23 nu23 1 23\r\n"
              "u24 nu24 1 24\r\nu25 nu25 1 25\r\n");
    EXPECT_EQ(ask("1"), engine::user_pages()[0]);  // a plain number selects a page too
    EXPECT_EQ(ask("用户4"), "菜单→用户→用户列表\r\n并没有这么多页哦，请重新回复 用户+页数");
    EXPECT_EQ(ask("abc"), "菜单→用户→用户列表\r\n格式错误，请回复：用户+页数");
    // The lines are the stored values, sent as they are.
    const engine::Reply page = engine::handle_admin_command("用户2");
    ASSERT_EQ(page.parts().size(), 1u);
    EXPECT_TRUE(page.parts()[0].literal);
}

TEST_F(AdminMenuTest, NoUsersGiveNoPage) {
    ask("用户");
    EXPECT_EQ(ask("1"), std::string("菜单→用户→用户列表\r\n当前共有：0页用户\r\n回复：用户+页数\r\n"
                                    "(如：用户8)") +
                            kLeaveHint);
    EXPECT_EQ(ask("用户1"), "菜单→用户→用户列表\r\n并没有这么多页哦，请重新回复 用户+页数");
}

TEST_F(AdminMenuTest, UserPagesReadValuesAsTheProfileReaderDoes) {
    // Odd spellings: blanks around names and values, key case, a repeated section (only the
    // first counts), a repeated key (the first wins), a comment and a section without keys.
    put(engine::user_ini(),
        "[Yun]\r\n 昵称 = 云朵 \r\n代理=2\r\n余额=5\r\n余额=9\r\n; 余额=1\r\n"
        "[ li ]\r\n昵称=李\n余额=7.5\r\n"
        "[yun]\r\n昵称=另一个\r\n"
        "[empty]\r\n");
    engine::build_user_pages();
    const std::vector<std::string> pages = engine::user_pages();
    ASSERT_EQ(pages.size(), 1u);
    std::string expected = "号码   昵称  代理  余额\r\n";
    for (const std::string account : {"Yun", " li ", "yun", "empty"}) {
        expected += account + " " + engine::read_user_value(account, "昵称") + " " +
                    engine::read_user_value(account, "代理") + " " +
                    engine::read_user_value(account, "余额") + "\r\n";
    }
    EXPECT_EQ(pages[0], expected);
    EXPECT_TRUE(gbk::contains(pages[0], "Yun 云朵 2 5\r\n")) << pages[0];
}

// The pages as the listing and a read of each listed account give them, ten rows a page.
std::vector<std::string> pages_from_single_reads() {
    const std::string path = engine::user_ini();
    std::vector<std::string> accounts;
    ini::list_ini_sections(path, accounts);
    static const std::string kKeys[] = {"昵称", "代理", "余额"};
    std::vector<std::string> pages;
    for (std::size_t i = 0; i < accounts.size(); ++i) {
        if (i % 10 == 0) {
            pages.emplace_back("号码   昵称  代理  余额\r\n");
        }
        pages.back() += accounts[i];
        for (const std::string& value : ini::read_values(path, accounts[i], kKeys)) {
            pages.back() +=
                " " + std::string(gbk::cut_at_char_boundary(value, ini::kMaxValueBytes));
        }
        pages.back() += "\r\n";
    }
    return pages;
}

TEST_F(AdminMenuTest, UserPagesAreTheListedAccountsWithWhatReadsGive) {
    std::string many;  // three pages, the last one short
    for (int i = 0; i < 23; ++i) {
        many += test_support::user_record("m" + std::to_string(i), "n" + std::to_string(i), "1",
                                          std::to_string(i), "0");
    }
    const std::string long_value(ini::kMaxValueBytes + 5, 'v');
    const std::string long_gbk = std::string(ini::kMaxValueBytes - 1, 'w') + "云朵";
    const std::vector<std::string> files = {
        many,
        "[a|b]\r\n昵称=ab\r\n[a]\r\n昵称=A\r\n[b]\r\n代理=2\r\n[|c|]\r\n[]\r\n",
        "[]\r\n[ ]\r\n昵称=blank\r\n  [indented]\r\n昵称=i\r\n[open\r\n[ li ]\r\n余额=1\r\n",
        "[Dup]\r\n昵称=1\r\n[DUP]\r\n昵称=2\r\n[ dup ]\r\n余额=3\r\n",
        "[v]\r\n昵称=a\0b\r\n[w]\r\n\x1a[after]\r\n昵称=2\r\n"s,
        "[x]\r\n余额=" + long_value + "\r\n昵称=" + long_gbk + "\r\n[x2]\r\n代理=\0\r\n"s,
        "[cr]\r昵称=c\r[lf]\n昵称=l\n[乚]\r\n昵称=g\r\n[亅|乕]\r\n余额=5",
        "[\x01"
        "ctl]\r\n昵称=c\r\n[ctl]\r\n昵称=d\r\n",
        many + "[last]\r\n",
        "[one]\r\n昵称=1\r\n",  // fewer pages than the list built before
        "",
    };
    for (std::size_t i = 0; i < files.size(); ++i) {
        SCOPED_TRACE("file " + std::to_string(i));
        put(engine::user_ini(), files[i]);
        engine::build_user_pages();
        EXPECT_EQ(engine::user_pages(), pages_from_single_reads());
        // Writes through the stores edit the cached parse in place.
        ASSERT_TRUE(engine::create_user("new", "newcomer", "2", "3", "0", "无"));
        ASSERT_TRUE(engine::write_user_value("m3", "昵称", "renamed"));
        ASSERT_TRUE(engine::add_balance("newcomer", 150).has_value());
        engine::build_user_pages();
        EXPECT_EQ(engine::user_pages(), pages_from_single_reads());
    }
    put(engine::user_ini(), "[one]\r\n");
    engine::build_user_pages();
    EXPECT_EQ(engine::user_pages(),
              std::vector<std::string>{"号码   昵称  代理  余额\r\none   \r\n"});
}

TEST_F(AdminMenuTest, BalanceChangesNeedAnOpenedAccountAndAnAmount) {
    users(1);  // u01, balance 1
    ask("用户");
    ask("2");
    const struct {
        const char* text;
        const char* reply;
    } add_cases[] = {
        {"u01加50", "菜单→用户→添加余额\r\n用户：u01 加：50 成功\r\n当前余额：51"},
        {"u01",
         "菜单→用户→添加余额\r\n您输入的格式错误，请输入：\r\n微信号+加+数量\r\n(如：yunduo加50)"},
        {"u01加0",
         "菜单→用户→添加余额\r\n您输入的格式错误，请输入：\r\n微信号+加+数量\r\n(如：yunduo加50)"},
        {"u01加-5",
         "菜单→用户→添加余额\r\n您输入的格式错误，请输入：\r\n微信号+加+数量\r\n(如：yunduo加50)"},
        {"nobody加50", "菜单→用户→添加余额\r\n您所输入的微信号没有开户哦！"},
        {"u01加2.5", "菜单→用户→添加余额\r\n用户：u01 加：2.5 成功\r\n当前余额：53.5"},
        {"u01加0.5", "菜单→用户→添加余额\r\n用户：u01 加：0.5 成功\r\n当前余额：54"},
    };
    for (const auto& c : add_cases) {
        EXPECT_EQ(ask(c.text), c.reply) << c.text;
    }
    // Amounts that are not typed money amounts above zero change nothing.
    for (const char* amount : {"1e309", "10.005", "1,000", "50元", "abc", "0.00", " 50", "50加1",
                               "５０", "100000000.01"}) {
        EXPECT_EQ(ask(std::string("u01加") + amount),
                  "菜单→用户→添加余额\r\n您输入的格式错误，请输入：\r\n微信号+加+数量\r\n("
                  "如：yunduo加50)")
            << amount;
    }
    EXPECT_EQ(engine::read_balance("u01"), 5400);
    EXPECT_FALSE(engine::user_exists("nobody"));

    ask("用户");
    ask("3");
    EXPECT_EQ(ask("u01减3.5"), "菜单→用户→减少余额\r\n用户：u01 减：3.5 成功\r\n当前余额：50.5");
    EXPECT_EQ(
        ask("u01减"),
        "菜单→用户→减少余额\r\n您输入的格式错误，请输入：\r\n微信号+减+数量\r\n(如：yunduo减50)");
    EXPECT_EQ(ask("nobody减1"), "菜单→用户→减少余额\r\n您所输入的微信号没有开户哦！");
    for (const char* amount : {"1e309", "3.505", "-3", "3元"}) {
        EXPECT_EQ(ask(std::string("u01减") + amount),
                  "菜单→用户→减少余额\r\n您输入的格式错误，请输入：\r\n微信号+减+数量\r\n("
                  "如：yunduo减50)")
            << amount;
    }
    EXPECT_EQ(engine::read_balance("u01"), 5050);
}

TEST_F(AdminMenuTest, ShowBalanceAndChangeLevel) {
    users(1);
    ask("用户");
    EXPECT_EQ(ask("4"),
              std::string("菜单→用户→查询余额\r\n准备查询用户余额，请回复：微信号") + kLeaveHint);
    EXPECT_EQ(ask("u01"), "菜单→用户→查询余额\r\n用户u01余额：1");
    EXPECT_EQ(ask("u02"), "菜单→用户→查询余额\r\n您所输入的微信号没有开户哦！");

    ask("用户");
    EXPECT_TRUE(gbk::contains(ask("5"), "[$代理列表]"));  // expanded when sent
    EXPECT_EQ(ask("u01代3"), "菜单→用户→更改代理\r\n用户：u01改代理成功\r\n当前代理：3");
    EXPECT_EQ(ask("u01代9"), "菜单→用户→更改代理\r\n输入代理名错误\r\n[$代理列表]");
    EXPECT_EQ(ask("u01"), "菜单→用户→更改代理\r\n输入代理名错误\r\n[$代理列表]");
    EXPECT_EQ(ask("u02代1"), "菜单→用户→更改代理\r\n您所输入的微信号没有开户哦！");
    EXPECT_EQ(engine::read_user_value("u01", "代理"), "3");

    // A function number above 5 is no function: the messages go on to the income test.
    ask("用户");
    EXPECT_EQ(ask("6"), "");
    EXPECT_EQ(ask("u01"), "");
    EXPECT_EQ(ask("收入"), "今日暂未售出卡密，请稍后查看");
}

TEST_F(AdminMenuTest, TypedTextsAreLiteralParts) {
    users(1);
    ask("用户");
    ask("4");
    const engine::Reply reply = engine::handle_admin_command("u01");
    bool account_literal = false;
    for (const auto& part : reply.parts()) {
        if (part.text == "u01") {
            account_literal = part.literal;
        }
    }
    EXPECT_TRUE(account_literal);
}

TEST_F(AdminMenuTest, QuickAdministrationAnswersInEveryState) {
    const std::vector<std::vector<std::string>> routes = {
        {}, {"卡密"}, {"卡密", "1"}, {"卡密", "1", "2"}, {"用户"}, {"用户", "2"}, {"用户", "7"},
    };
    for (const auto& route : routes) {
        engine::reset_admin_menu();
        for (const std::string& step : route) {
            ask(step);
        }
        EXPECT_EQ(ask("管理功能"), engine::kQuickAdminText) << route.size();
        EXPECT_EQ(ask("菜单"), engine::kAdminMenuText);
    }
    EXPECT_EQ(engine::read_product_field("p1", "名称"), "A");  // nothing was renamed
}

}  // namespace
