// The console's product files: rebuilding the product list and 商品列表.ini from 1,000 product
// files (goal: under 200 ms), and importing 100,000 codes into one product (goal: under 1 s);
// opening the main window headless on 1,000 products and a lexicon of 3,000 keywords, the
// start-up check answered at once (goal: under 300 ms). The product editor, headless: opening it
// on a product of 100,000 codes (goal: under 500 ms), and its import of a file of 100,000 codes,
// list included (goal: under 1 s).
// Each iteration reads the files from the disk again (the INI cache is dropped first).
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "common/ini_file.h"
#include "console/console_files.h"
#include "console/console_window.h"
#include "console/product_editor.h"
#include "console/product_files.h"
#include "platform/files.h"
#include "tests/support/temp_folder.h"
#include "ui/form.h"
#include "ui/services.h"

namespace {

// Writes products 1..count to their product_path, each with quantity 100, a two-line introduction
// and one discount line.
void write_products(const console::DataFolders& folders, int count) {
    for (int n = 1; n <= count; ++n) {
        const std::string number = std::to_string(n);
        platform::write_file_atomic(console::product_path(folders, n),
                                    "[属性]\r\n名称=商品" + number + "\r\n数量=100\r\n介绍=第" +
                                        number + "号商品\\换行\\说明\r\n[折扣]\r\n1=9.9\r\n");
    }
}

// The desktop answering at once: the host program is there and running, the page offers nothing.
class QuietSystem : public console::HostSystem {
  public:
    // Any nonzero handle counts as the host window being found; every other call does nothing or
    // gives a fixed answer.
    platform::WindowHandle find_window(const std::string&, const std::string&) override {
        return 1;
    }
    void post_message(platform::WindowHandle, std::uint32_t, std::uintptr_t,
                      std::intptr_t) override {}
    bool start_program(const std::string&, const std::string&, bool) override { return true; }
    std::string fetch_page(const std::string&) override { return "版本[0]"; }
    std::optional<helpers::DownloadOutcome> run_download(const std::string&, const std::string&,
                                                         const std::string&) override {
        // Every download reports failed, so no iteration waits on the network.
        return helpers::DownloadOutcome::failed;
    }
    void pump_and_wait(std::chrono::milliseconds) override {}
    void remove_tray_icon() override {}
    std::string short_path(const std::string&) override { return {}; }
    bool terminate_self() override { return false; }
};

// The products, lexicon and host file are written once; each iteration then builds a fresh
// ConsoleState and registry and drops the INI cache, so every window open starts cold.
void BM_OpenConsoleWindow(benchmark::State& state) {
    test_support::TempFolder run("bench_console_window");
    const console::DataFolders folders = console::prepare_data_folders(run.path());
    write_products(folders, 1000);
    std::string lexicon = "[词库]";
    // Each line is prefixed with CRLF after the header, giving 3,000 entries and no trailing line
    // break.
    for (int i = 1; i <= 3000; ++i) {
        lexicon += "\r\n关键词" + std::to_string(i) + "=回复\\换行\\第" + std::to_string(i) + "条";
    }
    platform::write_file_atomic(console::exact_lexicon_path(folders), lexicon);
    // This file exists only so the host folder holds a program file; its content is just the two
    // bytes MZ.
    platform::write_file_atomic(folders.host + "Morvex.exe", "MZ");
    QuietSystem system;
    ui::NullServices services;
    std::size_t rows = 0;
    for (auto _ : state) {
        ini::clear_cache();
        console::ConsoleState console;
        console.environment.run_directory = run.path();
        console.environment.system = &system;
        // end_program is set to do nothing, so any request from the window to end the program
        // leaves the benchmark running.
        console.end_program = [](int) {};
        ui::WindowRegistry registry(services);
        registry.open(console::console_window_definition(),
                      console::console_window_handlers(console));
        // The counter adds the keywords and products the window loaded, taken from the last
        // iteration.
        rows = console.keywords.size() + console.products.size();
        registry.close_all();
    }
    state.counters["rows"] = static_cast<double>(rows);
}
BENCHMARK(BM_OpenConsoleWindow)->Unit(benchmark::kMillisecond);

void BM_RefreshProductList1000(benchmark::State& state) {
    test_support::TempFolder run("bench_console_list");
    const console::DataFolders folders = console::prepare_data_folders(run.path());
    write_products(folders, 1000);
    // rows is reused by every call, and its size after the last call is reported as the counter.
    std::vector<console::ProductRow> rows;
    for (auto _ : state) {
        ini::clear_cache();
        benchmark::DoNotOptimize(console::refresh_product_list(folders, rows));
    }
    state.counters["rows"] = static_cast<double>(rows.size());
}
BENCHMARK(BM_RefreshProductList1000)->Unit(benchmark::kMillisecond);

void BM_ImportCodes100000(benchmark::State& state) {
    test_support::TempFolder run("bench_console_import");
    const console::DataFolders folders = console::prepare_data_folders(run.path());
    const std::string path = console::product_path(folders, 1);
    std::string codes;
    // Codes run from CODE-1000000-ABCDEFGH to CODE-1099999-ABCDEFGH, all distinct and the same
    // length.
    for (int i = 0; i < 100000; ++i) {
        codes += "CODE-" + std::to_string(1000000 + i) + "-ABCDEFGH\r\n";
    }
    for (auto _ : state) {
        // The product is rewritten with quantity 0 and the cache dropped while paused, so each
        // timed import starts from an empty product read from disk.
        state.PauseTiming();
        platform::write_file_atomic(path, "[属性]\r\n名称=月卡\r\n数量=0\r\n");
        ini::clear_cache();
        state.ResumeTiming();
        // import_codes writes its count into this variable; it is not read afterwards.
        long long count = 0;
        benchmark::DoNotOptimize(console::import_codes(path, codes, count));
    }
}
BENCHMARK(BM_ImportCodes100000)->Unit(benchmark::kMillisecond);

// Builds the same code text as the import benchmark, with count lines numbered from 1000000.
std::string codes_text(int count) {
    std::string codes;
    for (int i = 0; i < count; ++i) {
        codes += "CODE-" + std::to_string(1000000 + i) + "-ABCDEFGH\r\n";
    }
    return codes;
}

// The open-file dialog answers one path.
class FileServices : public ui::NullServices {
  public:
    // Returns the stored path whatever the request, so the editor's import reads the prepared file
    // without a dialog.
    std::string open_file(const ui::OpenFileRequest&) override { return file; }
    std::string file;
};

void BM_OpenProductEditor100000(benchmark::State& state) {
    test_support::TempFolder run("bench_console_editor");
    console::ConsoleState console;
    console.environment.folders = console::prepare_data_folders(run.path());
    const std::string path = console::product_path(console.environment.folders, 1);
    platform::write_file_atomic(path, "[属性]\r\n名称=月卡\r\n数量=0\r\n[折扣]\r\n1=10\r\n");
    long long count = 0;
    // The 100,000 codes are imported once during setup, and the resulting count is reported as the
    // counter.
    console::import_codes(path, codes_text(100000), count);
    console::refresh_product_list(console.environment.folders, console.products);
    // "1" matches product_path(..., 1), so the editor opens the product that holds the imported
    // codes.
    console.current_product = "1";
    ui::NullServices services;
    ui::WindowRegistry registry(services);
    for (auto _ : state) {
        ini::clear_cache();
        console::open_product_editor(console, registry);  // no modal loop: returns open
        state.PauseTiming();
        // Closing the window is paused, so only the open is timed.
        registry.close_all();
        state.ResumeTiming();
    }
    state.counters["codes"] = static_cast<double>(count);
}
BENCHMARK(BM_OpenProductEditor100000)->Unit(benchmark::kMillisecond);

void BM_ProductEditorImport100000(benchmark::State& state) {
    test_support::TempFolder run("bench_console_editor_import");
    console::ConsoleState console;
    console.environment.folders = console::prepare_data_folders(run.path());
    const std::string path = console::product_path(console.environment.folders, 1);
    FileServices services;
    services.file = run.file("codes.txt");
    platform::write_file_atomic(services.file, codes_text(100000));
    platform::write_file_atomic(path, "[属性]\r\n名称=月卡\r\n数量=0\r\n");
    console::refresh_product_list(console.environment.folders, console.products);
    console.current_product = "1";
    ui::WindowRegistry registry(services);
    for (auto _ : state) {
        state.PauseTiming();
        // Resetting the product, clearing the cache and opening the editor all happen while
        // paused, so the timing covers only the click on the import button.
        platform::write_file_atomic(path, "[属性]\r\n名称=月卡\r\n数量=0\r\n");
        ini::clear_cache();
        console::open_product_editor(console, registry);
        ui::Form* form = registry.find(console::kProductEditorWindow);
        state.ResumeTiming();
        form->user_click("按钮_导入");
        state.PauseTiming();
        // The row count is set on every iteration, so the counter shows the list size from the
        // last import.
        state.counters["rows"] = form->row_count("超级列表框_卡密列表");
        registry.close_all();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_ProductEditorImport100000)->Unit(benchmark::kMillisecond);

}  // namespace

// This file has no StockShop-style setup, so the library's own main is enough.
BENCHMARK_MAIN();
