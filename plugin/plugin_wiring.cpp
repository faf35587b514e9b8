// The routines the frame and the engine take from the settings window, installed in one place.
#include "plugin/plugin_wiring.h"

#include "common/ini_file.h"
#include "plugin/engine/startup.h"
#include "plugin/frame/plugin_frame.h"
#include "plugin/settings/addon_download.h"
#include "plugin/settings/home_page.h"
#include "plugin/settings/plugin_windows.h"
#include "plugin/settings/settings_page.h"

namespace cardbot {

void wire_plugin() {
    install_window_routines(WindowRoutines{
        .open_settings_window =
            [] {
                // The window shows the files as the disk holds them now.
                ini::begin_check();
                settings::open_settings_window_async();
            },
        .host_bound = [] { settings::attach_window_driver(); },
        .close_windows =
            [] {
                settings::stop_add_on_download();
                settings::close_plugin_windows();
            },
    });
    engine::set_remote_notice_fetch([] { start_remote_notice_fetch(); });
    settings::install_settings_page_filler();
}

}  // namespace cardbot
