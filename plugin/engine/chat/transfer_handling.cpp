// Transfers: the fixed order of cases, each transfer served once under the engine lock.
#include "plugin/engine/chat/transfer_handling.h"

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

#include "common/gbk_text.h"
#include "common/numbers.h"
#include "common/text_helpers.h"
#include "plugin/engine/chat/chat_state.h"
#include "plugin/engine/chat/purchase.h"
#include "plugin/engine/chat/reply.h"
#include "plugin/engine/chat/reply_text.h"
#include "plugin/engine/core/engine_lock.h"
#include "plugin/engine/core/money.h"
#include "plugin/engine/core/reply_tags.h"
#include "plugin/engine/stores/accounts.h"
#include "plugin/engine/stores/agent_levels.h"
#include "plugin/engine/stores/card_stock.h"
#include "plugin/engine/stores/lexicons.h"
#include "plugin/engine/stores/products.h"
#include "plugin/engine/stores/records.h"
#include "plugin/engine/stores/settings_store.h"

namespace engine {
namespace {

constexpr std::string_view kAdminAccount = "admin";

// Outcomes named in the administrator's transfer notice.
constexpr const char* kOutcomeNoProduct = "卡密编号有误，未处理";
constexpr const char* kOutcomeBelowPrice = "金额不足，未处理";
constexpr const char* kOutcomeSold = "已按备注发卡";
constexpr const char* kOutcomeRule = "转账命令已回复";
constexpr const char* kOutcomeNoAccount = "未绑定微信号，未充值";
constexpr const char* kOutcomeCredited = "已充值到余额";
constexpr const char* kOutcomeUndeliverableCredited = "卡密不足，已存入余额";
constexpr const char* kOutcomeUndeliverableUnbound = "卡密不足，未发卡，请人工处理";
constexpr const char* kOutcomeCreditFailed =
    "余额写入失败，已记为未完成，插件下次启动时自动补入余额，请勿手工充值";
constexpr const char* kOutcomeRecordFailed = "转账记录写入失败，未处理，请人工处理";
constexpr const char* kOutcomePartlyIssued = "卡密未能全部发出，请人工处理";
// A memo purchase that paid more than the code's price: "已按备注发卡，多付<excess>元" + one of
// these.
constexpr const char* kOutcomeOverpaidCredited = "已存入余额";
constexpr const char* kOutcomeOverpaidUnbound = "，未绑定微信号，未存入余额，请人工处理";

struct Transfer {
    const std::string& sender;
    const std::string& nickname;
    const std::string& id;
    const std::string& memo;
    std::string amount;  // normalised
    Cents cents = 0;
    std::string account;
    std::string day;  // of its record
};

// ---------------------------------------------------------------------------------------------
// Answers and records

// "转账通知" to the administrator chat: when the notices are on, or always for `urgent` ones
// (transfers that need the operator's hand). The customer's texts go in literally.
void notify_admin(const Transfer& transfer, std::string_view outcome, bool urgent = false) {
    const std::string admin = admin_chat_id();
    if (admin.empty() || (!urgent && !settings()->transfer_notice)) {
        return;
    }
    Reply notice("转账通知\r\n");
    notice.literal(transfer.nickname)
        .add("(")
        .literal(transfer.sender)
        .add(")\r\n金额：")
        .literal(transfer.amount)
        .add("\r\n备注：")
        .literal(transfer.memo)
        .add("\r\n结果：")
        .add(std::string(outcome));
    send_reply(admin, notice, std::string(kAdminAccount));
}

void answer(const Transfer& transfer, const Reply& reply) {
    send_reply(transfer.sender, reply, transfer.account);
}

// Records the transfer before it is served. A record that cannot be written serves nothing (a
// transfer served without its record would be served again once the plug-in is loaded again):
// the operator and the sender are told, and false is returned.
// `unfinished` is the mark written with the record: what the transfer owes until its service is
// written.
bool record(Transfer& transfer, std::string_view unfinished = {}) {
    if (record_transfer(transfer.id, transfer.account, transfer.nickname, transfer.amount,
                        transfer.memo, unfinished, transfer.day)) {
        return true;
    }
    notify_admin(transfer, kOutcomeRecordFailed, true);
    answer(transfer, Reply(kRecordFailedText));
    return false;
}

// The service of the transfer is written: its mark is removed. A mark that cannot be removed is
// repaired by the next start-up, which finds the service written.
void finish(const Transfer& transfer) {
    static_cast<void>(mark_transfer_unfinished(transfer.id, transfer.day, {}));
}

// Credits the bound sender's balance with `cents` (the whole amount unless told), without a level
// change; the new balance, or why it could not be written.
AccountResult<Credit> credit(const Transfer& transfer, std::optional<Cents> cents = std::nullopt) {
    // The record first (as the chat does on a first message), so that the record made later never
    // wipes the credit. A record that cannot be made does not stop the credit: create_user never
    // overwrites a stored balance, so the money stays with the account when the record is
    // completed by a later event.
    static_cast<void>(ensure_user_record(transfer.nickname, transfer.account));
    return credit_transfer(transfer.account, transfer.id, cents.value_or(transfer.cents),
                           keep_level);
}

void answer_credit_failed(const Transfer& transfer) {
    notify_admin(transfer, kOutcomeCreditFailed, true);
    answer(transfer, Reply(kCreditFailedText));
}

// The service cannot be delivered (no stock, bad codes, a use count that cannot be stored): a
// bound sender's money goes to the balance, an unbound sender's transfer waits for the operator.
// Either way it is recorded (unless `recorded` says it already is), so it is never served twice.
// A recorded transfer's mark becomes what it owes now: the balance (the mark is removed once it is
// credited).
void fall_back_to_balance(Transfer& transfer, const Reply& reason, bool recorded = false) {
    // An unbound sender's transfer is handed to the operator now (the urgent notice): nothing is
    // left for the start-up to do.
    const std::string_view owed = transfer.account.empty() ? std::string_view() : kCreditMark;
    if (recorded) {
        static_cast<void>(mark_transfer_unfinished(transfer.id, transfer.day, owed));
    } else if (!record(transfer, owed)) {
        return;
    }
    if (transfer.account.empty()) {
        notify_admin(transfer, kOutcomeUndeliverableUnbound, true);
        answer(transfer, Reply(kUndeliverableRecordedText));
        return;
    }
    if (!credit(transfer)) {
        answer_credit_failed(transfer);
        return;
    }
    finish(transfer);
    notify_admin(transfer, kOutcomeUndeliverableCredited);
    Reply reply = reason;
    reply.add("\r\n本次充值：")
        .literal(transfer.amount)
        .add("\r\n当前余额：")
        .literal(read_user_value(transfer.account, "余额"));
    answer(transfer, reply);
}

// The reply of the transfer rule for the amount ("" when there is none).
std::string transfer_rule(const Transfer& transfer) {
    std::string command = transfer_rule_key(transfer.amount);
    const std::string rule =
        lookup_reply(command, *product_table().get(), settings()->show_level_prices);
    std::string invalid = "/无效";
    if (rule == lookup_lexicon(invalid)) {
        return {};
    }
    return rule;
}

// The lexicon's out-of-stock reply: the answer of a rule whose charge tag holds no price.
Reply no_stock_reply() {
    std::string command = kNoStockCommand;
    return Reply(lookup_lexicon(command));
}

// After a reply that was to issue the codes of `mark`: the transfer is complete when they were
// all issued; none issued (a write failed): the money goes to the balance; some: the operator is
// told (urgent) and the mark removed.
void settle_codes(Transfer& transfer, const std::string& mark) {
    if (mark.empty()) {
        return;
    }
    const Issued state = codes_issued(mark);
    if (state == Issued::all) {
        finish(transfer);
    } else if (state == Issued::none) {
        fall_back_to_balance(transfer, kCountFailedCreditedText, true);
    } else {
        finish(transfer);  // handed to the operator
        notify_admin(transfer, kOutcomePartlyIssued, true);
    }
}

// Case 1: a rule with a use limit. True when the transfer was handled here.
bool serve_use_limited_rule(Transfer& transfer, const std::string& rule) {
    const auto tag = first_tag(rule, TagKind::use_limit);
    if (!tag) {
        return false;
    }
    if (transfer.account.empty()) {
        // Uses are counted per account: a contact without one is asked to bind first.
        answer(transfer, Reply(kNoAccountTransferText));
        return true;
    }
    const std::string command = transfer_rule_key(transfer.amount);
    const int used = read_use_count(command, transfer.account);
    const int limit = numbers::to_int(tag->value);
    if (used >= limit) {
        answer(transfer, Reply(kUseLimitReachedText));
        return true;
    }
    if (!charge_tags_priced(rule)) {
        // The rule cannot be served (a charge tag without a price): no use is counted and the
        // money is not lost.
        fall_back_to_balance(transfer, no_stock_reply());
        return true;
    }
    if (!code_tags_in_stock(rule)) {
        fall_back_to_balance(transfer, kUndeliverableCreditedText);
        return true;
    }
    const std::string mark = codes_mark(code_demand(rule));
    if (!record(transfer, mark)) {
        return true;
    }
    if (!increment_use_count(command, transfer.account)) {
        fall_back_to_balance(transfer, kCountFailedCreditedText, true);
        return true;
    }
    answer(transfer, Reply(gbk::replace_all(rule, tag->whole, "")));
    settle_codes(transfer, mark);
    return true;
}

// What the sender is charged for one code of the product: the price of their agent level (the
// [vip] price, else 价值), as the sale counts it. A level price that is not a money amount (a
// hand-edited file) counts as 价值, so that no excess is made up from it.
Cents code_price(const Transfer& transfer, const ProductRecord& row) {
    const std::string level_price =
        read_level_price(row.file_name, read_user_value(transfer.account, "代理"));
    return parse_money(is_stock_price(level_price) ? level_price : row.price);
}

// The code of a memo purchase was issued and the transfer paid `excess` beyond its price: a bound
// sender's balance gets it (the transfer named in 入账单号, as every credit), an unbound sender's
// record notes it for the operator; then the mark becomes the note 多付. The answer is the sale's,
// followed by what became of the excess. A credit that cannot be written keeps the mark: the next
// start-up credits the excess.
void settle_excess(const Transfer& transfer, const Reply& sale, Cents excess) {
    const std::string excess_text = format_money_two_decimals(excess);
    const std::string outcome = std::string(kOutcomeSold) + "，多付" + excess_text + "元";
    Reply reply = sale;
    reply.add("\r\n");
    if (transfer.account.empty()) {
        static_cast<void>(complete_overpaid_transfer(transfer.id, transfer.day, excess_text));
        notify_admin(transfer, outcome + kOutcomeOverpaidUnbound, true);
        reply.add(kOverpaidRecordedText).add("\r\n多付金额：").literal(excess_text);
        answer(transfer, reply);
        return;
    }
    if (!credit(transfer, excess)) {
        notify_admin(transfer, outcome + "，" + kOutcomeCreditFailed, true);
        reply.add(kOverpaidCreditFailedText).add("\r\n多付金额：").literal(excess_text);
        answer(transfer, reply);
        return;
    }
    // A note that cannot be written leaves the mark, which the next start-up finds credited.
    static_cast<void>(complete_overpaid_transfer(transfer.id, transfer.day, excess_text));
    notify_admin(transfer, outcome + kOutcomeOverpaidCredited);
    reply.add(kOverpaidCreditedText)
        .add("\r\n本次充值：")
        .literal(excess_text)
        .add("\r\n当前余额：")
        .literal(read_user_value(transfer.account, "余额"));
    answer(transfer, reply);
}

// Case 2: the memo names the product to buy.
void serve_memo_purchase(Transfer& transfer) {
    const auto products = product_table().get();
    const auto row = std::find_if(products->begin(), products->end(), [&](const ProductRecord& p) {
        return p.number == transfer.memo;
    });
    if (row == products->end() || row->name.empty()) {
        notify_admin(transfer, kOutcomeNoProduct);
        Reply reply(kWrongProductNumberText);
        reply.add(product_list_for_user(transfer.account));
        answer(transfer, reply);
        return;
    }
    const Cents price = parse_money(row->price);
    if (transfer.cents < price) {
        notify_admin(transfer, kOutcomeBelowPrice);
        Reply reply("您的转账金额不足\r\n卡密：");
        reply.add(row->name)
            .add("\r\n价值：")
            .literal(row->price)
            .add("\r\n请使转账金额大于")
            .literal(format_money(price));
        answer(transfer, reply);
        return;
    }
    // The excess is reckoned from the sender's level price: a level deletion left half done is
    // finished first, or the code is not sold and the money goes to the balance.
    if (!level_numbers_settled() || !can_issue(transfer.memo, 1)) {
        fall_back_to_balance(transfer, kUndeliverableCreditedText);
        return;
    }
    // The money beyond the code's price is marked with the codes, so that it reaches the sender
    // (or the record) once, whatever moment a power cut takes.
    const Cents excess = std::max(Cents{0}, transfer.cents - code_price(transfer, *row));
    if (!record(transfer, with_excess(codes_mark({{transfer.memo, 1}}), excess))) {
        return;
    }
    PurchaseStatus status = PurchaseStatus::failed;
    const Reply sale =
        sell_card_codes(transfer.memo, transfer.account, PurchaseMode::paid, 1, &status);
    if (status != PurchaseStatus::issued) {
        // The stock changed between the check and the sale (another installation sharing the
        // card folder) or the sale could not be written: the money must not be lost.
        fall_back_to_balance(transfer, kUndeliverableCreditedText, true);
        return;
    }
    if (excess > 0) {
        settle_excess(transfer, sale, excess);
        return;
    }
    finish(transfer);
    notify_admin(transfer, kOutcomeSold);
    answer(transfer, sale);
}

// Case 3: the rule for the amount.
void serve_rule(Transfer& transfer, const std::string& rule) {
    if (!charge_tags_priced(rule)) {
        fall_back_to_balance(transfer, no_stock_reply());
        return;
    }
    if (!code_tags_in_stock(rule)) {
        fall_back_to_balance(transfer, kUndeliverableCreditedText);
        return;
    }
    const std::string mark = codes_mark(code_demand(rule));
    if (!record(transfer, mark)) {
        return;
    }
    notify_admin(transfer, kOutcomeRule);
    answer(transfer, Reply(rule));
    settle_codes(transfer, mark);
}

// Case 4: the credit to the balance, with the automatic level upgrade.
void serve_credit(Transfer& transfer) {
    if (transfer.account.empty()) {
        notify_admin(transfer, kOutcomeNoAccount);
        answer(transfer, Reply(kNoAccountTransferText));
        return;
    }
    if (!record(transfer, kCreditMark)) {
        return;
    }
    // The user record before the balance changes (see credit(): a failure does not stop it).
    static_cast<void>(ensure_user_record(transfer.nickname, transfer.account));
    // The level reached is read from 代理.ini's rows against the user's number: while a level
    // deletion stands half done (and cannot be finished now) the money is credited and the level
    // kept; a later recharge reaches it from the total.
    const bool upgrades = settings()->auto_upgrade && level_numbers_settled();
    // The credit, the level it reaches and the transfer's name in one synced rewrite of user.ini.
    Cents total = 0;
    std::string level;
    const AccountResult<Credit> credited = credit_transfer(
        transfer.account, transfer.id, transfer.cents,
        [&](Cents balance) -> std::optional<std::string> {
            // The balance as it will read back once written (format_money, then parse_money).
            total = parse_money(format_money(balance)) +
                    parse_money(read_user_value(transfer.account, "消费"));
            const std::string current = read_user_value(transfer.account, "代理");
            level = upgrades ? level_for_total(total, current) : current;
            return level != current ? std::optional<std::string>(level) : std::nullopt;
        });
    if (!credited) {
        answer_credit_failed(transfer);  // the mark stays: the next start-up credits it
        return;
    }
    finish(transfer);
    const std::string balance = read_user_value(transfer.account, "余额");

    Reply reply(kCreditedHead);
    reply.add("\r\n本次充值：").literal(transfer.amount).add("\r\n当前余额：").literal(balance);
    if (credited->level_written) {
        reply
            .add(
                "\r\n\xAA\xD6\xAA\xD6"
                "恭喜您升级了！"
                "\xAA\xD6\xAA\xD6"
                "\r\n等级：")
            .add(read_level_value(level, "等级", "无"))
            .add("   折扣：")
            .literal(format_money(discount_hundredths(level)))
            .add("\r\n（回复：购买+商品名 提卡）");
    } else {
        reply.add("\r\n累计充值：").literal(format_money(total));
    }
    notify_admin(transfer, kOutcomeCredited);
    answer(transfer, reply);
}

}  // namespace

void handle_transfer_body(const std::string& sender, const std::string& nickname,
                          const std::string& amount, const std::string& transfer_id,
                          const std::string& memo) {
    if (transfer_id.empty()) {
        return;  // no id, no way to serve it only once
    }
    if (sender.empty()) {
        return;  // nobody to answer or to credit (the host passed no sender)
    }
    EngineLock lock;
    if (!is_new_transfer(transfer_id)) {
        return;
    }
    const std::string normalised = normalise_amount(amount);
    const Cents cents = parse_money(normalised);
    if (cents < 0) {
        return;  // money cannot arrive as a negative amount; never debit through a "transfer"
    }
    Transfer transfer{
        sender, nickname, transfer_id, memo, normalised, cents, lookup_account(sender), {}};

    const std::string rule = transfer_rule(transfer);
    if (!rule.empty() && serve_use_limited_rule(transfer, rule)) {
        return;
    }
    if (!memo.empty()) {
        serve_memo_purchase(transfer);
    } else if (!rule.empty()) {
        serve_rule(transfer, rule);
    } else {
        serve_credit(transfer);
    }
}

}  // namespace engine
