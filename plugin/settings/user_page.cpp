/*
 * Runs the users tab of the settings window. reload_user_list fills a multi-select list from the
 * account records, one row per record, keeping the record's section name in the last column. The
 * right-click menu edits the level, balance or note of every selected row, or deletes those
 * records. Edits go through engine::edit_user_records by section, and then only the cells of
 * records reported written change in place; deletion reloads the whole list instead. Header clicks
 * sort by the clicked column, flipping one direction shared by all columns.
 */
#include "plugin/settings/user_page.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "common/gbk_text.h"
#include "common/money_input.h"
#include "plugin/engine/stores/accounts.h"
#include "plugin/engine/stores/agent_levels.h"
#include "plugin/settings/page_routines.h"
#include "plugin/settings/settings_frame.h"
#include "plugin/settings/settings_window.h"
#include "plugin/settings/shared_controls.h"
#include "plugin/settings/window_state.h"
#include "ui/list_sort.h"

namespace settings {
namespace {

// Controls.
constexpr std::string_view kMainTab = control::kMainTabs;
constexpr std::string_view kList = "超级列表框__用户_列表";
constexpr std::string_view kHint = "标签1";
constexpr std::string_view kLevelPanel = "分组框_用户_更改代理";
constexpr std::string_view kLevelCombo = control::kLevelCombo;

// List columns.
enum Column : int {
    // Values follow the column order of add_user_page and of the rows reload_user_list builds. The
    // section column is the key that every edit and delete uses.
    kNicknameColumn = 0,
    kAccountColumn,
    kLevelColumn,
    kBalanceColumn,
    kSpentColumn,
    kNoteColumn,
    kSectionColumn,
};

// The key of a level's name in 代理.ini.
constexpr std::string_view kLevelNameKey = "等级";

// Texts.
constexpr const char* kUnknown = "[未知]";
constexpr const char* kHintText = "右击进行编辑  配合Ctrl 与 Shift 单击可多选，点击项目可排序";
constexpr const char* kInputPrompt = "请输入更改内容。";
constexpr const char* kInputTitle = "输入";
constexpr const char* kDeleteQuestion = "是否要删除该用户全部数据？";
constexpr const char* kWriteFailed = "保存失败：用户文件无法写入";

// Items of the pop-up menu 用户右击, by index (the separator counts).
enum MenuItem : int {
    // Index 3 is the separator and is never acted on. The values must stay in step with kItems in
    // show_user_menu.
    kChangeLevelItem = 0,
    kChangeBalanceItem = 1,
    kChangeNoteItem = 2,
    kDeleteItem = 4,
};

// The sort direction shared by every column: 0 at start, flipped by each header click
// (window_state.h).
int& users_sort_ascending = window_state().users_sort_ascending;

// The selected rows and their records' section names (column 6), in list order.
struct Selection {
    std::vector<int> rows;
    std::vector<std::string> sections;
};

Selection selection(const ui::Form& window) {
    Selection chosen;
    chosen.rows = window.control(kList).selected;
    for (int row : chosen.rows) {
        // Sections are read from the list cells, so they reflect the last reload.
        chosen.sections.push_back(window.cell(kList, row, kSectionColumn));
    }
    return chosen;
}

// Writes `value` as `field` in the record of every selected row and shows `cell_text` in
// `column` of the rows whose record was written.
void write_selected(ui::Form& window, int column, engine::UserField field, const std::string& value,
                    const std::string& cell_text) {
    const Selection chosen = selection(window);
    if (chosen.rows.empty()) {
        return;
    }
    // Each selected record's section is written. The result holds one flag per section in the same
    // order, so flag i belongs to rows[i]. A failure of the whole call shows a message and changes
    // no cell.
    const engine::AccountResult<std::vector<bool>> written =
        engine::edit_user_records(chosen.sections, field, value);
    if (!written) {
        show_message(window, kWriteFailed);
        return;
    }
    for (std::size_t i = 0; i < chosen.rows.size(); ++i) {
        // A record not written keeps its old cell text.
        if ((*written)[i]) {
            window.set_cell(kList, chosen.rows[i], column, cell_text);
        }
    }
}

std::string without_brackets(std::string_view text) {
    // Removes every bracket, so "[vip] a" becomes "vip a".
    return gbk::replace_all(gbk::replace_all(text, "[", ""), "]", "");
}

// ---------------------------------------------------------------------------------------------
// Routines

void open_change_level_panel(ui::Form& window) {
    const int row = window.current_row(kList);
    // The combo starts from the current row's level name; with no current row it is blank.
    window.set_text(kLevelCombo, row >= 0 ? window.cell(kList, row, kLevelColumn) : "");
    window.set_visible(kLevelPanel, true);
}

void change_user_level(ui::Form& window, int item) {
    const std::vector<ui::Item>& items = window.control(kLevelCombo).items;
    // An index outside the combo's items writes nothing but still closes the panel. The record
    // stores the item data as a decimal string, while the cell shows the item text.
    if (item >= 0 && static_cast<std::size_t>(item) < items.size()) {
        const ui::Item chosen = items[static_cast<std::size_t>(item)];
        write_selected(window, kLevelColumn, engine::UserField::level, std::to_string(chosen.data),
                       chosen.text);
    }
    window.set_visible(kLevelPanel, false);
}

// Asks for the new text of `column` (starting from the current row's); nothing when the box is
// cancelled.
std::optional<std::string> ask_field(ui::Form& window, int column) {
    const int row = window.current_row(kList);
    ui::InputRequest request;
    request.prompt = kInputPrompt;
    request.title = kInputTitle;
    request.initial = row >= 0 ? window.cell(kList, row, column) : "";
    return window.services().input_box(request);
}

// The balance is money: a typed amount (0 allowed) stored as typed; anything else is refused
// before anything is written (a balance that reads back as another amount loses money).
void change_user_balance(ui::Form& window) {
    const std::optional<std::string> typed = ask_field(window, kBalanceColumn);
    // Cancelling and an empty entry both leave every balance unchanged.
    if (!typed || typed->empty()) {
        return;
    }
    // Zero::accepted lets "0" through. Anything money_input refuses stops before any record is
    // written.
    if (const auto parsed = money_input::parse_typed_money(*typed, money_input::Zero::accepted);
        !parsed.ok()) {
        show_message(window, money_input::refusal_text(parsed.error()));
        return;
    }
    write_selected(window, kBalanceColumn, engine::UserField::balance, *typed, *typed);
}

void change_user_remark(ui::Form& window) {
    const std::optional<std::string> typed = ask_field(window, kNoteColumn);
    if (!typed) {
        return;
    }
    // Text made only of brackets, such as "[]", becomes empty, and nothing is written.
    const std::string text = without_brackets(*typed);
    if (text.empty()) {
        return;
    }
    write_selected(window, kNoteColumn, engine::UserField::note, text, text);
}

void delete_users(ui::Form& window) {
    if (!ask(window, kDeleteQuestion)) {
        return;
    }
    // The result is taken before the reload. The list is reloaded even on failure, so it shows the
    // records that remain.
    const bool deleted = static_cast<bool>(engine::delete_user_records(selection(window).sections));
    reload_user_list(window);
    if (!deleted) {
        show_message(window, kWriteFailed);
    }
}

void show_user_menu(ui::Form& window) {
    static const std::vector<std::string> kItems = {"更改代理", "更改余额", "更改备注",
                                                    ui::kMenuSeparator, "删除用户"};
    // Any other return value, including the separator's index 3, does nothing.
    switch (window.services().popup_menu(kItems)) {
        case kChangeLevelItem:
            open_change_level_panel(window);
            break;
        case kChangeBalanceItem:
            change_user_balance(window);
            break;
        case kChangeNoteItem:
            change_user_remark(window);
            break;
        case kDeleteItem:
            delete_users(window);
            break;
        default:
            break;
    }
}

void sort_user_list(ui::Form& window, int column) {
    // Flips 0 to 1 before sorting, so the first header click after start sorts ascending. The next
    // click, on any column, sorts descending.
    users_sort_ascending = users_sort_ascending == 1 ? 0 : 1;
    window.sort_rows(kList, ui::sort_key(column, users_sort_ascending == 1));
}

}  // namespace

void reload_user_list(ui::Form& window) {
    trace_page_routine("reload_user_list");
    const std::vector<engine::UserRecordFields> records = engine::list_user_records();
    // Levels are few: each level's name is read once per reload.
    std::unordered_map<std::string, std::string> level_names;
    auto level_name = [&level_names](const std::optional<std::string>& level) -> std::string {
        // A missing or empty level shows [未知] without a lookup; a name that cannot be read also
        // defaults to [未知].
        if (!level || level->empty()) {
            return kUnknown;
        }
        auto found = level_names.find(*level);
        if (found == level_names.end()) {
            found = level_names
                        .emplace(*level, engine::read_level_value(*level, kLevelNameKey, kUnknown))
                        .first;
        }
        return found->second;
    };
    std::vector<ui::ListRow> rows;
    rows.reserve(records.size());
    for (const engine::UserRecordFields& record : records) {
        // Missing balance and spent show "0"; the other missing fields show [未知]. The section is
        // always filled in, since every edit needs it.
        rows.emplace_back(std::vector<std::string>{
            record.nickname.value_or(kUnknown), record.account.value_or(kUnknown),
            level_name(record.level), record.balance.value_or("0"), record.spent.value_or("0"),
            record.note.value_or(kUnknown), record.section});
    }
    window.set_rows(kList, std::move(rows));
}

void add_user_page(ui::WindowDefinition& window) {
    using C = ui::ControlDefinition;
    using K = ui::ControlKind;
    const std::string tab(kMainTab);
    const std::string panel(kLevelPanel);
    // The list and hint sit on the tab's kUserPage page; the level panel and its combo are hidden
    // until the menu opens them.
    std::vector<C> controls = {
        C(std::string(kList), K::ListView, "", {5, 39, 711, 383}, tab, kUserPage)
            .with_style(ui::kMultiSelect)
            .with_columns({{"用户昵称", 120},
                           {"识别码", 120},
                           {"代理级别", 80},
                           {"当前余额", 80},
                           {"总消费", 80},
                           {"备注", 120},
                           {"实际", 100}}),
        C(std::string(kHint), K::Label, kHintText, {0, 434, 725, 36}, tab, kUserPage),
        // Made after the list, so that it lies over it when shown.
        C(panel, K::GroupBox, "更改代理", {280, 208, 167, 74}, tab, kUserPage).hidden(),
        C(std::string(kLevelCombo), K::ComboBox, "", {17, 27, 135, 24}, panel),
    };
    for (C& control : controls) {
        window.controls.push_back(std::move(control));
    }
    using E = ui::EventKind;
    // Routine names must match the keys set in add_user_page_handlers.
    const std::vector<ui::Binding> bindings = {
        {std::string(kList), E::RightClicked, "show_user_menu"},
        {std::string(kList), E::HeaderClicked, "sort_user_list"},
        {std::string(kLevelCombo), E::ItemChosen, "change_user_level"},
    };
    window.bindings.insert(window.bindings.end(), bindings.begin(), bindings.end());
}

void add_user_page_handlers(ui::Handlers& handlers) {
    handlers["show_user_menu"] = [](ui::Form& window, ui::Event&) { show_user_menu(window); };
    handlers["sort_user_list"] = [](ui::Form& window, ui::Event& event) {
        // The event index is the clicked column here and the chosen combo item below.
        sort_user_list(window, event.index);
    };
    handlers["change_user_level"] = [](ui::Form& window, ui::Event& event) {
        change_user_level(window, event.index);
    };
}

}  // namespace settings
