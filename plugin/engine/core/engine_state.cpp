// The one engine state and its reset.
#include "plugin/engine/core/engine_state.h"

#include "plugin/engine/core/engine_lock.h"

namespace engine {

EngineState& engine_state() {
    static EngineState state;
    return state;
}

bool reset_engine_state() {
    // The worker reads the mass state: stop it before anything is cleared.
    const bool stopped = stop_mass_messages_and_wait();
    EngineState& state = engine_state();
    state.card_folder.publish("");
    state.settings.publish({});
    {
        std::lock_guard<std::mutex> lock(state.settings_page_filler.mutex);
        state.settings_page_filler.filler.reset();
    }
    {
        std::lock_guard<std::mutex> lock(state.remarks.writer_mutex());
        state.remarks.publish({});
    }
    state.level_list_text.publish("");
    state.products.publish({});
    state.fuzzy_entries.publish({});
    state.sensitive_words.publish({});
    {
        std::lock_guard<std::mutex> lock(state.transfer_index.mutex);
        state.transfer_index.loaded = false;
        state.transfer_index.folder.clear();
        state.transfer_index.ids.clear();
    }
    {
        std::lock_guard<std::mutex> lock(state.echoes.mutex);
        state.echoes.sent.clear();
        state.echoes.clock = {};
    }
    {
        std::lock_guard<std::mutex> lock(state.admin_chat.mutex);
        state.admin_chat.chat_id.clear();
    }
    {
        EngineLock lock;
        state.admin_menu = AdminMenuState{};
    }
    {
        std::lock_guard<std::mutex> control(state.mass.control);
        std::lock_guard<std::recursive_mutex> lock(state.mass.state);
        state.mass.contacts.clear();
        state.mass.sent = 0;
        state.mass.interval = kChatMassInterval;
        if (stopped) {
            // A worker that did not stop keeps its run; the next reset tries again.
            state.mass.running = false;
            state.mass.worker.reset();
        }
    }
    state.chat_mass_interval_ms.store(kChatMassInterval.count());
    state.friend_greeting_delay_ms.store(kDefaultFriendGreetingDelay.count());
    state.ready.store(false, std::memory_order_release);
    {
        std::lock_guard<std::mutex> lock(state.startup_hook.mutex);
        state.startup_hook.hook.reset();
    }
    state.ad_text.publish("");
    return stopped;
}

}  // namespace engine
