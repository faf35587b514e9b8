// The home page of the settings window (page 0 of 选择夹_主题框架), the remote notice that gives
// its link buttons their captions and addresses, and the shared-stock switch of the settings page.
//
// Remote notice: fetch_remote_notice (on a thread of its own that the start-up worker starts once
// per start, after the shop is ready) reads the notice page (the address in CARDBOT_NOTICE_URL
// when the environment sets one, else kNoticeAddress) with a GET bounded by
// kNoticeTimeoutSeconds; a slow or silent server thus never holds the shop back. An address whose
// host lies under "invalid" (the built-in default, a name that never resolves) is not asked at
// all. Only the body of a whole 2xx
// answer counts, taken as GBK bytes; anything else is the empty page. Fields "ab1".."ab4"
// (captions) and "ad1".."ad4" (links): the text between the first F + "{" and the next "}" + F
// after it, "" when a marker is missing. A caption loses its control characters and is cut to
// kMaxCaptionBytes (whole characters); a link that is_safe_link refuses is dropped. Every field
// replaces its old value. The fields are guarded by a lock: the window thread reads them while a
// start-up writes them. A window created after the fetch shows the captions; one already open
// gets them when the notice arrives (a caption the notice does not give keeps the button's).
//
// Clicks (window thread): link button 超级按钮_首页_N opens the notice's link N, or its built-in
// address when there is none; tile 7 opens the help article; tile 8 and 超级按钮_代理_确定1 (the
// settings page) open 管理功能开启方法; the hidden 超级按钮_首页_广告声明2 opens 成为代理啦;
// 刷新绑定 (超级按钮_首页_5, in the group box 分组框_首页_公告 that lies outside the window)
// rebuilds the remark table and tells how many entries it holds.
// Shared stocks (超级按钮_首页_18): while its caption is "取消共享卡密" a click goes back to the
// local key folder at once. Otherwise it opens 共享卡密说明 and the file dialog; a file whose path
// holds ".exe" and "Morvex" names another copy of the host, whose "Morvex-dk\key\" folder beside
// it becomes the card folder, provided that folder exists. A cancelled dialog, another file or a
// missing folder gives "您选择的机器人不对哦！" and changes nothing. Config.ini 共享卡密 is written
// first: when it cannot be written an OK box says so and nothing changes.
#pragma once
#include <array>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "ui/form.h"
#include "ui/window_definition.h"

namespace cardbot {

// Fetches the remote notice page once and waits for it; failures stay here. The fields are
// replaced, and captions it gives go to the settings window when one is open.
void fetch_remote_notice();
// The start-up worker's call, once the shop is ready: fetch_remote_notice on a worker thread of
// its own (helpers::start_thread, so the unload waits for it), returning at once; the built-in
// address, which is never asked, empties the fields at once without a thread. The worker holds a
// background-work token (plugin_windows.h) until the captions are on their way.
void start_remote_notice_fetch();

// The caption the notice gives link button `number` (1 to 4); "" keeps the window's own.
std::string home_caption(int number);

}  // namespace cardbot

namespace settings {

// Addresses of the publisher's service built into the program (reserved names: nothing real).
inline constexpr const char* kNoticeAddress = "http://notice.example.invalid/cardbot/notice.html";
inline constexpr const char* kHelpArticleAddress =
    "https://help.example.invalid/cardbot/auto-receipt.html";
inline constexpr const char* kTutorialAddress =
    "https://help.example.invalid/cardbot/tutorial.html";
inline constexpr const char* kHomeSiteAddress = "https://www.example.invalid/cardbot/";
inline constexpr const char* kGroupChatAddress = "https://www.example.invalid/cardbot/group.html";
inline constexpr const char* kAgentPageAddress = "https://www.example.invalid/cardbot/agent.html";

inline constexpr int kNoticeTimeoutSeconds = 3;
inline constexpr std::size_t kMaxCaptionBytes = 32;
inline constexpr std::size_t kMaxLinkBytes = 1024;

// How the captions of a notice reach the windows (default: post_to_window_thread); tests
// install their own; an empty function restores the default.
using NoticeDelivery = std::function<bool(std::function<void(ui::WindowRegistry&)>)>;
void set_notice_delivery(NoticeDelivery delivery);
// Puts the notice's non-empty captions on the link buttons (window creation, a notice that
// arrives while the window is open).
void show_notice_captions(ui::Form& window);

// The notice's fields, index 0 for button 1.
struct RemoteNotice {
    std::array<std::string, 4> captions;
    std::array<std::string, 4> links;
    bool operator==(const RemoteNotice&) const = default;
};

// The fields of a notice page, cleaned as described above.
RemoteNotice parse_remote_notice(std::string_view page);
// The caption without its control characters (single bytes below 0x20 and 0x7F), cut to
// kMaxCaptionBytes without splitting a double-byte character.
std::string clean_caption(std::string_view caption);
// True for "http://" or "https://" (ASCII letters in any case) followed by at least one byte,
// kMaxLinkBytes at most, without control characters, blanks or quotes.
bool is_safe_link(std::string_view link);

// The notice's link for button `number` (1 to 4), "" when it gave none.
std::string home_link(int number);
// The address link button `number` opens: the notice's link when it is safe, else the button's
// built-in address.
std::string home_link_target(int number);

// Appends the home page's own controls (tiles 7 and 8 and their labels, the hidden agent button,
// the notice group with 刷新绑定) and the bindings of this module's buttons, including the link
// buttons that the frame defines and the two settings-page buttons (defined before).
void add_home_page_controls(ui::WindowDefinition& window);
// Adds this module's routines by the names its bindings use.
void add_home_page_handlers(ui::Handlers& handlers);

void open_home_link(ui::Form& window, int number);
void refresh_bindings(ui::Form& window);
void toggle_shared_stocks(ui::Form& window);

}  // namespace settings
