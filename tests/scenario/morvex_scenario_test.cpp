// Whole runs of the stand-in host with the plug-in: morvex is started with an event script and
// its JSON lines, standard error and exit code are checked; its own windows are found, pressed
// and closed while it runs.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "platform/codepage.h"
#include "platform/environment.h"
#include "platform/files.h"
#include "platform/modules.h"
#include "platform/process.h"
#include "platform/windows.h"
#include "tests/scenario/morvex_run.h"
#include "tests/support/temp_folder.h"

namespace {

using nlohmann::ordered_json;

std::string u8(std::u8string_view text) {
    return {text.begin(), text.end()};
}

const std::string kInfoText =
    u8(u8"Tarvi发卡\r\n4.1.0\r\nTarvi\r\n勾选本插件 → 右击 → ☆设置☆\r\n1\r\n50\r\n");
const std::string kMenuText = u8(u8"★ 设置 ★\r\n-\r\n★ 更新 ★\r\n★ 关于 ★\r\n");

std::string bin_file(const std::string& name) {
    const std::string folder = platform::executable_directory();
    return folder + (folder[0] == '/' ? "/" : "\\") + name;
}

struct MorvexRun {
    int exit_code = 0;
    // Standard output, one JSON object a line, without the host calls of the chat engine and its
    // start-up worker: the frame itself calls only start and Error.
    std::vector<ordered_json> lines;
    std::string out;
    std::string err;  // UTF-8
};

class MorvexScenario : public ::testing::Test {
  protected:
    // The run directory as morvex hands it to the plug-in (UTF-8, as the JSON shows it).
    std::string run_dir_utf8() const { return platform::gbk_to_utf8(run_dir()); }
    std::string run_dir() const { return folder_.file("run"); }

    // Runs morvex with the events (UTF-8 lines) and the options; error lines and error output
    // other than `expected` fail the test.
    MorvexRun run(const std::vector<std::string>& events, std::vector<std::string> options = {},
                  const shop::ExpectedErrors& expected = {}, bool json = true) {
        std::string script;
        for (const std::string& line : events) {
            script += line + "\n";
        }
        const std::string events_file = folder_.file("events.txt");
        EXPECT_TRUE(platform::write_file_atomic(events_file, script));
        std::vector<std::string> argv = {shop::morvex_path(), "--run-dir", run_dir(), "--events",
                                         events_file};
        if (json) {
            argv.push_back("--json");
        }
        argv.insert(argv.end(), options.begin(), options.end());
        shop::start_desktop_first();
        const platform::ProcessResult result = platform::run_process(argv);
        EXPECT_TRUE(result.started);
        MorvexRun outcome;
        outcome.exit_code = result.exit_code;
        outcome.out = result.out;
        outcome.err = result.err;
        test_support::check_error_lines(result.out, result.err, expected);
        if (json) {
            for (const std::string& line : split_lines(result.out)) {
                const ordered_json object = ordered_json::parse(line, nullptr, false);
                EXPECT_FALSE(object.is_discarded()) << line;
                // The host's own windows ({"host":...}) have a test of their own.
                if (object.contains("host")) {
                    continue;
                }
                if (!object.contains("api") || object["api"] == "start" ||
                    object["api"] == "Error") {
                    outcome.lines.push_back(object);
                }
            }
        }
        return outcome;
    }

    static std::vector<std::string> split_lines(const std::string& text) {
        std::vector<std::string> lines;
        std::size_t start = 0;
        while (start < text.size()) {
            std::size_t end = text.find('\n', start);
            if (end == std::string::npos) {
                end = text.size();
            }
            lines.push_back(text.substr(start, end - start));
            start = end + 1;
        }
        return lines;
    }

    std::vector<ordered_json> start_sequence() const {
        const std::string dir = run_dir_utf8();
        return {
            {{"export", "info"}, {"args", ordered_json::array()}, {"result", kInfoText}},
            {{"export", "_menuinfo"}, {"args", ordered_json::array()}, {"result", kMenuText}},
            {{"api", "start"}, {"args", {dir, 0}}},
            {{"export", "_Accept"}, {"args", {dir, "1", 0}}, {"result", 0}},
            {{"export", "_starapp"}, {"args", ordered_json::array()}, {"result", 0}},
            {{"startup", "done"}},
        };
    }

