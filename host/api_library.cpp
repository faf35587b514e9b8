// The stand-in API library MQ_wechat_api: every host function, stdcall on Windows, forwarded to
// the host executable's table (host/host_table.h).
#include <cstdint>
#include <initializer_list>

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

MQ_FUNCTION_2(start)
MQ_FUNCTION_0(app_restart)
MQ_FUNCTION_1(Error)
MQ_FUNCTION_1(log_Debug)
MQ_FUNCTION_1(log_Info)
MQ_FUNCTION_2(set_msg_text)
MQ_FUNCTION_4(set_msg_file)
MQ_FUNCTION_2(set_msg_pic)
MQ_FUNCTION_3(set_msg_pic_zjj)
MQ_FUNCTION_0(get_slef_nikename)
MQ_FUNCTION_0(get_allMembers)
MQ_FUNCTION_0(get_allMembers_sjk)
MQ_FUNCTION_0(get_allgroup_sjk)
MQ_FUNCTION_1(get_singledata)
MQ_FUNCTION_2(get_picture)
MQ_FUNCTION_2(get_picture_gq)
MQ_FUNCTION_2(get_voice)
MQ_FUNCTION_2(get_video)
MQ_FUNCTION_0(get_cookie)
MQ_FUNCTION_0(get_skey)
MQ_FUNCTION_0(get_sid)
MQ_FUNCTION_0(get_username)
MQ_FUNCTION_0(get_pass_ticket)
MQ_FUNCTION_0(get_webwx_data_ticket)
MQ_FUNCTION_0(get_deviceid)
MQ_FUNCTION_0(get_url)
MQ_FUNCTION_1(accept_friend)
MQ_FUNCTION_1(accept_friend_card)
MQ_FUNCTION_2(Add_friend)
MQ_FUNCTION_2(Change_name)
MQ_FUNCTION_1(update_group_date)
MQ_FUNCTION_2(get_uin)
MQ_FUNCTION_2(get_nickename)
MQ_FUNCTION_2(get_DisplayName)
MQ_FUNCTION_2(Add_group_friend_1)
MQ_FUNCTION_2(Del_group_friend)
MQ_FUNCTION_2(Add_group_friend_2)
MQ_FUNCTION_2(Change_name_group)
MQ_FUNCTION_1(get_wxid)
MQ_FUNCTION_1(get_RemarkName)
