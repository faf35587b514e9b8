// The settings window opened headless on a large shop (1,000 stocks, 10,000 users, 2,000
// commands): the definition, the creation sequence with its file checks and list fillers, and the
// first activation (the settings load), until the window stands. The stock editor's code list:
// a stock of 100,000 codes listed by the filler, from refresh_code_list to the last row in the
// model (the worker's batches run by the benchmark's thread as the window thread would run them),
// and 100,000 codes added from a TXT file. Goals: each under 1 s. Each run directory is a fresh
// folder under the temporary folder, removed after the run.
#include <benchmark/benchmark.h>

#include <condition_variable>
#include <deque>
#include <filesystem>
#include <functional>
#include <mutex>
#include <random>
#include <string>
#include <system_error>

#include "common/date_time.h"
#include "common/ini_file.h"
#include "platform/environment.h"
#include "platform/files.h"
#include "plugin/engine/core/data_paths.h"
#include "plugin/engine/stores/agent_levels.h"
#include "plugin/engine/stores/card_stock.h"
#include "plugin/engine/stores/products.h"
#include "plugin/settings/card_stock_page.h"
#include "plugin/settings/codes_page.h"
#include "plugin/settings/command_page.h"
#include "plugin/settings/finance_page.h"
#include "plugin/settings/settings_window.h"
#include "plugin/settings/user_page.h"
#include "ui/form.h"

namespace {

// The sizes are chosen to match the large shop the settings window must open within its goal:
// stocks listed on the stock page, users on the users page, commands on the command page.
constexpr int kStocks = 1000;
constexpr int kUsers = 10000;
constexpr int kCommands = 2000;

// Writes the whole shop into its own run directory when constructed and deletes that directory
// when destroyed; it is held as a function-local static, so the files are built once and removed
// only at program exit.
class LargeShop {
  public:
    LargeShop() {
        std::random_device random;
        // The random suffix makes it unlikely that a folder left by an earlier run is reused.
        run_ = platform::temp_directory() + "\\bench_settings_" + std::to_string(random());
        platform::set_env("MORVEX_RUN_DIR", run_);
        for (const std::string& folder : engine::data_folders()) {
            platform::make_directories(folder);
        }
        std::string users;
        for (int i = 0; i < kUsers; ++i) {
            const std::string account = "user" + std::to_string(i);
            // User i gets balance "i.25" and agent level 1; for example user7 gets 余额=7.25.
            users += "[" + account + "]\r\n昵称=昵称" + std::to_string(i) +
                     "\r\n微信号=" + account + "\r\n代理=1\r\n余额=" + std::to_string(i) +
                     ".25\r\n消费=0\r\n";
        }
        platform::write_file_atomic(engine::user_ini(), users);
        platform::write_file_atomic(engine::levels_ini(), engine::default_levels_ini());
        std::string lexicon = "[词库]\r\n";
        for (int i = 0; i < kCommands; ++i) {
            lexicon +=
                "命令" + std::to_string(i) + "=回复" + std::to_string(i) + "/换行/第二行\r\n";
        }
        platform::write_file_atomic(engine::lexicon_ini(), lexicon);
        std::string keys = "[列表]\r\n";
        for (int i = 0; i < kStocks; ++i) {
            // Ids are built by concatenation: for i = 0 the id is "20261212100000", and each
            // stock's file is named after its id.
            const std::string id = "20261212" + std::to_string(100000 + i);
            keys += id + "=1\r\n";
            platform::write_file_atomic(
                engine::local_card_folder() + id + ".ini",
                "[" + id + "]\r\n名称=卡密" + std::to_string(i) +
                    "\r\n价值=10\r\n数量=100\r\n已售=3\r\n头=空\r\n尾=空\r\n[key]\r\n1=CODE\r\n");
        }
        // The list file names every stock with the value 1, so all 1,000 stock files are listed.
        platform::write_file_atomic(engine::local_card_folder() + "key.ini", keys);
    }
    ~LargeShop() {
        // The error code absorbs a failed removal, so the destructor cannot throw at exit.
        std::error_code ignored;
        std::filesystem::remove_all(std::filesystem::path(platform::native_path(run_)), ignored);
    }

