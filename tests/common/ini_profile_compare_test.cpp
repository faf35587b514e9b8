// The INI engine against the Windows profile functions, on the cases where both follow the same
// rules: the same reads give the same values, the same writes give the same bytes.
#ifdef _WIN32

#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "common/ini_file.h"
#include "platform/files.h"

namespace {

// Each test gets its own fresh directory and an emptied engine cache, so a parse cached by one
// test never answers another test's reads; a per-test counter names the files, so no two cases
// share one.
class IniProfileCompareTest : public testing::Test {
  protected:
    void SetUp() override {
        std::random_device rd;
        // The random_device value and the steady clock count together make the directory name
        // unlikely to collide with a concurrent or leftover run.
        dir_ = platform::temp_directory() + "\\ini_compare_" + std::to_string(rd()) + "_" +
               std::to_string(std::chrono::steady_clock::now().time_since_epoch().count());
        ASSERT_TRUE(platform::make_directories(dir_));
        ini::clear_cache();
    }
    void TearDown() override {
        // Let the profile functions drop what they hold of our files before removing them.
        WritePrivateProfileStringA(nullptr, nullptr, nullptr, nullptr);
        std::error_code ec;
        std::filesystem::remove_all(platform::native_path(dir_), ec);
        // Cleared again after the removal, so no parse of the deleted files survives into the next
        // test.
        ini::clear_cache();
    }

    // Two copies of the same file: one for the engine, one for the profile functions.
    std::pair<std::string, std::string> copies(const std::string* bytes) {
        // Pre-increment makes the first pair ours1.ini and theirs1.ini, and each later call a new
        // pair.
        const std::string n = std::to_string(++counter_);
        const std::string ours = dir_ + "\\ours" + n + ".ini";
        const std::string theirs = dir_ + "\\theirs" + n + ".ini";
        // A null pointer writes neither file, so both writers must create the file themselves.
        if (bytes != nullptr) {
            EXPECT_TRUE(platform::write_file_atomic(ours, *bytes));
            EXPECT_TRUE(platform::write_file_atomic(theirs, *bytes));
        }
        return {ours, theirs};
    }

    static std::string profile_read(const std::string& path, const std::string& section,
                                    const std::string& key, const std::string& dflt) {
        // One byte over the engine's limit leaves room for the terminator: the profile function
        // copies at most size minus one characters, so a value of exactly kMaxValueBytes fits and
        // a longer one is cut to that length.
        std::vector<char> buffer(ini::kMaxValueBytes + 1, '\0');
        const DWORD n =
            GetPrivateProfileStringA(section.c_str(), key.c_str(), dflt.c_str(), buffer.data(),
                                     static_cast<DWORD>(buffer.size()), path.c_str());
        // n is the count copied without the terminator, so the string ends where the value ends,
        // not at the end of the buffer.
        return std::string(buffer.data(), n);
    }

    static std::string bytes_of(const std::string& path) {
        std::string bytes;
        platform::read_file(path, bytes);
        return bytes;
    }

    std::string dir_;
    int counter_ = 0;
};

TEST_F(IniProfileCompareTest, ReadsAgree) {
    const std::string file =
        "[Main]\r\nName=cardbot\r\nEmpty=\r\n  Spaced  =  a b  \r\n[用户]\r\n张三=100\r\n"
        "Key=second\r\n[Other]\r\nName=other\r\n";
    // Only the engine's copy is used: both readers read this one file.
    const std::string path = copies(&file).first;
    struct Case {
        std::string section, key;
    };
    // The cases cover case folding, leading blanks on both names, an empty value, a missing key, a
    // missing section, GBK names, and a key that exists only in another section and so yields the
    // default.
    const std::vector<Case> cases = {
        {"Main", "Name"},   {"main", "NAME"},  {"  Main", "  Name"}, {"Main", "Empty"},
        {"Main", "Spaced"}, {"Main", "None"},  {"None", "Name"},     {"用户", "张三"},
        {"用户", "Key"},    {"Other", "name"}, {"Main", "Key"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ini::read(path, c.section, c.key, "dflt"),
                  profile_read(path, c.section, c.key, "dflt"))
            << c.section << " / " << c.key;
    }
    // A file never written: both sides should fall back to the default.
    const std::string missing = dir_ + "\\missing.ini";
    EXPECT_EQ(ini::read(missing, "Main", "Name", "dflt"),
              profile_read(missing, "Main", "Name", "dflt"));
}

TEST_F(IniProfileCompareTest, LongValuesAreCutTheSameWay) {
    const std::string exact(ini::kMaxValueBytes, 'x');
    // The second value is two bytes longer than the limit, so it checks that both sides cut it to
    // the same kMaxValueBytes bytes.
    const std::string file = "[s]\r\nexact=" + exact + "\r\nlonger=" + exact + "yz\r\n";
    const std::string path = copies(&file).first;
    for (const char* key : {"exact", "longer"}) {
        EXPECT_EQ(ini::read(path, "s", key), profile_read(path, "s", key, "")) << key;
    }
}

TEST_F(IniProfileCompareTest, WritesGiveTheSameBytes) {
    struct Case {
        const char* what;
        bool exists;
        std::string before;
        std::string section, key, value;
    };
    const std::vector<Case> cases = {
        {"replace", true, "[s]\r\na=1\r\nb=2\r\n", "s", "a", "new"},
        {"replace, other case", true, "[S]\r\nKey=1\r\n", "s", "KEY", "2"},
        {"empty value", true, "[s]\r\na=1\r\n", "s", "a", ""},
        {"new key", true, "[s]\r\na=1\r\n[t]\r\nb=2\r\n", "s", "k", "v"},
        {"new key, last section", true, "[s]\r\na=1\r\n", "s", "k", "v"},
        {"new section", true, "[s]\r\na=1\r\n", "t", "k", "v"},
        {"new file", false, "", "s", "k", "v"},
        {"GBK", true, "[用户]\r\n张三=1\r\n", "用户", "李四", "2"},
    };
    for (const Case& c : cases) {
        const auto [ours, theirs] = copies(c.exists ? &c.before : nullptr);
        ASSERT_TRUE(ini::write(ours, c.section, c.key, c.value)) << c.what;
        ASSERT_TRUE(WritePrivateProfileStringA(c.section.c_str(), c.key.c_str(), c.value.c_str(),
                                               theirs.c_str()))
            << c.what;
        WritePrivateProfileStringA(nullptr, nullptr, nullptr, theirs.c_str());  // flush
        // Printing both byte strings makes a mismatch show escaped line breaks and GBK bytes
        // instead of raw text.
        EXPECT_EQ(testing::PrintToString(bytes_of(ours)), testing::PrintToString(bytes_of(theirs)))
            << c.what;
        // Each side then reads back its own file, so the value written must also come back the
        // same.
        EXPECT_EQ(ini::read(ours, c.section, c.key, "dflt"),
                  profile_read(theirs, c.section, c.key, "dflt"))
            << c.what;
    }
}

}  // namespace

#endif  // _WIN32
