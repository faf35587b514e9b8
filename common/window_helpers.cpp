// Window lookup and message posting over platform/windows.h.
#include "common/window_helpers.h"

#include <string>

namespace helpers {

platform::WindowHandle find_child_window(platform::WindowHandle parent,
                                         platform::WindowHandle child_after,
                                         std::string_view class_name, std::string_view title) {
    // The platform call takes terminated texts; null matches any.
    const std::string class_text(class_name);
    const std::string title_text(title);
    return platform::find_window(parent, child_after,
                                 class_text.empty() ? nullptr : class_text.c_str(),
                                 title_text.empty() ? nullptr : title_text.c_str());
}

void post_window_message(platform::WindowHandle window, std::uint32_t message,
                         std::uintptr_t wparam, std::intptr_t lparam) {
    platform::post_message(window, message, wparam, lparam);
}

}  // namespace helpers
