// shopdesk: the launcher and configuration console.
//
//   shopdesk [--run-dir DIR] [--script FILE] [--json] [--clock "yyyy-MM-dd HH:mm:ss"] [--spawn]
//   shopdesk --help     prints the usage and the options on standard output, exits with 0
//
// The run directory (default: the executable's folder) stands for the executable's folder
// everywhere: it becomes the current folder, holds the data folder and Restart.bat, and the
// program restarted is the one of that name inside it. The start opens ConsoleWindow, whose
// creation prepares the files and runs the start-up check (downloads in the modal download
// window), then the message loop runs until the window is destroyed or the tray menu's 退出.
//
// --script FILE drives the windows with window-driver lines (ui/driver.h) plus
//   {"ui":"drop","window":W,"files":[...]}, {"ui":"tray","action":"click"|"double_click"|
//   "right_click"} and {"ui":"screenshot_popup","file":F,"after":N}, which makes the first
//   pop-up menu or modal box of the next line after N that the script answers (default 0) show
//   for real, be pictured to F and dismissed (nothing chosen, closed without a button; native:
//   "skipped"). Lines go in order to whichever loop waits (the download window's modal loop
//   during the start-up check, the main loop); {"ui":"idle"} also waits for the download window.
//   When the script is used up the start is let finish and the program ends as 退出 does. No
//   program is started unless --spawn is given (each start is written and counts as done).
// --json writes what happens as JSON lines (UTF-8) on standard output: the window driver's
//   lines (window lines carry "title", the window's name, and "caption", what it shows),
//   {"start":PATH,"args":[...],"cwd":DIR|null,"hidden":BOOL} for each program started,
//   {"post":{"class":C,"title":T,"msg":N,"wparam":N,"lparam":N}} for each message posted to
//   another window, and {"exit":CODE} last on every way out.
// --clock sets the local time the clock starts at (it runs on from there).
// Usage errors exit with 2.
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/file_helpers.h"
#include "common/gbk_text.h"
#include "console/console_pictures.h"
#include "console/console_window.h"
#include "console/host_control.h"
#include "console/update_window.h"
#include "platform/clock.h"
#include "platform/codepage.h"
#include "platform/files.h"
#include "platform/modules.h"
#include "platform/process.h"
#include "platform/windows.h"
#include "ui/driver.h"
#include "ui/platform_ui.h"
#include "ui/window_thread.h"

