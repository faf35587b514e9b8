// The shop fixture: run directory, engine reset and fixture files.
#include "tests/support/shop_fixture.h"

#include "common/ini_file.h"
#include "platform/environment.h"
#include "platform/files.h"
#include "plugin/engine/chat/admin_menu.h"
#include "plugin/engine/chat/chat_dispatch.h"
#include "plugin/engine/chat/chat_state.h"
#include "plugin/engine/chat/mass_messages.h"
#include "plugin/engine/chat/reply.h"
#include "plugin/engine/core/data_paths.h"
#include "plugin/engine/engine_reset.h"
#include "plugin/engine/startup.h"
#include "plugin/engine/stores/accounts.h"
#include "plugin/engine/stores/agent_levels.h"
#include "plugin/engine/stores/card_stock.h"
#include "plugin/engine/stores/lexicons.h"
#include "plugin/engine/stores/products.h"
#include "plugin/engine/stores/records.h"
#include "plugin/engine/stores/settings_store.h"

namespace test_support {

namespace {

// RunDirectory points this variable at its own folder for the object's life; the destructor puts
// the earlier value back, or unsets it when there was none.
constexpr const char* kRunDirVariable = "MORVEX_RUN_DIR";
// The pause before a new friend's greeting as a plug-in load starts with it.
constexpr std::chrono::milliseconds kFriendGreetingDelay{1000};

}  // namespace

// ---------------------------------------------------------------------------------------------
// RunDirectory

RunDirectory::RunDirectory(const std::string& label, DataFolders folders, const std::string& base)
    : saved_(platform::get_env(kRunDirVariable)),
      folder_(label, base.empty() ? platform::temp_directory() : base) {
    // Set first, so everything this constructor calls afterwards, the data folder list included,
    // sees the new run directory.
    platform::set_env(kRunDirVariable, folder_.path());
    ready_ = folder_.made();
    if (folders == DataFolders::create) {
        for (const std::string& data_folder : engine::data_folders()) {
            // The call comes before `&& ready_`, so a failed folder does not stop the rest: when
            // the second of six fails, the other five are still made and ready_ ends false.
            ready_ = platform::make_directories(data_folder) && ready_;
        }
    }
    // Resets the card folder, so one set by an earlier test does not carry over into this run
    // directory.
    engine::set_card_folder("");
}

// The body only restores the variable; the TempFolder member is destroyed after it and removes the
// folder a second time, which costs nothing when remove_files() already ran.
RunDirectory::~RunDirectory() {
    if (saved_) {
        platform::set_env(kRunDirVariable, *saved_);
    } else {
        platform::unset_env(kRunDirVariable);
    }
}

// The variable keeps naming the removed folder until the destructor runs, so anything loaded in
// between finds no files.
void RunDirectory::remove_files() {
    folder_.remove();
}

// ---------------------------------------------------------------------------------------------
// Engine state and fixture texts

bool reset_engine_state() {
    // A false result from the engine reset does not stop the rest: the pace and the tables are
    // still reloaded, and the caller decides what the failure means.
    const bool stopped = engine::reset_engine_state();
    // The tests' own pace, and what the fixture files on disk hold.
    engine::set_chat_mass_interval(engine::kChatMassInterval);
    engine::set_friend_greeting_delay(kFriendGreetingDelay);
    // The INI cache is dropped before the settings load, so they are read from the files on disk
    // rather than from text cached for an earlier run directory.
    ini::clear_cache();
    engine::load_settings();
    // Runs after load_settings, so it is built from the settings just read.
    engine::build_agent_list_text();
    return stopped;
}

// The fields are copied as given, with no check that they form a real date or time.
platform::LocalDateTime at(int year, int month, int day, int hour, int minute, int second) {
    platform::LocalDateTime time;
    time.year = year;
    time.month = month;
    time.day = day;
    time.hour = hour;
    time.minute = minute;
    time.second = second;
    return time;
}

// ---------------------------------------------------------------------------------------------
// ShopTest

void ShopTest::SetUp() {
    // current_test_info() is null outside a running test; the label then ends in "engine", and a
    // test of suite "Orders" gets a folder named "cardbot_Orders_...".
    const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
    run_dir_.emplace(
        std::string("cardbot_") + (test != nullptr ? test->test_suite_name() : "engine"), folders_,
        base_);
    run_ = run_dir_->path();
    // On failure ASSERT returns from SetUp before the host is installed, so host_installed_ stays
    // false and TearDown does not install a saved host that was never taken.
    ASSERT_TRUE(run_dir_->ready()) << run_;
    // EXPECT rather than ASSERT: a worker left running by an earlier test fails this test but
    // still lets its set-up finish.
    EXPECT_TRUE(reset_engine_state()) << "a mass-message worker of an earlier test kept running";
    // install_host hands back the host it replaces; TearDown installs it again.
    saved_host_ = engine::install_host(host_);
    host_installed_ = true;
}

void ShopTest::TearDown() {
    // The worker goes before its folder does; then every table is loaded again from the folder
    // that is gone: empty tables and the default settings stay for the next program.
    EXPECT_TRUE(engine::stop_mass_messages_and_wait());
    // Only a SetUp that got as far as installing the host has one to give back.
    if (host_installed_) {
        engine::install_host(saved_host_);
        host_installed_ = false;
    }
    // run_dir_ is empty when SetUp never made it; then there is no folder to remove and no reset
    // to run.
    if (run_dir_) {
        run_dir_->remove_files();
        reset_engine_state();
        // Destroying the RunDirectory restores MORVEX_RUN_DIR for whatever runs next.
        run_dir_.reset();
    }
    // Ends the fixed clock set by set_clock, if any.
    clock_.reset();
    ini::clear_cache();
}

// The clock is made once and reads through its own copy of the shared pointer, so a later call
// only writes *now_ and the installed clock returns the new time at once.
void ShopTest::set_clock(const platform::LocalDateTime& time) {
    *now_ = time;
    if (!clock_) {
        clock_.emplace([now = now_] { return *now; });
    }
}

// The cache is dropped after the write, so the engine's next INI read takes the new bytes instead
// of what it cached before.
void ShopTest::put(const std::string& path, std::string_view bytes) {
    ASSERT_TRUE(write_file(path, bytes)) << path;
    ini::clear_cache();
}

std::string ShopTest::bytes_of(const std::string& path) {
    return test_support::bytes_of(path);
}

void ShopTest::setting(std::string_view key, std::string_view value) {
    ASSERT_TRUE(engine::write_setting(key, value)) << key;
    // Reloading after the write keeps the in-memory settings equal to Config.ini.
    engine::load_settings();
}

void ShopTest::put_product(const ProductFile& product) {
    // A product whose file is "A01" is written to card_folder() + "A01.ini".
    put(engine::card_folder() + product.file + ".ini", product_text(product));
}

void ShopTest::put_key_list(const std::vector<std::string>& files) {
    put(engine::key_ini(), key_list_text(files));
}

}  // namespace test_support
