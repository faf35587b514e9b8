#include "plugin/engine/stores/lexicons.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <utility>

#include "common/file_helpers.h"
#include "common/gbk_text.h"
#include "common/ini_file.h"
#include "common/ini_helpers.h"
#include "common/numbers.h"
#include "platform/files.h"
#include "plugin/engine/core/data_paths.h"
#include "plugin/engine/core/engine_lock.h"
#include "plugin/engine/core/engine_state.h"
#include "plugin/engine/stores/accounts.h"
#include "plugin/engine/stores/mark_file.h"
#include "plugin/engine/stores/products.h"
#include "plugin/engine/stores/stores_state.h"

namespace engine {
namespace {

constexpr std::string_view kLexiconSection = "词库";
constexpr std::string_view kSensitiveSection = "敏感词";
constexpr std::string_view kCountKey = "次数";
constexpr std::string_view kNameField = "名称";

// The default lexicon. The escaped pairs are emoji placeholders of the chat client in the GBK
// user-defined area: AA F7, FD AF, FC F6, FC F8, FA C1 and AC F3.
constexpr std::string_view kDefaultLexicon =
    "[词库]\r\n"
    "/好友="
    "\xAA\xF7"
    "\xAA\xF7"
    "您好，我就是萌萌哒的/换行/"
    "\xFD\xAF"
    "发卡机器人"
    "\xFD\xAF"
    "/换行/欢迎您的光临/换行/您可以发送：菜单  查看功能"
    "\r\n"
    "/红包="
    "\xFC\xF6"
    "您好，小机器人还不会看红包里有多少钱/换行/如果您要充值，请回复“充值”"
    "\r\n"
    "/无卡="
    "\xFC\xF8"
    "\xFC\xF8"
    "当前所购买的卡密不足，请联系管理员添加卡密（并未扣款）。"
    "\r\n"
    "/无效="
    "不知道您在说些什么，不如回复：（菜单）   看看我可以为您做什么。/换行/（删除 词库→/无效 "
    "的内容本消息将不再回复）"
    "\r\n"
    "/首次="
    "\xAA\xF7"
    "\xAA\xF7"
    "请发送：绑定+1-16位字符/换行/如：绑定a12345/换行/（也可发送：绑定+您的微信号）"
    "\r\n"
    "余额="
    "当前余额：[$余额]/换行/当前消费：[$消费]/换行/当前代理：[$代理]"
    "\r\n"
    "商品="
    "当前正在销售的卡有：/换行/[$卡密列表]/换行/回复：/换行/"
    "\xFA\xC1"
    "商品的名称/换行/(查看商品介绍)/换行/"
    "\xFA\xC1"
    "购买+商品名 或 序号/换行/(购买该商品)/换行/"
    "\xFA\xC1"
    "购买+商品名 或 序号+数量+购买数量/换行/（批量购买该商品）"
    "\r\n"
    "充值="
    "\xAC\xF3"
    "\xAC\xF3"
    "\xAC\xF3"
    "充值"
    "\xAC\xF3"
    "\xAC\xF3"
    "\xAC\xF3"
    "/换行/微信充值/换行/直接转账即可充值，不收红包/换行/支付宝充值/换行/"
    "支付宝转账到：（支付宝号）/换行/转账备注：[$微信号]/换行/"
    "微信转账立即到账，支付宝存在10-30秒延迟"
    "\r\n"
    "菜单="
    "\xFA\xC1"
    "商品/换行/（查看正在销售商品）/换行/"
    "\xFA\xC1"
    "菜单/换行/（查看机器人功能）/换行/"
    "\xFA\xC1"
    "余额/换行/（查询余额）/换行/"
    "\xFA\xC1"
    "充值/换行/（充值金额）/换行/"
    "\xFA\xC1"
    "代理/换行/（购买代理享受折扣）/换行/"
    "\xFA\xC1"
    "帮助/换行/（查看机器人使用帮助）"
    "\r\n"
    "功能="
    "\xFA\xC1"
    "商品/换行/（查看正在销售商品）/换行/"
    "\xFA\xC1"
    "菜单/换行/（查看机器人功能）/换行/"
    "\xFA\xC1"
    "余额/换行/（查询余额）/换行/"
    "\xFA\xC1"
    "充值/换行/（查看如何充值）/换行/"
    "\xFA\xC1"
    "代理/换行/（购买代理享受折扣）/换行/"
    "\xFA\xC1"
    "帮助/换行/（查看机器人使用帮助）"
    "\r\n"
    "代理="
    "当前有代理：/换行/[$代理列表]/换行/您的代理：/换行/[$代理]/换行/购买代理请回复：/换行/"
    "升级+编号/换行/如：升级1"
    "\r\n"
    "帮助="
    "商品购买方法：/换行/1.发送：购买+名称/换行/（购买商品）/换行/2.转账：添加备注商品的编号/换行/"
    "（购买商品）/换行/3.若有免费领卡活动回复相应命令/换行/4.若有折扣活动回复相应命令";

// The lexicon "清空导购" leaves: the built-in commands. The bytes AA F7, FD AF, FC F6, FC F8 and
// FA C1 are characters of GBK's user-defined area that the chat client shows as emoji.
#define EMOJI_SMILE "\xAA\xF7"
#define EMOJI_ROBOT "\xFD\xAF"
#define EMOJI_HEART "\xFC\xF6"
#define EMOJI_SORRY "\xFC\xF8"
#define EMOJI_POINT "\xFA\xC1"
constexpr std::string_view kSystemOnlyLexicon =
    "[词库]\r\n"
    "/首次=" EMOJI_SMILE EMOJI_SMILE
    "您是第一次给萌萌的机器人宝宝发消息呢，如果您想了解更多内容请回复：菜单\r\n"
    "/好友=" EMOJI_SMILE EMOJI_SMILE "您好，我就是萌萌哒的/换行/" EMOJI_ROBOT
    "发卡机器人" EMOJI_ROBOT
    "/换行/欢迎您的光临/换行/您可以发送：菜单  查看功能\r\n"
    "/红包=" EMOJI_HEART
    "您好，小机器人还不会看红包里有多少钱/换行/如果您要充值，请回复“充值”\r\n"
    "/无卡=" EMOJI_SORRY EMOJI_SORRY
    "当前所购买的卡密不足，请联系管理员添加卡密（并未扣款）。\r\n"
    "/无效=不知道您在说些什么。/换行/（删除 词库→/无效 的内容将不再回复）\r\n"
    "菜单=" EMOJI_POINT "功能/换行/（查看功能）/换行/" EMOJI_POINT
    "余额/换行/（查询余额）/换行/" EMOJI_POINT "充值/换行/（充值金额）/换行/" EMOJI_POINT
    "商品/换行/（查看正在销售商品）/换行/" EMOJI_POINT
    "低价购买/换行/（低价购买例子）/换行/" EMOJI_POINT
    "免费领卡/换行/（免费领卡例子）\r\n"
    "商品=当前正在销售的卡有：/换行/[$卡密列表]/换行/回复：/换行/" EMOJI_POINT
    "商品的名称/换行/(查看商品介绍)/换行/" EMOJI_POINT
    "购买+商品名 或 序号/换行/(购买该商品)/换行/" EMOJI_POINT
    "购买+商品名 或 序号+数量+购买数量/换行/（批量购买该商品）";
#undef EMOJI_SMILE
#undef EMOJI_ROBOT
#undef EMOJI_HEART
#undef EMOJI_SORRY
#undef EMOJI_POINT

// A name as INI lookups see it: leading blanks and control characters and trailing blanks
// dropped.
std::string_view trim_name(std::string_view name) {
    std::size_t begin = 0;
    while (begin < name.size() && static_cast<unsigned char>(name[begin]) <= 0x20) {
        ++begin;
    }
    std::size_t end = name.size();
    while (end > begin && (name[end - 1] == ' ' || name[end - 1] == '\t')) {
        --end;
    }
    return name.substr(begin, end - begin);
}

// One row per key of the section in file order, valued by the key's first occurrence. Keys come
// from the engine's section reader (the text before an entry's first "="), so a value holding
// "=", "[" or "|" never makes up further keys; a key that is empty once trimmed cannot be looked
// up and would match everything, so it is skipped.
WordTable load_table(const std::string& path, std::string_view section) {
    WordTable rows;
    for (const std::string& entry : ini::read_section(path, section)) {
        std::size_t equals = gbk::find(entry, "=");
        if (equals == gbk::npos) {
            continue;
        }
        std::string word = entry.substr(0, equals);
        if (trim_name(word).empty()) {
            continue;
        }
        std::string text = ini::read(path, section, word);
        rows.push_back({std::move(word), std::move(text)});
    }
    return rows;
}

std::string hash_text(std::string_view text) {
    std::uint64_t hash = 1469598103934665603ull;  // FNV-1a, 64 bits
    for (char c : text) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 1099511628211ull;
    }
    char buffer[17];
    std::snprintf(buffer, sizeof buffer, "%016llx", static_cast<unsigned long long>(hash));
    return buffer;
}

LexiconWriteResult write_failure(ini::WriteError error) {
    return helpers::fail(LexiconWriteError{error == ini::WriteError::refused
                                               ? LexiconWriteError::Code::refused
                                               : LexiconWriteError::Code::failed,
                                           0});
}

LexiconWriteResult from_ini(const ini::WriteResult& result) {
    if (!result) {
        return write_failure(result.error());
    }
    return {};
}

// The settings window's edits are synced: a saved command outlives a power cut.
constexpr platform::Durability kEditDurability = platform::Durability::synced;

// Removes the entry read() reads for the key in one synced rewrite (nothing to write when there
// is none).
ini::WriteResult remove_entry(const std::string& path, std::string_view key,
                              std::string_view section = kLexiconSection) {
    ini::IniLock lock(path);
    std::string bytes;
    ini::TextRange line;
    if (!ini::read_text(path, bytes) || !ini::find_key_text(bytes, section, key, line)) {
        return {};
    }
    bytes.erase(line.begin, line.end - line.begin);
    return ini::write_text(path, bytes, kEditDurability);
}

// Edits the file by `edit` on a scratch copy beside it (the same text, the same INI engine), then
// rewrites the file once with the outcome: a failure on the way leaves the file as it was, and
// the chat sees the old text or the new one, never a step between. The scratch copy goes
// afterwards (a stale one is overwritten by the next edit).
// LOCKS: the file's IniLock, then the scratch copy's.
ini::WriteResult edit_in_one_rewrite(
    const std::string& path, const std::function<ini::WriteResult(const std::string&)>& edit) {
    ini::IniLock lock(path);
    std::string bytes;
    ini::read_text(path, bytes);  // a missing file is edited as an empty one
    const std::string scratch = path + ".edit";
    ini::IniLock scratch_lock(scratch);
    ini::WriteResult edited = ini::write_text(scratch, bytes);
    if (edited) {
        edited = edit(scratch);
    }
    if (edited && !ini::read_text(scratch, bytes)) {
        edited = helpers::fail(ini::WriteError::unreadable);
    }
    platform::remove_file(scratch);
    if (!edited) {
        return edited;
    }
    return ini::write_text(path, bytes, kEditDurability);
}

unsigned char folded(char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte >= 'A' && byte <= 'Z' ? static_cast<unsigned char>(byte + ('a' - 'A')) : byte;
}

// Key order with ASCII letters folded, as INI keys match.
bool key_less(std::string_view a, std::string_view b) {
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        const unsigned char x = folded(a[i]);
        const unsigned char y = folded(b[i]);
        if (x != y) {
            return x < y;
        }
    }
    return a.size() < b.size();
}

