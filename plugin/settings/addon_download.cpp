/*
 * Runs the add-on install behind the settings window. install_add_on works out the file name from
 * the address, then either starts a program that is already there and verified or opens the
 * single-instance download window. That window's Created binding sets the name label and starts a
 * download task. The task reports on the component's threads, where a finished file is verified
 * and installed; each size or finish report is then handed to deliver, which carries it to the
 * window thread for on_download_event. The window's timer reads the received length from the
 * shared downloader under client_mutex to move the progress bar.
 */
#include "plugin/settings/addon_download.h"

#include <cmath>
#include <mutex>
#include <optional>
#include <utility>

#include "common/download_task.h"
#include "common/file_helpers.h"
#include "common/gbk_text.h"
#include "common/window_helpers.h"
#include "platform/environment.h"
#include "plugin/settings/plugin_windows.h"
#include "plugin/settings/window_state.h"

namespace settings {
namespace {

// The run directory's file of that name: where an add-on program is installed.
std::string add_on_path(const std::string& file_name) {
    return helpers::join_path(helpers::run_directory(), file_name);
}

using C = ui::ControlDefinition;
using K = ui::ControlKind;
using E = ui::EventKind;

// Built-in values; tests and other installations name their own through the environment.
constexpr const char* kAddOnUrl = "http://addon.example.invalid/receipt/ReceiptHelper.exe";
constexpr const char* kAddOnSha256 =
    "0000000000000000000000000000000000000000000000000000000000000000";
// Member 5 of the task: the component's e-mail-form default text.
constexpr const char* kAnonymousPassword = "anonymous@cardbot";
// Appended to the target path, so the download is written under this name until the finished file
// is verified and renamed in the report callback.
constexpr const char* kTemporarySuffix = ".download";

// Control names shared by build_definition and the two handlers; the handlers address the label
// and the bar by these names.
constexpr const char* kNameLabel = "标签4";
constexpr const char* kProgressBar = "进度条1";
constexpr const char* kTimer = "时钟";

constexpr std::uint32_t kMouseMove = 0x200;
constexpr std::uint32_t kLeftButtonDown = 0x201;
constexpr std::uint32_t kLeftButtonUp = 0x202;

// The downloads; used on the window thread only (the download's reports are carried there),
// except `client`, which the component's threads use themselves. The install that the window
// shows is window state (install()).
struct AddOnState {
    // Incremented by start_download for each new download. A report with a different serial comes
    // from an earlier download: it may still show the message and start the program, but it
    // neither sets the total size nor destroys the window.
    std::uint64_t serial = 0;  // the download of the window that is open; never goes back
    // The same task object is handed to prepare_download_task for every download, together with
    // the new source, temporary path and callback.
    helpers::DownloadTask task = helpers::initial_download_task(kAnonymousPassword);
    // Empty means deliver falls back to post_to_window_thread.
    AddOnDelivery delivery;
    // Made on first use on the window thread; cancelled from the unload's thread.
    std::mutex client_mutex;
    // Created lazily in start_download. update_download_progress reads done_length from it and
    // stop_add_on_download cancels it; all three take client_mutex first.
    std::unique_ptr<helpers::Downloader> client;
};

// A function-local static, so it is constructed on the first call from any of the routines below.
AddOnState& state() {
    static AddOnState instance;
    return instance;
}

WindowState::AddOnInstall& install() {
    return window_state().add_on;
}

// A variable that is set but empty counts as unset: CARDBOT_ADDON_URL="" gives the built-in
// address.
std::string environment_or(const char* name, const char* fallback) {
    std::optional<std::string> value = platform::get_env(name);
    return value && !value->empty() ? *value : std::string(fallback);
}

// The length must be greater than four, so a bare ".exe" is refused; "Tool.EXE" is accepted.
bool is_program(std::string_view file_name) {
    constexpr std::string_view kExe = ".exe";
    return file_name.size() > kExe.size() &&
           gbk::equals_nocase(file_name.substr(file_name.size() - kExe.size()), kExe);
}

void start_program(ui::Services& services, const std::string& file_name) {
    if (is_program(file_name)) {
        services.run_program(add_on_path(file_name), "");
    }
}

bool deliver(std::function<void(ui::WindowRegistry&)> work) {
    AddOnState& s = state();
    if (s.delivery) {
        return s.delivery(std::move(work));
    }
    return post_to_window_thread(std::move(work));
}

// On the window thread: a report of download `serial`; `installed` tells that the finished file
// verified and now has its name.
void on_download_event(ui::WindowRegistry& registry, std::uint64_t serial, int kind,
                       std::int64_t value, bool installed, const std::string& file_name) {
    AddOnState& s = state();
    // Only the current download's size is kept, so an earlier download cannot reset the bar of the
    // open window.
    if (kind == helpers::kDownloadTotalSize) {
        if (serial == s.serial) {
            install().total_size = static_cast<double>(value);
        }
        return;
    }
    // Progress reports and failed or unverified finishes end here: no message is shown and the
    // window stays open.
    if (kind != helpers::kDownloadFinished || !installed) {
        return;
    }
    ui::Services& services = registry.services();
    services.message_box(ui::MessageRequest(kAddOnInstalled));
    // find_host_refresh_button returns 0 when any step of its search fails, and post_mouse_click
    // then posts nothing.
    post_mouse_click(find_host_refresh_button(), 10, 10);
    start_program(services, file_name);
    // Only the window of the current download is destroyed; a newer window opened since stays
    // open.
    if (serial == s.serial) {
        if (ui::Form* window = registry.find(kDownloadWindowTitle)) {
            window->destroy();
        }
    }
}

void start_download(ui::Form& window) {
    AddOnState& s = state();
    const WindowState::AddOnInstall& add_on = install();
    // Pre-increment, so the first download gets serial 1 and no report can match the initial 0.
    const std::uint64_t serial = ++s.serial;
    const std::string target = add_on_path(add_on.file_name);
    const std::string temporary = target + kTemporarySuffix;
    // The driver's idle waits while the download runs; the token goes with its last report.
    auto work = std::make_shared<std::shared_ptr<void>>(begin_window_work());
    helpers::prepare_download_task(
        s.task, add_on.source, temporary,
        [serial, target, temporary, sha256 = add_on.sha256, file_name = add_on.file_name,
         work](const helpers::DownloadEvent& event) {
            // Intermediate progress reports are dropped here; the timer reads the received length
            // from the downloader instead.
            if (event.kind != helpers::kDownloadTotalSize &&
                event.kind != helpers::kDownloadFinished) {
                return;
            }
            // The digest check and the rename run here on the component's thread, before delivery,
            // so the window thread receives only the result.
            const bool installed = event.kind == helpers::kDownloadFinished &&
                                   event.outcome == helpers::DownloadOutcome::done &&
                                   helpers::install_verified_file(temporary, target, sha256);
            deliver([serial, kind = event.kind, value = event.value, installed, file_name,
                     token = *work](ui::WindowRegistry& registry) {
                on_download_event(registry, serial, kind, value, installed, file_name);
            });
            // Reset after deliver has copied the token, so the finish report it carries still
            // holds the work open.
            if (event.kind == helpers::kDownloadFinished) {
                work->reset();
            }
        });
    // The lock makes creating the client exclusive with stop_add_on_download's cancel and with the
    // timer's read.
    std::lock_guard lock(s.client_mutex);
    if (!s.client) {
        s.client = std::make_unique<helpers::Downloader>();
    }
    // When the task is not accepted, no report will ever arrive, so the token is released here
    // rather than by a finish report.
    if (!s.client->add_task(s.task)) {
        work->reset();
    }
    (void)window;
}

void prepare_download_window(ui::Form& window) {
    WindowState::AddOnInstall& s = install();
    // The download always starts from the address stored by the last install_add_on.
    s.source = s.url;
    // Zeroed so the bar stays at 0 until this download reports its size.
    s.total_size = 0;
    window.set_text(kNameLabel, s.file_name + "下载中");
    start_download(window);
}

void update_download_progress(ui::Form& window) {
    AddOnState& s = state();
    const double total_size = install().total_size;
    int percent = 0;
    std::lock_guard lock(s.client_mutex);
    // The check on total_size avoids dividing by zero. Example: 512 of 2048 bytes gives
    // lround(25.0), so the bar shows 25.
    if (total_size > 0 && s.client) {
        percent = static_cast<int>(
            std::lround(static_cast<double>(s.client->done_length()) / total_size * 100.0));
    }
    window.set_position(kProgressBar, percent);
}

ui::WindowDefinition build_definition() {
    ui::WindowDefinition w;
    w.id = kDownloadWindowId;
    w.title = kDownloadWindowTitle;
    w.rect = ui::Rect{50, 50, 245, 82};
    w.single_instance = true;
    auto& c = w.controls;
    c.emplace_back(kNameLabel, K::Label, "标签", ui::Rect{0, 21, 240, 32});
    c.push_back(
        C(kProgressBar, K::ProgressBar, "", ui::Rect{-1, -1, 240, 24}).with_range(0, 100, 0));
    c.push_back(C(kTimer, K::Timer).with_interval(20));
    c.emplace_back("标签1", K::Label, "进度条：", ui::Rect{-100, 100, 60, 24});
    c.emplace_back("标签2", K::Label, "速度：", ui::Rect{-100, 130, 60, 24});
    c.emplace_back("标签3", K::Label, "0KB/秒", ui::Rect{-40, 130, 60, 24});
    // Created runs prepare_download_window, which starts the download; each 20 ms timer tick runs
    // update_download_progress.
    w.bindings = {
        {"", E::Created, "prepare_download_window"},
        {kTimer, E::TimerTick, "update_download_progress"},
    };
    return w;
}

}  // namespace

std::string receipt_add_on_url() {
    return environment_or("CARDBOT_ADDON_URL", kAddOnUrl);
}

std::string receipt_add_on_sha256() {
    return environment_or("CARDBOT_ADDON_SHA256", kAddOnSha256);
}

std::string add_on_file_name(std::string_view url) {
    std::string_view path = url;
    for (const char* cut : {"?", "#"}) {
        const std::size_t at = gbk::find(path, cut);
        if (at != std::string_view::npos) {
            path = path.substr(0, at);
        }
    }
    const std::size_t slash = gbk::rfind(path, "/");
    // An address without any "/" is taken whole as the name.
    const std::string name(slash == std::string_view::npos ? path : path.substr(slash + 1));
    if (name.empty() || gbk::contains(name, "\\") || gbk::contains(name, "..") ||
        gbk::contains(name, ":")) {
        return {};
    }
    // The check is byte by byte, so GBK bytes of 0x80 and above pass; only bytes below 0x20 and
    // 0x7F refuse the name.
    for (const char byte : name) {
        const auto b = static_cast<unsigned char>(byte);
        if (b < 0x20 || b == 0x7F) {
            return {};
        }
    }
    return name;
}

void install_receipt_add_on(ui::Form& any_window) {
    install_add_on(any_window, receipt_add_on_url(), receipt_add_on_sha256());
}

void install_add_on(ui::Form& any_window, const std::string& url, const std::string& sha256) {
    const std::string file_name = add_on_file_name(url);
    if (file_name.empty()) {
        return;
    }
    WindowState::AddOnInstall& s = install();
    // While a download window is open, the new address and digest are not stored; the call only
    // brings that window forward.
    if (any_window.registry().is_open(kDownloadWindowTitle)) {
        // One install at a time: the open window is brought forward.
        any_window.registry().open(download_window_definition(), download_window_handlers());
        return;
    }
    // Stored before the check because the download window's handlers read the address, digest and
    // name from window state.
    s.url = url;
    s.sha256 = sha256;
    s.file_name = file_name;
    // A verified file is never downloaded again; when its name does not end in ".exe", nothing at
    // all happens.
    if (helpers::file_verifies(add_on_path(file_name), sha256)) {
        start_program(any_window.services(), file_name);
        return;
    }
    any_window.registry().open(download_window_definition(), download_window_handlers());
}

const ui::WindowDefinition& download_window_definition() {
    // Built once, on the first call.
    static const ui::WindowDefinition definition = build_definition();
    return definition;
}

ui::Handlers download_window_handlers() {
    ui::Handlers h;
    h["prepare_download_window"] = [](ui::Form& window, ui::Event&) {
        prepare_download_window(window);
    };
    h["update_download_progress"] = [](ui::Form& window, ui::Event&) {
        update_download_progress(window);
    };
    return h;
}

platform::WindowHandle find_host_refresh_button() {
    // A parent of 0 searches the top-level windows.
    const platform::WindowHandle apps = helpers::find_child_window(0, 0, "WTWindow", "应用");
    if (apps == 0) {
        return 0;
    }
    const platform::WindowHandle box = helpers::find_child_window(apps, 0, "_QX_ShapeBox", "");
    if (box == 0) {
        return 0;
    }
    return helpers::find_child_window(box, 0, "Button", "刷新应用");
}

void post_mouse_click(platform::WindowHandle window, int x, int y) {
    if (window == 0) {
        return;
    }
    // x goes in the low 16 bits and y in the high bits: (10, 10) gives 10 + 655360 = 655370.
    const auto position = static_cast<std::intptr_t>(x + y * 65536);
    helpers::post_window_message(window, kMouseMove, 2, position);
    helpers::post_window_message(window, kLeftButtonDown, 1, position);
    helpers::post_window_message(window, kLeftButtonUp, 0, position);
}

void set_add_on_delivery(AddOnDelivery delivery) {
    // Storing an empty function makes deliver use post_to_window_thread again.
    state().delivery = std::move(delivery);
}

void stop_add_on_download() {
    AddOnState& s = state();
    std::lock_guard lock(s.client_mutex);
    if (s.client) {
        s.client->cancel_all();
    }
}

}  // namespace settings
