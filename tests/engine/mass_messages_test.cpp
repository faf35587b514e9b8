// Mass messages: one send per contact in list order, the stored text's line breaks, pause and
// resume without a duplicate, stop with no later send, a new start replacing a running one.
#include "plugin/engine/mass_messages.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "common/ini_file.h"
#include "platform/environment.h"
#include "platform/files.h"
#include "plugin/engine/data_paths.h"
#include "plugin/engine/host_port.h"

namespace {

using Send = std::pair<std::string, std::string>;  // chat id, text
using namespace std::chrono_literals;

// A bound for waits on the worker; a passing test never waits for it.
constexpr auto kPatience = 20s;
// An interval no test lives to see: the worker stays in its pause until stopped.
constexpr auto kForever = std::chrono::milliseconds(std::chrono::hours(1));

class MassHost final : public engine::HostPort {
  public:
    std::string members;
    std::function<void(std::size_t)> on_send;  // called after a send is recorded (its number)

    std::string get_all_members() override { return members; }
    std::string get_self_nickname() override { return {}; }
    void change_name(const std::string&, const std::string&) override {}
    void send_text(const std::string& chat_id, const std::string& text) override {
        std::size_t count = 0;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            sends_.emplace_back(chat_id, text);
            count = sends_.size();
        }
        changed_.notify_all();
        if (on_send) {
            on_send(count);
        }
    }
    void send_picture(const std::string&, const std::string&) override {}
    void add_friend(const std::string&, const std::string&) override {}

    std::vector<Send> sends() {
        std::lock_guard<std::mutex> lock(mutex_);
        return sends_;
    }
    bool wait_for_sends(std::size_t count) {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, kPatience, [&] { return sends_.size() >= count; });
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Send> sends_;
};

// One contact of the host's list: five lines, the chat id third and the remark fourth.
std::string member(const std::string& chat_id, const std::string& remark) {
    return "nick\r\nalias\r\n" + chat_id + "\r\n" + remark + "\r\nextra\r\n";
}

class MassMessagesTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::random_device random;
        root_ = platform::temp_directory() + "\\cardbot_mass_" + std::to_string(random()) +
                std::to_string(random());
        ASSERT_TRUE(platform::make_directories(root_));
        previous_run_dir_ = platform::get_env("MORVEX_RUN_DIR");
        platform::set_env("MORVEX_RUN_DIR", root_);
        for (const auto& folder : engine::data_folders()) {
            ASSERT_TRUE(platform::make_directories(folder));
        }
        ini::clear_cache();
        host_ = std::make_shared<MassHost>();
        host_->members = member("id1", "甲") + member("id2", "乙") + member("id3", "丙");
        previous_host_ = engine::install_host(host_);
        engine::set_chat_mass_interval(1ms);
    }

    void TearDown() override {
        EXPECT_TRUE(engine::stop_mass_messages_and_wait());
        engine::set_chat_mass_interval(engine::kChatMassInterval);
        engine::install_host(previous_host_);
        if (previous_run_dir_) {
            platform::set_env("MORVEX_RUN_DIR", *previous_run_dir_);
        } else {
            platform::unset_env("MORVEX_RUN_DIR");
        }
        std::error_code ignored;
        std::filesystem::remove_all(platform::native_path(root_), ignored);
    }

    std::vector<std::string> chats_sent() {
        std::vector<std::string> chats;
        for (const auto& send : host_->sends()) {
            chats.push_back(send.first);
        }
        return chats;
    }

    std::string root_;
    std::optional<std::string> previous_run_dir_;
    std::shared_ptr<MassHost> host_;
    std::shared_ptr<engine::HostPort> previous_host_;
};

TEST_F(MassMessagesTest, StatusWithoutARunIsNotStarted) {
    EXPECT_EQ(engine::mass_message_status(), "未开始群发");
    EXPECT_FALSE(engine::mass_message_running());
}

TEST_F(MassMessagesTest, ChatStartSendsToEveryContactOnceThenReportsTheLast) {
    ASSERT_TRUE(engine::control_mass_message("+新品上架", true));
    ASSERT_TRUE(engine::wait_for_mass_worker(kPatience));

    const std::vector<Send> expected = {
        {"id1", "+新品上架"}, {"id2", "+新品上架"}, {"id3", "+新品上架"}};
    EXPECT_EQ(host_->sends(), expected);
    // A finished run still counts as running, on its last contact with nothing left.
    EXPECT_TRUE(engine::mass_message_running());
    EXPECT_EQ(engine::mass_message_status(), "丙\r\n\r\n已发：3\r\n剩余：0");
    // The text is stored encoded for the window and the next sends.
    EXPECT_EQ(ini::read(engine::mass_ini(), "群发", "群发"), "+新品上架");

    // Stopping a finished run makes it idle; nothing more is sent.
    engine::control_mass_message("", false);
    EXPECT_EQ(engine::mass_message_status(), "未开始群发");
    EXPECT_EQ(host_->sends().size(), 3u);
}

TEST_F(MassMessagesTest, StoredTextArrivesWithItsLineBreaks) {
    struct Case {
        const char* typed;
        const char* stored;
        const char* sent;
    };
    const Case cases[] = {
        {"第一行\r\n第二行", "第一行/换行/第二行", "第一行\r\n第二行"},
        {"第一行</br>第二行", "第一行</br>第二行", "第一行\r\n第二行"},
        {"[a=b]", "\\z\\a\\d\\b\\y\\", "[a=b]"},
        {"", "", ""},  // an empty text is still sent to every contact
    };
    host_->members = member("id1", "甲");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        const std::size_t before = host_->sends().size();
        ASSERT_TRUE(engine::control_mass_message(c.typed, true));
        ASSERT_TRUE(engine::wait_for_mass_worker(kPatience));
        EXPECT_EQ(ini::read(engine::mass_ini(), "群发", "群发"), c.stored);
        const auto sends = host_->sends();
        ASSERT_EQ(sends.size(), before + 1);
        EXPECT_EQ(sends.back(), Send("id1", c.sent));
    }
}

