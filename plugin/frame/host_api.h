// Binding of the host's API library MQ_wechat_api. The plug-in does not link against it: every
// host function is bound by name at its first call and its address kept for the rest of the
// process (one atomic entry per function, so two threads may both bind it and store the same
// address). The library file is looked for, in this order: the run directory + "\" + the file;
// the plug-in library's own folder joined with exactly one separator to the file; the file name
// alone (the system's search). A function that cannot be bound is the fatal fault code 0
// "无法找到指定DLL库文件“MQ_wechat_api.dll”中的输出命令“<name>”"; a host function that leaves the
// stack unbalanced is the fatal fault code 6 "调用DLL命令后发现堆栈错误".
// Texts passed to the host are GBK and are the plug-in's own; returned host texts are copied (a
// null result reads as the empty text). HostApi holds one field, the host folder handed over by
// _Accept; `host_api()` is the plug-in's single instance. No method throws.
// find_optional_host_function looks up, the same way, a function that a real host's library lacks.
#pragma once
#include <mutex>
#include <string>

namespace cardbot {

struct PluginInfo;

// The name of the host's API library as the fatal-fault message names it (in both builds).
inline constexpr const char* kHostLibraryName = "MQ_wechat_api.dll";

class HostApi {
  public:
    HostApi() = default;
    HostApi(const HostApi& other);
    HostApi& operator=(const HostApi& other);

    // --- operations without a host call ---
    void destroy();        // forgets the host folder
    HostApi copy() const;  // same binding table, a copy of the host folder
    std::string copy_text_arg(const std::string& text) const { return text; }
    std::string copy_text_arg_2(const std::string& text) const { return text; }
    std::string get_host_directory() const;

    // Keeps `folder` as the host folder, makes the plug-in's name in `info` the prefix of fatal
    // reports, then calls the host's start(folder, start_code). `flag` is not used.
    int start(const std::string& folder, int start_code, const PluginInfo& info, int flag = 0);

    int app_restart();
    // "@" + get_nickename(a, b) + " ", without the blank when `no_blank` is true.
    std::string make_mention(const std::string& a, const std::string& b, bool no_blank);
    int Error(const std::string& text);
    int log_Debug(const std::string& text);
    int log_Info(const std::string& text);
    int set_msg_text(const std::string& target, const std::string& text);
    int set_msg_file(const std::string& a, const std::string& b, const std::string& c, int d);
    int set_msg_pic(const std::string& target, const std::string& picture_path);
    // Writes `bytes` to the temporary folder as <md5 of the bytes>.tmp and hands the digest to
    // the host; 0 without a host call when the file cannot be written.
    int set_msg_pic_zjj(const std::string& a, const std::string& b, const std::string& bytes);
    std::string get_slef_nikename();
    std::string get_allMembers();
    std::string get_allMembers_sjk();
    std::string get_allgroup_sjk();
    std::string get_singledata(const std::string& text);
    int get_picture(const std::string& a, const std::string& b);
    int get_picture_gq(const std::string& a, const std::string& b);
    int get_voice(const std::string& a, const std::string& b);
    int get_video(const std::string& a, const std::string& b);
    std::string get_cookie();
    std::string get_skey();
    std::string get_sid();
    std::string get_username();
    std::string get_pass_ticket();
    std::string get_webwx_data_ticket();
    std::string get_deviceid();
    std::string get_url();
    // Calls the host only when `accept` is 1; otherwise returns 0.
    int accept_friend(const std::string& text, int accept);
    int accept_friend_card(const std::string& text);
    int Add_friend(const std::string& chat_id, const std::string& text, int unused = 0);
    int Change_name(const std::string& chat_id, const std::string& name);
    int update_group_date(const std::string& text);
    std::string get_uin(const std::string& a, const std::string& b);
    std::string get_nickename(const std::string& a, const std::string& b);
    std::string get_DisplayName(const std::string& a, const std::string& b);
    // These three hand the two texts to the host in swapped order: host(b, a).
    int Add_group_friend_1(const std::string& a, const std::string& b);
    int Del_group_friend(const std::string& a, const std::string& b);
    int Add_group_friend_2(const std::string& a, const std::string& b);
    int Change_name_group(const std::string& a, const std::string& b);
    // Key "在线" of section "系统" in <host folder>\system\sys.ini as an integer (0 when missing).
    int is_host_online() const;
    // Writes "开启" (flag 1) or "关闭" under key "是否开启" in section `group` of
    // <host folder>\date\群聊天开关.ini; with flag 1 and a non-empty `third` also calls
    // update_group_date(third). 1 when the switch was written, else 0.
    int set_group_chat_switch(int flag, const std::string& group, const std::string& third);
    std::string get_wxid(const std::string& text);
    std::string get_RemarkName(const std::string& text);

  private:
    mutable std::mutex mutex_;
    std::string host_directory_;
};

// The plug-in's single binding object.
HostApi& host_api();

// A function that only some hosts' API libraries offer (e.g. the stand-in host's window driver),
// looked up along the same search order as the host functions; nullptr when the library or the
// function is missing. Never a fatal fault. The library stays loaded once the function is found.
void* find_optional_host_function(const char* name);

}  // namespace cardbot
