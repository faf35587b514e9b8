// Environment variables on Windows: the process environment block through
// GetEnvironmentVariableA / SetEnvironmentVariableA, which every module of the process shares
// (unlike the C runtime's own copy behind getenv).
#include "platform/environment.h"

#include <windows.h>

#include <vector>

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
    std::vector<char> buffer(256);
    for (;;) {
        SetLastError(ERROR_SUCCESS);
        const DWORD length =
            GetEnvironmentVariableA(name.c_str(), buffer.data(), static_cast<DWORD>(buffer.size()));
        if (length == 0) {
            // An empty value and a missing variable both give 0; the error code tells them apart.
            if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) {
                return std::nullopt;
            }
            return std::string();
        }
        if (length < buffer.size()) {
            return std::string(buffer.data(), length);
        }
        buffer.resize(length + 1);  // `length` counts the terminating zero here
    }
}

void set_env(const std::string& name, const std::string& value) {
    if (!valid_name(name)) {
        return;
    }
    SetEnvironmentVariableA(name.c_str(), value.c_str());
}

void unset_env(const std::string& name) {
    if (!valid_name(name)) {
        return;
    }
    SetEnvironmentVariableA(name.c_str(), nullptr);
}

}  // namespace platform
