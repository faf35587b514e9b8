// The start-up data initialisation: the default files byte for byte in a fresh run directory, a
// second start that changes nothing, the empty-file rules, the first-contact repair, the ad
// text, a shared card folder typed without a final separator, the order of the steps (the remote
// notice last, after the ready flag, and a purchase served while it is fetched) and the
// cooperative stop of the worker.
#include "plugin/engine/startup.h"
#include "plugin/engine/entry_points.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <map>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "common/gbk_text.h"
#include "common/ini_file.h"
#include "common/md5.h"
#include "common/thread_helpers.h"
#include "platform/files.h"
#include "plugin/engine/chat/chat_dispatch.h"
#include "plugin/engine/core/data_paths.h"
#include "plugin/engine/stores/accounts.h"
#include "plugin/engine/stores/agent_levels.h"
#include "plugin/engine/stores/products.h"
#include "plugin/engine/stores/settings_store.h"
#include "tests/support/shop_fixture.h"

namespace {

using namespace std::chrono_literals;
using namespace std::string_literals;
using engine::StartupStep;

// Digests of the default files, taken from their published texts.
constexpr const char* kLevelsMd5 = "a593b97758124012dd9cc3bc3400f6c4";
constexpr const char* kLexiconMd5 = "e892f8829e821f93eb78f271ae02485e";

// A fresh, empty run directory (nothing of the data folder yet) and a host with two contacts.
class StartupTest : public test_support::ShopTest {
  protected:
    StartupTest() : ShopTest(test_support::DataFolders::none) {}

    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(ShopTest::SetUp());
        host_->set_members(
            "张三\r\n好友\r\nwxid_a\r\nzhangsan\r\n\r\n"
            "李四\r\n好友\r\nwxid_b\r\n（空）\r\n\r\n");
        host_->set_self_nickname("robot");
    }
};

TEST_F(StartupTest, DefaultFilesAreExactlyThePublishedTexts) {
    EXPECT_EQ(engine::default_lexicon_ini().size(), 1654u);
    EXPECT_EQ(helpers::md5_hex(engine::default_lexicon_ini()), kLexiconMd5);
    EXPECT_EQ(engine::default_levels_ini().size(), 211u);
    EXPECT_EQ(helpers::md5_hex(engine::default_levels_ini()), kLevelsMd5);
    EXPECT_TRUE(gbk::starts_with(engine::first_contact_repair_value(), "\xAA\xF7\xAA\xF7请发送"));
    EXPECT_TRUE(gbk::contains(engine::first_contact_repair_value(), "绑定"));
}

TEST_F(StartupTest, FreshRunDirectoryGetsTheDefaults) {
    engine::initialise_data();

    for (const std::string& folder : engine::data_folders()) {
        EXPECT_TRUE(platform::is_directory(folder)) << folder;
    }
    const std::string levels = bytes_of(engine::levels_ini());
    EXPECT_EQ(levels.size(), 211u);
    EXPECT_EQ(helpers::md5_hex(levels), kLevelsMd5);
    const std::string lexicon = bytes_of(engine::lexicon_ini());
    EXPECT_EQ(lexicon.size(), 1654u);
    EXPECT_EQ(helpers::md5_hex(lexicon), kLexiconMd5);

    // Nothing is created beyond the folders, the two defaults and what the loaders write: the
    // product list of level 1 in Config.ini (empty, as there are no products; the empty level
    // lists leave 代理.ini as it is).
    std::map<std::string, std::string> expected = {
        {"Morvex-dk\\", ""},
        {"Morvex-dk\\Config.ini", "[设置]\r\n商品列表=\r\n"},
        {"Morvex-dk\\Config\\", ""},
        {"Morvex-dk\\data\\", ""},
        {"Morvex-dk\\data\\代理.ini", levels},
        {"Morvex-dk\\data\\词库.ini", lexicon},
        {"Morvex-dk\\financial\\", ""},
        {"Morvex-dk\\key\\", ""},
        {"Morvex-dk\\user\\", ""},
    };
    EXPECT_EQ(test_support::folder_tree(run_), expected);

    EXPECT_TRUE(gbk::starts_with(engine::card_folder(), run_));
    EXPECT_EQ(engine::card_folder(), engine::local_card_folder());
    EXPECT_EQ(engine::card_folder().substr(run_.size()), "\\Morvex-dk\\key\\");
    EXPECT_TRUE(engine::data_ready());

    // The tables are loaded.
    EXPECT_EQ(engine::settings()->admin_password, "581739");
    EXPECT_TRUE(gbk::starts_with(*engine::agent_list_text(), "1：vip1  10折  0\r\n2：vip2"));
    EXPECT_EQ(engine::lookup_account("wxid_a"), "zhangsan");
    EXPECT_EQ(engine::lookup_account("wxid_b"), "");
    EXPECT_TRUE(engine::product_table().get()->empty());
    EXPECT_EQ(*engine::ad_text().get(), "");
}

