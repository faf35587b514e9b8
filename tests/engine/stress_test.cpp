// Money and stock under load: eight threads fire 20,000 mixed chat events at the engine's
// bodies (purchases from the balance with and without a quantity, a charged lexicon command that
// issues a code, transfers whose ids are reported again from other threads, the robot account's
// recharges). Afterwards every answer is accounted for: no code is issued twice and every issued
// code is marked used exactly once with 已售 counting them, every transfer id is served once, and
// each account's balance is its opening balance plus the credits minus the charges the engine
// answered, to the cent, at every answer that shows it and at the end; the purchase logs, the
// day's sales totals, the transfer records, 消费 and the listed stock agree.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "common/gbk_text.h"
#include "common/ini_file.h"
#include "common/numbers.h"
#include "platform/environment.h"
#include "platform/files.h"
#include "plugin/engine/chat/chat_dispatch.h"
#include "plugin/engine/chat/chat_state.h"
#include "plugin/engine/chat/purchase.h"
#include "plugin/engine/chat/reply.h"
#include "plugin/engine/chat/transfer_handling.h"
#include "plugin/engine/core/data_paths.h"
#include "plugin/engine/core/host_port.h"
#include "plugin/engine/core/money.h"
#include "plugin/engine/stores/accounts.h"
#include "plugin/engine/stores/agent_levels.h"
#include "plugin/engine/stores/card_stock.h"
#include "plugin/engine/stores/lexicons.h"
#include "plugin/engine/stores/products.h"
#include "plugin/engine/stores/records.h"
#include "plugin/engine/stores/settings_store.h"
#include "tests/support/shop_fixture.h"
#include "tests/support/stocked_shop.h"

namespace {

using engine::Cents;

// A folder for the shop other than the default below (e.g. a memory-backed one under Wine).

constexpr int kThreads = 8;
// The events are split evenly over the threads, 2,500 to each.
constexpr int kEvents = 20000;
// There are 50 accounts; every fifth is level 2 and the rest are level 1.
constexpr int kAccounts = 50;
constexpr int kTransferIds = 3000;  // 6,000 transfer events: most ids are reported twice or more

// Sends to this chat are notices and are allowed alongside each customer's answer; some phrases in
// them count as alarms.
constexpr const char* kAdminChat = "admin_chat";
constexpr const char* kStrangerChat = "wx_stranger";  // a contact without an account
// This is the lexicon's /无卡 text. A purchase or code refused for want of stock answers with it.
constexpr const char* kNoStockText = "卡密不足，请联系客服";
// Credit amounts are moved off this value, so that a plain credit is never taken as the rule.
constexpr const char* kRuleAmount = "8.88";  // the transfer rule: one code of product 1
constexpr const char* kRulePrefix = "规则卡密：";
constexpr const char* kChargedCommand = "买码";  // 2.50 from the balance for one code of product 2
// This is 2.50 in cents, the same charge as [$rmb=2.50] in the lexicon entry.
constexpr Cents kChargedPrice = 250;
constexpr const char* kChargedPrefix = "您的卡密：";
// Every charged answer that issues a code ends with this note, which is how the code is cut out of
// it.
constexpr const char* kChargedNote = "\r\n( 扣除余额：2.50 )";
// An issued code keeps its text with this mark appended, so the stock count never drops.
const std::string kMark = "<已被使用>";

// ---------------------------------------------------------------------------------------------
// The shop

using test_support::stocked_shop::account_name;
using test_support::stocked_shop::code_text;
using test_support::stocked_shop::Product;

// Product 3 is dear and short, so that its stock runs out under the load and the refusals run
// side by side with the sales.
const std::vector<Product> kProducts = {
    {"1", "p1", "周卡", "3.33", "2.99", 6000},
    {"2", "p2", "月卡", "12.5", "11.25", 5000},
    {"3", "p3", "年卡", "99.99", "88.88", 700},
};

std::string chat_of(int i) {
    // Each account's chat is "wx_" followed by its account name, which matches the member list
    // given to the host.
    return "wx_" + account_name(i);
}
std::string level_of(int i) {
    // Accounts 0, 5, 10, … are level 2 and pay vip2; all the others pay 价值.
    return i % 5 == 0 ? "2" : "1";
}
Cents opening_balance(int i) {
    return 20000 + Cents{i} * 137;  // 200.00, 201.37, ...
}
Cents price_for(const Product& p, const std::string& level) {
    // Only two levels are used. For example, account 5 buying product 2 pays 11.25, which is 1125
    // cents.
    return engine::parse_money(level == "2" ? p.vip2 : p.price);
}
const Product* product_of_code(const std::string& code) {
    // A code belongs to the product whose file name followed by "-" starts it. No match gives
    // nullptr, and is_code_list treats that as not a code of the product.
    for (const Product& p : kProducts) {
        if (gbk::starts_with(code, p.file + "-")) {
            return &p;
        }
    }
    return nullptr;
}
const Product& product_numbered(const std::string& number) {
    // An unknown number falls back to the first product; only numbers from kProducts are passed
    // here.
    for (const Product& p : kProducts) {
        if (p.number == number) {
            return p;
        }
    }
    return kProducts.front();
}

// ---------------------------------------------------------------------------------------------
// The host's sends (the shop fixture's host reports each one to the handler below): every send
// with its place in the global order of sends, handed to the event that caused it (each body runs
// whole on the calling thread).

struct Sent {
    std::string chat_id;
    std::string text;
    // The place of this send in the order of all sends from every thread; sorting by it recovers
    // the order the engine answered in.
    std::uint64_t order = 0;
};

// This points at the running event's sends during its body and is null at any other time. Because
// it is thread_local, each thread collects its own event's sends without a lock.
thread_local std::vector<Sent>* event_sends = nullptr;

class SendSorter {
  public:
    void take(const test_support::Sent& sent, std::size_t order) {
        // Picture sends get a "<picture>" prefix, so they never pass as a text answer.
        Sent taken{sent.chat_id, sent.picture ? "<picture>" + sent.text : sent.text, order};
        // This vector belongs to the event running on the calling thread, so it is appended to
        // without the mutex.
        if (event_sends != nullptr) {
            event_sends->push_back(std::move(taken));
            return;
        }
        // Stray sends may come from any thread, so they are appended under the lock.
        std::lock_guard<std::mutex> lock(mutex_);
        stray_.push_back(std::move(taken));
    }
    std::vector<Sent> stray() {
        // A copy is returned under the lock, so reading it never races with a send.
        std::lock_guard<std::mutex> lock(mutex_);
        return stray_;
    }

