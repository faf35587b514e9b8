// A shop for whole runs of the stand-in host: ShopFiles writes the plug-in's data folder (settings,
// levels, lexicons, products, users) under a run directory before morvex starts, run_morvex plays
// an event script and gives back the host calls the plug-in made after its start-up, and
// IniText reads the resulting files back (parsed from their bytes, so that nothing cached in the
// test process can hide what the plug-in wrote). Texts are GBK; events are built from GBK texts
// and written as the UTF-8 JSON lines morvex reads.
#pragma once
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace shop {

// One product file of the card folder.
struct Product {
    std::string file;   // file name without ".ini", the key of key.ini
    std::string name;   // 名称
    std::string price;  // 价值
    std::vector<std::string> codes;
    int sold = 0;             // 已售; codes 1..sold are written as used
    std::string head = "空";  // 头 as stored ("[\n]" for a line break)
    std::string tail = "空";  // 尾
    std::vector<std::pair<std::string, std::string>> level_prices;  // [vip] level -> price
};

struct User {
    std::string account;
    std::string nickname;
    std::string level = "1";
    std::string balance = "0";
    std::string spent = "0";
};

// The data folder "<run>\Morvex-dk\". Each call writes its whole file at once.
class ShopFiles {
  public:
    explicit ShopFiles(std::string run_dir) : run_dir_(std::move(run_dir)) {}

    std::string data_folder() const;                      // <run>\Morvex-dk\ .
    std::string path(const std::string& relative) const;  // data folder + relative

    // Config.ini [设置]: the keys given, in order.
    void settings(const std::vector<std::pair<std::string, std::string>>& values) const;
    // data\代理.ini: one section per level from 1 with 等级, 折扣 and 额度.
    struct Level {
        std::string name;
        std::string discount;
        std::string quota;
    };
    void levels(const std::vector<Level>& levels) const;
    // data\词库.ini and data\模糊.ini, section [词库] (values as stored, "/换行/" for a break).
    void lexicon(const std::vector<std::pair<std::string, std::string>>& entries) const;
    void fuzzy(const std::vector<std::pair<std::string, std::string>>& entries) const;
    // key\key.ini listing the products in order, and one file per product.
    void products(const std::vector<Product>& products) const;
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
    using Entries = std::vector<std::pair<std::string, std::string>>;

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

// True for a record key made from the time stamp of `day` ("yyyyMMdd"): the day, six digits of
// the time, and optionally "-" and a number (a second record of the same second).
bool is_stamp_key(const std::string& key, const std::string& day);

// One host function the plug-in called: its name and its arguments as texts (GBK; numbers in
// decimal, a null pointer as "<null>").
struct HostCall {
    std::string api;
    std::vector<std::string> args;
    bool operator==(const HostCall&) const = default;
};
void PrintTo(const HostCall& call, std::ostream* out);  // UTF-8, for the test's messages

// set_msg_text (target, text).
HostCall text(const std::string& target, const std::string& message);

struct MorvexRun {
    int exit_code = -1;
    std::vector<HostCall> calls;  // every host call after the start-up finished, in order
    std::string err;              // standard error (UTF-8)
    std::string out;              // standard output (UTF-8 JSON lines)
};

// Plays the events (UTF-8 JSON lines) through morvex with the run directory and the clock
// ("yyyy-MM-dd HH:mm:ss"); `scratch` is a folder for the event file.
MorvexRun run_morvex(const std::string& run_dir, const std::string& scratch,
                     const std::vector<std::string>& events, const std::string& clock);

// Event lines, from GBK texts.
struct Contact {
    std::string id;
    std::string nick;
    std::string remark;  // empty: none
};
std::string contacts_event(const std::vector<Contact>& contacts);
std::string chat(const std::string& from, const std::string& message, const std::string& nick);
std::string own(const std::string& chat_id, const std::string& message, const std::string& nick);
std::string transfer(const std::string& from, const std::string& nick, const std::string& amount,
                     const std::string& id, const std::string& memo);
std::string friend_request(const std::vector<std::string>& texts);
std::string red_packet(const std::vector<std::string>& texts);
std::string sleep_ms(int milliseconds);
// Any export with text arguments; std::nullopt passes a null pointer.
std::string call(const std::string& export_name,
                 const std::vector<std::optional<std::string>>& args);

}  // namespace shop
