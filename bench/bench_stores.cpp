// Speed of the stores on a shop of realistic size: 10,000 users, 20 products of 100,000 codes
// each, 6 agent levels, 2,000 exact and 500 fuzzy lexicon entries. The data is written once into
// a fresh run directory under the temporary folder before the benchmarks run and removed after.
// Goals: every single read under 50 us warm, reload_products under 1 s, adding 100,000 codes to
// a product under 1 s.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "common/ini_file.h"
#include "platform/files.h"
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
constexpr int kProducts = 20;
constexpr int kCodesPerProduct = 100000;
constexpr int kExactEntries = 2000;
constexpr int kFuzzyEntries = 500;

using test_support::large_shop::chat_id;
using test_support::large_shop::product_file;
using test_support::large_shop::user_name;

// The run directory with every file of the shop.
class Shop {
  public:
    Shop() {
        namespace large_shop = test_support::large_shop;
        test_support::write_file(engine::user_ini(), large_shop::users_text(kUsers));
        test_support::write_file(engine::levels_ini(), engine::default_levels_ini());

        std::string exact = "[词库]\r\n";
        for (int i = 0; i < kExactEntries; ++i) {
            exact += "命令" + std::to_string(i) + "=回复" + std::to_string(i) + "/换行/第二行\r\n";
        }
        test_support::write_file(engine::lexicon_ini(), exact);
        std::string fuzzy = "[词库]\r\n";
        for (int i = 0; i < kFuzzyEntries; ++i) {
            fuzzy += "关键词" + std::to_string(i) + "号=模糊回复" + std::to_string(i) + "\r\n";
        }
        test_support::write_file(engine::fuzzy_ini(), fuzzy);

        std::vector<std::string> files;
        for (int i = 1; i <= kProducts; ++i) {
            files.push_back(product_file(i));
            test_support::write_file(engine::card_folder() + files.back() + ".ini",
                                     large_shop::product_text(i, kCodesPerProduct, "空", i));
        }
        test_support::write_file(engine::key_ini(), test_support::key_list_text(files));
        // The product that codes are added to (product 0, not listed): its own file, rewritten
        // before every addition.
        add_target_text_ = large_shop::product_text(0, kCodesPerProduct);

        large_shop::install_host(kUsers);
        large_shop::load_shop();
    }
    ~Shop() {
        engine::install_host(nullptr);
        ini::clear_cache();
    }

    const std::string& add_target_text() const { return add_target_text_; }

  private:
    test_support::RunDirectory run_{"bench_stores"};
    std::string add_target_text_;
};

Shop* shop = nullptr;

void BM_AccountLookup(benchmark::State& state) {
    int i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(engine::lookup_account(chat_id(i)));
        i = (i + 7919) % kUsers;
    }
}
BENCHMARK(BM_AccountLookup)->Unit(benchmark::kMicrosecond);

void BM_AccountNameTaken(benchmark::State& state) {
    int i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(engine::account_name_taken(user_name(i)));
        i = (i + 7919) % kUsers;
    }
}
BENCHMARK(BM_AccountNameTaken)->Unit(benchmark::kMicrosecond);

void BM_ReadBalance(benchmark::State& state) {
    int i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(engine::read_balance(user_name(i)));
        i = (i + 7919) % kUsers;
    }
}
BENCHMARK(BM_ReadBalance)->Unit(benchmark::kMicrosecond);

void BM_LexiconLookup(benchmark::State& state) {
    int i = 0;
    for (auto _ : state) {
        std::string command = "命令" + std::to_string(i);
        benchmark::DoNotOptimize(engine::lookup_lexicon(command));
        i = (i + 617) % kExactEntries;
    }
}
BENCHMARK(BM_LexiconLookup)->Unit(benchmark::kMicrosecond);

void BM_FuzzyMatch(benchmark::State& state) {
    const std::string message = "你好，我想问一下关键词321号的事情，还有别的吗";
    for (auto _ : state) {
        benchmark::DoNotOptimize(engine::match_fuzzy(message));
    }
}
BENCHMARK(BM_FuzzyMatch)->Unit(benchmark::kMicrosecond);

void BM_FindProductNumber(benchmark::State& state) {
    int i = 1;
    for (auto _ : state) {
        benchmark::DoNotOptimize(engine::find_product_number("商品" + std::to_string(i)));
        i = i % kProducts + 1;
    }
}
BENCHMARK(BM_FindProductNumber)->Unit(benchmark::kMicrosecond);

// The product files unchanged since the last reload (their parses cached).
void BM_ReloadProductsWarm(benchmark::State& state) {
    for (auto _ : state) {
        engine::reload_products();
    }
}
BENCHMARK(BM_ReloadProductsWarm)->Unit(benchmark::kMillisecond);

// Every product file read and parsed afresh (as after the files changed).
void BM_ReloadProductsCold(benchmark::State& state) {
    for (auto _ : state) {
        ini::clear_cache();
        engine::reload_products();
    }
}
BENCHMARK(BM_ReloadProductsCold)->Unit(benchmark::kMillisecond);

// 100,000 codes added from chat to a product that already holds 100,000 (one synced rewrite).
void BM_AddCodes(benchmark::State& state) {
    std::string codes;
    for (int code = 1; code <= kCodesPerProduct; ++code) {
        if (code > 1) {
            codes += "<br/>";
        }
        codes += "NEW-" + std::to_string(5000000 + code) + "-ABCDEFGH";
    }
    const std::string path = engine::card_folder() + product_file(0) + ".ini";
    for (auto _ : state) {
        state.PauseTiming();
        platform::write_file_atomic(path, shop->add_target_text());
        ini::clear_cache();
        state.ResumeTiming();
        benchmark::DoNotOptimize(engine::add_card_codes(product_file(0), codes));
    }
}
BENCHMARK(BM_AddCodes)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    Shop data;
    shop = &data;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    shop = nullptr;
    return 0;
}
