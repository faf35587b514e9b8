// Worker threads and the process's thread list on Windows. A worker's thread holds a reference
// on the module that contains this code (the plug-in, when platform is linked into it) from
// before it starts until FreeLibraryAndExitThread, so a host that unloads the library while a
// worker still runs does not pull the code from under it.
#include <windows.h>

#include <tlhelp32.h>

#include <algorithm>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/shared/threads_impl.h"

namespace platform {

namespace {

struct ThreadStart {
    std::shared_ptr<Worker::Impl> impl;
    HMODULE module = nullptr;
};

void run_and_release(ThreadStart* raw) {
    const std::unique_ptr<ThreadStart> start(raw);
    detail::run_worker(start->impl);
}

DWORD WINAPI worker_thread_proc(void* parameter) {
    const HMODULE module = static_cast<ThreadStart*>(parameter)->module;
    // Every object of the thread is gone when run_and_release returns; only then may the
    // module's last reference go.
    run_and_release(static_cast<ThreadStart*>(parameter));
    if (module != nullptr) {
        FreeLibraryAndExitThread(module, 0);
    }
    return 0;
}

// Handles of the worker threads this module started whose end nobody has seen yet, for
// wait_for_worker_threads_to_exit. Shared, so that a wait keeps a handle open while a start
// prunes the list.
struct StartedThreads {
    std::mutex mutex;
    std::vector<std::shared_ptr<void>> handles;
};

StartedThreads& started_threads() {
    static StartedThreads instance;
    return instance;
}

std::shared_ptr<void> owned_handle(HANDLE handle) {
    return std::shared_ptr<void>(handle, [](void* h) { CloseHandle(h); });
}

bool has_ended(const std::shared_ptr<void>& thread) {
    return WaitForSingleObject(thread.get(), 0) != WAIT_TIMEOUT;
}

class Handle {
  public:
    explicit Handle(HANDLE handle) : handle_(handle) {}
    ~Handle() {
        if (handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE) {
            CloseHandle(handle_);
        }
    }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    HANDLE get() const { return handle_; }
    bool valid() const { return handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE; }

  private:
    HANDLE handle_;
};

}  // namespace

namespace detail {

std::uint32_t current_thread_id() {
    return GetCurrentThreadId();
}

bool start_worker_thread(const std::shared_ptr<Worker::Impl>& impl) {
    auto start = std::make_unique<ThreadStart>();
    start->impl = impl;
    // The reference is taken here, before the thread exists, so there is no moment where the
    // thread runs without it.
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS,
                       reinterpret_cast<LPCWSTR>(&worker_thread_proc), &start->module);
    const HMODULE module = start->module;
    DWORD id = 0;
    ThreadStart* parameter = start.release();
    const HANDLE thread = CreateThread(nullptr, 0, worker_thread_proc, parameter, 0, &id);
    if (thread == nullptr) {
        const std::unique_ptr<ThreadStart> reclaimed(parameter);
        if (module != nullptr) {
            FreeLibrary(module);
        }
        return false;
    }
    {
        std::lock_guard lock(impl->mutex);
        impl->thread_id = id;
    }
    // Joins go through the finished flag; the handle tells when the thread has really ended.
    StartedThreads& started = started_threads();
    std::lock_guard lock(started.mutex);
    std::erase_if(started.handles, has_ended);
    started.handles.push_back(owned_handle(thread));
    return true;
}

}  // namespace detail

bool wait_for_worker_threads_to_exit(std::chrono::milliseconds timeout) {
    StartedThreads& started = started_threads();
    std::vector<std::shared_ptr<void>> handles;
    {
        std::lock_guard lock(started.mutex);
        handles = started.handles;
    }
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    const DWORD self = GetCurrentThreadId();
    bool all_ended = true;
    for (const std::shared_ptr<void>& thread : handles) {
        if (GetThreadId(thread.get()) == self) {
            continue;  // a worker waiting for the others cannot wait for itself
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        const DWORD wait = static_cast<DWORD>(std::clamp<long long>(left.count(), 0, 0x7FFFFFFF));
        if (WaitForSingleObject(thread.get(), wait) == WAIT_TIMEOUT) {
            all_ended = false;
            break;
        }
    }
    std::lock_guard lock(started.mutex);
    std::erase_if(started.handles, has_ended);
    return all_ended;
}

std::vector<std::uint32_t> process_thread_ids() {
    std::vector<std::uint32_t> ids;
    const Handle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0));
    if (!snapshot.valid()) {
        return ids;
    }
    const DWORD process = GetCurrentProcessId();
    THREADENTRY32 entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = Thread32First(snapshot.get(), &entry); more;
         more = Thread32Next(snapshot.get(), &entry)) {
        if (entry.th32OwnerProcessID == process) {
            ids.push_back(entry.th32ThreadID);
        }
        entry.dwSize = sizeof entry;
    }
    return ids;
}

bool wait_for_threads_to_end(const std::vector<std::uint32_t>& ids,
                             std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (const std::uint32_t id : ids) {
        const Handle thread(OpenThread(SYNCHRONIZE, FALSE, id));
        if (!thread.valid()) {
            continue;  // already gone
        }
        for (;;) {
            if (WaitForSingleObject(thread.get(), 0) != WAIT_TIMEOUT) {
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
