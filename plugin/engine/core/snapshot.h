// An in-memory table that loaders replace whole while other threads read it: readers take an
// immutable snapshot (a shared pointer that stays valid while they hold it); writers build the
// new table aside and publish it in one atomic step.
#pragma once
#include <atomic>
#include <memory>
#include <mutex>
#include <utility>

namespace engine {

template <typename T>
class Snapshot {
  public:
    Snapshot() : current_(std::make_shared<const T>()) {}

    std::shared_ptr<const T> get() const { return current_.load(std::memory_order_acquire); }
    void publish(T value) {
        current_.store(std::make_shared<const T>(std::move(value)), std::memory_order_release);
    }
    // Read-copy-update for appenders (one writer at a time; readers never wait).
    // LOCKS: the writer mutex while `change` runs; `change` must not touch this snapshot's writer
    // side (update, writer_mutex) again: the mutex is not re-entrant.
    template <typename F>
    void update(F&& change) {
        std::lock_guard<std::mutex> lock(writer_);
        T copy = *get();
        change(copy);
        publish(std::move(copy));
    }
    // Serialises a whole rebuild with appenders.
    // REQUIRES: held (never with update() on the same thread) by a rebuild that ends in publish(),
    // so that an append made meanwhile is not lost.
    std::mutex& writer_mutex() { return writer_; }

  private:
    std::atomic<std::shared_ptr<const T>> current_;
    std::mutex writer_;
};

}  // namespace engine
