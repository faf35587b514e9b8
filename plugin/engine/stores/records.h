// Sales and transfer records, INI files of the data folder, every write synced to the disk:
// - purchase log: user\<who>.ini, section who, key = time stamp (yyyyMMddHHmmss), value the line;
// - daily sales file: financial\<yyyyMMdd>.db, one section per product file name, a time-stamp key
//   per sale and the running totals 数量 (codes sold) and 价格 (money taken, two decimals);
// - daily transfer file: financial\<yyyyMMdd>.txt, one section per transfer id (its section name,
//   transfer_section_name) with 微信号 金额 备注 昵称 时间 (written by record_transfer in this
//   order), 已收 (mark_transfer_received) and, for a transfer whose service spans several files,
//   未完成 (written with the record, removed once the service is written; see transfer_handling.h):
//   a record without it, or with it empty, is complete; 多付 (a memo purchase that paid more than
//   the code's price: the amount beyond it, two decimals, written when the purchase is complete);
// - daily income summary: financial\<yyyyMMdd>.hj, rewritten (synced) after each sales line
//   from the day's sales file, for the administrator's 收入: "今日销售：<n>笔，合计：<total>元",
//   then one line "<name>：<count>张，<sum>元" per product in the order of its first sale (CRLF
//   between lines); n counts the sales lines, count and sum are the product's 数量 and 价格, and
//   only products of the product table are counted (as the finance page's totals do).
// Time-stamp keys are unique within their section: a second line of the same second gets the key
// stamp + "-2", a third stamp + "-3", and so on.
// A transfer id counts as served when a section of that id with a non-empty 金额 exists in the
// transfer file of ANY day, so a transfer reported again on a later day is not served twice. The
// ids are held in an index loaded once from every *.txt of the financial folder (again when the
// folder changes) and grown by record_transfer. Ids compare as their section names do (ASCII
// letters regardless of case).
// Line breaks and NUL bytes in a recorded value (a memo, a nickname) are stored as blanks, so that
// no record is refused for them. Every read-modify-write holds the file's lock.
// Every write returns RecordResult: success or a RecordError; a failed write leaves the file
// unchanged.
#pragma once
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "plugin/engine/core/money.h"
#include "plugin/engine/stores/products.h"

