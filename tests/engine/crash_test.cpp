// Purchases across crashes: a child program (engine_crash_child) buys codes from a prepared shop
// and is killed at a random moment, 200 times over the same data folder. After every kill: every
// INI file of the data folder still parses into exactly the structure it must have (no torn
// file), no temporary file is left that a reader could take for data, every sale the child
// announced is in the files (codes marked used and counted in 已售, the buyer charged, the
// purchase log and the day's sales lines written), at most the one sale under way when the child
// died is partly booked, and across all runs no code is issued twice.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "common/gbk_text.h"
#include "common/ini_file.h"
#include "common/numbers.h"
#include "platform/environment.h"
#include "platform/files.h"
#include "platform/files_faults.h"
#include "platform/modules.h"
#include "platform/process.h"
#include "plugin/engine/chat/chat_dispatch.h"
#include "plugin/engine/chat/purchase.h"
#include "plugin/engine/core/data_paths.h"
#include "plugin/engine/core/host_port.h"
#include "plugin/engine/core/money.h"
#include "plugin/engine/startup.h"
#include "plugin/engine/stores/agent_levels.h"
#include "plugin/engine/stores/card_stock.h"
#include "plugin/engine/stores/lexicons.h"
#include "plugin/engine/stores/products.h"
#include "plugin/engine/stores/records.h"
#include "tests/support/purchase_answers.h"
#include "tests/support/shop_fixture.h"
#include "tests/support/stocked_shop.h"

