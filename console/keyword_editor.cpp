/*
 * Builds the keyword editor window and wires its events. keyword_editor_definition lays out the
 * controls and binds events to handler names, and keyword_editor_handlers maps each of those names
 * to a lambda. Lambdas that need ConsoleState hold a reference to it, so the state must outlive
 * the window. open_keyword_editor resets editor_saved, then opens both halves over the console. On
 * creation the boxes are filled from the lexicon files for state.current_keyword. The insert
 * buttons edit the reply box at its caret. Saving goes through write_lexicon_entry and only on
 * success sets editor_saved to 1 and destroys the form.
 */
#include "console/keyword_editor.h"

#include <vector>

#include "console/console_files.h"
#include "console/console_window.h"

namespace console {

namespace {

// The skin: title strips, placeholders over the white edit boxes.

constexpr const char* kTitleStrip = "标签EX3";
constexpr const char* kKeywordBox = "编辑框EX1";
constexpr const char* kReplyBox = "编辑框EX2";
constexpr const char* kEmoticonButton = "按钮EX1";
constexpr const char* kMultiMessageButton = "按钮EX2";
constexpr const char* kProductListButton = "按钮EX3";
constexpr const char* kCardButton = "按钮EX4";
constexpr const char* kProductCombo = "组合框EX1";
constexpr const char* kFuzzyBox = "选择框EX1";
constexpr const char* kSaveButton = "按钮EX8";
constexpr const char* kCancelButton = "按钮EX10";
constexpr const char* kCloseButton = "按钮EX5";
// ConsoleWindow's product list.
constexpr const char* kMainProductList = "超级列表框_卡密";

// Markers inserted into the reply box as they stand; the card marker is completed with a product
// number when inserted.
constexpr const char* kMultiMessageMarker = "\\多条消息\\";
constexpr const char* kProductListMarker = "$商品列表";
constexpr const char* kCardMarker = "$卡密";

// One item per product: the name, the product number (row number from 1) as value.
std::vector<ui::Item> product_items(const ConsoleState& state, const ui::Form& form) {
    std::vector<ui::Item> items;
    // Prefers the console window's live list, so the numbers match the rows the operator sees
    // there; column 1 is taken as the name, and row 0 becomes value 1.
    if (const ui::Form* main = form.registry().find(kConsoleWindow);
        main != nullptr && main->has(kMainProductList)) {
        const int rows = main->row_count(kMainProductList);
        for (int row = 0; row < rows; ++row) {
            items.emplace_back(main->cell(kMainProductList, row, 1), row + 1);
        }
        return items;
    }
    // Without that window or list the stored products are used, numbered the same way from 1.
    for (std::size_t row = 0; row < state.products.size(); ++row) {
        items.emplace_back(state.products[row].name, static_cast<std::int32_t>(row + 1));
    }
    return items;
}

void load_keyword_editor(ConsoleState& state, ui::Form& form) {
    const DataFolders& folders = state.environment.folders;
    form.set_text_quietly(kKeywordBox, state.current_keyword);
    // The reply file is read only for a non-empty keyword; a new entry starts with an empty reply
    // box.
    form.set_text_quietly(kReplyBox, state.current_keyword.empty()
                                         ? std::string()
                                         : read_lexicon_reply(folders, state.current_keyword));
    form.set_checked(kFuzzyBox, is_fuzzy_keyword(folders, state.current_keyword));
    form.set_items(kProductCombo, product_items(state, form));
}

void insert_card_variable(ui::Form& form, int item) {
    const std::vector<ui::Item>& items = form.control(kProductCombo).items;
    // The index comes from the ItemChosen event; anything outside the list, such as -1, inserts
    // nothing and leaves the list as it is.
    if (item < 0 || item >= static_cast<int>(items.size())) {
        return;
    }
    // The item's value is the product number, so choosing the third product inserts "$卡密3".
    form.insert_at_caret(kReplyBox,
                         kCardMarker + std::to_string(items[static_cast<std::size_t>(item)].data));
    form.set_dropped_down(kProductCombo, false);
}

void save_keyword_entry(ConsoleState& state, ui::Form& form) {
    const std::string keyword = form.text(kKeywordBox);
    // The keyword is read from the box rather than from state.current_keyword, so an edited
    // keyword is written as a new entry.
    const ConsoleResult saved = write_lexicon_entry(state.environment.folders, keyword,
                                                    form.text(kReplyBox), form.checked(kFuzzyBox));
    // A refused or failed write leaves editor_saved at the 0 set when the editor was opened and
    // keeps the window open for a correction.
    if (!saved) {
        form.services().message_box(ui::MessageRequest(refusal_text(saved.error(), "关键词")));
        return;
    }
    // Set before destroy so that the caller, reading it once the modal editor returns, sees the
    // save.
    state.editor_saved = 1;
    form.destroy();
}

}  // namespace

ui::WindowDefinition keyword_editor_definition() {
    using C = ui::ControlDefinition;
    using K = ui::ControlKind;
    using E = ui::EventKind;
    ui::WindowDefinition w;
    w.id = kKeywordEditorWindowId;
    w.title = kKeywordEditorWindow;
    w.rect = ui::Rect{0, 0, 485, 415};
    w.skinned = true;
    // Boxes are filled from the files; only the operator's changes are changes.
    w.code_sets_raise_events = false;
    w.controls = {
        C(kTitleStrip, K::Label, "", {0, 0, 485, 32}).with_back_color(kSkinBlue),
        C(kCloseButton, K::Button, "×", {451, 6, 24, 20}),
        C("标签EX1", K::Label, "事件", {20, 48, 44, 22}),
        C(kKeywordBox, K::Edit, "", {70, 44, 395, 28}),
        C("标签EX4", K::Label, "插入", {20, 86, 44, 22}),
        C(kEmoticonButton, K::Button, "表情", {70, 82, 60, 28}),
        C(kMultiMessageButton, K::Button, "分割多条消息", {136, 82, 112, 28}),
        C(kProductListButton, K::Button, "商品列表", {254, 82, 84, 28}),
        C(kCardButton, K::Button, "卡密", {344, 82, 60, 28}),
        C(kProductCombo, K::ComboBox, "", {344, 110, 121, 28}),
        C("标签EX2", K::Label, "回复", {20, 146, 44, 22}),
        C(kReplyBox, K::Edit, "", {70, 142, 395, 196}).with_style(ui::kMultiLine),
        C(kFuzzyBox, K::CheckBox, "模糊", {70, 346, 80, 24}),
        C(kSaveButton, K::Button, "保存", {264, 370, 96, 32}),
        C(kCancelButton, K::Button, "取消", {369, 370, 96, 32}),
    };
    // Every handler name here must have an entry in keyword_editor_handlers; the two close buttons
    // share one handler.
    w.bindings = {
        {"", E::Created, "load_keyword_editor"},
        {kTitleStrip, E::Pressed, "drag_window"},
        {kEmoticonButton, E::Clicked, "open_emoticon_help"},
        {kMultiMessageButton, E::Clicked, "insert_multi_message_marker"},
        {kProductListButton, E::Clicked, "insert_product_list_variable"},
        {kCardButton, E::Clicked, "open_product_dropdown"},
        {kProductCombo, E::ItemChosen, "insert_card_variable"},
        {kSaveButton, E::Clicked, "save_keyword_entry"},
        {kCancelButton, E::Clicked, "close_keyword_editor"},
        {kCloseButton, E::Clicked, "close_keyword_editor"},
    };
    return w;
}

ui::Handlers keyword_editor_handlers(ConsoleState& state) {
    ui::Handlers h;
    // Captured by reference: the handlers read and write the caller's ConsoleState directly.
    h["load_keyword_editor"] = [&state](ui::Form& form, ui::Event&) {
        load_keyword_editor(state, form);
    };
    h["drag_window"] = [](ui::Form& form, ui::Event&) { form.drag_window(); };
    h["open_emoticon_help"] = [&state](ui::Form& form, ui::Event&) {
        form.services().open_url(state.emoticon_help);
    };
    h["insert_multi_message_marker"] = [](ui::Form& form, ui::Event&) {
        form.insert_at_caret(kReplyBox, kMultiMessageMarker);
    };
    h["insert_product_list_variable"] = [](ui::Form& form, ui::Event&) {
        form.insert_at_caret(kReplyBox, kProductListMarker);
    };
    h["open_product_dropdown"] = [](ui::Form& form, ui::Event&) {
        form.set_dropped_down(kProductCombo, true);
    };
    h["insert_card_variable"] = [](ui::Form& form, ui::Event& event) {
        insert_card_variable(form, event.index);
    };
    h["save_keyword_entry"] = [&state](ui::Form& form, ui::Event&) {
        save_keyword_entry(state, form);
    };
    // Closing writes nothing and leaves editor_saved as it was, which is 0 from
    // open_keyword_editor unless a save already succeeded.
    h["close_keyword_editor"] = [](ui::Form& form, ui::Event&) { form.destroy(); };
    return h;
}

void open_keyword_editor(ConsoleState& state, ui::WindowRegistry& registry) {
    // Reset first so that only a successful save during this opening reports 1.
    state.editor_saved = 0;
    open_over_console(registry, keyword_editor_definition(), keyword_editor_handlers(state));
}

}  // namespace console
