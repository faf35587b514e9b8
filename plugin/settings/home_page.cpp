/*
 * Implements the home page's controls and click bindings, the remote notice's fetch, parsing and
 * storage, and the shared-stock switch. Notice data flows from fetch_remote_notice through
 * parse_remote_notice (field, clean_caption, is_safe_link) into the locked NoticeStore.
 * home_caption, home_link and home_link_target read the store on the window thread, and
 * deliver_captions pushes captions to an open window. toggle_shared_stocks picks its direction
 * from the shared button's caption, so each branch changes that caption only after its setting
 * succeeded. The handler names registered in add_home_page_handlers must match the names the
 * bindings in add_home_page_controls use.
 */
#include "plugin/settings/home_page.h"

#include <algorithm>
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "common/gbk_text.h"
#include "common/text_helpers.h"
#include "common/thread_helpers.h"
#include "common/web_request.h"
#include "platform/environment.h"
#include "plugin/engine/stores/accounts.h"
#include "plugin/engine/stores/settings_store.h"
#include "plugin/settings/card_stock_page.h"
#include "plugin/settings/info_windows.h"
#include "plugin/settings/plugin_windows.h"
#include "plugin/settings/settings_frame.h"
#include "plugin/settings/settings_window.h"
#include "plugin/settings/shared_controls.h"

