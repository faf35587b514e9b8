// The settings page on the headless form model over a fresh run directory: every check box and
// edit box saving its key and the setting the chat engine reads, the refused empty password, the
// ad tail, the sensitive words and their editor, and the window's opening, which fills the page
// without writing anything.
#include "plugin/settings/settings_page.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/files.h"
#include "plugin/engine/core/data_paths.h"
#include "plugin/engine/startup.h"
#include "plugin/engine/stores/lexicons.h"
#include "plugin/engine/stores/products.h"
#include "plugin/engine/stores/settings_store.h"
#include "plugin/settings/settings_window.h"
#include "plugin/settings/window_state.h"
#include "tests/support/recording_services.h"
#include "tests/support/shop_fixture.h"
#include "tests/support/strict_windows.h"
#include "ui/form.h"

namespace {

using test_support::Entries;
using test_support::IniText;
using test_support::RecordingServices;

// Each name must match a control in the window definition; otherwise user_click or user_type
// returns something other than Done and the helpers below fail the test at that step.
constexpr const char* kWordList = "超级列表框_设置_敏感词";
constexpr const char* kWordPanel = "分组框_设置_添加敏感词";
constexpr const char* kWordBox = "编辑框_设置_敏感词";
constexpr const char* kReplacementBox = "编辑框_设置_替换为";
constexpr const char* kNewWord = "超级按钮_命令_插入卡密6";
constexpr const char* kChangeWord = "超级按钮_命令_插入卡密7";
constexpr const char* kDeleteWord = "超级按钮_命令_插入卡密5";
constexpr const char* kSaveWord = "按钮_设置_添加敏感词";
// kRecharge and kPurchase are two check boxes over the one key 代理自动升级, shown as opposites of each
// other.
constexpr const char* kRecharge = "选择框_设置_代理自动升级";
constexpr const char* kPurchase = "选择框_设置_代理自动升级1";
constexpr const char* kPasswordBox = "编辑框_设置_密码";
constexpr const char* kAdBox = "编辑框_设置_自定义广告";

// Every test starts from a Config.ini holding only 密码=secret and 显示库存=假, loaded into the engine,
// with the window opened on the settings page's handlers alone and filled by hand, so any later
// write to a file comes from a user action in the test.
class SettingsPageTest : public test_support::ShopTest {
  protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(ShopTest::SetUp());
        settings::window_state().reset();  // nothing the windows kept from another test
        // Keys absent here take the engine's defaults, which later tests rely on; for example,
        // 代理自动升级 starts as 真.
        put(engine::config_ini(), "[设置]\r\n密码=secret\r\n显示库存=假\r\n");
        // This must come before the fill, which reads the settings the engine holds rather than
        // the file.
        engine::load_settings();
        ui::Handlers handlers;
        settings::add_settings_page_handlers(handlers);
        form_ = registry_.open(settings::settings_window_definition(), handlers);
        form_->set_page("选择夹_主题框架", settings::kSettingsPage);
        settings::fill_settings_page(*form_, *engine::settings(), engine::read_ad_text());
    }
    void TearDown() override {
        registry_.close_all();
        ShopTest::TearDown();
    }

