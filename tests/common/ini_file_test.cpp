// INI engine: profile reading rules, byte-exact single-key and batch edits, refusals, failures
// that lose nothing, the parse cache (edited in place by writes; when it looks at the disk again)
// and the per-file lock.
#include "common/ini_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <random>
#include <set>
#include <span>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "common/gbk_text.h"
#include "platform/files.h"
#include "platform/files_faults.h"

namespace {

using namespace std::string_literals;

// A fresh folder under the OS's temporary folder, removed with everything in it at the end.
class IniFileTest : public testing::Test {
  protected:
    void SetUp() override {
        std::random_device rd;
        dir_ = platform::temp_directory() + "\\ini_file_test_" + std::to_string(rd()) + "_" +
               std::to_string(std::chrono::steady_clock::now().time_since_epoch().count());
        ASSERT_TRUE(platform::make_directories(dir_));
        ini::clear_cache();
    }
    void TearDown() override {
        std::error_code ec;
        std::filesystem::permissions(platform::native_path(dir_), std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ec);
        std::filesystem::remove_all(platform::native_path(dir_), ec);
        ini::set_own_folders({});
        ini::clear_cache();
    }

    // A new file name for each call, so that no case sees a cached parse of another.
    std::string fresh_path() { return dir_ + "\\f" + std::to_string(++counter_) + ".ini"; }
    std::string file_with(const std::string& bytes) {
        const std::string path = fresh_path();
        EXPECT_TRUE(platform::write_file_atomic(path, bytes));
        return path;
    }
    static std::optional<std::string> bytes_of(const std::string& path) {
        std::string bytes;
        if (!platform::read_file(path, bytes)) {
            return std::nullopt;
        }
        return bytes;
    }

