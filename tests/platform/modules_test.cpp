#include "platform/modules.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>

#include "platform/environment.h"
#include "platform/files.h"
#include "platform/threads.h"
#include "tests/support/temp_folder.h"

#ifdef _WIN32
#define TEST_EXPORT extern "C" __declspec(dllexport)
#else
#define TEST_EXPORT extern "C" __attribute__((visibility("default")))
#endif

TEST_EXPORT int platform_tests_exported_value() {
    return 7;
}

namespace {

std::string test_module_path() {
    return platform::executable_directory() + "\\" +
           platform::library_file_name("platform_test_module");
}

TEST(Modules, LibraryFileNameFollowsThePlatform) {
#ifdef _WIN32
    EXPECT_EQ(platform::library_file_name("cardbot"), "cardbot.dll");
#else
    EXPECT_EQ(platform::library_file_name("cardbot"), "cardbot.so");
#endif
}

TEST(Modules, LoadsALibraryAndFindsItsSymbols) {
    platform::Library library = platform::Library::open(test_module_path());
    ASSERT_TRUE(library.loaded());
    auto add = reinterpret_cast<int (*)(int, int)>(library.symbol("platform_test_add"));
    ASSERT_NE(add, nullptr);
    EXPECT_EQ(add(2, 3), 5);
    EXPECT_EQ(library.symbol("no_such_symbol"), nullptr);

    // The library's own folder is the folder of the file it was loaded from.
    auto address = reinterpret_cast<const void* (*)()>(library.symbol("platform_test_address"));
    ASSERT_NE(address, nullptr);
    EXPECT_EQ(platform::module_directory(address()), platform::executable_directory());

    platform::Library moved = std::move(library);
    EXPECT_FALSE(library.loaded());
    EXPECT_TRUE(moved.loaded());
}

TEST(Modules, MissingLibraryIsNotLoaded) {
    const platform::Library library = platform::Library::open(
        platform::executable_directory() + "\\no_such_library" + platform::library_file_name(""));
    EXPECT_FALSE(library.loaded());
    EXPECT_EQ(library.symbol("anything"), nullptr);
    EXPECT_FALSE(platform::Library::open("").loaded());
}

TEST(Modules, ExecutableSymbolsAndFolders) {
    auto exported =
        reinterpret_cast<int (*)()>(platform::executable_symbol("platform_tests_exported_value"));
    ASSERT_NE(exported, nullptr);
    EXPECT_EQ(exported(), 7);
    EXPECT_EQ(platform::executable_symbol("no_such_symbol_in_exe"), nullptr);

    const std::string folder = platform::executable_directory();
    ASSERT_FALSE(folder.empty());
    EXPECT_TRUE(platform::is_directory(folder));
    EXPECT_NE(folder.back(), '\\');
    EXPECT_NE(folder.back(), '/');
    EXPECT_TRUE(platform::path_exists(test_module_path()));
    EXPECT_EQ(
        platform::module_directory(reinterpret_cast<const void*>(&platform_tests_exported_value)),
        folder);
}

TEST(Modules, RunDirectoryComesFromTheEnvironmentWhenSet) {
    const auto saved = platform::get_env("MORVEX_RUN_DIR");
    const struct {
        const char* value;
        std::string expected;
    } cases[] = {
        {"", platform::executable_directory()},
        {"C:\\shop\\run\\", "C:\\shop\\run"},
        {"/srv/shop//", "/srv/shop"},
        {"D:\\\x81\x5C", "D:\\\x81\x5C"},  // ends with the trail byte 0x5C of 乗, not a separator
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        platform::set_env("MORVEX_RUN_DIR", c.value);
        EXPECT_EQ(platform::run_directory(), c.expected);
    }
    platform::unset_env("MORVEX_RUN_DIR");
    EXPECT_EQ(platform::run_directory(), platform::executable_directory());
    if (saved) {
        platform::set_env("MORVEX_RUN_DIR", *saved);
    }
}

TEST(Modules, CurrentDirectoryCanBeChanged) {
    const test_support::TempFolder folder;
    const std::string before = platform::current_directory();
    ASSERT_TRUE(platform::set_current_directory(folder.path()));
    EXPECT_TRUE(platform::write_file_atomic("here.txt", "x"));
    EXPECT_TRUE(platform::path_exists(folder / "here.txt"));
    EXPECT_FALSE(platform::set_current_directory(folder / "missing"));
    ASSERT_TRUE(platform::set_current_directory(before));
    EXPECT_EQ(platform::current_directory(), before);
}

// A library whose own wait saw its workers end leaves the process as soon as its host lets go
// of it, and loads afresh.
TEST(Modules, ALibraryWhoseWorkersHaveExitedLeavesTheProcessWhenLetGo) {
    std::atomic<int> release{0};
    std::atomic<int> done{0};
    platform::Library library = platform::Library::open(test_module_path());
    ASSERT_TRUE(library.loaded());
    auto start = reinterpret_cast<unsigned (*)(std::atomic<int>*, std::atomic<int>*)>(
        library.symbol("platform_test_start_worker"));
    auto wait = reinterpret_cast<int (*)(int)>(library.symbol("platform_test_wait_for_workers"));
    ASSERT_NE(start, nullptr);
    ASSERT_NE(wait, nullptr);
    ASSERT_NE(start(&release, &done), 0u);
    EXPECT_EQ(wait(0), 0);
    release.store(1);
    ASSERT_EQ(wait(30000), 1);
    EXPECT_EQ(done.load(), 1);
    EXPECT_TRUE(library.unload());
    EXPECT_FALSE(library.loaded());
    EXPECT_FALSE(library.unload());  // nothing left to let go of
    EXPECT_TRUE(platform::Library::open(test_module_path()).loaded());
}

#ifdef _WIN32
// A worker started by a library keeps that library mapped after the host lets go of it, until
// the worker has returned (otherwise the worker would run into unmapped code and crash).
TEST(Modules, WorkerKeepsItsLibraryLoadedUntilItReturns) {
    std::atomic<int> release{0};
    std::atomic<int> done{0};
    unsigned thread_id = 0;
    {
        platform::Library library = platform::Library::open(test_module_path());
        ASSERT_TRUE(library.loaded());
        auto start = reinterpret_cast<unsigned (*)(std::atomic<int>*, std::atomic<int>*)>(
            library.symbol("platform_test_start_worker"));
        ASSERT_NE(start, nullptr);
        thread_id = start(&release, &done);
        ASSERT_NE(thread_id, 0u);
        EXPECT_FALSE(library.unload());  // the worker's reference keeps it in the process
    }
    release.store(1);
    EXPECT_TRUE(platform::wait_for_threads_to_end({thread_id}, std::chrono::seconds(30)));
    EXPECT_EQ(done.load(), 1);
    // The library was let go by both its owners: it can be loaded afresh.
    EXPECT_TRUE(platform::Library::open(test_module_path()).loaded());
}
#endif

}  // namespace
