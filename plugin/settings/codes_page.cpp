/*
 * Runs the level-price page and the code-management page of the stock editor's tab control, and
 * fills the code list in the background. Level prices sit in the stock file's [vip] section, keyed
 * by level number. Missing prices are computed from the editor's base price and written back, and
 * every write is followed by a products reload under the engine lock, so sales use the new prices.
 * Codes are added, replaced, deleted and copied through the card-folder store, and the store's
 * counts then update the editor's labels and the stock list's row. One worker at a time fills the
 * code list. Each fill has a number, and a newer fill drops the batches of an older one. Where
 * both locks are held, the engine lock is always taken before the card-folder lock.
 */
#include "plugin/settings/codes_page.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/code_file_text.h"
#include "common/gbk_text.h"
#include "common/ini_file.h"
#include "common/ini_helpers.h"
#include "common/numbers.h"
#include "common/thread_helpers.h"
#include "platform/files.h"
#include "plugin/engine/core/engine_lock.h"
#include "plugin/engine/stores/agent_levels.h"
#include "plugin/engine/stores/card_stock.h"
#include "plugin/engine/stores/direct_transfer.h"
#include "plugin/engine/stores/products.h"
#include "plugin/settings/card_stock_page.h"
#include "plugin/settings/plugin_windows.h"
#include "plugin/settings/settings_frame.h"

