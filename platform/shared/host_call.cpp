// Calls into another library by the stdcall convention. On i686 the arguments are pushed by hand
// and the stack pointer is checked after the call: a stdcall callee removes exactly the bytes it
// was given, so any other stack pointer means the callee was declared differently (cdecl, or
// another number of parameters). The stack pointer is then put back, so the caller goes on
// safely. Elsewhere a plain call through a function pointer of the right arity.
#include "platform/host_call.h"

#include <array>
#include <cstddef>

namespace platform {

#if defined(__i386__)

HostCallResult call_stdcall(void* function, std::initializer_list<std::uintptr_t> args) {
    HostCallResult result;
    if (function == nullptr || args.size() > 8) {
        result.stack_balanced = false;
        return result;
    }
    std::array<std::uint32_t, 8> values{};
    std::size_t count = 0;
    for (const std::uintptr_t value : args) {
        values[count++] = static_cast<std::uint32_t>(value);
    }
    // A scratch area lies between the caller's frame and the pushed arguments: a callee that
    // believes it has more parameters than it was given reads (and may write) its extra
    // "parameters" there instead of in the caller's frame.
    constexpr std::uint32_t kScratch = 64;
    std::uint32_t eax = reinterpret_cast<std::uint32_t>(function);
    std::uint32_t esp_after_call = 0;
    std::uint32_t esp_saved = 0;
    std::uint32_t remaining = static_cast<std::uint32_t>(count);
    asm volatile(
        "movl %%esp, %[saved]\n\t"
        "subl %[scratch], %%esp\n\t"
        "testl %%ecx, %%ecx\n\t"
        "jz 2f\n"
        "1:\n\t"
        "pushl -4(%[argv],%%ecx,4)\n\t"
        "decl %%ecx\n\t"
        "jnz 1b\n"
        "2:\n\t"
        "call *%%eax\n\t"
        "movl %%esp, %%edx\n\t"
        "movl %[saved], %%esp\n\t"
        : "+a"(eax), "=&d"(esp_after_call), "+c"(remaining), [saved] "=&D"(esp_saved)
        : [argv] "S"(values.data()), [scratch] "i"(kScratch)
        : "memory", "cc");
    result.value = eax;
    result.stack_balanced = (esp_after_call == esp_saved - kScratch);
    return result;
}

#else

HostCallResult call_stdcall(void* function, std::initializer_list<std::uintptr_t> args) {
    using U = std::uintptr_t;
    HostCallResult result;
    if (function == nullptr || args.size() > 8) {
        result.stack_balanced = false;
        return result;
    }
    std::array<U, 8> a{};
    std::size_t count = 0;
    for (const U value : args) {
        a[count++] = value;
    }
    switch (count) {
        case 0:
            result.value = reinterpret_cast<U (*)()>(function)();
            break;
        case 1:
            result.value = reinterpret_cast<U (*)(U)>(function)(a[0]);
            break;
        case 2:
            result.value = reinterpret_cast<U (*)(U, U)>(function)(a[0], a[1]);
            break;
        case 3:
            result.value = reinterpret_cast<U (*)(U, U, U)>(function)(a[0], a[1], a[2]);
            break;
        case 4:
            result.value = reinterpret_cast<U (*)(U, U, U, U)>(function)(a[0], a[1], a[2], a[3]);
            break;
        case 5:
            result.value =
                reinterpret_cast<U (*)(U, U, U, U, U)>(function)(a[0], a[1], a[2], a[3], a[4]);
            break;
        case 6:
            result.value = reinterpret_cast<U (*)(U, U, U, U, U, U)>(function)(a[0], a[1], a[2],
                                                                               a[3], a[4], a[5]);
            break;
        case 7:
            result.value = reinterpret_cast<U (*)(U, U, U, U, U, U, U)>(function)(
                a[0], a[1], a[2], a[3], a[4], a[5], a[6]);
            break;
        default:
            result.value = reinterpret_cast<U (*)(U, U, U, U, U, U, U, U)>(function)(
                a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7]);
            break;
    }
    return result;
}

#endif

}  // namespace platform
