/*
 * Holds the frame's globals behind one lock and implements the bodies of the frame's exports, the
 * load and unload steps, and fatal-fault reporting. Each accessor takes the lock, copies a field
 * and releases the lock, so no caller keeps a reference into the globals. Calls into the window
 * layer go through the installed WindowRoutines, and calls into the host go through host_api(). On
 * load, create_globals empties the globals and gives the engine a HostApiPort. handle_info stores
 * the plug-in info, and handle_accept later passes that info to the host's start. stop_plugin
 * closes the windows and then stops the engine within one shared time budget.
 */
#include "plugin/frame/plugin_frame.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <mutex>
#include <utility>

#include "platform/fatal.h"
#include "platform/modules.h"
#include "plugin/engine/entry_points.h"
#include "plugin/frame/host_api.h"

namespace cardbot {
namespace {

// How long a stop waits for the plug-in's threads to end after asking them to.
constexpr std::chrono::milliseconds kWorkerStopWait{10000};

// The frame's globals. One lock guards them so that a fault report on one thread never reads a
// text that _Accept is replacing on another; it is never held across a call into the host.
struct FrameGlobals {
    std::mutex mutex;
    PluginInfo plugin_info;
    std::string info_text;
    std::string menu_text;
    std::string host_directory;
    std::string plugin_number;
    int start_code = 0;
    std::string error_prefix;
};

// The engine's way to the host: the host binding.
class HostApiPort final : public engine::HostPort {
  public:
    std::string get_all_members() override { return host_api().get_allMembers(); }
    std::string get_self_nickname() override { return host_api().get_slef_nikename(); }
    // The host's integer results are dropped, because the engine's port methods return nothing.
    void change_name(const std::string& chat_id, const std::string& name) override {
        host_api().Change_name(chat_id, name);
    }
    void send_text(const std::string& chat_id, const std::string& text) override {
        host_api().set_msg_text(chat_id, text);
    }
    void send_picture(const std::string& chat_id, const std::string& path) override {
        host_api().set_msg_pic(chat_id, path);
    }
    void add_friend(const std::string& chat_id, const std::string& ticket) override {
        // The third argument of Add_friend keeps its default of 0.
        host_api().Add_friend(chat_id, ticket);
    }
};

// A function-local static is created on its first use, and its initialisation is thread-safe, so
// any thread may be the first caller.
FrameGlobals& globals() {
    static FrameGlobals instance;
    return instance;
}

// The installed window routines, apart from the globals: the load installs them before it
// creates the globals.
struct InstalledRoutines {
    std::mutex mutex;
    WindowRoutines routines;
};

InstalledRoutines& installed_routines() {
    static InstalledRoutines instance;
    return instance;
}

// Runs one installed routine, outside the lock (a routine may take long or install others).
void run_window_routine(std::function<void()> WindowRoutines::*member) {
    std::function<void()> routine;
    {
        InstalledRoutines& state = installed_routines();
        std::lock_guard lock(state.mutex);
        // The std::function is copied under the lock so that a concurrent install_window_routines
        // cannot replace it while it runs. Calling it after the lock is released also lets a
        // routine install other routines without deadlocking on this non-recursive mutex.
        routine = state.routines.*member;
    }
    // A member that was never installed is empty, so the call does nothing and the caller still
    // carries on.
    if (routine) {
        routine();
    }
}

int open_settings_window() {
    run_window_routine(&WindowRoutines::open_settings_window);
    return 0;
}

void free_text(std::string& text) {
    text.clear();
    // clear() alone keeps the string's capacity, and shrink_to_fit then asks the string to release
    // that memory.
    text.shrink_to_fit();
}

void reset_globals() {
    FrameGlobals& g = globals();
    std::lock_guard lock(g.mutex);
    g.plugin_info = PluginInfo{};
    free_text(g.info_text);
    free_text(g.menu_text);
    free_text(g.host_directory);
    free_text(g.plugin_number);
    g.start_code = 0;
    free_text(g.error_prefix);
}

}  // namespace

void install_window_routines(WindowRoutines routines) {
    InstalledRoutines& state = installed_routines();
    std::lock_guard lock(state.mutex);
    state.routines = std::move(routines);
}

PluginInfo plugin_info() {
    FrameGlobals& g = globals();
    std::lock_guard lock(g.mutex);
    return g.plugin_info;
}

std::string host_directory() {
    FrameGlobals& g = globals();
    std::lock_guard lock(g.mutex);
    return g.host_directory;
}

std::string plugin_number() {
    FrameGlobals& g = globals();
    std::lock_guard lock(g.mutex);
    return g.plugin_number;
}

int start_code() {
    FrameGlobals& g = globals();
    std::lock_guard lock(g.mutex);
    return g.start_code;
}

std::string error_prefix() {
    FrameGlobals& g = globals();
    std::lock_guard lock(g.mutex);
    return g.error_prefix;
}

void set_error_prefix(const std::string& prefix) {
    FrameGlobals& g = globals();
    std::lock_guard lock(g.mutex);
    g.error_prefix = prefix;
}

// The fields are copied under the lock and the host is called only after the lock is released. A
// fatal report raised during start calls error_prefix(), which takes this same lock, so holding it
// here would deadlock.
int handle_accept(std::string& host_folder, std::string& number, int code) {
    PluginInfo info;
    std::string folder;
    {
        FrameGlobals& g = globals();
        std::lock_guard lock(g.mutex);
        g.plugin_number = number;
        g.host_directory = host_folder;
        g.start_code = code;
        info = g.plugin_info;
        folder = g.host_directory;
    }
    host_api().start(folder, code, info, 0);
    // The hook is installed only after the host's start returns, so fatal faults raised before
    // that point are not routed through fatal_error_hook.
    platform::set_fatal_handler(&fatal_error_hook);
    run_window_routine(&WindowRoutines::host_bound);
    return 0;
}

std::string handle_info() {
    PluginInfo info;
    info.name = "Tarvi发卡";
    info.author = "Tarvi";
    info.version = "4.1.0";
    info.description = "勾选本插件 → 右击 → ☆设置☆";
    info.first_number = 1;
    info.second_number = 50;
    {
        FrameGlobals& g = globals();
        std::lock_guard lock(g.mutex);
        g.plugin_info = info;
    }
    // The fields are emitted in the order name, version, author, description, which differs from
    // the struct's field order. For example, this info produces
    // "Tarvi发卡\r\n4.1.0\r\nTarvi\r\n勾选本插件 → 右击 → ☆设置☆\r\n1\r\n50\r\n".
    return format_plugin_info(info);
}

std::string format_plugin_info(const PluginInfo& info) {
    return info.name + "\r\n" + info.version + "\r\n" + info.author + "\r\n" + info.description +
           "\r\n" + std::to_string(info.first_number) + "\r\n" +
           std::to_string(info.second_number) + "\r\n";
}

std::string build_menu_text() {
    return "★ 设置 ★\r\n-\r\n★ 更新 ★\r\n★ 关于 ★\r\n";
}

int handle_app_start() {
    engine::start_data_initialisation();
    return 0;
}

// All four menu exports do the same thing, and each returns 0 at once whether or not any routine
// is installed.
int handle_menu1() {
    return open_settings_window();
}
int handle_menu3() {
    return open_settings_window();
}
int handle_menu4() {
    return open_settings_window();
}
int handle_menu5() {
    return open_settings_window();
}

int handle_app_exit() {
    stop_plugin();
    return 0;
}
int handle_program_exit() {
    return 0;
}
int handle_program_start() {
    return 0;
}

int handle_group_joined(std::string&, std::string&, std::string&, std::string&) {
    return 0;
}

int handle_group_member_left(std::string&, std::string&, std::string&, std::string&, std::string&) {
    return 0;
}

int handle_group_member_joined(std::string&, std::string&, std::string&, std::string&,
                               std::string&) {
    return 0;
}

int handle_group_message(std::string&, std::string&, std::string&, std::string&, std::string&,
                         std::string&, std::string&, std::string&) {
    return 0;
}

int handle_public_message(std::string&, std::string&, std::string&, std::string&, std::string&,
                          std::string&) {
    return 0;
}

const char* remember_info_text(std::string text) {
    FrameGlobals& g = globals();
    std::lock_guard lock(g.mutex);
    g.info_text = std::move(text);
    // The returned pointer stays valid until the next remember_info_text replaces info_text or
    // until reset_globals frees it.
    return g.info_text.c_str();
}

const char* remember_menu_text(std::string text) {
    FrameGlobals& g = globals();
    std::lock_guard lock(g.mutex);
    g.menu_text = std::move(text);
    return g.menu_text.c_str();
}

int fatal_error_hook(int code, const std::string& message) {
    const std::string copy = message;
    return report_fatal_error(code, copy);
}

int report_fatal_error(int code, const std::string& message) {
    // For example, with prefix "P", message "m" and code 6, the report is "P|m(ERROR6)". The
    // function returns 1 whatever the host's Error call returns.
    const std::string report =
        error_prefix() + "|" + message + "(ERROR" + std::to_string(code) + ")";
    host_api().Error(report);
    return 1;
}

int initialise_plugin() {
    // The current directory is set before the globals are created, so the globals are built with
    // the run directory as the working directory.
    platform::set_current_directory(platform::run_directory());
    create_globals();
    return 1;
}

void create_globals() {
    reset_globals();
    host_api().destroy();
    // Each load installs a fresh port, and release_globals takes it back again on unload.
    engine::install_host(std::make_shared<HostApiPort>());
}

bool stop_plugin() {
    const auto deadline = std::chrono::steady_clock::now() + kWorkerStopWait;
    // The windows first: their thread ends, and the workers that report to it (downloads,
    // fillers) find it gone and are told to stop. The engine's workers get what is left of the
    // wait.
    run_window_routine(&WindowRoutines::close_windows);
    // The deadline is fixed before close_windows runs, so the windows and the engine share one
    // 10000 ms budget. The remaining time is clamped at zero: if closing the windows took 12 s,
    // the engine gets 0 ms.
    const auto left = std::max(std::chrono::duration_cast<std::chrono::milliseconds>(
                                   deadline - std::chrono::steady_clock::now()),
                               std::chrono::milliseconds(0));
    return engine::stop_all_work(left);
}

void release_globals() {
    // The engine gives up its host port before the globals and the host folder are cleared.
    engine::release_host();
    reset_globals();
    host_api().destroy();
}

}  // namespace cardbot
