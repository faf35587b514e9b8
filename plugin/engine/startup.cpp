// The start-up worker: the data folder, its default files and the first load of every table.
#include "plugin/engine/startup.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "common/file_helpers.h"
#include "common/gbk_text.h"
#include "common/ini_file.h"
#include "plugin/engine/core/data_paths.h"
#include "plugin/engine/stores/accounts.h"
#include "plugin/engine/stores/agent_levels.h"
#include "plugin/engine/stores/direct_transfer.h"
#include "plugin/engine/stores/lexicons.h"
#include "plugin/engine/stores/products.h"
#include "plugin/engine/stores/settings_store.h"
#include "plugin/engine/stores/stock_deletion.h"
#include "plugin/engine/stores/unfinished_transfers.h"

namespace engine {
namespace {

constexpr std::string_view kFirstContactRepair =
    "\xAA\xF7"
    "\xAA\xF7"
    "请发送：绑定+微信号/换行/如：绑定yunduo";

constexpr std::string_view kLexiconSection = "词库";
constexpr std::string_view kFirstContactKey = "/首次";
constexpr std::string_view kBindWord = "绑定";

// A routine that may be replaced from any thread while the start-up worker calls it: the caller
// takes a shared copy under the mutex and runs it outside.
template <typename Routine>
struct RoutineSlot {
    std::mutex mutex;
    std::shared_ptr<const Routine> routine;

    void set(Routine value) {
        auto shared = value ? std::make_shared<const Routine>(std::move(value)) : nullptr;
        std::lock_guard<std::mutex> lock(mutex);
        routine = std::move(shared);
    }
    std::shared_ptr<const Routine> get() {
        std::lock_guard<std::mutex> lock(mutex);
        return routine;
    }
};

// The start-up's state: start-up finished, its progress hook, the remote notice's fetch.
struct StartupState {
    std::atomic<bool> ready{false};
    RoutineSlot<std::function<void(StartupStep)>> step_hook;
    RoutineSlot<std::function<void()>> remote_notice_fetch;
};

StartupState& startup_state() {
    static StartupState state;
    return state;
}

std::atomic<bool>& ready_flag() {
    return startup_state().ready;
}

void announce(StartupStep step) {
    const auto hook = startup_state().step_hook.get();
    if (hook && *hook) {
        (*hook)(step);
    }
}

void fetch_remote_notice() {
    const auto fetch = startup_state().remote_notice_fetch.get();
    if (fetch && *fetch) {
        (*fetch)();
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
    ensure_default_levels();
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

std::string_view first_contact_repair_value() {
    return kFirstContactRepair;
}

bool data_ready() {
    return ready_flag().load(std::memory_order_acquire);
}

void set_startup_step_hook(std::function<void(StartupStep)> hook) {
    startup_state().step_hook.set(std::move(hook));
}

void set_remote_notice_fetch(std::function<void()> fetch) {
    startup_state().remote_notice_fetch.set(std::move(fetch));
}

void reset_startup_state() {
    ready_flag().store(false, std::memory_order_release);
    startup_state().step_hook.set({});
}

bool initialise_data(const platform::StopToken& stop) {
    struct Step {
        StartupStep step;
        void (*run)();
    };
    static constexpr Step kSteps[] = {
        {StartupStep::folders, &create_folders},
        {StartupStep::levels_file, &write_default_levels},
        {StartupStep::lexicon_file, [] { write_default_lexicon(); }},
        {StartupStep::card_folder, &choose_card_folder},
        // Before anything else writes a lexicon, and before the products and the fuzzy lexicon
        // are loaded.
        // Then a direct-transfer rule that was following its stock, by the settled numbers.
        // A level deletion that a power cut interrupted is finished as well, before the levels and
        // the products are loaded.
        {StartupStep::stock_deletion,
         [] {
             finish_stock_deletion();
             finish_direct_rule_move();
             finish_level_deletion();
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

void prepare_data_folder() {
    create_folders();
    write_default_levels();
    write_default_lexicon();
    choose_card_folder();
}

}  // namespace engine
