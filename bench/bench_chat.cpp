// Speed of the chat engine's busiest paths on a shop of realistic size: 10,000 users in user.ini,
// 5 products of 100,000 codes each, 6 agent levels, 2,000 lexicon entries. Goals: a lexicon reply
// under 1 ms median; a purchase of 100 codes paid from the balance under 5 ms warm, not counting
// the disk syncs of the money and stock files.
// The shop lives in a fresh run directory under the temporary folder (TMPDIR), removed at the end.
// Every store write is synced to the disk, so run it twice to see both figures:
//   bench_chat                     syncs on  (TMPDIR unset: /tmp on a disk)
//   TMPDIR=/dev/shm bench_chat     syncs off (tmpfs: a sync costs nothing)
#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

#include "common/ini_file.h"
#include "platform/files.h"
#include "plugin/engine/chat/admin_menu.h"
#include "plugin/engine/chat/chat_dispatch.h"
#include "plugin/engine/chat/purchase.h"
#include "plugin/engine/chat/reply.h"
#include "plugin/engine/chat/transfer_handling.h"
#include "plugin/engine/core/data_paths.h"
#include "plugin/engine/stores/accounts.h"
#include "plugin/engine/stores/agent_levels.h"
#include "plugin/engine/stores/card_stock.h"
#include "plugin/engine/stores/lexicons.h"
#include "plugin/engine/stores/products.h"
#include "plugin/engine/stores/settings_store.h"
#include "tests/support/large_shop.h"
#include "tests/support/shop_fixture.h"

namespace {

constexpr int kUsers = 10000;
constexpr int kProducts = 5;
constexpr int kCodesPerProduct = 100000;
constexpr int kExactEntries = 2000;
// The buyer of the purchase benchmarks: a user with a balance that never runs out.
constexpr int kBuyer = 4321;

using test_support::large_shop::chat_id;
using test_support::large_shop::product_file;
using test_support::large_shop::user_name;

// Product `index` at full stock, with a two-line head note.
std::string product_text(int index) {
    return test_support::large_shop::product_text(index, kCodesPerProduct, "购买须知[\\n]第二行");
}

// The run directory with every file of the shop.
class Shop {
  public:
    Shop() {
        namespace large_shop = test_support::large_shop;
        test_support::write_file(engine::user_ini(), large_shop::users_text(kUsers, kBuyer));
        test_support::write_file(engine::levels_ini(), engine::default_levels_ini());

        std::string exact = "[词库]\r\n/无卡=卡密不足\r\n";
        for (int i = 0; i < kExactEntries; ++i) {
            exact += "命令" + std::to_string(i) + "=回复" + std::to_string(i) +
                     "/换行/您的余额：[$余额]/换行/时间：[$时间]\r\n";
        }
        test_support::write_file(engine::lexicon_ini(), exact);

        large_shop::write_products(kProducts, kCodesPerProduct, "购买须知[\\n]第二行");

        large_shop::install_host(kUsers);
        large_shop::load_shop();
    }
    ~Shop() {
        engine::install_host(nullptr);
        ini::clear_cache();
    }

    // Product `index` back to full stock when fewer than `quantity` codes remain (outside the
    // timing; the file's parse is warmed again before the timing resumes).
    static void restock_if_needed(benchmark::State& state, int index, int quantity) {
        const std::string file = product_file(index);
        if (engine::read_quantity(file) - engine::read_sold(file) >= quantity) {
            return;
        }
        state.PauseTiming();
        platform::write_file_atomic(engine::card_folder() + file + ".ini", product_text(index));
        engine::read_codes(file, 1, 1);
        state.ResumeTiming();
    }

  private:
    test_support::RunDirectory run_{"bench_chat"};
};

// A lexicon entry answered through send_reply: the lookup, the variables of the template
// (balance, time) and the send.
void BM_LexiconReply(benchmark::State& state) {
    int i = 0;
    for (auto _ : state) {
        std::string command = "命令" + std::to_string(i % kExactEntries);
        engine::send_reply(chat_id(i % kUsers), engine::Reply(engine::lookup_lexicon(command)),
                           user_name(i % kUsers));
        i += 7919;
    }
}
BENCHMARK(BM_LexiconReply)->Unit(benchmark::kMicrosecond);

// The same as a whole chat event: a contact's private message through the dispatcher.
void BM_ChatEventLexicon(benchmark::State& state) {
    int i = 0;
    for (auto _ : state) {
        engine::handle_private_message_body("1", chat_id(i % kUsers),
                                            "命令" + std::to_string(i % kExactEntries), "nick");
        i += 7919;
    }
}
BENCHMARK(BM_ChatEventLexicon)->Unit(benchmark::kMicrosecond);

// A purchase paid from the balance: codes issued from a product of 100,000, the buyer charged in
// user.ini of 10,000 users, the records and the level lists written.
void BM_Purchase(benchmark::State& state) {
    const int quantity = static_cast<int>(state.range(0));
    const int product = quantity == 1 ? 1 : 2;
    const std::string number = std::to_string(product);
    for (auto _ : state) {
        Shop::restock_if_needed(state, product, quantity);
        engine::PurchaseStatus status = engine::PurchaseStatus::failed;
        benchmark::DoNotOptimize(engine::sell_card_codes(
            number, user_name(kBuyer), engine::PurchaseMode::from_balance, quantity, &status));
        if (status != engine::PurchaseStatus::issued) {
            state.SkipWithError("the purchase was refused");
            break;
        }
    }
}
BENCHMARK(BM_Purchase)->Arg(1)->Arg(100)->Unit(benchmark::kMillisecond);

// A transfer credited to a bound sender's balance (recorded in the day's transfer file).
void BM_TransferCredit(benchmark::State& state) {
    std::random_device random;
    const std::string run = std::to_string(random());
    int i = 0;
    for (auto _ : state) {
        engine::handle_transfer_body(chat_id(i % kUsers), "nick", "1.50",
                                     "tr" + run + "-" + std::to_string(i), "");
        i += 7919;
    }
}
BENCHMARK(BM_TransferCredit)->Unit(benchmark::kMillisecond);

// The administrator's user list: the pages of all 10,000 users from one read of user.ini.
void BM_AdminUserList(benchmark::State& state) {
    for (auto _ : state) {
        engine::build_user_pages();
        benchmark::DoNotOptimize(engine::user_pages());
    }
}
BENCHMARK(BM_AdminUserList)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    Shop shop;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
