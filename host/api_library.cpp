// The stand-in API library MQ_wechat_api: every host function of abi/host_functions.h, stdcall on
// Windows, forwarded to the host executable's table (host/host_table.h); and the window-driver
// bridge morvex_window_driver (abi/window_driver.h), which a real host's library lacks.
#include <cstdint>
#include <initializer_list>

#include "abi/host_functions.h"
#include "abi/window_driver.h"
#include "host/host_table.h"
#include "platform/modules.h"

#if defined(_WIN32)
#define MQ_CALL __stdcall
#define MQ_EXPORT
#else
#define MQ_CALL
#define MQ_EXPORT __attribute__((visibility("default")))
#endif

namespace {

const MorvexHostTable* host_table() {
    static const MorvexHostTable* const table = [] {
        const auto* found = static_cast<const MorvexHostTable*>(
            platform::executable_symbol(morvex::kHostTableSymbol));
        return found != nullptr && found->size == sizeof(MorvexHostTable) && found->call != nullptr
                   ? found
                   : nullptr;
    }();
    return table;
}

std::uintptr_t forward(const char* name, std::initializer_list<std::uintptr_t> args) {
    const MorvexHostTable* table = host_table();
    if (table == nullptr) {
        return 0;
    }
    return table->call(name, args.begin(), static_cast<int>(args.size()));
}

using Arg = std::uintptr_t;

}  // namespace

#define MQ_FUNCTION_0(name)                   \
    extern "C" MQ_EXPORT Arg MQ_CALL name() { \
        return forward(#name, {});            \
    }
#define MQ_FUNCTION_1(name)                        \
    extern "C" MQ_EXPORT Arg MQ_CALL name(Arg a) { \
        return forward(#name, {a});                \
    }
#define MQ_FUNCTION_2(name)                               \
    extern "C" MQ_EXPORT Arg MQ_CALL name(Arg a, Arg b) { \
        return forward(#name, {a, b});                    \
    }
#define MQ_FUNCTION_3(name)                                      \
    extern "C" MQ_EXPORT Arg MQ_CALL name(Arg a, Arg b, Arg c) { \
        return forward(#name, {a, b, c});                        \
    }
#define MQ_FUNCTION_4(name)                                             \
    extern "C" MQ_EXPORT Arg MQ_CALL name(Arg a, Arg b, Arg c, Arg d) { \
        return forward(#name, {a, b, c, d});                            \
    }

// One function per entry of the list, chosen by its number of arguments.
#define MQ_FUNCTION_OF_COUNT(count, name) MQ_FUNCTION_##count(name)
#define MQ_FUNCTION_WITH_COUNT(count, name) MQ_FUNCTION_OF_COUNT(count, name)
#define MQ_FUNCTION(name, result, ...) MQ_FUNCTION_WITH_COUNT(ABI_ARGUMENT_COUNT(__VA_ARGS__), name)

CARDBOT_HOST_FUNCTIONS(MQ_FUNCTION)

// The window-driver bridge: the plug-in's feed goes to the host, the host's sink comes back
// (null when the library runs outside morvex).
extern "C" MQ_EXPORT MorvexUiSink morvex_window_driver(MorvexUiFeed feed) {
    const MorvexHostTable* table = host_table();
    return table == nullptr || table->window_driver == nullptr ? nullptr
                                                               : table->window_driver(feed);
}
