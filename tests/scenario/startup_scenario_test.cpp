// The plug-in's start-up through the stand-in host: morvex loads the plug-in, calls _starapp and
// waits for the start-up worker; the run directory is then checked file by file. A notice server
// that holds its answer does not keep the shop from serving a purchase.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/md5.h"
#include "platform/environment.h"
#include "platform/files.h"
#include "platform/modules.h"
#include "platform/process.h"
#include "tests/scenario/morvex_run.h"
#include "tests/support/loopback_server.h"
#include "tests/support/shop_files.h"
#include "tests/support/temp_folder.h"

namespace {

using nlohmann::json;

// Digests of the default 代理.ini (211 bytes) and 词库.ini (1,654 bytes).
constexpr const char* kLevelsMd5 = "a593b97758124012dd9cc3bc3400f6c4";
constexpr const char* kLexiconMd5 = "e892f8829e821f93eb78f271ae02485e";

class StartupScenario : public ::testing::Test {
  protected:
    std::string run_dir() const { return folder_.file("run"); }

    // Runs morvex over the events (UTF-8 lines) with JSON output; the output lines parsed.
    std::vector<json> run(const std::vector<std::string>& events,
                          const std::vector<std::string>& options = {}) {
        std::string script;
        for (const std::string& line : events) {
            script += line + "\n";
        }
        const std::string events_file = folder_.file("events.txt");
        EXPECT_TRUE(platform::write_file_atomic(events_file, script));
        std::vector<std::string> argv = {shop::morvex_path(), "--run-dir", run_dir(),
                                         "--events",          events_file, "--json"};
        argv.insert(argv.end(), options.begin(), options.end());
        const platform::ProcessResult result = platform::run_process(argv);
        EXPECT_TRUE(result.started);
        EXPECT_EQ(result.exit_code, 0) << result.err;
        test_support::check_error_lines(result.out, result.err);
        std::vector<json> lines;
        std::size_t start = 0;
        while (start < result.out.size()) {
            std::size_t end = result.out.find('\n', start);
            if (end == std::string::npos) {
                end = result.out.size();
            }
            json line = json::parse(result.out.substr(start, end - start), nullptr, false);
            EXPECT_FALSE(line.is_discarded()) << result.out.substr(start, end - start);
            lines.push_back(std::move(line));
            start = end + 1;
        }
        return lines;
    }

    static bool has_line(const std::vector<json>& lines, const json& wanted) {
        for (const json& line : lines) {
            if (line == wanted) {
                return true;
            }
        }
        return false;
    }

    test_support::TempFolder folder_{"cardbot_startup_scenario"};
};

TEST_F(StartupScenario, FreshRunDirectoryGetsExactlyTheDefaultFiles) {
    const std::vector<json> lines = run({});
    EXPECT_TRUE(has_line(lines, json{{"startup", "done"}}));

    const std::map<std::string, std::string> found = test_support::folder_tree(run_dir());
    const std::string levels_name = "Morvex-dk\\data\\代理.ini";
    const std::string lexicon_name = "Morvex-dk\\data\\词库.ini";
    ASSERT_TRUE(found.count(levels_name));
    ASSERT_TRUE(found.count(lexicon_name));
    EXPECT_EQ(found.at(levels_name).size(), 211u);
    EXPECT_EQ(helpers::md5_hex(found.at(levels_name)), kLevelsMd5);
    EXPECT_EQ(found.at(lexicon_name).size(), 1654u);
    EXPECT_EQ(helpers::md5_hex(found.at(lexicon_name)), kLexiconMd5);

    // The six folders, the two default files and the (empty) product list of level 1 that the
    // product reload writes into Config.ini; nothing else.
    const std::map<std::string, std::string> expected = {
        {"Morvex-dk\\", ""},
        {"Morvex-dk\\Config.ini", "[设置]\r\n商品列表=\r\n"},
        {"Morvex-dk\\Config\\", ""},
        {"Morvex-dk\\data\\", ""},
        {levels_name, found.at(levels_name)},
        {lexicon_name, found.at(lexicon_name)},
        {"Morvex-dk\\financial\\", ""},
        {"Morvex-dk\\key\\", ""},
        {"Morvex-dk\\user\\", ""},
    };
    EXPECT_EQ(found, expected);
}

TEST_F(StartupScenario, SecondStartChangesNothingThatExists) {
    run({});
    // The operator's own texts and stock, as the settings window would have written them.
    const std::string data = run_dir() + "\\Morvex-dk\\";
    ASSERT_TRUE(platform::write_file_atomic(data + "key\\key.ini", "[列表]\r\np1=1\r\n"));
    ASSERT_TRUE(platform::write_file_atomic(
        data + "key\\p1.ini",
        "[p1]\r\n名称=月卡\r\n价值=10\r\n数量=2\r\n已售=0\r\n头=空\r\n尾=空\r\n"
        "[key]\r\n1=a\r\n2=b\r\n"));
    ASSERT_TRUE(platform::write_file_atomic(data + "data\\广告.txt", "广告"));
    run({});
    const std::map<std::string, std::string> before = test_support::folder_tree(run_dir());
    EXPECT_NE(before.at("Morvex-dk\\data\\代理.ini").find("月卡"), std::string::npos);

    run({});
    EXPECT_EQ(test_support::folder_tree(run_dir()), before);
}

TEST_F(StartupScenario, ContactsGivenFirstAreReadByTheStartUp) {
    const std::vector<json> lines = run({
        R"({"contacts":[{"id":"wxid_a","nick":"zhang","remark":"zs"}]})",
    });
    // The worker reads the contact list once (for the remark table) before it is done.
    std::size_t members = lines.size();
    std::size_t done = lines.size();
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (lines[i] == json{{"api", "get_allMembers"}, {"args", json::array()}}) {
            members = i;
        }
        if (lines[i] == json{{"startup", "done"}}) {
            done = i;
        }
    }
    ASSERT_LT(done, lines.size());
    EXPECT_LT(members, done);
}

