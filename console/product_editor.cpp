/*
 * Product editor window and its price-tier dialog. product_editor_handlers creates one Editing per
 * opening, shared by every handler and, through a shared_ptr, by the tier dialog. It holds the
 * product number, whether the product is new, whether its file is claimed, and the tiers the combo
 * shows. Loading treats current_product as new when it lies outside the listed products; a new
 * product reads nothing, and write_to_product claims its file at the first write, records the
 * number in current_product and gives back a still-empty file when that write fails. Price edits,
 * tier changes, imports, the direct-issue box and 保存 each write at once; cancelling sets
 * editor_saved to 0 without undoing them.
 */
#include "console/product_editor.h"

#include <memory>
#include <string>
#include <vector>

#include "common/code_file_text.h"
#include "common/money_input.h"
#include "console/console_files.h"
#include "console/console_text.h"
#include "console/console_window.h"
#include "console/product_files.h"
#include "platform/files.h"

namespace console {

namespace {

// The skin: title strips, placeholders over the white edit boxes.
const ui::Color kHintColor = ui::rgb(160, 160, 160);
const ui::Color kBoxColor = ui::rgb(255, 255, 255);

// ProductEditorWindow.
constexpr const char* kTitleStrip = "标签EX10";
constexpr const char* kNameBox = "编辑框_名称";
constexpr const char* kPriceBox = "编辑框_价格";
constexpr const char* kTierCombo = "组合框EX1";
constexpr const char* kAddTierButton = "按钮EX9";
constexpr const char* kDeleteTierButton = "按钮EX1";
constexpr const char* kIntroductionBox = "编辑框_介绍";
constexpr const char* kIntroductionHint = "标签EX4";
constexpr const char* kCodeIntroductionBox = "编辑框_卡密介绍";
constexpr const char* kCodeIntroductionHint = "标签EX13";
constexpr const char* kDirectIssueBox = "选择框EX1";
constexpr const char* kCodeList = "超级列表框_卡密列表";
constexpr const char* kCountLabel = "标签EX6";
constexpr const char* kImportButton = "按钮_导入";
constexpr const char* kSaveButton = "按钮_保存";
constexpr const char* kCancelButton = "按钮_取消";
constexpr const char* kCloseButton = "按钮EX5";
// PriceTierWindow.
constexpr const char* kTierTitleStrip = "标签EX3";
constexpr const char* kQuantityBox = "编辑框EX1";
constexpr const char* kTierPriceBox = "编辑框EX2";
constexpr const char* kTierSaveButton = "按钮_保存";
// Same control name as the editor's import button; names are looked up per window, so the two do
// not clash.
constexpr const char* kTierCancelButton = "按钮_导入";
// ConsoleWindow.
constexpr const char* kMainProductList = "超级列表框_卡密";
constexpr const char* kMainTuringBox = "选择框EX1";

constexpr const char* kImportTitle = "txt 格式 一行一卡密";
constexpr const char* kImportFilter = "TXT文本文档(*.txt)|*.txt";
constexpr const char* kFileUnreadable = "导入失败：无法读取该文件，未导入任何卡密。";
constexpr const char* kQuantityRefused = "批量购买的数量必须是大于1的整数。";
constexpr const char* kNoPriceForDirectIssue = "请先设置价格（大于0的金额），再开启转账直接发卡。";

// One opening of the editor: the product and whether its file is its own yet.
struct Editing {
    explicit Editing(ConsoleState& console) : state(console) {}
    ConsoleState& state;
    // 0 until load_product_editor reads it from current_product; a claim replaces it with the
    // claimed number.
    int number = 0;
    // Beyond the list when opened: nothing of the file is read, and the file is claimed at the
    // first write.
    bool is_new = false;
    // Only meaningful when is_new; set by claim and cleared again when an empty claimed file is
    // removed.
    bool claimed = false;
    std::vector<TierItem> tiers;  // what the tier list shows, item for item

