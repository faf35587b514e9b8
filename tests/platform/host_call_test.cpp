/*
 * Tests call_stdcall, which calls a raw function address with up to eight pointer-sized arguments.
 * It returns the result together with stack_balanced, which tells whether the callee left the
 * stack where the call found it. The callees encode each argument's position in their result, so a
 * misplaced argument shows. On 32-bit x86, further callees with a mismatched convention or
 * parameter count show that an unbalanced call is reported and that the caller's stack is
 * restored.
 */
#include "platform/host_call.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

using U = std::uintptr_t;

#if defined(__i386__)
// Only 32-bit x86 has a separate stdcall convention; on other targets the macro expands to
// nothing.
#define STDCALL __attribute__((stdcall))
#else
#define STDCALL
#endif

extern "C" {
// Results tell the arguments apart, so that an argument in the wrong place shows.
STDCALL U none() {
    return 99;
}
STDCALL U two(U a, U b) {
    return a * 10 + b;
}
STDCALL U eight(U a, U b, U c, U d, U e, U f, U g, U h) {
    // Each argument becomes one decimal digit in argument order, so {1..8} gives 12345678.
    return ((((((a * 10 + b) * 10 + c) * 10 + d) * 10 + e) * 10 + f) * 10 + g) * 10 + h;
}
STDCALL U text_length(U text) {
    U n = 0;
    for (const char* p = reinterpret_cast<const char*>(text); *p != '\0'; ++p) {
        ++n;
    }
    return n;
}
}

// Turns a function pointer into the void* that call_stdcall takes.
void* address(auto function) {
    return reinterpret_cast<void*>(function);
}

TEST(HostCall, MatchingStdcallFunctionsAreBalanced) {
    const struct {
        void* function;
        std::initializer_list<U> args;
        U expected;
    } cases[] = {
        {address(none), {}, 99},
        {address(two), {4, 2}, 42},
        {address(eight), {1, 2, 3, 4, 5, 6, 7, 8}, 12345678},
    };
    for (const auto& c : cases) {
        const auto result = platform::call_stdcall(c.function, c.args);
        EXPECT_EQ(result.value, c.expected);
        EXPECT_TRUE(result.stack_balanced);
    }
    const char* text = "GBK \xD6\xD0";
    // The pointer travels as a uintptr_t. The count is 6: four ASCII bytes ("GBK ") plus two GBK
    // bytes.
    const auto result = platform::call_stdcall(address(text_length), {reinterpret_cast<U>(text)});
    EXPECT_EQ(result.value, 6u);
    EXPECT_TRUE(result.stack_balanced);
}

TEST(HostCall, RefusesMoreThanEightArguments) {
    const auto result = platform::call_stdcall(address(two), {1, 2, 3, 4, 5, 6, 7, 8, 9});
    // With more than eight arguments no call is made: the value is 0 and the call is reported as
    // unbalanced. A null address is likewise reported as unbalanced.
    EXPECT_EQ(result.value, 0u);
    EXPECT_FALSE(result.stack_balanced);
    EXPECT_FALSE(platform::call_stdcall(nullptr, {}).stack_balanced);
}

#if defined(__i386__)
extern "C" {
__attribute__((cdecl)) U two_cdecl(U a, U b) {
    return a * 10 + b;
}
STDCALL U three(U a, U b, U c) {
    // c & 0 is zero, so {4, 2} gives 4*100 + 2*10 = 420 whatever the third slot holds.
    return a * 100 + b * 10 + (c & 0);
}
}

TEST(HostCall, MismatchedConventionIsReportedAndTheCallerGoesOn) {
    // A cdecl callee leaves its arguments on the stack.
    const auto cdecl_call = platform::call_stdcall(address(two_cdecl), {4, 2});
    EXPECT_EQ(cdecl_call.value, 42u);
    EXPECT_FALSE(cdecl_call.stack_balanced);

    // A stdcall callee with three parameters removes one argument too many.
    const auto short_call = platform::call_stdcall(address(three), {4, 2});
    EXPECT_EQ(short_call.value, 420u);
    EXPECT_FALSE(short_call.stack_balanced);

    // The stack was put back: locals of this frame and further calls are intact.
    volatile U guard = 0x5A5A5A5A;
    // One hundred rounds would let any stack left unrestored build up and show in guard, or crash.
    for (int i = 0; i < 100; ++i) {
        EXPECT_FALSE(platform::call_stdcall(address(two_cdecl), {1, 2}).stack_balanced);
        EXPECT_FALSE(platform::call_stdcall(address(three), {1, 2}).stack_balanced);
    }
    EXPECT_EQ(guard, 0x5A5A5A5Au);
    // After all the mismatched calls, a matching call still comes back balanced.
    EXPECT_TRUE(platform::call_stdcall(address(two), {1, 2}).stack_balanced);
}
#endif

}  // namespace
