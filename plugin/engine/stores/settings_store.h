// The settings store: Config.ini in the data folder, section "设置", and the settings the chat
// engine tests, held in memory as one immutable Settings snapshot.
// read_setting / write_setting: one key of section "设置"; the path is built at each call and
//   nothing is cached (missing file, section or key: the default; a present empty value: "").
// load_settings: reads every key that has a field of Settings, publishes the new Settings in one
//   atomic step and, when a page filler is installed, hands it the values and the text of
//   广告.txt. It never writes Config.ini.
// Before the first load the snapshot holds empty texts, flags off and a threshold of 0.
// Booleans are stored as "真" / "假". "On unless 假": every text but exactly "假" turns the flag on
// (the empty text included). "On only if 真": only exactly "真" turns it on.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "common/ini_file.h"
#include "common/result.h"
#include "plugin/engine/core/snapshot.h"

namespace engine {

// Keys of Config.ini section "设置".
namespace setting_key {
inline constexpr const char* kPassword = "密码";
inline constexpr const char* kOpeningBalance = "金额";
inline constexpr const char* kLowStock = "卡密不足";
inline constexpr const char* kPurchaseKeyword = "购买关键词";
inline constexpr const char* kQuantityKeyword = "数量关键词";
inline constexpr const char* kAutoAcceptFriends = "好友";
inline constexpr const char* kUnboundHint = "提示无法购买";
inline constexpr const char* kFriendGreeting = "消息";
inline constexpr const char* kSplitCards = "分条发卡";
inline constexpr const char* kTransferNotice = "转账通知";
inline constexpr const char* kSensitiveWords = "启用敏感词";
inline constexpr const char* kShowLevelPrices = "商品显示代理";
inline constexpr const char* kAutoUpgrade = "代理自动升级";
inline constexpr const char* kShowStock = "显示库存";
inline constexpr const char* kSharedCardFolder = "共享卡密";
inline constexpr const char* kProductList = "商品列表";
inline constexpr const char* kFirstUse = "首次使用";
}  // namespace setting_key

inline constexpr const char* kTrueText = "真";
inline constexpr const char* kFalseText = "假";

struct Settings {
    std::string admin_password;            // "密码", default "581739"
    std::string opening_balance;           // "金额", default "0": balance text of a new user
    std::int32_t low_stock_threshold = 0;  // "卡密不足", default "10", whole number
    std::string purchase_keyword;          // "购买关键词", default "购买"
    std::string quantity_keyword;          // "数量关键词", default "数量"
    bool auto_accept_friends = false;      // "好友", on unless 假
    // "提示无法购买" (default "真", on unless 假). Despite the key's wording, the binding hint is
    // appended to replies for unbound contacts only while this is off: on means no hint.
    bool suppress_binding_hint = false;
    bool friend_greeting = false;    // "消息", on unless 假: the settings page's switch only
    bool split_cards = false;        // "分条发卡", on only if 真
    bool transfer_notice = false;    // "转账通知", on only if 真
    bool sensitive_words = false;    // "启用敏感词", default "真", on only if 真
    bool show_level_prices = false;  // "商品显示代理", default "真", on only if 真
    bool auto_upgrade = false;       // "代理自动升级", default "真", on only if 真
    bool show_stock = false;         // "显示库存", default "真", on only if 真
};

std::string read_setting(std::string_view key, std::string_view default_value = {});
// The INI engine's result of the write (most callers ignore it).
ini::WriteResult write_setting(std::string_view key, std::string_view value);

// The settings in use; the pointer stays valid while it is held.
std::shared_ptr<const Settings> settings();
// Changes fields of the settings in use (a settings page handler writes a key and its field
// together). One writer at a time; readers never wait.
// LOCKS: the settings' writer mutex while `change` runs; `change` must not call update_settings
// or load_settings (the mutex is not re-entrant) nor take any other lock.
void update_settings(const std::function<void(Settings&)>& change);

// LOCKS: Config.ini's IniLock for each read, then the settings' writer mutex for the publish;
// the filler runs after both are released. EXCLUDES the settings' writer mutex.
void load_settings();

// True only when the text equals a non-empty administrator password exactly.
bool admin_password_matches(std::string_view text);

// The text of 广告.txt (up to its first NUL byte; "" when the file is missing), appended to
// replies. Start-up loads it; the settings page replaces it when it writes the file.
Snapshot<std::string>& ad_text();
std::string read_ad_text();

// ---------------------------------------------------------------------------------------------
// The settings page's and window's edits: each writes its key of Config.ini [设置] (or 广告.txt)
// and, once written, sets the field of the settings in use; a refused or failed edit changes
// neither. Switches the product lists depend on load the product table again.

enum class SettingError {
    refused,       // a value the setting does not take (nothing written)
    write_failed,  // the file could not be written (a line break in a value, a failed rewrite)
    not_a_folder,  // share_card_folder: no such folder
};
using SettingResult = helpers::Result<void, SettingError>;

// The settings stored as 真 / 假.
enum class SettingSwitch {
    split_cards,          // 分条发卡
    show_stock,           // 显示库存 (the product lists show it)
    show_level_prices,    // 商品显示代理 (the product lists show them)
    unbound_hint,         // 提示无法购买
    auto_accept_friends,  // 好友
    friend_greeting,      // 消息
    sensitive_words,      // 启用敏感词
    transfer_notice,      // 转账通知
    auto_upgrade,         // 代理自动升级: on by recharge, off by purchase
};
// LOCKS: Config.ini's IniLock, the settings' writer mutex, then (a product-list switch) the
// EngineLock for the reload. EXCLUDES every IniLock and the CardFolderLock.
SettingResult set_switch(SettingSwitch which, bool on);
// The switch as `s` holds it (the field set_switch changes).
bool switch_on(const Settings& s, SettingSwitch which);
SettingResult set_purchase_keyword(std::string_view keyword);
SettingResult set_quantity_keyword(std::string_view keyword);
// A typed amount (money_input; 0 allowed) stored as typed; refused otherwise.
SettingResult set_opening_balance(std::string_view amount);
// Refused when empty: an empty password would shut the administrator out.
SettingResult set_admin_password(std::string_view password);
// Stored as typed; the threshold in use is its whole number.
SettingResult set_low_stock_threshold(std::string_view threshold);
// 广告.txt replaced whole by the text, which is then the ad text in use.
SettingResult set_ad_text(std::string_view text);
// What Config.ini holds now (defaults "0" and "581739"), for a box to show again after a refusal.
std::string stored_opening_balance();
std::string stored_admin_password();

// Whether a shared card folder is set (Config.ini 共享卡密 not empty).
bool card_folder_shared();
// Sells from another installation's card folder: the folder stored in 共享卡密, made the card
// folder, and the product table loaded from it. not_a_folder (nothing written) when it is no
// folder.
// LOCKS: Config.ini's IniLock, then the EngineLock for the switch and the reload.
SettingResult share_card_folder(std::string_view folder);
// Back to the local card folder (共享卡密 emptied), and the product table loaded from it.
SettingResult stop_sharing_card_folder();

// The settings page installs a filler that shows the loaded values in its controls. It is called
// by load_settings after each load, on the loading thread: the filler itself finds out whether
// the window is open and marshals to the window's thread. An empty function removes it.
using SettingsPageFiller =
    std::function<void(const Settings& loaded, const std::string& ad_file_text)>;
// LOCKS: the filler slot's mutex (a leaf; the filler is never called under it).
void set_settings_page_filler(SettingsPageFiller filler);

}  // namespace engine
