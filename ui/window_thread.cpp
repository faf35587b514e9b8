/*
 * Runs closures on one worker thread that owns the windows, through a task queue and counters
 * guarded by a single mutex. post() only queues. call() and step() queue a task carrying a
 * CallState and block on `changed_` until run_queued() marks it done; step() also returns once a
 * nested pump_until() waits with nothing queued. loop() drains the queue and waits on the
 * MessagePump until quit_ is set and the queue is empty. Work tokens and the running-task count
 * let idle() tell when nothing is left, and stop() runs the shutdown routine, joins and releases
 * leftover waiters.
 */
#include "ui/window_thread.h"

#include <algorithm>
#include <utility>

namespace ui {

// Shared by the waiting caller and its queued task, so either side may outlive the other. done
// lets the caller return; ran tells whether fn was invoked.
struct CallState {
    bool done = false;
    bool ran = false;
};

void HeadlessPump::wait(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    // A wake() that came before this wait stays in the flag and makes the wait return at once; the
    // flag is cleared on every return.
    cv_.wait_for(lock, timeout, [this] { return woken_; });
    woken_ = false;
}

void HeadlessPump::wake() {
    {
        std::lock_guard lock(mutex_);
        woken_ = true;
    }
    cv_.notify_all();
}

WindowThread::WindowThread(std::unique_ptr<MessagePump> pump)
    : pump_(pump ? std::move(pump) : std::make_unique<HeadlessPump>()) {}

WindowThread::~WindowThread() {
    stop(std::chrono::seconds(5));
}

void WindowThread::set_shutdown(std::function<void()> routine) {
    std::lock_guard lock(mutex_);
    shutdown_ = std::move(routine);
}

bool WindowThread::start() {
    {
        std::lock_guard lock(mutex_);
        // When already started it reports accepting_, which stays false after a stop() whose join
        // timed out.
        if (worker_) {
            return accepting_;
        }
        // Opened before the worker exists, so tasks posted during startup are queued rather than
        // refused.
        accepting_ = true;
        quit_ = false;
    }
    worker_ = platform::Worker::start([this](const platform::StopToken&) { loop(); });
    if (!worker_) {
        std::lock_guard lock(mutex_);
        accepting_ = false;
        return false;
    }
    return true;
}

bool WindowThread::running() const {
    std::lock_guard lock(mutex_);
    return accepting_;
}

bool WindowThread::on_window_thread() const {
    std::lock_guard lock(mutex_);
    return worker_ && thread_id_ == std::this_thread::get_id();
}

bool WindowThread::post(std::function<void()> fn) {
    {
        std::lock_guard lock(mutex_);
        if (!accepting_) {
            return false;
        }
        queue_.push_back(Task{std::move(fn), nullptr});
    }
    pump_->wake();
    return true;
}

bool WindowThread::call(const std::function<void()>& fn) {
    return send(fn, false);
}

bool WindowThread::step(const std::function<void()>& fn) {
    return send(fn, true);
}

bool WindowThread::send(const std::function<void()>& fn, bool settle_on_modal) {
    // Runs inline here, because queuing and then waiting on the window thread would block the only
    // thread that can run the task.
    if (on_window_thread()) {
        fn();
        return true;
    }
    auto state = std::make_shared<CallState>();
    {
        std::lock_guard lock(mutex_);
        if (!accepting_) {
            return false;
        }
        queue_.push_back(Task{fn, state});
    }
    pump_->wake();
    std::unique_lock lock(mutex_);
    bool settled = false;
    changed_.wait(lock, [&] {
        // Recomputed on each wakeup. For step() it becomes true once a pump_until() on the window
        // thread waits with an empty queue, that is, while fn sits inside a modal loop.
        settled = settle_on_modal && modal_waits_ > 0 && queue_.empty();
        return state->done || settled;
    });
    // A task dropped by stop() has done but not ran, so its caller gets false. A settled step()
    // returns true before fn has finished.
    return state->done ? state->ran : settled;
}

WindowThread::WorkToken& WindowThread::WorkToken::operator=(WorkToken&& other) noexcept {
    if (this != &other) {
        // Ends this token's own work before taking over the other's; a self-move changes nothing.
        if (owner_ != nullptr) {
            owner_->end_work();
        }
        owner_ = std::exchange(other.owner_, nullptr);
    }
    return *this;
}

WindowThread::WorkToken::~WorkToken() {
    if (owner_ != nullptr) {
        owner_->end_work();
    }
}

WindowThread::WorkToken WindowThread::begin_work() {
    std::lock_guard lock(mutex_);
    ++work_;
    return WorkToken(this);
}

void WindowThread::end_work() {
    {
        std::lock_guard lock(mutex_);
        --work_;
    }
    // Both signals are needed: idle() waits on changed_ off the window thread, and in the pump on
    // it.
    changed_.notify_all();
    pump_->wake();
}

helpers::ThreadHandle WindowThread::start_worker(helpers::ThreadRoutine routine, int parameter) {
    auto token = std::make_shared<WorkToken>(begin_work());
    return helpers::start_thread(
        [routine = std::move(routine), token](const platform::StopToken& stop, int p) mutable {
            routine(stop, p);
            // Ends the work as soon as the routine returns, not when the lambda is destroyed.
            token.reset();
        },
        parameter);
}

bool WindowThread::quiet_locked() const {
    return queue_.empty() && running_tasks_ == 0 && work_ == 0;
}

bool WindowThread::run_queued(const std::function<bool()>* stop) {
    bool ran = false;
    for (;;) {
        Task task;
        {
            std::lock_guard lock(mutex_);
            if (queue_.empty()) {
                break;
            }
            // Each task is popped under the lock and run unlocked, so it may post or call without
            // deadlocking. running_tasks_ stops idle() from seeing quiet while a task runs.
            task = std::move(queue_.front());
            queue_.pop_front();
            ++running_tasks_;
        }
        try {
            task.fn();
        } catch (...) {
            // A task's failure must not end the window thread.
        }
        {
            std::lock_guard lock(mutex_);
            --running_tasks_;
            if (task.waiter) {
                task.waiter->done = true;
                // Set even when fn threw, since the catch above swallows the exception.
                task.waiter->ran = true;
            }
        }
        changed_.notify_all();
        ran = true;
        if (stop != nullptr && (*stop)()) {
            break;
        }
    }
    return ran;
}

bool WindowThread::idle(std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    // The window thread cannot wait on changed_, because the tasks it waits for need this thread.
    // It runs them itself and waits on the pump for at most 20 ms at a time.
    if (on_window_thread()) {
        for (;;) {
            run_queued();
            {
                std::lock_guard lock(mutex_);
                // This call itself counts as one running task when idle() runs inside one.
                if (queue_.empty() && work_ == 0) {
                    return true;
                }
            }
            const auto now = std::chrono::steady_clock::now();
            if (now >= deadline) {
                return false;
            }
            pump_->wait(
                std::min(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now),
                         std::chrono::milliseconds(20)));
        }
    }
    std::unique_lock lock(mutex_);
    return changed_.wait_until(lock, deadline, [this] { return quiet_locked(); });
}

