// Installs the settings window's routines into the engine when the plug-in is loaded (a static
// constructor of the plug-in library, which runs before the library's load notification).
#include "plugin/engine/window_hooks.h"
#include "plugin/settings/addon_download.h"
#include "plugin/settings/home_page.h"
#include "plugin/settings/plugin_windows.h"
#include "plugin/settings/settings_page.h"

namespace {

struct InstallWindowHooks {
    InstallWindowHooks() {
        engine::install_window_hooks(engine::WindowHooks{
            .open_settings_window = [] { settings::open_settings_window_async(); },
            .close_windows =
                [] {
                    settings::stop_add_on_download();
                    settings::close_plugin_windows();
                },
            .fetch_remote_notice = [] { cardbot::start_remote_notice_fetch(); },
            .host_bound = [] { settings::attach_window_driver(); },
        });
        settings::install_settings_page_filler();
    }
};

const InstallWindowHooks install_window_hooks;

}  // namespace
