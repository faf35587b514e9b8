// The home page on the headless form model over a fresh run directory: the remote notice read from
// a loopback server (fields, their cleaning, unsafe links, failed and late answers), the link
// buttons and tiles, the information windows, 刷新绑定, and the shared-stock switch with its
// refusals.
#include "plugin/settings/home_page.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "common/thread_helpers.h"
#include "platform/environment.h"
#include "plugin/engine/core/data_paths.h"
#include "plugin/engine/stores/products.h"
#include "plugin/engine/stores/settings_store.h"
#include "plugin/settings/info_windows.h"
#include "plugin/settings/settings_window.h"
#include "plugin/settings/window_state.h"
#include "tests/support/loopback_server.h"
#include "tests/support/recording_services.h"
#include "tests/support/shop_fixture.h"
#include "tests/support/strict_windows.h"
#include "tests/support/temp_folder.h"
#include "ui/form.h"

namespace {

using settings::RemoteNotice;

// The environment variable the notice fetch reads its address from. SetUp points it at the
// loopback server, and TearDown puts back whatever was there before.
constexpr const char* kNoticeVariable = "CARDBOT_NOTICE_URL";
constexpr const char* kTabs = "选择夹_主题框架";
// The same button starts and stops sharing. Its caption switches between 开启共享卡密 and 取消共享卡密.
constexpr const char* kSharedButton = "超级按钮_首页_18";
// The one message every refused robot choice produces.
constexpr const char* kWrongRobot = "您选择的机器人不对哦！";

std::string repeat(const std::string& text, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) {
        out += text;
    }
    return out;
}

// An empty braced argument for either array gives four empty strings, so notice({}, {}) is a
// notice with no fields at all.
RemoteNotice notice(std::array<std::string, 4> captions, std::array<std::string, 4> links) {
    return RemoteNotice{std::move(captions), std::move(links)};
}

TEST(RemoteNoticePage, FieldsAreTakenBetweenTheirMarkersAndCleaned) {
    struct Case {
        const char* what;
        std::string page;
        RemoteNotice expected;
    };
    // Field n's caption lies between "abn{" and "}abn", and its link between "adn{" and "}adn".
    // Each field is looked up on its own, so ad2's missing closing marker does not stop ab1 from
    // being read.
    const Case cases[] = {
        {"every field",
         "<html>ab1{收款}ab1 ab2{教程}ab2 ab3{官网}ab3 ab4{交流}ab4 ad1{http://a.example/1}ad1 "
         "ad2{https://a.example/2}ad2 ad3{HTTP://A.EXAMPLE/3}ad3 "
         "ad4{hTTpS://a.example/四?x=1&y=2}ad4</html>",
         notice({"收款", "教程", "官网", "交流"},
                {"http://a.example/1", "https://a.example/2", "HTTP://A.EXAMPLE/3",
                 "hTTpS://a.example/四?x=1&y=2"})},
        {"an opening marker without its closing one", "ad2{https://a.example/2 ab1{一}ab1",
         notice({"一", "", "", ""}, {"", "", "", ""})},
        {"the first occurrence of a field",
         "ab1{一}ab1 ab1{二}ab1 ad1{http://a/1}ad1 ad1{http://a/2}ad1",
         notice({"一", "", "", ""}, {"http://a/1", "", "", ""})},
        {"a closing marker before the opening one", "}ab1 ab1{x", notice({}, {})},
        {"no markers at all", "公告", notice({}, {})},
        {"control characters leave the captions", "ab1{自动\r\n收\t款\x7f\x01}ab1",
         notice({"自动收款", "", "", ""}, {})},
        {"long captions are cut between whole characters",
         "ab2{" + repeat("教", 20) + "}ab2 ab3{a" + repeat("教", 20) + "}ab3",
         notice({"", repeat("教", 16), "a" + repeat("教", 15), ""}, {})},
        {"unsafe links are dropped",
         "ad1{javascript:alert(1)}ad1 ad2{http://a.example/a b}ad2 ad3{http://a.example/\"x}ad3 "
         "ad4{file:///c:/x.exe}ad4",
         notice({}, {})},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(settings::parse_remote_notice(c.page), c.expected) << c.what;
    }
}

