// The download component against a loopback server: a whole download with its events, the ways
// a download fails (the old target always survives, no partial file stays), refusal, cancelling,
// and the task record's values.
#include "common/download_task.h"

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#endif

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/http.h"
#include "tests/support/loopback_server.h"
#include "tests/support/temp_folder.h"

namespace {

using helpers::Downloader;
using helpers::DownloadEvent;
using helpers::DownloadOutcome;
using helpers::DownloadTask;
using test_support::LoopbackServer;
using test_support::ok;
using test_support::Received;
using test_support::Reply;

// Collects the events of one task (they arrive on the task's worker thread).
class Events {
  public:
    // The routine keeps a pointer to this object, so in each test the Events object is declared
    // before the Downloader and outlives the worker that calls it. Each event wakes every wait.
    helpers::DownloadEventRoutine routine() {
        return [this](const DownloadEvent& event) {
            std::lock_guard lock(mutex_);
            events_.push_back(event);
            changed_.notify_all();
        };
    }
    // True only once the latest event is the finish; false when the limit runs out first.
    bool wait_finished(std::chrono::seconds limit = std::chrono::seconds(20)) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, limit, [this] {
            return !events_.empty() && events_.back().kind == helpers::kDownloadFinished;
        });
    }
    // Unlike wait_finished, any event of that kind received so far is enough, even if later ones
    // followed.
    bool wait_kind(int kind, std::chrono::seconds limit = std::chrono::seconds(20)) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, limit, [&] {
            for (const DownloadEvent& e : events_) {
                if (e.kind == kind) {
                    return true;
                }
            }
            return false;
        });
    }
    // A copy taken under the lock, so the caller can go through it while the worker keeps adding.
    std::vector<DownloadEvent> all() {
        std::lock_guard lock(mutex_);
        return events_;
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<DownloadEvent> events_;
};

// The result of read_file is ignored; callers compare only the contents.
std::string read(const std::string& path) {
    std::string bytes;
    platform::read_file(path, bytes);
    return bytes;
}

// The i / 251 term shifts the pattern every 251 bytes, so a piece written in the wrong place does
// not match: byte 1 is 7, byte 251 is (1757 + 1) & 0xFF = 222.
std::string pattern_bytes(std::size_t size) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
    }
    return bytes;
}

// Every task here is the initial record made ready with an address, a target and the routine of
// the given Events.
DownloadTask task_for(const std::string& url, const std::string& target, Events& events) {
    DownloadTask task = helpers::initial_download_task("me@example.invalid");
    helpers::prepare_download_task(task, url, target, events.routine());
    return task;
}

TEST(DownloadTaskRecord, ValuesAfterInitAndAfterStart) {
    DownloadTask task = helpers::initial_download_task("me@example.invalid");
    EXPECT_EQ(task.buffer_size, 1);
    EXPECT_EQ(task.url, "");
    EXPECT_EQ(task.target, "");
    EXPECT_EQ(task.user, "anonymous");
    EXPECT_EQ(task.password, "me@example.invalid");
    EXPECT_EQ(task.parts, 1);
    EXPECT_EQ(task.resume, 0);
    EXPECT_EQ(task.connect_timeout_ms, 20000);
    EXPECT_EQ(task.send_timeout_ms, 20000);
    EXPECT_EQ(task.receive_timeout_ms, 20000);
    EXPECT_EQ(task.retry_delay_ms, 1000);
    EXPECT_EQ(task.memory_buffer, 20480);
    EXPECT_EQ(task.minimum_part, 1024);
    EXPECT_EQ(task.speed_limit, 0);
    EXPECT_FALSE(task.on_event);
    EXPECT_EQ(task.referrer, "");
    EXPECT_EQ(task.overwrite, 1);
    EXPECT_EQ(task.type_list, ".exe|.rar|.zip|.gif|.jpg|.mp3|.rm");

    // The address has spaces and a tab around it and comes out trimmed; the target is kept
    // exactly.
    helpers::prepare_download_task(task, "  http://a/b.mq \t", "C:\\x\\b.mq",
                                   [](const DownloadEvent&) {});
    EXPECT_EQ(task.buffer_size, 4096);
    EXPECT_EQ(task.url, "http://a/b.mq");
    EXPECT_EQ(task.target, "C:\\x\\b.mq");
    EXPECT_EQ(task.parts, 5);
    EXPECT_EQ(task.connect_timeout_ms, 5000);
    EXPECT_EQ(task.send_timeout_ms, 5000);
    EXPECT_EQ(task.receive_timeout_ms, 10000);
    EXPECT_EQ(task.retry_delay_ms, 1000);
    EXPECT_EQ(task.memory_buffer, 10240);
    EXPECT_TRUE(task.on_event);
    EXPECT_EQ(task.user, "anonymous");  // untouched by the start
    EXPECT_EQ(task.minimum_part, 1024);
    EXPECT_EQ(task.overwrite, 1);
}

