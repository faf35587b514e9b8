// Environment variables on Windows: the process environment block, which every module of the
// process shares (unlike the C runtime's own copy behind getenv). The wide calls are used with an
// explicit GBK conversion: the ANSI calls depend on the system code page, and some
// implementations report the length of a double-byte value in characters instead of bytes.
#include "platform/environment.h"

#include <windows.h>

#include <vector>

#include "platform/win32/wide.h"

namespace platform {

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
    const std::wstring wide_name = detail::to_wide(name);
    std::vector<wchar_t> buffer(256);
    for (;;) {
        SetLastError(ERROR_SUCCESS);
        const DWORD length = GetEnvironmentVariableW(wide_name.c_str(), buffer.data(),
                                                     static_cast<DWORD>(buffer.size()));
        if (length == 0) {
            // An empty value and a missing variable both give 0; the error code tells them apart.
            if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) {
                return std::nullopt;
            }
            return std::string();
        }
        if (length < buffer.size()) {
            return detail::from_wide(std::wstring_view(buffer.data(), length));
        }
        buffer.resize(length + 1);  // `length` counts the terminating zero here
    }
}

void set_env(const std::string& name, const std::string& value) {
    if (!valid_name(name)) {
        return;
    }
    const std::wstring wide_name = detail::to_wide(name);
    const std::wstring wide_value = detail::to_wide(value.substr(0, value.find('\0')));
    SetEnvironmentVariableW(wide_name.c_str(), wide_value.c_str());
}

void unset_env(const std::string& name) {
    if (!valid_name(name)) {
        return;
    }
    SetEnvironmentVariableW(detail::to_wide(name).c_str(), nullptr);
}

}  // namespace platform
