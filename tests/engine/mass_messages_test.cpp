// Mass messages: one send per contact in list order, the stored text's line breaks, pause and
// resume without a duplicate, stop with no later send, a new start replacing a running one.
#include "plugin/engine/chat/mass_messages.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>
#include <utility>
#include <vector>

#include "common/ini_file.h"
#include "platform/files.h"
#include "plugin/engine/chat/chat_dispatch.h"
#include "plugin/engine/core/data_paths.h"
#include "plugin/engine/stores/settings_store.h"
#include "tests/support/shop_fixture.h"

namespace {

using namespace std::chrono_literals;
using test_support::member;
using test_support::Sent;

// A bound for waits on the worker; a passing test never waits for it.
constexpr auto kPatience = 20s;
// An interval no test lives to see: the worker stays in its pause until stopped.
constexpr auto kForever = std::chrono::milliseconds(std::chrono::hours(1));

// Three contacts (id1 甲, id2 乙, id3 丙) and a chat interval of 1 ms; the fixture's tear-down
// checks that the worker stops.
class MassMessagesTest : public test_support::ShopTest {
  protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(ShopTest::SetUp());
        host_->set_members(member("id1", "甲") + member("id2", "乙") + member("id3", "丙"));
        engine::set_chat_mass_interval(1ms);
    }

    std::vector<std::string> chats_sent() {
        std::vector<std::string> chats;
        for (const Sent& send : host_->sent()) {
            chats.push_back(send.chat_id);
        }
        return chats;
    }
};

TEST_F(MassMessagesTest, StatusWithoutARunIsNotStarted) {
    EXPECT_EQ(engine::mass_message_status(), "未开始群发");
    EXPECT_FALSE(engine::mass_message_running());
}