    const DataFolders& folders() const { return state.environment.folders; }
    // For a new, unclaimed product this may name an existing product's file, which is why
    // owns_file guards every read.
    std::string path() const { return product_path(folders(), number); }
    // Whether the product's file may be read: an existing product, or a new one whose file is
    // claimed.
    bool owns_file() const { return !is_new || claimed; }
};

void show_ok(ui::Form& form, const std::string& text) {
    form.services().message_box(ui::MessageRequest(text));
}

// The integer a text begins with (0 when none).
int leading_number(std::string_view text) {
    // Digits only, from the start: "12abc" gives 12, while "", "-3" or " 7" give 0 and so mark the
    // product as new.
    long long value = 0;
    std::size_t i = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9' && value < 1'000'000'000; ++i) {
        value = value * 10 + (text[i] - '0');
    }
    return static_cast<int>(value);
}

int listed_products(const ConsoleState& state, const ui::Form& form) {
    // The console window's list when it is open, otherwise the stored products;
    // load_product_editor compares the number against this count.
    if (const ui::Form* main = form.registry().find(kConsoleWindow);
        main != nullptr && main->has(kMainProductList)) {
        return main->row_count(kMainProductList);
    }
    return static_cast<int>(state.products.size());
}

// The file of a new product, claimed before its first write. False when no file could be
// created.
bool claim(Editing& editing) {
    // An existing product, or one already claimed, needs no new file.
    if (editing.owns_file()) {
        return true;
    }
    // 0 means no file could be created; the caller reports write_failed and nothing is written.
    const int number = claim_product_number(editing.folders());
    if (number == 0) {
        return false;
    }
    editing.number = number;
    editing.claimed = true;
    // current_product now names the claimed file, so the console sees which product was created.
    editing.state.current_product = std::to_string(number);
    return true;
}

// After a failed first write: a claimed file that is still empty is given back.
void release_empty_claim(Editing& editing, bool claimed_here) {
    // Only a claim made by this very write is released; a file claimed by an earlier successful
    // write is kept.
    if (!claimed_here) {
        return;
    }
    const platform::FileStamp stamp = platform::stat_file(editing.path());
    // The file is removed only when it exists and is still empty; if removal fails, claimed stays
    // true and the number remains in use.
    if (stamp.exists && stamp.size == 0 && platform::remove_file(editing.path())) {
        editing.claimed = false;
    }
}

// A write to the product's file: claims it first and gives an unused claim back when the write
// failed.
template <typename Write>
ConsoleResult write_to_product(Editing& editing, Write write) {
    // Taken before claim, because a successful claim makes owns_file true.
    const bool claimed_here = !editing.owns_file();
    if (!claim(editing)) {
        return helpers::fail(ConsoleError::write_failed);
    }
    const ConsoleResult written = write();
    if (!written) {
        release_empty_claim(editing, claimed_here);
    }
    return written;
}

// A base price written whose new direct-issue keyword holds another entry: the product's entry
// is gone (write_product_price), and the operator is told.
void direct_issue_dropped(ui::Form& form, std::string_view price) {
    // The box is cleared because the product's direct-issue entry no longer exists after the
    // write.
    form.set_checked(kDirectIssueBox, false);
    show_ok(form, refusal_text(ConsoleError::keyword_taken, direct_issue_keyword(price)) +
                      "本商品的转账直接发卡已关闭。");
}

std::string stored_tier_price(const Editing& editing, const std::string& key) {
    // An unclaimed new product has no file; "0" stands for no stored price.
    return editing.owns_file() ? read_tier_price(editing.path(), key) : std::string("0");
}

// The 折扣 key the price box edits: the selected tier's, tier 1 when none or the first is
// selected.
std::string selected_tier_key(const Editing& editing, const ui::Form& form) {
    // Item 0 (tier 1), no selection (-1) and any index beyond the tiers all map to key "1".
    const int item = form.control(kTierCombo).current_item;
    if (item <= 0 || item >= static_cast<int>(editing.tiers.size())) {
        return "1";
    }
    return editing.tiers[static_cast<std::size_t>(item)].key;
}

// Fills the tier list from the file and selects the tier with key `keep` again (tier 1 when it
// is gone); the price box shows the selected tier's stored price.
void fill_tier_combo(Editing& editing, ui::Form& form, const std::string& keep) {
    // An unclaimed new product shows only the single default tier, key "1".
    editing.tiers =
        editing.owns_file() ? tier_items(editing.path()) : std::vector<TierItem>{{"1件", 1, "1"}};
    std::vector<ui::Item> items;
    items.reserve(editing.tiers.size());
    int selected = 0;
    for (std::size_t i = 0; i < editing.tiers.size(); ++i) {
        items.emplace_back(editing.tiers[i].text, editing.tiers[i].quantity);
        // Starting at 1 means keep "1", or a key no longer present, leaves tier 1 selected; with
        // keys "1","5","10" and keep "10", item 2 is selected.
        if (i > 0 && editing.tiers[i].key == keep) {
            selected = static_cast<int>(i);
        }
    }
    form.set_items(kTierCombo, std::move(items));
    form.set_current_item(kTierCombo, selected);
    // The price box always shows the stored price of whichever tier ended up selected.
    form.set_text_quietly(
        kPriceBox,
        stored_tier_price(editing, editing.tiers[static_cast<std::size_t>(selected)].key));
}

// A placeholder shows while its box is empty and has not the focus.
void update_hint(ui::Form& form, const char* box, const char* hint, bool focused) {
    // The hint is shown only when its box is empty and not focused; typing or focusing hides it.
    form.set_visible(hint, !focused && form.text(box).empty());
}

// Rows are numbered on from `first`: first 4 and two codes give rows "4" and "5".
std::vector<ui::ListRow> code_rows(const std::vector<std::string>& codes, long long first) {
    std::vector<ui::ListRow> rows;
    rows.reserve(codes.size());
    for (std::size_t i = 0; i < codes.size(); ++i) {
        rows.emplace_back(
            std::vector<std::string>{std::to_string(first + static_cast<long long>(i)), codes[i]});
    }
    return rows;
}

void load_product_editor(Editing& editing, ui::Form& form) {
    ConsoleState& state = editing.state;
    form.set_accepts_files(true);
    editing.number = leading_number(state.current_product);
    // With five products listed, current_product "6" or "" counts as new; "3" edits product 3.
    editing.is_new = editing.number < 1 || editing.number > listed_products(state, form);
    editing.claimed = false;
    const std::string path = editing.path();
    // A new product's number may name another's file: nothing of it is read.
    auto field = [&editing, &path](int number) {
        return editing.owns_file() ? read_key_file_value(path, number)
                                   : default_key_file_value(number);
    };
    // Each field comes from the product's file, or its default for a new product.
    form.set_text_quietly(kCountLabel, field(kFieldCount));
    form.set_text_quietly(kNameBox, field(kFieldName));
    form.set_text_quietly(kIntroductionBox, field(kFieldIntroduction));
    form.set_text_quietly(kCodeIntroductionBox, field(kFieldCodeIntroduction));
    // Reset so that only writes made during this opening report 1.
    state.editor_saved = 0;
    fill_tier_combo(editing, form, "1");
    // A new product's list stays empty: its number's file may belong to another product.
    if (editing.owns_file()) {
        form.set_rows(kCodeList, code_rows(read_codes(path), 1));
    }
    // Checked only for an owned file whose tier-1 price has a direct-issue entry pointing at this
    // product.
    form.set_checked(
        kDirectIssueBox,
        editing.owns_file() &&
            has_direct_issue(editing.folders(), read_tier_price(path, "1"), editing.number));
    // Hints start visible exactly for the boxes that loaded empty.
    update_hint(form, kIntroductionBox, kIntroductionHint, false);
    update_hint(form, kCodeIntroductionBox, kCodeIntroductionHint, false);
}

// A text the operator may still be typing towards an amount: zero ("0", "0.0") or an amount
// followed by its point ("10.").
bool unfinished_amount(std::string_view text) {
    const bool point = !text.empty() && text.back() == '.';
    const std::string_view amount = point ? text.substr(0, text.size() - 1) : text;
    const auto parsed = money_input::parse_typed_money(amount, money_input::Zero::accepted);
    // "10." parses "10" with a point, so true; "0" parses to zero, so true; "12.5" gives false;
    // "abc" fails to parse, so false and the caller goes on to refuse it.
    return parsed.ok() && (point || *parsed == 0);
}

void store_tier_price(Editing& editing, ui::Form& form) {
    const std::string price = form.text(kPriceBox);
    // Runs on every change of the price box: empty or half-typed amounts are skipped, so typing
    // "0.5" raises no refusal at "0" or "0.".
    if (price.empty() || unfinished_amount(price)) {
        return;
    }
    // Zero is refused here, so a finished "0" is reported rather than stored.
    const auto parsed = money_input::parse_typed_money(price, money_input::Zero::refused);
    if (!parsed.ok()) {
        show_ok(form, money_input::refusal_text(parsed.error()));
        return;
    }
    // The price goes to the tier selected in the combo, tier 1 when nothing is selected.
    const std::string key = selected_tier_key(editing, form);
    const ConsoleResult written = write_to_product(editing, [&] {
        return write_product_price(editing.folders(), editing.number, key, price);
    });
    if (written) {
        editing.state.editor_saved = 1;
    } else if (written.error() == ConsoleError::keyword_taken) {
        editing.state.editor_saved = 1;  // the price is stored
        direct_issue_dropped(form, price);
    } else {
        show_ok(form, refusal_text(written.error(), "价格"));
    }
}

void delete_price_tier(Editing& editing, ui::Form& form) {
    const int item = form.control(kTierCombo).current_item;
    // Tier 1 cannot be deleted, and an unowned file has no other tiers to delete.
    if (item <= 0 || item >= static_cast<int>(editing.tiers.size()) || !editing.owns_file()) {
        return;  // no tier, or tier 1
    }
    const std::string key = editing.tiers[static_cast<std::size_t>(item)].key;
    const ConsoleResult deleted = delete_tier_price(editing.path(), key);
    if (!deleted) {
        show_ok(form, refusal_text(deleted.error(), "数量"));
        return;
    }
    // Combo items and editing.tiers stay aligned index for index, so both lose the same item.
    form.delete_item(kTierCombo, item);
    editing.tiers.erase(editing.tiers.begin() + item);
    // With nothing selected, selected_tier_key returns "1", so a price typed next goes to tier 1.
    form.set_current_item(kTierCombo, -1);
    form.set_text_quietly(kPriceBox, "");
}

void append_codes_from_file(Editing& editing, ui::Form& form, const std::string& file) {
    // An empty file name does nothing and shows no message.
    if (file.empty()) {
        return;
    }
    std::string bytes;
    if (!platform::read_file(file, bytes)) {
        show_ok(form, kFileUnreadable);
        return;
    }
    // On failure the error holds the number of the offending line, which the message shows.
    const helpers::Result<std::string, int> text = helpers::code_file_text(bytes);
    if (!text.ok()) {
        show_ok(form, "导入失败：第" + std::to_string(text.error()) +
                          "行含有无法保存的字符（GBK中没有），未导入任何卡密。");
        return;
    }
    const std::vector<std::string_view> pieces = split_code_lines(*text);
    // A file without codes writes nothing and shows nothing.
    if (pieces.empty()) {
        return;
    }
    long long count = 0;
    // Importing into a new product claims its file first.
    if (const ConsoleResult written =
            write_to_product(editing, [&] { return import_codes(editing.path(), *text, count); });
        !written) {
        show_ok(form, refusal_text(written.error(), "卡密"));
        return;
    }
    // Rows are appended to what the list already shows instead of being reread from the file.
    std::vector<std::string> codes(pieces.begin(), pieces.end());
    std::vector<ui::ListRow> rows = form.control(kCodeList).rows;
    std::vector<ui::ListRow> added =
        code_rows(codes, count - static_cast<long long>(codes.size()) + 1);
    rows.insert(rows.end(), std::make_move_iterator(added.begin()),
                std::make_move_iterator(added.end()));
    form.set_rows(kCodeList, std::move(rows));
    // The count label is reread from the file rather than computed here.
    form.set_text_quietly(kCountLabel, read_key_file_value(editing.path(), kFieldCount));
    editing.state.editor_saved = 1;
}

void toggle_direct_issue(Editing& editing, ui::Form& form) {
    const bool on = form.checked(kDirectIssueBox);
    const DataFolders& folders = editing.folders();
    // Direct issue is keyed on tier 1's stored price, not on the price box's text.
    const std::string price = stored_tier_price(editing, "1");
    // Without a stored price the click is undone, whichever way it went.
    if (!is_price(price)) {
        form.set_checked(kDirectIssueBox, !on);
        show_ok(form, kNoPriceForDirectIssue);
        return;
    }
    // Only switching on is checked for another product holding the same keyword.
    if (on && direct_issue_taken(folders, price, editing.number)) {
        form.set_checked(kDirectIssueBox, false);
        show_ok(form, refusal_text(ConsoleError::keyword_taken, direct_issue_keyword(price)) +
                          "请先修改价格。");
        return;
    }
    // A Turing switch set to "1" must be turned off first; an unset switch reads "2".
    if (read_console_setting(folders, kTuringSwitchKey, "2") == "1") {
        const int answer = form.services().choice_box(ui::ChoiceRequest{
            "注意", "", "直接发卡需要关闭图灵\r\n是否继续？", {"取消", "继续"}, 0});
        // Only the second choice, 继续, goes on; any other answer puts the box back.
        if (answer != 2) {
            form.set_checked(kDirectIssueBox, !on);
            return;
        }
        // The switch is turned off in the settings file, in ConsoleState and on the console window
        // before direct issue is written, so it stays off even if that write then fails.
        write_console_setting(folders, kTuringSwitchKey, "2");
        editing.state.turing_switch = "2";
        if (ui::Form* main = form.registry().find(kConsoleWindow)) {
            main->set_checked(kMainTuringBox, false);
        }
    }
    // On failure the box is returned to its previous state and the refusal is shown.
    const ConsoleResult written = set_direct_issue(folders, price, editing.number, on);
    if (!written) {
        form.set_checked(kDirectIssueBox, !on);
        show_ok(form, refusal_text(written.error(), direct_issue_keyword(price)));
    }
}

void save_product(Editing& editing, ui::Form& form) {
    ProductSave save;
    save.name = form.text(kNameBox);
    // An empty name stops the save before anything is written.
    if (save.name.empty()) {
        form.services().choice_box(
            ui::ChoiceRequest{"保存失败", "", "请设置卡密名称", {"确定"}, 5000});
        return;
    }
    if (ConsoleResult checked = check_operator_key(save.name); !checked) {
        show_ok(form, refusal_text(checked.error(), "名称"));
        return;
    }
    save.price = form.text(kPriceBox);
    // An empty price is allowed and skips the check; a non-empty one must be a non-zero amount.
    if (!save.price.empty()) {
        const auto parsed = money_input::parse_typed_money(save.price, money_input::Zero::refused);
        if (!parsed.ok()) {
            show_ok(form, money_input::refusal_text(parsed.error()));
            return;
        }
    }
    // Price, introductions and the shown tiers are handed to save_product_fields in one
    // ProductSave.
    save.price_key = selected_tier_key(editing, form);
    save.introduction = form.text(kIntroductionBox);
    save.code_introduction = form.text(kCodeIntroductionBox);
    save.tiers = editing.tiers;
    const ConsoleResult written = write_to_product(
        editing, [&] { return save_product_fields(editing.folders(), editing.number, save); });
    // keyword_taken is treated as saved: every field was written, only the direct-issue entry was
    // dropped.
    if (!written && written.error() != ConsoleError::keyword_taken) {
        show_ok(form, refusal_text(written.error(), "名称"));
        return;
    }
    editing.state.editor_saved = 1;
    // The operator is told after the save, and the editor closes either way.
    if (!written) {
        direct_issue_dropped(form, save.price);  // saved all the same
    }
    form.destroy();
}

// PriceTierWindow's 确定: the tier written, the window closed; a refused quantity or price
// writes nothing and keeps it open.
void save_price_tier(Editing& editing, ui::Form& form) {
    const std::string quantity = form.text(kQuantityBox);
    const std::string price = form.text(kTierPriceBox);
    // The quantity must pass is_tier_quantity; the message asks for a whole number above 1.
    if (!is_tier_quantity(quantity)) {
        show_ok(form, kQuantityRefused);
        return;
    }
    const auto parsed = money_input::parse_typed_money(price, money_input::Zero::refused);
    if (!parsed.ok()) {
        show_ok(form, money_input::refusal_text(parsed.error()));
        return;
    }
    // Adding a tier to a new product claims its file first.
    if (const ConsoleResult written = write_to_product(
            editing, [&] { return write_tier_price(editing.path(), quantity, price); });
        !written) {
        show_ok(form, refusal_text(written.error(), "数量"));
        return;
    }
    // Closing returns control to add_price_tier, which refills the tier list from the file.
    form.destroy();
}

// Capturing the shared_ptr lets the dialog's writes and claims update the same Editing the product
// editor uses.
ui::Handlers price_tier_handlers(const std::shared_ptr<Editing>& editing) {
    ui::Handlers h;
    h["save_price_tier"] = [editing](ui::Form& form, ui::Event&) {
        save_price_tier(*editing, form);
    };
    h["cancel_price_tier"] = [](ui::Form& form, ui::Event&) { form.destroy(); };
    h["drag_window"] = [](ui::Form& form, ui::Event&) { form.drag_window(); };
    return h;
}

void add_price_tier(const std::shared_ptr<Editing>& editing, ui::Form& form) {
    // Taken before the dialog opens, so the same tier is selected again after the refill.
    const std::string keep = selected_tier_key(*editing, form);
    ui::WindowDefinition tiers = price_tier_definition();
    tiers.rect = centered_over(form.rect(), tiers.rect.width, tiers.rect.height);
    // open_modal returns once the dialog has closed, whether by 确定 or 取消.
    form.registry().open_modal(tiers, price_tier_handlers(editing));
    // The refill only runs while the editor is still open; after a cancelled dialog it simply
    // reloads the same tiers.
    if (form.is_open()) {
        fill_tier_combo(*editing, form, keep);
    }
}

}  // namespace

