/*
 * Three settings sub-windows (transfer, free claim and discount), each built from one entry of a
 * shape table. Every window has a home page with three buttons and separate add, change and delete
 * pages, which are picture boxes shown one at a time. The wizards never write 词库.ini directly.
 * They read the main window's command list, put a keyword and a composed reply (a code tag,
 * optional use-limit and charge tags, a line break and the description) into the main window's
 * editor boxes, and call save_command or delete_command there. The row chosen for a change is kept
 * per wizard in window_state, cleared when the window is created, and read by the change button.
 * Handler names are built from each shape's stem, and build_definition and wizard_handlers build
 * them the same way so the bindings resolve.
 */
#include "plugin/settings/command_wizards.h"

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/gbk_text.h"
#include "common/money_input.h"
#include "common/numbers.h"
#include "plugin/engine/core/money.h"
#include "plugin/engine/core/reply_tags.h"
#include "plugin/engine/stores/card_stock.h"
#include "plugin/engine/stores/lexicons.h"
#include "plugin/engine/stores/products.h"
#include "plugin/settings/card_stock_page.h"
#include "plugin/settings/command_page.h"
#include "plugin/settings/settings_frame.h"
#include "plugin/settings/settings_window.h"
#include "plugin/settings/shared_controls.h"
#include "plugin/settings/system_commands_window.h"
#include "plugin/settings/window_state.h"

