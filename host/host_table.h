// The meeting point of the stand-in host `morvex` and its API library MQ_wechat_api.
// The host executable exports one table, `morvex_host_table`; the API library finds it with
// platform::executable_symbol, so every copy of the library file that a plug-in may load reaches
// the same host state. Each API function forwards its arguments (all 32-bit values: text
// pointers or ints) to `call`; a text result stays valid until the next call of that function on
// the same thread. Without a table (a program that is not morvex loaded the library) every
// function returns 0, which callers read as 0 or as the empty text.
// kHostFunctions is the table of abi/host_functions.h: every host function with its arguments
// ('t' text, 'i' int) and whether it returns a text. The library defines its functions from the
// same list, and its .def / version script are generated from it.
// `window_driver` is the other end of the library's morvex_window_driver (abi/window_driver.h):
// it keeps the plug-in's feed and returns the host's sink.
#pragma once
#include <cstdint>
#include <string_view>

#include "abi/host_functions.h"
#include "abi/window_driver.h"

extern "C" {
struct MorvexHostTable {
    std::uint32_t size;  // sizeof(MorvexHostTable), checked by the library
    std::uintptr_t (*call)(const char* function, const std::uintptr_t* args, int count);
    MorvexUiSink (*window_driver)(MorvexUiFeed feed);
};
}

namespace morvex {

inline constexpr const char* kHostTableSymbol = "morvex_host_table";

using HostFunctionEntry = plugin_abi::Function;

// Every host function, from its list.
inline constexpr const auto& kHostFunctions = plugin_abi::kHostFunctions;

// The entry of `name`, or nullptr.
constexpr const HostFunctionEntry* find_host_function(std::string_view name) {
    return plugin_abi::find(kHostFunctions, name);
}

}  // namespace morvex