TEST(RemoteNoticePage, OnlyWebAddressesWithoutBlanksQuotesOrControlsAreSafe) {
    const std::pair<std::string, bool> cases[] = {
        {"http://a.example/", true},
        {"https://a.example/路径?q=1#frag", true},
        {"HtTpS://x", true},
        {"http://", false},
        {"https://", false},
        {"ftp://a.example/", false},
        {"httpx://a.example/", false},
        {" http://a.example/", false},
        {"http://a.example/a b", false},
        {"http://a.example/a\tb", false},
        {"http://a.example/\r\nx", false},
        {"http://a.example/\x7f", false},
        {"http://a.example/\"", false},
        {"http://a.example/'", false},
        {"http://a.example/a　b", false},  // the ideographic blank
        {"http://a.example/\x81", false},  // a lead byte without its second byte
        {"http://a.example/" + std::string(settings::kMaxLinkBytes - 17, 'x'), true},
        {"http://a.example/" + std::string(settings::kMaxLinkBytes - 16, 'x'), false},
    };
    for (const auto& [link, safe] : cases) {
        EXPECT_EQ(settings::is_safe_link(link), safe) << link;
    }
}

// Each test points the notice address at a loopback server. Its answer is set with serve() and can
// be held at the gate while hold_ is set.
class HomePageTest : public test_support::ShopTest {
  protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(ShopTest::SetUp());
        settings::window_state().reset();  // nothing the windows kept from another test
        // Kept so TearDown can restore the variable, or unset it if it was absent.
        saved_address_ = platform::get_env(kNoticeVariable);
        platform::set_env(kNoticeVariable, server_.url("/notice.html"));
    }
    void TearDown() override {
        // The gate opens first, so a server handler still waiting on it can return. The delivery
        // is then reset because the queue callback one test installs captures that test's local
        // variables by reference.
        gate_.open();
        settings::set_notice_delivery({});
        registry_.close_all();
        // The next test starts without a notice.
        serve(test_support::ok(""));
        // A fetch of an empty page parses to no fields, so home_caption and home_link return empty
        // strings at the start of the next test.
        cardbot::fetch_remote_notice();
        if (saved_address_) {
            platform::set_env(kNoticeVariable, *saved_address_);
        } else {
            platform::unset_env(kNoticeVariable);
        }
        ShopTest::TearDown();
    }

    void serve(std::string bytes, int delay_ms = 0) {
        // Locked because the server's handler reads reply_ from its own thread.
        std::lock_guard lock(mutex_);
        reply_ = test_support::Reply{.bytes = std::move(bytes), .delay_ms = delay_ms};
    }
    void open_window() {
        // Uses the real opening function, so the window has all its handlers, unlike the finance
        // tests, which add only the finance ones.
        window_ = settings::open_settings_window(registry_);
        ASSERT_TRUE(window_ && window_->is_open());
    }
    void click(ui::Form& form, const char* control) {
        ASSERT_EQ(form.user_click(control), ui::InputResult::Done) << control;
    }
    void click(const char* control) { click(*window_, control); }
    std::vector<std::string> take_messages() {
        std::vector<std::string> taken;
        // Swapping empties the recorded list, so each check sees only what happened since the last
        // take.
        taken.swap(services_.messages);
        return taken;
    }
    std::vector<std::string> take_urls() {
        std::vector<std::string> taken;
        taken.swap(services_.urls);
        return taken;
    }
    std::vector<std::string> notice_fields() const {
        // Returns eight strings, caption then link for n = 1..4. A notice with nothing in it
        // equals std::vector<std::string>(8).
        std::vector<std::string> fields;
        for (int n = 1; n <= 4; ++n) {
            fields.push_back(cardbot::home_caption(n));
            fields.push_back(settings::home_link(n));
        }
        return fields;
    }

    std::mutex mutex_;
    test_support::Reply reply_;
    test_support::Gate gate_;
    std::atomic<bool> hold_{false};  // answers wait at the gate
    // Declared after mutex_, reply_, gate_ and hold_. Members are built in declaration order, so
    // everything the handler uses exists before the server can call it.
    test_support::LoopbackServer server_{[this](const test_support::Received&) {
        if (hold_) {
            gate_.wait();
        }
        // The reply is read after any wait, so a serve() made while the answer is held still
        // decides what is sent.
        std::lock_guard lock(mutex_);
        return reply_;
    }};
    std::optional<std::string> saved_address_;
    test_support::RecordingServices services_;
    // Built from services_, which is declared first.
    test_support::StrictRegistry registry_{services_};
    std::shared_ptr<ui::Form> window_;
};

