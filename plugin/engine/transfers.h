// The body of the host callback _transfer: a contact has sent the robot money. Runs on the
// host's calling thread and returns 0.
#pragma once
#include <string>

namespace cardbot {

int handle_transfer(std::string& sender, std::string& nickname, std::string& amount,
                    std::string& transfer_id, std::string& memo);

}  // namespace cardbot
