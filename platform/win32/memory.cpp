#include "platform/memory.h"

namespace platform {

// The Windows heap gives large blocks back to the system when they are freed.
void release_free_memory() {}

}  // namespace platform
