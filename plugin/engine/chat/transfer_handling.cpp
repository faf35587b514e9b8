// Transfers: the fixed order of cases, each transfer served once under the engine lock.
#include "plugin/engine/chat/transfer_handling.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <utility>

#include "common/gbk_text.h"
#include "common/numbers.h"
#include "common/text_helpers.h"
#include "plugin/engine/chat/chat_state.h"
#include "plugin/engine/chat/purchase.h"
#include "plugin/engine/chat/reply.h"
#include "plugin/engine/chat/reply_tags.h"
#include "plugin/engine/chat/reply_text.h"
#include "plugin/engine/core/engine_lock.h"
#include "plugin/engine/core/money.h"
#include "plugin/engine/stores/accounts.h"
#include "plugin/engine/stores/agent_levels.h"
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
constexpr const char* kOutcomeCreditFailed = "余额写入失败，请人工处理";
constexpr const char* kOutcomeRecordFailed = "转账记录写入失败，未处理，请人工处理";

struct Transfer {
    const std::string& sender;
    const std::string& nickname;
    const std::string& id;
    const std::string& memo;
    std::string amount;  // normalised
    Cents cents = 0;
    std::string account;
};

// "转账通知" to the administrator chat: when the notices are on, or always for `urgent` ones
// (transfers that need the operator's hand). The customer's texts go in literally.
void notify_admin(const Transfer& transfer, const char* outcome, bool urgent = false) {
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
        .add(outcome);
    send_reply(admin, notice, std::string(kAdminAccount));
}

void answer(const Transfer& transfer, const Reply& reply) {
    send_reply(transfer.sender, reply, transfer.account);
}

// Records the transfer before it is served. A record that cannot be written serves nothing (a
// transfer served without its record would be served again once the plug-in is loaded again):
// the operator and the sender are told, and false is returned.
bool record(const Transfer& transfer) {
    if (record_transfer(transfer.id, transfer.account, transfer.nickname, transfer.amount,
                        transfer.memo)) {
        return true;
    }
    notify_admin(transfer, kOutcomeRecordFailed, true);
    answer(transfer, Reply(kRecordFailedText));
    return false;
}

// Credits the bound sender's balance with the whole amount; the new balance, or why it could
// not be written.
AccountResult<Cents> credit(const Transfer& transfer) {
    // The record first (as the chat does on a first message), so that the record made later never
    // wipes the credit. A record that cannot be made does not stop the credit: create_user never
    // overwrites a stored balance, so the money stays with the account when the record is
    // completed by a later event.
    static_cast<void>(ensure_user_record(transfer.nickname, transfer.account));
    return add_balance(transfer.account, transfer.cents);
}

void answer_credit_failed(const Transfer& transfer) {
    notify_admin(transfer, kOutcomeCreditFailed, true);
    answer(transfer, Reply(kCreditFailedText));
}

// The service cannot be delivered (no stock, bad codes, a use count that cannot be stored): a
// bound sender's money goes to the balance, an unbound sender's transfer waits for the operator.
// Either way it is recorded (unless `recorded` says it already is), so it is never served twice.
void fall_back_to_balance(Transfer& transfer, const char* reason, bool recorded = false) {
    if (!recorded && !record(transfer)) {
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
    notify_admin(transfer, kOutcomeUndeliverableCredited);
    Reply reply(reason);
    reply.add("\r\n本次充值：")
        .literal(transfer.amount)
        .add("\r\n当前余额：")
        .literal(read_user_value(transfer.account, "余额"));
    answer(transfer, reply);
}

// The reply of the transfer rule for the amount ("" when there is none).
std::string transfer_rule(const Transfer& transfer) {
    std::string command = "/转账=" + transfer.amount;
    const std::string rule =
        lookup_reply(command, *product_table().get(), settings()->show_level_prices);
    std::string invalid = "/无效";
    if (rule == lookup_lexicon(invalid)) {
        return {};
    }
    return rule;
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
    const std::string command = "/转账-" + transfer.amount;
    const int used = read_use_count(command, transfer.account);
    const int limit = numbers::to_int(tag->value);
    if (used >= limit) {
        answer(transfer, Reply(kUseLimitReachedText));
        return true;
    }
    if (!code_tags_in_stock(rule)) {
        fall_back_to_balance(transfer, kUndeliverableCreditedText);
        return true;
    }
    if (!record(transfer)) {
        return true;
    }
    if (!increment_use_count(command, transfer.account)) {
        fall_back_to_balance(transfer, kCountFailedCreditedText, true);
        return true;
    }
    answer(transfer, Reply(gbk::replace_all(rule, tag->whole, "")));
    return true;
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
    if (!can_issue(transfer.memo, 1)) {
        fall_back_to_balance(transfer, kUndeliverableCreditedText);
        return;
    }
    if (!record(transfer)) {
        return;
    }
    PurchaseStatus status = PurchaseStatus::failed;
    const Reply sale = sell_card_codes(transfer.memo, transfer.account, 1, 1, &status);
    if (status != PurchaseStatus::issued) {
        // The stock changed between the check and the sale (another installation sharing the
        // card folder) or the sale could not be written: the money must not be lost.
        fall_back_to_balance(transfer, kUndeliverableCreditedText, true);
        return;
    }
    notify_admin(transfer, kOutcomeSold);
    answer(transfer, sale);
}

// Case 3: the rule for the amount.
void serve_rule(Transfer& transfer, const std::string& rule) {
    if (!code_tags_in_stock(rule)) {
        fall_back_to_balance(transfer, kUndeliverableCreditedText);
        return;
    }
    if (!record(transfer)) {
        return;
    }
    notify_admin(transfer, kOutcomeRule);
    answer(transfer, Reply(rule));
}

// Case 4: the credit to the balance, with the automatic level upgrade.
void serve_credit(Transfer& transfer) {
    if (transfer.account.empty()) {
        notify_admin(transfer, kOutcomeNoAccount);
        answer(transfer, Reply(kNoAccountTransferText));
        return;
    }
    if (!record(transfer)) {
        return;
    }
    // The user record before the balance changes (see credit(): a failure does not stop it).
    static_cast<void>(ensure_user_record(transfer.nickname, transfer.account));
    // The credit and the level it reaches in one synced rewrite of user.ini.
    Cents total = 0;
    std::string level;
    const AccountResult<Credit> credited = add_balance_with_level(
        transfer.account, transfer.cents, [&](Cents balance) -> std::optional<std::string> {
            // The balance as it will read back once written (format_money, then parse_money).
            total = parse_money(format_money(balance)) +
                    parse_money(read_user_value(transfer.account, "消费"));
            const std::string current = read_user_value(transfer.account, "代理");
            level = settings()->auto_upgrade ? level_for_total(total, current) : current;
            return level != current ? std::optional<std::string>(level) : std::nullopt;
        });
    if (!credited) {
        answer_credit_failed(transfer);
        return;
    }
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

std::string normalise_amount(std::string_view amount) {
    std::string text(amount);
    if (!gbk::contains(text, ".")) {
        return text + ".00";
    }
    const std::string after = helpers::text_after_last(text, ".");
    const bool one_character = !after.empty() && gbk::char_length(after, 0) == after.size();
    if (one_character) {
        text += "0";
    }
    return text;
}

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
    Transfer transfer{sender,     nickname, transfer_id,           memo,
                      normalised, cents,    lookup_account(sender)};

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