  private:
    std::string run_;
};

void BM_OpenSettingsWindow(benchmark::State& state) {
    // The static is built on the first run of this benchmark only, keeping the 10,000-user and
    // 1,000-stock setup out of every timing.
    static LargeShop shop;
    ui::NullServices services;
    ui::WindowRegistry registry(services);
    for (auto _ : state) {
        std::shared_ptr<ui::Form> window = settings::open_settings_window(registry);
        benchmark::DoNotOptimize(window.get());
        // Destroying the window is paused, so each iteration times only the opening sequence.
        state.PauseTiming();
        window->destroy();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_OpenSettingsWindow)->Unit(benchmark::kMillisecond);

constexpr int kCodes = 100000;
constexpr const char* kStock = "20261212000001";

// Answers the open-file dialog with one file.
class FileServices : public ui::NullServices {
  public:
    // Every open-file request returns the same path, so a click on the import button reads the TXT
    // file written by CodeShop without a dialog.
    std::string open_file(const ui::OpenFileRequest&) override { return file; }
    std::string file;
};

// A run directory with one stock of kCodes codes and a TXT file of kCodes more, and the settings
// window with the stock pages' routines bound, the stock in the editor.
class CodeShop {
  public:
    CodeShop() {
        std::random_device random;
        run_ = platform::temp_directory() + "\\bench_codes_" + std::to_string(random());
        platform::set_env("MORVEX_RUN_DIR", run_);
        for (const std::string& folder : engine::data_folders()) {
            platform::make_directories(folder);
        }
        // The card folder is set before any stock path below is built from it.
        engine::set_card_folder("");
        platform::write_file_atomic(engine::levels_ini(), engine::default_levels_ini());
        platform::write_file_atomic(engine::key_ini(),
                                    std::string("[列表]\r\n") + kStock + "=1\r\n");
        std::string codes;
        for (int i = 1; i <= kCodes; ++i) {
            codes += "CODE-" + std::to_string(1000000 + i) + "-ABCDEFGH\r\n";
        }
        services_.file = run_ + "\\codes.txt";
        platform::write_file_atomic(services_.file, codes);
        // The stock file is written before the window opens, so the stock list filled below finds
        // the stock with its 100,000 codes.
        reset_stock(kCodes);
        ui::Handlers handlers;
        settings::add_card_stock_handlers(handlers);
        settings::add_codes_handlers(handlers);
        // The handlers are added before the window is opened, so the window is created with the
        // stock and code routines bound.
        form_ = registry_.open(settings::settings_window_definition(), handlers);
        settings::reload_stock_list(*form_);
        // Selecting row 0 puts the only listed stock in the editor; the fill and import benchmarks
        // act on whatever row is current.
        form_->set_current_row("超级列表框_卡密_列表", 0);
    }
    ~CodeShop() {
        // Clearing the delivery first means the filler no longer posts into a queue that belonged
        // to a finished benchmark.
        settings::set_code_list_delivery({});
        registry_.close_all();
        std::error_code ignored;
        std::filesystem::remove_all(std::filesystem::path(platform::native_path(run_)), ignored);
    }
    // The stock with `count` codes (none: 数量 0).
    void reset_stock(int count) {
        // For count 2 this writes keys 1=CODE-1-ABCDEFGH and 2=CODE-2-ABCDEFGH with 数量=2; for 0
        // the [key] section stays empty.
        std::string text = std::string("[") + kStock +
                           "]\r\n名称=月卡\r\n价值=10\r\n数量=" + std::to_string(count) +
                           "\r\n已售=0\r\n头=空\r\n尾=空\r\n[key]\r\n";
        for (int i = 1; i <= count; ++i) {
            text += std::to_string(i) + "=CODE-" + std::to_string(i) + "-ABCDEFGH\r\n";
        }
        platform::write_file_atomic(engine::product_file_path(kStock), text);
        // Dropping the cache makes the next read parse the rewritten file instead of a cached
        // parse of the old one.
        ini::clear_cache();
    }
    ui::Form& form() { return *form_; }

  private:
    std::string run_;
    // Declared before registry_, so it is constructed first when registry_ is initialised with it
    // and destroyed after it.
    FileServices services_;
    ui::WindowRegistry registry_{services_};
    std::shared_ptr<ui::Form> form_;
};

// The window thread's queue: the filler's worker posts, the benchmark's thread runs.
class WindowQueue {
  public:
    // Called from the filler's worker thread; the lock covers only the push, and the notify wakes
    // run_until if it is waiting.
    bool post(std::function<void()> task) {
        {
            std::lock_guard lock(mutex_);
            tasks_.push_back(std::move(task));
        }
        ready_.notify_one();
        return true;
    }
    // The condition is checked before each wait, so once a batch brings the list to its goal the
    // loop exits without waiting for another post.
    void run_until(const std::function<bool()>& done) {
        while (!done()) {
            std::deque<std::function<void()>> tasks;
            {
                std::unique_lock lock(mutex_);
                ready_.wait(lock, [this] { return !tasks_.empty(); });
                // The swap moves the pending tasks out under the lock and runs them unlocked, so
                // the worker can keep posting while a batch runs.
                tasks.swap(tasks_);
            }
            for (auto& task : tasks) {
                task();
            }
        }
    }

  private:
    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<std::function<void()>> tasks_;
};

CodeShop& code_shop() {
    static CodeShop shop;
    return shop;
}

void BM_FillCodeList(benchmark::State& state) {
    CodeShop& shop = code_shop();
    WindowQueue queue;
    // The delivery lambda captures the local queue by reference, which is why it is reset to empty
    // before this function returns.
    settings::set_code_list_delivery(
        [&queue](std::function<void()> task) { return queue.post(std::move(task)); });
    ui::Form& form = shop.form();
    for (auto _ : state) {
        settings::refresh_code_list(form);
        // An iteration ends only when the list holds all kCodes rows, that is 100,000.
        queue.run_until([&form] { return form.row_count("超级列表框5") == kCodes; });
    }
    // The filler is stopped before the delivery is cleared, so no worker task is posted after the
    // queue is gone.
    settings::stop_code_list_filler();
    settings::set_code_list_delivery({});
    state.counters["rows"] = form.row_count("超级列表框5");
}
BENCHMARK(BM_FillCodeList)->Unit(benchmark::kMillisecond);

void BM_ImportCodesFromFile(benchmark::State& state) {
    CodeShop& shop = code_shop();
    ui::Form& form = shop.form();
    for (auto _ : state) {
        state.PauseTiming();
        // Emptying the stock and zeroing the shown count are untimed, so each click starts from
        // the same empty stock.
        shop.reset_stock(0);
        form.set_text("标签_卡密_显示数量", "0");
        state.ResumeTiming();
        // The click runs the import routine, which asks FileServices for a file and receives
        // codes.txt.
        form.user_click("超级按钮_卡密_导入");
    }
    // Reports the stock's quantity after the last import.
    state.counters["codes"] = engine::read_quantity(kStock);
}
BENCHMARK(BM_ImportCodesFromFile)->Unit(benchmark::kMillisecond);

// Saving one command of the editor in a lexicon of 20,000 entries: the write (one atomic rewrite
// of the file), the list refilled from the whole section and sorted, the saved row selected.
class LargeLexicon {
  public:
    LargeLexicon() {
        std::random_device random;
        run_ = platform::temp_directory() + "\\bench_commands_" + std::to_string(random());
        platform::set_env("MORVEX_RUN_DIR", run_);
        for (const std::string& folder : engine::data_folders()) {
            platform::make_directories(folder);
        }
        std::string lexicon = "[词库]\r\n";
        for (int i = 0; i < kLexiconEntries; ++i) {
            lexicon += "命令" + std::to_string(i) + "=回复" + std::to_string(i) +
                       "/换行/第二行，一段普通长度的回复文字\r\n";
        }
        platform::write_file_atomic(engine::lexicon_ini(), lexicon);
    }
    ~LargeLexicon() {
        std::error_code ignored;
        std::filesystem::remove_all(std::filesystem::path(platform::native_path(run_)), ignored);
    }
    // 20,000 entries; the benchmark saves entry 10000, which lies in the middle of the section.
    static constexpr int kLexiconEntries = 20000;

  private:
    std::string run_;
};

void BM_SaveCommandInLargeLexicon(benchmark::State& state) {
    static LargeLexicon lexicon;
    ui::NullServices services;
    ui::WindowRegistry registry(services);
    std::shared_ptr<ui::Form> window = settings::open_settings_window(registry);
    // The command page is shown before the loop, so the selection and save act on that page's
    // controls.
    window->set_page("选择夹_主题框架", settings::kCommandPage);
    int round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        settings::select_command(*window, "命令10000");
        // The round number makes each saved text differ, e.g. "新的回复 1", then "新的回复 2", so every
        // save writes a changed value.
        window->set_text("编辑框_命令_内容", "新的回复 " + std::to_string(++round));
        state.ResumeTiming();
        benchmark::DoNotOptimize(settings::save_command(*window));
    }
    window->destroy();
}
BENCHMARK(BM_SaveCommandInLargeLexicon)->Unit(benchmark::kMillisecond);

// The users page of 10,000 users filled from user.ini (levels of six names, every field set),
// and the finance page's sales view over 365 days of sales files of 10 products (5 sales and the
// totals a product a day), each read cold (the INI cache dropped before each run). Goals: under
// 200 ms and under 300 ms.
class RecordShop {
  public:
    static constexpr int kUsers = 10000;
    static constexpr int kDays = 365;
    static constexpr int kProducts = 10;

