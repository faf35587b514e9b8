// The engine tests' shared fixture: run directory, fake host, engine reset and fixture files.
#include "tests/engine/shop_fixture.h"

#include <filesystem>
#include <random>
#include <system_error>

#include "common/gbk_text.h"
#include "common/ini_file.h"
#include "platform/environment.h"
#include "platform/files.h"
#include "plugin/engine/chat/admin_menu.h"
#include "plugin/engine/chat/chat_dispatch.h"
#include "plugin/engine/chat/chat_state.h"
#include "plugin/engine/chat/mass_messages.h"
#include "plugin/engine/chat/reply.h"
#include "plugin/engine/core/data_paths.h"
#include "plugin/engine/core/engine_state.h"
#include "plugin/engine/startup.h"
#include "plugin/engine/stores/accounts.h"
#include "plugin/engine/stores/agent_levels.h"
#include "plugin/engine/stores/lexicons.h"
#include "plugin/engine/stores/products.h"
#include "plugin/engine/stores/records.h"
#include "plugin/engine/stores/settings_store.h"

namespace shop_test {

namespace {

// SetUp points this variable at the test's own run directory before asking for
// engine::data_folders(); TearDown puts back the earlier value or removes it.
constexpr const char* kRunDirVariable = "MORVEX_RUN_DIR";
// The pause before a new friend's greeting as a plug-in load starts with it.
constexpr std::chrono::milliseconds kFriendGreetingDelay{1000};

// A folder name no other test (nor another run of the programs) uses.
std::string unique_run_directory() {
    // Outside a running test there is no test info and "engine" is used; the random number and the
    // steady clock count keep parallel runs apart.
    const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
    std::random_device random;
    return platform::temp_directory() + "\\cardbot_" +
           (test != nullptr ? test->test_suite_name() : "engine") + "_" + std::to_string(random()) +
           "_" + std::to_string(std::chrono::steady_clock::now().time_since_epoch().count());
}

}  // namespace

// gtest uses this operator to print Sent values in failure messages.
std::ostream& operator<<(std::ostream& out, const Sent& sent) {
    return out << (sent.picture ? "picture " : "text ") << sent.chat_id << " [" << sent.text << "]";
}

// One member record is six CRLF-ended lines with the chat id third and the remark fourth; a member
// list is such records joined end to end.
std::string member(std::string_view chat_id, std::string_view remark) {
    return "nick\r\nalias\r\n" + std::string(chat_id) + "\r\n" + std::string(remark) +
           "\r\nextra\r\n";
}

// ---------------------------------------------------------------------------------------------
// FakeHost

std::string FakeHost::get_all_members() {
    // All FakeHost state sits under one mutex, so calls from engine threads do not race with the
    // test's reads.
    std::lock_guard<std::mutex> lock(mutex_);
    return members_;
}

std::string FakeHost::get_self_nickname() {
    std::lock_guard<std::mutex> lock(mutex_);
    return self_nickname_;
}

void FakeHost::change_name(const std::string& chat_id, const std::string& name) {
    std::lock_guard<std::mutex> lock(mutex_);
    renamed_.emplace_back(chat_id, name);
}

void FakeHost::send_text(const std::string& chat_id, const std::string& text) {
    record({chat_id, text, false});
}

void FakeHost::send_picture(const std::string& chat_id, const std::string& path) {
    record({chat_id, path, true});
}

void FakeHost::add_friend(const std::string& chat_id, const std::string& ticket) {
    std::lock_guard<std::mutex> lock(mutex_);
    friends_.emplace_back(chat_id, ticket);
}

// The count and handler are copied under the lock, then the notify and the handler call happen
// outside it, so a handler may call back into FakeHost without deadlocking on the mutex.
void FakeHost::record(Sent sent) {
    std::size_t count = 0;
    std::function<void(std::size_t)> handler;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        sent_.push_back(std::move(sent));
        // send_count_ counts every send ever made; take and take_texts do not lower it.
        count = ++send_count_;
        handler = on_send_;
    }
    sent_changed_.notify_all();
    if (handler) {
        handler(count);
    }
}

