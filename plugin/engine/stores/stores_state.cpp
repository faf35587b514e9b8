// The one state of the stores and its reset.
#include "plugin/engine/stores/stores_state.h"

namespace engine {

StoresState& stores_state() {
    // A function-local static: it is built on the first call, then the same object serves every
    // store for the rest of the process.
    static StoresState state;
    return state;
}

void reset_stores_state() {
    StoresState& state = stores_state();
    state.settings.publish({});
    {
        std::lock_guard<std::mutex> lock(state.settings_page_filler.mutex);
        state.settings_page_filler.filler.reset();
    }
    state.ad_text.publish("");
    {
        std::lock_guard<std::mutex> lock(state.remarks.writer_mutex());
        state.remarks.publish({});
    }
    state.level_list_text.publish("");
    {
        // The product file cache is guarded by the product table's writer mutex, so it is cleared
        // while the same lock that empties the table is held.
        std::lock_guard<std::mutex> lock(state.products.writer_mutex());
        state.products.publish({});
        state.product_files.clear();
    }
    state.fuzzy_entries.publish({});
    state.sensitive_words.publish({});
    {
        std::lock_guard<std::mutex> lock(state.transfer_index.mutex);
        // With loaded false, the next use loads the index again.
        state.transfer_index.loaded = false;
        state.transfer_index.folder.clear();
        state.transfer_index.ids.clear();
    }
}

}  // namespace engine
