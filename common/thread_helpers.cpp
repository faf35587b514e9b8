// Worker threads over platform::Worker, with a process-wide registry of the workers started.
#include "common/thread_helpers.h"

#include <algorithm>
#include <mutex>
#include <utility>
#include <vector>

namespace helpers {
namespace {

struct Registry {
    std::mutex mutex;
    std::vector<ThreadHandle> workers;
};

Registry& registry() {
    static Registry instance;
    return instance;
}

// Drops the finished workers (their Worker objects and OS handles go with the last owner).
// Called with the registry's mutex held.
void prune(std::vector<ThreadHandle>& workers) {
    std::erase_if(workers, [](const ThreadHandle& worker) { return worker->finished(); });
}

// The live workers, for calls that must not hold the mutex while they act on them.
std::vector<ThreadHandle> live_workers() {
    Registry& state = registry();
    std::lock_guard lock(state.mutex);
    prune(state.workers);
    return state.workers;
}

}  // namespace

ThreadHandle start_thread(ThreadRoutine routine, int parameter, std::uint32_t* thread_id) {
    if (thread_id != nullptr) {
        *thread_id = 0;
    }
    if (!routine) {
        return nullptr;
    }
    ThreadHandle worker = platform::Worker::start(
        [routine = std::move(routine), parameter](const platform::StopToken& token) {
            try {
                routine(token, parameter);
            } catch (...) {
                // An escaping exception would end the whole process; it ends this worker only.
            }
        });
    if (!worker) {
        return nullptr;
    }
    if (thread_id != nullptr) {
        *thread_id = worker->thread_id();
    }
    Registry& state = registry();
    std::lock_guard lock(state.mutex);
    prune(state.workers);
    state.workers.push_back(worker);
    return worker;
}

void stop_thread(const ThreadHandle& handle) {
    if (handle && !handle->finished()) {
        handle->request_stop();
    }
}

void stop_all_threads() {
    for (const ThreadHandle& worker : live_workers()) {
        worker->request_stop();
    }
}

bool join_all_threads(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    bool all_ended = true;
    for (const ThreadHandle& worker : live_workers()) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (!worker->join(std::max(left, std::chrono::milliseconds(0)))) {
            all_ended = false;
        }
    }
    live_workers();  // releases the ones that ended
    return all_ended;
}

std::size_t live_thread_count() {
    return live_workers().size();
}

}  // namespace helpers
