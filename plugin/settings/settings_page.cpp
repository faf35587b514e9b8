/*
 * Builds the settings page and runs its routines on the window thread. add_settings_page appends
 * control definitions plus bindings that name routines by string, and add_settings_page_handlers
 * registers functions under those same strings, so a binding's routine name and a handler key must
 * match exactly. The kSwitches table feeds the check-box bindings, their handlers and
 * fill_settings_page alike, so a new plain switch needs only one row there. Each saving routine
 * reads its control, calls an engine store setter and, when the write fails, restores the control
 * and shows an OK box. The sensitive-word editor keeps its new-or-change mode in window_state: the
 * panel buttons set it and saving reads it.
 */
#include "plugin/settings/settings_page.h"

#include <string>
#include <string_view>
#include <vector>

#include "common/gbk_text.h"
#include "common/money_input.h"
#include "plugin/engine/stores/sensitive_words.h"
#include "plugin/engine/stores/settings_store.h"
#include "plugin/settings/plugin_windows.h"
#include "plugin/settings/settings_frame.h"
#include "plugin/settings/settings_window.h"
#include "plugin/settings/shared_controls.h"
#include "plugin/settings/window_state.h"

namespace settings {
namespace {

// Groups inside 菜单_内容.
constexpr std::string_view kContent = control::kSettingsContent;
// Controls are placed in a group by passing the group's name as the last argument of their
// definition, so each name here must stay identical to the one used in the add_* functions below.
constexpr std::string_view kCardGroup = "分组框_设置_基础";
constexpr std::string_view kLevelGroup = control::kLevelGroup;
constexpr std::string_view kGuideGroup = control::kGuideGroup;
constexpr std::string_view kWordGroup = "分组框_设置_敏感词";
constexpr std::string_view kUserGroup = "分组框_设置_用户";
constexpr std::string_view kAdminGroup = "分组框_设置_管理";
constexpr std::string_view kAdGroup = "分组框_设置_广告";

// Check boxes.
constexpr std::string_view kSplitBox = "选择框_设置_分条发卡";
constexpr std::string_view kStockBox = "选择框_设置_显示库存";
constexpr std::string_view kLevelPricesBox = "选择框_设置_商品显示代理";
constexpr std::string_view kHintBox = "选择框_设置_提示无法购买";
constexpr std::string_view kFriendsBox = "选择框_设置_同意好友";
constexpr std::string_view kGreetingBox = "选择框_设置_自动回复";
constexpr std::string_view kWordsBox = "选择框_设置_启用敏感词";
constexpr std::string_view kNoticeBox = "选择框_设置_转帐通知";
// This box and the next one show the same setting, auto_upgrade, always with opposite checks;
// their control names differ only by the trailing 1.
constexpr std::string_view kRechargeBox = "选择框_设置_代理自动升级";
constexpr std::string_view kPurchaseBox = "选择框_设置_代理自动升级1";

// Edit boxes.
constexpr std::string_view kPurchaseKeywordBox = "编辑框_设置_购买关键词";
constexpr std::string_view kQuantityKeywordBox = "编辑框_设置_数量关键词";
constexpr std::string_view kBalanceBox = "编辑框_设置_金额";
constexpr std::string_view kPasswordBox = "编辑框_设置_密码";
constexpr std::string_view kLowStockBox = "编辑框_设置_卡密";
constexpr std::string_view kAdBox = control::kAdBox;

// Sensitive words.
constexpr std::string_view kWordList = "超级列表框_设置_敏感词";
// The word list's buttons keep these control names as they stand; bindings reach them only through
// these exact strings.
constexpr std::string_view kDeleteWordButton = "超级按钮_命令_插入卡密5";
constexpr std::string_view kNewWordButton = "超级按钮_命令_插入卡密6";
constexpr std::string_view kChangeWordButton = "超级按钮_命令_插入卡密7";
constexpr std::string_view kWordPanel = "分组框_设置_添加敏感词";
constexpr std::string_view kWordBox = "编辑框_设置_敏感词";
constexpr std::string_view kReplacementBox = "编辑框_设置_替换为";
constexpr std::string_view kSaveWordButton = "按钮_设置_添加敏感词";
constexpr std::string_view kCloseWordButton = "超级按钮_命令_插入卡密4";

// Texts.
constexpr const char* kOnTip = "【开】 ";
constexpr const char* kOffTip = "【关】 ";
constexpr const char* kChangedTip = "设置已改变！";
constexpr const char* kRechargeExplanation = "代理充值达到一定金额自动升级";
constexpr const char* kPurchaseExplanation = "代理需购买才可升级,发送：升级+代理编号";
constexpr const char* kPurchaseKeywordTip = "当用户发送：购买+数量 时的  购买的前缀";
constexpr const char* kQuantityKeywordTip = "当用户发送：购买+数量 时的  数量的前缀";
constexpr const char* kPasswordTip =
    "这里设置管理员密码，用微信号给机器人发送管理员密码就可以 实现发消息 给其他账号 加款/扣款";
constexpr const char* kLowStockTip = "当卡密少于多少时，机器人会自动提示管理员";
constexpr const char* kAdPlaceholder = "可在：设置→自定义广告  中自定义（空留则无广告尾巴）";
constexpr const char* kWordHelp =
    "为避免发送敏感词造成封号，而有意将一些关键词替换为其他字\r\n\r\n（若不想被封号，务必设置！）"
    "\r\n（如：转账 → 转帐）";
constexpr const char* kChooseWordToChange = "请选择要修改的敏感词";
constexpr const char* kChooseWordToDelete = "请选择要删除的敏感词";
constexpr const char* kWordMissing = "请填写敏感词 及 其替换内容";
// Our own texts.
constexpr const char* kWordRefused = "敏感词不能包含“=”“[”“]”或换行，请修改后再保存。";
constexpr const char* kReplacementRefused = "替换内容不能包含“[”“]”或换行，请修改后再保存。";
constexpr const char* kWordsNotWritten = "保存失败：敏感词.ini 无法写入";
constexpr const char* kSettingNotWritten = "设置未保存：Config.ini 无法写入（内容不能换行）";
constexpr const char* kAdNotWritten = "设置未保存：广告.txt 无法写入";
constexpr const char* kPasswordRefused = "管理密码不能为空，原密码未改变。";
constexpr const char* kNotesTitle = "设置说明";
constexpr const char* kNotes =
    "本页的每一项设置在更改后立即保存并生效，无需重启，关闭窗口时不再另外保存。\r\n"
    "勾选框：点击即保存；输入框：离开输入框时保存（购买关键词在输入时即保存）。\r\n"
    "敏感词：发给用户的回复中，敏感词会被替换为设定的内容（需勾选“启用敏感词”）。\r\n"
    "消息尾巴：填写后附加在回复末尾，留空则不附加。";

// 1 after "新建", 2 after "更改" (window_state.h).
int& sensitive_edit_mode = window_state().sensitive_edit_mode;

// A check box of one setting: the setting (which it shows and sets) and the explanation its tip
// gives.
struct Switch {
    // The handler key: add_settings_page binds the box's click to this name and
    // add_settings_page_handlers registers toggle_switch under it.
    const char* routine;
    std::string_view control;
    // Which stored switch the box shows; fill_settings_page reads it through engine::switch_on and
    // toggle_switch writes it through engine::set_switch.
    engine::SettingSwitch setting;
    const char* explanation;
};

// Eight plain switches; the upgrade pair is left out because one setting drives two boxes there
// and needs choose_upgrade instead.
const Switch kSwitches[] = {
    {"toggle_split_cards", kSplitBox, engine::SettingSwitch::split_cards,
     "卡密与说明是否分两条发送（方便复制）"},
    {"toggle_show_stock", kStockBox, engine::SettingSwitch::show_stock, "商品列表中显示库存"},
    {"toggle_level_prices_shown", kLevelPricesBox, engine::SettingSwitch::show_level_prices,
     "回复商品名时，商品的详情中显示所有代理价格"},
    {"toggle_unbound_hint", kHintBox, engine::SettingSwitch::unbound_hint,
     "用户未绑定微信号情况下提示无法购买"},
    {"toggle_auto_accept_friends", kFriendsBox, engine::SettingSwitch::auto_accept_friends,
     "是否自动同意好友添加请求"},
    {"toggle_friend_greeting", kGreetingBox, engine::SettingSwitch::friend_greeting,
     "添加好友后是否自动回复 /好友 命令内容"},
    {"toggle_sensitive_words", kWordsBox, engine::SettingSwitch::sensitive_words,
     "开启时敏感词才有效"},
    {"toggle_transfer_notice", kNoticeBox, engine::SettingSwitch::transfer_notice,
     "机器人收到转账会自动通知管理员。"},
};

// An OK box and false when the edit was not written.
bool saved(ui::Form& window, const engine::SettingResult& result) {
    if (result) {
        return true;
    }
    // Every caller of saved writes a Config.ini setting, so one text covers them all; save_ad_text
    // writes 广告.txt and reports its own failure.
    show_message(window, kSettingNotWritten);
    return false;
}

// ---------------------------------------------------------------------------------------------
// Check boxes

void toggle_switch(ui::Form& window, const Switch& box) {
    // The routine runs after the click has already flipped the box, so its current check is the
    // state being asked for.
    const bool on = window.checked(box.control);
    if (!saved(window, engine::set_switch(box.setting, on))) {
        // On a failed write the box is flipped back, so it keeps showing the value still stored.
        window.set_checked(box.control, !on);
        return;
    }
    // For example, checking the split box shows "【开】 " followed by that row's explanation.
    show_tip_at_mouse(window, std::string(on ? kOnTip : kOffTip) + box.explanation);
}

// The upgrade pair: one setting shown by two boxes that always disagree. `by_recharge` is the
// state the clicked box asks for (checked "充值到升级额度自动升级", or unchecked
// "花费一定金额购买代理").
void choose_upgrade(ui::Form& window, bool by_recharge, std::string_view clicked,
                    const char* explanation) {
    const bool checked = window.checked(clicked);
    // The value written is by_recharge, whichever of the two boxes was clicked.
    if (!saved(window, engine::set_switch(engine::SettingSwitch::auto_upgrade, by_recharge))) {
        window.set_checked(clicked, !checked);
        return;
    }
    // Both boxes are set after the write so they disagree again, even though only one of them was
    // clicked.
    window.set_checked(kRechargeBox, by_recharge);
    window.set_checked(kPurchaseBox, !by_recharge);
    // The mark follows the clicked box's own check, while the stored value follows by_recharge.
    show_tip_at_mouse(window, std::string(checked ? kOnTip : kOffTip) + explanation);
}

void choose_upgrade_by_recharge(ui::Form& window) {
    // For the recharge box its new check is directly the state asked for: checked means upgrade by
    // recharge.
    choose_upgrade(window, window.checked(kRechargeBox), kRechargeBox, kRechargeExplanation);
}

void choose_upgrade_by_purchase(ui::Form& window) {
    // Worked through: checking the purchase box gives by_recharge false, so auto_upgrade is stored
    // false, the recharge box is unchecked and the tip reads 【开】 with the purchase explanation;
    // unchecking it stores true and checks the recharge box instead.
    choose_upgrade(window, !window.checked(kPurchaseBox), kPurchaseBox, kPurchaseExplanation);
}

// ---------------------------------------------------------------------------------------------
// Edit boxes

void save_purchase_keyword(ui::Form& window) {
    // Bound to ContentChanged, so every edit of the text writes Config.ini; no tip is shown here,
    // unlike the savers that run on focus loss.
    saved(window, engine::set_purchase_keyword(window.text(kPurchaseKeywordBox)));
}

void save_quantity_keyword(ui::Form& window) {
    // The keyword is part of the purchase pattern, where "\s" matches any blank.
    const std::string text = gbk::replace_all(window.text(kQuantityKeywordBox), " ", "\\s");
    // Writing the converted text back quietly raises no event, so this routine is not run again by
    // its own change.
    window.set_text_quietly(kQuantityKeywordBox, text);
    saved(window, engine::set_quantity_keyword(text));
}

// The opening balance is money a new customer is given: a typed amount (0 allowed), stored as
// typed. Anything else is refused and the stored value shown again.
void save_opening_balance(ui::Form& window) {
    const std::string text = window.text(kBalanceBox);
    // Zero::accepted lets "0" through; the parsed amount is only checked, and the text as typed is
    // what gets stored.
    if (const auto parsed = money_input::parse_typed_money(text, money_input::Zero::accepted);
        !parsed.ok()) {
        show_message(window, money_input::refusal_text(parsed.error()));
        // The box is reset to the value the engine still holds, so it never shows a refused
        // amount.
        window.set_text_quietly(kBalanceBox, engine::stored_opening_balance());
        return;
    }
    if (saved(window, engine::set_opening_balance(text))) {
        show_tip_at_mouse(window, kChangedTip);
    }
}

void save_admin_password(ui::Form& window) {
    const std::string text = window.text(kPasswordBox);
    // Only an exactly empty text is refused here; any other text goes to the store.
    if (text.empty()) {
        // An empty password would shut the administrator out: the stored one stays.
        show_message(window, kPasswordRefused);
        window.set_text_quietly(kPasswordBox, engine::stored_admin_password());
        return;
    }
    if (saved(window, engine::set_admin_password(text))) {
        show_tip_at_mouse(window, kChangedTip);
    }
}

void save_low_stock_threshold(ui::Form& window) {
    // The typed text goes to the store as it stands; fill_settings_page later shows the loaded
    // number through std::to_string.
    if (saved(window, engine::set_low_stock_threshold(window.text(kLowStockBox)))) {
        show_tip_at_mouse(window, kChangedTip);
    }
}

void save_ad_text(ui::Form& window) {
    // The ad text is not passed through saved, because that box names Config.ini while this write
    // goes to 广告.txt.
    if (!engine::set_ad_text(window.text(kAdBox))) {
        show_message(window, kAdNotWritten);
        return;
    }
    show_tip_at_mouse(window, kChangedTip);
}

// ---------------------------------------------------------------------------------------------
// Sensitive words

void show_sensitive_word(ui::Form& window) {
    // Runs on each change of the selected row, copying both columns into the editor boxes so a
    // panel opened by 更改 starts with the selected entry.
    const int row = window.current_row(kWordList);
    window.set_text(kWordBox, window.cell(kWordList, row, 0));
    window.set_text(kReplacementBox, window.cell(kWordList, row, 1));
}

void open_add_sensitive_panel(ui::Form& window) {
    window.set_visible(kWordPanel, true);
    // Mode 1 makes save_sensitive_word treat the entry as new, so no old key is removed.
    sensitive_edit_mode = 1;
}

void open_modify_sensitive_panel(ui::Form& window) {
    // A current row below zero means nothing is selected, and 更改 needs an entry to move.
    if (window.current_row(kWordList) < 0) {
        show_message(window, kChooseWordToChange);
        return;
    }
    window.set_visible(kWordPanel, true);
    // Mode 2 makes save_sensitive_word pass the selected row's word as the old key.
    sensitive_edit_mode = 2;
}

void close_sensitive_panel(ui::Form& window) {
    // The mode is left as it was; each path that opens the panel sets it again.
    window.set_visible(kWordPanel, false);
}

// The text without the blanks around a key of the file.
std::string_view trimmed(std::string_view text) {
    // The line-feed character is not in this set, so only these characters are stripped from
    // either end.
    constexpr std::string_view kBlanks = " \t\r\v\f";
    const std::size_t first = text.find_first_not_of(kBlanks);
    if (first == std::string_view::npos) {
        return {};
    }
    // For "  ab " first is 2 and the last non-blank is 3, giving length 3-2+1 = 2, so "ab"; a text
    // of only blanks yields an empty view.
    return text.substr(first, text.find_last_not_of(kBlanks) - first + 1);
}

// The row of the word after a reload (the key as the file spells it); -1 when none.
int row_of_word(const ui::Form& window, std::string_view word) {
    // Both sides are trimmed, so a key the file spells with blanks around it still matches the
    // typed word; the first matching row wins.
    const int rows = window.row_count(kWordList);
    for (int row = 0; row < rows; ++row) {
        if (trimmed(window.cell(kWordList, row, 0)) == trimmed(word)) {
            return row;
        }
    }
    return -1;
}

void save_sensitive_word(ui::Form& window) {
    const std::string word = window.text(kWordBox);
    // "更改" moves the entry: the word the row showed goes when it is another word.
    const int row = window.current_row(kWordList);
    // In change mode with a selected row, that row's word goes as old_word: selecting "转账" and
    // typing "转帐" passes old "转账" and new "转帐"; in new mode old_word is empty.
    const std::string old_word =
        sensitive_edit_mode != 1 && row >= 0 ? window.cell(kWordList, row, 0) : std::string();
    const engine::WordResult result =
        engine::save_sensitive_word(old_word, word, window.text(kReplacementBox));
    // Refusals return before the reload, leaving the panel open and the list untouched so the user
    // can correct the entry.
    if (!result) {
        switch (result.error()) {
            case engine::WordError::missing:
                show_message(window, kWordMissing);
                return;
            case engine::WordError::word_refused:
                show_message(window, kWordRefused);
                return;
            case engine::WordError::replacement_refused:
                show_message(window, kReplacementRefused);
                return;
            // A failed write falls through so the list is still read again and shows what the file
            // actually holds.
            case engine::WordError::write_failed:
                break;
        }
    }
    // Reached both on success and on write failure.
    reload_sensitive_list(window);
    if (!result) {
        show_message(window, kWordsNotWritten);
        return;
    }
    // The row is looked up after the reload because the list was rebuilt from the file and old row
    // numbers no longer hold.
    const int saved_row = row_of_word(window, word);
    if (saved_row >= 0) {
        window.set_current_row(kWordList, saved_row);
    }
    // The panel closes only after a successful save.
    window.set_visible(kWordPanel, false);
}

void delete_sensitive_word(ui::Form& window) {
    const int row = window.current_row(kWordList);
    if (row < 0) {
        show_message(window, kChooseWordToDelete);
        return;
    }
    // The key passed is the word exactly as the list cell shows it.
    const bool deleted =
        static_cast<bool>(engine::delete_sensitive_word(window.cell(kWordList, row, 0)));
    // The list is read again whether or not the delete was written, so it matches the file either
    // way.
    reload_sensitive_list(window);
    if (!deleted) {
        show_message(window, kWordsNotWritten);
    }
}

// ---------------------------------------------------------------------------------------------
// Definition

void add_groups(std::vector<ui::ControlDefinition>& c) {
    using C = ui::ControlDefinition;
    using K = ui::ControlKind;
    // The groups are stacked down the scrolling content; each group's second value starts just
    // below the previous one's second plus fourth, for example 29+138 against the next group's
    // 166.
    const std::string content(kContent);
    c.push_back(C(std::string(kCardGroup), K::GroupBox, "发卡设置", {24, 29, 557, 138}, content));
    c.push_back(C(std::string(kLevelGroup), K::GroupBox, "代理设置", {24, 166, 557, 91}, content));
    c.push_back(C(std::string(kGuideGroup), K::GroupBox, "导购设置", {24, 255, 557, 88}, content));
    c.push_back(
        C(std::string(kWordGroup), K::GroupBox, "敏感词替换设置", {24, 343, 557, 240}, content));
    c.push_back(C(std::string(kUserGroup), K::GroupBox, "用户设置", {24, 589, 557, 72}, content));
    c.push_back(
        C(std::string(kAdminGroup), K::GroupBox, "管理功能设置", {24, 669, 557, 120}, content));
    c.push_back(
        C(std::string(kAdGroup), K::GroupBox, "消息尾巴设置", {24, 796, 558, 132}, content));
}

void add_group_controls(std::vector<ui::ControlDefinition>& c) {
    using C = ui::ControlDefinition;
    using K = ui::ControlKind;
    const std::string card(kCardGroup);
    const std::string level(kLevelGroup);
    const std::string guide(kGuideGroup);
    const std::string user(kUserGroup);
    const std::string admin(kAdminGroup);
    // 发卡设置 (the shared-stock button's routine comes with the home page's information windows)
    c.push_back(C("标签_设置_购买关键词", K::Label, "购买关键词：", {6, 32, 72, 20}, card));
    // The quantity box sits to the right of the purchase box in the same card group, and both are
    // filled quietly from the loaded settings.
    c.push_back(C(std::string(kPurchaseKeywordBox), K::Edit, "", {79, 23, 94, 35}, card));
    c.push_back(C("标签_设置_数量关键词", K::Label, "数量关键词：", {190, 32, 72, 20}, card));
    c.push_back(C(std::string(kQuantityKeywordBox), K::Edit, "", {263, 23, 94, 35}, card));
    c.push_back(
        C(control::kSharedStockButton, K::Button, "开启共享卡密", {375, 23, 133, 35}, card));
    c.push_back(C(std::string(kSplitBox), K::CheckBox, "卡密与卡密介绍分两条发送",
                  {76, 70, 262, 26}, card));
    c.push_back(C(std::string(kStockBox), K::CheckBox, "商品显示库存", {375, 69, 155, 26}, card));
    c.push_back(C(std::string(kLevelPricesBox), K::CheckBox, "商品详情中显示各代理价格",
                  {76, 100, 274, 31}, card));
    c.push_back(C(std::string(kHintBox), K::CheckBox, "提示无法购买", {375, 102, 155, 26}, card));
    // 代理设置 (its purchase-help button comes with the agent-level page)
    c.push_back(C(std::string(kRechargeBox), K::CheckBox, "充值到升级额度自动升级",
                  {76, 21, 250, 21}, level));
    c.push_back(C(std::string(kPurchaseBox), K::CheckBox, "花费一定金额购买代理", {77, 57, 250, 21},
                  level));
    // 导购设置 (its two lexicon buttons come with the command page)
    c.push_back(C(std::string(kFriendsBox), K::CheckBox, "自动同意好友", {77, 22, 153, 24}, guide));
    c.push_back(
        C(std::string(kGreetingBox), K::CheckBox, "加好友自动回复", {77, 54, 171, 24}, guide));
    // 用户设置
    c.push_back(C("标签_设置_金额", K::Label, "初始金额：", {4, 34, 60, 20}, user));
    c.push_back(C(std::string(kBalanceBox), K::Edit, "", {65, 25, 111, 35}, user));
    c.push_back(C("标签_设置_初始金额说明", K::Label, "用户添加好友后的初始金额",
                  {200, 41, 180, 20}, user));
    // 管理功能设置 (the button on enabling the administrator menu comes with the home page's
    // information windows)
    c.push_back(C("标签_设置_密码", K::Label, "管理密码：", {4, 41, 60, 20}, admin));
    c.push_back(C(std::string(kPasswordBox), K::Edit, "", {64, 32, 111, 35}, admin));
    c.push_back(C("标签_设置_卡密不足", K::Label, "卡密不足：", {188, 41, 60, 20}, admin));
    c.push_back(C(std::string(kLowStockBox), K::Edit, "", {250, 32, 111, 35}, admin));
    c.push_back(C(control::kAdminHelpButton, K::Button, "如何开启管理", {382, 31, 153, 35}, admin));
    c.push_back(C(std::string(kNoticeBox), K::CheckBox, "机器人收到转账自动通知管理",
                  {63, 76, 321, 24}, admin));
    // 消息尾巴设置
    c.push_back(
        C(std::string(kAdBox), K::Edit, kAdPlaceholder, {5, 28, 545, 94}, std::string(kAdGroup))
            .with_style(ui::kMultiLine));
}

void add_word_controls(std::vector<ui::ControlDefinition>& c) {
    using C = ui::ControlDefinition;
    using K = ui::ControlKind;
    const std::string group(kWordGroup);
    const std::string panel(kWordPanel);
    c.push_back(C(std::string(kWordsBox), K::CheckBox, "启用敏感词", {77, 25, 127, 24}, group));
    // Column 0 holds the word and column 1 its replacement, the same order reload_sensitive_list
    // fills and show_sensitive_word reads.
    c.push_back(C(std::string(kWordList), K::ListView, "", {5, 56, 263, 136}, group)
                    .with_columns({{"敏感词", 120}, {"替换为", 120}}));
    c.push_back(
        C(std::string(kDeleteWordButton), K::PictureButton, "删除", {5, 195, 87, 40}, group));
    c.push_back(C(std::string(kNewWordButton), K::PictureButton, "新建", {93, 195, 87, 40}, group));
    c.push_back(
        C(std::string(kChangeWordButton), K::PictureButton, "更改", {181, 195, 87, 40}, group));
    c.push_back(C("标签_设置_提示4", K::Label, kWordHelp, {284, 73, 263, 118}, group));
    // The editor panel starts hidden; only the 新建 and 更改 routines show it, and saving or the ×
    // button hides it.
    c.push_back(C(panel, K::GroupBox, "添加/修改 敏感词替换", {41, 62, 168, 146}, group).hidden());
    c.push_back(C("标签_设置_敏感词", K::Label, "敏感词：", {4, 34, 50, 20}, panel));
    c.push_back(C(std::string(kWordBox), K::Edit, "", {54, 26, 102, 35}, panel));
    c.push_back(C("标签_设置_替换为", K::Label, "替换为：", {4, 76, 50, 20}, panel));
    c.push_back(C(std::string(kReplacementBox), K::Edit, "", {54, 68, 102, 35}, panel));
    c.push_back(C(std::string(kSaveWordButton), K::Button, "确定", {52, 107, 106, 28}, panel));
    // The panel's own close button; it only hides the panel and leaves the typed text in the
    // boxes.
    c.push_back(C(std::string(kCloseWordButton), K::PictureButton, "×", {147, 0, 20, 20}, panel));
}

// Below the groups: a picture, notes on this page and the closing line (the version label
// 标签14 between them is the frame's).
void add_foot(std::vector<ui::ControlDefinition>& c) {
    using C = ui::ControlDefinition;
    using K = ui::ControlKind;
    const std::string content(kContent);
    c.push_back(C("图片框1", K::PictureBox, "", {240, 958, 160, 100}, content));
    c.push_back(C("标签45", K::Label, kNotesTitle, {28, 1122, 576, 24}, content));
    // The notes box is multi-line and read-only, so its text can be selected but not changed.
    c.push_back(C("编辑框4", K::Edit, kNotes, {28, 1152, 576, 141}, content)
                    .with_style(ui::kMultiLine | ui::kReadOnly));
    c.push_back(C("标签4", K::Label, "更多功能，敬请期待", {0, 1301, 606, 39}, content));
}

// A routine that needs only the window.
void add_routine(ui::Handlers& handlers, const char* name, void (*run)(ui::Form&)) {
    // The event argument is ignored; each of these routines needs only the window.
    handlers[name] = [run](ui::Form& window, ui::Event&) { run(window); };
}

}  // namespace

// ---------------------------------------------------------------------------------------------

void reload_sensitive_list(ui::Form& window) {
    std::vector<ui::ListRow> rows;
    // Each entry's strings are moved into the row, one row per entry in the order the engine
    // returns them.
    for (engine::SensitiveWord& entry : engine::list_sensitive_words()) {
        rows.emplace_back(
            std::vector<std::string>{std::move(entry.word), std::move(entry.replacement)});
    }
    window.set_rows(kWordList, std::move(rows));
}

void fill_settings_page(ui::Form& window, const engine::Settings& loaded,
                        const std::string& ad_file_text) {
    // Every value goes in with set_text_quietly, so none of the focus or change routines run and
    // nothing is written back.
    window.set_text_quietly(kPasswordBox, loaded.admin_password);
    window.set_text_quietly(kBalanceBox, loaded.opening_balance);
    window.set_text_quietly(kPurchaseKeywordBox, loaded.purchase_keyword);
    window.set_text_quietly(kQuantityKeywordBox, loaded.quantity_keyword);
    window.set_text_quietly(kLowStockBox, std::to_string(loaded.low_stock_threshold));
    window.set_text_quietly(kAdBox, ad_file_text);
    // The eight plain switches come from the same table as their bindings; the upgrade pair
    // follows with opposite checks.
    for (const Switch& box : kSwitches) {
        window.set_checked(box.control, engine::switch_on(loaded, box.setting));
    }
    window.set_checked(kRechargeBox, loaded.auto_upgrade);
    window.set_checked(kPurchaseBox, !loaded.auto_upgrade);
}

void install_settings_page_filler() {
    engine::set_settings_page_filler(
        [](const engine::Settings& loaded, const std::string& ad_file_text) {
            // Inline when the load runs on the window thread (first activation); a load on
            // another thread waits for the window thread, and none running means no window.
            call_on_window_thread([&](ui::WindowRegistry& registry) {
                // Finding no window under the settings title leaves the call as a no-op.
                if (ui::Form* window = registry.find(kSettingsWindowTitle)) {
                    fill_settings_page(*window, loaded, ad_file_text);
                }
            });
        });
}

void add_settings_page(ui::WindowDefinition& window) {
    std::vector<ui::ControlDefinition> controls;
    add_groups(controls);
    add_group_controls(controls);
    add_word_controls(controls);
    add_foot(controls);
    // The order is kept: the groups first, then the controls placed in them, then the editor panel
    // and the foot.
    for (ui::ControlDefinition& control : controls) {
        window.controls.push_back(std::move(control));
    }
    using E = ui::EventKind;
    std::vector<ui::Binding> bindings;
    // One click binding per switch row, named by the same routine string its handler is registered
    // under.
    for (const Switch& box : kSwitches) {
        bindings.push_back({std::string(box.control), E::Clicked, box.routine});
    }
    // The purchase keyword saves on ContentChanged while the other edit boxes save on FocusLeft;
    // the keyword, password and low-stock boxes also show a tip on FocusEntered.
    const std::vector<ui::Binding> others = {
        {std::string(kRechargeBox), E::Clicked, "choose_upgrade_by_recharge"},
        {std::string(kPurchaseBox), E::Clicked, "choose_upgrade_by_purchase"},
        {std::string(kPurchaseKeywordBox), E::ContentChanged, "save_purchase_keyword"},
        {std::string(kPurchaseKeywordBox), E::FocusEntered, "show_purchase_keyword_tip"},
        {std::string(kQuantityKeywordBox), E::FocusLeft, "save_quantity_keyword"},
        {std::string(kQuantityKeywordBox), E::FocusEntered, "show_quantity_keyword_tip"},
        {std::string(kBalanceBox), E::FocusLeft, "save_opening_balance"},
        {std::string(kPasswordBox), E::FocusLeft, "save_admin_password"},
        {std::string(kPasswordBox), E::FocusEntered, "show_password_tip"},
        {std::string(kLowStockBox), E::FocusLeft, "save_low_stock_threshold"},
        {std::string(kLowStockBox), E::FocusEntered, "show_low_stock_tip"},
        {std::string(kAdBox), E::FocusLeft, "save_ad_text"},
        {std::string(kWordList), E::CurrentRowChanged, "show_sensitive_word"},
        {std::string(kNewWordButton), E::Clicked, "open_add_sensitive_panel"},
        {std::string(kChangeWordButton), E::Clicked, "open_modify_sensitive_panel"},
        {std::string(kDeleteWordButton), E::Clicked, "delete_sensitive_word"},
        {std::string(kSaveWordButton), E::Clicked, "save_sensitive_word"},
        {std::string(kCloseWordButton), E::Clicked, "close_sensitive_panel"},
    };
    bindings.insert(bindings.end(), others.begin(), others.end());
    // The page's bindings are appended after those already in the definition.
    window.bindings.insert(window.bindings.end(), bindings.begin(), bindings.end());
}

void add_settings_page_handlers(ui::Handlers& handlers) {
    for (const Switch& box : kSwitches) {
        // A pointer into the namespace-scope table stays valid for the program's life, so each
        // lambda can hold it without copying the row.
        const Switch* which = &box;
        handlers[box.routine] = [which](ui::Form& window, ui::Event&) {
            toggle_switch(window, *which);
        };
    }
    add_routine(handlers, "choose_upgrade_by_recharge", choose_upgrade_by_recharge);
    add_routine(handlers, "choose_upgrade_by_purchase", choose_upgrade_by_purchase);
    add_routine(handlers, "save_purchase_keyword", save_purchase_keyword);
    add_routine(handlers, "save_quantity_keyword", save_quantity_keyword);
    add_routine(handlers, "save_opening_balance", save_opening_balance);
    add_routine(handlers, "save_admin_password", save_admin_password);
    add_routine(handlers, "save_low_stock_threshold", save_low_stock_threshold);
    add_routine(handlers, "save_ad_text", save_ad_text);
    // Captureless lambdas convert to the plain function pointer that add_routine takes.
    add_routine(handlers, "show_purchase_keyword_tip",
                [](ui::Form& window) { show_tip_at_mouse(window, kPurchaseKeywordTip); });
    add_routine(handlers, "show_quantity_keyword_tip",
                [](ui::Form& window) { show_tip_at_mouse(window, kQuantityKeywordTip); });
    add_routine(handlers, "show_password_tip",
                [](ui::Form& window) { show_tip_at_mouse(window, kPasswordTip); });
    add_routine(handlers, "show_low_stock_tip",
                [](ui::Form& window) { show_tip_at_mouse(window, kLowStockTip); });
    add_routine(handlers, "show_sensitive_word", show_sensitive_word);
    add_routine(handlers, "open_add_sensitive_panel", open_add_sensitive_panel);
    add_routine(handlers, "open_modify_sensitive_panel", open_modify_sensitive_panel);
    add_routine(handlers, "delete_sensitive_word", delete_sensitive_word);
    add_routine(handlers, "save_sensitive_word", save_sensitive_word);
    add_routine(handlers, "close_sensitive_panel", close_sensitive_panel);
}

}  // namespace settings