    std::string dir_;
    int counter_ = 0;
};

TEST_F(IniFileTest, ReadFollowsTheProfileRules) {
    struct Case {
        const char* what;
        std::string file;
        std::string section;
        std::string key;
        std::string expected;  // default is "dflt"
    };
    const std::vector<Case> cases = {
        {"plain", "[s]\r\nk=v\r\n", "s", "k", "v"},
        {"ASCII case", "[Sec]\r\nKey=v\r\n", "sEC", "kEY", "v"},
        {"leading blanks and controls", "[s]\r\nk=v\r\n", " \t\x01s", "\x1f k", "v"},
        {"trailing blanks", "[s]\r\nk=v\r\n", "s  ", "k\t", "v"},
        {"blanks in the file", "  [ s ] tail\r\n  k  =  v w  \r\n", "s", "k", "v w"},
        {"LF lines", "[s]\nk=v\n", "s", "k", "v"},
        {"last line without ending", "[s]\r\nk=v", "s", "k", "v"},
        {"missing section", "[s]\r\nk=v\r\n", "t", "k", "dflt"},
        {"missing key", "[s]\r\nk=v\r\n", "s", "j", "dflt"},
        {"empty value", "[s]\r\nk=\r\n", "s", "k", ""},
        {"first key wins", "[s]\r\nk=1\r\nK=2\r\n", "s", "k", "1"},
        {"first section wins", "[s]\r\nk=1\r\n[S]\r\nk=2\r\nj=3\r\n", "s", "j", "dflt"},
        {"name-only line", "[s]\r\nk\r\n", "s", "k", "dflt"},
        {"comment", "[s]\r\n;k=v\r\n", "s", ";k", "dflt"},
        {"key before any header", "k=v\r\n[s]\r\n", "s", "k", "dflt"},
        {"quotes kept", "[s]\r\nk=\"v\"\r\n", "s", "k", "\"v\""},
        {"'=' in the value", "[s]\r\nk=a=b\r\n", "s", "k", "a=b"},
        {"value up to NUL", "[s]\r\nk=ab\0cd\r\n"s, "s", "k", "ab"},
        {"NUL elsewhere", "\0\r\n[s]\r\nk=v\r\n"s, "s", "k", "v"},
        {"']' as second byte", "[乚x]\r\nk=v\r\n", "乚x", "k", "v"},
        {"second bytes are not folded", "[s]\r\n丄=v\r\n", "s", "乤", "dflt"},
        {"GBK names", "[用户]\r\n张三=100\r\n", "用户", "张三", "100"},
        {"header without ']'", "[s\r\nk=v\r\n", "s", "k", "v"},
    };
    for (const Case& c : cases) {
        const std::string path = file_with(c.file);
        EXPECT_EQ(ini::read(path, c.section, c.key, "dflt"), c.expected) << c.what;
    }
}

TEST_F(IniFileTest, EmptyNamesReadEmptyAndMissingFilesReadTheDefault) {
    const std::string path = file_with("[s]\r\nk=v\r\n");
    EXPECT_EQ(ini::read(path, " \t", "k", "dflt"), "");
    EXPECT_EQ(ini::read(path, "s", "", "dflt"), "");
    EXPECT_EQ(ini::read("", "s", "k", "dflt"), "");
    const std::string missing = dir_ + "\\missing.ini";
    EXPECT_EQ(ini::read(missing, "s", "k", "dflt"), "dflt");
    EXPECT_EQ(ini::read(missing, "s", "", "dflt"), "");
    EXPECT_EQ(ini::read(dir_, "s", "k", "dflt"), "dflt");  // a folder is no file
    EXPECT_FALSE(platform::path_exists(missing));
}

TEST_F(IniFileTest, ReadCutsLongValuesAtACharacterBoundaryAndReadWholeDoesNot) {
    const std::string exact(ini::kMaxValueBytes, 'x');
    const std::string longer = exact + "yz";
    const std::string dbcs = std::string(ini::kMaxValueBytes - 1, 'x') + "中";
    const std::string path =
        file_with("[s]\r\nexact=" + exact + "\r\nlonger=" + longer + "\r\ndbcs=" + dbcs + "\r\n");
    EXPECT_EQ(ini::read(path, "s", "exact"), exact);
    EXPECT_EQ(ini::read(path, "s", "longer"), exact);
    EXPECT_EQ(ini::read(path, "s", "dbcs"), std::string(ini::kMaxValueBytes - 1, 'x'));
    EXPECT_EQ(ini::read_whole(path, "s", "longer"), longer);
    EXPECT_EQ(ini::read_whole(path, "s", "dbcs"), dbcs);
}

TEST_F(IniFileTest, WriteChangesOnlyWhatItMust) {
    struct Case {
        const char* what;
        std::optional<std::string> before;  // nullopt: no file
        std::string section, key, value;
        std::string after;
    };
    const std::vector<Case> cases = {
        {"new file", std::nullopt, "s", "k", "v", "[s]\r\nk=v\r\n"},
        {"empty file", "", "s", "k", "v", "[s]\r\nk=v\r\n"},
        {"replace", "[s]\r\nk=1\r\nj=2\r\n", "s", "k", "v", "[s]\r\nk=v\r\nj=2\r\n"},
        {"replace keeps LF", "[s]\nk=1\nj=2\n", "s", "k", "v", "[s]\nk=v\nj=2\n"},
        {"replace last line", "[s]\r\nk=1", "s", "k", "v", "[s]\r\nk=v"},
        {"replace keeps the file's spelling", "[Sec]\r\n  KEY = 1 \r\n", " sec", "key", "v",
         "[Sec]\r\nKEY=v\r\n"},
        {"replace in first section only", "[s]\r\nk=1\r\n[s]\r\nk=2\r\n", "s", "k", "v",
         "[s]\r\nk=v\r\n[s]\r\nk=2\r\n"},
        {"empty value", "[s]\r\nk=1\r\n", "s", "k", "", "[s]\r\nk=\r\n"},
        {"new key after the last key line", "[s]\r\na=1\r\n\r\n;c\r\n[t]\r\nb=2\r\n", "s", "k", "v",
         "[s]\r\na=1\r\nk=v\r\n\r\n;c\r\n[t]\r\nb=2\r\n"},
        {"new key after a name-only line", "[s]\r\na=1\r\nk\r\n", "s", "k", "v",
         "[s]\r\na=1\r\nk\r\nk=v\r\n"},
        {"new key in a section without keys", "[s]\r\n\r\n[t]\r\n", "s", "k", "v",
         "[s]\r\nk=v\r\n\r\n[t]\r\n"},
        {"new key after a header at the end", "[s]", "s", "k", "v", "[s]\r\nk=v\r\n"},
        {"new key after a last line without ending", "[s]\r\na=1", "s", "k", "v",
         "[s]\r\na=1\r\nk=v\r\n"},
        {"new key in an LF file", "[s]\na=1\n", "s", "k", "v", "[s]\na=1\nk=v\r\n"},
        {"new section after CRLF", "[t]\r\na=1\r\n", "s", "k", "v", "[t]\r\na=1\r\n[s]\r\nk=v\r\n"},
        {"new section after LF", "[t]\na=1\n", "s", "k", "v", "[t]\na=1\n[s]\r\nk=v\r\n"},
        {"new section after no ending", "[t]\r\na=1", "s", "k", "v",
         "[t]\r\na=1\r\n[s]\r\nk=v\r\n"},
        {"names stripped", "", " \t s ", "\x01k ", " v ", "[s]\r\nk= v \r\n"},
        {"NUL bytes kept", "[s]\r\na=\0x\r\n\0\r\n"s, "s", "b", "2",
         "[s]\r\na=\0x\r\n\0\r\nb=2\r\n"s},
        {"GBK", "[用户]\r\n张三=1\r\n", "用户", "张三", "乗乕", "[用户]\r\n张三=乗乕\r\n"},
    };
    for (const Case& c : cases) {
        const std::string path = c.before ? file_with(*c.before) : fresh_path();
        ASSERT_TRUE(ini::write(path, c.section, c.key, c.value)) << c.what;
        EXPECT_EQ(bytes_of(path), c.after) << c.what;
        // Reading gives the value without the blanks around it.
        std::string_view trimmed = c.value;
        while (!trimmed.empty() && trimmed.front() == ' ')
            trimmed.remove_prefix(1);
        while (!trimmed.empty() && trimmed.back() == ' ')
            trimmed.remove_suffix(1);
        EXPECT_EQ(ini::read(path, c.section, c.key, "dflt"), trimmed) << c.what;
    }
}

// Reads through the engine's cache after its own writes (the edited parse) give what a fresh
// parse of the same bytes gives: values, sections and section names.
void expect_reads_like_a_fresh_parse(const std::string& path,
                                     const std::vector<std::pair<std::string, std::string>>& probes,
                                     const std::string& what) {
    const auto snapshot = [&] {
        std::vector<std::string> seen;
        std::set<std::string> sections;
        for (const auto& [section, key] : probes) {
            seen.push_back(ini::read_whole(path, section, key, "<none>"));
            sections.insert(section);
        }
        for (const std::string& section : sections) {
            for (const std::string& entry : ini::read_section(path, section)) {
                seen.push_back(section + ": " + entry);
            }
        }
        for (const std::string& name : ini::section_names(path)) {
            seen.push_back("[" + name + "]");
        }
        return seen;
    };
    const std::vector<std::string> cached = snapshot();
    ini::clear_cache();
    EXPECT_EQ(cached, snapshot()) << what;
}

struct Entry {
    std::string section, key, value;
};

std::vector<ini::KeyValue> views_of(const std::vector<Entry>& entries) {
    std::vector<ini::KeyValue> views;
    for (const Entry& e : entries) {
        views.push_back({e.section, e.key, e.value});
    }
    return views;
}

TEST_F(IniFileTest, WriteValuesGivesTheBytesOfOneWriteAfterAnother) {
    struct Case {
        const char* what;
        std::optional<std::string> before;  // nullopt: no file
        std::vector<Entry> entries;
    };
    const std::vector<Case> cases = {
        {"replacements in several sections",
         "[a]\r\nk=1\r\nj=2\r\n[b]\r\nk=3\r\n",
         {{"a", "k", "x"}, {"b", "K", "y"}, {"A", "j", "z"}}},
        {"new keys and sections in the order given",
         "[a]\r\nk=1\r\n\r\n[b]\r\n;c\r\n",
         {{"a", "n1", "1"},
          {"c", "x", "2"},
          {"b", "n2", "3"},
          {"a", "n3", "4"},
          {"d", "y", "5"},
          {"C", "z", "6"}}},
        {"a key given twice keeps its last value",
         "[a]\r\nk=0\r\n",
         {{"a", "k", "1"},
          {"a", "K", "2"},
          {"new", "q", "1"},
          {"NEW", "Q", "2"},
          {"a", "m", "1"},
          {" a", "M ", "2"}}},
        {"LF lines and no final line break",
         "[a]\nk=1\n[b]\nz=1",
         {{"b", "n", "1"}, {"a", "k", "2"}, {"a", "m", "3"}, {"c", "x", "1"}}},
        {"header at the end", "[a]", {{"a", "k", "1"}, {"b", "k", "2"}}},
        {"first section and first key win",
         "[a]\r\nk=1\r\nk=2\r\n[A]\r\nk=3\r\nm=4\r\n",
         {{"a", "k", "x"}, {"a", "m", "y"}}},
        {"the file's spelling and blanks",
         "  [ Sec ] tail\r\n  KEY = 1 \r\n",
         {{" sec", "key", "v"}, {"SEC", "new", " w "}}},
        {"NUL bytes and name-only lines",
         "[s]\r\na=\0x\r\nname only\r\n\0\r\n[t]\r\n"s,
         {{"s", "b", "1"}, {"t", "c", "2"}, {"s", "a", "3"}}},
        {"no file", std::nullopt, {{"s", "k", "1"}, {"t", "k", "2"}, {"s", "j", "3"}}},
        {"empty file", "", {{"s", "k", "1"}, {"s", "k", "2"}}},
        {"second bytes are neither folded nor brackets",
         "[乚x]\r\n丄=1\r\n",
         {{"乚x", "乤", "2"}, {"乚X", "丄", "3"}, {"乚", "k", "4"}}},
        {"keys before any header", "k=0\r\n[s]\r\n", {{"s", "k", "1"}}},
        {"sections without keys",
         "[s]\r\n\r\n[t]\r\nk=1\r\n",
         {{"s", "a", "1"}, {"s", "b", "2"}, {"t", "k", "2"}, {"t", "l", "3"}}},
        {"a new section after a last line without ending",
         "[t]\r\na=1",
         {{"s", "k", "1"}, {"t", "a", "2"}}},
        {"a replaced line that is also the insertion point",
         "[s]\r\nk=1",
         {{"s", "k", "2"}, {"s", "j", "3"}, {"t", "i", "4"}}},
    };
    for (const Case& c : cases) {
        const std::string batch = c.before ? file_with(*c.before) : fresh_path();
        const std::string one_by_one = c.before ? file_with(*c.before) : fresh_path();
        // A second round (values changed, keys added) edits the result of the first as the cache
        // holds it.
        std::vector<Entry> again;
        for (const Entry& e : c.entries) {
            again.push_back({e.section, e.key, e.value + "+"});
            again.push_back({e.section, e.key + "2", e.value});
        }
        const std::vector<Entry>* rounds[] = {&c.entries, &again};
        for (const std::vector<Entry>* round : rounds) {
            ASSERT_TRUE(ini::write_values(batch, views_of(*round))) << c.what;
            for (const Entry& e : *round) {
                ASSERT_TRUE(ini::write(one_by_one, e.section, e.key, e.value)) << c.what;
            }
            EXPECT_EQ(bytes_of(batch), bytes_of(one_by_one)) << c.what;
        }

        std::vector<std::pair<std::string, std::string>> probes;
        for (const Entry& e : c.entries) {
            probes.emplace_back(e.section, e.key);
        }
        probes.emplace_back("s", "a");
        probes.emplace_back("a", "j");
        expect_reads_like_a_fresh_parse(batch, probes, c.what);
    }
}

TEST_F(IniFileTest, ALargeFileEditedManyTimesReadsLikeAFreshParse) {
    std::string text;
    for (const char* section : {"head", "key", "vip"}) {
        text.append("[").append(section).append("]\r\n");
        for (int i = 1; i <= 2000; ++i) {
            text.append(std::to_string(i)).append("=v").append(std::to_string(i)).append("\r\n");
        }
    }
    const std::string path = file_with(text);
    std::vector<std::pair<std::string, std::string>> probes;
    for (int i = 1; i <= 9000; i += 7) {
        for (const char* section : {"head", "key", "vip", "new1", "new2"}) {
            probes.emplace_back(section, std::to_string(i));
        }
    }
    // Replacements only, then keys added to two sections (past the index's first size) and new
    // sections, then replacements again.
    std::vector<Entry> rounds[3];
    for (int i = 1; i <= 2000; i += 3) {
        rounds[0].push_back({"key", std::to_string(i), "used" + std::to_string(i)});
    }
    for (int i = 2001; i <= 9000; ++i) {
        rounds[1].push_back({i % 2 ? "key" : "head", std::to_string(i), "n" + std::to_string(i)});
        if (i % 500 == 0) {
            rounds[1].push_back(
                {"new" + std::to_string(i % 1000 / 500 + 1), std::to_string(i), "x"});
        }
    }
    for (int i = 1; i <= 9000; i += 5) {
        rounds[2].push_back({"key", std::to_string(i), "again"});
        rounds[2].push_back({"vip", std::to_string(i), "again"});
    }
    for (int r = 0; r < 3; ++r) {
        ASSERT_TRUE(ini::write_values(path, views_of(rounds[r]))) << r;
        expect_reads_like_a_fresh_parse(path, probes, "round " + std::to_string(r));
    }
    EXPECT_EQ(ini::read(path, "key", "1"), "again");
    EXPECT_EQ(ini::read(path, "key", "4"), "used4");
    EXPECT_EQ(ini::read(path, "head", "8998"), "n8998");
    EXPECT_EQ(ini::read(path, "vip", "2001", "none"), "again");
    EXPECT_EQ(ini::read(path, "vip", "2002", "none"), "none");
    EXPECT_EQ(ini::read(path, "new1", "9000"), "x");
    EXPECT_EQ(ini::read(path, "new2", "8500"), "x");
}

// New sections appended to a parse that nothing else holds extend it in place; the same write made
// while a reader holds the parse builds a new one. Both give the same bytes, and reads that a
// fresh parse of them gives.
TEST_F(IniFileTest, SectionsAppendedInPlaceGiveTheBytesAndReadsOfACopy) {
    std::vector<Entry> many;  // more keys than a section has to be scanned for
    for (int i = 0; i < 40; ++i) {
        many.push_back({"big", "key" + std::to_string(i), std::to_string(i)});
    }
    struct Case {
        const char* what;
        std::string before;
        std::vector<Entry> entries;
    };
    const std::vector<Case> cases = {
        {"one section", "[a]\r\nk=1\r\n", {{"b", "k", "1"}, {"b", "j", "2"}}},
        {"after a last line without ending", "[a]\r\nk=1", {{"b", "k", "1"}}},
        {"LF lines", "[a]\nk=1\n", {{"b", "k", "1"}, {"c", "k", "2"}}},
        {"an empty file", "", {{"b", "k", "1"}}},
        {"sections named twice in other spellings",
         "[a]\r\nk=1\r\n",
         {{"n1", "k", "1"}, {"n2", "k", "2"}, {" N1 ", "j", "3"}, {"n1", "K", "4"}}},
        {"a name no read reaches in the file",
         "[\x01x]\r\nk=hidden\r\n",
         {{"x", "k", "1"}, {"\x01x", "k", "2"}}},
        {"a section of many keys", "[a]\r\nk=1\r\n", many},
    };
    for (const Case& c : cases) {
        const std::string in_place = file_with(c.before);
        const std::string copied = file_with(c.before);
        // Two rounds: the second appends to the result of the first.
        for (int round = 0; round < 2; ++round) {
            std::vector<Entry> entries = c.entries;
            for (Entry& e : entries) {
                e.section += std::string(round, '+');
            }
            EXPECT_TRUE(ini::section_exists(in_place, "a") == ini::section_exists(copied, "a"));
            ASSERT_TRUE(ini::write_values(in_place, views_of(entries))) << c.what;
            ASSERT_TRUE(ini::view_text(copied, [&](std::string_view) {
                EXPECT_TRUE(ini::write_values(copied, views_of(entries))) << c.what;
            }));
            EXPECT_EQ(bytes_of(in_place), bytes_of(copied)) << c.what;
        }
        std::vector<std::pair<std::string, std::string>> probes;
        for (const Entry& e : c.entries) {
            for (const std::string& section : {e.section, e.section + "+", "a"s}) {
                probes.emplace_back(section, e.key);
            }
        }
        expect_reads_like_a_fresh_parse(in_place, probes, c.what);
        expect_reads_like_a_fresh_parse(copied, probes, c.what);
    }

    // Many sections added one at a time (the buffers grow now and then).
    const std::string path = file_with("[a]\r\nk=1\r\n");
    std::string expected = "[a]\r\nk=1\r\n";
    std::vector<std::pair<std::string, std::string>> probes;
    for (int i = 0; i < 3000; ++i) {
        const std::string section = "user" + std::to_string(i);
        const std::vector<Entry> record = {{section, "昵称", "n" + std::to_string(i)},
                                           {section, "余额", std::to_string(i) + ".25"}};
        ASSERT_TRUE(ini::write_values(path, views_of(record))) << i;
        expected += "[" + section + "]\r\n昵称=n" + std::to_string(i) +
                    "\r\n余额=" + std::to_string(i) + ".25\r\n";
        if (i % 97 == 0) {
            probes.emplace_back(section, "余额");
            EXPECT_EQ(ini::read(path, section, "余额"), std::to_string(i) + ".25");
        }
    }
    EXPECT_EQ(bytes_of(path), expected);
    expect_reads_like_a_fresh_parse(path, probes, "3000 sections");
}

// A section of a few lines is searched line by line, a larger one through the key index; keys
// added one at a time take a section past that limit. Every read gives what a fresh parse of
// the bytes gives (the first key of a name wins, comments and name-only lines stay).
TEST_F(IniFileTest, SectionsGrowingPastTheScanLimitReadLikeAFreshParse) {
    const auto lines = [](const std::string& prefix, int count) {
        std::string text;
        for (int i = 0; i < count; ++i) {
            text += prefix + std::to_string(i % 10) + "=" + std::to_string(i) + "\r\n";
        }
        return text;
    };
    const std::string path =
        file_with("[grow]\r\nk=first\r\n;comment\r\nname only\r\nK=second\r\n[at16]\r\n" +
                  lines("d", 16) + "[at17]\r\n" + lines("d", 17) + "[grow]\r\nk=later section\r\n");
    std::vector<std::pair<std::string, std::string>> probes;
    for (const char* section : {"grow", "at16", "at17"}) {
        for (const char* key : {"k", "K", "d0", "D9", "x"}) {
            probes.emplace_back(section, key);
        }
        for (int i = 0; i < 40; ++i) {
            probes.emplace_back(section, "n" + std::to_string(i));
        }
    }
    expect_reads_like_a_fresh_parse(path, probes, "as written");
    for (int i = 0; i < 40; ++i) {
        ASSERT_TRUE(ini::write(path, "grow", "n" + std::to_string(i), std::to_string(i)));
        if (i % 3 == 0) {
            const std::vector<Entry> both = {{"at16", "n" + std::to_string(i), "16"},
                                             {"at17", "n" + std::to_string(i), "17"},
                                             {"at16", "d0", "replaced " + std::to_string(i)}};
            ASSERT_TRUE(ini::write_values(path, views_of(both)));
        }
        expect_reads_like_a_fresh_parse(path, probes, "after key " + std::to_string(i));
    }
    EXPECT_EQ(ini::read(path, "grow", "K"), "first");
    EXPECT_EQ(ini::read(path, "grow", "n39"), "39");
    EXPECT_EQ(ini::read(path, "at17", "d9"), "9");
    EXPECT_EQ(ini::read(path, "at16", "d0"), "replaced 39");
}

// The value of `key` in the first section named `section` of an INI text, read line by line (for
// ASCII texts without NUL): what a read of the file must give, however it finds the line.
std::string scanned_value(std::string_view text, std::string_view section, std::string_view key,
                          const std::string& missing) {
    const auto trim = [](std::string_view t) {
        while (!t.empty() && (t.front() == ' ' || t.front() == '\t' || t.front() == '\r')) {
            t.remove_prefix(1);
        }
        while (!t.empty() && (t.back() == ' ' || t.back() == '\t' || t.back() == '\r')) {
            t.remove_suffix(1);
        }
        return t;
    };
    const auto same = [](std::string_view a, std::string_view b) {
        return a.size() == b.size() &&
               std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
                   return std::tolower(static_cast<unsigned char>(x)) ==
                          std::tolower(static_cast<unsigned char>(y));
               });
    };
    bool in_first = false;  // in the first section of the name
    bool met = false;       // that section was met
    while (!text.empty()) {
        const std::size_t lf = text.find('\n');
        const std::string_view line = trim(text.substr(0, lf));
        text.remove_prefix(lf == std::string_view::npos ? text.size() : lf + 1);
        if (!line.empty() && line.front() == '[') {
            const std::string_view body = line.substr(1);
            in_first = !met && same(trim(body.substr(0, body.find(']'))), section);
            met = met || in_first;
            continue;
        }
        const std::size_t eq = line.find('=');
        if (in_first && !line.empty() && line.front() != ';' && eq != std::string_view::npos &&
            same(trim(line.substr(0, eq)), key)) {
            return std::string(trim(line.substr(eq + 1)));
        }
    }
    return missing;
}

