// Memory of a shop with large stock: 3 products of 1,000,000 codes each (about 32 MB of product
// file each), 1,000 users. The program builds the files in a fresh run directory under the
// temporary folder (TMPDIR), loads the shop, then sells one code at a time from each product in
// turn and reports the resident memory (VmRSS) and its peak (VmHWM) read from /proc/self/status,
// the INI cache's bytes, and the purchase times. Goal: peak resident memory under 200 MiB.
//   bench_memory [rounds [budget]]   rounds of 3 purchases (default 20); the INI cache budget in
//                                    MiB (default: the engine's)
// The peak is reset (/proc/self/clear_refs) after the files are written, so that it counts the
// shop and not the building of the files.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "common/ini_file.h"
#include "platform/files.h"
#include "plugin/engine/chat/purchase.h"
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

constexpr int kUsers = 1000;
constexpr int kProducts = 3;
constexpr int kCodesPerProduct = 1000000;
constexpr int kBuyer = 432;

using test_support::large_shop::product_file;
using test_support::large_shop::user_name;

// A field of /proc/self/status in KiB (VmRSS, VmHWM), -1 when it cannot be read.
long status_kib(const std::string& field) {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind(field + ":", 0) == 0) {
            return std::strtol(line.c_str() + field.size() + 1, nullptr, 10);
        }
    }
    return -1;
}

void reset_peak() {
    std::ofstream out("/proc/self/clear_refs");
    out << "5";
}

double mib(long kib) {
    return static_cast<double>(kib) / 1024.0;
}

void report(const char* when) {
    std::printf("%-34s VmRSS %7.1f MiB   VmHWM %7.1f MiB   INI cache %7.1f MiB\n", when,
                mib(status_kib("VmRSS")), mib(status_kib("VmHWM")),
                static_cast<double>(ini::cache_bytes()) / (1024.0 * 1024.0));
}

}  // namespace

int main(int argc, char** argv) {
    // A first argument that is not a number (./run bench passes Google Benchmark's options) keeps
    // the default.
    const int asked = argc > 1 ? std::atoi(argv[1]) : 0;
    const int rounds = asked > 0 ? asked : 20;
    if (argc > 2 && std::atoi(argv[2]) > 0) {
        ini::set_cache_budget(static_cast<std::size_t>(std::atoi(argv[2])) << 20);
    }
    std::optional<test_support::RunDirectory> run_dir;
    run_dir.emplace("bench_memory");
    {
        namespace large_shop = test_support::large_shop;
        test_support::write_file(engine::user_ini(), large_shop::users_text(kUsers, kBuyer));
        test_support::write_file(engine::levels_ini(), engine::default_levels_ini());
        test_support::write_file(engine::lexicon_ini(), "[词库]\r\n/无卡=卡密不足\r\n");
        large_shop::write_products(kProducts, kCodesPerProduct);
    }
    std::printf("3 products of %d codes, %d users; INI cache budget %.1f MiB\n", kCodesPerProduct,
                kUsers, static_cast<double>(ini::cache_budget()) / (1024.0 * 1024.0));
    report("files written");
    reset_peak();

    using clock = std::chrono::steady_clock;
    const auto started = clock::now();
    test_support::large_shop::install_host(kUsers);
    test_support::large_shop::load_shop();
    const double load_ms =
        std::chrono::duration<double, std::milli>(clock::now() - started).count();
    std::printf("shop loaded in %.1f ms\n", load_ms);
    report("shop loaded");

    std::vector<double> first;  // the first purchase of each product
    std::vector<double> times;  // every later one
    int refused = 0;
    for (int r = 0; r < rounds; ++r) {
        for (int p = 1; p <= kProducts; ++p) {
            const auto t0 = clock::now();
            engine::PurchaseStatus status = engine::PurchaseStatus::failed;
            engine::sell_card_codes(std::to_string(p), user_name(kBuyer),
                                    engine::PurchaseMode::from_balance, 1, &status);
            const double ms = std::chrono::duration<double, std::milli>(clock::now() - t0).count();
            refused += status == engine::PurchaseStatus::issued ? 0 : 1;
            (r == 0 ? first : times).push_back(ms);
        }
        if (r == 0) {
            report("after one purchase of each");
        }
    }
    report("after the purchases");
    std::sort(times.begin(), times.end());
    std::printf("purchase, first of each product: %.1f / %.1f / %.1f ms\n", first[0], first[1],
                first[2]);
    if (!times.empty()) {
        std::printf("purchase, later ones (%zu): median %.1f ms, max %.1f ms\n", times.size(),
                    times[times.size() / 2], times.back());
    }
    if (refused > 0) {
        std::printf("REFUSED purchases: %d\n", refused);
    }

    engine::install_host(nullptr);
    ini::clear_cache();
    run_dir.reset();
    return refused > 0 ? 1 : 0;
}
