// The settings store over Config.ini and the Settings snapshot that the chat engine reads.
#include "plugin/engine/stores/settings_store.h"

#include <mutex>
#include <utility>

#include "common/ini_file.h"
#include "common/numbers.h"
#include "platform/files.h"
#include "plugin/engine/core/data_paths.h"
#include "plugin/engine/core/snapshot.h"
#include "plugin/engine/stores/stores_state.h"

namespace engine {
namespace {

constexpr const char* kSection = "设置";

Snapshot<Settings>& current_settings() {
    return stores_state().settings;
}

FillerSlot& filler_slot() {
    return stores_state().settings_page_filler;
}

bool on_unless_false(std::string_view key, std::string_view default_value) {
    return read_setting(key, default_value) != kFalseText;
}

bool on_only_if_true(std::string_view key, std::string_view default_value) {
    return read_setting(key, default_value) == kTrueText;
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
        std::lock_guard<std::mutex> lock(current_settings().writer_mutex());
        current_settings().publish(loaded);
    }

    std::shared_ptr<const SettingsPageFiller> filler;
    {
        std::lock_guard<std::mutex> lock(filler_slot().mutex);
        filler = filler_slot().filler;
    }
    if (filler && *filler) {
        (*filler)(loaded, read_ad_text());
    }
}

Snapshot<std::string>& ad_text() {
    return stores_state().ad_text;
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

bool admin_password_matches(std::string_view text) {
    const auto current = settings();
    return !current->admin_password.empty() && text == current->admin_password;
}

void set_settings_page_filler(SettingsPageFiller filler) {
    auto slot_value =
        filler ? std::make_shared<const SettingsPageFiller>(std::move(filler)) : nullptr;
    std::lock_guard<std::mutex> lock(filler_slot().mutex);
    filler_slot().filler = std::move(slot_value);
}

}  // namespace engine
