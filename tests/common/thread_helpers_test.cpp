/*
 * Exercises the helpers' thread registry. start_thread runs a routine with a stop token and an int
 * parameter, can report the OS thread id, and returns a handle that callers may join, stop or
 * drop. stop_thread and stop_all_threads only raise the stop request: a routine ends only by
 * polling its token or by waking from token.wait_for, so one that ignores its token keeps running.
 * join_all_threads waits up to a limit and reports whether every registered worker ended, and
 * live_thread_count tells how many remain registered. Each test relies on TearDown to stop and
 * join whatever it left behind.
 */
#include "common/thread_helpers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using helpers::start_thread;
using helpers::stop_thread;

// Generous bounds that only keep a broken build from hanging; no test depends on speed.
constexpr auto kHangGuard = 60s;

class ThreadHelpers : public ::testing::Test {
  protected:
    // Stops before joining, so routines blocked in wait_for wake first. A leftover worker that
    // ignores its token makes the join report failure after kHangGuard instead of hanging the run.
    void TearDown() override {
        helpers::stop_all_threads();
        EXPECT_TRUE(helpers::join_all_threads(kHangGuard));
        EXPECT_EQ(helpers::live_thread_count(), 0u);
    }
};

TEST_F(ThreadHelpers, PassesTheParameterAndTheThreadId) {
    std::atomic<int> seen{0};
    // Zero before the call, so the nonzero check below shows that start_thread wrote the id.
    std::uint32_t id = 0;
    auto worker =
        start_thread([&](const platform::StopToken&, int parameter) { seen = parameter; }, 42, &id);
    ASSERT_NE(worker, nullptr);
    EXPECT_NE(id, 0u);
    EXPECT_EQ(id, worker->thread_id());
    // The join must succeed before seen is read, so the 42 checked below was stored by the worker.
    ASSERT_TRUE(worker->join(kHangGuard));
    EXPECT_EQ(seen, 42);
}

TEST_F(ThreadHelpers, AStoppedWorkerEndsAtItsNextCheck) {
    std::atomic<int> units{0};
    auto worker = start_thread(
        [&](const platform::StopToken& token, int) {
            while (!token.stop_requested()) {
                ++units;  // one unit of work, never cut in half
            }
        },
        0);
    ASSERT_NE(worker, nullptr);
    while (units.load() == 0) {  // stop a worker that is busy, not one that has not begun
        std::this_thread::yield();
    }
    // Each increment comes after a token check, so after the stop the loop ends at its next check.
    stop_thread(worker);
    ASSERT_TRUE(worker->join(kHangGuard));
    EXPECT_TRUE(worker->finished());
    EXPECT_GT(units.load(), 0);
}

TEST_F(ThreadHelpers, AWorkerWaitingTenMinutesWakesAtOnceOnAStop) {
    std::atomic<int> wait_result{-1};
    auto worker = start_thread(
        [&](const platform::StopToken& token, int) { wait_result = token.wait_for(10min); }, 0);
    ASSERT_NE(worker, nullptr);
    stop_thread(worker);
    ASSERT_TRUE(worker->join(kHangGuard));  // far less than the ten minutes
    // A stop makes wait_for return 0. The unload test's loop uses this same value to leave its
    // wait.
    EXPECT_EQ(wait_result, 0);
}

TEST_F(ThreadHelpers, StoppingAFinishedWorkerKeepsItsResult) {
    std::atomic<int> result{0};
    auto worker =
        start_thread([&](const platform::StopToken& token,
                         int parameter) { result = token.stop_requested() ? -1 : parameter * 2; },
                     21);
    ASSERT_NE(worker, nullptr);
    ASSERT_TRUE(worker->join(kHangGuard));
    // The routine already returned 42 (21 * 2), seeing no stop. Repeated stops and a stop on
    // nullptr must do nothing and must leave that result as it is.
    stop_thread(worker);
    stop_thread(worker);
    stop_thread(nullptr);
    EXPECT_TRUE(worker->finished());
    EXPECT_EQ(result, 42);
}

TEST_F(ThreadHelpers, StopsAndJoinsEveryWorkerOnUnload) {
    std::atomic<int> ended{0};
    std::vector<helpers::ThreadHandle> workers;
    for (int i = 0; i < 5; ++i) {
        // Callers may drop the handle: the registry still reaches the worker.
        auto worker = start_thread(
            [&](const platform::StopToken& token, int) {
                while (token.wait_for(10min)) {
                }
                ++ended;
            },
            i);
        ASSERT_NE(worker, nullptr);
        // Only workers 0, 2 and 4 keep a handle. Workers 1 and 3 are reachable only through the
        // registry, so ended reaching 5 shows that stop_all_threads and join_all_threads cover
        // dropped handles too.
        if (i % 2 == 0) {
            workers.push_back(worker);
        }
    }
    // All five are still registered here, since each one waits up to ten minutes.
    EXPECT_EQ(helpers::live_thread_count(), 5u);
    helpers::stop_all_threads();
    EXPECT_TRUE(helpers::join_all_threads(kHangGuard));
    EXPECT_EQ(ended, 5);
    EXPECT_EQ(helpers::live_thread_count(), 0u);
}

TEST_F(ThreadHelpers, JoinAllReportsAWorkerThatHasNotEnded) {
    std::atomic<bool> release{false};
    auto worker = start_thread(
        [&](const platform::StopToken&, int) {
            while (!release) {
                std::this_thread::sleep_for(1ms);
            }
        },
        0);
    ASSERT_NE(worker, nullptr);
    helpers::stop_all_threads();  // this worker does not look at its token
    // With a 20 ms limit the join reports failure and the worker stays counted. After release it
    // leaves its 1 ms sleep loop, so the long join succeeds.
    EXPECT_FALSE(helpers::join_all_threads(20ms));
    EXPECT_EQ(helpers::live_thread_count(), 1u);
    release = true;
    EXPECT_TRUE(helpers::join_all_threads(kHangGuard));
}

TEST_F(ThreadHelpers, AnExceptionEndsOnlyItsWorker) {
    auto worker = start_thread(
        [](const platform::StopToken&, int) { throw std::runtime_error("worker failed"); }, 0);
    ASSERT_NE(worker, nullptr);
    // The exception must stay inside the worker: the join still succeeds and the handle reports
    // finished.
    ASSERT_TRUE(worker->join(kHangGuard));
    EXPECT_TRUE(worker->finished());
}

TEST_F(ThreadHelpers, StartAndStopCyclesLeaveNoThreadBehind) {
    std::vector<std::uint32_t> ids;
    for (int cycle = 0; cycle < 200; ++cycle) {
        std::uint32_t id = 0;
        auto worker = start_thread(
            [](const platform::StopToken& token, int) { token.wait_for(10min); }, cycle, &id);
        ASSERT_NE(worker, nullptr);
        ids.push_back(id);
        // Each worker is stopped without a join, so up to 200 stopped workers are left for the
        // single join_all_threads below.
        stop_thread(worker);
    }
    EXPECT_TRUE(helpers::join_all_threads(kHangGuard));
    EXPECT_EQ(helpers::live_thread_count(), 0u);
    // The OS threads are gone too, not only the routines.
    EXPECT_TRUE(platform::wait_for_threads_to_end(ids, kHangGuard));
}

TEST_F(ThreadHelpers, RefusesAnEmptyRoutine) {
    std::uint32_t id = 7;
    EXPECT_EQ(start_thread(nullptr, 0, &id), nullptr);
    // A refused start also overwrites the 7 placed in the id with 0.
    EXPECT_EQ(id, 0u);
}

}  // namespace
