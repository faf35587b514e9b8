// The host binding: what each operation hands to the host and gives back. The frame binds the
// stand-in API library beside this program, which forwards to the fake host (fake_host.h).
#include "plugin/frame/host_api.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/ini_file.h"
#include "common/md5.h"
#include "platform/files.h"
#include "plugin/frame/plugin_frame.h"
#include "tests/support/host_abi_fake.h"
#include "tests/support/temp_folder.h"

namespace {

using host_abi_fake::Call;

// Each test starts from a reset fake host and a fresh temporary folder with "system" and "date"
// subfolders. api_ is already started on that folder, and its start call is drained from the
// record, so every expected call list begins with the test's own calls.
class HostApiTest : public ::testing::Test {
  protected:
    void SetUp() override {
        host_abi_fake::reset();
        // The online-state test reads under "system" and the group switch test writes under
        // "date"; both subfolders must exist before those tests touch their ini files.
        platform::make_directories(folder() + "\\system");
        platform::make_directories(folder() + "\\date");
        // The host code 7, the empty PluginInfo and the last argument 0 are arbitrary here; the
        // following take_calls discards the recorded start call.
        api_.start(folder(), 7, cardbot::PluginInfo{}, 0);
        host_abi_fake::take_calls();
    }
    // Resetting again drops recorded calls and configured text results, so nothing leaks into the
    // next fixture or into other test files.
    void TearDown() override { host_abi_fake::reset(); }
    const std::string& folder() const { return host_folder_.path(); }

