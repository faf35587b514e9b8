// The buyer's side of the purchases of the crash test, in its child program and in its own
// process: the host's contact list binding the chat "wx_<account>" to each account, and the line
// that tells what the answer to the purchase under way was:
//   SALE <account> <product number> <code> [<code> ...]   (the codes are the answer's lines)
//   REFUSED <account> <product number>                    (no balance or no stock)
//   FAILED <account> <product number>                     (the sale could not be written)
// Hand the shop fixture's host sends to answer(); the first send to the buyer's chat after
// buying() is the purchase's answer, sends to other chats are notices.
#pragma once
#include <optional>
#include <string>
#include <vector>

#include "tests/support/fake_host.h"

namespace test_support {

class PurchaseAnswers {
  public:
    // The chat of an account.
    static std::string chat_of(const std::string& account) { return "wx_" + account; }
    // A contact list binding each account to its chat.
    static std::string members(const std::vector<std::string>& accounts);

    void buying(const std::string& account, const std::string& number);
    bool answered() const { return answered_; }
    // The line for the purchase's answer; nothing for any other send.
    std::optional<std::string> answer(const Sent& sent);

  private:
    std::string account_;
    std::string number_;
    bool answered_ = false;
};

}  // namespace test_support
