// The functions of the host's API library MQ_wechat_api that the plug-in calls (see
// abi/abi_list.h for the shape of an entry). This is the only list of them: the frame binds them
// by name from its table (plugin/frame/host_api.cpp), and the stand-in API library of morvex
// defines them (host/api_library.cpp), exports them through an export file or version script
// generated from this list, and hands their calls to morvex (host/host_table.h).
#pragma once
#include "abi/abi_list.h"

#define CARDBOT_HOST_FUNCTIONS(X)                                    \
    X(start, int, const char*, int)                                  \
    X(app_restart, int)                                              \
    X(Error, int, const char*)                                       \
    X(log_Debug, int, const char*)                                   \
    X(log_Info, int, const char*)                                    \
    X(set_msg_text, int, const char*, const char*)                   \
    X(set_msg_file, int, const char*, const char*, const char*, int) \
    X(set_msg_pic, int, const char*, const char*)                    \
    X(set_msg_pic_zjj, int, const char*, const char*, const char*)   \
    X(get_slef_nikename, const char*)                                \
    X(get_allMembers, const char*)                                   \
    X(get_allMembers_sjk, const char*)                               \
    X(get_allgroup_sjk, const char*)                                 \
    X(get_singledata, const char*, const char*)                      \
    X(get_picture, int, const char*, const char*)                    \
    X(get_picture_gq, int, const char*, const char*)                 \
    X(get_voice, int, const char*, const char*)                      \
    X(get_video, int, const char*, const char*)                      \
    X(get_cookie, const char*)                                       \
    X(get_skey, const char*)                                         \
    X(get_sid, const char*)                                          \
    X(get_username, const char*)                                     \
    X(get_pass_ticket, const char*)                                  \
    X(get_webwx_data_ticket, const char*)                            \
    X(get_deviceid, const char*)                                     \
    X(get_url, const char*)                                          \
    X(accept_friend, int, const char*)                               \
    X(accept_friend_card, int, const char*)                          \
    X(Add_friend, int, const char*, const char*)                     \
    X(Change_name, int, const char*, const char*)                    \
    X(update_group_date, int, const char*)                           \
    X(get_uin, const char*, const char*, const char*)                \
    X(get_nickename, const char*, const char*, const char*)          \
    X(get_DisplayName, const char*, const char*, const char*)        \
    X(Add_group_friend_1, int, const char*, const char*)             \
    X(Del_group_friend, int, const char*, const char*)               \
    X(Add_group_friend_2, int, const char*, const char*)             \
    X(Change_name_group, int, const char*, const char*)              \
    X(get_wxid, const char*, const char*)                            \
    X(get_RemarkName, const char*, const char*)

namespace plugin_abi {

inline constexpr Function kHostFunctions[] = {CARDBOT_HOST_FUNCTIONS(ABI_FUNCTION_ROW)};

}  // namespace plugin_abi
