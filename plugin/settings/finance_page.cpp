/*
 * The settings window's finance tab, with a sales page and a transfers page, plus the home page's
 * transfer button. add_finance_page appends the controls and bindings, and add_finance_handlers
 * registers routines under the names those bindings use. load_sales_view rebuilds the sales list
 * from the sales files, maps product file names to product names through the product table, and
 * compares today's totals with the latest earlier sales day. Every transfer listing goes through
 * list_transfer_file, which records the shown file and its window in window_state().
 * load_transfer_file reuses that record when no day is chosen.
 */
#include "plugin/settings/finance_page.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "common/date_time.h"
#include "common/gbk_text.h"
#include "plugin/engine/core/money.h"
#include "plugin/engine/stores/products.h"
#include "plugin/engine/stores/records.h"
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
constexpr std::string_view kFinanceTab = "高级选择夹_财务_框架";
constexpr std::string_view kSalesList = "超级列表框_财务_销售";
constexpr std::string_view kClearButton = "超级按钮_财务_清空记录";
constexpr std::string_view kTodayAmount = "标签_财务_今日销量";
constexpr std::string_view kPreviousAmount = "标签_财务_昨日销量";
constexpr std::string_view kAmountDifference = "标签_财务_相差销量";
constexpr std::string_view kTodayCount = "标签_财务_今日盈利";
constexpr std::string_view kPreviousCount = "标签_财务_昨日盈利";
constexpr std::string_view kCountDifference = "标签_财务_相差盈利";
constexpr std::string_view kDayList = "列表框_财务_转帐记录";
constexpr std::string_view kTotalLabel = "标签_财务_转帐统计";
constexpr std::string_view kTransferList = "超级列表框_财务_转帐";
constexpr std::string_view kUnreceivedButton = "超级按钮_财务_清空记录3";
// This button lives on the main tab's home page, not in the finance tab. load_today_transfers sets
// its caption and colour.
constexpr std::string_view kHomeButton = "超级按钮_首页_广告声明1";

// Pages of the finance tab.
constexpr int kSalesPage = 0;
// Matches the order of with_pages below. switch_finance_tab reacts only to this page.
constexpr int kTransfersPage = 1;

// The received column of the transfer list.
constexpr int kReceivedColumn = 6;

// Texts.
constexpr const char* kNoProduct = "空";
constexpr const char* kCountPrefix = "销量：";
constexpr const char* kUp = "↑";
constexpr const char* kDown = "↓";
constexpr const char* kReceivedMark = "√";
constexpr const char* kUnreceivedMark = "×";
constexpr const char* kMissing = "-";
constexpr const char* kChooseDayTip = "请在左侧选择转账备份文件进行查看";
constexpr const char* kClearQuestion = "是否清空全部销售记录？";
constexpr const char* kCleared = "清空完成";
constexpr const char* kClearFailed = "清空失败：有销售记录文件无法删除，请稍后再试。";
constexpr const char* kUnreceivedCaption = "有未收转账";
constexpr const char* kAllReceivedCaption = "全部已收账";

// Colours.
constexpr ui::Color kGreen = ui::rgb(0, 128, 0);
constexpr ui::Color kRed = ui::rgb(255, 0, 0);
constexpr ui::Color kUnreceivedColor = ui::rgb(255, 11, 78);
constexpr ui::Color kAllReceivedColor = ui::rgb(0, 181, 0);

// The first `count` characters of the text (double-byte characters whole).
std::string first_chars(std::string_view text, std::size_t count) {
    // Counts characters, not bytes. For example, "12345678.db" with count 8 gives "12345678".
    std::size_t end = 0;
    for (std::size_t n = 0; n < count && end < text.size(); ++n) {
        // The max with 1 makes each step advance, so a zero from char_length cannot stall the
        // loop.
        end += std::max<std::size_t>(1, gbk::char_length(text, end));
    }
    // A lead byte at the very end can push end past the text. The min keeps substr inside it.
    return std::string(text.substr(0, std::min(end, text.size())));
}

