// Shared state of a Worker and its thread, used by the common Worker code and by the thread
// start of each platform.
#pragma once
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

#include "platform/threads.h"

namespace platform {

struct StopToken::State {
    std::mutex mutex;
    std::condition_variable wake;
    bool stop = false;
};

struct Worker::Impl {
    std::shared_ptr<StopToken::State> stop = std::make_shared<StopToken::State>();
    std::function<void(const StopToken&)> routine;
    std::mutex mutex;
    std::condition_variable changed;
    bool finished = false;
    std::uint32_t thread_id = 0;
};

namespace detail {

// Runs the routine on the calling (new) thread, then marks the worker finished. The routine is
// destroyed before that, so what it captured is released when join() returns.
void run_worker(const std::shared_ptr<Worker::Impl>& impl);
// Starts the OS thread that calls run_worker; sets impl->thread_id. False when no thread could
// be started.
bool start_worker_thread(const std::shared_ptr<Worker::Impl>& impl);
std::uint32_t current_thread_id();

}  // namespace detail

}  // namespace platform
