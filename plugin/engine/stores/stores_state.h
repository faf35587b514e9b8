// The stores' state in one object: every table the stores load from the data folder and publish
// as snapshots, and the memory they keep between calls. Each store reaches its own members
// through stores_state() and keeps them private behind its own header's functions; nothing above
// the stores reads them. reset_stores_state() puts every member back to its value at load (before
// start-up read any file). Process-wide infrastructure that is no table stays with its store: the
// card-folder lock registry and the random generator of the card stock (card_stock.cpp).
#pragma once
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "plugin/engine/core/snapshot.h"
#include "plugin/engine/stores/accounts.h"
#include "plugin/engine/stores/lexicons.h"
#include "plugin/engine/stores/products.h"
#include "plugin/engine/stores/settings_store.h"

namespace engine {

namespace remark_index {

// The blocks of entries and the hash indexes of the remark table (accounts.cpp).
class EntryStore;
class EntryIndex;

// One published state of the remark table: the first `size` entries of the store. The members
// are defined in accounts.cpp.
struct IndexedTable {
    std::shared_ptr<EntryStore> store;
    std::shared_ptr<EntryIndex> by_chat_id;
    std::shared_ptr<EntryIndex> by_account;
    std::uint32_t size = 0;

    // The first entry of the chat id, or the index's "none".
    std::uint32_t find_chat_id(std::string_view chat_id) const;
    bool has_account(const std::string& canonical) const;
    // Writer only: the table one entry longer, sharing this one's store.
    IndexedTable appended(RemarkEntry entry) const;
};

}  // namespace remark_index

// The index of served transfer ids (records.cpp), loaded on first use.
struct TransferIndex {
    std::mutex mutex;
    bool loaded = false;
    std::string folder;  // the financial folder the index was loaded from
    std::unordered_set<std::string> ids;
};

// The settings window's filler (settings_store.cpp).
struct FillerSlot {
    std::mutex mutex;
    std::shared_ptr<const SettingsPageFiller> filler;
};

// What a reload of the product table read of one product file (products.cpp), kept with the
// file's content version (ini::content_version) so that a file seen unchanged is not read again.
struct ProductFileValues {
    std::uint64_t version = 0;
    std::string price;
    std::string name;
    int quantity = 0;
    int sold = 0;
    std::string head;
    std::string tail;
    std::vector<std::string> level_prices;  // index i - 1: the price for level i
};

// The values of the product files by path, guarded by the product table's writer mutex.
using ProductFileCache = std::unordered_map<std::string, ProductFileValues>;

struct StoresState {
    // settings_store.cpp: the settings, the settings window's filler and the text of 广告.txt
    Snapshot<Settings> settings;
    FillerSlot settings_page_filler;
    Snapshot<std::string> ad_text;
    // accounts.cpp
    Snapshot<remark_index::IndexedTable> remarks;
    // agent_levels.cpp: the level list text
    Snapshot<std::string> level_list_text;
    // products.cpp
    Snapshot<ProductTable> products;
    ProductFileCache product_files;
    // lexicons.cpp
    Snapshot<WordTable> fuzzy_entries;
    Snapshot<WordTable> sensitive_words;
    // records.cpp
    TransferIndex transfer_index;
};

// The one state of the stores in the process.
StoresState& stores_state();

// Every member back to its value at load.
void reset_stores_state();

}  // namespace engine
