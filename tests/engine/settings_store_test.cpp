// The settings store: Config.ini defaults and read rules, the loaded snapshot, the administrator
// password test and the settings page filler.
#include "plugin/engine/stores/settings_store.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "common/ini_file.h"
#include "platform/files.h"
#include "plugin/engine/core/data_paths.h"
#include "tests/support/shop_fixture.h"

namespace {

// A fresh run directory with the data folders and no Config.ini; no settings page filler.
class SettingsStoreTest : public test_support::ShopTest {
  protected:
    // A failed ASSERT_TRUE here returns only from this helper, so the calling test keeps running
    // and the failure is still recorded.
    static void write(const char* key, const char* value) {
        ASSERT_TRUE(engine::write_setting(key, value));
    }
};

// The fixture makes the data folders but writes no Config.ini, so this load finds no keys and
// every field takes its default; the last check shows that loading never writes the file.
TEST_F(SettingsStoreTest, MissingFileGivesTheDefaultsAndIsNotCreated) {
    engine::load_settings();
    const auto s = engine::settings();
    EXPECT_EQ(s->admin_password, "581739");
    EXPECT_EQ(s->opening_balance, "0");
    EXPECT_EQ(s->low_stock_threshold, 10);
    EXPECT_EQ(s->purchase_keyword, "购买");
    EXPECT_EQ(s->quantity_keyword, "数量");
    EXPECT_TRUE(s->auto_accept_friends);
    EXPECT_TRUE(s->suppress_binding_hint);
    EXPECT_TRUE(s->friend_greeting);
    EXPECT_FALSE(s->split_cards);
    EXPECT_FALSE(s->transfer_notice);
    EXPECT_TRUE(s->sensitive_words);
    EXPECT_TRUE(s->show_level_prices);
    EXPECT_TRUE(s->auto_upgrade);
    EXPECT_TRUE(s->show_stock);
    EXPECT_FALSE(platform::path_exists(engine::config_ini()));
}

// A member pointer per case lets one loop check a different bool field each time, and each row
// pairs a stored text with the value that field must read.
TEST_F(SettingsStoreTest, FlagsFollowTheirReadRules) {
    using Flag = bool engine::Settings::*;
    const struct {
        const char* key;
        const char* value;  // nullptr: the key is missing
        Flag flag;
        bool expected;
    } cases[] = {
        // on unless "假": the empty text counts as on
        {"好友", "", &engine::Settings::auto_accept_friends, true},
        {"好友", "假", &engine::Settings::auto_accept_friends, false},
        {"好友", "否", &engine::Settings::auto_accept_friends, true},
        {"消息", "假", &engine::Settings::friend_greeting, false},
        {"提示无法购买", "假", &engine::Settings::suppress_binding_hint, false},
        {"提示无法购买", "真", &engine::Settings::suppress_binding_hint, true},
        {"提示无法购买", "", &engine::Settings::suppress_binding_hint, true},
        // on only if "真"
        {"分条发卡", "1", &engine::Settings::split_cards, false},
        {"分条发卡", "真", &engine::Settings::split_cards, true},
        {"转账通知", "真", &engine::Settings::transfer_notice, true},
        {"启用敏感词", "", &engine::Settings::sensitive_words, false},
        {"启用敏感词", nullptr, &engine::Settings::sensitive_words, true},
        {"商品显示代理", "假", &engine::Settings::show_level_prices, false},
        {"代理自动升级", "假", &engine::Settings::auto_upgrade, false},
        {"代理自动升级", "真的", &engine::Settings::auto_upgrade, false},  // exactly 真 only
        {"显示库存", "真", &engine::Settings::show_stock, true},
    };
    // Each case starts with no Config.ini and an emptied ini cache, so a key written by an earlier
    // case cannot reach this one.
    for (const auto& c : cases) {
        platform::remove_file(engine::config_ini());
        ini::clear_cache();
        // A null value writes nothing, which keeps "missing" apart from "present and empty": for
        // 启用敏感词 the missing key gives true but the empty text gives false.
        if (c.value != nullptr) {
            write(c.key, c.value);
        }
        engine::load_settings();
        // .* applies the case's member pointer to the loaded snapshot, e.g. &Settings::split_cards
        // with "1" must read false.
        EXPECT_EQ((*engine::settings()).*(c.flag), c.expected)
            << c.key << " = " << (c.value ? c.value : "(missing)");
    }
}

// Only the leading number counts: "25个" gives 25, the full-width "１５" gives 15, " -3" skips the
// space and keeps the sign, and "abc" or "" give 0.
TEST_F(SettingsStoreTest, ThresholdIsTheLeadingWholeNumber) {
    const struct {
        const char* value;
        int expected;
    } cases[] = {{"abc", 0}, {"25个", 25}, {"１５", 15}, {" -3", -3}, {"", 0}};
    // Each case overwrites the same key, so no file removal is needed between them.
    for (const auto& c : cases) {
        write("卡密不足", c.value);
        engine::load_settings();
        EXPECT_EQ(engine::settings()->low_stock_threshold, c.expected) << c.value;
    }
}

TEST_F(SettingsStoreTest, TextsAreLoadedByteForByteAndReplacedWhole) {
    write("密码", "pass[1]");
    write("金额", "12.5");
    write("购买关键词", "买");
    write("数量关键词", "");  // present and empty: the empty text, not the default
    engine::load_settings();
    const auto first = engine::settings();
    EXPECT_EQ(first->admin_password, "pass[1]");
    EXPECT_EQ(first->opening_balance, "12.5");
    EXPECT_EQ(first->purchase_keyword, "买");
    EXPECT_EQ(first->quantity_keyword, "");

    // A second load replaces the snapshot whole instead of changing the one already handed out, so
    // `first` keeps the old password.
    write("密码", "other");
    engine::load_settings();
    EXPECT_EQ(engine::settings()->admin_password, "other");
    EXPECT_EQ(first->admin_password, "pass[1]");  // a reader's snapshot stays as it was
    // read_setting reads one key directly; a missing key returns the default given to it.
    EXPECT_EQ(engine::read_setting("购买关键词"), "买");
    EXPECT_EQ(engine::read_setting("没有", "dflt"), "dflt");
}

// The comparison is exact, with no trimming, so a trailing space fails, and empty input never
// matches.
TEST_F(SettingsStoreTest, PasswordMatchesOnlyWhenSetAndEqual) {
    engine::load_settings();
    EXPECT_TRUE(engine::admin_password_matches("581739"));
    EXPECT_FALSE(engine::admin_password_matches("581739 "));
    EXPECT_FALSE(engine::admin_password_matches(""));

    // An empty stored password makes every input fail, including the empty text, rather than
    // letting anything through.
    write("密码", "");
    engine::load_settings();
    EXPECT_EQ(engine::settings()->admin_password, "");
    EXPECT_FALSE(engine::admin_password_matches(""));
    EXPECT_FALSE(engine::admin_password_matches("581739"));
}

TEST_F(SettingsStoreTest, UpdateChangesOneFieldAndKeepsTheOthers) {
    engine::load_settings();
    // update_settings gives the callback a Settings to change; the next line shows the change is
    // visible, the one after that the other fields keep their values.
    engine::update_settings([](engine::Settings& s) { s.split_cards = true; });
    EXPECT_TRUE(engine::settings()->split_cards);
    EXPECT_EQ(engine::settings()->admin_password, "581739");
}

// The filler runs once per load and receives the loaded snapshot together with the text of the ad
// file.
TEST_F(SettingsStoreTest, PageFillerGetsTheLoadedValuesAndTheAdFile) {
    int calls = 0;
    std::string ad_seen;
    std::string password_seen;
    engine::set_settings_page_filler(
        [&](const engine::Settings& loaded, const std::string& ad_file_text) {
            ++calls;
            password_seen = loaded.admin_password;
            ad_seen = ad_file_text;
        });

    // With no ad file the filler still runs and gets the empty text.
    engine::load_settings();  // no 广告.txt
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(password_seen, "581739");
    EXPECT_EQ(ad_seen, "");

    ASSERT_TRUE(
        platform::write_file_atomic(engine::ad_txt(), std::string("广告\r\n文字\0rest", 16)));
    engine::load_settings();
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(ad_seen, "广告\r\n文字");  // up to the first NUL byte

    // Clearing the filler stops the calls, so the count stays at 2 after the next load.
    engine::set_settings_page_filler(nullptr);
    engine::load_settings();
    EXPECT_EQ(calls, 2);
}

// A file layer that stops a load at each look at Config.ini, while a reader thread takes the
// settings, and lets the load go on once the reader has done its reads.
class PausingFiles final : public platform::FileSystem {
  public:
    // Only reads and stats of this exact path stop a load; every other path goes straight through.
    explicit PausingFiles(std::string path) : path_(std::move(path)) {}

