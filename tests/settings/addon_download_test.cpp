// The add-on install and the URL shortener on the headless form model, against a loopback HTTP
// server: the add-on's file name and its refusals, a file already there (verified or not), a
// download complete, corrupt or cut short, the host's button found or not; the shortener's form
// body, the link taken from an answer, and the window's success and failure.
#include "plugin/settings/addon_download.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "common/file_helpers.h"
#include "common/sha256.h"
#include "platform/environment.h"
#include "platform/files.h"
#include "platform/windows.h"
#include "plugin/settings/mass_message_window.h"
#include "plugin/settings/settings_window.h"
#include "plugin/settings/url_shortener.h"
#include "plugin/settings/window_state.h"
#include "tests/support/loopback_server.h"
#include "tests/support/recording_services.h"
#include "tests/support/shop_fixture.h"
#include "tests/support/strict_windows.h"
#include "ui/form.h"

namespace {

using namespace std::chrono_literals;
using test_support::LoopbackServer;
using test_support::Received;
using test_support::Reply;

// The add-on's file name: the last path part of every install URL below, and the file expected in
// the top level of the run directory once an install succeeds.
constexpr const char* kProgram = "收款助手.exe";
// The 5,001 bytes the loopback server serves as the add-on; the tests pass its SHA-256 as the
// digest that a file must match to count as verified.
const std::string kPayload = std::string(5000, 'M') + "Z";

// Records each program start as "path|args" instead of starting it, so an expected entry of
// program_path() + "|" means the add-on was started with empty arguments.
class ProgramServices : public test_support::RecordingServices {
  public:
    void run_program(const std::string& path, const std::string& args) override {
        programs.push_back(path + "|" + args);
    }
    std::vector<std::string> programs;
};

// Fixture for installs: the download's reports are queued by the delivery hook and run on the test
// thread only when run_reports asks, so each test decides how far the download has gone before it
// checks the windows.
class AddOnTest : public test_support::ShopTest {
  protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(ShopTest::SetUp());
        // Cleared first so no window state kept by an earlier test changes which windows open
        // here.
        settings::window_state().reset();  // nothing the windows kept from another test
        // Every report the download hands over is queued under the mutex and the waiter woken;
        // returning true reports the work as taken, and nothing runs until run_reports pulls it.
        settings::set_add_on_delivery([this](std::function<void(ui::WindowRegistry&)> work) {
            std::lock_guard lock(mutex_);
            pending_.push_back(std::move(work));
            arrived_.notify_all();
            return true;
        });
        // Starts with an empty set of test windows, so the host's button exists only when a test
        // registers it.
        platform::clear_test_windows();
    }
    void TearDown() override {
        // The download is stopped before the delivery hook it reports through is cleared and
        // before the registry's windows are closed.
        settings::stop_add_on_download();
        settings::set_add_on_delivery({});
        registry_.close_all();
        platform::clear_test_windows();
        ShopTest::TearDown();
    }

    // Runs the download's reports on this thread until `count` have run (false after a while).
    bool run_reports(std::size_t count) {
        // Each report is waited for in turn, with up to 20 seconds for each one, so run_reports(2)
        // can take up to 40 seconds before it gives up.
        for (std::size_t done = 0; done < count; ++done) {
            std::function<void(ui::WindowRegistry&)> work;
            {
                std::unique_lock lock(mutex_);
                // The predicate guards against spurious wake-ups; a report queued before the wait
                // began is seen at once.
                if (!arrived_.wait_for(lock, 20s, [this] { return !pending_.empty(); })) {
                    return false;
                }
                work = std::move(pending_.front());
                pending_.pop_front();
            }
            // Runs outside the lock, so a report that leads to more work being queued does not
            // block on the mutex.
            work(registry_);
        }
        return true;
    }

