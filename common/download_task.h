// The download component: a DownloadTask record (the 20 task parameters both programs fill) and
// a Downloader (the download object) that runs each task added to it on a worker thread of its
// own, through platform/http.h.
// - A task writes to a temporary file beside the target (target + ".part"). Only a complete
//   download replaces the target: status 2xx, an announced length that reads as a number and
//   exactly as many bytes as it announced, or, without one, a body the server ended cleanly; no
//   transfer error, and within the size and time limits (DownloadLimits). Then the old file is
//   deleted and the temporary one renamed to the target's name. On any failure the old target
//   stays and the temporary file is removed. A task whose address
//   or target is empty (after trimming blanks) is refused: nothing is downloaded, no event comes.
// - Events go to the task's event routine (member 15) ON THE TASK'S WORKER THREAD, never on the
//   caller's: the owner marshals them to its window thread. Kind 3: total size (once, when a 2xx
//   response announced its length); kind 2: bytes done so far, at most once per progress
//   interval; kind 4: finished, always the last event of a task that was not cancelled,
//   whatever the outcome (which the event carries). A cancelled task sends nothing more.
// - done_length() is the byte count received so far by the task added last (any thread).
// - The destructor (and cancel_all) stops every task and joins its worker. A stop ends a wait
//   under way (WinHTTP: the request's handle is closed; libcurl: within a second); a worker not
//   done after `join_limit` is left to finish alone (it keeps what it needs alive and reports
//   nothing).
// An event routine must not destroy the Downloader that calls it.
#pragma once
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace platform {
class Worker;
}

namespace helpers {

enum class DownloadOutcome {
    done,            // the target holds the new file
    refused,         // empty address or target: nothing done
    bad_status,      // the server answered, but not with 2xx
    failed,          // no connection, no usable answer, the body cut short or past a limit
    write_failed,    // the temporary file could not be written
    replace_failed,  // the old target could not be deleted or the new file renamed
    cancelled,       // stopped by cancel_all or the Downloader's destruction
};
std::string_view describe(DownloadOutcome outcome);

inline constexpr int kDownloadProgress = 2;   // value: bytes done so far
inline constexpr int kDownloadTotalSize = 3;  // value: total size announced by the server
inline constexpr int kDownloadFinished = 4;   // value: bytes written; `outcome` says how it ended

struct DownloadEvent {
    int kind = 0;
    std::int64_t value = 0;
    DownloadOutcome outcome = DownloadOutcome::done;  // kind 4
    std::string target;                               // member 3 of the task
};
using DownloadEventRoutine = std::function<void(const DownloadEvent&)>;

// The task parameters, numbered as the download component counts them. It reads members 2, 3,
// 8 to 10 (the HTTP stack has one limit for every wait: the largest of the three), 12 and 15;
// the others are carried as given (they describe FTP, multi-part and resumed downloads).
struct DownloadTask {
    int buffer_size = 1;             // 1: read size hint (the stack reads what is there)
    std::string url;                 // 2: address to download
    std::string target;              // 3: full path of the file to write
    std::string user = "anonymous";  // 4: FTP user (HTTP sends no credentials)
    std::string password;            // 5: FTP password, an e-mail address
    int parts = 1;                   // 6: parts downloaded at once (one is used)
    int resume = 0;                  // 7: resume a partial file (never: fresh every time)
    int connect_timeout_ms = 20000;  // 8: connecting
    int send_timeout_ms = 20000;     // 9: sending the request
    int receive_timeout_ms = 20000;  // 10: each wait for data
    int retry_delay_ms = 1000;       // 11: pause between attempts (one attempt is made)
    int memory_buffer = 20480;       // 12: bytes gathered before a write (at least 256 KiB)
    int minimum_part = 1024;         // 13: smallest part of a multi-part download
    int speed_limit = 0;             // 14: bytes per second, 0 none (not applied)
    DownloadEventRoutine on_event;   // 15: the event routine
    std::string referrer;            // 16: referring page (not sent)
    int overwrite = 1;               // 17: replace an existing target (always, on success)
    std::string type_list = ".exe|.rar|.zip|.gif|.jpg|.mp3|.rm";  // 18: known file types
    std::string spare19;                                          // 19: not set
    std::string spare20;                                          // 20: not set
};

// The record as both programs hold it before their first download.
DownloadTask initial_download_task(std::string_view anonymous_password);
// Sets what both programs set before every download: members 1, 2 (`url` trimmed of blanks at
// both ends), 3, 6, 8 to 12 and 15.
void prepare_download_task(DownloadTask& task, std::string_view url, std::string_view target,
                           DownloadEventRoutine on_event);
// The temporary file of a target.
std::string partial_download_path(std::string_view target);

// The bounds of every download: the body's size and the whole transfer's time (each wait has
// the task's own time-out besides). Tests lower them.
struct DownloadLimits {
    std::uint64_t max_bytes = std::uint64_t{512} << 20;
    std::chrono::milliseconds max_time = std::chrono::minutes(30);
};

class Downloader {
  public:
    explicit Downloader(std::chrono::milliseconds progress_interval = std::chrono::milliseconds(20),
                        std::chrono::milliseconds join_limit = std::chrono::seconds(15),
                        DownloadLimits limits = {});
    ~Downloader();
    Downloader(const Downloader&) = delete;
    Downloader& operator=(const Downloader&) = delete;

    // Starts the task on a worker of its own; false when refused (empty address or target) or
    // no thread could be started.
    bool add_task(const DownloadTask& task);
    std::int64_t done_length() const;
    // Stops every task and joins their workers (bounded).
    void cancel_all();

    struct Job;

  private:
    struct Running {
        std::shared_ptr<Job> job;
        std::shared_ptr<platform::Worker> worker;
    };
    std::chrono::milliseconds progress_interval_;
    std::chrono::milliseconds join_limit_;
    DownloadLimits limits_;
    mutable std::mutex mutex_;
    std::vector<Running> jobs_;
    std::shared_ptr<Job> latest_;
};

}  // namespace helpers
