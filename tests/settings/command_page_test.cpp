// The command page, the command editor and the template tools on the headless form model over a
// fresh run directory: saving (transfer amounts, the rename question, editor sub-windows open),
// keyword refusals, deleting with the use counter, the fuzzy switch, the two lexicon resets with
// their exact bytes, a lexicon larger than any fixed reader buffer, the keyword tips, and the
// tools that write tags and variables into the reply.
#include "plugin/settings/command_page.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "common/gbk_text.h"
#include "common/ini_file.h"
#include "common/ini_helpers.h"
#include "common/money_input.h"
#include "platform/files.h"
#include "plugin/engine/core/data_paths.h"
#include "plugin/engine/startup.h"
#include "plugin/engine/stores/lexicons.h"
#include "plugin/settings/settings_frame.h"
#include "plugin/settings/settings_window.h"
#include "plugin/settings/template_tools.h"
#include "plugin/settings/window_state.h"
#include "tests/support/recording_services.h"
#include "tests/support/shop_fixture.h"
#include "tests/support/strict_windows.h"
#include "ui/form.h"

namespace {

// Control names as the settings window definition declares them; the helpers below stream the name
// into a failed assertion, so a renamed control shows up by name.
constexpr const char* kList = "超级列表框_命令_命令列表";
constexpr const char* kPanel = "外形框_词库";
constexpr const char* kKeywordBox = "编辑框_命令_命令名";
constexpr const char* kReplyBox = "编辑框_命令_内容";
constexpr const char* kFuzzyBox = "选择框1";
constexpr const char* kNewButton = "按钮_命令_新建";
constexpr const char* kDeleteButton = "按钮_命令_删除";
constexpr const char* kSaveButton = "按钮_命令_保存";
constexpr const char* kVariableList = "超级列表框_命令_变量列表";

// Exact text of the question a save asks when a selected command's keyword was changed;
// RefusedKeywordsWriteNothing compares against it to tell a refusal message apart from this
// question.
constexpr const char* kRenameQuestion =
    "关键词被改变，是否新建命令？\r\n\r\n【是】新建命令\r\n【否】更改当前命令";
constexpr const char* kTransferTip =
    "用户转账后自动回复的内容，您可以搭配 [卡密] [限制] [扣款] 等变量实现自动发卡\r\n"
    "若您输入 /转账=?  请输入小数点后两位\r\n如：/转账=1.00";
constexpr const char* kPictureWarning =
    "请不要添加其他内容，因为添加了也只会发送图片，不会显示文字和表情。";

// Lexicon every test starts from: the transfer rule is stored with "-" and listed as "/转账=5.00",
// "/换行" in a stored reply is shown as a line break, and the [$key=1] reply is stored raw here but
// written back escape-encoded by any save through the page.
constexpr const char* kStartLexicon =
    "[词库]\r\n/无效=无效命令\r\n商品=[$卡密列表]\r\n你好=您好/换行/欢迎\r\n/"
    "转账-5.00=[$key=1]\r\n";

using test_support::RecordingServices;

// Opens the whole settings window on a registry whose services record messages, tips, file dialogs
// and links and hand out queued answers, so no dialog is really shown and each test scripts the
// user's replies.
class CommandPageTest : public test_support::ShopTest {
  protected:
    void SetUp() override {
        // The base fixture prepares the run directory the engine paths point into; if it fails,
        // SetUp stops before writing files there.
        ASSERT_NO_FATAL_FAILURE(ShopTest::SetUp());
        settings::window_state().reset();  // nothing the windows kept from another test
        // Both files are written before the form opens, because reload_command_list and the fuzzy
        // checkbox read them from disk.
        put(engine::lexicon_ini(), kStartLexicon);
        put(engine::fuzzy_ini(), "[词库]\r\n");
        const ui::WindowDefinition& definition = settings::settings_window_definition();
        // An empty list of problems means every control the handlers name exists; comparing
        // against a vector prints the problems when it fails.
        ASSERT_EQ(ui::validate(definition), std::vector<std::string>{});
        ui::Handlers handlers;
        // Only the command page and template tool handlers are registered, so controls of other
        // pages react to nothing here.
        settings::add_command_handlers(handlers);
        settings::add_template_tool_handlers(handlers);
        form_ = registry_.open(definition, handlers);
        // The command page must be the current page for its controls to take user input.
        form_->set_page("选择夹_主题框架", settings::kCommandPage);
        // The slide flag is kept outside the form, so a previous test can leave it set; sliding
        // the panel in makes every test start with the editor closed.
        if (settings::slide_opening()) {
            settings::slide_panel(*form_, kPanel, false);  // the flag outlives windows
        }
        // Fills the list from the lexicon just written and the variable list with its fixed rows
        // (eight, as VariableListTipsInsertsAndCancels checks).
        settings::reload_command_list(*form_);
        settings::fill_variable_list(*form_);
    }
    void TearDown() override {
        // Windows are closed before the base fixture tears down, so no handler runs against files
        // already gone.
        registry_.close_all();
        ShopTest::TearDown();
    }