TEST_F(MassMessagesTest, PauseAndResumeGoOnWithTheNextContactNotYetSent) {
    ASSERT_TRUE(engine::start_mass_message("hi", kForever));
    ASSERT_TRUE(host_->wait_for_sends(1));
    EXPECT_EQ(engine::mass_message_status(), "甲\r\n\r\n已发：1\r\n剩余：2");

    // Pause during the pause after contact 1: idle, and the worker ends without another send.
    EXPECT_FALSE(engine::toggle_mass_message());
    EXPECT_EQ(engine::mass_message_status(), "未开始群发");
    ASSERT_TRUE(engine::wait_for_mass_worker(kPatience));
    EXPECT_EQ(chats_sent(), std::vector<std::string>({"id1"}));

    // Resume: contact 2 at once (contact 1 is not sent again), then the pause.
    EXPECT_TRUE(engine::toggle_mass_message());
    ASSERT_TRUE(host_->wait_for_sends(2));
    EXPECT_FALSE(engine::toggle_mass_message());
    EXPECT_TRUE(engine::toggle_mass_message());
    ASSERT_TRUE(host_->wait_for_sends(3));
    ASSERT_TRUE(engine::wait_for_mass_worker(kPatience));  // the last contact ends the worker
    EXPECT_EQ(chats_sent(), std::vector<std::string>({"id1", "id2", "id3"}));
    EXPECT_EQ(engine::mass_message_status(), "丙\r\n\r\n已发：3\r\n剩余：0");

    // A pause and resume of a finished run sends nobody a second time.
    EXPECT_FALSE(engine::toggle_mass_message());
    EXPECT_TRUE(engine::toggle_mass_message());
    ASSERT_TRUE(engine::wait_for_mass_worker(kPatience));
    EXPECT_EQ(host_->sends().size(), 3u);
    EXPECT_TRUE(engine::mass_message_running());
}

TEST_F(MassMessagesTest, NoSendAfterAStopReturned) {
    ASSERT_TRUE(engine::start_mass_message("hi", kForever));
    ASSERT_TRUE(host_->wait_for_sends(1));
    EXPECT_TRUE(engine::control_mass_message("", false));
    EXPECT_FALSE(engine::mass_message_running());
    ASSERT_TRUE(engine::wait_for_mass_worker(kPatience));
    EXPECT_EQ(chats_sent(), std::vector<std::string>({"id1"}));
}

TEST_F(MassMessagesTest, AStopReportedFromInsideASendEndsTheRunThere) {
    // The host reports the robot's own send back into the plug-in on the worker's thread; a stop
    // command in that report must neither deadlock nor let another send through.
    host_->on_send = [](std::size_t) { engine::control_mass_message("", false); };
    ASSERT_TRUE(engine::control_mass_message("停止群发", true));
    ASSERT_TRUE(engine::wait_for_mass_worker(kPatience));
    EXPECT_EQ(chats_sent(), std::vector<std::string>({"id1"}));
    EXPECT_EQ(engine::mass_message_status(), "未开始群发");
}

TEST_F(MassMessagesTest, AStartWhileRunningReplacesTheOldRun) {
    ASSERT_TRUE(engine::start_mass_message("old", kForever));
    ASSERT_TRUE(host_->wait_for_sends(1));
    ASSERT_TRUE(engine::start_mass_message("new", kForever));
    ASSERT_TRUE(host_->wait_for_sends(2));
    // The new run starts again from contact 1; the old worker is gone and sends nothing more.
    EXPECT_EQ(engine::mass_message_status(), "甲\r\n\r\n已发：1\r\n剩余：2");
    ASSERT_TRUE(engine::stop_mass_messages_and_wait());
    const std::vector<Send> expected = {{"id1", "old"}, {"id1", "new"}};
    EXPECT_EQ(host_->sends(), expected);
}

TEST_F(MassMessagesTest, ContactsComeFiveLinesEachRemarklessOnesIncluded) {
    struct Case {
        const char* name;
        std::string members;
        std::vector<std::pair<std::string, std::string>> contacts;  // chat id, remark
    };
    const Case cases[] = {
        {"empty list", "", {}},
        {"no remark kept, incomplete tail ignored",
         member("id1", "（空）") + member("id2", "乙") + "n3\r\na3\r\nid3",
         {{"id1", "（空）"}, {"id2", "乙"}}},
        {"last line without a line break", "n\r\na\r\nid1\r\n甲\r\nx", {{"id1", "甲"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        host_->members = c.members;
        engine::load_mass_contacts();
        std::vector<std::pair<std::string, std::string>> got;
        for (const auto& entry : engine::mass_contacts()) {
            got.emplace_back(entry.chat_id, entry.account);
        }
        EXPECT_EQ(got, c.contacts);
    }
}

TEST_F(MassMessagesTest, AnEmptyContactListSendsNothing) {
    host_->members = "";
    ASSERT_TRUE(engine::control_mass_message("hi", true));
    ASSERT_TRUE(engine::wait_for_mass_worker(kPatience));
    EXPECT_TRUE(host_->sends().empty());
    EXPECT_EQ(engine::mass_message_status(), "没有可群发的好友\r\n\r\n已发：0\r\n剩余：0");
}

}  // namespace
