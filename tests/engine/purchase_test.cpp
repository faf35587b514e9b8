// Card purchase: the answer's shape (notes, markers, codes as literal parts), the refusals that
// change nothing, the low-stock and bad-code notices, the booking of each kind of buyer, the level
// lists, can_issue, the card-stock issuing helpers, and many threads buying from one product.
#include "plugin/engine/chat/purchase.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "common/gbk_text.h"
#include "common/ini_file.h"
#include "platform/environment.h"
#include "platform/files.h"
#include "plugin/engine/chat/chat_state.h"
#include "plugin/engine/core/data_paths.h"
#include "plugin/engine/core/host_port.h"
#include "plugin/engine/core/money.h"
#include "plugin/engine/stores/accounts.h"
#include "plugin/engine/stores/agent_levels.h"
#include "plugin/engine/stores/card_stock.h"
#include "plugin/engine/stores/products.h"
#include "plugin/engine/stores/records.h"
#include "plugin/engine/stores/settings_store.h"
#include "tests/support/shop_fixture.h"

namespace {

using engine::PurchaseStatus;

// The mode that charges the buyer's balance. Its purchase log lines read "购买", and a balance below
// the cost is refused with no_balance.
constexpr engine::PurchaseMode kFromBalance = engine::PurchaseMode::from_balance;
// The mode for codes already paid for. Nothing is charged, the log lines read "领取" with a cost of
// 0, and the day's sales still record the price.
constexpr engine::PurchaseMode kPaid = engine::PurchaseMode::paid;

// SetUp installs this as the administrator chat. The notice test expects every low-stock or
// bad-code message to go to this id.
constexpr const char* kAdminChat = "admin_chat";
// SetUp writes this text into the lexicon under "/无卡". Every out-of-stock refusal below expects
// exactly this text as its reply.
constexpr const char* kNoStockText = "卡密不足，请联系客服";
// The suffix a used code carries in the [key] section. With mark_sold set, products() writes it
// after the first `sold` codes, and code_at() shows it after each issued code.
const std::string kMark = "<已被使用>";

using test_support::Sent;

// Defaults for one product: file p1, named 月卡, priced 10, with ten codes, none sold and no notes
// ("空"). Tests override single fields with designated initializers, so {.sold = 8} keeps all the
// other defaults.
struct ProductShape {
    std::string file = "p1";
    std::string name = "月卡";
    std::string price = "10";
    int quantity = 10;
    int sold = 0;
    std::string head = "空";
    std::string tail = "空";
    // Raw lines of the [vip] section, "level=price" each. "2=9.9\r\n" makes level 2 pay 9.9 and
    // leaves the other levels at the list price.
    std::string vip = "";  // lines of [vip]
};

// A fresh run directory with the data folders, the default levels, a "/无卡" lexicon entry and an
// administrator chat; the card folder is the local one; 卡密不足 10, 显示库存 and 分条发卡 off.
class PurchaseTest : public test_support::ShopTest {
  protected:
    // The files are written before load_settings() reads them. The setting() calls in the tests
    // change single values on top of this configuration.
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(ShopTest::SetUp());
        put(engine::levels_ini(), std::string(engine::default_levels_ini()));
        put(engine::lexicon_ini(), std::string("[词库]\r\n/无卡=") + kNoStockText + "\r\n");
        // 卡密不足=10 is the low-stock threshold that the notice test's expected text ends with. Split
        // issuing and stock display start off, so a plain reply is just the codes joined by CRLF.
        put(engine::config_ini(),
            "[设置]\r\n卡密不足=10\r\n显示库存=假\r\n分条发卡=假\r\n启用敏感词=假\r\n"
            "商品显示代理=假\r\n提示无法购买=假\r\n");
        engine::load_settings();
        // Publishing an empty product table means a test that never calls products() finds no
        // product at all.
        engine::product_table().publish({});
        engine::set_admin_chat_id(kAdminChat);
    }