void FakeHost::set_members(std::string members) {
    std::lock_guard<std::mutex> lock(mutex_);
    members_ = std::move(members);
}

void FakeHost::add_member(std::string_view chat_id, std::string_view remark) {
    std::lock_guard<std::mutex> lock(mutex_);
    members_ += member(chat_id, remark);
}

void FakeHost::set_self_nickname(std::string nickname) {
    std::lock_guard<std::mutex> lock(mutex_);
    self_nickname_ = std::move(nickname);
}

void FakeHost::set_on_send(std::function<void(std::size_t)> handler) {
    std::lock_guard<std::mutex> lock(mutex_);
    on_send_ = std::move(handler);
}

std::vector<Sent> FakeHost::sent() {
    std::lock_guard<std::mutex> lock(mutex_);
    return sent_;
}

std::vector<Sent> FakeHost::take() {
    std::lock_guard<std::mutex> lock(mutex_);
    return std::exchange(sent_, {});
}

// Removes only this chat's entries, pictures included (their path is the text), and keeps the
// others in their order.
std::vector<std::string> FakeHost::take_texts(std::string_view chat_id) {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<std::string> texts;
    std::vector<Sent> rest;
    for (Sent& sent : sent_) {
        if (sent.chat_id == chat_id) {
            texts.push_back(std::move(sent.text));
        } else {
            rest.push_back(std::move(sent));
        }
    }
    sent_ = std::move(rest);
    return texts;
}

// Compares against the total count of sends, not the current list: after two sends and a take,
// waiting for 3 means one more send; false on timeout.
bool FakeHost::wait_for_sends(std::size_t count, std::chrono::milliseconds patience) {
    std::unique_lock<std::mutex> lock(mutex_);
    return sent_changed_.wait_for(lock, patience, [&] { return send_count_ >= count; });
}

std::vector<std::pair<std::string, std::string>> FakeHost::renamed() {
    std::lock_guard<std::mutex> lock(mutex_);
    return renamed_;
}

std::vector<std::pair<std::string, std::string>> FakeHost::friends() {
    std::lock_guard<std::mutex> lock(mutex_);
    return friends_;
}

// ---------------------------------------------------------------------------------------------
// Engine state and fixture texts

bool reset_engine_state() {
    // The engine reset comes first; then the test pace, an empty ini cache, settings loaded from
    // disk and the agent list rebuilt, so engine state matches the run directory's files.
    const bool stopped = engine::reset_engine_state();
    // The tests' own pace, and what the fixture files on disk hold.
    engine::set_chat_mass_interval(engine::kChatMassInterval);
    engine::set_friend_greeting_delay(kFriendGreetingDelay);
    ini::clear_cache();
    engine::load_settings();
    engine::build_agent_list_text();
    return stopped;
}

// Fields not set here keep LocalDateTime's own defaults.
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

// numbered_codes("K", 3) gives K1, K2, K3; a count of 0 or less gives none.
std::vector<std::string> numbered_codes(std::string_view prefix, int count) {
    std::vector<std::string> codes;
    for (int n = 1; n <= count; ++n) {
        codes.push_back(std::string(prefix) + std::to_string(n));
    }
    return codes;
}

std::string product_text(const ProductFile& product) {
    // Without an explicit quantity the written 数量 is the code count, so a test can make the two
    // disagree.
    const int quantity = product.quantity.value_or(static_cast<int>(product.codes.size()));
    std::string text = "[" + product.file + "]\r\n名称=" + product.name +
                       "\r\n价值=" + product.price + "\r\n数量=" + std::to_string(quantity) +
                       "\r\n已售=" + std::to_string(product.sold) + "\r\n头=" + product.head +
                       "\r\n尾=" + product.tail + "\r\n[key]\r\n";
    // Codes are numbered from 1 under [key].
    for (std::size_t i = 0; i < product.codes.size(); ++i) {
        text += std::to_string(i + 1) + "=" + product.codes[i] + "\r\n";
    }
    if (product.vip) {
        // The vip text is added as given, so the caller supplies its line ends.
        text += "[vip]\r\n" + *product.vip;
    }
    return text;
}

