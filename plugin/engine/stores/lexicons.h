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

// The default 词库.ini (1,654 bytes): "[词库]" and twelve entries, CRLF between the lines and none
// after the last.
std::string_view default_lexicon_ini();

struct WordPair {
    std::string word;
    std::string text;
};
using WordTable = std::vector<WordPair>;

Snapshot<WordTable>& fuzzy_entries();
Snapshot<WordTable>& sensitive_words();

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

}  // namespace engine
