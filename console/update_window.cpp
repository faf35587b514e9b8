/*
 * Builds the modal download window and drives one download per opening. run_update_download stores
 * the address, title and target, then opens the window modally. Its Created handler starts the
 * task, whose callback posts each worker event through to_window_thread into
 * handle_download_event. A serial, raised on every start and again when the window is gone after
 * the modal call, lets stale events be dropped. The timer handler polls the downloader's done
 * length against the stored total.
 */
#include "console/update_window.h"

#include <cmath>

namespace console {

namespace {

constexpr const char* kProgressBar = "进度条1";
constexpr const char* kTimer = "时钟";

}  // namespace

ui::WindowDefinition update_download_window_definition() {
    using ui::ControlDefinition;
    using ui::ControlKind;
    ui::WindowDefinition w;
    w.id = kUpdateDownloadWindowId;
    w.title = kUpdateDownloadWindow;
    w.rect = ui::Rect{0, 0, 245, 48};
    w.controls.push_back(
        ControlDefinition(kProgressBar, ControlKind::ProgressBar, "", {-1, -1, 240, 24})
            .with_range(0, 100, 0));
    w.controls.push_back(ControlDefinition(kTimer, ControlKind::Timer).with_interval(20));
    // Outside the visible area; never changed.
    w.controls.emplace_back("标签1", ControlKind::Label, "进度条：", ui::Rect{260, 0, 60, 24});
    w.controls.emplace_back("标签2", ControlKind::Label, "速度：", ui::Rect{260, 24, 40, 24});
    w.controls.emplace_back("标签3", ControlKind::Label, "0KB/秒", ui::Rect{300, 24, 60, 24});
    w.bindings.push_back({"", ui::EventKind::Created, "open_update_download"});
    w.bindings.push_back({kTimer, ui::EventKind::TimerTick, "show_update_download_progress"});
    return w;
}

int download_percent(std::int64_t done, double total) {
    // Written as a negation so that zero, negative and NaN totals all give 0, which covers the
    // time before the total-size event arrives.
    if (!(total > 0)) {
        return 0;
    }
    // Example: done 512 of a total of 2048 gives 25, and done 1 of 3 gives 33.33, rounded to 33.
    return static_cast<int>(std::lround(static_cast<double>(done) / total * 100.0));
}

bool start_download_task(UpdateDownloads& downloads, ui::WindowRegistry& registry) {
    // The serial is raised before the task is prepared, and the callback captures it by value, so
    // every event carries the number of the task it came from.
    const std::uint64_t serial = ++downloads.task_serial;
    // Raw pointers are captured, so downloads and registry must outlive every event the worker can
    // still deliver or post.
    UpdateDownloads* state = &downloads;
    ui::WindowRegistry* windows = &registry;
    helpers::prepare_download_task(
        downloads.download_task, downloads.download_source, downloads.download_target,
        [state, windows, serial](const helpers::DownloadEvent& event) {
            // With no to_window_thread set, events are discarded, so a finished download never
            // closes the window by itself.
            if (state->to_window_thread) {
                // The event is captured by value, so the posted closure holds its own copy when it
                // runs later on the window thread.
                state->to_window_thread([state, windows, serial, event] {
                    handle_download_event(*state, *windows, serial, event);
                });
            }
        });
    return downloads.download_object.add_task(downloads.download_task);
}

void handle_download_event(UpdateDownloads& downloads, ui::WindowRegistry& registry,
                           std::uint64_t serial, const helpers::DownloadEvent& event) {
    if (serial != downloads.task_serial) {
        return;  // a task whose window is gone
    }
    // Any other event kind is ignored here.
    if (event.kind == helpers::kDownloadTotalSize) {
        downloads.download_total_size = static_cast<double>(event.value);
    } else if (event.kind == helpers::kDownloadFinished) {
        downloads.last_outcome = event.outcome;
        // find can return null when the window has already been destroyed, for example by the
        // operator.
        if (ui::Form* form = registry.find(kUpdateDownloadWindow)) {
            form->destroy();
        }
    }
}

ui::Handlers update_download_handlers(UpdateDownloads& downloads) {
    ui::Handlers handlers;
    handlers["open_update_download"] = [&downloads](ui::Form& form, ui::Event&) {
        form.set_title("更新->" + downloads.download_title);
        // Resetting these on each opening keeps the previous download's total and outcome from
        // leaking into this one's progress bar or result.
        downloads.download_source = downloads.download_url;
        downloads.download_total_size = 0;
        downloads.last_outcome.reset();
        if (!start_download_task(downloads, form.registry())) {
            // Nothing will ever finish: the window does not wait for it.
            downloads.last_outcome = helpers::DownloadOutcome::refused;
            form.destroy();
        }
    };
    handlers["show_update_download_progress"] = [&downloads](ui::Form& form, ui::Event&) {
        form.set_position(kProgressBar, download_percent(downloads.download_object.done_length(),
                                                         downloads.download_total_size));
    };
    return handlers;
}

std::optional<helpers::DownloadOutcome> run_update_download(ui::WindowRegistry& registry,
                                                            UpdateDownloads& downloads,
                                                            const std::string& url,
                                                            const std::string& title,
                                                            const std::string& target) {
    downloads.download_url = url;
    downloads.download_title = title;
    downloads.download_target = target;
    downloads.last_outcome.reset();
    // This blocks until the window is destroyed, whether by the finished event, by a refusal or by
    // the operator.
    registry.open_modal(update_download_window_definition(), update_download_handlers(downloads));
    // The outcome is copied before the serial changes; it stays nullopt if no finished event was
    // handled.
    std::optional<helpers::DownloadOutcome> outcome = downloads.last_outcome;
    // After the modal call the window is normally gone, so the serial rises and any later events
    // from that task are dropped by handle_download_event.
    if (!registry.is_open(kUpdateDownloadWindow)) {
        // A window closed before its download ended leaves that task without a window.
        ++downloads.task_serial;
    }
    return outcome;
}

}  // namespace console