// FNV-1a over the key with ASCII letters folded.
std::uint64_t folded_hash(std::string_view key) {
    std::uint64_t hash = 14695981039346656037ULL;
    for (const char c : key) {
        hash = (hash ^ folded(c)) * 1099511628211ULL;
    }
    return hash;
}

// Keeps the first of every key (ASCII letters in either case), in file order.
void drop_repeated_keys(std::vector<LexiconCommand>& commands) {
    std::vector<std::uint32_t> order(commands.size());
    for (std::uint32_t i = 0; i < order.size(); ++i) {
        order[i] = i;
    }
    std::stable_sort(order.begin(), order.end(), [&commands](std::uint32_t a, std::uint32_t b) {
        return key_less(commands[a].key, commands[b].key);
    });
    std::vector<bool> repeated(commands.size(), false);
    for (std::size_t i = 1; i < order.size(); ++i) {
        if (!key_less(commands[order[i - 1]].key, commands[order[i]].key)) {
            repeated[order[i]] = true;  // stable: the earlier line came first
        }
    }
    std::size_t kept = 0;
    for (std::size_t i = 0; i < commands.size(); ++i) {
        if (repeated[i]) {
            continue;
        }
        if (kept != i) {
            commands[kept] = std::move(commands[i]);
        }
        ++kept;
    }
    commands.resize(kept);
}

