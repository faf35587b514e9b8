// The engine lock: one process-wide recursive lock that serialises every handler that changes
// money, stock, use counters or records (chat messages, transfers, friend requests, the
// administrator menu, purchases). Handlers take it at entry; the routines they call may take it
// again. Nothing that waits (the friend request's pause, the mass-message worker's interval)
// holds it while waiting.
#pragma once
#include <mutex>

namespace engine {

std::recursive_mutex& engine_mutex();

class EngineLock {
  public:
    EngineLock() : lock_(engine_mutex()) {}

  private:
    std::unique_lock<std::recursive_mutex> lock_;
};

}  // namespace engine
