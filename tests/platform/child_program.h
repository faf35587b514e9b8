// Path of the helper program the process and fault tests run (built beside the tests).
#pragma once
#include <string>

#include "platform/modules.h"

namespace platform_test {

inline std::string child_program() {
#ifdef _WIN32
    return platform::executable_directory() + "\\platform_test_child.exe";
#else
    return platform::executable_directory() + "\\platform_test_child";
#endif
}

}  // namespace platform_test
