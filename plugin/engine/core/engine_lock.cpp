#include "plugin/engine/core/engine_lock.h"

namespace engine {

std::recursive_mutex& engine_mutex() {
    static std::recursive_mutex mutex;
    return mutex;
}

}  // namespace engine