namespace settings {
namespace {

// Controls of the card-stock page and its editor that these pages read.
constexpr std::string_view kEditorTab = "高级选择夹_卡密_属性";
// These names must match the controls the card-stock page defines. Columns 3, 4 and 7 are that
// list's 数量, 已售 and 剩余 columns.
constexpr std::string_view kStockList = "超级列表框_卡密_列表";
constexpr std::string_view kIdLabel = "标签15";
constexpr std::string_view kCountLabel = "标签_卡密_显示数量";
constexpr std::string_view kSoldLabel = "标签_卡密_已售数量";
constexpr std::string_view kPriceBox = "编辑框_卡密_价值";
constexpr int kStockCountColumn = 3;
constexpr int kStockSoldColumn = 4;
constexpr int kStockLeftColumn = 7;

// Page "代理价格".
constexpr int kLevelPricePage = 1;
// Row r of this list stands for level r + 1. store_level_price and default_level_price rely on
// that, so the rows must stay in level order.
constexpr std::string_view kLevelList = "超级列表框_卡密_代理价格";
constexpr std::string_view kLevelPriceBox = "编辑框_卡密_代理价格";
constexpr std::string_view kChangeLevelButton = "按钮_卡密_代理更改";
constexpr std::string_view kDefaultLevelButton = "按钮_卡密_代理默认";
constexpr std::string_view kResetLevelsButton = "按钮_卡密_代理全部默认";
// Column 0 holds the level's 等级 text, and column 1 holds the stock's price for that level.
constexpr int kLevelPriceColumn = 1;

// Page "卡密管理".
constexpr int kCodesPage = 2;
// Row r shows code number r + 1 in column 0. That number is the code's key in the stock file's
// [key] section, but only while the list still matches the file.
constexpr std::string_view kCodeList = "超级列表框5";
constexpr std::string_view kOpenAddButton = "超级按钮_卡密_更改添加";
constexpr std::string_view kDeleteButton = "超级按钮_卡密_删除卡密";
constexpr std::string_view kEditButton = "超级按钮_卡密_更改卡密";
// The add and edit groups sit over the code list on the same page and start hidden.
constexpr std::string_view kAddGroup = "分组框_卡密_编辑1";
constexpr std::string_view kAddCount = "标签_卡密_更改2";
constexpr std::string_view kAddBox = "编辑框_卡密_更改1";
constexpr std::string_view kAddButton = "按钮_卡密_更改1";
constexpr std::string_view kCloseAddButton = "超级按钮_命令_插入卡密8";
constexpr std::string_view kEditGroup = "分组框_卡密_编辑";
constexpr std::string_view kEditCount = "标签_卡密_更改";
constexpr std::string_view kEditBox = "编辑框_卡密_更改";
constexpr std::string_view kReplaceButton = "按钮_卡密_更改";
constexpr std::string_view kCloseEditButton = "超级按钮_命令_插入卡密3";
constexpr int kNumberColumn = 0;
constexpr int kCodeColumn = 1;

// Files.
constexpr std::string_view kLevelSection = "vip";
constexpr std::string_view kCodeSection = "key";

// Texts.
constexpr const char* kNoPrice = "您当前选择的卡密没有输入价格";
constexpr const char* kNoStockForCodes = "请先新建卡密库，或选择要添加卡密的卡密库。";
constexpr const char* kImportTitle = "txt 格式 一行一卡密";
constexpr const char* kImportFilter = "TXT文本文档(*.txt)|*.txt";
constexpr const char* kNothingToChange = "请选择要更改的卡密";
constexpr const char* kCountDiffers = "您更改后的卡密与之前数量不同";
constexpr const char* kEmptyLine = "您输入的卡密存在空行";
constexpr const char* kNothingToDelete = "请选择要删除的卡密";
constexpr const char* kBelowSold = "删除后请使 剩余卡密 大于 已售卡密";
constexpr const char* kNothingToCopy = "未选择要复制的项目";
constexpr const char* kNameRefused = "请填写卡密名称。";
constexpr const char* kFileUnreadable = "导入失败：无法读取该文件，未导入任何卡密。";
constexpr const char* kCopied = "复制成功";
// The positions 0, 1 and 2 are the indices that show_code_menu switches on, so the order here must
// stay the same.
const std::vector<std::string> kMenuItems = {"复制", "编辑", "删除"};

// The filler hands this many rows to the window thread at a time.
constexpr int kBatchRows = 2000;
// This is the longest that stopping the filler waits for its worker to finish.
constexpr std::chrono::milliseconds kFillerJoinLimit{5000};

// ---------------------------------------------------------------------------------------------
// Helpers

// Lines of a multi-line text: CRLF, a lone CR and a lone LF each end one. An empty piece
// between two breaks is kept; an empty last piece is dropped (the platform's text split).
std::vector<std::string> split_lines(std::string_view text) {
    // For example, "a\r\n\r\nb\n" gives "a", "", "b". The second CRLF makes the empty piece, and
    // the trailing LF leaves nothing after it.
    std::vector<std::string> lines;
    std::size_t start = 0;
    std::size_t pos = 0;
    while (pos < text.size()) {
        if (text[pos] == '\r' || text[pos] == '\n') {
            lines.emplace_back(text.substr(start, pos - start));
            // A CR followed by an LF counts as one break. A CR at the very end, or one followed by
            // anything else, is a break on its own.
            pos += (text[pos] == '\r' && pos + 1 < text.size() && text[pos + 1] == '\n') ? 2 : 1;
            start = pos;
            continue;
        }
        // Other characters are stepped over one whole GBK character at a time, so a double-byte
        // character is never split.
        pos += gbk::char_length(text, pos);
    }
    if (start < text.size()) {
        lines.emplace_back(text.substr(start));
    }
    return lines;
}

// The row of the stock list whose column 0 is the id; -1 when none.
int stock_row(const ui::Form& window, const std::string& id) {
    // The current row is tried first because it usually holds the stock in the editor. Otherwise
    // every row is scanned.
    const int current = window.current_row(kStockList);
    if (current >= 0 && window.cell(kStockList, current, 0) == id) {
        return current;
    }
    const int rows = window.row_count(kStockList);
    for (int row = 0; row < rows; ++row) {
        if (window.cell(kStockList, row, 0) == id) {
            return row;
        }
    }
    return -1;
}

// The editor's and the stock list's 数量, 已售 and 剩余 of the stock after its codes changed.
void show_quantity(ui::Form& window, const std::string& id, int quantity, int sold) {
    // The list's 剩余 is worked out in 64 bits, so quantity minus sold cannot overflow. For example,
    // quantity 10 and sold 3 give 7.
    const std::string text = std::to_string(quantity);
    window.set_text(kCountLabel, text);
    window.set_text(kSoldLabel, std::to_string(sold));
    const int row = stock_row(window, id);
    if (row >= 0) {
        window.set_cell(kStockList, row, kStockCountColumn, text);
        window.set_cell(kStockList, row, kStockSoldColumn, std::to_string(sold));
        window.set_cell(kStockList, row, kStockLeftColumn,
                        std::to_string(std::int64_t{quantity} - sold));
    }
}

// This is used after a change whose locks were already released. Only the engine lock is needed
// around the reload.
void reload_products_locked() {
    engine::EngineLock engine_lock;
    engine::reload_products();
}

// The selected rows of the code list as code numbers (row + 1), ascending.
std::set<int> selected_numbers(const ui::Form& window) {
    // The set removes duplicates and sorts ascending, so the store receives each code number once
    // and in order.
    std::set<int> numbers;
    for (int row : window.control(kCodeList).selected) {
        numbers.insert(row + 1);
    }
    return numbers;
}

// ---------------------------------------------------------------------------------------------
// The code list filler

struct Filler {
    // This handle holds the single running fill thread, or nothing. It is replaced on each refresh
    // after the old one has been stopped.
    helpers::ThreadHandle worker;
    std::uint64_t fill = 0;  // the number of the current fill; window thread only
    // When set, this replaces posting to the window thread for every later fill.
    CodeListDelivery test_delivery;
};

// The function-local static is one filler for the whole process, shared by every open form.
Filler& filler() {
    static Filler instance;
    return instance;
}

// The codes in the given range are moved out of `codes`, so those elements are empty afterwards.
// Row i is numbered i + 1.
std::vector<ui::ListRow> code_rows(std::vector<std::string>& codes, int first, int count) {
    std::vector<ui::ListRow> rows;
    // The std::max keeps a negative count from turning into a huge reserve.
    rows.reserve(static_cast<std::size_t>(std::max(count, 0)));
    for (int i = first; i < first + count; ++i) {
        rows.emplace_back(std::vector<std::string>{std::to_string(i + 1),
                                                   std::move(codes[static_cast<std::size_t>(i)])});
    }
    return rows;
}

// On the window thread: a batch of fill `fill` joins the list, unless a newer fill started or
// the form is gone.
void add_batch(const std::weak_ptr<ui::Form>& weak, std::uint64_t fill,
               std::vector<ui::ListRow>& rows) {
    // The fill number is checked first. stop_code_list_filler increments it, so any batch still
    // queued from an earlier fill does nothing.
    if (filler().fill != fill) {
        return;
    }
    // The job holds only a weak pointer, so it never keeps a closed form alive. A batch for a
    // destroyed or closed form is dropped.
    const std::shared_ptr<ui::Form> form = weak.lock();
    if (!form || !form->is_open()) {
        return;
    }
    for (ui::ListRow& row : rows) {
        form->add_row(kCodeList, std::move(row));
    }
}

// One fill on a worker.
struct FillJob {
    std::string id;
    int count = 0;
    std::uint64_t fill = 0;
    std::weak_ptr<ui::Form> form;
    CodeListDelivery post;
    std::shared_ptr<void> work;  // the window thread's work token while the job runs