TEST_F(StartupTest, SecondStartChangesNothing) {
    engine::initialise_data();
    // The operator's own changes must survive too.
    ASSERT_TRUE(ini::write(engine::levels_ini(), "2", "等级", "黄金"));
    ASSERT_TRUE(ini::write(engine::lexicon_ini(), "词库", "菜单", "自己的菜单"));
    const auto before = test_support::folder_tree(run_);

    engine::initialise_data();
    EXPECT_EQ(test_support::folder_tree(run_), before);
}

TEST_F(StartupTest, EmptyLevelsFileIsReplacedEmptyLexiconIsKept) {
    put(engine::levels_ini(), "");
    put(engine::lexicon_ini(), "");
    engine::initialise_data();

    EXPECT_EQ(bytes_of(engine::levels_ini()), engine::default_levels_ini());
    // The lexicon stays without the defaults; only the first-contact reply is written into it.
    EXPECT_EQ(ini::section_names(engine::lexicon_ini()), std::vector<std::string>{"词库"});
    const auto entries = ini::read_section(engine::lexicon_ini(), "词库");
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0], "/首次=" + std::string(engine::first_contact_repair_value()));
}

TEST_F(StartupTest, FirstContactReplyIsRepairedOnlyWithoutABindingWord) {
    const std::string repair(engine::first_contact_repair_value());
    const struct {
        std::string stored;  // the line under [词库]; empty: no "/首次" key at all
        std::string expected;
    } cases[] = {
        {"/首次=请先绑定账号", "请先绑定账号"},
        {"/首次=发送 绑定+名字 即可", "发送 绑定+名字 即可"},
        {"/首次=欢迎光临", repair},
        {"/首次=", repair},
        {"", repair},
        // The bytes of 绑定 (B0 F3 B6 A8) straddling three other characters are no 绑定.
        {"/首次=\xC0\xB0\xF3\xB6\xA8\xA1", repair},
    };
    for (const auto& c : cases) {
        put(engine::lexicon_ini(), "[词库]\r\n菜单=m\r\n" + c.stored + "\r\n");
        engine::initialise_data();
        EXPECT_EQ(ini::read_whole(engine::lexicon_ini(), "词库", "/首次"), c.expected) << c.stored;
        EXPECT_EQ(ini::read(engine::lexicon_ini(), "词库", "菜单"), "m");
    }
}

TEST_F(StartupTest, AdTextIsTheFileUpToItsFirstZeroByte) {
    engine::ad_text().publish("stale");
    engine::initialise_data();
    EXPECT_EQ(*engine::ad_text().get(), "");

    put(engine::ad_txt(), "广告：买一送一\r\n第二行\0rest"s);
    engine::initialise_data();
    EXPECT_EQ(*engine::ad_text().get(), "广告：买一送一\r\n第二行");
}

TEST_F(StartupTest, SharedCardFolderWithoutFinalSeparatorWorks) {
    const std::string shared = run_ + "\\shared stock\\key";
    ASSERT_TRUE(platform::make_directories(shared));
    ASSERT_TRUE(platform::write_file_atomic(shared + "\\key.ini", "[列表]\r\np1=1\r\n"));
    ASSERT_TRUE(platform::write_file_atomic(
        shared + "\\p1.ini", "[p1]\r\n名称=月卡\r\n价值=10\r\n数量=3\r\n已售=1\r\n"));
    ASSERT_TRUE(platform::make_directories(engine::data_folder()));
    ASSERT_TRUE(ini::write(engine::config_ini(), "设置", "共享卡密", shared));
    ini::clear_cache();

    engine::initialise_data();
    EXPECT_EQ(engine::card_folder(), shared + "\\");
    EXPECT_TRUE(platform::is_directory(engine::local_card_folder()));
    const auto rows = engine::product_table().get();
    ASSERT_EQ(rows->size(), 1u);
    EXPECT_EQ((*rows)[0].name, "月卡");
    EXPECT_EQ((*rows)[0].quantity, 3);

    // Typed with its separator, it is not doubled.
    ASSERT_TRUE(ini::write(engine::config_ini(), "设置", "共享卡密", shared + "\\"));
    engine::initialise_data();
    EXPECT_EQ(engine::card_folder(), shared + "\\");
}

