/*
 * Resets the data folders for each run of a fault sweep, and afterwards checks that no ".tmp-"
 * rewrite file, no key.lock and none of the named mark files remains.
 */
#include "tests/support/faulty_shop.h"

#include <filesystem>
#include <system_error>

#include "common/gbk_text.h"
#include "plugin/engine/core/data_paths.h"

namespace test_support {

void remake_data_folders() {
    for (const std::string& folder : engine::data_folders()) {
        // A removal error is ignored, so a missing folder is fine. Only a failure to make the
        // folder again fails the test, and that ASSERT returns from this function alone, not from
        // its caller.
        std::error_code ignored;
        std::filesystem::remove_all(platform::native_path(folder), ignored);
        ASSERT_TRUE(platform::make_directories(folder)) << folder;
    }
}

void expect_nothing_left_behind(const std::vector<std::string>& marks) {
    for (const std::string& folder : {engine::data_files_folder(), engine::card_folder()}) {
        std::vector<platform::DirEntry> entries;
        ASSERT_TRUE(platform::list_directory(folder, entries)) << folder;
        for (const platform::DirEntry& entry : entries) {
            EXPECT_FALSE(gbk::contains(entry.name, ".tmp-"))
                << "left behind: " << folder << entry.name;
            EXPECT_NE(entry.name, "key.lock") << "left behind: " << folder << entry.name;
        }
    }
    for (const std::string& mark : marks) {
        EXPECT_FALSE(platform::path_exists(mark)) << "left behind: " << mark;
    }
}

}  // namespace test_support
