// The plug-in wired together. The export frame, the chat engine and the settings window are three
// folders that know only what stands below them; this top file, above all three, gives the frame
// and the engine what they need from the settings window. The load notification (load_hooks.cpp)
// runs it first, before the plug-in starts:
// - the frame: the settings menu opens the window, the host binding attaches the window driver,
//   the stop closes every window (and ends an add-on download) before the engine's workers stop;
// - the engine's start-up: once the shop is ready it starts the fetch of the home page's remote
//   notice;
// - the settings store: the filler that shows each load of the settings on the settings page.
#pragma once

namespace cardbot {

// Installs every routine above. Only stores routines: it runs under the system's loader lock.
void wire_plugin();

}  // namespace cardbot
