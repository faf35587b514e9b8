/*
 * Binds the plug-in's calls to the host's exported functions, by name and on first use, and wraps
 * each one in a typed HostApi method. A method turns its arguments into pointer-sized words.
 * call_int and call_text check at compile time that these kinds and the result kind match the
 * function's entry in the host function list. They then call the function through a stdcall
 * trampoline that also reports whether the stack came back balanced. A found address stays in a
 * process-wide atomic table for the rest of the process. A few methods work through files instead:
 * they read or write ini files under the folder that start stores, which the single instance from
 * host_api() keeps behind its mutex.
 */
#include "plugin/frame/host_api.h"

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string_view>

#include "abi/host_functions.h"
#include "common/file_helpers.h"
#include "common/ini_file.h"
#include "common/md5.h"
#include "common/numbers.h"
#include "platform/fatal.h"
#include "platform/files.h"
#include "platform/host_call.h"
#include "platform/modules.h"
#include "plugin/frame/plugin_frame.h"

namespace cardbot {
namespace {

// The host functions, numbered in the order of their list (abi/host_functions.h).
enum Fn : std::size_t {
// An X-macro: each entry of the host function list becomes fn_<name>, so an enumerator's value is
// that entry's index in kHostFunctions.
#define CARDBOT_HOST_FUNCTION_NUMBER(name, ...) fn_##name,
    CARDBOT_HOST_FUNCTIONS(CARDBOT_HOST_FUNCTION_NUMBER)
#undef CARDBOT_HOST_FUNCTION_NUMBER
};
constexpr std::size_t fn_count = std::size(plugin_abi::kHostFunctions);

// Bound addresses, one per host function, kept for the rest of the process.
std::array<std::atomic<void*>, fn_count> bound_functions{};

// An object inside the plug-in library: its address names the module the plug-in was loaded from.
const char module_anchor = 0;

// Looks the function up in the first library file that loads along the search order.
void* look_up(const char* name) {
    // The candidates are tried in order: the run directory, then the plug-in module's own
    // directory, then the bare file name, which is left to the platform's library search.
    const std::string file = platform::library_file_name("MQ_wechat_api");
    const std::string candidates[] = {
        platform::run_directory() + "\\" + file,
        helpers::join_path(platform::module_directory(&module_anchor), file),
        file,
    };
    for (const std::string& candidate : candidates) {
        platform::Library library = platform::Library::open(candidate);
        // A candidate that does not load is skipped; one that loads ends the search, even when the
        // symbol is absent from it.
        if (!library.loaded()) {
            continue;
        }
        void* function = library.symbol(name);
        if (function != nullptr) {
            library.release();  // the address is used for the rest of the process
        }
        return function;
    }
    return nullptr;
}

// Returns the cached address when there is one. Otherwise it looks the name up and, if found,
// stores it with release order so that another thread's acquire load sees it.
void* bind(Fn fn) {
    std::atomic<void*>& slot = bound_functions[fn];
    void* function = slot.load(std::memory_order_acquire);
    if (function != nullptr) {
        return function;
    }
    function = look_up(plugin_abi::kHostFunctions[fn].name);
    // A missing function is a fatal fault whose message names both the library and the function.
    if (function == nullptr) {
        platform::raise_fatal(0, std::string("无法找到指定DLL库文件“") + kHostLibraryName +
                                     "”中的输出命令“" + plugin_abi::kHostFunctions[fn].name + "”");
    }
    slot.store(function, std::memory_order_release);
    return function;
}

// One argument of a host call, with its kind as the list writes it ('t' text, 'i' int).
struct TextArg {
    static constexpr char kind = 't';
    std::uintptr_t value;
};
struct IntArg {
    static constexpr char kind = 'i';
    std::uintptr_t value;
};

// Passes the address of the string's buffer, so the string must outlive the host call.
TextArg text_arg(const std::string& text) {
    return {reinterpret_cast<std::uintptr_t>(text.c_str())};
}

IntArg int_arg(int value) {
    // Widened through intptr_t so that a negative int is sign-extended: -1 becomes a word of all
    // one bits.
    return {static_cast<std::uintptr_t>(static_cast<std::intptr_t>(value))};
}

// True when the list gives host function `F` exactly these arguments and a text result exactly
// when `text_result` is true.
template <Fn F, bool text_result, typename... Args>
constexpr bool fits_list() {
    // Builds the kinds as text: for example, a call with TextArg then IntArg gives "ti", which is
    // compared with the entry's args.
    constexpr char kinds[] = {Args::kind..., '\0'};
    return plugin_abi::kHostFunctions[F].returns_text == text_result &&
           std::string_view(plugin_abi::kHostFunctions[F].args) == std::string_view(kinds);
}

// Every host call goes through here: bind, then the stdcall trampoline. An imbalanced stack, as a
// wrong argument count leaves under stdcall, is fatal with code 6.
std::uintptr_t call(Fn fn, std::initializer_list<std::uintptr_t> args) {
    void* function = bind(fn);
    const platform::HostCallResult result = platform::call_stdcall(function, args);
    if (!result.stack_balanced) {
        platform::raise_fatal(6, "调用DLL命令后发现堆栈错误");
    }
    return result.value;
}

// A host function's int result: the low 32 bits of the result register.
template <Fn F, typename... Args>
int call_int(Args... args) {
    // A call whose argument kinds or result kind differ from the list entry does not compile.
    static_assert(fits_list<F, false, Args...>(),
                  "the call differs from the host function's list entry");
    // Truncated to 32 bits and read as signed: a word of 0xFFFFFFFF gives -1, and the higher bits
    // of a 64-bit word are dropped.
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(call(F, {args.value...})));
}

// A host function's text result, copied (null reads as the empty text).
template <Fn F, typename... Args>
std::string call_text(Args... args) {
    static_assert(fits_list<F, true, Args...>(),
                  "the call differs from the host function's list entry");
    const char* text = reinterpret_cast<const char*>(call(F, {args.value...}));
    return text == nullptr ? std::string() : std::string(text);
}

}  // namespace