// Every key of 词库.ini [词库] in file order, each once, with its stored (encoded) value, read
// from the whole section however large the file.
std::vector<LexiconCommand> stored_commands() {
    std::vector<LexiconCommand> commands;
    std::vector<std::string> entries = ini::read_section(lexicon_ini(), kLexiconSection);
    commands.reserve(entries.size());
    for (std::string& entry : entries) {
        const std::size_t equals = gbk::find(entry, "=");
        if (equals == gbk::npos || equals == 0) {
            continue;  // a line without "=" names no key
        }
        LexiconCommand command{entry.substr(0, equals), {}};
        entry.erase(0, equals + 1);
        if (entry.size() > ini::kMaxValueBytes) {
            entry.resize(gbk::cut_at_char_boundary(entry, ini::kMaxValueBytes).size());
        }
        command.reply = std::move(entry);
        commands.push_back(std::move(command));
    }
    // A key given twice (ASCII letters in either case) is the first one, as a read finds it.
    // Keys whose folded hashes all differ are all different: the exact check runs only when two
    // hashes meet.
    std::vector<std::uint64_t> hashes;
    hashes.reserve(commands.size());
    for (const LexiconCommand& command : commands) {
        hashes.push_back(folded_hash(command.key));
    }
    std::sort(hashes.begin(), hashes.end());
    if (std::adjacent_find(hashes.begin(), hashes.end()) != hashes.end()) {
        drop_repeated_keys(commands);
    }
    return commands;
}