TEST_F(MassMessagesTest, ChatStartSendsToEveryContactOnceThenReportsTheLast) {
    ASSERT_TRUE(engine::control_mass_message("+新品上架", true));
    ASSERT_TRUE(engine::wait_for_mass_worker(kPatience));

    const std::vector<Sent> expected = {
        {"id1", "+新品上架"}, {"id2", "+新品上架"}, {"id3", "+新品上架"}};
    EXPECT_EQ(host_->sent(), expected);
    // A finished run still counts as running, on its last contact with nothing left.
    EXPECT_TRUE(engine::mass_message_running());
    EXPECT_EQ(engine::mass_message_status(), "丙\r\n\r\n已发：3\r\n剩余：0");
    // The text is stored encoded for the window and the next sends.
    EXPECT_EQ(ini::read(engine::mass_ini(), "群发", "群发"), "+新品上架");

    // Stopping a finished run makes it idle; nothing more is sent.
    engine::control_mass_message("", false);
    EXPECT_EQ(engine::mass_message_status(), "未开始群发");
    EXPECT_EQ(host_->sent().size(), 3u);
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
    host_->set_members(member("id1", "甲"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        const std::size_t before = host_->sent().size();
        ASSERT_TRUE(engine::control_mass_message(c.typed, true));
        ASSERT_TRUE(engine::wait_for_mass_worker(kPatience));
        EXPECT_EQ(ini::read(engine::mass_ini(), "群发", "群发"), c.stored);
        const auto sends = host_->sent();
        ASSERT_EQ(sends.size(), before + 1);
        EXPECT_EQ(sends.back(), (Sent{"id1", c.sent}));
    }
}

TEST_F(MassMessagesTest, PauseAndResumeGoOnWithTheNextContactNotYetSent) {
    ASSERT_TRUE(engine::start_mass_message("hi", kForever));
    ASSERT_TRUE(host_->wait_for_sends(1, kPatience));
    EXPECT_EQ(engine::mass_message_status(), "甲\r\n\r\n已发：1\r\n剩余：2");

    // Pause during the pause after contact 1: idle, and the worker ends without another send.
    EXPECT_FALSE(engine::toggle_mass_message());
    EXPECT_EQ(engine::mass_message_status(), "未开始群发");
    ASSERT_TRUE(engine::wait_for_mass_worker(kPatience));
    EXPECT_EQ(chats_sent(), std::vector<std::string>({"id1"}));

    // Resume: contact 2 at once (contact 1 is not sent again), then the pause.
    EXPECT_TRUE(engine::toggle_mass_message());
    ASSERT_TRUE(host_->wait_for_sends(2, kPatience));
    EXPECT_FALSE(engine::toggle_mass_message());
    EXPECT_TRUE(engine::toggle_mass_message());
    ASSERT_TRUE(host_->wait_for_sends(3, kPatience));
    ASSERT_TRUE(engine::wait_for_mass_worker(kPatience));  // the last contact ends the worker
    EXPECT_EQ(chats_sent(), std::vector<std::string>({"id1", "id2", "id3"}));
    EXPECT_EQ(engine::mass_message_status(), "丙\r\n\r\n已发：3\r\n剩余：0");

    // A pause and resume of a finished run sends nobody a second time.
    EXPECT_FALSE(engine::toggle_mass_message());
    EXPECT_TRUE(engine::toggle_mass_message());
    ASSERT_TRUE(engine::wait_for_mass_worker(kPatience));
    EXPECT_EQ(host_->sent().size(), 3u);
    EXPECT_TRUE(engine::mass_message_running());
}

TEST_F(MassMessagesTest, NoSendAfterAStopReturned) {
    ASSERT_TRUE(engine::start_mass_message("hi", kForever));
    ASSERT_TRUE(host_->wait_for_sends(1, kPatience));
    EXPECT_TRUE(engine::control_mass_message("", false));
    EXPECT_FALSE(engine::mass_message_running());
    ASSERT_TRUE(engine::wait_for_mass_worker(kPatience));
    EXPECT_EQ(chats_sent(), std::vector<std::string>({"id1"}));
}

TEST_F(MassMessagesTest, AStopReportedFromInsideASendEndsTheRunThere) {
    // The host reports the robot's own send back into the plug-in on the worker's thread; a stop
    // command in that report must neither deadlock nor let another send through.
    host_->set_on_send([](const Sent&, std::size_t) { engine::control_mass_message("", false); });
    ASSERT_TRUE(engine::control_mass_message("停止群发", true));
    ASSERT_TRUE(engine::wait_for_mass_worker(kPatience));
    EXPECT_EQ(chats_sent(), std::vector<std::string>({"id1"}));
    EXPECT_EQ(engine::mass_message_status(), "未开始群发");
}

// A host that stalls in a send until it is let go holds up no chat: the robot's own status
// and stop commands, on another thread, are answered meanwhile; the send in progress goes
// through and none follows the stop.
TEST_F(MassMessagesTest, AHostStallingInASendHoldsUpNoChatCommand) {
    setting(engine::setting_key::kFirstUse, "1");  // no first-use notice before the answers
    std::promise<void> sending;
    std::promise<void> go;
    std::shared_future<void> released = go.get_future().share();
    host_->set_on_send([&](const Sent& sent, std::size_t) {
        if (sent.chat_id == "id1") {
            sending.set_value();
            released.wait();
        }
    });
    ASSERT_TRUE(engine::start_mass_message("hi", kForever));
    const bool host_sending = sending.get_future().wait_for(kPatience) == std::future_status::ready;
    std::future<void> chat = std::async(std::launch::async, [] {
        engine::handle_private_message_body("0", "c_shop", "群发状态", "店");
        engine::handle_private_message_body("0", "c_shop", "停止群发", "店");
    });
    // A bound on the wait for a dead-lock; a passing test never waits for it.
    const bool chat_done = chat.wait_for(kPatience) == std::future_status::ready;
    go.set_value();
    chat.wait();
    ASSERT_TRUE(engine::wait_for_mass_worker(kPatience));
    host_->set_on_send({});
    ASSERT_TRUE(host_sending);
    EXPECT_TRUE(chat_done) << "the chat waited for the host's send";
    EXPECT_EQ(host_->take_texts("c_shop"), std::vector<std::string>({"甲\r\n\r\n已发：1\r\n剩余：2",
                                                                     engine::kMassStoppedReply}));
    EXPECT_EQ(chats_sent(), std::vector<std::string>({"id1"}));
    EXPECT_FALSE(engine::mass_message_running());
}

TEST_F(MassMessagesTest, AStartWhileRunningReplacesTheOldRun) {
    ASSERT_TRUE(engine::start_mass_message("old", kForever));
    ASSERT_TRUE(host_->wait_for_sends(1, kPatience));
    ASSERT_TRUE(engine::start_mass_message("new", kForever));
    ASSERT_TRUE(host_->wait_for_sends(2, kPatience));
    // The new run starts again from contact 1; the old worker is gone and sends nothing more.
    EXPECT_EQ(engine::mass_message_status(), "甲\r\n\r\n已发：1\r\n剩余：2");
    ASSERT_TRUE(engine::stop_mass_messages_and_wait());
    const std::vector<Sent> expected = {{"id1", "old"}, {"id1", "new"}};
    EXPECT_EQ(host_->sent(), expected);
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
        host_->set_members(c.members);
        engine::load_mass_contacts();
        std::vector<std::pair<std::string, std::string>> got;
        for (const auto& entry : engine::mass_contacts()) {
            got.emplace_back(entry.chat_id, entry.account);
        }
        EXPECT_EQ(got, c.contacts);
    }
}

TEST_F(MassMessagesTest, AnEmptyContactListSendsNothing) {
    host_->set_members("");
    ASSERT_TRUE(engine::control_mass_message("hi", true));
    ASSERT_TRUE(engine::wait_for_mass_worker(kPatience));
    EXPECT_TRUE(host_->sent().empty());
    EXPECT_EQ(engine::mass_message_status(), "没有可群发的好友\r\n\r\n已发：0\r\n剩余：0");
}

}  // namespace