    void click(const char* control) {
        ASSERT_EQ(form_->user_click(control), ui::InputResult::Done) << control;
    }
    void type(const char* control, const std::string& text) {
        ASSERT_EQ(form_->user_type(control, text), ui::InputResult::Done) << control;
    }
    // Picks the first row whose keyword column equals the text exactly; the list shows keywords in
    // display form, so transfer rules are selected as "/转账=5.00", not as stored.
    void select(const std::string& keyword) {
        for (int row = 0; row < form_->row_count(kList); ++row) {
            if (form_->cell(kList, row, 0) == keyword) {
                ASSERT_EQ(form_->user_select_rows(kList, {row}), ui::InputResult::Done);
                return;
            }
        }
        FAIL() << "no row " << keyword;
    }
    // "添加", a keyword typed (focus leaves the box), a reply, "保存".
    void add_command(const std::string& keyword, const std::string& reply) {
        click(kNewButton);
        type(kKeywordBox, keyword);
        // Leaving the box runs the keyword's leave handler as a real user's focus change would,
        // before the reply is typed.
        ASSERT_EQ(form_->user_leave(kKeywordBox), ui::InputResult::Done);
        type(kReplyBox, reply);
        click(kSaveButton);
    }
    // Column 0 in the order the list shows, which is sorted by keyword, unlike stored_keys.
    std::vector<std::string> keywords() const {
        std::vector<std::string> out;
        for (int row = 0; row < form_->row_count(kList); ++row) {
            out.push_back(form_->cell(kList, row, 0));
        }
        return out;
    }
    // Keys in file order, e.g. "/无效", "商品", "你好" after the transfer rule is deleted, while the
    // list sorts "你好" before "商品".
    static std::vector<std::string> stored_keys() {
        std::vector<std::string> keys;
        ini::read_section_keys(engine::lexicon_ini(), "词库", keys);
        return keys;
    }
    // Gives the stored, still escape-encoded value; a missing key reads as empty, which the
    // .empty() checks below rely on.
    static std::string lexicon(const std::string& key) {
        return ini::read(engine::lexicon_ini(), "词库", key);
    }
    // Swapping the recorded messages out means each check sees only what was shown since the
    // previous take.
    std::vector<std::string> take_messages() {
        std::vector<std::string> taken;
        taken.swap(services_.messages);
        return taken;
    }

    // Declared before registry_, which is built with a reference to it; members are constructed in
    // declaration order, so the services exist first.
    RecordingServices services_;
    test_support::StrictRegistry registry_{services_};
    std::shared_ptr<ui::Form> form_;
};

// The stored "/转账-5.00" is listed as "/转账=5.00" and sorts first next to "/无效"; the reply
// "您好/换行/欢迎" is shown with a CRLF where "/换行/" stood.
TEST_F(CommandPageTest, ListShowsTypedTransferKeysDecodedRepliesSortedByKeyword) {
    EXPECT_EQ(keywords(), (std::vector<std::string>{"/无效", "/转账=5.00", "你好", "商品"}));
    select("你好");
    EXPECT_EQ(form_->text(kReplyBox), "您好\r\n欢迎");
    EXPECT_TRUE(form_->control(kKeywordBox).enabled);
    // "商品" and "/无效" are treated as system commands: the keyword box is disabled and tinted, so
    // only the reply can change.
    select("商品");  // a system command: its keyword cannot be edited
    EXPECT_FALSE(form_->control(kKeywordBox).enabled);
    EXPECT_EQ(form_->control(kKeywordBox).back_color, ui::rgb(255, 168, 255));
}

// An empty lexicon file is replaced on reload by the engine's default bytes, and the list built
// from it is sorted.
TEST_F(CommandPageTest, EmptyLexiconIsRefilledWithTheDefault) {
    put(engine::lexicon_ini(), "");
    settings::reload_command_list(*form_);
    EXPECT_EQ(bytes_of(engine::lexicon_ini()), engine::default_lexicon_ini());
    const std::vector<std::string> rows = keywords();
    EXPECT_FALSE(rows.empty());
    EXPECT_TRUE(
        std::is_sorted(rows.begin(), rows.end(), [](const std::string& a, const std::string& b) {
            return std::lexicographical_compare(
                a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
                    return static_cast<unsigned char>(x) < static_cast<unsigned char>(y);
                });
        }));
}

TEST_F(CommandPageTest, NewTransferCommandIsNormalisedWithoutQuestionAndSelected) {
    add_command("/转账=2.5", "谢谢[$key=1]");
    EXPECT_EQ(take_messages(), std::vector<std::string>{});  // a new command asks nothing
    EXPECT_EQ(lexicon("/转账-2.50"), "谢谢\\z\\$key\\d\\1\\y\\");
    EXPECT_EQ(form_->text(kKeywordBox), "/转账=2.50");
    const int row = form_->current_row(kList);
    ASSERT_GE(row, 0);
    EXPECT_EQ(form_->cell(kList, row, 0), "/转账=2.50");
    EXPECT_FALSE(settings::slide_opening());  // the editor slides out
    std::string command = "/转账=2.50";
    // The engine, asked with the list's "=" form, finds the "-" rule and gives the reply back
    // decoded.
    EXPECT_EQ(engine::lookup_lexicon(command), "谢谢[$key=1]");  // the chat engine's view
}

// Yes saves the changed keyword as a new command and keeps the old one; No moves the command to
// the new keyword.
TEST_F(CommandPageTest, RenameQuestionYesKeepsBothNoMovesTheCommand) {
    struct Case {
        ui::MessageAnswer answer;
        bool old_kept;
    };
    for (const Case c : {Case{ui::MessageAnswer::Yes, true}, Case{ui::MessageAnswer::No, false}}) {
        // Each case restores the starting lexicon and list, so the No case is not run against the
        // Yes case's extra command.
        put(engine::lexicon_ini(), kStartLexicon);
        settings::reload_command_list(*form_);
        select("/转账=5.00");
        type(kKeywordBox, "/转账=6");
        // The answer is queued before the click because the recording services hand it out when
        // the question is shown.
        services_.answers.push_back(c.answer);
        click(kSaveButton);
        EXPECT_EQ(take_messages(), std::vector<std::string>{kRenameQuestion});
        // "6" is normalised to "6.00" and the raw [$key=1] reply from the starting file is written
        // back encoded.
        EXPECT_EQ(lexicon("/转账-6.00"), "\\z\\$key\\d\\1\\y\\");
        EXPECT_EQ(lexicon("/转账-5.00").empty(), !c.old_kept);
    }
}