  private:
    std::mutex mutex_;
    std::vector<Sent> stray_;  // sends outside any event (there must be none)
};

// ---------------------------------------------------------------------------------------------
// Events

enum class Kind { purchase, charged_command, transfer, recharge };

enum class TransferType {
    credit,  // no memo, no rule: the bound sender's balance
    rule,    // the rule's amount: one code of product 1
    memo,    // the memo names a product, the amount covers 价值 (the rest goes to the balance)
    memo_short,  // the memo names a product, the amount does not cover 价值 (refused)
    unbound,     // a sender without an account (told to bind)
};

struct TransferSpec {
    std::string id;
    TransferType type = TransferType::credit;
    int account = -1;  // -1 for the stranger
    // The amount is kept as the text reported to the engine. Credit amounts are written in
    // format_money's form, so they compare directly with the answers.
    std::string amount;
    std::string memo;
};

struct Event {
    Kind kind = Kind::purchase;
    int account = -1;
    std::string product;  // number
    int quantity = 1;
    int transfer = -1;  // index into the transfer shapes
    Cents amount = 0;   // recharge
    // Filled through event_sends while the event's body runs; accounted afterwards on a single
    // thread.
    std::vector<Sent> sends;
};

std::string text_after(const std::string& text, std::string_view marker) {
    // The result is the rest of the marker's line. For example, "…当前余额：12.34\r\n…" with the marker
    // "当前余额：" gives "12.34". A missing marker gives "<missing>".
    const std::size_t at = gbk::find(text, marker);
    if (at == gbk::npos) {
        return "<missing>";
    }
    const std::size_t from = at + marker.size();
    const std::size_t end = gbk::find(text, "\r\n", from);
    // When there is no later line break, npos takes the text to its end.
    return text.substr(from, end == gbk::npos ? std::string::npos : end - from);
}

// The shop lives in a fresh folder. On Linux that folder is memory-backed when the system has
// /dev/shm: every money and stock write is synced, and 20,000 events of several synced writes
// each would measure the disk's sync time (about 10 ms a sync on a virtual disk) rather than the
// engine. CARDBOT_STRESS_DIR names another base folder. Under Wine the full count runs in about
// two and a half minutes from the Windows temporary folder (every file operation passes through
// the Wine server), so it is not scaled down there.

class EngineStress : public ::testing::Test {
  protected:
    void SetUp() override {
        // The run directory is made under the base folder that stocked_shop chooses. It is held in
        // an optional so TearDown can remove it at a chosen point.
        run_dir_.emplace("engine_stress", test_support::DataFolders::create,
                         test_support::stocked_shop::base_folder());
        ASSERT_TRUE(run_dir_->ready()) << run_dir_->path();
        // The cache is cleared before writing, so no entry cached by an earlier test is read
        // instead of this shop's files.
        ini::clear_cache();
        write_shop();
        // The fake host is not asked to keep sends; each one goes to the sorter through the
        // handler below.
        host_->set_keep_sends(false);
        // The robot's nickname is the sender of the recharge messages, which are the robot
        // account's recharges.
        host_->set_self_nickname("robot");
        // The handler holds its own shared_ptr to the sorter, so the sorter lives as long as the
        // host keeps the handler.
        host_->set_on_send([sorter = sorter_](const test_support::Sent& sent, std::size_t order) {
            sorter->take(sent, order);
        });
        std::string members;
        for (int i = 0; i < kAccounts; ++i) {
            members += test_support::member(chat_of(i), account_name(i));
        }
        // The stranger is a member without an account; its transfers must be answered with the
        // bind text.
        members += std::string("nick\r\nalias\r\n") + kStrangerChat + "\r\n（空）\r\nx\r\n";
        host_->set_members(std::move(members));
        // The host that was installed before is kept and put back in TearDown.
        saved_host_ = engine::install_host(host_);
        // The settings, remarks, products, lexicon entries, words and transfer index are all
        // loaded after the files are written, so the engine starts from this shop alone.
        engine::load_settings();
        engine::refresh_remark_table();
        engine::reload_products();
        engine::load_fuzzy_entries();
        engine::load_sensitive_words();
        engine::reload_transfer_index();
        engine::forget_own_echoes();
        engine::set_admin_chat_id(kAdminChat);
        make_transfers();
    }

