// The stock editor's pages "代理价格" (1) and "卡密管理" (2) of 高级选择夹_卡密_属性: the price of
// the stock in 标签15 for every agent level, and its card codes (add from the box or a TXT file,
// edit, delete and copy the selected codes, the pop-up menu 卡密菜单). Everything is stored in the
// stock file in the card folder under engine::CardFolderLock; every change the chat engine must
// see ends with engine::reload_products under engine::EngineLock.
// Level prices: a level without a stored price gets engine::computed_level_price of the base
// price (stored prices are kept until reset or set to the default); a typed price must be a money
// amount (an OK box refuses anything else and nothing is written); an edit or default with no
// current row does nothing.
// Codes: row i of 超级列表框5 shows code number i + 1 (序号 in column 0). Multi-line input is split
// at CRLF, lone CR and lone LF. Codes are added (typed or imported) only when the editor's name
// and price pass the save's checks; they are written with the editor's header in one rewrite
// (engine::add_codes_keeping_direct_rule: the stock's direct-transfer rule follows the header's
// price and notes, and an addition whose price another transfer command holds is refused), then
// the editor is saved. An imported file is read by
// helpers::code_file_text (UTF-8 files converted to GBK; a line GBK cannot hold refuses the whole
// import with its line number) and the import reports how many codes it added. A deletion is
// engine::delete_codes: what it keeps comes from the stock file at that moment (never from the
// list), deleted sold codes lower 已售, and the list is refilled afterwards.
// The code list filler: refresh_code_list stops the running filler (a stop flag checked between
// batches, then joined), clears the list and starts a worker that reads the codes once (one look
// at the file) and hands rows to the window thread in batches. Each fill has a number; a batch
// of an older fill, or for a form that is closed, is dropped. The filler is also stopped when
// the window is destroyed (and at unload with every worker). Batches reach the window thread
// through the plug-in's window thread when refresh_code_list runs on it, through the delivery a
// test installs, and otherwise the fill runs synchronously before refresh_code_list returns.
// Every routine runs on the window thread.
#pragma once
#include <functional>
#include <string>
#include <string_view>

#include "ui/form.h"

namespace settings {

// Appends the two pages' controls (inside 高级选择夹_卡密_属性, which the card-stock page
// defines) and their bindings.
void add_codes_page(ui::WindowDefinition& window);
// Adds the pages' routines by the names their bindings use.
void add_codes_handlers(ui::Handlers& handlers);

// One row per agent level ("代理" = its 等级, "无" when missing); prices empty.
void reload_level_price_list(ui::Form& window);
// Fills the price column for the stock; stores the computed price of every level without one.
void recompute_level_prices(ui::Form& window, const std::string& stock_id);
// Drops every stored level price of the stock in 标签15 and computes them anew.
void reset_level_prices(ui::Form& window);
// Ends the running filler and fills the code list for the stock in 标签15.
void refresh_code_list(ui::Form& window);
// Stops the filler and waits for it (the window closes; a test ends).
void stop_code_list_filler();
// Appends the codes of a TXT file chosen in the open-file dialog to the stock in 标签15.
void import_card_codes(ui::Form& window);

// 0 for the empty text, else the line breaks (CRLF, lone CR, lone LF) + 1, less 1 when the text
// ends with a line break.
int count_text_lines(std::string_view text);

// Tests: `post` queues a task for the thread that owns the form and returns false when it cannot
// (the filler then stops). An empty function goes back to the default delivery.
using CodeListDelivery = std::function<bool(std::function<void()> task)>;
void set_code_list_delivery(CodeListDelivery post);

}  // namespace settings
