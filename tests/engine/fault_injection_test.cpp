// Money and stock under file faults. Each operation (a purchase, a transfer credit, an
// administrator's code addition, a level purchase, a record write) is run once on the faulty file
// layer to count its writes, renames and syncs; then, on a fresh shop each time, each fault is
// injected at each of them in turn: a write that fails, a disk that fills, a rename that fails, a
// sync that fails, and a power cut (after which the shop is loaded again from what the disk
// kept). After every run: every file parses, no code is issued twice or lost, no balance changed
// without its record, no money is taken for a failed delivery, and the customer was told the
// truth (the success text only when the operation was done and booked).
#include <gtest/gtest.h>

#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "common/date_time.h"
#include "common/gbk_text.h"
#include "common/ini_file.h"
#include "common/numbers.h"
#include "platform/files.h"
#include "platform/files_faults.h"
#include "plugin/engine/chat/admin_menu.h"
#include "plugin/engine/chat/chat_dispatch.h"
#include "plugin/engine/chat/chat_state.h"
#include "plugin/engine/chat/purchase.h"
#include "plugin/engine/chat/transfer_handling.h"
#include "plugin/engine/core/data_paths.h"
#include "plugin/engine/startup.h"
#include "plugin/engine/stores/accounts.h"
#include "plugin/engine/stores/agent_levels.h"
#include "plugin/engine/stores/card_stock.h"
#include "plugin/engine/stores/lexicons.h"
#include "plugin/engine/stores/products.h"
#include "plugin/engine/stores/records.h"
#include "plugin/engine/stores/settings_store.h"
#include "tests/support/fault_sweep.h"
#include "tests/support/faulty_shop.h"
#include "tests/support/shop_fixture.h"

