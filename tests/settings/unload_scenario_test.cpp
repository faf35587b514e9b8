// The plug-in unloaded by the host and loaded again ({"reload":true}: _exitapp, the library let
// go, the same file loaded) while its windows are open and its threads work: a download of the
// add-on from a loopback server that never finishes the body, and a mass-message run. Every window
// the old instance opened closes before the library goes, the library leaves the process, nothing
// of the old instance reaches the host afterwards, and the new instance starts afresh: the start
// sequence runs again and its settings window is a new one that the driver reaches. The same at
// the end of the script. Lines are checked in the order morvex printed them; the pauses in the
// scripts only let the work get under way and are never measured.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstddef>
#include <map>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/process.h"
#include "tests/scenario/morvex_run.h"
#include "tests/support/loopback_server.h"
#include "tests/support/script_errors.h"
#include "tests/support/shop_files.h"
#include "tests/support/temp_folder.h"

namespace {

using nlohmann::ordered_json;
using shop::on_window;
using shop::u8;

constexpr const char* kClock = "2024-05-20 10:00:00";
constexpr const char* kSettings = "razariri";
constexpr const char* kMassWindow = "群发助手";
constexpr const char* kDownloadWindow = "下载";
constexpr const char* kAddOn = "ReceiptHelper.exe";
constexpr std::size_t kNone = static_cast<std::size_t>(-1);

ordered_json window_line(const std::string& title, const char* event) {
    return {{"ui", "window"}, {"title", u8(title)}, {"event", event}};
}

const ordered_json kUnloaded = {{"plugin", "unloaded"}, {"in_process", false}};
const ordered_json kLoaded = {{"plugin", "loaded"}};
const ordered_json kStartupDone = {{"startup", "done"}};

struct Output {
    std::vector<ordered_json> lines;  // every line of standard output, in order

    // The first line equal to `line` at `from` or after; kNone when there is none.
    std::size_t find(const ordered_json& line, std::size_t from = 0) const {
        for (std::size_t i = from; i < lines.size(); ++i) {
            if (lines[i] == line) {
                return i;
            }
        }
        return kNone;
    }
    // Lines of `from` .. `to` (excluded) that are set_msg_text calls.
    std::size_t sends(std::size_t from, std::size_t to) const {
        std::size_t count = 0;
        for (std::size_t i = from; i < to && i < lines.size(); ++i) {
            count += lines[i].value("api", "") == "set_msg_text" ? 1 : 0;
        }
        return count;
    }
};

class UnloadScenario : public ::testing::Test {
  protected:
    Output play(const std::vector<std::string>& events,
                const std::map<std::string, std::string>& env = {}) {
        std::string script;
        for (const std::string& line : events) {
            script += line + "\n";
        }
        const std::string events_file = folder_.file("events.txt");
        EXPECT_TRUE(platform::write_file_atomic(events_file, script));
        shop::start_desktop_first();
        // The limit only stops a run that hangs; a passing run never comes near it.
        const platform::ProcessResult result =
            platform::run_process({shop::morvex_path(), "--run-dir", run_dir(), "--events",
                                   events_file, "--json", "--trace-exports", "--clock", kClock},
                                  {}, {}, shop::strict_names(env), std::chrono::minutes(5));
        EXPECT_TRUE(result.started);
        EXPECT_FALSE(result.killed) << result.out;
        EXPECT_EQ(result.exit_code, 0) << result.err;
        test_support::check_error_lines(result.out, result.err);
        Output run;
        std::size_t pos = 0;
        while (pos < result.out.size()) {
            std::size_t end = result.out.find('\n', pos);
            end = end == std::string::npos ? result.out.size() : end;
            const ordered_json line =
                ordered_json::parse(result.out.substr(pos, end - pos), nullptr, false);
            EXPECT_FALSE(line.is_discarded()) << result.out.substr(pos, end - pos);
            run.lines.push_back(line);
            pos = end + 1;
        }
        return run;
    }

    // The window lines around an unload at `unloaded`: every window opened after `from` was
    // closed before the library went; none of the old instance's lines comes after it.
    static void expect_windows_closed_before(const Output& run, std::size_t from,
                                             std::size_t unloaded,
                                             const std::vector<std::string>& titles) {
        for (const std::string& title : titles) {
            const std::size_t opened = run.find(window_line(title, "opened"), from);
            ASSERT_LT(opened, unloaded) << u8(title);
            const std::size_t closed = run.find(window_line(title, "closed"), opened);
            EXPECT_LT(closed, unloaded) << u8(title) << " was not closed by the unload";
        }
    }

