/*
 * Checks find_child_window and post_window_message on both builds. Off Windows, the tests fill
 * platform's registry of test windows and read back its queue of posted messages. On Windows, they
 * create a real hidden window and take the message from the thread's queue with PeekMessageA. A
 * parent of 0 searches top-level windows, a child_after of 0 starts at the first child, and 0
 * comes back when nothing matches.
 */
#include "common/window_helpers.h"

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#endif

namespace {

using helpers::find_child_window;
using helpers::post_window_message;

#ifndef _WIN32
// The Linux build's window registry stands in for the desktop.
class WindowHelpers : public ::testing::Test {
  protected:
    void SetUp() override {
        // Both the window registry and the posted-message queue are emptied, so nothing left by an
        // earlier test leaks into this one; take_posted_messages drains the queue as it reads it.
        platform::clear_test_windows();
        platform::take_posted_messages();
    }
    void TearDown() override { platform::clear_test_windows(); }
};

TEST_F(WindowHelpers, FindsWindowsByClassAndTitle) {
    const auto main = platform::register_test_window(0, "MorvexMain", "Morvex 机器人");
    const auto other = platform::register_test_window(0, "MorvexMain", "其它");
    // Registration order sets the children's order: edit comes before button, and the empty-filter
    // searches below rely on that.
    const auto edit = platform::register_test_window(main, "Edit", "");
    const auto button = platform::register_test_window(main, "Button", "发送");

    EXPECT_EQ(find_child_window(0, 0, "MorvexMain", "Morvex 机器人"), main);
    EXPECT_EQ(find_child_window(0, 0, "MorvexMain", "其它"), other);
    EXPECT_EQ(find_child_window(0, 0, "", "其它"), other);
    EXPECT_EQ(find_child_window(0, 0, "MorvexMain", "missing"), 0u);
    EXPECT_EQ(find_child_window(0, 0, "Button", "发送"), 0u);  // not a top-level window
    EXPECT_EQ(find_child_window(main, 0, "Button", ""), button);
    EXPECT_EQ(find_child_window(main, 0, "Edit", ""), edit);
    // An empty class and title match any child; the search goes on after `child_after`.
    EXPECT_EQ(find_child_window(main, 0, "", ""), edit);
    EXPECT_EQ(find_child_window(main, edit, "", ""), button);
    // After the last child, the search returns 0 rather than wrapping back to the first child.
    EXPECT_EQ(find_child_window(main, button, "", ""), 0u);
}

TEST_F(WindowHelpers, PostsMessagesToTheWindow) {
    const auto main = platform::register_test_window(0, "MorvexMain", "Morvex");
    // wparam is unsigned and lparam signed, so -2 must come back as -2, not as a large unsigned
    // value.
    post_window_message(main, 0x0010, 1, -2);
    post_window_message(main, 0x8001, 0, 0);
    const auto posted = platform::take_posted_messages();
    ASSERT_EQ(posted.size(), 2u);
    EXPECT_EQ(posted[0].window, main);
    EXPECT_EQ(posted[0].message, 0x0010u);
    EXPECT_EQ(posted[0].wparam, 1u);
    EXPECT_EQ(posted[0].lparam, -2);
    EXPECT_EQ(posted[1].message, 0x8001u);
}
#else
// A real hidden top-level window of the test's own thread.
TEST(WindowHelpers, FindsAndPostsToARealWindow) {
    // A top-level window that is never shown and belongs to this thread, so posted messages land
    // in this thread's queue. It is created as "STATIC" but looked up as "Static" below, so the
    // class match must ignore case.
    HWND window = CreateWindowExA(0, "STATIC", "cardbot helper test 窗口", 0, 0, 0, 10, 10, nullptr,
                                  nullptr, GetModuleHandleA(nullptr), nullptr);
    ASSERT_NE(window, nullptr);
    const auto handle = reinterpret_cast<platform::WindowHandle>(window);
    EXPECT_EQ(find_child_window(0, 0, "Static", "cardbot helper test 窗口"), handle);
    EXPECT_EQ(find_child_window(0, 0, "", "cardbot helper test 窗口"), handle);
    EXPECT_EQ(find_child_window(0, 0, "Static", "cardbot helper test missing"), 0u);

    const UINT message = WM_APP + 7;
    post_window_message(handle, message, 5, -6);
    MSG received{};
    // Filtering on this window and on the single message id ignores any other traffic; PM_REMOVE
    // takes the message off the queue.
    ASSERT_TRUE(PeekMessageA(&received, window, message, message, PM_REMOVE));
    EXPECT_EQ(received.wParam, 5u);
    EXPECT_EQ(received.lParam, -6);
    DestroyWindow(window);
}
#endif

}  // namespace
