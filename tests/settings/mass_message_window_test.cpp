// The mass-message window on the headless form model over a fresh run directory: targets from
// the host's contact list, the delay box's accepted range, 发送 to the targets loaded last,
// pause and resume without a repeated contact, 发送 during a run, stop, the status timer.
#include "plugin/settings/mass_message_window.h"
#include "plugin/settings/window_state.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "common/ini_file.h"
#include "plugin/engine/chat/mass_messages.h"
#include "plugin/engine/core/data_paths.h"
#include "tests/support/recording_services.h"
#include "tests/support/shop_fixture.h"
#include "tests/support/strict_windows.h"
#include "ui/form.h"

namespace {

using namespace std::chrono_literals;
using test_support::member;
using test_support::Sent;

constexpr auto kPatience = 20s;
// A pause no test lives to see: the worker stays in it until stopped.
constexpr auto kForever = std::chrono::milliseconds(std::chrono::hours(1));

class MassMessageWindowTest : public test_support::ShopTest {
  protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(ShopTest::SetUp());
        settings::window_state().reset();  // nothing the windows kept from another test
        host_->set_members(member("id1", "甲") + member("id2", "") + member("id3", "丙"));
        form_ = registry_.open(settings::mass_message_window_definition(),
                               settings::mass_message_window_handlers());
        ASSERT_TRUE(form_ && form_->is_open());
    }
    void TearDown() override {
        registry_.close_all();
        ShopTest::TearDown();
    }
    void click(const char* control) {
        ASSERT_EQ(form_->user_click(control), ui::InputResult::Done) << control;
    }
    void type(const char* control, const std::string& text) {
        ASSERT_EQ(form_->user_type(control, text), ui::InputResult::Done) << control;
    }
    std::vector<std::string> chats_sent() {
        std::vector<std::string> chats;
        for (const Sent& send : host_->sent()) {
            chats.push_back(send.chat_id);
        }
        return chats;
    }

    test_support::RecordingServices services_;
    test_support::StrictRegistry registry_{services_};
    std::shared_ptr<ui::Form> form_;
};

TEST_F(MassMessageWindowTest, EitherCheckBoxLoadsEveryContactByRemark) {
    // Twelve lines: two contacts; the two lines left over are ignored.
    host_->set_members(member("id1", "甲") + member("id2", "（空）") + "x\r\ny");
    for (const char* box : {"选择框1", "选择框2", "选择框2"}) {
        click(box);
        const std::vector<ui::Item> expected = {{"甲", 1}, {"（空）", 2}};
        EXPECT_EQ(form_->control("选择列表框1").items, expected) << box;
    }
    host_->set_members("");
    click("选择框1");
    EXPECT_TRUE(form_->control("选择列表框1").items.empty());
    EXPECT_TRUE(engine::mass_contacts().empty());
}

TEST_F(MassMessageWindowTest, DelayBoxAcceptsOneSecondToOneDay) {
    EXPECT_EQ(engine::mass_interval(), 2000ms);  // set when the window is created
    struct Case {
        const char* typed;
        std::chrono::milliseconds pause;
    };
    const Case cases[] = {
        {"5", 5000ms},           {"0", 5000ms},     {"", 5000ms},   {"1.9", 1000ms},
        {"86400", 86400s},       {"86401", 86400s}, {"-3", 86400s}, {"abc", 86400s},
        {"99999999999", 86400s}, {"1", 1000ms},
    };
    for (const Case& c : cases) {
        type("编辑框2", c.typed);
        EXPECT_EQ(engine::mass_interval(), c.pause) << c.typed;
    }
}

