// The agent-level page on a large shop (10,000 users spread over six levels, 200 products with a
// price for every level): deleting level 2, which renumbers the users above it in one rewrite of
// user.ini, moves the levels and every product's level prices down and reloads the products; and
// a level's prices recomputed in every product file. The files are put back between iterations
// (not timed). The run directory is a fresh folder under the temporary folder, removed after the
// run.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <system_error>
#include <vector>

#include "common/ini_file.h"
#include "platform/environment.h"
#include "platform/files.h"
#include "plugin/engine/core/data_paths.h"
#include "plugin/engine/stores/agent_levels.h"
#include "plugin/settings/agent_level_page.h"
#include "plugin/settings/settings_window.h"
#include "ui/form.h"

namespace {

constexpr int kUsers = 10000;
constexpr int kProducts = 200;

// Answers every question with Yes.
class YesServices : public ui::NullServices {
  public:
    ui::MessageAnswer message_box(const ui::MessageRequest& request) override {
        return request.buttons == ui::MessageButtons::Ok ? ui::MessageAnswer::Ok
                                                         : ui::MessageAnswer::Yes;
    }
};

class LevelShop {
  public:
    LevelShop() {
        std::random_device random;
        run_ = platform::temp_directory() + "\\bench_levels_" + std::to_string(random());
        platform::set_env("MORVEX_RUN_DIR", run_);
        for (const std::string& folder : engine::data_folders()) {
            platform::make_directories(folder);
        }
        for (int i = 0; i < kUsers; ++i) {
            const std::string account = "user" + std::to_string(i);
            users_ += "[" + account + "]\r\n昵称=昵称" + std::to_string(i) +
                      "\r\n微信号=" + account + "\r\n代理=" + std::to_string(1 + i % 6) +
                      "\r\n余额=" + std::to_string(i) + ".25\r\n消费=0\r\n";
        }
        std::string keys = "[列表]\r\n";
        for (int i = 0; i < kProducts; ++i) {
            const std::string id = "p" + std::to_string(i);
            keys += id + "=1\r\n";
            products_.push_back(
                {engine::local_card_folder() + id + ".ini",
                 "[" + id + "]\r\n名称=卡密" + std::to_string(i) +
                     "\r\n价值=10\r\n数量=100\r\n已售=3\r\n头=空\r\n尾=空\r\n[key]\r\n1=CODE\r\n"
                     "[vip]\r\n1=10\r\n2=9\r\n3=8\r\n4=7\r\n5=6\r\n6=5\r\n"});
        }
        platform::write_file_atomic(engine::local_card_folder() + "key.ini", keys);
        put_back();
    }
    ~LevelShop() {
        std::error_code ignored;
        std::filesystem::remove_all(std::filesystem::path(platform::native_path(run_)), ignored);
    }

    void put_back() const {
        platform::write_file_atomic(engine::user_ini(), users_);
        platform::write_file_atomic(engine::levels_ini(), engine::default_levels_ini());
        for (const auto& [path, text] : products_) {
            platform::write_file_atomic(path, text);
        }
        ini::clear_cache();
    }

  private:
    struct File {
        std::string path;
        std::string text;
    };
    std::string run_;
    std::string users_;
    std::vector<File> products_;
};

void BM_DeleteLevelTwoOfSix(benchmark::State& state) {
    static LevelShop shop;
    YesServices services;
    ui::WindowRegistry registry(services);
    ui::Handlers handlers;
    settings::add_agent_level_handlers(handlers);
    const std::shared_ptr<ui::Form> window =
        registry.open(settings::settings_window_definition(), handlers);
    window->set_page("选择夹_主题框架", settings::kAgentPage);
    for (auto _ : state) {
        state.PauseTiming();
        shop.put_back();
        settings::reload_level_list(*window);
        window->user_select_rows("超级列表框_设置_代理", {1});
        state.ResumeTiming();
        window->user_click("超级按钮_卡密_删除卡密1");
    }
    registry.close_all();
}
BENCHMARK(BM_DeleteLevelTwoOfSix)->Unit(benchmark::kMillisecond);

void BM_ApplyLevelPrices(benchmark::State& state) {
    static LevelShop shop;
    for (auto _ : state) {
        benchmark::DoNotOptimize(settings::apply_level_prices("3"));
    }
}
BENCHMARK(BM_ApplyLevelPrices)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