TEST_F(HomePageTest, NoticeCaptionsLabelTheButtonsAndSafeLinksAreOpened) {
    serve(
        test_support::ok("ab1{新收款}ab1 ab2{新教程}ab2 ad1{https://pay.example/x}ad1 "
                         "ad2{javascript:alert(1)}ad2"));
    // fetch_remote_notice returns only after the request is made, so the server has already
    // recorded it when the count is checked.
    cardbot::fetch_remote_notice();
    ASSERT_EQ(server_.received().size(), 1u);
    EXPECT_EQ(server_.last().request_line, "GET /notice.html HTTP/1.1");

    ASSERT_NO_FATAL_FAILURE(open_window());
    EXPECT_EQ(window_->text("超级按钮_首页_1"), "新收款");
    EXPECT_EQ(window_->text("超级按钮_首页_2"), "新教程");
    // Buttons 3 and 4 keep their own captions because the notice gives no ab3 or ab4.
    EXPECT_EQ(window_->text("超级按钮_首页_3"), "软件官网");
    EXPECT_EQ(window_->text("超级按钮_首页_4"), "加交流群");
    for (const char* button : {"超级按钮_首页_1", "超级按钮_首页_2", "超级按钮_首页_3",
                               "超级按钮_首页_4", "超级按钮_命令_命令说明7"}) {
        click(button);
    }
    // Button 1 opens the notice's safe link. ad2 was dropped as unsafe, so buttons 2 to 4 open
    // their built-in addresses, as does tile 7.
    EXPECT_EQ(take_urls(),
              (std::vector<std::string>{"https://pay.example/x", settings::kTutorialAddress,
                                        settings::kHomeSiteAddress, settings::kGroupChatAddress,
                                        settings::kHelpArticleAddress}));
}

TEST_F(HomePageTest, AFailedOrLateFetchEmptiesEveryField) {
    const std::string page = "ab1{一}ab1 ad1{http://a.example/}ad1 ab4{四}ab4";
    struct Case {
        const char* what;
        std::string reply;
        int delay_ms = 0;
        bool unreachable = false;
    };
    const Case cases[] = {
        {"an error page", "HTTP/1.1 404 Not Found\r\nContent-Length: " +
                              std::to_string(page.size()) + "\r\nConnection: close\r\n\r\n" + page},
        {"a body cut short",
         "HTTP/1.1 200 OK\r\nContent-Length: 1000\r\nConnection: close\r\n\r\n" + page},
        {"a server that cannot be reached", "", 0, true},
        // Last: the server is still waiting to answer when the loop ends.
        {"an answer after the time-out", test_support::ok(page),
         settings::kNoticeTimeoutSeconds * 1000 + 1500},
    };
    for (const Case& c : cases) {
        // Each case first fetches a good page and checks caption 1. The failure that follows then
        // has to empty fields that were really filled.
        serve(test_support::ok(page));
        cardbot::fetch_remote_notice();
        ASSERT_EQ(cardbot::home_caption(1), "一") << c.what;

        serve(c.reply, c.delay_ms);
        if (c.unreachable) {
            // Port 1 on the loopback address, which nothing in the test serves.
            platform::set_env(kNoticeVariable, "http://127.0.0.1:1/notice.html");
        }
        cardbot::fetch_remote_notice();
        EXPECT_EQ(notice_fields(), std::vector<std::string>(8)) << c.what;
        // Restored after every case, so the next good fetch reaches the server again.
        platform::set_env(kNoticeVariable, server_.url("/notice.html"));
    }
    ASSERT_NO_FATAL_FAILURE(open_window());
    // With no notice, button 1 shows 自动收款 and opens the help article address.
    EXPECT_EQ(window_->text("超级按钮_首页_1"), "自动收款");
    click("超级按钮_首页_1");
    EXPECT_EQ(take_urls(), std::vector<std::string>{settings::kHelpArticleAddress});
}

