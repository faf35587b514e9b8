// The frame's bodies of _privatemsg, _RequestFriend and _redmsg: they hand the
// texts the chat engine reads to its dispatcher and return 0.
#include "plugin/engine/private_messages.h"

#include "plugin/engine/chat_dispatch.h"

namespace cardbot {

int handle_private_message(std::string& direction, std::string& chat_id, std::string& text,
                           std::string& nickname, std::string&, std::string&, std::string&,
                           std::string&) {
    engine::handle_private_message_body(direction, chat_id, text, nickname);
    return 0;
}

int handle_friend_request(std::string& chat_id, std::string& second, std::string&, std::string&,
                          std::string& fifth) {
    engine::handle_friend_request_body(chat_id, second, fifth);
    return 0;
}

int handle_red_packet(std::string& sender, std::string& second, std::string&) {
    engine::handle_red_packet_body(sender, second);
    return 0;
}

}  // namespace cardbot
