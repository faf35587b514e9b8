/*
 * Checks window lookup and message posting. Outside Windows an in-process registry stands in for
 * real windows: `register_test_window` adds entries, `find_window` searches them, and posted
 * messages are kept until `take_posted_messages` hands them over once. A shared registry works
 * through files in a folder named by an environment variable. Each file names a window's process
 * and id, with its class and title on separate lines; messages posted to a shared window go to its
 * own file. `WindowGroup` opens a set of windows on its own thread and reports posts and a close
 * through callbacks, so the test guards them with a mutex and condition variable.
 */
#include "platform/windows.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/environment.h"
#include "platform/files.h"
#include "platform/process.h"
#include "tests/support/temp_folder.h"

namespace {

#ifndef _WIN32
class WindowRegistry : public ::testing::Test {
  protected:
    // The registry is process-wide, so it is cleared both before and after each test to keep tests
    // from seeing each other's windows.
    void SetUp() override { platform::clear_test_windows(); }
    void TearDown() override { platform::clear_test_windows(); }
};

// Lookups compare class and title without ASCII case. `after` resumes the search just past that
// window in registration order, and `parent` limits the search to that parent's children. An empty
// title matches only an empty title, so the titled Edit windows give 0.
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
    // The lparam is negative, to check that it keeps its sign.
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
    // A second take returns nothing, since the first one emptied the queue.
    EXPECT_TRUE(platform::take_posted_messages().empty());
}

