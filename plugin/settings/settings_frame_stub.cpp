// A stand-in for the frame's slide panels and tip until the frame is built: a slide moves the
// panel at once (no animation), the tip goes straight to the window's services.
#include "plugin/settings/settings_frame.h"

namespace settings {
namespace {

bool last_slide_opening = false;

}  // namespace

void slide_panel(ui::Form& window, std::string_view panel, bool opening) {
    last_slide_opening = opening;
    window.set_left(panel, opening ? kPanelOpenLeft : window.rect().width + 10);
}

bool slide_opening() {
    return last_slide_opening;
}

void show_tip_at_mouse(ui::Form& window, const std::string& text) {
    window.services().balloon_tip(text);
}

}  // namespace settings
