// The chat's state and its reset; the administrator chat id, shared by the chat handlers, the
// purchase's notices and the menu.
#include "plugin/engine/chat/chat_state.h"

#include <mutex>
#include <utility>

#include "plugin/engine/core/engine_lock.h"

namespace engine {
namespace {

AdminChat& admin_chat() {
    return chat_state().admin_chat;
}

}  // namespace

ChatState& chat_state() {
    static ChatState state;
    return state;
}

bool reset_chat_state() {
    // The worker reads the mass state: stop it before anything is cleared.
    const bool stopped = stop_mass_messages_and_wait();
    ChatState& state = chat_state();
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
    return stopped;
}

std::string admin_chat_id() {
    AdminChat& state = admin_chat();
    std::lock_guard<std::mutex> lock(state.mutex);
    return state.chat_id;
}

void set_admin_chat_id(std::string chat_id) {
    AdminChat& state = admin_chat();
    std::lock_guard<std::mutex> lock(state.mutex);
    state.chat_id = std::move(chat_id);
}

}  // namespace engine
