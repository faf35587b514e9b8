// Agent levels over 代理.ini: lookups, the level a recharge reaches, buying a level and the level
// list text.
#include "plugin/engine/stores/agent_levels.h"

#include <optional>
#include <vector>

#include "common/gbk_text.h"
#include "common/ini_file.h"
#include "common/ini_helpers.h"
#include "common/numbers.h"
#include "plugin/engine/core/data_paths.h"
#include "plugin/engine/core/snapshot.h"
#include "plugin/engine/stores/accounts.h"
#include "plugin/engine/stores/stores_state.h"

namespace engine {
namespace {

constexpr std::string_view kDefaultLevels =
    "[1]\r\n等级=vip1\r\n折扣=10\r\n额度=0\r\n"
    "[2]\r\n等级=vip2\r\n折扣=10\r\n额度=100\r\n"
    "[3]\r\n等级=vip3\r\n折扣=10\r\n额度=500\r\n"
    "[4]\r\n等级=vip4\r\n折扣=10\r\n额度=1000\r\n"
    "[5]\r\n等级=vip5\r\n折扣=10\r\n额度=2000\r\n"
    "[6]\r\n等级=vip6\r\n折扣=10\r\n额度=5000\r\n";

constexpr std::string_view kProductsKey = "商品";
constexpr std::string_view kStoredLineBreak = "\\换行\\";

Snapshot<std::string>& list_text() {
    return stores_state().level_list_text;
}

}  // namespace

std::string_view default_levels_ini() {
    return kDefaultLevels;
}

std::string read_level_value(std::string_view level, std::string_view key,
                             std::string_view default_value) {
    std::string value = ini::read(levels_ini(), level, key, default_value);
    if (key == kProductsKey) {
        value = gbk::replace_all(value, kStoredLineBreak, "\r\n");
    }
    return value;
}

ini::WriteResult write_level_value(std::string_view level, std::string_view key,
                                   std::string_view value) {
    if (key == kProductsKey) {
        return ini::write(levels_ini(), level, key,
                          gbk::replace_all(value, "\r\n", kStoredLineBreak),
                          platform::Durability::synced);
    }
    return ini::write(levels_ini(), level, key, value, platform::Durability::synced);
}

int count_levels() {
    std::string text;
    if (!ini::read_text(levels_ini(), text)) {
        return 0;
    }
    // Read as a text reader does: a NUL or 0x1A byte ends the text.
    const std::size_t end = text.find_first_of(std::string_view("\0\x1A", 2));
    if (end != std::string::npos) {
        text.resize(end);
    }
    int count = 0;
    for (const std::string& line : gbk::split(text, "\n")) {
        if (!line.empty() && line.front() == '[' && gbk::contains(line, "]")) {
            ++count;
        }
    }
    return count;
}

bool level_exists(std::string_view level) {
    return !read_level_value(level, "等级").empty();
}

std::int32_t read_level_quota(std::string_view level) {
    return numbers::to_int(read_level_value(level, "额度"));
}

Cents read_level_quota_cents(std::string_view level) {
    return parse_money(read_level_value(level, "额度"));
}

std::int64_t discount_hundredths(std::string_view level) {
    // discount / 10 to two decimals is the discount to one decimal, in tenths.
    return parse_scaled(read_level_value(level, "折扣", "10"), 1);
}

double discount_factor(std::string_view level) {
    return static_cast<double>(discount_hundredths(level)) / 100.0;
}

double level_price_factor(std::string_view level) {
    return discount_factor(level);
}

std::string computed_level_price(std::string_view base_price, std::string_view level) {
    return format_money(apply_ratio(parse_money(base_price), discount_hundredths(level), 100));
}

std::string level_for_total(Cents total, std::string_view current_level) {
    const int count = count_levels();
    int reached = 0;
    for (int i = 1; i <= count; ++i) {
        if (total - read_level_quota_cents(std::to_string(i)) > 0) {
            reached = i;
        }
    }
    if (reached > 0 && reached > numbers::to_int(current_level)) {
        return std::to_string(reached);
    }
    return std::string(current_level);
}

std::string buy_level_upgrade(std::string_view account, std::string_view level) {
    if (!level_exists(level)) {
        return kLevelNotFoundReply;
    }
    // The checks and the two writes under the user.ini lock: a purchase or a recharge of the
    // same user cannot change the balance in between.
    const std::string path = user_ini();
    ini::IniLock lock(path);
    if (numbers::to_int(level) < numbers::to_int(read_user_value(account, "代理", "1"))) {
        return kLevelLowerReply;
    }
    const std::string previous_level = read_user_value(account, "代理");
    if (previous_level == level) {
        return kLevelSameReply;
    }
    const Cents quota = read_level_quota_cents(level);
    if (quota < 0) {
        return kLevelFailedReply;  // a negative price would credit the balance
    }
    if (!money_in_range(quota) || canonical_name(account).empty()) {
        return kLevelFailedReply;
    }
    if (parse_money(ini::read_whole(path, account, "余额", "0")) < quota) {
        return kLevelNoMoneyReply;
    }
    // The charge and the new level in one synced rewrite: a write that fails leaves both as they
    // were, so the balance is never charged for a level that was not stored.
    const AccountResult<Credit> charge = add_balance_with_level(
        account, -quota, [&](Cents) { return std::optional<std::string>(std::string(level)); });
    if (!charge) {
        return kLevelFailedReply;
    }
    return std::string("代理升级成功\r\n代理：") + std::string(level) + "\r\n花费：" +
           format_money(quota) + "\r\n余额：" + format_money(charge->balance);
}

void build_agent_list_text() {
    const std::string path = levels_ini();
    std::vector<std::string> sections;
    ini::list_ini_sections(path, sections);
    std::string text;
    int line = 0;
    for (const std::string& section : sections) {
        ++line;
        text += std::to_string(line);
        text += "：";
        text += ini::read(path, section, "等级", "无");
        text += "  ";
        text += ini::read(path, section, "折扣", "10");
        text += "折  ";
        text += ini::read(path, section, "额度", "0");
        text += "\r\n";
    }
    list_text().publish(std::move(text));
}

std::shared_ptr<const std::string> agent_list_text() {
    return list_text().get();
}

}  // namespace engine
