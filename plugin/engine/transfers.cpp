#include "plugin/engine/transfers.h"

namespace cardbot {

int handle_transfer(std::string&, std::string&, std::string&, std::string&, std::string&) {
    return 0;
}

}  // namespace cardbot
