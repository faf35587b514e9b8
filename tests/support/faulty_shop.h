// The store tests that sweep faults over the shop's files: FaultyFilesTest puts the
// fault-injecting file layer under a shop fixture for each test (disarmed, counting from zero),
// remake_data_folders() gives each run of a sweep empty data folders, and
// expect_nothing_left_behind() checks what a failed or cut edit may not leave on the disk.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/files_faults.h"
#include "tests/support/shop_fixture.h"

namespace test_support {

// Empties every data folder of the run directory and makes it again (a failed ASSERT when one
// cannot be made). Call it with the faults disarmed.
void remake_data_folders();

// No temporary file of a rewrite (".tmp-") and no key.lock in the data files folder and the card
// folder, and none of the mark files named in `marks` exists.
void expect_nothing_left_behind(const std::vector<std::string>& marks = {});

// A shop fixture (ShopTest or a fixture made on it) whose file operations go through files_
// for the test: installed after the shop's set-up, disarmed and taken out before its tear-down,
// the file system installed before coming back.
template <class Shop = ShopTest>
class FaultyFilesTest : public Shop {
  protected:
    using Fault = platform::FaultyFiles::Fault;
    using Shop::Shop;

    // A fixture that adds its own set-up calls ASSERT_NO_FATAL_FAILURE(FaultyFilesTest::SetUp())
    // first; one that adds its own tear-down calls FaultyFilesTest::TearDown() last.
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(Shop::SetUp());
        previous_ = platform::install_file_system(&files_);
        installed_ = true;
    }
    void TearDown() override {
        files_.arm(Fault::none);
        if (installed_) {
            platform::install_file_system(previous_);
            installed_ = false;
        }
        Shop::TearDown();
    }

    // Disarms the faults, then empties and remakes the data folders (the fixture's own files are
    // the caller's to write).
    void remake_data_folders() {
        files_.arm(Fault::none);
        test_support::remake_data_folders();
    }

    platform::FaultyFiles files_;

  private:
    platform::FileSystem* previous_ = nullptr;
    bool installed_ = false;
};

}  // namespace test_support
