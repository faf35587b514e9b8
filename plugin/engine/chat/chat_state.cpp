// The administrator chat id, shared by the chat handlers, the purchase's notices and the menu.
#include "plugin/engine/chat/chat_state.h"
#include "plugin/engine/core/engine_state.h"

#include <mutex>
#include <utility>

namespace engine {
namespace {

AdminChat& admin_chat() {
    return engine_state().admin_chat;
}

}  // namespace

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