namespace {

using Fault = platform::FaultyFiles::Fault;
using engine::Cents;

constexpr const char* kChat = "wx_buyer";
constexpr const char* kAccount = "u1";
constexpr const char* kAdminChat = "c_admin";
const std::string kMark = "<已被使用>";
constexpr int kCodes = 5;

bool ends_with(std::string_view text, std::string_view tail) {
    return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

// How one run ended, as the checks see it.
struct Outcome {
    Fault fault = Fault::none;
    bool power_cut() const { return fault == Fault::power_cut; }
    std::vector<std::string> customer;  // texts to the customer (nothing after a power cut)
    std::vector<std::string> admin;     // texts to the administrator chat
};

class FaultInjectionTest : public test_support::FaultyFilesTest<> {
  protected:
    // A fresh shop: the data folders emptied and the files written again, the engine loaded.
    void fresh_shop() {
        ASSERT_NO_FATAL_FAILURE(remake_data_folders());
        put(engine::config_ini(),
            "[设置]\r\n卡密不足=0\r\n显示库存=真\r\n分条发卡=假\r\n启用敏感词=假\r\n"
            "商品显示代理=假\r\n提示无法购买=真\r\n代理自动升级=真\r\n转账通知=假\r\n"
            "首次使用=1\r\n购买关键词=购买\r\n数量关键词=数量\r\n");
        put(engine::levels_ini(), engine::default_levels_ini());
        put(engine::lexicon_ini(),
            "[词库]\r\n/无效=无效命令\r\n/无卡=卡密不足，请联系客服\r\n" + extra_lexicon_);
        put_product({.file = "p1",
                     .name = "周卡",
                     .price = "10",
                     .codes = test_support::numbered_codes("p1-", kCodes),
                     .vip = level_prices_});
        put_key_list({"p1"});
        put(engine::user_ini(), test_support::user_record(kAccount, "客", level_, "150", "0"));
        restart();
        host_->take();
    }

    // What a new load of the plug-in does with the files: every table read again.
    void restart() {
        ASSERT_TRUE(test_support::reset_engine_state());
        engine::load_settings();
        engine::reload_products();
        host_->set_members(test_support::member(kChat, kAccount));
        engine::refresh_remark_table();
        engine::set_admin_chat_id(kAdminChat);
    }

    // Runs the operation on a fresh shop with the fault at the n-th operation of its kind; after
    // a power cut the disk keeps what was durable and the shop is loaded again.
    Outcome run_with(Fault fault, int n, const std::function<void()>& operation) {
        Outcome run;
        run.fault = fault;
        fresh_shop();
        files_.arm(fault, n);
        operation();
        EXPECT_TRUE(files_.fired()) << "the fault never struck";
        run.customer = host_->take_texts(kChat);
        run.admin = host_->take_texts(kAdminChat);
        if (fault == Fault::power_cut) {
            EXPECT_TRUE(files_.restore_after_power_cut());
            run.customer.clear();
            run.admin.clear();
            restart();
        }
        files_.arm(Fault::none);
        ini::clear_cache();
        return run;
    }

    // The operation without a fault (checked too), then every fault at every write, rename or
    // sync of it.
    void enumerate(const std::function<void()>& operation,
                   const std::function<void(const Outcome&)>& check) {
        fresh_shop();
        files_.arm(Fault::none);
        operation();
        const platform::FaultyFiles::Counts counts = files_.counts();
        Outcome clean;
        clean.customer = host_->take_texts(kChat);
        clean.admin = host_->take_texts(kAdminChat);
        ini::clear_cache();
        {
            SCOPED_TRACE("no fault");
            check_files();
            check(clean);
        }
        ASSERT_GT(counts.writes, 0);
        test_support::for_each_fault(counts, [&](const test_support::FaultCase& at) {
            const Fault fault = at.fault;
            const int n = at.at;
            const Outcome run = run_with(fault, n, operation);
            if (fault != Fault::power_cut) {
                EXPECT_TRUE(files_.counts().writes == 0);  // disarmed, counting afresh
            }
            check_files();
            check(run);
        });
    }

    // Every file of the data folders is whole INI lines (the lock file and temporary files of
    // failed rewrites are never left behind).
    void check_files() {
        for (const std::string& folder : engine::data_folders()) {
            std::vector<platform::DirEntry> entries;
            ASSERT_TRUE(platform::list_directory(folder, entries)) << folder;
            for (const platform::DirEntry& entry : entries) {
                if (entry.is_directory) {
                    continue;
                }
                const std::string path = folder + entry.name;
                EXPECT_FALSE(gbk::contains(entry.name, ".tmp-")) << "left behind: " << path;
                EXPECT_NE(entry.name, "key.lock") << "left behind: " << path;
                std::string bytes;
                ASSERT_TRUE(platform::read_file(path, bytes)) << path;
                if (bytes.empty()) {
                    continue;
                }
                if (ends_with(entry.name, ".hj")) {
                    // The day's income summary: text lines, rewritten whole.
                    EXPECT_TRUE(gbk::starts_with(bytes, "今日销售：")) << path;
                    continue;
                }
                EXPECT_TRUE(ends_with(bytes, "\r\n")) << "a torn file: " << path;
                for (const std::string& line : gbk::split(bytes, "\r\n")) {
                    const bool section = gbk::starts_with(line, "[") && ends_with(line, "]");
                    const std::size_t equals = gbk::find(line, "=");
                    EXPECT_TRUE(line.empty() || section || (equals != gbk::npos && equals > 0))
                        << path << ": " << line;
                }
            }
        }
    }

    // --- what the files say ---------------------------------------------------------------------

    static Cents balance() {
        return engine::parse_money(engine::read_user_value(kAccount, "余额"));
    }
    static Cents spent() { return engine::parse_money(engine::read_user_value(kAccount, "消费")); }
    static int sold() { return engine::read_sold("p1"); }
    // The codes of p1 marked used: exactly 1..已售, each code otherwise as stored.
    static void expect_codes_follow_sold() {
        const int s = sold();
        const std::vector<std::string> codes = engine::read_codes("p1", 1, kCodes);
        ASSERT_EQ(codes.size(), static_cast<std::size_t>(kCodes));
        for (int n = 1; n <= kCodes; ++n) {
            EXPECT_EQ(codes[static_cast<std::size_t>(n - 1)],
                      "p1-" + std::to_string(n) + (n <= s ? kMark : ""))
                << "code " << n << ", 已售 " << s;
        }
    }
    static int purchase_log_lines() {
        return static_cast<int>(
            ini::read_section(engine::purchase_log_path(kAccount), kAccount).size());
    }
    static int sales_lines() {
        int lines = 0;
        for (const std::string& line :
             ini::read_section(engine::sales_file_path(helpers::today_text()), "p1")) {
            lines += gbk::starts_with(line, "数量=") || gbk::starts_with(line, "价格=") ? 0 : 1;
        }
        return lines;
    }
    // An urgent notice to the administrator that names `what`.
    static bool admin_told(const Outcome& run, std::string_view what) {
        for (const std::string& text : run.admin) {
            if (gbk::contains(text, what)) {
                return true;
            }
        }
        return false;
    }

    std::string extra_lexicon_;                // lines added to 词库.ini by fresh_shop
    std::string level_ = "1";                  // the buyer's 代理
    std::optional<std::string> level_prices_;  // p1's [vip] lines
};

// A purchase from the chat: codes, charge, purchase log and sales line, or none of them.
TEST_F(FaultInjectionTest, PurchaseIsBookedWholeOrNotAtAllAndTheBuyerToldWhich) {
    enumerate([] { engine::handle_private_message_body("1", kChat, "购买1数量2", "客"); },
              [&](const Outcome& run) {
                  expect_codes_follow_sold();
                  const Cents b = balance();
                  EXPECT_EQ(b + spent(), 15000) << "the balance and the total spent move together";
                  const bool charged = b == 13000;
                  EXPECT_TRUE(charged || b == 15000) << b;
                  if (charged) {
                      // Charged: the codes left the stock.
                      EXPECT_EQ(sold(), 2);
                  }
                  if (run.power_cut()) {
                      // The sale under way when the power went may be cut short, but only in the
                      // order codes, charge, records: never money without the codes.
                      EXPECT_LE(purchase_log_lines(), charged ? 1 : 0);
                      EXPECT_LE(sales_lines(), purchase_log_lines());
                  } else {
                      ASSERT_EQ(run.customer.size(), 1u);
                      const bool delivered = run.customer[0] == "p1-1\r\np1-2";
                      EXPECT_EQ(delivered, charged) << run.customer[0];
                      if (!delivered) {
                          EXPECT_EQ(run.customer[0], engine::kPurchaseFailedReply);
                          EXPECT_EQ(purchase_log_lines(), 0);
                          EXPECT_EQ(sales_lines(), 0);
                          // Codes taken out of stock without a sale are named to the
                          // administrator.
                          if (sold() != 0) {
                              EXPECT_TRUE(admin_told(run, "p1")) << "codes lost without a word";
                          }
                      } else {
                          // The sale has its records, or (when the disk took nothing more, not
                          // even the refund) the administrator has the lines that are missing.
                          EXPECT_TRUE(purchase_log_lines() == 1 ||
                                      admin_told(run, "u1 购买 2张周卡 花费 20"));
                          EXPECT_TRUE(sales_lines() == 1 || admin_told(run, "u1|周卡|2|20"));
                      }
                  }
                  // The next purchase (no fault now) gets the next codes: none a second time.
                  const int before = sold();
                  host_->take();
                  engine::handle_private_message_body("1", kChat, "购买1数量2", "客");
                  EXPECT_EQ(host_->take_texts(kChat),
                            std::vector<std::string>{"p1-" + std::to_string(before + 1) +
                                                     "\r\np1-" + std::to_string(before + 2)});
              });
}

// A transfer credited to the balance: never credited without its record, never served twice.
TEST_F(FaultInjectionTest, TransferCreditHasItsRecordAndIsServedOnce) {
    const std::string id = "T100";
    enumerate(
        [&] { engine::handle_transfer_body(kChat, "客", "20", id, ""); },
        [&](const Outcome& run) {
            const Cents b = balance();
            const bool recorded =
                !ini::read(engine::transfer_file_path(helpers::today_text()), id, "金额").empty();
            const bool credited = b == 17000;
            EXPECT_TRUE(credited || b == 15000) << b;
            EXPECT_TRUE(recorded || !credited) << "credited without its record";
            EXPECT_EQ(engine::is_new_transfer(id), !recorded);
            if (!run.power_cut()) {
                ASSERT_EQ(run.customer.size(), 1u);
                const bool told_success = gbk::starts_with(run.customer[0], engine::kCreditedHead);
                EXPECT_EQ(told_success, credited) << run.customer[0];
                if (!credited) {
                    EXPECT_EQ(run.customer[0],
                              recorded ? engine::kCreditFailedText : engine::kRecordFailedText);
                }
                if (recorded && !credited) {
                    EXPECT_FALSE(run.admin.empty()) << "the operator must take it in hand";
                }
            }
            // Reported again (after the restart too): nothing happens twice.
            host_->take();
            engine::handle_transfer_body(kChat, "客", "20", id, "");
            if (recorded) {
                EXPECT_EQ(balance(), b);
                EXPECT_TRUE(host_->take_texts(kChat).empty());
            }
        });
}

// A transfer credit, a memo purchase and a rule that issues a code, each with every fault at
// every write, then the next start-up's repair (run twice): the money reached the customer once,
// as balance or as the code, never both and never twice; nothing is left unfinished; a transfer
// that was not recorded got nothing.
TEST_F(FaultInjectionTest, UnfinishedTransfersAreCompletedOnceAtStartUp) {
    struct Case {
        const char* name;
        const char* id;
        const char* amount;
        const char* memo;
        const char* lexicon;
    };
    const Case cases[] = {
        {"credit", "T100", "20", "", ""},
        {"memo purchase", "T200", "10", "1", ""},  // paid exactly (more: the next test)
        {"rule with a code", "T300", "20", "", "/转账-20.00=您的卡密：[$key=1]\r\n"},
        {"limited rule with a code", "T400", "20", "",
         "/转账-20.00=[$sec=1]您的卡密：[$key=1]\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        extra_lexicon_ = c.lexicon;
        const Cents amount = engine::parse_money(c.amount);
        enumerate([&] { engine::handle_transfer_body(kChat, "客", c.amount, c.id, c.memo); },
                  [&](const Outcome&) {
                      engine::repair_unfinished_transfers();
                      const Cents first_balance = balance();
                      const int first_sold = sold();
                      engine::repair_unfinished_transfers();
                      EXPECT_EQ(balance(), first_balance) << "repaired twice";
                      EXPECT_EQ(sold(), first_sold);
                      const std::string file = engine::transfer_file_path(helpers::today_text());
                      const bool recorded = !ini::read(file, c.id, "金额").empty();
                      const bool credited = balance() == 15000 + amount;
                      const bool issued = sold() == 1;
                      EXPECT_TRUE(credited || balance() == 15000) << balance();
                      EXPECT_LE(sold(), 1);
                      expect_codes_follow_sold();
                      EXPECT_FALSE(credited && issued) << "served twice";
                      EXPECT_EQ(recorded, credited || issued)
                          << "recorded and not served, or served "
                             "without its record";
                      EXPECT_EQ(ini::read(file, c.id, engine::record_key::kUnfinished), "");
                      if (recorded) {
                          // Reported again after the restart: nothing happens.
                          engine::handle_transfer_body(kChat, "客", c.amount, c.id, c.memo);
                          EXPECT_EQ(balance(), first_balance);
                          EXPECT_EQ(sold(), first_sold);
                      }
                  });
        if (HasFailure()) {
            return;
        }
    }
}

// A memo purchase paying 25 for a code of 10 (or of the level price 8), from a bound and from an
// unbound sender, with every fault at every write; the customer's answer is checked against the
// files, then the next start-up's repair runs (twice). The money reached the sender once: the code
// and the rest as balance (unbound: the rest noted in the record), or, when no code was issued,
// the whole amount as balance (unbound: for the operator); never the code or the rest twice; a
// transfer that was not recorded got nothing; no mark is left but the operator's.
TEST_F(FaultInjectionTest, OverpaidMemoPurchaseGivesTheCodeAndTheRestOnce) {
    constexpr const char* kStranger = "wx_stranger";  // no account
    struct Case {
        const char* name;
        const char* sender;
        const char* level;
        const char* level_prices;  // p1's [vip] lines ("" none; 价值 is 10)
        Cents excess;              // beyond the price the sender is charged
    };
    const Case cases[] = {
        {"bound, list price", kChat, "1", "", 1500},
        {"bound, level price", kChat, "2", "2=8\r\n", 1700},
        {"unbound", kStranger, "1", "", 1500},
    };
    const std::string id = "T600";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        level_ = c.level;
        level_prices_ = *c.level_prices ? std::optional<std::string>(c.level_prices) : std::nullopt;
        const bool bound = c.sender == std::string(kChat);
        const std::string excess = engine::format_money_two_decimals(c.excess);
        const std::string file = engine::transfer_file_path(helpers::today_text());
        enumerate(
            [&] { engine::handle_transfer_body(c.sender, "客", "25", id, "1"); },
            [&](const Outcome& run) {
                const std::vector<std::string> customer =
                    bound ? run.customer : host_->take_texts(kStranger);
                const bool recorded = !ini::read(file, id, "金额").empty();
                if (!run.power_cut()) {
                    // The answer tells what the files hold before any repair.
                    ASSERT_EQ(customer.size(), 1u);
                    const std::string& text = customer[0];
                    const bool told_code = gbk::starts_with(text, "p1-1\r\n");
                    // A code marked used that could be neither sent nor put back (the disk
                    // full) is the operator's: it counts as issued, and they are told.
                    const bool stranded = admin_told(run, "未能发出也未能退回");
                    EXPECT_EQ(told_code, sold() == 1 && !stranded) << text;
                    EXPECT_EQ(told_code || !gbk::contains(text, "p1-"), true) << text;
                    if (told_code && bound) {
                        const bool told_credit =
                            gbk::contains(text, std::string(engine::kOverpaidCreditedText) +
                                                    "\r\n本次充值：" + excess + "\r\n当前余额：");
                        EXPECT_EQ(told_credit, balance() == 15000 + c.excess) << text;
                        if (!told_credit) {
                            EXPECT_TRUE(gbk::contains(text, engine::kOverpaidCreditFailedText))
                                << text;
                            EXPECT_TRUE(admin_told(run, "多付" + excess + "元，余额写入失败"));
                        }
                    } else if (told_code) {
                        EXPECT_TRUE(gbk::contains(text, std::string(engine::kOverpaidRecordedText) +
                                                            "\r\n多付金额：" + excess))
                            << text;
                        EXPECT_TRUE(admin_told(run, "多付" + excess + "元，未绑定微信号"));
                    }
                }
                host_->take();
                engine::repair_unfinished_transfers();
                const Cents first_balance = balance();
                const int first_sold = sold();
                engine::repair_unfinished_transfers();
                EXPECT_EQ(balance(), first_balance) << "repaired twice";
                EXPECT_EQ(sold(), first_sold);
                EXPECT_LE(sold(), 1);
                expect_codes_follow_sold();
                const bool issued = sold() == 1;
                const Cents gained = balance() - 15000;
                const std::string mark = ini::read(file, id, engine::record_key::kUnfinished);
                const std::string note = ini::read(file, id, engine::record_key::kOverpaid);
                if (!recorded) {
                    EXPECT_FALSE(issued) << "served without its record";
                    EXPECT_EQ(gained, 0);
                } else if (issued) {
                    EXPECT_EQ(gained, bound ? c.excess : 0);
                    EXPECT_EQ(note, excess);
                    EXPECT_EQ(mark, "");
                    if (bound) {
                        EXPECT_EQ(engine::read_user_value(kAccount, engine::kCreditedTransferKey),
                                  id);
                    }
                } else {
                    EXPECT_EQ(gained, bound ? 2500 : 0);
                    EXPECT_EQ(note, "");
                    EXPECT_TRUE(mark.empty() || (!bound && mark == "人工处理")) << mark;
                }
                if (recorded) {
                    // Reported again after the restart: nothing happens.
                    engine::handle_transfer_body(c.sender, "客", "25", id, "1");
                    EXPECT_EQ(balance(), first_balance);
                    EXPECT_EQ(sold(), first_sold);
                }
            });
        if (HasFailure()) {
            return;
        }
    }
}

// Records written before the unfinished mark existed are complete; a marked one of yesterday (a
// power cut at midnight) is completed, one already credited is not credited again.
TEST_F(FaultInjectionTest, StartUpCreditsOnlyMarkedTransfersNotYetCredited) {
    fresh_shop();
    const double now = helpers::now_date();
    const std::string yesterday = helpers::format_date_time(now - 1, "yyyyMMdd", {});
    put(engine::transfer_file_path(yesterday),
        "[OLD1]\r\n微信号=u1\r\n金额=5.00\r\n备注=\r\n昵称=客\r\n时间=下午 11:59:59\r\n"
        "[NEW1]\r\n微信号=u1\r\n金额=7.00\r\n备注=\r\n昵称=客\r\n时间=下午 11:59:59\r\n"
        "未完成=充值\r\n");
    put(engine::transfer_file_path(helpers::today_text()),
        "[OLD2]\r\n微信号=u1\r\n金额=5.00\r\n备注=\r\n昵称=客\r\n时间=上午 00:00:01\r\n"
        "[DONE]\r\n微信号=u1\r\n金额=9.00\r\n备注=\r\n昵称=客\r\n时间=上午 00:00:02\r\n"
        "未完成=充值\r\n"
        "[LATER]\r\n微信号=u1\r\n金额=3.00\r\n备注=\r\n昵称=客\r\n时间=上午 00:00:03\r\n"
        "未完成=\r\n");
    // DONE was credited (the balance names it) just before the power went.
    ASSERT_TRUE(engine::write_user_value(kAccount, engine::kCreditedTransferKey, "DONE"));
    ini::clear_cache();
    engine::repair_unfinished_transfers();
    EXPECT_EQ(balance(), 15700) << "only NEW1 is owed";
    EXPECT_EQ(ini::read(engine::transfer_file_path(yesterday), "NEW1", "未完成"), "");
    EXPECT_EQ(ini::read(engine::transfer_file_path(helpers::today_text()), "DONE", "未完成"), "");
    engine::repair_unfinished_transfers();
    EXPECT_EQ(balance(), 15700);
}

// Memo purchases that paid more than the code's price, left half done by a power cut, as the next
// start-up finds them: a code issued and its excess not credited (yesterday, a cut at midnight)
// gets the excess; one already credited (its account's 入账单号 names it) only gets its note, when
// the next credit to that account takes 入账单号 over; an unbound sender's excess is noted; one
// whose code was not issued gets the whole amount. No mark is left, and a second start-up changes
// nothing.
TEST_F(FaultInjectionTest, StartUpCompletesHalfDoneOverpaidMemoPurchases) {
    fresh_shop();
    ASSERT_TRUE(engine::issue_codes("p1", 1, 2));  // codes 1 and 2 went out before the cut
    const double now = helpers::now_date();
    const std::string yesterday = helpers::format_date_time(now - 1, "yyyyMMdd", {});
    const std::string today = helpers::today_text();
    const std::string record = "备注=1\r\n昵称=客\r\n时间=下午 11:59:59\r\n未完成=发卡|p1|";
    put(engine::transfer_file_path(yesterday),
        "[ISSUED]\r\n微信号=u1\r\n金额=25.00\r\n" + record + "0|1|多付|15.00\r\n");
    put(engine::transfer_file_path(today),
        "[CREDITED]\r\n微信号=u1\r\n金额=15.00\r\n" + record + "1|1|多付|5.00\r\n" +
            "[UNBOUND]\r\n微信号=\r\n金额=12.00\r\n" + record + "1|1|多付|2.00\r\n" +
            "[NOT_ISSUED]\r\n微信号=u1\r\n金额=20.00\r\n" + record + "2|1|多付|10.00\r\n");
    // CREDITED's excess reached the balance just before the power went.
    put(engine::user_ini(),
        test_support::user_record(kAccount, "客", "1", "155", "0") + "入账单号=CREDITED\r\n");
    ini::clear_cache();
    engine::initialise_data();

    EXPECT_EQ(balance(), 15500 + 1500 + 2000) << "ISSUED's excess and NOT_ISSUED's amount";
    EXPECT_EQ(sold(), 2);
    const std::pair<std::string, std::string> notes[] = {
        {yesterday, "ISSUED"}, {today, "CREDITED"}, {today, "UNBOUND"}, {today, "NOT_ISSUED"}};
    const char* expected[] = {"15.00", "5.00", "2.00", ""};
    for (std::size_t i = 0; i < std::size(notes); ++i) {
        const std::string file = engine::transfer_file_path(notes[i].first);
        EXPECT_EQ(ini::read(file, notes[i].second, engine::record_key::kUnfinished), "")
            << notes[i].second;
        EXPECT_EQ(ini::read(file, notes[i].second, engine::record_key::kOverpaid), expected[i])
            << notes[i].second;
    }
    ini::clear_cache();
    engine::initialise_data();
    EXPECT_EQ(balance(), 19000);
    EXPECT_EQ(sold(), 2);
}

// A use count and a level list are on the disk once written: a power cut right after them keeps
// them (a use limit cannot be passed again after a restart).
TEST_F(FaultInjectionTest, UseCountsAndLevelListsSurviveAPowerCut) {
    const auto write_both = [] {
        ASSERT_TRUE(engine::increment_use_count("领卡", kAccount));
        ASSERT_TRUE(engine::write_level_value("1", "商品", "周卡 5张"));
    };
    fresh_shop();
    files_.arm(Fault::none);
    write_both();
    const int writes = files_.counts().writes;
    fresh_shop();
    files_.arm(Fault::power_cut, writes + 1);
    write_both();
    ASSERT_TRUE(platform::write_file_atomic(engine::data_files_folder() + "x.ini", "[x]\r\n",
                                            platform::Durability::normal));
    ASSERT_TRUE(files_.fired());
    ASSERT_TRUE(files_.restore_after_power_cut());
    ini::clear_cache();
    EXPECT_EQ(engine::read_use_count("领卡", kAccount), 1);
    EXPECT_EQ(engine::read_level_value("1", "商品"), "周卡 5张");
}

// The administrator's code addition: all codes added and reported, or none and a failure report.
TEST_F(FaultInjectionTest, CodeAdditionAddsAllOrNothingAndReportsWhich) {
    std::string report;
    enumerate(
        [&] {
            engine::handle_admin_command("卡密");
            engine::handle_admin_command("1");
            engine::handle_admin_command("1");
            report = engine::handle_admin_command("n1\r\nn2\r\nn3").plain();
        },
        [&](const Outcome& run) {
            const int quantity = engine::read_quantity("p1");
            EXPECT_TRUE(quantity == kCodes || quantity == kCodes + 3) << quantity;
            const std::vector<std::string> codes = engine::read_codes("p1", 1, kCodes + 3);
            for (int n = 1; n <= kCodes + 3; ++n) {
                const std::string expected =
                    n <= kCodes ? "p1-" + std::to_string(n)
                                : (quantity > kCodes ? "n" + std::to_string(n - kCodes) : "");
                EXPECT_EQ(codes[static_cast<std::size_t>(n - 1)], expected) << n;
            }
            EXPECT_EQ(sold(), 0);
            if (!run.power_cut()) {
                const bool added = quantity == kCodes + 3;
                EXPECT_EQ(gbk::contains(report, "添加卡密：3"), added) << report;
                EXPECT_EQ(gbk::contains(report, engine::kAddCodesFailedReport), !added) << report;
            }
        });
}

// A level bought with the balance: the level and the charge together, or neither.
TEST_F(FaultInjectionTest, LevelPurchaseChargesOnlyWithTheLevel) {
    std::string reply;
    enumerate([&] { reply = engine::buy_level_upgrade(kAccount, "2"); },
              [&](const Outcome& run) {
                  const Cents b = balance();
                  const std::string level = engine::read_user_value(kAccount, "代理");
                  EXPECT_TRUE((b == 5000 && level == "2") || (b == 15000 && level == "1"))
                      << b << " level " << level;
                  if (!run.power_cut()) {
                      EXPECT_EQ(gbk::starts_with(reply, "代理升级成功"), level == "2") << reply;
                      if (level != "2") {
                          EXPECT_EQ(reply, engine::kLevelFailedReply);
                      }
                  }
              });
}

// Record writes: the line and the day's totals in one rewrite; a transfer record whole.
TEST_F(FaultInjectionTest, RecordWritesLeaveTheWholeRecordOrNone) {
    bool written = false;
    enumerate(
        [&] {
            written = engine::log_sale_with_totals("p1", "u1|周卡|2|20", 2, 2000) &&
                      engine::record_transfer("T7", kAccount, "客", "20.00", "memo");
        },
        [&](const Outcome& run) {
            const std::string sales = engine::sales_file_path(helpers::today_text());
            const int lines = sales_lines();
            const std::string quantity = ini::read(sales, "p1", "数量");
            const std::string money = ini::read(sales, "p1", "价格");
            EXPECT_TRUE((lines == 1 && quantity == "2" && money == "20") ||
                        (lines == 0 && quantity.empty() && money.empty()))
                << lines << " " << quantity << " " << money;
            const std::string transfers = engine::transfer_file_path(helpers::today_text());
            const std::vector<std::string> record = ini::read_section(transfers, "T7");
            EXPECT_TRUE(record.empty() || record.size() == 5u) << record.size();
            EXPECT_EQ(engine::is_new_transfer("T7"), record.empty());
            if (!run.power_cut()) {
                EXPECT_EQ(written, lines == 1 && record.size() == 5u);
            } else {
                EXPECT_TRUE(lines == 1 || record.empty()) << "written out of order";
            }
        });
}

}  // namespace
