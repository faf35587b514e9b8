// The card-stock page of the settings window driven through morvex's window driver: the list of
// the shop's stocks and the editor, the price question, the save refusals, the sort by a column
// header, the direct-transfer switch and deleting a stock (with the commands of the stocks after
// it). Each script checks the driver's lines (texts byte for byte, UTF-8 in the lines), the files
// afterwards, and the chat engine selling what the page saved.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <string>
#include <utility>
#include <vector>

#include "platform/codepage.h"
#include "platform/files.h"
#include "tests/scenario/morvex_run.h"
#include "tests/support/shop_files.h"
#include "tests/support/temp_folder.h"

namespace {

using nlohmann::ordered_json;
using shop::click;
using shop::control;
using shop::on;
using shop::type;
using shop::u8;
using Row = std::vector<std::string>;  // cell texts, GBK

constexpr const char* kClock = "2024-05-20 10:00:00";
constexpr const char* kLi = "wxid_li";

constexpr const char* kList = "超级列表框_卡密_列表";
constexpr const char* kPriceBox = "编辑框_卡密_价值";
constexpr const char* kNameBox = "编辑框_卡密_名";

std::string ui(const std::string& kind, ordered_json fields = ordered_json::object()) {
    return shop::ui_event(kind, std::move(fields));
}
std::string select_row(int row) {
    return on("select", kList, {{"rows", {row}}});
}
std::string answers(const std::vector<std::string>& queue) {
    return ui("answers", {{"queue", queue}});
}
const std::string kDump = ui("dump");
const std::string kOpenStockPage[] = {R"({"menu":1})", click("超级按钮_卡密_保存2")};
// 修改卡密 and the slide timer until the editor panel stands open.
const std::string kOpenEditor[] = {click("超级按钮_卡密_修改"),
                                   on("tick", "时钟1", {{"count", 60}})};

ordered_json message(const std::string& text, const char* buttons, const char* answer) {
    return {{"ui", "message"}, {"text", u8(text)}, {"buttons", buttons}, {"answer", answer}};
}

ordered_json rows_json(const std::vector<Row>& rows) {
    ordered_json out = ordered_json::array();
    for (const Row& row : rows) {
        ordered_json cells = ordered_json::array();
        for (const std::string& cell : row) {
            cells.push_back(u8(cell));
        }
        out.push_back(cells);
    }
    return out;
}

std::vector<ordered_json> lines_of(const shop::WindowRun& run, const char* kind) {
    std::vector<ordered_json> out;
    for (const ordered_json& line : run.ui) {
        if (line["ui"] == kind) {
            out.push_back(line);
        }
    }
    return out;
}

// The list rows of the three stocks the fixture writes (剩余 = 数量 − 已售).
const Row kYueka = {"yueka", "月卡", "10", "3", "1", "空", "空", "2"};
const Row kZhouka = {"zhouka", "周卡", "8", "2", "0", "每周一张", "空", "2"};
const Row kJika = {"jika", "季卡", "25", "0", "0", "空", "空", "0"};

class CardStockScenario : public ::testing::Test {
  protected:
    void SetUp() override { fresh_shop(); }

    // The run directory afresh with three stocks and one user. Each stock stores its price for
    // the six default levels, so that showing it in the editor stores nothing.
    void fresh_shop() {
        folder_.remove();
        auto levels = [](const std::string& price) {
            std::string lines;
            for (int level = 1; level <= 6; ++level) {
                lines += std::to_string(level) + "=" + price + "\r\n";
            }
            return lines;
        };
        files_.products({
            {.file = "yueka",
             .name = "月卡",
             .price = "10",
             .codes = {"YK-1", "YK-2", "YK-3"},
             .sold = 1,
             .vip = levels("10"),
             .mark_sold = true},
            {.file = "zhouka",
             .name = "周卡",
             .price = "8",
             .codes = {"ZK-1", "ZK-2"},
             .head = "每周一张",
             .vip = levels("8")},
            {.file = "jika", .name = "季卡", .price = "25", .vip = levels("25")},
        });
        files_.users({{"lisi", "李四", "1", "100", "0"}});
    }

