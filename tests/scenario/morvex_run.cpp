// Runs of the stand-in host and their event lines.
#include "tests/scenario/morvex_run.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <map>
#include <string>

#include "common/regex_matcher.h"
#include "platform/codepage.h"
#include "platform/files.h"
#include "platform/modules.h"
#include "platform/process.h"

namespace shop {
namespace {

using nlohmann::ordered_json;

// The helpers take GBK texts while the event script is UTF-8 JSON, so each text passes through
// gbk_to_utf8 before it goes into a line.
std::string utf8(const std::string& gbk) {
    return platform::gbk_to_utf8(gbk);
}

// A JSON value of the output as a GBK text.
std::string argument_text(const ordered_json& value) {
    if (value.is_string()) {
        return platform::utf8_to_gbk(value.get<std::string>());
    }
    if (value.is_null()) {
        return "<null>";
    }
    return value.dump();
}

// Builds {name: [texts]} with each text converted to UTF-8 and the order kept, the list form that
// friend_request and red_packet lines take.
std::string texts_event(const char* name, const std::vector<std::string>& texts) {
    ordered_json list = ordered_json::array();
    for (const std::string& text : texts) {
        list.push_back(utf8(text));
    }
    return ordered_json{{name, list}}.dump();
}

}  // namespace

std::map<std::string, std::string> strict_names(std::map<std::string, std::string> env) {
    // Set after the caller's entries, so it replaces any value the caller gave for the same key.
    env["CARDBOT_STRICT_CONTROL_NAMES"] = "1";
    return env;
}

void start_desktop_first() {
#if defined(_WIN32)
    // On Windows the first call creates one regex matcher, which is enough to make this program
    // need the desktop; the static local makes it happen once per test program, and its result is
    // not used.
    static const bool started = [] {
        helpers::RegexMatcher matcher;
        return matcher.create("a", "a");
    }();
    (void)started;
#endif
}

std::string morvex_path() {
    const std::string folder = platform::executable_directory();
#if defined(_WIN32)
    return folder + "\\Morvex.exe";
#else
    return folder + "/morvex";
#endif
}

// gtest prints HostCall in failure messages through this overload; each GBK argument is converted
// to UTF-8 and JSON-quoted, giving for example set_msg_text("wxid_a", "hi").
void PrintTo(const HostCall& call, std::ostream* out) {
    *out << call.api << "(";
    for (std::size_t i = 0; i < call.args.size(); ++i) {
        *out << (i == 0 ? "" : ", ") << ordered_json(utf8(call.args[i])).dump();
    }
    *out << ")";
}

HostCall text(const std::string& target, const std::string& message) {
    return HostCall{"set_msg_text", {target, message}};
}

// Writes the events one per line to events.txt in scratch, runs morvex with --json and the clock
// under strict_names, then reads standard output one line at a time.
MorvexRun run_morvex(const std::string& run_dir, const std::string& scratch,
                     const std::vector<std::string>& events, const std::string& clock,
                     const ExpectedErrors& expected) {
    std::string script;
    for (const std::string& line : events) {
        script += line + "\n";
    }
    const std::string events_file = scratch + "\\events.txt";
    EXPECT_TRUE(platform::write_file_atomic(events_file, script));
    start_desktop_first();
    const platform::ProcessResult result = platform::run_process(
        {morvex_path(), "--run-dir", run_dir, "--events", events_file, "--json", "--clock", clock},
        {}, {}, strict_names());
    EXPECT_TRUE(result.started);
    MorvexRun run;
    run.exit_code = result.exit_code;
    run.err = result.err;
    run.out = result.out;
    bool started = false;
    std::size_t pos = 0;
    // Splits on '\n', and a last line without one ends at the output's end; a line that is not
    // JSON fails the test and is skipped.
    while (pos < result.out.size()) {
        std::size_t end = result.out.find('\n', pos);
        if (end == std::string::npos) {
            end = result.out.size();
        }
        const std::string line = result.out.substr(pos, end - pos);
        pos = end + 1;
        const ordered_json object = ordered_json::parse(line, nullptr, false);
        EXPECT_FALSE(object.is_discarded()) << line;
        if (object.is_discarded()) {
            continue;
        }
        // The startup line must read "done", and lines before it are ignored, so calls made during
        // start-up never reach run.calls.
        if (object.contains("startup")) {
            EXPECT_EQ(object["startup"], "done");
            started = true;
            continue;
        }
        // After start-up only lines with an "api" key become HostCalls, kept in output order;
        // window lines and other lines are dropped.
        if (!started || !object.contains("api")) {
            continue;
        }
        HostCall call{object["api"].get<std::string>(), {}};
        for (const ordered_json& value : object["args"]) {
            call.args.push_back(argument_text(value));
        }
        run.calls.push_back(std::move(call));
    }
    EXPECT_TRUE(started) << result.out;
    test_support::check_error_lines(result.out, result.err, expected);
    return run;
}

// Uses the same event file and command line as run_morvex with the caller's options appended, but
// keeps lines from the whole run, start-up included, and requires exit code 0.
WindowRun run_window_script(const std::string& run_dir, const std::string& scratch,
                            const std::vector<std::string>& events, const std::string& clock,
                            const std::vector<std::string>& options,
                            const ExpectedErrors& expected) {
    std::string script;
    for (const std::string& line : events) {
        script += line + "\n";
    }
    const std::string events_file = scratch + "\\events.txt";
    EXPECT_TRUE(platform::write_file_atomic(events_file, script));
    std::vector<std::string> argv = {morvex_path(), "--run-dir", run_dir,   "--events",
                                     events_file,   "--json",    "--clock", clock};
    argv.insert(argv.end(), options.begin(), options.end());
    start_desktop_first();
    const platform::ProcessResult result = platform::run_process(argv, {}, {}, strict_names());
    EXPECT_TRUE(result.started);
    WindowRun run;
    run.exit_code = result.exit_code;
    run.err = result.err;
    std::size_t pos = 0;
    while (pos < result.out.size()) {
        std::size_t end = result.out.find('\n', pos);
        end = end == std::string::npos ? result.out.size() : end;
        const ordered_json line =
            ordered_json::parse(result.out.substr(pos, end - pos), nullptr, false);
        pos = end + 1;
        EXPECT_FALSE(line.is_discarded());
        // A "ui" line goes to run.ui; a dump also records run.sends.size() at that moment, so two
        // sends before the first dump store 2. set_msg_text calls become sends through text(), and
        // other lines are dropped.
        if (line.contains("ui")) {
            run.ui.push_back(line);
            if (line["ui"] == "dump") {
                run.dumps.push_back(line);
                run.sends_before_dump.push_back(run.sends.size());
            }
        } else if (line.value("api", "") == "set_msg_text") {
            run.sends.push_back(
                text(argument_text(line["args"][0]), argument_text(line["args"][1])));
        }
    }
    EXPECT_EQ(run.exit_code, 0) << run.err;
    test_support::check_error_lines(result.out, result.err, expected);
    return run;
}

// Starts from {"ui": kind}, adds the default window unless the kind is answers or idle or the
// fields name one, then copies the fields in order; click with control "x" gives
// {"ui":"click","window":"razariri","control":"x"}.
std::string ui_event(const std::string& kind, ordered_json fields, const std::string& window) {
    ordered_json event = {{"ui", kind}};
    if (kind != "answers" && kind != "idle" && !fields.contains("window")) {
        event["window"] = window;
    }
    for (auto& [key, value] : fields.items()) {
        event[key] = value;
    }
    return event.dump();
}

std::string u8(const std::string& gbk) {
    return platform::gbk_to_utf8(gbk);
}

std::string on(const std::string& kind, const std::string& control, ordered_json fields) {
    // The control name is converted from GBK and replaces any control the caller put in the
    // fields.
    fields["control"] = u8(control);
    return ui_event(kind, std::move(fields));
}

std::string on_window(const std::string& window, const std::string& kind,
                      const std::string& control, ordered_json fields) {
    // A window already in the fields makes ui_event keep it instead of the default.
    fields["window"] = u8(window);
    return on(kind, control, std::move(fields));
}

std::string click(const std::string& control) {
    return on("click", control);
}

std::string type(const std::string& control, const std::string& text) {
    return on("type", control, {{"text", u8(text)}});
}

std::string answers(const std::vector<std::string>& queue) {
    // The answers line has no window field, and the queue keeps its order with each answer
    // converted to UTF-8.
    ordered_json list = ordered_json::array();
    for (const std::string& answer : queue) {
        list.push_back(u8(answer));
    }
    return ui_event("answers", {{"queue", list}});
}

const ordered_json& control(const ordered_json& dump, const std::string& name) {
    // Looks the control up by its UTF-8 name under the dump's "controls" object; the reference
    // lives only as long as `dump`.
    return dump["controls"][u8(name)];
}

std::string contacts_event(const std::vector<Contact>& contacts) {
    ordered_json list = ordered_json::array();
    for (const Contact& contact : contacts) {
        ordered_json item = {{"id", utf8(contact.id)}, {"nick", utf8(contact.nick)}};
        // A remark is written only when non-empty, and no type is ever written, so the parser
        // fills in its default remark and type.
        if (!contact.remark.empty()) {
            item["remark"] = utf8(contact.remark);
        }
        list.push_back(item);
    }
    return ordered_json{{"contacts", list}}.dump();
}

std::string chat(const std::string& from, const std::string& message, const std::string& nick) {
    return ordered_json{
        {"private", {{"from", utf8(from)}, {"text", utf8(message)}, {"nick", utf8(nick)}}}}
        .dump();
}

// The own line names its chat under "chat" rather than "from", matching the parser's own event.
std::string own(const std::string& chat_id, const std::string& message, const std::string& nick) {
    return ordered_json{
        {"own", {{"chat", utf8(chat_id)}, {"text", utf8(message)}, {"nick", utf8(nick)}}}}
        .dump();
}

std::string transfer(const std::string& from, const std::string& nick, const std::string& amount,
                     const std::string& id, const std::string& memo) {
    // The amount goes out as a JSON string, so a text such as "10.00" reaches the plug-in
    // unchanged, as the parser test shows.
    return ordered_json{{"transfer",
                         {{"from", utf8(from)},
                          {"nick", utf8(nick)},
                          {"amount", utf8(amount)},
                          {"id", utf8(id)},
                          {"memo", utf8(memo)}}}}
        .dump();
}

std::string friend_request(const std::vector<std::string>& texts) {
    return texts_event("friend_request", texts);
}

std::string red_packet(const std::vector<std::string>& texts) {
    return texts_event("red_packet", texts);
}

std::string sleep_ms(int milliseconds) {
    // The number is written as given; the parser refuses a negative value.
    return ordered_json{{"sleep_ms", milliseconds}}.dump();
}

std::string call(const std::string& export_name,
                 const std::vector<std::optional<std::string>>& args) {
    ordered_json list = ordered_json::array();
    for (const std::optional<std::string>& arg : args) {
        // Each argument becomes UTF-8 text or JSON null, and the parser turns null into a null
        // pointer; ("_Accept", {"a","b",nullopt}) gives {"call":"_Accept","args":["a","b",null]}.
        list.push_back(arg ? ordered_json(utf8(*arg)) : ordered_json(nullptr));
    }
    return ordered_json{{"call", export_name}, {"args", list}}.dump();
}

}  // namespace shop
