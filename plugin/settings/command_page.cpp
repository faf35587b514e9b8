/*
 * Builds the settings window's command page: a list of keyword/reply commands read from the
 * lexicon store, a sliding editor panel with keyword and reply boxes and a fuzzy checkbox, and two
 * buttons in the guide group that clear or restore the whole lexicon. Data flows from
 * engine::list_commands into the list (sorted by keyword), from the selected row into the editor
 * through show_command, and back through save_command's checks to engine::set_command. After a
 * save the list is reloaded and the saved row is selected again. The shared editing_keyword
 * records which command the editor holds, so save_command can tell an edit from a rename.
 */
#include "plugin/settings/command_page.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/gbk_text.h"
#include "common/money_input.h"
#include "plugin/engine/core/money.h"
#include "plugin/engine/core/reply_tags.h"
#include "plugin/engine/stores/lexicons.h"
#include "plugin/settings/page_routines.h"
#include "plugin/settings/settings_frame.h"
#include "plugin/settings/settings_window.h"
#include "plugin/settings/shared_controls.h"
#include "plugin/settings/window_state.h"

namespace settings {
namespace {

// Controls.
constexpr std::string_view kMainTab = control::kMainTabs;
// The sliding editor panel; the keyword box, reply box, fuzzy box and save and back buttons are
// placed inside it rather than on the main tab.
constexpr std::string_view kPanel = control::kCommandPanel;
constexpr std::string_view kList = control::kCommandList;
constexpr std::string_view kNewButton = "按钮_命令_新建";
constexpr std::string_view kDeleteButton = "按钮_命令_删除";
constexpr std::string_view kEditButton = "按钮_命令_修改";
constexpr std::string_view kBackButton = "按钮_命令_保存1";
constexpr std::string_view kKeywordBox = control::kKeywordBox;
constexpr std::string_view kReplyBox = control::kReplyBox;
constexpr std::string_view kFuzzyBox = "选择框1";
constexpr std::string_view kSaveButton = "按钮_命令_保存";
constexpr std::string_view kSettingsGroup = control::kGuideGroup;
// Both guide buttons are children of kSettingsGroup, which add_command_page creates only when the
// settings page has not already made it.
constexpr std::string_view kClearButton = "超级按钮_命令_还原1";
constexpr std::string_view kRestoreButton = "超级按钮_命令_还原";

// Texts.
constexpr const char* kNewKeyword = "新建关键词";
constexpr const char* kNewRowReply = "新建内容";
constexpr const char* kNewReply = "新建回复内容";
// When the answer is no, save_command replaces the loaded command. When it is yes, replaced_key is
// kept as passed, so a new command is written beside the old one.
constexpr const char* kRenameQuestion =
    "关键词被改变，是否新建命令？\r\n\r\n【是】新建命令\r\n【否】更改当前命令";
constexpr const char* kSystemNotDeletable = "系统定义命令无法删除，详情请看 特殊命令说明";
constexpr const char* kClearQuestion = "您要清空的命令吗？\r\n[仅保留系统命令]";
constexpr const char* kRestoreQuestion =
    "您要恢复默认的命令吗？\r\n[此操作将清除您之前设置的所有命令]";
constexpr const char* kKeywordEmpty = "关键词不能为空。";
constexpr const char* kKeywordHasEquals = "关键词不能包含“=”。";
constexpr const char* kKeywordHasLineBreak = "关键词不能包含换行。";
constexpr const char* kKeywordBadStart = "关键词不能以“[”或“;”开头。";
constexpr const char* kSaveFailed = "保存失败：词库文件无法写入。";
constexpr const char* kChargeTagPrefix = "扣款标签";
constexpr const char* kChargeTagMiddle = "的金额有误：";

// Matched exactly by is_user_command: these keywords cannot be deleted, and their keyword box is
// disabled and coloured kSystemBack.
constexpr const char* kSystemCommands[] = {"/红包", "/好友", "/失败", "/无卡",
                                           "/无效", "/首次", "商品",  "菜单"};

constexpr ui::Color kWhite = ui::rgb(255, 255, 255);
constexpr ui::Color kSystemBack = ui::rgb(255, 168, 255);

// Keyword tips, tested in this order; each that holds replaces the one before.
enum class TipTest { contains, equals };
// One tooltip rule: `test` picks either a substring match or an exact match of `keyword` against
// the keyword box.
struct KeywordTip {
    TipTest test;
    const char* keyword;
    const char* tip;
};
// Because each matching tip is shown after the one before, "/转账=n" matches the first (contains)
// rule and then its own equals rule, and the last one shown wins.
constexpr KeywordTip kKeywordTips[] = {
    {TipTest::contains, "/转账",
     "用户转账后自动回复的内容，您可以搭配 [卡密] [限制] [扣款] "
     "等变量实现自动发卡\r\n若您输入 /转账=?  请输入小数点后两位\r\n如：/转账=1.00"},
    {TipTest::equals, "/无效",
     "机器人收到无法识别的命令时机器人回复该内容\r\n空留则代表什么也不回复"},
    {TipTest::equals, "/红包", "机器人收到红包后回复的内容"},
    {TipTest::equals, "/好友", "机器人同意新好友后自动回复的内容"},
    {TipTest::equals, "/无号",
     "无法识别用户微信号回复的内容\r\n2.4版本后自动绑定微信号，基本不存在这个问题"},
    {TipTest::equals, "/无卡",
     "卡密剩余数量不足时回复给用户的内容\r\n您也可以在【设置】面板 设置卡密不足时给管理员提示"},
    {TipTest::equals, "/转账=n", "把n更改为一个数，代表收到多少转账"},
    {TipTest::equals, "/首次", "收到某人发来的第一次消息时回复"},
};

// The keyword loaded into the editor ("新建关键词" while a new command has none yet)
// (window_state.h).
std::string& editing_keyword() {
    // Returns a reference into the shared window state, so every routine of the page reads and
    // writes the same keyword.
    return window_state().editing_keyword;
}

// The reply box as a reply is stored (before the codec): CRLF line breaks.
std::string typed_reply(const ui::Form& window) {
    return crlf_line_breaks(window.text(kReplyBox));
}

// A charge tag typed into a reply takes its amount from the customer's balance at each reply: the
// amount is typed money above zero, as the charge tool inserts it. The refusal naming the first
// tag (any letter case, as the chat finds it) whose amount is not; "" when every one is.
std::string charge_tag_refusal(std::string_view reply) {
    // Returns at the first charge tag whose amount fails, so only one refusal is shown even when
    // several tags are wrong.
    for (const engine::ReplyTag& tag : engine::tags_of_kind(reply, engine::TagKind::charge)) {
        // Zero::refused makes an amount of zero fail just like text that is not money.
        const auto amount = money_input::parse_typed_money(tag.value, money_input::Zero::refused);
        if (!amount.ok()) {
            return kChargeTagPrefix + tag.whole + kChargeTagMiddle +
                   money_input::refusal_text(amount.error());
        }
    }
    return {};
}

// Tells the operator why the lexicon store refused a write.
void show_write_refusal(ui::Form& window, const engine::LexiconWriteError& error) {
    // A too_long refusal reports the encoded size; every other error code falls back to the
    // generic write-failure text.
    if (error.code == engine::LexiconWriteError::Code::too_long) {
        show_message(window, engine::lexicon_too_long_text(error.encoded_bytes));
    } else {
        show_message(window, kSaveFailed);
    }
}

// "/转账=" amounts with two decimals, as save_command stores them.
std::string normalised_keyword(std::string_view keyword) {
    // For example, "/转账=5" becomes the two-decimal form, so "/转账=5" and "/转账=5.00" compare equal
    // as keys.
    if (gbk::contains(keyword, engine::kTransferTypedPrefix)) {
        return engine::normalise_amount(keyword);
    }
    return std::string(keyword);
}

// A transfer command answers a transfer of its amount: the text after "/转账=" must be typed
// money above zero, as typed (before the normalisation to two decimals). The refusal's text; ""
// for such an amount and for a keyword that is no transfer command.
std::string transfer_amount_refusal(std::string_view keyword) {
    // The prefix can occur after other text; the amount checked is everything after its first
    // occurrence.
    const std::size_t at = gbk::find(keyword, engine::kTransferTypedPrefix);
    if (at == gbk::npos) {
        return {};
    }
    const auto amount = money_input::parse_typed_money(
        keyword.substr(at + engine::kTransferTypedPrefix.size()), money_input::Zero::refused);
    return amount.ok() ? std::string() : money_input::refusal_text(amount.error());
}

void show_command(ui::Form& window) {
    const int row = window.current_row(kList);
    if (row < 0) {
        return;
    }
    // Re-enabled first because a transfer row shown before may have disabled the box.
    window.set_enabled(kFuzzyBox, true);
    window.set_text(kKeywordBox, window.cell(kList, row, 0));
    const std::string keyword = window.text(kKeywordBox);
    // System commands are shown read-only: the keyword box is disabled and given the pink
    // background.
    const bool user = is_user_command(keyword);
    window.set_enabled(kKeywordBox, user);
    window.set_back_color(kKeywordBox, user ? kWhite : kSystemBack);
    // The keyword is recorded before the reply and fuzzy state are filled, so save_command can
    // compare the edited box against it.
    editing_keyword() = keyword;
    window.set_text(kReplyBox, window.cell(kList, row, 1));
    window.set_checked(kFuzzyBox, engine::has_fuzzy_entry(keyword));
    if (gbk::contains(editing_keyword(), engine::kTransferTypedPrefix)) {
        // Transfer rules are never fuzzy.
        window.set_enabled(kFuzzyBox, false);
        window.set_checked(kFuzzyBox, false);
    }
}

void new_command(ui::Form& window) {
    // While slide_opening() reports true, a click slides the panel closed and adds no row.
    if (slide_opening()) {
        slide_panel(window, kPanel, false);
        return;
    }
    slide_panel(window, kPanel, true);
    window.set_enabled(kKeywordBox, true);
    window.set_back_color(kKeywordBox, kWhite);
    // The placeholder row exists only in the list until save_command writes it; the list reload
    // after a save shows the file again.
    window.add_row(kList, ui::ListRow(std::vector<std::string>{kNewKeyword, kNewRowReply}));
    window.set_text(kKeywordBox, kNewKeyword);
    window.set_text(kReplyBox, kNewReply);
    editing_keyword() = kNewKeyword;
}

void adopt_new_keyword(ui::Form& window) {
    // Only the placeholder is replaced. A loaded command keeps its original keyword while the box
    // is edited, which is how save_command detects a rename.
    if (editing_keyword() == kNewKeyword) {
        editing_keyword() = window.text(kKeywordBox);
    }
}

void toggle_fuzzy_command(ui::Form& window) {
    const bool on = window.checked(kFuzzyBox);
    const std::string keyword = engine::lexicon_keyword(window.text(kKeywordBox));
    if (on) {
        // Any refusal unchecks the box again, so the checkmark matches what the store holds.
        if (!check_keyword(window, keyword)) {
            window.set_checked(kFuzzyBox, false);
            return;
        }
        if (const std::string refused = charge_tag_refusal(typed_reply(window)); !refused.empty()) {
            show_message(window, refused);
            window.set_checked(kFuzzyBox, false);
            return;
        }
        const engine::LexiconWriteResult written =
            engine::set_fuzzy_entry(keyword, typed_reply(window));
        if (!written) {
            show_write_refusal(window, written.error());
            window.set_checked(kFuzzyBox, false);
        }
    } else {
        // Unchecking removes the fuzzy entry without running the keyword or reply checks.
        engine::remove_fuzzy_entry(keyword);
    }
}

void show_command_tip(ui::Form& window) {
    const std::string& keyword = window.text(kKeywordBox);
    for (const KeywordTip& tip : kKeywordTips) {
        const bool holds = tip.test == TipTest::contains ? gbk::contains(keyword, tip.keyword)
                                                         : keyword == tip.keyword;
        if (holds) {
            show_tip_at_mouse(window, tip.tip);
        }
    }
}

// Replaces the whole lexicon after the question; the list then shows the file.
void replace_lexicon(ui::Form& window, const char* question,
                     engine::LexiconWriteResult (*replace)()) {
    // Declining the question leaves both the lexicon and the list untouched.
    if (!ask(window, question)) {
        return;
    }
    // A failed replace still reloads the list, so it shows whatever the file now holds.
    if (!replace()) {
        show_message(window, kSaveFailed);
    }
    reload_command_list(window);
}

void clear_commands(ui::Form& window) {
    replace_lexicon(window, kClearQuestion, &engine::clear_commands);
}

void restore_default_commands(ui::Form& window) {
    replace_lexicon(window, kRestoreQuestion, &engine::restore_default_commands);
}

void open_command_panel(ui::Form& window) {
    // The edit button and a double click open the panel only when a row is selected.
    if (window.current_row(kList) >= 0) {
        slide_panel(window, kPanel, true);
    }
}

void close_command_panel(ui::Form& window) {
    slide_panel(window, kPanel, false);
}

}  // namespace

// The match is exact, so "/转账=1.00" or any keyword not in kSystemCommands counts as a user
// command.
bool is_user_command(std::string_view keyword) {
    for (const char* command : kSystemCommands) {
        if (keyword == command) {
            return false;
        }
    }
    return true;
}

// Checks run in a fixed order, and only the first failure is shown. The '=' test runs on the
// stored key form and the empty and leading-character tests on the bare keyword, so blanks around
// a keyword neither hide nor cause a refusal.
bool check_keyword(ui::Form& window, std::string_view keyword) {
    const char* refusal = nullptr;
    const std::string_view trimmed = engine::bare_keyword(keyword);
    if (gbk::contains(keyword, "\r") || gbk::contains(keyword, "\n")) {
        refusal = kKeywordHasLineBreak;
    } else if (trimmed.empty()) {
        refusal = kKeywordEmpty;
    } else if (gbk::contains(engine::stored_command_key(keyword), "=")) {
        refusal = kKeywordHasEquals;
    } else if (trimmed.front() == '[' || trimmed.front() == ';') {
        refusal = kKeywordBadStart;
    }
    if (refusal != nullptr) {
        show_message(window, refusal);
        return false;
    }
    return true;
}

// Normalised the same way save_command normalises, so a typed "/转账=5" is looked up in its
// two-decimal form.
bool keyword_is_free(std::string_view keyword) {
    return !engine::command_key_taken(normalised_keyword(engine::lexicon_keyword(keyword)));
}

// True when any window whose title is in kEditorWindows is open in the form's registry;
// save_command then skips its rename question.
bool editor_window_open(const ui::Form& window) {
    for (const char* title : kEditorWindows) {
        if (window.registry().is_open(title)) {
            return true;
        }
    }
    return false;
}

// Selects the first row whose keyword cell equals the given text; when there is none it returns
// false and leaves the selection unchanged.
bool select_command(ui::Form& window, std::string_view keyword) {
    const int rows = window.row_count(kList);
    for (int row = 0; row < rows; ++row) {
        if (window.cell(kList, row, 0) == keyword) {
            window.set_current_row(kList, row);
            return true;
        }
    }
    return false;
}

// Rebuilds every row from the store, so any unsaved placeholder row is dropped.
void reload_command_list(ui::Form& window) {
    trace_page_routine("reload_command_list");
    std::vector<engine::LexiconCommand> commands = engine::list_commands();
    std::vector<ui::ListRow> rows;
    rows.reserve(commands.size());
    for (engine::LexiconCommand& command : commands) {
        std::vector<std::string> cells;
        cells.reserve(2);
        // Keys holding the transfer-rule prefix are shown in their listed form rather than as
        // stored; all other keys are shown as they are.
        if (gbk::find(command.key, engine::kTransferRulePrefix) != gbk::npos) {
            cells.push_back(engine::listed_command(command.key));
        } else {
            cells.push_back(std::move(command.key));
        }
        cells.push_back(std::move(command.reply));
        rows.emplace_back(std::move(cells));
    }
    window.set_rows(kList, std::move(rows));
    // The rows are sorted by keyword after they are set, so a row's index is only known after the
    // sort; select_command finds rows by text for that reason.
    window.sort_rows(kList, ui::sort_key(0, true));
}

bool save_command(ui::Form& window, std::string_view replaced_key) {
    const int row = window.current_row(kList);
    // Refuses silently when a system command is selected and its keyword box is empty.
    if (row >= 0 && !is_user_command(window.cell(kList, row, 0)) &&
        window.text(kKeywordBox).empty()) {
        return false;
    }
    // The keyword is stored as it is listed: without the blanks typed around it.
    const std::string typed = engine::lexicon_keyword(window.text(kKeywordBox));
    if (const std::string refused = transfer_amount_refusal(typed); !refused.empty()) {
        show_message(window, refused);
        return false;
    }
    // The box is rewritten with the trimmed, normalised keyword, so the operator sees what will be
    // stored, and the later checks run on the box's text.
    const std::string normalised = normalised_keyword(typed);
    if (normalised != window.text(kKeywordBox)) {
        window.set_text(kKeywordBox, normalised);
    }
    const std::string keyword = window.text(kKeywordBox);
    if (!check_keyword(window, keyword)) {
        return false;
    }
    const std::string reply = typed_reply(window);
    if (const auto refused = engine::check_lexicon_reply(reply)) {
        show_write_refusal(window, *refused);  // the editor stays open with the text
        return false;
    }
    if (const std::string refused = charge_tag_refusal(reply); !refused.empty()) {
        show_message(window, refused);  // the editor stays open with the text
        return false;
    }
    std::string replaced(replaced_key);
    // A keyword that differs from the loaded one only by the amount's normalisation or by the
    // blanks around it is the same command (a new "/转账=5" is not a rename of itself).
    const std::string& loaded = editing_keyword();
    if (keyword != normalised_keyword(engine::lexicon_keyword(loaded))) {
        // With an editor window open the question is skipped and replaced keeps the value passed
        // in. Answering no replaces the loaded command, with every '=' in its keyword written as
        // '-'.
        if (!editor_window_open(window) && !ask(window, kRenameQuestion)) {
            replaced = gbk::replace_all(loaded, "=", "-");
        }
    } else if (replaced.empty() && engine::lexicon_keyword(loaded) != loaded) {
        // The command loaded was stored with blanks around its keyword: it is saved trimmed in
        // its place.
        replaced = engine::stored_command_key(loaded);
    }
    // The move to a new keyword is one step for every reader of the lexicon.
    const engine::LexiconWriteResult written =
        engine::set_command(engine::stored_command_key(keyword), reply, replaced);
    if (!written) {
        show_write_refusal(window, written.error());
    }
    // Runs even when the write failed: the list shows the file, the typed keyword is looked up
    // again and the panel closes. Only the return value reports the failure.
    reload_command_list(window);
    select_command(window, window.text(kKeywordBox));
    slide_panel(window, kPanel, false);
    return written.ok();
}

bool delete_command(ui::Form& window) {
    const int row = window.current_row(kList);
    if (row < 0) {
        return false;
    }
    const std::string keyword = window.cell(kList, row, 0);
    if (!is_user_command(keyword)) {
        show_message(window, kSystemNotDeletable);
        return false;
    }
    // The entry and its use counts.
    const bool deleted = engine::delete_command(engine::stored_command_key(keyword)).ok();
    // The row is removed whether or not the store deletion succeeded; the reload that follows
    // shows the file's real content.
    window.delete_row(kList, row);
    reload_command_list(window);
    return deleted;
}

void add_command_page(ui::WindowDefinition& window) {
    using C = ui::ControlDefinition;
    using K = ui::ControlKind;
    const std::string tab(kMainTab);
    const std::string panel(kPanel);
    std::vector<C> controls = {
        C(std::string(kList), K::ListView, "", {3, 42, 717, 340}, tab, kCommandPage)
            .with_columns({{"关键词", 200}, {"回复", 500}}),
        C(std::string(kNewButton), K::PictureButton, "添加", {61, 390, 176, 84}, tab, kCommandPage),
        C(std::string(kDeleteButton), K::PictureButton, "删除", {276, 390, 176, 84}, tab,
          kCommandPage),
        C(std::string(kEditButton), K::PictureButton, "修改", {486, 390, 176, 84}, tab,
          kCommandPage),
        C(std::string(kBackButton), K::PictureButton, "返回", {3, 3, 74, 102}, panel),
        C(std::string(kKeywordBox), K::Edit, "收到内容", {88, 28, 368, 40}, panel),
        C(std::string(kReplyBox), K::Edit, "回复内容", {88, 172, 368, 208}, panel)
            .with_style(ui::kMultiLine),
        C(std::string(kFuzzyBox), K::CheckBox, "模糊回复", {344, 352, 88, 24}, panel),
        C(std::string(kSaveButton), K::PictureButton, "保存", {170, 392, 192, 52}, panel),
    };
    // The guide group is looked up by name among the controls already defined.
    bool has_group = false;
    for (const C& control : window.controls) {
        has_group = has_group || control.name == kSettingsGroup;
    }
    if (!has_group) {
        // The settings page's "导购设置" group, when the settings page has not made it.
        controls.push_back(C(std::string(kSettingsGroup), K::GroupBox, "导购设置",
                             {24, 255, 557, 88}, control::kSettingsContent));
    }
    controls.push_back(C(std::string(kClearButton), K::Button, "清空导购", {376, 18, 134, 29},
                         std::string(kSettingsGroup)));
    controls.push_back(C(std::string(kRestoreButton), K::Button, "还原默认导购", {376, 52, 134, 29},
                         std::string(kSettingsGroup)));
    // The controls are appended after those already in the definition, and the group, when this
    // page adds it, comes before the two buttons that name it as their parent.
    for (C& control : controls) {
        window.controls.push_back(std::move(control));
    }
    using E = ui::EventKind;
    const std::vector<ui::Binding> bindings = {
        {std::string(kList), E::CurrentRowChanged, "show_command"},
        {std::string(kList), E::DoubleClicked, "edit_command_on_double_click"},
        {std::string(kNewButton), E::Clicked, "new_command"},
        {std::string(kDeleteButton), E::Clicked, "delete_command"},
        {std::string(kEditButton), E::Clicked, "open_command_panel"},
        {std::string(kBackButton), E::Clicked, "close_command_panel"},
        {std::string(kKeywordBox), E::ContentChanged, "show_command_tip"},
        {std::string(kKeywordBox), E::FocusLeft, "adopt_new_keyword"},
        {std::string(kFuzzyBox), E::Clicked, "toggle_fuzzy_command"},
        {std::string(kSaveButton), E::Clicked, "save_command"},
        {std::string(kClearButton), E::Clicked, "clear_commands"},
        {std::string(kRestoreButton), E::Clicked, "restore_default_commands"},
    };
    // The bindings name the routines that add_command_handlers registers, so the two name lists
    // must match.
    window.bindings.insert(window.bindings.end(), bindings.begin(), bindings.end());
}

void add_command_handlers(ui::Handlers& handlers) {
    auto routine = routine_adder(handlers);
    routine("show_command", show_command);
    routine("new_command", new_command);
    routine("adopt_new_keyword", adopt_new_keyword);
    // The lambdas drop the bool result; save_command runs with its default replaced key.
    routine("save_command", [](ui::Form& window) { save_command(window); });
    routine("delete_command", [](ui::Form& window) { delete_command(window); });
    routine("toggle_fuzzy_command", toggle_fuzzy_command);
    routine("show_command_tip", show_command_tip);
    routine("open_command_panel", open_command_panel);
    // A double click on the list runs the same routine as the edit button.
    routine("edit_command_on_double_click", open_command_panel);
    routine("close_command_panel", close_command_panel);
    routine("clear_commands", clear_commands);
    routine("restore_default_commands", restore_default_commands);
}

}  // namespace settings
