// A small library the platform tests load: exports for symbol lookup and module folders, and a
// worker started from inside the library (it must keep the library mapped until it returns).
#include <atomic>
#include <chrono>

#include "platform/threads.h"

#ifdef _WIN32
#define TEST_MODULE_EXPORT extern "C" __declspec(dllexport)
#else
#define TEST_MODULE_EXPORT extern "C" __attribute__((visibility("default")))
#endif

TEST_MODULE_EXPORT int platform_test_add(int a, int b) {
    return a + b;
}

TEST_MODULE_EXPORT const void* platform_test_address() {
    return reinterpret_cast<const void*>(&platform_test_add);
}

// Starts a worker that waits until `*release` is set, then sets `*done` and returns. Gives the
// worker's thread id.
TEST_MODULE_EXPORT unsigned platform_test_start_worker(std::atomic<int>* release,
                                                       std::atomic<int>* done) {
    auto worker = platform::Worker::start([release, done](const platform::StopToken& token) {
        while (release->load() == 0) {
            token.wait_for(std::chrono::milliseconds(2));
        }
        // Runs after the host has let go of the library.
        volatile int work = 0;
        for (int i = 0; i < 1000; ++i) {
            work = work + i;
        }
        done->store(1);
    });
    return worker ? worker->thread_id() : 0;
}

// Waits until every worker the library started has ended (platform::
// wait_for_worker_threads_to_exit); 1 when they have.
TEST_MODULE_EXPORT int platform_test_wait_for_workers(int milliseconds) {
    return platform::wait_for_worker_threads_to_exit(std::chrono::milliseconds(milliseconds)) ? 1
                                                                                              : 0;
}