// The start-up only starts the fetch: it returns while the server still holds its answer, and
// the captions reach the window that is open by then when the notice arrives.
TEST_F(HomePageTest, ANoticeThatArrivesLaterLabelsTheOpenWindow) {
    std::mutex queue_mutex;
    std::vector<std::function<void(ui::WindowRegistry&)>> queued;  // for the window thread
    // The fetch thread hands over a callback in place of touching the window. The test queues it,
    // and run_queued later runs it with the registry on the test's thread.
    settings::set_notice_delivery([&](std::function<void(ui::WindowRegistry&)> show) {
        std::lock_guard lock(queue_mutex);
        queued.push_back(std::move(show));
        return true;
    });
    // The queue is swapped out under the lock and run outside it, so a callback that queues again
    // cannot block on the mutex.
    const auto run_queued = [&] {
        std::vector<std::function<void(ui::WindowRegistry&)>> taken;
        {
            std::lock_guard lock(queue_mutex);
            taken.swap(queued);
        }
        for (const auto& show : taken) {
            show(registry_);
        }
        return taken.size();
    };
    ASSERT_NO_FATAL_FAILURE(open_window());
    serve(test_support::ok("ab1{新收款}ab1 ab4{新群}ab4 ad1{https://pay.example/x}ad1"));
    // With hold_ set, the server waits at the gate, so the started fetch cannot finish until
    // gate_.open().
    hold_ = true;

    cardbot::start_remote_notice_fetch();
    // Had it waited, the fetch would have ended without an answer, leaving every field empty.
    EXPECT_EQ(window_->text("超级按钮_首页_1"), "自动收款");
    // Nothing is stored before the answer arrives, so the caption is still empty.
    EXPECT_EQ(cardbot::home_caption(1), "");
    gate_.open();
    // Waits up to sixty seconds for the fetch thread. A false result means a thread was still
    // running.
    ASSERT_TRUE(helpers::join_all_threads(std::chrono::seconds(60)));
    EXPECT_EQ(run_queued(), 1u);
    EXPECT_EQ(window_->text("超级按钮_首页_1"), "新收款");
    // The notice has no ab2, so button 2 keeps its own caption 使用教程.
    EXPECT_EQ(window_->text("超级按钮_首页_2"), "使用教程");
    EXPECT_EQ(window_->text("超级按钮_首页_4"), "新群");
    click("超级按钮_首页_1");
    EXPECT_EQ(take_urls(), std::vector<std::string>{"https://pay.example/x"});

    // A notice without captions sends nothing to the window, which keeps what it shows.
    serve(test_support::ok("ad1{https://pay.example/y}ad1"));
    cardbot::fetch_remote_notice();
    EXPECT_EQ(run_queued(), 0u);
    EXPECT_EQ(window_->text("超级按钮_首页_1"), "新收款");

    // The built-in address is never asked: no thread, the fields are emptied at once.
    platform::set_env(kNoticeVariable, settings::kNoticeAddress);
    cardbot::start_remote_notice_fetch();
    EXPECT_EQ(notice_fields(), std::vector<std::string>(8));
    EXPECT_EQ(helpers::live_thread_count(), 0u);
    // The two requests are the started fetch and the following fetch_remote_notice. The built-in
    // address added none.
    EXPECT_EQ(server_.received().size(), 2u);
    platform::set_env(kNoticeVariable, server_.url("/notice.html"));
}

TEST_F(HomePageTest, InformationWindowsOpenOnceAndShowWhatTheyAreFor) {
    ASSERT_NO_FATAL_FAILURE(open_window());
    // 管理功能开启方法 from the home-page tile, with no Config.ini: the default password.
    click("超级按钮_命令_命令说明8");
    click("超级按钮_命令_命令说明8");
    // The settings window plus one help window: the second click opened no second copy.
    EXPECT_EQ(registry_.windows().size(), 2u);  // opened once
    ui::Form* help = registry_.find(settings::kAdminHelpTitle);
    ASSERT_NE(help, nullptr);
    EXPECT_EQ(help->text("标签3"), "当前密码：581739");
    EXPECT_TRUE(help->shown("超级按钮_卡密_新建"));
    // The 新建 button on the help window hides picture 3.
    click(*help, "超级按钮_卡密_新建");
    EXPECT_FALSE(help->shown("图片框3"));
    // Destroyed so the next find returns a fresh window showing the new password.
    help->destroy();

    // The same window from the settings page shows the password set there.
    setting("密码", "abc123");
    window_->set_page(kTabs, settings::kSettingsPage);
    click("超级按钮_代理_确定1");
    help = registry_.find(settings::kAdminHelpTitle);
    ASSERT_NE(help, nullptr);
    EXPECT_EQ(help->text("标签3"), "当前密码：abc123");

    // 成为代理啦: only through the hidden button.
    window_->set_page(kTabs, settings::kHomePage);
    // A hidden button takes no click and opens nothing.
    EXPECT_EQ(window_->user_click("超级按钮_首页_广告声明2"), ui::InputResult::NotShown);
    window_->set_visible("超级按钮_首页_广告声明2", true);
    click("超级按钮_首页_广告声明2");
    ui::Form* agent = registry_.find(settings::kAgentInfoTitle);
    ASSERT_NE(agent, nullptr);
    // 超级按钮1 on the agent window opens the agent page address.
    click(*agent, "超级按钮1");
    EXPECT_EQ(take_urls(), std::vector<std::string>{settings::kAgentPageAddress});

    // 共享卡密说明 closes by its own button.
    const std::shared_ptr<ui::Form> info = settings::open_shared_stock_info(registry_);
    click(*info, "超级按钮_首页_13");
    EXPECT_FALSE(registry_.is_open(settings::kSharedStockInfoTitle));
    EXPECT_TRUE(take_messages().empty());
}

