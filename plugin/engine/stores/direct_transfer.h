// A stock's direct-transfer rule (the settings window's 转账直接发): the entry of 词库.ini, section
// 词库, under the transfer key of a price ("/转账-" + the price with two decimals) whose reply is
// exactly direct_rule_reply(N, 头, 尾): "[$key=N]" CRLF 头 CRLF 尾, N the stock's product number
// (its place in key.ini), 头 and 尾 the stock's notes as saved (card_stock.h saved_note). A rule
// under another price is still the stock's (a shop's lexicon may hold one left behind at a former
// price); a command with another reply (a transfer wizard's rule, one typed on the
// command page) is not. The notes a rule may carry are those the stock file holds and, while the
// settings window edits the stock, those of its editor.
//
// Every save of a stock's price or notes goes through save_stock_header (the settings window's
// save, the administrator's price and notes) or add_codes_keeping_direct_rule (the settings
// window's code addition, which saves the editor's header with the codes), and the rule follows
// the stock in the same step: afterwards the stock's rule stands under the transfer key of its
// saved price with its saved notes, the rules it had elsewhere are gone, and the use counts of the
// rule it came from (lexicons.h counter_file_path) are those of the new key. When another command
// holds the new key the change is refused (transfer_price_taken), and so is a change whose notes
// would make the rule longer than a lexicon value (transfer_rule_too_long); nothing is written
// then. A stock without a rule is saved as it is.
//
// A change that moves or rewrites the rule spans several files and keeps no journal. The files
// are rewritten, each whole and synced, in this order:
//   1. the mark data\转账直接发.ini: the stock, its number, the card folder, its rules as they
//      stand, the new key, and the rule whose counts move;
//   2. when the key changes, the new key's counter file: the counts of the rule they come from
//      (a stale counter file of the new key is emptied and removed when there are none);
//   3. 词库.ini without the stock's rules under other keys than the new one (one rewrite);
//   4. the stock file (with the level prices given, in the same rewrite);
//   5. 词库.ini with the rule under the transfer key of the price the stock file now holds, with
//      the notes it now holds (read back);
//   6. the former key's counter file emptied (synced), then removed;
//   7. the mark emptied (synced), then removed.
// So 词库.ini never names a stock under a price the stock file does not hold: between 3 and 5 the
// stock has no rule, and a transfer of either price is served as any transfer without a rule
// (credited); no transfer buys a product at another price. finish_direct_rule_move completes a
// marked change from whatever a power cut or a failed write left: the rule under the saved price
// with the saved notes (put back at the old price when the stock file kept it), the counts with
// it, the mark cleared. The start-up runs it right after a stock deletion is finished; a deletion
// finishes it first, and a change finishes a deletion first (product numbers must be settled).
// Locks: the EngineLock, the CardFolderLock, 词库.ini's IniLock (from the look at the rules to the
// last rewrite of the lexicon), then the counter files' and the stock file's IniLocks.
#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "plugin/engine/stores/card_stock.h"

namespace engine {

// The operator's messages for the two refusals (the first is also the settings window's when the
// switch is turned on at a price whose key is taken).
inline constexpr std::string_view kDirectPriceTakenReport =
    "已经存在同价位商品，无法直接转账购买\r\n（请将不同商品设置为不同价格）";
inline constexpr std::string_view kDirectRuleTooLongReport =
    "说明过长，未保存：该商品开启了转账直接发，两段说明连同命令保存后超过每条回复最多10239字节。";

// The transfer key of the price with two decimals (lexicons.h transfer_rule_key, money.h
// normalise_amount).
std::string direct_rule_key(std::string_view price);
// The code tag of `number` (reply_tags.h code_tag) CRLF head CRLF tail.
std::string direct_rule_reply(int number, std::string_view head, std::string_view tail);
// The stock's product number: its 1-based place among the keys of key.ini [列表]; 0 when it is
// not listed.
int stock_number(std::string_view file);

// Notes a rule may carry besides the stored ones (the editor's), as typed: saved_note is applied.
struct StockNotes {
    std::string head;
    std::string tail;
};

// The keys (as stored) of the stock's rules, in file order; empty when it has none.
// LOCKS: 词库.ini's IniLock and the stock file's for their reads.
std::vector<std::string> direct_rule_keys(std::string_view file,
                                          const std::optional<StockNotes>& editor = std::nullopt);

// Writes the stock's rule under the transfer key of `price` with `notes` (saved_note applied),
// synced. Refused, nothing written: bad_name for a stock that is not listed, price_not_money,
// transfer_price_taken when the key holds a command (also the stock's own),
// transfer_rule_too_long; write_failed.
// LOCKS: the EngineLock, then 词库.ini's IniLock.
StockResult<void> add_direct_rule(std::string_view file, std::string_view price,
                                  const StockNotes& notes);
// Removes every rule of the stock (one synced rewrite of 词库.ini); the number removed. The
// commands under its price that are not its rule stay. The use counts stay with their keys.
// LOCKS: the EngineLock, then 词库.ini's IniLock.
StockResult<int> remove_direct_rules(std::string_view file,
                                     const std::optional<StockNotes>& editor = std::nullopt);

// save_product_fields (card_stock.h) with the rule following the stock as above (level prices
// given in the changes go in the same rewrite of the stock file). The store's change report.
// LOCKS: the EngineLock, then as above. EXCLUDES every IniLock unless the EngineLock is held.
StockResult<std::string> save_stock_header(std::string_view file,
                                           const ProductFieldChanges& changes);
// add_codes_with_header (card_stock.h) with the rule following the header as above. An addition
// that writes nothing (its refusals, no code line) is that function's alone.
// LOCKS: as save_stock_header.
StockResult<CodesAdded> add_codes_keeping_direct_rule(std::string_view file,
                                                      std::string_view codes_text,
                                                      const StockHeader& header);

// Completes a marked change (nothing to do without a mark). An error when a write failed (the mark
// then stays).
// LOCKS: the EngineLock, then as above. EXCLUDES every IniLock and the CardFolderLock.
StockResult<void> finish_direct_rule_move();
// data folder + "data\转账直接发.ini".
std::string direct_rule_mark_path();

}  // namespace engine
