// The settings window "razariri": opened from the plug-in menu, not modal and without an owner
// window; the caller's thread does not wait for it to close.
#pragma once

namespace cardbot {

// Opens the settings window and returns 0 at once.
int open_settings_window();

}  // namespace cardbot
