// User accounts and chat identity.
// remark_table: chat id -> account (the remark name the robot gives the contact), rebuilt whole
//   from the host's contact list and grown by one entry at each binding; an atomic snapshot.
//   A binding appends to a table its snapshots share (no copy), so it costs the same with any
//   number of contacts; a snapshot sees only the entries it was published with.
// user.ini (data folder "user\"): one section per account with 昵称 微信号 代理 余额 消费 备注; a
//   user exists when 昵称 is not empty. Every access builds the path and goes to the file.
// Names compare the way INI section names match (canonical_name): leading blanks and control
//   characters and trailing blanks dropped, ASCII letters case-folded. A name is taken when the
//   remark table or a section of user.ini has it, so two contacts never share one record (looked
//   up in the INI engine's index of user.ini, never by listing its sections).
// Money is in cents (money.h). Balance changes read, change and write under the user.ini lock,
//   synced to disk, and report a failed write so that the caller does not go on.
// Every fallible function returns AccountResult: the value (or nothing) on success, otherwise an
//   AccountError saying why; callers turn an error into the reply they send (bind_refusal_reply
//   for a binding).
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "plugin/engine/core/money.h"

namespace engine {

// Why an accounts operation failed.
struct AccountError {
    enum class Code {
        name_too_long,  // bind_account: a name of 15 bytes or more
        name_invalid,   // bind_account: an empty name, "." or "..", or a forbidden character
        name_taken,     // bind_account: the name is bound or has a record already
        invalid,        // an empty account, one holding brackets, or a field that cannot be stored
        out_of_range,   // an amount or a result outside the range of money
        insufficient,   // charge_balance: the balance does not cover the cost
        write_failed,   // user.ini could not be written (it is unchanged)
    };
    Code code = Code::write_failed;
    // name_taken: the number of entries of the remark table that refused the name;
    // insufficient: the balance found, in cents.
    std::int64_t detail = 0;
};
template <typename T>
using AccountResult = helpers::Result<T, AccountError>;

struct RemarkEntry {
    std::string chat_id;
    std::string account;
};
using RemarkTable = std::vector<RemarkEntry>;

std::shared_ptr<const RemarkTable> remark_table();
// Rebuilds the table from the host's contact list: five CRLF lines a contact, the chat id on its
// third line and the remark on its fourth; a remark of exactly "（空）" (no remark) is skipped;
// lines that do not complete a contact are ignored. Bindings made while the host was asked are
// kept (over the remark the list shows); when another rebuild was published meanwhile, it stands.
// LOCKS: the remark table's writer mutex before and after the host's get_all_members, not across
// it: the host may stall or call back into a binding.
void refresh_remark_table();
// The account of the first entry whose chat id equals `chat_id` exactly; "" for an unbound one.
std::string lookup_account(std::string_view chat_id);

std::string canonical_name(std::string_view name);
bool account_name_taken(std::string_view name);

// Binds `name` to the contact: success when the host's remark is changed and the table grows,
// otherwise the refusal, tested in this order: name_too_long (15 bytes or more); name_invalid (an
// empty name or one holding [ ] = \ / : * ? " < > |, a control character, or being "." or "..");
// name_taken (detail: the number of entries of the table).
// LOCKS: the remark table's writer mutex for the test and the append; the host's change_name is
// called after it is released. EXCLUDES the remark table's writer mutex.
AccountResult<void> bind_account(const std::string& chat_id, const std::string& name);
// The reply to a refused binding: kNameTooLongReply, kNameInvalidReply, or kNameTakenReply
// followed by the number of entries; "" for any other error.
std::string bind_refusal_reply(const AccountError& error);

inline constexpr const char* kNameTooLongReply = "请输入小于15个字符长度的内容";
inline constexpr const char* kNameInvalidReply =
    "对不起，绑定的名称不能为空，不能是“.”或“..”，也不能含有 [ ] = \\ / : * ? \" < > | "
    "等字符或控制字符，请再次发送绑定命令，如：\r\n绑定张三";
inline constexpr const char* kNameTakenReply =
    "对不起，您输入的内容他人已经使用，请再次发送绑定命令，如：\r\n绑定张三";

bool user_exists(std::string_view account);
// Writes the keys of a new record, in the order 昵称 微信号 代理 余额 消费 备注, but only those the
// account's section does not have yet (昵称 also when it is empty, as an empty nickname means no
// user): an existing balance, total spent, level or note is never overwritten. Brackets are
// removed from nickname, account copy and note; an empty balance is written as "0". An account
// holding "[" or "]" gets nothing. The fields go in one synced rewrite, with the bytes that
// writing them one after the other gives (a field no INI line can hold is left out, as a single
// write refuses it). invalid when the account or a field is refused (the other fields are still
// written), write_failed when the write failed.
// LOCKS: user.ini's IniLock (after any CardFolderLock; never inside a product file's IniLock).
AccountResult<void> create_user(std::string_view nickname, std::string_view account,
                                std::string_view level, std::string_view balance,
                                std::string_view total_spent, std::string_view note);

// The record of a new customer, made the one way every event makes it: when the account has no
// user yet, create_user with level "1", the opening balance of the settings, "0" spent and the
// note "无". An existing record is left as it is. create_user's error when a record was due and
// it refused or failed.
AccountResult<void> ensure_user_record(std::string_view nickname, std::string_view account);

std::string read_user_value(std::string_view account, std::string_view key,
                            std::string_view default_value = {});
// One key of the account's section, synced. write_failed when a name or the value cannot be
// stored (a line break) or the write failed.
AccountResult<void> write_user_value(std::string_view account, std::string_view key,
                                     std::string_view value);

// The records of user.ini for the settings window's users page, in one look at the file under
// its lock: every section with a non-empty name, in file order, by the name as spelled in the
// file (trimmed); a later section of a name, which no read reaches, is left out. Each field is
// the key's value as a read gives it, nullopt when the key is missing.
struct UserRecordFields {
    std::string section;
    std::optional<std::string> nickname, account, level, balance, spent, note;  // 昵称 .. 备注
};
// LOCKS: user.ini's IniLock.
std::vector<UserRecordFields> list_user_records();
// Writes `value` under `key` in the section of each account that exists, all in one synced
// rewrite of user.ini; a section that is gone is not made again (no half record appears).
// written[i] tells whether accounts[i] was written. invalid (nothing written) when the key or
// the value cannot be stored (a line break, NUL), write_failed when the rewrite failed (the file
// is unchanged).
// LOCKS: user.ini's IniLock (after any CardFolderLock; never inside a product file's IniLock).
AccountResult<std::vector<bool>> write_existing_users_value(std::span<const std::string> accounts,
                                                            std::string_view key,
                                                            std::string_view value);
// Removes the account's section from user.ini (synced); a missing section is no error. The
// purchase log and the use counters stay. write_failed when user.ini could not be rewritten.
// LOCKS: user.ini's IniLock.
AccountResult<void> delete_user_record(std::string_view account);

// The users page's edits of the records it lists (by section name, as list_user_records gives
// them): a field written to every record in one rewrite (write_existing_users_value), or the
// records removed one after the other, each in its own synced rewrite (a cut leaves each record
// whole or gone). The balance is a typed amount (money_input; 0 allowed) stored as typed: any
// other text is invalid and nothing is written.
// LOCKS: the EngineLock, then user.ini's IniLock. EXCLUDES every IniLock and the CardFolderLock.
enum class UserField {
    level,    // 代理: a level number
    balance,  // 余额
    note,     // 备注
};
AccountResult<std::vector<bool>> edit_user_records(std::span<const std::string> accounts,
                                                   UserField field, std::string_view value);
// write_failed when a record could not be removed (the others are removed all the same).
AccountResult<void> delete_user_records(std::span<const std::string> accounts);

// "余额" of the account in cents (missing or not a number: 0).
Cents read_balance(std::string_view account);
// Adds `delta` to the money value stored under `key` (missing: 0) under the user.ini lock and
// writes the result, synced. The new value; invalid for an empty account, out_of_range when the
// amount or the result leaves the range of money, write_failed when the write failed (in every
// case the file is unchanged).
// LOCKS: user.ini's IniLock, from the read to the write (after any CardFolderLock; never
// inside a product file's IniLock).
AccountResult<Cents> add_user_money(std::string_view account, std::string_view key, Cents delta);
// add_user_money on "余额". Neither checks that the account has a record.
AccountResult<Cents> add_balance(std::string_view account, Cents amount);
AccountResult<Cents> subtract_balance(std::string_view account, Cents amount);
// add_balance that also stores a level in the same synced rewrite of user.ini: under the lock,
// after the new balance is known, `level_for(new_balance)` gives the level to store in 代理 (or
// nothing to leave it). A non-empty `transfer` (a transfer's section name, records.h) is stored
// in kCreditedTransferKey in the same rewrite, so that the credit of that transfer can be told
// from its absence after a power cut. The new balance and whether the level was written;
// add_balance's errors (then nothing is written).
inline constexpr const char* kCreditedTransferKey = "入账单号";
struct Credit {
    Cents balance = 0;
    bool level_written = false;
};
// LOCKS: user.ini's IniLock; `level_for` runs under it and must take no lock ordered before it.
AccountResult<Credit> add_balance_with_level(
    std::string_view account, Cents amount,
    const std::function<std::optional<std::string>(Cents new_balance)>& level_for,
    std::string_view transfer = {});

// Takes `cost` from the balance only when the balance covers it (a balance equal to the cost is
// enough), deciding and writing under one lock so that two charges cannot both pass the test.
// The balance after the charge; insufficient (detail: the balance found) when it does not cover
// the cost; invalid for a negative cost (it would credit the balance), a cost out of range or an
// empty account; write_failed when the write failed.
// LOCKS: user.ini's IniLock (after any CardFolderLock; never inside a product file's IniLock).
AccountResult<Cents> charge_balance(std::string_view account, Cents cost);

}  // namespace engine
