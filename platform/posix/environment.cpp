// Environment variables on Linux: getenv / setenv / unsetenv under one process-wide lock.
// The process environment holds UTF-8 (what the shell and other programs use); names and values
// are converted from and to GBK at this boundary, as Windows converts its wide environment for
// the ANSI calls.
#include "platform/environment.h"

#include <cstdlib>

#include "platform/codepage.h"
#include "platform/posix/environment_lock.h"

namespace platform {

namespace detail {

std::mutex& environment_mutex() {
    static std::mutex mutex;
    return mutex;
}

}  // namespace detail

namespace {

bool valid_name(const std::string& name) {
    return !name.empty() && name.find('=') == std::string::npos &&
           name.find('\0') == std::string::npos;
}

}  // namespace

std::optional<std::string> get_env(const std::string& name) {
    if (!valid_name(name)) {
        return std::nullopt;
    }
    const std::string native_name = gbk_to_utf8(name);
    std::string value;
    {
        std::lock_guard lock(detail::environment_mutex());
        const char* raw = std::getenv(native_name.c_str());
        if (raw == nullptr) {
            return std::nullopt;
        }
        value = raw;
    }
    return utf8_to_gbk(value);
}

void set_env(const std::string& name, const std::string& value) {
    if (!valid_name(name)) {
        return;
    }
    const std::string native_name = gbk_to_utf8(name);
    const std::string native_value = gbk_to_utf8(value.substr(0, value.find('\0')));
    std::lock_guard lock(detail::environment_mutex());
    ::setenv(native_name.c_str(), native_value.c_str(), 1);
}

void unset_env(const std::string& name) {
    if (!valid_name(name)) {
        return;
    }
    const std::string native_name = gbk_to_utf8(name);
    std::lock_guard lock(detail::environment_mutex());
    ::unsetenv(native_name.c_str());
}

}  // namespace platform