ui::WindowDefinition product_editor_definition() {
    using C = ui::ControlDefinition;
    using K = ui::ControlKind;
    using E = ui::EventKind;
    ui::WindowDefinition w;
    w.id = kProductEditorWindowId;
    w.title = kProductEditorWindow;
    w.rect = ui::Rect{0, 0, 639, 472};
    w.skinned = true;
    // Boxes are filled from the file; only the operator's changes are stored.
    w.code_sets_raise_events = false;
    w.controls = {
        C(kTitleStrip, K::Label, "", {0, 0, 639, 32}).with_back_color(kSkinBlue),
        C(kCloseButton, K::Button, "×", {605, 6, 24, 20}),
        C("标签EX1", K::Label, "名称 / 价格", {20, 48, 84, 22}),
        C(kNameBox, K::Edit, "", {108, 44, 180, 28}),
        C(kPriceBox, K::Edit, "", {294, 44, 90, 28}),
        C(kTierCombo, K::ComboBox, "", {390, 44, 90, 28}),
        C(kAddTierButton, K::Button, "+", {486, 44, 32, 28}),
        C(kDeleteTierButton, K::Button, "×", {522, 44, 32, 28}),
        C("标签EX2", K::Label, "简单介绍", {20, 88, 84, 22}),
        C(kIntroductionBox, K::Edit, "", {108, 84, 200, 110}).with_style(ui::kMultiLine),
        C(kIntroductionHint, K::Label, "商品列表中显示的介绍，请尽量简短", {112, 88, 172, 40})
            .with_text_color(kHintColor)
            .with_back_color(kBoxColor),
        C("标签EX3", K::Label, "附带内容", {20, 208, 84, 22}),
        C(kCodeIntroductionBox, K::Edit, "", {108, 204, 200, 110}).with_style(ui::kMultiLine),
        C(kCodeIntroductionHint, K::Label, "发送卡密后附带的内容", {112, 208, 172, 22})
            .with_text_color(kHintColor)
            .with_back_color(kBoxColor),
        C(kDirectIssueBox, K::CheckBox, "转账直接发卡", {108, 326, 120, 24}),
        C("标签EX7", K::Label, "（请确保不同卡密价格不同）", {108, 352, 200, 22}),
        C(kCodeList, K::ListView, "", {320, 84, 300, 300})
            .with_columns({{"No.", 80}, {"卡密", 335}}),
        C("标签EX5", K::Label, "数量", {320, 394, 40, 22}),
        C(kCountLabel, K::Label, "", {362, 394, 120, 22}),
        C(kImportButton, K::Button, "导入", {520, 390, 100, 30}),
        C(kSaveButton, K::Button, "保存", {414, 430, 100, 32}),
        C(kCancelButton, K::Button, "取消", {520, 430, 100, 32}),
    };
    // The price box's ContentChanged writes on every edit. Focus and content events on the two
    // introduction boxes drive their hints, and clicking a hint focuses the box it covers.
    w.bindings = {
        {"", E::Created, "load_product_editor"},
        {"", E::FilesDropped, "import_dropped_card_file"},
        {kTitleStrip, E::Pressed, "drag_window"},
        {kTierCombo, E::ItemChosen, "show_tier_price"},
        {kPriceBox, E::ContentChanged, "store_tier_price"},
        {kAddTierButton, E::Clicked, "add_price_tier"},
        {kDeleteTierButton, E::Clicked, "delete_price_tier"},
        {kImportButton, E::Clicked, "import_card_file"},
        {kDirectIssueBox, E::Clicked, "toggle_direct_issue"},
        {kSaveButton, E::Clicked, "save_product"},
        {kCancelButton, E::Clicked, "cancel_product_editor"},
        {kCloseButton, E::Clicked, "cancel_product_editor"},
        {kIntroductionBox, E::FocusEntered, "update_hint_label"},
        {kIntroductionBox, E::FocusLeft, "update_hint_label"},
        {kIntroductionBox, E::ContentChanged, "update_hint_label"},
        {kCodeIntroductionBox, E::FocusEntered, "update_hint_label"},
        {kCodeIntroductionBox, E::FocusLeft, "update_hint_label"},
        {kCodeIntroductionBox, E::ContentChanged, "update_hint_label"},
        {kIntroductionHint, E::Clicked, "focus_hinted_box"},
        {kCodeIntroductionHint, E::Clicked, "focus_hinted_box"},
    };
    return w;
}