bool WindowThread::pump_until(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        {
            std::lock_guard lock(mutex_);
            if (quit_) {
                return false;
            }
        }
        if (run_queued(&done)) {
            // Keeps running tasks while any arrive, and waits on the pump only once the queue was
            // found empty.
            continue;
        }
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline) {
            return false;
        }
        {
            std::lock_guard lock(mutex_);
            // Counted only around the wait, and announced, so a step() caller blocked in send()
            // rechecks whether it may return.
            ++modal_waits_;
        }
        changed_.notify_all();
        pump_->wait(std::min(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now),
                             std::chrono::milliseconds(50)));
        std::lock_guard lock(mutex_);
        --modal_waits_;
    }
    return true;
}

void WindowThread::loop() {
    {
        std::lock_guard lock(mutex_);
        thread_id_ = std::this_thread::get_id();
    }
    pump_->thread_started();
    for (;;) {
        run_queued();
        {
            std::lock_guard lock(mutex_);
            // Ends only with an empty queue, so tasks queued before stop() started refusing new
            // ones still run.
            if (quit_ && queue_.empty()) {
                break;
            }
        }
        pump_->wait(std::chrono::milliseconds(100));
    }
    pump_->thread_ending();
}

bool WindowThread::stop(std::chrono::milliseconds limit) {
    std::function<void()> shutdown;
    {
        std::lock_guard lock(mutex_);
        if (!worker_) {
            return true;
        }
        // The routine is run outside the lock through call(), which runs it inline when stop() is
        // itself on the window thread.
        shutdown = shutdown_;
    }
    if (shutdown) {
        call(shutdown);
    }
    {
        std::lock_guard lock(mutex_);
        accepting_ = false;
        quit_ = true;
    }
    pump_->wake();
    // The window thread cannot join itself, so there stop() returns false and the loop ends once
    // its queue is drained.
    const bool joined = on_window_thread() ? false : worker_->join(limit);
    // Calls still queued will not run: release their callers.
    std::deque<Task> dropped;
    {
        std::lock_guard lock(mutex_);
        // Only after a join are leftover waiters marked done without ran, so their calls return
        // false. Without a join worker_ stays set, and a later stop() tries again.
        if (joined) {
            dropped.swap(queue_);
            for (Task& task : dropped) {
                if (task.waiter) {
                    task.waiter->done = true;
                }
            }
            worker_.reset();
        }
    }
    changed_.notify_all();
    return joined;
}

}  // namespace ui
