/*
 * Opens the host's windows through platform::WindowGroup and shows their events through the
 * Output. The opening_ lock is held across the open and host_opened, and both handlers take it
 * before writing, so nothing from the windows' thread is shown before "opened".
 */
#include "host/host_windows.h"

#include <vector>

namespace morvex {
namespace {

// The windows in creation order (children after their parents, the main window last: once it
// can be found, every window can).
enum Window : std::size_t { kApps, kShapeBox, kRefreshButton, kMain };

}  // namespace

bool HostWindows::open() {
    constexpr std::size_t top = platform::WindowDescription::kTopLevel;
    // Each entry's first field is its parent's index in this list, so the order must match the
    // Window enum.
    std::vector<platform::WindowDescription> windows = {
        {top, "WTWindow", "应用", 600, 60, 320, 240},
        {kApps, "_QX_ShapeBox", "", 0, 0, 300, 200},
        {kShapeBox, "Button", kRefreshButtonTitle, 16, 16, 120, 32},
        {top, kMainWindowClass, kMainWindowTitle, 80, 60, 480, 320, true},
    };
    platform::WindowGroup::Events events;
    events.posted = [this](std::size_t window, const platform::PostedMessage& message) {
        // Only messages to the refresh button are shown; posts to the other windows are ignored.
        if (window == kRefreshButton) {
            std::lock_guard lock(opening_);
            output_.host_posted(kRefreshButtonTitle, message.message, message.wparam,
                                message.lparam);
        }
    };
    events.closed = [this] {
        {
            std::lock_guard lock(opening_);
            output_.host_closed();
        }
        // Runs after opening_ is released.
        if (on_closed_) {
            on_closed_();
        }
    };
    std::lock_guard lock(opening_);
    if (!windows_.open(std::move(windows), std::move(events))) {
        return false;
    }
    output_.host_opened();
    return true;
}

}  // namespace morvex