namespace settings {
namespace {

using C = ui::ControlDefinition;
using K = ui::ControlKind;
using E = ui::EventKind;

constexpr const char* kTabs = control::kMainTabs;
constexpr const char* kNoticeGroup = "分组框_首页_公告";
constexpr const char* kSharedButton = control::kSharedStockButton;

constexpr const char* kShareCaption = "开启共享卡密";
constexpr const char* kUnshareCaption = "取消共享卡密";
constexpr const char* kUnshared = "共享卡密设置已经取消了！";
constexpr const char* kShared = "设置成功！";
constexpr const char* kWrongRobot = "您选择的机器人不对哦！";
constexpr const char* kDialogTitle = "选择要共享卡密的机器人";
constexpr const char* kDialogFilter = "机器人|*.exe";
// Our own text.
constexpr const char* kSettingNotWritten = "设置未保存：Config.ini 无法写入";

// The built-in address of each link button, index 0 for button 1.
constexpr const char* kBuiltInLinks[4] = {kHelpArticleAddress, kTutorialAddress, kHomeSiteAddress,
                                          kGroupChatAddress};

// The notice's fields: written by the notice fetch, read on the window thread.
struct NoticeStore {
    // Guards both notice and delivery, because the fetch thread writes them while the window
    // thread reads them.
    std::mutex mutex;
    RemoteNotice notice;
    NoticeDelivery delivery;  // empty: post_to_window_thread
};

// A function-local static is built on first use with thread-safe initialisation, so either thread
// may be the first caller.
NoticeStore& notice_store() {
    static NoticeStore store;
    return store;
}

// Maps button numbers 1..4 to array indexes 0..3, so 3 gives 2; 0 or 5 gives nullopt, which every
// caller turns into an empty string.
std::optional<std::size_t> button_index(int number) {
    if (number < 1 || number > 4) {
        return std::nullopt;
    }
    return static_cast<std::size_t>(number - 1);
}

// An unset variable and an empty one both fall back to kNoticeAddress.
std::string notice_address() {
    const std::optional<std::string> value = platform::get_env("CARDBOT_NOTICE_URL");
    return value && !value->empty() ? *value : std::string(kNoticeAddress);
}

// True for an address whose host is a name under "invalid", which never resolves (RFC 6761): the
// built-in default, which is thus never looked up.
bool names_invalid_host(std::string_view address) {
    // Without "://" the function returns false, so such an address is still asked.
    const std::size_t scheme = gbk::find(address, "://");
    if (scheme == gbk::npos) {
        return false;
    }
    std::string_view host = address.substr(scheme + 3);
    // These bytes are below 0x40: never the second byte of a double-byte character.
    host = host.substr(0, host.find_first_of("/:?#"));
    // The host stops at the first of / : ? #, which drops a port or path; a host such as
    // "Notice.Invalid." folds to "notice.invalid." and matches the last test.
    const std::string folded = gbk::to_lower_ascii(host);
    return folded == "invalid" || folded.ends_with(".invalid") || folded.ends_with(".invalid.");
}

// "200 OK" and the like; the failure texts of web_request start with "7".
bool is_success_status(std::string_view status) {
    // Only the first three characters are checked: "204 No Content" passes, while "302 Found"
    // fails. An empty status, left when no request was made, also fails, giving the empty page.
    return status.size() >= 3 && status[0] == '2' && status[1] >= '0' && status[1] <= '9' &&
           status[2] >= '0' && status[2] <= '9';
}

bool is_control_byte(unsigned char byte) {
    return byte < 0x20 || byte == 0x7F;
}

std::string field(std::string_view page, std::string_view name) {
    const std::string tag(name);
    return helpers::text_between(page, tag + "{", "}" + tag);
}

// The folder of the chosen file: the path up to and including its last separator (a final
// separator dropped first); "" when it has none.
std::string folder_of(std::string_view path) {
    // In GBK the second byte of a double-byte character can be 0x5C, so a trailing backslash
    // counts as a separator only when it starts a character.
    const auto ends_with_separator = [](std::string_view text) {
        return !text.empty() && (text.back() == '\\' || text.back() == '/') &&
               gbk::is_char_boundary(text, text.size() - 1);
    };
    if (ends_with_separator(path)) {
        path.remove_suffix(1);
    }
    // Whichever separator comes later wins. For example, in a path ending "bots\x/host.exe" the
    // '/' is later, so the folder is the path up to "x/".
    const std::size_t back = gbk::rfind(path, "\\");
    const std::size_t slash = gbk::rfind(path, "/");
    std::size_t last = back;
    if (last == gbk::npos || (slash != gbk::npos && slash > last)) {
        last = slash;
    }
    return last == gbk::npos ? std::string() : std::string(path.substr(0, last + 1));
}

// The caption and the list change only after the setting was written; on failure the button keeps
// kUnshareCaption, so the next click tries to stop sharing again.
void stop_sharing(ui::Form& window) {
    if (!engine::stop_sharing_card_folder()) {
        show_message(window, kSettingNotWritten);
        return;
    }
    window.set_text(kSharedButton, kShareCaption);
    reload_stock_list(window);
    show_message(window, kUnshared);
}

void start_sharing(ui::Form& window) {
    // The info window opens before the dialog, whatever the dialog's outcome.
    open_shared_stock_info(window.registry());
    const std::string chosen = window.services().open_file({kDialogTitle, kDialogFilter});
    std::string folder;
    // Both tests are substring tests over the whole path, so folder names count as well as the
    // file name.
    if (gbk::contains(chosen, ".exe") && gbk::contains(chosen, "Morvex")) {
        const std::string robot_folder = folder_of(chosen);
        if (!robot_folder.empty()) {
            // folder_of keeps the trailing separator, so the sub-path is appended directly; a bare
            // file name yields an empty folder and thus the wrong-robot message.
            folder = robot_folder + "Morvex-dk\\key\\";
        }
    }
    // A cancelled dialog, another program, or a copy of the host without a card folder.
    const engine::SettingResult shared = folder.empty()
                                             ? helpers::fail(engine::SettingError::not_a_folder)
                                             : engine::share_card_folder(folder);
    if (!shared) {
        // A not_a_folder error from share_card_folder (for example, a missing folder) shows the
        // same message as the empty-folder case.
        show_message(window, shared.error() == engine::SettingError::not_a_folder
                                 ? kWrongRobot
                                 : kSettingNotWritten);
        return;
    }
    reload_stock_list(window);
    show_message(window, kShared);
    window.set_text(kSharedButton, kUnshareCaption);
}

// Carries the notice's captions to an open settings window (on the window thread).
void deliver_captions() {
    // The delivery is copied under the lock and called outside it. show_notice_captions reaches
    // home_caption, which takes the same non-recursive mutex, so calling the delivery under the
    // lock could deadlock if it ran the routine at once.
    NoticeDelivery delivery;
    {
        NoticeStore& store = notice_store();
        std::lock_guard lock(store.mutex);
        delivery = store.delivery;
    }
    auto show = [](ui::WindowRegistry& registry) {
        if (ui::Form* window = registry.find(kSettingsWindowTitle)) {
            show_notice_captions(*window);
        }
    };
    if (delivery) {
        delivery(show);
    } else {
        post_to_window_thread(show);  // no window thread: no window to show them on
    }
}

// Captures number by value, so each of the four handlers keeps its own button number.
ui::Handler link_opener(int number) {
    return [number](ui::Form& window, ui::Event&) { open_home_link(window, number); };
}

}  // namespace

// Walks whole characters and drops only single-byte control characters, so "A\tB" becomes "AB"
// while a double-byte character is kept whole. The cut then backs off to a character boundary, so
// a two-byte character that straddles byte 32 is dropped.
std::string clean_caption(std::string_view caption) {
    std::string clean;
    clean.reserve(caption.size());
    for (std::size_t pos = 0; pos < caption.size();) {
        const std::size_t length = gbk::char_length(caption, pos);
        if (length != 1 || !is_control_byte(static_cast<unsigned char>(caption[pos]))) {
            clean.append(caption.substr(pos, length));
        }
        pos += length;
    }
    return std::string(gbk::cut_at_char_boundary(clean, kMaxCaptionBytes));
}

bool is_safe_link(std::string_view link) {
    std::size_t scheme = 0;
    if (gbk::find_nocase(link, "http://") == 0) {
        scheme = 7;
    } else if (gbk::find_nocase(link, "https://") == 0) {
        scheme = 8;
    }
    if (scheme == 0 || link.size() <= scheme || link.size() > kMaxLinkBytes) {
        return false;
    }
    // The scan covers the scheme too; a single byte of 0x80 or more means a lead byte without its
    // second byte.
    for (std::size_t pos = 0; pos < link.size();) {
        const std::size_t length = gbk::char_length(link, pos);
        const auto byte = static_cast<unsigned char>(link[pos]);
        if (length == 1 &&
            (is_control_byte(byte) || byte == ' ' || byte == '"' || byte == '\'' || byte >= 0x80)) {
            return false;  // a control character, blank, quote or a broken character
        }
        if (length == 2 && link.substr(pos, 2) == "　") {
            return false;  // the ideographic blank
        }
        pos += length;
    }
    return true;
}

// Each of the eight fields is looked up in the whole page independently, so their order in the
// page is free; the empty page gives eight empty fields.
RemoteNotice parse_remote_notice(std::string_view page) {
    RemoteNotice notice;
    for (std::size_t i = 0; i < 4; ++i) {
        notice.captions[i] = clean_caption(field(page, "ab" + std::to_string(i + 1)));
    }
    for (std::size_t i = 0; i < 4; ++i) {
        std::string link = field(page, "ad" + std::to_string(i + 1));
        notice.links[i] = is_safe_link(link) ? std::move(link) : std::string();
    }
    return notice;
}

// The copy is made under the lock, so the caller never sees a half-replaced string.
std::string home_link(int number) {
    const std::optional<std::size_t> index = button_index(number);
    if (!index) {
        return {};
    }
    NoticeStore& store = notice_store();
    std::lock_guard lock(store.mutex);
    return store.notice.links[*index];
}

// An empty link fails is_safe_link, so a notice without link N falls back to the button's built-in
// address.
std::string home_link_target(int number) {
    const std::optional<std::size_t> index = button_index(number);
    if (!index) {
        return {};
    }
    std::string link = home_link(number);
    return is_safe_link(link) ? link : std::string(kBuiltInLinks[*index]);
}

void show_notice_captions(ui::Form& window) {
    for (int number = 1; number <= 4; ++number) {
        const std::string caption = cardbot::home_caption(number);
        // Empty captions are skipped, so a button keeps the caption its definition gave it.
        if (!caption.empty()) {
            window.set_text("超级按钮_首页_" + std::to_string(number), caption);
        }
    }
}

// An empty function makes deliver_captions use post_to_window_thread.
void set_notice_delivery(NoticeDelivery delivery) {
    NoticeStore& store = notice_store();
    std::lock_guard lock(store.mutex);
    store.delivery = std::move(delivery);
}

void open_home_link(ui::Form& window, int number) {
    const std::string target = home_link_target(number);
    // The target is empty only for numbers outside 1..4.
    if (!target.empty()) {
        window.services().open_url(target);
    }
}

void refresh_bindings(ui::Form& window) {
    engine::refresh_remark_table();
    const std::size_t entries = engine::remark_table()->size();
    show_message(window, "刷新成功，共有：" + std::to_string(entries) + "人免发骰子。");
}

// The caption is the state: exactly kUnshareCaption means sharing is on, and any other text starts
// sharing.
void toggle_shared_stocks(ui::Form& window) {
    if (window.text(kSharedButton) == kUnshareCaption) {
        stop_sharing(window);
    } else {
        start_sharing(window);
    }
}

void add_home_page_controls(ui::WindowDefinition& window) {
    auto& c = window.controls;
    c.push_back(C("超级按钮_命令_命令说明7", K::PictureButton, "自动收款", {456, 243, 120, 130},
                  kTabs, kHomePage));
    c.push_back(C("标签17", K::Label, "自动收微信转账\r\n无需人工收款", {449, 381, 133, 47}, kTabs,
                  kHomePage));
    c.push_back(C("超级按钮_命令_命令说明8", K::PictureButton, "手机管理", {592, 243, 120, 130},
                  kTabs, kHomePage));
    c.push_back(C("标签18", K::Label, "手机发消息\r\n远程管理机器人", {584, 381, 133, 47}, kTabs,
                  kHomePage));
    c.push_back(
        C("超级按钮_首页_广告声明2", K::Button, "加入代理", {16, 276, 150, 30}, kTabs, kHomePage)
            .hidden());
    // Placed beyond the window's right edge; nothing moves it.
    c.push_back(C(kNoticeGroup, K::GroupBox, "使用说明", {1152, 616, 568, 432}, kTabs, kHomePage));
    // This button's parent is the group box, not the tab control.
    c.push_back(C("超级按钮_首页_5", K::Button, "刷新绑定", {464, 344, 78, 43}, kNoticeGroup));

    auto& b = window.bindings;
    // The link buttons 1..4 are defined by the frame; only their bindings are added here, as
    // "open_home_link_N".
    for (int number = 1; number <= 4; ++number) {
        b.push_back({"超级按钮_首页_" + std::to_string(number), E::Clicked,
                     "open_home_link_" + std::to_string(number)});
    }
    b.push_back({"超级按钮_命令_命令说明7", E::Clicked, "open_help_article"});
    b.push_back({"超级按钮_命令_命令说明8", E::Clicked, "open_admin_help"});
    b.push_back({"超级按钮_首页_广告声明2", E::Clicked, "open_agent_info"});
    b.push_back({"超级按钮_首页_5", E::Clicked, "refresh_bindings"});
    b.push_back({kSharedButton, E::Clicked, "toggle_shared_stocks"});
    b.push_back({control::kAdminHelpButton, E::Clicked, "open_admin_help_from_levels"});
}

void add_home_page_handlers(ui::Handlers& handlers) {
    for (int number = 1; number <= 4; ++number) {
        handlers["open_home_link_" + std::to_string(number)] = link_opener(number);
    }
    handlers["open_help_article"] = [](ui::Form& window, ui::Event&) {
        window.services().open_url(kHelpArticleAddress);
    };
    const auto admin_help = [](ui::Form& window, ui::Event&) {
        open_admin_help(window.registry());
    };
    // The tile and the settings-page button share one routine.
    handlers["open_admin_help"] = admin_help;
    handlers["open_admin_help_from_levels"] = admin_help;
    handlers["open_agent_info"] = [](ui::Form& window, ui::Event&) {
        open_agent_info(window.registry());
    };
    handlers["refresh_bindings"] = window_routine(&refresh_bindings);
    handlers["toggle_shared_stocks"] = window_routine(&toggle_shared_stocks);
}

}  // namespace settings