    void TearDown() override {
        // The previous host is put back first. The engine's tables are then emptied and reloaded
        // after the folder is removed, so later tests see none of this shop.
        engine::install_host(saved_host_);
        engine::set_admin_chat_id("");
        engine::product_table().publish({});
        engine::set_card_folder("");
        run_dir_.reset();
        ini::clear_cache();
        engine::reload_transfer_index();
        engine::forget_own_echoes();
        engine::load_settings();
        engine::load_fuzzy_entries();
        engine::load_sensitive_words();
        engine::refresh_remark_table();
    }

    static void put(const std::string& path, const std::string& bytes) {
        ASSERT_TRUE(test_support::write_file(path, bytes));
    }

    static void write_shop() {
        // The purchase and quantity keywords here are the words the purchase events are built
        // from.
        put(engine::config_ini(),
            "[设置]\r\n卡密不足=20\r\n显示库存=真\r\n分条发卡=假\r\n启用敏感词=假\r\n"
            "商品显示代理=假\r\n提示无法购买=真\r\n代理自动升级=假\r\n转账通知=真\r\n"
            "首次使用=1\r\n购买关键词=购买\r\n数量关键词=数量\r\n金额=0\r\n");
        put(engine::levels_ini(), std::string(engine::default_levels_ini()));
        // The rule gives [$key=1], the first listed stock (product 1). The charged command takes
        // 2.50 and then gives [$key=2], product 2.
        put(engine::lexicon_ini(), std::string("[词库]\r\n/无效=无效命令\r\n/无卡=") +
                                       kNoStockText + "\r\n/首次=请先绑定\r\n/转账-" + kRuleAmount +
                                       "=" + kRulePrefix + "[$key=1]\r\n" + kChargedCommand +
                                       "=[$rmb=2.50]" + kChargedPrefix + "[$key=2]\r\n");
        ASSERT_TRUE(test_support::stocked_shop::write_products(kProducts));
        std::string users;
        for (int i = 0; i < kAccounts; ++i) {
            users +=
                test_support::user_record(account_name(i), "客" + std::to_string(i), level_of(i),
                                          engine::format_money(opening_balance(i)), "0");
        }
        // Every account starts from its opening balance in cents, written in format_money's form.
        put(engine::user_ini(), users);
    }

    // The pool of transfers; each is reported by any thread that draws its id.
    void make_transfers() {
        // A fixed seed makes the pool the same in every run.
        std::mt19937 random(20240607);
        for (int t = 0; t < kTransferIds; ++t) {
            TransferSpec planned;
            // Each index gives its own id, so no two planned transfers share one.
            planned.id = "10000" + std::to_string(100000 + t);
            planned.account = static_cast<int>(random() % kAccounts);
            // The rolls give 55% plain credits, 15% rule amounts, 22% memo purchases, 4% short
            // memos and 4% strangers.
            const unsigned roll = random() % 100;
            if (roll < 55) {
                planned.type = TransferType::credit;
                // Credits range from 0.01 to 300.00.
                Cents cents = 1 + static_cast<Cents>(random() % 30000);
                if (cents == engine::parse_money(kRuleAmount)) {
                    ++cents;
                }
                planned.amount = engine::format_money(cents);  // "5", "7.5", "12.34": normalised
            } else if (roll < 70) {
                planned.type = TransferType::rule;
                planned.amount = kRuleAmount;
            } else if (roll < 92) {
                planned.type = TransferType::memo;
                const Product& p = kProducts[random() % kProducts.size()];
                planned.memo = p.number;
                // The amount is the product's 价值 plus 0, 0.50 or 1.00. A level 2 sender pays less,
                // so they overpay more.
                planned.amount =
                    engine::format_money(engine::parse_money(p.price) + Cents(random() % 3) * 50);
            } else if (roll < 96) {
                planned.type = TransferType::memo_short;
                const Product& p = kProducts[random() % kProducts.size()];
                planned.memo = p.number;
                // One cent below the product's 价值, whatever the sender's level.
                planned.amount = engine::format_money(engine::parse_money(p.price) - 1);
            } else {
                planned.type = TransferType::unbound;
                planned.account = -1;
                // A stranger's amount ranges from 1.00 to 10.99.
                planned.amount = engine::format_money(100 + Cents(random() % 1000));
            }
            transfers_.push_back(std::move(planned));
        }
    }

