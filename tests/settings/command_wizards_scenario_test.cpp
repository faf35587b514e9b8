// The command wizards driven through morvex's window driver: from the home-page tile to a stored
// command, and the chat engine answering it (a transfer of the transfer rule's amount, the
// discount command's keyword) with a code of the chosen stock.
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

// The fixed clock handed to every window run in this file, so the runs of one test see the same
// moment.
constexpr const char* kClock = "2024-05-20 10:00:00";
constexpr const char* kLi = "wxid_li";
constexpr const char* kWizard = "转账发卡编辑";
constexpr const char* kDiscount = "折扣卡密设置";
// The discount wizard's refusal for a price that is not a typed amount; a price of "0" passes that
// check and gets "金额必须大于0" instead, as the second test expects.
constexpr const char* kPriceNotMoney = "商品价格格式错误，请填写金额（如 10 或 9.50）。";

TEST(CommandWizardsScenario, TransferWizardAddsARuleAndATransferOfItsAmountDeliversACode) {
    test_support::TempFolder folder{"command_wizards_scenario"};
    test_support::ShopFiles files{folder.file("run")};
    // No incomplete stock sits between these two, so 月卡 is stock 1 and 周卡 is stock 2, which the
    // stored rule below names.
    files.products({
        {.file = "yueka", .name = "月卡", .price = "10", .codes = {"YK-1", "YK-2"}},
        {.file = "zhouka", .name = "周卡", .price = "8", .codes = {"ZK-1", "ZK-2"}},
    });
    files.users({{"lisi", "李四", "1", "100", "0"}});
    // Only the fallback reply is stored, so the transfer rule is the one entry the wizard adds.
    files.lexicon({{"/无效", "不知道"}});

    // Opens the wizard from its home-page tile and goes to the add page. It types amount 5, picks
    // item 1 of the stock box (周卡, the second stock) and types the description. One "ok" answer is
    // queued before 超级按钮1 so the success box is answered. It then dumps the wizard's state and
    // sends a 5.00 transfer from 李四.
    const shop::WindowRun run = shop::run_window_script(
        folder.file("run"), folder.path(),
        {
            shop::contacts_event({{kLi, "李四", "lisi"}}),
            R"({"menu":1})",
            on_window("razariri", "click", "超级按钮_命令_命令说明1"),
            on_window(kWizard, "click", "超级按钮_命令_命令说明1"),  // 添加
            on_window(kWizard, "type", "编辑框1", {{"text", "5"}}),
            on_window(kWizard, "select", "组合框1", {{"item", 1}}),
            on_window(kWizard, "type", "编辑框2", {{"text", u8("周卡一张")}}),
            shop::ui_event("answers", {{"queue", {"ok"}}}),
            on_window(kWizard, "click", "超级按钮1"),
            shop::ui_event("dump", {{"window", u8(kWizard)}}),
            shop::transfer(kLi, "李四", "5.00", "T1", ""),
        },
        kClock);

    // Only the message-box lines of the UI log are compared; other UI lines are ignored.
    std::vector<ordered_json> messages;
    for (const ordered_json& line : run.ui) {
        if (line["ui"] == "message") {
            messages.push_back(line);
        }
    }
    // Exactly one box, the success message, answered with the queued "ok".
    EXPECT_EQ(
        messages,
        (std::vector<ordered_json>{
            {{"ui", "message"}, {"text", u8("添加成功！")}, {"buttons", "ok"}, {"answer", "ok"}}}));
    ASSERT_EQ(run.dumps.size(), 1u);
    EXPECT_EQ(run.dumps[0]["open"], false);  // the wizard closed after the save

    const test_support::IniText lexicon(files.path("data\\词库.ini"));
    // The typed "5" is stored under the two-decimal key /转账-5.00, carrying stock 2 and the
    // description after the line-break token.
    EXPECT_EQ(lexicon.value("词库", "/转账-5.00"),
              std::string(R"(\z\$key\d\2\y\)") + "/换行/周卡一张");
    // The 5.00 transfer matches that rule, so 李四 gets the first unused code, ZK-1, followed by the
    // description.
    EXPECT_EQ(run.sends, (std::vector<shop::HostCall>{shop::text(kLi, "ZK-1\r\n周卡一张")}));
    // Key 1 of zhouka.ini is now marked used, so ZK-1 cannot be delivered again.
    EXPECT_EQ(test_support::IniText(files.path("key\\zhouka.ini")).value("key", "1"),
              "ZK-1<已被使用>");
}

