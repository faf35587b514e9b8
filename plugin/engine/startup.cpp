// The start-up worker: the data folder, its default files and the first load of every table.
#include "plugin/engine/startup.h"

#include <atomic>
#include <mutex>
#include <utility>
#include <vector>

#include "common/file_helpers.h"
#include "common/gbk_text.h"
#include "common/ini_file.h"
#include "platform/files.h"
#include "plugin/engine/chat/transfer_handling.h"
#include "plugin/engine/core/data_paths.h"
#include "plugin/engine/core/engine_state.h"
#include "plugin/engine/stores/accounts.h"
#include "plugin/engine/stores/agent_levels.h"
#include "plugin/engine/stores/direct_transfer.h"
#include "plugin/engine/stores/lexicons.h"
#include "plugin/engine/stores/products.h"
#include "plugin/engine/stores/settings_store.h"
#include "plugin/engine/stores/stock_deletion.h"
#include "plugin/engine/window_hooks.h"

namespace engine {
namespace {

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

constexpr std::string_view kFirstContactRepair =
    "\xAA\xF7"
    "\xAA\xF7"
    "请发送：绑定+微信号/换行/如：绑定yunduo";

constexpr std::string_view kLexiconSection = "词库";
constexpr std::string_view kFirstContactKey = "/首次";
constexpr std::string_view kBindWord = "绑定";

std::atomic<bool>& ready_flag() {
    return engine_state().ready;
}

StepHook& step_hook() {
    return engine_state().startup_hook;
}

void announce(StartupStep step) {
    std::shared_ptr<const std::function<void(StartupStep)>> hook;
    {
        std::lock_guard<std::mutex> lock(step_hook().mutex);
        hook = step_hook().hook;
    }
    if (hook && *hook) {
        (*hook)(step);
    }
}

void create_folders() {
    for (const std::string& folder : data_folders()) {
        if (!helpers::is_directory(folder)) {
            helpers::make_directory_path(folder);
        }
    }
}

// A missing or empty 代理.ini gets the six default levels.
void write_default_levels() {
    const std::string path = levels_ini();
    ini::IniLock lock(path);
    std::string text;
    if (!ini::read_text(path, text) || text.empty()) {
        ini::write_text(path, default_levels_ini());
    }
}

// Only a 词库.ini that does not exist gets the defaults; an empty one was emptied on purpose.
void write_default_lexicon() {
    const std::string path = lexicon_ini();
    ini::IniLock lock(path);
    if (!helpers::file_exists(path)) {
        ini::write_text(path, kDefaultLexicon);
    }
}

void choose_card_folder() {
    // "" selects the local key folder; a shared folder gets a final separator when it was
    // typed without one.
    set_card_folder(read_setting(setting_key::kSharedCardFolder));
}

void repair_first_contact_reply() {
    const std::string path = lexicon_ini();
    ini::IniLock lock(path);
    const std::string stored = ini::read_whole(path, kLexiconSection, kFirstContactKey);
    if (!gbk::contains(stored, kBindWord)) {
        ini::write(path, kLexiconSection, kFirstContactKey, kFirstContactRepair);
    }
}

}  // namespace

std::string_view default_lexicon_ini() {
    return kDefaultLexicon;
}

std::string_view first_contact_repair_value() {
    return kFirstContactRepair;
}

Snapshot<std::string>& ad_text() {
    return engine_state().ad_text;
}

std::string read_ad_text() {
    std::string bytes;
    if (!platform::read_file(ad_txt(), bytes)) {
        return {};
    }
    const std::size_t nul = bytes.find('\0');
    if (nul != std::string::npos) {
        bytes.resize(nul);
    }
    return bytes;
}

bool data_ready() {
    return ready_flag().load(std::memory_order_acquire);
}

void set_startup_step_hook(std::function<void(StartupStep)> hook) {
    auto shared =
        hook ? std::make_shared<const std::function<void(StartupStep)>>(std::move(hook)) : nullptr;
    std::lock_guard<std::mutex> lock(step_hook().mutex);
    step_hook().hook = std::move(shared);
}

bool initialise_data(const platform::StopToken& stop) {
    struct Step {
        StartupStep step;
        void (*run)();
    };
    static constexpr Step kSteps[] = {
        {StartupStep::folders, &create_folders},
        {StartupStep::levels_file, &write_default_levels},
        {StartupStep::lexicon_file, &write_default_lexicon},
        {StartupStep::card_folder, &choose_card_folder},
        // Before anything else writes a lexicon, and before the products and the fuzzy lexicon
        // are loaded.
        // Then a direct-transfer rule that was following its stock, by the settled numbers.
        {StartupStep::stock_deletion,
         [] {
             finish_stock_deletion();
             finish_direct_rule_move();
         }},
        {StartupStep::first_contact_reply, &repair_first_contact_reply},
        {StartupStep::ad_text, [] { ad_text().publish(read_ad_text()); }},
        {StartupStep::remark_table, &refresh_remark_table},
        {StartupStep::settings, &load_settings},
        // Transfers recorded before a power cut and not yet served (the card folder is chosen).
        {StartupStep::unfinished_transfers, &repair_unfinished_transfers},
        {StartupStep::agent_list, &build_agent_list_text},
        {StartupStep::products, &reload_products},
        {StartupStep::sensitive_words, &load_sensitive_words},
        {StartupStep::fuzzy_entries, &load_fuzzy_entries},
    };
    // Whatever changed on the disk while the plug-in was not running is seen.
    ini::begin_check();
    for (const Step& step : kSteps) {
        if (stop.stop_requested()) {
            return false;
        }
        announce(step.step);
        step.run();
    }
    if (stop.stop_requested()) {
        return false;
    }
    announce(StartupStep::ready);
    ready_flag().store(true, std::memory_order_release);
    // Last: the shop is in service whatever the notice server does. The window layer fetches
    // the notice on a thread of its own and shows its captions when it arrives.
    if (!stop.stop_requested()) {
        announce(StartupStep::remote_notice);
        fetch_remote_notice();
    }
    return true;
}

void initialise_data() {
    initialise_data(platform::StopToken(nullptr));
}

}  // namespace engine
