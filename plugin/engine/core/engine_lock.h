// The engine lock: one process-wide recursive lock that serialises every handler that changes
// money, stock, use counters or records (chat messages, transfers, friend requests, the
// administrator menu, purchases). Handlers take it at entry; the routines they call may take it
// again. Nothing that waits (the friend request's pause, the mass-message worker's interval)
// holds it while waiting.
// A thread's first EngineLock (not a nested one) begins a check of the INI cache
// (ini::begin_check): each handler sees the files of the data folder as the disk holds them when
// it starts, also those another program changed since.
// Lock order (outermost first): EngineLock; CardFolderLock; user.ini's IniLock; a product file's
// or 代理.ini's IniLock; the leaf mutexes (the INI cache, the echo memory, the administrator
// chat). The product table's writer mutex and the transfer index's mutex come after the
// EngineLock and before the IniLocks taken under them. A thread holding any IniLock or the
// CardFolderLock must not take the EngineLock.
#pragma once
#include <mutex>

namespace engine {

// REQUIRES (for direct use): the order above, as EngineLock keeps it.
std::recursive_mutex& engine_mutex();

// LOCKS: engine_mutex() for the object's lifetime (re-entrant on one thread).
class EngineLock {
  public:
    EngineLock();
    ~EngineLock();
    EngineLock(const EngineLock&) = delete;
    EngineLock& operator=(const EngineLock&) = delete;

  private:
    std::unique_lock<std::recursive_mutex> lock_;
};

}  // namespace engine