namespace settings {
namespace {

using C = ui::ControlDefinition;
using K = ui::ControlKind;
using E = ui::EventKind;

// The main window's controls the wizards read and fill.
constexpr const char* kMainTabs = control::kMainTabs;
// The main window's command list and editor boxes; the wizards fill these and save through them.
constexpr const char* kMainList = control::kCommandList;
constexpr const char* kKeywordBox = control::kKeywordBox;
constexpr const char* kReplyBox = control::kReplyBox;

// The wizard's pages and controls (the same names in the three windows).
constexpr const char* kHomePicture = "图片框_主页";
constexpr const char* kAddPicture = "图片框_添加";
constexpr const char* kModifyPicture = "图片框_修改";
constexpr const char* kDeletePicture = "图片框_删除";
// Covers the change page's fields with the command list until 确认选择 hides it.
constexpr const char* kOverlay = "图";
constexpr const char* kModifyList = "超级列表框_命令_命令列表";
constexpr const char* kDeleteList = "超级列表框_命令_命令列表1";
// 添加
constexpr const char* kAddKeyword = "编辑框1";
constexpr const char* kAddUses = "编辑框6";
constexpr const char* kAddPrice = "编辑框8";
constexpr const char* kAddStock = "组合框1";
constexpr const char* kAddNotes = "编辑框2";
// 修改
constexpr const char* kModifyKeyword = "编辑框4";
constexpr const char* kModifyUses = "编辑框5";
constexpr const char* kModifyPrice = "编辑框7";
constexpr const char* kModifyStock = "组合框2";
constexpr const char* kModifyNotes = "编辑框3";

// List columns.
enum Column : int { kKeyColumn = 0, kStockColumn, kCommandColumn, kUsesColumn, kPriceColumn };

// Texts.
constexpr const char* kNoProducts = "没有正在销售的卡密，无法设置转账自动发卡哦。";
constexpr const char* kAdded = "添加成功！";
constexpr const char* kChanged = "更改成功！";
constexpr const char* kDeleted = "删除成功";
constexpr const char* kPriceMissing = "您还未填写折扣时的价格";
constexpr const char* kUsesMissing = "您还未设置没人可领取次数";
constexpr const char* kNothingToDelete = "未选择要删除的内容";
constexpr const char* kNothingChosen = "请先在列表中选择要更改的命令，再点“确认选择”。";
constexpr const char* kCommandGone = "该命令已不存在，请重新打开本窗口。";
constexpr const char* kDeleteFailed = "删除失败：词库文件无法写入。";
constexpr const char* kOtherContent = "其他内容";

// What sets the three wizards apart; everything else is common.
struct WizardShape {
    // spec_of, chosen and wizard_definition all index by this value, so it also sets the entry's
    // place in the table.
    Wizard wizard;
    std::uint32_t id;
    const char* title;
    const char* stem;  // the middle of the routine names
    const char* header;
    const char* keyword_prompt;   // 标签5 and 标签11
    const char* keyword_missing;  // the keyword box empty
    // The message shown when the keyword already exists, on the add page and on a rename from the
    // change page respectively.
    const char* occupied_on_add;
    const char* occupied_on_change;
    bool transfer;  // keyword "/转账=" + the amount box; rows of transfer commands
    bool uses;      // a uses box (a use-limit tag)
    bool price;     // a price box (a charge tag)
    // The starting text of both uses boxes; only the discount shape sets one ("100").
    const char* uses_default;
    const char* help;  // 标签9 of the 添加 page (the price label of the discount wizard)
    ui::Rect help_rect;
    // The width of the change and delete lists; the discount shape is wider because it has a fifth
    // column for the price.
    int list_width;
    std::vector<ui::Column> columns;
};

// spec_of indexes this table by the Wizard value, so entry i must be the shape whose wizard field
// has value i. The order here is transfer, free claim, then discount.
const std::array<WizardShape, 3>& shapes() {
    static const std::array<WizardShape, 3> table = {{
        {Wizard::transfer,
         kTransferWizardId,
         "转账发卡编辑",
         "transfer",
         "转账自动发卡",
         "您希望收到多少转账？",
         "您还未填写转账金额",
         "该转账金额已有其他卡密占用",
         "该转账金额已有其他卡密占用",
         true,
         false,
         false,
         "",
         "转账需精确小数点后两位\r\n即使是整元，依然需要填写\r\n如：1元     填写1.00\r\n"
         "如：2.5元   填写2.50\r\n\r\n不选择卡密则只发送卡密介绍\r\n"
         "当然卡密介绍不填就什么都不发送了",
         {288, 24, 304, 224},
         248,
         {{"转账金额", 72}, {"卡密", 88}, {"对应命令", 84}}},
        {Wizard::free_claim,
         kFreeClaimWizardId,
         "免费领取卡密设置",
         "free_claim",
         "免费领取卡密",
         "用户发送什么进行领取？",
         "您还未填写领取时发送的消息",
         "该转账命令已被占用",
         "该命令已被占用",
         false,
         true,
         false,
         "",
         "不选择卡密则只发送卡密介绍\r\n当然卡密介绍不填就什么都不发送了",
         {272, 165, 304, 51},
         248,
         {{"领取命令", 64}, {"卡密", 64}, {"对应命令", 64}, {"可领次数", 52}}},
        {Wizard::discount,
         kDiscountWizardId,
         "折扣卡密设置",
         "discount",
         "折扣卡密管理",
         "用户发什么以折扣价购买？",
         "您还未填写领取时发送的消息",
         "该转账命令已被占用",
         "该命令已被占用",
         false,
         true,
         true,
         "100",
         "折扣价格是多少？",
         {264, 141, 200, 24},
         328,
         {{"领取命令", 64}, {"卡密", 64}, {"对应命令", 64}, {"可购次数", 64}, {"折扣价格", 64}}},
    }};
    return table;
}

const WizardShape& spec_of(Wizard wizard) {
    return shapes()[static_cast<std::size_t>(wizard)];
}

// The command chosen on the 修改 page of each wizard (window_state.h): forgotten whenever its
// window opens, so a change always acts on a row chosen in the window the operator sees.
using Chosen = WindowState::WizardChoice;
// Keeps the number of stored choices equal to the number of wizards, so chosen() never indexes
// past the array.
static_assert(std::tuple_size_v<decltype(WindowState::wizard_choices)> ==
                  static_cast<std::size_t>(Wizard::discount) + 1,
              "one choice for each wizard");

// Returns a reference into shared window state. prepare_wizard clears it, select_command_to_change
// fills it, and modify_command reads it.
Chosen& chosen(Wizard wizard) {
    return window_state().wizard_choices[static_cast<std::size_t>(wizard)];
}

// ---------------------------------------------------------------------------------------------
// Helpers

ui::Form* main_window(const ui::Form& wizard) {
    // Returns null when the settings window is not open; every routine that needs the main window
    // returns early in that case.
    return wizard.registry().find(kSettingsWindowTitle);
}

// The keyword the wizard stores for the text of its keyword box.
std::string typed_keyword(const WizardShape& shape, const std::string& box) {
    // For the transfer wizard the box holds only the amount, so "5.00" becomes "/转账=5.00"; the
    // other wizards use the box text as it is.
    return shape.transfer ? std::string(engine::kTransferTypedPrefix) + box : box;
}

// The keyword as 词库.ini matches it: a transfer amount with two decimals, the stored transfer
// prefix, blanks and ASCII case as the INI engine treats them.
std::string lexicon_identity(std::string_view keyword) {
    // Lets modify_command tell a real rename from a retyped amount. For example, "/转账=5" and
    // "/转账=5.00" both normalise to two decimals and give the same identity, so no occupied test
    // runs.
    const std::string text = gbk::contains(keyword, engine::kTransferTypedPrefix)
                                 ? engine::normalise_amount(keyword)
                                 : std::string(keyword);
    return engine::canonical_command(text);
}

// The reply for the stock named in the combo box: the tags, a line break and the description;
// the description alone when no product has that name.
std::string compose_reply(const WizardShape& shape, const ui::Form& window, const char* stock,
                          const char* uses, const char* price, const char* notes) {
    // A product number of "0" means the combo names no product, so the reply carries no tags at
    // all. Otherwise the tags come in a fixed order (code, use limit, charge), then CRLF, then the
    // description; select_command_to_change removes them again from that layout.
    const std::string description = crlf_line_breaks(window.text(notes));
    const std::string number = engine::find_product_number(window.text(stock));
    if (number == "0") {
        return description;
    }
    std::string reply = engine::code_tag(number);
    if (shape.uses) {
        reply += engine::use_limit_tag(window.text(uses));
    }
    if (shape.price) {
        reply += engine::charge_tag(window.text(price));
    }
    return reply + "\r\n" + description;
}

// The value of the reply's first tag of the kind; "" when it has none.
std::string tag_value(std::string_view reply, engine::TagKind kind) {
    const std::optional<engine::ReplyTag> tag = engine::first_tag(reply, kind);
    return tag ? tag->value : std::string();
}

// The name of the product that the reply's first code tag names; "" when none.
std::string stock_name_of(std::string_view reply) {
    // product_exists yields the product's file, or "" when the reply has no code tag or no product
    // has that number.
    const std::string file = engine::product_exists(tag_value(reply, engine::TagKind::one_code));
    return file.empty() ? std::string() : engine::read_product_field(file, "名称");
}

// The first failed check of the fields, in the wizard's order; "" when they pass. The occupied
// test runs only when `test_free` says so. The transfer amount and the discount price are typed
// money above zero (no transfer of 0 arrives; a price of 0 is the free-claim wizard's).
std::string refusal(const WizardShape& shape, const ui::Form& window, const std::string& keyword,
                    bool test_free, const char* occupied, const char* keyword_box,
                    const char* uses_box, const char* price_box) {
    // Only the first failure is returned, in this order: occupied, price missing, keyword missing,
    // uses missing, transfer amount, price. For example, a discount window with every field empty
    // reports the missing price, not the missing keyword. The occupied test runs on the composed
    // keyword, while the amount parse reads the box text itself, where a zero amount is refused.
    if (test_free && !keyword_is_free(keyword)) {
        return occupied;
    }
    if (shape.price && window.text(price_box).empty()) {
        return kPriceMissing;
    }
    if (window.text(keyword_box).empty()) {
        return shape.keyword_missing;
    }
    if (shape.uses && window.text(uses_box).empty()) {
        return kUsesMissing;
    }
    if (shape.transfer) {
        const auto amount =
            money_input::parse_typed_money(window.text(keyword_box), money_input::Zero::refused);
        if (!amount.ok()) {
            return money_input::refusal_text(amount.error());
        }
    }
    if (shape.price) {
        return price_refusal(window.text(price_box));
    }
    return {};
}

// ---------------------------------------------------------------------------------------------
// Routines

void show_page(ui::Form& window, const char* page) {
    // The page is matched by pointer, which works because every caller passes one of these same
    // constants.
    for (const char* picture : {kHomePicture, kAddPicture, kModifyPicture, kDeletePicture}) {
        window.set_visible(picture, picture == page);
    }
}

// The complete stocks of key.ini, each with its place in key.ini as item data. An incomplete
// stock is left out, and left alone: removing its key would renumber every product after it.
void fill_stock_combos(ui::Form& window) {
    // Both combos get the same items: the list is copied into the add combo and then moved into
    // the change combo, so it must be filled before the move.
    std::vector<ui::Item> items;
    for (const engine::TagStock& stock : engine::listed_stocks()) {
        if (is_stock_complete(stock.file)) {
            items.emplace_back(stock.name,
                               static_cast<std::int32_t>(numbers::to_int(stock.number)));
        }
    }
    window.set_items(kAddStock, items);
    window.set_items(kModifyStock, std::move(items));
}

// The rows of the main command list that are commands of this wizard's kind, into the 修改 and
// 删除 lists.
void list_commands(const WizardShape& shape, ui::Form& window) {
    // Rows come from the main window's list as last filled, not from 词库.ini. Without a main window
    // both lists are cleared.
    std::vector<ui::ListRow> rows;
    if (const ui::Form* main = main_window(window)) {
        const int count = main->row_count(kMainList);
        for (int row = 0; row < count; ++row) {
            const std::string& keyword = main->cell(kMainList, row, 0);
            const std::string& reply = main->cell(kMainList, row, 1);
            const bool transfer = gbk::contains(keyword, engine::kTransferTypedPrefix);
            // The transfer wizard takes only keywords with the typed prefix; column 0 is the bare
            // amount, and a reply with no code tag is shown as 其他内容.
            if (shape.transfer) {
                if (!transfer) {
                    continue;
                }
                rows.emplace_back(std::vector<std::string>{
                    gbk::replace_all(keyword, engine::kTransferTypedPrefix, ""),
                    engine::mentions_code_tag(reply) ? stock_name_of(reply) : kOtherContent,
                    keyword});
                continue;
            }
            // The other wizards skip transfer keywords and replies without a code tag. Only the
            // discount shape also requires a charge tag, so rows that carry one still appear in
            // the free-claim lists.
            if (transfer || !engine::mentions_code_tag(reply) ||
                (shape.price && !engine::first_tag(reply, engine::TagKind::charge))) {
                continue;
            }
            std::vector<std::string> cells = {keyword, stock_name_of(reply), keyword,
                                              tag_value(reply, engine::TagKind::use_limit)};
            if (shape.price) {
                cells.push_back(tag_value(reply, engine::TagKind::charge));
            }
            rows.emplace_back(std::move(cells));
        }
    }
    window.set_rows(kModifyList, rows);
    window.set_rows(kDeleteList, std::move(rows));
}

// Runs on window creation. Clearing the choice means a change can act only on a row picked in this
// window.
void prepare_wizard(const WizardShape& shape, ui::Form& window) {
    chosen(shape.wizard) = Chosen{};
    fill_stock_combos(window);
    list_commands(shape, window);
}

// 添加 → 确认添加.
void add_command(const WizardShape& shape, ui::Form& window) {
    // The wizard's own checks run before check_keyword, so a keyword such as "[x" passes the first
    // and is refused by the second. Both paths show a message and leave the window open with its
    // fields.
    ui::Form* main = main_window(window);
    if (main == nullptr) {
        return;
    }
    const std::string keyword = typed_keyword(shape, window.text(kAddKeyword));
    if (const std::string refused = refusal(shape, window, keyword, true, shape.occupied_on_add,
                                            kAddKeyword, kAddUses, kAddPrice);
        !refused.empty()) {
        show_message(window, refused);
        return;
    }
    if (!check_keyword(window, keyword)) {
        return;
    }
    // This overwrites whatever the main editor held. Because this wizard is open, save_command
    // asks no rename question.
    main->set_text(kKeywordBox, keyword);
    main->set_text(kReplyBox,
                   compose_reply(shape, window, kAddStock, kAddUses, kAddPrice, kAddNotes));
    if (!save_command(*main)) {
        return;
    }
    show_message(window, kAdded);
    window.destroy();
}

// A row of the 修改 list: its command into the fields, the reply as stored (no fallback to a
// product description) without the wizard's own tags.
void select_command_to_change(const WizardShape& shape, ui::Form& window, int row) {
    // The row comes from the click event; a negative index falls back to the list's current row,
    // and an index outside the list does nothing.
    if (row < 0) {
        row = window.current_row(kModifyList);
    }
    if (row < 0 || row >= window.row_count(kModifyList)) {
        return;
    }
    const std::string key = window.cell(kModifyList, row, kKeyColumn);
    const std::string stock = window.cell(kModifyList, row, kStockColumn);
    const std::string command = window.cell(kModifyList, row, kCommandColumn);
    const std::string uses = window.cell(kModifyList, row, kUsesColumn);
    const std::string price = window.cell(kModifyList, row, kPriceColumn);

    window.set_text(kModifyKeyword, key);
    std::string lookup = command;
    // The reply is read from the lexicon, not from the list cell, and the wizard's own tags are
    // stripped from it. For a discount reply of code, limit and charge tags, then CRLF, then
    // "notes", the box receives just "notes". The transfer layout has only the code tag and its
    // CRLF.
    std::string reply = engine::lookup_lexicon(lookup);
    const std::string key_tag = engine::code_tag(engine::find_product_number(stock));
    if (shape.transfer) {
        reply = gbk::replace_all(reply, key_tag + "\r\n", "");
    } else {
        reply = gbk::replace_all(reply, key_tag, "");
        reply = gbk::replace_all(reply, engine::use_limit_tag(uses), "");
        if (shape.price) {
            reply = gbk::replace_all(reply, engine::charge_tag(price), "");
        }
        if (gbk::starts_with(reply, "\r\n")) {
            reply.erase(0, 2);
        }
    }
    window.set_text(kModifyNotes, std::move(reply));
    window.set_text(kModifyStock, stock);
    if (shape.uses) {
        window.set_text(kModifyUses, uses);
    }
    if (shape.price) {
        window.set_text(kModifyPrice, price);
    }
    // Records the full keyword, used for the rename test, and column 0, which becomes the replaced
    // key for transfer rows.
    chosen(shape.wizard) = Chosen{true, command, key};
}

// 确认选择: uncovers the fields and makes the chosen command current in the main list.
void select_in_main_list(ui::Form& window) {
    // Does not change the wizard's choice, which comes only from row clicks. Selecting in the main
    // list loads the command into the main editor.
    window.set_visible(kOverlay, false);
    const int row = window.current_row(kModifyList);
    ui::Form* main = main_window(window);
    if (row >= 0 && main != nullptr) {
        select_command(*main, window.cell(kModifyList, row, kCommandColumn));
    }
}

// 确认更改: the command is saved under the keyword of the fields and the old entry goes with
// the same write; when the save is refused both stay as they were.
void modify_command(const WizardShape& shape, ui::Form& window) {
    ui::Form* main = main_window(window);
    if (main == nullptr) {
        return;
    }
    const Chosen choice = chosen(shape.wizard);
    if (!choice.chosen) {
        show_message(window, kNothingChosen);
        return;
    }
    const std::string keyword = typed_keyword(shape, window.text(kModifyKeyword));
    // The occupied test runs only on a rename, so a command saved under its own keyword is not
    // reported as taken by itself.
    const bool renamed = lexicon_identity(keyword) != lexicon_identity(choice.command);
    if (const std::string refused =
            refusal(shape, window, keyword, renamed, shape.occupied_on_change, kModifyKeyword,
                    kModifyUses, kModifyPrice);
        !refused.empty()) {
        show_message(window, refused);
        return;
    }
    if (!check_keyword(window, keyword)) {
        return;
    }
    main->set_text(kKeywordBox, keyword);
    main->set_text(kReplyBox, compose_reply(shape, window, kModifyStock, kModifyUses, kModifyPrice,
                                            kModifyNotes));
    // For a transfer row the choice holds only the amount column, so the key is rebuilt from it;
    // the other wizards stored the full keyword.
    const std::string old_key = shape.transfer ? engine::transfer_rule_key(choice.key) : choice.key;
    // The old entry goes in the step that writes the new one; a refused save keeps it.
    if (!save_command(*main, old_key)) {
        return;
    }
    show_message(window, kChanged);
    window.destroy();
}

// Clicking a row also loads that command into the main editor; delete_chosen_command selects it
// again before deleting.
void select_command_to_delete(ui::Form& window, int row) {
    ui::Form* main = main_window(window);
    if (main == nullptr || row < 0 || row >= window.row_count(kDeleteList)) {
        return;
    }
    select_command(*main, window.cell(kDeleteList, row, kCommandColumn));
}

// 确认删除: the command is looked up in the main list again (it may have gone meanwhile), deleted
// there, and reported deleted only when its key has left 词库.ini.
void delete_chosen_command(ui::Form& window) {
    // The outcome is judged by whether the key is still in the lexicon. If it stays after
    // delete_command reported success, the write-failure message is shown. If it stays after a
    // refusal, nothing more is shown. Only when the key is gone is success shown and the window
    // closed.
    const int row = window.current_row(kDeleteList);
    if (row < 0) {
        show_message(window, kNothingToDelete);
        return;
    }
    ui::Form* main = main_window(window);
    if (main == nullptr) {
        return;
    }
    const std::string keyword = window.cell(kDeleteList, row, kCommandColumn);
    if (!select_command(*main, keyword)) {
        show_message(window, kCommandGone);
        return;
    }
    const bool deleted = delete_command(*main);
    if (engine::has_command(engine::stored_command_key(keyword))) {
        if (deleted) {
            show_message(window, kDeleteFailed);
        }
        return;  // delete_command has said why it refused
    }
    show_message(window, kDeleted);
    window.destroy();
}

// ---------------------------------------------------------------------------------------------
// Definitions

C label(const char* name, const char* text, ui::Rect rect, const char* parent) {
    return C(name, K::Label, text, rect, parent);
}
C edit(const char* name, const char* text, ui::Rect rect, const char* parent,
       bool multi_line = false) {
    C control(name, K::Edit, text, rect, parent);
    if (multi_line) {
        control.with_style(ui::kMultiLine);
    }
    return control;
}
C button(const char* name, const char* text, ui::Rect rect, const char* parent) {
    return C(name, K::PictureButton, text, rect, parent);
}

// For example, the transfer shape with "add_" and "_command" gives "add_transfer_command".
// Bindings and handlers both use this builder, so their names match.
std::string routine(const WizardShape& shape, const char* before, const char* after) {
    return std::string(before) + shape.stem + after;
}

// Every page is a full-size picture box and only the home page starts visible. The shape's flags
// decide which optional controls exist: 标签6 and 标签10 swap pages between the transfer shape and the
// shapes with a uses box, so no name occurs twice in one window.
ui::WindowDefinition build_definition(const WizardShape& shape) {
    ui::WindowDefinition w;
    w.id = shape.id;
    w.title = shape.title;
    w.rect = ui::Rect{50, 50, 602, 403};
    w.single_instance = true;
    auto& c = w.controls;
    const ui::Rect full{0, 0, 600, 384};
    c.emplace_back(kHomePicture, K::PictureBox, "", full);
    c.push_back(C(kAddPicture, K::PictureBox, "", full).hidden());
    c.push_back(C(kModifyPicture, K::PictureBox, "", full).hidden());
    c.push_back(C(kDeletePicture, K::PictureBox, "", ui::Rect{0, 0, 600, 376}).hidden());

    // Home.
    c.push_back(label("标签4", shape.header, {0, 0, 608, 48}, kHomePicture));
    c.push_back(button("超级按钮_命令_命令说明1", "添加", {40, 136, 150, 150}, kHomePicture));
    c.push_back(button("超级按钮_命令_命令说明2", "更改", {224, 136, 150, 150}, kHomePicture));
    c.push_back(button("超级按钮_命令_命令说明3", "删除", {408, 136, 150, 150}, kHomePicture));

    // 添加.
    const char* add = kAddPicture;
    c.push_back(label("标签5", shape.keyword_prompt, {24, 24, 230, 24}, add));
    c.push_back(edit(kAddKeyword, "", {25, 57, 183, 72}, add));
    if (shape.transfer) {
        c.push_back(label("标签6", "", {215, 104, 24, 24}, add));
    }
    if (shape.uses) {
        c.push_back(label("标签10", "每个用户可领取几次？", {264, 24, 230, 24}, add));
        c.push_back(edit(kAddUses, shape.uses_default, {264, 56, 183, 72}, add));
    }
    c.push_back(label("标签9", shape.help, shape.help_rect, add));
    if (shape.price) {
        c.push_back(edit(kAddPrice, "", {264, 168, 183, 72}, add));
    }
    c.push_back(label("标签7", "发送哪种卡密？", {24, 141, 200, 24}, add));
    c.emplace_back(kAddStock, K::ComboBox, "", ui::Rect{25, 168, 183, 35}, add);
    c.push_back(label("标签8", "对卡密有什么说明？", {25, 220, 200, 24}, add));
    c.push_back(edit(kAddNotes, "", {25, 256, 351, 120}, add, true));
    c.push_back(button("超级按钮1", "确认添加", {382, 256, 206, 120}, add));

    // 修改: the fields, then the overlay with the list over them.
    const char* modify = kModifyPicture;
    c.push_back(label("标签11", shape.keyword_prompt, {24, 24, 230, 24}, modify));
    c.push_back(edit(kModifyKeyword, "", {25, 57, 183, 72}, modify));
    if (shape.transfer) {
        c.push_back(label("标签10", "", {215, 104, 24, 24}, modify));
    }
    if (shape.uses) {
        c.push_back(label("标签6", "每个用户可领取几次？", {264, 24, 230, 24}, modify));
        c.push_back(edit(kModifyUses, shape.uses_default, {264, 56, 183, 72}, modify));
    }
    if (shape.price) {
        c.push_back(label("标签13", "销售价格多少？", {265, 141, 200, 24}, modify));
        c.push_back(edit(kModifyPrice, "", {264, 168, 183, 72}, modify));
    }
    c.push_back(label("标签3", "发送哪种卡密？", {24, 141, 200, 24}, modify));
    c.emplace_back(kModifyStock, K::ComboBox, "", ui::Rect{25, 168, 183, 35}, modify);
    c.push_back(label("标签2", "对卡密有什么说明？", {25, 220, 200, 24}, modify));
    c.push_back(edit(kModifyNotes, "", {25, 256, 351, 120}, modify, true));
    c.push_back(button("超级按钮2", "确认更改", {382, 256, 206, 120}, modify));
    c.emplace_back(kOverlay, K::PictureBox, "", ui::Rect{0, 0, 600, 376}, modify);
    c.push_back(label("标签1", "选择要更改的转账自动发卡", {8, 16, 248, 24}, kOverlay));
    c.push_back(C(kModifyList, K::ListView, "", {8, 56, shape.list_width, 312}, kOverlay)
                    .with_columns(shape.columns));
    c.push_back(button("超级按钮3", "确认选择", {382, 256, 206, 120}, kOverlay));

    // 删除.
    const char* remove = kDeletePicture;
    c.push_back(label("标签12", "选择要删除的转账自动发卡", {8, 16, 248, 24}, remove));
    c.push_back(C(kDeleteList, K::ListView, "", {8, 56, shape.list_width, 312}, remove)
                    .with_columns(shape.columns));
    c.push_back(button("超级按钮4", "确认删除", {382, 256, 206, 120}, remove));

    // Row-click events carry the clicked row in event.index, which wizard_handlers passes on as
    // the row.
    w.bindings = {
        {"", E::Created, routine(shape, "prepare_", "_wizard")},
        {"超级按钮_命令_命令说明1", E::Clicked, routine(shape, "show_", "_add_page")},
        {"超级按钮_命令_命令说明2", E::Clicked, routine(shape, "show_", "_modify_page")},
        {"超级按钮_命令_命令说明3", E::Clicked, routine(shape, "show_", "_delete_page")},
        {"超级按钮1", E::Clicked, routine(shape, "add_", "_command")},
        {kModifyList, E::RowClicked, routine(shape, "select_", "_command")},
        {"超级按钮3", E::Clicked, routine(shape, "select_", "_in_main_list")},
        {"超级按钮2", E::Clicked, routine(shape, "modify_", "_command")},
        {kDeleteList, E::RowClicked, routine(shape, "select_", "_command_to_delete")},
        {"超级按钮4", E::Clicked, routine(shape, "delete_", "_command")},
    };
    return w;
}

}  // namespace

// All three definitions are built on the first call and then indexed by the Wizard value.
const ui::WindowDefinition& wizard_definition(Wizard wizard) {
    static const std::array<ui::WindowDefinition, 3> definitions = {build_definition(shapes()[0]),
                                                                    build_definition(shapes()[1]),
                                                                    build_definition(shapes()[2])};
    return definitions[static_cast<std::size_t>(wizard)];
}

// The shape pointer points into the static table, so the stored lambdas stay valid after this
// returns. The `on` helper captures h by reference and is used only inside this function.
ui::Handlers wizard_handlers(Wizard wizard) {
    const WizardShape* shape = &spec_of(wizard);
    ui::Handlers h;
    auto on = [&h, shape](const char* before, const char* after, auto body) {
        h[routine(*shape, before, after)] = [shape, body](ui::Form& window, ui::Event& event) {
            body(*shape, window, event.index);
        };
    };
    on("prepare_", "_wizard",
       [](const WizardShape& s, ui::Form& window, int) { prepare_wizard(s, window); });
    on("show_", "_add_page",
       [](const WizardShape&, ui::Form& window, int) { show_page(window, kAddPicture); });
    on("show_", "_modify_page",
       [](const WizardShape&, ui::Form& window, int) { show_page(window, kModifyPicture); });
    on("show_", "_delete_page",
       [](const WizardShape&, ui::Form& window, int) { show_page(window, kDeletePicture); });
    on("add_", "_command",
       [](const WizardShape& s, ui::Form& window, int) { add_command(s, window); });
    on("select_", "_command", [](const WizardShape& s, ui::Form& window, int row) {
        select_command_to_change(s, window, row);
    });
    on("select_", "_in_main_list",
       [](const WizardShape&, ui::Form& window, int) { select_in_main_list(window); });
    on("modify_", "_command",
       [](const WizardShape& s, ui::Form& window, int) { modify_command(s, window); });
    on("select_", "_command_to_delete", [](const WizardShape&, ui::Form& window, int row) {
        select_command_to_delete(window, row);
    });
    on("delete_", "_command",
       [](const WizardShape&, ui::Form& window, int) { delete_chosen_command(window); });
    return h;
}

// With an empty product table no window opens: the message is shown, the main tabs switch to the
// card page, and null is returned. Otherwise the registry opens the single-instance definition
// with fresh handlers.
std::shared_ptr<ui::Form> open_wizard(ui::Form& main_window, Wizard wizard) {
    if (engine::product_table().get()->empty()) {
        show_message(main_window, kNoProducts);
        main_window.set_page(kMainTabs, kCardPage);
        return nullptr;
    }
    return main_window.registry().open(wizard_definition(wizard), wizard_handlers(wizard));
}

// Adds four 120×130 tiles on the main home page at y 100, spaced 136 apart starting at x 184. Each
// one is bound to a routine name that add_command_wizard_handlers registers.
void add_command_wizard_tiles(ui::WindowDefinition& window) {
    struct Tile {
        const char* name;
        const char* caption;
        int left;
        const char* routine;
    };
    const Tile tiles[] = {
        {"超级按钮_命令_命令说明1", "转账发卡", 184, "open_transfer_wizard"},
        {"超级按钮_命令_命令说明4", "免费发卡", 320, "open_free_claim_wizard"},
        {"超级按钮_命令_命令说明2", "自定发卡", 456, "open_discount_wizard"},
        {"超级按钮_命令_命令说明3", "导购", 592, "open_system_commands_window"},
    };
    for (const Tile& tile : tiles) {
        window.controls.emplace_back(tile.name, K::PictureButton, tile.caption,
                                     ui::Rect{tile.left, 100, 120, 130}, kMainTabs, kHomePage);
        window.bindings.push_back({tile.name, E::Clicked, tile.routine});
    }
}

// The keys must equal the routine strings in add_command_wizard_tiles.
void add_command_wizard_handlers(ui::Handlers& handlers) {
    auto opener = [](Wizard wizard) {
        return [wizard](ui::Form& window, ui::Event&) { open_wizard(window, wizard); };
    };
    handlers["open_transfer_wizard"] = opener(Wizard::transfer);
    handlers["open_free_claim_wizard"] = opener(Wizard::free_claim);
    handlers["open_discount_wizard"] = opener(Wizard::discount);
    handlers["open_system_commands_window"] = [](ui::Form& window, ui::Event&) {
        open_system_commands_window(window);
    };
}

}  // namespace settings
