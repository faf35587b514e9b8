#include "plugin/engine/core/engine_lock.h"

#include "common/ini_file.h"

namespace engine {

namespace {

// EngineLocks held now, all of them by the thread that owns engine_mutex(): read and written only
// with the mutex held, so that it is that thread's nesting depth. (Not a thread_local: the
// plug-in is a library the host loads, where a thread-local lives in a dynamic TLS block that
// the sanitizers' leak check can misread at exit, scanning a range that is not there.)
int held_depth = 0;

}  // namespace

std::recursive_mutex& engine_mutex() {
    static std::recursive_mutex mutex;
    return mutex;
}

EngineLock::EngineLock() : lock_(engine_mutex()) {
    if (held_depth++ == 0) {
        ini::begin_check();
    }
}

EngineLock::~EngineLock() {
    --held_depth;  // before lock_ lets the mutex go
}

}  // namespace engine
