// Lexicons and use counters, all in the data folder's "data\" folder:
// - 词库.ini, section "词库": command -> reply template (escape-encoded); a transfer rule's key is
//   "/转账-" + amount with two decimals, and a command typed with "/转账=" is looked up with
//   "/转账-" in its place. Keys match as INI keys do (ASCII letters regardless of case).
// - 模糊.ini, section "词库": keyword -> reply template (encoded), loaded into fuzzy_entries().
// - 敏感词.ini, section "敏感词": word -> replacement (not encoded), loaded into sensitive_words().
// - one counter file per limited command, section = account, key "次数" = uses so far. The file
//   name comes from counter_file_path() alone: the command's canonical form (as INI keys match)
//   made into a safe file name, so "/转账-5.00" counts in "转账-5.00.db" and no command reaches a
//   file outside the folder. A count that cannot be written is reported, so that the caller
//   refuses the limited reply.
// The tables are immutable snapshots replaced whole by their loaders; empty words are never
// loaded (an empty keyword would match every message, an empty sensitive word never ends).
// Every writer of a 词库.ini or 模糊.ini entry (the command page, and through it the wizards and
// the system commands) goes through write_lexicon_reply: the key without the blanks typed around
// it, the value encoded by the escape codec, and a value whose encoded form a read could not give
// back whole (longer than the INI value limit) refused with nothing written. A stock's
// direct-transfer rule is written by direct_transfer.h under the same encoding and limit.
// The settings window's command page, wizards and template tools edit through the calls at the
// end (set, delete, fuzzy entries, clear and restore, the stocks a code tag may name): each takes
// its own locks and reloads the table it changes; no page touches these files.
#pragma once
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/ini_file.h"
#include "common/result.h"
#include "plugin/engine/core/snapshot.h"
#include "plugin/engine/stores/card_stock.h"

