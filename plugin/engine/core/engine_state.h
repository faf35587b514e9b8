// The engine's state is kept floor by floor: each floor of the engine owns the state of its own
// modules and its reset, and no floor reads another's.
//   core     this header: the card folder of the data paths (data_paths.cpp)
//   stores   stores/stores_state.h: the tables loaded from the data folder
//   start-up startup.h: the ready flag, the step hook and the remote notice's fetch
//   chat     chat/chat_state.h: the chat memory between host events, the mass-message run
// engine_reset.h puts all of them back to their value at load. Process-wide infrastructure that
// is no state stays with its module: the engine lock (engine_lock.cpp) and the installed host
// port (host_port.cpp).
#pragma once
#include <string>

#include "plugin/engine/core/snapshot.h"

namespace engine {

struct CoreState {
    // data_paths.cpp: the folder set by set_card_folder; empty while the local key folder is in
    // use.
    Snapshot<std::string> card_folder;
};

// The one core state of the process.
CoreState& core_state();

// Every member back to its value at load.
void reset_core_state();

}  // namespace engine
