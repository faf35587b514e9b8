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

#include "common/ini_file.h"
#include "platform/codepage.h"
#include "platform/environment.h"
#include "platform/process.h"
#include "plugin/engine/chat/chat_dispatch.h"
#include "plugin/engine/core/data_paths.h"
#include "plugin/engine/startup.h"
#include "plugin/engine/stores/products.h"
#include "tests/support/purchase_answers.h"

namespace {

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

    // Every account of user.ini is bound to its chat.
    const std::vector<std::string> accounts = ini::section_names(engine::user_ini());
    test_support::PurchaseAnswers answers;
    const auto host = std::make_shared<test_support::FakeHost>();
    host->set_keep_sends(false);
    host->set_self_nickname("robot");
    host->set_members(test_support::PurchaseAnswers::members(accounts));
    host->set_on_send([&answers](const test_support::Sent& sent, std::size_t) {
        if (const auto line = answers.answer(sent)) {
            print_line(*line);
        }
    });
    engine::install_host(host);
    engine::initialise_data();

    const std::size_t products = engine::product_table().get()->size();
    if (accounts.empty() || products == 0) {
        std::fputs("no shop in the run directory\n", stderr);
        return 3;
    }
    for (long purchases = 0; limit < 0 || purchases < limit; ++purchases) {
        const std::string account = accounts[random() % accounts.size()];
        const std::string number = std::to_string(1 + random() % products);
        answers.buying(account, number);
        const int quantity = 1 + static_cast<int>(random() % 3);
        const std::string text =
            "购买" + number + (quantity > 1 ? "数量" + std::to_string(quantity) : "");
        engine::handle_private_message_body("1", test_support::PurchaseAnswers::chat_of(account),
                                            text, "nick");
        if (!answers.answered()) {
            std::fputs("a purchase went unanswered\n", stderr);
            return 4;
        }
    }
    return 0;
}
