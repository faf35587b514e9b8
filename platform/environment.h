// Environment variables (GBK). Shared by every module of the process, the plug-in included.
#pragma once
#include <optional>
#include <string>

namespace platform {

std::optional<std::string> get_env(const std::string& name);
void set_env(const std::string& name, const std::string& value);
void unset_env(const std::string& name);

}  // namespace platform