std::string user_record(std::string_view account, std::string_view nickname, std::string_view level,
                        std::string_view balance, std::string_view spent, std::string_view note) {
    const std::string name(account);
    // The account is both the section name and the 微信号 value.
    return "[" + name + "]\r\n昵称=" + std::string(nickname) + "\r\n微信号=" + name +
           "\r\n代理=" + std::string(level) + "\r\n余额=" + std::string(balance) +
           "\r\n消费=" + std::string(spent) + "\r\n备注=" + std::string(note) + "\r\n";
}

// ---------------------------------------------------------------------------------------------
// ShopTest

void ShopTest::SetUp() {
    // The earlier value is kept so TearDown can restore it.
    saved_run_dir_ = platform::get_env(kRunDirVariable);
    run_ = unique_run_directory();
    ASSERT_TRUE(platform::make_directories(run_)) << run_;
    platform::set_env(kRunDirVariable, run_);
    run_dir_set_ = true;
    // Without DataFolders::create the run directory stays empty.
    if (folders_ == DataFolders::create) {
        for (const std::string& folder : engine::data_folders()) {
            ASSERT_TRUE(platform::make_directories(folder)) << folder;
        }
    }
    // Runs after the variable is set, so the engine loads from the new, empty run directory.
    EXPECT_TRUE(reset_engine_state()) << "a mass-message worker of an earlier test kept running";
    // install_host returns the host it replaces, which TearDown puts back.
    saved_host_ = engine::install_host(host_);
    host_installed_ = true;
}

void ShopTest::TearDown() {
    // The worker goes before its folder does; then every table is loaded again from the folder
    // that is gone: empty tables and the default settings stay for the next program.
    EXPECT_TRUE(engine::stop_mass_messages_and_wait());
    if (host_installed_) {
        engine::install_host(saved_host_);
        host_installed_ = false;
    }
    if (run_dir_set_) {
        // The error_code form of remove_all does not throw; a failed removal is ignored.
        std::error_code ignored;
        std::filesystem::remove_all(platform::native_path(run_), ignored);
        reset_engine_state();
        if (saved_run_dir_) {
            platform::set_env(kRunDirVariable, *saved_run_dir_);
        } else {
            platform::unset_env(kRunDirVariable);
        }
        run_dir_set_ = false;
    }
    // Drops the clock set_clock installed, so the next test starts without it.
    clock_.reset();
    ini::clear_cache();
}

void ShopTest::set_clock(const platform::LocalDateTime& time) {
    *now_ = time;
    if (!clock_) {
        clock_.emplace([now = now_] { return *now; });
    }
}

void ShopTest::put(const std::string& path, std::string_view bytes) {
    // Parent folders are made up to the last backslash before writing.
    const std::size_t separator = gbk::rfind(path, "\\");
    if (separator != gbk::npos) {
        ASSERT_TRUE(platform::make_directories(path.substr(0, separator))) << path;
    }
    ASSERT_TRUE(platform::write_file_atomic(path, bytes)) << path;
    // Empties the ini cache so later reads see the new bytes.
    ini::clear_cache();
}

std::string ShopTest::bytes_of(const std::string& path) {
    std::string bytes;
    // The read's result is not checked.
    platform::read_file(path, bytes);
    return bytes;
}

void ShopTest::setting(std::string_view key, std::string_view value) {
    ASSERT_TRUE(engine::write_setting(key, value)) << key;
    // Reloads at once so settings() reflects the new value.
    engine::load_settings();
}

void ShopTest::put_product(const ProductFile& product) {
    put(engine::card_folder() + product.file + ".ini", product_text(product));
}

// The whole key list file is rewritten, with each product file entered as name=1 under one
// section.
void ShopTest::put_key_list(const std::vector<std::string>& files) {
    std::string text = "[列表]\r\n";
    for (const std::string& file : files) {
        text += file + "=1\r\n";
    }
    put(engine::key_ini(), text);
}

}  // namespace shop_test
