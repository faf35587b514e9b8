#include "plugin/settings/plugin_windows.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "abi/window_driver.h"
#include "platform/environment.h"
#include "platform/threads.h"
#include "plugin/frame/host_api.h"
#include "plugin/settings/settings_window.h"
#include "plugin/settings/window_state.h"
#include "ui/driver.h"
#include "ui/platform_ui.h"
#include "ui/window_thread.h"

namespace settings {
namespace {

// How long the unload waits for the window thread, and `idle` for workers and queued calls.
constexpr std::chrono::milliseconds kStopLimit{5000};
constexpr std::chrono::milliseconds kIdleLimit{10000};

// One run of the window thread. Destroyed only after its thread was joined; the registry and the
// driver are made and destroyed on the window thread.
struct Layer {
    ui::PlatformUi platform;
    std::unique_ptr<ui::WindowThread> thread;
    std::unique_ptr<ui::WindowRegistry> registry;
    std::unique_ptr<ui::WindowDriver> driver;
    // The OS threads that appeared while the window thread started (the window thread among
    // them): the unload waits until they have really ended, so that no thread still runs the
    // plug-in's code when the library goes.
    std::vector<std::uint32_t> thread_ids;
};

struct State {
    std::mutex mutex;
    std::shared_ptr<Layer> layer;
    MorvexWindowDriverFunction bridge = nullptr;
    MorvexUiSink sink = nullptr;
    bool looked_up = false;  // the host's library was asked for the bridge
    // Layers whose thread ended by itself (live windows, the last one closed): destroyed by the
    // next start or the unload, never on their own thread.
    std::vector<std::shared_ptr<Layer>> retired;
    // Layers whose thread did not end within the limit: kept, as their thread may still use them.
    std::vector<std::shared_ptr<Layer>> stuck;

