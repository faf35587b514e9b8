// The crash test's reading of purchase answers.
#include "tests/support/purchase_answers.h"

#include "common/gbk_text.h"
#include "plugin/engine/chat/chat_dispatch.h"
#include "plugin/engine/chat/purchase.h"
#include "plugin/engine/stores/lexicons.h"

namespace test_support {

// One contact entry per account, in the order given, each binding the account to its chat from
// chat_of; an empty list gives "".
std::string PurchaseAnswers::members(const std::vector<std::string>& accounts) {
    std::string text;
    for (const std::string& account : accounts) {
        text += member(chat_of(account), account);
    }
    return text;
}

void PurchaseAnswers::buying(const std::string& account, const std::string& number) {
    account_ = account;
    number_ = number;
    answered_ = false;
}

std::optional<std::string> PurchaseAnswers::answer(const Sent& sent) {
    // Once one send has been answered, answered_ turns away every later send until the next
    // buying().
    if (sent.chat_id != chat_of(account_) || answered_) {
        return std::nullopt;  // a notice to another chat
    }
    answered_ = true;
    std::string command(engine::kNoStockCommand);
    // Both the no-balance reply and the lexicon's answer for the no-stock command count as a
    // refusal.
    if (sent.text == engine::kSellNoBalanceReply || sent.text == engine::lookup_lexicon(command)) {
        return "REFUSED " + account_ + " " + number_;
    }
    if (sent.text == engine::kPurchaseFailedReply) {
        return "FAILED " + account_ + " " + number_;
    }
    // The reply's CRLF-separated lines become the codes, so "A1\r\nA2" gives "SALE <account>
    // <number> A1 A2".
    return "SALE " + account_ + " " + number_ + " " + gbk::join(gbk::split(sent.text, "\r\n"), " ");
}

}  // namespace test_support