namespace cardbot {

// Runs on the fetch thread, or on the caller when no thread could be started. When no request is
// made the status stays empty, so every field is cleared.
void fetch_remote_notice() {
    std::string status;
    std::string bytes;
    helpers::WebRequest request;
    request.address = settings::notice_address();
    if (settings::names_invalid_host(request.address)) {
        request.address.clear();  // nothing to ask: every field becomes empty
    }
    request.timeout = settings::kNoticeTimeoutSeconds;
    request.status = &status;
    request.body_bytes = &bytes;
    if (!request.address.empty()) {
        helpers::web_request(request);
    }
    settings::RemoteNotice notice =
        settings::parse_remote_notice(settings::is_success_status(status) ? bytes : "");
    // Computed before the notice is moved into the store.
    const bool any_caption =
        std::any_of(notice.captions.begin(), notice.captions.end(),
                    [](const std::string& caption) { return !caption.empty(); });
    {
        settings::NoticeStore& store = settings::notice_store();
        std::lock_guard lock(store.mutex);
        store.notice = std::move(notice);
    }
    // A window opened from now on reads the captions itself; one already open gets them here.
    if (any_caption) {
        settings::deliver_captions();
    }
}

void start_remote_notice_fetch() {
    if (settings::names_invalid_host(settings::notice_address())) {
        fetch_remote_notice();  // nothing to ask: the fields are emptied at once
        return;
    }
    // Held until the captions are on their way to the window thread: a scripted `idle` waits
    // for it, so that a dump after it shows what the notice gave.
    std::shared_ptr<void> work = settings::begin_background_work();
    const helpers::ThreadHandle thread = helpers::start_thread(
        [work](const platform::StopToken& stop, int) mutable {
            if (!stop.stop_requested()) {
                fetch_remote_notice();
            }
            work.reset();  // now, not when the worker's routine is let go
        },
        0);
    // The local token is still held here, so it lasts through this synchronous fetch.
    if (!thread) {
        fetch_remote_notice();  // no thread to be had: here, the shop being ready already
    }
}

std::string home_caption(int number) {
    const std::optional<std::size_t> index = settings::button_index(number);
    if (!index) {
        return {};
    }
    settings::NoticeStore& store = settings::notice_store();
    // The same lock the fetch takes to replace the notice.
    std::lock_guard lock(store.mutex);
    return store.notice.captions[*index];
}

}  // namespace cardbot
