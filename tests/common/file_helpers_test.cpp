/*
 * Checks the path and file helpers: joining a folder and a name, wildcard name matching, telling
 * files from folders, making folders, removing files, and listing a folder tree into a list box.
 * Names are GBK text, so several cases check that the second byte of a double-byte character is
 * never taken as a backslash or as a letter. The tests on disk work in a fresh temporary folder
 * made by TempFolder. List boxes and labels are recorders that keep every item and caption in call
 * order.
 */
#include "common/file_helpers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "common/gbk_text.h"
#include "platform/files.h"
#include "platform/modules.h"

namespace {

using helpers::join_path;
using helpers::wildcard_match;

// A fresh folder under the OS's temporary folder, removed with everything in it at the end.
class TempFolder : public ::testing::Test {
  protected:
    // A random number and the steady clock's tick count together name the folder, so repeated or
    // parallel runs do not share one; the ASSERT stops the test if the folder cannot be made.
    void SetUp() override {
        std::random_device random;
        root_ = platform::temp_directory() + "\\h3_files_" + std::to_string(random()) + "_" +
                std::to_string(std::chrono::steady_clock::now().time_since_epoch().count());
        ASSERT_TRUE(platform::make_directories(root_));
    }
    // root_ is converted with native_path before std::filesystem removes it, and errors are
    // ignored, so cleanup never fails a test.
    void TearDown() override {
        std::error_code ignored;
        std::filesystem::remove_all(platform::native_path(root_), ignored);
    }
    std::string path(const std::string& relative) const { return root_ + "\\" + relative; }
    // Paths are relative to root_ with "\\" separators. The parent folders, up to the last
    // backslash found by gbk::rfind, are made first, and each file holds one byte.
    void make_file(const std::string& relative) {
        const std::size_t slash = gbk::rfind(relative, "\\");
        if (slash != gbk::npos) {
            make_folder(relative.substr(0, slash));
        }
        ASSERT_TRUE(platform::write_file_atomic(path(relative), "x")) << relative;
    }
    void make_folder(const std::string& relative) {
        ASSERT_TRUE(platform::make_directories(path(relative))) << relative;
    }

