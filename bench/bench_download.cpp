// A 10 MB download from a loopback server through the download component (platform/http.h,
// libcurl natively): the whole task from add_task to the finish event, with the file written
// beside its target and renamed over it. Counters: MB/s and the progress events the owner
// receives per download (at most one per 20 ms).
#include <benchmark/benchmark.h>

#include <condition_variable>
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

}  // namespace

BENCHMARK_MAIN();
