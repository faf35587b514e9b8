// Card-stock files. Every product is one INI file "<file>.ini" in the card folder: its own
// section (named like the file) holds 名称, 价值, 数量 (highest code number), 已售 (codes 1..已售
// are used up), 头 and 尾 (notes with line breaks stored as "[\n]", "空" when left empty);
// section "key" holds the codes "1".."数量" (an issued code is rewritten as code + "<已被使用>");
// section "vip" holds a price per agent level. key.ini, section "列表", names the product files in
// order. Paths are built from card_folder() at every access; nothing is cached here.
// A stock is listed and sold only while its 价值 is a money amount (is_stock_price); codes are
// added only to a stock with a 名称 and such a price, and the settings window's addition writes the
// codes and the header in the same rewrite. Codes 1..已售 are the sold ones: deleting codes closes
// the gap and lowers 已售 by the sold ones deleted, so every unsold code stays sellable. Every
// write is synced and atomic; a batch of codes is written in one rewrite of the file. Writes hold
// the file's IniLock and the card folder's CardFolderLock (a lock file "key.lock" in the folder),
// so another installation sharing the folder never interleaves with a read-sold -> issue ->
// write-sold sequence or a code addition. Lock order: CardFolderLock before IniLock. Every write
// returns StockResult: success (with the change report where there is one) or a StockError; nothing
// is written when it fails.
#pragma once
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"

