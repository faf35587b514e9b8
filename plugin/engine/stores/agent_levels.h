// Agent levels: 代理.ini in the data folder's "data\" folder, one section per level numbered from
// 1, with 等级 (name), 折扣 (discount in tenths, "10" = full price), 额度 (quota in yuan: the
// recharge total that reaches the level and the price of buying it) and 商品 (the level's product
// list, line breaks stored as "\换行\").
// The level count is the number of section lines of the file text: lines whose first byte is "["
// and that hold a "]" (a "[" inside a value does not start a line, so it does not count).
// Quotas are money: a total reaches a level when it exceeds the quota by at least one cent, and a
// level is bought when the balance covers the quota's money value, which is then charged.
// agent_list_text: the level list offered to chats, an atomic snapshot rebuilt on request.
#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/ini_file.h"
#include "common/result.h"
#include "plugin/engine/core/money.h"

namespace engine {

// The default 代理.ini (211 bytes): vip1..vip6, discount 10, quotas 0 100 500 1000 2000 5000.
std::string_view default_levels_ini();

// "商品" is stored with "\换行\" for each CRLF; read_level_value gives CRLF back.
std::string read_level_value(std::string_view level, std::string_view key,
                             std::string_view default_value = {});
// The INI engine's result of the write.
// LOCKS: 代理.ini's IniLock (taken after user.ini's when both are held).
ini::WriteResult write_level_value(std::string_view level, std::string_view key,
                                   std::string_view value);

int count_levels();
// True when 等级 of the level is not empty.
bool level_exists(std::string_view level);
// 额度 as a whole number (0 when not numeric).
std::int32_t read_level_quota(std::string_view level);
// 额度 as money (0 when missing or not numeric).
Cents read_level_quota_cents(std::string_view level);

// The price factor of the level in hundredths: 折扣 (default "10") / 10, rounded half away from
// zero to two decimals ("8.5" -> 85, "10" -> 100), computed exactly.
std::int64_t discount_hundredths(std::string_view level);
// The same factor as a number (0.85).
double discount_factor(std::string_view level);
double level_price_factor(std::string_view level);
// The price of a product for a level computed from its base price (money text): base x the
// level's factor, rounded half away from zero to cents, as the shortest money text ("9.5", "10",
// "0" for an empty or non-numeric base). The one rule of every computed level price.
std::string computed_level_price(std::string_view base_price, std::string_view level);

// The level a recharge total reaches: the last level i (1..count) whose quota the total exceeds
// by at least one cent; its decimal text when it is above the whole number of `current_level`,
// otherwise `current_level` unchanged (a recharge never lowers a level).
std::string level_for_total(Cents total, std::string_view current_level);

// The chat command "升级" + level: checks, then sets the level and charges its quota in one synced
// rewrite of user.ini (neither when the write fails: kLevelFailedReply); returns the reply text.
// LOCKS: user.ini's IniLock across the checks and the write, and 代理.ini's inside it (order:
// user.ini, then 代理.ini). REQUIRES: the EngineLock (the chat handler holds it).
std::string buy_level_upgrade(std::string_view account, std::string_view level);

inline constexpr const char* kLevelNotFoundReply =
    "抱歉，未找到您输入的代理编号，请查看输入是否错误";
inline constexpr const char* kLevelLowerReply = "抱歉，您当前等级已高于要升级到的等级";
inline constexpr const char* kLevelSameReply = "抱歉，您已经是该等级的代理，无需再次购买升级";
inline constexpr const char* kLevelNoMoneyReply = "抱歉，您的余额不足，无法购买该代理";
inline constexpr const char* kLevelFailedReply = "抱歉，代理升级失败，请稍后再试";

// One line per section of 代理.ini in file order: i "：" 等级 "  " 折扣 "折  " 额度 CRLF
// (defaults "无", "10", "0").
// LOCKS: 代理.ini's IniLock for each read (not one hold: a list built while the file changes may
// mix both states until the next build).
void build_agent_list_text();
std::shared_ptr<const std::string> agent_list_text();

// ---------------------------------------------------------------------------------------------
// The levels page's edits. Each takes the EngineLock, then (when product prices change) the
// CardFolderLock, then user.ini's IniLock, then 代理.ini's and the product files' IniLocks, writes
// every file whole and synced, and loads the product table and the level list again afterwards
// (also after a failure, so that the chat sells by the files as they are).

enum class LevelError {
    refused,            // a field no line of 代理.ini can hold, or a quota that is no amount
    no_level,           // modify_level: the section has no 等级 (nothing written)
    users_not_written,  // delete_level: user.ini or the mark could not be written (nothing changed)
    folder_locked,      // delete_level: the card folder's lock could not be had (nothing changed)
    write_failed,       // a file could not be written
};
template <typename T>
using LevelResult = helpers::Result<T, LevelError>;

// 等级, 折扣 and 额度 of a level, as the operator types them.
struct LevelFields {
    std::string name;
    std::string discount;
    std::string quota;
};
// A section of 代理.ini as the levels page lists it, missing keys as "无", "10" and "0".
struct LevelRow {
    std::string level;
    LevelFields fields;
};
// One row per section line of 代理.ini, in file order.
std::vector<LevelRow> list_levels();

// A new level: the section one above the largest numeric section (1 in an empty or missing
// file), its three keys in one rewrite. Its number. The quota is a typed amount (0 allowed).
LevelResult<std::string> add_level(const LevelFields& fields);
// The three keys of an existing level (one whose 等级 is not empty), in one rewrite.
LevelResult<void> modify_level(std::string_view level, const LevelFields& fields);
// Every listed product's [vip] price for the level, computed from its base price
// (computed_level_price); files that do not exist are not made. Each product file is rewritten
// whole on its own: a cut leaves each file with the old price or the new one, and the edit may be
// repeated. write_failed when a file could not be written (the others are written all the same).
LevelResult<void> set_level_prices(std::string_view level);
// The six default levels in place of 代理.ini.
LevelResult<void> restore_default_levels();
// A missing or empty 代理.ini gets the six default levels (the start-up's and the window's check).
// LOCKS: 代理.ini's IniLock.
void ensure_default_levels();

// Deletes a level. For level N among 1 .. count (count_levels), everything that points at a level
// above it moves down by one: users' 代理 (those at N go to "1"), the levels' 等级 / 折扣 / 额度
// (the section of the last level goes; 商品 is rebuilt by the product reload) and each listed
// product's [vip] prices (level k takes the price of k + 1; a level above without a price leaves
// none; the last level's key goes). Any other section name only loses its section, and its users
// go to "1". The edit spans several files and keeps no journal. They are rewritten, each whole
// and synced, in this order:
//   1. the mark data\代理删除.ini: the level, its number, the level count, the card folder and a
//      print of what the deletion changes in user.ini, in 代理.ini and in each product file;
//   2. user.ini (a failure here, or of the mark: nothing is changed, users_not_written);
//   3. 代理.ini;  4. each product file whose prices move;  5. the mark emptied, then removed.
// finish_level_deletion completes a marked deletion: a file whose part still gives its print was
// not rewritten yet and is rewritten now (renumbering twice would move it again); the start-up
// runs it before the levels and the products are loaded. A deletion left unfinished is finished
// before another one starts.
// LOCKS: the EngineLock, then the CardFolderLock, user.ini's IniLock, 代理.ini's IniLock and the
// product files' IniLocks. EXCLUDES every IniLock and the CardFolderLock.
LevelResult<void> delete_level(std::string_view level);
// Completes a marked deletion (nothing to do without a mark). write_failed when a write failed
// (the mark then stays). Loads no table. LOCKS: as delete_level.
LevelResult<void> finish_level_deletion();
// True while a deletion's mark stands (one look at the file).
bool level_deletion_unfinished();
// True when no deletion's mark stands, so that users' 代理, 代理.ini's rows and the products'
// [vip] prices agree: a deletion left unfinished (a write failed part-way) is finished first and
// the tables are loaded again. Every charge that reads a level's row or price asks it before the
// read and refuses the charge when it is false (a user's new number against old rows would give
// a neighbouring level's price). One look at the file when no mark stands.
// LOCKS: as delete_level, when a mark stands (the caller may hold the EngineLock). EXCLUDES every
// IniLock and the CardFolderLock.
bool level_numbers_settled();
// data folder + "data\代理删除.ini".
std::string level_deletion_mark_path();

}  // namespace engine