    // Asserting Done makes a misnamed control or a refused input fail the test at this step, with
    // the control named in the failure.
    void click(const char* control) {
        ASSERT_EQ(form_->user_click(control), ui::InputResult::Done) << control;
    }
    void type(const char* control, const std::string& text) {
        ASSERT_EQ(form_->user_type(control, text), ui::InputResult::Done) << control;
    }
    // The box gets focus before it loses it, as a user would give it. The focus alone can raise a
    // tip, which the tip lists in later tests count.
    void leave(const char* control) {
        ASSERT_EQ(form_->user_focus(control), ui::InputResult::Done) << control;
        ASSERT_EQ(form_->user_leave(control), ui::InputResult::Done) << control;
    }
    void select_word(int row) {
        ASSERT_EQ(form_->user_select_rows(kWordList, {row}), ui::InputResult::Done);
    }
    // Swapping the list out leaves the recorded messages empty, so each check sees only the
    // messages raised since the last take.
    std::vector<std::string> take_messages() {
        std::vector<std::string> taken;
        taken.swap(services_.messages);
        return taken;
    }
    // Reads Config.ini from disk on every call, not the engine's copy. A key that was never
    // written comes back as "<missing>".
    static std::string stored(const std::string& key) {
        return IniText(engine::config_ini()).value("设置", key);
    }
    static Entries words_in_file() { return IniText(engine::sensitive_ini()).entries("敏感词"); }
    // The pairs in the engine's loaded table, in its order, so that order can be compared with the
    // file and the list.
    static Entries words_in_engine() {
        Entries out;
        for (const engine::WordPair& pair : *engine::sensitive_words().get()) {
            out.emplace_back(pair.word, pair.text);
        }
        return out;
    }
    // Columns 0 and 1 of every row: the word and its replacement.
    Entries words_in_list() const {
        Entries out;
        for (int row = 0; row < form_->row_count(kWordList); ++row) {
            out.emplace_back(form_->cell(kWordList, row, 0), form_->cell(kWordList, row, 1));
        }
        return out;
    }
    // The file, the list and the engine's table all hold `expected`.
    void expect_words(const Entries& expected) {
        EXPECT_EQ(words_in_file(), expected);
        EXPECT_EQ(words_in_list(), expected);
        EXPECT_EQ(words_in_engine(), expected);
    }
    // Rewrites the file, then refreshes both the list and the engine's table, so all three views
    // start equal before a word test acts.
    void put_words(const std::string& lines) {
        put(engine::sensitive_ini(), "[敏感词]\r\n" + lines);
        settings::reload_sensitive_list(*form_);
        engine::load_sensitive_words();
    }

    RecordingServices services_;
    test_support::StrictRegistry registry_{services_};
    std::shared_ptr<ui::Form> form_;
};

