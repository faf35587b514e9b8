// The frame's own bodies: the information record, _Accept, the fault report, load and unload.
#include "plugin/frame/plugin_frame.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/fatal.h"
#include "platform/modules.h"
#include "plugin/engine/core/host_port.h"
#include "plugin/frame/host_api.h"
#include "tests/support/host_abi_fake.h"

namespace {

using host_abi_fake::Call;

// "Tarvi发卡" CRLF "4.1.0" CRLF "Tarvi" CRLF "勾选本插件 → 右击 → ☆设置☆" CRLF "1" CRLF "50" CRLF,
// spelled out in GBK bytes.
const std::string kInfoText =
    "Tarvi\xB7\xA2\xBF\xA8\r\n4.1.0\r\nTarvi\r\n"
    "\xB9\xB4\xD1\xA1\xB1\xBE\xB2\xE5\xBC\xFE \xA1\xFA \xD3\xD2\xBB\xF7 \xA1\xFA "
    "\xA1\xEE\xC9\xE8\xD6\xC3\xA1\xEE\r\n1\r\n50\r\n";

// Every test gets fresh globals from create_globals and an empty fake host record. Tests that need
// the plugin record call handle_info themselves.
class FrameTest : public ::testing::Test {
  protected:
    void SetUp() override {
        cardbot::create_globals();
        host_abi_fake::reset();
    }
    void TearDown() override { host_abi_fake::reset(); }

