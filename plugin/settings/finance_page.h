// The finance page "财务" of the settings window (page 4 of 选择夹_主题框架) and the home page's
// transfer button. It reads what the chat engine records in the folder financial (records.h)
// through the records store and writes nothing but the deletion of the sales files.
// Sales ("  销售  "): one day row per sales file "*.db" of the folder (regular files of the
// folder itself, names in ascending order; column 0 the name's first 8 characters), followed by
// one row per section of that file (product name from the product table or "空", section name,
// 数量, 价格; "0" for a missing key). Totals: today's day file and the previous sales day's, the
// greatest day "yyyyMMdd" before today among the file names (none: every figure 0), summed over
// the product table in cents (amounts) and whole codes (counts); the differences green with "↑"
// when above 0, else red with "↓".
// Clearing: after a Yes, every regular "*.db" file of the folder is deleted (no sub-folder, no
// shell, transfer files untouched; engine::clear_sales_records), each with the income summary of
// its day (the same name with ".hj", records.h), the view is reloaded, and "清空完成" is shown only
// when no sales file is left, else a failure box.
// Transfers ("  转账  "): the day list holds the "*.txt" files of the folder (names in ascending
// order, none starting with "."); a transfer file lists one row per section (time, id, nickname,
// account, amount, memo: "-" when missing; "√" when 已收 is "真" in that day's file or in the file
// of the next calendar day, where a receipt made after midnight is recorded, else "×") and the
// total of the amounts in cents. "刷新" reloads the day chosen in the list, or the day shown when
// none is chosen. "未收款" sorts the list by the received column, "×" first.
// The home page's button 超级按钮_首页_广告声明1 tells, once per opening of the window, whether
// today's transfers are all received ("有未收转账" on red, "全部已收账" on green: its caption and
// back colour); clicking it shows the transfer page.
// Every routine runs on the window thread with the main window.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "ui/form.h"
#include "ui/window_definition.h"

namespace settings {

// Appends the page's controls (page 4 of 选择夹_主题框架) and the home page's transfer button,
// and their bindings.
void add_finance_page(ui::WindowDefinition& window);
// Adds the routines by the names its bindings use.
void add_finance_handlers(ui::Handlers& handlers);

// Builds the sales table and the six total labels.
void load_sales_view(ui::Form& window);
// Lists today's transfer file and sets the home page's transfer button.
void load_today_transfers(ui::Form& window);
// Lists the transfer file chosen in the day list (the one shown when none is chosen).
void load_transfer_file(ui::Form& window);

// The previous sales day for `today` ("yyyyMMdd"): the greatest day before it among the names
// of the form "yyyyMMdd.db" (extension in any letter case); "" when there is none.
std::string previous_sales_day(const std::vector<std::string>& file_names, std::string_view today);
// The calendar day after `day` ("yyyyMMdd"); "" when `day` is no valid date.
std::string next_calendar_day(std::string_view day);

}  // namespace settings