// Each box is clicked twice, flipping it and then restoring it. Each click must write 真 or 假 under
// the box's key, update the engine field and tip 【开】 or 【关】 followed by the box's explanation.
// Some keys differ from their box names, for example 选择框_设置_自动回复 saves under 消息.
TEST_F(SettingsPageTest, ACheckBoxSavesItsKeyAndTheSettingOnEachClick) {
    struct Case {
        const char* box;
        const char* key;
        std::function<bool(const engine::Settings&)> field;
        const char* explanation;
    };
    const Case cases[] = {
        {"选择框_设置_分条发卡", "分条发卡", [](auto& s) { return s.split_cards; },
         "卡密与说明是否分两条发送（方便复制）"},
        {"选择框_设置_显示库存", "显示库存", [](auto& s) { return s.show_stock; },
         "商品列表中显示库存"},
        {"选择框_设置_商品显示代理", "商品显示代理", [](auto& s) { return s.show_level_prices; },
         "回复商品名时，商品的详情中显示所有代理价格"},
        {"选择框_设置_提示无法购买", "提示无法购买",
         [](auto& s) { return s.suppress_binding_hint; }, "用户未绑定微信号情况下提示无法购买"},
        {"选择框_设置_同意好友", "好友", [](auto& s) { return s.auto_accept_friends; },
         "是否自动同意好友添加请求"},
        {"选择框_设置_自动回复", "消息", [](auto& s) { return s.friend_greeting; },
         "添加好友后是否自动回复 /好友 命令内容"},
        {"选择框_设置_启用敏感词", "启用敏感词", [](auto& s) { return s.sensitive_words; },
         "开启时敏感词才有效"},
        {"选择框_设置_转帐通知", "转账通知", [](auto& s) { return s.transfer_notice; },
         "机器人收到转账会自动通知管理员。"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        const bool was = form_->checked(c.box);
        EXPECT_EQ(c.field(*engine::settings()), was);  // filled from the loaded settings
        // For a box that starts unchecked, the loop expects true and then false; for a checked
        // one, false and then true.
        for (const bool on : {!was, was}) {
            click(c.box);
            EXPECT_EQ(form_->checked(c.box), on);
            EXPECT_EQ(stored(c.key), on ? "真" : "假");
            EXPECT_EQ(c.field(*engine::settings()), on);
            EXPECT_EQ(services_.tips.back(),
                      std::string(on ? "【开】 " : "【关】 ") + c.explanation);
        }
    }
    // No click in the loop raises a message box.
    EXPECT_TRUE(services_.messages.empty());
}

// With stock shown, the line for the product gains "   3张", the count of its three codes A, B and
// C. The click alone rebuilds the list, with no reload call between the two checks.
TEST_F(SettingsPageTest, TheStockSwitchRebuildsTheProductListsAtOnce) {
    put(engine::levels_ini(), test_support::levels_text({{"vip1", "10", "0"}}));
    put_product({.file = "p", .name = "月卡", .price = "10", .codes = {"A", "B", "C"}});
    put_key_list({"p"});
    engine::reload_products();
    EXPECT_EQ(engine::product_list_for_user(""), "1： 月卡  10元\r\n");
    click("选择框_设置_显示库存");
    EXPECT_EQ(engine::product_list_for_user(""), "1： 月卡  10元   3张\r\n");
}

// The recharge box's state is what gets stored. Checking the purchase box sets 代理自动升级 to 假, so its
// 【开】 tip comes with recharge false, as the third step traces.
TEST_F(SettingsPageTest, TheUpgradeBoxesAlwaysDisagree) {
    struct Step {
        const char* box;
        bool recharge;  // the state of "充值到升级额度自动升级" afterwards
        const char* tip;
    };
    const Step steps[] = {
        {kRecharge, false, "【关】 代理充值达到一定金额自动升级"},
        {kRecharge, true, "【开】 代理充值达到一定金额自动升级"},
        {kPurchase, false, "【开】 代理需购买才可升级,发送：升级+代理编号"},
        {kPurchase, true, "【关】 代理需购买才可升级,发送：升级+代理编号"},
    };
    ASSERT_TRUE(form_->checked(kRecharge));  // "代理自动升级" defaults to 真
    ASSERT_FALSE(form_->checked(kPurchase));
    for (const Step& step : steps) {
        click(step.box);
        EXPECT_EQ(form_->checked(kRecharge), step.recharge) << step.tip;
        EXPECT_EQ(form_->checked(kPurchase), !step.recharge) << step.tip;
        EXPECT_EQ(stored("代理自动升级"), step.recharge ? "真" : "假");
        EXPECT_EQ(engine::settings()->auto_upgrade, step.recharge);
        EXPECT_EQ(services_.tips.back(), step.tip);
    }
}

TEST_F(SettingsPageTest, KeywordsSaveAsTheirRulesSay) {
    // The purchase keyword on every change, blanks kept, the empty text too.
    type("编辑框_设置_购买关键词", "我 要");
    EXPECT_EQ(stored("购买关键词"), "我 要");
    EXPECT_EQ(engine::settings()->purchase_keyword, "我 要");
    type("编辑框_设置_购买关键词", "");
    EXPECT_EQ(stored("购买关键词"), "");
    EXPECT_EQ(engine::settings()->purchase_keyword, "");
    // The quantity keyword when it loses focus, every blank as "\s", also in the box.
    type("编辑框_设置_数量关键词", "数 量  x");
    // Typing alone writes nothing: the key does not exist yet.
    EXPECT_EQ(stored("数量关键词"), "<missing>");
    leave("编辑框_设置_数量关键词");
    // Each blank becomes a literal \s, so the one blank and the two blanks in "数 量  x" give one
    // and two \s.
    EXPECT_EQ(stored("数量关键词"), "数\\s量\\s\\sx");
    EXPECT_EQ(form_->text("编辑框_设置_数量关键词"), "数\\s量\\s\\sx");
    EXPECT_EQ(engine::settings()->quantity_keyword, "数\\s量\\s\\sx");
    EXPECT_TRUE(services_.messages.empty());
}

TEST_F(SettingsPageTest, BoxesSaveWhenTheyLoseFocusAndSayTheSettingChanged) {
    type("编辑框_设置_金额", "5.50");
    leave("编辑框_设置_金额");
    // The balance keeps its text, "5.50" and not 5.5, while the stock threshold is parsed from
    // "12个" down to 12.
    EXPECT_EQ(stored("金额"), "5.50");  // stored as typed
    EXPECT_EQ(engine::settings()->opening_balance, "5.50");
    type("编辑框_设置_卡密", "12个");
    leave("编辑框_设置_卡密");
    EXPECT_EQ(stored("卡密不足"), "12个");
    EXPECT_EQ(engine::settings()->low_stock_threshold, 12);
    leave(kPasswordBox);  // unchanged: written again
    EXPECT_EQ(stored("密码"), "secret");
    // Five tips in order: the 金额 box raises no tip on focus, then 设置已改变！ on leaving it; the 卡密 box
    // and the password box each raise their focus tip and then 设置已改变！.
    EXPECT_EQ(services_.tips,
              (std::vector<std::string>{"设置已改变！", "当卡密少于多少时，机器人会自动提示管理员",
                                        "设置已改变！",
                                        "这里设置管理员密码，用微信号给机器人发送管理员密码就可以 "
                                        "实现发消息 给其他账号 加款/扣款",
                                        "设置已改变！"}));
    EXPECT_TRUE(services_.messages.empty());
}

// The opening balance is money every new customer is given: what is not a typed amount (0
// allowed) is refused with its message, nothing is written and the stored value shows again.
TEST_F(SettingsPageTest, AnOpeningBalanceThatIsNoTypedAmountIsRefused) {
    constexpr const char* kBalanceBox = "编辑框_设置_金额";
    constexpr const char* kNotMoney =
        "金额格式错误：只能填写数字，最多两位小数（如10或10.50），不带单位、符号和空格";
    // A valid 3 is stored first, so the snapshot holds 金额=3 and every refused case must leave both
    // the box and the engine showing 3.
    type(kBalanceBox, "3");
    leave(kBalanceBox);
    const std::string before = bytes_of(engine::config_ini());
    const struct {
        const char* typed;
        const char* message;
    } cases[] = {
        {"5元", kNotMoney},    {"abc", kNotMoney},   {"1,000", kNotMoney},
        {"12.345", kNotMoney}, {"", kNotMoney},      {"-1", kNotMoney},
        {" 5", kNotMoney},     {"1e309", kNotMoney}, {"100000000.01", "金额过大：最多100000000元"},
    };
    // Clearing the tips here checks that a refused amount raises no 设置已改变！ tip at all.
    services_.tips.clear();
    for (const auto& c : cases) {
        type(kBalanceBox, c.typed);
        leave(kBalanceBox);
        EXPECT_EQ(take_messages(), std::vector<std::string>{c.message}) << c.typed;
        EXPECT_EQ(bytes_of(engine::config_ini()), before) << c.typed;
        EXPECT_EQ(form_->text(kBalanceBox), "3") << c.typed;
        EXPECT_EQ(engine::settings()->opening_balance, "3") << c.typed;
    }
    EXPECT_TRUE(services_.tips.empty());
    // Zero is accepted: it is stored and raises no message.
    type(kBalanceBox, "0");
    leave(kBalanceBox);
    EXPECT_EQ(stored("金额"), "0");
    EXPECT_TRUE(take_messages().empty());
}

// The empty password is refused with a message. The box shows the old password again, the engine
// still matches it, and no change tip is raised.
TEST_F(SettingsPageTest, AnEmptyAdministratorPasswordIsRefused) {
    type(kPasswordBox, "");
    leave(kPasswordBox);
    EXPECT_EQ(take_messages(), std::vector<std::string>{"管理密码不能为空，原密码未改变。"});
    EXPECT_EQ(stored("密码"), "secret");
    EXPECT_EQ(form_->text(kPasswordBox), "secret");
    EXPECT_EQ(engine::settings()->admin_password, "secret");
    EXPECT_TRUE(engine::admin_password_matches("secret"));
    EXPECT_EQ(std::count(services_.tips.begin(), services_.tips.end(), "设置已改变！"), 0);
}

// Emptying the ad box keeps ad.txt on disk with no bytes, and the engine's ad text becomes empty;
// the file is not deleted.
TEST_F(SettingsPageTest, TheAdBoxWritesTheAdFileAndTheTail) {
    type(kAdBox, "小店\r\n欢迎光临");
    leave(kAdBox);
    EXPECT_EQ(bytes_of(engine::ad_txt()), "小店\r\n欢迎光临");
    EXPECT_EQ(*engine::ad_text().get(), "小店\r\n欢迎光临");
    EXPECT_EQ(services_.tips.back(), "设置已改变！");
    type(kAdBox, "");
    leave(kAdBox);
    EXPECT_TRUE(platform::path_exists(engine::ad_txt()));
    EXPECT_EQ(bytes_of(engine::ad_txt()), "");
    EXPECT_EQ(*engine::ad_text().get(), "");
}

// Each box shows its tip on focus alone; no typing or leaving is needed.
TEST_F(SettingsPageTest, FocusTips) {
    const std::pair<const char*, const char*> cases[] = {
        {"编辑框_设置_购买关键词", "当用户发送：购买+数量 时的  购买的前缀"},
        {"编辑框_设置_数量关键词", "当用户发送：购买+数量 时的  数量的前缀"},
        {"编辑框_设置_卡密", "当卡密少于多少时，机器人会自动提示管理员"},
    };
    for (const auto& [box, tip] : cases) {
        ASSERT_EQ(form_->user_focus(box), ui::InputResult::Done);
        EXPECT_EQ(services_.tips.back(), tip);
    }
}

// A new word goes to the end: after the one existing word it is row 1, that row is selected, and
// the panel is hidden again.
TEST_F(SettingsPageTest, NewWordIsWrittenListedAndReplacedByTheEngine) {
    put_words("微信=VX\r\n");
    click(kNewWord);
    EXPECT_TRUE(form_->control(kWordPanel).visible);
    type(kWordBox, "转账");
    type(kReplacementBox, "转帐");
    click(kSaveWord);
    expect_words({{"微信", "VX"}, {"转账", "转帐"}});
    EXPECT_EQ(form_->current_row(kWordList), 1);
    EXPECT_FALSE(form_->control(kWordPanel).visible);
    EXPECT_TRUE(services_.messages.empty());
}

// Changing a word removes the old entry and adds the new one last, so 汇款 moves from row 0 to row
// 1.
TEST_F(SettingsPageTest, ChangingAWordMovesItsEntry) {
    put_words("转账=转帐\r\n微信=VX\r\n");
    select_word(0);
    EXPECT_EQ(form_->text(kWordBox), "转账");
    EXPECT_EQ(form_->text(kReplacementBox), "转帐");
    click(kChangeWord);
    type(kWordBox, "汇款");
    click(kSaveWord);
    expect_words({{"微信", "VX"}, {"汇款", "转帐"}});
    EXPECT_EQ(form_->current_row(kWordList), 1);
    // The same word with another replacement keeps its place.
    select_word(0);
    click(kChangeWord);
    type(kReplacementBox, "V信");
    click(kSaveWord);
    expect_words({{"微信", "V信"}, {"汇款", "转帐"}});
    // A word that differs only in the case of its letters (the same INI key) is respelled.
    put_words("QQ=企鹅\r\n");
    select_word(0);
    click(kChangeWord);
    type(kWordBox, "qq");
    click(kSaveWord);
    expect_words({{"qq", "企鹅"}});
    EXPECT_TRUE(services_.messages.empty());
}

TEST_F(SettingsPageTest, WordsTheFileCannotHoldAreRefused) {
    put_words("微信=VX\r\n");
    const std::string before = bytes_of(engine::sensitive_ini());
    struct Case {
        const char* word;
        const char* replacement;
        const char* message;
    };
    const char* word_refused = "敏感词不能包含“=”“[”“]”或换行，请修改后再保存。";
    const char* replacement_refused = "替换内容不能包含“[”“]”或换行，请修改后再保存。";
    const Case cases[] = {
        {"转=账", "x", word_refused},
        {"[转账", "x", word_refused},
        {"转账]", "x", word_refused},
        {"转账", "[x", replacement_refused},
        {"转账", "x]", replacement_refused},
        {"转账", "", "请填写敏感词 及 其替换内容"},
        {"", "x", "请填写敏感词 及 其替换内容"},
    };
    // Both openers are tried. Row 0 is selected first so the change button has a row to edit.
    // Every refused case keeps the panel open and raises exactly one message.
    for (const int opener : {0, 1}) {
        select_word(0);
        click(opener == 0 ? kNewWord : kChangeWord);
        for (const Case& c : cases) {
            type(kWordBox, c.word);
            type(kReplacementBox, c.replacement);
            click(kSaveWord);
            EXPECT_EQ(take_messages(), std::vector<std::string>{c.message}) << c.word;
            EXPECT_TRUE(form_->control(kWordPanel).visible);
        }
    }
    // The file is compared byte for byte, so even a rewrite that gives the same words would fail
    // this check.
    EXPECT_EQ(bytes_of(engine::sensitive_ini()), before);
    expect_words({{"微信", "VX"}});
}

// With no row selected, delete and change each raise their own message and the panel stays hidden.
// With a row, delete removes the word at once, without asking first.
TEST_F(SettingsPageTest, DeleteRemovesTheWordAtOnceAndBothButtonsNeedARow) {
    put_words("转账=转帐\r\n微信=VX\r\n");
    click(kDeleteWord);
    click(kChangeWord);
    EXPECT_EQ(take_messages(),
              (std::vector<std::string>{"请选择要删除的敏感词", "请选择要修改的敏感词"}));
    EXPECT_FALSE(form_->control(kWordPanel).visible);
    select_word(0);
    click(kDeleteWord);
    EXPECT_TRUE(take_messages().empty());  // no question
    expect_words({{"微信", "VX"}});
}

// The window as the plug-in opens it (every routine bound), with the filler the plug-in installs
// reaching this test's window.
class SettingsWindowOpeningTest : public test_support::ShopTest {
  protected:
    // The engine calls the filler when the window opens; this one finds the window by its title
    // and fills it, so nothing here fills the page by hand.
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(ShopTest::SetUp());
        settings::window_state().reset();  // nothing the windows kept from another test
        engine::set_settings_page_filler(
            [this](const engine::Settings& loaded, const std::string& ad) {
                if (ui::Form* window = registry_.find(settings::kSettingsWindowTitle)) {
                    settings::fill_settings_page(*window, loaded, ad);
                }
            });
    }
    void TearDown() override {
        registry_.close_all();
        // The filler captures this fixture, so it is cleared before registry_ is destroyed.
        engine::set_settings_page_filler({});
        ShopTest::TearDown();
    }

    RecordingServices services_;
    test_support::StrictRegistry registry_{services_};
};

