// The window thread: posts run in order on one thread, calls wait (and run inline on the
// thread), idle waits for workers and the calls they marshal, stop closes and refuses.
#include "ui/window_thread.h"

#include "ui/form.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace ui {
namespace {

using namespace std::chrono_literals;

TEST(WindowThread, RunsPostsAndCallsOnOneThreadInOrder) {
    WindowThread thread;
    ASSERT_TRUE(thread.start());
    std::vector<int> order;
    std::thread::id seen;
    for (int i = 0; i < 5; ++i) {
        EXPECT_TRUE(thread.post([&order, i] { order.push_back(i); }));
    }
    bool inline_ran = false;
    EXPECT_TRUE(thread.call([&] {
        seen = std::this_thread::get_id();
        order.push_back(5);
        EXPECT_TRUE(thread.on_window_thread());
        thread.call([&] { inline_ran = true; });  // on the thread: runs at once
    }));
    EXPECT_TRUE(inline_ran);
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4, 5}));
    EXPECT_NE(seen, std::this_thread::get_id());
    EXPECT_FALSE(thread.on_window_thread());
}

TEST(WindowThread, IdleWaitsForWorkersAndTheirMarshalledCalls) {
    WindowThread thread;
    ASSERT_TRUE(thread.start());
    std::atomic<int> filled{0};
    int shown = 0;  // touched on the window thread only
    auto worker = thread.start_worker(
        [&](const platform::StopToken& stop, int rows) {
            for (int i = 0; i < rows && !stop.stop_requested(); ++i) {
                stop.wait_for(2ms);
                ++filled;
                thread.call([&] { ++shown; });
            }
        },
        20);
    ASSERT_TRUE(worker);
    EXPECT_TRUE(thread.idle(10s));
    EXPECT_EQ(filled.load(), 20);
    thread.call([&] { EXPECT_EQ(shown, 20); });
    // idle on the window thread (as the driver's idle event runs) also waits, running the
    // worker's calls meanwhile.
    auto second = thread.start_worker(
        [&](const platform::StopToken&, int) {
            for (int i = 0; i < 5; ++i) {
                thread.call([&] { ++shown; });
            }
        },
        0);
    ASSERT_TRUE(second);
    bool idle = false;
    thread.call([&] { idle = thread.idle(10s); });
    EXPECT_TRUE(idle);
    thread.call([&] { EXPECT_EQ(shown, 25); });
}

TEST(WindowThread, StopRunsShutdownThenRefuses) {
    WindowThread thread;
    bool closed = false;
    thread.set_shutdown([&] { closed = true; });
    ASSERT_TRUE(thread.start());
    std::atomic<int> ran{0};
    for (int i = 0; i < 100; ++i) {
        thread.post([&] { ++ran; });
    }
    EXPECT_TRUE(thread.stop(5s));
    EXPECT_TRUE(closed);
    EXPECT_EQ(ran.load(), 100);  // what was queued before the stop ran
    EXPECT_FALSE(thread.post([] {}));
    EXPECT_FALSE(thread.call([] {}));
    EXPECT_TRUE(thread.idle(1s));
}

}  // namespace
}  // namespace ui

namespace ui {
namespace {

TEST(WindowThread, AScriptStepReturnsWhileAModalWindowWaits) {
    WindowThread thread;
    ASSERT_TRUE(thread.start());
    NullServices services;
    std::unique_ptr<WindowRegistry> registry;
    thread.call([&] {
        registry = std::make_unique<WindowRegistry>(services);
        registry->set_modal_loop(
            [&](Form& form) { thread.pump_until([&form] { return !form.is_open(); }); });
    });
    WindowDefinition editor;
    editor.title = "编辑器";
    editor.controls.emplace_back("保存", ControlKind::Button);
    std::vector<std::string> order;
    // The first line opens the editor modal; the step returns while the editor waits.
    EXPECT_TRUE(thread.step([&] {
        order.push_back("open");
        registry->open_modal(editor);
        order.push_back("closed");
    }));
    EXPECT_TRUE(thread.step([&] {
        order.push_back("click");
        registry->find("编辑器")->user_close();
    }));
    EXPECT_TRUE(thread.idle(std::chrono::seconds(5)));
    thread.call([&] { registry.reset(); });
    EXPECT_EQ(order, (std::vector<std::string>{"open", "click", "closed"}));
}

// A call queued behind the one that closes a modal window runs after the code that opened the
// window has gone on, not inside the finished modal loop.
TEST(WindowThread, WorkQueuedBehindAModalWindowsCloseRunsAfterItsOpenerGoesOn) {
    WindowThread thread;
    ASSERT_TRUE(thread.start());
    NullServices services;
    std::unique_ptr<WindowRegistry> registry;
    thread.call([&] {
        registry = std::make_unique<WindowRegistry>(services);
        registry->set_modal_loop(
            [&](Form& form) { thread.pump_until([&form] { return !form.is_open(); }); });
    });
    WindowDefinition editor;
    editor.title = "编辑器";
    std::vector<std::string> order;
    EXPECT_TRUE(thread.step([&] {
        registry->open_modal(editor);
        order.push_back("closed");
    }));
    EXPECT_TRUE(thread.step([&] {
        thread.post([&] { order.push_back("next"); });  // queued before the close
        order.push_back("close");
        registry->find("编辑器")->user_close();
    }));
    EXPECT_TRUE(thread.idle(std::chrono::seconds(5)));
    thread.call([&] { registry.reset(); });
    EXPECT_EQ(order, (std::vector<std::string>{"close", "closed", "next"}));
}

}  // namespace
}  // namespace ui