bool all_digits(std::string_view text) {
    // Only ASCII digits pass. An empty text passes too, since all_of is true on an empty range.
    return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// ---------------------------------------------------------------------------------------------
// Sales

void show_difference(ui::Form& window, std::string_view label, std::int64_t difference,
                     const std::string& text) {
    // Zero counts as not up. With no change, the label shows "↓" in red, for example "销量：0↓".
    const bool up = difference > 0;
    window.set_text(label, text + (up ? kUp : kDown));
    window.set_text_color(label, up ? kGreen : kRed);
}

// ---------------------------------------------------------------------------------------------
// Transfers

// The transfer file the list shows, with the window that shows it (window_state.h).
using ShownTransfers = WindowState::ShownTransfers;

// The record lives in window_state(), so it survives between routine calls and between windows.
ShownTransfers& shown_transfers() {
    return window_state().shown_transfers;
}

// Lists the transfer file `name` of the folder financial; true when a row is not received.
bool list_transfer_file(ui::Form& window, const std::string& name) {
    // Recorded before the file is read, so a file with no rows is still remembered as the one
    // shown.
    ShownTransfers& shown = shown_transfers();
    // Held weakly, so a closed window no longer matches in load_transfer_file.
    shown.window = window.weak_from_this();
    shown.file = name;

    // A missing field shows "-". A present one is moved out, since the row is consumed here.
    auto shown_value = [](std::optional<std::string>& value) {
        return value ? std::move(*value) : std::string(kMissing);
    };
    std::vector<ui::ListRow> rows;
    engine::Cents total = 0;
    bool unreceived = false;
    for (engine::TransferRow& transfer : engine::read_transfer_file(name)) {
        // The result is true as soon as any row is unreceived.
        unreceived = unreceived || !transfer.received;
        if (transfer.amount) {
            // Only rows with an amount are added, as cents. The sum is clamped to ±kMaxCents after
            // each addition, so a long file cannot overflow the total.
            total = std::clamp<engine::Cents>(total + engine::parse_money(*transfer.amount),
                                              -engine::kMaxCents, engine::kMaxCents);
        }
        // Column order matches with_columns below: 时间, 流水, 昵称, 微信号, 金额, 备注, 已收款. The id has no "-"
        // fallback.
        rows.emplace_back(std::vector<std::string>{
            shown_value(transfer.time), std::move(transfer.id), shown_value(transfer.nickname),
            shown_value(transfer.account), shown_value(transfer.amount), shown_value(transfer.memo),
            transfer.received ? kReceivedMark : kUnreceivedMark});
    }
    window.set_rows(kTransferList, std::move(rows));
    // The 合计 label shows the whole file's total.
    window.set_text(kTotalLabel, engine::format_money(total));
    return unreceived;
}

// ---------------------------------------------------------------------------------------------
// Routines

void switch_finance_tab(ui::Form& window, int page) {
    // Entering the sales page refreshes nothing. Only the transfers page reloads its day list.
    if (page != kTransfersPage) {
        return;
    }
    std::vector<ui::Item> items;
    // The day list is rebuilt from the folder each time the transfers page is entered.
    for (std::string& name : engine::transfer_file_names()) {
        items.emplace_back(std::move(name));
    }
    window.set_items(kDayList, std::move(items));
    show_tip_at_mouse(window, kChooseDayTip);
}

void sort_unreceived_transfers(ui::Form& window) {
    // Sorts by the 已收款 column, so rows with the same mark (√ or ×) end up together.
    window.sort_rows(kTransferList, ui::sort_key(kReceivedColumn, true));
}

void clear_sales_records(ui::Form& window) {
    // Declining leaves every record and the view untouched.
    if (!ask(window, kClearQuestion)) {
        return;
    }
    // A false result means some sales file could not be deleted. The view is reloaded either way,
    // so it shows what remains before the message appears.
    const bool left = !engine::clear_sales_records();
    load_sales_view(window);
    show_message(window, left ? kClearFailed : kCleared);
}

void show_unreceived_transfers(ui::Form& window) {
    // Selects the main tab's finance page first, then the transfers page inside it.
    window.set_page(kMainTab, kFinancePage);
    window.set_page(kFinanceTab, kTransfersPage);
}

}  // namespace

