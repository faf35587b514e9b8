// The console's main window ConsoleWindow (820 x 520, skinned): a side panel of navigation
// buttons with its marker over a four-page tab control, the title strip with its links and its
// own hide and close buttons, the tray icon with its menu.
// - Opening it runs its creation routine, in this order: the tray icon; the navigation buttons,
//   the marker and the small picture msg moved into the side panel; the list columns; the title
//   strip's picture addbkg moved beside the panel; the data folder prepared, the product list and
//   the keyword list filled, the switches shown; then the start-up check of host control (downloads
//   in the modal UpdateDownloadWindow) to its end. When a step of the check failed (the host
//   download, the version page, the plug-in update) one message names what failed; the start goes
//   on.
// - Pages (选择夹EX1, 0-based in the model, 1..4 for the operator): 1 the keyword and product
//   lists with their buttons and the Turing switch, 2 the day's work log, 3 the replies and the
//   new-menu switch, 4 about. 按钮EX0 moves the marker to the top and asks for page 5, which
//   does not exist: the tab control keeps the page it shows.
// - Lists count rows from 0 in the model (the operator's row 1 is row 0); -1 is no selection.
//   The list actions (add, change, delete, the row event) do nothing while another one runs,
//   an editor included, so an editor's product or keyword is never replaced under it and a
//   refresh never runs inside another.
// - The Turing switch 选择框EX1 and Config.ini's 开关图灵 always agree: only a confirmed key
//   turns it on (writing the key and "1"); every other way out writes "2" and unchecks it.
// - Tray events: click and double click flip the window's visibility; right click pops up the
//   tray menu (重登机器人, 自动收款, 交流群, 官网, -, 隐藏, 显示, -, 退出). 退出 removes the tray
//   icon and asks the program to end with exit code 0; so does the window's destruction.
// - Outside addresses (the maker's site, the articles, the Turing key help page) and the contact
//   e-mail address come from ConsoleState; read_console_links fills them from the build's
//   constants and the environment.
// Everything runs on the window thread; ConsoleState outlives the window.
#pragma once
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "console/console_pictures.h"
#include "console/host_control.h"
#include "console/product_files.h"
#include "ui/form.h"
#include "ui/tray_icon.h"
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
    bool shown = true;       // the window's visibility (tray click, 隐藏, 显示, hide buttons)
    bool tray_icon = false;  // put by the creation routine, removed on the way out
    // The platform's tray icon (ui/tray_icon.h) the creation routine puts; null: none is shown.
    ui::TrayIcon* tray = nullptr;
    std::vector<std::string> dropped_files;
    // What the main window and its modal editors share: the keyword being edited ("" for a new
    // one), the product's decimal number, and 1 when the last editor saved.
    std::string current_keyword;
    std::string current_product;
    int editor_saved = 0;
    // A list action (an editor, a delete, a refresh) is running: another one does nothing.
    bool list_busy = false;
    // Asks the program to end with this exit code; required.
    std::function<void(int)> end_program;
    // The maker's outside addresses and contact (read_console_links).
    std::string maker_site = "https://shopdesk.example.invalid/";
    std::string payment_article = "https://shopdesk.example.invalid/auto-payment.html";
    std::string group_invitation = "https://shopdesk.example.invalid/group.html";
    std::string turing_help = "https://shopdesk.example.invalid/turing-key.html";
    std::string emoticon_help = "https://shopdesk.example.invalid/emoticons.html";
    std::string contact_email = "feedback@shopdesk.example.invalid";
};

// The build's addresses, each replaced by its environment variable when that is set and not
// empty: SHOPDESK_SITE_URL, SHOPDESK_PAYMENT_URL, SHOPDESK_GROUP_URL, SHOPDESK_TURING_URL,
// SHOPDESK_EMOTICON_URL, SHOPDESK_CONTACT_EMAIL.
void read_console_links(ConsoleState& state);

// The blue of the console's skin: the side panel and the editors' title strips.
inline constexpr ui::Color kSkinBlue = ui::rgb(43, 87, 151);

// The place of a width x height window centred over `owner` (a modal editor over its opener).
inline ui::Rect centered_over(const ui::Rect& owner, int width, int height) {
    return ui::Rect{owner.left + (owner.width - width) / 2, owner.top + (owner.height - height) / 2,
                    width, height};
}

// Opens an editor modal, centred over ConsoleWindow when that is open; returns once it closed.
void open_over_console(ui::WindowRegistry& registry, ui::WindowDefinition editor,
                       ui::Handlers handlers);

ui::WindowDefinition console_window_definition();
ui::Handlers console_window_handlers(ConsoleState& state);

// What the operator is told when a step of the start-up check failed; "" when none did.
std::string startup_failure_text(const StartupReport& report);

// The tray icon's events, on the open ConsoleWindow (nothing when it is not open).
void handle_tray_event(ConsoleState& state, ui::WindowRegistry& registry, TrayEvent event);
// Files dropped on the open window `window` (kept in dropped_files; a window that takes files
// gets them through its files-dropped routines); false when no such window is open.
bool handle_dropped_files(ConsoleState& state, ui::WindowRegistry& registry,
                          const std::string& window, std::vector<std::string> files);
// The tray menu's 退出: the tray icon removed, the program asked to end with 0.
void exit_console(ConsoleState& state);

}  // namespace console
