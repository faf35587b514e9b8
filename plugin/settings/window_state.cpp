/*
 * Gives the one WindowState, made on first call and kept for the process.
 */
#include "plugin/settings/window_state.h"

namespace settings {

WindowState& window_state() {
    static WindowState state;
    return state;
}

}  // namespace settings
