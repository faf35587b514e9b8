// What the settings window's frame offers its pages (all on the window thread): the two slide-in
// editor panels, the balloon tip at the mouse, the message boxes and the line breaks of
// multi-line boxes. The card folder the pages read and write is the engine's
// (plugin/engine/core/data_paths.h: engine::card_folder()), which the window sets when it is
// created.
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
// A modal message box with an OK button; a Yes/No question, true only for Yes.
void show_message(ui::Form& window, const std::string& text);
bool ask(ui::Form& window, const std::string& text);
// Every line break of a multi-line box's text (CRLF, a lone CR, a lone LF) as CRLF.
std::string crlf_line_breaks(std::string_view text);

// A handler that runs a routine needing only its window.
inline ui::Handler window_routine(void (*body)(ui::Form&)) {
    return [body](ui::Form& window, ui::Event&) { body(window); };
}
// Binds such routines by name: routine_adder(handlers)("name", body).
inline auto routine_adder(ui::Handlers& handlers) {
    return [&handlers](const char* name, void (*body)(ui::Form&)) {
        handlers[name] = window_routine(body);
    };
}
// The current card folder (set at creation from Config.ini 共享卡密).
}  // namespace settings
