// The shop's files written and read back by the tests and benchmarks.
#include "tests/support/shop_files.h"

#include <gtest/gtest.h>

#include "common/gbk_text.h"
#include "platform/codepage.h"
#include "platform/files.h"

namespace test_support {

namespace {

constexpr const char* kCrLf = "\r\n";
// Appended after a code on lines numbered up to product.sold, only when mark_sold is set.
constexpr const char* kUsedMark = "<已被使用>";

// Without a quantity the count passed in is used: three codes and sold 1 give 数量=3 and 已售=1. The
// header ends with the [key] line so that code lines follow it directly.
std::string product_header(const ProductFile& product, int codes) {
    const int quantity = product.quantity.value_or(codes);
    return "[" + product.file + "]\r\n名称=" + product.name + "\r\n价值=" + product.price +
           "\r\n数量=" + std::to_string(quantity) + "\r\n已售=" + std::to_string(product.sold) +
           "\r\n头=" + product.head + "\r\n尾=" + product.tail + "\r\n[key]\r\n";
}

// Code 2 with text "A2" gives "2=A2\r\n"; when marked, the used mark goes between the code and the
// CRLF.
void append_code_line(std::string& text, const ProductFile& product, int n, std::string_view code) {
    text += std::to_string(n);
    text += '=';
    text += code;
    if (product.mark_sold && n <= product.sold) {
        text += kUsedMark;
    }
    text += kCrLf;
}

// The vip text is appended as given, so it has to bring its own CRLF line ends.
void append_vip(std::string& text, const ProductFile& product) {
    if (product.vip) {
        text += "[vip]\r\n" + *product.vip;
    }
}

}  // namespace

std::string section_text(std::string_view name, const Entries& entries) {
    std::string text = "[" + std::string(name) + "]" + kCrLf;
    for (const auto& [key, value] : entries) {
        text += key + "=" + value + kCrLf;
    }
    return text;
}

// A count of 0 or below gives an empty list.
std::vector<std::string> numbered_codes(std::string_view prefix, int count) {
    std::vector<std::string> codes;
    for (int n = 1; n <= count; ++n) {
        codes.push_back(std::string(prefix) + std::to_string(n));
    }
    return codes;
}

std::string product_text(const ProductFile& product) {
    // Codes are numbered from 1 in the order of the vector.
    std::string text = product_header(product, static_cast<int>(product.codes.size()));
    for (std::size_t i = 0; i < product.codes.size(); ++i) {
        append_code_line(text, product, static_cast<int>(i + 1), product.codes[i]);
    }
    append_vip(text, product);
    return text;
}

std::string product_text(const ProductFile& product, int count,
                         const std::function<void(std::string&, int)>& append_code,
                         std::size_t bytes_per_code) {
    std::string text = product_header(product, count);
    // The reserve only sizes the buffer from the per-code estimate; a wrong estimate costs
    // reallocations, never content.
    text.reserve(text.size() + static_cast<std::size_t>(count) * bytes_per_code);
    for (int n = 1; n <= count; ++n) {
        text += std::to_string(n);
        text += '=';
        append_code(text, n);
        if (product.mark_sold && n <= product.sold) {
            text += kUsedMark;
        }
        text += kCrLf;
    }
    append_vip(text, product);
    return text;
}

// Each file is listed with the value 1, in the order given.
std::string key_list_text(const std::vector<std::string>& files) {
    std::string text = "[列表]\r\n";
    for (const std::string& file : files) {
        text += file + "=1\r\n";
    }
    return text;
}

std::string user_record(std::string_view account, std::string_view nickname, std::string_view level,
                        std::string_view balance, std::string_view spent, std::string_view note) {
    // The account serves both as the section name and as the 微信号 value.
    const std::string name(account);
    return "[" + name + "]\r\n昵称=" + std::string(nickname) + "\r\n微信号=" + name +
           "\r\n代理=" + std::string(level) + "\r\n余额=" + std::string(balance) +
           "\r\n消费=" + std::string(spent) + "\r\n备注=" + std::string(note) + "\r\n";
}

// Sections are named by position, 1 to n, so the order of `levels` decides the numbers.
std::string levels_text(const std::vector<Level>& levels) {
    std::string text;
    for (std::size_t i = 0; i < levels.size(); ++i) {
        text += section_text(
            std::to_string(i + 1),
            {{"等级", levels[i].name}, {"折扣", levels[i].discount}, {"额度", levels[i].quota}});
    }
    return text;
}

bool write_file(const std::string& path, std::string_view bytes) {
    // The folder is everything before the last backslash; a path without one is written as it
    // stands, with no folder made.
    const std::size_t separator = gbk::rfind(path, "\\");
    if (separator != gbk::npos && !platform::make_directories(path.substr(0, separator))) {
        return false;
    }
    return platform::write_file_atomic(path, bytes);
}

std::string bytes_of(const std::string& path) {
    std::string bytes;
    // The read result is ignored, so an unreadable file and an empty one both give "".
    platform::read_file(path, bytes);
    return bytes;
}

// Recurses into each folder: a folder "d" holding "a.ini" yields the keys "d\" (mapped to "") and
// "d\a.ini". The std::map orders the keys by their bytes.
std::map<std::string, std::string> folder_tree(const std::string& folder) {
    std::map<std::string, std::string> out;
    std::vector<platform::DirEntry> entries;
    platform::list_directory(folder, entries);
    for (const platform::DirEntry& entry : entries) {
        const std::string path = folder + "\\" + entry.name;
        if (entry.is_directory) {
            out[entry.name + "\\"] = {};
            for (auto& [name, bytes] : folder_tree(path)) {
                out[entry.name + "\\" + name] = std::move(bytes);
            }
        } else {
            out[entry.name] = bytes_of(path);
        }
    }
    return out;
}

// ---------------------------------------------------------------------------------------------
// ShopFiles

std::string ShopFiles::data_folder() const {
    // The trailing backslash lets path() append a relative path directly.
    return run_dir_ + "\\Morvex-dk\\";
}

std::string ShopFiles::path(const std::string& relative) const {
    return data_folder() + relative;
}

void ShopFiles::write(const std::string& relative, const std::string& text) const {
    const std::string file = path(relative);
    // ASSERT_TRUE in a helper only returns from this call on failure; the test records the failure
    // and goes on unless it checks for fatal failures.
    ASSERT_TRUE(write_file(file, text)) << platform::gbk_to_utf8(file);
}

void ShopFiles::settings(const Entries& values) const {
    write("Config.ini", section_text("设置", values));
}

void ShopFiles::levels(const std::vector<Level>& levels) const {
    write("data\\代理.ini", levels_text(levels));
}

void ShopFiles::lexicon(const Entries& entries) const {
    write("data\\词库.ini", section_text("词库", entries));
}

void ShopFiles::fuzzy(const Entries& entries) const {
    // The fuzzy file uses the same section name as the lexicon, only the file differs.
    write("data\\模糊.ini", section_text("词库", entries));
}

void ShopFiles::products(const std::vector<ProductFile>& products) const {
    std::vector<std::string> files;
    for (const ProductFile& product : products) {
        files.push_back(product.file);
        // Each product's own file is written first, key.ini listing them all last.
        write("key\\" + product.file + ".ini", product_text(product));
    }
    write("key\\key.ini", key_list_text(files));
}

void ShopFiles::users(const std::vector<User>& users) const {
    std::string text;
    for (const User& user : users) {
        // Every record gets user_record's default note.
        text += user_record(user.account, user.nickname, user.level, user.balance, user.spent);
    }
    write("user\\user.ini", text);
}

// ---------------------------------------------------------------------------------------------
// IniText

IniText::IniText(const std::string& path) {
    std::string bytes;
    // exists_ records whether the read succeeded; parsing goes on over whatever bytes there are.
    exists_ = platform::read_file(path, bytes);
    std::size_t pos = 0;
    while (pos < bytes.size()) {
        std::size_t end = bytes.find('\n', pos);
        if (end == std::string::npos) {
            end = bytes.size();
        }
        std::string line = bytes.substr(pos, end - pos);
        pos = end + 1;
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        if (line.empty()) {
            continue;
        }
        // A line opening with '[' and closing with ']' starts a new section; a repeated name
        // becomes a second section, kept in order.
        if (line.front() == '[' && line.back() == ']') {
            sections_.push_back({line.substr(1, line.size() - 2), {}});
        } else if (const std::size_t eq = line.find('='); eq != std::string::npos) {
            if (sections_.empty()) {
                // Key lines before any section header collect under a section named "".
                sections_.push_back({"", {}});
            }
            // Splits at the first '=', so "a=b=c" gives key "a" and value "b=c"; lines without '='
            // are dropped.
            sections_.back().second.emplace_back(line.substr(0, eq), line.substr(eq + 1));
        }
    }
}

std::string IniText::value(const std::string& section, const std::string& key,
                           const std::string& fallback) const {
    for (const auto& [name, entries] : sections_) {
        if (name != section) {
            continue;
        }
        for (const auto& [entry_key, entry_value] : entries) {
            if (entry_key == key) {
                return entry_value;
            }
        }
        // Only the first section of that name is searched; a later one with the same name is never
        // consulted.
        break;
    }
    return fallback;
}

IniText::Entries IniText::entries(const std::string& section) const {
    for (const auto& [name, entries] : sections_) {
        if (name == section) {
            // A copy of the first section of that name; an empty list when there is none.
            return entries;
        }
    }
    return {};
}

std::vector<std::string> IniText::section_names() const {
    std::vector<std::string> names;
    for (const auto& section : sections_) {
        names.push_back(section.first);
    }
    return names;
}

bool is_stamp_key(const std::string& key, const std::string& day) {
    // The first 14 characters must begin with `day` and be digits after it; with an empty day all
    // 14 must be digits.
    if (key.size() < 14 || key.compare(0, day.size(), day) != 0) {
        return false;
    }
    for (std::size_t i = day.size(); i < 14; ++i) {
        if (key[i] < '0' || key[i] > '9') {
            return false;
        }
    }
    if (key.size() == 14) {
        return true;
    }
    // After the 14-digit stamp only "-" followed by at least one digit is accepted; a bare "-"
    // fails.
    if (key[14] != '-' || key.size() == 15) {
        return false;
    }
    for (std::size_t i = 15; i < key.size(); ++i) {
        if (key[i] < '0' || key[i] > '9') {
            return false;
        }
    }
    return true;
}

}  // namespace test_support
