// The settings window's frame as its pages see it: the slide-in editor panels and the balloon
// tip at the mouse. Every call is made on the window thread.
#pragma once
#include <string>
#include <string_view>

#include "ui/form.h"

namespace settings {
inline constexpr int kPanelOpenLeft = 262;
// Starts a slide of `panel` of the main window in (opening) or out; returns at once.
void slide_panel(ui::Form& window, std::string_view panel, bool opening);
// 1 when the last slide started moved a panel in (kept between openings of the window).
bool slide_opening();
void show_tip_at_mouse(ui::Form& window, const std::string& text);
}  // namespace settings