TEST_F(StartupTest, StepsRunInOrderWithTheRemoteNoticeAfterTheReadyFlag) {
    ASSERT_TRUE(platform::make_directories(engine::data_folder()));
    ASSERT_TRUE(engine::write_setting("密码", "order-test"));
    std::vector<StartupStep> steps;
    std::string password_at_notice;
    bool ready_at_notice = false;
    engine::set_startup_step_hook([&](StartupStep step) {
        steps.push_back(step);
        if (step == StartupStep::remote_notice) {
            password_at_notice = engine::settings()->admin_password;
            ready_at_notice = engine::data_ready();
        }
    });
    ASSERT_TRUE(engine::initialise_data(platform::StopToken(nullptr)));

    const std::vector<StartupStep> expected = {
        StartupStep::folders,         StartupStep::levels_file,
        StartupStep::lexicon_file,    StartupStep::card_folder,
        StartupStep::stock_deletion,  StartupStep::first_contact_reply,
        StartupStep::ad_text,         StartupStep::remark_table,
        StartupStep::settings,        StartupStep::unfinished_transfers,
        StartupStep::agent_list,      StartupStep::products,
        StartupStep::sensitive_words, StartupStep::fuzzy_entries,
        StartupStep::ready,           StartupStep::remote_notice,
    };
    EXPECT_EQ(steps, expected);
    EXPECT_EQ(password_at_notice, "order-test");
    EXPECT_TRUE(ready_at_notice);
}

// A notice server that does not answer must not keep the shop out of service: while the notice
// is being fetched, a purchase is served from the loaded tables.
TEST_F(StartupTest, APurchaseDuringTheNoticeFetchIsServed) {
    put(engine::user_ini(), test_support::user_record("zhangsan", "张三", "1", "100", "0"));
    put_product({.file = "p1", .name = "月卡", .price = "10", .codes = {"YK-1", "YK-2"}});
    put_key_list({"p1"});

    std::promise<void> fetching;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    engine::set_remote_notice_fetch([&fetching, released] {
        fetching.set_value();
        released.wait();  // the notice server holds its answer
    });
    std::thread worker([] { engine::initialise_data(); });
    struct Cleanup {
        std::promise<void>& release;
        std::thread& worker;
        ~Cleanup() {
            release.set_value();
            worker.join();
            engine::set_remote_notice_fetch({});
        }
    } cleanup{release, worker};

    fetching.get_future().wait();
    EXPECT_TRUE(engine::data_ready());
    engine::handle_private_message_body("1", "wxid_a", "购买月卡", "张三");
    const std::vector<std::string> answers = host_->take_texts("wxid_a");
    ASSERT_FALSE(answers.empty());
    EXPECT_TRUE(gbk::contains(answers[0], "YK-1")) << answers[0];
    EXPECT_EQ(test_support::IniText(engine::user_ini()).value("zhangsan", "余额"), "90");
}

TEST_F(StartupTest, WorkerStopsBetweenSteps) {
    // A stop asked for while a step runs: that step ends, no later one starts.
    std::vector<StartupStep> steps;
    std::promise<helpers::ThreadHandle> handle_promise;
    std::shared_future<helpers::ThreadHandle> handle = handle_promise.get_future().share();
    engine::set_startup_step_hook([&](StartupStep step) {
        steps.push_back(step);
        if (step == StartupStep::levels_file) {
            helpers::stop_thread(handle.get());
        }
    });
    std::promise<bool> finished;
    auto result = finished.get_future();
    helpers::ThreadHandle worker = helpers::start_thread(
        [&](const platform::StopToken& stop, int) {
            handle.wait();
            finished.set_value(engine::initialise_data(stop));
        },
        0);
    ASSERT_NE(worker, nullptr);
    handle_promise.set_value(worker);
    ASSERT_TRUE(worker->join(60s));
    EXPECT_FALSE(result.get());
    EXPECT_EQ(steps, (std::vector<StartupStep>{StartupStep::folders, StartupStep::levels_file}));
    EXPECT_TRUE(platform::path_exists(engine::levels_ini()));
    EXPECT_FALSE(platform::path_exists(engine::lexicon_ini()));
}

TEST_F(StartupTest, EntryPointStartsTheWorkerThatRunsEveryStep) {
    engine::start_data_initialisation();
    ASSERT_TRUE(helpers::join_all_threads(60s));
    EXPECT_EQ(bytes_of(engine::lexicon_ini()).size(), 1654u);
    EXPECT_TRUE(engine::data_ready());
}

}  // namespace
