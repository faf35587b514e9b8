// A fresh folder under the OS's temporary folder for one test, removed with everything in it
// at the end. Paths are GBK with '\' separators (Linux converts them).
#pragma once
#include <atomic>
#include <filesystem>
#include <random>
#include <string>
#include <system_error>

#include "platform/codepage.h"
#include "platform/files.h"

namespace platform_test {

inline std::filesystem::path fs_path(const std::string& gbk) {
#ifdef _WIN32
    return std::filesystem::path(platform::gbk_to_utf16(gbk));
#else
    return std::filesystem::path(platform::native_path(gbk));
#endif
}

class TempFolder {
  public:
    TempFolder() {
        static std::atomic<unsigned> counter{0};
        std::random_device random;
        path_ = platform::temp_directory() + "\\platform_test_" + std::to_string(random()) + "_" +
                std::to_string(counter.fetch_add(1));
        platform::make_directories(path_);
    }
    ~TempFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(fs_path(path_), ignored);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::string& path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "\\" + name; }

  private:
    std::string path_;
};

}  // namespace platform_test
