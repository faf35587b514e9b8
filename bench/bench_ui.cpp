// The window layer: sorting a 10,000-row list (the stock list's eight columns) through the form
// model (read the rows, sort, put them back), on shuffled, already sorted and repetitive columns.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "ui/form.h"

namespace {

// Shuffled holds distinct ids in random order, Sorted distinct ids ascending, FewValues ids drawn
// from 50 keys (about 200 rows per key at 10,000 rows), and SortedPairs ascending ids with each id
// on two neighbouring rows.
enum class Order { Shuffled, Sorted, FewValues, SortedPairs };

// The fixed seed 42 gives every benchmark the same rows. The id is a fixed prefix followed by the
// key padded to six digits, so for keys below 1,000,000 text order matches key order: key 7 ends
// in "000007".
std::vector<ui::ListRow> stock_rows(int count, Order order) {
    std::vector<ui::ListRow> rows;
    std::mt19937 random(42);
    for (int i = 0; i < count; ++i) {
        char id[32];
        // SortedPairs halves the index, so rows 4 and 5 both get key 2.
        const int key = order == Order::FewValues     ? static_cast<int>(random() % 50)
                        : order == Order::SortedPairs ? i / 2
                                                      : i;
        std::snprintf(id, sizeof id, "20261212%06d", key);
        // There are eight cells, one per column. The price is random() % 1000, so 10,000 rows hold
        // at most 1,000 distinct prices, each about ten times.
        rows.emplace_back(std::vector<std::string>{
            id, "卡密名称" + std::to_string(i), std::to_string(random() % 1000), "100", "3",
            std::string(120, 'a'), std::string(80, 'b'), "97"});
    }
    // Only Shuffled reorders the rows; the other orders keep the order in which the rows were
    // generated.
    if (order == Order::Shuffled) {
        std::shuffle(rows.begin(), rows.end(), random);
    }
    return rows;
}

// Opens one form per benchmark and builds state.range(0) rows once. Each iteration then times only
// the sort of the named list by column `column`.
void sort_list(benchmark::State& state, Order order, int column, bool ascending = true) {
    ui::NullServices services;
    ui::WindowRegistry registry(services);
    ui::WindowDefinition definition;
    definition.title = "bench";
    definition.controls.push_back(ui::ControlDefinition("列表", ui::ControlKind::ListView)
                                      .with_columns({{"编号"},
                                                     {"名称"},
                                                     {"价格"},
                                                     {"数量"},
                                                     {"已售"},
                                                     {"介绍1"},
                                                     {"介绍2"},
                                                     {"剩余"}}));
    auto form = registry.open(definition);
    const std::vector<ui::ListRow> rows = stock_rows(static_cast<int>(state.range(0)), order);
    for (auto _ : state) {
        // The unsorted rows go back in with the clock paused. Each iteration therefore sorts the
        // same input, and the refill is not counted; without it, every iteration after the first
        // would sort rows that are already sorted.
        state.PauseTiming();
        form->set_rows("列表", rows);
        state.ResumeTiming();
        form->sort_rows("列表", ui::sort_key(column, ascending));
        // Reading the first cell keeps the sort's result in use, so the compiler cannot drop it.
        benchmark::DoNotOptimize(form->cell("列表", 0, 0));
    }
    // Reports rows sorted per second: 10,000 rows times the number of iterations.
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_SortShuffledIds(benchmark::State& state) {
    sort_list(state, Order::Shuffled, 0);
}
void BM_SortSortedIds(benchmark::State& state) {
    sort_list(state, Order::Sorted, 0);
}
void BM_SortPriceColumn(benchmark::State& state) {  // many equal prices: the quick sort runs
    sort_list(state, Order::Shuffled, 2);
}
void BM_SortFewDistinctIds(benchmark::State& state) {
    sort_list(state, Order::FewValues, 0);
}

// Sorted input with equal keys, in the order asked (a part in order is passed over) and
// reversed (the first-row pivot then takes the part's largest row).
void BM_SortSortedPairs(benchmark::State& state) {
    sort_list(state, Order::SortedPairs, 0);
}
void BM_SortSortedPairsDescending(benchmark::State& state) {
    sort_list(state, Order::SortedPairs, 0, false);
}

// Each benchmark runs once with 10,000 rows and is reported in milliseconds.
BENCHMARK(BM_SortShuffledIds)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SortSortedIds)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SortPriceColumn)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SortFewDistinctIds)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SortSortedPairs)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SortSortedPairsDescending)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
