/*
 * Tests the file layer against a fresh temporary folder per test. It covers atomic whole-file
 * writes that replace a file or leave it untouched on failure, appends, exclusive creation,
 * listing, stat, directory creation and removal. Paths are GBK byte strings separated by '\\' or
 * '/'. Existing names match regardless of ASCII case, and a GBK trail byte equal to '\\' is not
 * taken as a separator. names_in gives a sorted listing, so checks do not depend on the order the
 * folder returns.
 */
#include "platform/files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/support/temp_folder.h"

namespace {

using test_support::TempFolder;

// EXPECT rather than ASSERT: a failed listing is recorded, and the caller still gets the names
// collected so far.
std::vector<std::string> names_in(const std::string& folder) {
    std::vector<platform::DirEntry> entries;
    EXPECT_TRUE(platform::list_directory(folder, entries));
    std::vector<std::string> names;
    for (const auto& entry : entries) {
        names.push_back(entry.name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

class Files : public ::testing::Test {
  protected:
    // folder / name gives a path inside the folder.
    TempFolder folder;
};

TEST_F(Files, WriteThenReadWholeFile) {
    const std::string path = folder / "data.txt";
    // The explicit length of 7 keeps the embedded NUL, and the CR LF and high bytes show that no
    // text translation happens.
    std::string binary("a\0b\r\n\xFF\x80", 7);
    for (const auto durability : {platform::Durability::normal, platform::Durability::synced}) {
        ASSERT_TRUE(platform::write_file_atomic(path, binary, durability));
        std::string read;
        ASSERT_TRUE(platform::read_file(path, read));
        EXPECT_EQ(read, binary);
        // Worked numbers: 7 bytes are written, then 11; binary ends at 15, so the file's size is
        // 15 - 4 = 11.
        binary += "more";
    }
    const auto stamp = platform::stat_file(path);
    EXPECT_TRUE(stamp.exists);
    EXPECT_FALSE(stamp.is_directory);
    EXPECT_EQ(stamp.size, binary.size() - 4);
    EXPECT_NE(stamp.mtime_ns, 0);
}

TEST_F(Files, AtomicWriteReplacesAndLeavesNoTemporaryFile) {
    const std::string path = folder / "stock.ini";
    ASSERT_TRUE(platform::write_file_atomic(path, "old"));
    ASSERT_TRUE(platform::write_file_atomic(path, "new contents"));
    std::string read;
    ASSERT_TRUE(platform::read_file(path, read));
    EXPECT_EQ(read, "new contents");
    // The target is the only name left, so no temporary file stays beside it.
    EXPECT_EQ(names_in(folder.path()), std::vector<std::string>{"stock.ini"});
}

TEST_F(Files, FailedAtomicWriteKeepsOldStateAndCleansUp) {
    // The target is a folder: the rename cannot replace it.
    const std::string blocked = folder / "blocked";
    ASSERT_TRUE(platform::make_directories(blocked));
    // The rename onto a folder fails, and the folder is still a folder afterwards.
    EXPECT_FALSE(platform::write_file_atomic(blocked, "x"));
    EXPECT_TRUE(platform::is_directory(blocked));
    // A missing folder.
    EXPECT_FALSE(platform::write_file_atomic(folder / "missing\\file.txt", "x"));
    // Neither failure leaves a temporary file behind, and the missing subfolder is not created.
    EXPECT_EQ(names_in(folder.path()), std::vector<std::string>{"blocked"});
}

#ifndef _WIN32
// POSIX only. The folder keeps read and search rights but loses write rights, yet the old file
// must stay readable and unchanged.
TEST_F(Files, AtomicWriteIntoReadOnlyFolderFailsAndKeepsOldFile) {
    const std::string sub = folder / "ro";
    ASSERT_TRUE(platform::make_directories(sub));
    ASSERT_TRUE(platform::write_file_atomic(sub + "\\f.txt", "old"));
    const auto native = test_support::fs_path(sub);
    std::filesystem::permissions(
        native, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    // The probe tells whether the denial takes effect; rights that override folder permissions
    // would let it succeed.
    const bool writable = platform::create_file_exclusive(sub + "\\probe", "");
    if (!writable) {
        EXPECT_FALSE(platform::write_file_atomic(sub + "\\f.txt", "new"));
        std::string read;
        EXPECT_TRUE(platform::read_file(sub + "\\f.txt", read));
        EXPECT_EQ(read, "old");
    }
    // Write rights come back before any skip, since GTEST_SKIP returns from the test and the
    // temporary folder still has to be emptied.
    std::filesystem::permissions(native, std::filesystem::perms::owner_all);
    if (writable) {
        GTEST_SKIP() << "running with rights that ignore folder permissions";
    }
}
#endif

TEST_F(Files, AppendCreatesAndExtends) {
    const std::string path = folder / "log.txt";
    ASSERT_TRUE(platform::append_file(path, "one\r\n"));
    ASSERT_TRUE(platform::append_file(path, "two\r\n", platform::Durability::synced));
    std::string read;
    ASSERT_TRUE(platform::read_file(path, read));
    EXPECT_EQ(read, "one\r\ntwo\r\n");
    // Appending does not create a missing folder.
    EXPECT_FALSE(platform::append_file(folder / "nope\\log.txt", "x"));
}

TEST_F(Files, MissingFilesAndFoldersAreReportedAsSuch) {
    // The preset values show that a failed read clears its output.
    std::string read = "stale";
    EXPECT_FALSE(platform::read_file(folder / "absent.txt", read));
    EXPECT_TRUE(read.empty());
    EXPECT_FALSE(platform::read_file(folder.path(), read));  // a folder is not a file
    EXPECT_FALSE(platform::path_exists(folder / "absent.txt"));
    EXPECT_FALSE(platform::stat_file(folder / "absent.txt").exists);
    EXPECT_FALSE(platform::remove_file(folder / "absent.txt"));
    // A failed listing also clears entries.
    std::vector<platform::DirEntry> entries{{"stale", false}};
    EXPECT_FALSE(platform::list_directory(folder / "absent", entries));
    EXPECT_TRUE(entries.empty());
}

TEST_F(Files, MakeDirectoriesCreatesEveryLevel) {
    const std::string deep = folder / "a\\b\\c";
    EXPECT_TRUE(platform::make_directories(deep));
    EXPECT_TRUE(platform::is_directory(deep));
    // Calling it again on an existing path, or on a path with a trailing separator, still
    // succeeds.
    EXPECT_TRUE(platform::make_directories(deep));  // already there
    EXPECT_TRUE(platform::make_directories(folder / "a\\b\\c\\"));
    ASSERT_TRUE(platform::write_file_atomic(folder / "file", "x"));
    // A plain file in the middle of the path makes creation fail.
    EXPECT_FALSE(platform::make_directories(folder / "file\\sub"));
}

TEST_F(Files, ListDirectoryGivesGbkNamesAndKinds) {
    ASSERT_TRUE(platform::make_directories(folder / "\xD7\xD3\xC4\xBF\xC2\xBC"));    // 子目录
    ASSERT_TRUE(platform::write_file_atomic(folder / "\xBF\xA8\xC3\xDC.txt", "k"));  // 卡密.txt
    ASSERT_TRUE(platform::write_file_atomic(folder / "plain.ini", ""));
    std::vector<platform::DirEntry> entries;
    ASSERT_TRUE(platform::list_directory(folder.path(), entries));
    std::sort(entries.begin(), entries.end(),
              [](const auto& a, const auto& b) { return a.name < b.name; });
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].name, "plain.ini");
    EXPECT_FALSE(entries[0].is_directory);
    EXPECT_EQ(entries[1].name, "\xBF\xA8\xC3\xDC.txt");
    EXPECT_FALSE(entries[1].is_directory);
    EXPECT_EQ(entries[2].name, "\xD7\xD3\xC4\xBF\xC2\xBC");
    EXPECT_TRUE(entries[2].is_directory);
}

TEST_F(Files, TrailByteBackslashIsNotASeparator) {
    // 乗 is 81 5C in GBK: its second byte is '\'.
    const std::string name = "\x81\x5C";
    // If the trail byte were taken as a separator, the name would split and leave an extra or
    // wrong entry in the listings below.
    ASSERT_TRUE(platform::make_directories(folder / name));
    ASSERT_TRUE(platform::write_file_atomic(folder / (name + "\\" + name + ".txt"), "v"));
    EXPECT_EQ(names_in(folder.path()), std::vector<std::string>{name});
    EXPECT_EQ(names_in(folder / name), std::vector<std::string>{name + ".txt"});
}

TEST_F(Files, PathsMatchExistingNamesRegardlessOfAsciiCase) {
    ASSERT_TRUE(platform::make_directories(folder / "Data\\Sub"));
    ASSERT_TRUE(platform::write_file_atomic(folder / "Data\\Sub\\Stock.TXT", "x"));
    // Other cases, '/' and doubled separators all reach the same file.
    const char* spellings[] = {"data\\sub\\stock.txt", "DATA/SUB/STOCK.txt",
                               "Data\\\\Sub//stock.Txt"};
    for (const char* spelling : spellings) {
        SCOPED_TRACE(spelling);
        std::string read;
        EXPECT_TRUE(platform::read_file(folder / spelling, read));
        EXPECT_EQ(read, "x");
    }
    // Writing through another spelling replaces the same file.
    ASSERT_TRUE(platform::write_file_atomic(folder / "DATA\\sub\\STOCK.txt", "y"));
    // The replacement keeps the name's original spelling, so exactly one entry is left.
    EXPECT_EQ(names_in(folder / "data\\sub"), std::vector<std::string>{"Stock.TXT"});
    EXPECT_TRUE(platform::remove_file(folder / "data\\SUB\\stock.txt"));
    EXPECT_TRUE(names_in(folder / "Data\\Sub").empty());
}

TEST_F(Files, CreateExclusiveOnlyWhenNothingExists) {
    const std::string path = folder / "run.lock";
    EXPECT_TRUE(platform::create_file_exclusive(path, "pid 1"));
    EXPECT_FALSE(platform::create_file_exclusive(path, "pid 2"));
    // Exclusivity is checked without regard to ASCII case, and the first content is not
    // overwritten.
    EXPECT_FALSE(platform::create_file_exclusive(folder / "RUN.LOCK", "pid 3"));
    std::string read;
    ASSERT_TRUE(platform::read_file(path, read));
    EXPECT_EQ(read, "pid 1");
    // A missing parent folder makes exclusive creation fail.
    EXPECT_FALSE(platform::create_file_exclusive(folder / "no\\such.lock", ""));
}

TEST(FilesTemp, TempDirectoryIsAFolderWithoutFinalSeparator) {
    const std::string temp = platform::temp_directory();
    ASSERT_FALSE(temp.empty());
    EXPECT_TRUE(platform::is_directory(temp));
    // Without a final separator, callers can append "\\" plus a name directly.
    EXPECT_NE(temp.back(), '\\');
    EXPECT_NE(temp.back(), '/');
}

}  // namespace