    // One thread's share of the events, drawn from its own seed and run one after the other.
    void run_events(int thread, int count, std::vector<Event>& events) {
        // Each thread's draws are the same in every run; only how the threads interleave varies.
        std::mt19937 random(1000u + static_cast<unsigned>(thread));
        events.reserve(static_cast<std::size_t>(count));
        for (int e = 0; e < count; ++e) {
            Event event;
            // This is set before the body runs, so every send the body makes lands in this event.
            event_sends = &event.sends;
            // The rolls give 35% purchases, 10% charged commands, 30% transfers and 25% recharges.
            const unsigned roll = random() % 100;
            if (roll < 35) {
                event.kind = Kind::purchase;
                event.account = static_cast<int>(random() % kAccounts);
                const Product& p = kProducts[random() % kProducts.size()];
                event.product = p.number;
                const bool by_name = random() % 5 == 0;
                const bool with_quantity = random() % 2 == 0;
                // A quantity of 1 to 4 is written only when the text carries one; without it, the
                // purchase is for one code.
                event.quantity = with_quantity ? 1 + static_cast<int>(random() % 4) : 1;
                // The text names the product by name in one case out of five and by number
                // otherwise, for example "购买2数量3".
                std::string text = std::string("购买") + (by_name ? p.name : p.number);
                if (with_quantity) {
                    text += "数量" + std::to_string(event.quantity);
                }
                engine::handle_private_message_body("1", chat_of(event.account), text,
                                                    "客" + std::to_string(event.account));
            } else if (roll < 45) {
                event.kind = Kind::charged_command;
                event.account = static_cast<int>(random() % kAccounts);
                engine::handle_private_message_body("1", chat_of(event.account), kChargedCommand,
                                                    "客" + std::to_string(event.account));
            } else if (roll < 75) {
                event.kind = Kind::transfer;
                // Ids are drawn uniformly from the pool, so one id is reported again, often from
                // another thread.
                event.transfer = static_cast<int>(random() % kTransferIds);
                const TransferSpec& planned = transfers_[static_cast<std::size_t>(event.transfer)];
                event.account = planned.account;
                engine::handle_transfer_body(
                    planned.account < 0 ? kStrangerChat : chat_of(planned.account), "转账人",
                    planned.amount, planned.id, planned.memo);
            } else {
                event.kind = Kind::recharge;
                event.account = static_cast<int>(random() % kAccounts);
                // Recharges range from 0.01 to 200.00, written after no separator, a "+" or a
                // space.
                event.amount = 1 + static_cast<Cents>(random() % 20000);
                static constexpr const char* kSeparators[] = {"", "+", " "};
                const std::string text = std::string("充值") + kSeparators[random() % 3] +
                                         engine::format_money(event.amount);
                // The message comes from the robot's nickname in the customer's chat, with a
                // different first argument from the customers' messages.
                engine::handle_private_message_body("0", chat_of(event.account), text, "robot");
            }
            // The pointer is cleared after the body, so any later send counts as stray.
            event_sends = nullptr;
            events.push_back(std::move(event));
        }
    }

