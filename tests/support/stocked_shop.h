// The shop of the stress and crash tests: a few products of thousands of codes each, with a
// second agent level's price, and accounts "u00", "u01", ... Code n of a product is
// "<file>-<n>-<(n * 7919) % 10007>", so that a code names its product and place and a wrong one
// is seen. The shop lives in a memory-backed folder when there is one (CARDBOT_STRESS_DIR names
// another): a kill or a power cut leaves the same files on any file system, and a disk's sync
// time would only slow the many synced writes down.
#pragma once
#include <string>
#include <vector>

namespace test_support::stocked_shop {

struct Product {
    std::string number;
    std::string file;
    std::string name;
    std::string price;  // 价值 (level 1)
    std::string vip2;   // level 2's price
    int codes = 0;
};

std::string account_name(int i);
std::string code_text(const Product& p, int n);
// The product file at full stock (nothing sold, no notes, [vip] with level 2's price).
std::string product_text(const Product& p);
// Writes each product's file and key.ini into the current card folder; false when one failed.
bool write_products(const std::vector<Product>& products);
// The base folder of the run directory: CARDBOT_STRESS_DIR when it names a folder, /dev/shm on
// Linux when there is one, else the temporary folder.
std::string base_folder();

}  // namespace test_support::stocked_shop
