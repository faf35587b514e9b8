// The lock that guards the process environment on Linux: getenv, setenv and the copy of
// `environ` made for a child process must not run at the same time.
#pragma once
#include <mutex>

namespace platform::detail {

std::mutex& environment_mutex();

}  // namespace platform::detail
