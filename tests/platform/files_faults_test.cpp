// The fault-injecting file layer: what it counts, that each fault strikes the operation it is
// armed for and leaves the files as a failed operation does, that a full disk stays full, and
// the power cut model (unsynced changes lost, synced ones kept).
#include "platform/files_faults.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/temp_folder.h"

namespace {

using Fault = platform::FaultyFiles::Fault;
using platform::Durability;

std::string content(const std::string& path) {
    std::string bytes;
    return platform::read_file(path, bytes) ? bytes : "<missing>";
}

class FaultyFilesTest : public testing::Test {
  protected:
    void SetUp() override { previous_ = platform::install_file_system(&files_); }
    void TearDown() override { platform::install_file_system(previous_); }

    test_support::TempFolder folder_;
    platform::FaultyFiles files_;
    platform::FileSystem* previous_ = nullptr;
};

TEST_F(FaultyFilesTest, CountsWritesRenamesAndSyncs) {
    files_.arm(Fault::none);
    ASSERT_TRUE(platform::write_file_atomic(folder_ / "a", "12", Durability::normal));
    ASSERT_TRUE(platform::write_file_atomic(folder_ / "a", "123", Durability::synced));
    ASSERT_TRUE(platform::append_file(folder_ / "b", "1234", Durability::synced));
    ASSERT_TRUE(platform::create_file_exclusive(folder_ / "c", "1"));
    ASSERT_TRUE(platform::remove_file(folder_ / "c"));
    const platform::FaultyFiles::Counts counts = files_.counts();
    EXPECT_EQ(counts.writes, 4);
    EXPECT_EQ(counts.renames, 2);
    EXPECT_EQ(counts.syncs, 2);
    EXPECT_EQ(counts.bytes, 10u);
    EXPECT_FALSE(files_.fired());
}

// Each one-shot fault fails exactly the operation it is armed at, leaving the file as it was.
TEST_F(FaultyFilesTest, OneShotFaultsFailTheirOperationOnly) {
    const struct {
        Fault fault;
        int at;
    } cases[] = {{Fault::write_fails, 2}, {Fault::rename_fails, 2}, {Fault::sync_fails, 1}};
    for (const auto& c : cases) {
        const std::string path = folder_ / "f";
        ASSERT_TRUE(platform::write_file_atomic(path, "old", Durability::normal));
        files_.arm(c.fault, c.at);
        EXPECT_TRUE(platform::write_file_atomic(path, "one", Durability::normal));
        EXPECT_FALSE(platform::write_file_atomic(path, "two", Durability::synced));
        EXPECT_EQ(content(path), "one");
        EXPECT_TRUE(files_.fired());
        EXPECT_TRUE(platform::write_file_atomic(path, "three", Durability::synced));
        EXPECT_EQ(content(path), "three");
        files_.arm(Fault::none);
    }
}

TEST_F(FaultyFilesTest, AFullDiskStaysFull) {
    files_.fill_disk_after(5);
    EXPECT_TRUE(platform::append_file(folder_ / "log", "1234", Durability::synced));
    EXPECT_FALSE(platform::append_file(folder_ / "log", "56", Durability::synced));
    EXPECT_FALSE(platform::create_file_exclusive(folder_ / "lock", ""));
    EXPECT_FALSE(platform::write_file_atomic(folder_ / "x", "", Durability::normal));
    EXPECT_EQ(content(folder_ / "log"), "1234");
    EXPECT_FALSE(platform::path_exists(folder_ / "lock"));

    files_.arm(Fault::disk_full, 2);
    EXPECT_TRUE(platform::write_file_atomic(folder_ / "x", "a", Durability::normal));
    EXPECT_FALSE(platform::write_file_atomic(folder_ / "x", "b", Durability::normal));
    EXPECT_FALSE(platform::write_file_atomic(folder_ / "x", "c", Durability::synced));
    EXPECT_EQ(content(folder_ / "x"), "a");
}

// Files.AtomicWriteIntoReadOnlyFolderFailsAndKeepsOldFile through this layer, so that it runs as
// root and under Wine too: a folder where every write is refused keeps the old file's bytes and
// gets no new file.
TEST_F(FaultyFilesTest, AFolderThatRefusesWritesKeepsTheOldFile) {
    const std::string path = folder_ / "f.txt";
    ASSERT_TRUE(platform::write_file_atomic(path, "old", Durability::normal));
    files_.arm(Fault::disk_full, 1);
    EXPECT_FALSE(platform::write_file_atomic(path, "new", Durability::normal));
    EXPECT_FALSE(platform::append_file(path, "new", Durability::normal));
    EXPECT_FALSE(platform::create_file_exclusive(folder_ / "probe", ""));
    EXPECT_TRUE(files_.fired());
    EXPECT_EQ(content(path), "old");
    std::vector<platform::DirEntry> entries;
    ASSERT_TRUE(platform::list_directory(folder_.path(), entries));
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].name, "f.txt");
}

// A power cut loses every change not synced since: rewrites, appends, created and removed files.
TEST_F(FaultyFilesTest, PowerCutKeepsOnlyWhatWasSynced) {
    const std::string kept = folder_ / "kept";
    const std::string lost = folder_ / "丢失";  // a GBK name comes back under its own name
    const std::string log = folder_ / "log";
    const std::string lock = folder_ / "lock";
    const std::string gone = folder_ / "gone";
    ASSERT_TRUE(platform::write_file_atomic(lost, "v0", Durability::normal));
    ASSERT_TRUE(platform::write_file_atomic(gone, "g", Durability::normal));
    ASSERT_TRUE(platform::append_file(log, "a", Durability::normal));

    files_.arm(Fault::power_cut, 6);
    ASSERT_TRUE(platform::write_file_atomic(kept, "k1", Durability::synced));  // 1
    ASSERT_TRUE(platform::write_file_atomic(lost, "v1", Durability::normal));  // 2
    ASSERT_TRUE(platform::append_file(log, "b", Durability::normal));          // 3
    ASSERT_TRUE(platform::append_file(log, "c", Durability::synced));          // 4: b with it
    ASSERT_TRUE(platform::create_file_exclusive(lock, "held"));                // 5
    ASSERT_TRUE(platform::remove_file(gone));
    EXPECT_FALSE(files_.fired());
    // The power goes here: this write and the ones after it still reach the disk...
    ASSERT_TRUE(platform::write_file_atomic(kept, "k2", Durability::synced));  // 6
    ASSERT_TRUE(platform::append_file(log, "d", Durability::synced));
    EXPECT_TRUE(files_.fired());
    EXPECT_EQ(content(kept), "k2");

    // ... but only what was durable at the cut is there when it comes back.
    EXPECT_TRUE(files_.restore_after_power_cut());
    EXPECT_EQ(content(kept), "k1");
    EXPECT_EQ(content(lost), "v0");
    std::vector<platform::DirEntry> entries;
    ASSERT_TRUE(platform::list_directory(folder_.path(), entries));
    EXPECT_EQ(entries.size(), 4u);
    EXPECT_EQ(content(log), "abc");
    EXPECT_EQ(content(gone), "g");
    EXPECT_FALSE(platform::path_exists(lock));
}

}  // namespace