namespace {

using engine::Cents;

constexpr int kRuns = 200;
constexpr int kPowerCuts = 60;
constexpr int kAccounts = 20;
constexpr int kMaxQuantity = 3;  // the child buys 1 to 3 codes at a time
constexpr const char* kNoStockText = "卡密不足，请联系客服";
const std::string kMark = "<已被使用>";

using test_support::stocked_shop::account_name;
using test_support::stocked_shop::code_text;
using test_support::stocked_shop::Product;

const std::vector<Product> kProducts = {
    {"1", "p1", "周卡", "1.11", "0.99", 6000},
    {"2", "p2", "月卡", "2.5", "2.25", 6000},
    {"3", "p3", "年卡", "0.3", "0.27", 6000},
};

int account_index(const std::string& account) {
    for (int i = 0; i < kAccounts; ++i) {
        if (account_name(i) == account) {
            return i;
        }
    }
    return -1;
}
std::string level_of(int i) {
    return i % 4 == 0 ? "2" : "1";
}
Cents opening_balance(int i) {
    return 1'000'000 + Cents{i} * 101;
}
Cents price_for(const Product& p, int account) {
    return engine::parse_money(level_of(account) == "2" ? p.vip2 : p.price);
}
const Product* product_numbered(std::string_view number) {
    for (const Product& p : kProducts) {
        if (p.number == number) {
            return &p;
        }
    }
    return nullptr;
}
const Product* product_named(std::string_view name) {
    for (const Product& p : kProducts) {
        if (p.name == name) {
            return &p;
        }
    }
    return nullptr;
}
// The code's place in its product file, or 0 when it is not a code of the product.
int code_number(const Product& p, const std::string& code) {
    const std::vector<std::string> parts = gbk::split(code, "-");
    if (parts.size() != 3 || parts[0] != p.file) {
        return 0;
    }
    const int n = numbers::to_int(parts[1]);
    return n >= 1 && n <= p.codes && code == code_text(p, n) ? n : 0;
}

bool ends_with(std::string_view text, std::string_view tail) {
    return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

std::string child_program() {
#ifdef _WIN32
    return platform::executable_directory() + "\\engine_crash_child.exe";
#else
    return platform::executable_directory() + "\\engine_crash_child";
#endif
}

// One key line of a section as read_section gives it.
struct Entry {
    std::string key;
    std::string value;
};
std::vector<Entry> entries_of(const std::string& path, std::string_view section) {
    std::vector<Entry> out;
    for (const std::string& line : ini::read_section(path, section)) {
        const std::size_t equals = gbk::find(line, "=");
        out.push_back({line.substr(0, equals), equals == gbk::npos ? "" : line.substr(equals + 1)});
    }
    return out;
}
std::vector<std::string> keys_of(const std::vector<Entry>& entries) {
    std::vector<std::string> keys;
    for (const Entry& entry : entries) {
        keys.push_back(entry.key);
    }
    return keys;
}

// What the files say, summed over the shop.
struct Booked {
    std::int64_t issued = 0;  // Σ 已售
    Cents charged = 0;        // Σ 消费
    std::int64_t logged = 0;  // codes in the purchase logs
    Cents logged_cost = 0;
    std::int64_t sale_lines = 0;  // codes in the day's sales lines
    Cents sale_lines_cost = 0;
    std::int64_t totals = 0;          // Σ 数量 of the day's totals
    Cents totals_money = 0;           // Σ 价格
    std::map<std::string, int> sold;  // product file -> 已售
    std::vector<Cents> spent = std::vector<Cents>(kAccounts, 0);
    // (account, product name, quantity) -> purchase log lines
    std::map<std::tuple<std::string, std::string, int>, int> log_lines;
};

// What the child announced, over all runs.
struct Announced {
    std::set<std::string> codes;
    std::int64_t code_count = 0;
    Cents cost = 0;
    std::vector<Cents> spent = std::vector<Cents>(kAccounts, 0);
    std::map<std::tuple<std::string, std::string, int>, int> sales;
    std::map<std::string, std::vector<int>> numbers;  // product file -> code numbers
    int sale_count = 0;
    int refusals = 0;
};

class EngineCrash : public ::testing::Test {
  protected:
    void SetUp() override {
        // The test reads the child's files through the same paths.
        run_dir_.emplace("engine_crash", test_support::DataFolders::create,
                         test_support::stocked_shop::base_folder());
        run_ = run_dir_->path();
        ASSERT_TRUE(run_dir_->ready()) << run_;
        ini::clear_cache();
        write_shop();
    }

    void TearDown() override {
        run_dir_.reset();
        ini::clear_cache();
    }

    static void put(const std::string& path, const std::string& bytes) {
        ASSERT_TRUE(test_support::write_file(path, bytes));
    }

    static std::string config_text() {
        return "[设置]\r\n卡密不足=10\r\n显示库存=真\r\n分条发卡=假\r\n启用敏感词=假\r\n"
               "商品显示代理=假\r\n提示无法购买=真\r\n代理自动升级=假\r\n转账通知=假\r\n"
               "首次使用=1\r\n购买关键词=购买\r\n数量关键词=数量\r\n";
    }
    static std::string lexicon_text() {
        return std::string("[词库]\r\n/无效=无效命令\r\n/无卡=") + kNoStockText +
               "\r\n/首次=请先绑定\r\n";
    }
    static std::string key_ini_text() {
        std::vector<std::string> files;
        for (const Product& p : kProducts) {
            files.push_back(p.file);
        }
        return test_support::key_list_text(files);
    }

    static void write_shop() {
        put(engine::config_ini(), config_text());
        put(engine::levels_ini(), std::string(engine::default_levels_ini()));
        put(engine::lexicon_ini(), lexicon_text());
        ASSERT_TRUE(test_support::stocked_shop::write_products(kProducts));
        std::string users;
        for (int i = 0; i < kAccounts; ++i) {
            users +=
                test_support::user_record(account_name(i), "客" + std::to_string(i), level_of(i),
                                          engine::format_money(opening_balance(i)), "0");
        }
        put(engine::user_ini(), users);
    }

    // --- the child's announcements ------------------------------------------------------------

    // Takes in the complete lines of a run's output (a line cut by the kill is not an
    // announcement: the child flushes whole lines only after the sale).
    void take_announcements(const std::string& out) {
        const std::size_t end = gbk::rfind(out, "\n");
        if (end == gbk::npos) {
            return;
        }
        // The text after the last line break, if any, was cut by the kill.
        const std::vector<std::string> lines = gbk::split(out.substr(0, end + 1), "\n");
        for (const std::string& line : lines) {
            const std::vector<std::string> words = gbk::split(line, " ");
            const int account = words.size() >= 3 ? account_index(words[1]) : -1;
            const Product* product = words.size() >= 3 ? product_numbered(words[2]) : nullptr;
            if (account < 0 || product == nullptr) {
                ADD_FAILURE() << "a line out of place: " << line;
                continue;
            }
            if (words[0] == "REFUSED" && words.size() == 3) {
                ++announced_.refusals;
                continue;
            }
            const int quantity = static_cast<int>(words.size()) - 3;
            if (words[0] != "SALE" || quantity < 1 || quantity > kMaxQuantity) {
                ADD_FAILURE() << "a line out of place: " << line;
                continue;
            }
            for (int i = 3; i < static_cast<int>(words.size()); ++i) {
                const std::string& code = words[static_cast<std::size_t>(i)];
                const int n = code_number(*product, code);
                EXPECT_NE(n, 0) << "not a code of " << product->file << ": " << code;
                EXPECT_TRUE(announced_.codes.insert(code).second) << "issued twice: " << code;
                // Codes leave in file order: each sale takes the codes after the last one.
                std::vector<int>& taken = announced_.numbers[product->file];
                if (!taken.empty()) {
                    EXPECT_GT(n, taken.back()) << code;
                    if (i > 3) {
                        EXPECT_EQ(n, taken.back() + 1) << code;
                    }
                }
                taken.push_back(n);
            }
            const Cents cost = price_for(*product, account) * quantity;
            ++announced_.sale_count;
            announced_.code_count += quantity;
            announced_.cost += cost;
            announced_.spent[static_cast<std::size_t>(account)] += cost;
            ++announced_.sales[{words[1], product->name, quantity}];
        }
    }

    // --- the files ----------------------------------------------------------------------------

    // Every file of the data folders is a data file the shop has, or a leftover of the killed
    // child that no reader takes for data: a temporary file of an unfinished rewrite (its name
    // holds ".tmp-" and does not end like a data file; on Linux it is also hidden) or the card
    // folder's lock file. The leftovers are removed (the lock file would otherwise be waited for
    // until it is stale); the data files are returned.
    std::vector<std::string> data_files() {
        std::vector<std::string> files;
        const std::vector<std::string> folders = engine::data_folders();
        for (const std::string& folder : folders) {
            std::vector<platform::DirEntry> entries;
            EXPECT_TRUE(platform::list_directory(folder, entries)) << folder;
            for (const platform::DirEntry& entry : entries) {
                const std::string path = folder + entry.name;
                if (entry.is_directory) {
                    EXPECT_TRUE(std::any_of(folders.begin(), folders.end(),
                                            [&](const std::string& f) { return f == path + "\\"; }))
                        << "a folder out of place: " << path;
                    continue;
                }
                if (gbk::contains(entry.name, ".tmp-")) {
                    EXPECT_FALSE(ends_with(entry.name, ".ini") || ends_with(entry.name, ".db") ||
                                 ends_with(entry.name, ".txt"))
                        << "a temporary file that reads as data: " << path;
#ifndef _WIN32
                    EXPECT_TRUE(gbk::starts_with(entry.name, ".")) << path;
#endif
                    ++leftover_temporaries_;
                    EXPECT_TRUE(platform::remove_file(path)) << path;
                    continue;
                }
                if (folder == engine::card_folder() && entry.name == "key.lock") {
                    std::string token;
                    platform::read_file(path, token);
                    // The lock file holds the holder's token; a kill can cut it short.
                    EXPECT_TRUE(gbk::starts_with("cardbot ", token.substr(0, 8)) &&
                                token.size() < 100)
                        << token;
                    ++leftover_locks_;
                    EXPECT_TRUE(platform::remove_file(path)) << path;
                    continue;
                }
                files.push_back(path);
            }
        }
        return files;
    }

    // The bytes form whole INI lines: CRLF-ended, each a section line or a key line, no NUL.
    static void expect_whole_lines(const std::string& path) {
        std::string bytes;
        ASSERT_TRUE(platform::read_file(path, bytes)) << path;
        ASSERT_FALSE(bytes.empty()) << path;
        EXPECT_TRUE(ends_with(bytes, "\r\n")) << "a torn file: " << path;
        EXPECT_EQ(bytes.find('\0'), std::string::npos) << path;
        for (const std::string& line : gbk::split(bytes, "\r\n")) {
            const bool section = gbk::starts_with(line, "[") && ends_with(line, "]");
            const std::size_t equals = gbk::find(line, "=");
            EXPECT_TRUE(section || (equals != gbk::npos && equals > 0 &&
                                    !gbk::contains(line, "\n") && !gbk::contains(line, "\r")))
                << path << ": " << line;
        }
    }

    // The product file: its header, every code in place (used exactly up to 已售), the prices.
    static void check_product(const Product& p, Booked& booked) {
        const std::string path = engine::product_file_path(p.file);
        ASSERT_EQ(ini::section_names(path), (std::vector<std::string>{p.file, "key", "vip"}));
        const std::vector<Entry> head = entries_of(path, p.file);
        ASSERT_EQ(keys_of(head),
                  (std::vector<std::string>{"名称", "价值", "数量", "已售", "头", "尾"}));
        EXPECT_EQ(head[0].value, p.name);
        EXPECT_EQ(head[1].value, p.price);
        EXPECT_EQ(head[2].value, std::to_string(p.codes));
        const int sold = numbers::to_int(head[3].value);
        EXPECT_EQ(head[3].value, std::to_string(sold));
        EXPECT_GE(sold, 0);
        EXPECT_LE(sold, p.codes);
        EXPECT_EQ(head[4].value, "空");
        EXPECT_EQ(head[5].value, "空");
        const std::vector<Entry> codes = entries_of(path, "key");
        ASSERT_EQ(codes.size(), static_cast<std::size_t>(p.codes)) << p.file;
        for (int n = 1; n <= p.codes; ++n) {
            const Entry& entry = codes[static_cast<std::size_t>(n - 1)];
            EXPECT_EQ(entry.key, std::to_string(n)) << p.file;
            const std::string expected = code_text(p, n) + (n <= sold ? kMark : "");
            if (entry.value != expected) {
                ADD_FAILURE() << p.file << " code " << n << " (已售 " << sold
                              << "): " << entry.value;
                break;
            }
        }
        const std::vector<Entry> vip = entries_of(path, "vip");
        ASSERT_EQ(vip.size(), 1u);
        EXPECT_EQ(vip[0].key, "2");
        EXPECT_EQ(vip[0].value, p.vip2);
        booked.sold[p.file] = sold;
        booked.issued += sold;
    }

    static void check_users(Booked& booked) {
        const std::string path = engine::user_ini();
        std::vector<std::string> accounts;
        for (int i = 0; i < kAccounts; ++i) {
            accounts.push_back(account_name(i));
        }
        ASSERT_EQ(ini::section_names(path), accounts);
        for (int i = 0; i < kAccounts; ++i) {
            const std::vector<Entry> user = entries_of(path, account_name(i));
            ASSERT_EQ(keys_of(user),
                      (std::vector<std::string>{"昵称", "微信号", "代理", "余额", "消费", "备注"}))
                << account_name(i);
            EXPECT_EQ(user[2].value, level_of(i));
            const Cents balance = engine::parse_money(user[3].value);
            const Cents spent = engine::parse_money(user[4].value);
            EXPECT_EQ(user[3].value, engine::format_money(balance));
            // The balance and the total spent change in one rewrite: never one without the other.
            EXPECT_EQ(balance + spent, opening_balance(i)) << account_name(i);
            EXPECT_GE(spent, 0);
            booked.spent[static_cast<std::size_t>(i)] = spent;
            booked.charged += spent;
        }
    }

    // user\<account>.ini: "<account> 购买 <k>张<name> 花费 <cost>" under time-stamp keys.
    static void check_purchase_log(const std::string& path, Booked& booked) {
        const std::string name = path.substr(engine::user_folder().size());
        const std::string account = name.substr(0, name.size() - 4);
        const int index = account_index(account);
        ASSERT_GE(index, 0) << "a file out of place: " << path;
        ASSERT_EQ(ini::section_names(path), std::vector<std::string>{account});
        for (const Entry& entry : entries_of(path, account)) {
            EXPECT_TRUE(test_support::is_stamp_key(entry.key)) << path << ": " << entry.key;
            const std::vector<std::string> words = gbk::split(entry.value, " ");
            ASSERT_EQ(words.size(), 5u) << entry.value;
            EXPECT_EQ(words[0], account);
            EXPECT_EQ(words[1], "购买");
            EXPECT_EQ(words[3], "花费");
            const std::size_t zhang = gbk::find(words[2], "张");
            ASSERT_NE(zhang, gbk::npos) << entry.value;
            const int quantity = numbers::to_int(words[2].substr(0, zhang));
            const Product* product =
                product_named(words[2].substr(zhang + std::string("张").size()));
            ASSERT_NE(product, nullptr) << entry.value;
            EXPECT_EQ(engine::parse_money(words[4]), price_for(*product, index) * quantity)
                << entry.value;
            booked.logged += quantity;
            booked.logged_cost += engine::parse_money(words[4]);
            ++booked.log_lines[{account, product->name, quantity}];
        }
    }

    // financial\<day>.db: per product, "<account>|<name>|<k>|<cost>" under time-stamp keys and
    // the running totals 数量 and 价格.
    static void check_sales_file(const std::string& path, Booked& booked) {
        for (const std::string& section : ini::section_names(path)) {
            const Product* product = nullptr;
            for (const Product& p : kProducts) {
                product = p.file == section ? &p : product;
            }
            ASSERT_NE(product, nullptr) << path << ": [" << section << "]";
            std::int64_t lines = 0;
            Cents lines_cost = 0;
            std::optional<std::int64_t> total;
            std::optional<Cents> money;
            for (const Entry& entry : entries_of(path, section)) {
                if (entry.key == "数量" && !total) {
                    total = engine::parse_money(entry.value) / 100;
                    EXPECT_EQ(engine::parse_money(entry.value) % 100, 0) << entry.value;
                    continue;
                }
                if (entry.key == "价格" && !money) {
                    money = engine::parse_money(entry.value);
                    continue;
                }
                EXPECT_TRUE(test_support::is_stamp_key(entry.key)) << path << ": " << entry.key;
                const std::vector<std::string> fields = gbk::split(entry.value, "|");
                ASSERT_EQ(fields.size(), 4u) << entry.value;
                const int account = account_index(fields[0]);
                ASSERT_GE(account, 0) << entry.value;
                EXPECT_EQ(fields[1], product->name);
                const int quantity = numbers::to_int(fields[2]);
                EXPECT_EQ(engine::parse_money(fields[3]), price_for(*product, account) * quantity)
                    << entry.value;
                lines += quantity;
                lines_cost += engine::parse_money(fields[3]);
            }
            EXPECT_EQ(total.has_value(), money.has_value()) << path;  // written together
            booked.sale_lines += lines;
            booked.sale_lines_cost += lines_cost;
            booked.totals += total.value_or(0);
            booked.totals_money += money.value_or(0);
        }
    }

    // The stock figure of the product's line in a level list ("" when there is no such line).
    static std::optional<std::int64_t> listed_stock(const std::string& list, const Product& p,
                                                    const std::string& price) {
        const std::string start = p.number + "： " + p.name + "  " + price + "元   ";
        for (const std::string& line : gbk::split(list, "\r\n")) {
            if (gbk::starts_with(line, start) && ends_with(line, "张")) {
                const std::string figure = line.substr(
                    start.size(), line.size() - start.size() - std::string("张").size());
                return std::stoll(figure);
            }
        }
        return std::nullopt;
    }

    static void check_fixed_files(const Booked& booked) {
        // Config.ini: the settings as written, and the level 1 list the start-up adds.
        std::vector<std::string> config_keys;
        for (const Entry& entry : entries_of(engine::config_ini(), "设置")) {
            config_keys.push_back(entry.key);
        }
        std::vector<std::string> expected_keys;
        for (const std::string& line : gbk::split(config_text(), "\r\n")) {
            if (gbk::contains(line, "=")) {
                expected_keys.push_back(line.substr(0, gbk::find(line, "=")));
            }
        }
        if (config_keys.size() == expected_keys.size() + 1) {
            expected_keys.push_back("商品列表");
        }
        EXPECT_EQ(config_keys, expected_keys);
        EXPECT_EQ(ini::section_names(engine::config_ini()), std::vector<std::string>{"设置"});

        std::string bytes;
        EXPECT_TRUE(platform::read_file(engine::lexicon_ini(), bytes));
        EXPECT_EQ(bytes, lexicon_text());
        EXPECT_TRUE(platform::read_file(engine::key_ini(), bytes));
        EXPECT_EQ(bytes, key_ini_text());

        // 代理.ini: the six levels, each with its list once the start-up has written it. A list
        // shows the stock of the moment, or lags by the one sale the kill interrupted.
        ASSERT_EQ(ini::section_names(engine::levels_ini()),
                  (std::vector<std::string>{"1", "2", "3", "4", "5", "6"}));
        for (int level = 1; level <= 6; ++level) {
            const std::string section = std::to_string(level);
            const std::vector<std::string> keys =
                keys_of(entries_of(engine::levels_ini(), section));
            const bool listed = keys.size() == 4;
            EXPECT_EQ(keys, (listed ? std::vector<std::string>{"等级", "折扣", "额度", "商品"}
                                    : std::vector<std::string>{"等级", "折扣", "额度"}));
            if (!listed) {
                continue;
            }
            const std::string list = engine::read_level_value(section, "商品");
            for (const Product& p : kProducts) {
                const std::string price = level == 2 ? p.vip2 : p.price;
                const std::optional<std::int64_t> figure = listed_stock(list, p, price);
                ASSERT_TRUE(figure.has_value()) << "level " << level << ": " << list;
                const std::int64_t stock = p.codes - booked.sold.at(p.file);
                EXPECT_GE(*figure - stock, 0) << "level " << level << " " << p.file;
                EXPECT_LE(*figure - stock, kMaxQuantity) << "level " << level << " " << p.file;
            }
        }
    }

    Booked check_files() {
        ini::clear_cache();
        Booked booked;
        for (const std::string& path : data_files()) {
            SCOPED_TRACE(path);
            const std::string folder = path.substr(0, gbk::rfind(path, "\\") + 1);
            const std::string name = path.substr(folder.size());
            if (folder == engine::financial_folder() && ends_with(name, ".hj")) {
                // The day's income summary: text, rewritten whole (never torn).
                std::string bytes;
                EXPECT_TRUE(platform::read_file(path, bytes) &&
                            gbk::starts_with(bytes, "今日销售："))
                    << bytes;
                continue;
            }
            expect_whole_lines(path);
            if (path == engine::config_ini() || path == engine::levels_ini() ||
                path == engine::lexicon_ini() || path == engine::key_ini() ||
                path == engine::user_ini()) {
                continue;  // checked below
            }
            if (folder == engine::card_folder()) {
                EXPECT_NE(std::find_if(kProducts.begin(), kProducts.end(),
                                       [&](const Product& p) { return p.file + ".ini" == name; }),
                          kProducts.end())
                    << "a file out of place: " << path;
            } else if (folder == engine::user_folder() && ends_with(name, ".ini")) {
                check_purchase_log(path, booked);
            } else if (folder == engine::financial_folder() && ends_with(name, ".db")) {
                check_sales_file(path, booked);
            } else {
                ADD_FAILURE() << "a file out of place: " << path;
            }
        }
        for (const Product& p : kProducts) {
            SCOPED_TRACE(p.file);
            check_product(p, booked);
        }
        check_users(booked);
        check_fixed_files(booked);
        return booked;
    }

    // --- one run ------------------------------------------------------------------------------

    // The kill came at any step of a sale: the steps are booked in the order codes, charge,
    // purchase log, sales line, totals, so a later one never holds more than an earlier one, and
    // each kill leaves at most the one sale under way partly booked (or booked but not
    // announced). Everything the child announced is booked whole.
    void check_after_run(const Booked& booked) {
        EXPECT_GE(booked.issued, booked.logged);
        EXPECT_GE(booked.logged, booked.sale_lines);
        EXPECT_GE(booked.sale_lines, booked.totals);
        EXPECT_GE(booked.totals, announced_.code_count);
        EXPECT_GE(booked.charged, booked.logged_cost);
        EXPECT_GE(booked.logged_cost, booked.sale_lines_cost);
        EXPECT_GE(booked.sale_lines_cost, booked.totals_money);
        EXPECT_GE(booked.totals_money, announced_.cost);

        const std::int64_t unannounced_codes = booked.issued - announced_.code_count;
        const Cents unannounced_money = booked.charged - announced_.cost;
        EXPECT_GE(unannounced_codes, last_unannounced_codes_);
        EXPECT_LE(unannounced_codes - last_unannounced_codes_, kMaxQuantity);
        EXPECT_GE(unannounced_money, last_unannounced_money_);
        EXPECT_LE(unannounced_money - last_unannounced_money_, max_sale_cost_);
        last_unannounced_codes_ = unannounced_codes;
        last_unannounced_money_ = unannounced_money;

        // Each announced code is marked used in its file and counted in 已售.
        for (const auto& [file, taken] : announced_.numbers) {
            for (const int n : taken) {
                EXPECT_LE(n, booked.sold.at(file)) << file << " code " << n;
            }
        }
        // Each buyer was charged for every announced sale, and each sale has its log line.
        for (int i = 0; i < kAccounts; ++i) {
            const auto at = static_cast<std::size_t>(i);
            EXPECT_GE(booked.spent[at], announced_.spent[at]) << account_name(i);
        }
        for (const auto& [sale, count] : announced_.sales) {
            const auto found = booked.log_lines.find(sale);
            EXPECT_GE(found == booked.log_lines.end() ? 0 : found->second, count)
                << std::get<0>(sale) << " " << std::get<1>(sale) << " x" << std::get<2>(sale);
        }
    }

    std::optional<test_support::RunDirectory> run_dir_;
    std::string run_;
    Announced announced_;
    std::int64_t last_unannounced_codes_ = 0;
    Cents last_unannounced_money_ = 0;
    Cents max_sale_cost_ = 0;
    int leftover_temporaries_ = 0;
    int leftover_locks_ = 0;
};

TEST_F(EngineCrash, PurchasesKilledAtRandomMomentsLoseNoAnnouncedSaleAndIssueNoCodeTwice) {
    for (const Product& p : kProducts) {
        max_sale_cost_ = std::max(max_sale_cost_, engine::parse_money(p.price) * kMaxQuantity);
    }
    std::random_device device;
    const unsigned seed = device();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);

    // A first run that ends by itself after 10 purchases gives the time a start and a few
    // purchases take on this machine; the kills fall anywhere in a little more than that, from
    // the start-up to the middle of the purchases.
    const auto started = std::chrono::steady_clock::now();
    const platform::ProcessResult first =
        platform::run_process({child_program(), run_, std::to_string(random()), "10"}, {}, {}, {},
                              std::chrono::minutes(5));
    const auto span = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - started);
    ASSERT_TRUE(first.started) << child_program();
    ASSERT_FALSE(first.killed);
    ASSERT_EQ(first.exit_code, 0) << first.err;
    take_announcements(first.out);
    check_after_run(check_files());
    ASSERT_EQ(announced_.sale_count + announced_.refusals, 10) << first.out;
    // A busy machine slows the children down after the measure was taken: a kill that found no
    // sale under way widens the window a little (up to four times the measure), so the kills keep
    // reaching the purchases.
    const auto measured = std::max<std::chrono::milliseconds::rep>(span.count() * 6 / 5, 20);
    auto window = measured;