namespace engine {

struct WordPair {
    std::string word;
    std::string text;
};
using WordTable = std::vector<WordPair>;

Snapshot<WordTable>& fuzzy_entries();
Snapshot<WordTable>& sensitive_words();

// The default 词库.ini (1,654 bytes): "[词库]" and twelve entries, CRLF between the lines and none
// after the last.
std::string_view default_lexicon_ini();
// Writes default_lexicon_ini() when 词库.ini does not exist (an empty one was emptied on purpose
// and stays). False when it had to be written and could not be.
// LOCKS: 词库.ini's IniLock from the look to the write.
bool write_default_lexicon();

// Transfer rules. A rule is stored under "/转账-" + amount; a command typed or listed with
// "/转账=" means the same key. No other file spells either prefix.
inline constexpr std::string_view kTransferRulePrefix = "/转账-";
inline constexpr std::string_view kTransferTypedPrefix = "/转账=";
// The key of the transfer rule for `amount`, as given: "/转账-" + amount. A rule that transfers
// of a price find is keyed by the price with two decimals (money.h normalise_amount).
std::string transfer_rule_key(std::string_view amount);
// The command with every "/转账=" as "/转账-": the key a lookup reads.
std::string stored_command_key(std::string_view command);
// The key with every "/转账-" as "/转账=": the command as the command page lists it.
std::string listed_command(std::string_view key);
// True when the command, as lexicon keys match, is a transfer rule's key.
bool is_transfer_rule_key(std::string_view command);

// Every "/转账=" in the command becomes "/转账-" (the caller's text is changed); then the
// decoded value of 词库.ini [词库] command, "" when there is none.
std::string lookup_lexicon(std::string& command);
// lookup_lexicon, or when that is empty the product description of the command.
std::string lookup_reply(std::string& command, const std::vector<ProductRecord>& products,
                         bool show_level_prices);
// The stock and notes of the first product whose 名称 equals the command byte for byte (an empty
// command names no product), with the level price lines when show_level_prices; otherwise the
// "/无效" reply.
std::string describe_product(std::string_view command, const std::vector<ProductRecord>& products,
                             bool show_level_prices);

// "(" word ")\r\n" + text ("/换行/" as "\r\n") for every row whose word occurs in the message
// (case-sensitive), blocks separated by "\r\n" except after the table's last row.
std::string match_fuzzy(std::string_view message);

// Rebuild the tables from 模糊.ini [词库] and 敏感词.ini [敏感词]: one row per key in file order
// with the value of its first occurrence; keys that are empty after dropping blanks are skipped.
// LOCKS: each file's IniLock for its read; a table is published whole (no writer lock).
void load_fuzzy_entries();
void load_sensitive_words();

// The command as lexicon keys match it: leading blanks and control characters and trailing blanks
// dropped, ASCII letters folded to lower case, "/转账=" as "/转账-".
std::string canonical_command(std::string_view command);
// data folder + "data\" + safe name + ".db": the canonical command without leading '/' and '\',
// mapped by file_name_part (data_paths.h: every character a Windows file name cannot hold as '_',
// a device name (con, nul, com1 ...) prefixed by '_', "_" for nothing left), and a long name
// shortened with a hash of the whole.
std::string counter_file_path(std::string_view command);
// The stored count (0 when none or not numeric).
// LOCKS: the counter file's IniLock for the read. REQUIRES: the EngineLock held from this read
// to increment_use_count when the count decides a limited reply.
int read_use_count(std::string_view command, std::string_view account);
// Adds 1 to the count (read and write under the file's lock). The INI engine's result of the
// write: when it failed (an account that cannot be a section name is refused) the caller must
// refuse the limited reply.
// LOCKS: the counter file's IniLock from the read to the write.
ini::WriteResult increment_use_count(std::string_view command, std::string_view account);

// ---------------------------------------------------------------------------------------------
// Writing lexicon entries

enum class LexiconFile { exact, fuzzy };  // 词库.ini and 模糊.ini, both in section "词库"

// The longest stored value a read gives back whole (the INI engine's value limit).
inline constexpr std::size_t kMaxLexiconValueBytes = ini::kMaxValueBytes;

struct LexiconWriteError {
    enum class Code {
        too_long,  // the encoded reply is longer than kMaxLexiconValueBytes
        refused,   // a key the INI engine cannot hold
        failed,    // the file could not be read or rewritten
    };
    Code code = Code::failed;
    std::size_t encoded_bytes = 0;  // too_long: the length of the encoded reply
};
using LexiconWriteResult = helpers::Result<void, LexiconWriteError>;

// The keyword as it is stored and listed: without the ASCII blanks, tabs and full-width blanks
// typed around it (gbk::trim_typed_blanks).
std::string lexicon_keyword(std::string_view typed);
// The keyword as lookups see it: without those blanks and without the blanks the INI engine drops
// around names (empty: no lookup can find it).
std::string_view bare_keyword(std::string_view typed);
// The reply as the lexicons store it: escape codec, encode mode, "/换行/" for CRLF.
std::string encode_lexicon_reply(std::string_view reply);
// The refusal of a reply that cannot be stored whole (too_long), or nothing when it can.
std::optional<LexiconWriteError> check_lexicon_reply(std::string_view reply);
// The operator's message for a reply refused as too long, naming the limit.
std::string lexicon_too_long_text(std::size_t encoded_bytes);

// Stores `reply` (encoded) under lexicon_keyword(key) in the file's section "词库". With
// `replaced_key` (a key of the same file, as stored), that entry is removed after the write in
// the same hold of the file's lock, unless it is the entry being written (the same key as
// lookups match keys), which is then changed in place. A refused reply or key writes and
// removes nothing.
// LOCKS: the file's IniLock from the first read to the last write.
LexiconWriteResult write_lexicon_reply(LexiconFile file, std::string_view key,
                                       std::string_view reply, std::string_view replaced_key = {});

// ---------------------------------------------------------------------------------------------
// The settings window's edits

// One command of 词库.ini [词库]: its key as stored and its reply decoded (cut at the value limit).
struct LexiconCommand {
    std::string key;
    std::string reply;
};
// Every command of 词库.ini in file order, each key once (its first entry, as a read finds it;
// ASCII letters in either case are one key), however large the file. A missing or empty 词库.ini
// gets the default lexicon first.
// LOCKS: 词库.ini's IniLock from the look at the file to the default's write, then for the read.
std::vector<LexiconCommand> list_commands();
// True when a stored command is the same key as `keyword` as lookups match keys
// (canonical_command), every key of 词库.ini seen.
bool command_key_taken(std::string_view keyword);
// True when 词库.ini holds an entry under `key` (as stored), an empty reply included.
// LOCKS: 词库.ini's IniLock for the read.
bool has_command(std::string_view key);

// write_lexicon_reply into 词库.ini: the command `key` answers `reply`, replacing `replaced_key`.
LexiconWriteResult set_command(std::string_view key, std::string_view reply,
                               std::string_view replaced_key = {});
// Removes the command `key` (as stored) and its use counts: the entry first (one synced rewrite),
// then the counter file (emptied, synced, then removed). A failed removal of the entry keeps
// the counts, so that a limited command never serves anew; counts left behind by a failure after
// the entry went only limit a command made later under the key. The error when the entry could
// not be removed (refused: a key the INI engine cannot hold).
// LOCKS: the EngineLock (use counts are read and written under it), then 词库.ini's IniLock, then
// the counter file's.
LexiconWriteResult delete_command(std::string_view key);

// The fuzzy entries (模糊.ini [词库]); each write reloads fuzzy_entries().
// True when the keyword has a fuzzy entry with a reply.
bool has_fuzzy_entry(std::string_view keyword);
// write_lexicon_reply into 模糊.ini, then the table reloaded.
LexiconWriteResult set_fuzzy_entry(std::string_view keyword, std::string_view reply);
// Removes the keyword's fuzzy entry (nothing to do when it has none), then the table reloaded.
LexiconWriteResult remove_fuzzy_entry(std::string_view keyword);

// 词库.ini replaced whole, in one atomic rewrite (the chat never finds it missing or half
// written): clear_commands keeps the built-in commands only, restore_default_commands writes
// default_lexicon_ini(). The use counters stay.
// LOCKS: 词库.ini's IniLock.
LexiconWriteResult clear_commands();
LexiconWriteResult restore_default_commands();

// A stock a code tag may name: its file, its 名称 and its product number.
struct TagStock {
    std::string file;
    std::string name;
    std::string number;
};
// Every stock listed in key.ini [列表], in file order, numbered by its place.
// LOCKS: key.ini's IniLock, then each product file's, one at a time.
std::vector<TagStock> listed_stocks();
// The products as the chat numbers them now (the product table reloaded first).
// LOCKS: the EngineLock across the reload and the read.
std::vector<TagStock> current_products();
// The product number of a stock file now (the product table reloaded first); "" when it is no
// longer a product.
// LOCKS: the EngineLock across the reload and the read.
std::string current_product_number(std::string_view file);

}  // namespace engine
