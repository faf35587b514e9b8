/*
 * Runs the engine's transfer handling on the host's five texts, ignores its outcome and always
 * answers the host 0.
 */
#include "plugin/engine/transfers.h"

#include "plugin/engine/transfer_handling.h"

namespace cardbot {

int handle_transfer(std::string& sender, std::string& nickname, std::string& amount,
                    std::string& transfer_id, std::string& memo) {
    engine::handle_transfer_body(sender, nickname, amount, transfer_id, memo);
    return 0;
}

}  // namespace cardbot
