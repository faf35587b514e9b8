// Worker threads with a cooperative stop. A worker gets a StopToken and checks it between units
// of work; wait_for() sleeps but wakes at once when a stop is requested. The OS thread keeps the
// module that started it loaded until it has returned (Windows: a module reference released by
// FreeLibraryAndExitThread), so unloading a library never pulls code from under a worker.
#pragma once
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace platform {

class StopToken {
  public:
    struct State;
    explicit StopToken(std::shared_ptr<State> state) : state_(std::move(state)) {}
    bool stop_requested() const;
    // Sleeps up to `duration`; returns false at once when a stop was requested (before or during).
    bool wait_for(std::chrono::milliseconds duration) const;

  private:
    std::shared_ptr<State> state_;
};

class Worker {
  public:
    // Starts routine(token) on a new thread; nullptr when the system could not start one.
    static std::shared_ptr<Worker> start(std::function<void(const StopToken&)> routine);
    ~Worker();  // detaches a thread still running (it keeps what it needs alive)
    Worker(const Worker&) = delete;
    Worker& operator=(const Worker&) = delete;

    std::uint32_t thread_id() const;
    void request_stop();  // returns without waiting
    bool finished() const;
    // Waits until the routine has returned; false on time-out.
    bool join(std::chrono::milliseconds timeout);

    struct Impl;

  private:
    explicit Worker(std::shared_ptr<Impl> impl);
    std::shared_ptr<Impl> impl_;
};

// Waits until every worker thread started so far by this module (the program or library that
// holds this code) has ended as an OS thread: past its routine's return and, on Windows, past the
// release of its module reference. A library that must be unloadable right after a stop request
// calls it once its workers were told to stop and have returned (Worker::join), so that no
// thread of its own is still leaving its code. Never from a library's load or unload
// notification: there a thread's end waits for the caller. False on time-out.
bool wait_for_worker_threads_to_exit(std::chrono::milliseconds timeout);

// Ids of every thread of the process (any module's), for a host that waits for the threads a
// plug-in started: take the ids before and after the call, then wait for the new ones to end.
std::vector<std::uint32_t> process_thread_ids();
// Waits until none of `ids` is still running; false on time-out.
bool wait_for_threads_to_end(const std::vector<std::uint32_t>& ids,
                             std::chrono::milliseconds timeout);

}  // namespace platform
