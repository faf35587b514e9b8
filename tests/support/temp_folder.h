// A fresh folder for one test (or one benchmark), removed with everything in it when the object
// goes. It is made under the OS's temporary folder unless another base folder is given; its name
// is "<label>_" plus a random number and a counter, so that no other test or run of the programs
// shares it. Paths are GBK with '\' separators, as the plug-in writes them (Linux converts them).
#pragma once
#include <filesystem>
#include <string>

namespace test_support {

// The std::filesystem path of a GBK path (for what the platform layer does not offer).
std::filesystem::path fs_path(const std::string& gbk);

class TempFolder {
  public:
    explicit TempFolder(const std::string& label = "cardbot_test");
    TempFolder(const std::string& label, const std::string& base);
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    // Removes the folder and everything in it now (the object only keeps its name).
    void remove();
    // False when the folder could not be made.
    bool made() const { return made_; }
    const std::string& path() const { return path_; }
    // A path inside the folder: path() + "\" + name.
    std::string file(const std::string& name) const { return path_ + "\\" + name; }
    std::string operator/(const std::string& name) const { return file(name); }

  private:
    std::string path_;
    bool made_ = false;
};

}  // namespace test_support
