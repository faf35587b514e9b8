// The settings window opened headless on a large shop (1,000 stocks, 10,000 users, 2,000
// commands): the definition, the creation sequence with its file checks and list fillers, and the
// first activation (the settings load), until the window stands. The run directory is a fresh
// folder under the temporary folder, removed after the run.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <random>
#include <string>
#include <system_error>

#include "platform/environment.h"
#include "platform/files.h"
#include "plugin/engine/core/data_paths.h"
#include "plugin/engine/stores/agent_levels.h"
#include "plugin/settings/command_page.h"
#include "plugin/settings/settings_window.h"
#include "ui/form.h"

namespace {

constexpr int kStocks = 1000;
constexpr int kUsers = 10000;
constexpr int kCommands = 2000;

class LargeShop {
  public:
    LargeShop() {
        std::random_device random;
        run_ = platform::temp_directory() + "\\bench_settings_" + std::to_string(random());
        platform::set_env("MORVEX_RUN_DIR", run_);
        for (const std::string& folder : engine::data_folders()) {
            platform::make_directories(folder);
        }
        std::string users;
        for (int i = 0; i < kUsers; ++i) {
            const std::string account = "user" + std::to_string(i);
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
            const std::string id = "20261212" + std::to_string(100000 + i);
            keys += id + "=1\r\n";
            platform::write_file_atomic(
                engine::local_card_folder() + id + ".ini",
                "[" + id + "]\r\n名称=卡密" + std::to_string(i) +
                    "\r\n价值=10\r\n数量=100\r\n已售=3\r\n头=空\r\n尾=空\r\n[key]\r\n1=CODE\r\n");
        }
        platform::write_file_atomic(engine::local_card_folder() + "key.ini", keys);
    }
    ~LargeShop() {
        std::error_code ignored;
        std::filesystem::remove_all(std::filesystem::path(platform::native_path(run_)), ignored);
    }

  private:
    std::string run_;
};

void BM_OpenSettingsWindow(benchmark::State& state) {
    static LargeShop shop;
    ui::NullServices services;
    ui::WindowRegistry registry(services);
    for (auto _ : state) {
        std::shared_ptr<ui::Form> window = settings::open_settings_window(registry);
        benchmark::DoNotOptimize(window.get());
        state.PauseTiming();
        window->destroy();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_OpenSettingsWindow)->Unit(benchmark::kMillisecond);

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
    static constexpr int kLexiconEntries = 20000;

  private:
    std::string run_;
};

void BM_SaveCommandInLargeLexicon(benchmark::State& state) {
    static LargeLexicon lexicon;
    ui::NullServices services;
    ui::WindowRegistry registry(services);
    std::shared_ptr<ui::Form> window = settings::open_settings_window(registry);
    window->set_page("选择夹_主题框架", settings::kCommandPage);
    int round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        settings::select_command(*window, "命令10000");
        window->set_text("编辑框_命令_内容", "新的回复 " + std::to_string(++round));
        state.ResumeTiming();
        benchmark::DoNotOptimize(settings::save_command(*window));
    }
    window->destroy();
}
BENCHMARK(BM_SaveCommandInLargeLexicon)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
