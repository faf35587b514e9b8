// The 21 callbacks the host calls, declared from their list in abi/plugin_exports.h and exported
// by undecorated name with C linkage. On Windows they are stdcall (the callee removes its
// arguments) and the export file generated from the list fixes their names and ordinals 1..21
// (the byte order of the names); on Linux they are the library's only exported symbols.
// Each export is a thin shim: it copies every text argument (a null pointer becomes the empty
// text), calls its body with references to the copies on the calling thread, frees the copies
// and returns the body's result. `info` and `_menuinfo` return a text that stays valid until
// their next call or the unload. A C++ exception never crosses into the host: one escaping a
// body is a fatal fault (reported like any other).
#pragma once
#include <array>
#include <cstddef>
#include <string>
#include <tuple>

#include "abi/plugin_exports.h"

#if defined(_WIN32)
#define CARDBOT_CALL __stdcall
#define CARDBOT_EXPORT
#else
#define CARDBOT_CALL
#define CARDBOT_EXPORT __attribute__((visibility("default")))
#endif

// The declarations, one per entry of the list (the definitions are in exports.cpp).
#define CARDBOT_DECLARE_EXPORT(name, result, ...) \
    CARDBOT_EXPORT result CARDBOT_CALL name(__VA_ARGS__);
extern "C" {
CARDBOT_PLUGIN_EXPORTS(CARDBOT_DECLARE_EXPORT)
}
#undef CARDBOT_DECLARE_EXPORT

namespace cardbot {

// The host's text as the plug-in's own copy (null -> "").
inline std::string copy_host_text(const char* text) {
    return text == nullptr ? std::string() : std::string(text);
}

// Copies the texts, calls body(copies...) and returns its result; the copies are freed on return.
template <typename Body, typename... Texts>
int call_with_copies(Body&& body, Texts... texts) {
    std::array<std::string, sizeof...(Texts)> copies{copy_host_text(texts)...};
    return std::apply([&body](auto&... copy) { return body(copy...); }, copies);
}

}  // namespace cardbot
