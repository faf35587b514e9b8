// Worker threads and the process's thread list on Linux (std::thread, /proc/self/task).
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/shared/threads_impl.h"

namespace platform {

namespace {

// The worker threads this module started and nobody has joined yet, for
// wait_for_worker_threads_to_exit: a join, after the routine has returned, sees the thread's
// last instruction of this module's code.
struct StartedThread {
    std::mutex mutex;  // one joiner at a time
    std::thread thread;
    std::shared_ptr<Worker::Impl> impl;
};

struct StartedThreads {
    std::mutex mutex;
    std::vector<std::shared_ptr<StartedThread>> threads;

    // At the module's end (process exit, or unload without a wait) the threads left are let go.
    ~StartedThreads() {
        for (const std::shared_ptr<StartedThread>& started : threads) {
            std::lock_guard lock(started->mutex);
            if (started->thread.joinable()) {
                started->thread.detach();
            }
        }
    }
};

StartedThreads& started_threads() {
    static StartedThreads instance;
    return instance;
}

bool routine_returned(Worker::Impl& impl) {
    std::lock_guard lock(impl.mutex);
    return impl.finished;
}

// Joins a thread whose routine has returned (only its last steps are left); true when joined.
bool join_returned(StartedThread& started) {
    std::lock_guard lock(started.mutex);
    if (started.thread.joinable()) {
        if (started.thread.get_id() == std::this_thread::get_id()) {
            return false;
        }
        started.thread.join();
    }
    return true;
}

}  // namespace

namespace detail {

std::uint32_t current_thread_id() {
    return static_cast<std::uint32_t>(::gettid());
}

bool start_worker_thread(const std::shared_ptr<Worker::Impl>& impl) {
    bool id_known = false;
    try {
        // The thread keeps its own reference to the shared state, so a Worker dropped while
        // the thread runs takes nothing away from it.
        std::thread thread([impl, &id_known] {
            {
                std::lock_guard lock(impl->mutex);
                impl->thread_id = current_thread_id();
                id_known = true;
            }
            impl->changed.notify_all();
            run_worker(impl);
        });
        auto started = std::make_shared<StartedThread>();
        started->thread = std::move(thread);
        started->impl = impl;
        StartedThreads& list = started_threads();
        std::lock_guard lock(list.mutex);
        std::erase_if(list.threads, [](const std::shared_ptr<StartedThread>& entry) {
            return routine_returned(*entry->impl) && join_returned(*entry);
        });
        list.threads.push_back(std::move(started));
    } catch (...) {
        return false;
    }
    std::unique_lock lock(impl->mutex);
    impl->changed.wait(lock, [&] { return id_known; });
    return true;
}

}  // namespace detail

bool wait_for_worker_threads_to_exit(std::chrono::milliseconds timeout) {
    StartedThreads& list = started_threads();
    std::vector<std::shared_ptr<StartedThread>> threads;
    {
        std::lock_guard lock(list.mutex);
        threads = list.threads;
    }
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    const std::uint32_t self = detail::current_thread_id();
    bool all_ended = true;
    for (const std::shared_ptr<StartedThread>& started : threads) {
        Worker::Impl& impl = *started->impl;
        std::unique_lock lock(impl.mutex);
        if (impl.thread_id == self) {
            continue;  // a worker waiting for the others cannot wait for itself
        }
        if (!impl.changed.wait_until(lock, deadline, [&impl] { return impl.finished; })) {
            all_ended = false;
            break;
        }
        lock.unlock();
        join_returned(*started);
    }
    std::lock_guard lock(list.mutex);
    std::erase_if(list.threads, [](const std::shared_ptr<StartedThread>& entry) {
        std::lock_guard entry_lock(entry->mutex);
        return !entry->thread.joinable();
    });
    return all_ended;
}

std::vector<std::uint32_t> process_thread_ids() {
    std::vector<std::uint32_t> ids;
    DIR* dir = ::opendir("/proc/self/task");
    if (dir == nullptr) {
        return ids;
    }
    while (const dirent* entry = ::readdir(dir)) {
        char* end = nullptr;
        const unsigned long id = std::strtoul(entry->d_name, &end, 10);
        if (entry->d_name[0] != '.' && end != entry->d_name && *end == '\0') {
            ids.push_back(static_cast<std::uint32_t>(id));
        }
    }
    ::closedir(dir);
    return ids;
}

bool wait_for_threads_to_end(const std::vector<std::uint32_t>& ids,
                             std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (const std::uint32_t id : ids) {
        const std::string task = "/proc/self/task/" + std::to_string(id);
        for (;;) {
            struct stat st;
            if (::stat(task.c_str(), &st) != 0) {
                break;
            }
            if (std::chrono::steady_clock::now() >= deadline) {
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    return true;
}

}  // namespace platform