    RecordShop() {
        std::random_device random;
        run_ = platform::temp_directory() + "\\bench_records_" + std::to_string(random());
        // The environment is switched before data_folders and the file paths are requested, so all
        // files land in this shop's directory.
        enter();
        for (const std::string& folder : engine::data_folders()) {
            platform::make_directories(folder);
        }
        platform::write_file_atomic(engine::levels_ini(), engine::default_levels_ini());
        std::string users;
        for (int i = 0; i < kUsers; ++i) {
            const std::string n = std::to_string(i);
            // Level 1 + i % 6 spreads users over the six levels; for example user 7 gets level 2,
            // user 5 gets level 6.
            users += "[user" + n + "]\r\n昵称=昵称" + n + "\r\n微信号=wxid_" + n +
                     "\r\n代理=" + std::to_string(1 + i % 6) + "\r\n余额=" + n +
                     ".25\r\n消费=" + n + "\r\n备注=老客户" + n + "\r\n";
        }
        platform::write_file_atomic(engine::user_ini(), users);
        std::string keys = "[列表]\r\n";
        for (int p = 0; p < kProducts; ++p) {
            const std::string id = "product" + std::to_string(p);
            keys += id + "=1\r\n";
            platform::write_file_atomic(engine::local_card_folder() + id + ".ini",
                                        "[" + id + "]\r\n名称=商品" + std::to_string(p) +
                                            "\r\n价值=10\r\n数量=100\r\n已售=3\r\n头=空\r\n"
                                            "尾=空\r\n[key]\r\n1=CODE\r\n");
        }
        platform::write_file_atomic(engine::local_card_folder() + "key.ini", keys);
        const double today = helpers::now_date();
        for (int d = 0; d < kDays; ++d) {
            // Day d is d days before today, formatted yyyyMMdd, and names that day's .db sales
            // file.
            const std::string day = helpers::format_date_time(today - d, "yyyyMMdd", "");
            std::string text;
            for (int p = 0; p < kProducts; ++p) {
                text += "[product" + std::to_string(p) + "]\r\n";
                for (int s = 0; s < 5; ++s) {
                    // The key is the day followed by "10000" and the sale number, so for sale 3 it
                    // ends in "100003", and keys are unique within a product section.
                    text += day + "10000" + std::to_string(s) + "=用户" + std::to_string(s) +
                            "购买了商品" + std::to_string(p) + " 1张 10元\r\n";
                }
                // The totals match the five sales of 10 each: 数量=5, 价格=50.
                text += "数量=5\r\n价格=50\r\n";
            }
            platform::write_file_atomic(engine::financial_folder() + day + ".db", text);
        }
    }
    ~RecordShop() {
        std::error_code ignored;
        std::filesystem::remove_all(std::filesystem::path(platform::native_path(run_)), ignored);
    }
    // Makes this shop's run directory the current one.
    void enter() {
        platform::set_env("MORVEX_RUN_DIR", run_);
        engine::set_card_folder("");
        ini::clear_cache();
    }

