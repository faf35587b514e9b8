// The mass-message window "群发助手" (629 x 466 at 50, 50; one instance, not modal, no owner),
// opened from the home page's tile "群发助手". It drives the chat engine's mass-message worker
// (plugin/engine/chat/mass_messages.h) and keeps no state of its own:
// - created: the worker's pause becomes 2000 ms;
// - either check box ("所有好友", "所有群", both states): the targets are reloaded from the host's
//   contact list (five lines a contact, contacts without a remark included) and listed by remark;
// - the delay box: a whole number v of seconds (decimals cut off) with 1 <= v <= 86,400 becomes
//   the pause from the worker's next pause on; anything else keeps the pause it had;
// - "发送": a running worker is stopped and joined, the text is stored in 群发.ini and a new run
//   sends to the targets loaded last, from the first (no reload);
// - "暂停/继续": pauses an active run, or stores the text and resumes with the first target not
//   yet sent; "停止" stops (the position stays for a resume). Pause and stop return once no send
//   can follow, and no target is ever sent twice in a run;
// - its 1000 ms timer shows the run's status (remark sent last, sent, remaining) while a run with
//   targets is active, and leaves the label alone otherwise.
// Closing the window does not stop the worker. Everything runs on the window thread.
#pragma once
#include <cstdint>
#include <memory>

#include "ui/form.h"
#include "ui/window_definition.h"

namespace settings {

inline constexpr std::uint32_t kMassMessageWindowId = 1375841430;
inline constexpr const char* kMassMessageWindowTitle = "群发助手";
// The largest pause the delay box accepts, in seconds (one day).
inline constexpr int kMaxMassDelaySeconds = 86400;

const ui::WindowDefinition& mass_message_window_definition();
ui::Handlers mass_message_window_handlers();
// Opens the window in the registry of `any_window` (the open one brought forward).
std::shared_ptr<ui::Form> open_mass_message_window(ui::Form& any_window);

// The home page's tiles 5 ("群发助手") and 6 ("支付宝收款"), the command editor's "网址" button
// (超级按钮_首页_7), and their bindings; and the routines those bindings name.
void add_tool_tiles(ui::WindowDefinition& window);
void add_tool_tile_handlers(ui::Handlers& handlers);

}  // namespace settings
