/*
 * Writes the shop's data files as CRLF INI text under the run directory's Morvex-dk folder, reads
 * INI files back for checks, and runs morvex to collect the host calls the plug-in makes once its
 * start-up is done. Every ShopFiles writer goes through write, which makes the folders before
 * writing. IniText parses a file once into ordered sections that value, entries and section_names
 * then search. The event helpers turn GBK test texts into UTF-8 JSON script lines, and run_morvex
 * turns the UTF-8 JSON output back into HostCall records with GBK arguments.
 */
#include "tests/scenario/shop_fixture.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "common/regex_matcher.h"
#include "platform/codepage.h"
#include "platform/files.h"
#include "platform/modules.h"
#include "platform/process.h"

namespace shop {
namespace {

using nlohmann::ordered_json;

constexpr const char* kCrLf = "\r\n";

// Gives "[name]" and then one key=value line per entry, each line ending in CRLF; entries keep
// their order and duplicates are written as given, e.g. "设置" with {{"a","1"}} gives
// "[设置]\r\na=1\r\n".
std::string section_text(const std::string& name,
                         const std::vector<std::pair<std::string, std::string>>& entries) {
    std::string text = "[" + name + "]" + kCrLf;
    for (const auto& [key, value] : entries) {
        text += key + "=" + value + kCrLf;
    }
    return text;
}

// The morvex program is expected in the same folder as the test program, under its platform's file
// name.
std::string morvex_path() {
    const std::string folder = platform::executable_directory();
#if defined(_WIN32)
    return folder + "\\Morvex.exe";
#else
    return folder + "/morvex";
#endif
}

std::string utf8(const std::string& gbk) {
    return platform::gbk_to_utf8(gbk);
}

// A JSON value of the output as a GBK text.
std::string argument_text(const ordered_json& value) {
    if (value.is_string()) {
        return platform::utf8_to_gbk(value.get<std::string>());
    }
    // Null gets a marker of its own so that a null argument is not mistaken for an empty text.
    if (value.is_null()) {
        return "<null>";
    }
    // Numbers, booleans, arrays and objects keep their JSON spelling, e.g. 5 gives "5" and true
    // gives "true".
    return value.dump();
}

// Under Wine the first program that needs a desktop starts the desktop process, which then stays
// attached to that program's console. When morvex is that program (the plug-in's regular
// expressions go through COM), the console outlives morvex and keeps its output pipes open, so
// run_process never sees their end. A regular expression run here first makes the test program
// the one that starts it. Nothing happens on Linux.
void start_desktop_first() {
#if defined(_WIN32)
    // The function-local static runs the expression once per test process; later calls do nothing.
    static const bool started = [] {
        helpers::RegexMatcher matcher;
        return matcher.create("a", "a");
    }();
    (void)started;
#endif
}

// Puts the converted texts in one array under the given key, e.g. {"red_packet":["a","b"]}.
std::string texts_event(const char* name, const std::vector<std::string>& texts) {
    ordered_json list = ordered_json::array();
    for (const std::string& text : texts) {
        list.push_back(utf8(text));
    }
    return ordered_json{{name, list}}.dump();
}

}  // namespace

// The trailing backslash lets path() append a relative name directly.
std::string ShopFiles::data_folder() const {
    return run_dir_ + "\\Morvex-dk\\";
}

std::string ShopFiles::path(const std::string& relative) const {
    return data_folder() + relative;
}

// The folder is everything before the last backslash, which always exists since data_folder ends
// in one; ASSERT_TRUE returns from this void function, so a failed make_directories skips the
// write.
void ShopFiles::write(const std::string& relative, const std::string& text) const {
    const std::string file = path(relative);
    const std::size_t slash = file.rfind('\\');
    ASSERT_TRUE(platform::make_directories(file.substr(0, slash))) << utf8(file);
    ASSERT_TRUE(platform::write_file_atomic(file, text)) << utf8(file);
}

void ShopFiles::settings(const std::vector<std::pair<std::string, std::string>>& values) const {
    write("Config.ini", section_text("设置", values));
}

// Sections are numbered from 1 in the vector's order.
void ShopFiles::levels(const std::vector<Level>& levels) const {
    std::string text;
    for (std::size_t i = 0; i < levels.size(); ++i) {
        text += section_text(
            std::to_string(i + 1),
            {{"等级", levels[i].name}, {"折扣", levels[i].discount}, {"额度", levels[i].quota}});
    }
    write("data\\代理.ini", text);
}

void ShopFiles::lexicon(const std::vector<std::pair<std::string, std::string>>& entries) const {
    write("data\\词库.ini", section_text("词库", entries));
}

void ShopFiles::fuzzy(const std::vector<std::pair<std::string, std::string>>& entries) const {
    write("data\\模糊.ini", section_text("词库", entries));
}

void ShopFiles::products(const std::vector<Product>& products) const {
    std::vector<std::pair<std::string, std::string>> list;
    for (const Product& product : products) {
        list.emplace_back(product.file, "1");
        std::vector<std::pair<std::string, std::string>> codes;
        for (std::size_t i = 0; i < product.codes.size(); ++i) {
            // The first `sold` codes are marked used, e.g. codes a, b, c with sold 2 give
            // 1=a<已被使用>, 2=b<已被使用>, 3=c; a sold above the count marks every code while 已售 still
            // shows the given number.
            const bool used = static_cast<int>(i) < product.sold;
            codes.emplace_back(std::to_string(i + 1),
                               product.codes[i] + (used ? "<已被使用>" : ""));
        }
        write("key\\" + product.file + ".ini",
              section_text(product.file, {{"名称", product.name},
                                          {"价值", product.price},
                                          {"数量", std::to_string(product.codes.size())},
                                          {"已售", std::to_string(product.sold)},
                                          {"头", product.head},
                                          {"尾", product.tail}}) +
                  section_text("key", codes) + section_text("vip", product.level_prices));
    }
    write("key\\key.ini", section_text("列表", list));
}

// Each user is a section named by the account, and the remark is always written as 无.
void ShopFiles::users(const std::vector<User>& users) const {
    std::string text;
    for (const User& user : users) {
        text += section_text(user.account, {{"昵称", user.nickname},
                                            {"微信号", user.account},
                                            {"代理", user.level},
                                            {"余额", user.balance},
                                            {"消费", user.spent},
                                            {"备注", "无"}});
    }
    write("user\\user.ini", text);
}

// exists_ records whether the read succeeded; a failed read leaves no sections.
IniText::IniText(const std::string& path) {
    std::string bytes;
    exists_ = platform::read_file(path, bytes);
    std::size_t pos = 0;
    while (pos < bytes.size()) {
        std::size_t end = bytes.find('\n', pos);
        if (end == std::string::npos) {
            end = bytes.size();
        }
        std::string line = bytes.substr(pos, end - pos);
        pos = end + 1;
        // Both LF and CRLF line ends are accepted; blank lines are skipped, and lines that are
        // neither a header nor contain '=' are ignored.
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        if (line.empty()) {
            continue;
        }
        if (line.front() == '[' && line.back() == ']') {
            sections_.push_back({line.substr(1, line.size() - 2), {}});
        } else if (const std::size_t eq = line.find('='); eq != std::string::npos) {
            // Entries before any header go into a section with an empty name.
            if (sections_.empty()) {
                sections_.push_back({"", {}});
            }
            // The split is at the first '=', so a value may itself contain '='.
            sections_.back().second.emplace_back(line.substr(0, eq), line.substr(eq + 1));
        }
    }
}

// Only the first section with that name is searched, and the first matching key in it wins; a
// later section of the same name is never read, so the fallback comes back even if it holds the
// key.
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
        break;
    }
    return fallback;
}