    // Layers still here when the process ends without an unload (on Windows the system has then
    // ended the window thread without a word) are let go without waiting for their threads,
    // which would never answer. After an unload there are none but stuck ones.
    ~State() {
        std::vector<std::shared_ptr<Layer>> left = std::move(stuck);
        left.insert(left.end(), retired.begin(), retired.end());
        if (layer) {
            left.push_back(std::move(layer));
        }
        if (!left.empty()) {
            static_cast<void>(
                std::make_unique<std::vector<std::shared_ptr<Layer>>>(std::move(left)).release());
        }
    }
};

State& state() {
    static State instance;
    return instance;
}

// Work that reaches the windows from outside the window thread (begin_background_work).
struct BackgroundWork {
    std::mutex mutex;
    std::condition_variable changed;
    int running = 0;
};

BackgroundWork& background_work() {
    static BackgroundWork instance;
    return instance;
}

// A scripted run (the stand-in host's tests) can ask for strict control names: every control
// name that the windows' code gets wrong is then an error line of the script.
bool strict_names_asked() {
    const std::optional<std::string> value = platform::get_env("CARDBOT_STRICT_CONTROL_NAMES");
    return value && !value->empty() && *value != "0";
}

// Waits until no background token is alive; false on time-out.
bool wait_for_background_work(std::chrono::milliseconds limit) {
    BackgroundWork& work = background_work();
    std::unique_lock lock(work.mutex);
    return work.changed.wait_for(lock, limit, [&work] { return work.running == 0; });
}

// On the window thread, once its last window has closed: ends the loop (the thread keeps the
// plug-in's library loaded while it runs, so a live window thread ends when it has nothing to
// show, and the host can unload the plug-in).
void end_when_no_window(Layer& layer) {
    if (layer.registry && layer.registry->windows().empty()) {
        layer.thread->stop(std::chrono::milliseconds(0));  // on its own thread: does not wait
    }
}

// On the window thread: the registry, and the driver when the host offers one.
void make_registry(Layer& layer, MorvexUiSink sink) {
    layer.registry = std::make_unique<ui::WindowRegistry>(*layer.platform.services,
                                                          layer.platform.backend.get());
    ui::WindowThread* thread = layer.thread.get();
    layer.registry->set_modal_loop(
        [thread](ui::Form& form) { thread->pump_until([&form] { return !form.is_open(); }); });
    if (sink == nullptr) {
        // Live windows: the thread ends with its last window. A script keeps it (and the driver
        // with its queued answers) until the unload.
        Layer* raw = &layer;
        layer.registry->set_window_listener([raw](const std::string&, bool opened) {
            if (!opened) {
                raw->thread->post([raw] { end_when_no_window(*raw); });
            }
        });
        return;
    }
    ui::DriverHooks hooks;
    // Background work first: what it posts is then queued, and the window thread's idle runs it.
    hooks.idle = [thread] {
        return wait_for_background_work(kIdleLimit) && thread->idle(kIdleLimit);
    };
    hooks.screenshot = layer.platform.screenshot;
    hooks.strict_names = strict_names_asked();
    layer.driver = std::make_unique<ui::WindowDriver>(
        *layer.registry, [sink](const std::string& line) { sink(line.c_str()); }, std::move(hooks));
}

// Starts a layer (s.mutex held): its thread, then the registry on it.
std::shared_ptr<Layer> start_layer(State& s) {
    auto layer = std::make_shared<Layer>();
    layer->platform = ui::make_platform_ui(s.sink != nullptr);
    layer->thread = std::make_unique<ui::WindowThread>(std::move(layer->platform.pump));
    Layer* raw = layer.get();
    layer->thread->set_shutdown([raw] {
        if (raw->registry) {
            raw->registry->close_all();
        }
        raw->driver.reset();
        raw->registry.reset();
    });
    const std::vector<std::uint32_t> before = platform::process_thread_ids();
    if (!layer->thread->start()) {
        return nullptr;
    }
    for (std::uint32_t id : platform::process_thread_ids()) {
        if (std::find(before.begin(), before.end(), id) == before.end()) {
            layer->thread_ids.push_back(id);
        }
    }
    const MorvexUiSink sink = s.sink;
    if (!layer->thread->call([raw, sink] { make_registry(*raw, sink); })) {
        layer->thread->stop(kStopLimit);
        return nullptr;
    }
    s.layer = layer;
    return layer;
}

// Destroys retired layers (joining their ended threads), except one whose thread is the caller.
void destroy_retired(std::vector<std::shared_ptr<Layer>>& layers) {
    for (std::shared_ptr<Layer>& layer : layers) {
        if (layer && !layer->thread->on_window_thread()) {
            layer->thread->stop(kStopLimit);
            platform::wait_for_threads_to_end(layer->thread_ids, kStopLimit);
            layer.reset();
        }
    }
    std::erase(layers, nullptr);
}

// The running layer, started when `start` and none runs; null when none (or it cannot start).
std::shared_ptr<Layer> current_layer(bool start) {
    State& s = state();
    std::vector<std::shared_ptr<Layer>> retired;
    std::shared_ptr<Layer> result;
    {
        std::lock_guard lock(s.mutex);
        if (s.layer && !s.layer->thread->running()) {
            s.retired.push_back(std::move(s.layer));  // it ended with its last window
            s.layer.reset();
        }
        if (s.layer || !start) {
            return s.layer;
        }
        retired.swap(s.retired);
        result = start_layer(s);
    }
    destroy_retired(retired);
    if (!retired.empty()) {
        std::lock_guard lock(s.mutex);
        s.retired.insert(s.retired.end(), retired.begin(), retired.end());
    }
    return result;
}

}  // namespace

void open_settings_window_async() {
    bool looked_up;
    {
        State& s = state();
        std::lock_guard lock(s.mutex);
        looked_up = s.looked_up;
    }
    if (!looked_up) {
        attach_window_driver();  // a menu click before the host bound the plug-in
    }
    // A thread that is just ending with its last window refuses the post, or takes it and runs
    // it without a registry: the open then goes to a new thread.
    for (int attempt = 0; attempt < 2; ++attempt) {
        const std::shared_ptr<Layer> layer = current_layer(true);
        if (!layer) {
            return;
        }
        Layer* raw = layer.get();
        if (layer->thread->post([raw] {
                if (raw->registry) {
                    open_settings_window(*raw->registry);
                } else {
                    open_settings_window_async();
                }
            })) {
            return;
        }
    }
}

bool call_on_window_thread(const std::function<void(ui::WindowRegistry&)>& fn) {
    const std::shared_ptr<Layer> layer = current_layer(false);
    if (!layer) {
        return false;
    }
    Layer* raw = layer.get();
    bool ran = false;
    layer->thread->call([raw, &fn, &ran] {
        if (raw->registry) {
            fn(*raw->registry);
            ran = true;
        }
    });
    return ran;
}

bool post_to_window_thread(std::function<void(ui::WindowRegistry&)> fn) {
    const std::shared_ptr<Layer> layer = current_layer(false);
    if (!layer) {
        return false;
    }
    Layer* raw = layer.get();
    return layer->thread->post([raw, routine = std::move(fn)] {
        if (raw->registry) {
            routine(*raw->registry);
        }
    });
}

std::shared_ptr<void> begin_window_work() {
    struct Work {
        std::shared_ptr<Layer> layer;  // outlives the token, which points at its thread
        ui::WindowThread::WorkToken token;
    };
    std::shared_ptr<Layer> layer = current_layer(false);
    if (!layer || !layer->thread->on_window_thread()) {
        return nullptr;
    }
    ui::WindowThread::WorkToken token = layer->thread->begin_work();
    return std::make_shared<Work>(Work{std::move(layer), std::move(token)});
}

std::shared_ptr<void> begin_background_work() {
    struct Token {
        Token() {
            BackgroundWork& work = background_work();
            std::lock_guard lock(work.mutex);
            ++work.running;
        }
        ~Token() {
            BackgroundWork& work = background_work();
            {
                std::lock_guard lock(work.mutex);
                --work.running;
            }
            work.changed.notify_all();
        }
        Token(const Token&) = delete;
        Token& operator=(const Token&) = delete;
    };
    return std::make_shared<Token>();
}

void attach_window_driver() {
    auto bridge = reinterpret_cast<MorvexWindowDriverFunction>(
        cardbot::find_optional_host_function(plugin_abi::kWindowDriverFunction));
    const MorvexUiSink sink = bridge != nullptr ? bridge(&feed_window_driver_line) : nullptr;
    std::shared_ptr<Layer> layer;
    {
        State& s = state();
        std::lock_guard lock(s.mutex);
        s.bridge = sink != nullptr ? bridge : nullptr;
        s.sink = sink;
        s.looked_up = true;
        layer = s.layer;
    }
    if (layer && sink != nullptr) {
        // Windows opened before the host bound the plug-in: the driver joins them.
        Layer* raw = layer.get();
        layer->thread->call([raw, sink] {
            if (raw->registry && !raw->driver) {
                ui::DriverHooks hooks;
                hooks.strict_names = strict_names_asked();
                raw->driver = std::make_unique<ui::WindowDriver>(
                    *raw->registry, [sink](const std::string& line) { sink(line.c_str()); },
                    std::move(hooks));
            }
        });
    }
}

void close_plugin_windows() {
    std::shared_ptr<Layer> layer;
    MorvexWindowDriverFunction bridge;
    {
        State& s = state();
        std::lock_guard lock(s.mutex);
        layer = std::move(s.layer);
        s.layer.reset();
        bridge = s.bridge;
    }
    // Ended: no thread of the windows runs any more (nor is this one of them).
    bool ended = true;
    if (layer) {
        ended = !layer->thread->on_window_thread();
        if (layer->thread->stop(kStopLimit)) {
            platform::wait_for_threads_to_end(layer->thread_ids, kStopLimit);
        } else {
            ended = false;
            State& s = state();
            std::lock_guard lock(s.mutex);
            s.stuck.push_back(layer);
        }
    }
    std::vector<std::shared_ptr<Layer>> retired;
    {
        State& s = state();
        std::lock_guard lock(s.mutex);
        retired.swap(s.retired);
    }
    destroy_retired(retired);
    // The windows are gone with their thread: what they kept goes too, so that a new start
    // begins afresh. A thread that did not end may still use it.
    if (ended && retired.empty()) {
        window_state().reset();
    }
    if (bridge != nullptr) {
        bridge(nullptr);  // the host calls the feed no more
        State& s = state();
        std::lock_guard lock(s.mutex);
        s.bridge = nullptr;
        s.sink = nullptr;
        s.looked_up = false;
    }
}

int feed_window_driver_line(const char* utf8_line) {
    if (utf8_line == nullptr) {
        if (const std::shared_ptr<Layer> layer = current_layer(false)) {
            Layer* raw = layer.get();
            layer->thread->call([raw] {
                if (raw->driver) {
                    raw->driver->finish();
                }
            });
            // What the script started settles before the host goes on (to unload the plug-in).
            layer->thread->idle(kIdleLimit);
        }
        return 1;
    }
    const std::shared_ptr<Layer> layer = current_layer(true);
    if (!layer) {
        return 0;
    }
    Layer* raw = layer.get();
    auto handled = std::make_shared<int>(1);
    // step: a line that opens a modal loop returns once the loop waits for the next line.
    layer->thread->step([raw, handled, line = std::string(utf8_line)] {
        *handled = raw->driver && raw->driver->handle_line(line) ? 1 : 0;
    });
    return *handled;
}

}  // namespace settings