// A large section whose keys count up one a line (a product's codes) finds a key's line from its
// number. Every read gives what a line-by-line reading of the bytes gives: for sections that are
// so numbered, for those that almost are, and after writes that carry the numbering on or break
// it.
TEST_F(IniFileTest, SectionsOfNumberedKeysReadLikeALineByLineReading) {
    const auto codes = [](std::uint64_t first, int count, const std::string& spacing = "") {
        std::string text;
        for (int i = 0; i < count; ++i) {
            text += spacing + std::to_string(first + i) + spacing + "=code" + std::to_string(i) +
                    "\r\n";
        }
        return text;
    };
    struct Case {
        const char* what;
        std::string key_section;  // the lines after "[key]"
    };
    const std::vector<Case> cases = {
        {"numbered from 1", codes(1, 40)},
        {"numbered from 0", codes(0, 40)},
        {"numbered from a million, comments and blanks after", codes(1000000, 40) + ";end\r\n\r\n"},
        {"blanks around the keys", codes(7, 30, " \t")},
        {"a gap", codes(1, 20) + codes(22, 20)},
        {"a number twice", codes(1, 20) + codes(20, 20)},
        {"a comment between", codes(1, 20) + ";c\r\n" + codes(21, 20)},
        {"a name-only line after", codes(1, 20) + "name only\r\n"},
        {"leading zeros", "00=a\r\n" + codes(1, 30)},
        {"a leading zero in the middle", codes(1, 9) + "010=ten\r\n" + codes(11, 30)},
        {"numbers past 18 digits", codes(999999999999999990ull, 30)},
        {"a signed number", "-1=minus\r\n" + codes(0, 30)},
        {"a name that is no number", codes(1, 20) + "x=1\r\n" + codes(22, 20)},
        {"CRLF-less last line", codes(1, 30) + "31=last"},
    };
    std::vector<std::string> keys = {"",    "0",   "00",  "01",   "+1",
                                     "-1",  "1e3", "x",   "010",  "10",
                                     " 5 ", "31",  "1.0", "9999", "99999999999999999999"};
    for (int i = -3; i < 45; ++i) {
        for (const std::uint64_t first : {0ull, 1000000ull, 999999999999999990ull}) {
            keys.push_back(std::to_string(first + static_cast<std::uint64_t>(i)));
        }
    }
    for (const Case& c : cases) {
        std::string text = "[head]\r\nname=x\r\n[KEY]\r\n" + c.key_section;
        if (text.back() == '\n') {
            text += "[vip]\r\n1=2\r\n[key]\r\n" + codes(1, 40);  // a later section of the name
        }
        const std::string path = file_with(text);
        const auto expect_reads = [&](const std::string& when) {
            const std::optional<std::string> bytes = bytes_of(path);
            ASSERT_TRUE(bytes.has_value());
            for (int fresh = 0; fresh < 2; ++fresh) {
                for (const std::string& key : keys) {
                    const std::string stripped(ini::trim_blanks(key));
                    EXPECT_EQ(
                        ini::read_whole(path, "key", key, "<none>"),
                        stripped.empty() ? "" : scanned_value(*bytes, "key", stripped, "<none>"))
                        << c.what << ", " << when << ", key \"" << key << "\"";
                }
                ini::clear_cache();  // again from a fresh parse
            }
        };
        expect_reads("as written");
        // A code replaced, then the next numbers added, then numbers out of turn, a number twice
        // in one batch and a name that is no number.
        const std::vector<std::vector<Entry>> rounds = {
            {{"key", "3", "used"}, {"head", "sold", "3"}},
            {{"key", "41", "new41"}, {"key", "42", "new42"}, {"key", "5", "used5"}},
            {{"key", "50", "fifty"}},
            {{"key", "51", "a"}, {"key", "51", "b"}},
            {{"key", "y", "why"}, {"key", "52", "after y"}},
        };
        for (std::size_t r = 0; r < rounds.size(); ++r) {
            for (const Entry& e : rounds[r]) {
                keys.push_back(e.key);
            }
            ASSERT_TRUE(ini::write_values(path, views_of(rounds[r]))) << c.what;
            ASSERT_NO_FATAL_FAILURE(expect_reads("after round " + std::to_string(r)));
        }
    }
    // Keys carried on one write at a time, a thousand of them past the first numbered ones.
    std::string text = "[key]\r\n" + codes(100, 20);
    const std::string path = file_with(text);
    for (int i = 120; i < 1120; ++i) {
        ASSERT_TRUE(ini::write(path, "key", std::to_string(i), "c" + std::to_string(i)));
    }
    for (int i = 95; i < 1125; i += 7) {
        EXPECT_EQ(ini::read(path, "key", std::to_string(i), "<none>"),
                  i < 100 || i >= 1120 ? "<none>"
                  : i < 120            ? "code" + std::to_string(i - 100)
                                       : "c" + std::to_string(i))
            << i;
    }
}