// While one of the editor sub-windows is open a changed keyword is always saved as a new command
// without the question; the title kEditorWindows[3] is what makes editor_window_open see the
// window.
TEST_F(CommandPageTest, WithAnEditorWindowOpenAChangedKeywordIsSavedAsNewWithoutQuestion) {
    ui::WindowDefinition editor;
    editor.title = settings::kEditorWindows[3];
    editor.rect = ui::Rect{0, 0, 626, 448};
    const std::shared_ptr<ui::Form> window = registry_.open(editor);
    ASSERT_TRUE(settings::editor_window_open(*form_));
    select("你好");
    type(kKeywordBox, "再见");
    click(kSaveButton);
    EXPECT_TRUE(take_messages().empty());
    EXPECT_FALSE(lexicon("你好").empty());
    EXPECT_FALSE(lexicon("再见").empty());
    // Destroying the sub-window is enough for the check to turn false again; no registry call is
    // needed.
    window->destroy();
    EXPECT_FALSE(settings::editor_window_open(*form_));
}

// Each refused keyword gives exactly one message that is not the rename question and leaves the
// lexicon byte for byte: blanks only, an "=" a line "key=value" would split on, a second "=" after
// the amount, a leading "[" or ";" (a section or comment line, even after blanks), and line
// breaks.
TEST_F(CommandPageTest, RefusedKeywordsWriteNothing) {
    const std::string before = bytes_of(engine::lexicon_ini());
    for (const std::string keyword :
         {"", "   ", "a=b", "/转账=5=1", "[词库", ";注释", "  [x", "一\r\n二", "行\n"}) {
        click(kNewButton);
        type(kKeywordBox, keyword);
        click(kSaveButton);
        const std::vector<std::string> messages = take_messages();
        ASSERT_EQ(messages.size(), 1u) << keyword;
        EXPECT_NE(messages[0], kRenameQuestion) << keyword;
        EXPECT_EQ(bytes_of(engine::lexicon_ini()), before) << keyword;
        // A refused save leaves the editor slid out, so it is slid back in before the next 新建.
        settings::slide_panel(*form_, kPanel, false);
    }
    // The fuzzy switch checks the same way.
    click(kNewButton);
    type(kKeywordBox, "a=b");
    // Checking the fuzzy box with a refused keyword shows one message, leaves the box unchecked
    // and the fuzzy file at its header only.
    click(kFuzzyBox);
    EXPECT_EQ(take_messages().size(), 1u);
    EXPECT_FALSE(form_->checked(kFuzzyBox));
    EXPECT_EQ(bytes_of(engine::fuzzy_ini()), "[词库]\r\n");
}

// A transfer command answers a transfer of its amount: the amount typed after "/转账=" is typed
// money above zero, or nothing is written (a rule under "/转账-5元.00" would never answer).
TEST_F(CommandPageTest, TransferCommandsNeedATypedAmountAboveZero) {
    // Refusal for anything that is not plain typed money: units, letters, empty, thousands
    // separators, three decimals, exponents and leading blanks all fall here.
    constexpr const char* kNotMoney =
        "金额格式错误：只能填写数字，最多两位小数（如10或10.50），不带单位、符号和空格";
    const std::string before = bytes_of(engine::lexicon_ini());
    const struct {
        const char* keyword;
        const char* message;
    } cases[] = {
        {"/转账=5元", kNotMoney},
        {"/转账=abc", kNotMoney},
        {"/转账=", kNotMoney},
        {"/转账=1,000", kNotMoney},
        {"/转账=2.555", kNotMoney},
        {"/转账=1e3", kNotMoney},
        {"/转账= 5", kNotMoney},
        {"/转账=0", "金额必须大于0"},
        {"/转账=100000000.01", "金额过大：最多100000000元"},
    };
    // Each refused save shows exactly its one message, leaves the keyword box unnormalised and the
    // file unchanged.
    for (const auto& c : cases) {
        click(kNewButton);
        type(kKeywordBox, c.keyword);
        click(kSaveButton);
        EXPECT_EQ(take_messages(), std::vector<std::string>{c.message}) << c.keyword;
        EXPECT_EQ(form_->text(kKeywordBox), c.keyword);  // not normalised when refused
        EXPECT_EQ(bytes_of(engine::lexicon_ini()), before) << c.keyword;
        settings::slide_panel(*form_, kPanel, false);
    }
    // The upper bound itself is accepted and stored with two decimals, "/转账-100000000.00"; one
    // cent more was refused above.
    add_command("/转账=100000000", "多谢");
    EXPECT_EQ(lexicon("/转账-100000000.00"), "多谢");
}

// System commands refuse deletion with a message and stay stored; an ordinary command deletes
// without a question and takes its use counter file with it.
TEST_F(CommandPageTest, SystemCommandsAreNotDeletedAndADeleteTakesTheUseCounter) {
    for (const char* system : {"商品", "/无效"}) {
        select(system);
        click(kDeleteButton);
        EXPECT_EQ(take_messages(),
                  std::vector<std::string>{"系统定义命令无法删除，详情请看 特殊命令说明"});
        EXPECT_FALSE(lexicon(system).empty());
    }
    // Counting one use creates the counter file for the stored "-" form of the key, which the
    // delete must remove.
    ASSERT_TRUE(engine::increment_use_count("/转账-5.00", "wxid_a"));
    const std::string counter = engine::counter_file_path("/转账-5.00");
    ASSERT_TRUE(platform::path_exists(counter));
    select("/转账=5.00");
    click(kDeleteButton);
    EXPECT_TRUE(take_messages().empty());
    EXPECT_FALSE(platform::path_exists(counter));
    // File order is kept after the delete, while the list stays sorted.
    EXPECT_EQ(stored_keys(), (std::vector<std::string>{"/无效", "商品", "你好"}));
    EXPECT_EQ(keywords(), (std::vector<std::string>{"/无效", "你好", "商品"}));
}

