// Worker threads and the process's thread list on Linux (std::thread, /proc/self/task).
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <thread>

#include "platform/shared/threads_impl.h"

namespace platform {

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
        thread.detach();
    } catch (...) {
        return false;
    }
    std::unique_lock lock(impl->mutex);
    impl->changed.wait(lock, [&] { return id_known; });
    return true;
}

}  // namespace detail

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
