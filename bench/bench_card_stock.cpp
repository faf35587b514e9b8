// Speed of the settings window's card-stock page: filling the stock list of 1,000 stocks (each
// file with 100 codes) on the headless form model, warm (parses cached) and cold (every file
// read afresh). Goal: under 50 ms.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <system_error>

#include "common/ini_file.h"
#include "platform/environment.h"
#include "platform/files.h"
#include "plugin/engine/core/data_paths.h"
#include "plugin/settings/card_stock_page.h"
#include "plugin/settings/settings_window.h"
#include "ui/form.h"

namespace {

// Each of the 1,000 stock files gets 100 codes, and key.ini lists all of them, so one reload of
// the page walks 1,000 files and 100,000 code lines.
constexpr int kStocks = 1000;
constexpr int kCodesPerStock = 100;

// The run directory with key.ini and the stock files, and a window holding the page.
class StockShop {
  public:
    // The run directory takes a random number in its name, so two runs never share files, and
    // MORVEX_RUN_DIR is set before engine::data_folders() is read and its folders are made.
    StockShop() {
        std::random_device random;
        run_ = platform::temp_directory() + "\\bench_card_stock_" + std::to_string(random());
        platform::set_env("MORVEX_RUN_DIR", run_);
        for (const std::string& folder : engine::data_folders()) {
            platform::make_directories(folder);
        }
        engine::set_card_folder("");
        std::string keys = "[列表]\r\n";
        for (int i = 0; i < kStocks; ++i) {
            // The ids are the same length and all distinct: i = 0 gives 20260101001000 and i = 999
            // gives 20260101001999.
            const std::string id = "2026010100" + std::to_string(1000 + i);
            keys += id + "=1\r\n";
            // The value cycles through 5..54 and the sold count through 0..99, so every stock
            // keeps at least one unsold code; for example, i = 150 gives value 5 with 50 sold.
            std::string text = "[" + id + "]\r\n名称=商品" + std::to_string(i) +
                               "\r\n价值=" + std::to_string(5 + i % 50) +
                               "\r\n数量=" + std::to_string(kCodesPerStock) +
                               "\r\n已售=" + std::to_string(i % kCodesPerStock) +
                               "\r\n头=说明一[\\n]第二行\r\n尾=空\r\n[key]\r\n";
            for (int code = 1; code <= kCodesPerStock; ++code) {
                // Codes are numbered i*1000 + code; since code stays at or below 100, they never
                // collide across stocks (stock 2, code 7 gives CODE-2007).
                text += std::to_string(code) + "=CODE-" + std::to_string(i * 1000 + code) + "\r\n";
            }
            platform::write_file_atomic(engine::card_folder() + id + ".ini", text);
        }
        platform::write_file_atomic(engine::key_ini(), keys);

        // The settings window as defined, with only the page's routines bound.
        const ui::WindowDefinition& d = settings::settings_window_definition();
        // Only the card-stock page's handlers are bound, so the timing covers that page's own
        // routines.
        ui::Handlers handlers;
        settings::add_card_stock_handlers(handlers);
        form_ = registry_.open(d, handlers);
    }
    // The INI cache is cleared along with the directory, so parses of these files do not outlive
    // them; remove_all errors are ignored.
    ~StockShop() {
        registry_.close_all();
        ini::clear_cache();
        std::error_code ignored;
        std::filesystem::remove_all(platform::native_path(run_), ignored);
    }
    ui::Form& form() { return *form_; }

  private:
    std::string run_;
    ui::NullServices services_;
    ui::WindowRegistry registry_{services_};
    std::shared_ptr<ui::Form> form_;
};

// The benchmark functions receive only their State, so main points this at the shop for the whole
// run and resets it to null afterwards.
StockShop* shop = nullptr;

void BM_FillStockListWarm(benchmark::State& state) {
    for (auto _ : state) {
        settings::reload_stock_list(shop->form());
    }
    state.counters["rows"] = shop->form().row_count("超级列表框_卡密_列表");
}
BENCHMARK(BM_FillStockListWarm)->Unit(benchmark::kMillisecond);

void BM_FillStockListCold(benchmark::State& state) {
    for (auto _ : state) {
        // The cache is dropped while the timer is paused, so the cold figure counts only reading,
        // parsing and filling the list.
        state.PauseTiming();
        ini::clear_cache();
        state.ResumeTiming();
        settings::reload_stock_list(shop->form());
    }
}
BENCHMARK(BM_FillStockListCold)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    // The shop is built once, after the argument check, so a bad command line creates no files.
    StockShop data;
    shop = &data;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    shop = nullptr;
    return 0;
}
