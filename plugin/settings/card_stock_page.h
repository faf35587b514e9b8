// The card-stock page "卡密" of the settings window (page 1 of 选择夹_主题框架) and the stock
// editor in the slide panel 外形框_卡密: the list of every stock of the card folder (key.ini
// [列表] in file order, incomplete stocks dropped on reload), new / show / save / delete, the
// question after a price change and the direct-transfer switch 转账直接发 that writes the stock's
// rule "/转账-" + price into 词库.ini (engine direct_transfer.h). The switch shows whether the
// stock has its rule, whatever its price; turned off it removes that rule wherever it stands and
// leaves every other command. A save (保存, the answer Yes to the price question, and the save
// after codes were added) takes the rule with the stock's new price and notes in the same step, and
// is refused with the switch's own message when another command holds the new price. The page
// reads the form and calls the stores (engine stock_edits.h: the list, a new stock, the save;
// stock_deletion.h: the delete), which take their locks, write the files and load the product
// table again, so the chat engine sells from the new state at once. A delete, and the drop of an
// incomplete stock from the list, renumber the commands of the stocks after it; the page then says
// how many commands were removed and changed (nothing when none), or that the delete failed. The
// list first finishes a deletion left unfinished. Base prices are typed money amounts
// above zero (common/money_input.h); anything else is refused with an OK box before anything is
// written. Whole-file rewrites go through the INI engine (atomic); stock files and key.ini are
// synced. The page keeps one state of its own, the sort direction shared by every column
// (process-wide, kept between openings of the window). Every routine runs on the window thread.
#pragma once
#include <string>
#include <string_view>

#include "plugin/engine/stores/card_stock.h"
#include "ui/form.h"

namespace settings {
// Appends the page's controls (page 1 of 选择夹_主题框架) and the stock editor panel's
// controls (inside 外形框_卡密, which the frame defines) and their bindings.
void add_card_stock_page(ui::WindowDefinition& window);
// Adds the page's routines by the names its bindings use.
void add_card_stock_handlers(ui::Handlers& handlers);
void reload_stock_list(ui::Form& window);
// The level-price list of the stock editor (codes_page.h).
void reload_level_price_list(ui::Form& window);
// The editor's save (the "保存" button without the slide): validates the editor (OK boxes in
// order; an empty 标签15 opens the editor on a new stock), saves it through the store
// (engine::save_stock: the stock file's header and key.ini, the products loaded again) and computes
// missing level prices. 数量 and 已售 are the file's, kept by the store (a stock without codes
// there is refused); the editor shows them afterwards. True when it was written.
bool save_card_stock(ui::Form& window);

// The refusal of the editor's name and price as a save of the stock or an addition of its codes
// sees them (no name, no price, a price that is no money amount); "" when they may be saved.
std::string stock_header_refusal(const ui::Form& window);
// The editor's name, price and notes (CRLF line breaks) as an addition of codes saves them.
engine::StockHeader stock_header(ui::Form& window);

// The refusal of a price that is no money amount (base price, level prices).
inline constexpr const char* kPriceNotMoney = "商品价格格式错误，请填写金额（如 10 或 9.50）。";
// A price a stock can be sold at: the typed-money rule (money_input::parse_typed_money), above
// zero (a price of 0 would give the codes away; free codes have their own command).
bool is_money_amount(std::string_view text);
// Why a typed price is refused: kPriceNotMoney for a text that is no amount, the rule's own
// text for one above the limit or zero; "" when it is a price.
std::string price_refusal(std::string_view text);

// True when the stock file's 名称, 价值, 数量 and 已售 are all non-empty.
bool is_stock_complete(std::string_view stock_id);
// True when 词库.ini (data folder) [词库] holds a non-empty value for the command key.
bool command_has_reply(std::string_view command_key);
}  // namespace settings
