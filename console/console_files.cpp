/*
 * Lays out the console's data folders under the run directory and keeps its settings, reply
 * lexicons and daily logs as INI files through ini::. data_folders only computes the paths.
 * prepare_data_folders also creates the missing folders and, when nothing of its name exists, a
 * default exact lexicon. Lexicon keywords pass check_operator_key before any write or delete.
 * Replies go through encode_console_value on the way in and decode_console_value on the way out.
 * Every keyword lives in the exact lexicon, and the fuzzy lexicon holds a copy only for fuzzy
 * ones.
 */
#include "console/console_files.h"

#include <cstdint>
#include <limits>

#include "common/date_time.h"
#include "common/file_helpers.h"
#include "common/gbk_text.h"
#include "common/ini_file.h"
#include "common/ini_helpers.h"
#include "console/console_text.h"
#include "platform/files.h"

namespace console {

namespace {

constexpr std::string_view kSettingsSection = "设置";
constexpr std::string_view kLexiconSection = "词库";
// The maker's web site at the end of the default "关于" reply.
constexpr std::string_view kMakerSite = "https://www.tarvi-bot.com/";

// Appends a backslash unless the text already ends in one or in "/": "C:\bot" and "C:\bot\" both
// give "C:\bot\", and an empty folder gives "\".
std::string with_separator(std::string_view folder) {
    std::string out(folder);
    if (out.empty() || (out.back() != '\\' && out.back() != '/')) {
        out += '\\';
    }
    return out;
}

}  // namespace

// A leading semicolon has no console error of its own. It falls to key_refused, which refusal_text
// words like the bracket case.
ConsoleResult check_operator_key(std::string_view key) {
    // The INI engine's own rule, so that a key accepted here is never refused at the write.
    switch (ini::key_fault(key)) {
        case ini::KeyFault::none:
            return {};
        case ini::KeyFault::line_break:
            return helpers::fail(ConsoleError::key_line_break);
        case ini::KeyFault::empty:
            return helpers::fail(ConsoleError::key_empty);
        case ini::KeyFault::bracket:
            return helpers::fail(ConsoleError::key_bracket);
        case ini::KeyFault::equals:
            return helpers::fail(ConsoleError::key_equals);
        case ini::KeyFault::semicolon:
            break;
    }
    return helpers::fail(ConsoleError::key_refused);
}

// `what` is put before the text for key faults and quoted for a taken keyword. The three file
// errors, and any value outside the switch, share the write-failure text.
std::string refusal_text(ConsoleError error, std::string_view what) {
    const std::string field(what);
    switch (error) {
        case ConsoleError::key_empty:
            return field + "不能为空。";
        case ConsoleError::key_bracket:
        case ConsoleError::key_refused:
            return field + "不能以“[”或“;”开头。";
        case ConsoleError::key_equals:
            return field + "不能包含“=”。";
        case ConsoleError::key_line_break:
            return field + "不能包含换行。";
        case ConsoleError::price_refused:
            return "价格必须是大于0的金额。";
        case ConsoleError::keyword_taken:
            return "“" + field + "”已被其他商品或回复使用。";
        case ConsoleError::write_failed:
        case ConsoleError::rename_failed:
        case ConsoleError::remove_failed:
            break;
    }
    return "保存失败：文件无法写入。";
}

// Every path ends in a backslash. For run directory "C:\bot", the config folder is
// "C:\bot\data\data\data\" and the log folder is "C:\bot\data\data\log\".
DataFolders data_folders(std::string_view run_directory) {
    DataFolders folders;
    folders.host = with_separator(run_directory) + "data\\";
    folders.plugin = folders.host + "plugapp\\";
    folders.data = folders.host + "data\\";
    folders.product = folders.data + "key\\";
    folders.user = folders.data + "user\\";
    folders.config = folders.data + "data\\";
    folders.log = folders.data + "log\\";
    return folders;
}

DataFolders prepare_data_folders(std::string_view run_directory) {
    DataFolders folders = data_folders(run_directory);
    for (const std::string* folder : {&folders.plugin, &folders.data, &folders.product,
                                      &folders.user, &folders.config, &folders.log}) {
        // Only missing folders are made; existing ones and their content are left alone.
        if (!helpers::is_directory(*folder)) {
            helpers::make_directory_path(*folder);
        }
    }
    const std::string lexicon = exact_lexicon_path(folders);
    const platform::FileStamp stamp = platform::stat_file(lexicon);
    if (!stamp.exists) {
        // Created only when nothing of the name is there: never over an existing lexicon.
        platform::create_file_exclusive(lexicon, default_exact_lexicon());
    }
    return folders;
}

// The lines end with CRLF except the last, which ends the text.
std::string default_exact_lexicon() {
    std::string text = "[词库]\r\n";
    text += "新好友=请回复：菜单\r\n";
    text += "菜单=您可回复如下命令：\\换行\\【商品】\\换行\\【关于】\\换行\\【交流群】\r\n";
    text += "商品=$商品列表\\换行\\回复商品名，即可购买\r\n";
    text += "收到红包=抱歉，请点击右下角\"+\"\\换行\\选择：转账\\换行\\（发红包无法购买）\r\n";
    text += "无效关键词=$商品列表\\换行\\回复商品名 即可购买\r\n";
    text += "关于=Tarvi发卡机器人提供\\换行\\欢迎下载：";
    text += kMakerSite;
    return text;
}

// Settings are the 设置 section of Config.ini in the config folder.
std::string read_console_setting(const DataFolders& folders, std::string_view key,
                                 std::string_view default_value) {
    return ini::read(folders.config + "Config.ini", kSettingsSection, key, default_value);
}

ConsoleResult write_console_setting(const DataFolders& folders, std::string_view key,
                                    std::string_view value) {
    return from_write(ini::write(folders.config + "Config.ini", kSettingsSection, key, value));
}

std::string exact_lexicon_path(const DataFolders& folders) {
    return folders.config + "精确词库.ini";
}

std::string fuzzy_lexicon_path(const DataFolders& folders) {
    return folders.config + "模糊词库.ini";
}

// The exact lexicon always gets the reply. The fuzzy lexicon gets a copy when `fuzzy` is set and
// loses the keyword otherwise, so turning a fuzzy keyword exact needs no separate delete. A failed
// exact write returns before the fuzzy lexicon is touched.
ConsoleResult write_lexicon_entry(const DataFolders& folders, std::string_view keyword,
                                  std::string_view reply, bool fuzzy) {
    if (ConsoleResult checked = check_operator_key(keyword); !checked) {
        return checked;
    }
    const std::string encoded = encode_console_value(reply);
    if (ConsoleResult exact =
            from_write(ini::write(exact_lexicon_path(folders), kLexiconSection, keyword, encoded));
        !exact) {
        return exact;
    }
    if (fuzzy) {
        return from_write(
            ini::write(fuzzy_lexicon_path(folders), kLexiconSection, keyword, encoded));
    }
    return from_write(ini::delete_ini_key(fuzzy_lexicon_path(folders), kLexiconSection, keyword));
}

// The fuzzy entry goes first; when its delete fails, the exact entry is left as it was.
ConsoleResult delete_lexicon_entry(const DataFolders& folders, std::string_view keyword) {
    if (ConsoleResult checked = check_operator_key(keyword); !checked) {
        // No such key can be in a lexicon written here; deleting it would write a marker key.
        return checked;
    }
    if (ConsoleResult fuzzy =
            from_write(ini::delete_ini_key(fuzzy_lexicon_path(folders), kLexiconSection, keyword));
        !fuzzy) {
        return fuzzy;
    }
    return from_write(ini::delete_ini_key(exact_lexicon_path(folders), kLexiconSection, keyword));
}

// A keyword is fuzzy when the fuzzy lexicon holds a non-empty value for it; the empty keyword
// never is.
bool is_fuzzy_keyword(const DataFolders& folders, std::string_view keyword) {
    return !keyword.empty() &&
           !ini::read(fuzzy_lexicon_path(folders), kLexiconSection, keyword).empty();
}

std::string read_lexicon_reply(const DataFolders& folders, std::string_view keyword) {
    return decode_console_value(
        ini::read_whole(exact_lexicon_path(folders), kLexiconSection, keyword));
}

std::vector<std::string> lexicon_keywords(const DataFolders& folders) {
    return list_section_keys(exact_lexicon_path(folders), kLexiconSection);
}

// Each entry is cut at its first "=", so "菜单=a=b" gives "菜单"; an entry without "=" stays whole.
std::vector<std::string> list_section_keys(const std::string& path, std::string_view section) {
    std::vector<std::string> keys = ini::read_section(path, section);
    for (std::string& entry : keys) {
        const std::size_t eq = gbk::find(entry, "=");
        if (eq != gbk::npos) {
            entry.resize(eq);
        }
    }
    return keys;
}

// One file per day, named "yyyy-MM-dd.ini" in the log folder.
std::string daily_log_path(const DataFolders& folders, double date) {
    return folders.log + helpers::format_date_time(date, "yyyy-MM-dd", "") + ".ini";
}

// Each row pairs a key of the section in that day's log with its value, read once per key.
std::vector<LogRow> read_log_section(const DataFolders& folders, std::string_view section,
                                     double date) {
    const std::string path = daily_log_path(folders, date);
    std::vector<LogRow> rows;
    for (std::string& key : list_section_keys(path, section)) {
        std::string content = ini::read(path, section, key);
        rows.push_back({std::move(key), std::move(content)});
    }
    return rows;
}

// The marks √ and × are removed before parsing, so "√12.5" is parsed as "12.5".
std::string transfer_sum_caption(const std::vector<LogRow>& rows) {
    // Amounts are summed exactly in millionths of a yuan, then rounded once to cents.
    constexpr std::int64_t kLimit = std::numeric_limits<std::int64_t>::max() / 4;
    std::int64_t sum = 0;
    for (const LogRow& row : rows) {
        std::string amount = gbk::replace_all(row.content, "√", "");
        amount = gbk::replace_all(amount, "×", "");
        const std::int64_t micro = parse_decimal_micro(amount);
        sum += micro;
        // The running sum is clamped to plus or minus a quarter of the int64 maximum after each
        // row, so a run of large amounts stops at that bound.
        if (sum > kLimit) {
            sum = kLimit;
        } else if (sum < -kLimit) {
            sum = -kLimit;
        }
    }
    return format_cents(round_micro_to_cents(sum)) + "元";
}

}  // namespace console
