// Whole runs of the stand-in host for the scenario tests: run_morvex plays an event script and
// gives back the host calls the plug-in made after its start-up; the event lines are built from
// GBK texts and written as the UTF-8 JSON lines morvex reads. The shop's files are written and
// read back with tests/support/shop_files.h. run_window_script plays a script of the window
// driver and gives back its lines. Both fail the running test on every window-driver error line
// and every line of standard error the test does not name in its ExpectedErrors
// (tests/support/script_errors.h), so that a misspelt control or a click on a hidden page does
// not pass unnoticed.
#pragma once
#include <nlohmann/json.hpp>

#include <cstddef>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "tests/support/script_errors.h"

namespace shop {

using test_support::ExpectedErrors;
using test_support::ui_error;

// The morvex program beside the test program.
std::string morvex_path();

// The environment of a morvex run with `env` added: the plug-in's windows take strict control
// names (a name that the windows' code gives a window without such a control is an error line,
// which fails the test). run_morvex and run_window_script run with it.
std::map<std::string, std::string> strict_names(std::map<std::string, std::string> env = {});

// Under Wine the first program that needs a desktop starts the desktop process, which then stays
// attached to that program's console. When morvex is that program (its windows, the plug-in's
// regular expressions through COM), the console outlives morvex and keeps its output pipes open,
// so run_process never sees their end. A test program that starts morvex itself calls this
// first, which makes the test program the one that starts it. Nothing happens on Linux.
void start_desktop_first();

// One host function the plug-in called: its name and its arguments as texts (GBK; numbers in
// decimal, a null pointer as "<null>").
struct HostCall {
    std::string api;
    std::vector<std::string> args;
    bool operator==(const HostCall&) const = default;
};
void PrintTo(const HostCall& call, std::ostream* out);  // UTF-8, for the test's messages

// set_msg_text (target, text).
HostCall text(const std::string& target, const std::string& message);

struct MorvexRun {
    int exit_code = -1;
    std::vector<HostCall> calls;  // every host call after the start-up finished, in order
    std::string err;              // standard error (UTF-8)
    std::string out;              // standard output (UTF-8 JSON lines)
};

// Plays the events (UTF-8 JSON lines) through morvex with the run directory and the clock
// ("yyyy-MM-dd HH:mm:ss"); `scratch` is a folder for the event file. Error lines and error
// output other than `expected` fail the running test.
MorvexRun run_morvex(const std::string& run_dir, const std::string& scratch,
                     const std::vector<std::string>& events, const std::string& clock,
                     const ExpectedErrors& expected = {});

// A run of morvex driving windows: the window layer's lines ({"ui":...}) in the order they
// happened, the dump lines among them, and every set_msg_text call (GBK).
struct WindowRun {
    int exit_code = -1;
    std::string err;
    std::vector<nlohmann::ordered_json> ui;
    std::vector<nlohmann::ordered_json> dumps;
    std::vector<HostCall> sends;
    // For each dump line: how many sends came before it in the output (host calls and window
    // lines are written in the order they happen).
    std::vector<std::size_t> sends_before_dump;
};

// Plays the events like run_morvex, with further command-line options (e.g. "--no-start"); a
// failing exit, and error lines and error output other than `expected`, fail the running test.
WindowRun run_window_script(const std::string& run_dir, const std::string& scratch,
                            const std::vector<std::string>& events, const std::string& clock,
                            const std::vector<std::string>& options = {},
                            const ExpectedErrors& expected = {});

// A window-driver event of `kind` with the fields given (UTF-8); "window" is `window` unless the
// fields name one ("answers" and "idle" take none).
std::string ui_event(const std::string& kind,
                     nlohmann::ordered_json fields = nlohmann::ordered_json::object(),
                     const std::string& window = "razariri");

// Window-driver lines on the settings window from GBK control names and texts: an event of
// `kind` on a control (further fields UTF-8), a click, typing, the answers queue (GBK answers),
// and a control's state in a {"ui":"dump"} line.
std::string u8(const std::string& gbk);
std::string on(const std::string& kind, const std::string& control,
               nlohmann::ordered_json fields = nlohmann::ordered_json::object());
// The same on another window of the plug-in, named by its title.
std::string on_window(const std::string& window, const std::string& kind,
                      const std::string& control,
                      nlohmann::ordered_json fields = nlohmann::ordered_json::object());
std::string click(const std::string& control);
std::string type(const std::string& control, const std::string& text);
std::string answers(const std::vector<std::string>& queue);
const nlohmann::ordered_json& control(const nlohmann::ordered_json& dump, const std::string& name);

// Event lines, from GBK texts.
struct Contact {
    std::string id;
    std::string nick;
    std::string remark;  // empty: none
};
std::string contacts_event(const std::vector<Contact>& contacts);
std::string chat(const std::string& from, const std::string& message, const std::string& nick);
std::string own(const std::string& chat_id, const std::string& message, const std::string& nick);
std::string transfer(const std::string& from, const std::string& nick, const std::string& amount,
                     const std::string& id, const std::string& memo);
std::string friend_request(const std::vector<std::string>& texts);
std::string red_packet(const std::vector<std::string>& texts);
std::string sleep_ms(int milliseconds);
// Any export with text arguments; std::nullopt passes a null pointer.
std::string call(const std::string& export_name,
                 const std::vector<std::optional<std::string>>& args);

}  // namespace shop
