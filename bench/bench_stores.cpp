// Speed of the stores on a shop of realistic size: 10,000 users, 20 products of 100,000 codes
// each, 6 agent levels, 2,000 exact and 500 fuzzy lexicon entries. The data is written once into
// a fresh run directory under the temporary folder before the benchmarks run and removed after.
// Goals: every single read under 50 us warm, reload_products under 1 s, adding 100,000 codes to
// a product under 1 s.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "common/ini_file.h"
#include "platform/environment.h"
#include "platform/files.h"
#include "plugin/engine/core/data_paths.h"
#include "plugin/engine/core/host_port.h"
#include "plugin/engine/stores/accounts.h"
#include "plugin/engine/stores/agent_levels.h"
#include "plugin/engine/stores/card_stock.h"
#include "plugin/engine/stores/lexicons.h"
#include "plugin/engine/stores/products.h"
#include "plugin/engine/stores/settings_store.h"

namespace {

constexpr int kUsers = 10000;
constexpr int kProducts = 20;
constexpr int kCodesPerProduct = 100000;
constexpr int kExactEntries = 2000;
constexpr int kFuzzyEntries = 500;

std::string product_file(int index) {
    return "2024010100" + std::to_string(1000 + index);
}

std::string user_name(int index) {
    return "user" + std::to_string(index);
}

std::string chat_id(int index) {
    return "wxid_" + std::to_string(1000000 + index);
}

// The host's contact list: every user bound under its remark.
class ShopHost final : public engine::HostPort {
  public:
    ShopHost() {
        for (int i = 0; i < kUsers; ++i) {
            members_ += "昵称" + std::to_string(i) + "\r\n好友\r\n" + chat_id(i) + "\r\n" +
                        user_name(i) + "\r\n\r\n";
        }
    }
    std::string get_all_members() override { return members_; }
    std::string get_self_nickname() override { return "robot"; }
    void change_name(const std::string&, const std::string&) override {}
    void send_text(const std::string&, const std::string&) override {}
    void send_picture(const std::string&, const std::string&) override {}
    void add_friend(const std::string&, const std::string&) override {}

  private:
    std::string members_;
};

std::string product_text(const std::string& file, int index, int codes) {
    std::string text = "[" + file + "]\r\n名称=商品" + std::to_string(index) +
                       "\r\n价值=" + std::to_string(10 + index) +
                       "\r\n数量=" + std::to_string(codes) + "\r\n已售=" + std::to_string(index) +
                       "\r\n头=空\r\n尾=空\r\n[key]\r\n";
    text.reserve(text.size() + static_cast<std::size_t>(codes) * 32);
    for (int code = 1; code <= codes; ++code) {
        text += std::to_string(code);
        text += "=CARD-";
        text += std::to_string(index);
        text += "-";
        text += std::to_string(1000000 + code);
        text += "-ABCDEFGH\r\n";
    }
    text += "[vip]\r\n";
    for (int level = 1; level <= 6; ++level) {
        text += std::to_string(level) + "=" + std::to_string(10 + index - level) + ".5\r\n";
    }
    return text;
}

// The run directory with every file of the shop.
class Shop {
  public:
    Shop() {
        std::random_device random;
        run_ = platform::temp_directory() + "\\bench_stores_" + std::to_string(random());
        platform::set_env("MORVEX_RUN_DIR", run_);
        for (const std::string& folder : engine::data_folders()) {
            platform::make_directories(folder);
        }
        engine::set_card_folder("");

        std::string users;
        for (int i = 0; i < kUsers; ++i) {
            users += "[" + user_name(i) + "]\r\n昵称=昵称" + std::to_string(i) +
                     "\r\n微信号=" + user_name(i) + "\r\n代理=1\r\n余额=" + std::to_string(i) +
                     ".25\r\n消费=0\r\n备注=无\r\n";
        }
        platform::write_file_atomic(engine::user_ini(), users);
        platform::write_file_atomic(engine::levels_ini(), engine::default_levels_ini());

        std::string exact = "[词库]\r\n";
        for (int i = 0; i < kExactEntries; ++i) {
            exact += "命令" + std::to_string(i) + "=回复" + std::to_string(i) + "/换行/第二行\r\n";
        }
        platform::write_file_atomic(engine::lexicon_ini(), exact);
        std::string fuzzy = "[词库]\r\n";
        for (int i = 0; i < kFuzzyEntries; ++i) {
            fuzzy += "关键词" + std::to_string(i) + "号=模糊回复" + std::to_string(i) + "\r\n";
        }
        platform::write_file_atomic(engine::fuzzy_ini(), fuzzy);

        std::string keys = "[列表]\r\n";
        for (int i = 1; i <= kProducts; ++i) {
            const std::string file = product_file(i);
            keys += file + "=1\r\n";
            platform::write_file_atomic(engine::card_folder() + file + ".ini",
                                        product_text(file, i, kCodesPerProduct));
        }
        platform::write_file_atomic(engine::key_ini(), keys);
        // The product that codes are added to: its own file, rewritten before every addition.
        add_target_text_ = product_text("add_target", 0, kCodesPerProduct);

        engine::install_host(std::make_shared<ShopHost>());
        engine::load_settings();
        engine::refresh_remark_table();
        engine::load_fuzzy_entries();
        engine::reload_products();
    }
    ~Shop() {
        engine::install_host(nullptr);
        ini::clear_cache();
        std::error_code ignored;
        std::filesystem::remove_all(platform::native_path(run_), ignored);
    }

    const std::string& add_target_text() const { return add_target_text_; }

  private:
    std::string run_;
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
    const std::string path = engine::card_folder() + "add_target.ini";
    for (auto _ : state) {
        state.PauseTiming();
        platform::write_file_atomic(path, shop->add_target_text());
        ini::clear_cache();
        state.ResumeTiming();
        benchmark::DoNotOptimize(engine::add_card_codes("add_target", codes));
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
