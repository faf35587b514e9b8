// A customer's long message: the purchase command split by its keywords in
// linear time, the old patterns under the regex adapter's search budget, and whole chat events
// of a bound contact, on a small shop (100 users, 2 products of 1,000 codes, 100 lexicon
// entries). Goal: a message of 1 MB, or "购买" x 32,000, answered in well under a second (the
// pattern search used to take about 20 minutes and 20 s; the engine lock is held throughout).
// The shop lives in a fresh run directory under the temporary folder (TMPDIR), removed at the end.
#include <benchmark/benchmark.h>

#include <string>

#include "common/ini_file.h"
#include "common/regex_matcher.h"
#include "platform/files.h"
#include "plugin/engine/chat/chat_dispatch.h"
#include "plugin/engine/chat/purchase_command.h"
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

constexpr int kUsers = 100;
constexpr int kCodes = 1000;
constexpr int kEntries = 100;

using test_support::large_shop::chat_id;
using test_support::large_shop::user_name;

// The messages: "购买" x 32,000 (64,000 bytes on one line); 1 MB on one line that names no
// product; 1 MB of lines after a real purchase command; the short command itself.
enum Message { kRepeated, kOneMegabyteLine, kCommandThenOneMegabyte, kShort };

const std::string& message(int which) {
    static const std::string texts[] = {
        [] {
            std::string text;
            for (int i = 0; i < 32000; ++i) {
                text += "购买";
            }
            return text;
        }(),
        [] {
            std::string text = "购买";
            while (text.size() < 1024 * 1024) {
                text += "月卡数量购买年卡";
            }
            return text;
        }(),
        [] {
            std::string text = "购买月卡数量1";
            while (text.size() < 1024 * 1024) {
                text += "\r\n购买一张月卡数量不限谢谢";
            }
            return text;
        }(),
        "购买月卡数量1",
    };
    return texts[which];
}

const char* message_name(int which) {
    static const char* const names[] = {"keyword-x32000", "1MB-line", "command+1MB", "short"};
    return names[which];
}

std::string product_text(const std::string& file, const std::string& name) {
    return test_support::product_text({.file = file, .name = name}, kCodes,
                                      [&file](std::string& text, int code) {
                                          text += "CARD-" + file + "-" + std::to_string(code);
                                      });
}

class Shop {
  public:
    Shop() {
        restock();
        std::string users;
        for (int i = 0; i < kUsers; ++i) {
            users += test_support::user_record(user_name(i), "昵称" + std::to_string(i), "1",
                                               "900000000", "0");
        }
        platform::write_file_atomic(engine::user_ini(), users);
        platform::write_file_atomic(engine::levels_ini(), engine::default_levels_ini());
        std::string exact = "[词库]\r\n/无卡=卡密不足\r\n/无效=没有这个命令\r\n";
        for (int i = 0; i < kEntries; ++i) {
            exact += "命令" + std::to_string(i) + "=回复" + std::to_string(i) + "\r\n";
        }
        platform::write_file_atomic(engine::lexicon_ini(), exact);
        platform::write_file_atomic(engine::key_ini(), "[列表]\r\np1=1\r\np2=1\r\n");
        platform::write_file_atomic(engine::config_ini(),
                                    "[设置]\r\n提示无法购买=真\r\n首次使用=1\r\n");
        test_support::large_shop::install_host(kUsers);
        test_support::large_shop::load_shop();
    }
    ~Shop() {
        engine::install_host(nullptr);
        ini::clear_cache();
    }
    // Both products back to full stock (outside the timing).
    static void restock() {
        platform::write_file_atomic(engine::card_folder() + "p1.ini", product_text("p1", "月卡"));
        platform::write_file_atomic(engine::card_folder() + "p2.ini", product_text("p2", "年卡"));
        ini::clear_cache();
    }

  private:
    test_support::RunDirectory run_{"bench_long_message"};
};

// The linear split alone.
void BM_SplitPurchaseCommand(benchmark::State& state) {
    const std::string& text = message(static_cast<int>(state.range(0)));
    state.SetLabel(message_name(static_cast<int>(state.range(0))));
    for (auto _ : state) {
        benchmark::DoNotOptimize(engine::split_purchase_command(text, "购买", "数量"));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_SplitPurchaseCommand)->DenseRange(kRepeated, kShort)->Unit(benchmark::kMicrosecond);

// The two patterns the split replaces, now under the search budget (a spent budget is no match).
void BM_PurchasePatternsBudgeted(benchmark::State& state) {
    const std::string& text = message(static_cast<int>(state.range(0)));
    helpers::RegexMatcher probe;
    probe.create("购买[+,\\s]?(.*)数量[+,\\s]?(.*)", text);
    state.SetLabel(std::string(message_name(static_cast<int>(state.range(0)))) +
                   (probe.limited() ? " (limited)" : ""));
    for (auto _ : state) {
        benchmark::DoNotOptimize(engine::split_purchase_command_by_pattern(text, "购买", "数量"));
    }
}
BENCHMARK(BM_PurchasePatternsBudgeted)
    ->DenseRange(kRepeated, kShort)
    ->Unit(benchmark::kMillisecond);

// A whole chat event of a bound contact: the dispatcher's every step (lexicon, level purchase,
// card purchase and its answer, password, fuzzy entries) over the message.
void BM_ChatEventLongMessage(benchmark::State& state) {
    const std::string& text = message(static_cast<int>(state.range(0)));
    state.SetLabel(message_name(static_cast<int>(state.range(0))));
    int i = 0;
    for (auto _ : state) {
        if (i % 500 == 499) {
            state.PauseTiming();
            Shop::restock();
            state.ResumeTiming();
        }
        engine::handle_private_message_body("1", chat_id(i % kUsers), text, "nick");
        ++i;
    }
}
BENCHMARK(BM_ChatEventLongMessage)->DenseRange(kRepeated, kShort)->Unit(benchmark::kMillisecond);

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