    // _Accept's body with owned copies, as the shim calls it.
    static int accept(std::string folder, std::string number, int code) {
        // The death test calls handle_accept the same way, with named strings rather than
        // literals.
        return cardbot::handle_accept(folder, number, code);
    }
};

// Field order in the output is name, version, author, description, then the two numbers, each line
// ended by CRLF. This swaps version and author relative to the braced PluginInfo order. A default
// record gives four empty lines followed by "0" twice.
TEST(PluginInfoText, ListsNameVersionAuthorDescriptionThenTheNumbers) {
    const cardbot::PluginInfo info{"名", "作者", "1.2", "说明", 3, -4};
    EXPECT_EQ(cardbot::format_plugin_info(info), "名\r\n1.2\r\n作者\r\n说明\r\n3\r\n-4\r\n");
    EXPECT_EQ(cardbot::format_plugin_info(cardbot::PluginInfo{}), "\r\n\r\n\r\n\r\n0\r\n0\r\n");
}

TEST_F(FrameTest, InfoFillsThePluginRecordAndDescribesIt) {
    // Before handle_info runs, the record holds its default, empty values.
    EXPECT_EQ(cardbot::plugin_info().name, "");
    EXPECT_EQ(cardbot::handle_info(), kInfoText);
    const cardbot::PluginInfo info = cardbot::plugin_info();
    EXPECT_EQ(info.name, "Tarvi发卡");
    EXPECT_EQ(info.author, "Tarvi");
    EXPECT_EQ(info.version, "4.1.0");
    EXPECT_EQ(info.description, "勾选本插件 → 右击 → ☆设置☆");
    EXPECT_EQ(info.first_number, 1);
    EXPECT_EQ(info.second_number, 50);
}

// The menu is exactly four CRLF-terminated lines in the GBK bytes shown; the second line is a lone
// "-".
TEST_F(FrameTest, MenuHasFourLinesEachEndedByCrLf) {
    EXPECT_EQ(cardbot::build_menu_text(),
              "\xA1\xEF \xC9\xE8\xD6\xC3 \xA1\xEF\r\n-\r\n\xA1\xEF \xB8\xFC\xD0\xC2 \xA1\xEF\r\n"
              "\xA1\xEF \xB9\xD8\xD3\xDA \xA1\xEF\r\n");
}

// handle_accept returns 0 and stores the folder, the number text and the code. It starts the host
// binding on the folder, which calls the host's start with the code as text, and takes the error
// prefix from the name that handle_info filled.
TEST_F(FrameTest, AcceptKeepsItsValuesAndCallsTheHostsStart) {
    cardbot::handle_info();
    EXPECT_EQ(accept("C:\\主机", "7", 9), 0);
    EXPECT_EQ(cardbot::host_directory(), "C:\\主机");
    EXPECT_EQ(cardbot::plugin_number(), "7");
    EXPECT_EQ(cardbot::start_code(), 9);
    EXPECT_EQ(cardbot::host_api().get_host_directory(), "C:\\主机");
    EXPECT_EQ(cardbot::error_prefix(), "Tarvi发卡");
    EXPECT_EQ(host_abi_fake::take_calls(), (std::vector<Call>{{"start", {"C:\\主机", "9"}}}));

    // A second _Accept replaces the values and calls start again.
    EXPECT_EQ(accept("D:\\另一个", "8", -1), 0);
    EXPECT_EQ(cardbot::host_directory(), "D:\\另一个");
    EXPECT_EQ(cardbot::plugin_number(), "8");
    EXPECT_EQ(cardbot::start_code(), -1);
    EXPECT_EQ(host_abi_fake::take_calls(), (std::vector<Call>{{"start", {"D:\\另一个", "-1"}}}));
}

// Both entry points return 1 and send one Error call shaped "<prefix>|<message>(ERROR<code>)". For
// example, code 6 with the stack message ends in "(ERROR6)".
TEST_F(FrameTest, FaultReportNamesPluginMessageAndCode) {
    cardbot::handle_info();
    accept("C:\\主机", "1", 0);
    host_abi_fake::take_calls();
    EXPECT_EQ(cardbot::report_fatal_error(6, "调用DLL命令后发现堆栈错误"), 1);
    EXPECT_EQ(cardbot::fatal_error_hook(0, "消息"), 1);
    EXPECT_EQ(host_abi_fake::take_calls(),
              (std::vector<Call>{{"Error", {"Tarvi发卡|调用DLL命令后发现堆栈错误(ERROR6)"}},
                                 {"Error", {"Tarvi发卡|消息(ERROR0)"}}}));
}

// The prefix is copied when _Accept runs, not read later. Here the name was still empty at that
// moment, so the report starts with the bare bar even though handle_info has run since.
TEST_F(FrameTest, FaultReportStartsWithTheBarWhenAcceptCameBeforeInfo) {
    accept("C:\\主机", "1", 0);
    cardbot::handle_info();  // too late: the prefix was taken at _Accept
    host_abi_fake::take_calls();
    EXPECT_EQ(cardbot::report_fatal_error(0, "无法找到"), 1);
    EXPECT_EQ(host_abi_fake::take_calls(), (std::vector<Call>{{"Error", {"|无法找到(ERROR0)"}}}));
}

TEST_F(FrameTest, ReleaseEmptiesTheGlobals) {
    cardbot::handle_info();
    accept("C:\\主机", "7", 9);
    // A remembered info text is set so that the release also runs while that value is held.
    cardbot::remember_info_text("x");
    cardbot::release_globals();
    EXPECT_EQ(cardbot::plugin_info().name, "");
    EXPECT_EQ(cardbot::host_directory(), "");
    EXPECT_EQ(cardbot::plugin_number(), "");
    EXPECT_EQ(cardbot::start_code(), 0);
    EXPECT_EQ(cardbot::error_prefix(), "");
    EXPECT_EQ(cardbot::host_api().get_host_directory(), "");
}

// The engine's port maps its own names onto host functions, e.g. get_all_members→get_allMembers
// and get_self_nickname→get_slef_nikename. Each port call records one host call with the same
// arguments.
TEST_F(FrameTest, TheEnginesHostPortUsesTheHostBindingUntilTheUnload) {
    host_abi_fake::set_text_result("get_allMembers", "members");
    host_abi_fake::set_text_result("get_slef_nikename", "小店");
    const auto port = engine::host();
    EXPECT_EQ(port->get_all_members(), "members");
    EXPECT_EQ(port->get_self_nickname(), "小店");
    port->send_text("wxid_a", "你好");
    port->send_picture("wxid_a", "C:\\a.jpg");
    port->change_name("wxid_a", "a1");
    port->add_friend("wxid_b", "v1");
    EXPECT_EQ(host_abi_fake::take_calls(),
              (std::vector<Call>{{"get_allMembers", {}},
                                 {"get_slef_nikename", {}},
                                 {"set_msg_text", {"wxid_a", "你好"}},
                                 {"set_msg_pic", {"wxid_a", "C:\\a.jpg"}},
                                 {"Change_name", {"wxid_a", "a1"}},
                                 {"Add_friend", {"wxid_b", "v1"}}}));
    // After release, a port fetched anew from engine::host() still accepts calls but reaches no
    // host function.
    cardbot::release_globals();
    engine::host()->send_text("wxid_a", "after");
    EXPECT_TRUE(host_abi_fake::take_calls().empty());
}

// The plug-in's top installs what the frame takes from the windows: the settings menus open the
// window, _Accept tells the windows once the host's start has been called, and the stop closes
// them. Without routines every one of them does nothing.
TEST_F(FrameTest, TheMenusTheAcceptAndTheStopCallTheInstalledWindowRoutines) {
    std::vector<std::string> calls;
    cardbot::install_window_routines({
        .open_settings_window = [&] { calls.push_back("open"); },
        .host_bound =
            [&] { calls.push_back("bound:" + std::to_string(host_abi_fake::take_calls().size())); },
        .close_windows = [&] { calls.push_back("close"); },
    });
    // The guard's destructor installs empty routines when the scope ends, so no lambda capturing
    // calls stays installed after the test.
    struct Uninstall {
        ~Uninstall() { cardbot::install_window_routines({}); }
    } uninstall;
    EXPECT_EQ(cardbot::handle_menu1(), 0);
    EXPECT_EQ(cardbot::handle_menu3(), 0);
    EXPECT_EQ(cardbot::handle_menu4(), 0);
    EXPECT_EQ(cardbot::handle_menu5(), 0);
    // host_bound runs after the host's start call. Its take_calls therefore sees exactly that one
    // call, which yields "bound:1", and it also drains the record.
    accept("C:\\主机", "7", 9);
    EXPECT_EQ(cardbot::handle_app_exit(), 0);
    // "bound:1": the host's start was the one call before the windows were told.
    EXPECT_EQ(calls,
              (std::vector<std::string>{"open", "open", "open", "open", "bound:1", "close"}));

    // With empty routines, the menu, _Accept and stop all still succeed but call nothing;
    // stop_plugin returns true.
    cardbot::install_window_routines({});
    calls.clear();
    EXPECT_EQ(cardbot::handle_menu1(), 0);
    accept("C:\\主机", "7", 9);
    EXPECT_TRUE(cardbot::stop_plugin());
    EXPECT_TRUE(calls.empty());
}

// initialise_plugin returns 1 and changes the current directory to the run directory. The test
// restores the previous directory so later tests see their usual working directory.
TEST_F(FrameTest, LoadMovesToTheRunDirectory) {
    const std::string before = platform::current_directory();
    EXPECT_EQ(cardbot::initialise_plugin(), 1);
    EXPECT_EQ(platform::current_directory(), platform::run_directory());
    platform::set_current_directory(before);
}

#if GTEST_HAS_DEATH_TEST

// The report's bytes as the fake host echoes them.
std::string hex_of(const std::string& bytes) {
    // Each byte becomes two upper-case hex digits, high nibble first; for example 0x5A gives "5A"
    // and 0x0F gives "0F". Multi-byte GBK characters are encoded byte by byte.
    std::string hex;
    for (unsigned char byte : bytes) {
        const char* digits = "0123456789ABCDEF";
        hex += digits[byte >> 4];
        hex += digits[byte & 15];
    }
    return hex;
}

#if defined(_WIN32)
constexpr int kFatalExitCode = -1;
#else
// Linux reports only the low 8 bits of the exit status, so an exit with -1 is seen as 255.
constexpr int kFatalExitCode = 255;  // -1 as Linux reports it
#endif

// The braced block runs in a child process. After handle_info and an accept, raise_fatal must send
// the formatted report to the host, which echoes it to standard error as hex. The child must then
// exit with -1, and its standard error must match expected.
TEST(FrameDeathTest, AFaultAfterAcceptIsReportedToTheHostAndEndsTheProcess) {
    // The "threadsafe" death-test style re-executes the test binary to run the child, instead of
    // forking the current process.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const std::string expected =
        "ERROR-REPORT:" + hex_of("Tarvi发卡|调用DLL命令后发现堆栈错误(ERROR6)");
    EXPECT_EXIT(
        {
            host_abi_fake::echo_error_reports_to_stderr();
            cardbot::create_globals();
            cardbot::handle_info();
            std::string folder = "C:\\主机";
            std::string number = "1";
            cardbot::handle_accept(folder, number, 0);
            platform::raise_fatal(6, "调用DLL命令后发现堆栈错误");
        },
        ::testing::ExitedWithCode(kFatalExitCode), expected);
}

#endif  // GTEST_HAS_DEATH_TEST

}  // namespace