    // Writes the product files (codes "<file>-1", "<file>-2", ... unless `codes` says otherwise)
    // and key.ini in the given order, then fills the product table.
    static void products(const std::vector<ProductShape>& shapes,
                         const std::map<int, std::string>& codes = {}) {
        // Collects the file names so that key.ini lists the products in the order given, which
        // fixes their numbers 1, 2, ...
        std::vector<std::string> files;
        for (const ProductShape& p : shapes) {
            // mark_sold makes product_text() append kMark to each of the first `sold` codes, as a
            // real sale would have left them.
            test_support::ProductFile product{
                .file = p.file,
                .name = p.name,
                .price = p.price,
                .codes = test_support::numbered_codes(p.file + "-", p.quantity),
                .sold = p.sold,
                .head = p.head,
                .tail = p.tail,
                .vip = p.vip,
                .mark_sold = true};
            std::string text = test_support::product_text(product);
            // A code given here stands unmarked; "<missing>" leaves its line out.
            for (const auto& [n, code] : codes) {
                // Only codes that exist in the product can be overridden. A failed assertion here
                // stops this helper, not the calling test.
                ASSERT_TRUE(n >= 1 && n <= p.quantity) << n;
                // Rebuilds the exact line product_text() wrote for code n. For example, with sold
                // 2, n = 1 gives "1=p1-1<已被使用>\r\n" and n = 3 gives "3=p1-3\r\n".
                const std::string line = std::to_string(n) + "=" + product.codes[n - 1] +
                                         (n <= p.sold ? kMark : "") + "\r\n";
                // The search includes the preceding line break, so the match starts at the
                // beginning of a line and cannot begin in the middle of another entry.
                const std::size_t at = text.find("\r\n" + line);
                ASSERT_NE(at, std::string::npos) << line;
                // Skips the two line-break bytes and replaces only the entry itself. The given
                // code is written without a mark, and "<missing>" removes the line altogether.
                text.replace(at + 2, line.size(),
                             code == "<missing>" ? "" : std::to_string(n) + "=" + code + "\r\n");
            }
            // card_folder() is the local folder unless a test has pointed it elsewhere with
            // set_card_folder(), so the files go wherever the engine will look for them.
            put(engine::card_folder() + p.file + ".ini", text);
            files.push_back(p.file);
        }
        // key.ini is written before the reload, so the table is built from these files in this
        // order.
        put_key_list(files);
        engine::reload_products();
    }
    // Appends a record to whatever user.ini already holds. Tests that need a single clean record
    // therefore empty the file first.
    static void user(const std::string& account, const std::string& balance,
                     const std::string& spent = "0", const std::string& level = "1") {
        put(engine::user_ini(),
            bytes_of(engine::user_ini()) +
                test_support::user_record(account, account + "的昵称", level, balance, spent, ""));
    }
    static std::string user_value(const std::string& account, const std::string& key) {
        return engine::read_user_value(account, key, "<none>");
    }
    // Reads code n straight from the product's [key] section, including any kMark suffix.
    static std::string code_at(const std::string& file, int n) {
        return ini::read(engine::card_folder() + file + ".ini", "key", std::to_string(n));
    }
    // The values of a section, in file order.
    static std::vector<std::string> values(const std::string& path, const std::string& section) {
        std::vector<std::string> out;
        for (const std::string& entry : ini::read_section(path, section)) {
            // Keeps the text after the first '='. An entry without '=' makes find return npos,
            // npos + 1 wraps to 0, and the whole entry is kept.
            out.push_back(entry.substr(entry.find('=') + 1));
        }
        return out;
    }
    static std::vector<std::string> purchase_log(const std::string& who) {
        // Each buyer's log file holds a section named after that buyer, and its values are the
        // purchase lines.
        return values(engine::purchase_log_path(who), who);
    }
    // The product's section of every day's sales file (a test may run across midnight).
    static std::vector<std::string> sales(const std::string& file) {
        std::vector<platform::DirEntry> entries;
        // Every file in the financial folder is scanned rather than today's file only, so a sale
        // booked just before midnight is still found.
        platform::list_directory(engine::financial_folder(), entries);
        std::vector<std::string> out;
        for (const platform::DirEntry& entry : entries) {
            // Keeps only the files whose names end in ".db"; these are the sales files.
            if (gbk::rfind(entry.name, ".db") == entry.name.size() - 3) {
                for (const std::string& line :
                     ini::read_section(engine::financial_folder() + entry.name, file)) {
                    out.push_back(line);
                }
            }
        }
        return out;
    }
    // Returns the messages the fake host has recorded, in the order they were sent.
    std::vector<Sent> sent() const { return host_->sent(); }
};

// The part of a reply that holds `text`, or nullptr.
const engine::Reply::Part* part_holding(const engine::Reply& reply, const std::string& text) {
    // Returns the first part whose text contains `text`, so the search strings below are chosen to
    // occur in one part only.
    for (const auto& part : reply.parts()) {
        if (gbk::contains(part.text, text)) {
            return &part;
        }
    }
    return nullptr;
}

// ---------------------------------------------------------------------------------------------
// The answer

