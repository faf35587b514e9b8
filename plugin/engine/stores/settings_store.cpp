// The settings store over Config.ini and the Settings snapshot that the chat engine reads.
#include "plugin/engine/stores/settings_store.h"

#include <mutex>
#include <utility>

#include "common/file_helpers.h"
#include "common/ini_file.h"
#include "common/money_input.h"
#include "common/numbers.h"
#include "platform/files.h"
#include "plugin/engine/core/data_paths.h"
#include "plugin/engine/core/engine_lock.h"
#include "plugin/engine/core/engine_state.h"
#include "plugin/engine/core/snapshot.h"
#include "plugin/engine/stores/products.h"
#include "plugin/engine/stores/stores_state.h"

namespace engine {
namespace {

// Config.ini's section for every key read_setting and write_setting handle.
constexpr const char* kSection = "设置";

// The shared snapshot that settings(), update_settings and load_settings all go through.
Snapshot<Settings>& current_settings() {
    return stores_state().settings;
}

FillerSlot& filler_slot() {
    return stores_state().settings_page_filler;
}

// Only the exact text kFalseText turns the flag off: "" or any other text gives true.
bool on_unless_false(std::string_view key, std::string_view default_value) {
    return read_setting(key, default_value) != kFalseText;
}

// Only the exact text kTrueText turns the flag on: "" or any other text gives false.
bool on_only_if_true(std::string_view key, std::string_view default_value) {
    return read_setting(key, default_value) == kTrueText;
}

// A switch's key, its field and whether the product lists show it.
struct SwitchSetting {
    const char* key;
    // The member that set_switch assigns and switch_on reads for this switch.
    bool Settings::*field;
    // When true, set_switch loads the product table again after a successful save.
    bool reloads_products;
};

SwitchSetting switch_setting(SettingSwitch which) {
    using namespace setting_key;
    // auto_upgrade breaks out to the return below, which also answers any value outside the listed
    // cases.
    switch (which) {
        case SettingSwitch::split_cards:
            return {kSplitCards, &Settings::split_cards, false};
        case SettingSwitch::show_stock:
            return {kShowStock, &Settings::show_stock, true};
        case SettingSwitch::show_level_prices:
            return {kShowLevelPrices, &Settings::show_level_prices, true};
        case SettingSwitch::unbound_hint:
            // The unbound_hint switch drives suppress_binding_hint, so switching it on stores 真
            // and hides the hint.
            return {kUnboundHint, &Settings::suppress_binding_hint, false};
        case SettingSwitch::auto_accept_friends:
            return {kAutoAcceptFriends, &Settings::auto_accept_friends, false};
        case SettingSwitch::friend_greeting:
            return {kFriendGreeting, &Settings::friend_greeting, false};
        case SettingSwitch::sensitive_words:
            return {kSensitiveWords, &Settings::sensitive_words, false};
        case SettingSwitch::transfer_notice:
            return {kTransferNotice, &Settings::transfer_notice, false};
        case SettingSwitch::auto_upgrade:
            break;
    }
    return {kAutoUpgrade, &Settings::auto_upgrade, false};
}

// Writes the key and, once written, changes the settings in use.
SettingResult save(std::string_view key, std::string_view value,
                   const std::function<void(Settings&)>& change) {
    // The key is written first; a failed write returns before the settings in use change.
    if (!write_setting(key, value)) {
        return helpers::fail(SettingError::write_failed);
    }
    // update_settings takes the writer mutex, so save must not be called while it is held.
    update_settings(change);
    return {};
}

void reload_products_locked() {
    // The reload runs under the EngineLock, taken only after save has released the writer mutex.
    EngineLock engine_lock;
    reload_products();
}

// The card folder in use becomes `folder` ("" the local one) and the products are read from it.
void use_card_folder(std::string_view folder) {
    // The folder change and the product reload happen under one hold of the EngineLock.
    EngineLock engine_lock;
    set_card_folder(folder);
    reload_products();
}

}  // namespace

std::string read_setting(std::string_view key, std::string_view default_value) {
    return ini::read(config_ini(), kSection, key, default_value);
}

ini::WriteResult write_setting(std::string_view key, std::string_view value) {
    return ini::write(config_ini(), kSection, key, value);
}

std::shared_ptr<const Settings> settings() {
    return current_settings().get();
}

void update_settings(const std::function<void(Settings&)>& change) {
    current_settings().update([&](Settings& s) { change(s); });
}

void load_settings() {
    using namespace setting_key;
    // Fields start at their struct defaults and are all overwritten below; a missing 好友 key gives
    // auto_accept_friends true (default "" is not 假), while a missing 分条发卡 gives split_cards
    // false.
    Settings loaded;
    loaded.admin_password = read_setting(kPassword, "581739");
    loaded.opening_balance = read_setting(kOpeningBalance, "0");
    loaded.low_stock_threshold = numbers::to_int(read_setting(kLowStock, "10"));
    loaded.purchase_keyword = read_setting(kPurchaseKeyword, "购买");
    loaded.quantity_keyword = read_setting(kQuantityKeyword, "数量");
    loaded.auto_accept_friends = on_unless_false(kAutoAcceptFriends, "");
    loaded.suppress_binding_hint = on_unless_false(kUnboundHint, kTrueText);
    loaded.friend_greeting = on_unless_false(kFriendGreeting, "");
    loaded.split_cards = on_only_if_true(kSplitCards, "");
    loaded.transfer_notice = on_only_if_true(kTransferNotice, "");
    loaded.sensitive_words = on_only_if_true(kSensitiveWords, kTrueText);
    loaded.show_level_prices = on_only_if_true(kShowLevelPrices, kTrueText);
    loaded.auto_upgrade = on_only_if_true(kAutoUpgrade, kTrueText);
    loaded.show_stock = on_only_if_true(kShowStock, kTrueText);

    // A page handler that changes one field meanwhile is overwritten by the whole new load, as
    // the file is the source of both.
    {
        // The writer mutex keeps this publish from interleaving with an update_settings change.
        std::lock_guard<std::mutex> lock(current_settings().writer_mutex());
        current_settings().publish(loaded);
    }

    // The filler is copied out under the slot mutex and called after the mutex is released, so the
    // filler runs with neither that mutex nor the writer mutex held.
    std::shared_ptr<const SettingsPageFiller> filler;
    {
        std::lock_guard<std::mutex> lock(filler_slot().mutex);
        filler = filler_slot().filler;
    }
    // Both a null slot and an empty stored function are skipped.
    if (filler && *filler) {
        (*filler)(loaded, read_ad_text());
    }
}

Snapshot<std::string>& ad_text() {
    return stores_state().ad_text;
}

std::string read_ad_text() {
    std::string bytes;
    // An unreadable or missing file gives "".
    if (!platform::read_file(ad_txt(), bytes)) {
        return {};
    }
    // Bytes from the first NUL on are dropped, e.g. "ab\0cd" gives "ab".
    const std::size_t nul = bytes.find('\0');
    if (nul != std::string::npos) {
        bytes.resize(nul);
    }
    return bytes;
}

bool admin_password_matches(std::string_view text) {
    const auto current = settings();
    // An empty stored password matches nothing, not even empty text.
    return !current->admin_password.empty() && text == current->admin_password;
}

void set_settings_page_filler(SettingsPageFiller filler) {
    // An empty function is stored as nullptr, so the slot only ever holds a callable filler or
    // nothing.
    auto slot_value =
        filler ? std::make_shared<const SettingsPageFiller>(std::move(filler)) : nullptr;
    std::lock_guard<std::mutex> lock(filler_slot().mutex);
    filler_slot().filler = std::move(slot_value);
}

bool switch_on(const Settings& s, SettingSwitch which) {
    return s.*switch_setting(which).field;
}

SettingResult set_switch(SettingSwitch which, bool on) {
    const SwitchSetting setting = switch_setting(which);
    // The lambda sets the same member through the pointer the switch table gives.
    SettingResult saved = save(setting.key, on ? kTrueText : kFalseText,
                               [&setting, on](Settings& s) { s.*setting.field = on; });
    // The product table is loaded again only after a successful save and only for show_stock and
    // show_level_prices.
    if (saved && setting.reloads_products) {
        reload_products_locked();
    }
    return saved;
}

SettingResult set_purchase_keyword(std::string_view keyword) {
    return save(setting_key::kPurchaseKeyword, keyword,
                [keyword](Settings& s) { s.purchase_keyword = std::string(keyword); });
}

SettingResult set_quantity_keyword(std::string_view keyword) {
    return save(setting_key::kQuantityKeyword, keyword,
                [keyword](Settings& s) { s.quantity_keyword = std::string(keyword); });
}

SettingResult set_opening_balance(std::string_view amount) {
    // Validation only; the file and the field keep the amount as typed, not a parsed value.
    if (!money_input::parse_typed_money(amount, money_input::Zero::accepted).ok()) {
        return helpers::fail(SettingError::refused);
    }
    return save(setting_key::kOpeningBalance, amount,
                [amount](Settings& s) { s.opening_balance = std::string(amount); });
}

SettingResult set_admin_password(std::string_view password) {
    if (password.empty()) {
        return helpers::fail(SettingError::refused);
    }
    return save(setting_key::kPassword, password,
                [password](Settings& s) { s.admin_password = std::string(password); });
}

SettingResult set_low_stock_threshold(std::string_view threshold) {
    // The file keeps the typed text while the field gets numbers::to_int of it.
    const std::int32_t value = numbers::to_int(threshold);
    return save(setting_key::kLowStock, threshold,
                [value](Settings& s) { s.low_stock_threshold = value; });
}

SettingResult set_ad_text(std::string_view text) {
    // After the atomic write the file is read back, so the published text is cut at a NUL exactly
    // as a start-up load would cut it.
    if (!platform::write_file_atomic(ad_txt(), text)) {
        return helpers::fail(SettingError::write_failed);
    }
    ad_text().publish(read_ad_text());
    return {};
}

std::string stored_opening_balance() {
    // Reads the file, not the snapshot, with the same default load_settings uses.
    return read_setting(setting_key::kOpeningBalance, "0");
}

std::string stored_admin_password() {
    return read_setting(setting_key::kPassword, "581739");
}

bool card_folder_shared() {
    // Any non-empty value counts as shared; whether the folder still exists is not checked here.
    return !read_setting(setting_key::kSharedCardFolder).empty();
}

SettingResult share_card_folder(std::string_view folder) {
    if (folder.empty() || !helpers::is_directory(std::string(folder))) {
        return helpers::fail(SettingError::not_a_folder);
    }
    // On a failed write the card folder in use stays as it was.
    if (!write_setting(setting_key::kSharedCardFolder, folder)) {
        return helpers::fail(SettingError::write_failed);
    }
    use_card_folder(folder);
    return {};
}

SettingResult stop_sharing_card_folder() {
    // The empty value makes card_folder_shared false, and use_card_folder("") goes back to the
    // local folder.
    if (!write_setting(setting_key::kSharedCardFolder, "")) {
        return helpers::fail(SettingError::write_failed);
    }
    use_card_folder("");
    return {};
}

}  // namespace engine