    std::optional<test_support::RunDirectory> run_dir_;
    std::shared_ptr<test_support::FakeHost> host_ = std::make_shared<test_support::FakeHost>();
    std::shared_ptr<SendSorter> sorter_ = std::make_shared<SendSorter>();
    std::shared_ptr<engine::HostPort> saved_host_;
    std::vector<TransferSpec> transfers_;
};

// ---------------------------------------------------------------------------------------------
// What the answers say

// One change of an account's money, in the order the engine made it.
struct Effect {
    // The send order of the answer that showed this change.
    std::uint64_t order = 0;
    int account = -1;
    Cents balance_change = 0;
    // Only purchases from the balance add to 消费; charged commands and credits leave it alone.
    Cents spent_change = 0;
    std::optional<Cents> shown_balance;  // "当前余额：" of the answer
    // The total shown must equal the balance plus 消费 at that send.
    std::optional<Cents> shown_total;    // "累计充值：" (balance + 消费)
};

// Codes handed to customers, and the bookings they imply.
struct Issue {
    std::string code;
    int account = -1;
    // Set only for purchases. The log check expects every other issued code, the charged command's
    // included, to be logged as 领取 with a cost of 0.
    bool paid_from_balance = false;
};

struct Ledger {
    std::vector<Effect> effects;
    std::vector<Issue> issues;
    std::map<std::string, int> sale_events;  // product file -> issues (answers with codes)
    std::map<int, int> served;               // transfer index -> events that served it
    std::map<int, int> fired;                // transfer index -> events that reported it
    // Each answer that fits no expected shape; the test reports the first 20.
    std::vector<std::string> problems;
};

bool is_code_list(const std::string& text, const std::string& number, int quantity,
                  std::vector<std::string>& codes) {
    // Codes are split on \r\n, so the answer must be nothing but the codes, one per line.
    codes = gbk::split(text, "\r\n");
    if (static_cast<int>(codes.size()) != quantity) {
        return false;
    }
    const Product& p = product_numbered(number);
    // Every code must carry this product's prefix; a code of another product makes the list fail.
    return std::all_of(codes.begin(), codes.end(),
                       [&](const std::string& code) { return product_of_code(code) == &p; });
}

// The customer's answers of an event (sends to the administrator chat are notices).
std::vector<const Sent*> customer_sends(const Event& event, const std::string& chat) {
    std::vector<const Sent*> out;
    for (const Sent& sent : event.sends) {
        if (sent.chat_id == chat) {
            out.push_back(&sent);
        }
    }
    return out;
}

void account_event(const Event& event, const std::vector<TransferSpec>& transfers, Ledger& ledger) {
    // Only an unbound transfer is answered in the stranger's chat; every other event is answered
    // in its account's chat.
    const std::string chat = event.kind == Kind::transfer && event.account < 0
                                 ? std::string(kStrangerChat)
                                 : chat_of(event.account);
    for (const Sent& sent : event.sends) {
        if (sent.chat_id != chat && sent.chat_id != kAdminChat) {
            ledger.problems.push_back("a send to another chat: " + sent.chat_id);
        }
        // Administrator notices that contain these phrases count as alarms, which must not occur
        // under this load.
        if (sent.chat_id == kAdminChat &&
            (gbk::contains(sent.text, "已停止发卡") || gbk::contains(sent.text, "人工处理") ||
             gbk::contains(sent.text, "写入失败"))) {
            ledger.problems.push_back("an administrator alarm: " + sent.text);
        }
    }
    const std::vector<const Sent*> answers = customer_sends(event, chat);
    if (event.kind == Kind::transfer) {
        // Every transfer event counts as fired; one with no answer reported an id that had already
        // been served.
        ++ledger.fired[event.transfer];
        if (answers.empty()) {
            return;  // a transfer already served: nothing happens
        }
        ++ledger.served[event.transfer];
    }
    // Every other event, and every answered transfer, must get exactly one answer in the
    // customer's chat.
    if (answers.size() != 1) {
        ledger.problems.push_back("an event with " + std::to_string(answers.size()) + " answers");
        return;
    }
    const std::string& text = answers.front()->text;
    Effect effect;
    effect.order = answers.front()->order;
    effect.account = event.account;
    std::vector<std::string> codes;
    // Each answer with codes counts as one sale event for the product of its first code. The day's
    // sale lines are compared with these counts.
    const auto issue = [&](const std::vector<std::string>& issued, bool paid) {
        for (const std::string& code : issued) {
            ledger.issues.push_back({code, event.account, paid});
        }
        ++ledger.sale_events[product_of_code(issued.front())->file];
    };
    const auto unexpected = [&] { ledger.problems.push_back("an unexpected answer: " + text); };

    switch (event.kind) {
        case Kind::purchase: {
            if (is_code_list(text, event.product, event.quantity, codes)) {
                const Product& p = product_numbered(event.product);
                // The cost is the account's level price times the quantity, taken from the balance
                // and added to 消费.
                const Cents cost = price_for(p, level_of(event.account)) * event.quantity;
                effect.balance_change = -cost;
                effect.spent_change = cost;
                issue(codes, true);
            } else if (text != engine::kSellNoBalanceReply && text != kNoStockText) {
                unexpected();
            }
            break;
        }
        case Kind::charged_command: {
            const std::string prefix = kChargedPrefix;
            const std::string note = kChargedNote;
            // The answer must start with the prefix, end with the note and have something between
            // them.
            if (gbk::starts_with(text, prefix) && text.size() > prefix.size() + note.size() &&
                text.compare(text.size() - note.size(), note.size(), note) == 0) {
                const std::string code =
                    text.substr(prefix.size(), text.size() - prefix.size() - note.size());
                if (!is_code_list(code, "2", 1, codes)) {
                    unexpected();
                    break;
                }
                // The 2.50 leaves the balance but is not added to 消费.
                effect.balance_change = -kChargedPrice;
                issue(codes, false);
            } else if (text == prefix + kNoStockText) {
                // refused for want of stock: nothing charged
            } else if (gbk::starts_with(text,
                                        "抱歉，该命令收费，余额不足\r\n价格：2.50\r\n余额：")) {
                // The refusal shows the balance, which has to match the running sum at this send.
                effect.shown_balance = engine::parse_money(text_after(text, "余额："));
            } else {
                unexpected();
            }
            break;
        }
        case Kind::recharge: {
            if (!gbk::starts_with(text, "充值成功，当前余额：")) {
                unexpected();
                break;
            }
            effect.balance_change = event.amount;
            effect.shown_balance = engine::parse_money(text_after(text, "当前余额："));
            break;
        }
        case Kind::transfer: {
            const TransferSpec& planned = transfers[static_cast<std::size_t>(event.transfer)];
            // The answer shows the amount normalised, so the planned text is normalised before it
            // is compared.
            const std::string amount = engine::normalise_amount(planned.amount);
            const bool credited = gbk::starts_with(text, engine::kCreditedHead) ||
                                  gbk::starts_with(text, engine::kUndeliverableCreditedText);
            if (credited) {
                // Stranger and short memos must never be credited. A plain credit must use
                // kCreditedHead, while rule and memo transfers may be credited whole under either
                // head. In every case the shown 本次充值 must be the whole amount.
                if (planned.type == TransferType::unbound ||
                    planned.type == TransferType::memo_short ||
                    (planned.type == TransferType::credit &&
                     !gbk::starts_with(text, engine::kCreditedHead)) ||
                    text_after(text, "本次充值：") != amount) {
                    unexpected();
                    break;
                }
                effect.balance_change = engine::parse_money(amount);
                effect.shown_balance = engine::parse_money(text_after(text, "当前余额："));
                if (gbk::contains(text, "累计充值：")) {
                    effect.shown_total = engine::parse_money(text_after(text, "累计充值："));
                }
            } else if (planned.type == TransferType::rule && gbk::starts_with(text, kRulePrefix)) {
                // The rule's answer is its prefix followed by one code of product 1.
                if (!is_code_list(text.substr(std::string(kRulePrefix).size()), "1", 1, codes)) {
                    unexpected();
                    break;
                }
                issue(codes, false);
            } else if (planned.type == TransferType::memo) {
                // The code, then what the sender paid beyond their level's price for it.
                const Cents excess =
                    engine::parse_money(amount) -
                    price_for(product_numbered(planned.memo), level_of(planned.account));
                const std::string note =
                    std::string("\r\n") + engine::kOverpaidCreditedText + "\r\n本次充值：";
                const std::size_t at = gbk::find(text, note);
                // The text before the note must be one code of the memo's product, and the note
                // must appear exactly when the excess is above zero.
                if (!is_code_list(at == gbk::npos ? text : text.substr(0, at), planned.memo, 1,
                                  codes) ||
                    (excess > 0) != (at != gbk::npos) ||
                    (excess > 0 &&
                     text_after(text, "本次充值：") != engine::format_money_two_decimals(excess))) {
                    unexpected();
                    break;
                }
                issue(codes, false);
                if (excess > 0) {
                    effect.balance_change = excess;
                    effect.shown_balance = engine::parse_money(text_after(text, "当前余额："));
                }
            } else if (planned.type == TransferType::memo_short) {
                if (!gbk::starts_with(text, "您的转账金额不足\r\n卡密：")) {
                    unexpected();
                }
                // Decrementing cancels the increment above, so a refused id ends at a served count
                // of 0 however often it was answered.
                --ledger.served[event.transfer];  // refused: answered again when reported again
            } else if (planned.type == TransferType::unbound) {
                if (text != engine::kNoAccountTransferText) {
                    unexpected();
                }
                --ledger.served[event.transfer];  // not served: the contact is asked to bind
            } else {
                unexpected();
            }
            break;
        }
    }
    // Events for the stranger have no account and are not booked. Every other answer is booked,
    // even one that changes nothing, so that its shown balance is checked.
    if (effect.account >= 0) {
        ledger.effects.push_back(effect);
    }
}

// Every value of a section, in file order.
std::vector<std::string> section_values(const std::string& path, const std::string& section) {
    std::vector<std::string> out;
    for (const std::string& entry : ini::read_section(path, section)) {
        // Each entry is "key=value"; the value is everything after the first "=".
        out.push_back(entry.substr(gbk::find(entry, "=") + 1));
    }
    return out;
}

std::vector<std::string> files_with_extension(const std::string& folder, std::string_view ext) {
    std::vector<platform::DirEntry> entries;
    platform::list_directory(folder, entries);
    std::vector<std::string> out;
    for (const platform::DirEntry& entry : entries) {
        // Only files are taken, whose name is longer than the extension and ends in it; each is
        // returned with the folder in front.
        if (!entry.is_directory && entry.name.size() > ext.size() &&
            entry.name.compare(entry.name.size() - ext.size(), ext.size(), ext) == 0) {
            out.push_back(folder + entry.name);
        }
    }
    return out;
}

TEST_F(EngineStress, MixedEventsFromEightThreadsKeepMoneyAndStockExact) {
    // Each thread fills only its own vector, so the threads share no event storage.
    std::vector<std::vector<Event>> events(kThreads);
    {
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back([this, t, &events] {
                run_events(t, kEvents / kThreads, events[static_cast<std::size_t>(t)]);
            });
        }
        for (std::thread& thread : threads) {
            thread.join();
        }
    }
    // Every send must have fallen inside an event's body.
    EXPECT_TRUE(sorter_->stray().empty());
    // The checks below read the files as the engine left them on disk.
    ini::clear_cache();

