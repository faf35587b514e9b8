// TEMPORARY: stands in for window-layer calls that are about to land in ui/ (carets, drop-downs,
// dragging, file drops, choice boxes). Removed when they do.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "ui/form.h"
#include "ui/services.h"

namespace console::ui_shim {

struct ChoiceRequest {
    std::string title;
    std::string icon;
    std::string text;
    std::vector<std::string> buttons;
    int auto_close_ms = 0;
};

inline int choice_box(ui::Services& services, const ChoiceRequest& request) {
    if (request.buttons.size() < 2) {
        services.message_box(
            ui::MessageRequest(request.text, ui::MessageButtons::Ok, request.title));
        return 1;
    }
    return services.message_box(ui::MessageRequest(request.text, ui::MessageButtons::YesNo,
                                                   request.title)) == ui::MessageAnswer::Yes
               ? static_cast<int>(request.buttons.size())
               : 1;
}

inline void insert_at_caret(ui::Form& form, std::string_view name, std::string_view text) {
    form.set_text(name, form.text(name) + std::string(text));
}

inline void set_dropped_down(ui::Form&, std::string_view, bool) {}
inline void drag_window(ui::Form&) {}
inline void set_accepts_files(ui::Form&, bool) {}
inline std::vector<std::string>& dropped_files(ui::Form&) {
    static std::vector<std::string> files;
    return files;
}

}  // namespace console::ui_shim
