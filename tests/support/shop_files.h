// The files of a shop as the tests and benchmarks write them behind the plug-in's back, and read
// them back. Every text is GBK with CRLF line ends, laid out as the plug-in's stores write it:
// product files (header, codes under [key] numbered from 1, [vip] prices), user records, the
// settings, the agent levels, the lexicons and the product list. ShopFiles writes them into a data
// folder given by path (for runs of the stand-in host, where the test process does not set the
// run directory); IniText parses a file from its bytes, so that nothing cached in the test process
// can hide what the plug-in wrote. Apart from ShopFiles, which fails the running test, nothing here
// needs a test: failures come back as false.
#pragma once
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace test_support {

using Entries = std::vector<std::pair<std::string, std::string>>;

// "[name]" and one "key=value" line per entry.
std::string section_text(std::string_view name, const Entries& entries);

// "<prefix>1" .. "<prefix><count>".
std::vector<std::string> numbered_codes(std::string_view prefix, int count);

// A product file as the card stock stores it: its own section (名称 价值 数量 已售 头 尾), the
// codes under [key] numbered from 1, and the [vip] lines when given.
struct ProductFile {
    std::string file;  // file name without ".ini", the key of key.ini
    std::string name;
    std::string price = "10";
    std::vector<std::string> codes = {};
    std::optional<int> quantity = std::nullopt;  // 数量; the number of codes when not given
    int sold = 0;
    std::string head = "空";  // as stored ("[\n]" for a line break)
    std::string tail = "空";
    std::optional<std::string> vip = std::nullopt;  // [vip] lines; no section when not given
    bool mark_sold = false;  // codes 1..sold carry the used mark "<已被使用>"
};
std::string product_text(const ProductFile& product);
// The same with `count` codes that `append_code(text, n)` appends for n = 1..count (in place of
// product.codes: a large stock without a vector of its codes); `bytes_per_code` sizes the text.
std::string product_text(const ProductFile& product, int count,
                         const std::function<void(std::string&, int)>& append_code,
                         std::size_t bytes_per_code = 32);

// key.ini: [列表] naming the product files in order.
std::string key_list_text(const std::vector<std::string>& files);

// A user.ini section with the keys in the order the accounts store writes them.
std::string user_record(std::string_view account, std::string_view nickname, std::string_view level,
                        std::string_view balance, std::string_view spent,
                        std::string_view note = "无");

// One agent level of 代理.ini (sections numbered from 1 with 等级, 折扣 and 额度).
struct Level {
    std::string name;
    std::string discount;
    std::string quota;
};
std::string levels_text(const std::vector<Level>& levels);

// Writes the file whole (its folder is made when missing); false when it could not.
bool write_file(const std::string& path, std::string_view bytes);
// The file's bytes ("" when it cannot be read).
std::string bytes_of(const std::string& path);
// Every file and folder under `folder`: GBK names relative to it ("\" between the parts, folders
// ending with "\"), mapped to the bytes of each file (folders to "").
std::map<std::string, std::string> folder_tree(const std::string& folder);

// A user of ShopFiles::users.
struct User {
    std::string account;
    std::string nickname;
    std::string level = "1";
    std::string balance = "0";
    std::string spent = "0";
};

// The data folder "<run>\Morvex-dk\" of a run directory. Each call writes its whole file at once
// and fails the running test when it cannot.
class ShopFiles {
  public:
    explicit ShopFiles(std::string run_dir) : run_dir_(std::move(run_dir)) {}

    std::string data_folder() const;                      // <run>\Morvex-dk\ .
    std::string path(const std::string& relative) const;  // data folder + relative

    // Config.ini [设置]: the keys given, in order.
    void settings(const Entries& values) const;
    // data\代理.ini.
    void levels(const std::vector<Level>& levels) const;
    // data\词库.ini and data\模糊.ini, section [词库] (values as stored, "/换行/" for a break).
    void lexicon(const Entries& entries) const;
    void fuzzy(const Entries& entries) const;
    // key\key.ini listing the products in order, and one file per product.
    void products(const std::vector<ProductFile>& products) const;
    // user\user.ini with one record per user.
    void users(const std::vector<User>& users) const;

  private:
    void write(const std::string& relative, const std::string& text) const;

    std::string run_dir_;
};

// An INI file as written, parsed from its bytes: sections in order, each with its key lines in
// order (names and values as they stand in the file).
class IniText {
  public:
    using Entries = test_support::Entries;

    explicit IniText(const std::string& path);
    bool exists() const { return exists_; }
    // The value of the first such key in the first such section; `fallback` when missing.
    std::string value(const std::string& section, const std::string& key,
                      const std::string& fallback = "<missing>") const;
    Entries entries(const std::string& section) const;
    std::vector<std::string> section_names() const;

  private:
    bool exists_ = false;
    std::vector<std::pair<std::string, Entries>> sections_;
};

// True for a record key made from a time stamp ("yyyyMMddHHmmss") of `day` ("yyyyMMdd"; any day
// when empty), optionally followed by "-" and a number (a second record of the same second).
bool is_stamp_key(const std::string& key, const std::string& day = {});

}  // namespace test_support