TEST_F(PurchaseTest, AnswerHoldsTheNextCodesWithNotesAndMarkers) {
    struct Case {
        const char* label;
        bool sell;
        bool split;
        const char* head;
        const char* tail;
        const char* expected;
    };
    // The product below has 20 codes with 5 sold, so a quantity of 3 issues codes 6 to 8. Split
    // issuing frames the codes with dashed lines. Notes appear only when selling; issuing with
    // split leaves a bare line break at each end.
    const std::vector<Case> cases = {
        {"sell, split, head only", true, true, "H", "空",
         "H\r\n- - - - - - - - - -\r\np1-6\r\np1-7\r\np1-8\r\n- - - - - - - - - -"},
        // Notes are stored with "[\n]" for a line break.
        {"sell, no split, both notes", true, false, "头行1[\\n]头行2", "尾",
         "头行1\r\n头行2\r\np1-6\r\np1-7\r\np1-8\r\n尾"},
        {"sell, no notes", true, false, "空", "空", "p1-6\r\np1-7\r\np1-8"},
        {"sell, split, tail only", true, true, "空", "T",
         "- - - - - - - - - -\r\np1-6\r\np1-7\r\np1-8\r\n- - - - - - - - - -\r\nT"},
        {"issue, split: no notes", false, true, "H", "T",
         "\r\n- - - - - - - - - -\r\np1-6\r\np1-7\r\np1-8\r\n- - - - - - - - - -\r\n"},
        {"issue, no split", false, false, "H", "T", "p1-6\r\np1-7\r\np1-8"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // The product is rewritten in every case, so each case starts again from 已售 = 5.
        products({{.quantity = 20, .sold = 5, .head = c.head, .tail = c.tail}});
        setting(engine::setting_key::kSplitCards, c.split ? "真" : "假");
        PurchaseStatus status = PurchaseStatus::failed;
        // Both functions are given the same product, buyer, mode and quantity. They differ only in
        // the shape of the answer.
        const engine::Reply reply = c.sell ? engine::sell_card_codes("1", "", kPaid, 3, &status)
                                           : engine::issue_card_codes("1", "", kPaid, 3, &status);
        EXPECT_EQ(status, PurchaseStatus::issued);
        EXPECT_EQ(reply.plain(), c.expected);
        for (int n = 6; n <= 8; ++n) {
            EXPECT_EQ(code_at("p1", n), "p1-" + std::to_string(n) + kMark);
        }
        EXPECT_EQ(code_at("p1", 9), "p1-9") << "the next code stays in stock";
        // 已售 goes from 5 to 8. This is the same rewrite that marked the three codes.
        EXPECT_EQ(engine::read_product_field("p1", "已售"), "8");
    }
}

TEST_F(PurchaseTest, CodesReachTheBuyerAsLiteralParts) {
    // Codes that look like variables, escape tokens or tags are never expanded or decoded, and
    // the notes stay template parts.
    products({{.quantity = 3, .head = "说明[$余额]", .tail = "空"}},
             {{1, "AB[$余额]CD"}, {2, "X/换行/Y\\z\\"}, {3, "[$key=1]"}});
    // The status pointer is optional; this call leaves it out.
    const engine::Reply reply = engine::sell_card_codes("1", "", kPaid, 3);
    EXPECT_EQ(reply.plain(), "说明[$余额]\r\nAB[$余额]CD\r\nX/换行/Y\\z\\\r\n[$key=1]");
    const auto* codes = part_holding(reply, "AB[$余额]CD");
    ASSERT_NE(codes, nullptr);
    // All codes go into one literal part, joined by CRLF. Their text is never treated as a
    // template, so "[$余额]" inside a code reaches the buyer unchanged.
    EXPECT_TRUE(codes->literal);
    EXPECT_EQ(codes->text, "AB[$余额]CD\r\nX/换行/Y\\z\\\r\n[$key=1]");
    const auto* head = part_holding(reply, "说明");
    ASSERT_NE(head, nullptr);
    // The head note is a template part, unlike the codes, so variables in it stay open to
    // expansion.
    EXPECT_FALSE(head->literal);
}

TEST_F(PurchaseTest, QuantityZeroIssuesNothingButIsBooked) {
    products({{.quantity = 10, .sold = 4}});
    setting(engine::setting_key::kSplitCards, "真");
    const std::string before = bytes_of(engine::card_folder() + "p1.ini");
    PurchaseStatus status = PurchaseStatus::failed;
    // Even a quantity of 0 produces the split frame around an empty body. The status is still
    // issued.
    EXPECT_EQ(engine::issue_card_codes("1", "amy", kPaid, 0, &status).plain(),
              "\r\n- - - - - - - - - -\r\n\r\n- - - - - - - - - -\r\n");
    EXPECT_EQ(status, PurchaseStatus::issued);
    EXPECT_EQ(engine::sell_card_codes("1", "amy", kPaid, 0).plain(),
              "- - - - - - - - - -\r\n\r\n- - - - - - - - - -");
    // Nothing is marked and 已售 is not rewritten: the file is byte-identical to what it was.
    EXPECT_EQ(bytes_of(engine::card_folder() + "p1.ini"), before) << "已售 and codes unchanged";
    // Both calls use kPaid, so both log lines read "领取" with a cost of 0, even though the second
    // went through sell_card_codes.
    EXPECT_EQ(purchase_log("amy"),
              (std::vector<std::string>{"amy 领取 0张月卡 花费 0", "amy 领取 0张月卡 花费 0"}));
}

// ---------------------------------------------------------------------------------------------
// Refusals

TEST_F(PurchaseTest, RefusalsChangeNothing) {
    struct Case {
        const char* label;
        ProductShape product;
        std::map<int, std::string> codes;
        const char* number;
        engine::PurchaseMode mode;
        int quantity;
        bool sell;
        PurchaseStatus status;
        std::string reply;
    };
    // Each case is checked against a buyer with 9.99. For example, 2 × 5 = 10.00 is 1000 cents
    // against 999, so the purchase is refused. Refusals from issuing use the shorter "回复：充值" text.
    const std::vector<Case> cases = {
        {"balance 9.99 for a cost of 10",
         {.price = "5"},
         {},
         "1",
         kFromBalance,
         2,
         true,
         PurchaseStatus::no_balance,
         "余额不足，请回复：充值"},
        {"balance refusal of a code tag",
         {.price = "10"},
         {},
         "1",
         kFromBalance,
         1,
         false,
         PurchaseStatus::no_balance,
         "余额不足，回复：充值"},
        {"a cost beyond every amount",
         {.price = "100000000"},
         {},
         "1",
         kFromBalance,
         1000000000,
         true,
         PurchaseStatus::no_balance,
         "余额不足，请回复：充值"},
        {"stock 2, quantity 3",
         {.quantity = 10, .sold = 8},
         {},
         "1",
         kPaid,
         3,
         true,
         PurchaseStatus::out_of_stock,
         kNoStockText},
        {"no such product",
         {},
         {},
         "7",
         kPaid,
         1,
         true,
         PurchaseStatus::out_of_stock,
         kNoStockText},
        {"an empty code in the range",
         {.quantity = 10, .sold = 2},
         {{4, ""}},
         "1",
         kPaid,
         3,
         true,
         PurchaseStatus::out_of_stock,
         kNoStockText},
        {"a missing code in the range",
         {.quantity = 10},
         {{1, "<missing>"}},
         "1",
         kPaid,
         1,
         false,
         PurchaseStatus::out_of_stock,
         kNoStockText},
        {"a used code beyond 已售",
         {.price = "1", .quantity = 10, .sold = 2},
         {{3, "c3" + kMark}},
         "1",
         kFromBalance,
         1,
         true,
         PurchaseStatus::out_of_stock,
         kNoStockText},
        {"a negative quantity",
         {},
         {},
         "1",
         kPaid,
         -2,
         true,
         PurchaseStatus::failed,
         engine::kPurchaseFailedReply},
        {"a negative price: not sold at all",
         {.price = "-3"},
         {},
         "1",
         kFromBalance,
         1,
         true,
         PurchaseStatus::out_of_stock,
         kNoStockText},
        {"a price with a unit: not sold at all",
         {.price = "10元"},
         {},
         "1",
         kFromBalance,
         1,
         true,
         PurchaseStatus::out_of_stock,
         kNoStockText},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        products({c.product}, c.codes);
        // user.ini is emptied and amy is written again with 9.99, so every case starts from the
        // same balance.
        put(engine::user_ini(), "");
        user("amy", "9.99");
        const std::string product_before = bytes_of(engine::card_folder() + "p1.ini");
        const std::string users_before = bytes_of(engine::user_ini());
        // The status starts as issued, the opposite of what most cases expect, so a call that
        // never set it would show up as a failure.
        PurchaseStatus status = PurchaseStatus::issued;
        const engine::Reply reply =
            c.sell ? engine::sell_card_codes(c.number, "amy", c.mode, c.quantity, &status)
                   : engine::issue_card_codes(c.number, "amy", c.mode, c.quantity, &status);
        EXPECT_EQ(status, c.status);
        EXPECT_EQ(reply.plain(), c.reply);
        EXPECT_EQ(bytes_of(engine::card_folder() + "p1.ini"), product_before);
        EXPECT_EQ(bytes_of(engine::user_ini()), users_before);
        // A refusal creates neither a purchase log nor a sales entry.
        EXPECT_FALSE(platform::path_exists(engine::purchase_log_path("amy")));
        EXPECT_TRUE(sales("p1").empty());
    }
}

TEST_F(PurchaseTest, NoticesToTheAdministratorChat) {
    // The low-stock notice compares the remaining stock (数量 - 已售) with 卡密不足; a code that
    // cannot be issued is reported too. Nothing goes out without an administrator chat.
    const std::string low = "卡密：月卡(p1)数量已不足：10\r\n【请及时加卡】";
    struct Case {
        const char* label;
        int quantity;
        int sold;
        std::map<int, std::string> codes;
        int buy;
        bool admin;
        std::vector<std::string> notices;
        PurchaseStatus status;
    };
    // Remaining stock is 数量 − 已售. 5 and exactly 10 both trigger the notice, while 11 does not. The
    // notice is sent even when the purchase it comes with is then refused for lack of stock.
    const std::vector<Case> cases = {
        {"5 of 50 left", 50, 45, {}, 1, true, {low}, PurchaseStatus::issued},
        {"exactly the threshold left", 30, 20, {}, 1, true, {low}, PurchaseStatus::issued},
        {"11 left", 100, 89, {}, 1, true, {}, PurchaseStatus::issued},
        {"5 of 50 left, no administrator chat", 50, 45, {}, 1, false, {}, PurchaseStatus::issued},
        {"2 left, 3 asked: told, then refused",
         10,
         8,
         {},
         3,
         true,
         {low},
         PurchaseStatus::out_of_stock},
        {"a used code in stock",
         100,
         0,
         {{2, "c2" + kMark}},
         3,
         true,
         {"卡密：月卡(p1)第2张卡密为空或已被使用，已停止发卡\r\n【请检查卡密】"},
         PurchaseStatus::out_of_stock},
        {"an empty code, low stock",
         8,
         0,
         {{1, ""}},
         1,
         true,
         {low, "卡密：月卡(p1)第1张卡密为空或已被使用，已停止发卡\r\n【请检查卡密】"},
         PurchaseStatus::out_of_stock},
        {"an empty code, no administrator chat",
         100,
         0,
         {{1, ""}},
         1,
         false,
         {},
         PurchaseStatus::out_of_stock},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        products({{.quantity = c.quantity, .sold = c.sold}}, c.codes);
        // An empty id turns the notices off; the cases marked false expect no message at all.
        engine::set_admin_chat_id(c.admin ? kAdminChat : "");
        // Counts the messages already sent, so only this case's notices are compared.
        const std::size_t before = sent().size();
        PurchaseStatus status = PurchaseStatus::failed;
        // A buyer without an account: the notices still carry no binding hint.
        engine::sell_card_codes("1", "", kPaid, c.buy, &status);
        EXPECT_EQ(status, c.status);
        const std::vector<Sent> all = sent();
        std::vector<std::string> notices;
        for (std::size_t i = before; i < all.size(); ++i) {
            // Every new message has to be addressed to the administrator chat.
            EXPECT_EQ(all[i].chat_id, kAdminChat);
            notices.push_back(all[i].text);
        }
        EXPECT_EQ(notices, c.notices);
    }
}

TEST_F(PurchaseTest, UnknownProductTellsNobody) {
    products({{.quantity = 50}});
    EXPECT_EQ(engine::sell_card_codes("2", "amy", kFromBalance, 1).plain(), kNoStockText);
    // "01" does not name product 1, because product numbers are compared as texts.
    EXPECT_EQ(engine::sell_card_codes("01", "amy", kFromBalance, 1).plain(), kNoStockText)
        << "numbers compare as texts";
    // An unknown product sends the administrator no notice, unlike a bad code.
    EXPECT_TRUE(sent().empty());
}

// ---------------------------------------------------------------------------------------------
// Booking

TEST_F(PurchaseTest, BalancePurchaseChargesExactCentsAndBooksTheSale) {
    // Level 2 pays its [vip] price; the balance may reach exactly zero but never below.
    products({{.price = "10", .quantity = 10, .vip = "2=9.9\r\n"}});
    // At level 2 the cost is 3 × 9.9 = 29.70. That is 2970 cents off a balance of 2970, which
    // leaves 0. 消费 goes from 5.05 to 34.75.
    user("amy", "29.7", "5.05", "2");
    PurchaseStatus status = PurchaseStatus::failed;
    EXPECT_EQ(engine::sell_card_codes("1", "amy", kFromBalance, 3, &status).plain(),
              "p1-1\r\np1-2\r\np1-3");
    EXPECT_EQ(status, PurchaseStatus::issued);
    EXPECT_EQ(user_value("amy", "余额"), "0");
    EXPECT_EQ(user_value("amy", "消费"), "34.75");
    EXPECT_EQ(purchase_log("amy"), std::vector<std::string>{"amy 购买 3张月卡 花费 29.7"});
    const std::vector<std::string> sold = sales("p1");
    ASSERT_EQ(sold.size(), 3u);
    // The key of the first sales entry is not checked, only its value
    // "buyer|name|quantity|amount". It is followed by the 数量 and 价格 totals.
    EXPECT_EQ(sold[0].substr(sold[0].find('=') + 1), "amy|月卡|3|29.7");
    EXPECT_EQ(sold[1], "数量=3");
    EXPECT_EQ(sold[2], "价格=29.7");

    // With the balance at 0, the next purchase is refused. The balance and 已售 keep the values
    // booked above.
    EXPECT_EQ(engine::sell_card_codes("1", "amy", kFromBalance, 1, &status).plain(),
              "余额不足，请回复：充值");
    EXPECT_EQ(user_value("amy", "余额"), "0");
    EXPECT_EQ(engine::read_product_field("p1", "已售"), "3");
}

// Between two events another program changes the files: an operator's hand edit of user.ini (a
// file this installation alone writes, looked at again when the next event begins) or another
// installation's sale from the card folder (looked at whenever the folder's lock is taken). The
// next purchase charges the balance the disk holds and issues the code after the other sale.
TEST_F(PurchaseTest, ThePurchaseSeesWhatAnotherProgramChangedSinceTheLastEvent) {
    struct Case {
        const char* label;
        bool shared_folder;
        std::string balance_by_hand;  // "": user.ini left alone
        int sold_elsewhere;           // codes another installation sold meanwhile
        std::string reply;
        std::string balance_after;
    };
    // Every case starts from a balance of 20 and a price of 10. A hand-set 50.5 leaves 40.5. A
    // hand-set 5 is refused. When 2 codes were sold elsewhere, the next code issued is p1-3.
    const std::vector<Case> cases = {
        {"balance raised by hand", false, "50.5", 0, "p1-1", "40.5"},
        {"balance lowered by hand", false, "5", 0, "余额不足，请回复：充值", "5"},
        {"codes sold by another installation", false, "", 2, "p1-3", "10"},
        {"codes sold from a shared folder", true, "", 3, "p1-4", "10"},
        {"both at once, shared folder", true, "30.25", 1, "p1-2", "20.25"},
    };
    // A second card folder, so that one case's files sit outside the local folder.
    const std::string shared = run_ + "\\shared";
    ASSERT_TRUE(platform::make_directories(shared));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // An empty name returns the engine to the local card folder; the same call after the loop
        // restores it.
        engine::set_card_folder(c.shared_folder ? shared : "");
        products({{.price = "10", .quantity = 10}});
        put(engine::user_ini(), test_support::user_record("amy", "昵称", "1", "20", "0"));
        // The engine has read both files since.
        ASSERT_EQ(engine::read_balance("amy"), 2000);
        ASSERT_EQ(engine::read_sold("p1"), 0);
        // The other program's writes do not pass through this process's file layer.
        platform::FileSystem& other_program = platform::os_file_system();
        if (!c.balance_by_hand.empty()) {
            ASSERT_TRUE(other_program.write_file_atomic(
                engine::user_ini(),
                test_support::user_record("amy", "昵称", "1", c.balance_by_hand, "0"),
                platform::Durability::normal));
        }
        if (c.sold_elsewhere > 0) {
            // Rewrites the product as if sold_elsewhere codes had gone: those codes are marked and
            // 已售 is raised to match.
            ASSERT_TRUE(other_program.write_file_atomic(
                engine::card_folder() + "p1.ini",
                test_support::product_text({.file = "p1",
                                            .name = "月卡",
                                            .price = "10",
                                            .codes = test_support::numbered_codes("p1-", 10),
                                            .sold = c.sold_elsewhere,
                                            .mark_sold = true}),
                platform::Durability::normal));
        }
        PurchaseStatus status = PurchaseStatus::failed;
        EXPECT_EQ(engine::sell_card_codes("1", "amy", kFromBalance, 1, &status).plain(), c.reply);
        EXPECT_EQ(user_value("amy", "余额"), c.balance_after);
        const bool issued = status == PurchaseStatus::issued;
        // 已售 counts the other program's sales, plus one if this purchase went through.
        EXPECT_EQ(engine::read_sold("p1"), c.sold_elsewhere + (issued ? 1 : 0));
        for (int n = 1; n <= 10; ++n) {
            const bool used = n <= c.sold_elsewhere + (issued ? 1 : 0);
            // Exactly the first 已售 codes carry the mark, so no code was issued twice and none was
            // skipped.
            EXPECT_EQ(code_at("p1", n), "p1-" + std::to_string(n) + (used ? kMark : "")) << n;
        }
    }
    engine::set_card_folder("");
}

