#include "plugin/engine/stores/lexicons.h"

#include <cstdint>
#include <cstdio>

#include "common/gbk_text.h"
#include "common/ini_file.h"
#include "common/ini_helpers.h"
#include "common/numbers.h"
#include "plugin/engine/core/data_paths.h"
#include "plugin/engine/stores/accounts.h"
#include "plugin/engine/stores/stores_state.h"

namespace engine {
namespace {

constexpr std::string_view kLexiconSection = "词库";
constexpr std::string_view kSensitiveSection = "敏感词";
constexpr std::string_view kCountKey = "次数";
constexpr std::string_view kTransferTyped = "/转账=";
constexpr std::string_view kTransferKey = "/转账-";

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

// Longest counter file name kept as it is (bytes of GBK); longer ones are cut and get a hash of
// the whole command, so that every command keeps a writable counter of its own.
constexpr std::size_t kMaxNameBytes = 120;
constexpr std::size_t kCutNameBytes = 100;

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

// ---------------------------------------------------------------------------------------------
// The exact lexicon and product descriptions

std::string lookup_lexicon(std::string& command) {
    command = gbk::replace_all(command, kTransferTyped, kTransferKey);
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
    return gbk::replace_all(canonical_name(command), kTransferTyped, kTransferKey);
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
    const auto failure = [](ini::WriteError error) {
        return helpers::fail(LexiconWriteError{error == ini::WriteError::refused
                                                   ? LexiconWriteError::Code::refused
                                                   : LexiconWriteError::Code::failed,
                                               0});
    };
    if (ini::trim_blanks(stored).empty()) {
        return failure(ini::WriteError::refused);  // a key no lookup can find
    }
    const std::string path = file == LexiconFile::exact ? lexicon_ini() : fuzzy_ini();
    ini::IniLock lock(path);
    // The new entry first: a key the engine refuses never costs the replaced entry.
    if (const ini::WriteResult written = ini::write(path, kLexiconSection, stored, value);
        !written) {
        return failure(written.error());
    }
    if (!replaced_key.empty() && canonical_command(replaced_key) != canonical_command(stored)) {
        if (const ini::WriteResult removed =
                ini::delete_ini_key(path, kLexiconSection, replaced_key);
            !removed) {
            return failure(removed.error());
        }
    }
    return {};
}

}  // namespace engine
