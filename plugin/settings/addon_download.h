// The add-on install of the settings window: the home tile "支付宝收款" installs the receipt
// add-on, a program fetched from the add-on address (CARDBOT_ADDON_URL) whose SHA-256 is pinned
// beside it (CARDBOT_ADDON_SHA256); both are build constants that the environment overrides,
// read at each install.
// - The file name is the last path part of the address without its "?" and "#" parts; an empty
//   name, or one holding "/", "\", "..", ":" or a control character, is refused and nothing
//   happens. The file lives in the run directory.
// - A file already there whose digest matches is started at once when its name ends in ".exe"
//   (ASCII case ignored) and no window opens; one that does not match is downloaded again.
// - Otherwise the window "下载" (245 x 82 at 50, 50; one instance, not modal, no owner) shows
//   file name + "下载中" and a progress bar that its 20 ms timer moves (received / total x 100,
//   rounded; 0 while no total is known), and starts the download to a temporary name beside the
//   file. Only a complete download whose digest matches is renamed to the file's name (an old
//   file is replaced then); anything else is removed, nothing is said and the window stays open.
// - A verified download: "新功能添加成功！" (OK), three mouse messages posted to the host's
//   "刷新应用" button at (10, 10) (WM_MOUSEMOVE wParam 2, WM_LBUTTONDOWN 1, WM_LBUTTONUP 0;
//   nothing is posted when the button is not found), the program started when its name ends in
//   ".exe", and the window destroyed. Closing the window does not cancel the download.
// The download component reports on its own threads; the digest is checked and the file renamed
// there, and the rest is carried to the window thread (post_to_window_thread). Everything else
// runs on the window thread.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "common/verified_file.h"
#include "platform/windows.h"
#include "ui/form.h"
#include "ui/window_definition.h"

namespace settings {

inline constexpr std::uint32_t kDownloadWindowId = 1375841419;
inline constexpr const char* kDownloadWindowTitle = "下载";
inline constexpr const char* kAddOnInstalled = "新功能添加成功！";

// The receipt add-on's address and pinned digest (environment, else the built-in values).
std::string receipt_add_on_url();
std::string receipt_add_on_sha256();

// The file name the address names; "" when refused (rules above).
std::string add_on_file_name(std::string_view url);

// install_add_on with the receipt add-on's address and digest.
void install_receipt_add_on(ui::Form& any_window);
void install_add_on(ui::Form& any_window, const std::string& url, const std::string& sha256);

const ui::WindowDefinition& download_window_definition();
ui::Handlers download_window_handlers();

// The host's "刷新应用" button: the top-level "WTWindow" titled "应用", its first "_QX_ShapeBox",
// that one's first "Button" titled "刷新应用". 0 when a step finds nothing.
platform::WindowHandle find_host_refresh_button();
// Posts a single left click at (x, y) to the window; nothing when the window is 0.
void post_mouse_click(platform::WindowHandle window, int x, int y);

// How the download's reports reach the window thread (default: post_to_window_thread); false
// when refused. Tests install their own; an empty function restores the default.
using AddOnDelivery = std::function<bool(std::function<void(ui::WindowRegistry&)>)>;
void set_add_on_delivery(AddOnDelivery delivery);
// Cancels a running download and joins it (unload, tests).
void stop_add_on_download();

}  // namespace settings