    void install(const std::string& url, const std::string& digest) {
        // Installs from the anchor window; the window lookups that follow go through the same
        // registry.
        settings::install_add_on(*anchor(), url, digest);
    }
    // A window of the registry to install from (the shortener's, which needs nothing).
    ui::Form* anchor() {
        // Opened once and kept in anchor_, so repeated installs in one test share one window.
        if (!anchor_) {
            anchor_ = registry_.open(settings::url_shortener_window_definition(),
                                     settings::url_shortener_window_handlers());
        }
        return anchor_.get();
    }
    std::string program_path() const { return helpers::join_path(run_, kProgram); }
    // Files of the run directory's top level.
    std::vector<std::string> run_files() const {
        // Fills entries with what the listing finds; directories are dropped below.
        std::vector<platform::DirEntry> entries;
        platform::list_directory(run_, entries);
        std::vector<std::string> names;
        for (const auto& entry : entries) {
            // Only plain files count, so a failed download that left a file, partial or whole,
            // would show here.
            if (!entry.is_directory) {
                names.push_back(entry.name);
            }
        }
        return names;
    }
    // nullptr when no window with the download title is open, both before an install has opened
    // one and after a success has closed it.
    ui::Form* download_window() { return registry_.find(settings::kDownloadWindowTitle); }

    ProgramServices services_;
    test_support::StrictRegistry registry_{services_};
    std::shared_ptr<ui::Form> anchor_;
    std::mutex mutex_;
    std::condition_variable arrived_;
    std::deque<std::function<void(ui::WindowRegistry&)>> pending_;
};

// add_on_file_name keeps only the last path part: a query or fragment is cut before the name is
// taken, even when it contains slashes. A name is refused (empty result) when it is empty, "..",
// starts with "..", or contains a drive colon, a backslash, a tab or DEL. A bare name without a
// URL is taken as it stands.
TEST(AddOnFileName, IsTheLastPathPartWithoutQueryOrFragment) {
    struct Case {
        const char* url;
        const char* name;  // "" = refused
    };
    const Case cases[] = {
        {"http://h.example/a/Tool.exe", "Tool.exe"},
        {"http://h.example/a/Tool.exe?v=1/2", "Tool.exe"},
        {"http://h.example/a/Tool.exe#x/y", "Tool.exe"},
        {"http://h.example/a/收款.exe?x#y", "收款.exe"},
        {"http://h.example/a/", ""},
        {"http://h.example/a/..", ""},
        {"http://h.example/a/..exe", ""},
        {"http://h.example/a/C:x.exe", ""},
        {"http://h.example/a/a\\b.exe", ""},
        {"http://h.example/a/a\tb.exe", ""},
        {"http://h.example/a/a\x7F.exe", ""},
        {"Tool.exe", "Tool.exe"},
        {"", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(settings::add_on_file_name(c.url), c.name) << c.url;
    }
}

TEST_F(AddOnTest, AFileAlreadyThereStartsOnlyWhenItVerifies) {
    // A copy already in place whose SHA-256 matches the digest, so it is started without being
    // downloaded; the .invalid host is never contacted.
    put(program_path(), kPayload);
    install("http://addon.example.invalid/" + std::string(kProgram), helpers::sha256_hex(kPayload));
    EXPECT_EQ(services_.programs, (std::vector<std::string>{program_path() + "|"}));
    EXPECT_EQ(download_window(), nullptr);

    // A verified file that is no program is not started; nothing opens either.
    put(helpers::join_path(run_, "data.zip"), kPayload);
    install("http://addon.example.invalid/data.zip", helpers::sha256_hex(kPayload));
    // Still one start: the verified data.zip is left alone because it is no program.
    EXPECT_EQ(services_.programs.size(), 1u);
    EXPECT_EQ(download_window(), nullptr);

    // A refused name does nothing at all.
    install("http://addon.example.invalid/..", helpers::sha256_hex(kPayload));
    EXPECT_EQ(download_window(), nullptr);
}

TEST_F(AddOnTest, CompleteVerifiedDownloadIsNamedAnnouncedClickedAndStarted) {
#ifndef _WIN32
    // On platforms other than Windows, a window chain is built for the install to find: an "应用"
    // WTWindow holding a _QX_ShapeBox holding the "刷新应用" Button that gets the posted clicks.
    const auto apps = platform::register_test_window(0, "WTWindow", "应用");
    const auto box = platform::register_test_window(apps, "_QX_ShapeBox", "");
    const auto button = platform::register_test_window(box, "Button", "刷新应用");
#endif
    // Does not match the digest, so it is not started; the download replaces it.
    put(program_path(), "an old copy");  // does not verify: downloaded again
    LoopbackServer server([](const Received&) { return Reply{test_support::ok(kPayload)}; });
    // The query "?v=2" goes through to the request line below, while the file keeps the plain name
    // kProgram.
    install(server.url("/files/" + std::string(kProgram) + "?v=2"), helpers::sha256_hex(kPayload));

    ui::Form* window = download_window();
    ASSERT_NE(window, nullptr);
    // The label shows the file name followed by 下载中 while nothing has run yet; the program has not
    // been started either.
    EXPECT_EQ(window->text("标签4"), std::string(kProgram) + "下载中");
    EXPECT_TRUE(services_.programs.empty());
    // The first report carries the total size and the second the finish; only after the second
    // does the window close, the message appear and the program start.
    ASSERT_TRUE(run_reports(2));  // total size, finished

    EXPECT_EQ(download_window(), nullptr);
    EXPECT_EQ(services_.messages, (std::vector<std::string>{"新功能添加成功！"}));
    EXPECT_EQ(services_.programs, (std::vector<std::string>{program_path() + "|"}));
    EXPECT_EQ(bytes_of(program_path()), kPayload);
    const std::string request = server.last().request_line;
    // rfind with position 0 is true only when the request line begins with "GET /files/".
    EXPECT_EQ(request.rfind("GET /files/", 0), 0u) << request;
    EXPECT_NE(request.find(".exe?v=2 HTTP/1.1"), std::string::npos) << request;
#ifndef _WIN32
    const auto posted = platform::take_posted_messages();
    // Three messages, each posted to the button, with message codes 0x200, 0x201 and 0x202 in that
    // order and wparams 2, 1 and 0.
    ASSERT_EQ(posted.size(), 3u);
    const std::uint32_t messages[] = {0x200, 0x201, 0x202};
    const std::uintptr_t wparams[] = {2, 1, 0};
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(posted[i].window, button);
        EXPECT_EQ(posted[i].message, messages[i]);
        EXPECT_EQ(posted[i].wparam, wparams[i]);
        // 10 + 10 * 65536 puts 10 in both the low and the high 16 bits of lparam.
        EXPECT_EQ(posted[i].lparam, 10 + 10 * 65536);
    }
#endif
}