TEST(DownloadTask, WholeDownloadReplacesTheTargetWithProgressAndFinish) {
    test_support::TempFolder folder("download_whole");
    const std::string body = pattern_bytes(600 * 1024);
    // 600 KB in 32 KB pieces, 4 ms apart.
    LoopbackServer server([&](const Received&) { return Reply{ok(body), 0, 32 * 1024, 4}; });
    const std::string target = folder / "NuvShop_NUV8.mq";
    // The target exists beforehand, so the whole download has to replace it.
    ASSERT_TRUE(platform::write_file_atomic(target, "old edition"));

    Events events;
    Downloader downloader;
    ASSERT_TRUE(downloader.add_task(task_for(server.url("/p/NuvShop_NUV8.mq"), target, events)));
    ASSERT_TRUE(events.wait_finished());

    const std::vector<DownloadEvent> all = events.all();
    int totals = 0;
    int progress = 0;
    std::int64_t last_done = 0;
    for (const DownloadEvent& e : all) {
        if (e.kind == helpers::kDownloadTotalSize) {
            ++totals;
            EXPECT_EQ(e.value, static_cast<std::int64_t>(body.size()));
        } else if (e.kind == helpers::kDownloadProgress) {
            ++progress;
            // Progress values never go back.
            EXPECT_GE(e.value, last_done);
            last_done = e.value;
        }
        // Every event carries the task's target.
        EXPECT_EQ(e.target, target);
    }
    EXPECT_EQ(totals, 1);
    EXPECT_GE(progress, 1);  // the body takes ~75 ms to arrive
    EXPECT_EQ(all.front().kind, helpers::kDownloadTotalSize);
    EXPECT_EQ(all.back().kind, helpers::kDownloadFinished);
    EXPECT_EQ(all.back().outcome, DownloadOutcome::done);
    EXPECT_EQ(all.back().value, static_cast<std::int64_t>(body.size()));
    EXPECT_EQ(downloader.done_length(), static_cast<std::int64_t>(body.size()));
    EXPECT_TRUE(read(target) == body);
    EXPECT_FALSE(platform::path_exists(helpers::partial_download_path(target)));
}