    // host_folder_ is declared before api_, so it is built first and destroyed last; api_ never
    // outlives the folder it was started on.
    test_support::TempFolder host_folder_{"cardbot_host_api"};
    cardbot::HostApi api_;
};

// A HostApi that was never started reports an empty folder. start keeps the folder text unchanged,
// returns 1 for these arguments, takes the error prefix from info.name, and passes the code -3 to
// the host as the text "-3".
TEST_F(HostApiTest, StartKeepsTheFolderAndCallsTheHostWithFolderAndCode) {
    cardbot::HostApi api;
    EXPECT_EQ(api.get_host_directory(), "");
    cardbot::PluginInfo info;
    info.name = "名称";
    EXPECT_EQ(api.start("C:\\主机", -3, info, 1), 1);
    EXPECT_EQ(api.get_host_directory(), "C:\\主机");
    EXPECT_EQ(cardbot::error_prefix(), "名称");
    EXPECT_EQ(host_abi_fake::take_calls(), (std::vector<Call>{{"start", {"C:\\主机", "-3"}}}));
}

// copy() gives an independent HostApi. destroy() clears only the original's folder, so the copy
// still reports the fixture folder afterwards. The copy_text_arg helpers return their text
// unchanged, including an empty one.
TEST_F(HostApiTest, CopyKeepsTheFolderAndDestroyForgetsIt) {
    cardbot::HostApi copy = api_.copy();
    api_.destroy();
    EXPECT_EQ(api_.get_host_directory(), "");
    EXPECT_EQ(copy.get_host_directory(), folder());
    EXPECT_EQ(copy.copy_text_arg("文本"), "文本");
    EXPECT_EQ(copy.copy_text_arg_2(""), "");
}

// make_mention asks the host for the nickname on every call, passing the group first and then the
// id, with no caching between calls. With false the result is "@小明 " with a trailing blank; with
// true it is "@小明".
TEST_F(HostApiTest, MentionEndsWithABlankUnlessTheFlagIsSet) {
    host_abi_fake::set_text_result("get_nickename", "小明");
    EXPECT_EQ(api_.make_mention("群1", "wxid_a", false), "@小明 ");
    EXPECT_EQ(api_.make_mention("群1", "wxid_a", true), "@小明");
    EXPECT_EQ(host_abi_fake::take_calls(),
              (std::vector<Call>{{"get_nickename", {"群1", "wxid_a"}},
                                 {"get_nickename", {"群1", "wxid_a"}}}));
}

// Flags 0, 2 and -1 each return 0 without calling the host. Only flag 1 forwards the ticket and
// returns 1.
TEST_F(HostApiTest, AcceptFriendCallsTheHostOnlyWhenAskedWithOne) {
    for (int flag : {0, 2, -1}) {
        EXPECT_EQ(api_.accept_friend("v1_abc", flag), 0) << flag;
    }
    EXPECT_TRUE(host_abi_fake::take_calls().empty());
    EXPECT_EQ(api_.accept_friend("v1_abc", 1), 1);
    EXPECT_EQ(host_abi_fake::take_calls(), (std::vector<Call>{{"accept_friend", {"v1_abc"}}}));
}

// For the first three operations, ("a","b") reaches the host as ("b","a"). Change_name_group keeps
// the order. Add_friend's int 5 does not appear among the recorded arguments.
TEST_F(HostApiTest, GroupMemberOperationsSwapTheirTwoTexts) {
    api_.Add_group_friend_1("a", "b");
    api_.Del_group_friend("a", "b");
    api_.Add_group_friend_2("a", "b");
    api_.Change_name_group("a", "b");
    api_.Add_friend("wxid_a", "你好", 5);
    EXPECT_EQ(host_abi_fake::take_calls(), (std::vector<Call>{{"Add_group_friend_1", {"b", "a"}},
                                                              {"Del_group_friend", {"b", "a"}},
                                                              {"Add_group_friend_2", {"b", "a"}},
                                                              {"Change_name_group", {"a", "b"}},
                                                              {"Add_friend", {"wxid_a", "你好"}}}));
}

// CRLF inside a text, an empty text, backslash paths and GBK characters all arrive byte for byte.
// The int -5 is recorded as its decimal text "-5".
TEST_F(HostApiTest, TextsAndIntsReachTheHostUnchanged) {
    api_.set_msg_text("wxid_a", "第一行\r\n第二行");
    api_.set_msg_text("wxid_a", "");
    api_.set_msg_pic("wxid_a", "C:\\图片\\a.jpg");
    api_.set_msg_file("a", "b", "c", -5);
    api_.Change_name("wxid_a", "张三");
    api_.Error("错误");
    EXPECT_EQ(host_abi_fake::take_calls(),
              (std::vector<Call>{{"set_msg_text", {"wxid_a", "第一行\r\n第二行"}},
                                 {"set_msg_text", {"wxid_a", ""}},
                                 {"set_msg_pic", {"wxid_a", "C:\\图片\\a.jpg"}},
                                 {"set_msg_file", {"a", "b", "c", "-5"}},
                                 {"Change_name", {"wxid_a", "张三"}},
                                 {"Error", {"错误"}}}));
}

// A null host text becomes "". Each result is copied when the call returns, so setting a new host
// result later leaves the earlier string as it was. get_wxid with no configured result also yields
// "".
TEST_F(HostApiTest, HostTextsAreCopiedAndANullResultIsEmpty) {
    host_abi_fake::set_text_result("get_allMembers", std::nullopt);
    EXPECT_EQ(api_.get_allMembers(), "");
    host_abi_fake::set_text_result("get_slef_nikename", "小店");
    const std::string first = api_.get_slef_nikename();
    host_abi_fake::set_text_result("get_slef_nikename", "另一个");
    const std::string second = api_.get_slef_nikename();
    EXPECT_EQ(first, "小店");  // a copy: the host's buffer was overwritten since
    EXPECT_EQ(second, "另一个");
    EXPECT_EQ(api_.get_wxid("x"), "");
}

// is_host_online reads key 在线 in section 系统 of system\sys.ini and never calls the host. A missing
// file gives 0. " 2" gives 2, so a leading blank is accepted, while "abc" and "" give 0.
TEST_F(HostApiTest, HostOnlineStateComesFromSysIni) {
    const std::string sys_ini = folder() + "\\system\\sys.ini";
    EXPECT_EQ(api_.is_host_online(), 0);  // no file
    struct Case {
        const char* value;
        int online;
    };
    for (const Case& c : {Case{"1", 1}, Case{"0", 0}, Case{" 2", 2}, Case{"abc", 0}, Case{"", 0}}) {
        ASSERT_TRUE(ini::write(sys_ini, "系统", "在线", c.value));
        EXPECT_EQ(api_.is_host_online(), c.online) << c.value;
    }
    EXPECT_TRUE(host_abi_fake::take_calls().empty());
}

// Opening or closing writes 开启 or 关闭 under the group's section and returns 1. update_group_date is
// called once only, for opening 群A with a non-empty id; opening 群B with an empty id and closing 群A
// both leave it out.
TEST_F(HostApiTest, GroupChatSwitchWritesTheSwitchAndUpdatesTheGroupOnlyWhenOpened) {
    const std::string file = folder() + "\\date\\群聊天开关.ini";
    EXPECT_EQ(api_.set_group_chat_switch(1, "群A", "123@chatroom"), 1);
    EXPECT_EQ(ini::read(file, "群A", "是否开启"), "开启");
    EXPECT_EQ(api_.set_group_chat_switch(1, "群B", ""), 1);
    EXPECT_EQ(ini::read(file, "群B", "是否开启"), "开启");
    EXPECT_EQ(api_.set_group_chat_switch(0, "群A", "123@chatroom"), 1);
    EXPECT_EQ(ini::read(file, "群A", "是否开启"), "关闭");
    EXPECT_EQ(host_abi_fake::take_calls(),
              (std::vector<Call>{{"update_group_date", {"123@chatroom"}}}));
    // A group name that cannot be a section is refused, nothing is written.
    EXPECT_EQ(api_.set_group_chat_switch(1, "a]\r\nb", ""), 0);
}

// set_msg_pic_zjj stores the bytes in the temp directory as <md5 hex>.tmp and returns 1. It passes
// the digest itself as the host's third argument, not the file path. The test removes the file
// itself afterwards.
TEST_F(HostApiTest, PictureBytesGoToATempFileNamedByTheirDigest) {
    // The explicit length 10 keeps the embedded zero byte and the byte after it; without the
    // length the string would stop at the zero byte.
    const std::string bytes("\x89PNG\r\n\x1A\n\0\x01", 10);
    const std::string digest = helpers::md5_hex(bytes);
    const std::string path = platform::temp_directory() + "\\" + digest + ".tmp";
    EXPECT_EQ(api_.set_msg_pic_zjj("wxid_a", "b", bytes), 1);
    std::string written;
    EXPECT_TRUE(platform::read_file(path, written));
    EXPECT_EQ(written, bytes);
    EXPECT_EQ(host_abi_fake::take_calls(),
              (std::vector<Call>{{"set_msg_pic_zjj", {"wxid_a", "b", digest}}}));
    platform::remove_file(path);
}

TEST_F(HostApiTest, EveryHostFunctionIsBound) {
    // Each call binds its function; a missing one would end the process.
    api_.app_restart();
    api_.log_Debug("d");
    api_.log_Info("i");
    api_.get_allMembers_sjk();
    api_.get_allgroup_sjk();
    api_.get_singledata("s");
    api_.get_picture("a", "b");
    api_.get_picture_gq("a", "b");
    api_.get_voice("a", "b");
    api_.get_video("a", "b");
    api_.get_cookie();
    api_.get_skey();
    api_.get_sid();
    api_.get_username();
    api_.get_pass_ticket();
    api_.get_webwx_data_ticket();
    api_.get_deviceid();
    api_.get_url();
    api_.accept_friend_card("c");
    api_.update_group_date("g");
    api_.get_uin("a", "b");
    api_.get_DisplayName("a", "b");
    api_.get_RemarkName("r");
    std::vector<std::string> names;
    // Each operation above records exactly one call, so the recorded names must appear in the same
    // order as the calls were made.
    for (const Call& call : host_abi_fake::take_calls()) {
        names.push_back(call.name);
    }
    EXPECT_EQ(
        names,
        (std::vector<std::string>{
            "app_restart",      "log_Debug",       "log_Info",           "get_allMembers_sjk",
            "get_allgroup_sjk", "get_singledata",  "get_picture",        "get_picture_gq",
            "get_voice",        "get_video",       "get_cookie",         "get_skey",
            "get_sid",          "get_username",    "get_pass_ticket",    "get_webwx_data_ticket",
            "get_deviceid",     "get_url",         "accept_friend_card", "update_group_date",
            "get_uin",          "get_DisplayName", "get_RemarkName"}));
}

}  // namespace
