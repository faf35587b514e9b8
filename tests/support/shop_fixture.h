// The shop fixture of the engine tests, the stress and crash tests and the benchmarks.
// RunDirectory gives a fresh run directory (a unique temporary folder set as MORVEX_RUN_DIR, with
// the six data folders unless asked for none; the variable comes back and the folder goes with
// the object). ShopTest gives each test such a run directory, a FakeHost installed as the
// engine's host port, an optional fixed clock, and every in-memory table of the engine reset
// before and after the test (reset_engine_state), so that no test sees what another one left.
// Its helpers write GBK fixture files behind the engine's back (dropping the INI cache) and read
// files back byte for byte; the texts come from shop_files.h.
#pragma once
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/clock.h"
#include "plugin/engine/core/host_port.h"
#include "tests/support/fake_host.h"
#include "tests/support/shop_files.h"
#include "tests/support/temp_folder.h"

namespace test_support {

enum class DataFolders {
    create,  // the six data folders exist when the test starts
    none,    // the run directory is empty (the start-up makes the folders itself)
};

class RunDirectory {
  public:
    // A folder "<label>_..." under `base` (the temporary folder when empty). The card folder is
    // the local one of the new run directory.
    explicit RunDirectory(const std::string& label, DataFolders folders = DataFolders::create,
                          const std::string& base = {});
    ~RunDirectory();
    RunDirectory(const RunDirectory&) = delete;
    RunDirectory& operator=(const RunDirectory&) = delete;

    // False when the folder or one of its data folders could not be made.
    bool ready() const { return ready_; }
    // GBK, without a final separator.
    const std::string& path() const { return folder_.path(); }
    // Removes the folder and its contents now; MORVEX_RUN_DIR still names it until the object
    // goes (tables loaded in between come out empty).
    void remove_files();

  private:
    std::optional<std::string> saved_;
    TempFolder folder_;
    bool ready_ = false;
};

// Brings every in-memory table and switch of the engine back to what a fresh load of the plug-in
// has, reading what it loads from the current run directory: the mass-message worker stopped (and
// its interval, contacts and position reset), the friend-greeting delay, the start-up step hook,
// the settings page filler, the echo memory and its clock, the administrator chat and menu, the
// card folder, the INI cache, the product table, the fuzzy and sensitive words, the ad text, the
// remark table (from an empty contact list), the settings, the level list and the transfer index.
// False when the mass-message worker did not stop in time.
bool reset_engine_state();

// A local date and time (day of week left at its default).
platform::LocalDateTime at(int year, int month, int day, int hour, int minute, int second);

class ShopTest : public testing::Test {
  protected:
    // `base`: the folder the run directory is made in (the temporary folder when empty).
    explicit ShopTest(DataFolders folders = DataFolders::create, std::string base = {})
        : folders_(folders), base_(std::move(base)) {}

    // A fixture that adds its own set-up calls ASSERT_NO_FATAL_FAILURE(ShopTest::SetUp()) first;
    // one that adds its own tear-down calls ShopTest::TearDown() last.
    void SetUp() override;
    void TearDown() override;

    // Fixes the local clock at `time` until it is set again or the test ends.
    void set_clock(const platform::LocalDateTime& time);

    // Replaces the file with `bytes` (its folder is made when missing) and drops the INI cache.
    static void put(const std::string& path, std::string_view bytes);
    // The file's bytes ("" when it cannot be read).
    static std::string bytes_of(const std::string& path);
    // Writes a key of Config.ini [设置] and loads the settings.
    static void setting(std::string_view key, std::string_view value);
    // Writes card_folder() + file + ".ini".
    static void put_product(const ProductFile& product);
    // Writes key.ini [列表] naming the files in order.
    static void put_key_list(const std::vector<std::string>& files);

    std::string run_;  // the run directory (GBK, without a final separator)
    std::shared_ptr<FakeHost> host_ = std::make_shared<FakeHost>();

  private:
    DataFolders folders_;
    std::string base_;
    std::optional<RunDirectory> run_dir_;
    bool host_installed_ = false;
    std::shared_ptr<engine::HostPort> saved_host_;
    std::shared_ptr<platform::LocalDateTime> now_ = std::make_shared<platform::LocalDateTime>();
    std::optional<platform::ScopedClock> clock_;
};

}  // namespace test_support
