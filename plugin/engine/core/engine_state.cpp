// The core's state and its reset.
#include "plugin/engine/core/engine_state.h"

namespace engine {

CoreState& core_state() {
    static CoreState state;
    return state;
}

void reset_core_state() {
    core_state().card_folder.publish("");
}

}  // namespace engine