// The registry shared through the MORVEX_WINDOWS folder: found by class and title after the
// in-process windows, messages posted to it land in its file and are taken once, a window that
// went or whose process ended is not found, and posts to it are dropped.
TEST_F(WindowRegistry, SharedWindowsLiveInTheNamedFolder) {
    const test_support::TempFolder folder("shared_windows");
    // Before the folder variable is set there is nowhere to register, so the call gives 0.
    EXPECT_EQ(platform::register_shared_window("MorvexMW", "m"), 0u);  // no folder named
    platform::set_env("MORVEX_WINDOWS", folder.path());
    const auto local = platform::register_test_window(0, "MorvexMW", "local");
    const auto host =
        platform::register_shared_window("MorvexMW", "Morvex-WechatRobot---By:Halden");
    const auto apps = platform::register_shared_window("WTWindow", "\xD3\xA6\xD3\xC3");  // 应用
    ASSERT_NE(host, 0u);
    ASSERT_NE(apps, 0u);
    // The class and title are stored one per line, so a title containing a newline is refused.
    EXPECT_EQ(platform::register_shared_window("Bad", "two\nlines"), 0u);
    // A window left behind by a process that has ended.
    ASSERT_TRUE(platform::write_file_atomic(folder / "99999999-1.window", "MorvexMW\nstale\n"));

    EXPECT_EQ(platform::find_window(0, 0, "morvexmw", "MORVEX-WECHATROBOT---BY:HALDEN"), host);
    // In-process windows are searched before shared ones, so `local` comes first and passing it as
    // `after` moves on to `host`.
    EXPECT_EQ(platform::find_window(0, 0, "MorvexMW", nullptr), local);
    EXPECT_EQ(platform::find_window(0, local, "MorvexMW", nullptr), host);
    EXPECT_EQ(platform::find_window(0, host, "MorvexMW", nullptr), 0u);
    EXPECT_EQ(platform::find_window(0, 0, nullptr, "\xD3\xA6\xD3\xC3"), apps);
    // The file name begins with a process id that has no running process, so its window is
    // skipped.
    EXPECT_EQ(platform::find_window(0, 0, nullptr, "stale"), 0u);
    EXPECT_EQ(platform::find_window(host, 0, nullptr, nullptr), 0u);  // top-level only

    platform::post_message(host, 16, 0, 0);
    // The lparam packs 10 into each 16-bit half.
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
    // Posts to a shared window go only to its file, never to the in-process queue.
    EXPECT_TRUE(platform::take_posted_messages().empty());  // none went to the local registry
    const auto apps_taken = platform::take_shared_messages(apps);
    ASSERT_EQ(apps_taken.size(), 1u);
    EXPECT_EQ(apps_taken[0].lparam, -1);

    // Children: found under their parent only, messages posted to them kept apart.
    const auto box = platform::register_shared_window("_QX_ShapeBox", "", apps);
    const auto button = platform::register_shared_window("Button", "刷新应用", box);
    ASSERT_NE(box, 0u);
    ASSERT_NE(button, 0u);
    // A local window cannot parent a shared one, so registration gives 0.
    EXPECT_EQ(platform::register_shared_window("Button", "x", local), 0u);  // not a shared parent
    EXPECT_EQ(platform::find_window(apps, 0, "_QX_ShapeBox", ""), box);
    EXPECT_EQ(platform::find_window(apps, 0, "_QX_ShapeBox", "x"), 0u);
    EXPECT_EQ(platform::find_window(box, 0, "button", "刷新应用"), button);
    EXPECT_EQ(platform::find_window(apps, 0, "Button", nullptr), 0u);  // a grandchild
    EXPECT_EQ(platform::find_window(0, 0, "Button", nullptr), 0u);     // not top-level
    platform::post_message(button, 0x201, 1, 10 + 10 * 65536);
    EXPECT_TRUE(platform::take_shared_messages(box).empty());
    const auto button_taken = platform::take_shared_messages(button);
    ASSERT_EQ(button_taken.size(), 1u);
    EXPECT_EQ(button_taken[0].message, 0x201u);
    platform::unregister_shared_window(button);
    platform::unregister_shared_window(box);

    platform::unregister_shared_window(host);
    EXPECT_EQ(platform::find_window(0, 0, "MorvexMW", "Morvex-WechatRobot---By:Halden"), 0u);
    platform::post_message(host, 16, 0, 0);  // dropped
    // The message file would be named by process id and the low 16 bits of the handle. After
    // unregistering, a post must not create that file.
    EXPECT_FALSE(platform::path_exists(folder / (std::to_string(platform::current_process_id()) +
                                                 "-" + std::to_string(host & 0xFFFF) + ".posted")));
    platform::unregister_shared_window(apps);
    platform::unset_env("MORVEX_WINDOWS");
}
// Taking messages while another thread posts loses none and keeps their order.
TEST_F(WindowRegistry, SharedMessagesTakenWhilePostingAreAllKept) {
    const test_support::TempFolder folder("shared_windows_posting");
    platform::set_env("MORVEX_WINDOWS", folder.path());
    const auto window = platform::register_shared_window("MorvexMW", "busy");
    ASSERT_NE(window, 0u);
    // 2000 posts race with the takes; the round cap of 20000 only bounds a failing run.
    constexpr std::uintptr_t kCount = 2000;
    std::thread poster([window] {
        for (std::uintptr_t i = 0; i < kCount; ++i) {
            platform::post_message(window, 0x8000, i, 0);
        }
    });
    std::vector<std::uintptr_t> seen;
    for (int round = 0; round < 20000 && seen.size() < kCount; ++round) {
        for (const auto& message : platform::take_shared_messages(window)) {
            seen.push_back(message.wparam);
        }
        if (seen.size() < kCount) {
            std::this_thread::yield();
        }
    }
    poster.join();
    // A final take after the poster has joined collects whatever the last round missed.
    for (const auto& message : platform::take_shared_messages(window)) {
        seen.push_back(message.wparam);
    }
    ASSERT_EQ(seen.size(), kCount);
    for (std::uintptr_t i = 0; i < kCount; ++i) {
        // Each wparam is its post's index, so any loss or reordering shows at the first wrong
        // position.
        ASSERT_EQ(seen[i], i);
    }
    platform::unregister_shared_window(window);
    platform::unset_env("MORVEX_WINDOWS");
}
#else
// Only checks that a lookup finds nothing and that pumping with no queued messages returns.
TEST(Windows, UnknownWindowIsNotFoundAndPumpingReturns) {
    EXPECT_EQ(platform::find_window(0, 0, "PlatformTestNoSuchClass", nullptr), 0u);
    platform::pump_messages();
    EXPECT_TRUE(platform::take_posted_messages().empty());
}
#endif

