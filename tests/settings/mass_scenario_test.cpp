// The mass-message window driven through morvex's window driver: from the home-page tile to the
// targets loaded from the host's contacts, a two-second pause, the sends seen as host calls, the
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

    // Three targets two seconds apart: the first is sent at once, 停止 comes while two are
    // still waiting, and the run would send them within the three seconds after it.
    const shop::WindowRun run = shop::run_window_script(
        folder.file("run"), folder.path(),
        {
            shop::contacts_event(
                {{"wxid_a", "阿甲", "甲"}, {"wxid_b", "阿乙", ""}, {"wxid_c", "阿丙", "丙"}}),
            R"({"menu":1})",
            on_window("razariri", "click", "超级按钮_命令_命令说明5"),
            on_window(kWindow, "click", "选择框1"),
            on_window(kWindow, "type", "编辑框2", {{"text", "2"}}),
            on_window(kWindow, "type", "编辑框1", {{"text", u8("新品</br>上架")}}),
            on_window(kWindow, "click", "按钮1"),
            shop::sleep_ms(1000),
            on_window(kWindow, "tick", "时钟1"),
            shop::ui_event("dump", {{"window", u8(kWindow)}}),
            on_window(kWindow, "click", "按钮2"),
            shop::ui_event("dump", {{"window", u8(kWindow)}}),
            shop::sleep_ms(3000),
        },
        kClock);

    ASSERT_EQ(run.dumps.size(), 2u);
    ASSERT_EQ(run.sends_before_dump.size(), 2u);
    // The status line shows the send that came before the tick.
    EXPECT_EQ(run.sends_before_dump[0], 1u);
    const std::string dump = run.dumps[0].dump();
    EXPECT_NE(dump.find(u8("已发：1")), std::string::npos) << dump;
    EXPECT_NE(dump.find(u8("剩余：2")), std::string::npos) << dump;
    // 停止 came while targets were left, and nothing was sent after it.
    const std::size_t sent_at_stop = run.sends_before_dump[1];
    ASSERT_LT(sent_at_stop, 3u) << "every target was sent before 停止; the stop is not tested";
    EXPECT_EQ(run.sends.size(), sent_at_stop) << "a send came after 停止";
    EXPECT_EQ(run.sends, (std::vector<shop::HostCall>{shop::text("wxid_a", "新品\r\n上架")}));
    const test_support::IniText stored(files.path("data\\群发.ini"));
    EXPECT_EQ(stored.value("群发", "群发"), "新品</br>上架");
}

}  // namespace
