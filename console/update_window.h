// The console's download window UpdateDownloadWindow and the download globals behind it.
// - The window (245 x 48, opened modal) shows the caption "更新->" + download_title and a
//   progress bar 进度条1 (0 to 100) that its 20 ms timer 时钟 moves from the download object's
//   done length; three labels lie outside the visible area and never change.
// - Opening it (open_update_download) copies download_url into download_source and starts the
//   task. Kind 3 stores the total size; kind 4 (finished, whatever the outcome) records the
//   outcome and destroys the window, which ends its modal loop. A task that is refused (empty
//   address or target) closes the window at once with the outcome `refused`.
// - The download object's events arrive on its worker thread; `to_window_thread` carries them
//   to the window thread, where handle_download_event runs. Events of an earlier task (a window
//   the operator closed before its download ended) never close a later window.
// - UpdateDownloads lives from program start to the exit routine, which destroys it: the
//   download object is destroyed first (cancelling and joining its tasks). Work that
//   to_window_thread queued must not run after that (stop the window thread first).
#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "common/download_task.h"
#include "ui/form.h"
#include "ui/window_definition.h"

namespace console {

inline constexpr const char* kUpdateDownloadWindow = "UpdateDownloadWindow";
inline constexpr std::uint32_t kUpdateDownloadWindowId = 4103;
// Member 5 of the console's download task.
inline constexpr const char* kAnonymousPassword = "shopdesk@localhost";

struct UpdateDownloads {
    std::string download_url;
    std::string download_title;
    std::string download_target;
    std::string download_source;  // the window's own copy of download_url
    double download_total_size = 0;
    helpers::DownloadTask download_task = helpers::initial_download_task(kAnonymousPassword);
    // How the download of the window that closed last ended; nullopt while none ended (or the
    // operator closed the window first).
    std::optional<helpers::DownloadOutcome> last_outcome;
    // Runs a function on the window thread (e.g. ui::WindowThread::post); required.
    std::function<void(std::function<void()>)> to_window_thread;
    std::uint64_t task_serial = 0;        // the task of the open window
    helpers::Downloader download_object;  // last member: destroyed first
};

ui::WindowDefinition update_download_window_definition();
// open_update_download (created) and show_update_download_progress (the timer).
ui::Handlers update_download_handlers(UpdateDownloads& downloads);

// Fills download_task (helpers::prepare_download_task with download_source and download_target)
// and adds it to the download object. False when refused.
bool start_download_task(UpdateDownloads& downloads, ui::WindowRegistry& registry);
// On the window thread.
void handle_download_event(UpdateDownloads& downloads, ui::WindowRegistry& registry,
                           std::uint64_t serial, const helpers::DownloadEvent& event);
// The progress bar's position: done / total x 100, rounded, 0 while no total is known.
int download_percent(std::int64_t done, double total);

// Sets download_url, download_title and download_target, opens the window modal and returns
// once it has closed: the outcome of its download (nullopt when the operator closed it first).
std::optional<helpers::DownloadOutcome> run_update_download(ui::WindowRegistry& registry,
                                                            UpdateDownloads& downloads,
                                                            const std::string& url,
                                                            const std::string& title,
                                                            const std::string& target);

}  // namespace console