    // The reader's side: waits for a paused load (false once `finish` was called), reads, and
    // lets the load go on.
    bool wait_for_pause() {
        // Returns true when a load is stopped, and false once finish was called with no load
        // stopped, which ends the reader's loop.
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [&] { return paused_ || finished_; });
        return paused_;
    }
    // Clearing the flag wakes the loading thread blocked in pause_at.
    void resume() {
        const std::lock_guard<std::mutex> lock(mutex_);
        paused_ = false;
        changed_.notify_all();
    }
    // Only loads run between arm(true) and arm(false) are stopped, so the test's own writes and
    // checks outside them pass straight through.
    void arm(bool on) {
        const std::lock_guard<std::mutex> lock(mutex_);
        armed_ = on;
    }
    void finish() {
        const std::lock_guard<std::mutex> lock(mutex_);
        finished_ = true;
        changed_.notify_all();
    }
    int pauses() {
        const std::lock_guard<std::mutex> lock(mutex_);
        return pauses_;
    }

    // Reads and stats both stop, so every look the load takes at Config.ini, content or stamp,
    // gives the reader a window.
    bool read_file(const std::string& path, std::string& bytes) override {
        pause_at(path);
        return platform::os_file_system().read_file(path, bytes);
    }
    platform::FileStamp stat_file(const std::string& path) override {
        pause_at(path);
        return platform::os_file_system().stat_file(path);
    }
    bool write_file_atomic(const std::string& path, std::string_view bytes,
                           platform::Durability durability) override {
        return platform::os_file_system().write_file_atomic(path, bytes, durability);
    }
    bool append_file(const std::string& path, std::string_view bytes,
                     platform::Durability durability) override {
        return platform::os_file_system().append_file(path, bytes, durability);
    }
    bool make_directories(const std::string& path) override {
        return platform::os_file_system().make_directories(path);
    }
    bool remove_file(const std::string& path) override {
        return platform::os_file_system().remove_file(path);
    }
    bool create_file_exclusive(const std::string& path, std::string_view bytes) override {
        return platform::os_file_system().create_file_exclusive(path, bytes);
    }
    bool list_directory(const std::string& folder, std::vector<platform::DirEntry>& out) override {
        return platform::os_file_system().list_directory(folder, out);
    }

