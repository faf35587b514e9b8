/*
 * Runs each download on a worker thread of its own and reports to the task's event routine.
 * add_task copies the task into a shared Job, starts a platform::Worker whose closure holds that
 * Job, and keeps the pair in jobs_. Job::run streams the HTTP body through a memory buffer into
 * target + ".part", chooses an outcome, and only then swaps the file in. Every event passes
 * through Job::deliver, so cancel_all can mute a job after joining it. The closure's shared_ptr
 * keeps the Job alive if its worker outlives the join limit.
 */
#include "common/download_task.h"

#include <algorithm>
#include <cstdlib>
#include <limits>

#include "platform/files.h"
#include "platform/http.h"
#include "platform/threads.h"

namespace helpers {

namespace {

using Clock = std::chrono::steady_clock;

// This is the floor for the flush threshold: with memory_buffer 10240 (as prepare_download_task
// sets it), the buffer still gathers 262144 bytes before each append.
constexpr std::size_t kMinimumFlush = 256 * 1024;

// Only ASCII spaces and tabs are removed. add_task uses this both to refuse blank addresses or
// targets and to trim the address.
std::string_view trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
        text.remove_prefix(1);
    }
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) {
        text.remove_suffix(1);
    }
    return text;
}

// The status code of a header block's first line ("HTTP/1.1 200 OK"), 0 when there is none.
int status_of(const std::string& headers) {
    // For "HTTP/1.1 200 OK" the space is at 8, and 8 + 4 <= 15, so substr(9, 3) is "200". Without
    // three bytes after the space the result is 0, and atoi of non-digits is also 0; is_success
    // rejects both.
    const std::size_t space = headers.find(' ');
    if (space == std::string::npos || space + 4 > headers.size()) {
        return 0;
    }
    return std::atoi(headers.substr(space + 1, 3).c_str());
}

bool is_success(int status) {
    return status >= 200 && status < 300;
}

}  // namespace

// "unknown" is reached only by a value outside the enumerators, such as one cast from an int.
std::string_view describe(DownloadOutcome outcome) {
    switch (outcome) {
        case DownloadOutcome::done:
            return "done";
        case DownloadOutcome::refused:
            return "refused";
        case DownloadOutcome::bad_status:
            return "bad_status";
        case DownloadOutcome::failed:
            return "failed";
        case DownloadOutcome::write_failed:
            return "write_failed";
        case DownloadOutcome::replace_failed:
            return "replace_failed";
        case DownloadOutcome::cancelled:
            return "cancelled";
    }
    return "unknown";
}

DownloadTask initial_download_task(std::string_view anonymous_password) {
    DownloadTask task;
    task.password = std::string(anonymous_password);
    return task;
}

// Members not set here (4, 5, 7, 13, 14, 16 to 20) keep whatever the record already held.
void prepare_download_task(DownloadTask& task, std::string_view url, std::string_view target,
                           DownloadEventRoutine on_event) {
    task.buffer_size = 4096;
    task.url = std::string(trim(url));
    task.target = std::string(target);
    task.parts = 5;
    task.connect_timeout_ms = 5000;
    task.send_timeout_ms = 5000;
    task.receive_timeout_ms = 10000;
    task.retry_delay_ms = 1000;
    task.memory_buffer = 10240;
    task.on_event = std::move(on_event);
}

std::string partial_download_path(std::string_view target) {
    return std::string(target) + ".part";
}

// One task: its parameters, what it has done, and the gate through which its events pass.
struct Downloader::Job {
    DownloadTask task;
    // This is overwritten from the Downloader's setting in add_task. It is the least gap between
    // two progress events.
    std::chrono::milliseconds progress_interval{20};
    DownloadLimits limits;
    platform::HttpCancel cancel;  // ends the exchange's wait at once
    // The counter is atomic because the body sink adds to it on the worker thread while
    // done_length reads it from any thread.
    std::atomic<std::int64_t> done{0};
    std::mutex deliver_mutex;
    bool silenced = false;  // set by a cancel: no event passes any more

    // The routine runs with deliver_mutex held, so silence() waits for an event that is being
    // delivered to return. After silence() returns, no event passes.
    void deliver(const DownloadEvent& event) {
        std::lock_guard lock(deliver_mutex);
        if (!silenced && task.on_event) {
            task.on_event(event);
        }
    }
    void silence() {
        std::lock_guard lock(deliver_mutex);
        silenced = true;
    }

    void run(const platform::StopToken& token);
};