TEST_F(PurchaseTest, LevelPriceWithoutANumberChargesTheListPrice) {
    // A hand-edited level price that is no amount must not sell for nothing.
    products({{.price = "10", .quantity = 10, .vip = "2=abc\r\n"}});
    user("amy", "25", "0", "2");
    PurchaseStatus status = PurchaseStatus::failed;
    EXPECT_EQ(engine::sell_card_codes("1", "amy", kFromBalance, 2, &status).plain(),
              "p1-1\r\np1-2");
    EXPECT_EQ(status, PurchaseStatus::issued);
    // 25 − 2 × 10 = 5. The next code at 10 is then refused, and 已售 stays at 2.
    EXPECT_EQ(user_value("amy", "余额"), "5");
    EXPECT_EQ(engine::sell_card_codes("1", "amy", kFromBalance, 1, &status).plain(),
              "余额不足，请回复：充值");
    EXPECT_EQ(engine::read_product_field("p1", "已售"), "2");
}

TEST_F(PurchaseTest, ChargeThatCannotBeWrittenTakesTheCodesBack) {
    // 消费 already at the largest amount the store keeps: the charge cannot be booked, so the
    // issued codes go back to stock and the buyer gets nothing and pays nothing.
    products({{.quantity = 10, .sold = 2}});
    // 消费 is already at this value, so adding the cost of 20 cannot be booked.
    user("amy", "100", "10000000000000000");
    const std::string product_before = bytes_of(engine::card_folder() + "p1.ini");
    const std::string users_before = bytes_of(engine::user_ini());
    PurchaseStatus status = PurchaseStatus::issued;
    EXPECT_EQ(engine::sell_card_codes("1", "amy", kFromBalance, 2, &status).plain(),
              engine::kPurchaseFailedReply);
    EXPECT_EQ(status, PurchaseStatus::failed);
    EXPECT_EQ(bytes_of(engine::card_folder() + "p1.ini"), product_before);
    EXPECT_EQ(bytes_of(engine::user_ini()), users_before);
    EXPECT_FALSE(platform::path_exists(engine::purchase_log_path("amy")));
    // 10 − 2 = 8 codes are still available, which shows that the two issued codes went back to
    // stock.
    EXPECT_TRUE(engine::can_issue("1", 8));
}

