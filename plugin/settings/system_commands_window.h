// The system-commands window "默认词库（命令）管理" (626 x 448 at 50, 50; not modal, no owner, one
// instance), opened from the home-page tile "导购" of the settings window. It edits the replies of
// seven built-in commands of 词库.ini one at a time: a button per command (菜单, 商品, /好友,
// /红包, /无卡, /无效, /首次) shows what the command is for and its stored reply (decoded; empty
// when it has none) and makes the command's row current in the main window's command list, which
// loads it into the command editor; "保存" stores the text as that command's reply through the
// editor and save_command (command_page.h), which asks nothing while this window is open.
// "保存" does nothing before a command was chosen in this window, for a command without a row in
// the command list, and for the placeholder text "系统默认已有，需要时可手动在 词库 中更改"; the
// text is never stored under another command that happens to be in the editor. Nothing is saved
// when the window closes. Every routine runs on the window thread.
#pragma once
#include <cstdint>
#include <memory>

#include "ui/form.h"
#include "ui/window_definition.h"

namespace settings {

inline constexpr std::uint32_t kSystemCommandsWindowId = 1375841425;
inline constexpr const char* kSystemCommandsWindowTitle = "默认词库（命令）管理";

const ui::WindowDefinition& system_commands_window_definition();
ui::Handlers system_commands_window_handlers();

// Opens the window in the main window's registry (the open one brought forward).
std::shared_ptr<ui::Form> open_system_commands_window(ui::Form& main_window);

}  // namespace settings