ui::Handlers product_editor_handlers(ConsoleState& state) {
    // A new Editing for each set of handlers, so each opening starts from a fresh product state.
    auto editing = std::make_shared<Editing>(state);
    ui::Handlers h;
    h["load_product_editor"] = [editing](ui::Form& form, ui::Event&) {
        load_product_editor(*editing, form);
    };
    h["drag_window"] = [](ui::Form& form, ui::Event&) { form.drag_window(); };
    // Selecting a tier shows that tier's stored price, "0" for an unclaimed new product.
    h["show_tier_price"] = [editing](ui::Form& form, ui::Event&) {
        form.set_text_quietly(kPriceBox,
                              stored_tier_price(*editing, selected_tier_key(*editing, form)));
    };
    h["store_tier_price"] = [editing](ui::Form& form, ui::Event&) {
        store_tier_price(*editing, form);
    };
    h["add_price_tier"] = [editing](ui::Form& form, ui::Event&) { add_price_tier(editing, form); };
    h["delete_price_tier"] = [editing](ui::Form& form, ui::Event&) {
        delete_price_tier(*editing, form);
    };
    h["import_card_file"] = [editing](ui::Form& form, ui::Event&) {
        append_codes_from_file(*editing, form,
                               form.services().open_file({kImportTitle, kImportFilter}));
    };
    h["import_dropped_card_file"] = [editing](ui::Form& form, ui::Event&) {
        // Only the first of several dropped files is imported.
        const std::vector<std::string>& files = form.dropped_files();
        if (!files.empty()) {
            append_codes_from_file(*editing, form, files.front());
        }
    };
    h["toggle_direct_issue"] = [editing](ui::Form& form, ui::Event&) {
        toggle_direct_issue(*editing, form);
    };
    h["save_product"] = [editing](ui::Form& form, ui::Event&) { save_product(*editing, form); };
    h["cancel_product_editor"] = [editing](ui::Form& form, ui::Event&) {
        // editor_saved becomes 0 even when prices, tiers or codes were already written during this
        // opening.
        editing->state.editor_saved = 0;
        form.destroy();
    };
    h["update_hint_label"] = [](ui::Form& form, ui::Event& event) {
        // FocusLeft counts as unfocused; ContentChanged counts as focused only while that box
        // holds the focus.
        const bool focused =
            event.kind == ui::EventKind::FocusEntered ||
            (event.kind == ui::EventKind::ContentChanged && form.focused() == event.control);
        // Any other control, in practice the code introduction box, updates the second hint.
        if (event.control == kIntroductionBox) {
            update_hint(form, kIntroductionBox, kIntroductionHint, focused);
        } else {
            update_hint(form, kCodeIntroductionBox, kCodeIntroductionHint, focused);
        }
    };
    h["focus_hinted_box"] = [](ui::Form& form, ui::Event& event) {
        form.user_focus(event.control == kIntroductionHint ? kIntroductionBox
                                                           : kCodeIntroductionBox);
    };
    return h;
}