    Ledger ledger;
    for (const auto& share : events) {
        for (const Event& event : share) {
            // The answers are accounted on this single thread after all threads have joined.
            account_event(event, transfers_, ledger);
        }
    }
    for (std::size_t i = 0; i < ledger.problems.size() && i < 20; ++i) {
        ADD_FAILURE() << ledger.problems[i];
    }
    EXPECT_TRUE(ledger.problems.empty()) << ledger.problems.size() << " answers out of place";

    // The load did what it is for: sales, refusals for want of stock, repeated transfers.
    int repeated_transfers = 0;
    for (const auto& [index, count] : ledger.fired) {
        repeated_transfers += count > 1 ? 1 : 0;
    }
    // More than 1,500 ids must have been reported two or more times.
    EXPECT_GT(repeated_transfers, kTransferIds / 2);
    // More than 5,000 codes must have been issued.
    EXPECT_GT(ledger.issues.size(), 5000u);

    {
        SCOPED_TRACE("every transfer id served once");
        for (const auto& [index, count] : ledger.fired) {
            const TransferSpec& planned = transfers_[static_cast<std::size_t>(index)];
            const bool refused =
                planned.type == TransferType::memo_short || planned.type == TransferType::unbound;
            // Indexing the map gives 0 for an id never served, which is what a refused id must
            // have.
            EXPECT_EQ(ledger.served[index], refused ? 0 : 1) << planned.id << " fired " << count;
        }
        // The records: one section per served id, with its amount and account; none for a
        // refused one.
        std::map<std::string, int> recorded;
        for (const std::string& path : files_with_extension(engine::financial_folder(), ".txt")) {
            // Each section of a transfer record file is one served id, which must be one of the
            // planned ids.
            for (const std::string& id : ini::section_names(path)) {
                ++recorded[id];
                const auto found = std::find_if(transfers_.begin(), transfers_.end(),
                                                [&](const TransferSpec& s) { return s.id == id; });
                ASSERT_NE(found, transfers_.end()) << id;
                EXPECT_EQ(ini::read(path, id, "金额"), engine::normalise_amount(found->amount));
                EXPECT_EQ(ini::read(path, id, "微信号"), account_name(found->account));
                // A memo purchase notes what it paid beyond the sender's price (codes of product
                // 3 ran out, so such a transfer may have gone to the balance whole instead).
                const std::string note = ini::read(path, id, "多付");
                // No record may be left marked 未完成 once the load is over.
                EXPECT_EQ(ini::read(path, id, "未完成"), "") << id;
                // Only a memo purchase may carry a note, and only with its excess. A memo paid at
                // exactly its price, or one that went whole to the balance, has none.
                if (found->type == TransferType::memo && !note.empty()) {
                    const Cents excess =
                        engine::parse_money(found->amount) -
                        price_for(product_numbered(found->memo), level_of(found->account));
                    EXPECT_EQ(note, engine::format_money_two_decimals(excess)) << id;
                } else {
                    EXPECT_EQ(note, "") << id;
                }
            }
        }
        for (const auto& [index, count] : ledger.fired) {
            const TransferSpec& planned = transfers_[static_cast<std::size_t>(index)];
            const bool refused =
                planned.type == TransferType::memo_short || planned.type == TransferType::unbound;
            // Every fired id has exactly one record if it was served and none if it was refused;
            // ids never drawn are not checked.
            EXPECT_EQ(recorded[planned.id], refused ? 0 : 1) << planned.id;
        }
    }