// A stored reply decoded (nothing to decode in most replies).
std::string decoded_reply(std::string&& value) {
    if (value.find('\\') == std::string::npos &&
        value.find(ini::kPluginLineBreakToken) == std::string::npos) {
        return std::move(value);
    }
    return ini::escape_ini_value(value, 0, ini::kPluginLineBreakToken);
}

LexiconWriteResult replace_lexicon(std::string_view text) {
    const std::string path = lexicon_ini();
    ini::IniLock lock(path);
    return from_ini(ini::write_text(path, text, kEditDurability));
}

// Longest counter file name kept as it is (bytes of GBK); longer ones are cut and get a hash of
// the whole command, so that every command keeps a writable counter of its own.
constexpr std::size_t kMaxNameBytes = 120;
constexpr std::size_t kCutNameBytes = 100;

}  // namespace

std::string_view default_lexicon_ini() {
    return kDefaultLexicon;
}

Snapshot<WordTable>& fuzzy_entries() {
    return stores_state().fuzzy_entries;
}

Snapshot<WordTable>& sensitive_words() {
    return stores_state().sensitive_words;
}

bool write_default_lexicon() {
    const std::string path = lexicon_ini();
    ini::IniLock lock(path);
    return helpers::file_exists(path) || static_cast<bool>(ini::write_text(path, kDefaultLexicon));
}

// ---------------------------------------------------------------------------------------------
// Transfer rules

std::string transfer_rule_key(std::string_view amount) {
    std::string key(kTransferRulePrefix);
    key.append(amount);
    return key;
}

std::string stored_command_key(std::string_view command) {
    return gbk::replace_all(command, kTransferTypedPrefix, kTransferRulePrefix);
}

std::string listed_command(std::string_view key) {
    return gbk::replace_all(key, kTransferRulePrefix, kTransferTypedPrefix);
}

bool is_transfer_rule_key(std::string_view command) {
    return gbk::starts_with(canonical_command(command), kTransferRulePrefix);
}

// ---------------------------------------------------------------------------------------------
// The exact lexicon and product descriptions

std::string lookup_lexicon(std::string& command) {
    command = stored_command_key(command);
    std::string value = ini::read(lexicon_ini(), kLexiconSection, command);
    return ini::escape_ini_value(value, 0, ini::kPluginLineBreakToken);
}

std::string lookup_reply(std::string& command, const std::vector<ProductRecord>& products,
                         bool show_level_prices) {
    std::string reply = lookup_lexicon(command);
    if (!reply.empty()) {
        return reply;
    }
    return describe_product(command, products, show_level_prices);
}

