// Dynamic libraries, the running program's folders and the current directory (GBK paths).
#pragma once
#include <memory>
#include <string>

namespace platform {

// A loaded library; unloaded when the last owner lets go.
class Library {
  public:
    Library() = default;
    ~Library();
    Library(Library&& other) noexcept;
    Library& operator=(Library&& other) noexcept;
    Library(const Library&) = delete;
    Library& operator=(const Library&) = delete;

    // Loads the file at `path` (a bare name leaves the search to the system).
    static Library open(const std::string& path);
    bool loaded() const { return handle_ != nullptr; }
    void* symbol(const char* name) const;  // nullptr when not exported
    void* handle() const { return handle_; }
    // Leaves the library loaded for good (the handle is forgotten, not closed).
    void release();
    // Lets go of the library, as the destructor does. True when it has then left the process;
    // false when nothing was loaded or something else still holds it (another owner, or a thread
    // of the library's own that keeps it loaded until it ends).
    bool unload();

  private:
    void* handle_ = nullptr;
};

// The platform's file name of a library called `name` ("x" -> "x.dll" / "x.so").
std::string library_file_name(const std::string& name);
// Symbol exported by the running executable itself (nullptr when none).
void* executable_symbol(const char* name);
// Folder of the running executable, without a final separator.
std::string executable_directory();
// The run directory: the folder of the host's executable. The stand-in host points it at its
// own run folder through the environment variable MORVEX_RUN_DIR; otherwise it is the
// executable's folder. Without a final separator.
std::string run_directory();
// Folder of the module (library or program) that holds `address_in_module`, without a final
// separator.
std::string module_directory(const void* address_in_module);
bool set_current_directory(const std::string& path);
std::string current_directory();

}  // namespace platform
