// Host control: the start-up check (host program present, plug-in edition current, host
// running), closing and restarting the host (relogin), and the console's self-restart through
// Restart.bat. Everything that reaches the desktop goes through a HostSystem, so tests drive the
// routines with a recording one; PlatformHostSystem does it for real (top-level windows through
// platform/windows.h, programs through platform/process.h, the version page through
// web_request, downloads in the modal UpdateDownloadWindow).
// - The version page is untrusted: a plug-in file name is taken only when acceptable_plugin_name
//   says so, a version number that is not a number or out of the int range reads 0, and the
//   bucket domain is matched literally.
// - An update never loses the working plug-in: it is skipped when the page gives no path or no
//   acceptable name; the old edition is deleted only after the new one was downloaded whole
//   (and never when the download replaced that very file).
// - Relogin waits (bounded, pumping messages) until the old host window is gone before it
//   starts the host, and lists the host programs afresh.
// - The restart script is written whole before anything else happens; only then is it started
//   (hidden, in the run directory), the tray icon removed and the console ended.
// Every routine runs on the window thread. No routine throws.
#pragma once
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/download_task.h"
#include "console/console_files.h"
#include "platform/windows.h"

namespace ui {
class WindowRegistry;
}

namespace console {

struct UpdateDownloads;

inline constexpr const char* kHostWindowClass = "MorvexMW";
inline constexpr const char* kHostWindowTitle = "Morvex-WechatRobot---By:Halden";
inline constexpr std::uint32_t kWmClose = 16;
inline constexpr const char* kHostProgramFile = "Morvex.exe";    // written by a first download
inline constexpr const char* kBucketHostProgram = "morvex.exe";  // under the bucket root
inline constexpr const char* kHostDownloadTitle = "微信框架";

// The outside addresses: build constants, each replaced by its environment variable when that
// is set and not empty (SHOPDESK_VERSION_URL, SHOPDESK_BUCKET_URL, SHOPDESK_BUCKET_DOMAIN). A
// bucket root without a final "/" gets one.
struct ConsoleAddresses {
    std::string version_url;    // the version page
    std::string bucket_url;     // the download bucket's root, ending in "/"
    std::string bucket_domain;  // the text the page's plug-in link starts with
};
ConsoleAddresses console_addresses();

// What the console takes from the version page.
struct VersionPage {
    int remote_version = 0;   // between the first "版本[" and the next "]"
    std::string plugin_path;  // after the bucket domain and "/" up to the first "]"
    std::string plugin_name;  // between the first "名称[" and the next "]"
};
VersionPage parse_version_page(std::string_view page, std::string_view bucket_domain);
// The leading integer of a text (blanks, an optional sign, digits); 0 when there is none or it
// lies outside the int range.
int read_version_number(std::string_view text);
// The version in a plug-in path: between the first "NUV" (exact case) and the next "."; 0 when
// absent.
int local_plugin_version(std::string_view path);
// A bare file name: not empty, not "." or "..", no "\", "/", ":" (nor any other character a
// Windows file name cannot hold), ends in ".mq" and contains "nuv" (ASCII case ignored).
bool acceptable_plugin_name(std::string_view name);
// The text with every regular-expression metacharacter escaped, stepping over whole GBK
// characters (the second byte of a double-byte character is never escaped); a lone lead byte
// stays one byte, in a non-capturing group of its own so that nothing after it pairs with it.
std::string escape_regex(std::string_view text);

// The restart script: four lines joined by CRLF, the delay (2 when not above 0) and the
// program path with each "%" doubled.
std::string restart_script(int delay_seconds, std::string_view program_path);

// What host control asks of the desktop.
class HostSystem {
  public:
    virtual ~HostSystem() = default;
    // A top-level window by class and title (find_child_window with no parent); 0 when none.
    virtual platform::WindowHandle find_window(const std::string& class_name,
                                               const std::string& title) = 0;
    virtual void post_message(platform::WindowHandle window, std::uint32_t message,
                              std::uintptr_t wparam, std::intptr_t lparam) = 0;
    // Starts a program without waiting; working folder "" keeps the console's.
    virtual bool start_program(const std::string& path, const std::string& working_folder,
                               bool hidden) = 0;
    // The version page (web_request GET, every other argument left out); "" on failure.
    virtual std::string fetch_page(const std::string& url) = 0;
    // Opens UpdateDownloadWindow modal (caption "更新->" + title), downloads `url` to `target`
    // and returns once the window has closed: the download's outcome, nullopt when the window
    // closed before the download ended.
    virtual std::optional<helpers::DownloadOutcome> run_download(const std::string& url,
                                                                 const std::string& title,
                                                                 const std::string& target) = 0;
    // One round of the window thread's messages, then a pause (relogin's wait).
    virtual void pump_and_wait(std::chrono::milliseconds pause) = 0;
    virtual void remove_tray_icon() = 0;
    // The short form of a path, "" when the system has none.
    virtual std::string short_path(const std::string& path) = 0;
    // Ends the console at once with exit code 0 (no exit routine); false when it could not.
    virtual bool terminate_self() = 0;
};

// The real desktop. `registry` (with a modal loop) and `downloads` run the download window;
// `pump` processes the window thread's messages; `remove_tray_icon` is the console's own.
class PlatformHostSystem : public HostSystem {
  public:
    PlatformHostSystem(ui::WindowRegistry& registry, UpdateDownloads& downloads,
                       std::function<void()> pump, std::function<void()> remove_tray_icon);
    platform::WindowHandle find_window(const std::string& class_name,
                                       const std::string& title) override;
    void post_message(platform::WindowHandle window, std::uint32_t message, std::uintptr_t wparam,
                      std::intptr_t lparam) override;
    bool start_program(const std::string& path, const std::string& working_folder,
                       bool hidden) override;
    std::string fetch_page(const std::string& url) override;
    std::optional<helpers::DownloadOutcome> run_download(const std::string& url,
                                                         const std::string& title,
                                                         const std::string& target) override;
    void pump_and_wait(std::chrono::milliseconds pause) override;
    void remove_tray_icon() override;
    std::string short_path(const std::string& path) override;
    bool terminate_self() override;