namespace engine {

// Why a record could not be written.
enum class RecordError {
    bad_name,      // an empty name or transfer id: there is no section to write
    out_of_range,  // add_daily_totals: a total would leave the range of money
    write_failed,  // the file could not be written
};
using RecordResult = helpers::Result<void, RecordError>;

// Keys of the records.
namespace record_key {
inline constexpr const char* kSoldQuantity = "数量";  // sales file: codes sold today
inline constexpr const char* kSoldMoney = "价格";     // sales file: money taken today
inline constexpr const char* kAccount = "微信号";     // transfer file, in write order ...
inline constexpr const char* kAmount = "金额";
inline constexpr const char* kMemo = "备注";
inline constexpr const char* kNickname = "昵称";
inline constexpr const char* kTime = "时间";
inline constexpr const char* kReceived = "已收";      // ... and the later receipt mark
inline constexpr const char* kUnfinished = "未完成";  // what a recorded transfer still owes
inline constexpr const char* kOverpaid = "多付";      // paid beyond the price of its codes
}  // namespace record_key

// financial folder + day + ".db" / ".txt" (day as yyyyMMdd).
std::string sales_file_path(std::string_view day);
std::string transfer_file_path(std::string_view day);
std::string income_file_path(std::string_view day);
// user folder + file_name_part(who) + ".ini" (data_paths.h: a device name such as "con" gets a
// '_' in front, characters a Windows file name cannot hold become '_', other names are kept as
// they are); "" for a name that is empty once stripped as section names are.
std::string purchase_log_path(std::string_view who);

// Writes the line under a fresh time-stamp key in section who of who's purchase log (bad_name for
// a name refused by purchase_log_path).
// LOCKS: the log file's IniLock from picking the key to the write (each of the writers below
// likewise takes only its own file's IniLock, so they may run under any other lock).
RecordResult log_user_purchase(std::string_view who, std::string_view line);
// Writes the line under a fresh time-stamp key in the product's section of today's sales file.
RecordResult log_sale(std::string_view file_name, std::string_view line);
// Adds to the product's running totals in today's sales file, both in one rewrite:
// 数量 += quantity, 价格 += cost (stored values read as money; missing ones count 0); nothing
// written (out_of_range) when a total would leave the range of money.
RecordResult add_daily_totals(std::string_view file_name, int quantity, Cents cost);
// log_sale and add_daily_totals in one rewrite of the sales file of the sale's day: the same
// bytes as the two calls one after the other (the totals left as they are when they would leave
// the range of money). Once the line is written, the day's income summary is rewritten from the
// sales file, still under its lock (a summary that cannot be written is not an error of the
// sale: the next sale writes it whole again).
RecordResult log_sale_with_totals(std::string_view file_name, std::string_view line, int quantity,
                                  Cents cost);

// The section name that records a transfer id, so that every id can be recorded and read back:
// the id byte for byte, except that "%" + two upper-case hex digits stands for
//   - every ']', CR, LF and NUL (single-byte characters; a ']' that is the second byte of a
//     double-byte character stays), and every '%' followed by two hex digits (either case),
//   - a first character that is a blank or a control character (0x01..0x20),
//   - a last character that is a blank (space, tab, VT, FF) or a lone GBK lead byte.
// An id without these (every id that the INI engine could record and read back as it stands,
// unless it holds "%" + two hex digits) is its own section name, so records of such ids written
// before keep counting. The empty id gives "".
std::string transfer_section_name(std::string_view transfer_id);
// The id of a section name: "%" + two hex digits (either case) back to its byte, read left to
// right; any other '%' kept. transfer_id_of_section(transfer_section_name(id)) == id for every id.
std::string transfer_id_of_section(std::string_view section);

// False when the id was recorded (with a non-empty 金额) on any day, and for an empty id.
// LOCKS: the transfer index's mutex, then transfer files' IniLocks. REQUIRES: the EngineLock,
// held from this check to record_transfer, so that one id is never served twice.
bool is_new_transfer(std::string_view transfer_id);
// Writes 微信号 金额 备注 昵称 时间 (the current time as "tt hh:mm:ss", e.g. "下午 02:05:09") under
// the id's section in today's transfer file, in one rewrite, and adds the id to the index when
// the write succeeded. bad_name for an empty id, write_failed for a failed write: the id is then
// not recorded (a caller must not serve the transfer; a later report of it is looked at again).
// LOCKS: today's transfer file's IniLock, then (after it is released) the index's mutex.
// REQUIRES: the EngineLock taken before the is_new_transfer check of the same id.
RecordResult record_transfer(std::string_view transfer_id, std::string_view account,
                             std::string_view nickname, std::string_view amount,
                             std::string_view memo);
// record_transfer with 未完成 = `unfinished` (one line; "" writes no mark) as a sixth key of the
// same rewrite; `day` receives the day of the file written (yyyyMMdd), where the mark is later
// changed or emptied.
RecordResult record_transfer(std::string_view transfer_id, std::string_view account,
                             std::string_view nickname, std::string_view amount,
                             std::string_view memo, std::string_view unfinished, std::string& day);
// 未完成 = `unfinished` under the id's section of the transfer file of `day`, synced; "" marks the
// transfer complete: the mark's line is removed (nothing is written when there is none). bad_name
// for an empty id.
RecordResult mark_transfer_unfinished(std::string_view transfer_id, std::string_view day,
                                      std::string_view unfinished);
// The transfer is complete and paid `excess` beyond its codes: its 未完成 line becomes the line
// 多付=`excess` (the note keeps the mark's place), in one synced rewrite, so that the record never
// holds the note and the mark together. Nothing is written when the section has no 未完成 line
// (the transfer was completed before). bad_name for an empty id, write_failed when `excess` is
// empty or not one line, or the write failed.
RecordResult complete_overpaid_transfer(std::string_view transfer_id, std::string_view day,
                                        std::string_view excess);
// 未完成 of the id in the transfer file of `day` ("" when there is none).
std::string transfer_unfinished(std::string_view transfer_id, std::string_view day);
// A recorded transfer whose 未完成 is not empty.
struct UnfinishedTransfer {
    std::string day;
    std::string id;
    std::string account;
    std::string nickname;
    std::string amount;
    std::string memo;
    std::string unfinished;
};
// The unfinished transfers of the transfer files of `days`, day by day in the order given, each
// file in file order (the first section of a name only).
std::vector<UnfinishedTransfer> unfinished_transfers(std::span<const std::string> days);
// 已收 = "真" under the id's section in today's transfer file (a section that does not exist yet is
// created; that alone does not make the id served). bad_name for an empty id.
RecordResult mark_transfer_received(std::string_view transfer_id);

// Removes a day's sales file (financial\<day>.db) and, once it is gone, the day's income
// summary. True when no sales file of that day is left. The caller holds the EngineLock, under
// which sales are written, so no sale is recorded half-way through.
// LOCKS: the sales file's IniLock. EXCLUDES it.
bool remove_sales_day(std::string_view day);

// ---------------------------------------------------------------------------------------------
// The finance page's reads and its one edit. Files are the regular files of the financial folder
// (no sub-folder), names in ascending byte order.

// The sales files ("*.db").
std::vector<std::string> sales_file_names();
// One row per section of a sales file (the first of a name, a non-empty name): the product's
// file name, 数量 and 价格 ("0" when missing). Nothing for a name that could leave the folder.
struct SalesRow {
    std::string product_file;
    std::string quantity;
    std::string money;
};
std::vector<SalesRow> read_sales_file(std::string_view file_name);
// A day's totals ("yyyyMMdd"; "" or no file: 0) over the products of the table: the money taken
// in cents and the codes sold, each day's count cut to its whole part; clamped to the range of
// money whatever the file holds.
struct SalesTotals {
    Cents amount = 0;
    std::int64_t count = 0;
};
SalesTotals day_sales_totals(const ProductTable& products, std::string_view day);
// Removes every sales file with its day's income summary (remove_sales_day), under the EngineLock
// (sales are written under it: none is recorded half-way through). True when no sales file is
// left. LOCKS: the EngineLock, then each sales file's IniLock.
bool clear_sales_records();

// The transfer files ("*.txt"; names starting with "." left out).
std::vector<std::string> transfer_file_names();
// One row per section of a transfer file (the first of a name, a non-empty name), in file order:
// the transfer id, the recorded fields (nothing when missing) and whether it was received (已收
// is "真" in that file or in the file of the next calendar day, where a receipt made after
// midnight is recorded). Nothing for a name that could leave the folder.
struct TransferRow {
    std::string id;
    std::optional<std::string> time, nickname, account, amount, memo;
    bool received = false;
};
std::vector<TransferRow> read_transfer_file(std::string_view file_name);
// The calendar day after `day` ("yyyyMMdd"); "" when `day` is no valid date.
std::string next_calendar_day(std::string_view day);

// Drops the transfer index: the next is_new_transfer loads it again from the files.
// LOCKS: the transfer index's mutex.
void reload_transfer_index();

}  // namespace engine
