// The window thread: the thread on which a program's windows live, with its message loop.
// Everything of the form model (form.h) runs on it.
//
//   start()        starts the thread (on a platform::Worker) and its loop; false when no thread
//   post(fn)       queues fn for the window thread and returns at once; false when not running
//   call(fn)       runs fn on the window thread and waits for it (inline when called on the
//                  window thread); false when fn did not run because the thread is not running
//                  or stopped before it came to fn
//   begin_work()   a token that idle() waits for (a worker whose results reach the windows holds
//                  one while it runs); start_worker() starts a helpers:: worker holding one
//   idle(limit)    waits until no call is queued or running and no work token is alive; on the
//                  window thread it runs the queued calls itself while it waits. False on time-out
//   step(fn)       for a script feeder: like call(), but also returns (true) when fn has opened a
//                  modal loop that now waits with nothing queued, so the next line can reach
//                  the modal window; the rest of fn runs after that window closes
//   pump_until(p)  window thread only: runs queued calls and the pump until p() is true (a modal
//                  loop); false on time-out or when the thread is stopping
//   stop(limit)    runs the shutdown routine on the thread (closing the windows), runs what is
//                  queued, ends the loop and joins; later posts and calls are refused
//
// The loop waits through a MessagePump. The headless pump waits on a condition variable; a
// backend that owns real windows supplies one that dispatches OS messages while it waits and
// wakes on wake() (e.g. by posting a thread message).
#pragma once
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

#include "common/thread_helpers.h"
#include "platform/threads.h"

namespace ui {

class MessagePump {
  public:
    virtual ~MessagePump() = default;
    // On the window thread, before the loop and after it.
    virtual void thread_started() {}
    virtual void thread_ending() {}
    // On the window thread: dispatches OS messages and returns after `timeout`, after a wake(),
    // or after it handled at least one message.
    virtual void wait(std::chrono::milliseconds timeout) = 0;
    // Any thread: makes a running or the next wait() return soon.
    virtual void wake() = 0;
};

// The pump of a thread without OS windows.
class HeadlessPump : public MessagePump {
  public:
    void wait(std::chrono::milliseconds timeout) override;
    void wake() override;

  private:
    std::mutex mutex_;
    std::condition_variable cv_;
    bool woken_ = false;
};

class WindowThread {
  public:
    // `pump` null: a HeadlessPump.
    explicit WindowThread(std::unique_ptr<MessagePump> pump = nullptr);
    ~WindowThread();  // stop() with a 5 s limit
    WindowThread(const WindowThread&) = delete;
    WindowThread& operator=(const WindowThread&) = delete;

    // Runs on the window thread when stop() begins (close the windows there).
    void set_shutdown(std::function<void()> routine);

    bool start();
    bool running() const;
    bool on_window_thread() const;

    bool post(std::function<void()> fn);
    bool call(const std::function<void()>& fn);
    bool step(const std::function<void()>& fn);

    class WorkToken {
      public:
        WorkToken() = default;
        WorkToken(WorkToken&& other) noexcept : owner_(std::exchange(other.owner_, nullptr)) {}
        WorkToken& operator=(WorkToken&& other) noexcept;
        ~WorkToken();

      private:
        friend class WindowThread;
        explicit WorkToken(WindowThread* owner) : owner_(owner) {}
        WindowThread* owner_ = nullptr;
    };
    WorkToken begin_work();
    // helpers::start_thread, with a work token alive while the routine runs.
    helpers::ThreadHandle start_worker(helpers::ThreadRoutine routine, int parameter);

    bool idle(std::chrono::milliseconds limit);
    bool pump_until(const std::function<bool()>& done,
                    std::chrono::milliseconds limit = std::chrono::hours(24));
    // Called on the window thread itself it cannot join: it ends the loop and returns false.
    bool stop(std::chrono::milliseconds limit);

  private:
    struct Task {
        std::function<void()> fn;
        std::shared_ptr<struct CallState> waiter;  // call(): told when fn ran or was dropped
    };
    void loop();
    // Runs what is queued now, stopping early once `stop` (when given) is true after a task, so
    // that a modal loop whose window a task closed leaves the next tasks to the loop below it.
    // True when it ran something.
    bool run_queued(const std::function<bool()>* stop = nullptr);
    bool quiet_locked() const;
    bool send(const std::function<void()>& fn, bool settle_on_modal);
    void end_work();

    std::unique_ptr<MessagePump> pump_;
    std::function<void()> shutdown_;
    std::shared_ptr<platform::Worker> worker_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Task> queue_;
    int running_tasks_ = 0;
    int work_ = 0;
    int modal_waits_ = 0;  // pump_until() waiting with nothing queued
    bool accepting_ = false;
    bool quit_ = false;
    std::thread::id thread_id_;
};

}  // namespace ui