// The discount wizard through the window driver: a price that is no typed amount above zero is
// refused with its message and nothing is stored (the command stays unknown to the chat); a
// price that is one is stored, and the customer's purchase is charged that price.
TEST(CommandWizardsScenario, DiscountWizardRefusesAPriceThatIsNoMoneyAndChargesTheOneStored) {
    test_support::TempFolder folder{"command_wizards_scenario"};
    test_support::ShopFiles files{folder.file("run")};
    files.products({
        {.file = "yueka", .name = "月卡", .price = "10", .codes = {"YK-1", "YK-2"}},
        {.file = "zhouka", .name = "周卡", .price = "8", .codes = {"ZK-1", "ZK-2"}},
    });
    files.users({{"lisi", "李四", "1", "100", "0"}});
    files.lexicon({{"/无效", "不知道"}, {"/无卡", "卡密不足"}});

    // The add page filled with `price`, then 确认添加.
    const auto add = [](const std::string& price) {
        return std::vector<std::string>{
            on_window(kDiscount, "type", "编辑框8", {{"text", u8(price)}}),
            shop::ui_event("answers", {{"queue", {"ok"}}}),
            on_window(kDiscount, "click", "超级按钮1"),
        };
    };
    std::vector<std::string> refused = {
        shop::contacts_event({{kLi, "李四", "lisi"}}),
        R"({"menu":1})",
        on_window("razariri", "click", "超级按钮_命令_命令说明2"),
        on_window(kDiscount, "click", "超级按钮_命令_命令说明1"),  // 添加
        on_window(kDiscount, "type", "编辑框1", {{"text", u8("特价")}}),
        on_window(kDiscount, "select", "组合框1", {{"item", 1}}),
        on_window(kDiscount, "type", "编辑框2", {{"text", u8("周卡特价")}}),
    };
    // The wizard stays open after each refusal, so the keyword, stock and description typed once
    // carry over to all three tries. "abc" and "-5" fail the format check, and "0" fails the
    // above-zero check.
    for (const char* price : {"abc", "-5", "0"}) {
        const std::vector<std::string> steps = add(price);
        refused.insert(refused.end(), steps.begin(), steps.end());
    }
    refused.push_back(shop::ui_event("dump", {{"window", u8(kDiscount)}}));
    // Nothing was stored, so 特价 is unknown and the chat answers with the /无效 fallback "不知道".
    refused.push_back(shop::chat(kLi, "特价", "李四"));
    const shop::WindowRun first =
        shop::run_window_script(folder.file("run"), folder.path(), refused, kClock);

    const auto messages = [](const shop::WindowRun& run) {
        std::vector<std::string> texts;
        for (const ordered_json& line : run.ui) {
            if (line["ui"] == "message") {
                texts.push_back(line["text"].get<std::string>());
            }
        }
        return texts;
    };
    EXPECT_EQ(messages(first), (std::vector<std::string>{u8(kPriceNotMoney), u8(kPriceNotMoney),
                                                         u8("金额必须大于0")}));
    ASSERT_EQ(first.dumps.size(), 1u);
    EXPECT_EQ(first.dumps[0]["open"], true);  // the wizard stays open with the fields
    EXPECT_EQ(test_support::IniText(files.path("data\\词库.ini")).value("词库", "特价"),
              "<missing>");
    EXPECT_EQ(first.sends, (std::vector<shop::HostCall>{shop::text(kLi, "不知道")}));

    // A second run on the same shop files, which the refused run left unchanged, starts again from
    // the tile.
    std::vector<std::string> accepted = {
        shop::contacts_event({{kLi, "李四", "lisi"}}),
        R"({"menu":1})",
        on_window("razariri", "click", "超级按钮_命令_命令说明2"),
        on_window(kDiscount, "click", "超级按钮_命令_命令说明1"),
        on_window(kDiscount, "type", "编辑框1", {{"text", u8("特价")}}),
        on_window(kDiscount, "select", "组合框1", {{"item", 1}}),
        on_window(kDiscount, "type", "编辑框2", {{"text", u8("周卡特价")}}),
    };
    const std::vector<std::string> steps = add("2.5");
    accepted.insert(accepted.end(), steps.begin(), steps.end());
    accepted.push_back(shop::ui_event("dump", {{"window", u8(kDiscount)}}));
    accepted.push_back(shop::chat(kLi, "特价", "李四"));
    const shop::WindowRun second =
        shop::run_window_script(folder.file("run"), folder.path(), accepted, kClock);

    EXPECT_EQ(messages(second), std::vector<std::string>{u8("添加成功！")});
    ASSERT_EQ(second.dumps.size(), 1u);
    EXPECT_EQ(second.dumps[0]["open"], false);
    const test_support::IniText lexicon(files.path("data\\词库.ini"));
    EXPECT_EQ(lexicon.value("词库", "特价"),
              std::string(R"(\z\$key\d\2\y\\z\$sec\d\100\y\\z\$rmb\d\2.5\y\)") + "/换行/周卡特价");
    EXPECT_EQ(
        second.sends,
        (std::vector<shop::HostCall>{shop::text(kLi, "ZK-1\r\n周卡特价\r\n( 扣除余额：2.5 )")}));
    const test_support::IniText users(files.path("user\\user.ini"));
    // 100 − 2.5 = 97.5.
    EXPECT_EQ(users.value("lisi", "余额"), "97.5");
    const test_support::IniText zhouka(files.path("key\\zhouka.ini"));
    // One sale is counted for the stock, and its first code is spent.
    EXPECT_EQ(zhouka.value("zhouka", "已售"), "1");
    EXPECT_EQ(zhouka.value("key", "1"), "ZK-1<已被使用>");
    // The command's own record counts one use for lisi, out of the 100 stored.
    EXPECT_EQ(test_support::IniText(files.path("data\\特价.db")).value("lisi", "次数"), "1");
}

}  // namespace
