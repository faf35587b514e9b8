// How the chat events grow with the shop: each event timed at 1,000 / 10,000 / 100,000 users
// (3 products of 100,000 codes) and at 10,000 / 100,000 / 1,000,000 codes a product (10,000
// users), then a table of each event's growth from one size to the next. Data grows tenfold a
// step, so no event may grow more than tenfold a step (the table marks one that does).
// Events: binding a new name, a bound contact's first message (its record is created), the
// administrator's user list, a purchase paid from the balance, a transfer with a level-up, a
// lexicon reply, a cold parse of user.ini and the first event after a start-up (every file
// cold but those the start-up reads); the last two grow with the users only and are measured on
// the shops of 100,000 codes. The 100,000-user shop is the largest one measured.
// Anchors, the cost that no event of their kind can go below: user.ini read and split into
// lines, and user.ini rewritten once as a store rewrites it (atomic, synced).
// The table gives each event's growth per tenfold step as a factor and as the exponent b of
// time ~ size^b (1.0: linear), and the first message against the synced rewrite of the same
// user.ini. With --benchmark_repetitions the medians are used.
// Every store write is synced to the disk, as in a real shop: run it with TMPDIR on a disk
// (the default /tmp here); TMPDIR=/dev/shm shows the figures without the cost of the syncs.
// Each shop is built once (the 1,000,000-code one too) in a fresh run directory, removed after.
// Each event runs a fixed number of iterations so that a run takes a few minutes at most.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstring>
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
        warm_startup_files();
    }
    // The files a start-up reads parsed (the products, the lexicon), user.ini left alone.
    void warm_startup_files() {
        for (int i = 1; i <= kProducts; ++i) {
            engine::read_codes(product_file(i), 1, 1);
        }
        std::string command = "命令0";
        engine::lookup_lexicon(command);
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

// A reload of the product table with its 3 product files unchanged since the last reload.
void BM_ReloadProductsWarm(benchmark::State& state) {
    shop_for(state);
    engine::reload_products();
    for (auto _ : state) {
        engine::reload_products();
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

// user.ini parsed from the disk: the cache dropped (outside the timing), then one lookup.
void BM_ColdParseUserIni(benchmark::State& state) {
    shop_for(state);
    const std::string path = engine::user_ini();
    for (auto _ : state) {
        state.PauseTiming();
        ini::clear_cache();
        state.ResumeTiming();
        benchmark::DoNotOptimize(ini::section_exists(path, "nobody"));
    }
}

// The first event after a start-up: every parse dropped and the files the start-up reads
// (products, lexicon) parsed again, outside the timing; then a bound user with a record sends a
// lexicon command (user.ini is parsed on the way).
void BM_FirstEventAfterStartUp(benchmark::State& state) {
    Shop& shop = shop_for(state);
    int i = 0;
    for (auto _ : state) {
        state.PauseTiming();
        ini::clear_cache();
        shop.warm_startup_files();
        const int user = i++ * 7919 % shop.users();
        state.ResumeTiming();
        engine::handle_private_message_body("1", chat_id(user), "命令5", "nick");
    }
}

// Anchor: user.ini read from the disk and split into lines.
void BM_ReadSplitUserIni(benchmark::State& state) {
    shop_for(state);
    const std::string path = engine::user_ini();
    std::string bytes;
    std::vector<std::string_view> lines;
    for (auto _ : state) {
        platform::read_file(path, bytes);
        lines.clear();
        const char* data = bytes.data();
        const std::size_t size = bytes.size();
        for (std::size_t pos = 0; pos < size;) {
            const void* lf = std::memchr(data + pos, '\n', size - pos);
            const std::size_t end =
                lf == nullptr ? size
                              : static_cast<std::size_t>(static_cast<const char*>(lf) - data);
            lines.emplace_back(data + pos, end - pos);
            pos = end + 1;
        }
        benchmark::DoNotOptimize(lines.data());
    }
}

// Anchor: user.ini's bytes rewritten once as a store rewrites a file of money (atomic, synced),
// beside it in the user folder.
void BM_SyncedRewriteUserIni(benchmark::State& state) {
    shop_for(state);
    std::string bytes;
    platform::read_file(engine::user_ini(), bytes);
    const std::string copy = engine::user_folder() + "rewrite.ini";
    for (auto _ : state) {
        platform::write_file_atomic(copy, bytes, platform::Durability::synced);
    }
    platform::remove_file(copy);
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
    bool users_only;  // measured on the shops of 100,000 codes only
    bool anchor;      // a bound for the events, not an event (its growth is not judged)
};

constexpr Event kEvents[] = {
    {"BM_Bind", BM_Bind, 200, false, false},
    {"BM_FirstMessage", BM_FirstMessage, 60, false, false},
    {"BM_AdminUserList", BM_AdminUserList, 10, false, false},
    {"BM_ReloadProductsWarm", BM_ReloadProductsWarm, 2000, false, false},
    {"BM_Purchase", BM_Purchase, 60, false, false},
    {"BM_TransferLevelUp", BM_TransferLevelUp, 60, false, false},
    {"BM_LexiconReply", BM_LexiconReply, 5000, false, false},
    {"BM_ColdParseUserIni", BM_ColdParseUserIni, 20, true, false},
    {"BM_FirstEventAfterStartUp", BM_FirstEventAfterStartUp, 20, true, false},
    {"BM_ReadSplitUserIni", BM_ReadSplitUserIni, 20, true, true},
    {"BM_SyncedRewriteUserIni", BM_SyncedRewriteUserIni, 30, true, true},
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
            if (event.users_only && size.codes != 100000) {
                continue;
            }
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

// Each event's time: the median of its repetitions when there are several, else its one run.
class GrowthReporter : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            if ((run.run_type != Run::RT_Iteration && !median) || run.error_occurred) {
                continue;
            }
            const std::string& args = run.run_name.args;  // "users:N/codes:M"
            int users = 0;
            int codes = 0;
            if (std::sscanf(args.c_str(), "users:%d/codes:%d", &users, &codes) != 2) {
                continue;
            }
            const double seconds =
                run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
            (median ? medians_ : single_)[{run.run_name.function_name, users, codes}] = seconds;
        }
    }
    Figures figures() const {
        Figures figures = single_;
        for (const auto& [key, seconds] : medians_) {
            figures[key] = seconds;
        }
        return figures;
    }

  private:
    Figures single_;
    Figures medians_;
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

// One series: the event at three sizes and its growth per tenfold step (the factor, and the
// exponent b of time ~ size^b). False when it grew faster than its data (more than tenfold in a
// step, with a margin for the noise of the disk).
bool print_series(const Figures& figures, const std::string& event, const Size (&sizes)[3]) {
    double times[3];
    for (int i = 0; i < 3; ++i) {
        const auto found = figures.find({event, sizes[i].users, sizes[i].codes});
        if (found == figures.end()) {
            std::printf(" %10s %10s %10s %7s %5s %7s %5s", "-", "-", "-", "-", "-", "-", "-");
            return true;
        }
        times[i] = found->second;
    }
    for (const double time : times) {
        std::printf(" %10s", time_text(time).c_str());
    }
    bool ok = true;
    for (int i = 1; i < 3; ++i) {
        const double growth = times[i] / times[i - 1];
        const bool faster = growth > 10.0 * 1.5;
        ok = ok && !faster;
        std::printf(" %6.1fx%s %5.2f", growth, faster ? "!" : " ", std::log10(growth));
    }
    return ok;
}

// The first message against one synced rewrite of the same user.ini, at each number of users.
void print_against_rewrite(const Figures& figures, const Size (&sizes)[3]) {
    std::printf("%-26s", "FirstMessage / rewrite");
    for (const Size& size : sizes) {
        const auto message = figures.find({"BM_FirstMessage", size.users, size.codes});
        const auto rewrite = figures.find({"BM_SyncedRewriteUserIni", size.users, size.codes});
        if (message == figures.end() || rewrite == figures.end() || rewrite->second <= 0) {
            std::printf(" %10s", "-");
        } else {
            std::printf(" %9.2fx", message->second / rewrite->second);
        }
    }
    std::printf("\n");
}

void print_growth(const Figures& figures) {
    const Size by_users[3] = {{1000, 100000}, {10000, 100000}, {100000, 100000}};
    const Size by_codes[3] = {{10000, 10000}, {10000, 100000}, {10000, 1000000}};
    std::printf(
        "\nGrowth per tenfold step: the factor and the exponent b of time ~ size^b ('!' marks an "
        "event growing faster than its data; the anchors are not judged)\n");
    std::printf("%-26s %10s %10s %10s %7s %5s %7s %5s | %10s %10s %10s %7s %5s %7s %5s\n", "event",
                "1k users", "10k users", "100k users", "growth", "b", "growth", "b", "10k codes",
                "100k codes", "1M codes", "growth", "b", "growth", "b");
    bool ok = true;
    for (const Event& event : kEvents) {
        std::printf("%-26s", event.name);
        const bool users_ok = print_series(figures, event.name, by_users);
        std::printf(" |");
        const bool codes_ok = print_series(figures, event.name, by_codes);
        std::printf("\n");
        ok = ok && (event.anchor || (users_ok && codes_ok));
    }
    print_against_rewrite(figures, by_users);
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