TEST_F(SettingsWindowOpeningTest, OpeningFillsThePageAndWritesNothing) {
    // Several check boxes have no key here, for example 自动回复 and 启用敏感词, and show their defaults
    // below.
    const std::string config =
        "[设置]\r\n密码=pw\r\n金额=3\r\n卡密不足=7\r\n购买关键词=买\r\n数量关键词=个\r\n"
        "好友=假\r\n分条发卡=真\r\n代理自动升级=假\r\n显示库存=假\r\n";
    put(engine::config_ini(), config);
    put(engine::ad_txt(), "尾巴");
    put(engine::sensitive_ini(), "[敏感词]\r\n转账=转帐\r\n");
    put(engine::levels_ini(), "[1]\r\n等级=普通\r\n[2]\r\n等级=金牌\r\n折扣=9\r\n");
    const std::shared_ptr<ui::Form> window = settings::open_settings_window(registry_);
    ASSERT_TRUE(window && window->is_open());
    // Opening must leave Config.ini unchanged, byte for byte.
    EXPECT_EQ(bytes_of(engine::config_ini()), config);

    const std::pair<const char*, const char*> boxes[] = {
        {"编辑框_设置_密码", "pw"},       {"编辑框_设置_金额", "3"},
        {"编辑框_设置_卡密", "7"},        {"编辑框_设置_购买关键词", "买"},
        {"编辑框_设置_数量关键词", "个"}, {"编辑框_设置_自定义广告", "尾巴"},
    };
    for (const auto& [box, text] : boxes) {
        EXPECT_EQ(window->text(box), text) << box;
    }
    const std::pair<const char*, bool> checks[] = {
        {"选择框_设置_同意好友", false},     {"选择框_设置_分条发卡", true},
        {"选择框_设置_自动回复", true},      {"选择框_设置_提示无法购买", true},
        {"选择框_设置_启用敏感词", true},    {"选择框_设置_转帐通知", false},
        {"选择框_设置_显示库存", false},     {"选择框_设置_商品显示代理", true},
        {"选择框_设置_代理自动升级", false}, {"选择框_设置_代理自动升级1", true},
    };
    for (const auto& [box, on] : checks) {
        EXPECT_EQ(window->checked(box), on) << box;
    }
    // The lists of the two pages are filled at creation.
    EXPECT_EQ(window->row_count(kWordList), 1);
    EXPECT_EQ(window->cell(kWordList, 0, 1), "转帐");
    EXPECT_EQ(window->row_count("超级列表框_设置_代理"), 2);
    // Row 1 is level 2, and column 2 shows its 折扣=9.
    EXPECT_EQ(window->cell("超级列表框_设置_代理", 1, 2), "9");
    EXPECT_TRUE(services_.messages.empty());

    // Going through the pages and back saves nothing either; 刷新 on 代理 reads 代理.ini again.
    for (const char* button : {"按钮_卡密_刷新1", "超级按钮_卡密_保存4"}) {
        ASSERT_EQ(window->user_click(button), ui::InputResult::Done);
    }
    put(engine::levels_ini(), "[1]\r\n等级=唯一\r\n");
    ASSERT_EQ(window->user_click("按钮_卡密_刷新"), ui::InputResult::Done);
    EXPECT_EQ(window->row_count("超级列表框_设置_代理"), 1);
    EXPECT_EQ(window->cell("超级列表框_设置_代理", 0, 1), "唯一");
    EXPECT_EQ(bytes_of(engine::config_ini()), config);
}

// With no Config.ini, the window shows the default values, such as 10 in the 卡密 box and the
// recharge box checked, and still creates no file.
TEST_F(SettingsWindowOpeningTest, OpeningWithoutConfigMakesNoConfig) {
    const std::shared_ptr<ui::Form> window = settings::open_settings_window(registry_);
    ASSERT_TRUE(window && window->is_open());
    EXPECT_FALSE(platform::path_exists(engine::config_ini()));
    EXPECT_EQ(window->text(kPasswordBox), "581739");
    EXPECT_EQ(window->text("编辑框_设置_卡密"), "10");
    EXPECT_TRUE(window->checked(kRecharge));
    EXPECT_FALSE(window->checked(kPurchase));
}

}  // namespace
