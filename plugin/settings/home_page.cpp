#include "plugin/settings/home_page.h"

namespace cardbot {

void fetch_remote_notice() {}

}  // namespace cardbot
