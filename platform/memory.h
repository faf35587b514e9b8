// The process heap.
// release_free_memory: hands the heap's free pages back to the system, so that memory freed after
// a large parse stops counting as resident (glibc keeps it otherwise). A cheap no-op where the
// allocator returns large blocks by itself (Windows) or offers no such call.
#pragma once

namespace platform {

void release_free_memory();

}  // namespace platform
