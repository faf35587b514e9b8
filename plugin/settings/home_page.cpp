#include "plugin/settings/home_page.h"

namespace cardbot {

void fetch_remote_notice() {}

std::string home_caption(int) {
    return {};
}

}  // namespace cardbot