TEST_F(IniFileTest, WriteValuesRefusesTheWholeBatchForOneBadKey) {
    const std::string before = "[s]\r\nk=1\r\n";
    const std::vector<Entry> bad = {
        {"s", "k", "a\rb"}, {"s", "k", "a\0b"s}, {"s\n", "k", "v"},
        {"s", "k=j", "v"},  {"s]t", "k", "v"},   {"s", "[k", "v"},
        {"s", " ;k", "v"},  {" \t", "k", "v"},   {"s", "", "v"},
    };
    for (const Entry& e : bad) {
        const std::vector<Entry> entries = {{"s", "k", "2"}, {"t", "n", "1"}, e};
        const std::string path = file_with(before);
        EXPECT_FALSE(ini::write_values(path, views_of(entries))) << e.section << "|" << e.key;
        EXPECT_EQ(bytes_of(path), before) << e.section << "|" << e.key;
        EXPECT_EQ(ini::read(path, "s", "k"), "1");
        const std::string missing = fresh_path();
        EXPECT_FALSE(ini::write_values(missing, views_of(entries)));
        EXPECT_FALSE(platform::path_exists(missing));
    }
    const std::string missing = fresh_path();
    EXPECT_TRUE(ini::write_values(missing, {})) << "nothing to write";
    EXPECT_FALSE(platform::path_exists(missing));
    EXPECT_FALSE(ini::write_values(dir_, views_of({{"s", "k", "v"}}))) << "a folder is no file";
}

