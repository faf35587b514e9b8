// The plug-in's exports: the 21 callbacks the host calls, exported by undecorated name with C
// linkage (see abi/abi_list.h for the shape of an entry). The entries stand in the byte order of
// the names, which is also the order of their ordinals 1..21 in cardbot.dll (the build refuses a
// list out of that order). This is the only list of them: the frame declares the exports from it
// (plugin/frame/exports.h), the export file of cardbot.dll and the version script of cardbot.so
// are generated from it, and morvex calls the plug-in through its table.
// The arguments of _Accept are the host folder, the plug-in's number and a code; `_menuinfo` and
// `info` return a text.
#pragma once
#include "abi/abi_list.h"

#define CARDBOT_PLUGIN_EXPORTS(X)                                                                 \
    X(_Accept, int, const char*, const char*, int)                                                \
    X(_RequestFriend, int, const char*, const char*, const char*, const char*, const char*)       \
    X(_exitapp, int)                                                                              \
    X(_exitprogram, int)                                                                          \
    X(_groupIncrease, int, const char*, const char*, const char*, const char*)                    \
    X(_groupMemberDecrease, int, const char*, const char*, const char*, const char*, const char*) \
    X(_groupMemberIncrease, int, const char*, const char*, const char*, const char*, const char*) \
    X(_groupmsg, int, const char*, const char*, const char*, const char*, const char*,            \
      const char*, const char*, const char*)                                                      \
    X(_menu1, int)                                                                                \
    X(_menu2, int)                                                                                \
    X(_menu3, int)                                                                                \
    X(_menu4, int)                                                                                \
    X(_menu5, int)                                                                                \
    X(_menuinfo, const char*)                                                                     \
    X(_privatemsg, int, const char*, const char*, const char*, const char*, const char*,          \
      const char*, const char*, const char*)                                                      \
    X(_publicmsg, int, const char*, const char*, const char*, const char*, const char*,           \
      const char*)                                                                                \
    X(_redmsg, int, const char*, const char*, const char*)                                        \
    X(_starapp, int)                                                                              \
    X(_starprogram, int)                                                                          \
    X(_transfer, int, const char*, const char*, const char*, const char*, const char*)            \
    X(info, const char*)

namespace plugin_abi {

inline constexpr Function kPluginExports[] = {CARDBOT_PLUGIN_EXPORTS(ABI_FUNCTION_ROW)};

}  // namespace plugin_abi
