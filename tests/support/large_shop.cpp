// The benchmarks' large shops.
#include "tests/support/large_shop.h"

#include <vector>

#include "plugin/engine/chat/chat_dispatch.h"
#include "plugin/engine/core/data_paths.h"
#include "plugin/engine/core/host_port.h"
#include "plugin/engine/stores/accounts.h"
#include "plugin/engine/stores/card_stock.h"
#include "plugin/engine/stores/lexicons.h"
#include "plugin/engine/stores/products.h"
#include "plugin/engine/stores/settings_store.h"
#include "tests/support/shop_files.h"

namespace test_support::large_shop {

std::string user_name(int index) {
    return "user" + std::to_string(index);
}

// E.g. chat_id(5) is "wxid_1000005".
std::string chat_id(int index) {
    return "wxid_" + std::to_string(1000000 + index);
}

// E.g. product_file(7) is "2024010100" + "1007", i.e. "20240101001007".
std::string product_file(int index) {
    return "2024010100" + std::to_string(1000 + index);
}

// One VIP price line per level 1..6, each 10 + index - level plus .5; e.g. index 3 gives
// "1=12.5\r\n" through "6=7.5\r\n". The code writer appends prefix, first + n and "-ABCDEFGH". The
// last argument is the prefix length plus the digit count of first plus 16.
std::string product_text(int index, int codes, const std::string& head, int sold, int first) {
    std::string vip;
    for (int level = 1; level <= 6; ++level) {
        vip += std::to_string(level) + "=" + std::to_string(10 + index - level) + ".5\r\n";
    }
    const std::string prefix = "CARD-" + std::to_string(index) + "-";
    return test_support::product_text(
        {.file = product_file(index),
         .name = "商品" + std::to_string(index),
         .price = std::to_string(10 + index),
         .sold = sold,
         .head = head,
         .vip = vip},
        codes,
        [&prefix, first](std::string& text, int n) {
            text += prefix;
            text += std::to_string(first + n);
            text += "-ABCDEFGH";
        },
        prefix.size() + std::to_string(first).size() + 16);
}

// Every user gets agent level "1" and "0" for the last field. The buyer's balance is
// "900000000000", and the others' is "<i>.25". The default buyer -1 matches no index.
std::string users_text(int users, int buyer) {
    std::string text;
    for (int i = 0; i < users; ++i) {
        text += user_record(user_name(i), "昵称" + std::to_string(i), "1",
                            i == buyer ? "900000000000" : std::to_string(i) + ".25", "0");
    }
    return text;
}

bool write_products(int count, int codes, const std::string& head, int first) {
    std::vector<std::string> files;
    bool written = true;
    // The write call comes before "&& written", so every product file is still written after an
    // earlier failure. key.ini lists all files in either case, and false comes back if any write
    // failed.
    for (int i = 1; i <= count; ++i) {
        files.push_back(product_file(i));
        written = write_file(engine::card_folder() + files.back() + ".ini",
                             product_text(i, codes, head, 0, first)) &&
                  written;
    }
    return write_file(engine::key_ini(), key_list_text(files)) && written;
}

// Sends are only counted, not kept. The member list binds chat_id(i) to the remark user_name(i)
// for i from 0 to users-1.
std::shared_ptr<FakeHost> install_host(int users) {
    auto host = std::make_shared<FakeHost>();
    host->set_keep_sends(false);
    std::string members;
    for (int i = 0; i < users; ++i) {
        members += member(chat_id(i), user_name(i));
    }
    host->set_members(std::move(members));
    engine::install_host(host);
    return host;
}

// Loads the settings first, then the remark table, fuzzy entries, sensitive words and products.
void load_shop() {
    engine::load_settings();
    engine::refresh_remark_table();
    engine::load_fuzzy_entries();
    engine::load_sensitive_words();
    engine::reload_products();
}

}  // namespace test_support::large_shop