TEST_F(IniFileTest, ReadValuesGivesEachKeyAsReadWholeDoes) {
    const std::string long_value(ini::kMaxValueBytes + 5, 'x');
    const std::string path = file_with("[S]\r\nk = v \r\nj=\r\nz=a\0b\r\nlong="s + long_value +
                                       "\r\n[s]\r\nm=later\r\n"s);
    const std::vector<std::string> keys = {"K ", "j", "z", "long", "missing", "", "m"};
    EXPECT_EQ(ini::read_values(path, " s", keys, "dflt"),
              (std::vector<std::string>{"v", "", "a", long_value, "dflt", "", "dflt"}));
    EXPECT_EQ(ini::read_values(path, "t", keys, "dflt"),
              (std::vector<std::string>{"dflt", "dflt", "dflt", "dflt", "dflt", "", "dflt"}));
    EXPECT_EQ(ini::read_values(path, "", keys, "dflt"), std::vector<std::string>(keys.size()));
    EXPECT_EQ(ini::read_values(fresh_path(), "s", keys, "dflt")[0], "dflt");
}

TEST_F(IniFileTest, WriteRefusesTextsThatWouldBreakTheLineStructure) {
    struct Case {
        const char* what;
        std::string section, key, value;
    };
    const std::vector<Case> cases = {
        {"CR in value", "s", "k", "a\rb"},         {"LF in value", "s", "k", "a\nb"},
        {"NUL in value", "s", "k", "a\0b"s},       {"CR in key", "s", "k\r", "v"},
        {"LF in section", "s\n", "k", "v"},        {"NUL in section", "s\0t"s, "k", "v"},
        {"'=' in key", "s", "k=j", "v"},           {"']' in section", "s]t", "k", "v"},
        {"key starting with '['", "s", "[k", "v"}, {"key starting with ';'", "s", " ;k", "v"},
        {"empty section", " \t", "k", "v"},        {"empty key", "s", "", "v"},
    };
    const std::string before = "[s]\r\nk=1\r\n";
    for (const Case& c : cases) {
        const std::string path = file_with(before);
        EXPECT_FALSE(ini::write(path, c.section, c.key, c.value)) << c.what;
        EXPECT_EQ(bytes_of(path), before) << c.what;
        const std::string missing = fresh_path();
        EXPECT_FALSE(ini::write(missing, c.section, c.key, c.value)) << c.what;
        EXPECT_FALSE(platform::path_exists(missing)) << c.what;
    }
    // ']' as the second byte of a character is no ']'.
    const std::string path = fresh_path();
    EXPECT_TRUE(ini::write(path, "乚", "乕", "v"));
    EXPECT_EQ(ini::read(path, "乚", "乕"), "v");
}

// A section name ending in a lone lead byte was written as "[ab\x81]", which
// the reader takes for the name "ab\x81]" (81 5D is a character); the cached parse named it
// "ab\x81" until the cache was dropped, and each later write appended another copy. Names that
// would not read back are refused; every other odd name reads the same from the cache and from
// the file, and a second write changes the first key rather than adding a section.
TEST_F(IniFileTest, OddNamesReadTheSameFromTheCacheAndFromTheFile) {
    struct Case {
        std::string name;
        bool storable;
    };
    const std::vector<Case> sections = {
        {"ab\x81", false},  // lone lead byte at the end
        {"\x81", false},
        {"a\x81\x81\x81", false},  // a pair, then a lone lead byte
        {"ab\x81 ", false},        // the blank goes, the lead byte is last
        {"a]b", false},            // "]" cuts the name
        {"a\x81\x81", true},       // a pair
        {"a\x81]b", true},         // 81 5D is a character: no "]" in the name
        {"乚", true},              // 81 5D
        {"\x81"
         "a",
         true},             // 81 61 is a character
        {"a\x81 b", true},  // a lone lead byte inside the name
        {"[x", true},
        {"a[", true},
        {"a;b", true},
        {"a=b", true},
        {" \t s \t", true},   // blanks around go
        {"\x01s\x01", true},  // a control character before goes, after stays
        {"s\x7f", true},
        {"\xfe\xfe\xfe\xfe", true},
        {"\xa1\x40", true},
    };
    const std::vector<Case> keys = {
        {"k\x81", true},  // "=" (3D) never pairs with a lead byte
        {"\x81", true},    {"k\x81\x81\x81", true}, {"k\x81 ", true},
        {"\x81[", true},  // 81 5B is a character, no "[" first
        {"k=\x81", false}, {"[k", false},           {"乚k", true},
    };
    std::vector<std::pair<std::string, std::string>> probes;
    const std::string shared = fresh_path();  // every name in one file
    const auto check = [&](const std::string& section, const std::string& key, bool storable) {
        const std::string what =
            testing::PrintToString(section) + " / " + testing::PrintToString(key);
        const std::string path = fresh_path();
        for (const std::string& p : {path, shared}) {
            for (const char* value : {"1", "2"}) {
                EXPECT_EQ(ini::write(p, section, key, value).ok(), storable) << what;
                EXPECT_EQ(ini::read(p, section, key, "none"), storable ? value : "none") << what;
                ini::clear_cache();
                EXPECT_EQ(ini::read(p, section, key, "none"), storable ? value : "none") << what;
            }
        }
        probes.emplace_back(section, key);
        expect_reads_like_a_fresh_parse(path, {{section, key}}, what);
        if (storable) {
            // One section and one key line, however often written.
            EXPECT_EQ(ini::section_names(path).size(), 1u) << what;
            EXPECT_EQ(ini::read_section(path, section).size(), 1u) << what;
        } else {
            EXPECT_FALSE(platform::path_exists(path)) << what;
        }
    };
    for (const Case& c : sections) {
        check(c.name, "k", c.storable);
    }
    for (const Case& c : keys) {
        check("s", c.name, c.storable);
        check("t\x81\x81", c.name, c.storable);
    }
    expect_reads_like_a_fresh_parse(shared, probes, "all in one file");
    // The same through write_values, the cached parse edited in place.
    const std::string batch = fresh_path();
    std::vector<ini::KeyValue> values;
    for (const Case& c : sections) {
        if (c.storable) {
            values.push_back({c.name, "k", "v"});
        }
    }
    ASSERT_TRUE(ini::write_values(batch, values));
    for (const Case& c : sections) {
        EXPECT_EQ(ini::read(batch, c.name, "k", "none"), c.storable ? "v" : "none")
            << testing::PrintToString(c.name);
    }
    expect_reads_like_a_fresh_parse(batch, probes, "batch");
    ASSERT_TRUE(ini::write_values(batch, values));
    EXPECT_EQ(ini::section_names(batch).size(), values.size());
    values.push_back({"ab\x81", "k", "v"});
    EXPECT_FALSE(ini::write_values(batch, values)) << "one name that does not read back";
}

TEST_F(IniFileTest, FailedWritesReportFalseAndLoseNothing) {
    // Missing folder: nothing is created.
    const std::string in_missing = dir_ + "\\no_such_folder\\a.ini";
    EXPECT_FALSE(ini::write(in_missing, "s", "k", "v"));
    EXPECT_FALSE(platform::path_exists(dir_ + "\\no_such_folder"));
    // The target is a folder.
    EXPECT_FALSE(ini::write(dir_, "s", "k", "v"));
    EXPECT_TRUE(platform::is_directory(dir_));
    EXPECT_FALSE(ini::write_text(dir_, "x"));
}

// Every edit of a file that the platform cannot replace returns false; the file, and what the
// engine reads from it afterwards, stay as they were.
// `before_each` runs before each write (a fault layer re-arms there).
void expect_failed_writes_keep(
    const std::string& path, const std::function<void()>& before_each = [] {}) {
    before_each();
    EXPECT_FALSE(ini::write(path, "s", "k", "new"));  // replace
    before_each();
    EXPECT_FALSE(ini::write(path, "s", "j", "new"));  // insert
    before_each();
    EXPECT_FALSE(ini::write(path, "t", "k", "new"));  // append
    before_each();
    EXPECT_FALSE(ini::write_text(path, "[s]\r\nk=text\r\n"));  // whole text
    std::string bytes;
    EXPECT_TRUE(platform::read_file(path, bytes));
    EXPECT_EQ(bytes, "[s]\r\nk=old\r\n");
    EXPECT_EQ(ini::read(path, "s", "k"), "old");
    EXPECT_EQ(ini::read(path, "s", "j", "none"), "none");
    EXPECT_EQ(ini::read(path, "t", "k", "none"), "none");
}

