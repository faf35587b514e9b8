// morvex: the stand-in host. Loads the plug-in as the host program does, offers the host's API
// through MQ_wechat_api (which reaches this program through the exported morvex_host_table),
// and drives the plug-in with chat events from a script or from the terminal.
//
//   morvex [--plugin PATH] [--run-dir DIR] [--events FILE|-] [--json] [--trace-exports]
//          [--clock "yyyy-MM-dd HH:mm:ss"] [--no-start]
//
// The run directory stands for the host's folder: it is created, its absolute path goes to
// MORVEX_RUN_DIR before the plug-in is loaded (the plug-in's run directory) and is the first
// text of _Accept. The start sequence runs just before the first event that calls the plug-in
// (or at the end of the input) unless --no-start. At the end of the input the plug-in is
// unloaded and morvex exits with 0; a fatal fault in the plug-in ends the process with -1.
// Window-driver lines ({"ui":...}, see ui/driver.h) go to the plug-in's window layer through the
// API library's bridge (abi/window_driver.h); the start sequence runs before the first of them.
// Usage and set-up errors exit with 2. Events are described in host/events.h.
#include <chrono>
#include <cstdio>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "common/gbk_text.h"
#include "host/events.h"
#include "host/host_state.h"
#include "host/host_table.h"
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
    "              [--clock \"yyyy-MM-dd HH:mm:ss\"] [--no-start]\n";

struct Options {
    std::string plugin;  // GBK paths
    std::string run_dir = "run";
    std::string events;  // empty: the terminal, "-": standard input
    bool json = false;
    bool trace_exports = false;
    bool no_start = false;
    std::string clock;
};

void complain(const std::string& message) {
    std::fprintf(stderr, "morvex: %s\n", message.c_str());
    std::fflush(stderr);
}

// A command-line argument as a GBK text: the program receives them in the ANSI code page (936)
// on Windows and in UTF-8 on Linux.
std::string argument_text(const char* argument) {
#if defined(_WIN32)
    return argument;
#else
    return platform::utf8_to_gbk(argument);
#endif
}

bool parse_options(int argc, char** argv, Options& options) {
    for (int i = 1; i < argc; ++i) {
        const std::string name = argv[i];
        auto value = [&](std::string& out) {
            if (i + 1 >= argc) {
                complain(name + " needs a value");
                return false;
            }
            out = argument_text(argv[++i]);
            return true;
        };
        if (name == "--plugin") {
            if (!value(options.plugin)) {
                return false;
            }
        } else if (name == "--run-dir") {
            if (!value(options.run_dir)) {
                return false;
            }
        } else if (name == "--events") {
            if (!value(options.events)) {
                return false;
            }
        } else if (name == "--clock") {
            if (!value(options.clock)) {
                return false;
            }
        } else if (name == "--json") {
            options.json = true;
        } else if (name == "--trace-exports") {
            options.trace_exports = true;
        } else if (name == "--no-start") {
            options.no_start = true;
        } else {
            complain("unknown option " + name);
            return false;
        }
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

// Reads the event lines: the whole file, or standard input line by line.
class EventSource {
  public:
    explicit EventSource(const std::string& events) : events_(events) {}

    bool open() {
        if (events_.empty() || events_ == "-") {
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

    bool next(std::string& line, morvex::Output& output) {
        if (events_.empty() || events_ == "-") {
            if (events_.empty()) {
                output.prompt();
            }
            if (!std::getline(std::cin, line)) {
                return false;
            }
        } else {
            if (index_ >= lines_.size()) {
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

  private:
    std::string events_;
    std::vector<std::string> lines_;
    std::size_t index_ = 0;
    std::size_t line_number_ = 0;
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

    EventSource source(options.events);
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
    morvex::PluginHost host(output);
    std::string error;
    if (!host.load(plugin, error)) {
        complain(platform::gbk_to_utf8(error));
        return kUsageError;
    }

    auto start_if_due = [&] {
        if (!options.no_start && !host.start_sequence_done()) {
            host.run_start_sequence(run_dir);
        }
    };

    std::string line;
    morvex::Event event;
    while (source.next(line, output)) {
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
                start_if_due();
                output.incoming(event.transcript);
                host.call(*morvex::find_export(event.export_name), event.args);
                break;
            case morvex::Event::Kind::sleep:
                std::this_thread::sleep_for(std::chrono::milliseconds(event.milliseconds));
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
                host.wait_ready();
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
    start_if_due();
    morvex::HostState::instance().feed_window_line(nullptr);  // the end of the script
    host.unload();
    morvex::HostState::instance().attach_window_driver(nullptr);
    morvex::HostState::instance().set_output(nullptr);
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
    return run(options);
}
