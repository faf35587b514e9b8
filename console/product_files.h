// The product files N.key (N = 1..count, no gaps) in the product folder, their fields and price
// tiers, the code import, and the product list 商品列表.ini that the served plug-in reads.
// - 属性 values are stored with "\换行\" for each line break and read back with CRLF; "[", "]"
//   and "=" are not escaped there. Every read goes to the file.
// - The product count is the number of "*.key" files anywhere under the product folder; rows
//   are nevertheless read from N.key for N = 1..count (a missing file shows the defaults).
// - 商品列表.ini [卡密] maps each product name that is a valid key (check_operator_key) to its
//   number, later numbers winning; [列表] holds the plain (列表1) and the boxed (列表2) product
//   list texts, escape-encoded, every name included.
// - Deleting a product renumbers the later ones by renames that never replace a file.
// - Prices (the base price, field 2, and the tier prices) are typed money amounts above zero
//   (common/money_input.h); a write of anything else is refused (price_refused) and writes
//   nothing. They are stored as typed.
// No routine throws.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "console/console_files.h"

namespace console {

// Field numbers of read_key_file_value / write_key_file_value.
enum ProductField : int {
    kFieldName = 1,              // 属性 名称, default "未命名"
    kFieldBasePrice = 2,         // 折扣 1, default "0" (a price: written unchanged)
    kFieldCount = 3,             // 属性 数量, default "0"
    kFieldSold = 4,              // 属性 已售, default "0"
    kFieldIntroduction = 5,      // 属性 介绍
    kFieldCodeIntroduction = 6,  // 属性 卡密介绍
    kFieldTierQuantities = 7,    // 属性 阶梯价格 ("1|5|10|")
    kFieldTierList = 8,          // 属性 阶梯列表 ("1件=10元" lines)
};

// product folder + N + ".key".
std::string product_path(const DataFolders& folders, int number);
std::string product_list_path(const DataFolders& folders);

// A price the console may store: money_input::is_typed_money, above zero. The editor windows
// say why with money_input::refusal_text.
bool is_price(std::string_view text);

// The field's value, each "\换行\" turned into CRLF; "" for an unknown field number.
std::string read_key_file_value(const std::string& path, int field);
// The value a field reads as when the file does not hold it ("未命名", "0", "0", "0", "", ...).
std::string default_key_file_value(int field);
// Writes the field (line breaks as "\换行\", except field 2). An unknown field, and a field 2
// that is no price (is_price), write nothing.
ConsoleResult write_key_file_value(const std::string& path, int field, std::string_view text);
// 折扣 <quantity>: "0" when absent. The quantity is a key typed by the operator; the price must
// be a price (is_price), or nothing is written.
std::string read_tier_price(const std::string& path, std::string_view quantity);
ConsoleResult write_tier_price(const std::string& path, std::string_view quantity,
                               std::string_view price);

// Removes tier `quantity` from 折扣; the base price (key "1") is never removed (key_refused).
ConsoleResult delete_tier_price(const std::string& path, std::string_view quantity);

// The file name of the path without its extension (the whole name when `whole_name`), and the
// extension with its dot ("" when none).
std::string file_stem(std::string_view path, bool whole_name = false);
std::string file_extension(std::string_view path);

// The "*.key" files under the folder and all its sub-folders (no deeper than 64 levels).
std::vector<std::string> find_product_files(const DataFolders& folders);

// One row of the product list.
struct ProductRow {
    std::string number;  // N
    std::string name;    // field 1
    std::string price;   // field 2
    std::string count;   // field 3
};
// The rows 1..count as the product list shows them.
std::vector<ProductRow> product_rows(const DataFolders& folders);

// The plain and the boxed list texts of the rows (before encoding).
std::string plain_product_list(const std::vector<ProductRow>& rows,
                               const std::vector<std::string>& introductions);
std::string boxed_product_list(const std::vector<ProductRow>& rows,
                               const std::vector<std::string>& introductions);

// Rebuilds the rows and 商品列表.ini: [卡密] replaced in one rewrite (only names that are valid
// keys; a refused or failed rewrite leaves the old mapping), then 列表1 and 列表2. `rows` gets
// the product list's rows; the result reports a failed write.
ConsoleResult refresh_product_list(const DataFolders& folders, std::vector<ProductRow>& rows);

// Deletes product `selected` (1-based; 0 changes nothing) of a list of `count` rows, moves the
// later files down by one (never over an existing file) and refreshes the list into `rows`.
// Every step is tried; the first failure is reported.
ConsoleResult delete_product(const DataFolders& folders, int selected, int count,
                             std::vector<ProductRow>& rows);

// The tier list: "1件" (value 1), then each 折扣 key other than "1" + "件" with the key's
// leading integer as value. A tier's price is read and written under its key (so that a key
// "01", whose value is 1, never reaches the base price under "1").
struct TierItem {
    std::string text;
    int quantity = 0;
    std::string key;  // the 折扣 key
};
std::vector<TierItem> tier_items(const std::string& path);

// The quantity of a further tier (the tier window's 批量购买): ASCII digits without a leading
// zero, 2 to 999999999. Quantity 1 is the base price, never a further tier.
bool is_tier_quantity(std::string_view text);

// The codes 1..数量 as stored ([卡密] i, "" when missing), in one look at the file; at most
// kMaxListedCodes of them (a 数量 beyond that is no count a file of codes can hold).
inline constexpr long long kMaxListedCodes = 2'000'000;
std::vector<std::string> read_codes(const std::string& path);

// Direct issue on a transfer: the exact-lexicon entry "转账" + price + "元" with the reply
// "$卡密" + the product number (fuzzy off).
std::string direct_issue_keyword(std::string_view price);
std::string direct_issue_reply(int number);
// Whether the exact lexicon holds the product's entry for the price: the keyword with this
// product's reply (an entry of another product under the keyword is not this product's).
bool has_direct_issue(const DataFolders& folders, std::string_view price, int number);
// Whether the keyword for the price holds another entry than the product's (another product's,
// or any other reply that is not empty).
bool direct_issue_taken(const DataFolders& folders, std::string_view price, int number);
// On: writes the product's entry for the price; a price that is no price, or a keyword that
// holds another entry (another product's, or any other reply), writes nothing (keyword_taken).
// Off: removes the entry when it is the product's.
ConsoleResult set_direct_issue(const DataFolders& folders, std::string_view price, int number,
                               bool on);

// Writes the price of tier `quantity` (a key) of product `number` (write_tier_price). For the
// base price (key "1") the product's direct-issue entry, when the old price had one, moves to
// the new price in the same step: the new entry written, the old keyword removed. When the new
// keyword holds another entry, that entry stays and the product's old one is removed all the
// same (it no longer names the product's price): keyword_taken, with the price written.
ConsoleResult write_product_price(const DataFolders& folders, int number, std::string_view quantity,
                                  std::string_view price);

// Claims the file of a new product: creates an empty file numbered one above the products found
// now (find_product_files), or the next number whose file does not exist yet, never over an
// existing file. The number claimed; 0 when no file could be created.
int claim_product_number(const DataFolders& folders);

// What the product editor's save writes.
struct ProductSave {
    std::string name;
    std::string introduction;
    std::string code_introduction;
    std::string price_key = "1";  // the tier the price box shows
    std::string price;            // "" : the price is not written
    std::vector<TierItem> tiers;  // the tier list in its order
};
// The save of product `number` in one rewrite of its file: 名称, the price under its tier, 介绍,
// 卡密介绍, 阶梯价格 (each tier's quantity + "|") and 阶梯列表 (lines quantity + "件=" + the tier's
// price + "元", the price written here included). The name must be a key (check_operator_key:
// it also names the product in 商品列表.ini), a price a price, the price's tier a key; otherwise
// nothing is written. A new base price moves the direct-issue entry as write_product_price does
// (keyword_taken: saved, and the entry removed).
ConsoleResult save_product_fields(const DataFolders& folders, int number, const ProductSave& save);

// Appends the codes of a text (pieces between CRLF, LF or CR; empty pieces skipped) to
// [卡密] after the last one and sets 数量, in one rewrite of the file. `count` gets the new
// 数量.
ConsoleResult import_codes(const std::string& path, std::string_view text, long long& count);

}  // namespace console
