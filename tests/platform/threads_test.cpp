/*
 * Checks `platform::Worker` threads and the process-wide thread queries. A worker runs its routine
 * with a StopToken. `wait_for` on that token returns true when the time ran out and false once a
 * stop is requested. `join` waits within a limit and fails on timeout. Workers are started from
 * shared pointers, and a worker keeps running when that pointer is dropped. Thread ids from
 * `thread_id()` are checked against `process_thread_ids` and `wait_for_threads_to_end`.
 * `wait_for_worker_threads_to_exit` waits for every worker this module started.
 */
#include "platform/threads.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

// Generous limits: they only bound a failing test, a passing one never waits for them.
constexpr auto kLong = 30s;

// Linear search; the id lists are short.
bool contains(const std::vector<std::uint32_t>& ids, std::uint32_t id) {
    return std::find(ids.begin(), ids.end(), id) != ids.end();
}

TEST(Threads, StopRequestWakesAWaitingWorker) {
    std::atomic<int> wait_result{-1};
    std::atomic<bool> started{false};
    const auto worker = platform::Worker::start([&](const platform::StopToken& token) {
        EXPECT_FALSE(token.stop_requested());
        started = true;
        wait_result = token.wait_for(std::chrono::hours(1)) ? 1 : 0;
        EXPECT_TRUE(token.stop_requested());
    });
    ASSERT_TRUE(worker);
    // Spinning until the routine has started makes the stop arrive during the hour-long wait, not
    // before it.
    while (!started) {
        std::this_thread::sleep_for(1ms);
    }
    EXPECT_FALSE(worker->finished());
    worker->request_stop();
    ASSERT_TRUE(worker->join(kLong));
    EXPECT_TRUE(worker->finished());
    // 0 means the wait ended because of the stop, not because its hour ran out.
    EXPECT_EQ(wait_result, 0);
}

// Bit 1 is set when the first 1 ms wait runs out and bit 4 when the routine moves on. Bit 2 is set
// when a stop requested earlier ends the hour-long wait at once, so all three give 7.
TEST(Threads, WaitForRunsOutWithoutStopAndReturnsAtOnceAfterIt) {
    std::atomic<int> results{0};
    const auto worker = platform::Worker::start([&](const platform::StopToken& token) {
        if (token.wait_for(1ms)) {
            results |= 1;  // ran out: no stop yet
        }
        results |= 4;
        while (!token.stop_requested()) {
            token.wait_for(10ms);
        }
        if (!token.wait_for(std::chrono::hours(1))) {
            results |= 2;  // a stop requested before the wait ends it at once
        }
    });
    ASSERT_TRUE(worker);
    // Waiting for bit 4 keeps the stop from arriving before the first wait has run out.
    while ((results & 4) == 0) {
        std::this_thread::sleep_for(1ms);
    }
    worker->request_stop();
    ASSERT_TRUE(worker->join(kLong));
    EXPECT_EQ(results, 7);
}

TEST(Threads, JoinTimesOutWhileTheRoutineRuns) {
    std::atomic<bool> release{false};
    const auto worker = platform::Worker::start([&](const platform::StopToken&) {
        while (!release) {
            std::this_thread::sleep_for(1ms);
        }
    });
    ASSERT_TRUE(worker);
    EXPECT_FALSE(worker->join(10ms));
    EXPECT_FALSE(worker->finished());
    release = true;
    EXPECT_TRUE(worker->join(kLong));
}

// The worker handle is destroyed at the closing brace without a join. The routine keeps running,
// and its captured shared_ptr is freed only once it returns, which `watch.expired()` checks.
TEST(Threads, DroppedWorkerKeepsRunningAndReleasesItsCapture) {
    std::atomic<bool> release{false};
    std::atomic<bool> done{false};
    auto captured = std::make_shared<int>(5);
    std::weak_ptr<int> watch = captured;
    std::uint32_t id = 0;
    {
        const auto worker = platform::Worker::start(
            [&, captured = std::move(captured)](const platform::StopToken&) {
                while (!release) {
                    std::this_thread::sleep_for(1ms);
                }
                done = *captured == 5;
            });
        ASSERT_TRUE(worker);
        id = worker->thread_id();
    }
    release = true;
    EXPECT_TRUE(platform::wait_for_threads_to_end({id}, kLong));
    EXPECT_TRUE(done);
    EXPECT_TRUE(watch.expired());
}

TEST(Threads, ThreadIdsAndWaitingForThreadsToEnd) {
    std::atomic<bool> release{false};
    const auto before = platform::process_thread_ids();
    const auto worker = platform::Worker::start([&](const platform::StopToken&) {
        while (!release) {
            std::this_thread::sleep_for(1ms);
        }
    });
    ASSERT_TRUE(worker);
    const std::uint32_t id = worker->thread_id();
    EXPECT_NE(id, 0u);
    EXPECT_FALSE(contains(before, id));
    const auto during = platform::process_thread_ids();
    EXPECT_TRUE(contains(during, id));
    // Other threads may end in between, so this only requires at least as many threads as before,
    // minus none.
    EXPECT_GT(during.size(), before.size() - 1);

    EXPECT_FALSE(platform::wait_for_threads_to_end({id}, 10ms));
    release = true;
    EXPECT_TRUE(platform::wait_for_threads_to_end({id}, kLong));
    EXPECT_TRUE(worker->finished());
    EXPECT_FALSE(contains(platform::process_thread_ids(), id));
    // An empty id list counts as already ended, even with a zero limit.
    EXPECT_TRUE(platform::wait_for_threads_to_end({}, 0ms));
}

// The wait for every worker of the module: not while one still runs; once all returned, until
// their threads are gone (they are then no longer in the process's list).
TEST(Threads, WaitingForTheWorkerThreadsToExit) {
    std::atomic<bool> release{false};
    std::vector<std::uint32_t> ids;
    for (int i = 0; i < 3; ++i) {
        const auto worker = platform::Worker::start([&](const platform::StopToken&) {
            while (!release) {
                std::this_thread::sleep_for(1ms);
            }
        });
        ASSERT_TRUE(worker);
        ids.push_back(worker->thread_id());
    }
    // All three workers are still looping, so the wait for every worker of the module must fail.
    EXPECT_FALSE(platform::wait_for_worker_threads_to_exit(10ms));
    release = true;
    ASSERT_TRUE(platform::wait_for_worker_threads_to_exit(kLong));
    const auto now = platform::process_thread_ids();
    for (const std::uint32_t id : ids) {
        EXPECT_FALSE(contains(now, id)) << id;
    }
    // With no workers left, the wait succeeds even with a zero limit.
    EXPECT_TRUE(platform::wait_for_worker_threads_to_exit(0ms));
}

TEST(Threads, WorkerJoiningItselfDoesNotWaitOutTheTime) {
    std::shared_ptr<platform::Worker> self;
    std::atomic<bool> ready{false};
    std::atomic<int> joined{-1};
    // The routine captures `self` by reference, and `self` is assigned only when start returns.
    // Spinning on `ready` keeps the routine from reading it before then.
    self = platform::Worker::start([&](const platform::StopToken&) {
        while (!ready) {
            std::this_thread::sleep_for(1ms);
        }
        // A worker joining itself could never finish, so join must give false at once instead of
        // waiting out the hour.
        joined = self->join(std::chrono::hours(1)) ? 1 : 0;
    });
    ASSERT_TRUE(self);
    ready = true;
    ASSERT_TRUE(self->join(kLong));
    EXPECT_EQ(joined, 0);
}

}  // namespace
