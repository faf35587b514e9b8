// Transfers: a contact has sent the robot money. handle_transfer_body serves each transfer id at
// most once (an id recorded on any day is never served again, whatever bytes it holds: records.h
// transfer_section_name; a transfer with an empty id or an empty sender is ignored), under the
// engine lock from the check to the record, in this order of cases:
//   1. a transfer rule ("/转账-" + amount in 词库.ini) with a use limit "[$sec=N]": served while
//      the sender's count for it is below N (the count is raised, the tag removed), otherwise
//      refused; an unbound sender gets the no-account text;
//   2. a memo: taken as a product number, one code of it bought with the money when the amount
//      covers the product's base price 价值; the amount beyond what the sender is charged for the
//      code (their level's price, as the sale counts it) goes to a bound sender's balance (no level
//      change) and is noted in the record (多付, records.h) for an unbound one, who is asked to
//      contact the shop; the answer says which after the code;
//   3. a transfer rule for the amount (its tags may issue codes when the reply is sent);
//   4. a credit to the bound sender's balance, with the automatic level upgrade when it is on
//      (the balance and the level in one synced rewrite of user.ini).
// Before a memo purchase or a rule with code tags is served, the stock is checked (can_issue);
// when it cannot deliver, a bound sender's balance is credited with the amount instead and an
// unbound sender's transfer is recorded and reported to the administrator chat. A rule whose
// charge tag holds no price (reply.h charge_tags_priced) cannot deliver either: it is not served
// and no use is counted, and the bound sender gets the "/无卡" reply with the credit. A bound
// account without a user record gets one before its balance changes. A transfer is recorded before
// it is served (and before a use is counted), so that it is never served twice; when its record
// cannot be written nothing is served or credited: the administrator chat is told (always) and the
// sender gets kRecordFailedText, and a later report of the same id is looked at again.
// A service that spans several files carries a mark (records.h 未完成) written with the record
// and removed once the service is written, so that a power cut between the record and the
// service leaves a transfer that the next start-up completes (repair_unfinished_transfers in
// unfinished_transfers.h, with the marks' grammar):
//   - "充值": the amount goes to the bound sender's balance. The credit names the transfer in the
//     account's 入账单号 (accounts.h) in the same rewrite of user.ini; a credit is written only
//     after the mark of the transfer that 入账单号 names before it is removed, so a name that
//     still has its mark always means "credited";
//   - "发卡|file|已售|count|...": the codes of a memo purchase or of a rule's code tags, for each
//     product its file, 已售 before the issue and the count; the codes were issued when 已售 of
//     every file has grown by its count. A memo purchase that paid more than the code's price
//     closes it with "|多付|<excess>" (two decimals): once the code is issued that excess is owed
//     (to a bound sender's balance, credited as above), and completing the transfer turns the mark
//     into the record's note 多付 = excess in one rewrite;
//   - "人工处理": written by the start-up repair when the money must wait for the operator
//     (nothing more is done with it). At run time such transfers go to the administrator chat
//     (urgent notice) and keep no mark.
// A record without the mark, or with it empty (every record written before marks existed), is
// complete and never served again. The start-up repair, for each marked transfer of yesterday's
// and today's files: credited (入账单号 names it) or every code issued -> the mark is removed
// (or becomes the note of the excess), except that the excess of an issued memo purchase still
// goes to a bound sender's balance first; "充值", or no code issued -> the whole amount goes to
// the balance (a bound sender) without a level change, or the transfer waits for the operator
// (unbound); some codes issued -> the operator. So the money reaches the customer once, as
// balance or as codes (and the excess of their price as balance). Codes issued before a power cut
// whose answer was not sent stay issued (the purchase log names them for the operator). When a
// reply was sent and its codes could not be written, the money goes to the balance at once.
// The amount is normalised first ("5" -> "5.00", "5.5" -> "5.50"); money is counted in cents; a
// negative amount is not a transfer and is ignored. Every answer goes through send_reply, with
// the customer's texts (nickname, memo, account, amounts) as literal parts. When the
// administrator chat is set and Config.ini 转账通知 is on, a notice of every transfer that reached
// the memo, rule or credit cases goes to it first.
#pragma once
#include <string>
#include <string_view>

#include "plugin/engine/core/money.h"                   // normalise_amount
#include "plugin/engine/stores/unfinished_transfers.h"  // the marks, repair_unfinished_transfers

namespace engine {

// The fixed texts ([U+E333] is FA E4, [U+E035] AA D6).
inline constexpr const char* kUseLimitReachedText =
    "抱歉，您获取该命令的次数已达上限，转账将在24小时后退回。\r\n其他问题请联系客服人员。";
inline constexpr const char* kWrongProductNumberText = "您输入的卡密编号有误\r\n";
inline constexpr const char* kNoAccountTransferText =
    "\xFA\xE4\xFA\xE4\xFA\xE4"
    "充值失败"
    "\xFA\xE4\xFA\xE4\xFA\xE4"
    "\r\n未读取到微信号\r\n请先对我发送一个骰子表情再进行充值。\r\n"
    "发骰子后，点开之前的转账，点击：（重发转账消息）  可重新充值";
inline constexpr const char* kCreditedHead =
    "\xAA\xD6\xAA\xD6\xAA\xD6"
    "充值成功"
    "\xAA\xD6\xAA\xD6\xAA\xD6";
// A memo purchase or a tagged rule that cannot deliver: the money goes to the balance (bound
// sender) or waits for the administrator (unbound sender).
inline constexpr const char* kUndeliverableCreditedText = "卡密不足，本次转账已存入余额";
inline constexpr const char* kUndeliverableRecordedText =
    "抱歉，卡密不足，本次转账已记录\r\n请联系客服人员处理。";
// The use count of a limited rule could not be stored: the rule is not served, the money goes to
// the balance.
inline constexpr const char* kCountFailedCreditedText =
    "抱歉，暂时无法处理该命令，本次转账已存入余额";
// The transfer could not be recorded: nothing was served or credited.
inline constexpr const char* kRecordFailedText =
    "抱歉，本次转账暂时无法处理，未充值也未发卡\r\n请联系客服人员处理。";
// Recorded, but the balance could not be written.
inline constexpr const char* kCreditFailedText =
    "抱歉，充值未能完成，本次转账已记录\r\n请联系客服人员处理。";
// A memo purchase that paid more than the code's price: after the sale's answer, a line break and
// one of these, then the amounts ("\r\n本次充值：" excess "\r\n当前余额：" balance for the credit,
// "\r\n多付金额：" excess otherwise).
inline constexpr const char* kOverpaidCreditedText = "转账金额多于商品价格，多付部分已存入余额";
inline constexpr const char* kOverpaidRecordedText =
    "转账金额多于商品价格，多付部分已记录\r\n请联系客服人员处理。";
inline constexpr const char* kOverpaidCreditFailedText =
    "转账金额多于商品价格，多付部分未能存入余额，已记录\r\n请联系客服人员处理。";

// The body of the host's _transfer (sender's chat id, nickname, amount, transfer id, memo).
// LOCKS: the EngineLock from the served-id check to the record and the credit. EXCLUDES every
// IniLock, the CardFolderLock and the snapshots' writer mutexes (handlers on other threads hold the
// EngineLock and wait for them).
void handle_transfer_body(const std::string& sender, const std::string& nickname,
                          const std::string& amount, const std::string& transfer_id,
                          const std::string& memo);

}  // namespace engine
