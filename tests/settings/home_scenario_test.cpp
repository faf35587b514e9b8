// The home page driven through morvex's window driver with the remote notice served by a loopback
// server: the notice's captions on the link buttons, a safe link opened, an unsafe one replaced by
// the built-in address, the administrator-help window, and another robot's card folder shared
// from the settings page (Config.ini checked afterwards).
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/codepage.h"
#include "platform/environment.h"
#include "plugin/settings/home_page.h"
#include "tests/scenario/morvex_run.h"
#include "tests/support/loopback_server.h"
#include "tests/support/shop_files.h"
#include "tests/support/temp_folder.h"

namespace {

using nlohmann::ordered_json;
using shop::control;
using shop::on_window;
using shop::u8;

constexpr const char* kClock = "2024-05-20 10:00:00";
constexpr const char* kNoticeVariable = "CARDBOT_NOTICE_URL";

// Sets an environment variable for the test's life (morvex inherits it).
class ScopedVariable {
  public:
    ScopedVariable(std::string name, const std::string& value)
        : name_(std::move(name)), saved_(platform::get_env(name_)) {
        platform::set_env(name_, value);
    }
    ~ScopedVariable() {
        if (saved_) {
            platform::set_env(name_, *saved_);
        } else {
            platform::unset_env(name_);
        }
    }
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

  private:
    std::string name_;
    std::optional<std::string> saved_;
};

TEST(HomeScenario, NoticeCaptionsLinksHelpWindowAndASharedCardFolder) {
    test_support::LoopbackServer server{[](const test_support::Received&) {
        return test_support::Reply{test_support::ok(
            "<p>ab1{扫码收款}ab1 ab3{官方网站}ab3 ad1{https://pay.example/收款}ad1 "
            "ad2{cmd.exe /c calc}ad2</p>")};
    }};
    const ScopedVariable address{kNoticeVariable, server.url("/notice.html")};

    test_support::TempFolder folder{"home_scenario"};
    test_support::ShopFiles files{folder.file("run")};
    files.settings({{"密码", "pw2024"}});
    test_support::ShopFiles robot{folder.file("robot2")};
    robot.products({{.file = "s", .name = "共享月卡", .codes = {"c1"}}});
    const std::string robot_exe = folder.file("robot2\\Morvex.exe");

    const shop::WindowRun run = shop::run_window_script(
        folder.file("run"), folder.path(),
        {
            R"({"menu":1})",
            // The notice is fetched on a thread of its own once the shop is ready.
            shop::ui_event("idle"),
            shop::ui_event("dump"),
            on_window("razariri", "click", "超级按钮_首页_1"),
            on_window("razariri", "click", "超级按钮_首页_2"),
            on_window("razariri", "click", "超级按钮_命令_命令说明8"),
            shop::ui_event("dump", {{"window", u8("管理功能开启方法")}}),
            on_window("管理功能开启方法", "click", "超级按钮_卡密_新建"),
            shop::ui_event("dump", {{"window", u8("管理功能开启方法")}}),
            on_window("razariri", "click", "按钮_卡密_刷新1"),
            shop::ui_event("answers", {{"queue", {"file:" + u8(robot_exe), "ok"}}}),
            on_window("razariri", "click", "超级按钮_首页_18"),
            shop::ui_event("dump"),
        },
        kClock);

    ASSERT_EQ(server.received().size(), 1u);  // fetched once, at the start
    ASSERT_EQ(run.dumps.size(), 4u);
    EXPECT_EQ(control(run.dumps[0], "超级按钮_首页_1")["text"], u8("扫码收款"));
    EXPECT_EQ(control(run.dumps[0], "超级按钮_首页_2")["text"], u8("使用教程"));
    EXPECT_EQ(control(run.dumps[0], "超级按钮_首页_3")["text"], u8("官方网站"));
    EXPECT_EQ(control(run.dumps[0], "超级按钮_首页_4")["text"], u8("加交流群"));
    EXPECT_EQ(control(run.dumps[1], "标签3")["text"], u8("当前密码：pw2024"));
    EXPECT_EQ(control(run.dumps[1], "图片框3")["visible"], true);
    EXPECT_EQ(control(run.dumps[2], "图片框3")["visible"], false);
    EXPECT_EQ(control(run.dumps[3], "超级按钮_首页_18")["text"], u8("取消共享卡密"));

    std::vector<std::string> urls;
    std::vector<std::string> messages;
    for (const ordered_json& line : run.ui) {
        if (line["ui"] == "browser") {
            urls.push_back(line["url"]);
        } else if (line["ui"] == "message") {
            messages.push_back(line["text"]);
        }
    }
    EXPECT_EQ(urls, (std::vector<std::string>{u8("https://pay.example/收款"),
                                              settings::kTutorialAddress}));
    EXPECT_EQ(messages, std::vector<std::string>{u8("设置成功！")});
    EXPECT_EQ(test_support::IniText(files.path("Config.ini")).value("设置", "共享卡密"),
              robot.path("key\\"));
}

}  // namespace
