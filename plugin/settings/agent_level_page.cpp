/*
 * Builds the agent-level tab of the settings window and its routines. The tab holds a list of
 * levels with number, name, discount and quota columns, and one hidden editor panel used both to
 * add and to modify. The add and modify buttons, and a double click on the list, set the shared
 * level_edit_mode and show the panel. Confirm validates the boxes, calls the engine, may rewrite
 * the items' prices for the level, and then refresh_levels rebuilds everything that shows levels.
 * The routine names bound in add_agent_level_page must match those registered in
 * add_agent_level_handlers.
 */
#include "plugin/settings/agent_level_page.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/money_input.h"
#include "common/numbers.h"
#include "plugin/engine/stores/agent_levels.h"
#include "plugin/settings/card_stock_page.h"
#include "plugin/settings/settings_frame.h"
#include "plugin/settings/shared_controls.h"
#include "plugin/settings/window_state.h"

namespace settings {
namespace {

// Controls.
constexpr std::string_view kMainTab = control::kMainTabs;
// The page of the main tab control that holds the agent group box.
constexpr int kAgentPageIndex = 3;
constexpr std::string_view kFrame = "分组框_设置_代理";
constexpr std::string_view kList = "超级列表框_设置_代理";
constexpr std::string_view kAddButton = "超级按钮_卡密_更改添加1";
constexpr std::string_view kDeleteButton = "超级按钮_卡密_删除卡密1";
constexpr std::string_view kModifyButton = "超级按钮_卡密_更改卡密1";
constexpr std::string_view kRestoreButton = "超级按钮_财务_清空记录2";
constexpr std::string_view kPanel = "分组框_设置_添加代理";
constexpr std::string_view kNameBox = "编辑框1";
constexpr std::string_view kDiscountBox = "编辑框2";
constexpr std::string_view kQuotaBox = "编辑框3";
constexpr std::string_view kConfirmButton = "超级按钮_代理_确定";
constexpr std::string_view kCloseButton = "超级按钮_命令_插入卡密2";
constexpr std::string_view kHelpButton = "超级按钮_首页_19";
// Both come from the shared controls: the purchase-help button sits in the settings page's level
// group, and the combo is the users page's level choice.
constexpr std::string_view kSettingsGroup = control::kLevelGroup;
constexpr std::string_view kLevelCombo = control::kLevelCombo;

// List columns.
enum Column : int { kNumberColumn = 0, kNameColumn, kDiscountColumn, kQuotaColumn };

// Texts.
constexpr const char* kAddTip = "请务必保证代理随着等级增加购买代理的价格增加！";
constexpr const char* kChooseToModify = "请选择要修改的代理。";
constexpr const char* kChooseToDelete = "请选择要删除的代理";
constexpr const char* kNameMissing = "请输入代理等级的名称";
constexpr const char* kDiscountMissing = "请输入代理的折扣\r\n如：8 代表8折(因商品而异)";
constexpr const char* kQuotaMissing = "请输入额度\r\n（额度为代理自动升级的依据）";
constexpr const char* kPriceQuestion = "是否自动更改所有商品的本代理的价格？";
constexpr const char* kDeleteQuestion =
    "删除该代理后，该等级用户将变为最低级代理\r\n(是否继续删除？)";
constexpr const char* kRestoreQuestion = "是否还原到默认的代理配置？";
constexpr const char* kDeleted = "删除成功";
constexpr const char* kNameTip = "这里是VIP的名称，请不要出现特殊符号！";
constexpr const char* kDiscountTip = "请输入1-10这样的整数\r\n5就是五折，以此类推";
constexpr const char* kQuotaTip =
    "当用户充值达到多少钱时自动升级到该代理\r\n请务必保证该代理钱数比之前代理钱数高。";
constexpr const char* kPurchaseHelp =
    "【购买】\r\n回复：升级+代理编号\r\n\r\n【价格】\r\n价格就是自动升级的额度";
constexpr const char* kHelpText =
    "·代理说明：\r\n使不同的用户可以以不同的价格购买卡密\r\n\r\n·升级额度说明：\r\n1.自动升级：\r\n"
    "用户充值到额度自动升级\r\n\r\n2.购买代理：\r\n用户回复：升级+"
    "代理序号\r\n以额度的价格购买代理\r\n"
    "（自动/购买 请在设置中更改）";
// Our own reports of writes that failed (nothing is said to have succeeded then).
constexpr const char* kLevelsNotWritten =
    "代理保存失败：代理.ini 无法写入（名称、折扣、额度不能换行）";
constexpr const char* kUsersNotWritten = "代理未删除：用户文件无法写入";
constexpr const char* kPricesNotWritten = "部分商品的代理价格未能写入";

// 1 after "添加", 2 after "修改" (window_state.h).
int& level_edit_mode = window_state().level_edit_mode;

// The refresh after every change of the levels: the chats' level list, the stock editor's
// level prices, this list and the users' level choice; the editor panel hidden when asked.
void refresh_levels(ui::Form& window, bool hide_panel) {
    // The list is reloaded before the combo because fill_change_level_combo reads its items from
    // this list's rows, not from the engine.
    engine::build_agent_list_text();
    reload_level_price_list(window);
    reload_level_list(window);
    fill_change_level_combo(window);
    if (hide_panel) {
        window.set_visible(kPanel, false);
    }
}

// ---------------------------------------------------------------------------------------------
// Routines

void open_add_level_panel(ui::Form& window) {
    // The boxes are not cleared, so they still show whatever text they last held.
    level_edit_mode = 1;
    window.set_visible(kPanel, true);
    show_tip_at_mouse(window, kAddTip);
}

void open_modify_level_panel(ui::Form& window) {
    const int row = window.current_row(kList);
    if (row < 0) {
        show_message(window, kChooseToModify);
        return;
    }
    level_edit_mode = 2;
    window.set_visible(kPanel, true);
    window.set_text(kNameBox, window.cell(kList, row, kNameColumn));
    window.set_text(kDiscountBox, window.cell(kList, row, kDiscountColumn));
    window.set_text(kQuotaBox, window.cell(kList, row, kQuotaColumn));
}

void close_level_panel(ui::Form& window) {
    window.set_visible(kPanel, false);
}

void confirm_level_edit(ui::Form& window) {
    // A mode other than 1 or 2, such as the initial state, only refreshes and hides the panel.
    const int mode = level_edit_mode;
    if (mode != 1 && mode != 2) {
        refresh_levels(window, true);
        return;
    }
    // The level being changed is the section its row names, read before anything else.
    const int row = window.current_row(kList);
    // When no row is selected, chosen stays empty; in modify mode it is passed to modify_level as
    // is.
    const std::string chosen = row >= 0 ? window.cell(kList, row, kNumberColumn) : std::string();
    const std::string name = window.text(kNameBox);
    const std::string discount = window.text(kDiscountBox);
    const std::string quota = window.text(kQuotaBox);
    // The boxes are checked in order and only the first missing one is reported.
    if (name.empty()) {
        show_message(window, kNameMissing);
        return;
    }
    if (discount.empty()) {
        show_message(window, kDiscountMissing);
        return;
    }
    if (quota.empty()) {
        show_message(window, kQuotaMissing);
        return;
    }
    // The quota is money (a total that reaches the level, the price of buying it); 0 is the
    // lowest level's quota. 折扣 is a factor, not money: it keeps its own reading.
    if (const auto parsed = money_input::parse_typed_money(quota, money_input::Zero::accepted);
        !parsed.ok()) {
        show_message(window, money_input::refusal_text(parsed.error()));
        return;
    }
    const engine::LevelFields fields{name, discount, quota};
    std::string level;
    std::optional<engine::LevelError> error;
    if (mode == 1) {
        // On success add_level yields the new level's section, which the price question below
        // uses.
        if (auto added = engine::add_level(fields)) {
            level = *added;
        } else {
            error = added.error();
        }
    } else if (auto modified = engine::modify_level(chosen, fields); !modified) {
        error = modified.error();
    } else {
        level = chosen;
    }
    // A no_level error shows no message, while any other error shows the write-failure text; in
    // both cases the price question is skipped.
    if (error && *error != engine::LevelError::no_level) {
        show_message(window, kLevelsNotWritten);
    }
    // No lock is held while the question waits for the operator.
    if (!error && ask(window, kPriceQuestion) && !engine::set_level_prices(level)) {
        show_message(window, kPricesNotWritten);
    }
    // The refresh runs after errors too, so the list shows what the engine actually stored.
    refresh_levels(window, true);
}

void delete_level(ui::Form& window) {
    // The question comes before the selection check, so answering yes with no row selected then
    // shows kChooseToDelete.
    if (!ask(window, kDeleteQuestion)) {
        return;
    }
    const int row = window.current_row(kList);
    if (row < 0) {
        show_message(window, kChooseToDelete);
        return;
    }
    const engine::LevelResult<void> deleted =
        engine::delete_level(window.cell(kList, row, kNumberColumn));
    // users_not_written returns before any refresh, because the levels are left as they were.
    if (!deleted && deleted.error() == engine::LevelError::users_not_written) {
        show_message(window, kUsersNotWritten);  // nothing is changed
        return;
    }
    // The refresh runs before the failure message so that the list shows any part of the deletion
    // that was stored; the panel is left as it is.
    refresh_levels(window, false);
    if (!deleted) {
        show_message(window,
                     kLevelsNotWritten);  // part of the change may be missing: no success tip
        return;
    }
    show_tip_at_mouse(window, kDeleted);
}

void restore_default_levels(ui::Form& window) {
    if (!ask(window, kRestoreQuestion)) {
        return;
    }
    // The refresh runs whether or not the restore was written.
    if (!engine::restore_default_levels()) {
        show_message(window, kLevelsNotWritten);
    }
    refresh_levels(window, true);
}

}  // namespace

// ---------------------------------------------------------------------------------------------

void reload_level_list(ui::Form& window) {
    std::vector<ui::ListRow> rows;
    for (engine::LevelRow& level : engine::list_levels()) {
        // Each row is moved into the list in column order: number, name, discount, quota.
        rows.emplace_back(std::vector<std::string>{
            std::move(level.level), std::move(level.fields.name), std::move(level.fields.discount),
            std::move(level.fields.quota)});
    }
    window.set_rows(kList, std::move(rows));
}

void fill_change_level_combo(ui::Form& window) {
    // The combo exists only on windows with the users page; elsewhere this returns without doing
    // anything.
    if (!window.has(kLevelCombo)) {
        return;  // a window without the users page
    }
    std::vector<ui::Item> items;
    const int rows = window.row_count(kList);
    for (int row = 0; row < rows; ++row) {
        // Each item shows the level's name and carries the number column converted by
        // numbers::to_int.
        items.emplace_back(window.cell(kList, row, kNameColumn),
                           numbers::to_int(window.cell(kList, row, kNumberColumn)));
    }
    window.set_items(kLevelCombo, std::move(items));
}

// Reduces the engine's result to true when the prices were written.
bool apply_level_prices(std::string_view level) {
    return static_cast<bool>(engine::set_level_prices(level));
}

void add_agent_level_page(ui::WindowDefinition& window) {
    using C = ui::ControlDefinition;
    using K = ui::ControlKind;
    const std::string tab(kMainTab);
    const std::string frame(kFrame);
    const std::string panel(kPanel);
    // Coordinates are relative to the parent. The frame is placed on page kAgentPageIndex of the
    // main tab, and the panel starts hidden inside the frame.
    std::vector<C> controls = {
        C(frame, K::GroupBox, "", {6, 47, 715, 430}, tab, kAgentPageIndex),
        C(std::string(kList), K::ListView, "", {5, 12, 407, 331}, frame)
            .with_columns({{"序号", 60}, {"等级", 130}, {"优惠(折)", 90}, {"升级额度(元)", 120}}),
        C(std::string(kAddButton), K::PictureButton, "添加", {55, 359, 176, 53}, frame),
        C(std::string(kDeleteButton), K::PictureButton, "删除", {260, 360, 176, 53}, frame),
        C(std::string(kModifyButton), K::PictureButton, "修改", {485, 361, 176, 53}, frame),
        C(std::string(kRestoreButton), K::PictureButton, "还原默认", {449, 15, 150, 31}, frame),
        C("标签12", K::Label, kHelpText, {447, 63, 256, 280}, frame),
        C(panel, K::GroupBox, "添加/修改 vip", {90, 98, 229, 220}, frame).hidden(),
        C("标签_设置_提示13", K::Label, "等级：", {12, 43, 48, 24}, panel),
        C("标签_设置_提示1", K::Label, "折扣：", {13, 85, 48, 24}, panel),
        C("标签_设置_提示16", K::Label, "金额：", {13, 131, 48, 24}, panel),
        C(std::string(kNameBox), K::Edit, "", {61, 26, 152, 40}, panel),
        C(std::string(kDiscountBox), K::Edit, "", {61, 72, 152, 40}, panel),
        C(std::string(kQuotaBox), K::Edit, "", {61, 118, 152, 40}, panel),
        C(std::string(kConfirmButton), K::PictureButton, "确认修改", {80, 168, 106, 42}, panel),
        C(std::string(kCloseButton), K::PictureButton, "×", {209, 0, 20, 20}, panel),
        C(std::string(kHelpButton), K::PictureButton, "查看购买代理教程", {376, 39, 133, 35},
          std::string(kSettingsGroup)),
    };
    for (C& control : controls) {
        window.controls.push_back(std::move(control));
    }
    using E = ui::EventKind;
    // Each routine name here must be registered in add_agent_level_handlers, or the event has no
    // routine to run.
    const std::vector<ui::Binding> bindings = {
        {std::string(kList), E::DoubleClicked, "modify_level_on_double_click"},
        {std::string(kAddButton), E::Clicked, "open_add_level_panel"},
        {std::string(kDeleteButton), E::Clicked, "delete_level"},
        {std::string(kModifyButton), E::Clicked, "open_modify_level_panel"},
        {std::string(kRestoreButton), E::Clicked, "restore_default_levels"},
        {std::string(kCloseButton), E::Clicked, "close_level_panel"},
        {std::string(kConfirmButton), E::Clicked, "confirm_level_edit"},
        {std::string(kNameBox), E::FocusEntered, "show_level_name_tip"},
        {std::string(kDiscountBox), E::FocusEntered, "show_discount_tip"},
        {std::string(kQuotaBox), E::FocusEntered, "show_quota_tip"},
        {std::string(kHelpButton), E::Clicked, "show_level_purchase_help"},
    };
    window.bindings.insert(window.bindings.end(), bindings.begin(), bindings.end());
}

void add_agent_level_handlers(ui::Handlers& handlers) {
    auto routine = routine_adder(handlers);
    routine("open_add_level_panel", open_add_level_panel);
    routine("open_modify_level_panel", open_modify_level_panel);
    // A double click on the list runs the same routine as the modify button.
    routine("modify_level_on_double_click", open_modify_level_panel);
    routine("close_level_panel", close_level_panel);
    routine("confirm_level_edit", confirm_level_edit);
    routine("delete_level", delete_level);
    routine("restore_default_levels", restore_default_levels);
    routine("show_level_name_tip", [](ui::Form& window) { show_tip_at_mouse(window, kNameTip); });
    routine("show_discount_tip", [](ui::Form& window) { show_tip_at_mouse(window, kDiscountTip); });
    routine("show_quota_tip", [](ui::Form& window) { show_tip_at_mouse(window, kQuotaTip); });
    routine("show_level_purchase_help",
            [](ui::Form& window) { show_message(window, kPurchaseHelp); });
}

}  // namespace settings
