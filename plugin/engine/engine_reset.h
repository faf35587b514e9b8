// The whole engine back to its state at load (before start-up read any file), floor by floor
// from the top: the chat (its mass-message worker is stopped first), the start-up, the stores,
// the core. For test programs that run many shops in one process.
#pragma once

namespace engine {

// False when a running mass-message worker did not stop (its run is kept; the next reset tries
// again). Every other member is reset all the same.
bool reset_engine_state();

}  // namespace engine
