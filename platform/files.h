// Files and folders by GBK path. Paths use '\' (Windows style) or '/'; on Linux a GBK path is
// converted to UTF-8 first, then '\' becomes '/', and an existing file or folder is found
// regardless of the case of ASCII letters in its name (as on Windows).
// The file operations go through one interface, FileSystem: the free functions below call the
// installed one, which is the OS's own unless a test installs another (a wrapper that fails on
// demand, platform/files_faults.h). temp_directory and native_path are not file operations and
// always ask the OS.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

struct FileStamp {
    bool exists = false;
    bool is_directory = false;
    std::uint64_t size = 0;
    std::int64_t mtime_ns = 0;  // modification time, nanoseconds since an epoch of the OS
};

struct DirEntry {
    std::string name;  // GBK
    bool is_directory = false;
};

enum class Durability {
    normal,  // flushed to the OS before the rename
    synced,  // also synced to the disk before the rename (money and stock)
};

// Whole file into `bytes`. False (and `bytes` empty) when missing or unreadable.
bool read_file(const std::string& path, std::string& bytes);
// Replaces the whole file atomically: a temporary file in the same folder, written, flushed
// (and synced when asked), then renamed over the target. A crash leaves the old or the new file.
bool write_file_atomic(const std::string& path, std::string_view bytes,
                       Durability durability = Durability::normal);
// Appends bytes at the end (creates the file); synced when asked.
bool append_file(const std::string& path, std::string_view bytes,
                 Durability durability = Durability::normal);
FileStamp stat_file(const std::string& path);
bool path_exists(const std::string& path);
bool is_directory(const std::string& path);
// Creates every missing folder of the path; true when the folder exists afterwards.
bool make_directories(const std::string& path);
bool remove_file(const std::string& path);
// Creates the file holding `bytes` only when nothing of that name exists: one atomic
// test-and-create, also between processes and on network shares (O_CREAT | O_EXCL, CREATE_NEW).
// False when the name exists or the file cannot be created (a partly written file is removed).
// For lock files.
bool create_file_exclusive(const std::string& path, std::string_view bytes);
// Renames a file to a name that does not exist yet: one atomic step that never replaces an
// existing file or folder (renameat2 RENAME_NOREPLACE, or link and unlink where the file system
// lacks it; MoveFileEx without MOVEFILE_REPLACE_EXISTING). False when the new name exists, the
// old one is missing, or the rename fails; then nothing changed.
bool rename_file_exclusive(const std::string& old_path, const std::string& new_path);
// Entries of a folder, "." and ".." left out, in the order the file system gives them.
bool list_directory(const std::string& folder, std::vector<DirEntry>& out);

// A count that rises once each operation above that may change a file (write_file_atomic,
// append_file, remove_file, create_file_exclusive, rename_file_exclusive) has returned, whether
// it succeeded or not, and at each install_file_system: a cache of file contents that saw the same
// count before and after a look at the disk knows that nothing changed through this process's file
// layer in between.
std::uint64_t change_count();
// Raises the count, for a FileSystem that changes files other than through the calls above (a
// test layer putting files back).
void count_file_change();
// The file operations as one interface. Each method has the contract of the free function of
// the same name above; an implementation may be called from any thread.
class FileSystem {
  public:
    virtual ~FileSystem() = default;
    virtual bool read_file(const std::string& path, std::string& bytes) = 0;
    virtual bool write_file_atomic(const std::string& path, std::string_view bytes,
                                   Durability durability) = 0;
    virtual bool append_file(const std::string& path, std::string_view bytes,
                             Durability durability) = 0;
    virtual FileStamp stat_file(const std::string& path) = 0;
    virtual bool make_directories(const std::string& path) = 0;
    virtual bool remove_file(const std::string& path) = 0;
    virtual bool create_file_exclusive(const std::string& path, std::string_view bytes) = 0;
    virtual bool list_directory(const std::string& folder, std::vector<DirEntry>& out) = 0;
    // The OS's own unless an implementation says otherwise.
    virtual bool rename_file_exclusive(const std::string& old_path, const std::string& new_path);
};

// The OS's own file operations (the default).
FileSystem& os_file_system();
// Makes every file operation of the process go to `files` (nullptr: the OS's own again) and
// returns the one installed before (nullptr when it was the OS's own). For tests: `files` must
// outlive its installation, and no other thread may be in a file operation while it changes.
FileSystem* install_file_system(FileSystem* files);

// The OS's temporary folder (GBK, ends without a separator).
std::string temp_directory();
// The path in the OS's own form (UTF-8 with '/' on Linux, GBK as given on Windows).
std::string native_path(const std::string& path);

}  // namespace platform
