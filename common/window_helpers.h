// Finding a window and posting a message to it (over platform/windows.h).
#pragma once
#include <cstdint>
#include <string_view>

#include "platform/windows.h"

namespace helpers {

// The next child of `parent` (0: the desktop, i.e. top-level windows) after `child_after`
// (0: from the first) whose class name and title match; an empty class name or title matches
// any. 0 when none.
platform::WindowHandle find_child_window(platform::WindowHandle parent,
                                         platform::WindowHandle child_after,
                                         std::string_view class_name, std::string_view title);
// Posts the message and returns at once; a failure is not reported.
void post_window_message(platform::WindowHandle window, std::uint32_t message,
                         std::uintptr_t wparam, std::intptr_t lparam);

}  // namespace helpers