    // The stock page open, then the events.
    shop::WindowRun play(std::vector<std::string> events) {
        std::vector<std::string> script = {shop::contacts_event({{kLi, "李四", "lisi"}})};
        script.insert(script.end(), std::begin(kOpenStockPage), std::end(kOpenStockPage));
        script.insert(script.end(), events.begin(), events.end());
        return shop::run_window_script(folder_.file("run"), folder_.path(), script, kClock);
    }

    std::string data(const std::string& relative) const { return files_.path(relative); }
    std::string bytes(const std::string& relative) const {
        return test_support::bytes_of(data(relative));
    }
    test_support::IniText ini(const std::string& relative) const {
        return test_support::IniText(data(relative));
    }

    test_support::TempFolder folder_{"card_stock_scenario"};
    test_support::ShopFiles files_{folder_.file("run")};
};

TEST_F(CardStockScenario, ListShowsTheStocksAndARowFillsTheEditor) {
    const shop::WindowRun run = play({kDump, select_row(1), kDump});
    ASSERT_EQ(run.dumps.size(), 2u);
    EXPECT_EQ(control(run.dumps[0], "选择夹_主题框架")["page"], 1);
    EXPECT_EQ(control(run.dumps[0], kList)["rows"], rows_json({kYueka, kZhouka, kJika}));
    EXPECT_EQ(control(run.dumps[0], kList)["current"], -1);
    EXPECT_EQ(control(run.dumps[0], "标签15")["text"], "");

    const ordered_json& dump = run.dumps[1];
    EXPECT_EQ(control(dump, kList)["current"], 1);
    const std::pair<const char*, const char*> fields[] = {
        {"标签15", "zhouka"},        {kNameBox, "周卡"},          {kPriceBox, "8"},
        {"标签_卡密_显示数量", "2"}, {"标签_卡密_已售数量", "0"}, {"编辑框_卡密_头", "每周一张"},
        {"编辑框_卡密_尾", "空"},
    };
    for (const auto& [name, text] : fields) {
        EXPECT_EQ(control(dump, name)["text"], u8(text)) << name;
    }
    EXPECT_EQ(control(dump, "选择框2")["checked"], false);
}

// Leaving the price box asks whether to follow the new price; "no" writes nothing, "yes" saves
// the stock, and the chat engine sells at the saved price.
TEST_F(CardStockScenario, PriceQuestionSavesOnlyOnYesAndTheChatEngineSellsAtTheSavedPrice) {
    struct Case {
        std::vector<std::string> answers;  // one leave of the price box per answer
        const char* price;                 // 价值 afterwards
        const char* balance;               // 余额 after buying 月卡
    };
    const Case cases[] = {{{"no"}, "10", "90"}, {{"no", "yes"}, "12", "88"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answers.size());
        fresh_shop();
        std::vector<std::string> events = {select_row(0)};
        events.insert(events.end(), std::begin(kOpenEditor), std::end(kOpenEditor));
        events.push_back(on("enter", kPriceBox));
        events.push_back(type(kPriceBox, "12"));
        std::vector<ordered_json> expected;
        for (const std::string& answer : c.answers) {
            events.push_back(answers({answer}));
            events.push_back(on("leave", kPriceBox));
            expected.push_back(
                message("商品价格已改变，是否自动更改各代理价格？", "yesno", answer.c_str()));
        }
        events.push_back(kDump);
        events.push_back(shop::chat(kLi, "购买月卡", "李四"));
        const shop::WindowRun run = play(events);

        EXPECT_EQ(lines_of(run, "message"), expected);
        EXPECT_EQ(ini("key\\yueka.ini").value("yueka", "价值"), c.price);
        EXPECT_EQ(ini("key\\yueka.ini").value("yueka", "已售"), "2");
        EXPECT_EQ(ini("key\\yueka.ini").value("key", "2"), "YK-2<已被使用>");
        EXPECT_EQ(run.sends, (std::vector<shop::HostCall>{shop::text(kLi, "YK-2")}));
        EXPECT_EQ(ini("user\\user.ini").value("lisi", "余额"), c.balance);
        ASSERT_EQ(run.dumps.size(), 1u);
        Row row = kYueka;
        row[2] = c.price;
        EXPECT_EQ(control(run.dumps[0], kList)["rows"][0], rows_json({row})[0]);
        EXPECT_EQ(control(run.dumps[0], "外形框_卡密")["left"], 262);  // still open
    }
}

// Every refusal shows its OK box, writes nothing and leaves the editor open.
TEST_F(CardStockScenario, RefusalsShowTheirMessageAndWriteNothing) {
    struct Case {
        const char* what;
        std::vector<std::string> events;  // after the stock page opened
        std::string text;
    };
    std::vector<std::string> edit_yueka = {select_row(0), kOpenEditor[0], kOpenEditor[1]};
    auto then = [](std::vector<std::string> events, std::vector<std::string> more) {
        events.insert(events.end(), more.begin(), more.end());
        return events;
    };
    const std::string save = click("超级按钮_卡密_保存");
    const Case cases[] = {
        {"delete with no stock", {click("超级按钮_卡密_删除")}, "请选择要删除的卡密。"},
        {"no name", then(edit_yueka, {type(kNameBox, ""), save}), "请填写卡密名称。"},
        {"no price", then(edit_yueka, {type(kPriceBox, ""), save}), "请商品价值。"},
        {"price not money", then(edit_yueka, {type(kPriceBox, "9.999"), save}),
         "商品价格格式错误，请填写金额（如 10 或 9.50）。"},
        {"price of nothing", then(edit_yueka, {type(kPriceBox, "0"), save}), "金额必须大于0"},
        {"price above the limit", then(edit_yueka, {type(kPriceBox, "100000001"), save}),
         "金额过大：最多100000000元"},
        {"no codes", {select_row(2), kOpenEditor[0], kOpenEditor[1], save}, "请添加卡密后保存。"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fresh_shop();
        const std::string key_list = bytes("key\\key.ini");
        const std::string yueka = bytes("key\\yueka.ini");
        const std::string jika = bytes("key\\jika.ini");
        const shop::WindowRun run = play(then({answers({"ok"})}, then(c.events, {kDump})));
        EXPECT_EQ(lines_of(run, "message"),
                  (std::vector<ordered_json>{message(c.text, "ok", "ok")}));
        EXPECT_EQ(bytes("key\\key.ini"), key_list);
        EXPECT_EQ(bytes("key\\yueka.ini"), yueka);
        EXPECT_EQ(bytes("key\\jika.ini"), jika);
        ASSERT_EQ(run.dumps.size(), 1u);
        EXPECT_EQ(control(run.dumps[0], kList)["rows"], rows_json({kYueka, kZhouka, kJika}));
        EXPECT_EQ(control(run.dumps[0], "时钟1")["interval"], 0);  // no slide after a refusal
    }
}

// Saving with no stock in the editor says so and opens a new stock with the defaults: its id (the
// clock's moment) in key.ini, its file only at the first save that passes.
TEST_F(CardStockScenario, SaveWithNoStockChosenStartsANewStock) {
    const shop::WindowRun run =
        play({answers({"ok"}), kOpenEditor[0], kOpenEditor[1], click("超级按钮_卡密_保存"), kDump});
    EXPECT_EQ(lines_of(run, "message"),
              (std::vector<ordered_json>{
                  message("您还未选择或者新建卡密，系统将自动为您新建一卡密库。", "ok", "ok")}));
    // The id is the moment of the click: the run's clock starts at 10:00:00 and runs on, so on a
    // loaded machine the click may come a few seconds later.
    ASSERT_EQ(run.dumps.size(), 1u);
    const std::string id = control(run.dumps[0], "标签15")["text"].get<std::string>();
    EXPECT_EQ(id.size(), 14u);
    EXPECT_EQ(id.substr(0, 12), "202405201000") << id;
    EXPECT_EQ(ini("key\\key.ini").entries("列表"),
              (test_support::Entries{{"yueka", "1"}, {"zhouka", "1"}, {"jika", "1"}, {id, "1"}}));
    EXPECT_FALSE(platform::path_exists(data("key\\" + id + ".ini")));
    const char* const head = "用于介绍卡密，显示在卡密前面（可空留）";
    const char* const tail = "用于介绍卡密，显示在卡密后面（可空留）";
    EXPECT_EQ(
        control(run.dumps[0], kList)["rows"],
        rows_json({kYueka, kZhouka, kJika, {id, "卡密名称", "10", "未导入", "0", head, tail, ""}}));
    EXPECT_EQ(control(run.dumps[0], kList)["current"], 3);
    EXPECT_EQ(control(run.dumps[0], "标签15")["text"], id);
    EXPECT_EQ(control(run.dumps[0], "编辑框_卡密_头")["text"], u8(head));
}

TEST_F(CardStockScenario, HeaderClicksSortAscendingThenDescending) {
    const std::string header = on("header_click", kList, {{"column", 1}});
    const shop::WindowRun run = play({header, kDump, header, kDump});
    ASSERT_EQ(run.dumps.size(), 2u);
    // 名称 in GBK byte order: 季 (BC BE) < 月 (D4 C2) < 周 (D6 DC).
    EXPECT_EQ(control(run.dumps[0], kList)["rows"], rows_json({kJika, kYueka, kZhouka}));
    EXPECT_EQ(control(run.dumps[1], kList)["rows"], rows_json({kZhouka, kYueka, kJika}));
}

TEST_F(CardStockScenario, DirectTransferWritesTheTransferCommandAndATransferDeliversACode) {
    const shop::WindowRun run = play({
        select_row(1),
        kOpenEditor[0],
        kOpenEditor[1],
        click("选择框2"),
        kDump,
        shop::transfer(kLi, "李四", "8.00", "T1", ""),
    });
    EXPECT_EQ(lines_of(run, "message"), std::vector<ordered_json>{});
    ASSERT_EQ(run.dumps.size(), 1u);
    EXPECT_EQ(control(run.dumps[0], "选择框2")["checked"], true);
    // "[$key=2]" (product 2 of key.ini) and the two notes, as the lexicon stores its values.
    EXPECT_EQ(ini("data\\词库.ini").value("词库", "/转账-8.00"),
              std::string(R"(\z\$key\d\2\y\)") + "/换行/每周一张/换行/空");
    // The command's reply with the code in place of the product tag.
    EXPECT_EQ(run.sends, (std::vector<shop::HostCall>{shop::text(kLi, "ZK-1\r\n每周一张\r\n空")}));
    EXPECT_EQ(ini("key\\zhouka.ini").value("key", "1"), "ZK-1<已被使用>");
    EXPECT_EQ(ini("key\\zhouka.ini").value("zhouka", "已售"), "1");
}

// 月卡 sells by a direct transfer of 10. Its price changed to 12 (answering yes) takes the command
// with it: the box still shows it after the stock is selected again, a transfer of 10 buys
// nothing (a credit) and one of 12 buys 月卡. Moving it onto 周卡's 8 is refused with the
// switch's message, and neither the price nor any command changes; 保存 the same.
TEST_F(CardStockScenario, APriceChangeTakesTheDirectTransferWithItOrIsRefused) {
    const std::string taken =
        "已经存在同价位商品，无法直接转账购买\r\n（请将不同商品设置为不同价格）";
    const std::string save = click("超级按钮_卡密_保存");
    const shop::WindowRun run = play({
        select_row(1),
        click("选择框2"),  // 周卡's command at 8
        select_row(0),
        kOpenEditor[0],
        kOpenEditor[1],
        click("选择框2"),  // 月卡's command at 10
        on("enter", kPriceBox),
        type(kPriceBox, "12"),
        answers({"yes"}),
        on("leave", kPriceBox),
        select_row(1),
        select_row(0),
        kDump,
        shop::transfer(kLi, "李四", "10.00", "T1", ""),
        shop::transfer(kLi, "李四", "12.00", "T2", ""),
        on("enter", kPriceBox),
        type(kPriceBox, "8"),
        answers({"yes", "ok"}),
        on("leave", kPriceBox),
        answers({"ok"}),
        save,
        kDump,
    });
    EXPECT_EQ(lines_of(run, "message"),
              (std::vector<ordered_json>{
                  message("商品价格已改变，是否自动更改各代理价格？", "yesno", "yes"),
                  message("商品价格已改变，是否自动更改各代理价格？", "yesno", "yes"),
                  message(taken, "ok", "ok"), message(taken, "ok", "ok")}));
    ASSERT_EQ(run.dumps.size(), 2u);
    EXPECT_EQ(control(run.dumps[0], "选择框2")["checked"], true);
    EXPECT_EQ(control(run.dumps[0], kPriceBox)["text"], "12");
    // The price stays 12, and the level prices that followed it stay too.
    EXPECT_EQ(control(run.dumps[1], kList)["rows"][0][2], "12");
    EXPECT_EQ(ini("key\\yueka.ini").value("yueka", "价值"), "12");
    EXPECT_EQ(ini("key\\yueka.ini").value("vip", "1"), "12");
    EXPECT_EQ(ini("data\\词库.ini").value("词库", "/转账-12.00"),
              std::string(R"(\z\$key\d\1\y\)") + "/换行/空/换行/空");
    EXPECT_EQ(ini("data\\词库.ini").value("词库", "/转账-8.00"),
              std::string(R"(\z\$key\d\2\y\)") + "/换行/每周一张/换行/空");
    EXPECT_EQ(ini("data\\词库.ini").value("词库", "/转账-10.00"), "<missing>");
    EXPECT_FALSE(platform::path_exists(data("data\\转账直接发.ini")));

    // 10: no command any more, so the money is credited; 12: the next code of 月卡.
    ASSERT_EQ(run.sends.size(), 2u);
    ASSERT_EQ(run.sends[0].args.size(), 2u);
    EXPECT_EQ(run.sends[0].args[0], kLi);
    EXPECT_EQ(run.sends[0].args[1].find("YK-"), std::string::npos);
    EXPECT_EQ(run.sends[1], shop::text(kLi, "YK-2\r\n空\r\n空"));
    EXPECT_EQ(ini("user\\user.ini").value("lisi", "余额"), "110");
    EXPECT_EQ(ini("key\\yueka.ini").value("yueka", "已售"), "2");
    EXPECT_EQ(ini("key\\zhouka.ini").value("zhouka", "已售"), "0");
}

TEST_F(CardStockScenario, DeletingAStockRemovesItsKeyItsFileAndItsRow) {
    const shop::WindowRun run = play({
        select_row(1),
        click("超级按钮_卡密_删除"),
        kDump,
        shop::chat(kLi, "购买周卡", "李四"),
        shop::chat(kLi, "购买月卡", "李四"),
    });
    EXPECT_EQ(lines_of(run, "message"), std::vector<ordered_json>{});
    EXPECT_EQ(ini("key\\key.ini").entries("列表"),
              (test_support::Entries{{"yueka", "1"}, {"jika", "1"}}));
    EXPECT_FALSE(platform::path_exists(data("key\\zhouka.ini")));
    ASSERT_EQ(run.dumps.size(), 1u);
    EXPECT_EQ(control(run.dumps[0], kList)["rows"], rows_json({kYueka, kJika}));
    // The last row is current and shown in the editor.
    EXPECT_EQ(control(run.dumps[0], kList)["current"], 1);
    EXPECT_EQ(control(run.dumps[0], "标签15")["text"], "jika");
    // The chat engine no longer sells the deleted stock; the others still sell, their products
    // numbered without it.
    EXPECT_EQ(run.sends, (std::vector<shop::HostCall>{
                             shop::text(kLi,
                                        "您输入的卡密名称有误\r\n1： 月卡  10元   2张\r\n"
                                        "2： 季卡  25元   0张\r\n"),
                             shop::text(kLi, "YK-2"),
                         }));
}

// Deleting 月卡 (product 1): its direct transfer goes, 周卡's and the fuzzy entry of 季卡 follow
// their new numbers, the window says so, and a transfer of 周卡's price still delivers 周卡.
TEST_F(CardStockScenario, DeletingAStockRenumbersTheCommandsOfTheStocksAfterIt) {
    files_.lexicon({{"/首次", "请发送：绑定+微信号"},
                    {"/转账-10.00", R"(\z\$key\d\1\y\/换行/空/换行/空)"},
                    {"/转账-8.00", R"(\z\$key\d\2\y\/换行/每周一张/换行/空)"}});
    files_.fuzzy({{"季卡活动", R"(送\z\$key\d\3\y\)"}});
    const shop::WindowRun run = play({
        answers({"ok"}),
        select_row(0),
        click("超级按钮_卡密_删除"),
        kDump,
        shop::transfer(kLi, "李四", "8.00", "T1", ""),
    });
    EXPECT_EQ(lines_of(run, "message"),
              (std::vector<ordered_json>{message(
                  "已删除该卡密的相关命令：1条\r\n已更新商品编号的命令：2条", "ok", "ok")}));
    EXPECT_EQ(ini("key\\key.ini").entries("列表"),
              (test_support::Entries{{"zhouka", "1"}, {"jika", "1"}}));
    EXPECT_FALSE(platform::path_exists(data("key\\yueka.ini")));
    EXPECT_EQ(ini("data\\词库.ini").entries("词库"),
              (test_support::Entries{{"/首次", "请发送：绑定+微信号"},
                                     {"/转账-8.00", R"(\z\$key\d\1\y\/换行/每周一张/换行/空)"}}));
    EXPECT_EQ(ini("data\\模糊.ini").entries("词库"),
              (test_support::Entries{{"季卡活动", R"(送\z\$key\d\2\y\)"}}));
    EXPECT_FALSE(platform::path_exists(data("data\\卡密删除.ini")));
    ASSERT_EQ(run.dumps.size(), 1u);
    EXPECT_EQ(control(run.dumps[0], kList)["rows"], rows_json({kZhouka, kJika}));
    EXPECT_EQ(run.sends, (std::vector<shop::HostCall>{shop::text(kLi, "ZK-1\r\n每周一张\r\n空")}));
    EXPECT_EQ(ini("key\\zhouka.ini").value("zhouka", "已售"), "1");
}

// The code management of the stock editor: codes typed into the add box of an empty stock are
// listed by the filler (after "idle"), a second page visit refills the same list, deleting a
// code renumbers it, and the next chat buys the first code added.
TEST_F(CardStockScenario, CodesAddedInTheEditorAreListedAndSoldByTheNextChat) {
    const std::string codes_tab = "高级选择夹_卡密_属性";
    const std::string codes = "超级列表框5";
    std::vector<std::string> events = {select_row(2)};
    events.insert(events.end(), std::begin(kOpenEditor), std::end(kOpenEditor));
    const std::vector<std::string> rest = {
        on("tab", codes_tab, {{"page", 2}}),
        click("超级按钮_卡密_更改添加"),
        type("编辑框_卡密_更改1", "JK-1\r\nJK-X\r\n\r\nJK-2\nJK-3"),
        click("按钮_卡密_更改1"),
        ui("idle"),
        on("tab", codes_tab, {{"page", 0}}),
        on("tab", codes_tab, {{"page", 2}}),
        ui("idle"),
        on("select", codes, {{"rows", {1}}}),
        click("超级按钮_卡密_删除卡密"),
        ui("idle"),
        kDump,
        shop::chat(kLi, "购买季卡", "李四"),
    };
    events.insert(events.end(), rest.begin(), rest.end());
    const shop::WindowRun run = play(events);

    EXPECT_EQ(lines_of(run, "message"), std::vector<ordered_json>{});
    ASSERT_EQ(run.dumps.size(), 1u);
    EXPECT_EQ(control(run.dumps[0], codes)["rows"],
              rows_json({{"1", "JK-1"}, {"2", "JK-2"}, {"3", "JK-3"}}));
    EXPECT_EQ(control(run.dumps[0], "分组框_卡密_编辑1")["visible"], false);
    EXPECT_EQ(control(run.dumps[0], kList)["rows"][2],
              rows_json({{"jika", "季卡", "25", "3", "0", "空", "空", "3"}})[0]);
    EXPECT_EQ(run.sends, (std::vector<shop::HostCall>{shop::text(kLi, "JK-1")}));
    const test_support::IniText stock = ini("key\\jika.ini");
    EXPECT_EQ(stock.value("jika", "数量"), "3");
    EXPECT_EQ(stock.value("jika", "已售"), "1");
    EXPECT_EQ(stock.value("key", "1"), "JK-1<已被使用>");
    EXPECT_EQ(stock.value("key", "3"), "JK-3");
    EXPECT_EQ(ini("user\\user.ini").value("lisi", "余额"), "75");
}

// A new stock priced "10元": its codes are refused with the price's message and never written,
// and the chat neither lists nor sells it. An older shop's stock stored at "10元" with codes is
// not sold either, keeps its place and its codes, and the stocks after it keep their numbers.
TEST_F(CardStockScenario, AStockWithoutAMoneyPriceGetsNoCodesAndIsNeitherListedNorSold) {
    files_.products({
        {.file = "laoka", .name = "老卡", .price = "10元", .codes = {"LK-1", "LK-2"}},
        {.file = "zhouka", .name = "周卡", .price = "8", .codes = {"ZK-1", "ZK-2"}},
    });
    const std::string laoka = bytes("key\\laoka.ini");
    const std::string codes_tab = "高级选择夹_卡密_属性";
    std::vector<std::string> events = {
        answers({"ok"}),
        click("超级按钮_卡密_新建"),
        on("tick", "时钟1", {{"count", 60}}),
        type(kNameBox, "新卡"),
        type(kPriceBox, "10元"),
        on("tab", codes_tab, {{"page", 2}}),
        click("超级按钮_卡密_更改添加"),
        type("编辑框_卡密_更改1", "NK-1\r\nNK-2\r\nNK-3"),
        click("按钮_卡密_更改1"),
        ui("idle"),
        kDump,
        shop::chat(kLi, "购买老卡", "李四"),
        shop::chat(kLi, "购买1", "李四"),
        shop::chat(kLi, "购买3", "李四"),
        shop::chat(kLi, "购买2", "李四"),
    };
    const shop::WindowRun run = play(events);

    EXPECT_EQ(lines_of(run, "message"),
              (std::vector<ordered_json>{
                  message("商品价格格式错误，请填写金额（如 10 或 9.50）。", "ok", "ok")}));
    const std::string id = "20240520100000";
    EXPECT_FALSE(platform::path_exists(data("key\\" + id + ".ini"))) << "no codes written";
    ASSERT_EQ(run.dumps.size(), 1u);
    EXPECT_EQ(control(run.dumps[0], "标签_卡密_显示数量")["text"], u8("未导入"));
    EXPECT_EQ(control(run.dumps[0], "编辑框_卡密_更改1")["text"], u8("NK-1\r\nNK-2\r\nNK-3"));

    // The chat: the list leaves both out, numbers stay places in key.ini, only 周卡 is sold.
    ASSERT_EQ(run.sends.size(), 4u);
    const auto sent = [&run](std::size_t i) { return run.sends[i].args.at(1); };
    EXPECT_EQ(sent(0).find("老卡"), std::string::npos) << u8(sent(0));
    EXPECT_EQ(sent(0).find("新卡"), std::string::npos) << u8(sent(0));
    EXPECT_NE(sent(0).find("2： 周卡  8元"), std::string::npos) << u8(sent(0));
    EXPECT_EQ(sent(1), sent(2)) << "no product 1 or 3 for sale";
    EXPECT_EQ(sent(1).find("LK-"), std::string::npos) << u8(sent(1));
    EXPECT_EQ(run.sends[3], shop::text(kLi, "ZK-1"));
    EXPECT_EQ(ini("user\\user.ini").value("lisi", "余额"), "92");
    EXPECT_EQ(bytes("key\\laoka.ini"), laoka) << "its codes stay";
    std::vector<std::string> listed;
    for (const auto& entry : ini("key\\key.ini").entries("列表")) {
        listed.push_back(entry.first);
    }
    EXPECT_EQ(listed, (std::vector<std::string>{"laoka", "zhouka", id}));
}

}  // namespace
