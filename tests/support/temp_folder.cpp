// The tests' temporary folder.
#include "tests/support/temp_folder.h"

#include <atomic>
#include <chrono>
#include <random>
#include <system_error>

#include "platform/codepage.h"
#include "platform/files.h"

namespace test_support {

// Windows takes the GBK text as UTF-16; elsewhere the platform layer turns it into a native path
// first.
std::filesystem::path fs_path(const std::string& gbk) {
#ifdef _WIN32
    return std::filesystem::path(platform::gbk_to_utf16(gbk));
#else
    return std::filesystem::path(platform::native_path(gbk));
#endif
}

TempFolder::TempFolder(const std::string& label) : TempFolder(label, platform::temp_directory()) {}

TempFolder::TempFolder(const std::string& label, const std::string& base) {
    // Shared by every TempFolder in the process, so two folders made with the same label in the
    // same clock tick still get different names.
    static std::atomic<unsigned> counter{0};
    std::random_device random;
    // The separator is always '\', as in the plug-in's own paths; each part added after the label
    // narrows the chance of a clash.
    path_ = base + "\\" + label + "_" + std::to_string(random()) + "_" +
            std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()) + "_" +
            std::to_string(counter.fetch_add(1));
    // made_ is false when the folder cannot be made; the destructor still tries to remove it.
    made_ = platform::make_directories(path_);
}

TempFolder::~TempFolder() {
    remove();
}

void TempFolder::remove() {
    // Errors are dropped, so removing a folder that is already gone, after remove_files() for
    // example, is no failure.
    std::error_code ignored;
    std::filesystem::remove_all(fs_path(path_), ignored);
}

}  // namespace test_support
