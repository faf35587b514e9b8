// morvex: the stand-in host. Loads the plug-in as the host program does, offers the host's API
// through MQ_wechat_api (which reaches this program through the exported morvex_host_table),
// and drives the plug-in with chat events from a script or from the terminal.
//
//   morvex [--plugin PATH] [--run-dir DIR] [--events FILE|-] [--json] [--trace-exports]
//          [--clock "yyyy-MM-dd HH:mm:ss"] [--no-start]
//   morvex --help           prints the usage and the options on standard output, exits with 0
//
// The run directory stands for the host's folder: it is created, its absolute path goes to
// MORVEX_RUN_DIR before the plug-in is loaded (the plug-in's run directory) and is the first
// text of _Accept. Without --plugin the plug-in beside the program is loaded when it is there;
// when it is not, morvex runs without one (events for the plug-in are refused). The start
// sequence runs just before the first event that calls the plug-in (or at the end of the input)
// unless --no-start. The host's own windows (host/host_windows.h) open once the plug-in is
// loaded. At the end of the input the plug-in is stopped (_exitapp) and unloaded, and morvex
// exits with 0 ({"reload":true} does the same mid-script and loads it again); a WM_CLOSE to
// the main window ends it the same way at once (during a sleep, or a wait for a line of standard
// input), only the start sequence no longer runs; a fatal fault in the plug-in ends the process
// with -1.
// Window-driver lines ({"ui":...}, see ui/driver.h) go to the plug-in's window layer through the
// API library's bridge (abi/window_driver.h); the start sequence runs before the first of them.
// Usage and set-up errors exit with 2. Events are described in host/events.h.
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/command_line.h"
#include "common/gbk_text.h"
#include "host/events.h"
#include "host/host_state.h"
#include "host/host_table.h"
#include "host/host_windows.h"
#include "host/output.h"
#include "host/plugin_host.h"
#include "platform/clock.h"
#include "platform/codepage.h"
#include "platform/environment.h"
#include "platform/files.h"
#include "platform/modules.h"
#include "platform/process.h"

#if defined(_WIN32)
#define MORVEX_EXPORT __declspec(dllexport)
#else
#define MORVEX_EXPORT __attribute__((visibility("default")))
#endif

namespace {

std::uintptr_t call_host(const char* function, const std::uintptr_t* args, int count) {
    return morvex::HostState::instance().call(function, args, count);
}

void window_sink(const char* utf8_line) {
    if (utf8_line != nullptr) {
        morvex::HostState::instance().window_line(utf8_line);
    }
}

MorvexUiSink attach_window_driver(MorvexUiFeed feed) {
    morvex::HostState::instance().attach_window_driver(feed);
    return &window_sink;
}

}  // namespace

extern "C" {
// Found by the API library through platform::executable_symbol.
MORVEX_EXPORT extern const MorvexHostTable morvex_host_table;
const MorvexHostTable morvex_host_table = {sizeof(MorvexHostTable), &call_host,
                                           &attach_window_driver};
}

