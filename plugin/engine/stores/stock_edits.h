// The settings window's edits of the card stock, in the shop's terms: the stock list, a new stock,
// the editor's save, the codes (added, imported, changed, deleted) and the stock's agent-level
// prices. Each call takes its own locks (the EngineLock, then the CardFolderLock, then the files'
// IniLocks, as card_stock.h orders them), writes through the stores it builds on (card_stock.h,
// direct_transfer.h, stock_deletion.h: every file rewritten whole, atomic and synced; an edit that
// spans files as those describe it) and, when a file the chat sells from changed, loads the
// product table again (products.h reload_products), so that the chat sells from the new state at
// once. A refused edit writes nothing. Deleting a stock is stock_deletion.h's delete_stock.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "plugin/engine/stores/card_stock.h"
#include "plugin/engine/stores/stock_deletion.h"

namespace engine {

// One stock as the settings window lists it: its file name and the header of its file, as
// stored (notes with "\r\n" line breaks); all "" for a missing file or a name that cannot be one.
struct StockListing {
    std::string id;
    std::string name;      // 名称
    std::string price;     // 价值
    std::string quantity;  // 数量
    std::string sold;      // 已售
    std::string head;      // 头
    std::string tail;      // 尾
};
// One look at the stock file.
StockListing read_stock(std::string_view id);
// Whether 名称, 价值, 数量 and 已售 are all there (not empty).
bool stock_complete(std::string_view id);

struct StockList {
    std::vector<StockListing> stocks;  // the complete stocks of key.ini [列表], in file order
    StockDeletion dropped;             // the commands the dropped stocks took along or renumbered
};
// The stocks of key.ini, in order. A deletion left unfinished is finished first (and the product
// and fuzzy tables loaded again), so that the list and the chat agree on the numbers. An
// incomplete stock leaves key.ini through delete_stock with StockFileFate::keep_with_codes (its
// file goes only when it holds no code; the commands of the stocks after it follow their new
// numbers).
// LOCKS: each store call's own (delete_stock: the EngineLock first). EXCLUDES every IniLock and
// the CardFolderLock.
StockList list_stocks();

// A new stock: a fresh id (the moment as 14 digits, or the next free 14-digit value after it when
// that is already a key of key.ini or the name of a stock file: two stocks made within one
// second) listed in key.ini [列表] (synced). Its file follows at the first save or code addition.
// The id is given also when the listing could not be written; the stock's first save lists it.
// LOCKS: the CardFolderLock, then key.ini's IniLock.
std::string create_stock();

// The editor's fields of a save (notes with "\r\n" line breaks; the editor stores an empty note
// as "空" before it saves). With drop_level_prices the stock's agent-level prices are computed
// anew from the new price, for every level of 代理.ini (agent_levels.h computed_level_price), in
// the same rewrite (the settings window's answer Yes to its price question).
struct StockChanges {
    std::string name;
    std::string price;
    std::string head;
    std::string tail;
    bool drop_level_prices = false;
};
// 数量 and 已售 as the save found them (已售 "0" when the file had none; the save writes it).
struct SavedStock {
    std::string quantity;
    std::string sold;
};
// The editor's save: 名称, 价值, 头 and 尾 (and 已售 = 0 when missing) written to the stock file
// with its direct-transfer rule following the price and notes (direct_transfer.h
// save_stock_header), then the stock listed in key.ini. 数量 and 已售 are read and kept under the
// card folder's lock: codes added or sold meanwhile are not undone. Refused, nothing written:
// name_missing, price_not_money (not a stock price), no_codes (数量 is not above 0: a stock is
// saved once it has codes), and save_stock_header's refusals (transfer_price_taken,
// transfer_rule_too_long). write_failed when the file or the listing could not be written (the
// header may then be saved without the listing; a second save lists it).
// LOCKS: the EngineLock, then the CardFolderLock, then as save_stock_header.
StockResult<SavedStock> save_stock(std::string_view id, const StockChanges& changes);

// The settings window's code addition, typed or imported: add_codes_keeping_direct_rule (the
// non-empty lines after 数量, written with the editor's header in one rewrite; the stock's rule
// follows the header). The product table is loaded again when a code was added.
// LOCKS: the EngineLock, then as add_codes_keeping_direct_rule.
StockResult<CodesAdded> add_stock_codes(std::string_view id, std::string_view codes_text,
                                        const StockHeader& header);

// Why a codes file chosen for import gives no text.
struct CodesFileError {
    enum class Code {
        unreadable,  // the file cannot be read
        not_gbk,     // line `line` (1-based) holds a character GBK cannot hold
    };
    Code code = Code::unreadable;
    int line = 0;
};
// The text of the codes file the operator chose, as GBK (common/code_file_text.h: a UTF-8 file is
// converted). Reads only; add_stock_codes adds what it gives.
helpers::Result<std::string, CodesFileError> read_codes_file(const std::string& path);

// One code of the list, typed anew: the code at `number` (1-based) becomes `code`.
struct CodeChange {
    int number = 0;
    std::string code;
};
// Rewrites the codes in one synced rewrite of the stock file. codes_moved (nothing written) when
// a number is not a code of the file any more (codes deleted meanwhile); write_failed when a code
// cannot be stored (a line break) or the file could not be written; bad_name for a name that
// cannot be a stock file.
// LOCKS: the CardFolderLock, then the stock file's IniLock.
StockResult<void> change_codes(std::string_view id, const std::vector<CodeChange>& changes);

// The codes at the given numbers deleted (card_stock.h delete_codes: what is kept comes from the
// file as it is now); the product table loaded again afterwards.
// LOCKS: the EngineLock, then as delete_codes.
StockResult<CodesAdded> delete_stock_codes(std::string_view id, const std::vector<int>& numbers);

// The stock's prices of agent levels 1..levels (section "vip"), "" for a level without one. When
// the stock file exists and `base` is a price above zero, every level without a price gets
// computed_level_price(base, level) (agent_levels.h), stored in one rewrite (no level is ever
// stored at 0 by mistake), and the product table is loaded again.
// LOCKS: the EngineLock, then the CardFolderLock, then the stock file's IniLock.
std::vector<std::string> fill_level_prices(std::string_view id, std::string_view base, int levels);
// The price of one level (a stock price: price_not_money otherwise), synced; bad_name for a
// name that cannot be a stock file. The product table is loaded again (also after a failure).
// LOCKS: as fill_level_prices.
StockResult<void> set_level_price(std::string_view id, int level, std::string_view price);
// Every stored level price dropped and levels 1..levels computed anew from `base` (a price above
// zero: price_not_money otherwise), in one rewrite: the file holds either the old prices or the
// new ones. The new prices ("" each when the stock has no file, which stays so). The product
// table is loaded again.
// LOCKS: as fill_level_prices.
StockResult<std::vector<std::string>> reset_level_prices(std::string_view id, std::string_view base,
                                                         int levels);

}  // namespace engine