  private:
    // Blocks the loading thread under the mutex until resume; the notify wakes the reader waiting
    // in wait_for_pause.
    void pause_at(const std::string& path) {
        std::unique_lock<std::mutex> lock(mutex_);
        if (!armed_ || path != path_) {
            return;
        }
        paused_ = true;
        // Counted under the lock so pauses() sees every stop.
        ++pauses_;
        changed_.notify_all();
        changed_.wait(lock, [&] { return !paused_; });
    }

    const std::string path_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool armed_ = false;
    bool paused_ = false;
    bool finished_ = false;
    int pauses_ = 0;
};

TEST_F(SettingsStoreTest, ReadersNeverSeeAHalfLoadedSnapshot) {
    // Two fields that every load changes together; a reader that sees them differ has seen a
    // load half published.
    write("密码", "A");
    write("购买关键词", "A");
    engine::load_settings();

    // install_file_system returns the layer it replaces; it is put back only after the reader
    // thread has joined.
    PausingFiles files(engine::config_ini());
    platform::FileSystem* const previous = platform::install_file_system(&files);
    int overlapping = 0;  // reads taken while a load was stopped half-way
    int torn = 0;
    std::thread reader([&] {
        // At each stop the reader takes three snapshots while the load is still half-way, then
        // lets the load go on.
        while (files.wait_for_pause()) {
            for (int i = 0; i < 3; ++i) {
                const auto s = engine::settings();
                ++overlapping;
                if (s->admin_password != s->purchase_keyword) {
                    ++torn;
                }
            }
            files.resume();
        }
    });
    // The values alternate so every load changes both fields from what the previous load left.
    for (const char* value : {"B", "A", "B"}) {
        write("密码", value);
        write("购买关键词", value);
        files.arm(true);
        engine::load_settings();
        files.arm(false);
        EXPECT_EQ(engine::settings()->admin_password, value);
        EXPECT_EQ(engine::settings()->purchase_keyword, value);
    }
    // Called after all loads, so the reader's wait returns false and the thread can be joined.
    files.finish();
    reader.join();
    platform::install_file_system(previous);

    // Each load stopped at every look at the file (once per key at least), and the reader took
    // its reads at every stop.
    EXPECT_GE(files.pauses(), 3 * 2);
    // Exactly three reads per stop shows that the reader read at every stop and only at stops.
    EXPECT_EQ(overlapping, 3 * files.pauses());
    EXPECT_EQ(torn, 0);
}

}  // namespace