namespace {

constexpr int kUsageError = 2;

const char* const kUsage =
    "usage: morvex [--plugin PATH] [--run-dir DIR] [--events FILE|-] [--json] "
    "[--trace-exports]\n"
    "              [--clock \"yyyy-MM-dd HH:mm:ss\"] [--no-start]\n"
    "       morvex --help\n";

const char* const kHelp =
    "\n"
    "The stand-in host: loads the plug-in as the host program does and drives it with chat\n"
    "events, one JSON object a line (the README's table lists them), and with window-driver\n"
    "lines ({\"ui\":...}) for the plug-in's windows.\n"
    "\n"
    "  --plugin PATH     the plug-in library (default: the one beside morvex, when it is there)\n"
    "  --run-dir DIR     the host's folder, created when missing (default: run)\n"
    "  --events FILE|-   the events from a file, or from standard input with -; without it\n"
    "                    they are read from the terminal at a prompt\n"
    "  --json            JSON lines on standard output instead of the readable transcript\n"
    "  --trace-exports   shows every call of a plug-in export with its result\n"
    "  --clock TIME      the local time the clock starts at, \"yyyy-MM-dd HH:mm:ss\"\n"
    "  --no-start        no start sequence (info, _menuinfo, _Accept, _starapp): the script\n"
    "                    makes the calls itself\n"
    "  --help            this text\n"
    "\n"
    "Examples of events:\n"
    "  {\"contacts\":[{\"id\":\"wxid_a\",\"nick\":\"Li\"}]}\n"
    "  {\"private\":{\"from\":\"wxid_a\",\"text\":\"menu\",\"nick\":\"Li\"}}\n"
    "  {\"wait_ready\":true}   {\"sleep_ms\":200}   {\"menu\":1}\n"
    "  {\"ui\":\"dump\",\"window\":\"razariri\"}\n";

struct Options {
    std::string plugin;  // GBK paths
    std::string run_dir = "run";
    std::string events;  // empty: the terminal, "-": standard input
    bool json = false;
    bool trace_exports = false;
    bool no_start = false;
    bool help = false;
    std::string clock;
};

void complain(const std::string& message) {
    std::fprintf(stderr, "morvex: %s\n", message.c_str());
    std::fflush(stderr);
}

bool parse_options(int argc, char** argv, Options& options) {
    using command_line::switch_option;
    using command_line::value_option;
    if (!command_line::parse(
            argc, argv,
            {value_option("--plugin", options.plugin), value_option("--run-dir", options.run_dir),
             value_option("--events", options.events), value_option("--clock", options.clock),
             switch_option("--json", options.json),
             switch_option("--trace-exports", options.trace_exports),
             switch_option("--no-start", options.no_start)},
            options.help, complain)) {
        return false;
    }
    if (options.run_dir.empty()) {
        complain("--run-dir needs a folder");
        return false;
    }
    return true;
}

bool is_separator(char c) {
    return c == '/' || c == '\\';
}

// The folder's separator style: "\" for a Windows path, "/" otherwise.
std::string separator_of(const std::string& folder) {
    return !folder.empty() && folder[0] == '/' ? "/" : "\\";
}

bool is_absolute(const std::string& path) {
    if (!path.empty() && is_separator(path[0])) {
        return true;
    }
    return path.size() >= 2 && path[1] == ':' &&
           ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'));
}

// The path made absolute against the current directory, without a final separator.
std::string absolute_path(std::string path) {
    while (path.size() >= 2 && path[0] == '.' && is_separator(path[1])) {
        path.erase(0, 2);
    }
    if (!is_absolute(path)) {
        const std::string base = platform::current_directory();
        path = path == "." ? base : base + separator_of(base) + path;
    }
    // A trailing separator goes (a GBK trail byte can be 0x5C, so only at a character start).
    while (path.size() > 1 && is_separator(path.back()) &&
           gbk::is_char_boundary(path, path.size() - 1) && !(path.size() == 3 && path[1] == ':')) {
        path.pop_back();
    }
    return path;
}

// What the main thread waits for besides the script: the host's main window closed by a
// WM_CLOSE, and the next line of standard input from the reader thread. Shared with that thread,
// which may outlive the run (blocked in a read when the host is closed).
struct Waits {
    std::mutex mutex;
    std::condition_variable changed;
    bool closed = false;
    bool line_wanted = false;
    bool line_ready = false;
    bool input_ended = false;
    bool reading = false;  // the reader thread is inside a read
    std::string line;

    void close() {
        std::lock_guard lock(mutex);
        closed = true;
        changed.notify_all();
    }
    bool is_closed() {
        std::lock_guard lock(mutex);
        return closed;
    }
    // Sleeps up to `duration`; returns early when the host is closed.
    void sleep(std::chrono::milliseconds duration) {
        std::unique_lock lock(mutex);
        changed.wait_for(lock, duration, [this] { return closed; });
    }
};

// Reads the event lines: the whole file, or standard input line by line (on a thread of its own,
// so that closing the host ends a wait for the next line).
class EventSource {
  public:
    EventSource(const std::string& events, std::shared_ptr<Waits> waits)
        : events_(events), waits_(std::move(waits)) {}

