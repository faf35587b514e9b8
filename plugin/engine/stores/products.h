// The product table and the product lists.
// product_table: one ProductRecord per file name of key.ini [列表] whose 价值 is a stock price
//   (is_stock_price: a stock priced "10元" or not at all is neither listed nor sold, and keeps its
//   place in key.ini and its codes), in file order, held as an
//   immutable snapshot; reload_products builds the new table aside and publishes it whole, and in
//   the same pass writes one product list per agent level into 代理.ini [level] 商品 and level 1's
//   list into Config.ini 商品列表 (line breaks stored as "\换行\"). Every product file is read once
//   per reload, so the table and every list show the same values. A list is written only when it
//   differs from the stored one (a missing level list reads as the empty one).
// A list line is  j "： " 名称 "  " price "元   " stock "张" CRLF  (show_stock on) or
//   j "： " 名称 "  " price "元" CRLF  (off); price is the product's price for the list's level,
//   stock is 数量 - 已售. A level-price line (show_level_prices on) is the emoji placeholder
//   AC F3, " ", the level's 等级, " 购价 ", the price and CRLF.
// Product numbers are positions: the number of a row is its 1-based place in key.ini (a stock
// left out keeps its number unused).
// Nothing here prints or logs.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "plugin/engine/core/snapshot.h"
#include "plugin/engine/stores/card_stock.h"

namespace engine {

// Why a product list was not written.
enum class ListError {
    no_line,       // the list holds no line for the product
    write_failed,  // 代理.ini could not be written, or refused the list
};
template <typename T>
using ListResult = helpers::Result<T, ListError>;

using ProductTable = std::vector<ProductRecord>;

// The table in use (readers: product_table().get()).
Snapshot<ProductTable>& product_table();

// Rebuilds the table from key.ini and the product files and rewrites every level's list (a
// missing key.ini gives an empty table and empty lists). Two reloads never interleave.
// LOCKS: the table's writer mutex across the whole rebuild, and inside it one IniLock at a time
// (key.ini, each product file, 代理.ini, Config.ini). EXCLUDES the table's writer mutex and every
// IniLock of those files (another rebuild holds the mutex and waits for them).
void reload_products();

// The list a chat is shown: for the empty account Config.ini 商品列表 (default "空") with "\换行\"
// as CRLF; otherwise 代理.ini [代理 of the account, default "1"] 商品 (default "").
std::string product_list_for_user(std::string_view account);

// The number of the first row whose 名称 equals `name` exactly; "0" when none (the empty name
// never names a product).
std::string find_product_number(std::string_view name);
// The file name of the first row whose number equals `number` exactly; "" when none.
std::string product_exists(std::string_view number);

// The lines of the lists, as reload_products writes them.
std::string level_price_line(std::string_view level_name, std::string_view price);
std::string product_list_line(std::string_view number, std::string_view name,
                              std::string_view price, std::int64_t stock, bool show_stock);

// The list with product `number`'s stock figure lowered by `quantity` (it may become negative).
// The product's line is the line that starts with number "： " (a line starts the text or follows
// a line break), and its figure is the decimal number between the line's last "元   " and the "张"
// that ends it, so a name holding "张", "： " or blanks cannot mislead it. Every other byte of the
// list is kept. `changed` (when given) tells whether such a line was found.
std::string lower_stock_in_list(std::string_view list, std::string_view number,
                                std::int64_t quantity, bool* changed = nullptr);

// After a sale: lowers product `number`'s figure in level `level`'s stored list and writes the
// list back. The list is read whole from 代理.ini under its lock (never a copy cut by a short
// read), so nothing of a long list is lost; `list` gets the level's list afterwards. Nothing is
// written when the level's list holds no line for the product (no_line) or the write failed
// (write_failed).
// LOCKS: 代理.ini's IniLock from the read to the write.
ListResult<void> lower_listed_stock(std::string_view number, std::int64_t quantity,
                                    std::string_view level, std::string& list);

// lower_listed_stock for levels 1..`levels` at once: every changed list in one rewrite of
// 代理.ini (a list that a single write would refuse is left as it is). The number of lists
// written (0 when no list changed); write_failed when the rewrite failed.
// LOCKS: 代理.ini's IniLock from the reads to the write.
ListResult<int> lower_listed_stock_of_levels(std::string_view number, std::int64_t quantity,
                                             int levels);

}  // namespace engine
