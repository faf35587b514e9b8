#include "plugin/engine/core/engine_lock.h"

#include "common/ini_file.h"

namespace engine {

namespace {

// EngineLocks the thread holds.
thread_local int held_by_thread = 0;

}  // namespace

std::recursive_mutex& engine_mutex() {
    static std::recursive_mutex mutex;
    return mutex;
}

EngineLock::EngineLock() : lock_(engine_mutex()) {
    if (held_by_thread++ == 0) {
        ini::begin_check();
    }
}

EngineLock::~EngineLock() {
    --held_by_thread;
}

}  // namespace engine
