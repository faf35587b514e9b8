// Deleting a stock. Product numbers are places in key.ini [列表], so deleting stock N moves every
// stock after it one place up. The commands of the lexicons (词库.ini and 模糊.ini, section 词库)
// follow: a command whose reply holds a code tag ([$key=n] or [$key=n=m], read with the one tag
// grammar of reply_tags.h) naming N is removed (the stock's direct-transfer command, the wizards'
// rules, tags typed by hand); tags naming a stock after it (N < n <= the number of stocks) get
// n - 1; tags naming a stock before it, or no stock, stay. Each lexicon is rewritten once.
// The edit spans several files and keeps no journal. The files are rewritten, each whole and
// synced, in this order:
//   1. the mark data\卡密删除.ini: the stock's file name, its number N, the number of stocks,
//      the card folder, and the size and hash of each lexicon as it stands;
//   2. 词库.ini;  3. 模糊.ini;  4. key.ini without the stock;  5. the stock's file emptied
//   (synced), then removed;  6. the mark emptied (synced), then removed. (A removal alone may not
//   outlive a power cut; an empty file is no stock and holds no code.)
// finish_stock_deletion completes a marked deletion from whatever a power cut left: a lexicon that
// still matches its size and hash was not rewritten yet and is rewritten now (one that does not
// was rewritten already: renumbering twice would move its tags again); key.ini still listing the
// stock drops it; the file goes; the mark is cleared. The start-up runs it before the products and
// the fuzzy lexicon are loaded. While a mark stands the numbers of the lexicons and of key.ini
// may disagree, so stock_deletion_unfinished() is true and no reply tag delivers a code (the chat
// answers as for missing stock and charges nothing): a customer never pays for one product and
// gets another's codes.
// Locks: the EngineLock, then the CardFolderLock, then the two lexicons' IniLocks (held from the
// look at a lexicon to its rewrite), then key.ini's.
#pragma once
#include <string>
#include <string_view>

#include "plugin/engine/stores/card_stock.h"

namespace engine {

// Commands of the lexicons a deletion removed and changed.
struct StockDeletion {
    int removed = 0;
    int changed = 0;
};

// What becomes of the stock's file.
enum class StockFileFate {
    remove,           // the operator deletes the stock
    keep_with_codes,  // an incomplete stock dropped from the list: its file stays while it holds
                      // a code (codes are never thrown away with a damaged header)
};

// Deletes the stock `file` from key.ini and renumbers the lexicons as above; a deletion left
// unfinished, and a marked move of a direct-transfer rule (direct_transfer.h), are finished first.
// A stock not listed in key.ini only loses its file; a listed name that cannot be a file name (a
// hand-edited key.ini) has no file and only leaves the list. bad_name for the empty name. The
// product table and the fuzzy table are loaded again afterwards (also after a failure, which may
// leave a marked, unfinished deletion behind: finish_stock_deletion completes it). LOCKS: the
// EngineLock, then as above. EXCLUDES every IniLock and the CardFolderLock.
StockResult<StockDeletion> delete_stock(std::string_view file,
                                        StockFileFate fate = StockFileFate::remove);

// Completes a marked deletion (nothing to do without a mark). An error when a write failed (the
// mark then stays). Loads no table.
// LOCKS: the EngineLock, then as above. EXCLUDES every IniLock and the CardFolderLock.
StockResult<void> finish_stock_deletion();

// True while a deletion's mark stands (one look at the file).
bool stock_deletion_unfinished();

// data folder + "data\卡密删除.ini".
std::string stock_deletion_mark_path();

// The lexicon file text with the commands of section 词库 renumbered for the deletion of stock
// `number` out of `stocks` (the rest of the file byte for byte). A changed reply is stored
// encoded (escape codec mode 1) as every writer of the lexicons stores it; a removed command's
// line goes with its line ending.
std::string renumber_lexicon_text(std::string_view bytes, int number, int stocks,
                                  StockDeletion& counts);

}  // namespace engine