// Returns the first section of that name, or no entries when none exists.
IniText::Entries IniText::entries(const std::string& section) const {
    for (const auto& [name, entries] : sections_) {
        if (name == section) {
            return entries;
        }
    }
    return {};
}

// Names come in file order, with duplicates and the empty name kept.
std::vector<std::string> IniText::section_names() const {
    std::vector<std::string> names;
    for (const auto& section : sections_) {
        names.push_back(section.first);
    }
    return names;
}

// True when the key starts with `day`, its characters from the end of `day` up to the 14th are
// digits, and it is either exactly 14 long or continues with '-' and one or more digits; e.g. with
// day "20240301", "20240301120000" and "20240301120000-2" match but "20240301120000-" does not.
bool is_stamp_key(const std::string& key, const std::string& day) {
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

// googletest prints a HostCall this way, e.g. set_msg_text("a", "b"), with each argument turned to
// UTF-8 and quoted as JSON.
void PrintTo(const HostCall& call, std::ostream* out) {
    *out << call.api << "(";
    for (std::size_t i = 0; i < call.args.size(); ++i) {
        *out << (i == 0 ? "" : ", ") << ordered_json(utf8(call.args[i])).dump();
    }
    *out << ")";
}

HostCall text(const std::string& target, const std::string& message) {
    return HostCall{"set_msg_text", {target, message}};
}

// Runs morvex on scratch\events.txt with --json and the given clock, and keeps only the host calls
// printed after the start-up line.
MorvexRun run_morvex(const std::string& run_dir, const std::string& scratch,
                     const std::vector<std::string>& events, const std::string& clock) {
    std::string script;
    for (const std::string& line : events) {
        script += line + "\n";
    }
    const std::string events_file = scratch + "\\events.txt";
    EXPECT_TRUE(platform::write_file_atomic(events_file, script));
    start_desktop_first();
    const platform::ProcessResult result = platform::run_process(
        {morvex_path(), "--run-dir", run_dir, "--events", events_file, "--json", "--clock", clock});
    EXPECT_TRUE(result.started);
    MorvexRun run;
    run.exit_code = result.exit_code;
    run.err = result.err;
    run.out = result.out;
    bool started = false;
    std::size_t pos = 0;
    while (pos < result.out.size()) {
        std::size_t end = result.out.find('\n', pos);
        if (end == std::string::npos) {
            end = result.out.size();
        }
        const std::string line = result.out.substr(pos, end - pos);
        pos = end + 1;
        const ordered_json object = ordered_json::parse(line, nullptr, false);
        // A line that is not JSON fails the test but is skipped, so the remaining lines are still
        // collected.
        EXPECT_FALSE(object.is_discarded()) << line;
        if (object.is_discarded()) {
            continue;
        }
        if (object.contains("startup")) {
            EXPECT_EQ(object["startup"], "done");
            started = true;
            continue;
        }
        // Host calls made before the start-up finished, and lines other than host calls, are left
        // out of calls.
        if (!started || !object.contains("api")) {
            continue;
        }
        HostCall call{object["api"].get<std::string>(), {}};
        for (const ordered_json& value : object["args"]) {
            call.args.push_back(argument_text(value));
        }
        run.calls.push_back(std::move(call));
    }
    // A run that never reports the start-up fails the test, though its calls list is still
    // returned (then empty).
    EXPECT_TRUE(started) << result.out;
    return run;
}

std::string contacts_event(const std::vector<Contact>& contacts) {
    ordered_json list = ordered_json::array();
    for (const Contact& contact : contacts) {
        ordered_json item = {{"id", utf8(contact.id)}, {"nick", utf8(contact.nick)}};
        // The remark key is written only when there is a remark.
        if (!contact.remark.empty()) {
            item["remark"] = utf8(contact.remark);
        }
        list.push_back(item);
    }
    return ordered_json{{"contacts", list}}.dump();
}

std::string chat(const std::string& from, const std::string& message, const std::string& nick) {
    return ordered_json{
        {"private", {{"from", utf8(from)}, {"text", utf8(message)}, {"nick", utf8(nick)}}}}
        .dump();
}

std::string own(const std::string& chat_id, const std::string& message, const std::string& nick) {
    return ordered_json{
        {"own", {{"chat", utf8(chat_id)}, {"text", utf8(message)}, {"nick", utf8(nick)}}}}
        .dump();
}

std::string transfer(const std::string& from, const std::string& nick, const std::string& amount,
                     const std::string& id, const std::string& memo) {
    // The amount goes out as a JSON string, not as a number.
    return ordered_json{{"transfer",
                         {{"from", utf8(from)},
                          {"nick", utf8(nick)},
                          {"amount", utf8(amount)},
                          {"id", utf8(id)},
                          {"memo", utf8(memo)}}}}
        .dump();
}

std::string friend_request(const std::vector<std::string>& texts) {
    return texts_event("friend_request", texts);
}

std::string red_packet(const std::vector<std::string>& texts) {
    return texts_event("red_packet", texts);
}

std::string sleep_ms(int milliseconds) {
    return ordered_json{{"sleep_ms", milliseconds}}.dump();
}

std::string call(const std::string& export_name,
                 const std::vector<std::optional<std::string>>& args) {
    ordered_json list = ordered_json::array();
    for (const std::optional<std::string>& arg : args) {
        // An empty optional becomes JSON null, which is how a script passes a null argument to an
        // export.
        list.push_back(arg ? ordered_json(utf8(*arg)) : ordered_json(nullptr));
    }
    return ordered_json{{"call", export_name}, {"args", list}}.dump();
}

}  // namespace shop
