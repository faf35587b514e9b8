// The console's data folder and the served plug-in's files it edits: Config.ini switches, the
// exact and fuzzy lexicons, and the daily log with its transfer sum.
// - All paths are GBK and use "\"; the data folder lies under a run directory given by the
//   caller (the folder of shopdesk's executable, or the one --run-dir names).
// - Every file is opened by full path at each access through the INI engine; nothing is cached
//   here.
// - Keys typed by the operator (lexicon keywords, product names, tier quantities) must be valid
//   INI keys (check_operator_key): a writing routine given another key writes nothing and says
//   why. Replies are stored encoded with the value escape codec (token "\换行\"); a lone CR or LF
//   in a reply counts as a line break.
// - Section listings read whole sections, however long.
// No routine throws.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"

namespace console {

// Why a console routine wrote nothing (or not everything).
enum class ConsoleError {
    key_empty,       // a key that is empty once blanks and control characters around it go
    key_bracket,     // a key starting with "[" (after those): it would read as a section header
    key_equals,      // a key holding "="
    key_line_break,  // a key holding CR, LF or NUL
    key_refused,     // any other key or value the INI engine cannot store (e.g. starting with ";")
    write_failed,    // the file could not be read or rewritten
    rename_failed,   // a product file could not be moved to its new number
    remove_failed,   // a product file could not be deleted
    price_refused,   // a price that is no typed money amount above zero (common/money_input.h)
    keyword_taken,   // a lexicon keyword that holds another entry: it is not overwritten
};
using ConsoleResult = helpers::Result<void, ConsoleError>;

// What the editor windows tell the operator when a routine refused or failed (GBK): for the key
// errors, `what` names the field ("关键词", "名称"); a write failure says the file could not be
// written; price_refused says a price must be an amount above zero; keyword_taken names the
// keyword (`what`) as used by another entry.
std::string refusal_text(ConsoleError error, std::string_view what);

// Success when `key` can be written as an INI key and reads back as typed: exactly the keys the
// INI engine takes (ini::key_fault); a key starting with ";" is key_refused.
ConsoleResult check_operator_key(std::string_view key);

// The folders, each ending in "\".
struct DataFolders {
    std::string host;     // run directory + "\data\": the host program
    std::string plugin;   // host + "plugapp\": the served plug-in edition's files
    std::string data;     // host + "data\": the served plug-in's data root
    std::string product;  // data + "key\": the product files N.key
    std::string user;     // data + "user\"
    std::string config;   // data + "data\": lexicons, Config.ini, 商品列表.ini
    std::string log;      // data + "log\": the daily logs
};

// The folders under `run_directory` (with or without a final separator); creates nothing.
DataFolders data_folders(std::string_view run_directory);
// As data_folders, then creates each missing folder (plugin, data, product, user, config, log, in
// this order, parents included) and, when the exact lexicon is not there, writes the default one.
// An existing lexicon is never rewritten, also when empty. Failures leave things missing.
DataFolders prepare_data_folders(std::string_view run_directory);

// The default exact lexicon, byte for byte.
std::string default_exact_lexicon();

// Config.ini [设置]: the switches "新菜单" ("1" on, "2" off; default "1"), "开关图灵" (default
// "2") and "图灵key" (default empty). Other keys of the file are kept.
inline constexpr std::string_view kNewMenuKey = "新菜单";
inline constexpr std::string_view kTuringSwitchKey = "开关图灵";
inline constexpr std::string_view kTuringKeyKey = "图灵key";
std::string read_console_setting(const DataFolders& folders, std::string_view key,
                                 std::string_view default_value);
ConsoleResult write_console_setting(const DataFolders& folders, std::string_view key,
                                    std::string_view value);

std::string exact_lexicon_path(const DataFolders& folders);
std::string fuzzy_lexicon_path(const DataFolders& folders);

// Stores the reply under the keyword in the exact lexicon and, when fuzzy, in the fuzzy one;
// otherwise removes the keyword from the fuzzy lexicon. The keyword is written as typed. A key
// that check_operator_key refuses writes nothing.
ConsoleResult write_lexicon_entry(const DataFolders& folders, std::string_view keyword,
                                  std::string_view reply, bool fuzzy);
// Removes the keyword from the fuzzy lexicon, then from the exact one (a keyword neither holds
// changes nothing).
ConsoleResult delete_lexicon_entry(const DataFolders& folders, std::string_view keyword);
// Whether the fuzzy lexicon holds the keyword with a value that is not empty (false for "").
bool is_fuzzy_keyword(const DataFolders& folders, std::string_view keyword);
// The reply of a keyword as the exact lexicon holds it, decoded ("" when missing).
std::string read_lexicon_reply(const DataFolders& folders, std::string_view keyword);
// The keywords of the exact lexicon in file order (the keyword list's rows 1..n).
std::vector<std::string> lexicon_keywords(const DataFolders& folders);

// The keys of a section in file order, the whole section (each key as the section reader gives
// the line: the text before its first "="). Empty when the file or section is missing.
std::vector<std::string> list_section_keys(const std::string& path, std::string_view section);

// The daily log of a day: log folder + "yyyy-MM-dd" + ".ini" (date: a date value of
// common/date_time.h).
std::string daily_log_path(const DataFolders& folders, double date);
struct LogRow {
    std::string time;     // the key
    std::string content;  // its value
};
// The entries of a section ("卡密", "好友" or "转账") of the day's log, in file order.
std::vector<LogRow> read_log_section(const DataFolders& folders, std::string_view section,
                                     double date);
// The sum of the transfer amounts of the rows (each content without its marks "√" and "×",
// read as its leading decimal number, 0 when none), exact to the cent and rounded half away
// from zero, in the shortest form + "元": "15.5元", "12345.67元", "0元".
std::string transfer_sum_caption(const std::vector<LogRow>& rows);

}  // namespace console
