#include "ui/tray_icon.h"

namespace ui {

bool TrayIcon::put(std::string icon, std::string tip, Callback on_event) {
    icon_ = std::move(icon);
    tip_ = std::move(tip);
    on_event_ = std::move(on_event);
    shown_ = true;
    return show_icon();
}

void TrayIcon::remove() {
    if (!shown_) {
        return;
    }
    shown_ = false;
    hide_icon();
}

void TrayIcon::raise(int kind) {
    if (shown_ && on_event_) {
        // A copy: the callback may put the icon again with another callback.
        const Callback callback = on_event_;
        callback(kind);
    }
}

}  // namespace ui
