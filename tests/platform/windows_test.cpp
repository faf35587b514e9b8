#include "platform/windows.h"

#include <gtest/gtest.h>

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
#else
TEST(Windows, UnknownWindowIsNotFoundAndPumpingReturns) {
    EXPECT_EQ(platform::find_window(0, 0, "PlatformTestNoSuchClass", nullptr), 0u);
    platform::pump_messages();
    EXPECT_TRUE(platform::take_posted_messages().empty());
}
#endif

}  // namespace
