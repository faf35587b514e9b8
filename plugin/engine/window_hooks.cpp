/*
 * Keeps one set of window routines behind a mutex. Installing replaces the whole set. Each call
 * copies its routine under the lock and runs the copy after the lock is released, so a routine may
 * itself install or call hooks without deadlock.
 */
#include "plugin/engine/window_hooks.h"

#include <mutex>
#include <utility>

namespace engine {
namespace {

struct InstalledHooks {
    std::mutex mutex;
    WindowHooks hooks;
};

// Built on first use, so that a window layer may install its routines from a static constructor.
InstalledHooks& installed() {
    static InstalledHooks instance;
    return instance;
}

// Returns a copy, so an install during the run cannot replace the routine that is running.
std::function<void()> take(std::function<void()> WindowHooks::*member) {
    InstalledHooks& state = installed();
    std::lock_guard lock(state.mutex);
    return state.hooks.*member;
}

void run(std::function<void()> WindowHooks::*member) {
    if (const std::function<void()> routine = take(member)) {
        routine();
    }
}

}  // namespace

void install_window_hooks(WindowHooks hooks) {
    InstalledHooks& state = installed();
    std::lock_guard lock(state.mutex);
    state.hooks = std::move(hooks);
}

void open_settings_window() {
    run(&WindowHooks::open_settings_window);
}

void close_windows() {
    run(&WindowHooks::close_windows);
}

void fetch_remote_notice() {
    run(&WindowHooks::fetch_remote_notice);
}

void host_bound() {
    run(&WindowHooks::host_bound);
}

}  // namespace engine
