// The child program of the crash test: buys codes in a loop against a shop that the test has
// prepared, until it is killed.
//   engine_crash_child RUN_DIR SEED [PURCHASES]
// RUN_DIR is the run directory (the data folder Morvex-dk lies in it); SEED chooses the buyers,
// products and quantities; PURCHASES (optional) ends the program after that many purchases.
// The child starts the engine as the plug-in does (the start-up steps over the data folder, with
// a host whose contact list binds the chat "wx_" + account to each account of user.ini), then
// sends purchase texts "购买<n>" and "购买<n>数量<k>" from random buyers' chats. When an answer
// reaches a buyer's chat (everything the sale books is written by then) it prints one line and
// flushes it:
//   SALE <account> <product number> <code> [<code> ...]
//   REFUSED <account> <product number>     (no balance or no stock)
//   FAILED <account> <product number>      (the sale could not be written)
// The codes are the lines of the answer (the test's products have no head or tail notes).
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "common/gbk_text.h"
#include "common/ini_file.h"
#include "platform/codepage.h"
#include "platform/environment.h"
#include "platform/process.h"
#include "plugin/engine/chat/chat_dispatch.h"
#include "plugin/engine/chat/purchase.h"
#include "plugin/engine/core/data_paths.h"
#include "plugin/engine/core/host_port.h"
#include "plugin/engine/startup.h"
#include "plugin/engine/stores/lexicons.h"
#include "plugin/engine/stores/products.h"

namespace {

constexpr const char* kChatPrefix = "wx_";

std::string argument(const char* arg) {
#ifdef _WIN32
    return arg;  // the ANSI command line is GBK under code page 936
#else
    return platform::utf8_to_gbk(arg);
#endif
}

void print_line(const std::string& line) {
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

// What the child is buying at the moment: the answer that reaches this chat is the sale's.
struct Pending {
    std::string chat;
    std::string account;
    std::string number;
    bool answered = false;
};

class ChildHost final : public engine::HostPort {
  public:
    explicit ChildHost(Pending& pending) : pending_(pending) {}

    // Every account of user.ini, bound to the chat "wx_" + account.
    std::string get_all_members() override {
        std::string members;
        for (const std::string& account : ini::section_names(engine::user_ini())) {
            members += "nick\r\nalias\r\n" + std::string(kChatPrefix) + account + "\r\n" + account +
                       "\r\nextra\r\n";
        }
        return members;
    }
    std::string get_self_nickname() override { return "robot"; }
    void change_name(const std::string&, const std::string&) override {}
    void send_text(const std::string& chat_id, const std::string& text) override {
        if (chat_id != pending_.chat || pending_.answered) {
            return;  // a notice to another chat
        }
        pending_.answered = true;
        std::string command(engine::kNoStockCommand);
        if (text == engine::kSellNoBalanceReply || text == engine::lookup_lexicon(command)) {
            print_line("REFUSED " + pending_.account + " " + pending_.number);
            return;
        }
        if (text == engine::kPurchaseFailedReply) {
            print_line("FAILED " + pending_.account + " " + pending_.number);
            return;
        }
        print_line("SALE " + pending_.account + " " + pending_.number + " " +
                   gbk::join(gbk::split(text, "\r\n"), " "));
    }
    void send_picture(const std::string&, const std::string&) override {}
    void add_friend(const std::string&, const std::string&) override {}

  private:
    Pending& pending_;
};

}  // namespace

int main(int argc, char** argv) {
    platform::use_binary_stdio();
    if (argc < 3) {
        std::fputs("usage: engine_crash_child RUN_DIR SEED [PURCHASES]\n", stderr);
        return 2;
    }
    platform::set_env("MORVEX_RUN_DIR", argument(argv[1]));
    std::mt19937 random(static_cast<unsigned>(std::strtoul(argv[2], nullptr, 10)));
    const long limit = argc > 3 ? std::strtol(argv[3], nullptr, 10) : -1;

    Pending pending;
    engine::install_host(std::make_shared<ChildHost>(pending));
    engine::initialise_data();

    const std::vector<std::string> accounts = ini::section_names(engine::user_ini());
    const std::size_t products = engine::product_table().get()->size();
    if (accounts.empty() || products == 0) {
        std::fputs("no shop in the run directory\n", stderr);
        return 3;
    }
    for (long purchases = 0; limit < 0 || purchases < limit; ++purchases) {
        pending.account = accounts[random() % accounts.size()];
        pending.chat = kChatPrefix + pending.account;
        pending.number = std::to_string(1 + random() % products);
        pending.answered = false;
        const int quantity = 1 + static_cast<int>(random() % 3);
        const std::string text =
            "购买" + pending.number + (quantity > 1 ? "数量" + std::to_string(quantity) : "");
        engine::handle_private_message_body("1", pending.chat, text, "nick");
        if (!pending.answered) {
            std::fputs("a purchase went unanswered\n", stderr);
            return 4;
        }
    }
    return 0;
}
