// Calls a function of another library that takes 32-bit values (texts as pointers, ints) by the
// stdcall convention. On i686 the stack pointer is compared before and after the call: a callee
// that removed a different number of bytes than it was passed is reported as unbalanced (and the
// stack is restored). Elsewhere the call is a plain C call and always balanced.
#pragma once
#include <cstdint>
#include <initializer_list>

namespace platform {

struct HostCallResult {
    std::uintptr_t value = 0;  // the callee's result register (a 32-bit int or a pointer)
    bool stack_balanced = true;
};

// At most 8 arguments.
HostCallResult call_stdcall(void* function, std::initializer_list<std::uintptr_t> args);

}  // namespace platform