    // The stop token is checked only between batches, so a stop takes effect after the batch being
    // posted. The file is read only once, before the first batch.
    void run(const platform::StopToken& stop) {
        std::vector<std::string> codes = engine::read_codes(id, 1, count);  // one look at the file
        // The resize makes exactly `count` entries: a shorter read is padded with empty codes and
        // a longer one is cut.
        codes.resize(static_cast<std::size_t>(count));
        for (int first = 0; first < count && !stop.stop_requested(); first += kBatchRows) {
            // The rows are held in a shared pointer so that copies of the task share one batch
            // instead of copying every row.
            auto rows = std::make_shared<std::vector<ui::ListRow>>(
                code_rows(codes, first, std::min(kBatchRows, count - first)));
            auto task = [weak = form, number = fill, rows] { add_batch(weak, number, *rows); };
            // If a post is refused because no window thread takes tasks, the rest of the fill is
            // abandoned.
            if (!post(std::move(task))) {
                break;
            }
        }
        work.reset();  // after the last post: `idle` then waits for the queued batches only
    }
};

// ---------------------------------------------------------------------------------------------
// Level prices

void show_level_price(ui::Form& window) {
    const int row = window.current_row(kLevelList);
    window.set_text(kLevelPriceBox, window.cell(kLevelList, row, kLevelPriceColumn));
}

// Stores `price` for level row + 1 of the stock in the editor and shows it in the row.
void store_level_price(ui::Form& window, int row, const std::string& price) {
    // An empty path means the id has no product file, so nothing is written and the list is left
    // unchanged.
    const std::string id = window.text(kIdLabel);
    const std::string path = engine::product_file_path(id);
    if (path.empty()) {
        return;
    }
    bool saved = false;
    {
        // The engine lock covers both the write and the reload. The folder lock is released before
        // the reload.
        engine::EngineLock engine_lock;
        {
            engine::CardFolderLock folder_lock;
            saved = static_cast<bool>(engine::write_ini_values(
                path, {{std::string(kLevelSection), std::to_string(row + 1), price}}));
        }
        // The products are reloaded whether or not the write succeeded.
        engine::reload_products();
    }
    if (!saved) {
        window.services().message_box(ui::MessageRequest(std::string(engine::kSaveFailedReport)));
        return;
    }
    // The list cell changes only after a successful write, so the list never shows a price the
    // file does not hold.
    window.set_cell(kLevelList, row, kLevelPriceColumn, price);
}

void change_level_price(ui::Form& window) {
    const int row = window.current_row(kLevelList);
    // Nothing happens when no level row is selected or no stock is in the editor.
    if (row < 0 || window.text(kIdLabel).empty()) {
        return;
    }
    const std::string price = window.text(kLevelPriceBox);
    // A level price must pass the same money rule as a base price: a typed amount above zero.
    if (const std::string refused = price_refusal(price); !refused.empty()) {
        show_message(window, refused);
        return;
    }
    store_level_price(window, row, price);
}

void default_level_price(ui::Form& window) {
    const int row = window.current_row(kLevelList);
    if (row < 0 || window.text(kIdLabel).empty()) {
        return;
    }
    // The base price comes from the editor's price box, which may not have been saved yet, not
    // from the stock file.
    const std::string base = window.text(kPriceBox);
    if (base.empty()) {
        show_message(window, kNoPrice);
        return;
    }
    if (const std::string refused = price_refusal(base); !refused.empty()) {
        show_message(window, refused);
        return;
    }
    // The level key is the row number plus one: row 0 is level "1" and row 2 is level "3". The
    // computed price is shown in the box and then stored.
    const std::string price = engine::computed_level_price(base, std::to_string(row + 1));
    window.set_text(kLevelPriceBox, price);
    store_level_price(window, row, price);
}

// ---------------------------------------------------------------------------------------------
// Codes

void open_add_codes_panel(ui::Form& window) {
    window.set_visible(kAddGroup, true);
}
void close_add_codes_panel(ui::Form& window) {
    window.set_visible(kAddGroup, false);
}
void close_edit_codes_panel(ui::Form& window) {
    window.set_visible(kEditGroup, false);
}

// Both counters follow every change to their box. They use the same count as the check in
// replace_selected_codes.
void count_new_codes(ui::Form& window) {
    window.set_text(kAddCount, std::to_string(count_text_lines(window.text(kAddBox))));
}
void count_changed_codes(ui::Form& window) {
    window.set_text(kEditCount, std::to_string(count_text_lines(window.text(kEditBox))));
}

// Appends the non-empty lines of `text` after the stock's stored 数量 together with the editor's
// name, price and notes (one rewrite, after those passed their checks), then saves the editor
// (the first save of a new stock happens here). The number of codes added; nothing when the
// editor was refused or nothing could be written (the file is unchanged).
std::optional<int> append_codes(ui::Form& window, const std::string& id, std::string_view text) {
    // The name and price are checked before any lock is taken, so a refused editor never touches
    // the stock file.
    if (const std::string refused = stock_header_refusal(window); !refused.empty()) {
        show_message(window, refused);
        return std::nullopt;
    }
    const engine::StockHeader header = stock_header(window);
    std::optional<engine::StockResult<engine::CodesAdded>> added;
    {
        // The engine lock spans the addition and the reload. The products are reloaded only when
        // at least one code was added.
        engine::EngineLock engine_lock;
        added.emplace(engine::add_codes_keeping_direct_rule(id, text, header));
        if (*added && (*added)->added > 0) {
            engine::reload_products();
        }
    }
    // A name or price refusal gets the same texts as the editor's own checks, and a
    // direct-transfer conflict gets that rule's report. Any other error is shown as a failed
    // addition in a message box.
    if (!*added) {
        const engine::StockError error = added->error();
        if (error == engine::StockError::name_missing ||
            error == engine::StockError::price_not_money) {
            show_message(window,
                         error == engine::StockError::name_missing ? kNameRefused : kPriceNotMoney);
        } else if (error == engine::StockError::transfer_price_taken) {
            show_message(window, std::string(engine::kDirectPriceTakenReport));
        } else if (error == engine::StockError::transfer_rule_too_long) {
            show_message(window, std::string(engine::kDirectRuleTooLongReport));
        } else {
            window.services().message_box(
                ui::MessageRequest(std::string(engine::kAddCodesFailedReport)));
        }
        return std::nullopt;
    }
    // The counts shown are the ones the store reports, not values computed from the box.
    show_quantity(window, id, (*added)->quantity, (*added)->sold);
    // This save writes the editor's header again, and for a new stock it is the first save. It
    // shows its own messages. The number returned counts the added codes either way.
    save_card_stock(window);
    return (*added)->added;
}

void add_card_codes_from_box(ui::Form& window) {
    const std::string id = window.text(kIdLabel);
    if (id.empty()) {
        show_message(window, kNoStockForCodes);
        return;
    }
    // An empty result means the addition was refused or failed, and its message has already been
    // shown.
    if (!append_codes(window, id, window.text(kAddBox))) {
        return;  // the typed codes stay in the box
    }
    // After a successful addition the box is emptied, the add group is hidden, and the list is
    // filled again from the file.
    window.set_text(kAddBox, "");
    window.set_visible(kAddGroup, false);
    refresh_code_list(window);
}

void edit_selected_codes(ui::Form& window) {
    // The selected rows are taken in the list's selection order. replace_selected_codes later
    // pairs the edited lines with the rows in that same order.
    const std::vector<int>& rows = window.control(kCodeList).selected;
    if (rows.empty()) {
        show_message(window, kNothingToChange);
        return;
    }
    std::vector<std::string> codes;
    for (int row : rows) {
        codes.push_back(window.cell(kCodeList, row, kCodeColumn));
    }
    // Joining with CRLF puts one code on each line of the edit box, so the line count matches the
    // selection.
    window.set_text(kEditBox, gbk::join(codes, "\r\n"));
    window.set_visible(kEditGroup, true);
}

void replace_selected_codes(ui::Form& window) {
    const std::vector<int> rows = window.control(kCodeList).selected;
    const std::string& text = window.text(kEditBox);
    // The edited text must have as many lines as rows are selected. For example, with three rows
    // selected, "a\r\nb\r\nc\r\n" counts 3, because a trailing break starts no line.
    if (count_text_lines(text) != static_cast<int>(rows.size())) {
        show_message(window, kCountDiffers);
        return;
    }
    // split_lines cuts lines exactly where count_text_lines counts them, so an empty line in the
    // middle is caught here.
    const std::vector<std::string> lines = split_lines(text);
    for (const std::string& line : lines) {
        if (line.empty()) {
            show_message(window, kEmptyLine);
            return;
        }
    }
    const std::string id = window.text(kIdLabel);
    const std::string path = engine::product_file_path(id);
    if (path.empty() || lines.size() != rows.size()) {
        return;
    }
    bool stale = false;
    bool saved = true;
    {
        // The stored 数量 is read and the file written under one folder lock, so no sale or deletion
        // can move the codes in between.
        engine::CardFolderLock folder_lock;
        const int quantity = engine::read_quantity(id);
        std::vector<engine::IniValue> values;
        for (std::size_t j = 0; j < rows.size(); ++j) {
            // A selected row whose code number is above the stored 数量 means codes left the file
            // after the list was filled. Then nothing is written.
            stale = stale || rows[j] + 1 > quantity;
            // Line j replaces the code keyed rows[j] + 1. For example, selected rows 4 and 7
            // become keys "5" and "8".
            values.push_back({std::string(kCodeSection), std::to_string(rows[j] + 1), lines[j]});
        }
        if (!stale && !values.empty()) {
            saved = static_cast<bool>(engine::write_ini_values(path, values));
        }
    }
    if (stale) {
        // The list shows codes the file no longer has: show what it has.
        refresh_code_list(window);
        return;
    }
    if (!saved) {
        window.services().message_box(ui::MessageRequest(std::string(engine::kSaveFailedReport)));
        return;
    }
    for (std::size_t j = 0; j < rows.size(); ++j) {
        window.set_cell(kCodeList, rows[j], kCodeColumn, lines[j]);
    }
    window.set_visible(kEditGroup, false);
}

void delete_selected_codes(ui::Form& window) {
    // Code numbers are row + 1, sorted ascending without duplicates.
    const std::set<int> numbers = selected_numbers(window);
    if (numbers.empty()) {
        show_message(window, kNothingToDelete);
        return;
    }
    const std::string id = window.text(kIdLabel);
    if (engine::product_file_path(id).empty()) {
        return;
    }
    // What is kept comes from the file as it is at the deletion, under the folder's lock (in the
    // store): a sale or another deletion meanwhile cannot make the list's picture of it wrong.
    std::optional<engine::StockResult<engine::CodesAdded>> deleted;
    {
        engine::EngineLock engine_lock;
        // The store takes the code numbers in ascending order and decides what remains from the
        // file as it is now.
        deleted.emplace(engine::delete_codes(id, std::vector<int>(numbers.begin(), numbers.end())));
        if (*deleted) {
            engine::reload_products();
        }
    }
    if (!*deleted) {
        // The store refuses a deletion that would leave fewer codes than have been sold.
        if (deleted->error() == engine::StockError::below_sold) {
            show_message(window, kBelowSold);
        } else {
            window.services().message_box(
                ui::MessageRequest(std::string(engine::kSaveFailedReport)));
        }
        return;
    }
    show_quantity(window, id, (*deleted)->quantity, (*deleted)->sold);
    // The list is refilled because the codes after a deleted one move down to new numbers.
    refresh_code_list(window);  // the rows renumbered as the file now holds them
}

void copy_selected_codes(ui::Form& window) {
    const std::vector<int>& rows = window.control(kCodeList).selected;
    if (rows.empty()) {
        show_message(window, kNothingToCopy);
        return;
    }
    std::vector<std::string> lines;
    for (int row : rows) {
        // Each copied line is the row's number, a full-width colon, and the code.
        lines.push_back(window.cell(kCodeList, row, kNumberColumn) + "：" +
                        window.cell(kCodeList, row, kCodeColumn));
    }
    window.services().set_clipboard(gbk::join(lines, "\r\n"));
    show_message(window, kCopied);
}

void show_code_menu(ui::Form& window) {
    // Any index other than 0, 1 or 2, such as a dismissed menu, does nothing.
    switch (window.services().popup_menu(kMenuItems)) {
        case 0:
            copy_selected_codes(window);
            break;
        case 1:
            edit_selected_codes(window);
            break;
        case 2:
            delete_selected_codes(window);
            break;
        default:
            break;
    }
}

}  // namespace

// ---------------------------------------------------------------------------------------------

int count_text_lines(std::string_view text) {
    // Examples: "" gives 0, "a" gives 1, "a\r\n" gives 1, "a\n\n" gives 2, and "\n" gives 1, a
    // single empty line.
    if (text.empty()) {
        return 0;
    }
    int breaks = 0;
    for (std::size_t pos = 0; pos < text.size();) {
        if (text[pos] == '\r' || text[pos] == '\n') {
            ++breaks;
            // A CR followed by an LF is counted once, matching split_lines.
            pos += (text[pos] == '\r' && pos + 1 < text.size() && text[pos + 1] == '\n') ? 2 : 1;
            continue;
        }
        pos += gbk::char_length(text, pos);
    }
    const char last = text.back();
    // Text ending in a break has one fewer line than breaks + 1, because nothing follows the last
    // break.
    return breaks + 1 - ((last == '\r' || last == '\n') ? 1 : 0);
}

// A non-empty delivery is used by every later fill in place of the window thread. An empty one
// brings back the normal posting.
void set_code_list_delivery(CodeListDelivery post) {
    filler().test_delivery = std::move(post);
}

void stop_code_list_filler() {
    Filler& f = filler();
    // The number is increased even when no worker exists, because batches posted by a finished
    // worker may still be queued.
    ++f.fill;  // batches of the old fill still queued are dropped
    if (f.worker) {
        helpers::stop_thread(f.worker);
        // The wait is limited to kFillerJoinLimit. The handle is then dropped whether or not the
        // worker has ended.
        f.worker->join(kFillerJoinLimit);
        f.worker.reset();
    }
}

// Any earlier fill is stopped before the list is cleared, so none of its rows can arrive after the
// clear.
void refresh_code_list(ui::Form& window) {
    stop_code_list_filler();
    window.clear_rows(kCodeList);
    const std::string id = window.text(kIdLabel);
    // The number of codes comes from the editor's 数量 label, not from the file.
    const int count = numbers::to_int(window.text(kCountLabel));
    if (id.empty() || count <= 0) {
        return;
    }
    auto job = std::make_shared<FillJob>();
    job->id = id;
    job->count = count;
    // The job records the current fill number. A later stop or refresh changes the number, so this
    // job's batches are then ignored.
    job->fill = filler().fill;
    job->form = window.weak_from_this();
    job->post = filler().test_delivery;
    if (!job->post) {
        // The work token stays with the job until run ends. A null token means there is no window
        // thread, and the fill then runs right here.
        job->work = begin_window_work();
        if (job->work) {
            job->post = [](std::function<void()> task) {
                return post_to_window_thread(
                    [run = std::move(task)](ui::WindowRegistry&) { run(); });
            };
        }
    }
    if (job->post) {
        filler().worker = helpers::start_thread(
            [job](const platform::StopToken& stop, int) { job->run(stop); }, 0);
        // Once the worker has started, this returns at once and the rows arrive in batches later.
        if (filler().worker) {
            return;
        }
        // The worker could not start, so the work token is released before the fill falls back to
        // this thread.
        job->work.reset();
    }
    // No window thread to hand rows to (or no worker): the fill runs here.
    std::vector<std::string> codes = engine::read_codes(id, 1, count);
    codes.resize(static_cast<std::size_t>(count));
    window.set_rows(kCodeList, code_rows(codes, 0, count));
}

void reload_level_price_list(ui::Form& window) {
    // There is one row for each level from 1 to the number of levels. A missing 等级 shows "无", and
    // the price column stays empty until recompute_level_prices fills it.
    const int levels = engine::count_levels();
    std::vector<ui::ListRow> rows;
    rows.reserve(static_cast<std::size_t>(std::max(levels, 0)));
    for (int level = 1; level <= levels; ++level) {
        rows.emplace_back(std::vector<std::string>{
            engine::read_level_value(std::to_string(level), "等级", "无"), ""});
    }
    window.set_rows(kLevelList, std::move(rows));
}

void recompute_level_prices(ui::Form& window, const std::string& stock_id) {
    // The keys come from the level list's row count, so that list must be loaded before this runs.
    // With no rows, nothing is read.
    const int rows = window.row_count(kLevelList);
    const std::string path = engine::product_file_path(stock_id);
    if (rows <= 0) {
        return;
    }
    std::vector<std::string> keys;
    for (int level = 1; level <= rows; ++level) {
        keys.push_back(std::to_string(level));
    }
    std::vector<std::string> prices(keys.size());
    // Without a product file, every price cell in the list is cleared.
    if (!path.empty()) {
        const std::string base = window.text(kPriceBox);
        // A stock that exists gets the computed price of every level without one; with no money
        // amount as its base price nothing is computed (no level is ever stored at 0 by mistake).
        const bool compute = is_money_amount(base) && platform::path_exists(path);
        bool written = false;
        // The engine lock is held until after the reload, so the engine never sees the new [vip]
        // values without the reload.
        engine::EngineLock engine_lock;
        {
            engine::CardFolderLock folder_lock;
            prices = ini::read_values(path, kLevelSection, keys);
            std::vector<engine::IniValue> missing;
            for (std::size_t i = 0; i < prices.size(); ++i) {
                if (prices[i].empty() && compute) {
                    prices[i] = engine::computed_level_price(base, keys[i]);
                    missing.push_back({std::string(kLevelSection), keys[i], prices[i]});
                }
            }
            // Only the missing levels are written, and nothing is written when every level already
            // has a price.
            written = !missing.empty() && engine::write_ini_values(path, missing);
        }
        if (written) {
            engine::reload_products();
        }
    }
    // For example, with base "10", a stored "9" for level 2 and no level 1 price, level 1 gets the
    // computed price and level 2 keeps 9.
    for (int row = 0; row < rows; ++row) {
        window.set_cell(kLevelList, row, kLevelPriceColumn,
                        std::move(prices[static_cast<std::size_t>(row)]));
    }
}

void reset_level_prices(ui::Form& window) {
    const std::string id = window.text(kIdLabel);
    const std::string path = engine::product_file_path(id);
    if (path.empty()) {
        return;
    }
    // Without a base price to compute from, the stored prices stay.
    if (const std::string refused = price_refusal(window.text(kPriceBox)); !refused.empty()) {
        show_message(window, refused);
        return;
    }
    {
        engine::EngineLock engine_lock;
        engine::CardFolderLock folder_lock;
        // The whole [vip] section is dropped with synced durability. Every level is then computed
        // again from the base price.
        ini::delete_ini_section(path, kLevelSection, platform::Durability::synced);
    }
    recompute_level_prices(window, id);
    // The extra reload makes the products reflect the dropped section even when nothing was
    // written back.
    reload_products_locked();
}

void import_card_codes(ui::Form& window) {
    const std::string id = window.text(kIdLabel);
    if (id.empty()) {
        show_message(window, kNoStockForCodes);
        return;
    }
    // An empty file name means the dialog was cancelled.
    const std::string file = window.services().open_file({kImportTitle, kImportFilter});
    if (file.empty()) {
        return;
    }
    std::string bytes;
    if (!platform::read_file(file, bytes)) {
        show_message(window, kFileUnreadable);
        return;
    }
    // A UTF-8 file (the usual editor default) is converted; a line GBK cannot hold stops the
    // import before anything is written.
    const helpers::Result<std::string, int> text = helpers::code_file_text(bytes);
    if (!text) {
        show_message(window, std::string("导入失败：第") + std::to_string(text.error()) +
                                 "行含有无法保存的字符（GBK中没有），未导入任何卡密。");
        return;
    }
    // Success is reported only when the codes were added. A refusal has already shown its own
    // message.
    if (const std::optional<int> added = append_codes(window, id, *text)) {
        show_message(window, "成功导入" + std::to_string(*added) + "条卡密");
    }
}

void add_codes_page(ui::WindowDefinition& window) {
    using C = ui::ControlDefinition;
    using K = ui::ControlKind;
    // The controls go on pages 1 and 2 of the tab control named kEditorTab, and the two groups are
    // children of page 2.
    const std::string tab(kEditorTab);
    const std::string add(kAddGroup);
    const std::string edit(kEditGroup);
    std::vector<C> controls = {
        // Page "代理价格".
        C(std::string(kLevelList), K::ListView, "", {4, 37, 360, 310}, tab, kLevelPricePage)
            .with_columns({{"代理", 180}, {"价格", 150}}),
        C(std::string(kLevelPriceBox), K::Edit, "", {0, 349, 124, 60}, tab, kLevelPricePage),
        C(std::string(kChangeLevelButton), K::PictureButton, "确认修改", {123, 349, 106, 60}, tab,
          kLevelPricePage),
        C(std::string(kDefaultLevelButton), K::Button, "默认\r\n价格", {230, 349, 75, 60}, tab,
          kLevelPricePage),
        C(std::string(kResetLevelsButton), K::Button, "全部\r\n默认", {306, 349, 75, 60}, tab,
          kLevelPricePage),
        C("标签_卡密_提示3", K::Label, "各代理 设置 不同的购买价格", {1, 410, 382, 39}, tab,
          kLevelPricePage),
        // Page "卡密管理".
        C(std::string(kCodeList), K::ListView, "", {8, 37, 357, 310}, tab, kCodesPage)
            .with_columns({{"序号", 70}, {"卡密", 260}})
            .with_style(ui::kMultiSelect),
        C("标签_卡密_更改1", K::Label, "右击可导出卡密", {233, 2, 130, 21}, tab, kCodesPage),
        C(std::string(kOpenAddButton), K::PictureButton, "添加卡密", {5, 348, 125, 60}, tab,
          kCodesPage),
        C(std::string(kDeleteButton), K::PictureButton, "删除卡密", {131, 348, 125, 60}, tab,
          kCodesPage),
        C(std::string(kEditButton), K::PictureButton, "更改卡密", {257, 348, 119, 60}, tab,
          kCodesPage),
        C("标签_卡密_提示4", K::Label, "按住Ctrl ,Shift 单击卡密 可批量编辑", {1, 409, 384, 39},
          tab, kCodesPage),
        C(add, K::GroupBox, "添加", {6, 34, 362, 307}, tab, kCodesPage).hidden(),
        C("标签_卡密_提示6", K::Label, "卡密一行一条(不要空行)", {13, 21, 184, 16}, add),
        C(std::string(kAddCount), K::Label, "", {189, 8, 72, 29}, add),
        C("标签_卡密_提示5", K::Label, "条", {264, 20, 13, 16}, add),
        C(std::string(kAddBox), K::Edit, "", {6, 40, 348, 208}, add).with_style(ui::kMultiLine),
        C(std::string(kAddButton), K::PictureButton, "确认添加", {96, 254, 170, 46}, add),
        C(std::string(kCloseAddButton), K::Button, "×", {341, 3, 20, 20}, add),
        C(edit, K::GroupBox, "编辑", {6, 34, 362, 307}, tab, kCodesPage).hidden(),
        C("标签_卡密_提示1", K::Label, "编辑卡密一行一条(不要空行)", {5, 21, 184, 16}, edit),
        C(std::string(kEditCount), K::Label, "", {189, 8, 72, 29}, edit),
        C("标签_卡密_提示2", K::Label, "条", {264, 20, 13, 16}, edit),
        C(std::string(kEditBox), K::Edit, "", {6, 40, 348, 208}, edit).with_style(ui::kMultiLine),
        C(std::string(kReplaceButton), K::PictureButton, "确认修改", {105, 253, 170, 46}, edit),
        C(std::string(kCloseEditButton), K::Button, "×", {341, 3, 20, 20}, edit),
    };
    for (C& control : controls) {
        window.controls.push_back(std::move(control));
    }
    using E = ui::EventKind;
    const std::vector<ui::Binding> bindings = {
        {"", E::Destroyed, "stop_code_list_filler"},
        {std::string(kLevelList), E::CurrentRowChanged, "show_level_price"},
        {std::string(kChangeLevelButton), E::Clicked, "change_level_price"},
        {std::string(kDefaultLevelButton), E::Clicked, "default_level_price"},
        {std::string(kResetLevelsButton), E::Clicked, "reset_level_prices"},
        {std::string(kCodeList), E::RightClicked, "show_code_menu"},
        {std::string(kOpenAddButton), E::Clicked, "open_add_codes_panel"},
        {std::string(kDeleteButton), E::Clicked, "delete_selected_codes"},
        {std::string(kEditButton), E::Clicked, "edit_selected_codes"},
        {std::string(kAddBox), E::ContentChanged, "count_new_codes"},
        {std::string(kAddButton), E::Clicked, "add_card_codes_from_box"},
        {std::string(kCloseAddButton), E::Clicked, "close_add_codes_panel"},
        {std::string(kEditBox), E::ContentChanged, "count_changed_codes"},
        {std::string(kReplaceButton), E::Clicked, "replace_selected_codes"},
        {std::string(kCloseEditButton), E::Clicked, "close_edit_codes_panel"},
    };
    window.bindings.insert(window.bindings.end(), bindings.begin(), bindings.end());
}

void add_codes_handlers(ui::Handlers& handlers) {
    // Each routine name must match one used in the bindings of add_codes_page.
    auto routine = routine_adder(handlers);
    routine("stop_code_list_filler", [](ui::Form&) { stop_code_list_filler(); });
    routine("show_level_price", show_level_price);
    routine("change_level_price", change_level_price);
    routine("default_level_price", default_level_price);
    routine("reset_level_prices", reset_level_prices);
    routine("show_code_menu", show_code_menu);
    routine("open_add_codes_panel", open_add_codes_panel);
    routine("close_add_codes_panel", close_add_codes_panel);
    routine("close_edit_codes_panel", close_edit_codes_panel);
    routine("delete_selected_codes", delete_selected_codes);
    routine("edit_selected_codes", edit_selected_codes);
    routine("replace_selected_codes", replace_selected_codes);
    routine("add_card_codes_from_box", add_card_codes_from_box);
    routine("count_new_codes", count_new_codes);
    routine("count_changed_codes", count_changed_codes);
}

}  // namespace settings