// Checking the box copies the keyword with the reply in the editor into the fuzzy file and reloads
// the engine's fuzzy rules; unchecking removes the key and the engine stops matching.
TEST_F(CommandPageTest, FuzzySwitchWritesAndRemovesTheKeywordAndReloadsTheEngine) {
    select("你好");
    type(kReplyBox, "模糊\r\n回复");
    click(kFuzzyBox);
    // The typed CRLF is stored as "/换行/", as in the lexicon.
    EXPECT_EQ(ini::read(engine::fuzzy_ini(), "词库", "你好"), "模糊/换行/回复");
    // A fuzzy match answers any text containing the keyword, with the keyword in brackets on a
    // first line and the decoded reply below.
    EXPECT_EQ(engine::match_fuzzy("说你好呀"), "(你好)\r\n模糊\r\n回复");
    // Selecting another row and back rebuilds the checkbox from the fuzzy file, proving the state
    // was written rather than only held in the box.
    select("商品");
    select("你好");
    EXPECT_TRUE(form_->checked(kFuzzyBox));
    click(kFuzzyBox);
    // The "none" default tells a removed key apart from one stored empty.
    EXPECT_EQ(ini::read(engine::fuzzy_ini(), "词库", "你好", "none"), "none");
    EXPECT_EQ(engine::match_fuzzy("说你好呀"), "");
    // Transfer rules are never fuzzy.
    select("/转账=5.00");
    EXPECT_FALSE(form_->control(kFuzzyBox).enabled);
    EXPECT_FALSE(form_->checked(kFuzzyBox));
}

// The first reset asks once each time; No leaves the file untouched, Yes writes exactly the
// system-only lexicon below and lists its seven keys.
TEST_F(CommandPageTest, ClearLeavesExactlyTheSystemOnlyLexicon) {
    // Two-byte sequences the system texts contain, kept as raw bytes.
    const std::string smile = "\xAA\xF7";
    const std::string robot = "\xFD\xAF";
    const std::string heart = "\xFC\xF6";
    const std::string sorry = "\xFC\xF8";
    const std::string point = "\xFA\xC1";
    const std::string expected =
        "[词库]\r\n/首次=" + smile + smile +
        "您是第一次给萌萌的机器人宝宝发消息呢，如果您想了解更多内容请回复：菜单\r\n/好友=" + smile +
        smile + "您好，我就是萌萌哒的/换行/" + robot + "发卡机器人" + robot +
        "/换行/欢迎您的光临/换行/您可以发送：菜单  查看功能\r\n/红包=" + heart +
        "您好，小机器人还不会看红包里有多少钱/换行/如果您要充值，请回复“充值”\r\n/无卡=" + sorry +
        sorry +
        "当前所购买的卡密不足，请联系管理员添加卡密（并未扣款）。\r\n/无效=不知道您在说些什么。/"
        "换行/（删除 词库→/无效 的内容将不再回复）\r\n菜单=" +
        point + "功能/换行/（查看功能）/换行/" + point + "余额/换行/（查询余额）/换行/" + point +
        "充值/换行/（充值金额）/换行/" + point + "商品/换行/（查看正在销售商品）/换行/" + point +
        "低价购买/换行/（低价购买例子）/换行/" + point +
        "免费领卡/换行/（免费领卡例子）\r\n商品=当前正在销售的卡有：/换行/[$卡密列表]/换行/回复：/"
        "换行/" +
        point + "商品的名称/换行/(查看商品介绍)/换行/" + point +
        "购买+商品名 或 序号/换行/(购买该商品)/换行/" + point +
        "购买+商品名 或 序号+数量+购买数量/换行/（批量购买该商品）";
    // Checks the assembled literal itself, so a slip in building it fails here rather than as a
    // confusing byte mismatch below.
    ASSERT_EQ(expected.size(), 818u);
    // Both reset buttons are on the settings page, not the command page.
    form_->set_page("选择夹_主题框架", settings::kSettingsPage);
    services_.answers.push_back(ui::MessageAnswer::No);
    click("超级按钮_命令_还原1");
    EXPECT_EQ(bytes_of(engine::lexicon_ini()), kStartLexicon);
    services_.answers.push_back(ui::MessageAnswer::Yes);
    click("超级按钮_命令_还原1");
    EXPECT_EQ(take_messages(),
              (std::vector<std::string>{"您要清空的命令吗？\r\n[仅保留系统命令]",
                                        "您要清空的命令吗？\r\n[仅保留系统命令]"}));
    EXPECT_EQ(bytes_of(engine::lexicon_ini()), expected);
    EXPECT_EQ(form_->row_count(kList), 7);

    // The other reset button writes the engine's full default lexicon, not the system-only one.
    services_.answers.push_back(ui::MessageAnswer::Yes);
    click("超级按钮_命令_还原");
    EXPECT_EQ(bytes_of(engine::lexicon_ini()), engine::default_lexicon_ini());
}

