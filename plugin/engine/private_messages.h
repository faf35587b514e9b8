// The chat engine's front door for three host events: a private message (_privatemsg), a friend
// request (_RequestFriend) and a red packet (_redmsg). The export frame copies the host's texts
// and calls these bodies on the host's calling thread; each returns 0.
#pragma once
#include <string>

namespace cardbot {

// direction "1": the contact wrote; any other value: the robot's own account wrote into the chat
// `chat_id`. The four further texts are not read.
int handle_private_message(std::string& direction, std::string& chat_id, std::string& text,
                           std::string& nickname, std::string& extra1, std::string& extra2,
                           std::string& extra3, std::string& extra4);
// first: the requester's chat id.
int handle_friend_request(std::string& chat_id, std::string& second, std::string& third,
                          std::string& fourth, std::string& fifth);
int handle_red_packet(std::string& sender, std::string& second, std::string& third);

}  // namespace cardbot