    // The end of every run: the host stops the plug-in (_exitapp, shown when exports are
    // traced) and lets go of it, and the library leaves the process.
    static std::vector<ordered_json> unload_sequence(bool traced) {
        std::vector<ordered_json> lines;
        if (traced) {
            lines.push_back(
                {{"export", "_exitapp"}, {"args", ordered_json::array()}, {"result", 0}});
        }
        lines.push_back({{"plugin", "unloaded"}, {"in_process", false}});
        return lines;
    }
    static std::vector<ordered_json> joined(std::vector<ordered_json> first,
                                            const std::vector<ordered_json>& second) {
        first.insert(first.end(), second.begin(), second.end());
        return first;
    }

    test_support::TempFolder folder_{"cardbot_scenario"};
};

TEST_F(MorvexScenario, StartSequenceShowsTheTextsTheBindingAndTheStartUp) {
    const MorvexRun outcome = run({}, {"--trace-exports"});
    EXPECT_EQ(outcome.exit_code, 0) << outcome.err;
    EXPECT_EQ(outcome.lines, joined(start_sequence(), unload_sequence(true)));
    EXPECT_EQ(outcome.err, "");
    EXPECT_TRUE(platform::is_directory(run_dir()));
}

TEST_F(MorvexScenario, WithoutTracingOnlyHostCallsAndTheStartUpShow) {
    const MorvexRun outcome = run({});
    EXPECT_EQ(outcome.exit_code, 0);
    EXPECT_EQ(outcome.lines,
              joined({{{"api", "start"}, {"args", {run_dir_utf8(), 0}}}, {{"startup", "done"}}},
                     unload_sequence(false)));
}

TEST_F(MorvexScenario, StartRunsBeforeTheFirstEventThatCallsThePlugin) {
    const MorvexRun outcome =
        run({u8(u8R"({"contacts":[{"id":"wxid_a","nick":"张三"}]})"), u8(u8R"({"self":"小店"})"),
             "# comment", "", u8(u8R"({"private":{"from":"wxid_a","text":"你好","nick":"张三"}})")},
            {"--trace-exports"});
    EXPECT_EQ(outcome.exit_code, 0);
    std::vector<ordered_json> expected = start_sequence();
    expected.push_back({{"export", "_privatemsg"},
                        {"args", {"1", "wxid_a", u8(u8"你好"), u8(u8"张三"), "", "", "", ""}},
                        {"result", 0}});
    EXPECT_EQ(outcome.lines, joined(expected, unload_sequence(true)));
}

TEST_F(MorvexScenario, EventsReachTheirExports) {
    const MorvexRun outcome = run(
        {
            u8(u8R"({"own":{"chat":"wxid_a","text":"刷新备注","nick":"小店"}})"),
            u8(u8R"({"transfer":{"from":"wxid_a","nick":"张三","amount":5,"id":"T1","memo":"1"}})"),
            R"({"friend_request":["wxid_b","b","c","d","e"]})",
            R"({"red_packet":["wxid_a","acc","x"]})",
            R"({"menu":2})",
            R"({"call":"_groupmsg","args":[null,"b",null,"d",null,"f",null,"h"]})",
            R"({"call":"_exitapp"})",
        },
        {"--trace-exports"});
    EXPECT_EQ(outcome.exit_code, 0);
    ASSERT_EQ(outcome.lines.size(), start_sequence().size() + 7 + 2);
    const std::vector<ordered_json> events(outcome.lines.begin() + 6, outcome.lines.end() - 2);
    const ordered_json null;
    EXPECT_EQ(
        events,
        (std::vector<ordered_json>{
            {{"export", "_privatemsg"},
             {"args", {"0", "wxid_a", u8(u8"刷新备注"), u8(u8"小店"), "", "", "", ""}},
             {"result", 0}},
            {{"export", "_transfer"},
             {"args", {"wxid_a", u8(u8"张三"), "5", "T1", "1"}},
             {"result", 0}},
            {{"export", "_RequestFriend"}, {"args", {"wxid_b", "b", "c", "d", "e"}}, {"result", 0}},
            {{"export", "_redmsg"}, {"args", {"wxid_a", "acc", "x"}}, {"result", 0}},
            {{"export", "_menu2"}, {"args", ordered_json::array()}, {"result", 0}},
            {{"export", "_groupmsg"},
             {"args", {null, "b", null, "d", null, "f", null, "h"}},
             {"result", 0}},
            {{"export", "_exitapp"}, {"args", ordered_json::array()}, {"result", 0}}}));
}

// A reload stops the plug-in and lets go of it (the library leaves the process), loads the same
// file again, and the start sequence runs again before the next event for the plug-in.
TEST_F(MorvexScenario, ReloadUnloadsAndLoadsAgainAndTheStartRunsAgain) {
    const MorvexRun outcome =
        run({R"({"menu":2})", R"({"reload":true})", R"({"menu":2})"}, {"--trace-exports"});
    EXPECT_EQ(outcome.exit_code, 0) << outcome.err;
    const ordered_json menu = {
        {"export", "_menu2"}, {"args", ordered_json::array()}, {"result", 0}};
    std::vector<ordered_json> expected = joined(start_sequence(), {menu});
    expected = joined(expected, unload_sequence(true));
    expected.push_back({{"plugin", "loaded"}});
    expected = joined(expected, start_sequence());
    expected.push_back(menu);
    EXPECT_EQ(outcome.lines, joined(expected, unload_sequence(true)));
}

TEST_F(MorvexScenario, AcceptBeforeInfoWhenTheScriptDrivesTheStart) {
    const std::string dir = ordered_json(run_dir_utf8()).dump();
    const MorvexRun outcome =
        run({R"({"call":"_Accept","args":[)" + dir + R"(,"1",0]})", R"({"call":"_starapp"})",
             R"({"wait_ready":true})", R"({"call":"info"})"},
            {"--trace-exports", "--no-start"});
    EXPECT_EQ(outcome.exit_code, 0) << outcome.err;
    EXPECT_EQ(outcome.lines,
              joined({{{"api", "start"}, {"args", {run_dir_utf8(), 0}}},
                      {{"export", "_Accept"}, {"args", {run_dir_utf8(), "1", 0}}, {"result", 0}},
                      {{"export", "_starapp"}, {"args", ordered_json::array()}, {"result", 0}},
                      {{"startup", "done"}},
                      {{"export", "info"}, {"args", ordered_json::array()}, {"result", kInfoText}}},
                     unload_sequence(true)));
}

TEST_F(MorvexScenario, NoStartMeansNoCallUnlessTheScriptMakesIt) {
    const MorvexRun outcome = run({R"({"sleep_ms":10})"}, {"--no-start", "--trace-exports"});
    EXPECT_EQ(outcome.exit_code, 0);
    // Only the unload's stop.
    EXPECT_EQ(outcome.lines, unload_sequence(true)) << outcome.out;
}

TEST_F(MorvexScenario, AMissingHostFunctionEndsTheProcessWithTheErrorBox) {
    // An incomplete API library in the run directory comes first in the plug-in's search.
    const std::string library = platform::library_file_name("MQ_wechat_api");
    std::string partial;
    ASSERT_TRUE(platform::read_file(bin_file(platform::library_file_name("MQ_wechat_api_partial")),
                                    partial));
    ASSERT_TRUE(platform::make_directories(run_dir()));
    ASSERT_TRUE(platform::write_file_atomic(run_dir() + "\\" + library, partial));

    const std::string message =
        u8(u8"错误信息：无法找到指定DLL库文件“MQ_wechat_api.dll”中的输出命令“start”");
    const MorvexRun outcome =
        run({u8(u8R"({"private":{"from":"wxid_a","text":"你好"}})")}, {"--trace-exports"},
            {.err = {u8(u8"错误"), u8(u8"运行时出错!"), message}});
    EXPECT_EQ(outcome.exit_code, -1);
    // start is the first host call, before _Accept installs the report: the platform's box.
    const std::vector<ordered_json> sequence = start_sequence();
    const std::vector<ordered_json> expected(sequence.begin(), sequence.begin() + 2);
    EXPECT_EQ(outcome.lines, expected);
    EXPECT_NE(outcome.err.find(u8(u8"运行时出错!")), std::string::npos) << outcome.err;
    EXPECT_NE(outcome.err.find(message), std::string::npos) << outcome.err;
    EXPECT_EQ(outcome.err.find(u8(u8"错误代码")), std::string::npos);  // code 0 is not shown

    // morvex left the run directory's library alone.
    std::string after;
    ASSERT_TRUE(platform::read_file(run_dir() + "\\" + library, after));
    EXPECT_TRUE(after == partial);
}

TEST_F(MorvexScenario, BadEventLinesAreReportedAndSkipped) {
    const MorvexRun outcome =
        run({"not json", R"({"menu":9})", R"({"call":"_redmsg","args":["a"]})",
             R"({"clock":"2024-02-30 00:00:00"})", R"({"menu":1})"},
            {"--trace-exports"},
            {.err = {"morvex: line 1:", "morvex: line 2:", "morvex: line 3:", "morvex: line 4:"}});
    EXPECT_EQ(outcome.exit_code, 0);
    for (const char* line : {"line 1:", "line 2:", "line 3:", "line 4:"}) {
        EXPECT_NE(outcome.err.find(line), std::string::npos) << line << "\n" << outcome.err;
    }
    EXPECT_EQ(outcome.err.find("line 5:"), std::string::npos);
    // The menu opens the settings window (on the window thread, so its line may come before the
    // export's). The unload at the end of the script closes it: the stop closes the window, then
    // the library leaves the process.
    const std::vector<ordered_json> closing = joined(
        {{{"ui", "window"}, {"title", "razariri"}, {"event", "closed"}}}, unload_sequence(true));
    const std::size_t closing_lines = closing.size();
    ASSERT_GE(outcome.lines.size(), 2 + closing_lines);
    EXPECT_EQ(std::vector<ordered_json>(outcome.lines.end() - closing_lines, outcome.lines.end()),
              closing);
    const std::vector<ordered_json> last(outcome.lines.end() - 2 - closing_lines,
                                         outcome.lines.end() - closing_lines);
    for (const ordered_json& line :
         {ordered_json{{"export", "_menu1"}, {"args", ordered_json::array()}, {"result", 0}},
          ordered_json{{"ui", "window"}, {"title", "razariri"}, {"event", "opened"}}}) {
        EXPECT_NE(std::find(last.begin(), last.end(), line), last.end()) << line.dump();
    }
}

TEST_F(MorvexScenario, ClockIsTakenFromTheCommandLineAndTheScript) {
    EXPECT_EQ(
        run({R"({"clock":"2024-03-01 00:00:05"})"}, {"--clock", "2024-02-29 23:59:30"}).exit_code,
        0);
    const MorvexRun bad =
        run({}, {"--clock", "2024-02-30 12:00:00"}, {.err = {"morvex: --clock needs"}});
    EXPECT_EQ(bad.exit_code, 2);
    EXPECT_NE(bad.err.find("--clock"), std::string::npos);
    EXPECT_TRUE(bad.lines.empty());
}

TEST_F(MorvexScenario, SetUpErrorsExitWithTwo) {
    const shop::ExpectedErrors usage = {
        .err = {"morvex: unknown option --bogus", "usage: morvex", "[--clock", "morvex --help"}};
    EXPECT_EQ(run({}, {"--bogus"}, usage).exit_code, 2);
    EXPECT_EQ(run({}, {"--plugin", folder_.file("missing.so")},
                  {.err = {"morvex: cannot load the plug-in"}})
                  .exit_code,
              2);
    const platform::ProcessResult missing_events = platform::run_process(
        {shop::morvex_path(), "--run-dir", run_dir(), "--events", folder_.file("none.txt")});
    EXPECT_EQ(missing_events.exit_code, 2);
}

TEST_F(MorvexScenario, HelpPrintsTheUsageAndStartsNothing) {
    shop::start_desktop_first();
    const platform::ProcessResult help =
        platform::run_process({shop::morvex_path(), "--run-dir", run_dir(), "--help"});
    EXPECT_EQ(help.exit_code, 0) << help.err;
    EXPECT_EQ(help.out.rfind("usage: morvex [--plugin PATH]", 0), 0u) << help.out;
    for (const char* option : {"--plugin", "--run-dir", "--events", "--json", "--trace-exports",
                               "--clock", "--no-start", "--help"}) {
        EXPECT_NE(help.out.find(std::string("\n  ") + option), std::string::npos) << option;
    }
    EXPECT_EQ(help.err, "");
    EXPECT_FALSE(platform::path_exists(run_dir()));  // no plug-in loaded, nothing set up
}

// A wait given before the start is the start: the start sequence runs there, and the start-up
// is reported once, after the worker ended; a second wait has nothing left to report.
TEST_F(MorvexScenario, WaitReadyBeforeTheStartRunsItAndReportsItOnce) {
    const MorvexRun outcome = run({R"({"wait_ready":true})", R"({"wait_ready":true})",
                                   R"({"menu":2})", R"({"wait_ready":true})"},
                                  {"--trace-exports"});
    EXPECT_EQ(outcome.exit_code, 0) << outcome.err;
    std::vector<ordered_json> expected = start_sequence();
    expected.push_back({{"export", "_menu2"}, {"args", ordered_json::array()}, {"result", 0}});
    EXPECT_EQ(outcome.lines, joined(expected, unload_sequence(true)));

    // Without the start sequence there is nothing to wait for until the script starts it.
    const std::string dir = ordered_json(run_dir_utf8()).dump();
    const MorvexRun manual =
        run({R"({"wait_ready":true})", R"({"call":"_Accept","args":[)" + dir + R"(,"1",0]})",
             R"({"call":"_starapp"})", R"({"wait_ready":true})"},
            {"--trace-exports", "--no-start"});
    EXPECT_EQ(manual.lines,
              joined(
                  std::vector<ordered_json>{
                      {{"api", "start"}, {"args", {run_dir_utf8(), 0}}},
                      {{"export", "_Accept"}, {"args", {run_dir_utf8(), "1", 0}}, {"result", 0}},
                      {{"export", "_starapp"}, {"args", ordered_json::array()}, {"result", 0}},
                      {{"startup", "done"}}},
                  unload_sequence(true)));
}

TEST_F(MorvexScenario, EventsComeFromStandardInputWithADash) {
    const platform::ProcessResult result =
        platform::run_process({shop::morvex_path(), "--run-dir", run_dir(), "--events", "-",
                               "--json", "--no-start", "--trace-exports"},
                              "{\"menu\":3}\r\n");
    EXPECT_EQ(result.exit_code, 0) << result.err;
    EXPECT_NE(result.out.find("{\"export\":\"_menu3\",\"args\":[],\"result\":0}\n"),
              std::string::npos)
        << result.out;
}

TEST_F(MorvexScenario, TranscriptShowsTheChatReadably) {
    const MorvexRun outcome =
        run({u8(u8R"({"private":{"from":"wxid_a","text":"第一行\r\n第二行","nick":"张三"}})")},
            {"--trace-exports"}, {}, false);
    EXPECT_EQ(outcome.exit_code, 0);
    for (const std::string& part :
         {u8(u8"» info() =\n    Tarvi发卡\n    4.1.0\n"),
          u8(u8"→ wxid_a 张三: 第一行\n    第二行\n"), u8(u8"  host start(\"") + run_dir_utf8()}) {
        EXPECT_NE(outcome.out.find(part), std::string::npos) << part << "\n" << outcome.out;
    }
}

// The host's windows while a script sleeps: the main window is found as the console finds it, a
// click posted to the "刷新应用" button of the "应用" window is shown, and a WM_CLOSE to the main
// window ends morvex at once with 0 and the plug-in unloaded. Natively the windows live in the
// shared registry named by MORVEX_WINDOWS.
TEST_F(MorvexScenario, HostWindowsShowPostsAndCloseOnWmClose) {
    platform::set_env("MORVEX_WINDOWS", folder_.file("windows"));
    ASSERT_TRUE(platform::write_file_atomic(folder_.file("events.txt"),
                                            "{\"menu\":1}\n{\"sleep_ms\":600000}\n"));
    shop::start_desktop_first();
    std::future<platform::ProcessResult> running = std::async(std::launch::async, [this] {
        return platform::run_process({shop::morvex_path(), "--run-dir", run_dir(), "--events",
                                      folder_.file("events.txt"), "--json"},
                                     {}, {}, {}, std::chrono::seconds(120));
    });

    const char* const main_class = "MorvexMW";
    const char* const main_title = "Morvex-WechatRobot---By:Halden";
    platform::WindowHandle main = 0;
    for (int i = 0; i < 1200 && main == 0; ++i) {
        main = platform::find_window(0, 0, main_class, main_title);
        if (main == 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }
    const platform::WindowHandle apps = platform::find_window(0, 0, "WTWindow", "应用");
    const platform::WindowHandle box = platform::find_window(apps, 0, "_QX_ShapeBox", "");
    const platform::WindowHandle button = platform::find_window(box, 0, "Button", "刷新应用");
    EXPECT_NE(main, 0u);
    EXPECT_NE(apps, 0u);
    EXPECT_NE(box, 0u);
    EXPECT_NE(button, 0u);
    EXPECT_EQ(platform::find_window(main, 0, "Button", "刷新应用"), 0u);  // not the main's child
    // The close comes once the menu's event is under way (its start sequence made the data
    // folder), so that the menu's window is open to be closed by the unload.
    for (int i = 0; i < 1200 && !platform::is_directory(run_dir() + "\\Morvex-dk"); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (button != 0) {
        platform::post_message(button, 0x201, 1, 10 + 10 * 65536);
    }
    platform::post_message(main, platform::kWmClose, 0, 0);

    const platform::ProcessResult result = running.get();
    platform::unset_env("MORVEX_WINDOWS");
    EXPECT_FALSE(result.killed) << "the WM_CLOSE did not end the sleep";
    EXPECT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(platform::find_window(0, 0, main_class, main_title), 0u);

    std::vector<ordered_json> host_lines;
    std::vector<ordered_json> after_close;
    for (const std::string& line : split_lines(result.out)) {
        const ordered_json object = ordered_json::parse(line, nullptr, false);
        if (object.contains("host")) {
            host_lines.push_back(object);
        } else if (!host_lines.empty() && host_lines.back()["host"] == "closed") {
            after_close.push_back(object);
        }
    }
    EXPECT_EQ(host_lines, (std::vector<ordered_json>{{{"host", "opened"}},
                                                     {{"host", "posted"},
                                                      {"target", u8(u8"刷新应用")},
                                                      {"msg", 0x201},
                                                      {"wparam", 1},
                                                      {"lparam", 10 + 10 * 65536}},
                                                     {{"host", "closed"}}}))
        << result.out;
    // The unload closes the settings window that the menu opened, then the library leaves the
    // process: theirs are the last lines. The menu's event, under way when the close came, may
    // print its own lines first.
    ASSERT_GE(after_close.size(), 2u) << result.out;
    EXPECT_EQ(after_close[after_close.size() - 2],
              (ordered_json{{"ui", "window"}, {"title", "razariri"}, {"event", "closed"}}))
        << result.out;
    EXPECT_EQ(after_close.back(), (ordered_json{{"plugin", "unloaded"}, {"in_process", false}}))
        << result.out;
}

// Without --plugin the plug-in beside the program is loaded; a copy of morvex without one beside
// it runs all the same and refuses the events meant for a plug-in.
TEST_F(MorvexScenario, RunsWithoutAPlugInBesideIt) {
    const std::string name = platform::executable_directory()[0] == '/' ? "morvex" : "Morvex.exe";
    std::error_code error;
    std::filesystem::copy_file(platform::native_path(shop::morvex_path()),
                               platform::native_path(folder_.file(name)), error);
    ASSERT_FALSE(error) << error.message();
    ASSERT_TRUE(platform::write_file_atomic(folder_.file("events.txt"),
                                            "{\"menu\":1}\n{\"ui\":\"idle\"}\n"));
    shop::start_desktop_first();
    const platform::ProcessResult result =
        platform::run_process({folder_.file(name), "--run-dir", run_dir(), "--events",
                               folder_.file("events.txt"), "--json"});
    EXPECT_EQ(result.exit_code, 0) << result.err;
    EXPECT_NE(result.err.find("line 1: no plug-in is loaded"), std::string::npos) << result.err;
    EXPECT_EQ(result.out.find("startup"), std::string::npos) << result.out;
    EXPECT_NE(result.out.find("no window layer"), std::string::npos) << result.out;
}

}  // namespace