  private:
    std::string run_;
};

RecordShop& record_shop() {
    static RecordShop shop;
    return shop;
}

void BM_FillUserList(benchmark::State& state) {
    // Earlier benchmarks left another shop's run directory current; entering again makes the users
    // page read this shop's user.ini.
    record_shop().enter();
    ui::NullServices services;
    ui::WindowRegistry registry(services);
    std::shared_ptr<ui::Form> window = settings::open_settings_window(registry);
    for (auto _ : state) {
        state.PauseTiming();
        ini::clear_cache();
        state.ResumeTiming();
        settings::reload_user_list(*window);
    }
    state.counters["rows"] = window->row_count("超级列表框__用户_列表");
    window->destroy();
}
BENCHMARK(BM_FillUserList)->Unit(benchmark::kMillisecond);

void BM_LoadSalesView(benchmark::State& state) {
    record_shop().enter();
    // Products are reloaded after entering, so the sales view works from this shop's ten products.
    engine::reload_products();
    ui::NullServices services;
    ui::WindowRegistry registry(services);
    std::shared_ptr<ui::Form> window = settings::open_settings_window(registry);
    for (auto _ : state) {
        state.PauseTiming();
        ini::clear_cache();
        state.ResumeTiming();
        settings::load_sales_view(*window);
    }
    state.counters["rows"] = window->row_count("超级列表框_财务_销售");
    window->destroy();
}
BENCHMARK(BM_LoadSalesView)->Unit(benchmark::kMillisecond);

}  // namespace

// The function-local static shops are destroyed after main returns, and their destructors remove
// their run directories.
BENCHMARK_MAIN();