TEST(DownloadTask, AFailedDownloadKeepsTheOldTargetAndRemovesThePartialFile) {
    // The probe's port is taken while the probe runs and freed when it goes, so no one listens on
    // it.
    int free_port = 0;
    {
        LoopbackServer probe([](const Received&) { return Reply{}; });
        free_port = probe.port();
    }
    LoopbackServer server([](const Received& got) {
        if (got.request_line.starts_with("GET /short")) {
            // Promises 100000 bytes, sends 5000 and closes.
            return Reply{"HTTP/1.1 200 OK\r\nContent-Length: 100000\r\nConnection: close\r\n\r\n" +
                         std::string(5000, 'x')};
        }
        const std::string page = "<html>not here</html>";
        return Reply{"HTTP/1.1 404 Not Found\r\nContent-Length: " + std::to_string(page.size()) +
                     "\r\nConnection: close\r\n\r\n" + page};
    });
    struct Case {
        const char* name;
        std::string url;
        DownloadOutcome outcome;
        bool total_reported;
    };
    // Only the cut-short answer announces a length, so only that case reports a total before
    // failing; a 404 ends as bad_status without one.
    const std::vector<Case> cases = {
        {"cut short", server.url("/short"), DownloadOutcome::failed, true},
        {"not found", server.url("/missing.mq"), DownloadOutcome::bad_status, false},
        {"nobody listens", "http://127.0.0.1:" + std::to_string(free_port) + "/x.mq",
         DownloadOutcome::failed, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test_support::TempFolder folder("download_fail");
        const std::string target = folder / "Morvex.exe";
        ASSERT_TRUE(platform::write_file_atomic(target, "working host"));
        Events events;
        Downloader downloader;
        ASSERT_TRUE(downloader.add_task(task_for(c.url, target, events)));
        ASSERT_TRUE(events.wait_finished());
        const std::vector<DownloadEvent> all = events.all();
        EXPECT_EQ(all.back().outcome, c.outcome) << helpers::describe(all.back().outcome);
        bool total = false;
        for (const DownloadEvent& e : all) {
            total = total || e.kind == helpers::kDownloadTotalSize;
        }
        EXPECT_EQ(total, c.total_reported);
        // In every case the old target keeps its contents and no partial file is left.
        EXPECT_EQ(read(target), "working host");
        EXPECT_FALSE(platform::path_exists(helpers::partial_download_path(target)));
    }
}

// A broken answer never replaces the working file: a length that is no number, a body ended
// by a transfer error, a body past the size limit (announced or not) or a transfer past the
// time limit fails, and the old file and no partial file stay. Without an announced length a
// body the server ended cleanly is whole.
TEST(DownloadTask, BrokenAnswersKeepTheWorkingFile) {
    const std::string head = "HTTP/1.1 200 OK\r\nConnection: close\r\n";
    const std::string plugin = pattern_bytes(300 * 1024);
    // 512 KB and 1.5 s: "at the size limit" passes with exactly max_bytes, and one byte more
    // fails, so the limit includes its own value.
    helpers::DownloadLimits limits;
    limits.max_bytes = 512 * 1024;
    limits.max_time = std::chrono::milliseconds(1500);
    // The head goes out whole as the first piece, then 2 bytes every 100 ms: the promised 1000
    // bytes would take 50 s, far past the 1.5 s limit.
    Reply drip{head + "Content-Length: 1000\r\n\r\n", 0, 2, 100};
    drip.first_piece = drip.bytes.size();
    drip.endless = true;
    drip.endless_cap = 1200;  // a minute: the watchdog of a transfer that does not end
    struct Case {
        const char* name;
        Reply reply;
        DownloadOutcome outcome;
    };
    const std::vector<Case> cases = {
        {"length past any number",
         Reply{head + "Content-Length: 99999999999999999999999\r\n\r\nabcde"},
         DownloadOutcome::failed},
        {"length not a number", Reply{head + "Content-Length: 5x\r\n\r\nabcde"},
         DownloadOutcome::failed},
        {"ended by a reset", Reply{head + "\r\n" + plugin, 0, 0, 0, false, 0, 300, true},
         DownloadOutcome::failed},
        {"announced past the limit", Reply{ok(pattern_bytes(limits.max_bytes + 1))},
         DownloadOutcome::failed},
        {"endless body", Reply{head + "\r\n", 0, 0, 0, true, std::uint64_t{1} << 30},
         DownloadOutcome::failed},
        {"dripped past the time limit", drip, DownloadOutcome::failed},
        {"whole without a length", Reply{head + "\r\n" + plugin}, DownloadOutcome::done},
        {"at the size limit", Reply{ok(pattern_bytes(limits.max_bytes))}, DownloadOutcome::done},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The server holds a reference to this case's reply; it is made anew and torn down with
        // each case.
        LoopbackServer server([&](const Received&) { return c.reply; });
        test_support::TempFolder folder("download_broken");
        const std::string target = folder / "NuvShop_NUV8.mq";
        ASSERT_TRUE(platform::write_file_atomic(target, "working plug-in"));
        Events events;
        Downloader downloader(std::chrono::milliseconds(20), std::chrono::seconds(15), limits);
        ASSERT_TRUE(downloader.add_task(task_for(server.url("/NuvShop_NUV8.mq"), target, events)));
        // The longer wait leaves room for the drip's watchdog, which runs past the default 20 s.
        ASSERT_TRUE(events.wait_finished(std::chrono::seconds(90)));
        const DownloadEvent last = events.all().back();
        EXPECT_EQ(last.outcome, c.outcome) << helpers::describe(last.outcome);
        if (c.outcome == DownloadOutcome::done) {
            // A done download leaves the target with as many bytes as the finish reports.
            EXPECT_EQ(read(target).size(), static_cast<std::size_t>(last.value));
        } else {
            EXPECT_EQ(read(target), "working plug-in");
        }
        EXPECT_FALSE(platform::path_exists(helpers::partial_download_path(target)));
    }
}

bool under_wine() {
#ifdef _WIN32
    // Wine's ntdll exports wine_get_version and Windows' does not; elsewhere the answer is always
    // false.
    const HMODULE ntdll = GetModuleHandleA("ntdll.dll");
    return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
#else
    return false;
#endif
}

// A cancel while the server has gone silent ends the wait at once: the task is over, and its
// connection closed, long before the server would have given up.
TEST(DownloadTask, ACancelEndsAStalledWaitAtOnce) {
    if (under_wine()) {
        GTEST_SKIP() << "Wine's synchronous WinHTTP finishes a wait under way although its "
                        "request handle was closed (and CancelSynchronousIo finds nothing to "
                        "cancel): there the cancel ends the task when the wait's time-out runs out";
    }
    test_support::TempFolder folder("download_stall");
    // Headers promise 1000 bytes but only 100 come; then the server holds the connection open.
    Reply stall{"HTTP/1.1 200 OK\r\nContent-Length: 1000\r\nConnection: close\r\n\r\n" +
                std::string(100, 's')};
    stall.hold_ms = 60000;  // the watchdog: a cancel that does not work ends with the hold
    LoopbackServer server([&](const Received&) { return stall; });
    const std::string target = folder / "plug_nuv.mq";
    ASSERT_TRUE(platform::write_file_atomic(target, "old"));
    Events events;
    {
        Downloader downloader(std::chrono::milliseconds(0), std::chrono::seconds(120));
        DownloadTask task = task_for(server.url("/stall.mq"), target, events);
        // Raised so that only the cancel can end the stalled wait before the server's hold runs
        // out.
        task.receive_timeout_ms = 120000;  // no wait of the task's own ends before the hold
        ASSERT_TRUE(downloader.add_task(task));
        // The first progress means the 100 bytes arrived and the worker now waits on the silent
        // server.
        ASSERT_TRUE(events.wait_kind(helpers::kDownloadProgress));
        downloader.cancel_all();
        // The server saw the client leave: the hold did not run out.
        const std::vector<test_support::Ending> endings = server.endings(1);
        ASSERT_EQ(endings.size(), 1u);
        EXPECT_EQ(endings[0], test_support::Ending::client_left);
    }
    // A cancelled task reports no finish, neither during the cancel nor when the downloader is
    // destroyed.
    for (const DownloadEvent& e : events.all()) {
        EXPECT_NE(e.kind, helpers::kDownloadFinished);
    }
    EXPECT_EQ(read(target), "old");
    EXPECT_FALSE(platform::path_exists(helpers::partial_download_path(target)));
}

TEST(DownloadTask, AnEmptyAddressOrTargetDoesNothing) {
    test_support::TempFolder folder("download_refused");
    Events events;
    Downloader downloader;
    // A blank address and a blank target are both refused before any work starts: no event arrives
    // and nothing is written into the folder.
    EXPECT_FALSE(downloader.add_task(task_for("  ", folder / "a.mq", events)));
    EXPECT_FALSE(downloader.add_task(task_for("http://127.0.0.1:1/a.mq", " ", events)));
    EXPECT_TRUE(events.all().empty());
    std::vector<platform::DirEntry> entries;
    platform::list_directory(folder.path(), entries);
    EXPECT_TRUE(entries.empty());
}

TEST(DownloadTask, DestroyingTheDownloaderCancelsAndJoins) {
    test_support::TempFolder folder("download_cancel");
    // 2 MB in 8 KB pieces every 20 ms: the server cannot finish in less than five seconds. A
    // second request ("/after") is answered only once the server is done with the first
    // connection (one connection at a time), whether the client went away or took it all.
    const std::string body = pattern_bytes(2 * 1024 * 1024);
    // Whatever arrives first at the server is answered from one queue, so the answer to "/after"
    // proves that the first connection ended.
    LoopbackServer server([&](const Received& request) {
        if (request.request_line.starts_with("GET /after ")) {
            return Reply{ok("after")};
        }
        return Reply{ok(body), 0, 8 * 1024, 20};
    });
    const std::string target = folder / "plug_nuv.mq";
    ASSERT_TRUE(platform::write_file_atomic(target, "old"));
    Events events;
    {
        Downloader downloader;
        ASSERT_TRUE(downloader.add_task(task_for(server.url("/big"), target, events)));
        // The total size has come, so the transfer is running when the destructor cancels it.
        ASSERT_TRUE(events.wait_kind(helpers::kDownloadTotalSize));
    }
    // A snapshot taken right after the destructor returned; a later event from the worker would
    // make the two counts differ.
    const std::vector<DownloadEvent> at_destruction = events.all();
    platform::HttpRequest after;
    after.url = server.url("/after");
    EXPECT_EQ(platform::http_exchange(after).body, "after");

    // The cancel ended the transfer before the whole body came, and the joined worker sent no
    // event after the destructor returned, though the server went on until the client was gone.
    std::int64_t most = 0;
    for (const DownloadEvent& e : at_destruction) {
        EXPECT_NE(e.kind, helpers::kDownloadFinished);
        if (e.kind == helpers::kDownloadProgress) {
            most = std::max(most, e.value);
        }
    }
    // Progress stayed below the body size, so the transfer was cut before the body ended.
    EXPECT_LT(most, static_cast<std::int64_t>(body.size()));
    EXPECT_EQ(events.all().size(), at_destruction.size());
    EXPECT_EQ(read(target), "old");
    EXPECT_FALSE(platform::path_exists(helpers::partial_download_path(target)));
}

}  // namespace