TEST_F(PurchaseTest, BuyersWhoDoNotPay) {
    // Already-paid codes: nothing charged, "领取" lines, and the day's totals still count the
    // price. The robot's replacement card books under "补卡" at the price of no level (价值).
    struct Case {
        const char* label;
        std::string account;
        engine::PurchaseMode mode;
        std::string who;
        std::string log;
        std::string sale;
        std::string money;
    };
    // amy is level 2, so her 价格 total is 2 × 9.9 = 19.8. Without an account, or for "补卡", the
    // total uses the plain price: 2 × 10 = 20. A free product is the one case charged from the
    // balance, and it logs "购买" with a total of 0.
    const std::vector<Case> cases = {
        {"paid by transfer", "amy", kPaid, "amy", "amy 领取 2张月卡 花费 0", "amy|月卡|2|0",
         "价格=19.8"},
        {"a code tag for a contact without an account", "", kPaid, "other",
         "other 领取 2张月卡 花费 0", "other|月卡|2|0", "价格=20"},
        {"the robot's replacement card", "补卡", kPaid, "补卡", "补卡 领取 2张月卡 花费 0",
         "补卡|月卡|2|0", "价格=20"},
        {"a free product bought without an account", "", kFromBalance, "other",
         "other 购买 2张免费卡 花费 0", "other|免费卡|2|0", "价格=0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Only the free-product case uses kFromBalance, so that flag also picks the product's name
        // and its price of 0.
        const bool free = c.mode == kFromBalance;
        products({{.name = free ? "免费卡" : "月卡",
                   .price = free ? "0" : "10",
                   .quantity = 10,
                   .vip = "2=9.9\r\n"}});
        // The sales folder is wiped and made again for each case, so sales() finds only this
        // case's three entries.
        std::filesystem::remove_all(platform::native_path(engine::financial_folder()));
        ASSERT_TRUE(platform::make_directories(engine::financial_folder()));
        // Removes the previous case's log, so purchase_log() holds exactly one line.
        platform::remove_file(engine::purchase_log_path(c.who));
        put(engine::user_ini(), "");
        user("amy", "50", "1", "2");
        // The byte comparison after the purchase shows that nobody's balance or 消费 changed.
        const std::string users_before = bytes_of(engine::user_ini());

        PurchaseStatus status = PurchaseStatus::failed;
        EXPECT_EQ(engine::issue_card_codes("1", c.account, c.mode, 2, &status).plain(),
                  "p1-1\r\np1-2");
        EXPECT_EQ(status, PurchaseStatus::issued);
        EXPECT_EQ(bytes_of(engine::user_ini()), users_before) << "nobody charged";
        EXPECT_EQ(purchase_log(c.who), std::vector<std::string>{c.log});
        const std::vector<std::string> sold = sales("p1");
        ASSERT_EQ(sold.size(), 3u);
        EXPECT_EQ(sold[0].substr(sold[0].find('=') + 1), c.sale);
        EXPECT_EQ(sold[1], "数量=2");
        EXPECT_EQ(sold[2], c.money);
    }
}

// The files a purchase changes, each rewritten once and synced once: the product file (codes
// marked and 已售 together), user.ini (余额 and 消费 together), the buyer's purchase log, the
// day's sales file and its income summary, and the level lists when the stock is shown. The card
// folder's lock file is created and removed, never synced.
class WriteLog final : public platform::FileSystem {
  public:
    // Counts the writes and the synced writes for each path. A path that was never written has no
    // entry.
    struct PerFile {
        int writes = 0;
        int syncs = 0;
    };
    std::map<std::string, PerFile> files;

    // Reads, stats, directory work and removals go straight through and are not counted.
    bool read_file(const std::string& path, std::string& bytes) override {
        return base_.read_file(path, bytes);
    }
    bool write_file_atomic(const std::string& path, std::string_view bytes,
                           platform::Durability durability) override {
        note(path, durability);
        return base_.write_file_atomic(path, bytes, durability);
    }
    bool append_file(const std::string& path, std::string_view bytes,
                     platform::Durability durability) override {
        note(path, durability);
        return base_.append_file(path, bytes, durability);
    }
    platform::FileStamp stat_file(const std::string& path) override {
        return base_.stat_file(path);
    }
    bool make_directories(const std::string& path) override { return base_.make_directories(path); }
    bool remove_file(const std::string& path) override { return base_.remove_file(path); }
    // The exclusive create is how the lock file shows up in the log. It counts as a write without
    // a sync.
    bool create_file_exclusive(const std::string& path, std::string_view bytes) override {
        note(path, platform::Durability::normal);
        return base_.create_file_exclusive(path, bytes);
    }
    bool list_directory(const std::string& folder, std::vector<platform::DirEntry>& out) override {
        return base_.list_directory(folder, out);
    }

  private:
    void note(const std::string& path, platform::Durability durability) {
        PerFile& file = files[path];
        ++file.writes;
        // Only writes with synced durability add to the sync count.
        file.syncs += durability == platform::Durability::synced ? 1 : 0;
    }
    // Every call ends up in the operating system's file layer, so the engine sees real files while
    // the log counts.
    platform::FileSystem& base_ = platform::os_file_system();
};

TEST_F(PurchaseTest, PurchaseWritesEachFileOnceAndSyncsItOnce) {
    for (const bool show_stock : {false, true}) {
        SCOPED_TRACE(show_stock ? "stock shown" : "stock not shown");
        // The stock setting is the only difference between the two rounds. When the stock is
        // shown, the level lists in levels_ini are rewritten as well.
        setting(engine::setting_key::kShowStock, show_stock ? "真" : "假");
        products({{.quantity = 20, .sold = 2}});
        put(engine::user_ini(), "");
        user("amy", "100", "5");
        // The first purchase creates the log and sales files, so the measured purchase only
        // rewrites files that already exist. It also raises 已售 from 2 to 3.
        engine::sell_card_codes("1", "amy", kFromBalance, 1);  // the records' files made once

        WriteLog log;
        // Keeps the previous file system and restores it before any checks, so the test's own
        // reads are not logged.
        platform::FileSystem* previous = platform::install_file_system(&log);
        PurchaseStatus status = PurchaseStatus::failed;
        const std::string codes =
            engine::sell_card_codes("1", "amy", kFromBalance, 2, &status).plain();
        platform::install_file_system(previous);
        ASSERT_EQ(status, PurchaseStatus::issued);
        // 已售 was 3, so the codes issued are 4 and 5. The balance goes 100 − 10 − 20 = 70.
        EXPECT_EQ(codes, "p1-4\r\np1-5");

        std::set<std::string> synced;
        for (const auto& [path, file] : log.files) {
            // Lock files are only created and removed, so for them only the absence of a sync is
            // checked.
            if (gbk::contains(path, "key.lock")) {
                EXPECT_EQ(file.syncs, 0) << path;
                continue;
            }
            EXPECT_EQ(file.writes, 1) << path;
            EXPECT_EQ(file.syncs, 1) << path;
            synced.insert(path);
        }
        EXPECT_EQ(synced.count(engine::card_folder() + "p1.ini"), 1u);
        EXPECT_EQ(synced.count(engine::user_ini()), 1u);
        EXPECT_EQ(synced.count(engine::purchase_log_path("amy")), 1u);
        EXPECT_EQ(synced.count(engine::levels_ini()), show_stock ? 1u : 0u);
        // Without the level lists there are five files: the product, user.ini, the purchase log,
        // the sales file and its summary.
        EXPECT_EQ(synced.size(), show_stock ? 6u : 5u) << "the sales file and its summary too";
        EXPECT_EQ(user_value("amy", "余额"), "70");
        EXPECT_EQ(engine::read_product_field("p1", "已售"), "5");
    }
}

TEST_F(PurchaseTest, SaleLowersTheStockShownInEveryLevelList) {
    setting(engine::setting_key::kShowStock, "真");
    // Product 1 has 12 − 2 = 10 codes in stock, and product 2 keeps the default ten, so both list
    // lines start at "10张".
    products({{.name = "月卡", .quantity = 12, .sold = 2}, {.file = "p2", .name = "周卡"}});
    ASSERT_TRUE(gbk::contains(engine::read_level_value("3", "商品"), "1： 月卡  10元   10张"));
    engine::sell_card_codes("1", "", kPaid, 3);
    const int levels = engine::count_levels();
    ASSERT_EQ(levels, 6);
    for (int level = 1; level <= levels; ++level) {
        const std::string list = engine::read_level_value(std::to_string(level), "商品");
        // 10 − 3 = 7 in every level's list. The other product's line is left as it was.
        EXPECT_TRUE(gbk::contains(list, "1： 月卡  10元   7张")) << level << ": " << list;
        EXPECT_TRUE(gbk::contains(list, "2： 周卡  10元   10张")) << level << ": " << list;
    }

    // With the stock display off, a sale leaves the lists alone, so level 1 still shows 7.
    setting(engine::setting_key::kShowStock, "假");
    engine::sell_card_codes("1", "", kPaid, 1);
    EXPECT_TRUE(gbk::contains(engine::read_level_value("1", "商品"), "1： 月卡  10元   7张"));
}

// ---------------------------------------------------------------------------------------------
// can_issue

TEST_F(PurchaseTest, CanIssueChecksStockAndCodesWithoutChangingAnything) {
    struct Case {
        const char* label;
        int quantity;
        int sold;
        std::map<int, std::string> codes;
        std::string number;
        int ask;
        bool expected;
    };
    // With 4 of 10 sold, 6 codes are left. Asking for 3 looks at codes 5 to 7, so an empty code 7
    // blocks the answer and an empty code 8 does not. A quantity of 0 is always possible, even
    // with nothing left.
    const std::vector<Case> cases = {
        {"enough", 10, 4, {}, "1", 6, true},
        {"one too many", 10, 4, {}, "1", 7, false},
        {"nothing asked", 10, 10, {}, "1", 0, true},
        {"a negative quantity", 10, 0, {}, "1", -1, false},
        {"no such product", 10, 0, {}, "2", 1, false},
        {"an empty code", 10, 4, {{7, ""}}, "1", 3, false},
        {"the empty code beyond the range", 10, 4, {{8, ""}}, "1", 3, true},
        {"a used code", 10, 4, {{5, "c" + kMark}}, "1", 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        products({{.quantity = c.quantity, .sold = c.sold}}, c.codes);
        const std::string before = bytes_of(engine::card_folder() + "p1.ini");
        EXPECT_EQ(engine::can_issue(c.number, c.ask), c.expected);
        // can_issue reads only; the product file stays byte-identical.
        EXPECT_EQ(bytes_of(engine::card_folder() + "p1.ini"), before);
    }
    // Unlike a purchase, can_issue sends no notice, even for bad codes.
    EXPECT_TRUE(sent().empty());
}

// ---------------------------------------------------------------------------------------------
// The card-stock helpers the purchase writes with

TEST_F(PurchaseTest, IssuingMarksCodesAndRaisesSoldInOneRewrite) {
    const std::string path = engine::card_folder() + "p1.ini";
    const std::string original =
        "[p1]\r\n名称=月卡\r\n数量=4\r\n已售=1\r\n[key]\r\n1=a<已被使用>\r\n2=b\r\n3=c<已被使用>"
        "\r\n"
        "4=d\r\n[vip]\r\n";
    put(path, original);
    // Starting at code 2, two codes are marked. Code 3 already carries the mark and keeps a single
    // one. 已售 becomes 3 in the same rewrite.
    EXPECT_TRUE(engine::issue_codes("p1", 2, 2));
    EXPECT_EQ(bytes_of(path),
              "[p1]\r\n名称=月卡\r\n数量=4\r\n已售=3\r\n[key]\r\n1=a<已被使用>\r\n2=b<已被使用>\r\n"
              "3=c<已被使用>\r\n4=d\r\n[vip]\r\n");
    // Given the first number and the values the codes had before, return_codes writes those values
    // back and lowers 已售 again.
    EXPECT_TRUE(engine::return_codes("p1", 2, {"b", "c<已被使用>"}));
    EXPECT_EQ(bytes_of(path), original) << "taken back byte for byte";

    EXPECT_TRUE(engine::issue_codes("p1", 2, 0));
    EXPECT_EQ(bytes_of(path), original) << "nothing to issue writes nothing";
    // A file name that climbs out of the card folder is refused.
    EXPECT_FALSE(engine::issue_codes("../p1", 1, 1));
}

TEST_F(PurchaseTest, SeveralIniValuesInOneRewrite) {
    const std::string path = engine::user_ini();
    put(path, "[amy]\r\n余额=10\r\n[bob]\r\n余额=1\r\n");
    // Section names match without regard to case, so "AMY" updates [amy]. A new key is added to
    // the end of its section, and a new section is added to the end of the file.
    EXPECT_TRUE(engine::write_ini_values(
        path, {{"AMY", "余额", "2.5"}, {"amy", "消费", "7.5"}, {"cid", "余额", "0"}}));
    EXPECT_EQ(bytes_of(path),
              "[amy]\r\n余额=2.5\r\n消费=7.5\r\n[bob]\r\n余额=1\r\n[cid]\r\n余额=0\r\n");

    // A value an INI line cannot hold: nothing at all is written.
    EXPECT_FALSE(engine::write_ini_values(path, {{"amy", "余额", "1"}, {"amy", "备注", "a\r\nb"}}));
    EXPECT_EQ(user_value("amy", "余额"), "2.5");

    // A path that is there but cannot be read as a file is never replaced.
    const std::string folder = engine::data_folder() + "not_a_file.ini";
    ASSERT_TRUE(platform::make_directories(folder));
    // A directory standing where the file should be makes the write fail, and the directory stays
    // in place.
    EXPECT_FALSE(engine::write_ini_values(folder, {{"s", "k", "v"}}));
    EXPECT_TRUE(platform::is_directory(folder));
}

// ---------------------------------------------------------------------------------------------
// Concurrency

TEST_F(PurchaseTest, ManyThreadsNeverIssueACodeTwiceAndChargeToTheCent) {
    constexpr int kCodes = 200;
    constexpr int kBuyers = 20;
    constexpr int kThreads = 8;
    constexpr engine::Cents kPrice = 123;  // 1.23
    products({{.price = "1.23", .quantity = kCodes}});
    // At 123 cents a code, 2000 cents buy 16 codes, and 20 buyers × 16 = 320.
    const engine::Cents opening = 2000;  // 20.00 each: the buyers together can afford 320 codes
    std::string users;
    for (int b = 0; b < kBuyers; ++b) {
        users += "[buyer" + std::to_string(b) + "]\r\n昵称=n\r\n代理=1\r\n余额=20\r\n消费=0\r\n";
    }
    put(engine::user_ini(), users);

    std::mutex mutex;
    std::vector<std::string> issued;
    std::map<std::string, engine::Cents> charged;
    std::atomic<int> refusals{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            // Each thread has its own fixed seed, so a run can be repeated exactly.
            std::mt19937 random(static_cast<unsigned>(t) * 7919u + 1u);
            for (int round = 0; round < 24; ++round) {
                const std::string buyer = "buyer" + std::to_string(random() % kBuyers);
                const int quantity = 1 + static_cast<int>(random() % 3);
                // Rounds 3, 7, 11, ... are paid: 6 of every thread's 24 rounds charge nothing.
                const engine::PurchaseMode mode = round % 4 == 3 ? kPaid : kFromBalance;
                PurchaseStatus status = PurchaseStatus::failed;
                const std::string text =
                    engine::sell_card_codes("1", buyer, mode, quantity, &status).plain();
                if (status != PurchaseStatus::issued) {
                    // This count includes both stock and balance refusals.
                    ++refusals;
                    continue;
                }
                // The lock is taken only after the purchase returns, so the purchases themselves
                // run concurrently.
                std::lock_guard<std::mutex> lock(mutex);
                // With no notes and no split, the reply is exactly the codes joined by CRLF.
                for (const std::string& code : gbk::split(text, "\r\n")) {
                    issued.push_back(code);
                }
                if (mode == kFromBalance) {
                    // Only purchases charged to the balance add to the expected charge, 123 cents
                    // per code.
                    charged[buyer] += kPrice * quantity;
                }
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }

    const std::set<std::string> distinct(issued.begin(), issued.end());
    EXPECT_EQ(distinct.size(), issued.size()) << "a code was issued twice";
    EXPECT_GT(refusals.load(), 0) << "the stock runs out: 8 x 24 rounds ask for about 384 codes";
    const int sold = engine::read_sold("p1");
    // Every code counted as issued corresponds to exactly one step of 已售.
    EXPECT_EQ(sold, static_cast<int>(issued.size()));
    for (int n = 1; n <= kCodes; ++n) {
        const std::string code = code_at("p1", n);
        const std::string bare = "p1-" + std::to_string(n);
        // The marked codes must be exactly the first 已售 codes, and each of them must have reached
        // some buyer.
        if (n <= sold) {
            EXPECT_EQ(code, bare + kMark);
            EXPECT_TRUE(distinct.count(bare)) << bare;
        } else {
            EXPECT_EQ(code, bare);
        }
    }
    for (int b = 0; b < kBuyers; ++b) {
        const std::string buyer = "buyer" + std::to_string(b);
        const engine::Cents spent = charged[buyer];
        // The balance read back in cents has to equal 2000 minus exactly what this thread's
        // records say was charged, so no charge was lost or doubled.
        EXPECT_EQ(engine::parse_money(user_value(buyer, "余额")), opening - spent) << buyer;
        EXPECT_EQ(engine::parse_money(user_value(buyer, "消费")), spent) << buyer;
        EXPECT_GE(engine::parse_money(user_value(buyer, "余额")), 0) << buyer;
    }
}

}  // namespace