// Copies only the host directory, read under the other object's lock; the mutex is not copied, so
// the new object has its own.
HostApi::HostApi(const HostApi& other) : host_directory_(other.get_host_directory()) {}

HostApi& HostApi::operator=(const HostApi& other) {
    // The other object's directory is read before this object's lock is taken, so the two mutexes
    // are never held together and two assignments in opposite directions cannot deadlock.
    if (this != &other) {
        std::string folder = other.get_host_directory();
        std::lock_guard lock(mutex_);
        host_directory_ = std::move(folder);
    }
    return *this;
}

void HostApi::destroy() {
    std::lock_guard lock(mutex_);
    host_directory_.clear();
    host_directory_.shrink_to_fit();
}

HostApi HostApi::copy() const {
    return HostApi(*this);
}

std::string HostApi::get_host_directory() const {
    std::lock_guard lock(mutex_);
    return host_directory_;
}

// The directory is stored before the host call, so get_host_directory already returns it while
// start runs; the fourth argument is unused.
int HostApi::start(const std::string& folder, int start_code, const PluginInfo& info, int) {
    {
        std::lock_guard lock(mutex_);
        host_directory_ = folder;
    }
    set_error_prefix(info.name);
    return call_int<fn_start>(text_arg(folder), int_arg(start_code));
}

int HostApi::app_restart() {
    return call_int<fn_app_restart>();
}

std::string HostApi::make_mention(const std::string& a, const std::string& b, bool no_blank) {
    // Example: a nickname of Ann gives "@Ann ", or "@Ann" when no_blank is true.
    std::string mention = "@" + get_nickename(a, b);
    if (!no_blank) {
        mention += " ";
    }
    return mention;
}

int HostApi::Error(const std::string& text) {
    return call_int<fn_Error>(text_arg(text));
}

int HostApi::log_Debug(const std::string& text) {
    return call_int<fn_log_Debug>(text_arg(text));
}

int HostApi::log_Info(const std::string& text) {
    return call_int<fn_log_Info>(text_arg(text));
}

int HostApi::set_msg_text(const std::string& target, const std::string& text) {
    return call_int<fn_set_msg_text>(text_arg(target), text_arg(text));
}

int HostApi::set_msg_file(const std::string& a, const std::string& b, const std::string& c, int d) {
    return call_int<fn_set_msg_file>(text_arg(a), text_arg(b), text_arg(c), int_arg(d));
}

int HostApi::set_msg_pic(const std::string& target, const std::string& picture_path) {
    return call_int<fn_set_msg_pic>(text_arg(target), text_arg(picture_path));
}

int HostApi::set_msg_pic_zjj(const std::string& a, const std::string& b, const std::string& bytes) {
    const std::string digest = helpers::md5_hex(bytes);
    const std::string path = platform::temp_directory() + "\\" + digest + ".tmp";
    // The file name is the MD5 hex of the bytes, so identical pictures map to one file, which a
    // later send overwrites; the host gets the digest, not the path.
    if (!platform::write_file_atomic(path, bytes)) {
        return 0;  // the host would be handed the name of a file that is not there
    }
    return call_int<fn_set_msg_pic_zjj>(text_arg(a), text_arg(b), text_arg(digest));
}

std::string HostApi::get_slef_nikename() {
    return call_text<fn_get_slef_nikename>();
}
std::string HostApi::get_allMembers() {
    return call_text<fn_get_allMembers>();
}
std::string HostApi::get_allMembers_sjk() {
    return call_text<fn_get_allMembers_sjk>();
}
std::string HostApi::get_allgroup_sjk() {
    return call_text<fn_get_allgroup_sjk>();
}

std::string HostApi::get_singledata(const std::string& text) {
    return call_text<fn_get_singledata>(text_arg(text));
}

int HostApi::get_picture(const std::string& a, const std::string& b) {
    return call_int<fn_get_picture>(text_arg(a), text_arg(b));
}

