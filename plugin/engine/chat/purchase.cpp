// Card purchase: pricing, the balance and stock checks, issuing the codes from the product file,
// charging the buyer, the records and the answer.
#include "plugin/engine/chat/purchase.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "common/gbk_text.h"
#include "common/ini_file.h"
#include "plugin/engine/chat/chat_state.h"
#include "plugin/engine/chat/reply.h"
#include "plugin/engine/core/data_paths.h"
#include "plugin/engine/core/engine_lock.h"
#include "plugin/engine/core/money.h"
#include "plugin/engine/stores/accounts.h"
#include "plugin/engine/stores/agent_levels.h"
#include "plugin/engine/stores/card_stock.h"
#include "plugin/engine/stores/lexicons.h"
#include "plugin/engine/stores/products.h"
#include "plugin/engine/stores/records.h"
#include "plugin/engine/stores/settings_store.h"

namespace engine {
namespace {

constexpr std::string_view kNoNote = "空";
// Who a log line names when the buyer has no account.
constexpr std::string_view kUnknownBuyer = "other";
constexpr std::string_view kLineBreak = "\r\n";
// The card block markers that send_reply's split option looks for.
constexpr std::string_view kSellBlockStart = "- - - - - - - - - -\r\n";
constexpr std::string_view kSellBlockEnd = "\r\n- - - - - - - - - -";
constexpr std::string_view kIssueBlockStart = "\r\n- - - - - - - - - -\r\n";
constexpr std::string_view kIssueBlockEnd = "\r\n- - - - - - - - - -\r\n";

enum class Flavor { sell, issue };

struct Outcome {
    Reply reply;
    PurchaseStatus status = PurchaseStatus::failed;
};

Outcome refused(PurchaseStatus status, Reply reply) {
    return Outcome{std::move(reply), status};
}

Reply no_stock_reply() {
    std::string command(kNoStockCommand);
    return Reply(lookup_lexicon(command));
}

Outcome out_of_stock() {
    return refused(PurchaseStatus::out_of_stock, no_stock_reply());
}

Outcome failed() {
    return refused(PurchaseStatus::failed, Reply(kPurchaseFailedReply));
}

// The first row of the product table whose number equals `number` exactly.
std::optional<ProductRecord> find_product(const std::string& number) {
    const std::shared_ptr<const ProductTable> table = product_table().get();
    for (const ProductRecord& row : *table) {
        if (row.number == number) {
            return row;
        }
    }
    return std::nullopt;
}

// price * quantity, or nothing when it exceeds every real amount.
std::optional<Cents> cost_of(Cents price, int quantity) {
    if (price == 0 || quantity == 0) {
        return Cents{0};
    }
    if (price > kMaxCents / quantity) {
        return std::nullopt;
    }
    return price * quantity;
}

bool is_usable_code(const std::string& code) {
    return !code.empty() && !gbk::contains(code, kUsedCodeMark);
}

// The administrator notices. The product's name and file name are the operator's data, sent as
// they are stored (literal parts: never decoded or expanded in the administrator chat).
Reply low_stock_notice(const ProductRecord& row, int threshold) {
    Reply notice("卡密：");
    notice.literal(row.name).add("(").literal(row.file_name);
    notice.add(")数量已不足：" + std::to_string(threshold) + "\r\n【请及时加卡】");
    return notice;
}

// Codes marked used for a sale that did not happen, and that could not be put back.
Reply stranded_codes_notice(const ProductRecord& row, int first, std::size_t count) {
    Reply notice("卡密：");
    notice.literal(row.name).add("(").literal(row.file_name);
    notice.add(")第" + std::to_string(first) + "至" +
               std::to_string(std::int64_t{first} + std::int64_t(count) - 1) +
               "张卡密已标为已售，但未能发出也未能退回\r\n【请人工处理】");
    return notice;
}

// A record of a sale that stands but could not be written.
Reply unrecorded_notice(const ProductRecord& row, const std::string& line) {
    Reply notice("卡密：");
    notice.literal(row.name).add("(").literal(row.file_name);
    notice.add(")销售记录写入失败，已发卡：").literal(line).add("\r\n【请人工处理】");
    return notice;
}

// Puts back the codes of an issue whose sale did not happen; the administrator is told when they
// cannot be put back.
void take_back_codes(const ProductRecord& row, int first, const std::vector<std::string>& codes,
                     std::vector<Reply>& notices) {
    if (!codes.empty() && !return_codes(row.file_name, first, codes)) {
        notices.push_back(stranded_codes_notice(row, first, codes.size()));
    }
}

Reply bad_code_notice(const ProductRecord& row, std::int64_t key) {
    Reply notice("卡密：");
    notice.literal(row.name).add("(").literal(row.file_name);
    notice.add(")第" + std::to_string(key) + "张卡密为空或已被使用，已停止发卡\r\n【请检查卡密】");
    return notice;
}

// The codes block, with the markers when 分条发卡 is on. The codes are one literal part: they reach
// the buyer byte for byte.
Reply code_block(Flavor flavor, const std::vector<std::string>& codes) {
    const bool split = read_setting(setting_key::kSplitCards) == std::string_view(kTrueText);
    Reply block;
    if (split) {
        block.add(std::string(flavor == Flavor::sell ? kSellBlockStart : kIssueBlockStart));
    }
    block.literal(gbk::join(codes, kLineBreak));
    if (split) {
        block.add(std::string(flavor == Flavor::sell ? kSellBlockEnd : kIssueBlockEnd));
    }
    return block;
}

// The purchase itself, under the EngineLock. Notices for the administrator chat are collected in
// `notices` and sent by the caller once the card folder is released.
Outcome purchase(Flavor flavor, const std::string& number, const std::string& account,
                 PurchaseMode mode, int quantity, std::vector<Reply>& notices) {
    if (quantity < 0) {
        return failed();
    }
    const bool pays = mode == PurchaseMode::from_balance;
    // The price is the buyer's level's: a level deletion that a failed write left half done is
    // finished first, or nothing is sold from the balance (the user's number and the [vip] prices
    // may not agree yet).
    if (pays && !level_numbers_settled()) {
        return failed();
    }
    const std::optional<ProductRecord> row = find_product(number);
    if (!row) {
        return out_of_stock();
    }
    const std::string& file = row->file_name;
    const bool charges_account = pays && !account.empty();

    std::vector<std::string> codes;
    Cents cost = 0;
    const std::string who = account.empty() ? std::string(kUnknownBuyer) : account;
    const std::string count = std::to_string(quantity);
    std::string purchase_line;
    std::string sales_line;
    {
        // Lock order: card folder, then user.ini (held from the balance check to the charge so
        // that nothing changes the balance in between), then the product file (inside the
        // card_stock calls).
        CardFolderLock folder_lock;
        if (!folder_lock.held()) {
            return failed();
        }
        std::optional<ini::IniLock> user_lock;
        if (charges_account) {
            user_lock.emplace(user_ini());
        }

        const Cents price = parse_money(read_level_price(file, read_user_value(account, "代理")));
        if (price < 0) {
            return failed();  // a hand-edited negative price would credit the buyer
        }
        const std::optional<Cents> priced = cost_of(price, quantity);
        Cents balance = 0;
        if (pays) {
            balance = parse_money(read_user_value(account, "余额"));
            if (!priced || balance < *priced) {
                return refused(
                    PurchaseStatus::no_balance,
                    Reply(flavor == Flavor::sell ? kSellNoBalanceReply : kIssueNoBalanceReply));
            }
        } else if (!priced) {
            return failed();
        }
        cost = *priced;
        const std::string cost_text = format_money(cost);
        purchase_line = who + (pays ? " 购买 " : " 领取 ") + count + "张" + row->name + " 花费 " +
                        (pays ? cost_text : "0");
        sales_line = who + "|" + row->name + "|" + count + "|" + (pays ? cost_text : "0");

        const int sold = read_sold(file);
        const std::int64_t remaining = std::int64_t{read_quantity(file)} - sold;
        const int threshold = settings()->low_stock_threshold;
        if (remaining <= threshold) {
            notices.push_back(low_stock_notice(*row, threshold));
        }
        if (remaining < quantity) {
            return out_of_stock();
        }
        if (quantity > 0) {  // then sold < 数量, so sold + 1 cannot overflow
            codes = read_codes(file, sold + 1, quantity);
            for (std::size_t i = 0; i < codes.size(); ++i) {
                if (!is_usable_code(codes[i])) {
                    notices.push_back(
                        bad_code_notice(*row, std::int64_t{sold} + 1 + std::int64_t(i)));
                    return out_of_stock();
                }
            }
            // The lasting record of the issue first: codes marked and 已售 raised together.
            if (!issue_codes(file, sold + 1, quantity)) {
                return failed();
            }
        }
        Cents spent = 0;
        const bool charged = charges_account && cost > 0;
        if (charged) {
            spent = parse_money(read_user_value(account, "消费"));
            const bool written =
                money_in_range(spent + cost) &&
                write_ini_values(user_ini(), {{account, "余额", format_money(balance - cost)},
                                              {account, "消费", format_money(spent + cost)}});
            if (!written) {
                take_back_codes(*row, sold + 1, codes, notices);
                return failed();
            }
        }
        // The buyer's purchase log is the sale's record: a sale that cannot be recorded is taken
        // back (still under the locks, so that nothing else moved the balance or the stock).
        // Only when the charge cannot be taken back either does the sale stand: the buyer paid,
        // so the codes go out, and the record goes to the administrator.
        if (!log_user_purchase(who, purchase_line)) {
            const bool refunded =
                !charged || write_ini_values(user_ini(), {{account, "余额", format_money(balance)},
                                                          {account, "消费", format_money(spent)}});
            if (refunded) {
                take_back_codes(*row, sold + 1, codes, notices);
                return failed();
            }
            notices.push_back(unrecorded_notice(*row, purchase_line));
        }
    }

    // The sales line and the day's totals in one rewrite of the sales file; the totals count the
    // price also for codes that were already paid for. The sale stands by now: a line that cannot
    // be written goes to the administrator.
    if (!log_sale_with_totals(file, sales_line, quantity, cost)) {
        notices.push_back(unrecorded_notice(*row, sales_line));
    }

    if (quantity > 0 && settings()->show_stock) {
        // The listed figures are a display, rebuilt from the product files at every reload: a
        // list that cannot be written now does not undo the sale.
        static_cast<void>(lower_listed_stock_of_levels(row->number, quantity, count_levels()));
    }

    Outcome outcome;
    outcome.status = PurchaseStatus::issued;
    if (flavor == Flavor::issue) {
        outcome.reply = code_block(flavor, codes);
        return outcome;
    }
    if (row->head != kNoNote) {
        outcome.reply.add(row->head).add(std::string(kLineBreak));
    }
    outcome.reply.append(code_block(flavor, codes));
    if (row->tail != kNoNote) {
        outcome.reply.add(std::string(kLineBreak)).add(row->tail);
    }
    return outcome;
}

Reply run(Flavor flavor, const std::string& number, const std::string& account, PurchaseMode mode,
          int quantity, PurchaseStatus* status) {
    EngineLock lock;
    std::vector<Reply> notices;
    Outcome outcome = purchase(flavor, number, account, mode, quantity, notices);
    const std::string admin = admin_chat_id();
    if (!admin.empty()) {
        // The notices hold no variables; an account is passed so that no binding hint is added.
        const std::string who = account.empty() ? std::string(kUnknownBuyer) : account;
        for (const Reply& notice : notices) {
            send_reply(admin, notice, who);
        }
    }
    if (status) {
        *status = outcome.status;
    }
    return std::move(outcome.reply);
}

}  // namespace

Reply sell_card_codes(const std::string& number, const std::string& account, PurchaseMode mode,
                      int quantity, PurchaseStatus* status) {
    return run(Flavor::sell, number, account, mode, quantity, status);
}

Reply issue_card_codes(const std::string& number, const std::string& account, PurchaseMode mode,
                       int quantity, PurchaseStatus* status) {
    return run(Flavor::issue, number, account, mode, quantity, status);
}

bool can_issue(const std::string& number, int quantity) {
    if (quantity < 0) {
        return false;
    }
    EngineLock lock;
    const std::optional<ProductRecord> row = find_product(number);
    if (!row) {
        return false;
    }
    CardFolderLock folder_lock;
    const int sold = read_sold(row->file_name);
    if (std::int64_t{read_quantity(row->file_name)} - sold < quantity) {
        return false;
    }
    if (quantity == 0) {
        return true;
    }
    for (const std::string& code : read_codes(row->file_name, sold + 1, quantity)) {
        if (!is_usable_code(code)) {
            return false;
        }
    }
    return true;
}

}  // namespace engine
