#include "plugin/engine/private_messages.h"

namespace cardbot {

int handle_private_message(std::string&, std::string&, std::string&, std::string&, std::string&,
                           std::string&, std::string&, std::string&) {
    return 0;
}

int handle_friend_request(std::string&, std::string&, std::string&, std::string&, std::string&) {
    return 0;
}

int handle_red_packet(std::string&, std::string&, std::string&) {
    return 0;
}

}  // namespace cardbot
