// The reset of every floor's state.
#include "plugin/engine/engine_reset.h"

#include "plugin/engine/chat/chat_state.h"
#include "plugin/engine/core/engine_state.h"
#include "plugin/engine/startup.h"
#include "plugin/engine/stores/stores_state.h"

namespace engine {

bool reset_engine_state() {
    // The chat first: the mass-message worker reads the stores' tables.
    const bool stopped = reset_chat_state();
    reset_startup_state();
    reset_stores_state();
    reset_core_state();
    return stopped;
}

}  // namespace engine
