// Card purchase: the only way card codes leave stock.
// sell_card_codes serves purchases in chat (paid from the balance) and purchases named in a
//   transfer memo (already paid); its answer carries the product's head and tail notes.
// issue_card_codes serves the code tags of reply templates and the robot's replacement card; its
//   answer is the codes alone.
// Both price the product for the buyer's agent level (the [vip] price, else 价值), refuse a buyer
// who pays from the balance when the balance does not cover the cost, tell the administrator chat
// when the remaining stock (数量 − 已售, read fresh from the product file) is at or below 卡密不足,
// refuse when too few codes remain or when a code of the range is empty or already used (and tell
// the administrator chat), then, in this order: mark the codes used and raise 已售 in one synced
// rewrite of the product file; charge 余额 and raise 消费 in one synced rewrite of user.ini; write
// the purchase log; write the sales line and the day's totals in one rewrite of the sales file;
// lower the stock figure of the level lists (显示库存) in one rewrite of 代理.ini. No file is
// rewritten twice when every write succeeds. A refusal changes nothing. A write that fails, up to
// and including the purchase log, undoes what was done (the charge given back, the codes put back:
// kPurchaseFailedReply); when an undo fails too, the administrator chat is told: codes marked used
// but neither sold nor put back, or, when the charge could not be given back, the sale stands (the
// codes go out) and the record that could not be written goes to the administrator chat, as does a
// sales line that could not be written. Everything runs under the EngineLock and the card folder's
// lock, so two purchases never issue the same code and a balance never goes below zero. Issued
// codes are literal parts of the answer (never decoded, scanned or filtered); costs are exact
// cents.
#pragma once
#include <string>

#include "plugin/engine/chat/reply_text.h"

namespace engine {

inline constexpr const char* kSellNoBalanceReply = "余额不足，请回复：充值";
inline constexpr const char* kIssueNoBalanceReply = "余额不足，回复：充值";
// A sale that could not be written (the card folder, user.ini or the purchase log not writable)
// or that asks for a negative quantity or a negative price: nothing charged.
inline constexpr const char* kPurchaseFailedReply = "抱歉，购买失败，请稍后再试";
// The lexicon entry answered when too few usable codes remain.
inline constexpr const char* kNoStockCommand = "/无卡";

enum class PurchaseStatus {
    issued,        // the codes were issued and booked
    no_balance,    // paid from the balance: the balance does not cover the cost
    out_of_stock,  // no such product, too few codes, or an empty or used code in the range
    failed,        // a write failed or the request was invalid; nothing charged, nothing sold
};

// How the buyer pays.
enum class PurchaseMode {
    from_balance,  // the buyer pays from the balance
    paid,          // already paid (by a transfer) or free: nothing charged
};

// `status` (when given) tells the outcome, so that a caller can make good a failed delivery.
// LOCKS: the EngineLock, then the CardFolderLock, user.ini's IniLock and the product file's
// IniLock, in this order; the administrator's notices are sent after the folder is released.
// EXCLUDES every IniLock and the CardFolderLock unless the EngineLock is already held.
Reply sell_card_codes(const std::string& number, const std::string& account, PurchaseMode mode,
                      int quantity, PurchaseStatus* status = nullptr);
Reply issue_card_codes(const std::string& number, const std::string& account, PurchaseMode mode,
                       int quantity, PurchaseStatus* status = nullptr);

// True when product `number` has `quantity` usable codes now (enough stock, every code of the
// range present and not used). Changes nothing and sends nothing; callers that must not charge
// for a delivery that would fail ask it first, under the EngineLock they keep for the sale.
// LOCKS: the EngineLock, then the CardFolderLock (reads only). REQUIRES: the EngineLock held
// across this call and the sale when the answer decides a charge. EXCLUDES every IniLock.
bool can_issue(const std::string& number, int quantity);

}  // namespace engine
