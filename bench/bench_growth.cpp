// How the chat events grow with the shop: each event timed at 1,000 / 10,000 / 100,000 users
// (3 products of 100,000 codes) and at 10,000 / 100,000 / 1,000,000 codes a product (10,000
// users), then a table of each event's growth from one size to the next. Data grows tenfold a
// step, so no event may grow more than tenfold a step (the table marks one that does).
// Events: binding a new name, a bound contact's first message (its record is created), the
// administrator's user list, a purchase paid from the balance, a transfer with a level-up, and a
// lexicon reply. The 100,000-user shop is the largest one measured.
// Every store write is synced to the disk, as in a real shop: run it with TMPDIR on a disk
// (the default /tmp here); TMPDIR=/dev/shm shows the figures without the cost of the syncs.
// Each shop is built once (the 1,000,000-code one too) in a fresh run directory, removed after.
// Each event runs a fixed number of iterations so that a run takes a few minutes at most.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <tuple>
#include <utility>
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

constexpr int kProducts = 3;
constexpr int kExactEntries = 2000;
// The buyer of the purchases: a user with a balance that never runs out.
constexpr int kBuyer = 321;

using test_support::large_shop::chat_id;
using test_support::large_shop::product_file;
using test_support::large_shop::user_name;

// Product `index` at full stock (codes numbered from 10,000,001), with a two-line head note.
std::string product_text(int index, int codes) {
    return test_support::large_shop::product_text(index, codes, "购买须知[\\n]第二行", 0, 10000000);
}

// A shop of `users` users (bound, each with a record) and 3 products of `codes` codes, in a
// fresh run directory.
class Shop {
  public:
    Shop(int users, int codes) : users_(users), codes_(codes) {
        namespace large_shop = test_support::large_shop;
        std::random_device random;
        tag_ = std::to_string(random());
        test_support::write_file(engine::user_ini(), large_shop::users_text(users, kBuyer));
        test_support::write_file(engine::levels_ini(), engine::default_levels_ini());

        std::string text = "[词库]\r\n/无卡=卡密不足\r\n";
        for (int i = 0; i < kExactEntries; ++i) {
            text += "命令" + std::to_string(i) + "=回复" + std::to_string(i) +
                    "/换行/您的余额：[$余额]/换行/时间：[$时间]\r\n";
        }
        test_support::write_file(engine::lexicon_ini(), text);

        large_shop::write_products(kProducts, codes, "购买须知[\\n]第二行", 10000000);

        ini::clear_cache();
        large_shop::install_host(users);
        large_shop::load_shop();
        warm();
    }
    ~Shop() {
        engine::install_host(nullptr);
        ini::clear_cache();
    }
    Shop(const Shop&) = delete;
    Shop& operator=(const Shop&) = delete;

    int users() const { return users_; }
    int codes() const { return codes_; }
    // A name and chat id never used before in this shop.
    std::string fresh_name() { return "g" + std::to_string(next_fresh_); }
    std::string fresh_chat_id() { return "wxid_fresh_" + std::to_string(next_fresh_++); }
    std::string fresh_transfer_id() { return "tr" + tag_ + "-" + std::to_string(next_fresh_++); }
    // A user who has not levelled up yet (level 1, nothing spent).
    int next_level_user() {
        const int user = next_level_user_;
        next_level_user_ = (next_level_user_ + 7919) % users_;
        if (next_level_user_ == kBuyer) {
            next_level_user_ = (next_level_user_ + 1) % users_;
        }
        return user;
    }

    // Product `index` back to full stock when fewer than `quantity` codes remain (outside the
    // timing).
    void restock_if_needed(benchmark::State& state, int index, int quantity) {
        const std::string file = product_file(index);
        if (engine::read_quantity(file) - engine::read_sold(file) >= quantity) {
            return;
        }
        state.PauseTiming();
        platform::write_file_atomic(engine::card_folder() + file + ".ini",
                                    product_text(index, codes_));
        engine::read_codes(file, 1, 1);
        state.ResumeTiming();
    }