    std::string root_;
};

// Records every item the lister adds, in order.
struct RecordingBox : helpers::ListBox {
    void add_item(const std::string& item) override { items.push_back(item); }
    std::vector<std::string> items;
};

// Records every caption the lister sets, in order, so their count shows how many files were
// reported.
struct RecordingLabel : helpers::Label {
    void set_caption(const std::string& caption) override { captions.push_back(caption); }
    std::vector<std::string> captions;
};

// Sorting both sides compares the listed names as a set, without depending on the order in which
// the file system returns them.
std::vector<std::string> sorted(std::vector<std::string> items) {
    std::sort(items.begin(), items.end());
    return items;
}

// A double-byte character whose second byte is '\'.
const std::string kTrailBackslash = "\x95\x5C";

TEST(JoinPath, PutsExactlyOneBackslashBetween) {
    struct Case {
        std::string folder, name, expected;
    };
    // Trailing separators of either kind, in any number, and a leading backslash on the name
    // collapse into one backslash. An empty folder gives the name alone, and an empty name leaves
    // the folder ending in one backslash.
    const Case cases[] = {
        {"C:\\robot", "a.ini", "C:\\robot\\a.ini"},
        {"C:\\robot\\", "a.ini", "C:\\robot\\a.ini"},
        {"C:\\robot/", "a.ini", "C:\\robot\\a.ini"},
        {"C:\\robot\\\\", "a.ini", "C:\\robot\\a.ini"},
        {"C:\\robot", "\\a.ini", "C:\\robot\\a.ini"},
        {"", "a.ini", "a.ini"},
        {"data", "", "data\\"},
        {"数据", "卡密.ini", "数据\\卡密.ini"},
        // The last byte of a double-byte character is not a separator.
        {"dir\\" + kTrailBackslash, "a", "dir\\" + kTrailBackslash + "\\a"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(join_path(c.folder, c.name), c.expected) << c.folder << " + " << c.name;
    }
}

TEST(WildcardMatch, MatchesNamesLikeTheFileSearch) {
    struct Case {
        std::string name, pattern;
        bool expected;
    };
    // Matching ignores ASCII case and works by character, so ? takes one whole double-byte
    // character. "*.*" also matches a name without a dot, and "report.*" matches "report", so a
    // trailing ".*" can match nothing. "*abd" against "abcabd" needs the star to move on after the
    // first "ab" fails.
    const Case cases[] = {
        {"a.txt", "*.*", true},
        {"README", "*.*", true},
        {"a.txt", "*", true},
        {"a.txt", "*.txt", true},
        {"A.TXT", "*.txt", true},
        {"a.txt.bak", "*.txt", false},
        {"a.log", "*.txt", false},
        {"ab.txt", "?.txt", false},
        {"a.txt", "?.txt", true},
        {"表.txt", "?.txt", true},
        {"卡密1.ini", "卡密?.ini", true},
        {"卡密12.ini", "卡密*.ini", true},
        {"report", "report.*", true},
        {"report.doc", "report.*", true},
        {"reports", "report.*", false},
        {"abcabd", "*abd", true},
        {"", "*", true},
        {"", "?", false},
        // The second byte of "\x81\x61" is 'a' but the character is not an 'a'.
        {"\x81\x61", "a", false},
        {"\x81\x61", "A", false},
        {"\x81\x61", "?", true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(wildcard_match(c.name, c.pattern), c.expected) << c.name << " ~ " << c.pattern;
    }
}

using FileHelpers = TempFolder;

// file_exists is true for folders too and is_directory only for folders; both are false for a
// missing path or an empty string.
TEST_F(FileHelpers, TellsFilesAndFoldersApart) {
    make_file("a.txt");
    make_folder("sub");
    EXPECT_TRUE(helpers::file_exists(path("a.txt")));
    EXPECT_TRUE(helpers::file_exists(path("sub")));
    EXPECT_FALSE(helpers::file_exists(path("missing.txt")));
    EXPECT_FALSE(helpers::file_exists(""));
    EXPECT_TRUE(helpers::is_directory(path("sub")));
    EXPECT_FALSE(helpers::is_directory(path("a.txt")));
    EXPECT_FALSE(helpers::is_directory(path("missing")));
    EXPECT_FALSE(helpers::is_directory(""));
}

// make_directory_path returns 1 when the whole chain exists afterwards, whether made or already
// there, and a trailing backslash is allowed. It returns 0 when a file stands at any step or the
// path is empty.
TEST_F(FileHelpers, MakesEveryMissingFolderOfAPath) {
    EXPECT_EQ(helpers::make_directory_path(path("a\\b\\数据")), 1);
    EXPECT_TRUE(helpers::is_directory(path("a\\b\\数据")));
    EXPECT_EQ(helpers::make_directory_path(path("c\\d\\")), 1);
    EXPECT_TRUE(helpers::is_directory(path("c\\d")));

    // An existing folder: 1, and what it holds stays.
    make_file("a\\b\\keep.txt");
    EXPECT_EQ(helpers::make_directory_path(path("a\\b")), 1);
    EXPECT_TRUE(helpers::file_exists(path("a\\b\\keep.txt")));

    // A file in the way: 0.
    make_file("blocker");
    EXPECT_EQ(helpers::make_directory_path(path("blocker")), 0);
    EXPECT_EQ(helpers::make_directory_path(path("blocker\\x")), 0);
    EXPECT_EQ(helpers::make_directory_path(""), 0);
}

// remove_file leaves folders in place and can be called on a missing or empty path; the test
// checks only what is left on disk.
TEST_F(FileHelpers, RemovesFilesButNeverFolders) {
    make_file("gone.txt");
    make_folder("stays");
    helpers::remove_file(path("gone.txt"));
    helpers::remove_file(path("stays"));
    helpers::remove_file(path("missing.txt"));
    helpers::remove_file("");
    EXPECT_FALSE(helpers::file_exists(path("gone.txt")));
    EXPECT_TRUE(helpers::is_directory(path("stays")));
}

TEST(RunDirectory, IsThePlatformsRunDirectory) {
    EXPECT_EQ(helpers::run_directory(), platform::run_directory());
    EXPECT_FALSE(helpers::run_directory().empty());
}

class ListFiles : public TempFolder {
  protected:
    // Eight files over three levels: two sub-folders with a deeper one inside sub1, names in
    // either case, the file .dotfile.txt, and the folder .hidden, whose h.txt appears in no
    // expected list below.
    void SetUp() override {
        TempFolder::SetUp();
        make_file("a.txt");
        make_file("b.log");
        make_file("表格.TXT");
        make_file(".dotfile.txt");
        make_file("sub1\\c.txt");
        make_file("sub1\\deep\\d.txt");
        make_file("sub2\\e.TXT");
        make_file(".hidden\\h.txt");
        // folder_ is a copy, because list_files_to_box rewrites the folder text it is given by
        // adding a trailing backslash.
        folder_ = root_;
    }

    // Checks that every item of `before` comes before every item of `after` in `items`.
    static void expect_order(const std::vector<std::string>& items,
                             const std::vector<std::string>& before,
                             const std::vector<std::string>& after) {
        for (const auto& first : before) {
            for (const auto& second : after) {
                const auto a = std::find(items.begin(), items.end(), first);
                const auto b = std::find(items.begin(), items.end(), second);
                ASSERT_NE(a, items.end()) << first;
                ASSERT_NE(b, items.end()) << second;
                EXPECT_LT(a - items.begin(), b - items.begin()) << first << " before " << second;
            }
        }
    }

    std::string folder_;
    RecordingBox box_;
};

// With an empty pattern, the lister writes "*.*" into it and adds a backslash to the folder. Names
// come without paths, with every file of the top folder before any sub-folder's, and sub1's own
// file before the one in sub1\\deep.
TEST_F(ListFiles, ListsTheFilesOfAFolderBeforeThoseOfItsSubFolders) {
    std::string pattern;
    helpers::list_files_to_box(folder_, &box_, &pattern);
    // The caller's texts are completed.
    EXPECT_EQ(folder_, root_ + "\\");
    EXPECT_EQ(pattern, "*.*");
    const std::vector<std::string> expected = {".dotfile.txt", "a.txt", "b.log",   "c.txt",
                                               "d.txt",        "e.TXT", "表格.TXT"};
    EXPECT_EQ(sorted(box_.items), sorted(expected));
    expect_order(box_.items, {"a.txt", "b.log", "表格.TXT", ".dotfile.txt"},
                 {"c.txt", "d.txt", "e.TXT"});
    expect_order(box_.items, {"c.txt"}, {"d.txt"});
}

TEST_F(ListFiles, TakesNamesByPatternAndFilterTextRegardlessOfCase) {
    std::string pattern = "*.txt";
    helpers::list_files_to_box(folder_, &box_, &pattern);
    EXPECT_EQ(sorted(box_.items),
              sorted({".dotfile.txt", "a.txt", "c.txt", "d.txt", "e.TXT", "表格.TXT"}));

    RecordingBox filtered;
    RecordingLabel label;
    // The filter text is compared without case, so "C.T" keeps only c.txt. The label still gets
    // one caption, a full path, for each of the six files the pattern matched.
    helpers::list_files_to_box(folder_, &filtered, &pattern, "C.T", &label);
    EXPECT_EQ(filtered.items, std::vector<std::string>{"c.txt"});
    // The label shows every file the pattern found, taken or not.
    EXPECT_EQ(label.captions.size(), 6u);
    EXPECT_NE(std::find(label.captions.begin(), label.captions.end(), root_ + "\\sub2\\e.TXT"),
              label.captions.end());

    RecordingBox chinese;
    // A null pattern is allowed, and the filter also works on double-byte names.
    helpers::list_files_to_box(folder_, &chinese, nullptr, "表格");
    EXPECT_EQ(chinese.items, std::vector<std::string>{"表格.TXT"});
}

TEST_F(ListFiles, GivesFullPathsWhenAsked) {
    std::string pattern = "*.txt";
    std::string folder = root_ + "\\sub1";
    // The sixth argument asks for full paths; starting at sub1 also takes the file in sub1\\deep,
    // and a folder given without a trailing backslash still gives single separators.
    helpers::list_files_to_box(folder, &box_, &pattern, "", nullptr, true);
    EXPECT_EQ(box_.items,
              (std::vector<std::string>{root_ + "\\sub1\\c.txt", root_ + "\\sub1\\deep\\d.txt"}));
}

// An empty folder text is left empty and lists nothing, a null box still gets the folder its
// trailing backslash, and a missing folder adds no items.
TEST_F(ListFiles, DoesNothingWithoutAFolderOrABox) {
    std::string empty;
    helpers::list_files_to_box(empty, &box_);
    EXPECT_TRUE(box_.items.empty());
    EXPECT_EQ(empty, "");
    helpers::list_files_to_box(folder_, nullptr);
    EXPECT_EQ(folder_, root_ + "\\");
    std::string missing = root_ + "\\missing";
    helpers::list_files_to_box(missing, &box_);
    EXPECT_TRUE(box_.items.empty());
}

TEST_F(ListFiles, StopsSixtyFourLevelsDown) {
    std::string chain = "chain";
    // Each level of the chain holds one file, from f1.txt in chain itself down to f70.txt. Only
    // the top and the 64 levels below it are read, so f65.txt is the last name listed.
    for (int level = 1; level <= 70; ++level) {
        make_file(chain + "\\f" + std::to_string(level) + ".txt");
        chain += "\\d";
    }
    std::string folder = path("chain");
    helpers::list_files_to_box(folder, &box_);
    EXPECT_EQ(box_.items.size(), 65u);  // chain itself and 64 levels below it
    EXPECT_NE(std::find(box_.items.begin(), box_.items.end(), "f65.txt"), box_.items.end());
    EXPECT_EQ(std::find(box_.items.begin(), box_.items.end(), "f66.txt"), box_.items.end());
}

#ifndef _WIN32
// A link back to the root, or to a folder on the current path, is not walked, so the walk ends.
// The link to sub2 from inside sub1 is walked like any folder, which is why e.TXT appears twice.
TEST_F(ListFiles, DoesNotFollowLinksBackIntoTheFoldersBeingListed) {
    namespace fs = std::filesystem;
    const fs::path root = platform::native_path(root_);
    fs::create_directory_symlink(root, root / "sub1" / "loop");
    fs::create_directory_symlink(root / "sub1", root / "sub1" / "deep" / "up");
    // A link to a folder outside the walk's own chain is listed like any folder.
    fs::create_directory_symlink(root / "sub2", root / "sub1" / "again");
    helpers::list_files_to_box(folder_, &box_);
    EXPECT_EQ(sorted(box_.items), sorted({".dotfile.txt", "a.txt", "b.log", "c.txt", "d.txt",
                                          "e.TXT", "e.TXT", "表格.TXT"}));
}
#endif

}  // namespace
