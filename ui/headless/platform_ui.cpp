// The platform side of a build without real windows.
#include "ui/platform_ui.h"

namespace ui {

PlatformUi make_platform_ui(bool) {
    PlatformUi platform;
    platform.pump = std::make_unique<HeadlessPump>();
    platform.services = std::make_unique<NullServices>();
    platform.tray = std::make_unique<HeadlessTrayIcon>();
    return platform;
}

}  // namespace ui