    // Every file the events read parsed once, as in a shop that has been running.
    void warm() {
        engine::read_balance(user_name(0));
        for (int i = 1; i <= kProducts; ++i) {
            engine::read_codes(product_file(i), 1, 1);
        }
    }

  private:
    int users_;
    int codes_;
    test_support::RunDirectory run_{"bench_growth"};
    std::string tag_;
    int next_fresh_ = 0;
    int next_level_user_ = 1;
};

std::unique_ptr<Shop>& current_shop() {
    static std::unique_ptr<Shop> shop;
    return shop;
}

// The shop of the benchmark's size, built when the size changes (benchmarks are registered
// size by size, so each shop is built once).
Shop& shop_for(const benchmark::State& state) {
    const int users = static_cast<int>(state.range(0));
    const int codes = static_cast<int>(state.range(1));
    std::unique_ptr<Shop>& shop = current_shop();
    if (!shop || shop->users() != users || shop->codes() != codes) {
        shop.reset();
        shop = std::make_unique<Shop>(users, codes);
    }
    return *shop;
}

// ---------------------------------------------------------------------------------------------
// The events

// A contact sends "绑定" + a new name.
void BM_Bind(benchmark::State& state) {
    Shop& shop = shop_for(state);
    for (auto _ : state) {
        const std::string name = shop.fresh_name();
        engine::handle_private_message_body("1", shop.fresh_chat_id(), "绑定" + name, "nick");
    }
}

// A contact just bound (outside the timing) sends its first message: its record is created,
// then the lexicon answers.
void BM_FirstMessage(benchmark::State& state) {
    Shop& shop = shop_for(state);
    for (auto _ : state) {
        state.PauseTiming();
        const std::string name = shop.fresh_name();
        const std::string chat = shop.fresh_chat_id();
        if (!engine::bind_account(chat, name).ok()) {
            state.SkipWithError("the name was refused");
            break;
        }
        state.ResumeTiming();
        engine::handle_private_message_body("1", chat, "命令5", "nick");
    }
}

// The administrator's user list: every page of every user.
void BM_AdminUserList(benchmark::State& state) {
    shop_for(state);
    for (auto _ : state) {
        engine::build_user_pages();
    }
}

// One code bought from the balance, from each product in turn.
void BM_Purchase(benchmark::State& state) {
    Shop& shop = shop_for(state);
    int turn = 0;
    for (auto _ : state) {
        const int product = 1 + turn++ % kProducts;
        shop.restock_if_needed(state, product, 1);
        engine::PurchaseStatus status = engine::PurchaseStatus::failed;
        benchmark::DoNotOptimize(engine::sell_card_codes(std::to_string(product), user_name(kBuyer),
                                                         engine::PurchaseMode::from_balance, 1,
                                                         &status));
        if (status != engine::PurchaseStatus::issued) {
            state.SkipWithError("the purchase was refused");
            break;
        }
    }
}

// A bound user of level 1 transfers 600 yuan: credited, recorded and raised to a higher level.
void BM_TransferLevelUp(benchmark::State& state) {
    Shop& shop = shop_for(state);
    for (auto _ : state) {
        const int user = shop.next_level_user();
        engine::handle_transfer_body(chat_id(user), "nick", "600", shop.fresh_transfer_id(), "");
    }
}

// A lexicon entry answered through send_reply (the lookup, the template's variables, the send).
void BM_LexiconReply(benchmark::State& state) {
    Shop& shop = shop_for(state);
    int i = 0;
    for (auto _ : state) {
        std::string command = "命令" + std::to_string(i % kExactEntries);
        engine::send_reply(chat_id(i % shop.users()),
                           engine::Reply(engine::lookup_lexicon(command)),
                           user_name(i % shop.users()));
        i += 7919;
    }
}

struct Event {
    const char* name;
    void (*run)(benchmark::State&);
    int iterations;
};

