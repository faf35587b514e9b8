// The stress and crash tests' shop.
#include "tests/support/stocked_shop.h"

#include "platform/environment.h"
#include "platform/files.h"
#include "plugin/engine/core/data_paths.h"
#include "plugin/engine/stores/card_stock.h"
#include "tests/support/shop_files.h"

namespace test_support::stocked_shop {

namespace {

// Names a base folder the stress shop is made in, in place of the default choice.
constexpr const char* kStressDirVariable = "CARDBOT_STRESS_DIR";

}  // namespace

// Numbers below 10 get a leading zero: 3 gives "u03", 12 gives "u12" and 100 gives "u100".
std::string account_name(int i) {
    return "u" + std::string(i < 10 ? "0" : "") + std::to_string(i);
}

std::string code_text(const Product& p, int n) {
    // For file "p" and n = 2: 2 * 7919 = 15838, and 15838 % 10007 = 5831, so the code is
    // "p-2-5831".
    return p.file + "-" + std::to_string(n) + "-" + std::to_string((n * 7919) % 10007);
}

std::string product_text(const Product& p) {
    // The vip text is a single line "2=<vip2>\r\n"; the callback appends code n's text as the
    // shared product_text asks for it.
    return test_support::product_text(
        {.file = p.file, .name = p.name, .price = p.price, .vip = "2=" + p.vip2 + "\r\n"}, p.codes,
        [&p](std::string& text, int n) { text += code_text(p, n); });
}

bool write_products(const std::vector<Product>& products) {
    std::vector<std::string> files;
    bool written = true;
    for (const Product& p : products) {
        // The write comes before `&& written`, so a failed product does not stop the others, and
        // key.ini still names every file in order.
        written = write_file(engine::card_folder() + p.file + ".ini", product_text(p)) && written;
        files.push_back(p.file);
    }
    return write_file(engine::key_ini(), key_list_text(files)) && written;
}

std::string base_folder() {
    // An empty value, or one naming no existing folder, falls through to the next choice.
    if (const auto given = platform::get_env(kStressDirVariable);
        given && !given->empty() && platform::is_directory(*given)) {
        return *given;
    }
#ifndef _WIN32
    if (platform::is_directory("/dev/shm")) {
        return "/dev/shm";
    }
#endif
    return platform::temp_directory();
}

}  // namespace test_support::stocked_shop