ui::WindowDefinition price_tier_definition() {
    using C = ui::ControlDefinition;
    using K = ui::ControlKind;
    using E = ui::EventKind;
    ui::WindowDefinition w;
    w.id = kPriceTierWindowId;
    w.title = kPriceTierWindow;
    // Only the size matters here: add_price_tier recentres the rectangle over the product editor.
    w.rect = ui::Rect{0, 0, 380, 265};
    w.skinned = true;
    w.code_sets_raise_events = false;
    w.controls = {
        C(kTierTitleStrip, K::Label, "", {0, 0, 380, 32}).with_back_color(kSkinBlue),
        C("标签EX1", K::Label, "批量购买", {30, 52, 80, 22}),
        C(kQuantityBox, K::Edit, "", {116, 48, 230, 28}),
        C("标签EX2", K::Label, "优惠价格", {30, 92, 80, 22}),
        C(kTierPriceBox, K::Edit, "", {116, 88, 230, 28}),
        C("标签EX4", K::Label, "转账时若为卡密的倍数，则自动批量购买，您可以设置批量购买的优惠价格",
          {30, 130, 316, 48}),
        C(kTierSaveButton, K::Button, "确定", {146, 212, 96, 32}),
        C(kTierCancelButton, K::Button, "取消", {250, 212, 96, 32}),
    };
    w.bindings = {
        {kTierTitleStrip, E::Pressed, "drag_window"},
        {kTierSaveButton, E::Clicked, "save_price_tier"},
        {kTierCancelButton, E::Clicked, "cancel_price_tier"},
    };
    return w;
}

void open_product_editor(ConsoleState& state, ui::WindowRegistry& registry) {
    // Reset before opening; load_product_editor resets it again once the window is created.
    state.editor_saved = 0;
    open_over_console(registry, product_editor_definition(), product_editor_handlers(state));
}

}  // namespace console