    {
        SCOPED_TRACE("no code issued twice; every issued code marked used once; 已售 counts them");
        std::map<std::string, std::set<std::string>> issued;  // product file -> codes
        for (const Issue& issue : ledger.issues) {
            // A second insert of the same code fails, which shows the code was issued twice.
            EXPECT_TRUE(issued[product_of_code(issue.code)->file].insert(issue.code).second)
                << "issued twice: " << issue.code;
        }
        for (const Product& p : kProducts) {
            const std::string path = engine::product_file_path(p.file);
            const int sold = numbers::to_int(ini::read(path, p.file, "已售"));
            EXPECT_EQ(sold, static_cast<int>(issued[p.file].size())) << p.file;
            // 数量 stays at the number of codes written, because selling marks codes instead of
            // removing them.
            EXPECT_EQ(ini::read(path, p.file, "数量"), std::to_string(p.codes));
            std::set<std::string> marked;
            for (int n = 1; n <= p.codes; ++n) {
                const std::string code = ini::read(path, "key", std::to_string(n));
                const bool used = code == code_text(p, n) + kMark;
                EXPECT_TRUE(used || code == code_text(p, n)) << p.file << " " << n << ": " << code;
                // Code n must be marked exactly when n is at most 已售, and otherwise keep its
                // original text.
                EXPECT_EQ(used, n <= sold) << p.file << " " << n;  // codes leave in order
                if (used) {
                    marked.insert(code_text(p, n));
                }
            }
            // The marked codes must be exactly the codes the answers handed out.
            EXPECT_TRUE(marked == issued[p.file]) << p.file;
        }
        // Product 3 ran out: its refusals ran side by side with its sales.
        EXPECT_EQ(issued["p3"].size(), 700u);
    }

    {
        SCOPED_TRACE("opening balance + credits - charges = final balance, at every answer");
        // Effects are sorted by send order, so they are replayed in the order the engine answered
        // across all threads.
        std::vector<Effect> effects = ledger.effects;
        std::sort(effects.begin(), effects.end(),
                  [](const Effect& a, const Effect& b) { return a.order < b.order; });
        std::vector<Cents> balance(kAccounts);
        std::vector<Cents> spent(kAccounts, 0);
        for (int i = 0; i < kAccounts; ++i) {
            balance[static_cast<std::size_t>(i)] = opening_balance(i);
        }
        int shown = 0;
        std::vector<bool> reported(kAccounts, false);  // the first difference of an account only
        for (const Effect& effect : effects) {
            const auto i = static_cast<std::size_t>(effect.account);
            // Every change is applied, even after a mismatch, so the final balances are still the
            // full sums.
            balance[i] += effect.balance_change;
            spent[i] += effect.spent_change;
            // After an account's first mismatch its later checks are skipped, so one difference
            // does not fail every later send.
            if (reported[i]) {
                continue;
            }
            EXPECT_GE(balance[i], 0) << account_name(effect.account);
            shown += effect.shown_balance ? 1 : 0;
            // Any mismatch or a negative balance marks the account, so this is its last checked
            // send.
            reported[i] = balance[i] < 0 ||
                          (effect.shown_balance && *effect.shown_balance != balance[i]) ||
                          (effect.shown_total && *effect.shown_total != balance[i] + spent[i]);
            if (effect.shown_balance) {
                EXPECT_EQ(*effect.shown_balance, balance[i])
                    << account_name(effect.account) << " at send " << effect.order;
            }
            if (effect.shown_total) {
                EXPECT_EQ(*effect.shown_total, balance[i] + spent[i])
                    << account_name(effect.account) << " at send " << effect.order;
            }
        }
        // More than 1,000 answers must have shown a balance to compare.
        EXPECT_GT(shown, 1000);
        for (int i = 0; i < kAccounts; ++i) {
            const std::string who = account_name(i);
            const auto at = static_cast<std::size_t>(i);
            EXPECT_EQ(engine::parse_money(engine::read_user_value(who, "余额")), balance[at])
                << who;
            // The stored text must be exactly format_money's form of the sum, not only equal in
            // value.
            EXPECT_EQ(engine::read_user_value(who, "余额"), engine::format_money(balance[at]))
                << who;
            // 消费 equals the sum of purchases from the balance alone.
            EXPECT_EQ(engine::parse_money(engine::read_user_value(who, "消费")), spent[at]) << who;
        }
    }