// Returns the greatest day below today among names of exactly eight ASCII digits plus ".db". Both
// are eight-digit strings, so text order equals numeric order. For example, names "12345670.db"
// and "12345678.DB" with today "12345679" give "12345678". The result is empty when no name
// qualifies.
std::string previous_sales_day(const std::vector<std::string>& file_names, std::string_view today) {
    constexpr std::size_t kDayLength = 8;
    std::string previous;
    for (const std::string& name : file_names) {
        const std::string_view view(name);
        // The extension is compared without case, and any other length is skipped.
        if (view.size() != kDayLength + 3 || !gbk::equals_nocase(view.substr(kDayLength), ".db")) {
            continue;
        }
        const std::string_view day = view.substr(0, kDayLength);
        // previous starts empty, so the first qualifying day always wins the comparison.
        if (all_digits(day) && day < today && day > std::string_view(previous)) {
            previous = std::string(day);
        }
    }
    return previous;
}

// Exposes the engine's day arithmetic through this page's header.
std::string next_calendar_day(std::string_view day) {
    return engine::next_calendar_day(day);
}

void load_sales_view(ui::Form& window) {
    trace_page_routine("load_sales_view");
    const std::vector<std::string> names = engine::sales_file_names();
    // One snapshot of the product table is held for the whole routine. Names and both totals come
    // from the same table.
    const std::shared_ptr<const engine::ProductTable> products = engine::product_table().get();
    std::unordered_map<std::string, std::string> product_names;
    for (const engine::ProductRecord& product : *products) {
        // emplace keeps the first product when two share a file name.
        product_names.emplace(product.file_name, product.name);
    }

    std::vector<ui::ListRow> rows;
    for (const std::string& name : names) {
        // Each sales file gets a header row with the first eight characters of its name, followed
        // by one row per sale. A product file not in the table shows 空.
        rows.emplace_back(std::vector<std::string>{first_chars(name, 8), "", "", "", ""});
        for (engine::SalesRow& sale : engine::read_sales_file(name)) {
            const auto product = product_names.find(sale.product_file);
            rows.emplace_back(std::vector<std::string>{
                "", product == product_names.end() ? std::string(kNoProduct) : product->second,
                std::move(sale.product_file), std::move(sale.quantity), std::move(sale.money)});
        }
    }
    window.set_rows(kSalesList, std::move(rows));

    const std::string today = helpers::today_text();
    const engine::SalesTotals now = engine::day_sales_totals(*products, today);
    // Today is compared with the latest earlier day that has a sales file, which is not
    // necessarily the day before.
    const engine::SalesTotals before =
        engine::day_sales_totals(*products, previous_sales_day(names, today));
    window.set_text(kTodayAmount, engine::format_money(now.amount));
    window.set_text(kPreviousAmount, engine::format_money(before.amount));
    window.set_text(kTodayCount, kCountPrefix + std::to_string(now.count));
    window.set_text(kPreviousCount, kCountPrefix + std::to_string(before.count));
    // The difference is today minus the earlier day. A negative result shows in red with ↓.
    const std::int64_t count_difference = now.count - before.count;
    show_difference(window, kCountDifference, count_difference,
                    kCountPrefix + std::to_string(count_difference));
    const engine::Cents amount_difference = now.amount - before.amount;
    show_difference(window, kAmountDifference, amount_difference,
                    engine::format_money(amount_difference));
}

void load_today_transfers(ui::Form& window) {
    trace_page_routine("load_today_transfers");
    // Lists today's file and records it as shown. The home button then reports whether any
    // transfer is unreceived.
    const bool unreceived = list_transfer_file(window, helpers::today_text() + ".txt");
    window.set_text(kHomeButton, unreceived ? kUnreceivedCaption : kAllReceivedCaption);
    window.set_back_color(kHomeButton, unreceived ? kUnreceivedColor : kAllReceivedColor);
}

void load_transfer_file(ui::Form& window) {
    trace_page_routine("load_transfer_file");
    const ui::ControlState& days = window.control(kDayList);
    std::string name;
    // current_item can be negative or stale, so the index is range-checked before use.
    if (days.current_item >= 0 && static_cast<std::size_t>(days.current_item) < days.items.size()) {
        name = days.items[static_cast<std::size_t>(days.current_item)].text;
    } else if (const ShownTransfers& shown = shown_transfers();
               shown.window.lock().get() == &window) {
        name = shown.file;
    } else {
        name = helpers::today_text() + ".txt";
    }
    list_transfer_file(window, name);
}

