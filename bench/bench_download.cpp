// A 10 MB download from a loopback server through the download component (platform/http.h,
// libcurl natively): the whole task from add_task to the finish event, with the file written
// beside its target and renamed over it. Counters: MB/s and the progress events the owner
// receives per download (at most one per 20 ms).
#include <benchmark/benchmark.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>

#include "common/download_task.h"
#include "tests/support/loopback_server.h"
#include "tests/support/temp_folder.h"

namespace {

void BM_Download10MB(benchmark::State& state) {
    const std::string body(10 * 1024 * 1024, 'd');
    test_support::LoopbackServer server(
        [&](const test_support::Received&) { return test_support::Reply{test_support::ok(body)}; });
    test_support::TempFolder folder("bench_download");
    const std::string target = folder / "big.mq";
    std::int64_t progress_events = 0;
    std::int64_t bytes = 0;
    for (auto _ : state) {
        std::mutex mutex;
        std::condition_variable finished;
        bool done = false;
        helpers::DownloadTask task = helpers::initial_download_task("bench@localhost");
        helpers::prepare_download_task(
            task, server.url("/big.mq"), target, [&](const helpers::DownloadEvent& event) {
                std::lock_guard lock(mutex);
                if (event.kind == helpers::kDownloadProgress) {
                    ++progress_events;
                } else if (event.kind == helpers::kDownloadFinished) {
                    if (event.outcome != helpers::DownloadOutcome::done) {
                        state.SkipWithError("download failed");
                    }
                    bytes += event.value;
                    done = true;
                    finished.notify_all();
                }
            });
        helpers::Downloader downloader;
        downloader.add_task(task);
        std::unique_lock lock(mutex);
        finished.wait(lock, [&] { return done; });
    }
    state.SetBytesProcessed(bytes);
    state.counters["MB/s"] = benchmark::Counter(static_cast<double>(bytes) / (1024.0 * 1024.0),
                                                benchmark::Counter::kIsRate);
    state.counters["progress_events"] = benchmark::Counter(static_cast<double>(progress_events),
                                                           benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_Download10MB)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

// Destroying a Downloader while a slow 2 MB transfer (8 KB every 20 ms, five seconds in all) is
// under way: the time from the destructor's start to its return (the cancel seen by the stack
// and the worker joined). It was once asserted in a test (under 4 s); it is a figure to watch.
void BM_DestroyDownloaderMidTransfer(benchmark::State& state) {
    const std::string body(2 * 1024 * 1024, 'c');
    test_support::LoopbackServer server([&](const test_support::Received&) {
        return test_support::Reply{test_support::ok(body), 0, 8 * 1024, 20};
    });
    test_support::TempFolder folder("bench_download_cancel");
    const std::string target = folder / "slow.mq";
    for (auto _ : state) {
        std::mutex mutex;
        std::condition_variable changed;
        bool sized = false;
        helpers::DownloadTask task = helpers::initial_download_task("bench@localhost");
        helpers::prepare_download_task(task, server.url("/slow.mq"), target,
                                       [&](const helpers::DownloadEvent& event) {
                                           if (event.kind == helpers::kDownloadTotalSize) {
                                               std::lock_guard lock(mutex);
                                               sized = true;
                                               changed.notify_all();
                                           }
                                       });
        auto downloader = std::make_unique<helpers::Downloader>();
        downloader->add_task(task);
        {
            std::unique_lock lock(mutex);
            changed.wait(lock, [&] { return sized; });
        }
        const auto start = std::chrono::steady_clock::now();
        downloader.reset();
        state.SetIterationTime(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
}
BENCHMARK(BM_DestroyDownloaderMidTransfer)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