    int runs_with_sales = 0;
    for (int run = 0; run < kRuns && !HasFatalFailure(); ++run) {
        const auto kill_after = std::chrono::milliseconds(random() % window);
        SCOPED_TRACE("run " + std::to_string(run) + ", killed after " +
                     std::to_string(kill_after.count()) + " ms");
        const int sales_before = announced_.sale_count;
        const platform::ProcessResult result = platform::run_process(
            {child_program(), run_, std::to_string(random())}, {}, {}, {}, kill_after);
        ASSERT_TRUE(result.started);
        EXPECT_TRUE(result.killed) << "exit code " << result.exit_code << ": " << result.err;
        EXPECT_EQ(result.err, "");
        take_announcements(result.out);
        check_after_run(check_files());
        if (announced_.sale_count > sales_before) {
            ++runs_with_sales;
        } else {
            window = std::min(window + measured / 8, measured * 4);
        }
    }
    // The kills fell in the middle of the purchases, not only into the start-ups.
    EXPECT_GT(runs_with_sales, kRuns / 4);
    EXPECT_GT(announced_.sale_count, kRuns);
    std::printf(
        "[ crash    ] %d kills, %d sales announced, %d refusals, %d runs with sales, "
        "%d temporary files and %d lock files left by the kills\n",
        kRuns, announced_.sale_count, announced_.refusals, runs_with_sales, leftover_temporaries_,
        leftover_locks_);
}

}  // namespace

