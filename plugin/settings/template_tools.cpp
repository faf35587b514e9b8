/*
 * Builds and runs the reply-template tools of the command editor. add_template_tools appends the
 * tool buttons, three hidden input panels and the hidden variable list to the window definition,
 * and binds their events to routine names. add_template_tool_handlers registers routines under
 * those same names, so the two lists must change together. Each routine works only on the reply
 * box text: it either appends a tag or, for limit, charge and picture tags, rewrites the one
 * already there. fill_stock_combo fills the stock combo and combo_stocks in the same loop, so an
 * item index picks the stock file whose product number is looked up again at insertion.
 */
#include "plugin/settings/template_tools.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/gbk_text.h"
#include "common/money_input.h"
#include "common/numbers.h"
#include "plugin/engine/core/reply_tags.h"
#include "plugin/engine/stores/card_stock.h"
#include "plugin/engine/stores/lexicons.h"
#include "plugin/settings/card_stock_page.h"
#include "plugin/settings/page_routines.h"
#include "plugin/settings/settings_frame.h"
#include "plugin/settings/shared_controls.h"
#include "plugin/settings/window_state.h"

namespace settings {
namespace {

// Controls.
constexpr std::string_view kPanel = control::kCommandPanel;
constexpr std::string_view kReplyBox = control::kReplyBox;
constexpr std::string_view kCardButton = "超级按钮_命令_插入卡密";
constexpr std::string_view kPictureButton = "超级按钮_命令_插入图片";
constexpr std::string_view kEmojiButton = "超级按钮_命令_插入表情";
constexpr std::string_view kLimitButton = "超级按钮_命令_插入限制";
constexpr std::string_view kChargeButton = "超级按钮_命令_插入扣款";
constexpr std::string_view kVariableButton = "超级按钮_命令_插入图片1";
constexpr std::string_view kVariableList = "超级列表框_命令_变量列表";
constexpr std::string_view kCardGroup = "分组框14";
constexpr std::string_view kStockCombo = "组合框2";
constexpr std::string_view kCountBox = "编辑框6";
constexpr std::string_view kCardAddButton = "按钮6";
constexpr std::string_view kCardCloseButton = "按钮9";
constexpr std::string_view kLimitGroup = "分组框15";
constexpr std::string_view kLimitBox = "编辑框5";
constexpr std::string_view kLimitOkButton = "按钮10";
constexpr std::string_view kLimitCloseButton = "按钮11";
constexpr std::string_view kChargeGroup = "分组框17";
constexpr std::string_view kChargeBox = "编辑框12";
constexpr std::string_view kChargeOkButton = "按钮15";
constexpr std::string_view kChargeCloseButton = "按钮14";

// The variable list: each variable and its description, after the row that cancels.
struct Variable {
    std::string_view variable;
    std::string_view description;
};
// Row order is list order. Row 0 must stay the cancel row, because chosen_variable treats any row
// at or below kCancelRow as no variable. Column 0 is the text inserted; column 1 is the tip
// show_variable_tip displays.
constexpr Variable kVariables[] = {
    {"取消插入", "取消插入"},
    {engine::kBalanceVariable, "当前用户余额"},
    {engine::kSpentVariable, "当前用户已消费数量"},
    {engine::kLevelVariable, "当前用户代理等级"},
    {engine::kTimeVariable, "当前系统时间"},
    {engine::kAccountVariable, "发送消息的微信号"},
    {engine::kProductListVariable, "当前卡密列表"},
    {engine::kLevelListVariable, "当前代理列表，包含 名称 折扣 需充值达到钱数"},
};
constexpr int kCancelRow = 0;

// Texts.
constexpr const char* kChooseStock = "请选择卡密";
constexpr const char* kNotesQuestion = "是否同时导入卡密说明？";
constexpr const char* kNoStockChosen = "请先选择要加入的卡密。";
constexpr const char* kStockGone = "所选卡密已不存在，请重新选择。";
constexpr const char* kPictureDialogTitle = "选择需要添加的照片";
constexpr const char* kPictureFilter = "常用图片格式|*.jpg;*.bmp;*.png;*.gif";
constexpr const char* kPictureWarning =
    "请不要添加其他内容，因为添加了也只会发送图片，不会显示文字和表情。";
constexpr const char* kEmojiPage = "https://emojipedia.org/";

// The tools that keep one tag of their kind in a reply, and what they say when they change it.
struct SingleTag {
    engine::TagKind kind;
    const char* notice;
};
// Each tool hands its kind to engine::replace_first_tag. Its notice is shown only when a tag of
// that kind is found and rewritten.
constexpr SingleTag kLimitTag = {engine::TagKind::use_limit,
                                 "检测到您之前已经设置限制，将直接更改之前限制次数。"};
constexpr SingleTag kChargeTag = {engine::TagKind::charge,
                                  "检测到您之前已经设置扣款，将直接更改之前设置。"};
constexpr SingleTag kPictureTag = {engine::TagKind::picture,
                                   "检测到您之前已经插入了图片，将自动替换之前的图片"};

// The stock file of each item of the combo, by item index (window_state.h): the number a tag
// gets is looked up again from it when the tag is inserted.
std::vector<std::string>& combo_stocks() {
    // Kept in window_state so the list outlives one routine call. Its indices match the combo
    // items only because fill_stock_combo sets both from the same loop.
    return window_state().combo_stocks;
}

void append_to_reply(ui::Form& window, std::string_view text) {
    // Reads the whole box text and sets it back, so text always lands at the end, whatever the
    // caret position.
    window.set_text(kReplyBox, window.text(kReplyBox) + std::string(text));
}

void toggle(ui::Form& window, std::string_view control) {
    // Flips the current visibility, so a second click on the same tool button hides what the first
    // click showed.
    window.set_visible(control, !window.control(control).visible);
}

// The tag of `tool` already in the reply is changed to `new_tag` (every copy of the first
// match's exact text, after the notice); with none, `appended` goes at the end.
void replace_or_append(ui::Form& window, const SingleTag& tool, const std::string& new_tag,
                       const std::string& appended) {
    // replace_first_tag gives nullopt when the reply has no tag of this kind; otherwise it gives
    // the whole rewritten reply, which replaces the box text after the notice is shown.
    std::optional<std::string> replaced =
        engine::replace_first_tag(window.text(kReplyBox), tool.kind, new_tag);
    if (replaced) {
        show_message(window, tool.notice);
        window.set_text(kReplyBox, std::move(*replaced));
        return;
    }
    // The appended text can differ from the replacement: the picture tool adds its warning only
    // here, on first insertion.
    append_to_reply(window, appended);
}

void open_insert_card_panel(ui::Form& window) {
    // Refilling on each opening keeps the items and combo_stocks in step with the current stocks.
    // Because the refill clears the current item, the combo text is reset to the prompt
    // afterwards.
    fill_stock_combo(window);
    window.set_text(kStockCombo, kChooseStock);
    // Toggled rather than shown, so the card button also closes the panel.
    toggle(window, kCardGroup);
}

void insert_key_variable(ui::Form& window) {
    // Both -1 (nothing chosen since the last refill) and any index past combo_stocks stop here
    // with a message; nothing is inserted.
    const int item = window.control(kStockCombo).current_item;
    const std::vector<std::string>& files = combo_stocks();
    if (item < 0 || static_cast<std::size_t>(item) >= files.size()) {
        show_message(window, kNoStockChosen);
        return;
    }
    const std::string count = window.text(kCountBox);
    // The Yes/No answer only decides whether the stock's 头 and 尾 fields wrap the tag.
    const bool with_notes =
        window.services().message_box(ui::MessageRequest(
            kNotesQuestion, ui::MessageButtons::YesNo)) == ui::MessageAnswer::Yes;
    const std::string file = files[static_cast<std::size_t>(item)];
    // The number is read again from the stock file rather than taken from the combo item data. An
    // empty result means the stock is no longer among the current products.
    const std::string number = engine::current_product_number(file);
    if (number.empty()) {
        show_message(window, kStockGone);
        return;
    }
    // An empty count or exactly "1" gives the single-code tag. Any other text, such as "3" or
    // "01", goes to codes_tag as typed, without being parsed.
    const std::string tag =
        count.empty() || count == "1" ? engine::code_tag(number) : engine::codes_tag(number, count);
    if (with_notes) {
        // With notes, the appended text is head field, CRLF, tag, CRLF, tail field.
        append_to_reply(window, engine::read_product_field(file, "头") + "\r\n" + tag + "\r\n" +
                                    engine::read_product_field(file, "尾"));
    } else {
        append_to_reply(window, tag);
    }
    // The panel closes only after an insertion; both failure paths above leave it open.
    window.set_visible(kCardGroup, false);
}

void insert_limit_variable(ui::Form& window) {
    // The typed limit is not checked here. The same tag serves as both the replacement and the
    // appended text.
    const std::string tag = engine::use_limit_tag(window.text(kLimitBox));
    replace_or_append(window, kLimitTag, tag, tag);
    window.set_visible(kLimitGroup, false);
}

// The charge is money taken at each reply: a typed amount above zero, or nothing is inserted
// (the panel stays open with the text to correct).
void insert_charge_variable(ui::Form& window) {
    // Zero::refused makes "0" a refusal along with any text that is not a money amount. The
    // refusal text comes from money_input.
    if (const auto amount =
            money_input::parse_typed_money(window.text(kChargeBox), money_input::Zero::refused);
        !amount.ok()) {
        show_message(window, money_input::refusal_text(amount.error()));
        return;
    }
    // The tag is built from the box text as typed, not from the parsed amount.
    const std::string tag = engine::charge_tag(window.text(kChargeBox));
    replace_or_append(window, kChargeTag, tag, tag);
    window.set_visible(kChargeGroup, false);
}

void insert_picture_variable(ui::Form& window) {
    ui::OpenFileRequest request;
    request.title = kPictureDialogTitle;
    request.filter = kPictureFilter;
    // An empty path (no file chosen) leaves the reply untouched.
    const std::string path = window.services().open_file(request);
    if (path.empty()) {
        return;
    }
    const std::string tag = engine::picture_tag(path);
    // A replaced picture tag gets the bare tag; only a first insertion also appends the warning.
    replace_or_append(window, kPictureTag, tag, tag + kPictureWarning);
}

void open_emoji_page(ui::Form& window) {
    window.services().open_url(kEmojiPage);
}

// The variable of the list's current row; "" for none and for the row "取消插入".
std::string chosen_variable(const ui::Form& window) {
    // kCancelRow is 0, so -1 (no row) and row 0 both give "", which append_to_reply then adds as
    // nothing.
    const int row = window.current_row(kVariableList);
    if (row <= kCancelRow) {
        return {};
    }
    return window.cell(kVariableList, row, 0);
}

void show_variable_tip(ui::Form& window) {
    // The tip is column 1 of the current row. Choosing the cancel row shows its tip and hides the
    // list without inserting.
    const int row = window.current_row(kVariableList);
    if (row < 0) {
        return;
    }
    show_tip_at_mouse(window, window.cell(kVariableList, row, 1));
    if (row == kCancelRow) {
        window.set_visible(kVariableList, false);
    }
}

// Right-click inserts and hides the list. Double-click (append_variable) inserts and keeps the
// list open for further picks.
void insert_variable(ui::Form& window) {
    append_to_reply(window, chosen_variable(window));
    window.set_visible(kVariableList, false);
}

void append_variable(ui::Form& window) {
    append_to_reply(window, chosen_variable(window));
}

}  // namespace

void fill_variable_list(ui::Form& window) {
    trace_page_routine("fill_variable_list");
    // Rows go in kVariables order, so the cancel row becomes row 0 as kCancelRow expects.
    for (const Variable& row : kVariables) {
        window.add_row(kVariableList,
                       ui::ListRow(std::vector<std::string>{std::string(row.variable),
                                                            std::string(row.description)}));
    }
}

void fill_stock_combo(ui::Form& window) {
    // Built side by side: index i of items and of files describe the same stock.
    std::vector<ui::Item> items;
    std::vector<std::string> files;
    // Numbers as the chat engine counts them now; incomplete stocks are left out (and left alone:
    // their codes stay where they are).
    for (engine::TagStock& product : engine::current_products()) {
        if (!is_stock_complete(product.file)) {
            continue;
        }
        // The combo shows the product name. Its item data is the product number converted by
        // numbers::to_int and narrowed to 32 bits.
        items.emplace_back(std::move(product.name),
                           static_cast<std::int32_t>(numbers::to_int(product.number)));
        files.push_back(std::move(product.file));
    }
    window.set_items(kStockCombo, std::move(items));
    // With no item current, insert_key_variable refuses until the user picks a stock.
    window.set_current_item(kStockCombo, -1);
    // Replaced right after the combo items, so both hold the same list in the same order.
    combo_stocks() = std::move(files);
}

void add_template_tools(ui::WindowDefinition& window) {
    using C = ui::ControlDefinition;
    using K = ui::ControlKind;
    const std::string panel(kPanel);
    const std::string card(kCardGroup);
    const std::string limit(kLimitGroup);
    const std::string charge(kChargeGroup);
    // Each control names its parent in its last argument. The tool buttons, the list and the three
    // group boxes belong to the command panel; each panel's edit box and buttons belong to its
    // group box. The group boxes and the list start hidden.
    std::vector<C> controls = {
        C(std::string(kCardButton), K::PictureButton, "卡密", {88, 80, 80, 35}, panel),
        C(std::string(kPictureButton), K::PictureButton, "图片", {176, 80, 80, 35}, panel),
        C(std::string(kEmojiButton), K::PictureButton, "表情", {264, 80, 80, 35}, panel),
        C(std::string(kLimitButton), K::PictureButton, "限制", {368, 80, 80, 35}, panel),
        C(std::string(kChargeButton), K::PictureButton, "扣款", {85, 128, 80, 35}, panel),
        C(std::string(kVariableButton), K::PictureButton, "变量", {177, 130, 80, 35}, panel),
        C(std::string(kVariableList), K::ListView, "", {181, 166, 152, 209}, panel)
            .with_columns({{"右击插入", 70}, {"说明", 78}})
            .hidden(),
        C(card, K::GroupBox, "添加卡密", {88, 116, 170, 132}, panel).hidden(),
        C(std::string(kStockCombo), K::ComboBox, "", {26, 26, 128, 20}, card),
        C(std::string(kCountBox), K::Edit, "1", {109, 58, 44, 25}, card),
        C(std::string(kCardAddButton), K::Button, "加入", {24, 89, 128, 32}, card),
        C(std::string(kCardCloseButton), K::Button, "×", {149, -1, 20, 21}, card),
        C(limit, K::GroupBox, "每个人可调用次数", {264, 120, 179, 134}, panel).hidden(),
        C(std::string(kLimitBox), K::Edit, "3", {25, 30, 136, 39}, limit),
        C(std::string(kLimitOkButton), K::Button, "确定", {24, 82, 136, 37}, limit),
        C(std::string(kLimitCloseButton), K::Button, "×", {162, -1, 18, 18}, limit),
        C(charge, K::GroupBox, "每次回复扣款", {88, 168, 170, 124}, panel).hidden(),
        C(std::string(kChargeBox), K::Edit, "", {12, 30, 145, 47}, charge),
        C(std::string(kChargeOkButton), K::Button, "确定", {11, 87, 146, 31}, charge),
        C(std::string(kChargeCloseButton), K::Button, "×", {149, 2, 18, 18}, charge),
    };
    // Appended after the controls already in the definition, in this order.
    for (C& control : controls) {
        window.controls.push_back(std::move(control));
    }
    using E = ui::EventKind;
    // Each routine name here must match one registered in add_template_tool_handlers.
    const std::vector<ui::Binding> bindings = {
        {std::string(kCardButton), E::Clicked, "open_insert_card_panel"},
        {std::string(kCardButton), E::FocusEntered, "tip_card_tool"},
        {std::string(kPictureButton), E::Clicked, "insert_picture_variable"},
        {std::string(kPictureButton), E::FocusEntered, "tip_picture_tool"},
        {std::string(kEmojiButton), E::Clicked, "open_emoji_page"},
        {std::string(kEmojiButton), E::FocusEntered, "tip_emoji_tool"},
        {std::string(kLimitButton), E::Clicked, "toggle_limit_panel"},
        {std::string(kLimitButton), E::FocusEntered, "tip_limit_tool"},
        {std::string(kChargeButton), E::Clicked, "toggle_charge_panel"},
        {std::string(kChargeButton), E::FocusEntered, "tip_charge_tool"},
        {std::string(kVariableButton), E::Clicked, "toggle_variable_list"},
        {std::string(kVariableList), E::CurrentRowChanged, "show_variable_tip"},
        {std::string(kVariableList), E::RightClicked, "insert_variable"},
        {std::string(kVariableList), E::DoubleClicked, "append_variable"},
        {std::string(kCardAddButton), E::Clicked, "insert_key_variable"},
        {std::string(kCardCloseButton), E::Clicked, "close_insert_card_panel"},
        {std::string(kLimitOkButton), E::Clicked, "insert_limit_variable"},
        {std::string(kLimitCloseButton), E::Clicked, "close_limit_panel"},
        {std::string(kChargeOkButton), E::Clicked, "insert_charge_variable"},
        {std::string(kChargeCloseButton), E::Clicked, "close_charge_panel"},
    };
    window.bindings.insert(window.bindings.end(), bindings.begin(), bindings.end());
}

void add_template_tool_handlers(ui::Handlers& handlers) {
    // Every routine here needs only the form, so all are registered through routine_adder rather
    // than set directly in handlers.
    auto routine = routine_adder(handlers);
    routine("open_insert_card_panel", open_insert_card_panel);
    routine("close_insert_card_panel",
            [](ui::Form& window) { window.set_visible(kCardGroup, false); });
    routine("insert_key_variable", insert_key_variable);
    routine("toggle_limit_panel", [](ui::Form& window) { toggle(window, kLimitGroup); });
    routine("close_limit_panel", [](ui::Form& window) { window.set_visible(kLimitGroup, false); });
    routine("insert_limit_variable", insert_limit_variable);
    routine("toggle_charge_panel", [](ui::Form& window) { toggle(window, kChargeGroup); });
    routine("close_charge_panel",
            [](ui::Form& window) { window.set_visible(kChargeGroup, false); });
    routine("insert_charge_variable", insert_charge_variable);
    routine("insert_picture_variable", insert_picture_variable);
    routine("open_emoji_page", open_emoji_page);
    routine("toggle_variable_list", [](ui::Form& window) { toggle(window, kVariableList); });
    routine("show_variable_tip", show_variable_tip);
    routine("insert_variable", insert_variable);
    routine("append_variable", append_variable);
    // The tips below appear when focus enters a tool button, at the mouse position.
    routine("tip_card_tool", [](ui::Form& window) {
        show_tip_at_mouse(window, "插入一个卡密，可配合/转账=？ 命令实现自动发卡。");
    });
    routine("tip_picture_tool", [](ui::Form& window) {
        show_tip_at_mouse(window, "插入一张图片，插入图片后无法再发送该命令其他内容。");
    });
    routine("tip_emoji_tool", [](ui::Form& window) {
        show_tip_at_mouse(window, "插入一个emjio表情（软件中不会显示，发送后自动转换为表情）");
    });
    routine("tip_limit_tool", [](ui::Form& window) {
        show_tip_at_mouse(window, "限制每个微信号可调用该命令的次数。");
    });
    routine("tip_charge_tool", [](ui::Form& window) {
        // The charge tip quotes the current reply text inside its sentence.
        show_tip_at_mouse(window, "用户每次回复：" + window.text(kReplyBox) + "  将扣除一部分余额");
    });
}

}  // namespace settings