void add_finance_page(ui::WindowDefinition& window) {
    using C = ui::ControlDefinition;
    using K = ui::ControlKind;
    const std::string tab(kMainTab);
    const std::string finance(kFinanceTab);
    constexpr int kLargeFont = 20;
    // The finance tab sits on the main tab's kFinancePage. Each later control names its parent and
    // page, so it appears only on that page.
    std::vector<C> controls = {
        C(finance, K::TabControl, "", {3, 41, 716, 429}, tab, kFinancePage)
            .with_pages({"  销售  ", "  转账  "}),
        // Page 0: sales.
        C(std::string(kSalesList), K::ListView, "", {1, 111, 713, 317}, finance, kSalesPage)
            .with_columns(
                {{"时间", 120}, {"类型", 200}, {"编号", 160}, {"销量", 100}, {"盈利", 100}}),
        C(std::string(kClearButton), K::PictureButton, "清空财务记录", {540, 49, 166, 46}, finance,
          kSalesPage),
        C(std::string(kTodayAmount), K::Label, "0.00", {39, 40, 164, 38}, finance, kSalesPage)
            .with_font_size(kLargeFont),
        C(std::string(kPreviousAmount), K::Label, "0.00", {213, 42, 141, 39}, finance, kSalesPage)
            .with_font_size(kLargeFont),
        C(std::string(kAmountDifference), K::Label, "0.00", {377, 46, 153, 32}, finance, kSalesPage)
            .with_font_size(kLargeFont),
        C(std::string(kTodayCount), K::Label, "0.00", {43, 86, 111, 16}, finance, kSalesPage),
        C(std::string(kPreviousCount), K::Label, "0.00", {216, 85, 114, 16}, finance, kSalesPage),
        C(std::string(kCountDifference), K::Label, "0.00", {379, 80, 127, 23}, finance, kSalesPage),
        // Made after the amounts, whose boxes reach over them, so that they stay in sight.
        C("标签_财务_提示1", K::Label, "今日", {7, 67, 32, 20}, finance, kSalesPage),
        C("标签_财务_提示2", K::Label, "昨日", {178, 65, 32, 20}, finance, kSalesPage),
        C("标签_财务_提示3", K::Label, "增减", {335, 65, 32, 20}, finance, kSalesPage),
        // Page 1: transfers.
        C(std::string(kDayList), K::ListBox, "", {3, 111, 136, 251}, finance, kTransfersPage),
        C(std::string(kTotalLabel), K::Label, "合计", {3, 39, 136, 73}, finance, kTransfersPage),
        C(std::string(kTransferList), K::ListView, "", {139, 39, 575, 386}, finance, kTransfersPage)
            .with_columns({{"时间", 90},
                           {"流水", 110},
                           {"昵称", 80},
                           {"微信号", 90},
                           {"金额", 60},
                           {"备注", 80},
                           {"已收款", 60}}),
        C(std::string(kUnreceivedButton), K::PictureButton, "未收款", {13, 372, 104, 49}, finance,
          kTransfersPage),
        // The home page's transfer button.
        C(std::string(kHomeButton), K::PictureButton, "您有未收转账", {16, 379, 150, 75}, tab,
          kHomePage),
    };
    // Appended after any controls already in the definition. The order within this list decides
    // which controls are drawn over which.
    for (C& control : controls) {
        window.controls.push_back(std::move(control));
    }
    using E = ui::EventKind;
    const std::vector<ui::Binding> bindings = {
        {finance, E::PageChanged, "switch_finance_tab"},
        {std::string(kDayList), E::ItemChosen, "load_transfer_file"},
        {std::string(kUnreceivedButton), E::Clicked, "sort_unreceived_transfers"},
        {std::string(kClearButton), E::Clicked, "clear_sales_records"},
        {std::string(kHomeButton), E::Clicked, "show_unreceived_transfers"},
    };
    // Appended without replacing any bindings already in the definition.
    window.bindings.insert(window.bindings.end(), bindings.begin(), bindings.end());
}

void add_finance_handlers(ui::Handlers& handlers) {
    auto routine = routine_adder(handlers);
    routine("load_transfer_file", load_transfer_file);
    routine("sort_unreceived_transfers", sort_unreceived_transfers);
    routine("clear_sales_records", clear_sales_records);
    routine("show_unreceived_transfers", show_unreceived_transfers);
    // This routine needs the event's page index, so it is registered by hand instead of through
    // routine_adder.
    handlers["switch_finance_tab"] = [](ui::Form& window, ui::Event& event) {
        switch_finance_tab(window, event.index);
    };
}

}  // namespace settings
