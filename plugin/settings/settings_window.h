// The settings window "razariri" (749 x 596 at 50, 50; one instance, not modal, no owner): its
// definition (the frame's controls, the home page's welcome and loading labels and link buttons,
// the scrolling frame of the settings page, and the pages' own controls that their modules add),
// its routines and its opening. Everything runs on the plug-in's window thread (plugin_windows.h)
// with the main window's form.
//
// Creation (prepare_settings_window): the version label; the six data folders; the default
// 代理.ini when it is empty or missing and the default 词库.ini when it is missing; the card folder
// from Config.ini 共享卡密 (the engine's card folder, so the chat engine serves what the window
// shows; "取消共享卡密" on the shared-stock button while a shared folder is in use); the link
// captions of the remote notice; the lists. First activation (welcome_settings_window): the
// settings, the welcome label ("欢迎您" + the robot's nickname + "~\r\n编号 " + plugin number),
// today's transfers.
// Navigation: each button sets the page of 选择夹_主题框架 and slides out the panels it closes
// (a panel counts as open when its left edge is exactly 262); a page change loads that page's
// data; 刷新 reloads the current page's list (首页 and 设置: nothing).
// Slides: one at a time (settings_frame.h); each tick of 时钟1 moves the panel 1, 4, 7, ...
// pixels and snaps it to 262 (in) or to the window's width + 10 (out), then stops the timer.
// Scrolling: the top of 菜单_内容 is -((its height - the frame's height) * position / maximum) in
// whole numbers: -9 at position 1, -920 at 100.
// Loading label: 时钟2 shows "载入中" until the start-up is done, then "载入完成" and stops.
// Close query: the first open editor sub-window (转账发卡编辑, 免费领取卡密设置, 折扣卡密设置,
// 默认词库（命令）管理, in this order) is destroyed and the close refused; with none open the
// window closes. Nothing is saved on close.
#pragma once
#include <array>
#include <cstdint>
#include <memory>

#include "ui/form.h"
#include "ui/window_definition.h"

namespace settings {

inline constexpr const char* kSettingsWindowTitle = "razariri";
inline constexpr std::uint32_t kSettingsWindowId = 1375841418;

// Page indexes of 选择夹_主题框架.
enum Page : int {
    kHomePage = 0,
    kCardPage = 1,
    kCommandPage = 2,
    kAgentPage = 3,
    kFinancePage = 4,
    kUserPage = 5,
    kSettingsPage = 6,
};

// The editor sub-windows the close query closes first, in the order it tests them.
inline constexpr std::array<const char*, 4> kEditorWindows = {
    "转账发卡编辑", "免费领取卡密设置", "折扣卡密设置", "默认词库（命令）管理"};

// The window's definition, built once (the pages' controls included).
const ui::WindowDefinition& settings_window_definition();
// The routines its bindings name (the pages' included).
ui::Handlers settings_window_handlers();

// Opens the window in `registry` (on the window thread), or brings the open one forward.
std::shared_ptr<ui::Form> open_settings_window(ui::WindowRegistry& registry);

// --- the frame's routines
void prepare_settings_window(ui::Form& window);
void welcome_settings_window(ui::Form& window);
// Refuses the close (event.refuse) after destroying the first open editor sub-window.
void close_open_wizard(ui::Form& window, ui::Event& event);
void switch_main_page(ui::Form& window, int page);
void refresh_current_page(ui::Form& window);
void show_home_page(ui::Form& window);
void show_card_page(ui::Form& window);
void show_command_page(ui::Form& window);
void show_agent_page(ui::Form& window);
void show_finance_page(ui::Form& window);
void show_user_page(ui::Form& window);
void show_settings_page(ui::Form& window);
void step_panel_slide(ui::Form& window);
void update_loading_label(ui::Form& window);
void scroll_menu_panel(ui::Form& window);

}  // namespace settings
