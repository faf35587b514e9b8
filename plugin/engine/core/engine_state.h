// The chat engine's state in one object: every table, snapshot and per-process chat memory the
// modules keep between host events, listed once. Each module reaches its own members through
// engine_state() and keeps them private behind its own header's functions; nothing else reads
// them. reset_engine_state() puts every member back to the value it has when the plug-in was just
// loaded (before start-up read any file); it stops a running mass-message worker first and reports
// false when that worker did not stop in time. Process-wide infrastructure that is no chat state
// stays with its module: the engine lock (engine_lock.cpp), the card-folder lock registry and the
// random generator of the card stock (card_stock.cpp) and the installed host port (host_port.cpp).
#pragma once
#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "common/thread_helpers.h"
#include "plugin/engine/chat/mass_messages.h"
#include "plugin/engine/chat/reply.h"
#include "plugin/engine/core/snapshot.h"
#include "plugin/engine/startup.h"
#include "plugin/engine/stores/accounts.h"
#include "plugin/engine/stores/lexicons.h"
#include "plugin/engine/stores/products.h"
#include "plugin/engine/stores/settings_store.h"

namespace engine {

namespace remark_index {

// The blocks of entries and the hash indexes of the remark table (accounts.cpp).
class EntryStore;
class EntryIndex;

// One published state of the remark table: the first `size` entries of the store. The members
// are defined in accounts.cpp.
struct IndexedTable {
    std::shared_ptr<EntryStore> store;
    std::shared_ptr<EntryIndex> by_chat_id;
    std::shared_ptr<EntryIndex> by_account;
    std::uint32_t size = 0;

    // The first entry of the chat id, or the index's "none".
    std::uint32_t find_chat_id(std::string_view chat_id) const;
    bool has_account(const std::string& canonical) const;
    // Writer only: the table one entry longer, sharing this one's store.
    IndexedTable appended(RemarkEntry entry) const;
};

}  // namespace remark_index

// The administrator menu (admin_menu.cpp). Guarded by the engine lock.
struct AdminMenuState {
    int state = 0;   // no menu, the card menu or the user menu
    int item = 0;    // card menu: the chosen product's number; user menu: the function 1..5
    int action = 0;  // card menu: the chosen edit 1..5
    // The chosen product's file name: an edit goes to this product even when the product list
    // was reordered in the meantime, and is refused when the product is gone.
    std::string product_file;
    std::vector<std::string> pages;
};

// The administrator chat id (chat_state.cpp).
struct AdminChat {
    std::mutex mutex;
    std::string chat_id;
};

// The robot's own recent sends, to recognise them when the host reports them back (reply.cpp).
struct Echo {
    std::string chat_id;
    std::string text;
    std::chrono::steady_clock::time_point expires;
};

struct EchoMemory {
    std::mutex mutex;
    std::deque<Echo> sent;  // in order of sending
    EchoClock clock;

    std::chrono::steady_clock::time_point now() const {
        return clock ? clock() : std::chrono::steady_clock::now();
    }
    void prune(std::chrono::steady_clock::time_point at) {
        while (!sent.empty() && sent.front().expires <= at) {
            sent.pop_front();
        }
    }
};

// The mass-message run (mass_messages.cpp).
struct MassState {
    // Serialises the controls (start, stop, pause, resume, unload) with each other. The worker
    // never takes it, so a control may wait for the worker while holding it.
    std::mutex control;
    // Guards the fields below. The worker holds it from its check of the run until its send has
    // returned, so that a stop or pause, once it returned, is never followed by a send. Recursive
    // because the host may report the robot's own send back into the plug-in on the worker's
    // thread, and that report may be a control command.
    std::recursive_mutex state;
    std::vector<RemarkEntry> contacts;
    // Contacts sent in this run: entry `sent` (1-based) went out last, entry `sent` + 1 is next.
    std::size_t sent = 0;
    std::chrono::milliseconds interval{kChatMassInterval};
    bool running = false;
    helpers::ThreadHandle worker;
};

// The index of served transfer ids (records.cpp), loaded on first use.
struct TransferIndex {
    std::mutex mutex;
    bool loaded = false;
    std::string folder;  // the financial folder the index was loaded from
    std::unordered_set<std::string> ids;
};

// The settings window's filler (settings_store.cpp).
struct FillerSlot {
    std::mutex mutex;
    std::shared_ptr<const SettingsPageFiller> filler;
};

// The start-up progress hook (startup.cpp).
struct StepHook {
    std::mutex mutex;
    std::shared_ptr<const std::function<void(StartupStep)>> hook;
};

inline constexpr std::chrono::milliseconds kDefaultFriendGreetingDelay{1000};

struct EngineState {
    // data_paths.cpp: the folder set by set_card_folder; empty while the local key folder is in
    // use.
    Snapshot<std::string> card_folder;
    // settings_store.cpp
    Snapshot<Settings> settings;
    FillerSlot settings_page_filler;
    // accounts.cpp
    Snapshot<remark_index::IndexedTable> remarks;
    // agent_levels.cpp: the level list text
    Snapshot<std::string> level_list_text;
    // products.cpp
    Snapshot<ProductTable> products;
    // lexicons.cpp
    Snapshot<WordTable> fuzzy_entries;
    Snapshot<WordTable> sensitive_words;
    // records.cpp
    TransferIndex transfer_index;
    // reply.cpp
    EchoMemory echoes;
    // chat_state.cpp
    AdminChat admin_chat;
    // admin_menu.cpp
    AdminMenuState admin_menu;
    // mass_messages.cpp: the run, and the interval of a run started by chat
    MassState mass;
    std::atomic<std::chrono::milliseconds::rep> chat_mass_interval_ms{kChatMassInterval.count()};
    // chat_dispatch.cpp: the wait before a new friend is greeted
    std::atomic<long long> friend_greeting_delay_ms{kDefaultFriendGreetingDelay.count()};
    // startup.cpp: start-up finished, its progress hook, the text of 广告.txt
    std::atomic<bool> ready{false};
    StepHook startup_hook;
    Snapshot<std::string> ad_text;
};

// The one state of the process.
EngineState& engine_state();

// Every member back to its value at load; false when a running mass-message worker did not stop.
bool reset_engine_state();

}  // namespace engine
