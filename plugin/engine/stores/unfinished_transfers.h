// The marks (未完成) of a recorded transfer whose service is not written yet, and the start-up's
// completion of the transfers a power cut left with one (transfer_handling.h tells what each mark
// means and when the chat writes and removes it):
//   - "充值": the amount goes to the bound sender's balance;
//   - "发卡|file|已售|count|...": the codes of a memo purchase or of a rule's code tags, for each
//     product its file, 已售 before the issue and the count, closed by "|多付|<excess>" when a memo
//     purchase paid more than the code's price;
//   - "人工处理": the money waits for the operator.
// A credit names its transfer in the account's 入账单号 (accounts.h) in the same rewrite of
// user.ini; a credit is written only after the mark of the transfer that 入账单号 names before it
// is removed, so a name that still has its mark always means "credited".
#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "plugin/engine/core/money.h"
#include "plugin/engine/stores/accounts.h"

namespace engine {

inline constexpr std::string_view kCreditMark = "充值";      // the amount goes to the balance
inline constexpr std::string_view kManualMark = "人工处理";  // waits for the operator

// The mark of the codes of `demand` (product number -> count, as a reply's code tags ask for
// them), each product with 已售 as it reads now; "" when no code is asked for.
std::string codes_mark(const std::map<std::string, std::int64_t>& demand);
// A codes mark closed by the excess of a memo purchase (nothing added when there is none).
std::string with_excess(std::string mark, Cents excess);

enum class Issued { all, none, part };
// Whether the codes of a codes mark were issued (已售 of each file has grown by its count); part
// for a mark that is no codes mark or is damaged.
Issued codes_issued(std::string_view mark);

// The transfer's money to the account's balance, the transfer named in 入账单号 in the same
// rewrite (the mark of the transfer named there before is removed first; when it cannot be,
// nothing is written). `level_for` as add_balance_with_level.
AccountResult<Credit> credit_transfer(
    const std::string& account, const std::string& transfer_id, Cents cents,
    const std::function<std::optional<std::string>(Cents)>& level_for);
// The level_for of a credit that leaves the level as it is.
std::optional<std::string> keep_level(Cents);

// Completes the marked transfers of yesterday's and today's transfer files: credited (入账单号
// names it) or every code issued -> the mark is removed (or becomes the note of the excess),
// except that the excess of an issued memo purchase still goes to a bound sender's balance first;
// "充值", or no code issued -> the whole amount goes to the balance (a bound sender) without a
// level change, or the transfer waits for the operator (unbound); some codes issued -> the
// operator. Sends nothing (the host may not be ready); run by the start-up before chats are
// served from files.
// LOCKS: the EngineLock, then the stores' own locks.
void repair_unfinished_transfers();

}  // namespace engine