    // After the reload at `loaded`: the start sequence again, a new settings window, its dump.
    static void expect_fresh_instance(const Output& run, std::size_t loaded) {
        const std::size_t started = run.find(kStartupDone, loaded);
        ASSERT_NE(started, kNone) << "the start sequence did not run again";
        const std::size_t opened = run.find(window_line(kSettings, "opened"), started);
        ASSERT_NE(opened, kNone);
        bool dumped = false;
        for (std::size_t i = opened; i < run.lines.size(); ++i) {
            dumped = dumped ||
                     (run.lines[i].value("ui", "") == "dump" && run.lines[i].value("open", true));
        }
        EXPECT_TRUE(dumped) << "the new window did not answer the driver";
        // The script's end unloads the new instance the same way.
        ASSERT_FALSE(run.lines.empty());
        EXPECT_EQ(run.lines.back(), kUnloaded);
        const std::size_t last_unload = run.lines.size() - 1;
        expect_windows_closed_before(run, loaded, last_unload, {kSettings});
    }

    std::string run_dir() const { return folder_.file("run"); }

    test_support::TempFolder folder_{"unload_scenario"};
    test_support::ShopFiles files_{folder_.file("run")};
};

// The new instance: the menu again (the start sequence runs first), and a dump of its window.
std::vector<std::string> after_reload() {
    return {R"({"reload":true})", R"({"menu":1})", shop::ui_event("dump")};
}

TEST_F(UnloadScenario, DuringADownloadTheWindowsCloseTheDownloadEndsAndALoadStartsAfresh) {
    // Headers, then the body a few bytes at a time for far longer than any run.
    test_support::LoopbackServer server([](const test_support::Received&) {
        const std::string body(1 << 20, 'x');
        test_support::Reply reply;
        reply.bytes = test_support::ok(body);
        reply.piece_bytes = 200;
        reply.piece_delay_ms = 100;
        return reply;
    });
    std::vector<std::string> events = {
        R"({"menu":1})",
        on_window(kSettings, "click", "超级按钮_命令_命令说明6"),
        shop::sleep_ms(500),
    };
    for (const std::string& line : after_reload()) {
        events.push_back(line);
    }
    const Output run = play(events, {{"CARDBOT_ADDON_URL", server.url(std::string("/") + kAddOn)},
                                     {"CARDBOT_ADDON_SHA256", std::string(64, 'a')}});

    const std::size_t unloaded = run.find(kUnloaded);
    ASSERT_NE(unloaded, kNone) << "the library stayed in the process";
    EXPECT_EQ(run.find({{"export", "_exitapp"}, {"args", ordered_json::array()}, {"result", 0}}),
              unloaded - 1);
    expect_windows_closed_before(run, 0, unloaded, {kSettings, kDownloadWindow});
    const std::size_t loaded = run.find(kLoaded, unloaded);
    ASSERT_EQ(loaded, unloaded + 1);
    expect_fresh_instance(run, loaded);
    // The cancelled download kept nothing: no program, no partial file.
    std::vector<platform::DirEntry> entries;
    ASSERT_TRUE(platform::list_directory(run_dir(), entries));
    for (const platform::DirEntry& entry : entries) {
        EXPECT_NE(entry.name.rfind("ReceiptHelper", 0), 0u) << entry.name;
    }
}

TEST_F(UnloadScenario, DuringAMassRunTheWorkerStopsAndTheNewInstanceSendsNothingOfIt) {
    std::vector<shop::Contact> contacts;
    for (int i = 0; i < 40; ++i) {
        contacts.push_back({"wxid_" + std::to_string(i), "n" + std::to_string(i), ""});
    }
    std::vector<std::string> events = {
        shop::contacts_event(contacts),
        R"({"menu":1})",
        on_window(kSettings, "click", "超级按钮_命令_命令说明5"),
        on_window(kMassWindow, "click", "选择框1"),
        // A minute between two sends: the run cannot reach its end within any test run.
        on_window(kMassWindow, "type", "编辑框2", {{"text", "60"}}),
        on_window(kMassWindow, "type", "编辑框1", {{"text", u8("新品上架")}}),
        on_window(kMassWindow, "click", "按钮1"),
        shop::sleep_ms(1500),
    };
    for (const std::string& line : after_reload()) {
        events.push_back(line);
    }
    const Output run = play(events);

    const std::size_t unloaded = run.find(kUnloaded);
    ASSERT_NE(unloaded, kNone) << "the library stayed in the process";
    expect_windows_closed_before(run, 0, unloaded, {kSettings, kMassWindow});
    // The run was cut short by the stop, and nothing is sent after it: the new instance keeps no
    // run.
    EXPECT_LT(run.sends(0, unloaded), contacts.size());
    EXPECT_EQ(run.sends(unloaded, run.lines.size()), 0u);
    const std::size_t loaded = run.find(kLoaded, unloaded);
    ASSERT_EQ(loaded, unloaded + 1);
    expect_fresh_instance(run, loaded);
}

}  // namespace