int HostApi::get_picture_gq(const std::string& a, const std::string& b) {
    return call_int<fn_get_picture_gq>(text_arg(a), text_arg(b));
}

int HostApi::get_voice(const std::string& a, const std::string& b) {
    return call_int<fn_get_voice>(text_arg(a), text_arg(b));
}

int HostApi::get_video(const std::string& a, const std::string& b) {
    return call_int<fn_get_video>(text_arg(a), text_arg(b));
}

std::string HostApi::get_cookie() {
    return call_text<fn_get_cookie>();
}
std::string HostApi::get_skey() {
    return call_text<fn_get_skey>();
}
std::string HostApi::get_sid() {
    return call_text<fn_get_sid>();
}
std::string HostApi::get_username() {
    return call_text<fn_get_username>();
}
std::string HostApi::get_pass_ticket() {
    return call_text<fn_get_pass_ticket>();
}
std::string HostApi::get_webwx_data_ticket() {
    return call_text<fn_get_webwx_data_ticket>();
}
std::string HostApi::get_deviceid() {
    return call_text<fn_get_deviceid>();
}
std::string HostApi::get_url() {
    return call_text<fn_get_url>();
}

int HostApi::accept_friend(const std::string& text, int accept) {
    // Any accept value other than 1 declines without calling the host and returns 0.
    if (accept != 1) {
        return 0;
    }
    return call_int<fn_accept_friend>(text_arg(text));
}

int HostApi::accept_friend_card(const std::string& text) {
    return call_int<fn_accept_friend_card>(text_arg(text));
}

int HostApi::Add_friend(const std::string& chat_id, const std::string& text, int) {
    return call_int<fn_Add_friend>(text_arg(chat_id), text_arg(text));
}

int HostApi::Change_name(const std::string& chat_id, const std::string& name) {
    return call_int<fn_Change_name>(text_arg(chat_id), text_arg(name));
}

int HostApi::update_group_date(const std::string& text) {
    return call_int<fn_update_group_date>(text_arg(text));
}

std::string HostApi::get_uin(const std::string& a, const std::string& b) {
    return call_text<fn_get_uin>(text_arg(a), text_arg(b));
}

std::string HostApi::get_nickename(const std::string& a, const std::string& b) {
    return call_text<fn_get_nickename>(text_arg(a), text_arg(b));
}

std::string HostApi::get_DisplayName(const std::string& a, const std::string& b) {
    return call_text<fn_get_DisplayName>(text_arg(a), text_arg(b));
}

int HostApi::Add_group_friend_1(const std::string& a, const std::string& b) {
    // The host gets b before a, the reverse of this method's order; the same holds for
    // Del_group_friend and Add_group_friend_2, but not for Change_name_group.
    return call_int<fn_Add_group_friend_1>(text_arg(b), text_arg(a));
}

int HostApi::Del_group_friend(const std::string& a, const std::string& b) {
    return call_int<fn_Del_group_friend>(text_arg(b), text_arg(a));
}

int HostApi::Add_group_friend_2(const std::string& a, const std::string& b) {
    return call_int<fn_Add_group_friend_2>(text_arg(b), text_arg(a));
}

int HostApi::Change_name_group(const std::string& a, const std::string& b) {
    return call_int<fn_Change_name_group>(text_arg(a), text_arg(b));
}

int HostApi::is_host_online() const {
    // Reads sys.ini under the host folder's system directory rather than calling the host; the
    // value read is parsed with numbers::to_int, with the empty text as the default.
    const std::string file = get_host_directory() + "\\system\\sys.ini";
    return numbers::to_int(ini::read(file, "系统", "在线", ""));
}

int HostApi::set_group_chat_switch(int flag, const std::string& group, const std::string& third) {
    const std::string file = get_host_directory() + "\\date\\群聊天开关.ini";
    // Any flag other than 1 turns the group off and returns 1 when that write succeeds.
    if (flag != 1) {
        return ini::write(file, group, "是否开启", "关闭") ? 1 : 0;
    }
    const bool written = ini::write(file, group, "是否开启", "开启").ok();
    // The host's group data update runs only when a third text is given, and its result does not
    // change the return value, which reflects the ini write alone.
    if (!third.empty()) {
        update_group_date(third);
    }
    return written ? 1 : 0;
}

std::string HostApi::get_wxid(const std::string& text) {
    return call_text<fn_get_wxid>(text_arg(text));
}

std::string HostApi::get_RemarkName(const std::string& text) {
    return call_text<fn_get_RemarkName>(text_arg(text));
}

HostApi& host_api() {
    // One HostApi for the process, built on the first call; copies made from it carry only its
    // directory.
    static HostApi instance;
    return instance;
}

void* find_optional_host_function(const char* name) {
    // Unlike bind, a missing function is not fatal and nothing is cached: each call searches the
    // candidate files again.
    return name == nullptr ? nullptr : look_up(name);
}

}  // namespace cardbot