TEST_F(HomePageTest, RefreshBindingsCountsTheContactsWithARemark) {
    host_->add_member("wxid_a", "zhangsan");
    // A remark of （空） is not counted, so three members give 2.
    host_->add_member("wxid_b", "（空）");
    host_->add_member("wxid_c", "lisi");
    ASSERT_NO_FATAL_FAILURE(open_window());
    click("超级按钮_首页_5");
    EXPECT_EQ(take_messages(), std::vector<std::string>{"刷新成功，共有：2人免发骰子。"});
}

TEST_F(HomePageTest, AnotherRobotsCardFolderIsSharedAndOneClickStopsSharing) {
    test_support::TempFolder robot{"home_robot"};
    // The card folder lies under the chosen program's folder at Morvex-dk\key\. It holds key.ini
    // listing product "s" and s.ini with two codes.
    const std::string shared = robot.file("Morvex-dk\\key\\");
    put(shared + "key.ini", test_support::key_list_text({"s"}));
    put(shared + "s.ini",
        test_support::product_text({.file = "s", .name = "共享月卡", .codes = {"c1", "c2"}}));
    ASSERT_NO_FATAL_FAILURE(open_window());
    window_->set_page(kTabs, settings::kSettingsPage);
    // The next file dialog returns this path.
    services_.files = {robot.file("Morvex.exe")};
    click(kSharedButton);

    EXPECT_EQ(services_.file_dialogs, std::vector<std::string>{"选择要共享卡密的机器人"});
    EXPECT_TRUE(registry_.is_open(settings::kSharedStockInfoTitle));
    EXPECT_EQ(take_messages(), std::vector<std::string>{"设置成功！"});
    EXPECT_EQ(window_->text(kSharedButton), "取消共享卡密");
    // The setting holds the shared card folder, which becomes the card folder. The product table
    // and card list are reloaded from it, giving one product and one row.
    EXPECT_EQ(engine::read_setting("共享卡密"), shared);
    EXPECT_EQ(engine::card_folder(), shared);
    ASSERT_EQ(engine::product_table().get()->size(), 1u);
    EXPECT_EQ(engine::product_table().get()->front().name, "共享月卡");
    EXPECT_EQ(window_->row_count("超级列表框_卡密_列表"), 1);

    // A second click stops sharing at once, without a dialog.
    click(kSharedButton);
    EXPECT_EQ(services_.file_dialogs.size(), 1u);
    EXPECT_EQ(take_messages(), std::vector<std::string>{"共享卡密设置已经取消了！"});
    EXPECT_EQ(window_->text(kSharedButton), "开启共享卡密");
    EXPECT_EQ(engine::read_setting("共享卡密", "<none>"), "");
    EXPECT_EQ(engine::card_folder(), engine::local_card_folder());
    // The local card folder holds no products here, so the table is empty after switching back.
    EXPECT_TRUE(engine::product_table().get()->empty());
    EXPECT_EQ(window_->row_count("超级列表框_卡密_列表"), 0);
}

TEST_F(HomePageTest, AWrongChoiceChangesNothing) {
    test_support::TempFolder robot{"home_robot"};
    test_support::TempFolder bare{"home_bare"};
    // The robot folder has a card folder with an empty key list. The first three cases are
    // therefore refused by the chosen path alone, not by a missing card folder.
    put(robot.file("Morvex-dk\\key\\key.ini"), test_support::key_list_text({}));
    const std::pair<const char*, std::string> cases[] = {
        {"a cancelled dialog", ""},
        {"a program without the host's name", robot.file("Robot.exe")},
        {"an extension in capitals", robot.file("Morvex.EXE")},
        {"a copy of the host without a card folder", bare.file("Morvex.exe")},
    };
    ASSERT_NO_FATAL_FAILURE(open_window());
    window_->set_page(kTabs, settings::kSettingsPage);
    for (const auto& [what, chosen] : cases) {
        services_.files = {chosen};
        click(kSharedButton);
        EXPECT_EQ(take_messages(), std::vector<std::string>{kWrongRobot}) << what;
        EXPECT_EQ(window_->text(kSharedButton), "开启共享卡密") << what;
        // The default comes back, so nothing was written for this choice.
        EXPECT_EQ(engine::read_setting("共享卡密", "<none>"), "<none>") << what;
        EXPECT_EQ(engine::card_folder(), engine::local_card_folder()) << what;
    }
}

}  // namespace