// A group of windows kept by a thread of its own (natively in the shared registry): found as
// another program finds them, every message posted to them handed on in order, and a WM_CLOSE to
// the main window destroys them all before the close is reported; close() destroys them without
// a report.
TEST(WindowGroup, PostsAreHandedOnAndWmCloseClosesTheGroup) {
    const test_support::TempFolder folder("window_group");
    platform::set_env("MORVEX_WINDOWS", folder.path());
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::pair<std::size_t, platform::PostedMessage>> posted;
    int closed = 0;
    platform::WindowGroup::Events events;
    events.posted = [&](std::size_t window, const platform::PostedMessage& message) {
        std::lock_guard lock(mutex);
        posted.emplace_back(window, message);
    };
    events.closed = [&] {
        std::lock_guard lock(mutex);
        ++closed;
        changed.notify_all();
    };
    // A parent of kTopLevel marks the main window. The button's parent 0 is the index of the first
    // description, and the indices are also what `handle(i)` and the posted callback use.
    constexpr std::size_t top = platform::WindowDescription::kTopLevel;
    const std::vector<platform::WindowDescription> descriptions = {
        {top, "PlatformTestGroup", "群组", 0, 0, 200, 100, true},
        {0, "Button", "按下", 10, 10, 80, 24},
    };

    platform::WindowGroup group;
    ASSERT_TRUE(group.open(descriptions, events));
    // A group that is already open refuses a second open.
    EXPECT_FALSE(group.open(descriptions, events));  // open already
    const auto main = platform::find_window(0, 0, "PlatformTestGroup", "群组");
    const auto button = platform::find_window(main, 0, "Button", "按下");
    EXPECT_NE(main, 0u);
    EXPECT_EQ(main, group.handle(0));
    EXPECT_EQ(button, group.handle(1));
    platform::post_message(button, 0x8001, 3, 10 + 10 * 65536);
    platform::post_message(main, 0x8002, 7, -1);
    platform::post_message(button, 0x8003, 0, 0);
    // The close must destroy both windows and then call `closed`. The close itself is not passed
    // to `posted`.
    platform::post_message(main, platform::kWmClose, 0, 0);
    {
        std::unique_lock lock(mutex);
        // The wait is on `closed`, since the group's thread reports it after every earlier post
        // has been handed on.
        EXPECT_TRUE(changed.wait_for(lock, std::chrono::seconds(20), [&] { return closed > 0; }));
        std::vector<std::pair<std::size_t, std::uint32_t>> seen;
        for (const auto& [window, message] : posted) {
            seen.emplace_back(window, message.message);
        }
        // Per window in order (natively each round takes the other windows' messages first).
        std::vector<std::pair<std::size_t, std::uint32_t>> button_messages;
        for (const auto& entry : seen) {
            if (entry.first == 1) {
                button_messages.push_back(entry);
            }
        }
        EXPECT_EQ(button_messages,
                  (std::vector<std::pair<std::size_t, std::uint32_t>>{{1, 0x8001}, {1, 0x8003}}));
        // Exactly three posts arrive; the close is not among them.
        EXPECT_EQ(seen.size(), 3u);
        EXPECT_NE(
            std::find(seen.begin(), seen.end(), std::pair<std::size_t, std::uint32_t>{0, 0x8002}),
            seen.end());
        const auto first = std::find_if(posted.begin(), posted.end(),
                                        [](const auto& entry) { return entry.first == 1; });
        ASSERT_NE(first, posted.end());
        EXPECT_EQ(first->second.window, button);
        EXPECT_EQ(first->second.wparam, 3u);
        EXPECT_EQ(first->second.lparam, 10 + 10 * 65536);
    }
    // The close is reported only after the windows are destroyed, so the main window is already
    // gone.
    EXPECT_EQ(platform::find_window(0, 0, "PlatformTestGroup", "群组"), 0u);
    group.close();
    // `close()` on a group that has already closed adds no second report.
    EXPECT_EQ(closed, 1);

    platform::WindowGroup second;
    // Opening a fresh group with the same descriptions works once the first group's windows are
    // gone.
    ASSERT_TRUE(second.open(descriptions, events));
    EXPECT_NE(platform::find_window(0, 0, "PlatformTestGroup", "群组"), 0u);
    second.close();
    EXPECT_EQ(platform::find_window(0, 0, "PlatformTestGroup", "群组"), 0u);
    // `close()` destroys the windows without calling `closed`, so the count stays 1.
    EXPECT_EQ(closed, 1);
    platform::unset_env("MORVEX_WINDOWS");
}

}  // namespace
