// INI engine lookups over a whole file that copy nothing per section: section_exists,
// section_name_used, view_text and the one-pass section visit, each checked against the single
// lookups (read_values, section_names, read_text) over a table of odd files, on the cached parse,
// after writes edited it in place, and after the cache was dropped.
#include "common/ini_file.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "common/gbk_text.h"
#include "platform/files.h"

namespace {

using namespace std::string_literals;

class IniWholeFileTest : public testing::Test {
  protected:
    void SetUp() override {
        std::random_device rd;
        dir_ = platform::temp_directory() + "\\ini_whole_file_test_" + std::to_string(rd()) + "_" +
               std::to_string(std::chrono::steady_clock::now().time_since_epoch().count());
        ASSERT_TRUE(platform::make_directories(dir_));
        ini::clear_cache();
    }
    void TearDown() override {
        std::error_code ec;
        std::filesystem::remove_all(platform::native_path(dir_), ec);
        ini::clear_cache();
    }
    std::string file_with(const std::string& bytes) {
        const std::string path = dir_ + "\\f" + std::to_string(++counter_) + ".ini";
        EXPECT_TRUE(platform::write_file_atomic(path, bytes));
        return path;
    }

    std::string dir_;
    int counter_ = 0;
};

struct Visited {
    std::string name;
    bool first = false;
    std::vector<std::string> values;
};

std::vector<Visited> visit_all(const std::string& path, const std::vector<std::string>& keys,
                               std::string_view default_value) {
    std::vector<Visited> visited;
    ini::for_each_section(
        path, keys, default_value,
        [&](std::string_view name, bool first, std::span<const std::string_view> values) {
            Visited v{std::string(name), first, {}};
            for (std::string_view value : values) {
                v.values.emplace_back(value);
            }
            visited.push_back(std::move(v));
        });
    return visited;
}

// The files of the table: duplicates in other cases, indented and blank-padded headers, repeated
// keys, NUL bytes, comments and name-only lines, a header without "]", names starting with a
// control character, empty names, LF-only lines, GBK names and keys, a missing final line break.
const std::vector<std::string>& odd_files() {
    static const std::vector<std::string> files = {
        "[A]\r\nk=1\r\n[a]\r\nk=2\r\nx=3\r\n",
        "  [ b ]  \r\n k = v \r\n;k=comment\r\nname only\r\n K = second\r\n",
        "[c]\r\nk=a\0b\r\nx=\r\n"s,
        "[d\r\nk=1\r\n[e]x\r\nk=2\r\n",
        "[\x01"
        "f]\r\nk=1\r\n[f]\r\nk=2\r\n[\x02 g]\r\nk=3\r\n",
        "[]\r\nk=1\r\n[ ]\r\nk=2\r\n[h]\r\n",
        "[i]\nk=1\n[j]\nk=2\nx=3",
        "[张三]\r\n昵称=小张\r\n余额=5\r\n[张三 ]\r\n昵称=别人\r\n",
        "k=before any section\r\n[l]\r\n=empty key\r\nk\r\nk=1\r\n",
        "",
        "[m]\r\nK=upper\r\nk=lower\r\n[n]\r\n[M]\r\nk=again\r\n",
    };
    return files;
}

const std::vector<std::string> kKeys = {"k", "x", "昵称", "余额", " ", ""};

// Every first section's values are read_values' values; the first sections are the names of
// section_names that a read reaches, in order.
void expect_visit_agrees(const std::string& path, const std::string& context) {
    SCOPED_TRACE(context);
    const std::vector<Visited> visited = visit_all(path, kKeys, "\n");
    std::vector<std::string> first_names;
    for (const Visited& v : visited) {
        if (!v.first) {
            EXPECT_TRUE(v.values.empty()) << v.name;
            continue;
        }
        first_names.push_back(v.name);
        EXPECT_EQ(v.values, ini::read_values(path, v.name, kKeys, "\n")) << v.name;
        EXPECT_TRUE(ini::section_exists(path, v.name)) << v.name;
    }
    std::vector<std::string> reachable;
    for (const std::string& name : ini::section_names(path)) {
        if (static_cast<unsigned char>(name.front()) >= 0x20) {
            reachable.push_back(name);
        }
    }
    EXPECT_EQ(first_names, reachable);
    std::vector<std::string> all;
    for (const Visited& v : visited) {
        all.push_back(v.name);
    }
    // Every section is visited once, in file order (the list of first spellings is a subsequence).
    std::size_t at = 0;
    for (const std::string& name : ini::section_names(path)) {
        while (at < all.size() && all[at] != name) {
            ++at;
        }
        EXPECT_LT(at, all.size()) << name;
    }
}

TEST_F(IniWholeFileTest, TheVisitGivesWhatReadValuesGivesOverOddFiles) {
    for (std::size_t i = 0; i < odd_files().size(); ++i) {
        const std::string path = file_with(odd_files()[i]);
        expect_visit_agrees(path, "file " + std::to_string(i) + ", first parse");
        ini::clear_cache();
        expect_visit_agrees(path, "file " + std::to_string(i) + ", parsed again");
    }
}

TEST_F(IniWholeFileTest, TheVisitFollowsWritesThatEditTheCachedParse) {
    for (std::size_t i = 0; i < odd_files().size(); ++i) {
        const std::string path = file_with(odd_files()[i]);
        visit_all(path, kKeys, {});  // cached
        ASSERT_TRUE(ini::write(path, "new", "k", "1"));
        ASSERT_TRUE(ini::write(path, "A", "x", "added"));
        const std::vector<ini::KeyValue> batch = {
            {"b", "余额", "9"}, {"n", "k", "n1"}, {"zz", "昵称", "z"}, {"NEW", "x", "2"}};
        ASSERT_TRUE(ini::write_values(path, batch));
        expect_visit_agrees(path, "file " + std::to_string(i) + ", edited");
        ini::clear_cache();
        expect_visit_agrees(path, "file " + std::to_string(i) + ", edited and parsed again");
    }
}

TEST_F(IniWholeFileTest, TheVisitOfAMissingFileCallsNothing) {
    EXPECT_TRUE(visit_all(dir_ + "\\missing.ini", kKeys, {}).empty());
    EXPECT_TRUE(visit_all("", kKeys, {}).empty());
}

TEST_F(IniWholeFileTest, SectionExistsAsAReadFindsIt) {
    const std::string path = file_with(
        "[Alpha]\r\nk=1\r\n  [ 张三 ]\r\n[\x01"
        "ctl]\r\n[]\r\n");
    EXPECT_TRUE(ini::section_exists(path, "alpha"));
    EXPECT_TRUE(ini::section_exists(path, "  ALPHA "));
    EXPECT_TRUE(ini::section_exists(path, "张三"));
    EXPECT_FALSE(ini::section_exists(path, "ctl"));  // no read reaches "\x01ctl"
    EXPECT_FALSE(ini::section_exists(path,
                                     "\x01"
                                     "ctl"));
    EXPECT_FALSE(ini::section_exists(path, ""));
    EXPECT_FALSE(ini::section_exists(path, "beta"));
    EXPECT_FALSE(ini::section_exists(dir_ + "\\missing.ini", "alpha"));
    ASSERT_TRUE(ini::write(path, "Beta", "k", "1"));
    EXPECT_TRUE(ini::section_exists(path, "BETA"));
}

// section_name_used compares as the accounts store compares names: leading blanks and control
// characters and trailing blanks dropped, ASCII case folded; a section no read reaches counts.
TEST_F(IniWholeFileTest, SectionNameUsedCountsSectionsNoReadReaches) {
    const std::string path = file_with(
        "[Alpha]\r\n[\x01"
        "Ctl]\r\n[\x02 \x03 spaced ]\r\n[]\r\n");
    EXPECT_TRUE(ini::section_name_used(path, "alpha"));
    EXPECT_TRUE(ini::section_name_used(path, "ctl"));
    EXPECT_TRUE(ini::section_name_used(path, " CTL "));
    EXPECT_TRUE(ini::section_name_used(path, "spaced"));
    EXPECT_FALSE(ini::section_name_used(path, "beta"));
    EXPECT_FALSE(ini::section_name_used(path, ""));
    EXPECT_FALSE(ini::section_name_used(path, " \x01 "));
    // A section added later (the parse's structure changes) is seen, as is a new unreachable one.
    ASSERT_TRUE(ini::write(path, "Beta", "k", "1"));
    EXPECT_TRUE(ini::section_name_used(path, "beta"));
    ASSERT_TRUE(platform::write_file_atomic(path, "[\x05Gamma]\r\n"));
    ini::clear_cache();
    EXPECT_TRUE(ini::section_name_used(path, "gamma"));
    EXPECT_FALSE(ini::section_name_used(path, "ctl"));
    EXPECT_FALSE(ini::section_name_used(dir_ + "\\missing.ini", "ctl"));
    // The same answers as the whole list of names would give.
    for (const std::string& probe : {"gamma"s, "GAMMA"s, "ctl"s, "beta"s, "x"s}) {
        bool listed = false;
        for (const std::string& name : ini::section_names(path)) {
            std::string_view stripped = name;
            while (!stripped.empty() && static_cast<unsigned char>(stripped.front()) <= 0x20) {
                stripped.remove_prefix(1);
            }
            listed = listed || gbk::equals_nocase(stripped, probe);
        }
        EXPECT_EQ(ini::section_name_used(path, probe), listed) << probe;
    }
}

TEST_F(IniWholeFileTest, ViewTextGivesTheBytesReadTextGives) {
    for (const std::string& bytes : odd_files()) {
        const std::string path = file_with(bytes);
        std::string seen;
        EXPECT_TRUE(ini::view_text(path, [&](std::string_view text) { seen.assign(text); }));
        std::string read;
        EXPECT_TRUE(ini::read_text(path, read));
        EXPECT_EQ(seen, read);
        EXPECT_EQ(seen, bytes);
    }
    bool called = false;
    EXPECT_FALSE(ini::view_text(dir_ + "\\missing.ini", [&](std::string_view) { called = true; }));
    EXPECT_FALSE(called);
}

}  // namespace