namespace {

using Json = nlohmann::ordered_json;

constexpr int kUsageError = 2;
constexpr std::chrono::milliseconds kIdleLimit{60000};
constexpr std::chrono::milliseconds kStopLimit{30000};
// The longest wait, at the end of a script, for the start-up check to finish.
constexpr std::chrono::milliseconds kStartLimit{120000};
// The native console window's entry in the shared window registry (live runs only).
constexpr const char* kConsoleWindowClass = "ShopdeskConsole";

const char* const kUsage =
    "usage: shopdesk [--run-dir DIR] [--script FILE] [--json] [--clock \"yyyy-MM-dd HH:mm:ss\"] "
    "[--spawn]\n"
    "       shopdesk --help\n";

const char* const kHelp =
    "\n"
    "The console: prepares the data folder, checks the host program and the plug-in edition\n"
    "(SHOPDESK_VERSION_URL, SHOPDESK_BUCKET_URL, SHOPDESK_BUCKET_DOMAIN), starts the host and\n"
    "keeps its window until the tray menu ends it. Its links open SHOPDESK_SITE_URL,\n"
    "SHOPDESK_PAYMENT_URL, SHOPDESK_GROUP_URL, SHOPDESK_TURING_URL and SHOPDESK_EMOTICON_URL;\n"
    "SHOPDESK_CONTACT_EMAIL is the address the about page copies.\n"
    "\n"
    "  --run-dir DIR   the folder the console works in (default: the program's folder)\n"
    "  --script FILE   drives the windows with window-driver lines, one JSON object a line\n"
    "                  ({\"ui\":...}, plus {\"ui\":\"drop\",...} and {\"ui\":\"tray\",...}); the\n"
    "                  program ends when the script is used up\n"
    "  --json          JSON lines on standard output: window lines, programs started, messages\n"
    "                  posted, {\"exit\":CODE} last\n"
    "  --clock TIME    the local time the clock starts at, \"yyyy-MM-dd HH:mm:ss\"\n"
    "  --spawn         with --script: really starts the programs it would start\n"
    "  --help          this text\n";

struct Options {
    std::string run_dir;  // GBK; empty: the executable's folder
    std::string script;
    bool json = false;
    std::string clock;
    bool spawn = false;
    bool help = false;
};

void complain(const std::string& message) {
    std::fprintf(stderr, "shopdesk: %s\n", message.c_str());
    std::fflush(stderr);
}

std::string u8(std::string_view gbk_text) {
    return platform::gbk_to_utf8(gbk_text);
}

// A command-line argument as GBK: Windows hands them over in the ANSI code page (936), Linux
// in UTF-8.
std::string argument_text(const char* argument, bool utf8_arguments) {
    return utf8_arguments ? platform::utf8_to_gbk(argument) : std::string(argument);
}

bool parse_options(int argc, char** argv, Options& options, bool utf8_arguments) {
    for (int i = 1; i < argc; ++i) {
        const std::string name = argv[i];
        auto value = [&](std::string& out) {
            if (i + 1 >= argc) {
                complain(name + " needs a value");
                return false;
            }
            out = argument_text(argv[++i], utf8_arguments);
            return true;
        };
        if (name == "--run-dir") {
            if (!value(options.run_dir)) {
                return false;
            }
        } else if (name == "--script") {
            if (!value(options.script)) {
                return false;
            }
        } else if (name == "--clock") {
            if (!value(options.clock)) {
                return false;
            }
        } else if (name == "--json") {
            options.json = true;
        } else if (name == "--spawn") {
            options.spawn = true;
        } else if (name == "--help" || name == "-h") {
            options.help = true;
        } else {
            complain("unknown option " + name);
            return false;
        }
    }
    return true;
}

bool is_separator(char c) {
    return c == '/' || c == '\\';
}

// The path made absolute against the current folder, without a final separator.
std::string absolute_path(std::string path) {
    while (path.size() >= 2 && path[0] == '.' && is_separator(path[1])) {
        path.erase(0, 2);
    }
    const bool absolute =
        (!path.empty() && is_separator(path[0])) ||
        (path.size() >= 2 && path[1] == ':' &&
         ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z')));
    if (!absolute) {
        const std::string base = platform::current_directory();
        const std::string separator = !base.empty() && base[0] == '/' ? "/" : "\\";
        path = path.empty() || path == "." ? base : base + separator + path;
    }
    while (path.size() > 1 && is_separator(path.back()) &&
           gbk::is_char_boundary(path, path.size() - 1) && !(path.size() == 3 && path[1] == ':')) {
        path.pop_back();
    }
    return path;
}

// The executable's file name as it lies in its folder.
std::string program_file_name(const char* argv0) {
    std::string name = argv0 != nullptr ? argv0 : "shopdesk";
    const std::size_t slash = name.find_last_of("/\\");
    if (slash != std::string::npos) {
        name.erase(0, slash + 1);
    }
    const std::string folder = platform::executable_directory();
    if (!helpers::file_exists(helpers::join_path(folder, name)) &&
        helpers::file_exists(helpers::join_path(folder, name + ".exe"))) {
        name += ".exe";
    }
    return name;
}

// Standard output, one line at a time from any thread; nothing without --json.
class Output {
  public:
    explicit Output(bool enabled) : enabled_(enabled) {}
    void line(const std::string& text) {
        if (!enabled_) {
            return;
        }
        std::lock_guard lock(mutex_);
        std::fwrite(text.data(), 1, text.size(), stdout);
        std::fputc('\n', stdout);
        std::fflush(stdout);
    }

  private:
    bool enabled_;
    std::mutex mutex_;
};

std::string write(const Json& j) {
    return j.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// The request to end the program, from the window thread; the main thread waits for it.
class EndRequest {
  public:
    void request(int code) {
        std::lock_guard lock(mutex_);
        if (!code_) {
            code_ = code;
        }
        changed_.notify_all();
    }
    std::optional<int> code() {
        std::lock_guard lock(mutex_);
        return code_;
    }
    // True once requested; waits at most `limit`.
    bool wait(std::chrono::milliseconds limit) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, limit, [this] { return code_.has_value(); });
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::optional<int> code_;
};

// The window lines: the driver's window listener replaced by one that also tells the caption.
// A window's caption is set by its creation routine, which runs after the registry reports the
// opening, so the "opened" line waits until the next line is written or the loop runs again.
class WindowLines {
  public:
    WindowLines(Output& output, ui::WindowRegistry& registry, ui::WindowThread& thread)
        : output_(output), registry_(registry), thread_(thread) {}

    void line(const std::string& text) {
        flush();
        output_.line(text);
    }
    void window(const std::string& title, bool opened) {
        flush();
        if (opened) {
            pending_ = title;
            if (ui::Form* form = registry_.find(title)) {
                forms_[title] = form->weak_from_this();
            }
            thread_.post([this] { flush(); });
            return;
        }
        write_window(title, "closed");
        forms_.erase(title);
    }
    void flush() {
        if (pending_) {
            const std::string title = *pending_;
            pending_.reset();
            write_window(title, "opened");
        }
    }

  private:
    void write_window(const std::string& title, const char* event) {
        std::string& caption = captions_[title];
        const auto known = forms_.find(title);
        if (known != forms_.end()) {
            if (const std::shared_ptr<ui::Form> form = known->second.lock()) {
                caption = form->title();
            }
        }
        Json j;
        j["ui"] = "window";
        j["title"] = u8(title);
        j["caption"] = u8(caption);
        j["event"] = event;
        output_.line(write(j));
    }

    Output& output_;
    ui::WindowRegistry& registry_;
    ui::WindowThread& thread_;
    std::optional<std::string> pending_;
    std::map<std::string, std::weak_ptr<ui::Form>> forms_;
    std::map<std::string, std::string> captions_;
};

// The desktop as the program reaches it: every start and every posted message written; with a
// script, programs start only when --spawn allows.
class ConsoleHostSystem : public console::PlatformHostSystem {
  public:
    ConsoleHostSystem(ui::WindowRegistry& registry, console::UpdateDownloads& downloads,
                      WindowLines& lines, Output& output, bool start_programs,
                      std::function<void()> remove_tray_icon)
        : PlatformHostSystem(
              registry, downloads, [] { platform::pump_messages(); }, std::move(remove_tray_icon)),
          lines_(lines),
          output_(output),
          start_programs_(start_programs) {}

    platform::WindowHandle find_window(const std::string& class_name,
                                       const std::string& title) override {
        const platform::WindowHandle window = PlatformHostSystem::find_window(class_name, title);
        if (window != 0) {
            known_[window] = {class_name, title};
        }
        return window;
    }
    void post_message(platform::WindowHandle window, std::uint32_t message, std::uintptr_t wparam,
                      std::intptr_t lparam) override {
        const auto known = known_.find(window);
        Json post;
        post["class"] = known != known_.end() ? u8(known->second.first) : "";
        post["title"] = known != known_.end() ? u8(known->second.second) : "";
        post["msg"] = message;
        post["wparam"] = static_cast<std::uint64_t>(wparam);
        post["lparam"] = static_cast<std::int64_t>(lparam);
        Json j;
        j["post"] = std::move(post);
        lines_.line(write(j));
        PlatformHostSystem::post_message(window, message, wparam, lparam);
    }
    bool start_program(const std::string& path, const std::string& working_folder,
                       bool hidden) override {
        Json j;
        j["start"] = u8(path);
        j["args"] = Json::array();
        j["cwd"] = working_folder.empty() ? Json(nullptr) : Json(u8(working_folder));
        j["hidden"] = hidden;
        lines_.line(write(j));
        return !start_programs_ || PlatformHostSystem::start_program(path, working_folder, hidden);
    }
    bool terminate_self() override {
        // The restart ends the program here: this is its last line.
        lines_.flush();
        output_.line(write(Json{{"exit", 0}}));
        std::fflush(stdout);
        return PlatformHostSystem::terminate_self();
    }

  private:
    WindowLines& lines_;
    Output& output_;
    bool start_programs_;
    std::map<platform::WindowHandle, std::pair<std::string, std::string>> known_;
};

// What lives on the window thread: made there, destroyed once the thread has been joined.
struct Layer {
    std::unique_ptr<ui::WindowRegistry> registry;
    std::unique_ptr<WindowLines> lines;
    std::unique_ptr<ui::WindowDriver> driver;
    std::unique_ptr<ConsoleHostSystem> system;
    // {"ui":"screenshot_popup","file":F,"after":N}: the picture the next line's pop-up goes to
    // (UTF-8), and how many modal things the script answers before that pop-up.
    std::optional<std::string> popup_file;
    int popup_after = 0;
};

// While a script line runs whose pop-up is pictured: after `after` modal things answered by the
// script, the next pop-up menu or modal box goes to the platform's real services (which picture
// and dismiss it); everything else, and any later modal thing, stays the script's.
class PopupShotServices : public ui::Services {
  public:
    PopupShotServices(ui::Services& real, ui::Services& scripted, int after)
        : real_(real), scripted_(scripted), after_(after) {}

    ui::MessageAnswer message_box(const ui::MessageRequest& request) override {
        return modal().message_box(request);
    }
    std::optional<std::string> input_box(const ui::InputRequest& request) override {
        return modal().input_box(request);
    }
    int choice_box(const ui::ChoiceRequest& request) override {
        return modal().choice_box(request);
    }
    ui::PromptAnswer prompt_box(const ui::PromptRequest& request) override {
        return modal().prompt_box(request);
    }
    int popup_menu(const std::vector<std::string>& items) override {
        return modal().popup_menu(items);
    }
    std::string open_file(const ui::OpenFileRequest& request) override {
        return scripted_.open_file(request);
    }
    void balloon_tip(const std::string& text) override { scripted_.balloon_tip(text); }
    void set_clipboard(const std::string& text) override { scripted_.set_clipboard(text); }
    std::string clipboard() override { return scripted_.clipboard(); }
    void open_url(const std::string& url) override { scripted_.open_url(url); }
    void run_program(const std::string& path, const std::string& args) override {
        scripted_.run_program(path, args);
    }
    ui::Point mouse_position() override { return scripted_.mouse_position(); }

  private:
    ui::Services& modal() {
        if (after_-- != 0) {
            return scripted_;
        }
        return real_;
    }

    ui::Services& real_;
    ui::Services& scripted_;
    int after_;  // below 0 once the pop-up was shown
};

// Lines of the script that are not the window driver's: drop and tray. True when taken.
bool handle_console_line(const std::string& utf8_line, console::ConsoleState& state, Layer& layer) {
    const Json event = Json::parse(utf8_line.begin(), utf8_line.end(), nullptr, false);
    if (!event.is_object() || !event.contains("ui") || !event["ui"].is_string()) {
        return false;
    }
    const std::string kind = event["ui"].get<std::string>();
    auto error = [&](const char* reason) {
        layer.lines->line(write(Json{{"ui", "error"}, {"event", kind}, {"reason", reason}}));
    };
    if (kind == "drop") {
        if (!event.contains("window") || !event["window"].is_string() || !event.contains("files") ||
            !event["files"].is_array()) {
            error("drop needs window and files");
            return true;
        }
        std::vector<std::string> files;
        for (const Json& file : event["files"]) {
            if (!file.is_string()) {
                error("files must be texts");
                return true;
            }
            files.push_back(platform::utf8_to_gbk(file.get<std::string>()));
        }
        if (!console::handle_dropped_files(
                state, *layer.registry, platform::utf8_to_gbk(event["window"].get<std::string>()),
                std::move(files))) {
            error("window not open");
        }
        return true;
    }
    if (kind == "screenshot_popup") {
        if (!event.contains("file") || !event["file"].is_string()) {
            error("file missing");
            return true;
        }
        layer.popup_file = event["file"].get<std::string>();
        layer.popup_after = event.contains("after") && event["after"].is_number_integer()
                                ? std::max(0, event["after"].get<int>())
                                : 0;
        return true;
    }
    if (kind == "tray") {
        const std::string action = event.contains("action") && event["action"].is_string()
                                       ? event["action"].get<std::string>()
                                       : "";
        std::optional<console::TrayEvent> tray;
        if (action == "click") {
            tray = console::TrayEvent::click;
        } else if (action == "double_click") {
            tray = console::TrayEvent::double_click;
        } else if (action == "right_click") {
            tray = console::TrayEvent::right_click;
        }
        if (!tray) {
            error("unknown tray action");
        } else if (layer.registry->find(console::kConsoleWindow) == nullptr) {
            error("window not open");
        } else {
            console::handle_tray_event(state, *layer.registry, *tray);
        }
        return true;
    }
    return false;
}

std::vector<std::string> script_lines(const std::string& bytes) {
    std::vector<std::string> lines;
    for (std::string line : gbk::split(bytes, "\n")) {
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        if (line.find_first_not_of(" \t") != std::string::npos) {
            lines.push_back(std::move(line));
        }
    }
    return lines;
}

int run(const Options& options, const std::string& program_name) {
    if (!options.clock.empty()) {
        const auto start = platform::parse_local_date_time(options.clock);
        if (!start) {
            complain("--clock needs \"yyyy-MM-dd HH:mm:ss\"");
            return kUsageError;
        }
        platform::start_clock_at(*start);
    }
    const bool scripted = !options.script.empty();
    std::vector<std::string> lines;
    if (scripted) {
        std::string bytes;
        if (!platform::read_file(options.script, bytes)) {
            complain("cannot read the script " + u8(options.script));
            return kUsageError;
        }
        lines = script_lines(bytes);
    }

    const std::string run_dir =
        absolute_path(options.run_dir.empty() ? platform::executable_directory() : options.run_dir);
    if (!helpers::is_directory(run_dir) && helpers::make_directory_path(run_dir) != 1 &&
        !helpers::is_directory(run_dir)) {
        complain("cannot create the run directory " + u8(run_dir));
        return kUsageError;
    }
    platform::set_current_directory(run_dir);

    // The windows find their pictures (tray icon, switches, ...) in the window layer's table.
    console::register_console_pictures();

    Output output(options.json);
    EndRequest end;
    console::UpdateDownloads downloads;
    console::ConsoleState state;
    state.environment.addresses = console::console_addresses();
    console::read_console_links(state);
    state.environment.folders = console::data_folders(run_dir);
    state.environment.run_directory = run_dir;
    state.environment.program_path = helpers::join_path(run_dir, program_name);
    state.end_program = [&end](int code) { end.request(code); };

    ui::PlatformUi platform = ui::make_platform_ui(scripted);
    state.tray = platform.tray.get();  // put and removed on the window thread
    ui::WindowThread thread(std::move(platform.pump));
    Layer layer;
    // The stop closes the windows on their thread; what holds them goes once the thread is
    // joined (a modal loop that the stop ends still runs on the registry while it unwinds).
    thread.set_shutdown([&layer] {
        if (layer.registry) {
            layer.registry->close_all();
        }
    });
    downloads.to_window_thread = [&thread](std::function<void()> fn) {
        thread.post(std::move(fn));
    };
    if (!thread.start()) {
        complain("cannot start the window thread");
        return 1;
    }

    // Waits (on the window thread) until the download window has closed and nothing is queued.
    auto settle = [&thread, &layer] {
        return thread.pump_until(
                   [&layer] {
                       return !layer.registry ||
                              !layer.registry->is_open(console::kUpdateDownloadWindow);
                   },
                   kIdleLimit) &&
               thread.idle(kIdleLimit);
    };

    thread.call([&] {
        layer.registry =
            std::make_unique<ui::WindowRegistry>(*platform.services, platform.backend.get());
        ui::WindowThread* window_thread = &thread;
        layer.registry->set_modal_loop([window_thread](ui::Form& form) {
            window_thread->pump_until([&form] { return !form.is_open(); });
        });
        layer.lines = std::make_unique<WindowLines>(output, *layer.registry, thread);
        if (scripted) {
            ui::DriverHooks hooks;
            hooks.idle = settle;
            hooks.screenshot = platform.screenshot;
            WindowLines* window_lines = layer.lines.get();
            layer.driver = std::make_unique<ui::WindowDriver>(
                *layer.registry,
                [window_lines](const std::string& line) { window_lines->line(line); },
                std::move(hooks));
        }
        layer.registry->set_window_listener(
            [window_lines = layer.lines.get()](const std::string& title, bool opened) {
                window_lines->window(title, opened);
            });
        layer.system = std::make_unique<ConsoleHostSystem>(
            *layer.registry, downloads, *layer.lines, output, !scripted || options.spawn, [&state] {
                state.tray_icon = false;
                if (state.tray != nullptr) {
                    state.tray->remove();
                }
            });
        state.environment.system = layer.system.get();
    });

    // The start: ConsoleWindow's creation runs the start-up check before the loop goes on.
    bool started = false;
    auto start = [&] {
        layer.registry->open(console::console_window_definition(),
                             console::console_window_handlers(state));
        started = true;
    };

    if (scripted) {
        thread.step(start);
        for (const std::string& line : lines) {
            if (end.code()) {
                break;
            }
            thread.step([&] {
                if (!layer.registry) {
                    return;
                }
                auto apply = [&] {
                    if (handle_console_line(line, state, layer)) {
                        return;
                    }
                    if (!layer.driver->handle_line(line)) {
                        layer.lines->line(write(Json{{"ui", "error"},
                                                     {"event", ""},
                                                     {"reason", "not a window-driver event"}}));
                    }
                };
                const std::optional<std::string> popup_file = std::exchange(layer.popup_file, {});
                if (!popup_file) {
                    apply();
                    return;
                }
                if (!platform.screenshot_popup) {
                    layer.lines->line(write(Json{{"ui", "screenshot"}, {"skipped", true}}));
                    apply();
                    return;
                }
                // The line runs with its first pop-up shown for real, pictured and dismissed.
                ui::Services& scripted_services = layer.registry->services();
                PopupShotServices shot(*platform.services, scripted_services, layer.popup_after);
                layer.registry->set_services(shot);
                const std::string reason = platform.screenshot_popup(*popup_file, apply);
                if (layer.registry) {
                    layer.registry->set_services(scripted_services);
                }
                layer.lines->line(write(
                    reason.empty()
                        ? Json{{"ui", "screenshot"}, {"popup", true}, {"file", *popup_file}}
                        : Json{
                              {"ui", "error"}, {"event", "screenshot_popup"}, {"reason", reason}}));
            });
        }
        // The script is used up: the start finishes, then the program ends as 退出 does.
        thread.call([&] {
            if (layer.driver) {
                layer.driver->finish();
            }
        });
        // Also after an early end: the start-up check is never cut off in the middle.
        const auto deadline = std::chrono::steady_clock::now() + kStartLimit;
        bool done = false;
        while (std::chrono::steady_clock::now() < deadline) {
            thread.call([&] {
                settle();
                done = started;
            });
            if (done) {
                break;
            }
        }
        thread.call([&] { console::exit_console(state); });
    } else {
        thread.call(start);
        // Natively the window is found through the shared window registry, so that another
        // program can close it.
        const platform::WindowHandle shared =
            platform::register_shared_window(kConsoleWindowClass, console::kConsoleCaption);
        while (!end.wait(std::chrono::milliseconds(50))) {
            if (shared == 0) {
                continue;
            }
            for (const platform::PostedMessage& message : platform::take_shared_messages(shared)) {
                if (message.message == console::kWmClose) {
                    thread.post([&layer] {
                        if (ui::Form* form = layer.registry
                                                 ? layer.registry->find(console::kConsoleWindow)
                                                 : nullptr) {
                            form->user_close();
                        }
                    });
                }
            }
        }
        if (shared != 0) {
            platform::unregister_shared_window(shared);
        }
    }

    const int code = end.code().value_or(0);
    const bool stopped = thread.stop(kStopLimit);
    // No download event may reach the window thread any more.
    downloads.download_object.cancel_all();
    downloads.to_window_thread = nullptr;
    if (stopped) {
        layer.driver.reset();
        layer.registry.reset();
    } else {
        // A thread that did not end may still use them.
        static_cast<void>(layer.driver.release());
        static_cast<void>(layer.registry.release());
        static_cast<void>(layer.system.release());
        static_cast<void>(layer.lines.release());
    }
    output.line(write(Json{{"exit", code}}));
    return code;
}

}  // namespace

int main(int argc, char** argv) {
    platform::use_binary_stdio();
#if defined(_WIN32)
    const bool utf8_arguments = false;
#else
    const bool utf8_arguments = true;
#endif
    Options options;
    if (!parse_options(argc, argv, options, utf8_arguments)) {
        std::fputs(kUsage, stderr);
        return kUsageError;
    }
    if (options.help) {
        std::fputs(kUsage, stdout);
        std::fputs(kHelp, stdout);
        std::fflush(stdout);
        return 0;
    }
    return run(options, program_file_name(argc > 0 ? argv[0] : nullptr));
}
