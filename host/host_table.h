// The meeting point of the stand-in host `morvex` and its API library MQ_wechat_api.
// The host executable exports one table, `morvex_host_table`; the API library finds it with
// platform::executable_symbol, so every copy of the library file that a plug-in may load reaches
// the same host state. Each API function forwards its arguments (all 32-bit values: text
// pointers or ints) to `call`; a text result stays valid until the next call of that function on
// the same thread. Without a table (a program that is not morvex loaded the library) every
// function returns 0, which callers read as 0 or as the empty text.
// kHostFunctions lists every host function with its arguments ('t' text, 'i' int) and whether
// it returns a text; the library's exports follow it (its .def / version script are generated
// from the same list in host/CMakeLists.txt).
#pragma once
#include <cstdint>
#include <string_view>

extern "C" {
struct MorvexHostTable {
    std::uint32_t size;  // sizeof(MorvexHostTable), checked by the library
    std::uintptr_t (*call)(const char* function, const std::uintptr_t* args, int count);
};
}

namespace morvex {

inline constexpr const char* kHostTableSymbol = "morvex_host_table";

struct HostFunctionEntry {
    const char* name;
    const char* args;  // one letter per argument: 't' text, 'i' int
    bool returns_text;
};

inline constexpr HostFunctionEntry kHostFunctions[] = {
    {"start", "ti", false},
    {"app_restart", "", false},
    {"Error", "t", false},
    {"log_Debug", "t", false},
    {"log_Info", "t", false},
    {"set_msg_text", "tt", false},
    {"set_msg_file", "ttti", false},
    {"set_msg_pic", "tt", false},
    {"set_msg_pic_zjj", "ttt", false},
    {"get_slef_nikename", "", true},
    {"get_allMembers", "", true},
    {"get_allMembers_sjk", "", true},
    {"get_allgroup_sjk", "", true},
    {"get_singledata", "t", true},
    {"get_picture", "tt", false},
    {"get_picture_gq", "tt", false},
    {"get_voice", "tt", false},
    {"get_video", "tt", false},
    {"get_cookie", "", true},
    {"get_skey", "", true},
    {"get_sid", "", true},
    {"get_username", "", true},
    {"get_pass_ticket", "", true},
    {"get_webwx_data_ticket", "", true},
    {"get_deviceid", "", true},
    {"get_url", "", true},
    {"accept_friend", "t", false},
    {"accept_friend_card", "t", false},
    {"Add_friend", "tt", false},
    {"Change_name", "tt", false},
    {"update_group_date", "t", false},
    {"get_uin", "tt", true},
    {"get_nickename", "tt", true},
    {"get_DisplayName", "tt", true},
    {"Add_group_friend_1", "tt", false},
    {"Del_group_friend", "tt", false},
    {"Add_group_friend_2", "tt", false},
    {"Change_name_group", "tt", false},
    {"get_wxid", "t", true},
    {"get_RemarkName", "t", true},
};

// The entry of `name`, or nullptr.
constexpr const HostFunctionEntry* find_host_function(std::string_view name) {
    for (const HostFunctionEntry& entry : kHostFunctions) {
        if (name == entry.name) {
            return &entry;
        }
    }
    return nullptr;
}

}  // namespace morvex
