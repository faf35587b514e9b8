#include "plugin/settings/card_stock_page.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/gbk_text.h"
#include "common/money_input.h"
#include "common/numbers.h"
#include "plugin/engine/core/money.h"
#include "plugin/engine/stores/card_stock.h"
#include "plugin/engine/stores/direct_transfer.h"
#include "plugin/engine/stores/lexicons.h"
#include "plugin/engine/stores/stock_deletion.h"
#include "plugin/engine/stores/stock_edits.h"
#include "plugin/settings/codes_page.h"
#include "plugin/settings/settings_frame.h"
#include "plugin/settings/shared_controls.h"
#include "plugin/settings/url_shortener.h"
#include "plugin/settings/window_state.h"

namespace settings {
namespace {

// Controls.
constexpr std::string_view kMainTab = control::kMainTabs;
constexpr int kStockPage = 1;
constexpr std::string_view kPanel = control::kStockPanel;
constexpr std::string_view kList = control::kStockList;
constexpr std::string_view kNewButton = "超级按钮_卡密_新建";
constexpr std::string_view kDeleteButton = "超级按钮_卡密_删除";
constexpr std::string_view kEditButton = "超级按钮_卡密_修改";
constexpr std::string_view kBackButton = "按钮_命令_保存2";
constexpr std::string_view kEditorTab = control::kStockEditorTabs;
constexpr std::string_view kIdLabel = "标签15";
constexpr std::string_view kCountLabel = control::kStockCountLabel;
constexpr std::string_view kSoldLabel = control::kStockSoldLabel;
constexpr std::string_view kGroup = "分组框6";
constexpr std::string_view kNameBox = "编辑框_卡密_名";
constexpr std::string_view kPriceBox = control::kStockPriceBox;
constexpr std::string_view kHeadBox = "编辑框_卡密_头";
constexpr std::string_view kTailBox = "编辑框_卡密_尾";
constexpr std::string_view kDirectBox = "选择框2";
constexpr std::string_view kSaveButton = "超级按钮_卡密_保存";
constexpr std::string_view kImportButton = "超级按钮_卡密_导入";
constexpr std::string_view kUrlButton = "超级按钮_首页_6";

// Pages of the editor's tab control.
constexpr int kLevelPricePage = 1;
constexpr int kCodesPage = 2;

// List columns.
enum Column : int {
    kIdColumn = 0,
    kNameColumn,
    kPriceColumn,
    kCountColumn,
    kSoldColumn,
    kHeadColumn,
    kTailColumn,
    kLeftColumn,
    kColumnCount,
};

// Texts.
constexpr const char* kNotImported = "未导入";
constexpr const char* kEmptyNote = "空";
constexpr const char* kNoStockChosen = "您还未选择或者新建卡密，系统将自动为您新建一卡密库。";
constexpr const char* kNameMissing = "请填写卡密名称。";
constexpr const char* kPriceMissing = "请商品价值。";
constexpr const char* kCodesMissing = "请添加卡密后保存。";
constexpr const char* kNothingToDelete = "请选择要删除的卡密。";
constexpr const char* kDeleteFailed = "删除失败：卡密文件或命令文件无法写入，请稍后再试。";
constexpr const char* kPriceQuestion = "商品价格已改变，是否自动更改各代理价格？";
constexpr const char* kLexiconWriteFailed = "保存失败：词库文件无法写入。";

// Defaults of a new stock: real texts, saved as they are when left unchanged.
constexpr const char* kDefaultName = "卡密名称";
constexpr const char* kDefaultPrice = "10";
constexpr const char* kDefaultHead = "用于介绍卡密，显示在卡密前面（可空留）";
constexpr const char* kDefaultTail = "用于介绍卡密，显示在卡密后面（可空留）";

// The sort direction shared by every column: 0 at start, toggled by each header click
// (window_state.h).
int& stocks_sort_ascending = window_state().stocks_sort_ascending;

void open_url_shortener(ui::Form& window) {
    open_url_shortener_window(window);
}

// ---------------------------------------------------------------------------------------------
// Helpers

// The notes of the editor, as a direct-transfer rule written from it carries them.
engine::StockNotes editor_notes(const ui::Form& window) {
    return {crlf_line_breaks(window.text(kHeadBox)), crlf_line_breaks(window.text(kTailBox))};
}

// Whether the stock in the editor has its direct-transfer rule, whatever its price.
bool has_direct_rule(const ui::Form& window) {
    const std::string& id = window.text(kIdLabel);
    return !id.empty() && !engine::direct_rule_keys(id, editor_notes(window)).empty();
}

// The message of a save or a switch the stock's direct-transfer rule refused; "" for another
// error.
std::string direct_rule_refusal(engine::StockError error) {
    switch (error) {
        case engine::StockError::transfer_price_taken:
            return std::string(engine::kDirectPriceTakenReport);
        case engine::StockError::transfer_rule_too_long:
            return std::string(engine::kDirectRuleTooLongReport);
        default:
            return {};
    }
}

std::string left_in_stock(std::string_view quantity, std::string_view sold) {
    return std::to_string(static_cast<std::int64_t>(numbers::to_int(quantity)) -
                          numbers::to_int(sold));
}

// After a deletion: how many commands of the lexicons went with the stock and how many now name
// their stock by its new number (nothing to say when none).
void show_commands_report(ui::Form& window, const engine::StockDeletion& deletion) {
    if (deletion.removed == 0 && deletion.changed == 0) {
        return;
    }
    std::string text = "已删除该卡密的相关命令：";
    text.append(std::to_string(deletion.removed))
        .append("条\r\n已更新商品编号的命令：")
        .append(std::to_string(deletion.changed))
        .append("条");
    show_message(window, text);
}

// The row of the stock in the editor: the current row when its column 0 is the id, else the
// first row whose column 0 is the id; -1 when none.
int row_of_stock(const ui::Form& window, const std::string& stock_id) {
    const int current = window.current_row(kList);
    if (current >= 0 && window.cell(kList, current, kIdColumn) == stock_id) {
        return current;
    }
    const int rows = window.row_count(kList);
    for (int row = 0; row < rows; ++row) {
        if (window.cell(kList, row, kIdColumn) == stock_id) {
            return row;
        }
    }
    return -1;
}

}  // namespace

std::string stock_header_refusal(const ui::Form& window) {
    if (window.text(kNameBox).empty()) {
        return kNameMissing;
    }
    const std::string& price = window.text(kPriceBox);
    if (price.empty()) {
        return kPriceMissing;
    }
    if (std::string refused = price_refusal(price); !refused.empty()) {
        return refused;
    }
    return {};
}

engine::StockHeader stock_header(ui::Form& window) {
    return {window.text(kNameBox), window.text(kPriceBox), crlf_line_breaks(window.text(kHeadBox)),
            crlf_line_breaks(window.text(kTailBox))};
}

namespace {

// The first refusal of the editor's contents as a save sees it; "" when it may be saved.
// (An empty 标签15 is the caller's case: it makes a new stock.)
std::string refusal(const ui::Form& window) {
    if (std::string refused = stock_header_refusal(window); !refused.empty()) {
        return refused;
    }
    const std::string& count = window.text(kCountLabel);
    if (count == kNotImported || count == "0") {
        return kCodesMissing;
    }
    return {};
}

// ---------------------------------------------------------------------------------------------
// Routines

void show_stock(ui::Form& window) {
    const int row = window.current_row(kList);
    const std::string id = window.cell(kList, row, kIdColumn);
    window.set_text(kIdLabel, id);
    window.set_text(kNameBox, window.cell(kList, row, kNameColumn));
    window.set_text(kPriceBox, window.cell(kList, row, kPriceColumn));
    window.set_text(kCountLabel, window.cell(kList, row, kCountColumn));
    window.set_text(kSoldLabel, window.cell(kList, row, kSoldColumn));
    window.set_text(kHeadBox, window.cell(kList, row, kHeadColumn));
    window.set_text(kTailBox, window.cell(kList, row, kTailColumn));
    recompute_level_prices(window, id);
    window.set_checked(kDirectBox, has_direct_rule(window));
    if (window.page(kEditorTab) == kCodesPage) {
        refresh_code_list(window);
    }
}

// Opens the editor on a new stock: a new row, and a fresh id the store lists in key.ini (the
// file follows at the first save), with the default texts.
void start_new_stock(ui::Form& window) {
    slide_panel(window, kPanel, true);
    const int row = window.add_row(kList, ui::ListRow(std::vector<std::string>(kColumnCount)));
    const std::string id = engine::create_stock();
    window.set_text(kIdLabel, id);
    window.set_text(kNameBox, kDefaultName);
    window.set_text(kPriceBox, kDefaultPrice);
    window.set_text(kCountLabel, kNotImported);
    window.set_text(kSoldLabel, "0");
    window.set_text(kHeadBox, kDefaultHead);
    window.set_text(kTailBox, kDefaultTail);
    if (row >= 0) {
        ui::ListRow values(std::vector<std::string>{id, kDefaultName, kDefaultPrice, kNotImported,
                                                    "0", kDefaultHead, kDefaultTail, ""});
        window.set_row(kList, row, std::move(values));
        window.set_current_row(kList, row);
    }
}

void new_card_stock(ui::Form& window) {
    if (slide_opening()) {
        slide_panel(window, kPanel, false);
        return;
    }
    start_new_stock(window);
}

}  // namespace

namespace {

// Validates the editor and saves it; true when the stock was written. With drop_level_prices the
// stock's level prices go in the same step (they are computed again from the new price).
bool save_stock(ui::Form& window, bool drop_level_prices) {
    const std::string id = window.text(kIdLabel);
    if (id.empty()) {
        show_message(window, kNoStockChosen);
        start_new_stock(window);
        return false;
    }
    if (const std::string refused = refusal(window); !refused.empty()) {
        show_message(window, refused);
        return false;
    }
    if (window.text(kHeadBox).empty()) {
        window.set_text(kHeadBox, kEmptyNote);
    }
    if (window.text(kTailBox).empty()) {
        window.set_text(kTailBox, kEmptyNote);
    }
    engine::StockChanges changes;
    changes.name = window.text(kNameBox);
    changes.price = window.text(kPriceBox);
    changes.head = crlf_line_breaks(window.text(kHeadBox));
    changes.tail = crlf_line_breaks(window.text(kTailBox));
    changes.drop_level_prices = drop_level_prices;
    // The store keeps the file's 数量 and 已售 (codes added or sold meanwhile are not undone) and
    // takes the stock's direct-transfer rule with the price and notes.
    const engine::StockResult<engine::SavedStock> saved = engine::save_stock(id, changes);
    if (!saved) {
        if (saved.error() == engine::StockError::no_codes) {
            show_message(window, kCodesMissing);
        } else if (std::string refused = direct_rule_refusal(saved.error()); !refused.empty()) {
            show_message(window, refused);
        } else {
            window.services().message_box(
                ui::MessageRequest(std::string(engine::kSaveFailedReport)));
        }
        return false;
    }
    const std::string& count = saved->quantity;
    const std::string& sold = saved->sold;
    window.set_text(kCountLabel, count);
    window.set_text(kSoldLabel, sold);

    int row = row_of_stock(window, id);
    if (row < 0) {
        row = window.add_row(kList, ui::ListRow(std::vector<std::string>(kColumnCount)));
    }
    window.set_row(kList, row,
                   ui::ListRow(std::vector<std::string>{id, changes.name, changes.price, count,
                                                        sold, changes.head, changes.tail,
                                                        left_in_stock(count, sold)}));
    recompute_level_prices(window, id);
    window.set_checked(kDirectBox, has_direct_rule(window));
    return true;
}

}  // namespace

bool save_card_stock(ui::Form& window) {
    return save_stock(window, false);
}

namespace {

void save_stock_clicked(ui::Form& window) {
    if (save_card_stock(window)) {
        slide_panel(window, kPanel, false);
    }
}

void delete_card_stock(ui::Form& window) {
    const std::string id = window.text(kIdLabel);
    if (id.empty()) {
        show_message(window, kNothingToDelete);
        return;
    }
    // The store renumbers the commands of the stocks after it and reloads the engine's tables.
    const auto deleted = engine::delete_stock(id);
    if (!deleted) {
        show_message(window, kDeleteFailed);
        return;
    }
    const int row = row_of_stock(window, id);
    if (row >= 0) {
        window.delete_row(kList, row);
    }
    window.set_current_row(kList, window.row_count(kList) - 1);
    show_stock(window);
    show_commands_report(window, *deleted);
}

void confirm_price_change(ui::Form& window) {
    if (!ask(window, kPriceQuestion)) {
        return;
    }
    // The level prices follow the new price with the save, and only when it is saved.
    save_stock(window, true);
}

void toggle_direct_transfer(ui::Form& window) {
    const bool on = window.checked(kDirectBox);
    const std::string id = window.text(kIdLabel);
    const int number = id.empty() ? 0 : engine::stock_number(id);
    if (number == 0) {
        // No stock in the editor, or one not in key.ini: no product a command could name.
        window.set_checked(kDirectBox, false);
        return;
    }
    if (!on) {
        // The stock's own rule goes, whatever its price; another command is left alone.
        if (!engine::remove_direct_rules(id, editor_notes(window))) {
            show_message(window, kLexiconWriteFailed);
            window.set_checked(kDirectBox, has_direct_rule(window));
        }
        return;
    }
    if (const std::string refused = price_refusal(window.text(kPriceBox)); !refused.empty()) {
        show_message(window, refused);
        window.set_checked(kDirectBox, false);
        return;
    }
    const engine::StockNotes notes = editor_notes(window);
    const std::string reply = engine::direct_rule_reply(number, engine::saved_note(notes.head),
                                                        engine::saved_note(notes.tail));
    if (const auto too_long = engine::check_lexicon_reply(reply)) {
        // The notes make a command longer than a read gives back whole: no command.
        show_message(window, engine::lexicon_too_long_text(too_long->encoded_bytes));
        window.set_checked(kDirectBox, false);
        return;
    }
    const auto added = engine::add_direct_rule(id, window.text(kPriceBox), notes);
    if (!added) {
        if (added.error() == engine::StockError::transfer_price_taken) {
            // The box stays on until the stock is shown again.
            show_message(window, std::string(engine::kDirectPriceTakenReport));
            return;
        }
        const std::string refused = direct_rule_refusal(added.error());
        show_message(window, refused.empty() ? std::string(kLexiconWriteFailed) : refused);
        window.set_checked(kDirectBox, false);
    }
}

void sort_stock_list(ui::Form& window, int column) {
    stocks_sort_ascending = stocks_sort_ascending == 1 ? 0 : 1;
    window.sort_rows(kList, ui::sort_key(column, stocks_sort_ascending == 1));
}

void switch_stock_tab(ui::Form& window, int page) {
    if (page == kCodesPage) {
        refresh_code_list(window);
    } else if (page == kLevelPricePage && !window.text(kIdLabel).empty()) {
        recompute_level_prices(window, window.text(kIdLabel));
    }
}

}  // namespace

// ---------------------------------------------------------------------------------------------

// The transfer key made from a money amount (engine::direct_rule_key: two decimals) is exactly
// the amount a transfer of that price reports.
bool is_money_amount(std::string_view text) {
    return money_input::is_typed_money(text, money_input::Zero::refused);
}

std::string price_refusal(std::string_view text) {
    const auto parsed = money_input::parse_typed_money(text, money_input::Zero::refused);
    if (parsed.ok()) {
        return {};
    }
    if (parsed.error() == money_input::TypedMoneyError::not_money) {
        return kPriceNotMoney;
    }
    return money_input::refusal_text(parsed.error());
}

bool is_stock_complete(std::string_view stock_id) {
    return engine::stock_complete(stock_id);
}

bool command_has_reply(std::string_view command_key) {
    std::string command(command_key);
    return !engine::lookup_lexicon(command).empty();
}

void reload_stock_list(ui::Form& window) {
    // The store finishes a deletion left unfinished first, and drops the incomplete stocks.
    engine::StockList list = engine::list_stocks();
    std::vector<ui::ListRow> rows;
    for (engine::StockListing& stock : list.stocks) {
        std::string left = left_in_stock(stock.quantity, stock.sold);
        rows.emplace_back(std::vector<std::string>{
            std::move(stock.id), std::move(stock.name), std::move(stock.price),
            std::move(stock.quantity), std::move(stock.sold), std::move(stock.head),
            std::move(stock.tail), std::move(left)});
    }
    window.set_rows(kList, std::move(rows));
    show_commands_report(window, list.dropped);
}

void add_card_stock_page(ui::WindowDefinition& window) {
    using C = ui::ControlDefinition;
    using K = ui::ControlKind;
    const std::string tab(kMainTab);
    const std::string panel(kPanel);
    const std::string editor(kEditorTab);
    const std::string group(kGroup);
    std::vector<C> controls = {
        C(std::string(kList), K::ListView, "", {3, 42, 717, 340}, tab, kStockPage)
            .with_columns({{"编号", 110},
                           {"名称", 110},
                           {"价格", 60},
                           {"数量", 50},
                           {"已售", 50},
                           {"介绍1", 130},
                           {"介绍2", 130},
                           {"剩余", 50}}),
        C(std::string(kNewButton), K::PictureButton, "添加卡密", {61, 390, 176, 84}, tab,
          kStockPage),
        C(std::string(kDeleteButton), K::PictureButton, "删除卡密", {276, 390, 176, 84}, tab,
          kStockPage),
        C(std::string(kEditButton), K::PictureButton, "修改卡密", {486, 390, 176, 84}, tab,
          kStockPage),
        C(std::string(kBackButton), K::PictureButton, "返回", {3, 8, 74, 102}, panel),
        C(editor, K::TabControl, "", {80, 4, 384, 448}, panel)
            .with_pages({"属性", "代理价格", "卡密管理"}),
        C(std::string(kIdLabel), K::Label, "", {231, 5, 136, 22}, editor, 0),
        C("标签_卡密_数量", K::Label, "数量", {213, 118, 40, 24}, editor, 0),
        C(std::string(kCountLabel), K::Label, "", {250, 108, 94, 33}, editor, 0),
        C("标签_卡密_已售", K::Label, "已售", {213, 152, 40, 24}, editor, 0),
        C(std::string(kSoldLabel), K::Label, "", {250, 142, 94, 33}, editor, 0),
        C(group, K::GroupBox, "", {11, 36, 366, 399}, editor, 0),
        C(std::string(kNameBox), K::Edit, "", {53, 7, 280, 49}, group),
        C("标签_卡密_价格", K::Label, "价格：", {49, 110, 40, 24}, group),
        C(std::string(kPriceBox), K::Edit, "", {100, 88, 88, 45}, group),
        C("标签_卡密_介绍1", K::Label, "介绍1：", {11, 192, 39, 24}, group),
        C(std::string(kHeadBox), K::Edit, "", {52, 143, 280, 74}, group).with_style(ui::kMultiLine),
        C("标签_卡密_介绍2", K::Label, "介绍2：", {10, 277, 39, 24}, group),
        C(std::string(kTailBox), K::Edit, "", {52, 224, 280, 74}, group).with_style(ui::kMultiLine),
        C(std::string(kDirectBox), K::CheckBox, "转账直接发", {53, 60, 136, 24}, group),
        C(std::string(kSaveButton), K::PictureButton, "保存", {48, 324, 148, 52}, group),
        C(std::string(kImportButton), K::PictureButton, "添加", {202, 323, 148, 52}, group),
        C(std::string(kUrlButton), K::Button, "网址", {288, 272, 44, 25}, group),
    };
    for (C& control : controls) {
        window.controls.push_back(std::move(control));
    }
    using E = ui::EventKind;
    const std::vector<ui::Binding> bindings = {
        {std::string(kList), E::CurrentRowChanged, "show_stock"},
        {std::string(kList), E::HeaderClicked, "sort_stock_list"},
        {std::string(kList), E::DoubleClicked, "edit_stock_on_double_click"},
        {std::string(kNewButton), E::Clicked, "new_card_stock"},
        {std::string(kDeleteButton), E::Clicked, "delete_card_stock"},
        {std::string(kEditButton), E::Clicked, "open_stock_panel"},
        {std::string(kBackButton), E::Clicked, "close_stock_panel"},
        {editor, E::PageChanged, "switch_stock_tab"},
        {std::string(kPriceBox), E::FocusLeft, "confirm_price_change"},
        {std::string(kDirectBox), E::Clicked, "toggle_direct_transfer"},
        {std::string(kSaveButton), E::Clicked, "save_stock_clicked"},
        {std::string(kImportButton), E::Clicked, "import_card_codes"},
        {std::string(kUrlButton), E::Clicked, "open_url_shortener"},
    };
    window.bindings.insert(window.bindings.end(), bindings.begin(), bindings.end());
}

void add_card_stock_handlers(ui::Handlers& handlers) {
    auto routine = routine_adder(handlers);
    routine("show_stock", show_stock);
    routine("new_card_stock", new_card_stock);
    routine("delete_card_stock", delete_card_stock);
    routine("save_stock_clicked", save_stock_clicked);
    routine("confirm_price_change", confirm_price_change);
    routine("toggle_direct_transfer", toggle_direct_transfer);
    routine("import_card_codes", import_card_codes);
    routine("open_url_shortener", open_url_shortener);
    auto slide_in = [](ui::Form& window) { slide_panel(window, kPanel, true); };
    routine("open_stock_panel", slide_in);
    routine("edit_stock_on_double_click", slide_in);
    routine("close_stock_panel", [](ui::Form& window) { slide_panel(window, kPanel, false); });
    handlers["sort_stock_list"] = [](ui::Form& window, ui::Event& event) {
        sort_stock_list(window, event.index);
    };
    handlers["switch_stock_tab"] = [](ui::Form& window, ui::Event& event) {
        switch_stock_tab(window, event.index);
    };
}

}  // namespace settings