namespace engine {

// Why a card-stock write failed (the file is unchanged).
enum class StockError {
    bad_name,         // the product's file name is empty or could leave the card folder
    folder_locked,    // no lock file can be made in the card folder (missing or read-only)
    write_failed,     // the file could not be written, or a value cannot be stored (a line break)
    name_missing,     // the stock has no 名称: no code is added to it
    price_not_money,  // the stock's 价值 is not a money amount: no code is added to it
    not_gbk,          // the codes text is not valid GBK
    below_sold,       // fewer codes would remain than 已售 counts (a damaged 已售)
    no_codes,         // the stock file holds no code: the settings window saves no such stock
    codes_moved,      // a code the edit names is no longer in the file (deleted meanwhile)
    // The stock's direct-transfer rule cannot follow the change (direct_transfer.h):
    transfer_price_taken,    // another command holds the transfer key of the new price
    transfer_rule_too_long,  // with the new notes the rule would be longer than a lexicon value
};
template <typename T>
using StockResult = helpers::Result<T, StockError>;

// One product as the product table holds it (fields in the order of the product file).
struct ProductRecord {
    std::string number;     // 1-based position of the file name in key.ini, decimal
    std::string file_name;  // the key of key.ini, the product file's name without ".ini"
    std::string name;       // 名称
    std::string price;      // 价值
    int quantity = 0;       // 数量
    int sold = 0;           // 已售
    std::string head;       // 头, line breaks as "\r\n"; "空" when left empty
    std::string tail;       // 尾, same rules
    std::string level_prices;
};

inline constexpr std::string_view kUsedCodeMark = "<已被使用>";
// The administrator's report when save_product_fields fails.
inline constexpr std::string_view kSaveFailedReport = "保存失败：商品文件无法写入";
// The administrator's report when add_card_codes fails (the folder lock or the file).
inline constexpr std::string_view kAddCodesFailedReport = "添加卡密失败：卡密文件无法写入";
// The administrator's reports when add_card_codes refuses the text or the stock.
inline constexpr std::string_view kAddCodesNotGbkReport =
    "添加卡密失败：卡密含有无法识别的字符（不是GBK文字），未添加任何卡密";
inline constexpr std::string_view kAddCodesNotSellableReport =
    "添加卡密失败：该商品没有名称或价格不是金额，请先改名称或价格，未添加任何卡密";

// card_folder() + file + ".ini"; "" for a name that is empty or could leave the folder (holding
// '\', '/', ':' or a control character, or "." / ".."), which reads as a missing file and is never
// written. key.ini's path is data_paths' key_ini().
std::string product_file_path(std::string_view file);
// Whether the name can be a stock's: product_file_path gives a path for it.
bool is_stock_name(std::string_view file);

// The stock files key.ini [列表] lists, in file order (product number n is the n-th); the key.ini
// at `key_list` reads another installation's list.
// LOCKS: key.ini's IniLock for the read.
std::vector<std::string> listed_stock_files();
std::vector<std::string> listed_stock_files(const std::string& key_list);

// LOCKS: the product file's IniLock for each read (these three and read_level_price, read_codes).
// A caller that needs several values of one state holds the CardFolderLock, as every writer does.
// 名称, 价值, 数量, 已售, 头 or 尾 of the product's own section ("" when missing; "[\n]" in 头 and
// 尾 becomes "\r\n"); any other field gives "".
std::string read_product_field(std::string_view file, std::string_view field);
// A note (头 or 尾) as read_product_field gives it back once a save has written it: every line
// break (CRLF, a lone CR or LF) as CRLF, the blanks a read drops around a value dropped, and "空"
// for a note that leaves nothing (the settings window's rule for an empty note). A note read
// back gives the same text as the note it was saved from.
std::string saved_note(std::string_view note);
// Whole numbers of 数量 and 已售 (0 when missing or not numeric).
int read_quantity(std::string_view file);
int read_sold(std::string_view file);

// The six header values; each one given and not empty is written ("\r\n" in 头 and 尾 stored as
// "[\n]", as is a lone CR or LF). Level prices, when given, are the stock's prices of levels 1..n
// afterwards (section "vip"): every other key of the section is emptied, which reads as no price.
struct ProductFieldChanges {
    std::optional<std::string> name = std::nullopt;
    std::optional<std::string> price = std::nullopt;
    std::optional<std::string> quantity = std::nullopt;
    std::optional<std::string> sold = std::nullopt;
    std::optional<std::string> head = std::nullopt;
    std::optional<std::string> tail = std::nullopt;
    std::optional<std::vector<std::string>> level_prices = std::nullopt;
};
// Writes the given fields in one rewrite and returns the change report ("名称更改成功：" + name,
// "\r\n价格更改成功：" + price, "\r\n说明1更改成功", "\r\n说明2更改成功" for the fields written;
// 数量 and 已售 add nothing; "" when nothing is given, which writes nothing). An error when the
// file could not be written (a name or price holding a line break cannot be stored either).
// LOCKS: the CardFolderLock, then the product file's IniLock. EXCLUDES the product file's
// IniLock unless the CardFolderLock is already held.
StockResult<std::string> save_product_fields(std::string_view file,
                                             const ProductFieldChanges& changes);

// 已售 = whole number of 已售 + n.
// LOCKS: the CardFolderLock, then the product file's IniLock. EXCLUDES the product file's
// IniLock unless the CardFolderLock is already held.
StockResult<void> add_sold_count(std::string_view file, int n);

// The price of an agent level: section "vip", key level; the product's 价值 when the level has no
// key, an empty one or one with no number in front (never a price of nothing).
std::string read_level_price(std::string_view file, std::string_view level);
std::string read_level_price(std::string_view file, int level);

// Splits the codes text into lines (CRLF; a lone CR or LF also ends a line) and writes every
// non-empty line to section "key" under start + 1, start + 2, ...; then 数量 = the last number
// used (start when none). One synced rewrite.
// LOCKS: the CardFolderLock, then the product file's IniLock. EXCLUDES the product file's
// IniLock unless the CardFolderLock is already held.
StockResult<void> write_card_codes(std::string_view file, std::string_view codes_text, int start);

// Whether the text holds a line that write_card_codes and add_codes_with_header would add.
bool holds_code_lines(std::string_view codes_text);

// The administrator's code addition: the text is split at "<br/>" (and at line breaks inside a
// part); every non-empty part is appended after 数量 and 数量 is raised, in one synced rewrite.
// Refused, with nothing written, when the text is not valid GBK (not_gbk) or the stored stock has
// no 名称 or a 价值 that is not a stock price (name_missing, price_not_money).
// Returns "原有卡密：" old "\r\n添加卡密：" added "\r\n现有卡密：" new "\r\n已售卡密：" sold
// "\r\n可售卡密；" (new - sold); an error when nothing could be written.
// LOCKS: the CardFolderLock, then the product file's IniLock. EXCLUDES the product file's
// IniLock unless the CardFolderLock is already held.
StockResult<std::string> add_card_codes(std::string_view file, std::string_view codes_text);

// Whether a stock with this 价值 is listed and sold: a money amount as an operator types one
// (common/money_input.h; zero allowed). An older shop's "10元" or an empty price is neither.
bool is_stock_price(std::string_view price);

// The header the settings window saves with added codes (头 and 尾 with "\r\n" line breaks;
// an empty one is stored as "空").
struct StockHeader {
    std::string name;
    std::string price;
    std::string head;
    std::string tail;
};
// What a code addition left in the file.
struct CodesAdded {
    int added = 0;     // codes written
    int quantity = 0;  // 数量 afterwards
    int sold = 0;      // 已售 afterwards
};
// The settings window's code addition (typed or imported). The header is checked first (名称 not
// empty: name_missing; 价值 a stock price: price_not_money); then the non-empty lines of the text
// (split as write_card_codes splits) go after the stored 数量, and 名称, 价值, 头, 尾, 数量 (and
// 已售 = 0 when missing) are written in the same synced rewrite. No line: nothing is written.
// LOCKS: the CardFolderLock, then the product file's IniLock. EXCLUDES the product file's
// IniLock unless the CardFolderLock is already held.
StockResult<CodesAdded> add_codes_with_header(std::string_view file, std::string_view codes_text,
                                              const StockHeader& header);

// Deletes the codes at the given positions (those above 数量 are ignored): the codes after the
// first deleted one close up in order, 数量 drops by the number deleted and 已售 by the number of
// deleted positions <= 已售, in one synced rewrite (keys above the new 数量 keep their old text
// and are no longer read). below_sold (nothing written) when 已售 would exceed 数量.
// LOCKS: the CardFolderLock, then the product file's IniLock. EXCLUDES the product file's
// IniLock unless the CardFolderLock is already held.
StockResult<CodesAdded> delete_codes(std::string_view file, const std::vector<int>& positions);

// Codes first .. first + count - 1 of section "key", read whole (a missing key gives "").
std::vector<std::string> read_codes(std::string_view file, int first, int count);
// Rewrites the existing codes first .. first + count - 1 as code + "<已被使用>" (a code already
// marked stays as it is) in one synced rewrite; count <= 0 writes nothing.
// LOCKS: the CardFolderLock, then the product file's IniLock. EXCLUDES the product file's
// IniLock unless the CardFolderLock is already held.
StockResult<void> mark_codes_used(std::string_view file, int first, int count);

// Issues codes first .. first + count - 1 in one synced rewrite: every existing code not yet
// marked gets "<已被使用>" and 已售 becomes first + count - 1, so that a crash leaves either the
// old file or both changes. The purchase holds the CardFolderLock across reading 已售, checking the
// codes and this call. count <= 0 writes nothing. An error (file unchanged) when it could not
// be written.
// REQUIRES: the CardFolderLock, held since 已售 and the codes were read (re-taken inside; then
// the product file's IniLock).
StockResult<void> issue_codes(std::string_view file, int first, int count);
// Takes back an issue whose sale could not be completed: the codes as read before issue_codes are
// written back under first, first + 1, ... (empty ones are skipped) and 已售 becomes first - 1, in
// one synced rewrite.
// REQUIRES: the CardFolderLock held across the failed sale (re-taken inside; then the product
// file's IniLock).
StockResult<void> return_codes(std::string_view file, int first,
                               const std::vector<std::string>& codes);

// Sets several keys of one INI file in one atomic synced rewrite (ini::write_values: the bytes of
// ini::write one key after the other, so first matching section and key win, names match as reads
// match them, an existing key keeps its spelling, a new key goes after the last key of its
// section, a new section at the end). Nothing is written when a name or value cannot be stored
// or the write fails (write_failed; bad_name for an empty path). The caller holds the file's
// ini::IniLock when the values depend on what it read. (The purchase writes a buyer's 余额 and 消费
// together with it.)
struct IniValue {
    std::string section;
    std::string key;
    std::string value;
};
// LOCKS: the IniLock of `path`. REQUIRES: that IniLock already held when the values come from
// an earlier read of the file.
StockResult<void> write_ini_values(const std::string& path, const std::vector<IniValue>& values);

// Guards a card folder against other processes (another installation sharing the folder) and
// other threads: a lock file "key.lock" created exclusively in the folder while the lock is held.
// Re-entrant on one thread (nested locks of the same folder only count). A lock file that stays
// unchanged for `stale_after` (a holder that died) is removed and taken over. held() is false only
// when no lock file can be created in the folder at all (a missing or read-only folder), in which
// case no write can succeed either.
// Lock order: EngineLock, then CardFolderLock, then user.ini's IniLock, then a product file's
// IniLock. EXCLUDES any IniLock when taken first on a thread: another thread may hold the folder
// and wait for that file.
class CardFolderLock {
  public:
    static constexpr std::chrono::milliseconds kDefaultStaleAfter{30000};

    // The current card_folder().
    CardFolderLock();
    explicit CardFolderLock(const std::string& folder,
                            std::chrono::milliseconds stale_after = kDefaultStaleAfter);
    ~CardFolderLock();
    CardFolderLock(const CardFolderLock&) = delete;
    CardFolderLock& operator=(const CardFolderLock&) = delete;

    bool held() const { return held_; }

    struct State;

  private:
    std::shared_ptr<State> state_;
    bool held_ = false;
};

}  // namespace engine
