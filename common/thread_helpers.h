// Worker threads with a cooperative stop. start_thread runs routine(token, parameter) on a new
// thread; the routine checks token.stop_requested() between units of work and sleeps with
// token.wait_for(), which wakes at once on a stop. stop_thread requests the stop and returns
// without waiting; nothing is ever killed halfway through its work. An exception that escapes
// a routine ends that worker only.
// Every live worker is kept in a process-wide registry so that the plug-in's unload can stop
// them all (stop_all_threads) and wait for them (join_all_threads); finished workers leave the
// registry, and their OS handles are released, at the next call of any of these routines.
#pragma once
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

#include "platform/threads.h"

namespace helpers {

using ThreadHandle = std::shared_ptr<platform::Worker>;
using ThreadRoutine = std::function<void(const platform::StopToken&, int)>;

// The worker's handle (null when no thread could be started); its OS thread id goes to
// *thread_id when given (0 on failure).
// LOCKS: the registry's mutex (a leaf; the new worker runs outside it).
ThreadHandle start_thread(ThreadRoutine routine, int parameter, std::uint32_t* thread_id = nullptr);
// Requests the stop; a null handle or a finished worker: nothing.
void stop_thread(const ThreadHandle& handle);
// Requests the stop of every live worker.
void stop_all_threads();
// Waits until every worker started so far has returned; false on time-out.
// EXCLUDES every lock a worker's routine takes (the engine lock, a mass-message lock, any
// IniLock): the worker would wait for the caller and the join would run out of time. The
// registry's mutex is not held while waiting.
bool join_all_threads(std::chrono::milliseconds timeout);
// Workers in the registry that have not finished yet.
std::size_t live_thread_count();

}  // namespace helpers
