// The fixture the engine tests share. ShopTest gives each test a fresh run directory (a unique
// temporary folder set as MORVEX_RUN_DIR, with the six data folders unless the test asks for an
// empty one), a FakeHost installed as the engine's host port, an optional fixed clock, and every
// in-memory table of the engine reset before and after the test (reset_engine_state), so that no
// test sees what another one left. The helpers write GBK fixture files behind the engine's back
// (dropping the INI cache) and read files back byte for byte.
#pragma once
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/clock.h"
#include "plugin/engine/core/host_port.h"

namespace shop_test {

// One send the engine asked of the host: a text, or a picture (`text` then holds its path).
struct Sent {
    std::string chat_id;
    std::string text;
    bool picture = false;
    bool operator==(const Sent&) const = default;
};
std::ostream& operator<<(std::ostream& out, const Sent& sent);

// One contact of the host's list: five CRLF lines, the chat id third and the remark fourth.
std::string member(std::string_view chat_id, std::string_view remark);

// A host port that records what the engine asks of it. Every member may be called from any
// thread (the engine's workers send from their own).
class FakeHost final : public engine::HostPort {
  public:
    std::string get_all_members() override;
    std::string get_self_nickname() override;
    void change_name(const std::string& chat_id, const std::string& name) override;
    void send_text(const std::string& chat_id, const std::string& text) override;
    void send_picture(const std::string& chat_id, const std::string& path) override;
    void add_friend(const std::string& chat_id, const std::string& ticket) override;

    // The contact list get_all_members answers (empty at first).
    void set_members(std::string members);
    void add_member(std::string_view chat_id, std::string_view remark);
    void set_self_nickname(std::string nickname);
    // Called after each recorded send with the number of sends so far, outside the host's lock,
    // so that it may call back into the engine (as the real host reports the robot's own sends).
    void set_on_send(std::function<void(std::size_t)> handler);

    // The sends not taken yet, in order.
    std::vector<Sent> sent();
    // The same, forgotten afterwards.
    std::vector<Sent> take();
    // The texts sent to one chat, forgotten afterwards; the sends to other chats stay.
    std::vector<std::string> take_texts(std::string_view chat_id);
    // Waits until `count` sends were made in all (taken ones included); false after `patience`.
    bool wait_for_sends(std::size_t count, std::chrono::milliseconds patience);
    // (chat id, new remark) of every change_name, (chat id, ticket) of every add_friend.
    std::vector<std::pair<std::string, std::string>> renamed();
    std::vector<std::pair<std::string, std::string>> friends();

  private:
    void record(Sent sent);

    std::mutex mutex_;
    std::condition_variable sent_changed_;
    std::string members_;
    std::string self_nickname_;
    std::function<void(std::size_t)> on_send_;
    std::vector<Sent> sent_;
    std::size_t send_count_ = 0;
    std::vector<std::pair<std::string, std::string>> renamed_;
    std::vector<std::pair<std::string, std::string>> friends_;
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

// "<prefix>1" .. "<prefix><count>".
std::vector<std::string> numbered_codes(std::string_view prefix, int count);

// A product file as the card stock stores it: its own section (名称 价值 数量 已售 头 尾), the
// codes under [key] numbered from 1, and the [vip] lines when given.
struct ProductFile {
    std::string file;
    std::string name;
    std::string price = "10";
    std::vector<std::string> codes;
    std::optional<int> quantity = std::nullopt;  // 数量; the number of codes when not given
    int sold = 0;
    std::string head = "空";
    std::string tail = "空";
    std::optional<std::string> vip = std::nullopt;  // no [vip] section when not given
};
std::string product_text(const ProductFile& product);

// A user.ini section with the keys in the order the accounts store writes them.
std::string user_record(std::string_view account, std::string_view nickname, std::string_view level,
                        std::string_view balance, std::string_view spent,
                        std::string_view note = "无");

enum class DataFolders {
    create,  // the six data folders exist when the test starts
    none,    // the run directory is empty (the start-up makes the folders itself)
};

class ShopTest : public testing::Test {
  protected:
    explicit ShopTest(DataFolders folders = DataFolders::create) : folders_(folders) {}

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
    bool run_dir_set_ = false;
    std::optional<std::string> saved_run_dir_;
    bool host_installed_ = false;
    std::shared_ptr<engine::HostPort> saved_host_;
    std::shared_ptr<platform::LocalDateTime> now_ = std::make_shared<platform::LocalDateTime>();
    std::optional<platform::ScopedClock> clock_;
};

}  // namespace shop_test