  private:
    ui::WindowRegistry& registry_;
    UpdateDownloads& downloads_;
    std::function<void()> pump_;
    std::function<void()> remove_tray_icon_;
};

// What host control works with.
struct HostEnvironment {
    ConsoleAddresses addresses;
    DataFolders folders;        // host (the host program) and plugin (the plug-in edition)
    std::string run_directory;  // where Restart.bat is written and run
    std::string program_path;   // the console's own executable
    HostSystem* system = nullptr;
    std::chrono::milliseconds relogin_wait{10000};  // longest wait for the old host to go
};

// The hidden list boxes of the console window: 列表框1 the plug-in files, 列表框2 the host
// programs (full paths, item 0 first listed). They live for the whole run.
struct HostLists {
    std::vector<std::string> plugin_files;
    std::vector<std::string> host_files;
};
// Adds the files of `folder` and its sub-folders matching `pattern` whose names contain
// `filter` (ASCII case ignored), as full paths, after the items already there.
void list_files(std::vector<std::string>& box, std::string folder, std::string pattern,
                std::string_view filter);

enum class UpdateStep {
    none,        // local edition not older than the remote one (or no page)
    refused,     // newer edition offered, but without a path or an acceptable file name
    downloaded,  // the new edition is in place (the old one deleted when it was another file)
    failed,      // the download failed: the old edition stays
};

struct StartupReport {
    bool host_missing = false;  // no host program was there: it was downloaded
    // How the host download ended; nullopt also when the window was closed before it ended.
    std::optional<helpers::DownloadOutcome> host_download;
    bool page_failed = false;  // the version page could not be had or holds no version mark
    int local_version = 0;
    VersionPage page;
    UpdateStep update = UpdateStep::none;
    std::optional<helpers::DownloadOutcome> plugin_download;
    bool old_plugin_deleted = false;
    bool host_window_found = false;
    bool host_started = false;
};

// The start-up check, every step in order (see the top for where it departs from deleting the
// old edition first).
StartupReport run_startup_check(const HostEnvironment& environment, HostLists& lists);

platform::WindowHandle find_host_window(HostSystem& system);
void close_host_window(HostSystem& system, platform::WindowHandle window);

enum class ReloginResult {
    started,          // the old window (if any) went, the host was started
    still_open,       // the old host window did not go within the wait: nothing started
    no_host_program,  // no "*.exe" in the host folder
    start_failed,
};
// Closes the host window when found, waits until it is gone, lists the host programs afresh
// and starts item 0.
ReloginResult relogin_host(const HostEnvironment& environment, HostLists& lists);

enum class RestartResult {
    started,       // the script runs; the console has been ended (not returned in real use)
    no_program,    // the console's executable is not there: nothing done
    write_failed,  // Restart.bat could not be written whole: nothing started
    start_failed,  // the script could not be started: the console keeps running
    terminate_failed,
};
// delay_seconds: not above 0 means 2.
RestartResult restart_console(const HostEnvironment& environment, int delay_seconds = 0);
std::string restart_script_path(std::string_view run_directory);

std::string short_path_or_long(HostSystem& system, const std::string& path);
// Ends process `pid` (0: this one) with exit code 0; whether that succeeded.
bool terminate_process(std::uint32_t pid = 0);

}  // namespace console