    bool open() {
        if (from_input()) {
            return true;
        }
        std::string bytes;
        if (!platform::read_file(events_, bytes)) {
            complain("cannot read the event file " + platform::gbk_to_utf8(events_));
            return false;
        }
        lines_ = gbk::split(bytes, "\n");
        return true;
    }

    // False at the end of the input or once the host is closed.
    bool next(std::string& line, morvex::Output& output) {
        if (from_input()) {
            if (events_.empty()) {
                output.prompt();
            }
            if (!read_input_line(line)) {
                return false;
            }
        } else {
            if (index_ >= lines_.size() || waits_->is_closed()) {
                return false;
            }
            line = lines_[index_++];
        }
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        ++line_number_;
        return true;
    }

    std::size_t line_number() const { return line_number_; }

    // Whether the reader thread is still inside a read of standard input.
    bool reading() const {
        std::lock_guard lock(waits_->mutex);
        return waits_->reading;
    }

  private:
    bool from_input() const { return events_.empty() || events_ == "-"; }

    bool read_input_line(std::string& line) {
        Waits& w = *waits_;
        std::unique_lock lock(w.mutex);
        if (!reader_started_) {
            reader_started_ = true;
            std::thread(read_input, waits_).detach();
        }
        if (!w.closed && !w.input_ended) {
            w.line_wanted = true;
            w.changed.notify_all();
            w.changed.wait(lock, [&w] { return w.line_ready || w.input_ended || w.closed; });
        }
        if (!w.line_ready || w.closed) {
            return false;
        }
        w.line_ready = false;
        line = std::move(w.line);
        return true;
    }

    // The reader thread: one line of standard input each time one is wanted.
    static void read_input(std::shared_ptr<Waits> waits) {
        Waits& w = *waits;
        for (;;) {
            {
                std::unique_lock lock(w.mutex);
                w.changed.wait(lock, [&w] { return w.line_wanted || w.closed; });
                if (w.closed) {
                    return;
                }
                w.line_wanted = false;
                w.reading = true;
            }
            std::string line;
            const bool read = static_cast<bool>(std::getline(std::cin, line));
            std::lock_guard lock(w.mutex);
            w.reading = false;
            if (read) {
                w.line = std::move(line);
                w.line_ready = true;
            } else {
                w.input_ended = true;
            }
            w.changed.notify_all();
            if (!read) {
                return;
            }
        }
    }