constexpr Event kEvents[] = {
    {"BM_Bind", BM_Bind, 200},
    {"BM_FirstMessage", BM_FirstMessage, 60},
    {"BM_AdminUserList", BM_AdminUserList, 10},
    {"BM_Purchase", BM_Purchase, 60},
    {"BM_TransferLevelUp", BM_TransferLevelUp, 60},
    {"BM_LexiconReply", BM_LexiconReply, 5000},
};

// Shop sizes (users, codes a product), in the order they are built.
struct Size {
    int users;
    int codes;
};
constexpr Size kSizes[] = {
    {10000, 10000}, {10000, 100000},  {10000, 1000000},  // codes grow
    {1000, 100000}, {100000, 100000},                    // users grow (10,000 above)
};

void register_events() {
    for (const Size& size : kSizes) {
        for (const Event& event : kEvents) {
            benchmark::RegisterBenchmark(event.name, event.run)
                ->Args({size.users, size.codes})
                ->ArgNames({"users", "codes"})
                ->Iterations(event.iterations)
                ->Unit(benchmark::kMillisecond);
        }
    }
}

// ---------------------------------------------------------------------------------------------
// The growth table

using Figures = std::map<std::tuple<std::string, int, int>, double>;  // seconds per event

class GrowthReporter : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.run_type != Run::RT_Iteration || run.error_occurred) {
                continue;
            }
            const std::string& args = run.run_name.args;  // "users:N/codes:M"
            int users = 0;
            int codes = 0;
            if (std::sscanf(args.c_str(), "users:%d/codes:%d", &users, &codes) != 2) {
                continue;
            }
            figures_[{run.run_name.function_name, users, codes}] =
                run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
        }
    }
    const Figures& figures() const { return figures_; }

  private:
    Figures figures_;
};

std::string time_text(double seconds) {
    char text[32];
    if (seconds < 1e-3) {
        std::snprintf(text, sizeof text, "%.1f us", seconds * 1e6);
    } else {
        std::snprintf(text, sizeof text, "%.2f ms", seconds * 1e3);
    }
    return text;
}

// One series: the event at three sizes and its growth per tenfold step. False when it grew
// faster than its data (more than tenfold in a step, with a margin for the noise of the disk).
bool print_series(const Figures& figures, const std::string& event, const Size (&sizes)[3]) {
    double times[3];
    for (int i = 0; i < 3; ++i) {
        const auto found = figures.find({event, sizes[i].users, sizes[i].codes});
        if (found == figures.end()) {
            std::printf(" %12s", "-");
            return true;
        }
        times[i] = found->second;
        std::printf(" %12s", time_text(times[i]).c_str());
    }
    bool ok = true;
    for (int i = 1; i < 3; ++i) {
        const double growth = times[i] / times[i - 1];
        const bool faster = growth > 10.0 * 1.5;
        ok = ok && !faster;
        std::printf(" %7.1fx%s", growth, faster ? "!" : " ");
    }
    return ok;
}

void print_growth(const Figures& figures) {
    const Size by_users[3] = {{1000, 100000}, {10000, 100000}, {100000, 100000}};
    const Size by_codes[3] = {{10000, 10000}, {10000, 100000}, {10000, 1000000}};
    std::printf("\nGrowth (data grows 10x a step; '!' marks an event growing faster than that)\n");
    std::printf("%-20s %12s %12s %12s %8s %8s | %12s %12s %12s %8s %8s\n", "event", "1k users",
                "10k users", "100k users", "growth", "growth", "10k codes", "100k codes",
                "1M codes", "growth", "growth");
    bool ok = true;
    for (const Event& event : kEvents) {
        std::printf("%-20s", event.name);
        ok = print_series(figures, event.name, by_users) && ok;
        std::printf(" |");
        ok = print_series(figures, event.name, by_codes) && ok;
        std::printf("\n");
    }
    std::printf("%s\n", ok ? "No event grows faster than its data."
                           : "An event grows faster than its data.");
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    register_events();
    GrowthReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    current_shop().reset();
    print_growth(reporter.figures());
    benchmark::Shutdown();
    return 0;
}