// A lexicon over 40,000 bytes with 3,000 commands is listed whole, and keyword_is_free sees every
// key of it.
TEST_F(CommandPageTest, ALexiconFarLargerThanAReaderBufferIsListedWhole) {
    std::string text = "[词库]\r\n";
    constexpr int kCommands = 3000;
    for (int i = 0; i < kCommands; ++i) {
        text += "命令" + std::to_string(i) + "=回复内容回复内容" + std::to_string(i) + "\r\n";
    }
    // "Last" and "LAST" are the same key to the list, so with the transfer rule there are 3,002
    // rows, and "Last" keeps its own reply "最后".
    text += "Last=最后\r\n/转账-7.00=七\r\nLAST=重复的键\r\n";
    ASSERT_GT(text.size(), 40'000u);
    put(engine::lexicon_ini(), text);
    settings::reload_command_list(*form_);
    ASSERT_EQ(form_->row_count(kList), kCommands + 2);  // a repeated key listed once, the first
    select("Last");
    EXPECT_EQ(form_->text(kReplyBox), "最后");
    EXPECT_FALSE(settings::keyword_is_free("last"));  // ASCII letters without case
    // "/转账=7" is normalised to "7.00" and meets the stored "/转账-7.00"; "7.5" becomes "7.50", which
    // is free.
    EXPECT_FALSE(settings::keyword_is_free("/转账=7"));
    EXPECT_FALSE(settings::keyword_is_free("命令2999"));
    EXPECT_TRUE(settings::keyword_is_free("命令3000"));
    EXPECT_TRUE(settings::keyword_is_free("/转账=7.5"));
}

// A reply is refused when its stored (escape-encoded) form is longer than a read gives back
// whole: "[" is stored as three bytes, so 3,500 of them are too long. Nothing is written (no
// rename either, no question asked), the editor stays open with the text, and the message names
// the limit. A reply of exactly the limit is stored.
TEST_F(CommandPageTest, ARepliesLongerThanTheValueLimitOnceEncodedIsRefused) {
    // The limit as decimal text, which the refusal message must contain.
    const std::string limit = std::to_string(ini::kMaxValueBytes);
    // Typed, 3,500 bytes stay under the limit; stored, each "[" becomes three bytes, 10,500 in
    // all, so only the encoding pushes it over.
    const std::string brackets(3500, '[');
    ASSERT_LT(brackets.size(), ini::kMaxValueBytes);
    const std::string lexicon_before = bytes_of(engine::lexicon_ini());
    const std::string fuzzy_before = bytes_of(engine::fuzzy_ini());
    const struct {
        const char* name;
        std::string reply;
        bool rename;  // the keyword of 你好 changed as well
    } cases[] = {
        {"brackets", brackets, false},
        {"one byte over", std::string(ini::kMaxValueBytes + 1, 'a'), false},
        {"line breaks",
         [] {
             std::string text;
             for (int i = 0; i < 1500; ++i) {
                 // 1,500 lines make 6,000 bytes typed and 12,000 stored, since each CRLF is stored
                 // as "/换行/".
                 text += "行\r\n";  // 4 bytes typed, 8 stored
             }
             return text;
         }(),
         false},
        {"renamed", brackets, true},
    };
    for (const auto& c : cases) {
        select("你好");
        // The editor is slid out explicitly so the refused save can be seen to leave it open.
        settings::slide_panel(*form_, kPanel, true);
        if (c.rename) {
            type(kKeywordBox, "再见");
        }
        type(kReplyBox, c.reply);
        click(kSaveButton);
        const std::vector<std::string> messages = take_messages();
        ASSERT_EQ(messages.size(), 1u) << c.name;
        // The message is built from the encoded length of what the editor still holds, so it
        // reports the stored size, not the typed one.
        EXPECT_EQ(messages[0], engine::lexicon_too_long_text(
                                   engine::encode_lexicon_reply(form_->text(kReplyBox)).size()))
            << c.name;
        EXPECT_TRUE(gbk::contains(messages[0], limit)) << messages[0];
        EXPECT_EQ(bytes_of(engine::lexicon_ini()), lexicon_before) << c.name;
        EXPECT_TRUE(settings::slide_opening()) << c.name;  // the text stays in the editor
        EXPECT_FALSE(form_->text(kReplyBox).empty());
        // The fuzzy switch stores the same reply: refused alike.
        if (!c.rename) {
            click(kFuzzyBox);
            EXPECT_EQ(take_messages(), messages) << c.name;
            EXPECT_FALSE(form_->checked(kFuzzyBox));
            EXPECT_EQ(bytes_of(engine::fuzzy_ini()), fuzzy_before) << c.name;
        }
        // Slid back in so the next case starts with the editor closed, as in SetUp.
        settings::slide_panel(*form_, kPanel, false);
    }
    // The renamed case left "再见" in the box; restoring "你好" makes this an unchanged keyword, so no
    // question is asked and a reply of exactly the limit in "a" (which encoding leaves unchanged)
    // is stored.
    type(kKeywordBox, "你好");
    type(kReplyBox, std::string(ini::kMaxValueBytes, 'a'));
    click(kSaveButton);
    EXPECT_EQ(take_messages(), std::vector<std::string>{});
    std::string command = "你好";
    EXPECT_EQ(engine::lookup_lexicon(command), std::string(ini::kMaxValueBytes, 'a'));
}

// A keyword is stored as the list shows it: without the blanks, tabs and full-width blanks typed
// around it, so that it is found, selected after the save and deleted from the list.
TEST_F(CommandPageTest, KeywordsTypedWithBlanksAreStoredTrimmed) {
    const std::string wide = "\xA1\xA1";
    // Blanks, tabs, wide blanks and mixes of them around the keyword are all trimmed the same way.
    for (const std::string& typed : {std::string(" 营业 "), std::string("\t营业\t"),
                                     wide + "营业" + wide, " " + wide + "营业\t" + wide}) {
        add_command(typed, "九点");
        EXPECT_EQ(take_messages(), std::vector<std::string>{}) << typed;
        // The CRLF on both sides proves the key is stored with nothing around it, in its own line.
        EXPECT_TRUE(gbk::contains(bytes_of(engine::lexicon_ini()), "\r\n营业=九点\r\n")) << typed;
        EXPECT_EQ(keywords(),
                  (std::vector<std::string>{"/无效", "/转账=5.00", "你好", "商品", "营业"}))
            << typed;
        const int row = form_->current_row(kList);
        ASSERT_GE(row, 0) << typed;
        EXPECT_EQ(form_->cell(kList, row, 0), "营业");  // selected again after the save
        click(kDeleteButton);
        EXPECT_TRUE(take_messages().empty()) << typed;
        EXPECT_EQ(lexicon("营业"), "") << typed;
        // The delete restores the starting bytes exactly, so each pass starts from the same file.
        EXPECT_EQ(bytes_of(engine::lexicon_ini()), kStartLexicon) << typed;
    }
    // The fuzzy switch stores the keyword trimmed too.
    add_command(" 营业 ", "九点");
    select("营业");
    // Blanks typed again around the keyword of a selected command are trimmed before the fuzzy
    // file is written.
    type(kKeywordBox, wide + "营业 ");
    click(kFuzzyBox);
    EXPECT_EQ(bytes_of(engine::fuzzy_ini()), "[词库]\r\n营业=九点\r\n");
    EXPECT_EQ(engine::match_fuzzy("营业吗"), "(营业)\r\n九点");
}

// Keys an older version stored with the blanks typed around them can still be deleted from the
// list, whatever blanks they hold.
TEST_F(CommandPageTest, KeysStoredWithBlanksAreDeletedFromTheList) {
    // Keys written with blanks around them by earlier saves, with "/无效" and "新" as rows that must
    // survive.
    const std::string wide = "\xA1\xA1";
    put(engine::lexicon_ini(), "[词库]\r\n/无效=无效命令\r\n 旧一 =a\r\n\t旧二\t=b\r\n" + wide +
                                   "旧三" + wide + "=c\r\n" + "新=d\r\n");
    settings::reload_command_list(*form_);
    // Saved again, such a command is stored trimmed in its place, without a question.
    select(wide + "旧三" + wide);
    click(kSaveButton);
    EXPECT_EQ(take_messages(), std::vector<std::string>{});
    EXPECT_EQ(lexicon("旧三"), "c");
    EXPECT_FALSE(gbk::contains(bytes_of(engine::lexicon_ini()), wide));
    // Deletes every other row until only "/无效" and "新" are left; after each delete the row count
    // equals the stored key count, so the delete removed the stored key with its blanks and
    // nothing else.
    while (form_->row_count(kList) > 2) {
        int row = 0;
        while (form_->cell(kList, row, 0) == "/无效" || form_->cell(kList, row, 0) == "新") {
            ++row;
        }
        const std::string shown = form_->cell(kList, row, 0);
        ASSERT_EQ(form_->user_select_rows(kList, {row}), ui::InputResult::Done);
        click(kDeleteButton);
        EXPECT_TRUE(take_messages().empty()) << shown;
        ASSERT_EQ(form_->row_count(kList), static_cast<int>(stored_keys().size())) << shown;
    }
    EXPECT_EQ(bytes_of(engine::lexicon_ini()), "[词库]\r\n/无效=无效命令\r\n新=d\r\n");
}

// Typing a transfer keyword with a placeholder amount shows the general transfer tip first and
// then the tip about replacing "n".
TEST_F(CommandPageTest, KeywordTipsFollowInTheirOrder) {
    click(kNewButton);
    // 新建 itself may show tips; they are cleared so only the typing's tips are compared.
    services_.tips.clear();
    type(kKeywordBox, "/转账=n");
    EXPECT_EQ(services_.tips,
              (std::vector<std::string>{kTransferTip, "把n更改为一个数，代表收到多少转账"}));
}

// --- template tools ----------------------------------------------------------------------------

TEST_F(CommandPageTest, LimitAndChargeTagsAreChangedEverywhereOrAppended) {
    // Each case names its tool's confirm button and input box; notice says whether a message is
    // expected.
    struct Case {
        const char* reply;
        const char* button;  // the panel's 确定
        const char* box;
        const char* value;
        const char* expected;
        bool notice;
    };
    // Existing tags of the kind are rewritten everywhere, any letter case matched and written in
    // lower case, with a notice; without one the tag is appended, even with an empty value, and no
    // notice is shown.
    const Case cases[] = {
        {"a[$sec=3]b[$sec=3]", "按钮10", "编辑框5", "5", "a[$sec=5]b[$sec=5]", true},
        {"a[$SEC=3]b", "按钮10", "编辑框5", "5", "a[$sec=5]b", true},
        {"abc", "按钮10", "编辑框5", "", "abc[$sec=]", false},
        {"x[$rmb=1]", "按钮15", "编辑框12", "0.5", "x[$rmb=0.5]", true},
        {"x", "按钮15", "编辑框12", "2", "x[$rmb=2]", false},
    };
    click(kNewButton);
    for (const Case& c : cases) {
        form_->set_text(kReplyBox, c.reply);
        // Opens the panel of the case's tool; both panels must be hidden again after its confirm
        // button.
        click(std::string(c.button) == "按钮10" ? "超级按钮_命令_插入限制"
                                                : "超级按钮_命令_插入扣款");
        type(c.box, c.value);
        click(c.button);
        EXPECT_EQ(form_->text(kReplyBox), c.expected) << c.reply;
        EXPECT_EQ(take_messages().size(), c.notice ? 1u : 0u) << c.reply;
        EXPECT_FALSE(form_->control("分组框15").visible);
        EXPECT_FALSE(form_->control("分组框17").visible);
    }
}

// The charge tool takes money: a typed amount above zero, or the reply stays as it was and the
// panel open.
TEST_F(CommandPageTest, ChargeTagTakesOnlyATypedAmountAboveZero) {
    // Each refused charge shows one message, keeps the reply and the panel open, and the panel's
    // close button is clicked before the next attempt.
    click(kNewButton);
    form_->set_text(kReplyBox, "x[$rmb=1]");
    // "0.005" has three decimals and "100000001" is over the cap; the rest are empty, zero,
    // negative or not plain money.
    for (const char* charge : {"", "0", "abc", "-5", "1元", "0.005", "-1", "1e3", "100000001"}) {
        click("超级按钮_命令_插入扣款");
        ASSERT_TRUE(form_->control("分组框17").visible) << charge;
        type("编辑框12", charge);
        click("按钮15");
        EXPECT_EQ(take_messages().size(), 1u) << charge;
        EXPECT_EQ(form_->text(kReplyBox), "x[$rmb=1]") << charge;
        EXPECT_TRUE(form_->control("分组框17").visible) << charge;
        click("按钮14");  // the panel's close button
    }
    click("超级按钮_命令_插入扣款");
    // One cent is the smallest accepted amount and replaces the existing tag's value.
    type("编辑框12", "0.01");
    click("按钮15");
    EXPECT_EQ(form_->text(kReplyBox), "x[$rmb=0.01]");
}

// A charge tag typed into the reply by hand takes money as the charge tool's does: every such
// tag (any letter case) holds a typed amount above zero, or nothing is saved or made fuzzy and
// the editor keeps the text.
TEST_F(CommandPageTest, HandTypedChargeTagsHoldATypedAmountAboveZero) {
    // Every charge tag typed into the reply is checked as typed money when saving and when
    // switching to fuzzy; the first bad tag is named with the refusal text money_input gives.
    const std::string lexicon_before = bytes_of(engine::lexicon_ini());
    const std::string fuzzy_before = bytes_of(engine::fuzzy_ini());
    const std::string not_money =
        money_input::refusal_text(money_input::TypedMoneyError::not_money);
    const struct {
        const char* reply;
        std::string message;
    } refused[] = {
        {"码[$rmb=abc]", "扣款标签[$rmb=abc]的金额有误：" + not_money},
        {"码[$rmb=-5]", "扣款标签[$rmb=-5]的金额有误：" + not_money},
        {"码[$rmb=]", "扣款标签[$rmb=]的金额有误：" + not_money},
        {"码[$rmb=5.555]", "扣款标签[$rmb=5.555]的金额有误：" + not_money},
        {"码[$RMB=1e3]", "扣款标签[$RMB=1e3]的金额有误：" + not_money},
        {"[$rmb=3]码[$rmb=x]", "扣款标签[$rmb=x]的金额有误：" + not_money},
        {"码[$rmb=0]", "扣款标签[$rmb=0]的金额有误：" +
                           money_input::refusal_text(money_input::TypedMoneyError::zero)},
    };
    // The keyword is typed and left first so the save gets past the keyword checks to the reply
    // check.
    click(kNewButton);
    type(kKeywordBox, "特价");
    ASSERT_EQ(form_->user_leave(kKeywordBox), ui::InputResult::Done);
    // Both the save and the fuzzy switch refuse with the same single message, and neither file
    // changes.
    for (const auto& c : refused) {
        SCOPED_TRACE(c.reply);
        type(kReplyBox, c.reply);
        click(kSaveButton);
        EXPECT_EQ(take_messages(), std::vector<std::string>{c.message});
        click(kFuzzyBox);
        EXPECT_EQ(take_messages(), std::vector<std::string>{c.message});
        EXPECT_FALSE(form_->checked(kFuzzyBox));
        EXPECT_EQ(form_->text(kReplyBox), c.reply);
        EXPECT_EQ(bytes_of(engine::lexicon_ini()), lexicon_before);
        EXPECT_EQ(bytes_of(engine::fuzzy_ini()), fuzzy_before);
    }
    // An upper-case tag and one decimal are accepted; the reply is stored and read back by the
    // engine unchanged.
    type(kReplyBox, "码[$key=1][$RMB=9.9]");
    click(kSaveButton);
    EXPECT_TRUE(take_messages().empty());
    std::string key = "特价";
    EXPECT_EQ(engine::lookup_lexicon(key), "码[$key=1][$RMB=9.9]");
}

// Each picked file replaces the whole reply with an image tag followed by the warning; an empty
// pick, as a cancelled dialog gives, leaves the reply as it is.
TEST_F(CommandPageTest, PictureIsAppendedWithTheWarningThenReplaced) {
    click(kNewButton);
    form_->set_text(kReplyBox, "");
    // Queued paths for the three file dialogs, handed out in order; the empty one stands for the
    // cancel.
    services_.files = {"C:\\a.jpg", "C:\\b.png", ""};
    click("超级按钮_命令_插入图片");
    EXPECT_EQ(form_->text(kReplyBox), std::string("[$img=C:\\a.jpg]") + kPictureWarning);
    click("超级按钮_命令_插入图片");
    EXPECT_EQ(form_->text(kReplyBox), std::string("[$img=C:\\b.png]") + kPictureWarning);
    click("超级按钮_命令_插入图片");  // cancelled
    EXPECT_EQ(form_->text(kReplyBox), std::string("[$img=C:\\b.png]") + kPictureWarning);
    EXPECT_EQ(services_.file_dialogs.size(), 3u);
    // Every click opens the dialog, the cancelled one included, with the same title.
    EXPECT_EQ(services_.file_dialogs[0], "选择需要添加的照片");
}

// Stocks are numbered by their position in the key list, counting from 1, so "bad" takes number 1
// even though it has no name and is not offered: 甲卡 is 2, 乙卡 is 3.
TEST_F(CommandPageTest, CardTagNumbersStocksAsTheEngineDoesAndKeepsIncompleteOnes) {
    put_product({.file = "bad", .name = "", .codes = {"x1"}});  // no 名称: not offered
    put_product({.file = "a", .name = "甲卡", .codes = {"a1"}, .head = "头注", .tail = "尾注"});
    put_product({.file = "b", .name = "乙卡", .codes = {"b1"}, .head = "", .tail = ""});
    put_key_list({"bad", "a", "b"});
    click(kNewButton);
    click("超级按钮_命令_插入卡密");
    EXPECT_TRUE(form_->control("分组框14").visible);
    const std::vector<ui::Item> items = form_->control("组合框2").items;
    ASSERT_EQ(items, (std::vector<ui::Item>{{"甲卡", 2}, {"乙卡", 3}}));
    // A stock left out for having no name keeps its file.
    EXPECT_TRUE(platform::path_exists(engine::card_folder() + "bad.ini"));

    // No stock chosen: nothing inserted.
    form_->set_text(kReplyBox, "");
    click("按钮6");
    EXPECT_EQ(take_messages().size(), 1u);
    EXPECT_EQ(form_->text(kReplyBox), "");

    struct Case {
        int item;
        const char* count;
        ui::MessageAnswer notes;
        const char* expected;
    };
    // An empty count or 1 gives [$key=n]; a larger count is appended as "=count"; Yes to the notes
    // question wraps the tag in the stock's head and tail notes on lines of their own, even when
    // they are empty.
    const Case cases[] = {
        {0, "", ui::MessageAnswer::No, "[$key=2]"},
        {0, "1", ui::MessageAnswer::No, "[$key=2]"},
        {1, "2", ui::MessageAnswer::No, "[$key=3=2]"},
        {0, "3", ui::MessageAnswer::Yes, "头注\r\n[$key=2=3]\r\n尾注"},
        {1, "1", ui::MessageAnswer::Yes, "\r\n[$key=3]\r\n"},
    };
    for (const Case& c : cases) {
        form_->set_text(kReplyBox, "");
        // The confirm hides the panel, so it is opened again for every case after the first.
        if (!form_->control("分组框14").visible) {
            click("超级按钮_命令_插入卡密");
        }
        ASSERT_EQ(form_->user_choose_item("组合框2", c.item), ui::InputResult::Done);
        type("编辑框6", c.count);
        services_.answers.push_back(c.notes);
        click("按钮6");
        EXPECT_EQ(take_messages(), std::vector<std::string>{"是否同时导入卡密说明？"});
        EXPECT_EQ(form_->text(kReplyBox), c.expected) << c.count;
        EXPECT_FALSE(form_->control("分组框14").visible);
    }
}

// Double-clicking a variable inserts it, shows its tip and keeps the list open; right-clicking
// inserts and closes it; selecting row 0 inserts nothing, shows the cancel tip and closes the
// list.
TEST_F(CommandPageTest, VariableListTipsInsertsAndCancels) {
    ASSERT_EQ(form_->row_count(kVariableList), 8);
    EXPECT_EQ(form_->cell(kVariableList, 7, 1), "当前代理列表，包含 名称 折扣 需充值达到钱数");
    click(kNewButton);
    form_->set_text(kReplyBox, "");
    click("超级按钮_命令_插入图片1");
    ASSERT_TRUE(form_->control(kVariableList).visible);
    services_.tips.clear();
    ASSERT_EQ(form_->user_double_click(kVariableList, 2), ui::InputResult::Done);
    EXPECT_EQ(form_->text(kReplyBox), "[$消费]");
    EXPECT_EQ(services_.tips, std::vector<std::string>{"当前用户已消费数量"});
    EXPECT_TRUE(form_->control(kVariableList).visible);
    ASSERT_EQ(form_->user_right_click(kVariableList, 1), ui::InputResult::Done);
    EXPECT_EQ(form_->text(kReplyBox), "[$消费][$余额]");
    EXPECT_FALSE(form_->control(kVariableList).visible);
    click("超级按钮_命令_插入图片1");
    services_.tips.clear();
    ASSERT_EQ(form_->user_select_rows(kVariableList, {0}), ui::InputResult::Done);
    EXPECT_EQ(services_.tips, std::vector<std::string>{"取消插入"});
    EXPECT_FALSE(form_->control(kVariableList).visible);
    EXPECT_EQ(form_->text(kReplyBox), "[$消费][$余额]");
}

// Focusing the charge tool shows a tip naming the current reply text; the emoji button opens one
// link through the services.
TEST_F(CommandPageTest, ToolTipsAndTheEmojiPage) {
    click(kNewButton);
    form_->set_text(kReplyBox, "你好");
    services_.tips.clear();
    ASSERT_EQ(form_->user_focus("超级按钮_命令_插入扣款"), ui::InputResult::Done);
    ASSERT_EQ(form_->user_focus("超级按钮_命令_插入卡密"), ui::InputResult::Done);
    EXPECT_EQ(services_.tips,
              (std::vector<std::string>{"用户每次回复：你好  将扣除一部分余额",
                                        "插入一个卡密，可配合/转账=？ 命令实现自动发卡。"}));
    click("超级按钮_命令_插入表情");
    EXPECT_EQ(services_.urls.size(), 1u);
}

}  // namespace