    {
        SCOPED_TRACE("the purchase logs agree with the answers");
        std::vector<Cents> logged_cost(kAccounts, 0);
        std::vector<int> logged_paid(kAccounts, 0);
        std::vector<int> logged_free(kAccounts, 0);
        for (int i = 0; i < kAccounts; ++i) {
            const std::string who = account_name(i);
            const auto at = static_cast<std::size_t>(i);
            for (const std::string& line : section_values(engine::purchase_log_path(who), who)) {
                const std::vector<std::string> words = gbk::split(line, " ");
                // Every log line has five words: the account, the kind, the count and the cost in
                // the last word.
                ASSERT_EQ(words.size(), 5u) << line;
                EXPECT_EQ(words[0], who);
                const int count = numbers::to_int(words[2]);
                // 购买 lines add their count and cost; every other line must be 领取 with a cost of 0.
                if (words[1] == "购买") {
                    logged_paid[at] += count;
                    logged_cost[at] += engine::parse_money(words[4]);
                } else {
                    EXPECT_EQ(words[1], "领取") << line;
                    EXPECT_EQ(words[4], "0") << line;
                    logged_free[at] += count;
                }
            }
        }
        std::vector<Cents> cost(kAccounts, 0);
        std::vector<int> paid(kAccounts, 0);
        std::vector<int> received(kAccounts, 0);
        for (const Issue& issue : ledger.issues) {
            const auto at = static_cast<std::size_t>(issue.account);
            if (issue.paid_from_balance) {
                ++paid[at];
                // Each code bought from the balance adds its account's level price, matching the
                // per-code cost of the answer.
                cost[at] += price_for(*product_of_code(issue.code), level_of(issue.account));
            } else {
                ++received[at];
            }
        }
        EXPECT_EQ(logged_paid, paid);
        EXPECT_EQ(logged_free, received);
        EXPECT_EQ(logged_cost, cost);
    }

    {
        SCOPED_TRACE("the day's sales totals and lines agree with the answers");
        std::map<std::string, Cents> quantity;
        std::map<std::string, Cents> money;
        std::map<std::string, int> lines;
        for (const std::string& path : files_with_extension(engine::financial_folder(), ".db")) {
            for (const Product& p : kProducts) {
                // The totals of each product are summed over every day file.
                quantity[p.file] += engine::parse_money(ini::read(path, p.file, "数量", "0"));
                money[p.file] += engine::parse_money(ini::read(path, p.file, "价格", "0"));
                for (const std::string& entry : ini::read_section(path, p.file)) {
                    // Entries that contain "|" are sale lines, one for each answer that carried
                    // codes.
                    lines[p.file] += gbk::contains(entry, "|") ? 1 : 0;
                }
            }
        }
        std::map<std::string, Cents> expected_quantity;
        std::map<std::string, Cents> expected_money;
        for (const Issue& issue : ledger.issues) {
            const Product& p = *product_of_code(issue.code);
            expected_quantity[p.file] += 100;  // 数量 is read as money: 1 code = 1.00
            // Every issued code adds its account's level price, however it was paid for.
            expected_money[p.file] += price_for(p, level_of(issue.account));
        }
        for (const Product& p : kProducts) {
            EXPECT_EQ(quantity[p.file], expected_quantity[p.file]) << p.file;
            EXPECT_EQ(money[p.file], expected_money[p.file]) << p.file;
            EXPECT_EQ(lines[p.file], ledger.sale_events[p.file]) << p.file;
        }
    }

    {
        SCOPED_TRACE("the listed stock of every level is 数量 - 已售");
        for (int level = 1; level <= engine::count_levels(); ++level) {
            // A level's 商品 value lists every product at that level's price.
            const std::string list = engine::read_level_value(std::to_string(level), "商品");
            for (const Product& p : kProducts) {
                const int sold = engine::read_sold(p.file);
                const std::string price = engine::read_level_price(p.file, level);
                // The remaining count is the written code count minus 已售, since 数量 never changes.
                EXPECT_TRUE(gbk::contains(
                    list, engine::product_list_line(p.number, p.name, price, p.codes - sold, true)))
                    << "level " << level << ": " << list;
            }
        }
    }
}

}  // namespace
