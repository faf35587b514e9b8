#include "plugin/settings/settings_window.h"

namespace cardbot {

int open_settings_window() {
    return 0;
}

}  // namespace cardbot
