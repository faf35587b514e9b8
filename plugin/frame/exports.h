// The 21 callbacks the host calls, exported by undecorated name with C linkage. On Windows they
// are stdcall (the callee removes its arguments) and cardbot.def fixes their names and ordinals
// 1..21 (the byte order of the names); on Linux they are the library's only exported symbols.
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

#if defined(_WIN32)
#define CARDBOT_CALL __stdcall
#define CARDBOT_EXPORT
#else
#define CARDBOT_CALL
#define CARDBOT_EXPORT __attribute__((visibility("default")))
#endif

extern "C" {
CARDBOT_EXPORT int CARDBOT_CALL _Accept(const char* host_folder, const char* number, int code);
CARDBOT_EXPORT int CARDBOT_CALL _RequestFriend(const char* a, const char* b, const char* c,
                                               const char* d, const char* e);
CARDBOT_EXPORT int CARDBOT_CALL _exitapp();
CARDBOT_EXPORT int CARDBOT_CALL _exitprogram();
CARDBOT_EXPORT int CARDBOT_CALL _groupIncrease(const char* a, const char* b, const char* c,
                                               const char* d);
CARDBOT_EXPORT int CARDBOT_CALL _groupMemberDecrease(const char* a, const char* b, const char* c,
                                                     const char* d, const char* e);
CARDBOT_EXPORT int CARDBOT_CALL _groupMemberIncrease(const char* a, const char* b, const char* c,
                                                     const char* d, const char* e);
CARDBOT_EXPORT int CARDBOT_CALL _groupmsg(const char* a, const char* b, const char* c,
                                          const char* d, const char* e, const char* f,
                                          const char* g, const char* h);
CARDBOT_EXPORT int CARDBOT_CALL _menu1();
CARDBOT_EXPORT int CARDBOT_CALL _menu2();
CARDBOT_EXPORT int CARDBOT_CALL _menu3();
CARDBOT_EXPORT int CARDBOT_CALL _menu4();
CARDBOT_EXPORT int CARDBOT_CALL _menu5();
CARDBOT_EXPORT const char* CARDBOT_CALL _menuinfo();
CARDBOT_EXPORT int CARDBOT_CALL _privatemsg(const char* a, const char* b, const char* c,
                                            const char* d, const char* e, const char* f,
                                            const char* g, const char* h);
CARDBOT_EXPORT int CARDBOT_CALL _publicmsg(const char* a, const char* b, const char* c,
                                           const char* d, const char* e, const char* f);
CARDBOT_EXPORT int CARDBOT_CALL _redmsg(const char* a, const char* b, const char* c);
CARDBOT_EXPORT int CARDBOT_CALL _starapp();
CARDBOT_EXPORT int CARDBOT_CALL _starprogram();
CARDBOT_EXPORT int CARDBOT_CALL _transfer(const char* a, const char* b, const char* c,
                                          const char* d, const char* e);
CARDBOT_EXPORT const char* CARDBOT_CALL info();
}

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