std::string describe_product(std::string_view command, const std::vector<ProductRecord>& products,
                             bool show_level_prices) {
    if (!command.empty()) {
        for (const ProductRecord& row : products) {
            if (row.name != command) {
                continue;
            }
            std::string text = "当前库存：";
            text.append(std::to_string(std::int64_t{row.quantity} - row.sold))
                .append("\r\n==============\r\n商品介绍：\r\n")
                .append(row.head)
                .append("\r\n")
                .append(row.tail);
            if (show_level_prices) {
                text.append(
                        "\r\n=== 当前您代理等级 ===\r\n等级：[$代理]\r\n=== 各代理详细价格 ===\r\n")
                    .append(row.level_prices);
            }
            return text;
        }
    }
    std::string invalid = "/无效";
    return lookup_lexicon(invalid);
}

// ---------------------------------------------------------------------------------------------
// The fuzzy lexicon and the loaders

std::string match_fuzzy(std::string_view message) {
    std::shared_ptr<const WordTable> table = fuzzy_entries().get();
    std::string result;
    for (std::size_t i = 0; i < table->size(); ++i) {
        const WordPair& row = (*table)[i];
        if (row.word.empty() || !gbk::contains(message, row.word)) {
            continue;
        }
        result.append("(").append(row.word).append(")\r\n");
        result.append(gbk::replace_all(row.text, ini::kPluginLineBreakToken, "\r\n"));
        if (i + 1 != table->size()) {
            result.append("\r\n");
        }
    }
    return result;
}

void load_fuzzy_entries() {
    fuzzy_entries().publish(load_table(fuzzy_ini(), kLexiconSection));
}

void load_sensitive_words() {
    sensitive_words().publish(load_table(sensitive_ini(), kSensitiveSection));
}

// ---------------------------------------------------------------------------------------------
// Use counters

std::string canonical_command(std::string_view command) {
    return stored_command_key(canonical_name(command));
}

std::string counter_file_path(std::string_view command) {
    const std::string canonical = canonical_command(command);
    std::string_view rest = canonical;
    while (!rest.empty() && (rest.front() == '/' || rest.front() == '\\')) {
        rest.remove_prefix(1);  // what Windows took for separators in front of the name
    }
    std::string name = file_name_part(rest);
    if (name.size() > kMaxNameBytes) {
        name = std::string(gbk::cut_at_char_boundary(name, kCutNameBytes)) + "~" +
               hash_text(canonical);
    }
    return data_files_folder() + name + ".db";
}

int read_use_count(std::string_view command, std::string_view account) {
    return numbers::to_int(ini::read(counter_file_path(command), account, kCountKey));
}

ini::WriteResult increment_use_count(std::string_view command, std::string_view account) {
    const std::string path = counter_file_path(command);
    ini::IniLock lock(path);
    std::int64_t count = std::int64_t{numbers::to_int(ini::read_whole(path, account, kCountKey))};
    return ini::write(path, account, kCountKey, std::to_string(count + 1),
                      platform::Durability::synced);
}

// ---------------------------------------------------------------------------------------------
// Writing lexicon entries

std::string lexicon_keyword(std::string_view typed) {
    return std::string(gbk::trim_typed_blanks(typed));
}

std::string_view bare_keyword(std::string_view typed) {
    return ini::trim_blanks(gbk::trim_typed_blanks(typed));
}

std::string encode_lexicon_reply(std::string_view reply) {
    return ini::escape_ini_value(reply, 1, ini::kPluginLineBreakToken);
}

std::optional<LexiconWriteError> check_lexicon_reply(std::string_view reply) {
    const std::size_t encoded = encode_lexicon_reply(reply).size();
    if (encoded > kMaxLexiconValueBytes) {
        return LexiconWriteError{LexiconWriteError::Code::too_long, encoded};
    }
    return std::nullopt;
}

std::string lexicon_too_long_text(std::size_t encoded_bytes) {
    return "回复内容过长，未保存：保存后为" + std::to_string(encoded_bytes) + "字节，每条回复最多" +
           std::to_string(kMaxLexiconValueBytes) + "字节（换行和 [ ] = 保存后占用更多字节）。";
}

