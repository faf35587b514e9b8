// The cost of the file layer's interface: the cheapest file operations (a stat, a read of a small
// file) through the free functions, which go to the installed FileSystem, against the same calls
// made on the OS's FileSystem directly. The difference is the indirection per operation.
#include <benchmark/benchmark.h>

#include <random>
#include <string>

#include "platform/files.h"

namespace {

struct SmallFile {
    SmallFile() {
        path = platform::temp_directory() + "\\bench_files_" +
               std::to_string(std::random_device{}()) + ".ini";
        platform::write_file_atomic(path, "[s]\r\nk=v\r\n");
    }
    ~SmallFile() { platform::remove_file(path); }
    std::string path;
};

const SmallFile& small_file() {
    static const SmallFile file;
    return file;
}

void BM_StatThroughInterface(benchmark::State& state) {
    const std::string& path = small_file().path;
    for (auto _ : state) {
        benchmark::DoNotOptimize(platform::stat_file(path));
    }
}
BENCHMARK(BM_StatThroughInterface);

void BM_StatOnOsDirectly(benchmark::State& state) {
    const std::string& path = small_file().path;
    platform::FileSystem& os = platform::os_file_system();
    for (auto _ : state) {
        benchmark::DoNotOptimize(os.stat_file(path));
    }
}
BENCHMARK(BM_StatOnOsDirectly);

void BM_ReadThroughInterface(benchmark::State& state) {
    const std::string& path = small_file().path;
    std::string bytes;
    for (auto _ : state) {
        benchmark::DoNotOptimize(platform::read_file(path, bytes));
    }
}
BENCHMARK(BM_ReadThroughInterface);

void BM_ReadOnOsDirectly(benchmark::State& state) {
    const std::string& path = small_file().path;
    platform::FileSystem& os = platform::os_file_system();
    std::string bytes;
    for (auto _ : state) {
        benchmark::DoNotOptimize(os.read_file(path, bytes));
    }
}
BENCHMARK(BM_ReadOnOsDirectly);

}  // namespace

BENCHMARK_MAIN();