namespace {

// A start of the engine (as a load of the plug-in does it, from what the disk holds) and
// `purchases` purchases by random buyers, in this process.
void start_and_buy(test_support::PurchaseAnswers& answers, std::mt19937& random, int purchases) {
    ini::clear_cache();
    engine::reload_transfer_index();
    engine::set_card_folder("");
    engine::initialise_data();
    const std::size_t products = engine::product_table().get()->size();
    ASSERT_EQ(products, kProducts.size());
    for (int i = 0; i < purchases; ++i) {
        const std::string account = account_name(static_cast<int>(random() % kAccounts));
        const std::string number = std::to_string(1 + random() % products);
        const int quantity = 1 + static_cast<int>(random() % kMaxQuantity);
        answers.buying(account, number);
        engine::handle_private_message_body(
            "1", test_support::PurchaseAnswers::chat_of(account),
            "购买" + number + (quantity > 1 ? "数量" + std::to_string(quantity) : ""), "nick");
        ASSERT_TRUE(answers.answered()) << "a purchase went unanswered";
    }
}

}  // namespace

// The power-cut mode: in this process, on the fault-injecting file layer, a start and ten
// purchases, with the power cut at a random write (every change not synced by then is lost, and
// nothing after it reaches the disk for good). Then a new start from what the disk kept, and the
// same checks as after a kill: files whole, announced sales booked whole, at most the sale under
// way partly booked, no code issued twice.
TEST_F(EngineCrash, PowerCutsAtRandomWritesLoseNoAnnouncedSaleAndIssueNoCodeTwice) {
    for (const Product& p : kProducts) {
        max_sale_cost_ = std::max(max_sale_cost_, engine::parse_money(p.price) * kMaxQuantity);
    }
    std::random_device device;
    const unsigned seed = device();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);

    platform::FaultyFiles files;
    platform::FileSystem* const previous_files = platform::install_file_system(&files);
    // The host answers as the child program does: the answer that reaches the buyer's chat
    // becomes the line the child would print (a failed sale is not announced). Once the power is
    // gone nothing is announced.
    std::string out;
    test_support::PurchaseAnswers answers;
    std::vector<std::string> accounts;
    for (int i = 0; i < kAccounts; ++i) {
        accounts.push_back(account_name(i));
    }
    const auto host = std::make_shared<test_support::FakeHost>();
    host->set_keep_sends(false);
    host->set_self_nickname("robot");
    host->set_members(test_support::PurchaseAnswers::members(accounts));
    host->set_on_send([&](const test_support::Sent& sent, std::size_t) {
        const auto line = answers.answer(sent);
        if (line && !files.fired() && !gbk::starts_with(*line, "FAILED ")) {
            out += *line + "\n";
        }
    });
    const std::shared_ptr<engine::HostPort> previous_host = engine::install_host(host);

    // A run without a cut counts the writes of a start and ten purchases.
    files.arm(platform::FaultyFiles::Fault::none);
    start_and_buy(answers, random, 10);
    const int writes = files.counts().writes;
    take_announcements(out);
    check_after_run(check_files());

    int cuts = 0;
    for (int run = 0; run < kPowerCuts && !HasFatalFailure(); ++run) {
        const int at = 1 + static_cast<int>(random() % static_cast<unsigned>(writes));
        SCOPED_TRACE("run " + std::to_string(run) + ", power cut at write " + std::to_string(at));
        out.clear();
        files.arm(platform::FaultyFiles::Fault::power_cut, at);
        start_and_buy(answers, random, 10);
        cuts += files.fired() ? 1 : 0;
        EXPECT_TRUE(files.restore_after_power_cut());
        take_announcements(out);
        // What the next start finds (it writes the level lists again from the stock).
        ini::clear_cache();
        engine::initialise_data();
        check_after_run(check_files());
    }
    engine::install_host(previous_host);
    platform::install_file_system(previous_files);
    engine::set_card_folder("");
    EXPECT_GT(cuts, kPowerCuts / 2);
    EXPECT_GT(announced_.sale_count, kPowerCuts);
    std::printf("[ crash    ] %d power cuts, %d sales announced, %d refusals\n", cuts,
                announced_.sale_count, announced_.refusals);
}