    std::string events_;
    std::shared_ptr<Waits> waits_;
    std::vector<std::string> lines_;
    std::size_t index_ = 0;
    std::size_t line_number_ = 0;
    bool reader_started_ = false;
};

int run(const Options& options) {
    if (!options.clock.empty()) {
        const auto start = platform::parse_local_date_time(options.clock);
        if (!start) {
            complain("--clock needs \"yyyy-MM-dd HH:mm:ss\"");
            return kUsageError;
        }
        platform::start_clock_at(*start);
    }

    const std::string run_dir = absolute_path(options.run_dir);
    if (!platform::make_directories(run_dir)) {
        complain("cannot create the run directory " + platform::gbk_to_utf8(run_dir));
        return kUsageError;
    }
    platform::set_env("MORVEX_RUN_DIR", run_dir);

    auto waits = std::make_shared<Waits>();
    EventSource source(options.events, waits);
    if (!source.open()) {
        return kUsageError;
    }

    morvex::Output output(options.json, options.trace_exports);
    morvex::HostState::instance().set_output(&output);

    std::string plugin = options.plugin;
    if (plugin.empty()) {
        const std::string folder = platform::executable_directory();
        plugin = folder + separator_of(folder) + platform::library_file_name("cardbot");
    }
    // A plug-in named on the command line must load; the default one only when it is there.
    const bool with_plugin = !options.plugin.empty() || platform::path_exists(plugin);
    morvex::PluginHost host(output);
    std::string error;
    if (with_plugin && !host.load(plugin, error)) {
        complain(platform::gbk_to_utf8(error));
        return kUsageError;
    }

    morvex::HostWindows windows(output, [waits] { waits->close(); });
#if defined(_WIN32)
    // Test programs that run side by side under one Wine server share one set of top-level
    // windows: they say "none" so that only the tests that look for the host's windows see any.
    if (platform::get_env("MORVEX_WINDOWS") != "none" && !windows.open()) {
        complain("cannot open the host's windows");
    }
#else
    windows.open();  // only when MORVEX_WINDOWS names a folder
#endif

    auto start_if_due = [&] {
        if (with_plugin && !options.no_start && !host.start_sequence_done()) {
            host.run_start_sequence(run_dir);
        }
    };

    std::string line;
    morvex::Event event;
    while (!waits->is_closed() && source.next(line, output)) {
        if (!morvex::parse_event(line, event, error)) {
            complain("line " + std::to_string(source.line_number()) + ": " + error);
            continue;
        }
        switch (event.kind) {
            case morvex::Event::Kind::skip:
                break;
            case morvex::Event::Kind::contacts:
                morvex::HostState::instance().set_contacts(std::move(event.contacts));
                break;
            case morvex::Event::Kind::self:
                morvex::HostState::instance().set_self_name(event.text);
                break;
            case morvex::Event::Kind::plugin_call:
                if (!with_plugin) {
                    complain("line " + std::to_string(source.line_number()) +
                             ": no plug-in is loaded");
                    break;
                }
                start_if_due();
                output.incoming(event.transcript);
                host.call(*morvex::find_export(event.export_name), event.args);
                break;
            case morvex::Event::Kind::sleep:
                waits->sleep(std::chrono::milliseconds(event.milliseconds));
                break;
            case morvex::Event::Kind::clock:
                if (const auto time = platform::parse_local_date_time(event.text)) {
                    platform::start_clock_at(*time);
                } else {
                    complain("line " + std::to_string(source.line_number()) +
                             ": \"clock\" needs \"yyyy-MM-dd HH:mm:ss\"");
                }
                break;
            case morvex::Event::Kind::wait_ready:
                // Before the start it is the start: the start sequence runs and waits for the
                // start-up worker, which reports once.
                start_if_due();
                if (with_plugin) {
                    host.wait_ready();
                }
                break;
            case morvex::Event::Kind::reload:
                if (!with_plugin) {
                    complain("line " + std::to_string(source.line_number()) +
                             ": no plug-in is loaded");
                    break;
                }
                host.unload();
                // The plug-in detached its window feed when it stopped; a host does not rely on it.
                morvex::HostState::instance().attach_window_driver(nullptr);
                if (!host.load_again(error)) {
                    complain(platform::gbk_to_utf8(error));
                }
                break;
            case morvex::Event::Kind::ui:
                // The plug-in's windows take the line on their own thread; the line is done when
                // the feed returns.
                start_if_due();
                if (!morvex::HostState::instance().feed_window_line(line.c_str())) {
                    output.window_line(morvex::no_window_layer_line(event.text));
                }
                break;
        }
    }
    const bool closed = waits->is_closed();
    if (!closed) {
        start_if_due();
    }
    morvex::HostState::instance().feed_window_line(nullptr);  // the end of the script
    host.unload();
    morvex::HostState::instance().attach_window_driver(nullptr);
    windows.close();
    morvex::HostState::instance().set_output(nullptr);
    if (closed && source.reading()) {
        // The reader thread is blocked in a read of standard input, which the exit routines
        // could wait for: end without them, the output written.
        std::fflush(stdout);
        std::fflush(stderr);
        std::_Exit(0);
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    platform::use_binary_stdio();
    Options options;
    if (!parse_options(argc, argv, options)) {
        std::fputs(kUsage, stderr);
        return kUsageError;
    }
    if (options.help) {
        std::fputs(kUsage, stdout);
        std::fputs(kHelp, stdout);
        std::fflush(stdout);
        return 0;
    }
    return run(options);
}