TEST_F(AddOnTest, CorruptOrPartialDownloadsLeaveNoFileAndTheWindowOpen) {
    struct Case {
        const char* label;
        std::string reply;
        std::string digest;
    };
    // Three failures: "corrupt" is the full payload checked against the digest of payload + "x";
    // "partial" announces 9,000 bytes but sends only 5,001 before the connection closes; "not
    // found" is a 404 with an empty body.
    const Case cases[] = {
        {"corrupt", test_support::ok(kPayload), helpers::sha256_hex(kPayload + "x")},
        {"partial",
         "HTTP/1.1 200 OK\r\nContent-Length: 9000\r\nConnection: close\r\n\r\n" + kPayload,
         helpers::sha256_hex(kPayload)},
        {"not found", "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n",
         helpers::sha256_hex(kPayload)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // A new server for each case; the reply is captured by reference and lives in the cases
        // array for the whole loop.
        LoopbackServer server([&c](const Received&) { return Reply{c.reply}; });
        install(server.url("/" + std::string(kProgram)), c.digest);
        ASSERT_NE(download_window(), nullptr);
        // A 404 yields only one report, because no total size is ever announced; both other cases
        // report the size and then the end.
        const std::size_t reports = std::string(c.label) == "not found" ? 1 : 2;
        ASSERT_TRUE(run_reports(reports));
        EXPECT_NE(download_window(), nullptr);
        EXPECT_TRUE(services_.messages.empty());
        EXPECT_TRUE(services_.programs.empty());
        EXPECT_TRUE(platform::take_posted_messages().empty());
        // No file at the top level of the run directory, neither a partial copy nor one that fails
        // to verify.
        EXPECT_EQ(run_files(), std::vector<std::string>{});
        if (std::string(c.label) == "corrupt") {
            // The bar shows what arrived of the announced size.
            ASSERT_EQ(download_window()->timer_tick("时钟"), ui::InputResult::Done);
            EXPECT_EQ(download_window()->control("进度条1").position, 100);
        }
        // The window is closed so that the next case opens a window of its own and finds no
        // leftovers.
        download_window()->user_close();
    }
}

TEST_F(AddOnTest, WithoutTheHostsButtonNothingIsPosted) {
    // Registered outside the #ifndef, so on every platform only the outer window exists and no
    // button is found inside it.
    platform::register_test_window(0, "WTWindow", "应用");  // no box, no button inside
    LoopbackServer server([](const Received&) { return Reply{test_support::ok(kPayload)}; });
    install(server.url("/" + std::string(kProgram)), helpers::sha256_hex(kPayload));
    // The install still completes: the success message shows and the program starts, and only the
    // click on the button is skipped.
    ASSERT_TRUE(run_reports(2));
    EXPECT_EQ(services_.messages, (std::vector<std::string>{"新功能添加成功！"}));
    EXPECT_EQ(services_.programs.size(), 1u);
    EXPECT_TRUE(platform::take_posted_messages().empty());
}

// ---------------------------------------------------------------------------------------------
// The URL shortener

TEST(UrlShortener, FormBodyKeepsTheSchemeAndEncodesTheRest) {
    // Each case gives a typed address and the form body shorten_request_body must build from it.
    struct Case {
        const char* typed;
        const char* body;
    };
    const Case cases[] = {
        {"www.a.com/x?y=1&z=2", "iurl=http%3A%2F%2Fwww.a.com%2Fx%3Fy%3D1%26z%3D2&done=done"},
        {"http://a.com/p q", "iurl=http%3A%2F%2Fa.com%2Fp%20q&done=done"},
        {"HTTPS://a.com", "iurl=https%3A%2F%2Fa.com&done=done"},
        {"http://http://a", "iurl=http%3A%2F%2Fhttp%3A%2F%2Fa&done=done"},
        {"ftp://a", "iurl=http%3A%2F%2Fftp%3A%2F%2Fa&done=done"},
        {"a.com/中", "iurl=http%3A%2F%2Fa.com%2F%D6%D0&done=done"},
        {"x&done=no", "iurl=http%3A%2F%2Fx%26done%3Dno&done=done"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(settings::shorten_request_body(c.typed), c.body) << c.typed;
    }
}

TEST(UrlShortener, LinkIsTakenOnlyWhenMadeOfUrlCharacters) {
    // A nullopt link means the answer holds no acceptable link.
    struct Case {
        const char* answer;
        std::optional<std::string> link;
    };
    // The href is matched without regard to case and the scheme and host come back in lower case.
    // The dots of the host are literal, the i= value must not be empty, and a '<' or a space
    // inside the value rejects the link.
    const Case cases[] = {
        {"<a href=\"http://s.example.test/?i=Ab3_x\">", "http://s.example.test/?i=Ab3_x"},
        {"<A HREF=\"HTTP://S.EXAMPLE.TEST/?i=q\">", "http://s.example.test/?i=q"},
        {"<a href=\"http://sXexample.test/?i=q\">", std::nullopt},  // dots are literal
        {"<a href=\"http://s.example.test/?i=\">", std::nullopt},
        {"<a href=\"http://s.example.test/?i=a<b\">", std::nullopt},
        {"<a href=\"http://s.example.test/?i=a b\">", std::nullopt},
        {"nothing here", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        // The second argument is the short-link host the href must name.
        EXPECT_EQ(settings::short_link_in_answer(c.answer, "s.example.test"), c.link) << c.answer;
    }
}

// Opens the shortener window against a loopback server through two environment variables, which
// TearDown removes again.
class UrlShortenerWindowTest : public test_support::ShopTest {
  protected:
    void TearDown() override {
        registry_.close_all();
        platform::unset_env("CARDBOT_SHORTEN_URL");
        platform::unset_env("CARDBOT_SHORT_HOST");
        ShopTest::TearDown();
    }
    std::shared_ptr<ui::Form> open_for(LoopbackServer& server) {
        // Sends the shortener's POST to the server's /shorten path.
        platform::set_env("CARDBOT_SHORTEN_URL", server.url("/shorten"));
        // Makes links on the server's own authority the ones accepted from the answer.
        platform::set_env("CARDBOT_SHORT_HOST", server.authority());
        return registry_.open(settings::url_shortener_window_definition(),
                              settings::url_shortener_window_handlers());
    }
    test_support::RecordingServices services_;
    test_support::StrictRegistry registry_{services_};
};

TEST_F(UrlShortenerWindowTest, ShortLinkIsShownCopiedAndTitled) {
    std::string authority;
    // authority is captured by reference and filled in just after the server is built, before any
    // request is made, so the answer names the server itself.
    LoopbackServer server([&authority](const Received&) {
        return Reply{test_support::ok("<p><a href=\"http://" + authority + "/?i=k9\">ok</a>")};
    });
    authority = server.authority();
    auto window = open_for(server);
    window->user_type("编辑框_卡密_名", "https://shop.example/item?id=7");
    // The click sends the request and handles the answer in one step: it returns Done with the
    // result already in place.
    ASSERT_EQ(window->user_click("按钮_卡密_刷新"), ui::InputResult::Done);

    const std::string link = "http://" + authority + "/?i=k9";
    EXPECT_EQ(window->text("编辑框_卡密_名1"), link);
    EXPECT_EQ(services_.clipboard(), link);
    EXPECT_EQ(window->title(), "生成成功，已经复制好了。");
    const Received request = server.last();
    EXPECT_EQ(request.request_line, "POST /shorten HTTP/1.1");
    // The typed https address keeps its own scheme, percent-encoded into iurl.
    EXPECT_EQ(request.body, "iurl=https%3A%2F%2Fshop.example%2Fitem%3Fid%3D7&done=done");
    // Enabled again once the answer has been handled.
    EXPECT_TRUE(window->control("按钮_卡密_刷新").enabled);
}

TEST_F(UrlShortenerWindowTest, NoLinkGivesAFailureTitleAndLeavesTheClipboard) {
    // The answer "busy" holds no link, so the failure path is taken.
    LoopbackServer server([](const Received&) { return Reply{test_support::ok("busy")}; });
    auto window = open_for(server);
    services_.set_clipboard("kept");
    window->set_text("编辑框_卡密_名1", "earlier");
    window->user_type("编辑框_卡密_名", "a.example/x");
    ASSERT_EQ(window->user_click("按钮_卡密_刷新"), ui::InputResult::Done);
    EXPECT_EQ(window->title(), "转换失败，请稍后再试。");
    // The clipboard and the result box keep what they held before the click.
    EXPECT_EQ(services_.clipboard(), "kept");
    EXPECT_EQ(window->text("编辑框_卡密_名1"), "earlier");
}

// The settings window's openers: tile 5 opens the mass-message window, the command editor's
// "网址" the shortener, tile 6 installs the receipt add-on (already there and verified here).
TEST_F(AddOnTest, SettingsWindowOpenersReachTheirWindows) {
    // Only the tool-tile handlers are installed, which is enough for the three openers tested
    // here.
    ui::Handlers handlers;
    settings::add_tool_tile_handlers(handlers);
    auto main = registry_.open(settings::settings_window_definition(), handlers);
    ASSERT_EQ(main->user_click("超级按钮_命令_命令说明5"), ui::InputResult::Done);
    EXPECT_NE(registry_.find("群发助手"), nullptr);
    ASSERT_EQ(main->user_click("超级按钮_首页_7"), ui::InputResult::Done);
    EXPECT_NE(registry_.find("网址缩短"), nullptr);

    // The add-on is already in place and matches the digest, so tile 6 starts it without a
    // download.
    put(program_path(), kPayload);
    // The install URL and digest come from these two variables, set only for the one click and
    // removed right after it.
    platform::set_env("CARDBOT_ADDON_URL", "http://addon.example.invalid/" + std::string(kProgram));
    platform::set_env("CARDBOT_ADDON_SHA256", helpers::sha256_hex(kPayload));
    ASSERT_EQ(main->user_click("超级按钮_命令_命令说明6"), ui::InputResult::Done);
    platform::unset_env("CARDBOT_ADDON_URL");
    platform::unset_env("CARDBOT_ADDON_SHA256");
    EXPECT_EQ(services_.programs, (std::vector<std::string>{program_path() + "|"}));
    EXPECT_EQ(download_window(), nullptr);
}

}  // namespace
