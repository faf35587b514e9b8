// The administrator chat: the chat id in which the administrator password was last sent (by a
// contact or by the robot's own account), "" while nobody has opened the administrator menu.
// Held in memory only (a plug-in load starts without one); the menu's exit command clears it.
// Read and replaced as one atomic value, so a reader never sees half a text.
#pragma once
#include <string>

namespace engine {

// LOCKS: the slot's own mutex (a leaf): callable under any lock.
std::string admin_chat_id();
void set_admin_chat_id(std::string chat_id);

}  // namespace engine