TEST_F(MassMessageWindowTest, SendGoesToTheTargetsLoadedLastFromTheFirst) {
    click("选择框1");
    host_->set_members(member("other", "别人"));  // not reloaded by 发送
    type("编辑框1", "新品\r\n上架");
    engine::set_mass_interval(1ms);
    click("按钮1");
    ASSERT_TRUE(engine::wait_for_mass_worker(kPatience));
    EXPECT_EQ(chats_sent(), (std::vector<std::string>{"id1", "id2", "id3"}));
    EXPECT_EQ(host_->sent()[0].text, "新品\r\n上架");
    EXPECT_EQ(ini::read(engine::mass_ini(), "群发", "群发"), "新品/换行/上架");

    // The finished run shows its last target within a tick; 停止 then 发送 starts over.
    ASSERT_EQ(form_->timer_tick("时钟1"), ui::InputResult::Done);
    EXPECT_EQ(form_->text("标签2"), "丙\r\n\r\n已发：3\r\n剩余：0");
    click("按钮2");
    host_->take();
    click("按钮1");
    ASSERT_TRUE(engine::wait_for_mass_worker(kPatience));
    EXPECT_EQ(chats_sent(), (std::vector<std::string>{"id1", "id2", "id3"}));
}

TEST_F(MassMessageWindowTest, PauseAndResumeNeverSendATargetTwice) {
    click("选择框1");
    type("编辑框1", "第一版");
    engine::set_mass_interval(kForever);
    click("按钮1");
    ASSERT_TRUE(host_->wait_for_sends(1, kPatience));
    ASSERT_EQ(form_->timer_tick("时钟1"), ui::InputResult::Done);
    EXPECT_EQ(form_->text("标签2"), "甲\r\n\r\n已发：1\r\n剩余：2");

    click("按钮3");  // pause during the wait after 甲
    EXPECT_FALSE(engine::mass_message_running());
    ASSERT_EQ(form_->timer_tick("时钟1"), ui::InputResult::Done);
    EXPECT_EQ(form_->text("标签2"), "甲\r\n\r\n已发：1\r\n剩余：2");  // kept while paused

    type("编辑框1", "第二版");
    click("按钮3");  // resume: the text is stored again, the next target is id2
    ASSERT_TRUE(host_->wait_for_sends(2, kPatience));
    click("按钮2");
    EXPECT_FALSE(engine::mass_message_running());
    const std::vector<Sent> expected = {{"id1", "第一版"}, {"id2", "第二版"}};
    EXPECT_EQ(host_->sent(), expected);
}

TEST_F(MassMessageWindowTest, SendDuringARunReplacesItWithOneWorker) {
    click("选择框2");
    type("编辑框1", "甲");
    engine::set_mass_interval(kForever);
    click("按钮1");
    ASSERT_TRUE(host_->wait_for_sends(1, kPatience));
    click("按钮1");  // the running worker is stopped and joined first
    ASSERT_TRUE(host_->wait_for_sends(2, kPatience));
    click("按钮2");
    ASSERT_TRUE(engine::wait_for_mass_worker(kPatience));
    EXPECT_EQ(chats_sent(), (std::vector<std::string>{"id1", "id1"}));
}

TEST_F(MassMessageWindowTest, NoTargetsSendsNothingAndTheStatusStays) {
    click("按钮1");
    ASSERT_TRUE(engine::wait_for_mass_worker(kPatience));
    ASSERT_EQ(form_->timer_tick("时钟1"), ui::InputResult::Done);
    EXPECT_EQ(form_->text("标签2"), "-- 发送中 --");
    EXPECT_TRUE(host_->sent().empty());

    click("超级按钮_命令_插入表情");
    EXPECT_EQ(services_.urls.size(), 1u);
}

TEST_F(MassMessageWindowTest, ClosingTheWindowLeavesTheRunGoing) {
    click("选择框1");
    engine::set_mass_interval(kForever);
    click("按钮1");
    ASSERT_TRUE(host_->wait_for_sends(1, kPatience));
    form_->user_close();
    EXPECT_TRUE(engine::mass_message_running());
    // Opening it again resets the pause to 2000 ms.
    engine::set_mass_interval(kForever);
    registry_.open(settings::mass_message_window_definition(),
                   settings::mass_message_window_handlers());
    EXPECT_EQ(engine::mass_interval(), 2000ms);
}

}  // namespace
