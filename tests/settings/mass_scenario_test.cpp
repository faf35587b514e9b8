// The mass-message window driven through morvex's window driver: from the home-page tile to the
// targets loaded from the host's contacts, a one-second pause, the sends seen as host calls, the
// status after a tick, and no send after 停止.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <string>
#include <utility>
#include <vector>

#include "platform/codepage.h"
#include "tests/scenario/morvex_run.h"
#include "tests/support/shop_files.h"
#include "tests/support/temp_folder.h"

namespace {

using nlohmann::ordered_json;
using shop::on_window;
using shop::u8;

constexpr const char* kClock = "2024-05-20 10:00:00";
constexpr const char* kWindow = "群发助手";

TEST(MassMessageScenario, TileTargetsSendsStatusAndStop) {
    test_support::TempFolder folder{"mass_scenario"};
    test_support::ShopFiles files{folder.file("run")};

    const shop::WindowRun run = shop::run_window_script(
        folder.file("run"), folder.path(),
        {
            shop::contacts_event({{"wxid_a", "阿甲", "甲"}, {"wxid_b", "阿乙", ""}}),
            R"({"menu":1})",
            on_window("razariri", "click", "超级按钮_命令_命令说明5"),
            on_window(kWindow, "click", "选择框1"),
            on_window(kWindow, "type", "编辑框2", {{"text", "1"}}),
            on_window(kWindow, "type", "编辑框1", {{"text", u8("新品</br>上架")}}),
            on_window(kWindow, "click", "按钮1"),
            shop::sleep_ms(2500),
            on_window(kWindow, "tick", "时钟1"),
            shop::ui_event("dump", {{"window", u8(kWindow)}}),
            on_window(kWindow, "click", "按钮2"),
            shop::sleep_ms(300),
        },
        kClock);

    EXPECT_EQ(run.sends, (std::vector<shop::HostCall>{shop::text("wxid_a", "新品\r\n上架"),
                                                      shop::text("wxid_b", "新品\r\n上架")}));
    ASSERT_EQ(run.dumps.size(), 1u);
    const std::string dump = run.dumps[0].dump();
    EXPECT_NE(dump.find(u8("已发：2")), std::string::npos) << dump;
    EXPECT_NE(dump.find(u8("剩余：0")), std::string::npos) << dump;
    const test_support::IniText stored(files.path("data\\群发.ini"));
    EXPECT_EQ(stored.value("群发", "群发"), "新品</br>上架");
}

}  // namespace