LexiconWriteResult write_lexicon_reply(LexiconFile file, std::string_view key,
                                       std::string_view reply, std::string_view replaced_key) {
    const std::string value = encode_lexicon_reply(reply);
    if (value.size() > kMaxLexiconValueBytes) {
        return helpers::fail(LexiconWriteError{LexiconWriteError::Code::too_long, value.size()});
    }
    const std::string stored = lexicon_keyword(key);
    const auto failure = [](ini::WriteError error) { return write_failure(error); };
    if (bare_keyword(stored).empty()) {
        return failure(ini::WriteError::refused);  // a key no lookup can find
    }
    const std::string path = file == LexiconFile::exact ? lexicon_ini() : fuzzy_ini();
    ini::IniLock lock(path);
    if (replaced_key.empty() || canonical_command(replaced_key) == canonical_command(stored)) {
        return from_ini(ini::write(path, kLexiconSection, stored, value, kEditDurability));
    }
    // The new entry first: a key the engine refuses never costs the replaced entry. Both edits
    // are made on a scratch copy, so that the file itself changes in one rewrite.
    return from_ini(edit_in_one_rewrite(path, [&](const std::string& scratch) {
        if (const ini::WriteResult written = ini::write(scratch, kLexiconSection, stored, value);
            !written) {
            return written;
        }
        return ini::delete_ini_key(scratch, kLexiconSection, replaced_key);
    }));
}

// ---------------------------------------------------------------------------------------------
// The settings window's edits

std::vector<LexiconCommand> list_commands() {
    const std::string path = lexicon_ini();
    ini::IniLock lock(path);
    std::string text;
    if (!ini::read_text(path, text) || text.empty()) {
        ini::write_text(path, default_lexicon_ini());
    }
    std::vector<LexiconCommand> commands = stored_commands();
    for (LexiconCommand& command : commands) {
        command.reply = decoded_reply(std::move(command.reply));
    }
    return commands;
}

bool command_key_taken(std::string_view keyword) {
    const std::string wanted = canonical_command(keyword);
    for (const LexiconCommand& command : stored_commands()) {
        if (canonical_command(command.key) == wanted) {
            return true;
        }
    }
    return false;
}

bool has_command(std::string_view key) {
    const std::string path = lexicon_ini();
    ini::IniLock lock(path);
    std::string bytes;
    ini::TextRange range;
    return ini::read_text(path, bytes) && ini::find_key_text(bytes, kLexiconSection, key, range);
}

LexiconWriteResult set_command(std::string_view key, std::string_view reply,
                               std::string_view replaced_key) {
    return write_lexicon_reply(LexiconFile::exact, key, reply, replaced_key);
}

LexiconWriteResult delete_command(std::string_view key) {
    EngineLock engine_lock;
    if (LexiconWriteResult removed = from_ini(remove_entry(lexicon_ini(), key)); !removed) {
        return removed;
    }
    // The command is gone: counts left behind by a failure here limit only a later command of
    // the key.
    empty_and_remove(counter_file_path(key));
    return {};
}

bool has_fuzzy_entry(std::string_view keyword) {
    return !ini::read(fuzzy_ini(), kLexiconSection, keyword).empty();
}

LexiconWriteResult set_fuzzy_entry(std::string_view keyword, std::string_view reply) {
    LexiconWriteResult written = write_lexicon_reply(LexiconFile::fuzzy, keyword, reply);
    if (written) {
        load_fuzzy_entries();
    }
    return written;
}

LexiconWriteResult remove_fuzzy_entry(std::string_view keyword) {
    LexiconWriteResult removed = from_ini(remove_entry(fuzzy_ini(), keyword));
    load_fuzzy_entries();
    return removed;
}

LexiconWriteResult clear_commands() {
    return replace_lexicon(kSystemOnlyLexicon);
}

LexiconWriteResult restore_default_commands() {
    return replace_lexicon(default_lexicon_ini());
}

std::vector<TagStock> listed_stocks() {
    std::vector<std::string> files = listed_stock_files();
    std::vector<TagStock> stocks;
    stocks.reserve(files.size());
    for (std::size_t i = 0; i < files.size(); ++i) {
        std::string name = read_product_field(files[i], kNameField);
        stocks.push_back({std::move(files[i]), std::move(name), std::to_string(i + 1)});
    }
    return stocks;
}

std::vector<TagStock> current_products() {
    EngineLock engine_lock;
    reload_products();
    const std::shared_ptr<const ProductTable> table = product_table().get();
    std::vector<TagStock> products;
    products.reserve(table->size());
    for (const ProductRecord& product : *table) {
        products.push_back(
            {product.file_name, read_product_field(product.file_name, kNameField), product.number});
    }
    return products;
}

std::string current_product_number(std::string_view file) {
    EngineLock engine_lock;
    reload_products();
    const std::shared_ptr<const ProductTable> table = product_table().get();
    for (const ProductRecord& product : *table) {
        if (product.file_name == file) {
            return product.number;
        }
    }
    return {};
}

}  // namespace engine
