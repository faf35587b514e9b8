// The console's main window ConsoleWindow, for now a placeholder that carries what the program
// needs around its start: the caption and title label, the links 重新登陆 (relogin) and 检测更新
// (self-restart), the tray events and the tray menu, and files dropped on a window.
// - Opening it runs its creation routine: the data folder prepared, the product list and the
//   lexicon read, the switches read, then the start-up check of host control (downloads in the
//   modal UpdateDownloadWindow) before the creation routine returns.
// - Tray events: click and double click flip the window's shown state; right click pops up the
//   tray menu (重登机器人, 自动收款, 交流群, 官网, -, 隐藏, 显示, -, 退出) through the window's
//   services. 退出 removes the tray icon and asks the program to end with exit code 0; so does
//   the window's destruction.
// - Dropped files are taken by the window they were dropped on; the placeholder keeps the last
//   list and does nothing else with it.
// Everything runs on the window thread; ConsoleState outlives the window.
#pragma once
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "console/host_control.h"
#include "console/product_files.h"
#include "ui/form.h"
#include "ui/window_definition.h"

namespace console {

inline constexpr const char* kConsoleWindow = "ConsoleWindow";
inline constexpr std::uint32_t kConsoleWindowId = 4104;
inline constexpr const char* kConsoleCaption = "Tarvi发卡机器人 Evra";
inline constexpr const char* kTrayTip = "Tarvi Nuv  单机 显示/隐藏";

enum class TrayEvent { click = 1, double_click = 2, right_click = 3 };

// The tray menu's entries in order (kMenuSeparator for the separators).
std::vector<std::string> tray_menu_items();

struct ConsoleState {
    HostEnvironment environment;  // folders, addresses, run directory, program path, system
    HostLists lists;
    std::vector<ProductRow> products;
    std::vector<std::string> keywords;
    std::string new_menu_switch;  // 新菜单
    std::string turing_switch;    // 开关图灵
    std::optional<StartupReport> startup;
    bool shown = true;       // the window's shown state (tray click, 隐藏, 显示)
    bool tray_icon = false;  // put by the creation routine, removed on the way out
    std::vector<std::string> dropped_files;
    // What the main window and its modal editors share: the keyword being edited ("" for a new
    // one), the product's decimal number, and 1 when the last editor saved.
    std::string current_keyword;
    std::string current_product;
    int editor_saved = 0;
    // Asks the program to end with this exit code; required.
    std::function<void(int)> end_program;
    // The maker's outside addresses the tray menu opens.
    std::string maker_site = "http://www.shopdesk.example/";
    std::string payment_article = "http://www.shopdesk.example/auto-payment.html";
    std::string group_invitation = "http://www.shopdesk.example/group.html";
};

ui::WindowDefinition console_window_definition();
ui::Handlers console_window_handlers(ConsoleState& state);

// The tray icon's events, on the open ConsoleWindow (nothing when it is not open).
void handle_tray_event(ConsoleState& state, ui::WindowRegistry& registry, TrayEvent event);
// Files dropped on the open window `window`; false when no such window is open.
bool handle_dropped_files(ConsoleState& state, ui::WindowRegistry& registry,
                          const std::string& window, std::vector<std::string> files);
// The tray menu's 退出: the tray icon removed, the program asked to end with 0.
void exit_console(ConsoleState& state);

}  // namespace console