// Sets an environment variable for the test's life (morvex inherits it).
class ScopedVariable {
  public:
    ScopedVariable(std::string name, const std::string& value)
        : name_(std::move(name)), saved_(platform::get_env(name_)) {
        platform::set_env(name_, value);
    }
    ~ScopedVariable() {
        if (saved_) {
            platform::set_env(name_, *saved_);
        } else {
            platform::unset_env(name_);
        }
    }
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

  private:
    std::string name_;
    std::optional<std::string> saved_;
};

// The notice server holds its answer for the whole run (it answers only when the test opens its
// gate, after morvex has ended): the shop is loaded and serves a purchase all the same.
TEST_F(StartupScenario, APurchaseIsServedWhileTheNoticeServerHoldsItsAnswer) {
    test_support::ShopFiles files{run_dir()};
    files.users({{"lisi", "李四", "1", "100", "0"}});
    files.products({{.file = "yueka", .name = "月卡", .price = "10", .codes = {"YK-1", "YK-2"}}});
    // What the start-up had written when the notice was asked for: the product list of level 1
    // that the product reload puts into Config.ini.
    std::mutex mutex;
    std::string list_at_notice = "<not asked>";
    test_support::Gate gate;
    test_support::LoopbackServer server{[&](const test_support::Received&) {
        {
            std::lock_guard lock(mutex);
            list_at_notice =
                test_support::IniText(files.path("Config.ini")).value("设置", "商品列表");
        }
        gate.wait();
        return test_support::Reply{test_support::ok("ab1{扫码收款}ab1")};
    }};
    struct OpenAtEnd {
        test_support::Gate& gate;
        ~OpenAtEnd() { gate.open(); }  // before the server's thread is joined
    } open_at_end{gate};
    const ScopedVariable address{"CARDBOT_NOTICE_URL", server.url("/notice.html")};
    const shop::MorvexRun run =
        shop::run_morvex(run_dir(), folder_.path(),
                         {shop::contacts_event({{"wxid_li", "李四", "lisi"}}),
                          shop::chat("wxid_li", "购买月卡", "李四")},
                         "2024-05-20 10:00:00");

    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_FALSE(gate.is_open());  // no notice reached the plug-in during the run
    ASSERT_EQ(server.received().size(), 1u);
    EXPECT_EQ(server.received()[0].request_line, "GET /notice.html HTTP/1.1");
    std::lock_guard lock(mutex);
    EXPECT_NE(list_at_notice.find("月卡"), std::string::npos) << list_at_notice;
    EXPECT_EQ(run.calls, (std::vector<shop::HostCall>{shop::text("wxid_li", "YK-1")}));
    EXPECT_EQ(test_support::IniText(files.path("user\\user.ini")).value("lisi", "余额"), "90");
}

TEST_F(StartupScenario, UnloadWhileTheStartUpRunsEndsCleanly) {
    // morvex unloads the plug-in right after _starapp returns, without waiting: the unload stops
    // the worker between its steps and waits for it.
    for (int round = 0; round < 3; ++round) {
        const std::vector<json> lines =
            run({R"({"call":"_starapp","args":[]})"}, {"--no-start", "--trace-exports"});
        EXPECT_TRUE(
            has_line(lines, json{{"export", "_starapp"}, {"args", json::array()}, {"result", 0}}));
    }
}

}  // namespace
