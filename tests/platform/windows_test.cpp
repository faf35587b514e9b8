#include "platform/windows.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/environment.h"
#include "platform/files.h"
#include "platform/process.h"
#include "tests/support/temp_folder.h"

namespace {

#ifndef _WIN32
class WindowRegistry : public ::testing::Test {
  protected:
    void SetUp() override { platform::clear_test_windows(); }
    void TearDown() override { platform::clear_test_windows(); }
};

TEST_F(WindowRegistry, FindsByClassAndTitleInRegistrationOrder) {
    const auto host = platform::register_test_window(0, "HostMain", "\xD6\xF7\xB4\xB0\xBF\xDA");
    const auto first = platform::register_test_window(0, "Edit", "one");
    const auto child = platform::register_test_window(host, "Edit", "one");
    const auto second = platform::register_test_window(0, "Edit", "two");

    const struct {
        platform::WindowHandle parent;
        platform::WindowHandle after;
        const char* class_name;
        const char* title;
        platform::WindowHandle expected;
    } cases[] = {
        {0, 0, "HostMain", nullptr, host},
        {0, 0, "hostmain", "\xD6\xF7\xB4\xB0\xBF\xDA", host},  // class without ASCII case
        {0, 0, nullptr, "TWO", second},
        {0, 0, "Edit", nullptr, first},
        {0, first, "Edit", nullptr, second},  // starts after child_after
        {0, second, "Edit", nullptr, 0},
        {host, 0, "Edit", "one", child},  // only children of that parent
        {host, 0, "Edit", "two", 0},
        {0, 0, "Missing", nullptr, 0},
        {0, 0, "Edit", "", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.class_name ? c.class_name : "null") << " / "
                                        << (c.title ? c.title : "null"));
        EXPECT_EQ(platform::find_window(c.parent, c.after, c.class_name, c.title), c.expected);
    }
}

TEST_F(WindowRegistry, PostedMessagesAreRecordedAndTakenOnce) {
    const auto window = platform::register_test_window(0, "Robot", "r");
    platform::post_message(window, 0x0400 + 7, 11, -12);
    platform::post_message(window, 0x0010, 0, 0);
    platform::pump_messages();
    const auto posted = platform::take_posted_messages();
    ASSERT_EQ(posted.size(), 2u);
    EXPECT_EQ(posted[0].window, window);
    EXPECT_EQ(posted[0].message, 0x0400u + 7);
    EXPECT_EQ(posted[0].wparam, 11u);
    EXPECT_EQ(posted[0].lparam, -12);
    EXPECT_EQ(posted[1].message, 0x0010u);
    EXPECT_TRUE(platform::take_posted_messages().empty());
}

// The registry shared through the MORVEX_WINDOWS folder: found by class and title after the
// in-process windows, messages posted to it land in its file and are taken once, a window that
// went or whose process ended is not found, and posts to it are dropped.
TEST_F(WindowRegistry, SharedWindowsLiveInTheNamedFolder) {
    const test_support::TempFolder folder("shared_windows");
    EXPECT_EQ(platform::register_shared_window("MorvexMW", "m"), 0u);  // no folder named
    platform::set_env("MORVEX_WINDOWS", folder.path());
    const auto local = platform::register_test_window(0, "MorvexMW", "local");
    const auto host =
        platform::register_shared_window("MorvexMW", "Morvex-WechatRobot---By:Halden");
    const auto apps = platform::register_shared_window("WTWindow", "\xD3\xA6\xD3\xC3");  // 应用
    ASSERT_NE(host, 0u);
    ASSERT_NE(apps, 0u);
    EXPECT_EQ(platform::register_shared_window("Bad", "two\nlines"), 0u);
    // A window left behind by a process that has ended.
    ASSERT_TRUE(platform::write_file_atomic(folder / "99999999-1.window", "MorvexMW\nstale\n"));

    EXPECT_EQ(platform::find_window(0, 0, "morvexmw", "MORVEX-WECHATROBOT---BY:HALDEN"), host);
    EXPECT_EQ(platform::find_window(0, 0, "MorvexMW", nullptr), local);
    EXPECT_EQ(platform::find_window(0, local, "MorvexMW", nullptr), host);
    EXPECT_EQ(platform::find_window(0, host, "MorvexMW", nullptr), 0u);
    EXPECT_EQ(platform::find_window(0, 0, nullptr, "\xD3\xA6\xD3\xC3"), apps);
    EXPECT_EQ(platform::find_window(0, 0, nullptr, "stale"), 0u);
    EXPECT_EQ(platform::find_window(host, 0, nullptr, nullptr), 0u);  // top-level only
    // Child windows name their parent and are found only under it.
    const auto box = platform::register_shared_window("_QX_ShapeBox", "", apps);
    const auto refresh =
        platform::register_shared_window("Button", "\xCB\xA2\xD0\xC2\xD3\xA6\xD3\xC3", box);
    ASSERT_NE(box, 0u);
    ASSERT_NE(refresh, 0u);
    EXPECT_EQ(platform::find_window(apps, 0, "_QX_ShapeBox", ""), box);
    EXPECT_EQ(platform::find_window(box, 0, "Button", "\xCB\xA2\xD0\xC2\xD3\xA6\xD3\xC3"), refresh);
    EXPECT_EQ(platform::find_window(0, 0, "Button", nullptr), 0u);
    EXPECT_EQ(platform::find_window(apps, 0, "Button", nullptr), 0u);
    platform::unregister_shared_window(refresh);
    platform::unregister_shared_window(box);

    platform::post_message(host, 16, 0, 0);
    platform::post_message(host, 0x201, 1, 10 + 10 * 65536);
    platform::post_message(apps, 0x200, 2, -1);
    const auto taken = platform::take_shared_messages(host);
    ASSERT_EQ(taken.size(), 2u);
    EXPECT_EQ(taken[0].window, host);
    EXPECT_EQ(taken[0].message, 16u);
    EXPECT_EQ(taken[1].message, 0x201u);
    EXPECT_EQ(taken[1].wparam, 1u);
    EXPECT_EQ(taken[1].lparam, 10 + 10 * 65536);
    EXPECT_TRUE(platform::take_shared_messages(host).empty());
    EXPECT_TRUE(platform::take_posted_messages().empty());  // none went to the local registry
    const auto apps_taken = platform::take_shared_messages(apps);
    ASSERT_EQ(apps_taken.size(), 1u);
    EXPECT_EQ(apps_taken[0].lparam, -1);

    platform::unregister_shared_window(host);
    EXPECT_EQ(platform::find_window(0, 0, "MorvexMW", "Morvex-WechatRobot---By:Halden"), 0u);
    platform::post_message(host, 16, 0, 0);  // dropped
    EXPECT_FALSE(platform::path_exists(folder / (std::to_string(platform::current_process_id()) +
                                                 "-" + std::to_string(host & 0xFFFF) + ".posted")));
    platform::unregister_shared_window(apps);
    platform::unset_env("MORVEX_WINDOWS");
}
#else
TEST(Windows, UnknownWindowIsNotFoundAndPumpingReturns) {
    EXPECT_EQ(platform::find_window(0, 0, "PlatformTestNoSuchClass", nullptr), 0u);
    platform::pump_messages();
    EXPECT_TRUE(platform::take_posted_messages().empty());
}
#endif

}  // namespace