void Downloader::Job::run(const platform::StopToken& token) {
    const std::string& target = task.target;
    const std::string partial = partial_download_path(target);
    auto finish = [this, &target](DownloadOutcome outcome) {
        DownloadEvent event;
        event.kind = kDownloadFinished;
        event.value = done.load();
        event.outcome = outcome;
        event.target = target;
        deliver(event);
    };

    // A leftover from an earlier run is removed first because the exclusive create fails when the
    // file is already there.
    platform::remove_file(partial);
    if (!platform::create_file_exclusive(partial, {})) {
        finish(DownloadOutcome::write_failed);
        return;
    }

    // max(0, ...) keeps a negative memory_buffer from wrapping to a huge size_t.
    const std::size_t flush_at = std::max<std::size_t>(
        kMinimumFlush, static_cast<std::size_t>(std::max(0, task.memory_buffer)));
    std::string buffer;
    bool write_error = false;
    std::int64_t total = -1;
    bool total_sent = false;
    Clock::time_point last_progress = Clock::now();

    platform::HttpRequest request;
    request.url = task.url;
    // One limit covers every wait: the largest of the three, and at least 1 ms. With
    // prepare_download_task's 5000/5000/10000, this gives 10000.
    request.timeout_ms =
        std::max({task.connect_timeout_ms, task.send_timeout_ms, task.receive_timeout_ms, 1});
    // 30 minutes is 1800000 ms. The clamp keeps any limit between 1 and INT_MAX.
    request.total_timeout_ms = static_cast<int>(
        std::clamp<std::int64_t>(limits.max_time.count(), 1, std::numeric_limits<int>::max()));
    request.body_limit = limits.max_bytes;
    request.cancel = &cancel;
    // Returning false aborts the exchange. done counts bytes accepted into the buffer, so it can
    // run ahead of the file until the next flush. A piece whose flush fails is not counted.
    request.body_sink = [&](std::string_view piece) {
        if (token.stop_requested()) {
            return false;
        }
        buffer.append(piece);
        if (buffer.size() >= flush_at) {
            if (!platform::append_file(partial, buffer)) {
                write_error = true;
                return false;
            }
            buffer.clear();
        }
        done += static_cast<std::int64_t>(piece.size());
        return true;
    };
    request.progress = [&](const platform::HttpProgress& progress) {
        if (token.stop_requested()) {
            return false;
        }
        // The total is reported once, only for a 2xx response with an announced length. It is also
        // kept for the length check after the exchange.
        if (!total_sent && is_success(progress.status) && progress.total >= 0) {
            total_sent = true;
            total = progress.total;
            deliver({kDownloadTotalSize, total, DownloadOutcome::done, target});
        }
        const Clock::time_point now = Clock::now();
        if (progress.received > 0 && now - last_progress >= progress_interval) {
            last_progress = now;
            deliver({kDownloadProgress, done.load(), DownloadOutcome::done, target});
        }
        return true;
    };
    const platform::HttpResponse response = platform::http_exchange(request);
    // The remainder is written whatever the exchange's result, unless a write has already failed.
    if (!write_error && !buffer.empty() && !platform::append_file(partial, buffer)) {
        write_error = true;
    }
    buffer.clear();

    // A stopped task sends no finish event and leaves no temporary file.
    if (token.stop_requested()) {
        platform::remove_file(partial);
        return;
    }
    // Checks run in order of precedence: write error, transport error, status, then length. For
    // example, 900 bytes received against an announced 1000, with no error, gives failed.
    DownloadOutcome outcome = DownloadOutcome::done;
    if (write_error) {
        outcome = DownloadOutcome::write_failed;
    } else if (response.error != platform::HttpError::none) {
        outcome = DownloadOutcome::failed;
    } else if (!is_success(status_of(response.headers))) {
        outcome = DownloadOutcome::bad_status;
    } else if (total >= 0 && done.load() != total) {
        outcome = DownloadOutcome::failed;
    }
    if (outcome != DownloadOutcome::done) {
        platform::remove_file(partial);
        finish(outcome);
        return;
    }
    // Complete: the old file goes only now. When it cannot be deleted (a running program on
    // Windows) it stays and the new one is dropped; when the rename fails after the delete, the
    // complete new file stays under the temporary name rather than being lost.
    if (platform::path_exists(target) && !platform::remove_file(target)) {
        platform::remove_file(partial);
        finish(DownloadOutcome::replace_failed);
        return;
    }
    finish(platform::rename_file_exclusive(partial, target) ? DownloadOutcome::done
                                                            : DownloadOutcome::replace_failed);
}

Downloader::Downloader(std::chrono::milliseconds progress_interval,
                       std::chrono::milliseconds join_limit, DownloadLimits limits)
    : progress_interval_(progress_interval), join_limit_(join_limit), limits_(limits) {}

Downloader::~Downloader() {
    cancel_all();
}

bool Downloader::add_task(const DownloadTask& task) {
    // A refused task creates no job, so no event is sent.
    if (trim(task.url).empty() || trim(task.target).empty()) {
        return false;
    }
    auto job = std::make_shared<Job>();
    job->task = task;
    job->task.url = std::string(trim(task.url));
    job->progress_interval = progress_interval_;
    job->limits = limits_;
    std::lock_guard lock(mutex_);
    // Finished workers leave the list.
    std::erase_if(jobs_, [](const Running& running) { return running.worker->finished(); });
    auto worker =
        platform::Worker::start([job](const platform::StopToken& token) { job->run(token); });
    // A failed start drops the job and leaves latest_ unchanged.
    if (!worker) {
        return false;
    }
    jobs_.push_back({job, std::move(worker)});
    // latest_ keeps the job after it leaves jobs_, so done_length goes on reporting its final
    // count.
    latest_ = job;
    return true;
}

std::int64_t Downloader::done_length() const {
    std::lock_guard lock(mutex_);
    return latest_ ? latest_->done.load() : 0;
}

// The list is swapped out under the lock so the joins below do not block add_task. A task added
// meanwhile is not in this batch.
void Downloader::cancel_all() {
    std::vector<Running> jobs;
    {
        std::lock_guard lock(mutex_);
        jobs.swap(jobs_);
    }
    // Every job is stopped before any join, so they wind down together; a join can still take up
    // to join_limit_ for each worker in turn.
    for (const Running& running : jobs) {
        running.worker->request_stop();
        running.job->cancel.cancel();
    }
    for (const Running& running : jobs) {
        running.worker->join(join_limit_);
        // The job is muted after the join. A worker that missed the limit can still finish, but
        // its events go nowhere.
        running.job->silence();
    }
}

}  // namespace helpers
