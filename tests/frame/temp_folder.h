// A fresh folder under the system's temporary folder for one test, removed with its contents
// when the object goes. path() is GBK with Windows separators ("\"), as the plug-in writes paths.
#pragma once
#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <system_error>

#include "platform/files.h"

class TempFolder {
  public:
    explicit TempFolder(const std::string& label) {
        static std::atomic<int> counter{0};
        const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
        path_ = platform::temp_directory() + "\\cardbot_" + label + "_" + std::to_string(stamp) +
                "_" + std::to_string(counter++);
        platform::make_directories(path_);
    }
    ~TempFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(std::filesystem::path(platform::native_path(path_)), ignored);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "\\" + name; }

  private:
    std::string path_;
};