TEST_F(IniFileTest, WriteIntoAReadOnlyFolderFailsAndKeepsTheFile) {
    const std::string folder = dir_ + "\\ro";
    ASSERT_TRUE(platform::make_directories(folder));
    const std::string path = folder + "\\a.ini";
    ASSERT_TRUE(ini::write(path, "s", "k", "old"));
    namespace fs = std::filesystem;
    fs::permissions(platform::native_path(folder),
                    fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
    if (platform::write_file_atomic(folder + "\\probe.ini", "x")) {
        GTEST_SKIP() << "this account can write into read-only folders (root, or Windows)";
    }
    expect_failed_writes_keep(path);
}

TEST_F(IniFileTest, WriteOverAReadOnlyFileFailsAndKeepsIt) {
    const std::string path = dir_ + "\\readonly.ini";
    ASSERT_TRUE(ini::write(path, "s", "k", "old"));
    namespace fs = std::filesystem;
    fs::permissions(platform::native_path(path),
                    fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
    if (platform::write_file_atomic(path, "[s]\r\nk=old\r\n")) {
        GTEST_SKIP() << "read-only files can be replaced here (POSIX rename)";
    }
    expect_failed_writes_keep(path);
}

// The two cases above without real permissions, through the fault-injecting file layer, so that
// they also run as root and under Wine: a folder that takes no new file (every write refused)
// and a file that cannot be replaced (the rename of each rewrite refused). The value was read
// (and cached) before, and the cache is not cleared after the failures.
TEST_F(IniFileTest, RefusedWritesKeepTheFileAndTheCachedValue) {
    using Fault = platform::FaultyFiles::Fault;
    const struct {
        const char* what;
        Fault fault;
    } cases[] = {
        {"every write refused", Fault::disk_full},
        {"the rename over the file refused", Fault::rename_fails},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = fresh_path();
        ASSERT_TRUE(ini::write(path, "s", "k", "old"));
        ASSERT_EQ(ini::read(path, "s", "k"), "old");
        platform::FaultyFiles files;
        platform::FileSystem* const previous = platform::install_file_system(&files);
        int struck = 0;
        expect_failed_writes_keep(path, [&] {
            struck += files.fired() ? 1 : 0;
            files.arm(c.fault);
        });
        struck += files.fired() ? 1 : 0;
        platform::install_file_system(previous);
        EXPECT_EQ(struck, 4);
    }
}

TEST_F(IniFileTest, MegabyteValuesRoundTrip) {
    std::string big;
    for (int i = 0; big.size() < (1u << 20); ++i) {
        big += "乗乕亅乚中=" + std::to_string(i);
    }
    const std::string path = fresh_path();
    ASSERT_TRUE(ini::write(path, "s", "before", "1"));
    ASSERT_TRUE(ini::write(path, "s", "big", big));
    ASSERT_TRUE(ini::write(path, "s", "after", "2"));
    EXPECT_EQ(ini::read_whole(path, "s", "big"), big);
    EXPECT_EQ(ini::read(path, "s", "big"), gbk::cut_at_char_boundary(big, ini::kMaxValueBytes));
    ini::clear_cache();
    EXPECT_EQ(ini::read_whole(path, "s", "big"), big);
    EXPECT_EQ(ini::read(path, "s", "after"), "2");
}

TEST_F(IniFileTest, ReadSectionGivesTrimmedEntriesOfTheFirstMatch) {
    const std::string path = file_with(
        "[s]\r\n k = v \r\n;comment\r\n\r\n  name only \r\n=x\r\nz=a\0b\r\n[S]\r\nlater=1\r\n"s);
    EXPECT_EQ(ini::read_section(path, " S"),
              (std::vector<std::string>{"k=v", "name only", "=x", "z=a"}));
    EXPECT_TRUE(ini::read_section(path, "t").empty());
    EXPECT_TRUE(ini::read_section(path, "").empty());
    EXPECT_TRUE(ini::read_section(fresh_path(), "s").empty());
}

TEST_F(IniFileTest, SectionNamesInFileOrderFirstSpelling) {
    const std::string path = file_with("k=0\r\n[a]\r\n[B]\r\nx=1\r\n[ b ]\r\n[]\r\n[乚]\r\n");
    EXPECT_EQ(ini::section_names(path), (std::vector<std::string>{"a", "B", "乚"}));
    EXPECT_TRUE(ini::section_names(fresh_path()).empty());
}

TEST_F(IniFileTest, WholeTextAccessKeepsEveryByte) {
    const std::string path = fresh_path();
    std::string bytes;
    EXPECT_FALSE(ini::read_text(path, bytes));
    const std::string text = "[s]\r\nk=1\0\xff\r\n"s;
    ASSERT_TRUE(ini::write_text(path, text, platform::Durability::synced));
    ASSERT_TRUE(ini::read_text(path, bytes));
    EXPECT_EQ(bytes, text);
    EXPECT_EQ(ini::read(path, "s", "k"), "1");
    EXPECT_EQ(bytes_of(path), text);
}

TEST_F(IniFileTest, CacheNoticesChangesMadeBehindItsBack) {
    const std::string path = fresh_path();
    ASSERT_TRUE(ini::write(path, "s", "k", "1"));
    EXPECT_EQ(ini::read(path, "s", "k"), "1");
    ASSERT_TRUE(platform::write_file_atomic(path, "[s]\r\nk=changed\r\n"));  // other size
    EXPECT_EQ(ini::read(path, "s", "k"), "changed");
    ASSERT_TRUE(platform::remove_file(path));
    EXPECT_EQ(ini::read(path, "s", "k", "gone"), "gone");
    ASSERT_TRUE(ini::write(path, "s", "k", "2"));
    EXPECT_EQ(bytes_of(path), "[s]\r\nk=2\r\n");
}

// Another program's change, made straight on the OS's file layer: this process's file layer does
// not count it.
bool change_behind(const std::string& path, const std::string& bytes) {
    return platform::os_file_system().write_file_atomic(path, bytes, platform::Durability::normal);
}

TEST_F(IniFileTest, OwnFilesAreLookedAtOncePerCheckAndAfterThisProcessChangesAFile) {
    const std::string own = dir_ + "\\Own";
    const std::string shared = dir_ + "\\shared";
    for (const std::string& folder : {own + "\\sub", shared}) {
        ASSERT_TRUE(platform::make_directories(folder));
    }
    // The shared folder is listed too: it never counts as own.
    const std::vector<std::string> folders = {own, shared + "\\"};
    ini::set_own_folders(folders, shared);
    struct Case {
        const char* what;
        std::string path;
        bool own;
    };
    const std::vector<Case> cases = {
        {"a file of an own folder", own + "\\a.ini", true},
        {"the folder in another spelling", dir_ + "/OWN/b.ini", true},
        {"a file of a subfolder", own + "\\sub\\c.ini", false},
        {"a file of the shared folder", shared + "\\d.ini", false},
        {"a file of no listed folder", dir_ + "\\e.ini", false},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(ini::write(c.path, "s", "k", "1")) << c.what;
        // Another program's change: an own file is looked at again when a check begins, any
        // other file at once.
        ASSERT_TRUE(change_behind(c.path, "[s]\r\nk=22\r\n"));
        EXPECT_EQ(ini::read(c.path, "s", "k"), c.own ? "1" : "22") << c.what;
        ini::begin_check();
        EXPECT_EQ(ini::read(c.path, "s", "k"), "22") << c.what;
        // A change through this process's file layer, to this file or any other, is seen at once.
        ASSERT_TRUE(platform::write_file_atomic(c.path, "[s]\r\nk=333\r\n"));
        EXPECT_EQ(ini::read(c.path, "s", "k"), "333") << c.what;
        ASSERT_TRUE(change_behind(c.path, "[s]\r\nk=4444\r\n"));
        ASSERT_TRUE(platform::write_file_atomic(dir_ + "\\unrelated.ini", "x"));
        EXPECT_EQ(ini::read(c.path, "s", "k"), "4444") << c.what;
        // The engine's own writes are seen at once, and the next check finds the file as written.
        ASSERT_TRUE(ini::write(c.path, "s", "k", "55555"));
        EXPECT_EQ(ini::read(c.path, "s", "k"), "55555") << c.what;
        ini::begin_check();
        EXPECT_EQ(ini::read(c.path, "s", "k"), "55555") << c.what;
        // Another program removes the file.
        ASSERT_TRUE(platform::os_file_system().remove_file(c.path));
        EXPECT_EQ(ini::read(c.path, "s", "k", "gone"), c.own ? "55555" : "gone") << c.what;
        ini::begin_check();
        EXPECT_EQ(ini::read(c.path, "s", "k", "gone"), "gone") << c.what;
    }
}

TEST_F(IniFileTest, FilesPutBackAfterAPowerCutAreSeenAtOnce) {
    const std::vector<std::string> folders = {dir_};
    ini::set_own_folders(folders);
    const std::string path = fresh_path();
    ASSERT_TRUE(ini::write(path, "s", "k", "durable", platform::Durability::synced));
    platform::FaultyFiles faulty;
    platform::FileSystem* const previous = platform::install_file_system(&faulty);
    faulty.arm(platform::FaultyFiles::Fault::power_cut, 1);
    ASSERT_TRUE(ini::write(path, "s", "k", "lost with the power"));
    EXPECT_EQ(ini::read(path, "s", "k"), "lost with the power");
    ASSERT_TRUE(faulty.restore_after_power_cut());
    EXPECT_EQ(ini::read(path, "s", "k"), "durable");
    platform::install_file_system(previous);
    EXPECT_EQ(ini::read(path, "s", "k"), "durable");
}

TEST_F(IniFileTest, ReadsWithinOneLockHoldSeeOneStateOfTheFile) {
    const std::string path = file_with("[s]\r\nk=1\r\n");
    {
        ini::IniLock lock(path);
        EXPECT_EQ(ini::read(path, "s", "k"), "1");
        ASSERT_TRUE(platform::write_file_atomic(path, "[s]\r\nk=other\r\n"));
        EXPECT_EQ(ini::read(path, "s", "k"), "1") << "the state of the first access";
        // The engine's own write is seen (and replaces the file as the engine knew it).
        ASSERT_TRUE(ini::write(path, "s", "j", "2"));
        EXPECT_EQ(ini::read_values(path, "s", std::vector<std::string>{"k", "j"}),
                  (std::vector<std::string>{"1", "2"}));
        ASSERT_TRUE(platform::write_file_atomic(path, "[s]\r\nk=third\r\n"));
        ini::clear_cache();
        EXPECT_EQ(ini::read(path, "s", "k"), "third") << "clear_cache looks again";
    }
    ASSERT_TRUE(platform::write_file_atomic(path, "[s]\r\nk=after the hold\r\n"));
    EXPECT_EQ(ini::read(path, "s", "k"), "after the hold");
}

TEST_F(IniFileTest, ManyFilesStayCorrectPastTheCacheBound) {
    std::vector<std::string> paths;
    for (int i = 0; i < 100; ++i) {
        paths.push_back(fresh_path());
        ASSERT_TRUE(ini::write(paths.back(), "s", "k", std::to_string(i)));
    }
    for (int round = 0; round < 2; ++round) {
        for (int i = 0; i < 100; ++i) {
            EXPECT_EQ(ini::read(paths[i], "s", "k"), std::to_string(i));
        }
    }
}

// The cache keeps parses within its byte budget, the least recently used going first; a parse
// larger than the budget stands for its file only within the lock hold that loaded it.
class IniCacheBudgetTest : public IniFileTest {
  protected:
    void TearDown() override {
        ini::set_cache_budget(ini::kDefaultCacheBudget);
        IniFileTest::TearDown();
    }
    // A file of `lines` keys.
    std::string file_of_lines(int lines) {
        std::string text = "[s]\r\n";
        for (int i = 0; i < lines; ++i) {
            text += "k" + std::to_string(i) + "=value" + std::to_string(i) + "\r\n";
        }
        return file_with(text);
    }
    // The bytes the cache holds after reading only this file.
    static std::size_t footprint_of(const std::string& path) {
        ini::clear_cache();
        EXPECT_EQ(ini::read(path, "s", "k1"), "value1");
        const std::size_t bytes = ini::cache_bytes();
        ini::clear_cache();
        return bytes;
    }
};

TEST_F(IniCacheBudgetTest, TheDefaultBudgetFitsThreeProductsOfAMillionCodes) {
    EXPECT_EQ(ini::cache_budget(), ini::kDefaultCacheBudget);
    EXPECT_LE(ini::kDefaultCacheBudget, std::size_t{256} << 20) << "a 32-bit host";
    // What a key line costs besides its text (line table and key index), measured.
    const std::string path = file_of_lines(20000);
    const std::size_t bytes = footprint_of(path);
    const std::size_t size = bytes_of(path)->size();
    ASSERT_GT(bytes, size);
    const std::size_t per_line = (bytes - size) / 20000;
    EXPECT_LE(per_line, 22u);
    // A product file of 1,000,000 codes has lines of about 32 bytes.
    EXPECT_LT(3 * std::size_t{1000000} * (32 + per_line), ini::kDefaultCacheBudget);
}

TEST_F(IniCacheBudgetTest, EvictsTheLeastRecentlyUsedByBytes) {
    const std::string a = file_of_lines(1000);
    const std::string b = file_of_lines(1500);
    const std::string c = file_of_lines(2000);
    const std::size_t fa = footprint_of(a);
    const std::size_t fb = footprint_of(b);
    const std::size_t fc = footprint_of(c);
    ASSERT_LT(fa, fb);
    ASSERT_LT(fb, fc);
    ini::set_cache_budget(fa + fc + fb / 2);  // room for a and c, not for all three
    EXPECT_EQ(ini::read(a, "s", "k1"), "value1");
    EXPECT_EQ(ini::read(b, "s", "k1"), "value1");
    EXPECT_EQ(ini::cache_bytes(), fa + fb);
    EXPECT_EQ(ini::read(a, "s", "k2"), "value2");  // a is the most recently used now
    EXPECT_EQ(ini::read(c, "s", "k1"), "value1");  // b goes
    EXPECT_EQ(ini::cache_bytes(), fa + fc);
    ini::set_cache_budget(fc);  // a goes
    EXPECT_EQ(ini::cache_bytes(), fc);
    ini::set_cache_budget(0);
    EXPECT_EQ(ini::cache_bytes(), 0u);
    // Reads and writes are right with nothing cached.
    ASSERT_TRUE(ini::write(b, "s", "k3", "changed"));
    ASSERT_TRUE(ini::write(b, "s", "new", "added"));
    EXPECT_EQ(ini::read(b, "s", "k3"), "changed");
    EXPECT_EQ(ini::read(b, "s", "new"), "added");
    EXPECT_EQ(ini::cache_bytes(), 0u);
    ini::clear_cache();
    EXPECT_EQ(ini::read(b, "s", "k3"), "changed");
}

TEST_F(IniCacheBudgetTest, AParseLargerThanTheBudgetLastsOneLockHold) {
    const std::string path = file_of_lines(1000);
    ini::set_cache_budget(footprint_of(path) - 1);
    EXPECT_EQ(ini::read(path, "s", "k1"), "value1");
    EXPECT_EQ(ini::cache_bytes(), 0u);
    {
        ini::IniLock lock(path);
        EXPECT_EQ(ini::read(path, "s", "k1"), "value1");
        std::string text;
        ASSERT_TRUE(platform::read_file(path, text));
        ASSERT_TRUE(platform::write_file_atomic(path, text + "[t]\r\nx=behind\r\n"));
        EXPECT_EQ(ini::read(path, "t", "x", "none"), "none") << "the state of the first access";
        ASSERT_TRUE(ini::write(path, "s", "k2", "mine"));
        EXPECT_EQ(ini::read(path, "s", "k2"), "mine");
        EXPECT_EQ(ini::cache_bytes(), 0u);
    }
    EXPECT_EQ(ini::read(path, "s", "k2"), "mine");
    EXPECT_EQ(ini::read(path, "t", "x", "none"), "none") << "the write replaced the file";
    EXPECT_LE(ini::cache_bytes(), ini::cache_budget());
}

TEST_F(IniCacheBudgetTest, LargeFilesEditedInTurnUnderATightBudgetReadLikeFreshParses) {
    // Parses past 8 MiB, so that the buffers of each rewrite are kept and reused, and a budget
    // for one of them: each write evicts the other file's parse.
    const std::string paths[2] = {file_of_lines(250000), file_of_lines(250000)};
    ini::set_cache_budget(footprint_of(paths[0]) * 3 / 2);
    std::vector<std::pair<std::string, std::string>> probes;
    for (int i = 0; i < 250000; i += 4999) {
        probes.emplace_back("s", "k" + std::to_string(i));
    }
    probes.emplace_back("t", "x");
    for (int round = 0; round < 6; ++round) {
        const std::string& path = paths[round % 2];
        std::vector<Entry> entries;
        for (int i = round; i < 250000; i += 5003) {
            entries.push_back({"s", "k" + std::to_string(i), "r" + std::to_string(round)});
        }
        if (round >= 4) {
            entries.push_back({"t", "x", "new section " + std::to_string(round)});
        }
        ASSERT_TRUE(ini::write_values(path, views_of(entries))) << round;
        EXPECT_LE(ini::cache_bytes(), ini::cache_budget());
        EXPECT_EQ(ini::read(path, "s", "k" + std::to_string(round)), "r" + std::to_string(round));
        expect_reads_like_a_fresh_parse(path, probes, "round " + std::to_string(round));
    }
    EXPECT_EQ(ini::read(paths[0], "t", "x"), "new section 4");
    EXPECT_EQ(ini::read(paths[1], "t", "x"), "new section 5");
    EXPECT_EQ(ini::read(paths[0], "s", "k2"), "r2");
    EXPECT_EQ(ini::read(paths[1], "s", "k5"), "r5");
}

// A large file that another program replaced is read again into the buffers of its old parse
// (kept as the spare once the parse goes): the reads give the new bytes, whether the new file is
// shorter or longer, and also after clear_cache().
TEST_F(IniCacheBudgetTest, LargeFilesReadAgainGiveTheNewBytes) {
    const std::string path = file_of_lines(200000);
    std::vector<std::pair<std::string, std::string>> probes;
    for (int i = 0; i < 200000; i += 3331) {
        probes.emplace_back("s", "k" + std::to_string(i));
    }
    probes.emplace_back("t", "x");
    EXPECT_EQ(ini::read(path, "s", "k7"), "value7");
    std::string text = *bytes_of(path);
    const struct {
        const char* what;
        std::string bytes;
        const char* x;
    } versions[] = {
        {"shorter",
         text.substr(0, text.rfind("\r\n", text.size() - 1000) + 2) + "[t]\r\nx=short\r\n",
         "short"},
        {"longer", text + "[t]\r\nx=long\r\n" + text, "long"},
        {"as before", text, "none"},
    };
    for (const auto& version : versions) {
        ASSERT_TRUE(change_behind(path, version.bytes)) << version.what;
        EXPECT_EQ(ini::read(path, "t", "x", "none"), version.x) << version.what;
        std::string read_back;
        ASSERT_TRUE(ini::read_text(path, read_back));
        EXPECT_EQ(read_back, version.bytes) << version.what;
        expect_reads_like_a_fresh_parse(path, probes, version.what);
    }
}

TEST_F(IniFileTest, PathSpellingsNameOneFile) {
    const std::string path = dir_ + "\\Mixed.ini";
    ASSERT_TRUE(ini::write(path, "s", "k", "1"));
    std::string other = path;
    for (char& c : other) {
        if (c == '\\')
            c = '/';
    }
    other = other.substr(0, other.size() - 9) + "mIXED.INI";
    EXPECT_EQ(ini::read(other, "s", "k"), "1");
    ASSERT_TRUE(ini::write(other, "s", "k", "2"));
    EXPECT_EQ(ini::read(path, "s", "k"), "2");
}

TEST_F(IniFileTest, GbkFileNames) {
    const std::string path = dir_ + "\\代理.ini";
    ASSERT_TRUE(ini::write(path, "等级", "名称", "金牌"));
    EXPECT_EQ(ini::read(path, "等级", "名称"), "金牌");
    EXPECT_TRUE(platform::path_exists(path));
}

TEST_F(IniFileTest, TheLockIsRecursiveAndSerialisesReadModifyWrite) {
    const std::string path = dir_ + "\\counter.ini";
    ASSERT_TRUE(ini::write(path, "s", "n", "0"));
    std::string upper = path.substr(0, path.size() - 11) + "COUNTER.INI";
    constexpr int kThreads = 4;
    constexpr int kRounds = 25;
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // Half the threads spell the path differently: the lock must still be the same.
        const std::string p = (t % 2 == 0) ? path : upper;
        threads.emplace_back([p, &failures] {
            for (int i = 0; i < kRounds; ++i) {
                ini::IniLock lock(p);
                ini::IniLock nested(p);
                const int n = std::stoi(ini::read(p, "s", "n", "0"));
                if (!ini::write(p, "s", "n", std::to_string(n + 1))) {
                    ++failures;
                }
            }
        });
    }
    for (std::thread& th : threads) {
        th.join();
    }
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(ini::read(path, "s", "n"), std::to_string(kThreads * kRounds));
}

// A write that leaves the file as it was says why: a refused name or value, a file that is
// there but cannot be read, or a rewrite that failed.
TEST_F(IniFileTest, AFailedWriteSaysWhy) {
    const std::string folder = dir_ + "\\folder.ini";
    ASSERT_TRUE(platform::make_directories(folder));
    const std::string in_missing_folder = dir_ + "\\no such folder\\f.ini";
    const std::string path = fresh_path();
    struct Case {
        const char* what;
        std::string path;
        std::string value;
        std::optional<ini::WriteError> error;
    };
    const std::vector<Case> cases = {
        {"written", path, "v", std::nullopt},
        {"a value holding a line break", path, "a\r\nb", ini::WriteError::refused},
        {"a value holding NUL", path, std::string("a\0b", 3), ini::WriteError::refused},
        {"an empty path", "", "v", ini::WriteError::refused},
        {"a folder where the file should be", folder, "v", ini::WriteError::unreadable},
        {"a folder that does not exist", in_missing_folder, "v", ini::WriteError::failed},
    };
    for (const Case& c : cases) {
        const ini::KeyValue one{"s", "k", c.value};
        for (const ini::WriteResult& result :
             {ini::write(c.path, "s", "k", c.value),
              ini::write_values(c.path, std::span<const ini::KeyValue>(&one, 1))}) {
            ASSERT_EQ(result.ok(), !c.error.has_value()) << c.what;
            if (c.error) {
                EXPECT_EQ(result.error(), *c.error) << c.what;
            }
        }
    }
    EXPECT_EQ(bytes_of(path), "[s]\r\nk=v\r\n");
    EXPECT_FALSE(platform::path_exists(dir_ + "\\no such folder"));

    const ini::WriteResult no_path = ini::write_text("", "x");
    ASSERT_FALSE(no_path);
    EXPECT_EQ(no_path.error(), ini::WriteError::refused);
    const ini::WriteResult no_folder = ini::write_text(in_missing_folder, "x");
    ASSERT_FALSE(no_folder);
    EXPECT_EQ(no_folder.error(), ini::WriteError::failed);
    EXPECT_TRUE(ini::write_text(path, "[t]\r\n"));
    EXPECT_EQ(bytes_of(path), "[t]\r\n");
}

}  // namespace
